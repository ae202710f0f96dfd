// Tiny files that declare huge images: every decoder refuses them before it
// allocates, names the file and says why, and the load's peak memory stays
// small (measured in a child process, so earlier tests do not count).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bmp/BmpTestSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "png/PngTestSupport.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t Huge = 40000;

// Resident memory of this process now, in KiB.
#ifndef _WIN32
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}
#endif

Bytes RleBmp() {
  bmptest::BmpLayout layout;
  layout.width = layout.height = int32_t(Huge);
  layout.bpp = 8;
  layout.compression = 1;  // RLE8
  layout.palette.assign(256, 0xFF000000);
  layout.pixels = {255, 7, 255, 7, 0, 0, 0, 1};
  return bmptest::MakeBmp(layout);
}

Bytes PlainBmp() {
  bmptest::BmpLayout layout;
  layout.width = layout.height = int32_t(Huge);
  layout.bpp = 8;
  layout.palette.assign(256, 0xFF000000);
  layout.pixels.assign(600, 0x80);
  return bmptest::MakeBmp(layout);
}

// Compression 5 (an embedded PNG) is not decoded: nothing pays for the size.
Bytes UndecodedBmp() {
  bmptest::BmpLayout layout;
  layout.width = layout.height = int32_t(Huge);
  layout.bpp = 8;
  layout.compression = 5;
  layout.palette.assign(256, 0xFF000000);
  layout.pixels.assign(16, 0);
  return bmptest::MakeBmp(layout);
}

Bytes Gif() {
  const uint8_t w0 = Huge & 0xFF, w1 = Huge >> 8;
  return {'G',  'I', 'F',  '8',  '9',  'a', w0,  w1, w0, w1, 0, 0, 0,  // screen, no palette
          0x2C, 0,   0,    0,    0,    w0,  w1,  w0, w1, 0,            // one full-screen frame
          2,    3,   0x44, 0x01, 0x00, 0,   0x3B};
}

Bytes Png() {
  return png_test::BuildPng({{"IHDR", png_test::Ihdr(Huge, Huge, 8, 0)},
                             {"IDAT", png_test::Zlib(Bytes(600, 0))},
                             {"IEND", {}}});
}

// A real 8 x 8 grey JPEG whose frame header is made to claim the huge size.
Bytes Jpeg() {
  TImageData small;
  NewImageData(8, 8, fmtGray8, small);
  Bytes file(4096);
  int64_t size = int64_t(file.size());
  if (!SaveImageToMemory("jpg", file.data(), size, small)) return {};
  file.resize(size_t(size));
  for (size_t i = 2; i + 8 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = file[i + 7] = uint8_t(Huge >> 8);
      file[i + 6] = file[i + 8] = uint8_t(Huge & 0xFF);
      return file;
    }
  return {};
}

// A 4096 x 4096 screen, within the free allowance, with forty 1 x 1
// frames: composed, every frame is a whole 64 MB canvas.
Bytes ManyFrameGif() {
  Bytes file = {'G', 'I', 'F', '8', '9', 'a', 0, 16, 0, 16, 0, 0, 0};
  for (int i = 0; i < 40; ++i) {
    const Bytes frame = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    file.insert(file.end(), frame.begin(), frame.end());
  }
  file.push_back(0x3B);
  return file;
}

// The same for APNG: a 2048 x 2048 1-bit default image and forty 1 x 1
// animation frames, each composed as a 16 MB colour canvas.
Bytes ManyFrameApng() {
  const uint32_t side = 2048;
  const Bytes rows(size_t(side) * (side / 8 + 1), 0);  // black, filter "none"
  std::vector<png_test::Chunk> chunks = {{"IHDR", png_test::Ihdr(side, side, 1, 0)},
                                         {"acTL", {0, 0, 0, 40, 0, 0, 0, 0}},
                                         {"IDAT", png_test::Zlib(rows)}};
  const Bytes pixel = png_test::Zlib({0, 0});
  for (uint8_t i = 0; i < 40; ++i) {
    // sequence, 1 x 1 at (0, 0), delay 1/10, dispose none, blend source
    chunks.push_back(
        {"fcTL", {0,  0, 0, uint8_t(2 * i), 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                  10, 0, 0}});
    Bytes data = {0, 0, 0, uint8_t(2 * i + 1)};
    data.insert(data.end(), pixel.begin(), pixel.end());
    chunks.push_back({"fdAT", data});
  }
  chunks.push_back({"IEND", {}});
  return png_test::BuildPng(chunks);
}

// One of our own regression files: a few bytes that declare a huge image.
std::function<Bytes()> Regression(const char* file) {
  return [file] {
    const std::string bytes =
        testing_support::ReadBytes(std::string(VARN_SOURCE_DIR) + "/tests/regression/" + file);
    return Bytes(bytes.begin(), bytes.end());
  };
}

struct HugeCase {
  const char* Name;
  std::function<Bytes()> File;
  const char* Why;  // part of the refusal's message
  // Set for animations: every image is loaded through this format.
  const char* AllImagesOf = nullptr;
};

