// The TIFF codec's own behaviour: writer against reader for every savable
// pixel format and compression, multi-page files (ours read by libtiff's
// tools), page counts and loops, orientation, resolution, error messages,
// truncated files, and agreement with the portable-map copies of the same
// pictures.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "codecs/tiff/TiffTestSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/tiff/TiffFileFormat.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ImageFixtures.h"
#include "support/ReferenceTools.h"
#include "support/TestSupport.h"

using namespace imaging;
using testing_support::Bytes;
using testing_support::TempDir;

namespace {

// Returns an empty path when no test-data folder is configured; REQUIRE_TIFF_DATA treats that and
// a missing folder alike, so tests skip rather than fail.
std::filesystem::path TiffData() {
  const std::filesystem::path dir = testing_support::TestDataDir();
  return dir.empty() ? dir : dir / "tiff";
}

// Skips without the third-party files; brings the codecs up otherwise.
#define REQUIRE_TIFF_DATA()                                                        \
  if (TiffData().empty() || !std::filesystem::exists(TiffData()))                  \
    GTEST_SKIP() << "third-party TIFF files (../shared/testdata/tiff) are absent"; \
  InitImageFiles()

// Pseudo-random pixels; float formats get finite values, 1-bit rows clear
// bits past the width.
void FillImage(TImageData& image, uint32_t seed) {
  // Seeded generator, so each seed always gives the same image and a failure repeats exactly.
  std::mt19937 rng(seed);
  for (int32_t i = 0; i < image.Size; ++i) image.Bits()[i] = static_cast<uint8_t>(rng());
  const TImageFormatInfo* info = GetFormatInfo(image.Format);
  // Random bytes could form NaNs, which never compare equal after a round trip, so float pixels
  // are overwritten with rng() % 2001 / 100 - 10: from -10 (for 0) to 10 (for 2000) in steps of
  // 0.01. Size / 4 counts the floats, since Size is in bytes.
  if (info->IsFloatingPoint) {
    float* f = reinterpret_cast<float*>(image.Bits());
    for (int32_t i = 0; i < image.Size / 4; ++i) f[i] = static_cast<float>(rng() % 2001) / 100 - 10;
  }
  // Keeps only the bits of real pixels in each row's last byte, most significant first. For width
  // 37: rowBytes is 5, 37 % 8 = 5, and 0xFF00 >> 5 = 0x7F8, whose low byte 0xF8 keeps five pixel
  // bits. Rows are taken as packed with no padding beyond rowBytes.
  if (image.Format == fmtBinary && image.Width % 8) {
    const int32_t rowBytes = (image.Width + 7) / 8;
    const uint8_t mask = static_cast<uint8_t>(0xFF00u >> (image.Width % 8));
    for (int32_t y = 0; y < image.Height; ++y) image.Bits()[y * rowBytes + rowBytes - 1] &= mask;
  }
  // Opaque random entries, so palette round trips can compare all 256 entries byte for byte.
  if (image.Palette())
    for (int32_t c = 0; c < 256; ++c)
      image.Palette()[c] =
          testing_support::Rgba(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255);
}

struct TRoundTrip {
  const char* Name;
  TImageFormat Format;
  int32_t Compression;
  // Differs from Format where the reader returns another channel order or the writer converts,
  // e.g. R16G16B16 reads back as B16G16R16.
  TImageFormat Loaded;  // how the page reads back
};

void PrintTo(const TRoundTrip& c, std::ostream* os) {
  *os << c.Name;
}

class TiffRoundTripTest : public testing::TestWithParam<TRoundTrip> {
 protected:
  void SetUp() override { InitImageFiles(); }
};

TEST_P(TiffRoundTripTest, WriterAndReaderAgree) {
  const TRoundTrip& c = GetParam();
  imaging::TImageData src;
  ASSERT_TRUE(NewImageData(37, 29, c.Format, src));
  FillImage(src, 17);
  // The option is restored before ASSERT_TRUE(ok), because a failing assert returns at once and
  // would leave the changed compression set for later tests.
  const int32_t saved = QueryOption(TiffCompressionOption);
  SetOption(TiffCompressionOption, c.Compression);
  std::vector<uint8_t> buffer(1 << 20);
  // Starts as the buffer's capacity; the same variable is then handed to the load as the byte
  // count.
  int64_t size = static_cast<int64_t>(buffer.size());
  const bool ok = SaveImageToMemory("tif", buffer.data(), size, src);
  SetOption(TiffCompressionOption, saved);
  ASSERT_TRUE(ok);
  imaging::TImageData back;
  ASSERT_TRUE(LoadImageFromMemory(buffer.data(), size, back));
  // Comparing names makes a mismatch print as format names instead of enum values.
  ASSERT_EQ(PixelFormatName(back.Format), PixelFormatName(c.Loaded));
  imaging::TImageData expected;
  ASSERT_TRUE(CopyImageData(src, expected));
  // The expectation goes through the library's own conversion to the read-back format, so only
  // converted rows depend on ConvertImageFormat matching the writer's conversion.
  if (expected.Format != c.Loaded) {
    ASSERT_TRUE(ConvertImageFormat(expected, c.Loaded));
  }
  EXPECT_EQ(Bytes(back), Bytes(expected));
  // Index pixels mean nothing without their map, so the whole 256-entry palette must survive too.
  if (c.Loaded == fmtIndex8) {
    EXPECT_EQ(std::memcmp(back.Palette(), expected.Palette(), 256 * 4), 0);
  }
}

// Each row gives the saved format, the compression and the format it reads back as; the last three
// rows are converted by the writer.
const TRoundTrip RoundTrips[] = {
    {"BinaryG4", fmtBinary, tcDeflate, fmtBinary},
    {"Gray8None", fmtGray8, tcNone, fmtGray8},
    {"Gray8Lzw", fmtGray8, tcLzw, fmtGray8},
    {"Gray8Deflate", fmtGray8, tcDeflate, fmtGray8},
    {"GrayAlpha8", fmtA8Gray8, tcDeflate, fmtA8Gray8},
    {"Gray16Lzw", fmtGray16, tcLzw, fmtGray16},
    {"GrayAlpha16", fmtA16Gray16, tcDeflate, fmtA16Gray16},
    {"PaletteLzw", fmtIndex8, tcLzw, fmtIndex8},
    {"PaletteDeflate", fmtIndex8, tcDeflate, fmtIndex8},
    {"Rgb8None", fmtR8G8B8, tcNone, fmtR8G8B8},
    {"Rgb8Deflate", fmtR8G8B8, tcDeflate, fmtR8G8B8},
    {"Rgba8Lzw", fmtA8R8G8B8, tcLzw, fmtA8R8G8B8},
    {"Rgb16", fmtR16G16B16, tcDeflate, fmtB16G16R16},
    {"Bgr16", fmtB16G16R16, tcLzw, fmtB16G16R16},
    {"Rgba16", fmtA16R16G16B16, tcDeflate, fmtA16B16G16R16},
    {"Bgra16", fmtA16B16G16R16, tcNone, fmtA16B16G16R16},
    {"GrayFloat", fmtR32F, tcDeflate, fmtR32F},
    {"RgbFloat", fmtR32G32B32F, tcLzw, fmtB32G32R32F},
    {"BgrFloat", fmtB32G32R32F, tcDeflate, fmtB32G32R32F},
    {"RgbaFloat", fmtA32R32G32B32F, tcDeflate, fmtA32B32G32R32F},
    {"BgraFloat", fmtA32B32G32R32F, tcNone, fmtA32B32G32R32F},
    // Converted on the way out.
    {"X8R8G8B8AsRgb", fmtX8R8G8B8, tcDeflate, fmtR8G8B8},
    {"R5G6B5AsRgb", fmtR5G6B5, tcDeflate, fmtR8G8B8},
    {"Gray32AsGray16", fmtGray32, tcDeflate, fmtGray16},
};

// Test names come from Name, so every Name must be unique and a valid test identifier.
INSTANTIATE_TEST_SUITE_P(Formats, TiffRoundTripTest, testing::ValuesIn(RoundTrips),
                         [](const testing::TestParamInfo<TRoundTrip>& p) { return p.param.Name; });

// Runs a command; its exit status, with stderr gathered into errors.
int RunTool(const std::string& command, const TempDir& dir, std::string& errors) {
  const std::string errFile = dir.File("stderr.txt");
  // Standard output is thrown away and standard error goes to a file in the temporary directory;
  // the POSIX redirection needs a POSIX shell. The status is std::system's return, where zero
  // means the command succeeded.
  const int status = std::system((command + " >/dev/null 2>" + errFile).c_str());
  errors = testing_support::ReadBytes(errFile);
  return status;
}

TEST(TiffMultiPageTest, SeveralImagesMakeOneFileThatLibtiffReads) {
  InitImageFiles();
  TImageFileFormat* tiff = FindFormatByExtension("tif");
  ASSERT_NE(tiff, nullptr);
  // Three pages of different formats and sizes, each filled with its own seed (1, 2, 3), so a page
  // read back in the wrong place fails the byte comparison.
  TDynImageDataArray images(3);
  ASSERT_TRUE(NewImageData(200, 120, fmtBinary, images[0]));
  ASSERT_TRUE(NewImageData(64, 48, fmtGray8, images[1]));
  ASSERT_TRUE(NewImageData(31, 17, fmtA8R8G8B8, images[2]));
  for (size_t i = 0; i < images.size(); ++i) FillImage(images[i], static_cast<uint32_t>(i + 1));
  TempDir dir;
  const std::string file = dir.File("pages.tif");
  ASSERT_TRUE(tiff->SaveToFile(file, images, false));

  TDynImageDataArray back;
  ASSERT_TRUE(tiff->LoadFromFile(file, back, false));
  ASSERT_EQ(back.size(), images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(back[i].Format, images[i].Format) << i;
    EXPECT_EQ(Bytes(back[i]), Bytes(images[i])) << i;
  }
  // The single-image entry point takes the first page only.
  imaging::TImageData first;
  // Only the first page is 200 wide, so this width shows which page was taken.
  ASSERT_TRUE(LoadImageFile(file, first));
  EXPECT_EQ(first.Width, 200);

  // The tools are checked only after our own reader has been tested, so a machine without
  // libtiff's programs still runs the checks above.
  for (const char* tool : {"tiffinfo", "tiffcmp", "tiffcp"})
    if (const std::string why = testing_support::MissingProgram(tool); !why.empty())
      GTEST_SKIP() << why;
  std::string errors;
  // -D makes tiffinfo decode the data as well, and any warning it prints also fails the test
  // through the errors check.
  EXPECT_EQ(RunTool("tiffinfo -D " + file, dir, errors), 0);
  EXPECT_EQ(errors, "");
  // tiffcp rewrites the file with libtiff's own writer and tiffcmp compares the copy with ours, so
  // the pixel data must read the same through libtiff.
  ASSERT_EQ(RunTool("tiffcp " + file + " " + dir.File("copy.tif"), dir, errors), 0) << errors;
  EXPECT_EQ(RunTool("tiffcmp " + file + " " + dir.File("copy.tif"), dir, errors), 0) << errors;
  EXPECT_EQ(errors, "");
}

TEST(TiffResolutionTest, SavedFromSaveMetadataAndLoadedIntoLoadMetadata) {
  InitImageFiles();
  imaging::TImageData page;
  ASSERT_TRUE(NewImageData(16, 16, fmtGray8, page));
  TMetadata given;
  // 300 dpi across and 150 down; the unequal values catch a swap of the two axes.
  given.SetPhysicalPixelSize(ruDpi, 300, 150, true, 0);
  TempDir dir;
  const std::string file = dir.File("res.tif");
  ASSERT_TRUE(SaveImageFile(file, page, {}, &given));
  TDynImageDataArray back;
  TMetadata meta;
  ASSERT_TRUE(LoadImagesFromFile(file, back, {}, &meta));
  double x = 0, y = 0;
  ASSERT_TRUE(meta.GetPhysicalPixelSize(ruDpi, x, y));
  EXPECT_NEAR(x, 300, 1e-3);
  EXPECT_NEAR(y, 150, 1e-3);

  // Without save metadata nothing is written, and a load finds nothing.
  ASSERT_TRUE(SaveImageFile(file, page));
  // meta still holds 300/150 from the first load, so this expectation also requires a load to
  // clear earlier values.
  ASSERT_TRUE(LoadImagesFromFile(file, back, {}, &meta));
  EXPECT_FALSE(meta.GetPhysicalPixelSize(ruDpi, x, y));
}

struct TDpiCase {
  const char* File;
  double X, Y;
};

TEST(TiffResolutionTest, ThirdPartyResolutionsAreRecorded) {
  REQUIRE_TIFF_DATA();
  // 72.8 checks that fractional resolutions are kept, not rounded to whole dpi.
  const TDpiCase cases[] = {
      {"pillow/g4-multi.tiff", 400, 400},
      {"pillow/hopper_float_dpi_2.tif", 72.8, 72.8},
      {"pillow/g4_orientation_1.tif", 96, 96},
  };
  for (const TDpiCase& c : cases) {
    TDynImageDataArray images;
    TMetadata facts;
    ASSERT_TRUE(LoadImagesFromFile((TiffData() / c.File).string(), images, {}, &facts)) << c.File;
    double x = 0, y = 0;
    ASSERT_TRUE(facts.GetPhysicalPixelSize(ruDpi, x, y)) << c.File;
    EXPECT_NEAR(x, c.X, 1e-3) << c.File;
    EXPECT_NEAR(y, c.Y, 1e-3) << c.File;
  }
}

struct TPageCount {
  const char* File;
  size_t Pages;
};

TEST(TiffPagesTest, EveryPageOfTheMainChainLoadsAndLoopsStop) {
  REQUIRE_TIFF_DATA();
  // The loop files expect the count to stop at the first page seen again: a page pointing to
  // itself gives 1 and a second page pointing back to the first gives 2. Pages in SubIFDs are
  // counted only as far as these totals show.
  const TPageCount cases[] = {
      {"libtiff/test_two_ifds.tif", 2},
      {"libtiff/test_ifd_loop_to_self.tif", 1},
      {"libtiff/test_ifd_loop_to_first.tif", 2},
      {"libtiff/test_ifd_loop_subifd.tif", 5},
      {"libtiff/tiff_with_subifd_chain.tif", 2},
      {"image-tiff/images/seq/seq-1c-8b-multipage-adeefdcc.tiff", 3},
      {"pillow/g4-multi.tiff", 3},
      {"pillow/multipage.tiff", 3},
      {"pillow/multipage_out_of_order.tiff", 3},
      {"pillow/multipage_single_frame_loop.tiff", 1},
      {"pillow/multipage_multiple_frame_loop.tiff", 2},
      {"pillow/compression.tif", 2},
  };
  for (const TPageCount& c : cases) {
    const std::filesystem::path file = TiffData() / c.File;
    // A missing file is a failure, not a skip, since the folder itself exists here.
    if (!std::filesystem::exists(file)) {
      ADD_FAILURE() << c.File << " is missing";
      continue;
    }
    TDynImageDataArray pages;
    std::string error;
    ASSERT_TRUE(tiff_test::LoadPages(file, pages, false, &error)) << c.File << ": " << error;
    EXPECT_EQ(pages.size(), c.Pages) << c.File;
  }
}

TEST(TiffOrientationTest, EveryOrientationShowsTheSamePage) {
  REQUIRE_TIFF_DATA();
  imaging::TImageData upright;
  ASSERT_TRUE(LoadImageFile((TiffData() / "pillow/g4_orientation_1.tif").string(), upright));
  ASSERT_EQ(upright.Format, fmtBinary);
  // Widths and heights must equal the upright page even for orientations 5 to 8, so the reader
  // must turn transposed pages back.
  for (int n = 2; n <= 8; ++n) {
    const std::string name = "pillow/g4_orientation_" + std::to_string(n) + ".tif";
    imaging::TImageData img;
    ASSERT_TRUE(LoadImageFile((TiffData() / name).string(), img)) << name;
    EXPECT_EQ(img.Width, upright.Width) << name;
    EXPECT_EQ(img.Height, upright.Height) << name;
    // The eight files were drawn apart, so they agree closely, not exactly:
    // a wrong turn would differ in about twice the dark pixels.
    const std::vector<uint8_t> a = Bytes(img), b = Bytes(upright);
    int differing = 0, dark = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      // Differing pixels are the set bits of the XOR; dark pixels are the cleared bits of the
      // upright page. With 10000 dark pixels, fewer than 400 (dark / 25, i.e. 4%) may differ.
      differing += std::popcount(static_cast<uint8_t>(a[i] ^ b[i]));
      dark += 8 - std::popcount(b[i]);
    }
    EXPECT_LT(differing, dark / 25) << name;
  }
}

