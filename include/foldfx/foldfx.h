/* foldfx: a fold transition plug-in. What a host needs to load and call it.
 *
 * The library exports one function, Effect, which plays a whole transition and returns when the
 * duration is over or the host asks it to stop. The host must export two services from its own
 * executable (not from a DLL), looked up by name on the first call in the process:
 *
 *   void    ZelkGetWindowSize(int32_t* width, int32_t* height);   cdecl; window size in pixels
 *   int32_t ZelkDoEvents(void);                                    cdecl; non-zero stops the play
 *
 * ZelkDoEvents is called once after every frame presented and at no other time, so a host
 * processes its events there.
 *
 * Pictures (the back buffer and the new picture): the window's W x H pixels, 3 bytes a pixel in
 * the order blue, green, red, rows bottom-up (the first row in memory is the bottom row of the
 * window), each row padded to a multiple of 4 bytes: stride = (3 * W + 3) & ~3. The back buffer
 * holds the old picture on entry and the last frame presented on return; the new picture is only
 * read. Both must stay valid and unchanged in size for the whole call, and calls must not overlap.
 *
 * Parameter string: "fold,shade,left,top,width,height", for example "top,bottom,0,0,640,480".
 *   fold, shade: "top", "right", "bottom" or "left", exact and lower case (anything else is top).
 *     The half of the rectangle on the fold side squeezes toward the centre line, uncovering the
 *     new picture; then the new picture's other half unfolds from that line.
 *     shade == fold: the old far half darkens over the whole play and the flap darkens while it
 *       folds. shade opposite fold: the new near half brightens from black. shade adjacent to
 *       fold: the new near half brightens while folding, then the old far half darkens.
 *   left, top, width, height: the rectangle, in window pixels from the top-left corner.
 *     Parts of it outside the window are ignored.
 * Duration: milliseconds; 0 or less plays nothing and leaves the new picture in the back buffer.
 */
#ifndef FOLDFX_FOLDFX_H
#define FOLDFX_FOLDFX_H

#include <stdint.h>

#ifdef _WIN32
#define FOLDFX_CDECL __cdecl
#else
#define FOLDFX_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
/* Windows: the arguments are the 32-bit values of the cdecl call; destination and source are
 * HDCs (the window's and a memory DC whose selected bitmap is the back buffer). */
typedef void(FOLDFX_CDECL* FoldfxEffectFn)(void* destinationDc, void* sourceDc, uint32_t unused3,
                                           uint8_t* backBits, uint8_t* newBits, uint32_t unused6,
                                           const char* params, int32_t durationMs);
#else
/* Linux: destination and source are pointers to FoldfxSurface (foldfx/foldfx_linux.h). */
typedef void (*FoldfxEffectFn)(void* destinationDc, void* sourceDc, uint32_t unused3,
                               uint8_t* backBits, uint8_t* newBits, uint32_t unused6,
                               const char* params, int32_t durationMs);
#endif

typedef void(FOLDFX_CDECL* FoldfxGetWindowSizeFn)(int32_t* width, int32_t* height);
typedef int32_t(FOLDFX_CDECL* FoldfxDoEventsFn)(void);

#define FOLDFX_EFFECT_NAME "Effect"
#define FOLDFX_GET_WINDOW_SIZE_NAME "ZelkGetWindowSize"
#define FOLDFX_DO_EVENTS_NAME "ZelkDoEvents"

#ifdef __cplusplus
}
#endif

#endif
