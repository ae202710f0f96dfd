// The JPEG codec on its own: identity and options, the signature test,
// writing (checked by cjpeg/djpeg), CMYK and resolution on reading, and how
// libjpeg and I/O failures come out.
#include <gtest/gtest.h>

// jpeglib.h first: jerror.h depends on its configuration.
#include <jpeglib.h>

#include <jerror.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codecs/jpeg/JpegTestSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ReferenceTools.h"

namespace {

using namespace imaging;
using namespace jpeg_test;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Loads from bytes in memory through the format, like LoadWith from a file.
LoadOutcome LoadBytes(TImageFileFormat& format, const std::vector<uint8_t>& bytes,
                      TImageData& image, TMetadata* facts = nullptr) {
  LoadOutcome outcome;
  TDynImageDataArray images;
  try {
    outcome.Loaded =
        format.LoadFromMemory(bytes.data(), int64_t(bytes.size()), images, true, facts);
  } catch (const EException& e) {
    outcome.Raised = true;
    outcome.ExceptionClass = e.ClassName();
    outcome.Message = e.Message();
  }
  if (outcome.Loaded && !images.empty()) {
    image = std::move(images[0]);
    images.erase(images.begin());
  }
  return outcome;
}

// Saves one image through the format into a file and returns its bytes.
std::vector<uint8_t> SaveToBytes(TJpegFileFormat& format, const TImageData& image,
                                 const std::string& path, const TMetadata* facts = nullptr) {
  EXPECT_TRUE(format.SaveToFile(path, image, {}, facts));
  return ReadFileBytes(path);
}

TEST(JpegFormat, IdentityMasksAndOptionDefaults) {
  auto format = MakeJpegFormat();
  EXPECT_EQ(format->Name(), "Joint Photographic Experts Group Image");
  EXPECT_TRUE(format->CanLoad());
  EXPECT_TRUE(format->CanSave());
  EXPECT_FALSE(format->IsMultiImageFormat());
  EXPECT_EQ(format->Extensions(), (std::vector<std::string>{"jpg", "jpeg", "jfif", "jpe", "jif"}));
  TImageFormats savable;
  savable.set(fmtGray8);
  savable.set(fmtR8G8B8);
  EXPECT_EQ(format->SupportedFormats(), savable);
  EXPECT_EQ(QueryOption(JpegQualityOption), 90);
  EXPECT_EQ(QueryOption(JpegProgressiveOption), 0);
  format->SetQuality(75);
  EXPECT_EQ(QueryOption(JpegQualityOption), 75);
}

TEST(JpegFormat, SignatureNeedsStartOfImageAndTenBytes) {
  struct Case {
    std::vector<uint8_t> Bytes;
    bool Recognised;
  };
  // clang-format off
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, true},
      {{0xFF, 0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I'}, false},  // 9 bytes
      {{0xFF, 0xD9, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, false},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, false},
      {{}, false},
  };
  // clang-format on
  auto format = MakeJpegFormat();
  for (const Case& c : cases) {
    TMemorySource source(c.Bytes.data(), int64_t(c.Bytes.size()));
    EXPECT_EQ(format->TestFormat(source), c.Recognised) << "case of " << c.Bytes.size() << " bytes";
    EXPECT_EQ(source.Tell(), 0) << "the position must be put back";
  }
}

TEST(JpegFormat, OutOfRangeQualityBecomesNinetyBeforeSaving) {
  auto format = MakeJpegFormat();
  for (auto [given, kept] : {std::pair{0, 90}, {101, 90}, {-7, 90}, {1, 1}, {100, 100}, {55, 55}}) {
    ASSERT_TRUE(SetOption(JpegQualityOption, given));
    format->CheckOptionsValidity();
    EXPECT_EQ(format->Quality(), kept) << "quality " << given;
  }
}

// A save's own options decide its quality: the option table, which other
// saves read, stays as it was, and a value given per save codes exactly as
// the same value set in the table.
TEST(JpegWriter, QualityGivenToTheSaveOverridesTheTableForThatSaveOnly) {
  auto format = MakeJpegFormat();
  imaging::TImageData picture;
  MakePicture(64, 48, fmtR8G8B8, picture);
  const auto save = [&](const TWriteOptions& options) {
    std::vector<uint8_t> out(1 << 20);
    int64_t size = int64_t(out.size());
    EXPECT_TRUE(format->SaveToMemory(out.data(), size, picture, options));
    out.resize(size_t(size));
    return out;
  };
  ASSERT_TRUE(SetOption(JpegQualityOption, 90));
  const std::vector<uint8_t> low = save({{JpegQualityOption, 10}});
  const std::vector<uint8_t> high = save({{JpegQualityOption, 98}});
  EXPECT_EQ(QueryOption(JpegQualityOption), 90);
  EXPECT_LT(low.size(), high.size());
  EXPECT_EQ(save({{JpegQualityOption, 0}}), save({}));  // out of range: the table's 90
  ASSERT_TRUE(SetOption(JpegQualityOption, 10));
  EXPECT_EQ(save({}), low);
  ASSERT_TRUE(SetOption(JpegQualityOption, 90));
}

// cjpeg runs the same libjpeg calls with the same defaults (quality 90,
// JFIF with density 1:1, no optimised coding), so the bytes must agree.
TEST(JpegWriter, WritesTheSameBytesAsCjpegAtQuality90) {
  if (const std::string why = testing_support::MissingProgram("cjpeg"); !why.empty())
    GTEST_SKIP() << why;
  TempDir dir;
  auto format = MakeJpegFormat();
  for (TImageFormat pixelFormat : {fmtR8G8B8, fmtGray8}) {
    imaging::TImageData picture;
    MakePicture(53, 37, pixelFormat, picture);
    const std::vector<uint8_t> ours = SaveToBytes(*format, picture, dir.File("ours.jpg"));

    ASSERT_TRUE(testing_support::WritePnm(dir.File("in.pnm"), ToPnm(picture)));
    ASSERT_EQ(0,
              testing_support::RunCommand("cjpeg -quality 90 -outfile " +
                                          testing_support::ShellQuote(dir.File("ref.jpg")) + " " +
                                          testing_support::ShellQuote(dir.File("in.pnm"))));
    EXPECT_EQ(ours, ReadFileBytes(dir.File("ref.jpg"))) << PixelFormatName(pixelFormat);
  }
}

// Our files are read by djpeg, and our reader gets exactly djpeg's pixels.
TEST(JpegWriter, WrittenFilesDecodeInDjpegLikeInOurReader) {
  if (const std::string why = testing_support::MissingProgram("djpeg"); !why.empty())
    GTEST_SKIP() << why;
  struct Case {
    TImageFormat Format;
    bool Progressive;
    uint8_t FrameMarker;  // SOF0 baseline, SOF2 progressive
  };
  const Case cases[] = {{fmtR8G8B8, false, 0xC0},
                        {fmtR8G8B8, true, 0xC2},
                        {fmtGray8, false, 0xC0},
                        {fmtGray8, true, 0xC2}};
  TempDir dir;
  auto format = MakeJpegFormat();
  for (const Case& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.Format) + (c.Progressive ? " progressive" : " baseline"));
    format->SetProgressive(c.Progressive);
    imaging::TImageData picture;
    MakePicture(70, 45, c.Format, picture);
    const std::string path = dir.File("out.jpg");
    const std::vector<uint8_t> bytes = SaveToBytes(*format, picture, path);
    bool hasFrame = false;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
      hasFrame = hasFrame || (bytes[i] == 0xFF && bytes[i + 1] == c.FrameMarker);
    EXPECT_TRUE(hasFrame);