TEST(TiffErrorTest, FailedLoadNamesTheFileAndCarriesLibtiffsMessage) {
  REQUIRE_TIFF_DATA();
  const std::filesystem::path file =
      TiffData() / "pillow/crash-0da013a13571cc8eb457a39fee8db18f8a3c7127.tif";
  imaging::TImageData img;
  // The failure must surface as an EImagingError; returning without throwing, whether true or
  // false, fails the test.
  try {
    LoadImageFile(file.string(), img);
    FAIL() << "a damaged Group 4 page loaded";
  } catch (const EImagingError& e) {
    const std::string message = e.what();
    // The message must carry both the file's path and libtiff's own text behind the "libtiff: "
    // prefix.
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_NE(message.find("libtiff: "), std::string::npos) << message;
  }
}

// libtiff warns about this file's unknown tag; the warning stays silent.
TEST(TiffErrorTest, WarningsNeverReachTheTerminal) {
  REQUIRE_TIFF_DATA();
  // Anything written to stderr during the load, from libtiff or from us, ends up in printed.
  testing::internal::CaptureStderr();
  imaging::TImageData img;
  const bool loaded =
      LoadImageFile((TiffData() / "image-tiff/images/extra_bits_rgb_8b.tiff").string(), img);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(printed, "");
}

