/* foldfx-slideshow: a small Win32 host for foldfx.dll, written to be copied.
 *
 * It shows a slide show in a window and plays each change of slide through the DLL's Effect.
 * Its options are in kUsage just below; --help prints them.
 *
 * What every host of foldfx.dll has to do, and where it is done here:
 *   - export ZelkGetWindowSize and ZelkDoEvents from the .exe (below, cdecl, undecorated);
 *   - keep the back buffer in a 24-bit bottom-up DIB section selected into a memory DC, and the
 *     new picture in the same layout (CreateBuffer);
 *   - load the DLL and find Effect (LoadPlugin), call it with the window's DC (PlayTransition);
 *   - process its messages inside ZelkDoEvents, since Effect keeps the calling thread until the
 *     transition is over, and never free or resize the buffers or call Effect from there.
 *
 * Only the two slides in use are held, each decoded from its file and drawn at the window's
 * size (DrawSlide): the shown one in the back buffer, the next one in the new picture. So a
 * folder of any number of photos of any size needs the memory of two window-sized pictures and,
 * while a slide is read, one picture of its own size.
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

static const char kUsage[] =
    "usage: foldfx-slideshow.exe [options] [folder]\n"
    "  folder            pictures to show, in name order: .bmp (uncompressed), and .png, .jpg\n"
    "                    and .jpeg where the system has WIC; JPEGs turned as their EXIF\n"
    "                    orientation says; two built-in pictures when no folder is given\n"
    "  --params STRING   the parameter string of every transition; by default each transition\n"
    "                    folds the whole window, cycling through the four sides\n"
    "  --duration MS     length of every transition, 1 to 86400000 (800)\n"
    "  --interval MS     time a slide stays before the next one (3000); Space advances at once\n"
    "  --size WxH        window size in pixels, each side 1 to 16384 (default: the first\n"
    "                    picture's)\n"
    "  --fit MODE        contain: the whole picture, its aspect kept, black bars around it\n"
    "                    (the default); cover: the window filled, the picture cropped at the\n"
    "                    centre; stretch: the picture stretched to the window\n"
    "  --play-once       show each slide once (the first transition at once), then exit\n"
    "  --hold MS         with --play-once: how long the last slide stays before the exit (0)\n"
    "  --help            print this and exit\n"
    "Keys: Space or Right advances, Escape stops a transition or ends the show.\n";

/* ---- Messages ------------------------------------------------------------------------------ */

/* A GUI program has a stdout and stderr only when its caller gave it some (a file, a pipe). Run
 * from a console without them, it writes to its parent's console; started from Explorer, where
 * there is none, it shows a message box. Returns the stream to write to, or NULL for the box. */
static FILE* Output(FILE* stream) {
  static int attached;
  HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle != NULL && handle != INVALID_HANDLE_VALUE &&
      GetFileType(handle) != FILE_TYPE_UNKNOWN) {
    return stream;
  }
  if (!attached && AttachConsole(ATTACH_PARENT_PROCESS)) {
    attached = 1;
    (void)freopen("CONOUT$", "w", stdout);
    (void)freopen("CONOUT$", "w", stderr);
  }
  return attached ? stream : NULL;
}

/* Says text to whoever started the program: an error on stderr, else on stdout. */
static void Tell(const char* text, int error) {
  FILE* stream = Output(error ? stderr : stdout);
  if (stream != NULL) {
    fprintf(stream, error ? "foldfx-slideshow: %s\n" : "%s", text);
    fflush(stream);
  } else {
    MessageBoxA(NULL, text, "foldfx-slideshow",
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
  }
}

/* A wrong command line: what is wrong, then where the options are. Returns the exit code 2. */
static int UsageError(const char* text) {
  char line[512];
  _snprintf(line, sizeof line, "%s\n(foldfx-slideshow.exe --help lists the options)", text);
  line[sizeof line - 1] = 0;
  Tell(line, 1);
  return 2;
}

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

/* A slide at its own size, decoded from its file (or drawn here) and kept only until it has been
 * drawn into a buffer: rows in any layout GDI draws, as `info` describes them. */
typedef struct Picture {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256]; /* a BMP's palette, or its three bit-field masks */
  } info;
  uint8_t* bits;
  int width;
  int height;
} Picture;

