/*
 * Writes an endlessly looping GIF through cgif into a pending file that is committed only when all
 * went well. OpenGif comes first, then AddGifFrame for each picture, then CloseGif, or AbandonGif
 * to give up. cgif hands its bytes to WriteToPending, which reaches the writer through the context
 * pointer and records the first write error there; the steps that follow check that flag beside
 * cgif's own code.
 */
#include "tools/preview/gif.h"

#include <cgif.h>

#include <cstring>

#include "pictures/run_guard.h"

namespace foldfx::tools {

namespace {

int WriteToPending(void* context, const uint8_t* data, const size_t size) {
  auto* writer = static_cast<GifWriter*>(context);
  if (writer->writeFailed) return -1;
  if (!WritePending(writer->file, data, size, writer->writeError)) {
    writer->writeFailed = true;
    return -1;
  }
  return 0;
}

std::string CgifMessage(const GifWriter& writer, int rc) {
  // A failed write is the cause and cgif's code only its echo, so the write error is preferred.
  if (writer.writeFailed) return writer.writeError;
  return writer.file.finalPath + ": GIF encoding failed (cgif error " + std::to_string(rc) + ")";
}

}  // namespace

bool OpenGif(GifWriter& writer, const std::string& path, int32_t width, int32_t height,
             const std::vector<Colour>& palette, std::string& error) {
  if (width > 65535 || height > 65535) {
    error = path + ": a GIF is at most 65535 pixels a side";
    return false;
  }
  writer.file.endsRun = true;
  if (!OpenPending(path, writer.file, error)) return false;
  // A global colour table of 2^n entries; unused entries stay black.
  size_t entries = 2;
  while (entries < palette.size()) entries *= 2;
  // Five colours give 8 entries and 24 bytes.
  writer.paletteBytes.assign(entries * 3, 0);
  for (size_t i = 0; i < palette.size(); ++i) {
    std::memcpy(writer.paletteBytes.data() + 3 * i, palette[i].data(), 3);
  }
  CGIF_Config config{};
  config.pGlobalPalette = writer.paletteBytes.data();
  config.attrFlags = CGIF_ATTR_IS_ANIMATED;
  config.width = static_cast<uint16_t>(width);
  config.height = static_cast<uint16_t>(height);
  config.numGlobalPaletteEntries = static_cast<uint16_t>(entries);
  config.numLoops = CGIF_INFINITE_LOOP;
  config.pWriteFn = WriteToPending;
  // cgif passes this address to each write, so the writer must stay where it is until cgif_close.
  config.pContext = &writer;
  writer.gif = cgif_newgif(&config);
  if (writer.gif == nullptr) {
    error = writer.writeFailed ? writer.writeError : path + ": cannot start the GIF";
    DiscardPending(writer.file);
    return false;
  }
  return true;
}

bool AddGifFrame(GifWriter& writer, std::vector<uint8_t>& indices, uint16_t delay,
                 std::string& error) {
  CGIF_FrameConfig frame{};
  frame.pImageData = indices.data();
  // Only the rectangle that differs from the frame before is encoded.
  frame.genFlags = CGIF_FRAME_GEN_USE_DIFF_WINDOW;
  frame.delay = delay;
  const int rc = cgif_addframe(writer.gif, &frame);
  StopPoint("encoding");
  // The GIF and its pending file stay open after a failure here; AbandonGif closes and discards
  // them.
  if (rc != CGIF_OK || writer.writeFailed) {
    error = CgifMessage(writer, rc);
    return false;
  }
  return true;
}

bool CloseGif(GifWriter& writer, std::string& error) {
  const int rc = cgif_close(writer.gif);
  // Cleared whatever the result, so a later AbandonGif does not close it twice.
  writer.gif = nullptr;
  if (rc != CGIF_OK || writer.writeFailed) {
    error = CgifMessage(writer, rc);
    DiscardPending(writer.file);
    return false;
  }
  return CommitPending(writer.file, error);
}

void AbandonGif(GifWriter& writer) {
  if (writer.gif != nullptr) {
    writer.writeFailed = true;  // cgif_close writes the rest; nothing more reaches the file
    cgif_close(writer.gif);
    writer.gif = nullptr;
  }
  DiscardPending(writer.file);
}

}  // namespace foldfx::tools