// Cut copies of good files load or fail with the layer's error, never worse.
TEST(TiffTruncationTest, CutFilesNeverCrash) {
  REQUIRE_TIFF_DATA();
  InitImageFiles();
  const char* files[] = {
      "libtiff/testfax4.tiff",
      "libtiff/quad-tile.jpg.tiff",
      "libtiff/minisblack-2c-8b-alpha.tiff",
      "libtiff/palette-1c-4b.tiff",
      "pillow/tiff_tiled_planar_lzw.tiff",
      "pillow/hopper_lzw.tif",
      "image-tiff/images/bigtiff/BigTIFFMotorola.tif",
      "image-tiff/images/predictor-3-rgb-f32.tif",
      "image-tiff/libtiffpic/ycbcr-cat.tif",
      "pillow/g4_orientation_6.tif",
  };
  for (const char* name : files) {
    const std::string bytes = testing_support::ReadBytes(TiffData() / name);
    ASSERT_FALSE(bytes.empty()) << name;
    // Sizes are truncated toward zero: a 1000-byte file is also tried at 50, 250, 500, 750 and 980
    // bytes.
    for (double fraction : {0.05, 0.25, 0.5, 0.75, 0.98}) {
      const int64_t size = static_cast<int64_t>(bytes.size() * fraction);
      imaging::TImageData img;
      try {
        // A false return and an EImagingError both pass; an image that loads must be valid, and
        // any other exception escapes and fails the test.
        if (LoadImageFromMemory(bytes.data(), size, img)) {
          EXPECT_TRUE(IsImageValid(img)) << name;
        }
      } catch (const EImagingError&) {
      }
    }
  }
}