static void FreePicture(Picture* picture) {
  free(picture->bits);
  picture->bits = NULL;
}

static UINT RowBytes(int width, int bitsPerPixel) {
  return (UINT)(((uint64_t)width * (uint64_t)bitsPerPixel + 31u) / 32u * 4u);
}

/* Makes picture a top-down 24-bit BGR picture, rows 4-byte aligned as GDI wants them. */
static int AllocatePicture(Picture* picture, int width, int height) {
  ZeroMemory(picture, sizeof *picture);
  BITMAPINFOHEADER* h = &picture->info.header;
  h->biSize = sizeof *h;
  h->biWidth = width;
  h->biHeight = -height; /* top-down, as WIC hands rows out */
  h->biPlanes = 1;
  h->biBitCount = 24;
  h->biCompression = BI_RGB;
  picture->bits = (uint8_t*)malloc((size_t)RowBytes(width, 24) * (size_t)height);
  picture->width = width;
  picture->height = height;
  return picture->bits != NULL;
}

static uint32_t Le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

/* An uncompressed BMP, read here rather than by LoadImage so that a file shorter than its header
 * says (cut off, or only a header) is refused instead of read past its end: every count in the
 * header is checked against the file's size first. Returns NULL, or why the file is refused. */
static const char* ReadBmp(HANDLE file, Picture* picture) {
  /* BITMAPFILEHEADER, BITMAPINFOHEADER (the header every later version begins with), the
   * longest header (BITMAPV5HEADER), three bit-field masks. */
  enum { FileHeaderSize = 14, InfoSize = 40, MaxHeaderSize = 124, MasksSize = 12 };
  uint8_t head[FileHeaderSize + MaxHeaderSize + MasksSize + 256 * 4]; /* headers, masks, palette */
  LARGE_INTEGER size;
  DWORD got = 0;
  if (!GetFileSizeEx(file, &size) ||
      !ReadFile(file, head, (DWORD)min(size.QuadPart, (LONGLONG)sizeof head), &got, NULL) ||
      got < FileHeaderSize + InfoSize || head[0] != 'B' || head[1] != 'M') {
    return "not a BMP file";
  }
  const uint32_t offBits = Le32(head + 10), headerSize = Le32(head + 14);
  const int32_t width = (int32_t)Le32(head + 18), height = (int32_t)Le32(head + 22);
  const uint32_t planes = Le16(head + 26), depth = Le16(head + 28);
  const uint32_t compression = Le32(head + 30), used = Le32(head + 46);
  const int fields = compression == BI_BITFIELDS && (depth == 16 || depth == 32);
  if (compression != BI_RGB && !fields) return "a compressed BMP (only uncompressed ones are read)";
  /* The header sizes of every version since Windows 3 (12, OS/2's, is not read). */
  const int knownHeader = headerSize == InfoSize || headerSize == 52 || headerSize == 56 ||
                          headerSize == 108 || headerSize == MaxHeaderSize;
  if (!knownHeader || planes != 1 ||
      (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) ||
      width < 1 || width > 16384 || height == 0 || height < -16384 || height > 16384 ||
      (depth <= 8 && used > (1u << depth))) {
    return "a BMP of a size or depth this program does not read";
  }
  const uint32_t colors = depth <= 8 ? (used != 0 ? used : 1u << depth) : 0;
  /* The masks follow a 40-byte header and are part of the longer ones; then the palette. */
  const uint32_t tableStart =
      FileHeaderSize + (headerSize == InfoSize && fields ? InfoSize + MasksSize : headerSize);
  const uint32_t tableEnd = tableStart + colors * 4;
  const int rows = height < 0 ? -height : height;
  const uint64_t bytes = (uint64_t)RowBytes(width, (int)depth) * (uint64_t)rows;
  if (tableEnd > got || tableEnd > offBits || offBits + bytes > (uint64_t)size.QuadPart) {
    return "a BMP shorter than its header says";
  }
  ZeroMemory(picture, sizeof *picture);
  BITMAPINFOHEADER* h = &picture->info.header;
  CopyMemory(h, head + FileHeaderSize, InfoSize);
  h->biSize = InfoSize;
  h->biClrUsed = colors;
  h->biClrImportant = 0;
  h->biSizeImage = 0;
  if (fields) CopyMemory(picture->info.colors, head + FileHeaderSize + InfoSize, MasksSize);
  CopyMemory(fields ? picture->info.colors + 3 : picture->info.colors, head + tableStart,
             (size_t)colors * 4);
  picture->bits = (uint8_t*)malloc((size_t)bytes);
  picture->width = width;
  picture->height = rows;
  LARGE_INTEGER at;
  at.QuadPart = offBits;
  if (picture->bits == NULL) return "no memory for its pixels";
  if (!SetFilePointerEx(file, at, NULL, FILE_BEGIN) ||
      !ReadFile(file, picture->bits, (DWORD)bytes, &got, NULL) || got != bytes) {
    FreePicture(picture);
    return "a BMP shorter than its header says";
  }
  return NULL;
}