    const DjpegResult reference = DecodeWithDjpeg(path, dir.Path().string());
    ASSERT_EQ(reference.Status, 0);
    EXPECT_EQ(reference.Image.Channels, c.Format == fmtGray8 ? 1 : 3);
    imaging::TImageData loaded;
    ASSERT_TRUE(LoadWith(*format, path, loaded).Loaded);
    EXPECT_EQ(loaded.Format, c.Format);
    EXPECT_EQ(MaxDifference(loaded, reference.Image), 0);
    // Quality 90 keeps the picture close; chroma subsampling blurs the
    // colour edges, so only the mean error is small.
    EXPECT_LT(MeanDifference(loaded, ToPnm(picture)), 4.0);
  }
  format->SetProgressive(false);
}

TEST(JpegWriter, OtherPixelFormatsAreConvertedOnACopy) {
  TempDir dir;
  auto format = MakeJpegFormat();
  // clang-format off
  const uint8_t bgra[] = {
      0, 0, 255, 0,     0, 255, 0, 128,
      255, 0, 0, 255,   255, 255, 255, 7,
  };
  // clang-format on
  imaging::TImageData argb;
  ASSERT_TRUE(NewImageData(2, 2, fmtA8R8G8B8, argb));
  std::memcpy(argb.Bits(), bgra, sizeof bgra);
  std::vector<uint8_t> before(argb.Bits(), argb.Bits() + argb.Size);
  SaveToBytes(*format, argb, dir.File("argb.jpg"));
  EXPECT_EQ(argb.Format, fmtA8R8G8B8);
  EXPECT_EQ(std::vector<uint8_t>(argb.Bits(), argb.Bits() + argb.Size), before);
  imaging::TImageData loaded;
  ASSERT_TRUE(LoadWith(*format, dir.File("argb.jpg"), loaded).Loaded);
  EXPECT_EQ(loaded.Format, fmtR8G8B8);

  imaging::TImageData indexed;
  ASSERT_TRUE(NewImageData(16, 16, fmtIndex8, indexed));
  indexed.Palette()[3] = TColor32Rec{{40, 160, 220, 255}};
  std::memset(indexed.Bits(), 3, indexed.Size);
  SaveToBytes(*format, indexed, dir.File("indexed.jpg"));
  imaging::TImageData fromPalette;
  ASSERT_TRUE(LoadWith(*format, dir.File("indexed.jpg"), fromPalette).Loaded);
  ASSERT_EQ(fromPalette.Format, fmtR8G8B8);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(fromPalette.Bits()[i], (std::array<int, 3>{40, 160, 220})[i], 2) << "channel " << i;
}