void PrintTo(const HugeCase& c, std::ostream* os) {
  *os << c.Name;
}

class TinyFileHugeImage : public ::testing::TestWithParam<HugeCase> {};

TEST_P(TinyFileHugeImage, IsRefusedBeforeAllocating) {
  InitImageFiles();
  const Bytes bytes = GetParam().File();
  ASSERT_FALSE(bytes.empty());
  ASSERT_LT(bytes.size(), 4096u);
  testing_support::TempDir dir;
  const std::string path = dir.File("page");
  testing_support::WriteBytes(path, std::string(bytes.begin(), bytes.end()));

#ifdef _WIN32
  GTEST_SKIP() << "measures the load's peak memory in a forked child (fork, wait4), which "
                  "Windows does not have";
#else
  const long before = ResidentKiB();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 0: refused with the file and the reason named; 1: loaded; 2: other text.
    int code = 1;
    try {
      if (const char* ext = GetParam().AllImagesOf) {
        TDynImageDataArray images;
        FindFormatByExtension(ext)->LoadFromFile(path, images);
      } else {
        TImageData image;
        LoadImageFile(path, image);
      }
    } catch (const EException& e) {
      const std::string message = e.Message();
      code = message.find(path) != std::string::npos &&
                     message.find(GetParam().Why) != std::string::npos
                 ? 0
                 : 2;
      if (code) std::fprintf(stderr, "%s\n", message.c_str());
    }
    _exit(code);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the image was loaded; 2: see the message above";
  // The declared image needs 1.6 GB or more; the refusal needs next to nothing.
  EXPECT_LT(usage.ru_maxrss, before + 256 * 1024) << "peak KiB of the load";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TinyFileHugeImage,
    ::testing::Values(
        HugeCase{"BmpRle8", RleBmp, "cannot come from 8 bytes of RLE data"},
        HugeCase{"BmpUncompressed", PlainBmp, "Pixel data is truncated"},
        HugeCase{"BmpUndecodedCompression", UndecodedBmp, "bytes of compression 5 data"},
        HugeCase{"Gif", Gif, "bytes of LZW data"},
        HugeCase{"GifFrames", ManyFrameGif, "40 frames of 4096 x 4096 pixels", "gif"},
        HugeCase{"Png", Png, "cannot hold a frame of 40000x40000 pixels"},
        HugeCase{"ApngFrames", ManyFrameApng, "41 frames of 2048 x 2048 pixels", "png"},
        HugeCase{"Jpeg", Jpeg, "bytes of JPEG data"},
        HugeCase{"Mng", Regression("mng/huge-header.mng"), "cannot hold a frame"},
        HugeCase{"Jng", Regression("jng/huge-header.jng"), "bytes of JPEG data"},
        HugeCase{"Dds", Regression("dds/huge-header.dds"), "data is truncated"},
        HugeCase{"Targa", Regression("tga/huge-header.tga"), "data is truncated"},
        HugeCase{"TargaRle", Regression("tga/huge-header-rle.tga"), "data is truncated"},
        HugeCase{"Pgm", Regression("pnm/huge-header.pgm"), "data is truncated"},
        HugeCase{"Pam", Regression("pnm/huge-header.pam"), "data is truncated"},
        HugeCase{"Pfm", Regression("pnm/huge-header.pfm"), "data is truncated"},
        HugeCase{"Hdr", Regression("hdr/huge-header.hdr"), "data is truncated"},
        HugeCase{"Tiff", Regression("tiff/huge-header.tif"), "past the end"},
        HugeCase{"Psd", Regression("psd/huge-header.psd"), "end of file"},
        HugeCase{"PsdRle", Regression("psd/huge-header-rle.psd"), "end of file"},
        HugeCase{"Pcx", Regression("pcx/huge-header.pcx"), "data is truncated"},
        HugeCase{"Xpm", Regression("xpm/huge-header.xpm"), "rows declared"}),
    [](const ::testing::TestParamInfo<HugeCase>& tc) { return std::string(tc.param.Name); });

// The JPEG bound sits closest to real files: a blank A3 page scanned at
// 600 dpi, about the smallest entropy-coded data such a page can have,
// still loads.
TEST(InputBounds, BlankA3PageAt600DpiStillLoadsAsJpeg) {
  InitImageFiles();
  TImageData page;
  ASSERT_TRUE(NewImageData(7016, 9921, fmtGray8, page));
  std::memset(page.Bits(), 0xFF, size_t(page.Size));
  // The room the PDF output gives a JPEG page: far more than a blank one needs.
  std::vector<uint8_t> file(size_t(page.Size) + (1 << 20));
  int64_t size = int64_t(file.size());
  ASSERT_TRUE(SaveImageToMemory("jpg", file.data(), size, page));
  TImageData back;
  ASSERT_TRUE(LoadImageFromMemory(file.data(), size, back));
  EXPECT_EQ(back.Width, 7016);
  EXPECT_EQ(back.Height, 9921);
}

}  // namespace