/* EXIF's numbers, in either byte order. */
static uint32_t Tiff16(const uint8_t* p, int big) {
  return big ? (uint32_t)p[0] << 8 | p[1] : Le16(p);
}
static uint32_t Tiff32(const uint8_t* p, int big) {
  return big ? Tiff16(p, 1) << 16 | Tiff16(p + 2, 1) : Le32(p);
}

/* The EXIF orientation of a JPEG, 1 to 8 (1: upright, also when it has none), from the first
 * APP1 segment. Only the file's first 64 KB are read, which hold it when it is where EXIF puts
 * it: at the start, before the picture's data. */
static int JpegOrientation(HANDLE file) {
  static uint8_t head[65536];
  DWORD got = 0;
  if (!ReadFile(file, head, sizeof head, &got, NULL) || got < 4 || head[0] != 0xFF ||
      head[1] != 0xD8) {
    return 1;
  }
  DWORD at = 2;
  while (at + 4 <= got && head[at] == 0xFF) {
    const uint8_t marker = head[at + 1];
    const DWORD length = (DWORD)head[at + 2] << 8 | head[at + 3]; /* counts itself, not the FF xx */
    if (marker == 0xDA || length < 2 || at + 2 + length > got) return 1; /* image data, or cut */
    const uint8_t* s = head + at + 4;
    const DWORD n = length - 2;
    if (marker == 0xE1 && n >= 14 && memcmp(s, "Exif\0\0", 6) == 0) {
      const uint8_t* tiff = s + 6;
      const DWORD tiffSize = n - 6;
      const int big = tiff[0] == 'M';
      /* A TIFF header, then the first directory: a count, then 12-byte entries. */
      const uint32_t ifd = Tiff32(tiff + 4, big);
      if (ifd > tiffSize - 2) return 1;
      const uint32_t entries = Tiff16(tiff + ifd, big);
      for (uint32_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= tiffSize; ++i) {
        const uint8_t* e = tiff + ifd + 2 + (size_t)12 * i;
        if (Tiff16(e, big) == 0x0112 && Tiff16(e + 2, big) == 3) { /* Orientation, a SHORT */
          const uint32_t value = Tiff16(e + 8, big);
          return value >= 1 && value <= 8 ? (int)value : 1;
        }
      }
      return 1;
    }
    at += 2 + length;
  }
  return 1;
}

/* Turns a top-down 24-bit picture as EXIF orientation o says, so that it shows upright. For
 * each orientation: whether the sides swap, then whether x and y of the stored picture run
 * backwards. */
static int Orient(Picture* picture, int o) {
  static const uint8_t kSwap[9] = {0, 0, 0, 0, 0, 1, 1, 1, 1};
  static const uint8_t kFlipX[9] = {0, 0, 1, 1, 0, 0, 0, 1, 1};
  static const uint8_t kFlipY[9] = {0, 0, 0, 1, 1, 0, 1, 1, 0};
  if (o <= 1 || o > 8) return 1;
  const int w = picture->width, h = picture->height;
  Picture turned;
  if (!AllocatePicture(&turned, kSwap[o] ? h : w, kSwap[o] ? w : h)) return 0;
  const UINT from = RowBytes(w, 24), to = RowBytes(turned.width, 24);
  for (int y = 0; y < turned.height; ++y) {
    uint8_t* out = turned.bits + (size_t)y * to;
    for (int x = 0; x < turned.width; ++x, out += 3) {
      const int u = kSwap[o] ? y : x, v = kSwap[o] ? x : y;
      const int sx = kFlipX[o] ? w - 1 - u : u, sy = kFlipY[o] ? h - 1 - v : v;
      CopyMemory(out, picture->bits + (size_t)sy * from + (size_t)sx * 3u, 3);
    }
  }
  FreePicture(picture);
  *picture = turned;
  return 1;
}