// A JPEG made by libjpeg itself, 8 rows high, every 8 x 8 block one colour
// (samples in libjpeg's order), at quality 100, coded in fileSpace.
std::vector<uint8_t> MakeLibjpegFile(const std::vector<std::vector<uint8_t>>& blocks,
                                     J_COLOR_SPACE inSpace, J_COLOR_SPACE fileSpace) {
  const int components = static_cast<int>(blocks.at(0).size());
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(8 * blocks.size());
  cinfo.image_height = 8;
  cinfo.input_components = components;
  cinfo.in_color_space = inSpace;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, fileSpace);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(cinfo.image_width * components);
  for (size_t x = 0; x < cinfo.image_width; ++x)
    std::memcpy(&row[x * components], blocks[x / 8].data(), components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return bytes;
}

// Pixel (x, 3) of a loaded image with 3 or 4 bytes per pixel.
const uint8_t* PixelInRow3(const TImageData& image, int32_t x) {
  const int bpp = image.Format == fmtA8R8G8B8 ? 4 : 3;
  return image.Bits() + (int64_t{3} * image.Width + x) * bpp;
}

TEST(JpegReader, AdobeCmykBecomesOpaqueBgraThroughInvertedValues) {
  struct Case {
    std::array<uint8_t, 4> Stored;  // C, M, Y, K as in the file
    std::array<uint8_t, 3> Rgb;
  };
  // Stored values are inverted: 255 means no ink. R = C*K/255 rounded down
  // by the integer formula (255 - (c + k - c*k div 255) with c = 255 - C).
  const Case cases[] = {
      {{255, 255, 255, 255}, {255, 255, 255}},  // no ink: white
      {{255, 255, 255, 0}, {0, 0, 0}},          // full black
      {{0, 255, 255, 255}, {0, 255, 255}},      // full cyan
      {{255, 128, 255, 200}, {200, 100, 200}},  // 128*200/255 = 100.4
  };
  std::vector<std::vector<uint8_t>> blocks;
  for (const Case& c : cases) blocks.emplace_back(c.Stored.begin(), c.Stored.end());
  auto format = MakeJpegFormat();
  imaging::TImageData image;
  const LoadOutcome outcome =
      LoadBytes(*format, MakeLibjpegFile(blocks, JCS_CMYK, JCS_CMYK), image);
  ASSERT_TRUE(outcome.Loaded) << outcome.Message;
  ASSERT_EQ(image.Format, fmtA8R8G8B8);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const uint8_t* pixel = PixelInRow3(image, int32_t(i * 8 + 3));
    EXPECT_EQ(pixel[2], cases[i].Rgb[0]) << "red of case " << i;
    EXPECT_EQ(pixel[1], cases[i].Rgb[1]) << "green of case " << i;
    EXPECT_EQ(pixel[0], cases[i].Rgb[2]) << "blue of case " << i;
    EXPECT_EQ(pixel[3], 255) << "alpha of case " << i;
  }
}

