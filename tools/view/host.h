// The viewer's side of the plug-in's host contract: an SDL window, the plug-in loaded from its
// file, and the two services it looks up in this executable.
//
// The host's pictures are kept in the plug-in's layout: the back buffer (Effect's source surface)
// holds what the window should show, and the window surface (Effect's destination) is what the
// plug-in presented last; ZelkDoEvents shows the window surface, then handles the events.
#pragma once

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foldfx/foldfx_linux.h"
#include "pictures/atomic_output.h"
#include "pictures/image.h"

namespace foldfx::tools {

inline constexpr const char* kProgram = "foldfx-view";

struct FolderWatch;

struct Host {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t width = 0;  // of the pictures the plug-in plays, whatever the window's size
  int32_t height = 0;
  int32_t stride = 0;
  std::vector<uint8_t> back;   // the back buffer: Effect's source surface
  std::vector<uint8_t> shown;  // what the window shows: Effect's destination surface
  FoldfxSurface backSurface{};
  FoldfxSurface shownSurface{};
  Rgb background;  // around the pictures when the window has another aspect

  void* library = nullptr;
  FoldfxEffectFn effect = nullptr;
  bool playing = false;
  bool stop = false;      // a play is to end now
  bool quit = false;      // the window was closed, or (a show) Escape was pressed
  bool showMode = false;  // Escape quits even during a play
  int32_t presents = 0;
  // A show's folder, looked at on every present too, so files added during a fold are not
  // missed; changed says something happened there since it was last cleared.
  FolderWatch* watch = nullptr;
  bool changed = false;
  // Keys pressed during a play that are not the host's own (the pair's settings).
  void (*onKey)(Host& h, SDL_Keycode key) = nullptr;
  void* user = nullptr;
};

// SDL's video, or false with a one-line reason when there is nothing to show a window on.
bool StartVideo(std::string& error);

// Loads the plug-in and finds its Effect.
bool LoadPlugin(const std::string& path, Host& h, std::string& error);
// The plug-in next to this program, else the installed one, else the one built with it.
std::string DefaultPluginPath();

// Sets the pictures' size and makes the host's buffers (the back buffer shows first).
void SizeHost(Host& h, int32_t width, int32_t height, std::vector<uint8_t> first);

// A window of windowWidth x windowHeight (0: the pictures' size, shrunk to fit the screen)
// showing the pictures scaled with their aspect kept, bars of h.background around.
bool OpenWindow(Host& h, int windowWidth, int windowHeight, bool fullscreen, std::string& error);
// Closes what OpenWindow and LoadPlugin opened, and SDL.
void CloseHost(Host& h);

void Present(Host& h);

// Waits up to timeoutMs for an event between plays and returns the key pressed, else
// SDLK_UNKNOWN. Closing the window, Escape and Q set h.quit; an exposed window is drawn again.
SDL_Keycode WaitForKey(Host& h, int timeoutMs);

struct PlayReport {
  int32_t presents;
  uint64_t elapsedMs;
  bool endedOnNewPicture;  // the plug-in's last frame was the new picture itself
};

// One transition from the picture on screen to next, which is on screen afterwards.
PlayReport Play(Host& h, std::vector<uint8_t>& next, const std::string& params, int32_t duration);

// A PNG of the window's contents, into a file opened before anything played.
bool Screenshot(Host& h, PendingFile& file, std::string& error);

uint64_t NowMs();

}  // namespace foldfx::tools