/* PNG, JPEG (and whatever else the system's WIC decodes), converted to 24-bit BGR. Only through
 * COM, so the program starts on a system without WIC and just cannot read those files there. */
static const char* ReadWithWic(const wchar_t* path, Picture* picture) {
  IWICImagingFactory* factory = NULL;
  IWICBitmapDecoder* decoder = NULL;
  IWICBitmapFrameDecode* frame = NULL;
  IWICFormatConverter* converted = NULL;
  const char* refused = "the system cannot decode it";
  UINT width = 0, height = 0;
  if (FAILED(CoCreateInstance(&CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                              &IID_IWICImagingFactory, (void**)&factory))) {
    return refused;
  }
  if (SUCCEEDED(IWICImagingFactory_CreateDecoderFromFilename(
          factory, path, NULL, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(IWICBitmapDecoder_GetFrame(decoder, 0, &frame)) &&
      SUCCEEDED(IWICImagingFactory_CreateFormatConverter(factory, &converted)) &&
      SUCCEEDED(IWICFormatConverter_Initialize(
          converted, (IWICBitmapSource*)frame, &GUID_WICPixelFormat24bppBGR,
          WICBitmapDitherTypeNone, NULL, 0.0, WICBitmapPaletteTypeCustom)) &&
      SUCCEEDED(IWICFormatConverter_GetSize(converted, &width, &height))) {
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
      refused = "a picture larger than 16384 pixels a side";
    } else if (!AllocatePicture(picture, (int)width, (int)height)) {
      refused = "no memory for its pixels";
    } else {
      /* Straight into the picture: the only full-size copy this program makes. */
      const UINT stride = RowBytes((int)width, 24);
      if (SUCCEEDED(IWICFormatConverter_CopyPixels(converted, NULL, stride, stride * height,
                                                   picture->bits))) {
        refused = NULL;
      } else {
        FreePicture(picture);
      }
    }
  }
  if (converted != NULL) IWICFormatConverter_Release(converted);
  if (frame != NULL) IWICBitmapFrameDecode_Release(frame);
  if (decoder != NULL) IWICBitmapDecoder_Release(decoder);
  IWICImagingFactory_Release(factory);
  return refused;
}

/* Where text is in words (a list ending with NULL), or -1. */
static int IndexOf(const wchar_t* text, const wchar_t* const* words, int anyCase) {
  for (int i = 0; words[i] != NULL; ++i) {
    if ((anyCase ? _wcsicmp(text, words[i]) : wcscmp(text, words[i])) == 0) return i;
  }
  return -1;
}

static int HasExtension(const wchar_t* name, const wchar_t* const* extensions) {
  const wchar_t* dot = wcsrchr(name, L'.');
  return dot != NULL && IndexOf(dot, extensions, 1) >= 0;
}

static const wchar_t* const kBmp[] = {L".bmp", NULL};
static const wchar_t* const kJpeg[] = {L".jpg", L".jpeg", NULL};
static const wchar_t* const kPictures[] = {L".bmp", L".png", L".jpg", L".jpeg", NULL};

/* A picture file, upright. Says on stderr why when it cannot be read. */
static int ReadPicture(const wchar_t* path, Picture* picture) {
  const char* refused = "cannot open it";
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    if (HasExtension(path, kBmp)) {
      refused = ReadBmp(file, picture);
    } else {
      const int orientation = HasExtension(path, kJpeg) ? JpegOrientation(file) : 1;
      refused = ReadWithWic(path, picture);
      if (refused == NULL && !Orient(picture, orientation)) {
        FreePicture(picture);
        refused = "no memory to turn it upright";
      }
    }
    CloseHandle(file);
  }
  if (refused != NULL) {
    fwprintf(stderr, L"foldfx-slideshow: cannot read %ls: %hs\n", path, refused);
    fflush(stderr); /* the runtime may buffer it: whole lines, in order with stdout */
  }
  return refused == NULL;
}

