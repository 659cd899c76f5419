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
 * read. That last frame is the new picture itself only when the play reached t = duration: when
 * ZelkDoEvents stopped it, or the clock passed the end before the frame for t = duration was
 * drawn (no frame is drawn after the loop), it is an earlier frame, and the host must then show
 * the new picture itself. Both must stay valid and unchanged in size for the whole call. They may
 * be the same memory or overlap: the play is then the one a separate copy of the new picture would
 * give (the plug-in copies it first, at the cost of one more picture of memory for the call).
 *
 * Threads: several threads may call Effect at once, each with its own pictures, device contexts
 * and parameter string. Everything a call uses is its own except the two services, which the
 * first call looks up once for the whole process (callers that arrive meanwhile wait for it), so
 * both services must be safe to call from every thread that calls Effect; each is called on the
 * thread whose call it serves.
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
 *
 * Windows (foldfx.dll, 32-bit x86):
 *   Loading. LoadLibraryA("foldfx.dll"), then GetProcAddress(module, "Effect"): the one export,
 *   undecorated. The DLL imports only KERNEL32, GDI32, WINMM and msvcrt, so nothing else has to
 *   be shipped beside it. Nothing is done at load or unload, so the DLL may be freed between
 *   transitions; loaded again, it looks the services up again on its first call.
 *   The call. cdecl, eight 32-bit arguments, the caller removes them; FoldfxEffectFn below. The
 *   caller's stack needs only the 4-byte alignment Win32 promises: the DLL realigns on entry.
 *     1 destination: the window's HDC; after every frame the DLL copies the whole window to it
 *       with BitBlt(destination, 0, 0, W, H, source, 0, 0, SRCCOPY) and ignores the result.
 *     2 source: a memory DC whose selected bitmap is the back buffer.
 *     3, 6: never read; pass 0.
 *     4 back buffer bits: the bits of that same bitmap, so what the DLL writes is what BitBlt
 *       copies. A 24-bit bottom-up DIB section has exactly this layout: CreateDIBSection with
 *       biWidth = W, biHeight = +H, biPlanes = 1, biBitCount = 24, BI_RGB; its bits pointer.
 *     5 new picture bits: W x H in the same layout, any memory; only read.
 *     7 parameter string, 8 duration: as above.
 *   The services. ZelkGetWindowSize and ZelkDoEvents must be exported, undecorated, by the .exe
 *   that started the process (exports of a DLL are not seen):
 *     extern "C" __declspec(dllexport) void __cdecl ZelkGetWindowSize(int32_t* w, int32_t* h);
 *     extern "C" __declspec(dllexport) int32_t __cdecl ZelkDoEvents(void);
 *   Both MSVC and mingw export such cdecl functions under their plain names (a .def file
 *   works as well). They are looked up once, on the first call in the process; a service that
 *   is not found then is never called: without ZelkGetWindowSize, Effect returns at once and
 *   touches nothing; without ZelkDoEvents, every transition plays to its end.
 *   Timing. Effect runs on the calling thread and keeps it busy, polling timeGetTime, for the
 *   whole duration; it sets no timer. The host's messages are processed only where the host
 *   processes them, inside ZelkDoEvents (a PeekMessage loop there keeps the window responsive),
 *   which may return non-zero to stop the transition after the frame just shown. The DC, the
 *   bitmap and both pictures must not be freed or resized from there, and the back buffer's
 *   content belongs to the plug-in for the whole call: what the host draws into it meanwhile
 *   leaves the frames after it undefined.
 *   Threads. For a large window the frames (and the copies before the first one) are composed
 *   on worker threads as well: one per processor, at most 16, started inside the call and all
 *   ended before Effect returns, so nothing of the DLL runs between calls, at load or at unload,
 *   and the DLL may be freed right after a call. The environment variable FOLDFX_THREADS, read
 *   on every call, sets the number of threads instead (the calling thread counts as one;
 *   FOLDFX_THREADS=1 starts none). A thread the system refuses only means fewer of them. The
 *   services, BitBlt and every present stay on the calling thread.
 *
 * Windows x64 (foldfx.dll, 64-bit, for 64-bit hosts, which cannot load the 32-bit DLL): the same
 *   one export, imports, services, pictures and arguments, in the Microsoft x64 convention, where
 *   __cdecl means nothing: arguments 1 to 4 in RCX, RDX, R8 and R9, 5 to 8 on the stack above the
 *   32 bytes of home space the caller reserves, the stack 16-byte aligned at the call, as every
 *   x64 compiler does it. The HDCs and the pointers (1, 2, 4, 5, 7) are 64 bits wide; 3 and 6 are
 *   32-bit values in 64-bit slots (never read), 8 is a 32-bit int. FoldfxEffectFn below declares
 *   exactly this when compiled for x64, and the services are plain x64 functions of the same
 *   signatures, exported from the .exe under the same undecorated names.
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
 * HDCs (the window's and a memory DC whose selected bitmap is the back buffer). The DLL only
 * reads newBits. Compiled for x64, the same declaration is the x64 call described above. */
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