// RGB-coded (Adobe transform 0) and YCbCr-coded files of the same picture
// come out in the same channel order: B, G, R in memory.
TEST(JpegReader, RgbAndYCbCrCodedFilesGiveTheSameChannelOrder) {
  const std::vector<std::vector<uint8_t>> blocks = {
      {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {30, 120, 220}};  // R, G, B
  auto format = MakeJpegFormat();
  for (J_COLOR_SPACE coding : {JCS_RGB, JCS_YCbCr}) {
    SCOPED_TRACE(coding == JCS_RGB ? "RGB-coded" : "YCbCr-coded");
    imaging::TImageData image;
    const LoadOutcome outcome = LoadBytes(*format, MakeLibjpegFile(blocks, JCS_RGB, coding), image);
    ASSERT_TRUE(outcome.Loaded) << outcome.Message;
    ASSERT_EQ(image.Format, fmtR8G8B8);
    for (size_t i = 0; i < blocks.size(); ++i) {
      const uint8_t* pixel = PixelInRow3(image, int32_t(i * 8 + 3));
      EXPECT_NEAR(pixel[2], blocks[i][0], 2) << "red of block " << i;
      EXPECT_NEAR(pixel[1], blocks[i][1], 2) << "green of block " << i;
      EXPECT_NEAR(pixel[0], blocks[i][2], 2) << "blue of block " << i;
    }
  }
}

// Two components (no grey, RGB or CMYK output): the codec declines the file.
TEST(JpegReader, OtherOutputColourSpacesAreDeclined) {
  auto format = MakeJpegFormat();
  imaging::TImageData image;
  const LoadOutcome outcome =
      LoadBytes(*format, MakeLibjpegFile({{10, 200}, {90, 40}}, JCS_UNKNOWN, JCS_UNKNOWN), image);
  EXPECT_FALSE(outcome.Loaded);
  EXPECT_FALSE(outcome.Raised) << outcome.Message;
  EXPECT_EQ(image.Bits(), nullptr);
}

// The JFIF APP0 segment our writer puts first: FF D8, FF E0, length 16,
// "JFIF\0", version 1.1, then units at byte 13 and two 16-bit densities.
constexpr size_t JfifUnitsOffset = 13;

TEST(JpegReader, JfifDensityBecomesThePhysicalPixelSize) {
  struct Case {
    uint8_t Unit;
    uint16_t X, Y;
    bool Recorded;
    TResolutionUnit QueryUnit;
    double ExpectX, ExpectY;
  };
  const Case cases[] = {
      {1, 300, 300, true, ruDpi, 300, 300},  {1, 600, 300, true, ruDpi, 600, 300},
      {2, 118, 118, true, ruDpcm, 118, 118}, {0, 300, 300, false, ruDpi, -1, -1},
      {1, 0, 300, false, ruDpi, -1, -1},     {7, 72, 72, true, ruDpi, 72, 72},
  };
  TempDir dir;
  auto format = MakeJpegFormat();
  imaging::TImageData picture;
  MakePicture(16, 16, fmtGray8, picture);
  const std::vector<uint8_t> good = SaveToBytes(*format, picture, dir.File("g.jpg"));
  ASSERT_EQ(0, std::memcmp(&good[6], "JFIF", 5));
  for (const Case& c : cases) {
    SCOPED_TRACE("unit " + std::to_string(c.Unit) + ", " + std::to_string(c.X) + " x " +
                 std::to_string(c.Y));
    std::vector<uint8_t> patched = good;
    patched[JfifUnitsOffset] = c.Unit;
    patched[JfifUnitsOffset + 1] = uint8_t(c.X >> 8);
    patched[JfifUnitsOffset + 2] = uint8_t(c.X);
    patched[JfifUnitsOffset + 3] = uint8_t(c.Y >> 8);
    patched[JfifUnitsOffset + 4] = uint8_t(c.Y);
    imaging::TImageData image;
    TMetadata facts;
    ASSERT_TRUE(LoadBytes(*format, patched, image, &facts).Loaded);
    double x = 0, y = 0;
    EXPECT_EQ(facts.GetPhysicalPixelSize(c.QueryUnit, x, y), c.Recorded);
    EXPECT_NEAR(x, c.ExpectX, 1e-9);
    EXPECT_NEAR(y, c.ExpectY, 1e-9);
  }
}

// A whole number of dots per inch is stored per inch (per centimetre it
// would come back rounded: 600 dpi as 599.44); anything else per centimetre.
TEST(JpegWriter, ResolutionOfTheSaveListIsWrittenInTheUnitThatKeepsIt) {
  TempDir dir;
  auto format = MakeJpegFormat();
  imaging::TImageData picture;
  MakePicture(8, 8, fmtGray8, picture);
  const struct {
    TResolutionUnit Unit;
    double X, Y;
    int WrittenUnit, WrittenX, WrittenY;
  } cases[] = {{ruDpi, 300, 150, 1, 300, 150},
               {ruDpi, 600, 600, 1, 600, 600},
               {ruDpcm, 118, 59, 2, 118, 59}};
  for (const auto& c : cases) {
    TMetadata given;
    given.SetPhysicalPixelSize(c.Unit, c.X, c.Y, true, 0);
    const std::vector<uint8_t> bytes = SaveToBytes(*format, picture, dir.File("dpi.jpg"), &given);
    ASSERT_GT(bytes.size(), JfifUnitsOffset + 4);
    EXPECT_EQ(bytes[JfifUnitsOffset], c.WrittenUnit) << c.X;
    EXPECT_EQ(bytes[JfifUnitsOffset + 1] * 256 + bytes[JfifUnitsOffset + 2], c.WrittenX);
    EXPECT_EQ(bytes[JfifUnitsOffset + 3] * 256 + bytes[JfifUnitsOffset + 4], c.WrittenY);
  }

  const std::vector<uint8_t> plain = SaveToBytes(*format, picture, dir.File("plain.jpg"));
  EXPECT_EQ(plain[JfifUnitsOffset], 0) << "without a resolution: unit 0, density 1 x 1";
  EXPECT_EQ(plain[JfifUnitsOffset + 2], 1);
}

// Offsets of interesting bytes in a file we wrote: the SOF0 marker's
// precision, and the first byte of entropy-coded data after SOS.
size_t FindMarker(const std::vector<uint8_t>& bytes, uint8_t marker) {
  for (size_t i = 2; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == marker) return i;
  return 0;
}

TEST(JpegErrors, DamagedFilesFailWithLibjpegsMessageAsTheDetail) {
  TempDir dir;
  auto format = MakeJpegFormat();
  imaging::TImageData picture;
  MakePicture(40, 24, fmtR8G8B8, picture);
  const std::vector<uint8_t> good = SaveToBytes(*format, picture, dir.File("good.jpg"));
  const size_t sof = FindMarker(good, 0xC0);
  const size_t dqt = FindMarker(good, 0xDB);
  ASSERT_GT(sof, 0u);
  ASSERT_GT(dqt, 0u);
  struct Case {
    const char* What;
    size_t Offset;
    uint8_t Value;
    std::string Text;
  };
  const Case cases[] = {
      {"precision 12", sof + 4, 12, "Unsupported JPEG data precision 12"},
      {"no components", sof + 9, 0, "Empty JPEG image (DNL not supported)"},
      {"quantisation table 9", dqt + 4, 9, "Bogus DQT index 9"},
      {"SOF becomes lossless", sof + 1, 0xC3, "Unsupported JPEG process: SOF type 0xc3"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> patched = good;
    patched[c.Offset] = c.Value;
    imaging::TImageData image;
    const LoadOutcome outcome = LoadBytes(*format, patched, image);
    ASSERT_TRUE(outcome.Raised) << c.What;
    EXPECT_EQ(outcome.ExceptionClass, "EImagingError") << c.What;
    const std::string tail =
        "Exception Message: The JPEG data cannot be decoded (libjpeg: " + c.Text + ")";
    EXPECT_NE(outcome.Message.find(tail), std::string::npos) << c.What << ": " << outcome.Message;
    EXPECT_EQ(image.Bits(), nullptr) << c.What;
  }
}

// A fatal error after the image was made (a bad scan in a progressive file
// is found by jpeg_start_decompress): the image and libjpeg's memory are
// released and the error names the bad parameters.
TEST(JpegErrors, FatalErrorAfterTheImageIsMadeReleasesEverything) {
  TempDir dir;
  auto format = MakeJpegFormat();
  format->SetProgressive(true);
  imaging::TImageData picture;
  MakePicture(64, 48, fmtR8G8B8, picture);
  std::vector<uint8_t> bytes = SaveToBytes(*format, picture, dir.File("p.jpg"));
  format->SetProgressive(false);
  // The second scan of libjpeg's simple progression codes one component's
  // AC coefficients 1..5: FF DA, length, Ns = 1, selector pair, Ss, Se, Ah/Al.
  const size_t first = FindMarker(bytes, 0xDA);
  size_t second = 0;
  for (size_t i = first + 2; i + 1 < bytes.size() && second == 0; ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) second = i;
  ASSERT_GT(second, 0u);
  ASSERT_EQ(bytes[second + 4], 1);
  ASSERT_EQ(bytes[second + 7], 1);
  ASSERT_EQ(bytes[second + 8], 5);
  bytes[second + 7] = 9;  // Ss beyond Se
  imaging::TImageData image;
  const LoadOutcome outcome = LoadBytes(*format, bytes, image);
  ASSERT_TRUE(outcome.Raised);
  EXPECT_EQ(outcome.ExceptionClass, "EImagingError");
  EXPECT_NE(outcome.Message.find("(libjpeg: Invalid progressive parameters Ss=9 Se=5 Ah=0 Al="),
            std::string::npos)
      << outcome.Message;
  EXPECT_EQ(image.Bits(), nullptr);
}

// A read leaves its source right after the end-of-image marker, whatever
// follows it, so a container can go on reading its own data.
TEST(JpegReader, LeavesTheSourceRightAfterTheImage) {
  TempDir dir;
  auto format = MakeJpegFormat();
  imaging::TImageData picture;
  MakePicture(20, 20, fmtR8G8B8, picture);
  std::vector<uint8_t> bytes = SaveToBytes(*format, picture, dir.File("a.jpg"));
  const int64_t jpegSize = int64_t(bytes.size());
  bytes.insert(bytes.end(), 40000, 0x5A);  // more than two buffers of other data
  TMemorySource source(bytes.data(), int64_t(bytes.size()));
  TDynImageDataArray images;
  TMetadata facts;
  EXPECT_TRUE(format->ReadImages(source, images, true, facts));
  EXPECT_EQ(source.Tell(), jpegSize);
}

// A file that ends inside its coded data is damage, not a page: it fails
// naming the rows decoded of the rows declared. A file that lacks only its
// end-of-image marker decodes whole, as libjpeg decodes it.
TEST(JpegReader, DataCutShortIsRefusedWithTheRowsDecoded) {
  TempDir dir;
  auto format = MakeJpegFormat();
  imaging::TImageData picture;
  MakePicture(48, 256, fmtR8G8B8, picture);
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    format->SetProgressive(progressive);
    const std::vector<uint8_t> whole = SaveToBytes(*format, picture, dir.File("w.jpg"));
    imaging::TImageData full;
    ASSERT_TRUE(LoadBytes(*format, whole, full).Loaded);
    const size_t scan = FindMarker(whole, 0xDA);
    ASSERT_GT(scan, 0u);
    // The last cut is the baseline file's last coded bytes but a few.
    for (size_t length : {scan + 40, (scan + whole.size()) / 2, whole.size() - 12}) {
      SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(whole.size()));
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
      imaging::TImageData image;
      const LoadOutcome outcome = LoadBytes(*format, cut, image);
      ASSERT_TRUE(outcome.Raised);
      const size_t at = outcome.Message.find("The JPEG data ends early: ");
      ASSERT_NE(at, std::string::npos) << outcome.Message;
      int rows = -1, declared = -1;
      ASSERT_EQ(std::sscanf(outcome.Message.c_str() + at, "The JPEG data ends early: %d of %d rows",
                            &rows, &declared),
                2)
          << outcome.Message;
      EXPECT_EQ(declared, 256);
      EXPECT_GE(rows, 0);
      EXPECT_LT(rows, 256);
      EXPECT_EQ(image.Bits(), nullptr);
    }
    const std::vector<uint8_t> noEnd(whole.begin(), whole.end() - 2);
    imaging::TImageData image;
    ASSERT_TRUE(LoadBytes(*format, noEnd, image).Loaded);
    ASSERT_EQ(image.Size, full.Size);
    EXPECT_EQ(std::memcmp(image.Bits(), full.Bits(), full.Size), 0);
  }
  format->SetProgressive(false);
}