/* Two pictures drawn here, for a show without a folder: diagonal bands and a checkerboard. */
static int BuiltInPicture(int which, Picture* picture) {
  const int width = 640, height = 480;
  if (!AllocatePicture(picture, width, height)) return 0;
  const UINT stride = RowBytes(width, 24);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = picture->bits + (size_t)y * stride + (size_t)x * 3u;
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
  return 1;
}

typedef enum Fit { FitContain, FitCover, FitStretch } Fit;

/* Draws a picture over the whole buffer as fit says; contain leaves black bars. */
static void DrawPicture(const Picture* picture, Fit fit, Buffer* target) {
  const int64_t pw = picture->width, ph = picture->height, tw = target->width, th = target->height;
  int64_t w = tw, h = th; /* the picture's size in the buffer, rounded to the nearest pixel */
  const int wider = pw * th > tw * ph; /* than the buffer, for its height */
  if (fit != FitStretch && (fit == FitContain) == wider) {
    h = (ph * tw * 2 + pw) / (pw * 2);
  } else if (fit != FitStretch) {
    w = (pw * th * 2 + ph) / (ph * 2);
  }
  w = w < 1 ? 1 : w;
  h = h < 1 ? 1 : h;
  const int x = (int)((tw - w) / 2), y = (int)((th - h) / 2);
  const BITMAPINFO* info = (const BITMAPINFO*)&picture->info;
  PatBlt(target->dc, 0, 0, target->width, target->height, BLACKNESS);
  if (w == pw && h == ph) {
    SetDIBitsToDevice(target->dc, x, y, (DWORD)w, (DWORD)h, 0, 0, 0, (UINT)ph, picture->bits, info,
                      DIB_RGB_COLORS);
  } else {
    SetStretchBltMode(target->dc, HALFTONE);
    SetBrushOrgEx(target->dc, 0, 0, NULL);
    StretchDIBits(target->dc, x, y, (int)w, (int)h, 0, 0, (int)pw, (int)ph, picture->bits, info,
                  DIB_RGB_COLORS, SRCCOPY);
  }
  GdiFlush(); /* GDI may batch: the DLL reads the bits directly */
}

/* ---- The show's state ---------------------------------------------------------------------- */

#define ADVANCE_TIMER 1

