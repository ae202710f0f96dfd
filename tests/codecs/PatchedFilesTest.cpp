// Every byte of a small good file of each of the smaller formats patched to
// a few values: each load gives an image or fails with our error, never
// anything else (run under the sanitizers, also no bad memory access).
#include <gtest/gtest.h>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

using namespace imaging;
using namespace suite_test;

namespace {

struct PatchCase {
  const char* Ext;
  TImageFormat Format;
};

void PrintTo(const PatchCase& c, std::ostream* os) {
  *os << c.Ext << PixelFormatName(c.Format);
}

class PatchedFiles : public ::testing::TestWithParam<PatchCase> {};

TEST_P(PatchedFiles, LoadOrFailCleanly) {
  const PatchCase c = GetParam();
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(9, 5, fmtA8R8G8B8, image));
  for (int32_t i = 0; i < image.Size; ++i) image.Bits()[i] = static_cast<uint8_t>(i / 7 * 31);
  ASSERT_TRUE(ConvertImageFormat(image, c.Format));
  std::vector<uint8_t> file;
  if (std::string(c.Ext) == "pcx") {
    // 8 bits in three planes, two-byte runs, no writer of ours to make it.
    file.assign(128, 0);
    file[0] = 0x0A, file[1] = 5, file[2] = 1, file[3] = 8, file[8] = 8, file[10] = 4;
    file[65] = 3, file[66] = 10;
    for (int32_t i = 0; i < 5 * 3 * 10; ++i) file.insert(file.end(), {0xC1, uint8_t(i * 13)});
  } else {
    file = SaveToBytes(c.Ext, image);
  }
  ASSERT_FALSE(file.empty());
  int64_t loaded = 0;
  for (size_t at = 0; at < file.size(); ++at)
    for (uint8_t value :
         {uint8_t(0), uint8_t(0xFF), uint8_t(file[at] ^ 0x80), uint8_t(file[at] + 1)}) {
      std::vector<uint8_t> patched = file;
      patched[at] = value;
      imaging::TImageData back;
      std::string error;
      if (LoadFromBytes(c.Ext, patched, back, error)) {
        EXPECT_TRUE(IsImageValid(back));
        ++loaded;
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
  // Patches in the pixels leave a file that still loads.
  EXPECT_GT(loaded, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PatchedFiles,
                         ::testing::Values(PatchCase{"tga", fmtR8G8B8}, PatchCase{"tga", fmtIndex8},
                                           PatchCase{"psd", fmtA8R8G8B8},
                                           PatchCase{"psd", fmtIndex8}, PatchCase{"pcx", fmtR8G8B8},
                                           PatchCase{"xpm", fmtIndex8},
                                           PatchCase{"hdr", fmtR32G32B32F}),
                         [](const auto& p) {
                           return std::string(p.param.Ext) + PixelFormatName(p.param.Format);
                         });

}  // namespace