// I/O that fails inside a libjpeg callback: the I/O error itself reaches the
// caller (not swallowed, not turned into a crash), and nothing leaks.
class TFailingSource : public TSource {
 public:
  TFailingSource(const std::vector<uint8_t>& bytes, int32_t readsBeforeFailure)
      : FInner(bytes.data(), int64_t(bytes.size())), FReadsLeft(readsBeforeFailure) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (FReadsLeft-- <= 0) throw EStreamError("disk went away");
    return FInner.Read(buffer, count);
  }
  int64_t Seek(int64_t offset, TSeekMode mode) override { return FInner.Seek(offset, mode); }
  int64_t Tell() const override { return FInner.Tell(); }
  int64_t Size() const override { return FInner.Size(); }

 private:
  TMemorySource FInner;
  int32_t FReadsLeft;
};

// Takes one byte less than it is given, as a full disk does.
class TShortTarget : public TTarget {
 public:
  int32_t Write(const void* buffer, int32_t count) override {
    return FInner.Write(buffer, count > 1 ? count - 1 : count);
  }
  int64_t Seek(int64_t offset, TSeekMode mode) override { return FInner.Seek(offset, mode); }
  int64_t Tell() const override { return FInner.Tell(); }
  int32_t Read(void* buffer, int32_t count) override { return FInner.Read(buffer, count); }
  int64_t Size() const override { return FInner.Size(); }

