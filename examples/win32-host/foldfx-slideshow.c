/* foldfx-slideshow: a small Win32 host for foldfx.dll, written to be copied.
 *
 * It shows a slide show in a window and plays each change of slide through the DLL's Effect:
 *
 *   foldfx-slideshow.exe [options] [folder]
 *     folder            pictures to show, in name order: 24-bit .bmp, and .png/.jpg/.jpeg where
 *                       the system has WIC; two built-in pictures when no folder is given
 *     --params STRING   the parameter string of every transition; by default each transition
 *                       folds the whole window, cycling through the four sides
 *     --duration MS     length of every transition (800)
 *     --interval MS     time a slide stays before the next one (3000); Space advances at once
 *     --size WxH        window size in pixels (default: the first picture's)
 *     --play-once       show each slide once (the first transition at once), then exit
 *     --hold MS         with --play-once: how long the last slide stays before the exit (0)
 *
 * What every host of foldfx.dll has to do, and where it is done here:
 *   - export ZelkGetWindowSize and ZelkDoEvents from the .exe (below, cdecl, undecorated);
 *   - keep the back buffer in a 24-bit bottom-up DIB section selected into a memory DC, and the
 *     new picture in the same layout (CreateBuffer);
 *   - load the DLL and find Effect (LoadPlugin), call it with the window's DC (PlayTransition);
 *   - process its messages inside ZelkDoEvents, since Effect keeps the calling thread until the
 *     transition is over, and never free or resize the buffers or call Effect from there.
 *
 * It prints one line per transition to stdout, e.g. "transition 1: 48 frames in 801 ms, done".
 *
 * Building it from the zip's folder examples/win32-host (foldfx.dll goes beside the .exe):
 *   mingw-w64: i686-w64-mingw32-gcc -O2 -municode -mwindows -I../../include foldfx-slideshow.c
 *              -lole32 -lshell32 -o foldfx-slideshow.exe     (x86_64-w64-mingw32-gcc for 64 bits)
 *   MSVC:      cl /O2 /I..\..\include foldfx-slideshow.c user32.lib gdi32.lib ole32.lib
 *              shell32.lib /link /subsystem:windows
 */
#define COBJMACROS
#include <windows.h>
/* After windows.h: the WIC interfaces, with their GUIDs defined in this file. */
#include <initguid.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <wincodec.h>

#include "foldfx/foldfx.h"

/* ---- Pictures ------------------------------------------------------------------------------ */

/* A 24-bit bottom-up DIB section selected into a memory DC: the layout Effect reads and writes.
 * The rows are (3 * width + 3) & ~3 bytes apart. */
typedef struct Buffer {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous; /* the DC's original bitmap, selected back before the DC is deleted */
  uint8_t* bits;
  int width;
  int height;
} Buffer;

