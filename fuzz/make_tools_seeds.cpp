// Writes the seed corpus of fuzz_tools_input: a PNG of every colour type and bit depth (plain,
// interlaced, with tRNS), a JPEG of every process libjpeg writes (and EXIF orientations), and the
// damaged files the tools once took as pictures, kept as regression seeds.
//
//   cmake --build --preset dev --target fuzz_tools_input_seeds
//   build/dev/fuzz/fuzz_tools_input_seeds fuzz/corpus/fuzz_tools_input
#include <cstdio>
#include <string>
#include <vector>

#include "tools/picture_files.h"

namespace {

using namespace foldfx::tools;
using namespace foldfx::tools::testing;

bool Save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  const struct {
    uint8_t type;
    std::vector<uint8_t> depths;
  } kTypes[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const auto& t : kTypes) {
    for (const uint8_t depth : t.depths) {
      for (const bool interlaced : {false, true}) {
        const std::string name = "png_type" + std::to_string(t.type) + "_" + std::to_string(depth) +
                                 "bit" + (interlaced ? "_adam7" : "");
        ok = Save(dir, name + ".png", MakePng({t.type, depth, interlaced, false}, 13, 7)) && ok;
        if (t.type == 0 || t.type == 2 || t.type == 3) {
          ok = Save(dir, name + "_trns.png", MakePng({t.type, depth, interlaced, true}, 13, 7)) &&
               ok;
        }
      }
    }
  }
  const Image ramp = Ramp(24, 16);
  const struct {
    JpegProcess process;
    const char* name;
  } kProcesses[] = {{JpegProcess::Baseline, "baseline"},
                    {JpegProcess::Progressive, "progressive"},
                    {JpegProcess::Arithmetic, "arithmetic"},
                    {JpegProcess::ArithmeticProgressive, "arithmetic_progressive"},
                    {JpegProcess::Restart, "restart"},
                    {JpegProcess::Grey, "grey"},
                    {JpegProcess::Optimised, "optimised"},
                    {JpegProcess::Subsampled420, "420"},
                    {JpegProcess::Cmyk, "cmyk"}};
  for (const auto& p : kProcesses) {
    ok = Save(dir, std::string("jpeg_") + p.name + ".jpg", MakeJpeg(ramp, p.process)) && ok;
  }
  // The processes libjpeg-turbo does not write: extended sequential decodes, the others are
  // refused whole.
  const std::vector<uint8_t> baseline = MakeJpeg(ramp, JpegProcess::Baseline);
  ok = Save(dir, "jpeg_extended_sof1.jpg", WithFrameMarker(baseline, 0xc1)) && ok;
  ok = Save(dir, "jpeg_lossless_sof3.jpg", WithFrameMarker(baseline, 0xc3)) && ok;
  ok = Save(dir, "jpeg_hierarchical_sof5.jpg", WithFrameMarker(baseline, 0xc5)) && ok;
  ok = Save(dir, "jpeg_12bit_sof1.jpg", WithFrameMarker(baseline, 0xc1, 12)) && ok;
  for (uint16_t o = 1; o <= 8; ++o) {
    ok = Save(dir, "jpeg_exif_orientation" + std::to_string(o) + ".jpg",
              MakeJpeg(ramp, JpegProcess::Baseline, o)) &&
         ok;
  }
  // APP1 markers around the EXIF one: only the first EXIF marker is read, the others passed by.
  const std::vector<uint8_t> xmp = {'h', 't', 't', 'p', ':', '/', '/'};
  ok = Save(dir, "jpeg_app1_xmp_exif_exif.jpg",
            WithApp1(baseline,
                     {xmp, ExifOrientationData(6, false), ExifOrientationData(3, true)})) &&
       ok;

  // The damaged files of the hostile pass, each once taken as a picture.
  const Image big = Ramp(64, 48);
  for (const auto& p : kProcesses) {
    const std::vector<uint8_t> whole = MakeJpeg(big, p.process);
    ok = Save(dir, std::string("bad_jpeg_truncated_") + p.name + ".jpg",
              Cut(whole, whole.size() / 2)) &&
         ok;
  }
  std::vector<uint8_t> scan = MakeJpeg(big, JpegProcess::Baseline);
  const size_t sos = FindMarker(scan, 0xda);
  for (size_t i = sos + 40; i < sos + 72; i += 2) scan[i] = 0xff, scan[i + 1] = 0;
  ok = Save(dir, "bad_jpeg_corrupt_scan.jpg", scan) && ok;
  std::vector<uint8_t> restart = MakeJpeg(big, JpegProcess::Restart);
  restart[FindMarker(restart, 0xd1) + 1] = 0xd5;
  ok = Save(dir, "bad_jpeg_restart_marker.jpg", restart) && ok;
  std::vector<uint8_t> declared = MakeJpeg(big, JpegProcess::Baseline, 0, 50);
  DeclareJpegSize(declared, 11000, 11000);
  ok = Save(dir, "bad_jpeg_declares_11000x11000.jpg", declared) && ok;
  std::vector<uint8_t> tall = MakeJpeg(big, JpegProcess::Progressive);
  DeclareJpegSize(tall, 64, 900);
  ok = Save(dir, "bad_jpeg_declares_more_rows.jpg", tall) && ok;

  const std::vector<uint8_t> png = MakePng({2, 8, false, false}, 40, 30);
  const size_t idat = LastChunk(png, "IDAT");
  std::vector<uint8_t> crc = png;
  crc[idat + 8 + Big32(&png[idat]) + 3] ^= 1;
  ok = Save(dir, "bad_png_last_idat_crc.png", crc) && ok;
  std::vector<uint8_t> adler = png;
  ShortenChunk(adler, idat, 4);
  ok = Save(dir, "bad_png_no_adler32.png", adler) && ok;
  ok = Save(dir, "bad_png_no_iend.png", Cut(png, LastChunk(png, "IEND"))) && ok;
  std::vector<uint8_t> huge = png;
  PutBig32(&huge[16], 100000);
  PutBig32(&huge[20], 100000);
  FixCrc(huge, 8);
  ok = Save(dir, "bad_png_declares_100000x100000.png", huge) && ok;
  // Extreme shapes for the fits: a row and a column of 16000 pixels.
  ok = Save(dir, "png_row_16000x1.png", MakePng({2, 8, false, false}, 16000, 1)) && ok;
  ok = Save(dir, "png_column_1x16000.png", MakePng({2, 8, false, false}, 1, 16000)) && ok;
  if (!ok) std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], dir.c_str());
  return ok ? 0 : 1;
}