 private:
  TBufferTarget FInner;
};

TEST(JpegErrors, IOFailuresInsideLibjpegReachTheCaller) {
  TempDir dir;
  auto writer = MakeJpegFormat();
  imaging::TImageData picture;
  MakePicture(300, 300, fmtR8G8B8, picture);
  const std::vector<uint8_t> bytes = SaveToBytes(*writer, picture, dir.File("p.jpg"));
  ASSERT_GT(bytes.size(), 20000u) << "needs more than one source buffer";
  writer.reset();

  auto format = MakeJpegFormat();
  for (int32_t reads : {0, 1}) {
    TFailingSource source(bytes, reads);
    TDynImageDataArray images;
    try {
      format->LoadFromSource(source, images, true);
      ADD_FAILURE() << "after " << reads << " reads: no exception";
    } catch (const EException& e) {
      EXPECT_NE(e.Message().find("disk went away"), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().find("libjpeg:"), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(images.empty());
  }

  TShortTarget target;
  try {
    format->SaveToTarget(target, picture);
    ADD_FAILURE() << "a short write must fail the save";
  } catch (const EException& e) {
    EXPECT_NE(
        std::string(e.Message()).find("(libjpeg: Output file write error --- out of disk space?)"),
        std::string::npos)
        << e.Message();
  }
}

}  // namespace

namespace {

// Through the registry: JPEG is the second format, found by extension in
// any case and by content whatever the name says.
TEST(JpegRegistry, SecondFormatFoundByExtensionAndByContent) {
  InitImageFiles();
  ASSERT_GE(FileFormatList().size(), 2u);
  EXPECT_EQ(FileFormatList()[1]->Name(), "Joint Photographic Experts Group Image");
  for (const char* ext : {".jpeg", "jpeg", "JPEG", "jpg", ".JFIF", "jpe", "jif"}) {
    TImageFileFormat* format = FindFormatByExtension(ext);
    EXPECT_NE(dynamic_cast<TJpegFileFormat*>(format), nullptr) << ext;
  }

  TempDir dir;
  imaging::TImageData picture;
  MakePicture(33, 17, fmtR8G8B8, picture);
  const std::string saved = dir.File("page.JPEG");
  ASSERT_TRUE(SaveImageFile(saved, picture));
  // The same bytes under a PNG name are still loaded as JPEG.
  const std::string renamed = dir.File("page.png");
  ASSERT_TRUE(WriteFileBytes(renamed, ReadFileBytes(saved)));
  EXPECT_EQ(DetectFileFormat(renamed), "jpg");
  imaging::TImageData loaded;
  ASSERT_TRUE(LoadImageFile(renamed, loaded));
  EXPECT_EQ(loaded.Width, 33);
  EXPECT_EQ(loaded.Height, 17);
  EXPECT_EQ(loaded.Format, fmtR8G8B8);
  EXPECT_LT(MeanDifference(loaded, ToPnm(picture)), 4.0);
}

}  // namespace