static int CreateBuffer(Buffer* b, int width, int height) {
  BITMAPINFO info;
  ZeroMemory(&info, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height; /* positive: bottom-up, as Effect expects */
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = NULL;
  b->bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  if (b->bitmap == NULL) return 0;
  b->dc = CreateCompatibleDC(NULL);
  b->previous = SelectObject(b->dc, b->bitmap);
  b->bits = (uint8_t*)bits;
  b->width = width;
  b->height = height;
  return 1;
}

static void DestroyBuffer(Buffer* b) {
  if (b->dc != NULL) {
    SelectObject(b->dc, b->previous);
    DeleteDC(b->dc);
  }
  if (b->bitmap != NULL) DeleteObject(b->bitmap);
  ZeroMemory(b, sizeof *b);
}

/* A slide as loaded, at its own size; drawn to the window's size when it is shown. */
typedef struct Slide {
  HBITMAP bitmap;
  int width;
  int height;
} Slide;

static HBITMAP DibFromTopDownBgr(int width, int height, const uint8_t* pixels, UINT stride) {
  BITMAPINFO info;
  ZeroMemory(&info, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height; /* top-down, as WIC hands rows out */
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = NULL;
  HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  if (bitmap == NULL) return NULL;
  const UINT dibStride = ((UINT)width * 3u + 3u) & ~3u;
  for (int y = 0; y < height; ++y) {
    CopyMemory((uint8_t*)bits + (size_t)y * dibStride, pixels + (size_t)y * stride,
               (size_t)width * 3u);
  }
  return bitmap;
}

/* PNG, JPEG (and whatever else the system's WIC decodes), converted to 24-bit BGR. Only through
 * COM, so the program starts on a system without WIC and just cannot read those files there. */
static HBITMAP LoadWithWic(const wchar_t* path) {
  IWICImagingFactory* factory = NULL;
  IWICBitmapDecoder* decoder = NULL;
  IWICBitmapFrameDecode* frame = NULL;
  IWICFormatConverter* converted = NULL;
  HBITMAP bitmap = NULL;
  uint8_t* pixels = NULL;
  UINT width = 0, height = 0;
  if (FAILED(CoCreateInstance(&CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                              &IID_IWICImagingFactory, (void**)&factory))) {
    return NULL;
  }
  if (SUCCEEDED(IWICImagingFactory_CreateDecoderFromFilename(
          factory, path, NULL, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(IWICBitmapDecoder_GetFrame(decoder, 0, &frame)) &&
      SUCCEEDED(IWICImagingFactory_CreateFormatConverter(factory, &converted)) &&
      SUCCEEDED(IWICFormatConverter_Initialize(
          converted, (IWICBitmapSource*)frame, &GUID_WICPixelFormat24bppBGR,
          WICBitmapDitherTypeNone, NULL, 0.0, WICBitmapPaletteTypeCustom)) &&
      SUCCEEDED(IWICFormatConverter_GetSize(converted, &width, &height)) && width > 0 &&
      height > 0 && width <= 16384 && height <= 16384) {
    const UINT stride = width * 3u;
    pixels = (uint8_t*)malloc((size_t)stride * height);
    if (pixels != NULL && SUCCEEDED(IWICFormatConverter_CopyPixels(converted, NULL, stride,
                                                                   stride * height, pixels))) {
      bitmap = DibFromTopDownBgr((int)width, (int)height, pixels, stride);
    }
  }
  free(pixels);
  if (converted != NULL) IWICFormatConverter_Release(converted);
  if (frame != NULL) IWICBitmapFrameDecode_Release(frame);
  if (decoder != NULL) IWICBitmapDecoder_Release(decoder);
  IWICImagingFactory_Release(factory);
  return bitmap;
}

static int LoadSlide(const wchar_t* path, Slide* slide) {
  const wchar_t* dot = wcsrchr(path, L'.');
  HBITMAP bitmap = NULL;
  if (dot != NULL && _wcsicmp(dot, L".bmp") == 0) {
    /* Plain Win32: a DIB section of the file's own format. */
    bitmap =
        (HBITMAP)LoadImageW(NULL, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  } else {
    bitmap = LoadWithWic(path);
  }
  BITMAP info;
  if (bitmap == NULL || GetObjectW(bitmap, sizeof info, &info) == 0) {
    fwprintf(stderr, L"foldfx-slideshow: cannot read %ls\n", path);
    if (bitmap != NULL) DeleteObject(bitmap);
    return 0;
  }
  slide->bitmap = bitmap;
  slide->width = info.bmWidth;
  slide->height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  return 1;
}

/* Two pictures drawn here, for a show without a folder: diagonal bands and a checkerboard. */
static int BuiltInSlide(int which, Slide* slide) {
  const int width = 640, height = 480;
  const UINT stride = (UINT)width * 3u;
  uint8_t* pixels = (uint8_t*)malloc((size_t)stride * (size_t)height);
  if (pixels == NULL) return 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels + (size_t)y * stride + (size_t)x * 3u;
      if (which == 0) {
        const int band = ((x + y) / 40) % 2;
        p[0] = (uint8_t)(band ? 200 : 90); /* blue */
        p[1] = (uint8_t)(y * 255 / height);
        p[2] = (uint8_t)(x * 255 / width);
      } else {
        const int check = ((x / 64) + (y / 64)) % 2;
        p[0] = (uint8_t)(check ? 30 : 240);
        p[1] = (uint8_t)(check ? 140 : 230);
        p[2] = (uint8_t)(check ? 250 : 220);
      }
    }
  }
  slide->bitmap = DibFromTopDownBgr(width, height, pixels, stride);
  free(pixels);
  slide->width = width;
  slide->height = height;
  return slide->bitmap != NULL;
}

static int CompareNames(const void* a, const void* b) {
  return _wcsicmp(*(const wchar_t* const*)a, *(const wchar_t* const*)b);
}

/* Every picture of the folder, in name order. Returns the number loaded. */
static int LoadFolder(const wchar_t* folder, Slide* slides, int capacity) {
  wchar_t pattern[MAX_PATH];
  _snwprintf(pattern, MAX_PATH, L"%ls\\*", folder);
  pattern[MAX_PATH - 1] = 0;
  wchar_t* names[256];
  int count = 0;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const wchar_t* dot = wcsrchr(found.cFileName, L'.');
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || dot == NULL) continue;
    if (_wcsicmp(dot, L".bmp") != 0 && _wcsicmp(dot, L".png") != 0 && _wcsicmp(dot, L".jpg") != 0 &&
        _wcsicmp(dot, L".jpeg") != 0) {
      continue;
    }
    if (count < 256) names[count++] = _wcsdup(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  qsort(names, (size_t)count, sizeof names[0], CompareNames);
  int loaded = 0;
  for (int i = 0; i < count; ++i) {
    wchar_t path[MAX_PATH];
    _snwprintf(path, MAX_PATH, L"%ls\\%ls", folder, names[i]);
    path[MAX_PATH - 1] = 0;
    if (loaded < capacity && LoadSlide(path, &slides[loaded])) ++loaded;
    free(names[i]);
  }
  return loaded;
}

/* Draws a slide over the whole buffer, scaled to it. */
static void DrawSlide(const Slide* slide, Buffer* target) {
  HDC source = CreateCompatibleDC(NULL);
  HGDIOBJ was = SelectObject(source, slide->bitmap);
  if (slide->width == target->width && slide->height == target->height) {
    BitBlt(target->dc, 0, 0, target->width, target->height, source, 0, 0, SRCCOPY);
  } else {
    SetStretchBltMode(target->dc, HALFTONE);
    SetBrushOrgEx(target->dc, 0, 0, NULL);
    StretchBlt(target->dc, 0, 0, target->width, target->height, source, 0, 0, slide->width,
               slide->height, SRCCOPY);
  }
  SelectObject(source, was);
  DeleteDC(source);
  GdiFlush(); /* GDI may batch: the DLL reads the bits directly */
}

/* ---- The show's state ---------------------------------------------------------------------- */

#define MAX_SLIDES 256
#define ADVANCE_TIMER 1

typedef struct Show {
  HWND window;
  FoldfxEffectFn effect;
  Slide slides[MAX_SLIDES];
  int slideCount;
  int current;        /* the slide the back buffer shows */
  Buffer back;        /* what the window shows; the DLL draws every frame into it */
  Buffer next;        /* the new picture of the transition */
  const char* params; /* NULL: full-window folds, cycling through the sides */
  int32_t duration;
  UINT interval;
  int playOnce;
  DWORD hold;
  int transitions;
  /* Set by the window procedure, read by the main loop and by ZelkDoEvents. */
  int inTransition;
  int stopTransition;
  int advance;
  int closing;
  int quitPosted; /* a WM_QUIT taken out of the queue inside ZelkDoEvents */
  int quitCode;
  int frames;
} Show;

static Show gShow;

/* Back buffer and new picture at the window's client size, in real pixels (the process is DPI
 * aware, so the client rectangle is not scaled). Only between transitions. */
static void ResizeBuffers(void) {
  RECT client;
  GetClientRect(gShow.window, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return; /* minimised: keep what there is */
  if (gShow.back.bits != NULL && width == gShow.back.width && height == gShow.back.height) return;
  DestroyBuffer(&gShow.back);
  DestroyBuffer(&gShow.next);
  if (!CreateBuffer(&gShow.back, width, height) || !CreateBuffer(&gShow.next, width, height)) {
    fprintf(stderr, "foldfx-slideshow: no memory for %dx%d buffers\n", width, height);
    DestroyBuffer(&gShow.back);
    DestroyBuffer(&gShow.next);
    return;
  }
  DrawSlide(&gShow.slides[gShow.current], &gShow.back);
  InvalidateRect(gShow.window, NULL, FALSE);
}

/* ---- The two services the DLL calls -------------------------------------------------------- */

/* The size of the buffers passed to Effect: they, not the window, are what the DLL draws. */
__declspec(dllexport) void __cdecl ZelkGetWindowSize(int32_t* width, int32_t* height) {
  *width = gShow.back.width;
  *height = gShow.back.height;
}

/* Called by the DLL once after every frame it has copied to the window. Every message waiting
 * is handled here, so the window repaints, moves and closes during a transition. A non-zero
 * result stops the transition. The window procedure only sets flags while a transition runs:
 * the buffers stay as they are until Effect has returned. */
__declspec(dllexport) int32_t __cdecl ZelkDoEvents(void) {
  ++gShow.frames;
  MSG message;
  while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      /* Not ours to swallow: stop, and post it again once Effect has returned. */
      gShow.quitPosted = 1;
      gShow.quitCode = (int)message.wParam;
      gShow.stopTransition = 1;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return gShow.stopTransition;
}

/* ---- Playing one transition ---------------------------------------------------------------- */

static const char* const kSides[4] = {"top", "right", "bottom", "left"};

static void PlayTransition(void) {
  if (gShow.back.bits == NULL || gShow.slideCount < 2) return;
  const int to = (gShow.current + 1) % gShow.slideCount;
  DrawSlide(&gShow.slides[to], &gShow.next);

  char params[96];
  if (gShow.params != NULL) {
    lstrcpynA(params, gShow.params, (int)sizeof params);
  } else {
    const char* side = kSides[gShow.transitions % 4];
    _snprintf(params, sizeof params, "%s,%s,0,0,%d,%d", side, side, gShow.back.width,
              gShow.back.height);
    params[sizeof params - 1] = 0;
  }

  gShow.inTransition = 1;
  gShow.stopTransition = 0;
  gShow.frames = 0;
  ++gShow.transitions;
  printf("transition %d: started, %dx%d\n", gShow.transitions, gShow.back.width, gShow.back.height);
  fflush(stdout);
  const DWORD start = GetTickCount();
  /* The window's own DC: Effect copies every frame to it with BitBlt. */
  HDC windowDc = GetDC(gShow.window);
  gShow.effect(windowDc, gShow.back.dc, 0, gShow.back.bits, gShow.next.bits, 0, params,
               gShow.duration);
  ReleaseDC(gShow.window, windowDc);
  const DWORD elapsed = GetTickCount() - start;
  gShow.inTransition = 0;

  /* The back buffer holds the last frame shown: after a stop, one from the middle; even after a
   * whole play, one a little before the end when the clock moved past the duration between two
   * frames (a busy machine). The new slide replaces it, so the window ends on the picture itself.
   */
  const int stopped = gShow.stopTransition;
  BitBlt(gShow.back.dc, 0, 0, gShow.back.width, gShow.back.height, gShow.next.dc, 0, 0, SRCCOPY);
  GdiFlush();
  gShow.current = to;
  InvalidateRect(gShow.window, NULL, FALSE);
  printf("transition %d: %d frames in %lu ms, %s\n", gShow.transitions, gShow.frames,
         (unsigned long)elapsed,
         gShow.closing ? "closed"
         : stopped     ? "stopped"
                       : "done");
  fflush(stdout);
}

/* With --play-once: where the last slide is on the screen, for a test that looks at it. */
static void ReportShown(void) {
  POINT origin = {0, 0};
  ClientToScreen(gShow.window, &origin);
  printf("shown: slide %d of %d, client %dx%d at %ld,%ld\n", gShow.current + 1, gShow.slideCount,
         gShow.back.width, gShow.back.height, (long)origin.x, (long)origin.y);
  fflush(stdout);
}

/* ---- The window ---------------------------------------------------------------------------- */

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      /* From the back buffer, which during a transition holds the frame shown last. */
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (gShow.back.dc != NULL) {
        BitBlt(dc, 0, 0, gShow.back.width, gShow.back.height, gShow.back.dc, 0, 0, SRCCOPY);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1; /* WM_PAINT covers the window; erasing would flicker */
    case WM_KEYDOWN:
      if (w == VK_ESCAPE) {
        /* Escape stops a transition; between transitions it ends the show. */
        if (gShow.inTransition) {
          gShow.stopTransition = 1;
        } else {
          PostMessageW(window, WM_CLOSE, 0, 0);
        }
      } else if (w == VK_SPACE || w == VK_RIGHT) {
        if (gShow.inTransition) {
          gShow.stopTransition = 1;
        } else {
          gShow.advance = 1;
        }
      }
      return 0;
    case WM_TIMER:
      if (w == ADVANCE_TIMER) gShow.advance = 1;
      return 0;
    case WM_SIZE:
      /* The buffers must keep their size while Effect runs: a transition stops, the main loop
       * makes new buffers once it has returned. */
      if (gShow.inTransition) {
        gShow.stopTransition = 1;
      } else {
        ResizeBuffers();
      }
      return 0;
    case WM_DPICHANGED: {
      /* Moved to a screen of another scale: take the size Windows suggests for it, whose
       * rectangle the message's LPARAM points to. */
      const RECT* suggested = (const RECT*)l; /* NOLINT(performance-no-int-to-ptr) */
      SetWindowPos(window, NULL, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      /* The window's DC is in use until Effect returns: stop first, destroy afterwards. */
      gShow.closing = 1;
      if (gShow.inTransition) {
        gShow.stopTransition = 1;
      } else {
        DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, w, l);
  }
}

/* ---- Start-up ------------------------------------------------------------------------------ */

/* Real pixels on every screen: per-monitor awareness where the system has it (Windows 10),
 * system awareness otherwise. */
static void DeclareDpiAware(void) {
  typedef BOOL(WINAPI * SetContextFn)(DPI_AWARENESS_CONTEXT);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  SetContextFn setContext =
      (SetContextFn)(void (*)(void))GetProcAddress(user32, "SetProcessDpiAwarenessContext");
  /* The context is a small constant cast to a handle type. */
  const DPI_AWARENESS_CONTEXT perMonitor =
      DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; /* NOLINT(performance-no-int-to-ptr) */
  if (setContext == NULL || !setContext(perMonitor)) {
    SetProcessDPIAware();
  }
}

static void Complain(const char* text, int quiet) {
  fprintf(stderr, "foldfx-slideshow: %s\n", text);
  if (!quiet) MessageBoxA(NULL, text, "foldfx-slideshow", MB_OK | MB_ICONERROR);
}

/* foldfx.dll from this program's own folder, never from the search path. */
static FoldfxEffectFn LoadPlugin(int quiet) {
  char path[MAX_PATH + 16];
  const DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    Complain("cannot find the folder of this program", quiet);
    return NULL;
  }
  char* slash = strrchr(path, '\\');
  lstrcpyA(slash != NULL ? slash + 1 : path, "foldfx.dll");
  HMODULE module = LoadLibraryA(path);
  if (module == NULL) {
    char text[MAX_PATH + 96];
    _snprintf(text, sizeof text, "cannot load %s (error %lu)", path, (unsigned long)GetLastError());
    text[sizeof text - 1] = 0;
    Complain(text, quiet);
    return NULL;
  }
  FARPROC effect = GetProcAddress(module, FOLDFX_EFFECT_NAME);
  if (effect == NULL) {
    Complain("foldfx.dll has no export named Effect", quiet);
    return NULL;
  }
  return (FoldfxEffectFn)(void (*)(void))effect;
}

/* A positive whole number of at most 16384, up to the character that ends it. */
static int ParseSide(const wchar_t* text, wchar_t end, int* side, const wchar_t** rest) {
  wchar_t* stop = NULL;
  const long value = wcstol(text, &stop, 10);
  if (stop == text || *stop != end || value <= 0 || value > 16384) return 0;
  *side = (int)value;
  *rest = stop + (end != 0 ? 1 : 0);
  return 1;
}

/* "WxH", e.g. 800x600. */
static int ParseSize(const wchar_t* text, int* width, int* height) {
  const wchar_t* rest = NULL;
  return ParseSide(text, L'x', width, &rest) && ParseSide(rest, 0, height, &rest);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
  (void)previous;
  (void)commandLine;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const wchar_t* folder = NULL;
  static char params[256];
  int width = 0, height = 0;
  gShow.duration = 800;
  gShow.interval = 3000;
  for (int i = 1; i < argc; ++i) {
    const int more = i + 1 < argc;
    if (wcscmp(argv[i], L"--params") == 0 && more) {
      WideCharToMultiByte(CP_UTF8, 0, argv[++i], -1, params, (int)sizeof params, NULL, NULL);
      gShow.params = params;
    } else if (wcscmp(argv[i], L"--duration") == 0 && more) {
      gShow.duration = (int32_t)_wtoi(argv[++i]);
    } else if (wcscmp(argv[i], L"--interval") == 0 && more) {
      gShow.interval = (UINT)_wtoi(argv[++i]);
    } else if (wcscmp(argv[i], L"--hold") == 0 && more) {
      gShow.hold = (DWORD)_wtoi(argv[++i]);
    } else if (wcscmp(argv[i], L"--size") == 0 && more) {
      if (!ParseSize(argv[++i], &width, &height)) {
        fprintf(stderr, "foldfx-slideshow: --size wants WxH, e.g. 800x600\n");
        return 2;
      }
    } else if (wcscmp(argv[i], L"--play-once") == 0) {
      gShow.playOnce = 1;
    } else if (argv[i][0] == L'-') {
      fwprintf(stderr, L"foldfx-slideshow: unknown option %ls\n", argv[i]);
      return 2;
    } else {
      folder = argv[i];
    }
  }

  DeclareDpiAware();
  gShow.effect = LoadPlugin(gShow.playOnce);
  if (gShow.effect == NULL) return 1;

  CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  if (folder != NULL) {
    gShow.slideCount = LoadFolder(folder, gShow.slides, MAX_SLIDES);
    if (gShow.slideCount == 0) {
      fwprintf(stderr, L"foldfx-slideshow: no pictures in %ls\n", folder);
      return 1;
    }
  } else {
    gShow.slideCount = BuiltInSlide(0, &gShow.slides[0]) + BuiltInSlide(1, &gShow.slides[1]);
  }
  if (width == 0) {
    width = gShow.slides[0].width;
    height = gShow.slides[0].height;
  }

  WNDCLASSEXW windowClass;
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  windowClass.lpszClassName = L"FoldfxSlideshow";
  RegisterClassExW(&windowClass);

  /* The outer size that gives a client area of exactly width x height. */
  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT frame = {0, 0, width, height};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  gShow.window = CreateWindowExW(0, windowClass.lpszClassName, L"foldfx slideshow", style,
                                 CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                 frame.bottom - frame.top, NULL, NULL, instance, NULL);
  if (gShow.window == NULL) {
    Complain("cannot create the window", gShow.playOnce);
    return 1;
  }
  ResizeBuffers();
  ShowWindow(gShow.window, show);
  UpdateWindow(gShow.window);
  if (gShow.playOnce) {
    gShow.advance = 1; /* the first transition at once */
  } else {
    SetTimer(gShow.window, ADVANCE_TIMER, gShow.interval, NULL);
  }

  int exitCode = 0;
  for (;;) {
    if (gShow.quitPosted) {
      gShow.quitPosted = 0;
      PostQuitMessage(gShow.quitCode);
    }
    if (gShow.closing) {
      if (IsWindow(gShow.window)) DestroyWindow(gShow.window); /* closed during a transition */
    } else {
      ResizeBuffers(); /* after a size change that stopped a transition */
      /* No transition while minimised: the show waits for the window to come back. */
      if (gShow.advance && !IsIconic(gShow.window)) {
        gShow.advance = 0;
        if (gShow.playOnce && gShow.transitions == gShow.slideCount - 1) {
          DestroyWindow(gShow.window); /* the last slide has been held */
        } else {
          PlayTransition();
          /* The slide stays a whole interval from the end of its transition; the last one of a
           * --play-once show stays for --hold. */
          gShow.advance = 0;
          const int last = gShow.playOnce && gShow.transitions == gShow.slideCount - 1;
          if (last && !gShow.closing) ReportShown();
          SetTimer(gShow.window, ADVANCE_TIMER, last ? gShow.hold : gShow.interval, NULL);
        }
        continue;
      }
    }
    MSG message;
    const BOOL got = GetMessageW(&message, NULL, 0, 0);
    if (got == 0 || got == -1) {
      exitCode = got == 0 ? (int)message.wParam : 1;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  DestroyBuffer(&gShow.back);
  DestroyBuffer(&gShow.next);
  for (int i = 0; i < gShow.slideCount; ++i) DeleteObject(gShow.slides[i].bitmap);
  CoUninitialize();
  LocalFree(argv);
  return exitCode;
}