typedef struct Show {
  HWND window;
  FoldfxEffectFn effect;
  /* The slides: the files of the folder, in name order, or the two built-in pictures. */
  const wchar_t* folder; /* NULL: the built-in pictures */
  wchar_t** names;
  uint8_t* unreadable; /* per slide: found unreadable, skipped from then on */
  int slideCount;
  int unreadableCount;
  int current;  /* the slide the back buffer shows */
  int upcoming; /* the slide in the new picture, -1 when there is no other to show */
  Buffer back;  /* what the window shows; the DLL draws every frame into it */
  Buffer next;  /* the new picture of the transition */
  char* params; /* NULL: full-window folds, cycling through the sides */
  int32_t duration;
  UINT interval;
  int playOnce;
  DWORD hold;
  Fit fit;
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

/* Reads slide i at its own size; a slide that cannot be read is marked and skipped later. */
static int ReadSlide(int i, Picture* picture) {
  if (gShow.unreadable[i]) return 0;
  if (gShow.folder == NULL) return BuiltInPicture(i, picture);
  const size_t length = wcslen(gShow.folder) + wcslen(gShow.names[i]) + 2;
  wchar_t* path = (wchar_t*)malloc(length * sizeof *path);
  int read = 0;
  if (path != NULL) {
    _snwprintf(path, length, L"%ls\\%ls", gShow.folder, gShow.names[i]);
    path[length - 1] = 0;
    read = ReadPicture(path, picture);
    free(path);
  }
  if (!read) {
    gShow.unreadable[i] = 1;
    ++gShow.unreadableCount;
  }
  return read;
}

/* Slide i, read and drawn at the buffer's size, the full-size picture dropped at once. */
static int DrawSlide(int i, Buffer* target) {
  Picture picture;
  if (!ReadSlide(i, &picture)) return 0;
  DrawPicture(&picture, gShow.fit, target);
  FreePicture(&picture);
  return 1;
}

/* The first slide after `from` that can be read: -1 when none is left (with --play-once, none
 * up to the end; otherwise none but `from` itself). Draws it into the target. */
static int DrawNextSlide(int from, Buffer* target) {
  for (int step = 1; step <= gShow.slideCount; ++step) {
    int i = from + step;
    if (i >= gShow.slideCount) {
      if (gShow.playOnce) break;
      i -= gShow.slideCount;
    }
    if (i == from) break;
    if (DrawSlide(i, target)) return i;
  }
  return -1;
}

/* Back buffer and new picture at the window's client size, in real pixels (the process is DPI
 * aware, so the client rectangle is not scaled), with the two slides in use drawn at that size.
 * Only between transitions. */
static void ResizeBuffers(void) {
  RECT client;
  if (gShow.window == NULL || !GetClientRect(gShow.window, &client)) return; /* not yet made */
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
  if (!DrawSlide(gShow.current, &gShow.back)) {
    PatBlt(gShow.back.dc, 0, 0, width, height, BLACKNESS); /* gone since it was shown */
    GdiFlush();
  }
  gShow.upcoming = DrawNextSlide(gShow.current, &gShow.next);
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

/* From the slide shown to the one in the new picture, which is read ahead. */
static void PlayTransition(void) {
  if (gShow.back.bits == NULL || gShow.upcoming < 0) return;
  char sides[96];
  const char* params = gShow.params;
  if (params == NULL) {
    const char* side = kSides[gShow.transitions % 4];
    _snprintf(sides, sizeof sides, "%s,%s,0,0,%d,%d", side, side, gShow.back.width,
              gShow.back.height);
    sides[sizeof sides - 1] = 0;
    params = sides;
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
  gShow.current = gShow.upcoming;
  InvalidateRect(gShow.window, NULL, FALSE);
  printf("transition %d: %d frames in %lu ms, %s\n", gShow.transitions, gShow.frames,
         (unsigned long)elapsed,
         gShow.closing ? "closed"
         : stopped     ? "stopped"
                       : "done");
  fflush(stdout);
  gShow.upcoming = DrawNextSlide(gShow.current, &gShow.next);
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

/* foldfx.dll from this program's own folder, never from the search path. */
static FoldfxEffectFn LoadPlugin(void) {
  char path[MAX_PATH + 16];
  const DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    Tell("cannot find the folder of this program", 1);
    return NULL;
  }
  char* slash = strrchr(path, '\\');
  lstrcpyA(slash != NULL ? slash + 1 : path, "foldfx.dll");
  HMODULE module = LoadLibraryA(path);
  if (module == NULL) {
    char text[MAX_PATH + 96];
    _snprintf(text, sizeof text, "cannot load %s (error %lu)", path, (unsigned long)GetLastError());
    text[sizeof text - 1] = 0;
    Tell(text, 1);
    return NULL;
  }
  FARPROC effect = GetProcAddress(module, FOLDFX_EFFECT_NAME);
  if (effect == NULL) {
    Tell("foldfx.dll has no export named Effect", 1);
    return NULL;
  }
  return (FoldfxEffectFn)(void (*)(void))effect;
}

/* A whole number from min to max: digits only, no sign, nothing after them but `end`. */
static int ParseWhole(const wchar_t* text, wchar_t end, long min, long max, long* value,
                      const wchar_t** rest) {
  long v = 0;
  const wchar_t* p = text;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    v = v * 10 + (*p - L'0');
    if (v > max) return 0;
  }
  if (p == text || *p != end || v < min) return 0;
  *value = v;
  *rest = p + (end != 0 ? 1 : 0);
  return 1;
}

/* "WxH", e.g. 800x600. */
static int ParseSize(const wchar_t* text, int* width, int* height) {
  long w = 0, h = 0;
  const wchar_t* rest = NULL;
  if (!ParseWhole(text, L'x', 1, 16384, &w, &rest) || !ParseWhole(rest, 0, 1, 16384, &h, &rest)) {
    return 0;
  }
  *width = (int)w;
  *height = (int)h;
  return 1;
}

/* A time in milliseconds for option `name`, from min to a day. */
static int ParseTime(const wchar_t* name, const wchar_t* text, long min, long* value) {
  const wchar_t* rest = NULL;
  if (ParseWhole(text, 0, min, 86400000L, value, &rest)) return 1;
  char line[256];
  _snprintf(line, sizeof line,
            "%ls wants a whole number of milliseconds from %ld to 86400000, not '%.40ls'", name,
            min, text);
  line[sizeof line - 1] = 0;
  UsageError(line);
  return 0;
}

/* The command line into gShow and the window size (0 x 0: the first slide's). Returns -1 to go
 * on, or the exit code: 0 after --help, 2 for a wrong command line. */
static int ParseOptions(int argc, wchar_t** argv, int* width, int* height) {
  static const wchar_t* const kValued[] = {L"--params", L"--duration", L"--interval", L"--hold",
                                           L"--size",   L"--fit",      NULL};
  static const wchar_t* const kFits[] = {L"contain", L"cover", L"stretch", NULL}; /* as Fit */
  gShow.duration = 800;
  gShow.interval = 3000;
  gShow.fit = FitContain;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* option = argv[i];
    const int valued = IndexOf(option, kValued, 0);
    char line[160];
    long number = 0;
    if (option[0] != L'-') {
      gShow.folder = option;
      continue;
    } else if (wcscmp(option, L"--help") == 0) {
      Tell(kUsage, 0);
      return 0;
    } else if (wcscmp(option, L"--play-once") == 0) {
      gShow.playOnce = 1;
      continue;
    } else if (valued < 0 || i + 1 == argc) {
      _snprintf(line, sizeof line, valued < 0 ? "unknown option %ls" : "%ls wants a value", option);
      line[sizeof line - 1] = 0;
      return UsageError(line);
    }
    const wchar_t* value = argv[++i];
    switch (valued) {
      case 0: {
        /* Any length: the string goes to Effect as it is, in UTF-8. */
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, value, -1, NULL, 0, NULL, NULL);
        free(gShow.params);
        gShow.params = (char*)malloc((size_t)bytes);
        if (gShow.params == NULL) return UsageError("no memory for --params");
        WideCharToMultiByte(CP_UTF8, 0, value, -1, gShow.params, bytes, NULL, NULL);
        break;
      }
      case 1:
        if (!ParseTime(option, value, 1, &number)) return 2;
        gShow.duration = (int32_t)number;
        break;
      case 2:
        if (!ParseTime(option, value, 0, &number)) return 2;
        gShow.interval = (UINT)number;
        break;
      case 3:
        if (!ParseTime(option, value, 0, &number)) return 2;
        gShow.hold = (DWORD)number;
        break;
      case 4:
        if (!ParseSize(value, width, height)) {
          return UsageError("--size wants WxH, each side from 1 to 16384, e.g. 800x600");
        }
        break;
      default:
        if (IndexOf(value, kFits, 0) < 0)
          return UsageError("--fit wants contain, cover or stretch");
        gShow.fit = (Fit)IndexOf(value, kFits, 0);
        break;
    }
  }
  return -1;
}