// A classic little-endian TIFF of one page with one strip of stripBytes
// bytes of (garbage) data.
std::string TinyTiff(uint32_t width, uint32_t height, uint16_t bps, uint16_t compression,
                     uint32_t stripBytes) {
  // Header is the byte-order mark "II", the magic 42 and the first directory's offset. The
  // directory sits at 8: a 2-byte count, nine 12-byte entries and a 4-byte zero next-offset, so
  // the strip starts at 8 + 2 + 108 + 4 = 122.
  std::string out = "II*";
  out.push_back('\0');
  auto put16 = [&](uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const uint16_t entries = 9;
  const uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
  put32(8);
  put16(entries);
  // Every entry has count 1, so its value fits in the 4-byte field: a SHORT (type 3) takes the
  // first two bytes and is padded with zero, a LONG (type 4) fills all four.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(tag);
    put16(type);
    put32(1);
    if (type == 3) {
      put16(value);
      put16(0);
    } else {
      put32(value);
    }
  };
  // Entries are written in ascending tag order, as TIFF requires.
  entry(256, 4, width);
  entry(257, 4, height);
  entry(258, 3, bps);
  entry(259, 3, compression);
  entry(262, 3, 1);  // min-is-black
  entry(273, 4, dataOffset);
  // One sample per pixel; rows per strip equals the height, so the whole page is one strip.
  entry(277, 3, 1);
  entry(278, 4, height);
  entry(279, 4, stripBytes);
  put32(0);
  // The filler 0x55 is no valid compressed stream, so the limits below must be checked before
  // decoding.
  out.append(stripBytes, '\x55');
  return out;
}

