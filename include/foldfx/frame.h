/* foldfx frame API: the fold for programs with their own render loop.
 *
 * Effect (foldfx.h) plays a whole transition on the caller's thread against a host's window.
 * This API gives the same frames one at a time: parse a parameter string, create a transition
 * from two pictures, then compose the frame for any elapsed time t into a buffer of your own.
 * The bytes of every frame are exactly those Effect presents for the same pictures and t.
 *
 *   FoldfxParams params;
 *   FoldfxParseParams("top,bottom,0,0,640,480", &params);
 *   FoldfxTransition* fold = NULL;
 *   if (FoldfxCreate(&params, 800, &from, &to, &fold) == FOLDFX_OK) {
 *     FoldfxCompose(fold, 200, &frame);
 *     FoldfxDestroy(fold);
 *   }
 *
 * Library: libfoldfx-frame (shared, soname libfoldfx-frame.so.MAJOR, or static). It is not the
 * plug-in: libfoldfx.so and foldfx.dll export only Effect.
 * Threads: every function may be called from any thread. Distinct transitions may be used at
 * once; one transition must not be composed from two threads at the same time.
 *
 * Pixels are 3 bytes (FoldfxCreate) or 4 bytes (FoldfxCreateFormat), see FoldfxFormat.
 */
#ifndef FOLDFX_FRAME_H
#define FOLDFX_FRAME_H

#include <stddef.h>
#include <stdint.h>

#define FOLDFX_VERSION_MAJOR 0
#define FOLDFX_VERSION_MINOR 3
#define FOLDFX_VERSION_PATCH 0
#define FOLDFX_VERSION_STRING "0.3.0"
/* MAJOR * 10000 + MINOR * 100 + PATCH, comparable with FoldfxVersion(). */
#define FOLDFX_VERSION \
  (FOLDFX_VERSION_MAJOR * 10000 + FOLDFX_VERSION_MINOR * 100 + FOLDFX_VERSION_PATCH)

#if defined(FOLDFX_FRAME_STATIC)
#define FOLDFX_FRAME_API
#elif defined(_WIN32)
#ifdef FOLDFX_FRAME_BUILD
#define FOLDFX_FRAME_API __declspec(dllexport)
#else
#define FOLDFX_FRAME_API __declspec(dllimport)
#endif
#else
#define FOLDFX_FRAME_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The sides of the rectangle; the words "top", "right", "bottom", "left". */
typedef enum FoldfxSide {
  FOLDFX_TOP = 0,
  FOLDFX_RIGHT = 1,
  FOLDFX_BOTTOM = 2,
  FOLDFX_LEFT = 3
} FoldfxSide;

/* How the shade side relates to the fold side. */
typedef enum FoldfxShadeMode {
  FOLDFX_SAME_SIDE = 0,
  FOLDFX_OPPOSITE_SIDE = 1,
  FOLDFX_ADJACENT_SIDE = 2
} FoldfxShadeMode;

/* A parameter string as the plug-in reads it. */
typedef struct FoldfxParams {
  int32_t fold;  /* FoldfxSide: this half folds first */
  int32_t shade; /* FoldfxSide */
  int32_t left;  /* the rectangle, window pixels from the top-left corner */
  int32_t top;
  int32_t width;
  int32_t height;
  int32_t mode; /* FoldfxShadeMode, from fold and shade */
} FoldfxParams;

typedef enum FoldfxStatus {
  FOLDFX_OK = 0,
  FOLDFX_ERROR_NULL = 1,       /* a required pointer is null */
  FOLDFX_ERROR_SIZE = 2,       /* width or height < 1, or a picture too large */
  FOLDFX_ERROR_STRIDE = 3,     /* a row stride below bytes a pixel * width */
  FOLDFX_ERROR_MISMATCH = 4,   /* pictures or frame of different sizes */
  FOLDFX_ERROR_DURATION = 5,   /* duration < 1 */
  FOLDFX_ERROR_TIME = 6,       /* t outside [0, duration] */
  FOLDFX_ERROR_NO_MEMORY = 7,  /* the work memory could not be allocated */
  FOLDFX_ERROR_BAD_PARAMS = 8, /* a side or format outside its enum, or a bottomUp not 0 or 1 */
  FOLDFX_ERROR_OVERLAP = 9     /* the frame buffer overlaps a source picture */
} FoldfxStatus;

/* A picture: 3 bytes a pixel, the three channels treated alike (so BGR and RGB both work, and
 * the frame comes out in the order the pictures were given in), or 4 (FoldfxFormat). Rows are
 * stride bytes apart, stride >= bytes a pixel * width; bottomUp = 0 when the first row in memory is
 * the top row (most image libraries and decoders), 1 when it is the bottom row (Windows DIBs, the
 * plug-in's layout). */