static int CompareNames(const void* a, const void* b) {
  return _wcsicmp(*(const wchar_t* const*)a, *(const wchar_t* const*)b);
}

/* The names of the folder's pictures, in name order, into gShow; says how many there are and
 * how many other files are left out. Returns 0 when the folder cannot be listed. */
static int ListFolder(const wchar_t* folder) {
  const size_t length = wcslen(folder) + 3;
  wchar_t* pattern = (wchar_t*)malloc(length * sizeof *pattern);
  if (pattern == NULL) return 0;
  _snwprintf(pattern, length, L"%ls\\*", folder);
  pattern[length - 1] = 0;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  free(pattern);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int capacity = 0, others = 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (!HasExtension(found.cFileName, kPictures)) {
      ++others;
      continue;
    }
    if (gShow.slideCount == capacity) {
      capacity = capacity == 0 ? 64 : capacity * 2;
      wchar_t** grown = (wchar_t**)realloc(gShow.names, (size_t)capacity * sizeof *grown);
      if (grown == NULL) break;
      gShow.names = grown;
    }
    gShow.names[gShow.slideCount] = _wcsdup(found.cFileName);
    if (gShow.names[gShow.slideCount] != NULL) ++gShow.slideCount;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  if (gShow.slideCount > 0) {
    qsort(gShow.names, (size_t)gShow.slideCount, sizeof gShow.names[0], CompareNames);
  }
  wprintf(L"pictures: %d in %ls", gShow.slideCount, folder);
  if (others > 0) wprintf(L", %d other files left out (not .bmp, .png, .jpg or .jpeg)", others);
  wprintf(L"\n");
  fflush(stdout);
  return 1;
}