struct TLimitCase {
  const char* Name;
  uint32_t Width, Height;
  uint16_t Bps, Compression;
  uint32_t StripBytes;
  const char* Message;
};

// Refused from the header alone, before a page is allocated.
TEST(TiffLimitsTest, ImpossiblePagesAreRefusedBeforeAllocating) {
  InitImageFiles();
  // Sizes involved: 100000 × 100000 at 8 bits is 10^10 bytes; 40000 × 40000 at 1 bit is 2 × 10^8
  // bytes claimed from 100 bytes of Deflate (compression 8); 1000 × 1000 uncompressed needs 10^6
  // bytes while the file holds 100.
  const TLimitCase cases[] = {
      {"BeyondTwoGiB", 100000, 100000, 8, 8, 100, "too large"},
      {"TinyDeflateClaimingHugePage", 40000, 40000, 1, 8, 100, "cannot come from"},
      {"UncompressedPageLongerThanFile", 1000, 1000, 8, 1, 100, "past the end"},
      {"StripPastTheEnd", 10, 10, 8, 1, 0, "past the end"},
  };
  for (const TLimitCase& c : cases) {
    std::string file = TinyTiff(c.Width, c.Height, c.Bps, c.Compression, c.StripBytes);
    // A strip count that the file cannot hold.
    if (c.StripBytes == 0) file[8 + 2 + 8 * 12 + 8] = 100;
    imaging::TImageData img;
    try {
      LoadImageFromMemory(file.data(), static_cast<int64_t>(file.size()), img);
      ADD_FAILURE() << c.Name << " loaded";
    } catch (const EImagingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos)
          << c.Name << ": " << e.what();
    }
  }
}