typedef struct FoldfxPicture {
  const uint8_t* pixels; /* the first row in memory */
  int32_t width;         /* pixels */
  int32_t height;        /* pixels */
  int32_t stride;        /* bytes from one row in memory to the next */
  int32_t bottomUp;      /* 0 or 1 */
} FoldfxPicture;

/* The buffer a frame is composed into: the pictures' size, any stride and row order. */
typedef struct FoldfxFrame {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t bottomUp;
} FoldfxFrame;

typedef struct FoldfxTransition FoldfxTransition;

FOLDFX_FRAME_API int32_t FoldfxVersion(void);           /* FOLDFX_VERSION of the library */
FOLDFX_FRAME_API const char* FoldfxVersionString(void); /* "MAJOR.MINOR.PATCH" */
/* A short English sentence for a status; never null. */
FOLDFX_FRAME_API const char* FoldfxStatusMessage(FoldfxStatus status);

/* "top", "right", "bottom", "left" for a FoldfxSide; "same side", "opposite side",
 * "adjacent side" for a FoldfxShadeMode; "?" for any other value. Never null. */
FOLDFX_FRAME_API const char* FoldfxSideName(int32_t side);
FOLDFX_FRAME_API const char* FoldfxShadeModeName(int32_t mode);

/* 1 when pictures of width x height are accepted (both sides from 1 to 2^24, fewer than 2^27
 * pixels, and every block a transition needs below 2^31 bytes), else 0; Effect accepts the same
 * window sizes. A decoder can ask before it allocates the pixels. */
FOLDFX_FRAME_API int32_t FoldfxSizeFits(int32_t width, int32_t height);

/* Reads a parameter string with the plug-in's rules: never fails, any bytes read as something
 * (a null text reads as ""). Returns FOLDFX_ERROR_NULL only when out is null. */
FOLDFX_FRAME_API FoldfxStatus FoldfxParseParams(const char* text, FoldfxParams* out);

/* Creates a transition of duration milliseconds from `from` to `to`, which must have one size.
 * The pictures are not copied: they must stay valid and unchanged until FoldfxDestroy. All work
 * memory is allocated here, none per frame. On success *out is the transition; on failure it is
 * set to null. params->mode is recomputed from fold and shade. */
FOLDFX_FRAME_API FoldfxStatus FoldfxCreate(const FoldfxParams* params, int32_t duration,
                                           const FoldfxPicture* from, const FoldfxPicture* to,
                                           FoldfxTransition** out);

/* Composes the frame for elapsed time t (0 <= t <= duration) into frame, whose size must be the
 * pictures' size and whose rows must share no byte with either picture's rows (the bytes of
 * their pixels: rows may interleave with theirs). Every pixel of the frame is written and nothing
 * else (the bytes after each row's 3 * width are left as they were); on an
 * error nothing is written. Frames may be composed in any order: none depends on the last. */
FOLDFX_FRAME_API FoldfxStatus FoldfxCompose(FoldfxTransition* transition, int32_t t,
                                            const FoldfxFrame* frame);

FOLDFX_FRAME_API void FoldfxDestroy(FoldfxTransition* transition); /* null is ignored */

/* How many bytes a pixel has and where its fourth byte lies. The three colour channels are
 * treated alike, so one value serves every order of them, and the frame keeps the pictures'.
 *
 * The fourth byte (alpha, or the unused x of RGBx) is carried through the same geometry and the
 * same area averaging as the colours, and is never shaded: each frame byte is the fourth byte
 * of the source pixel the colours come from, or the average of those the flap gathers. So opaque
 * pictures give an opaque frame, and the colour channels of every frame are byte for byte those
 * of the 3-byte frame of the same pictures and t. */
typedef enum FoldfxFormat {
  FOLDFX_FORMAT_RGB = 0,  /* 3 bytes: RGB, BGR (FoldfxCreate's pictures) */
  FOLDFX_FORMAT_RGBA = 1, /* 4 bytes, the fourth last: RGBA, BGRA, RGBx, BGRx */
  FOLDFX_FORMAT_ARGB = 2  /* 4 bytes, the fourth first: ARGB, ABGR, xRGB, xBGR */
} FoldfxFormat;

/* 3 or 4 for a FoldfxFormat, 0 for any other value. */
FOLDFX_FRAME_API int32_t FoldfxBytesPerPixel(int32_t format);

/* FoldfxCreate for pictures of the given format, with the same rules but for the stride (at
 * least FoldfxBytesPerPixel(format) * width); a format outside FoldfxFormat is
 * FOLDFX_ERROR_BAD_PARAMS. FoldfxCompose then composes frames of that format (same stride rule,
 * and the bytes after each row's pixels are left as they were); FoldfxDestroy frees it. The
 * pixels are composed as they are, in place: nothing is converted at create or per frame. */