/* The slides, from the folder or built in; the first readable one becomes current and gives
 * its size. Returns 0, having said why, when there is nothing to show. */
static int FindSlides(int* width, int* height) {
  if (gShow.folder != NULL && !ListFolder(gShow.folder)) {
    char line[MAX_PATH + 64];
    _snprintf(line, sizeof line, "cannot list the folder %ls", gShow.folder);
    line[sizeof line - 1] = 0;
    Tell(line, 1);
    return 0;
  }
  if (gShow.folder == NULL) gShow.slideCount = 2;
  gShow.unreadable = (uint8_t*)calloc((size_t)gShow.slideCount + 1, 1);
  if (gShow.unreadable == NULL) return 0;
  for (gShow.current = 0; gShow.current < gShow.slideCount; ++gShow.current) {
    Picture first;
    if (ReadSlide(gShow.current, &first)) {
      if (*width == 0) {
        *width = first.width;
        *height = first.height;
      }
      FreePicture(&first);
      return 1;
    }
  }
  char line[MAX_PATH + 96];
  if (gShow.slideCount == 0) {
    _snprintf(line, sizeof line, "no pictures in %ls", gShow.folder);
  } else {
    _snprintf(line, sizeof line, "no pictures in %ls that can be read (%d cannot)",
              gShow.folder != NULL ? gShow.folder : L"the program", gShow.slideCount);
  }
  line[sizeof line - 1] = 0;
  Tell(line, 1);
  return 0;
}

/* A window whose client area is width x height; NULL when there is none. */
static HWND CreateShowWindow(HINSTANCE instance, int width, int height, int show) {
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
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"foldfx slideshow", style,
                                CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                frame.bottom - frame.top, NULL, NULL, instance, NULL);
  if (window != NULL) {
    gShow.window = window;
    ResizeBuffers();
    ShowWindow(window, show);
    UpdateWindow(window);
  }
  return window;
}

/* The show until the window is closed. Returns the exit code. */
static int RunShow(void) {
  if (!gShow.playOnce) {
    SetTimer(gShow.window, ADVANCE_TIMER, gShow.interval, NULL);
  } else if (gShow.upcoming >= 0) {
    gShow.advance = 1; /* the first transition at once */
  } else {
    ReportShown(); /* a single slide: it is the last one */
    SetTimer(gShow.window, ADVANCE_TIMER, gShow.hold, NULL);
  }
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
        if (gShow.playOnce && gShow.upcoming < 0) {
          DestroyWindow(gShow.window); /* the last slide has been held */
        } else {
          PlayTransition();
          /* The slide stays a whole interval from the end of its transition; the last one of a
           * --play-once show stays for --hold. */
          gShow.advance = 0;
          const int last = gShow.playOnce && gShow.upcoming < 0;
          if (last && !gShow.closing) ReportShown();
          SetTimer(gShow.window, ADVANCE_TIMER, last ? gShow.hold : gShow.interval, NULL);
        }
        continue;
      }
    }
    MSG message;
    const BOOL got = GetMessageW(&message, NULL, 0, 0);
    if (got == 0 || got == -1) return got == 0 ? (int)message.wParam : 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
  (void)previous;
  (void)commandLine;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  int width = 0, height = 0;
  int exitCode = ParseOptions(argc, argv, &width, &height);
  if (exitCode < 0) {
    DeclareDpiAware();
    gShow.effect = LoadPlugin();
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (gShow.effect == NULL || !FindSlides(&width, &height)) {
      exitCode = 1;
    } else if (CreateShowWindow(instance, width, height, show) == NULL) {
      Tell("cannot create the window", 1);
      exitCode = 1;
    } else {
      exitCode = RunShow();
      if (gShow.unreadableCount > 0) {
        fprintf(stderr, "foldfx-slideshow: %d of %d pictures could not be read (said above)\n",
                gShow.unreadableCount, gShow.slideCount);
      }
    }
    DestroyBuffer(&gShow.back);
    DestroyBuffer(&gShow.next);
    CoUninitialize();
  }
  for (int i = 0; i < gShow.slideCount && gShow.names != NULL; ++i) free(gShow.names[i]);
  free(gShow.names);
  free(gShow.unreadable);
  free(gShow.params);
  LocalFree(argv);
  return exitCode;
}