struct TTwin {
  const char* Tiff;
  const char* PortableMap;
};

// libtiff ships portable-map copies of some of its pictures: two different
// codecs of ours must read the same pixels from them.
TEST(TiffTwinsTest, PortableMapCopiesHaveTheSamePixels) {
  REQUIRE_TIFF_DATA();
  const TTwin twins[] = {
      {"libtiff/minisblack-1c-8b.tiff", "libtiff/minisblack-1c-8b.pgm"},
      {"libtiff/miniswhite-1c-1b.tiff", "libtiff/miniswhite-1c-1b.pbm"},
      {"libtiff/rgb-3c-8b.tiff", "libtiff/rgb-3c-8b.ppm"},
      {"libtiff/rgb-3c-16b.tiff", "libtiff/rgb-3c-16b.ppm"},
  };
  for (const TTwin& t : twins) {
    imaging::TImageData a, b;
    // Both loads go through the extension-chosen codec, so the TIFF and the portable-map readers
    // must agree on format as well as bytes.
    ASSERT_TRUE(LoadImageFile((TiffData() / t.Tiff).string(), a)) << t.Tiff;
    ASSERT_TRUE(LoadImageFile((TiffData() / t.PortableMap).string(), b)) << t.PortableMap;
    EXPECT_EQ(a.Format, b.Format) << t.Tiff;
    EXPECT_EQ(Bytes(a), Bytes(b)) << t.Tiff;
  }
}

TEST(TiffStreamTest, MemoryAndFileLoadsAgree) {
  REQUIRE_TIFF_DATA();
  // A planar LZW file, so file and memory loads must agree across separately stored planes.
  const std::filesystem::path file = TiffData() / "pillow/tiff_strip_planar_lzw.tiff";
  const std::string bytes = testing_support::ReadBytes(file);
  imaging::TImageData fromFile, fromMemory;
  ASSERT_TRUE(LoadImageFile(file.string(), fromFile));
  ASSERT_TRUE(LoadImageFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), fromMemory));
  EXPECT_EQ(Bytes(fromFile), Bytes(fromMemory));
}

}  // namespace