FOLDFX_FRAME_API FoldfxStatus FoldfxCreateFormat(const FoldfxParams* params, int32_t duration,
                                                 int32_t format, const FoldfxPicture* from,
                                                 const FoldfxPicture* to, FoldfxTransition** out);

/* The frame times a player at fps frames a second shows, by the plug-in's rule:
 * t = round(k * 1000 / fps) while t < duration, except t = duration / 2 (never drawn), then
 * always t = duration itself. Writes at most capacity times to times (which may be null when
 * capacity is 0) and returns how many there are in all, or -1 for duration < 1 or fps outside
 * 1..1000. */
FOLDFX_FRAME_API int64_t FoldfxFrameTimes(int32_t duration, int32_t fps, int32_t* times,
                                          int64_t capacity);

/* The frames of a constant-rate stream (a video, raw frames) at fps frames a second: slot k shows
 * t = round(k * 1000 / fps) for every k with t < duration, then one slot shows t = duration.
 * A slot that falls on duration / 2, which is never drawn, shows the frame a screen still holds
 * then: the one at duration / 2 - 1 (at duration 1, where there is none, the one at duration).
 * Capacity, the result and -1 as for FoldfxFrameTimes. */
FOLDFX_FRAME_API int64_t FoldfxConstantRateTimes(int32_t duration, int32_t fps, int32_t* times,
                                                 int64_t capacity);

/* For a player on its own clock (a page's animation frames, a video editor's playhead): the
 * frame to show at elapsed milliseconds since the play started, when the frame at shown is on
 * screen (-1 for none yet). Returns the t to compose now, or -1 when the frame on screen stays.
 * Each new elapsed millisecond gets its frame except duration / 2; once elapsed reaches the
 * duration the frame at duration is shown and the play is over, and *ends (unless ends is null)
 * is set to 1, else to 0. An elapsed time below 0 reads as 0. Returns -1 and sets *ends to 1
 * for duration < 1. */
FOLDFX_FRAME_API int32_t FoldfxFrameNow(int32_t duration, int32_t elapsed, int32_t shown,
                                        int32_t* ends);

/* What FoldfxParseParamsFlagged noticed in a string, as bits: the plug-in reads every string as
 * something, and these are the readings its writer may not expect. */
typedef enum FoldfxParseFlag {
  FOLDFX_PARSE_UNKNOWN_FOLD = 1,  /* the first word is not a side word: read as top */
  FOLDFX_PARSE_UNKNOWN_SHADE = 2, /* the second word (when given) is not a side word: top */
  FOLDFX_PARSE_NOT_DIGITS = 4     /* a given number is not digits after at most one leading - */
} FoldfxParseFlag;

/* FoldfxParseParams, and *flags (unless flags is null) set to the FoldfxParseFlag bits of the
 * string. On FOLDFX_ERROR_NULL *flags is 0. */
FOLDFX_FRAME_API FoldfxStatus FoldfxParseParamsFlagged(const char* text, FoldfxParams* out,
                                                       uint32_t* flags);

/* 1 when a transition of these parameters writes any pixel of a width x height window, 0 when
 * every frame shows the new picture alone (the rectangle is empty or outside the window, judged
 * with the plug-in's own wrapping 32-bit sums: left + width past 2^31 wraps to a negative right
 * edge). 0 as well for a null params or a size FoldfxSizeFits refuses. */
FOLDFX_FRAME_API int32_t FoldfxParamsDraw(const FoldfxParams* params, int32_t width,
                                          int32_t height);

/* The parameter string that folds the whole of a width x height picture, "top,bottom,0,0,W,H",
 * written with its NUL into text when capacity (bytes) holds it (text may be null when capacity
 * is 0). Returns its length without the NUL, or -1 when FoldfxSizeFits refuses the size. */
FOLDFX_FRAME_API int32_t FoldfxDefaultParams(int32_t width, int32_t height, char* text,
                                             int32_t capacity);

/* The bytes FoldfxCreate allocates for a transition of these parameters over pictures of
 * width x height (the pictures themselves are the caller's and not counted), or -1 for a null
 * params, a side outside its enum or a size FoldfxSizeFits refuses. FoldfxCreateFormat's 4-byte
 * transitions take at most 2 * width + 32 bytes more (left and right folds keep a pixel's bytes
 * a column); they copy nothing of the pictures either. */
FOLDFX_FRAME_API int64_t FoldfxTransitionBytes(const FoldfxParams* params, int32_t width,
                                               int32_t height);

#ifdef __cplusplus
}
#endif

#endif
