// The portable-map codecs: small inline files of every flavour decoded to
// known pixels, writer against reader for every savable format, several
// images in one file, and malformed headers that must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/pnm/PnmFileFormat.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

using namespace imaging;
using namespace std::string_literals;
using testing_support::Bytes;

namespace {

// Expected 16-bit samples are given as little-endian byte pairs, e.g. 0x1234 as 34 12. The
// big-endian file bytes 12 34 of RawGray16 must therefore come out swapped.
std::vector<uint8_t> U16(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

// The raw bytes of the floats, to compare with a decoded float image through Bytes.
std::vector<uint8_t> F32(std::initializer_list<float> values) {
  std::vector<uint8_t> out(values.size() * 4);
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

// Writes each float's bit pattern most significant byte first, as a PF file with a positive scale
// stores it.
std::string BigEndianFloats(std::initializer_list<float> values) {
  std::string out;
  for (float f : values) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((u >> s) & 0xFF));
  }
  return out;
}

// Copies the floats' bytes as they lie in memory; the cases pair this with a scale of -1.0.
std::string LittleEndianFloats(std::initializer_list<float> values) {
  std::string out(values.size() * 4, '\0');
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

// Pixels holds the expected raw image bytes. For example, RawBitmap's file bytes 80 40 hold 10
// pixels where 1 is black. Inverting gives 7F and BF, and the 6 bits past the width are dropped
// from the second byte, so it becomes 80.
struct TLoadCase {
  const char* Name;
  std::string File;
  TImageFormat Format;
  int32_t Width, Height;
  std::vector<uint8_t> Pixels;
};

// Makes test output show the case name instead of dumping the struct's bytes.
void PrintTo(const TLoadCase& c, std::ostream* os) {
  *os << c.Name;
}

class PnmLoadTest : public testing::TestWithParam<TLoadCase> {
 protected:
  void SetUp() override { InitImageFiles(); }
};

// No extension is given, so the codec must be picked from the file's content. Scaling is checked
// too: maxval 15 maps 7 to 7*255/15 = 119, and maxval 1000 maps 500 (bytes 01 F4) to 32768 in 16
// bits.
TEST_P(PnmLoadTest, DecodesToKnownPixels) {
  const TLoadCase& c = GetParam();
  imaging::TImageData img;
  ASSERT_TRUE(LoadImageFromMemory(c.File.data(), static_cast<int64_t>(c.File.size()), img));
  EXPECT_EQ(img.Format, c.Format) << PixelFormatName(img.Format);
  EXPECT_EQ(img.Width, c.Width);
  EXPECT_EQ(img.Height, c.Height);
  EXPECT_EQ(Bytes(img), c.Pixels);
}

// clang-format off
const TLoadCase LoadCases[] = {
    // 1-bit rows: set bits are white in memory, black ("1") in PBM.
    {"PlainBitmapWithComment", "P1\n# c\n3 2\n1 0 1\n0 1 0\n", fmtBinary, 3, 2, {0x40, 0xA0}},
    {"PlainBitmapWithoutBlanks", "P1 3 2 101010", fmtBinary, 3, 2, {0x40, 0xA0}},
    {"RawBitmap", "P4\n10 1\n\x80\x40"s, fmtBinary, 10, 1, {0x7F, 0x80}},
    {"PlainGrayMaxval255", "P2 2 2 255 0 17 128 255", fmtGray8, 2, 2, {0, 17, 128, 255}},
    {"PlainGrayMaxval15Scaled", "P2 3 1 15 0 7 15", fmtGray8, 3, 1, {0, 119, 255}},
    {"RawGray", "P5 2 1 255\n\x05\xFA"s, fmtGray8, 2, 1, {5, 250}},
    {"RawGray16", "P5 2 1 65535\n\x12\x34\xFF\x00"s, fmtGray16, 2, 1,
     U16({0x1234, 0xFF00})},
    {"RawGray1000Scaled", "P5 1 1 1000\n\x01\xF4"s, fmtGray16, 1, 1, U16({32768})},
    {"PlainPixmap", "P3 2 1 255 255 0 0 1 2 3", fmtR8G8B8, 2, 1, {0, 0, 255, 3, 2, 1}},
    {"RawPixmap", "P6 1 1 255\n\x0A\x14\x1E"s, fmtR8G8B8, 1, 1, {30, 20, 10}},
    {"RawPixmap16", "P6 1 1 65535\n\x00\x01\x00\x02\x00\x03"s, fmtB16G16R16, 1,
     1, U16({1, 2, 3})},
    {"PamBlackAndWhite",
     "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01\x00\x01"s,
     fmtBinary, 3, 1, {0xA0}},
    {"PamGrayAlpha",
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x40\x80"s,
     fmtA8Gray8, 1, 1, {0x40, 0x80}},
    {"PamRgbAlpha",
     "P7\n# c\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x04",
     fmtA8R8G8B8, 1, 1, {3, 2, 1, 4}},
    {"PamRgb16",
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n\x00\x01\x00\x02\x00\x03"s,
     fmtB16G16R16, 1, 1, U16({1, 2, 3})},
    {"PamBlackAndWhiteAlpha",
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n\x01\x00"s,
     fmtA8Gray8, 1, 1, {255, 0}},
    // Rows come bottom-up; a negative scale means little-endian.
    {"FloatGrayLittleEndian", "Pf\n1 2\n-1.0\n" + LittleEndianFloats({0.25f, 2.5f}), fmtR32F, 1, 2,
     F32({2.5f, 0.25f})},
    {"FloatColourBigEndian", "PF\n1 1\n1.0\n" + BigEndianFloats({1.0f, 0.5f, -2.0f}),
     fmtB32G32R32F, 1, 1, F32({1.0f, 0.5f, -2.0f})},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Files, PnmLoadTest, testing::ValuesIn(LoadCases),
                         [](const testing::TestParamInfo<TLoadCase>& p) { return p.param.Name; });

// Refused files: a clean failure (false or an image-layer error), never a crash.
bool LoadFails(const std::string& file) {
  // Any other exception type escapes and fails the test, so only these two outcomes count as
  // refused.
  imaging::TImageData img;
  try {
    return !LoadImageFromMemory(file.data(), static_cast<int64_t>(file.size()), img);
  } catch (const EImagingError&) {
    return true;
  }
}

// Each case must be refused in the stated way. SizeBeyondData claims 100000 by 100000 pixels with
// 2 bytes of data. SecondImageTruncated shows that a cut second image fails the whole load even
// though the first image is whole.
struct TBadCase {
  const char* Name;
  std::string File;
};

// clang-format off
const TBadCase BadCases[] = {
    {"NegativeWidth", "P5 -2 1 255\n\x01\x02"},
    {"ZeroHeight", "P5 2 0 255\n"},
    {"AbsurdSize", "P5 99999999999 99999999999 255\n\x01"},
    {"SizeBeyondData", "P5 100000 100000 255\n\x01\x02"},
    {"MaxvalZero", "P2 1 1 0 0"},
    {"MaxvalTooLarge", "P2 1 1 65536 0"},
    {"TruncatedRaw", "P6 2 2 255\n\x01\x02\x03"},
    {"TruncatedPlain", "P2 2 2 255 1 2 3"},
    {"TruncatedBitmap", "P4 16 2\n\x01"},
    {"BadBitChar", "P1 2 1 0 2"},
    {"NoBlankAfterHeader", "P5 1 1 255X"},
    {"PamWithoutEnd", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n"},
    {"PamDepthMismatch", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x01\x02\x03"},
    {"PamDepthFive", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n\x01\x02\x03\x04\x05"},
    {"PamMissingWidth", "P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01"},
    {"PfmZeroScale", "Pf\n1 1\n0\n\x01\x02\x03\x04"},
    {"PfmTruncated", "PF\n1 1\n-1.0\n\x01\x02\x03\x04"},
    {"SecondImageTruncated", "P5 1 1 255\n\x01P5 2 2 255\n\x01"},
};
// clang-format on

void PrintTo(const TBadCase& c, std::ostream* os) {
  *os << c.Name;
}

class PnmBadFileTest : public testing::TestWithParam<TBadCase> {
 protected:
  void SetUp() override { InitImageFiles(); }
};

// Uses no extension, so detection and parsing are both exercised on the broken header.
TEST_P(PnmBadFileTest, IsRefused) {
  EXPECT_TRUE(LoadFails(GetParam().File));
}

INSTANTIATE_TEST_SUITE_P(Headers, PnmBadFileTest, testing::ValuesIn(BadCases),
                         [](const testing::TestParamInfo<TBadCase>& p) { return p.param.Name; });

// The pgm format reads P2 and P6 images too. Each header starts right after the previous image's
// last sample. The P6 bytes 1 2 3 are stored blue first, so they come back as 3 2 1.
TEST(PnmMultiImageTest, ConcatenatedImagesLoadAsSeveral) {
  InitImageFiles();
  const std::string file = "P5 2 1 255\n\x01\x02P2 1 1 255 7\nP6 1 1 255\n\x01\x02\x03"s;
  TImageFileFormat* pgm = FindFormatByExtension("pgm");
  ASSERT_NE(pgm, nullptr);
  TDynImageDataArray images;
  ASSERT_TRUE(pgm->LoadFromMemory(file.data(), static_cast<int64_t>(file.size()), images));
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(Bytes(images[0]), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(Bytes(images[1]), (std::vector<uint8_t>{7}));
  EXPECT_EQ(images[2].Format, fmtR8G8B8);
  EXPECT_EQ(Bytes(images[2]), (std::vector<uint8_t>{3, 2, 1}));
}

// Loaded differs from Format where the reader uses another layout, e.g. R16G16B16 is read back as
// B16G16R16.
struct TRoundTrip {
  const char* Name;
  const char* Ext;
  TImageFormat Format;
  bool Plain;           // PGM/PPM option set to plain text
  const char* Magic;    // start of the written file
  TImageFormat Loaded;  // what the file reads back as
};

void PrintTo(const TRoundTrip& c, std::ostream* os) {
  *os << c.Name;
}

class PnmRoundTripTest : public testing::TestWithParam<TRoundTrip> {
 protected:
  void SetUp() override { InitImageFiles(); }
};

// Every savable pixel format, written and read back with the same samples.
TEST_P(PnmRoundTripTest, WriterAndReaderAgree) {
  const TRoundTrip& c = GetParam();
  imaging::TImageData src;
  // 5 by 3 keeps rows short and odd-sized, and a 1-bit row is a single byte.
  ASSERT_TRUE(NewImageData(5, 3, c.Format, src));
  // Each byte is i*37+11, wrapping at 256: 11, 48, 85, and so on.
  for (int32_t i = 0; i < src.Size; ++i) src.Bits()[i] = static_cast<uint8_t>(i * 37 + 11);
  // Bits past the width of a 1-bit row are not image content.
  if (c.Format == fmtBinary)
    for (int32_t i = 0; i < src.Size; ++i) src.Bits()[i] &= 0xF8;
  // Float images get finite values -3.0, -2.5, -2.0 and so on in place of the byte pattern.
  if (c.Format == fmtR32F || c.Format == fmtR32G32B32F) {
    float* f = reinterpret_cast<float*>(src.Bits());
    for (int32_t i = 0; i < src.Size / 4; ++i) f[i] = static_cast<float>(i) * 0.5f - 3.0f;
  }
  // pam and pfm query and restore the ppm option but never change it, since their Plain is false.
  const int32_t option = std::string(c.Ext) == "pgm" ? PgmSaveBinaryOption : PpmSaveBinaryOption;
  const int32_t saved = QueryOption(option);
  if (c.Plain) SetOption(option, OptionFalse);
  // Size goes in as the buffer's capacity and is then used as the written length. Even as plain
  // text, a 5 by 3 image stays far below 4096 bytes.
  std::vector<uint8_t> buffer(4096);
  int64_t size = static_cast<int64_t>(buffer.size());
  const bool ok = SaveImageToMemory(c.Ext, buffer.data(), size, src);
  // Restored before the assertion, because a failing ASSERT returns at once and would leave the
  // option changed for later tests.
  SetOption(option, saved);
  ASSERT_TRUE(ok);
  ASSERT_GE(size, 2);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2), c.Magic);
  imaging::TImageData back;
  ASSERT_TRUE(LoadImageFromMemory(buffer.data(), size, back));
  EXPECT_EQ(back.Format, c.Loaded);
  imaging::TImageData expected;
  ASSERT_TRUE(CopyImageData(src, expected));
  // The source is converted the same way the writer converts it. For example, PgmFromColour
  // becomes Gray8 and PpmFromIndexed resolves its palette into R8G8B8.
  if (expected.Format != c.Loaded) ConvertImageFormat(expected, c.Loaded);
  EXPECT_EQ(Bytes(back), Bytes(expected));
}

// Each entry pairs a savable format with the magic bytes its file should start with and the format
// read back. Colour 16-bit and float images come back with blue first.
const TRoundTrip RoundTrips[] = {
    {"PgmRaw8", "pgm", fmtGray8, false, "P5", fmtGray8},
    {"PgmPlain8", "pgm", fmtGray8, true, "P2", fmtGray8},
    {"PgmRaw16", "pgm", fmtGray16, false, "P5", fmtGray16},
    {"PgmPlain16", "pgm", fmtGray16, true, "P2", fmtGray16},
    {"PpmRaw8", "ppm", fmtR8G8B8, false, "P6", fmtR8G8B8},
    {"PpmPlain8", "ppm", fmtR8G8B8, true, "P3", fmtR8G8B8},
    {"PpmRaw16", "ppm", fmtR16G16B16, false, "P6", fmtB16G16R16},
    {"PpmPlainSwapped16", "ppm", fmtB16G16R16, true, "P3", fmtB16G16R16},
    {"PamGray8", "pam", fmtGray8, false, "P7", fmtGray8},
    {"PamGrayAlpha8", "pam", fmtA8Gray8, false, "P7", fmtA8Gray8},
    {"PamGray16", "pam", fmtGray16, false, "P7", fmtGray16},
    {"PamGrayAlpha16", "pam", fmtA16Gray16, false, "P7", fmtA16Gray16},
    {"PamRgb8", "pam", fmtR8G8B8, false, "P7", fmtR8G8B8},
    {"PamRgbAlpha8", "pam", fmtA8R8G8B8, false, "P7", fmtA8R8G8B8},
    {"PamRgb16", "pam", fmtR16G16B16, false, "P7", fmtB16G16R16},
    {"PamRgbAlpha16", "pam", fmtA16R16G16B16, false, "P7", fmtA16B16G16R16},
    {"PamBlackAndWhite", "pam", fmtBinary, false, "P7", fmtBinary},
    {"PfmGray", "pfm", fmtR32F, false, "Pf", fmtR32F},
    {"PfmColour", "pfm", fmtR32G32B32F, false, "PF", fmtB32G32R32F},
    // Formats the codec cannot keep are converted on the way out.
    {"PgmFromColour", "pgm", fmtA8R8G8B8, false, "P5", fmtGray8},
    {"PpmFromIndexed", "ppm", fmtIndex8, false, "P6", fmtR8G8B8},
};

INSTANTIATE_TEST_SUITE_P(Formats, PnmRoundTripTest, testing::ValuesIn(RoundTrips),
                         [](const testing::TestParamInfo<TRoundTrip>& p) { return p.param.Name; });

// The raw (binary) forms are the default, which is why the round-trip test only changes the option
// for its plain cases.
TEST(PnmOptionsTest, SaveBinaryOptionsAreBoundAndDefaultToRaw) {
  InitImageFiles();
  EXPECT_EQ(QueryOption(PgmSaveBinaryOption), OptionTrue);
  EXPECT_EQ(QueryOption(PpmSaveBinaryOption), OptionTrue);
}

}  // namespace
