// The JNG codec: ImageMagick's JNG files in every colour type, alpha coding
// and JPEG mode, truncated copies, round trips of every format it stores
// with either alpha coding, and headers it must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "LibpngReference.h"
#include "PngTestSupport.h"
#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/png/MngJngFileFormat.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/PixelAccess.h"
#include "imaging/files/ImageFileFormat.h"

using namespace imaging;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Root of the MNG/JNG conformance data; SKIP_WITHOUT_TESTDATA skips a test when this directory is
// absent.
fs::path MngData() {
  return fs::path(VARN_TESTDATA_DIR) / "mng";
}

// Calls InitImageFiles before every lookup, so any test may use the codec first, and dereferences
// the lookup's result without checking it.
TImageFileFormat& Jng() {
  InitImageFiles();
  return *FindFormatByExtension("jng");
}

// Error holds "false" when the loader returned false without throwing, or the exception's message
// when it threw.
struct Loaded {
  TDynImageDataArray Images;
  std::string Error;
  ~Loaded() { Images.clear(); }
};

// Clears the images first so a failed load never leaves earlier pages behind; Error is not reset
// on success, so each load uses a fresh Loaded.
bool Load(const Bytes& bytes, Loaded& out) {
  out.Images.clear();
  try {
    if (Jng().LoadFromMemory(bytes.data(), int64_t(bytes.size()), out.Images)) return true;
    out.Error = "false";
  } catch (const EException& e) {
    out.Error = e.what();
  }
  return false;
}

Bytes Save(const TImageData& image) {
  return suite_test::SaveInMemory(Jng(), TImageSpan(&image, 1), true);
}

// Largest channel difference between two images of one size, alpha apart.
void Differences(const TImageData& a, const TImageData& b, int32_t& colour, int32_t& alpha) {
  // Both images become 16-bit RGBA and each channel is divided by 257 back to an 8-bit scale, e.g.
  // 65535 / 257 = 255; every fourth value (i % 4 == 3) is alpha. The loop runs over x, so the
  // images must be the same size.
  const std::vector<uint16_t> x = png_test::ToRgba16(a), y = png_test::ToRgba16(b);
  colour = alpha = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const int32_t d = std::abs(int32_t(x[i] / 257) - int32_t(y[i] / 257));
    int32_t& worst = i % 4 == 3 ? alpha : colour;
    worst = std::max(worst, d);
  }
}

#define SKIP_WITHOUT_TESTDATA()     \
  if (!fs::is_directory(MngData())) \
  GTEST_SKIP() << "no MNG/JNG conformance data at " << MngData().string()

struct TFileCase {
  const char* Name;
  TImageFormat Format;
};

void PrintTo(const TFileCase& c, std::ostream* os) {
  *os << c.Name;
}

class JngFileCase : public ::testing::TestWithParam<TFileCase> {};

// The chunks of a file with the JNG signature read as if it were PNG.
std::vector<png_test::Chunk> ChunksOf(Bytes file) {
  // Overwrites the 8-byte signature with PNG's so SplitChunks accepts the file; the copy is taken
  // by value, so the caller's bytes are untouched.
  std::memcpy(file.data(), "\x89PNG\r\n\x1a\n", 8);
  return png_test::SplitChunks(file);
}

// The 8-bit alpha of a JNG whose alpha is PNG data, decoded by libpng.
std::vector<uint8_t> AlphaByLibpng(const Bytes& jng) {
  std::vector<png_test::Chunk> png;
  for (const auto& ch : ChunksOf(jng)) {
    if (ch.Type == "JHDR") {
      // JHDR stores width in bytes 0-3 and height in bytes 4-7, big-endian; byte 12 is the alpha
      // sample depth, reused as the bit depth of a grey (colour type 0) IHDR so that the IDAT
      // chunks decode as the alpha plane alone.
      const uint32_t w =
          uint32_t(ch.Data[0]) << 24 | ch.Data[1] << 16 | ch.Data[2] << 8 | ch.Data[3];
      const uint32_t h =
          uint32_t(ch.Data[4]) << 24 | ch.Data[5] << 16 | ch.Data[6] << 8 | ch.Data[7];
      png.push_back({"IHDR", png_test::Ihdr(w, h, ch.Data[12], 0)});
    } else if (ch.Type == "IDAT") {
      // Only the IDAT chunks are kept; the JPEG data in JDAT plays no part in the alpha.
      png.push_back(ch);
    }
  }
  png.push_back({"IEND", {}});
  libpng_reference::Decoded decoded;
  std::string error;
  EXPECT_TRUE(libpng_reference::Decode(png_test::BuildPng(png), decoded, error)) << error;
  std::vector<uint8_t> alpha;
  for (size_t i = 0; i < decoded.Rgba.size(); i += 4)
    alpha.push_back(uint8_t(decoded.Rgba[i] >> 8));
  return alpha;
}

std::vector<uint8_t> AlphaOf(const TImageData& image) {
  // Takes the last byte of every pixel from tightly packed rows, indexing pixel i at i * bpp.
  const int32_t bpp = GetFormatInfo(image.Format)->BytesPerPixel;
  std::vector<uint8_t> alpha;
  for (int32_t i = 0; i < image.Width * image.Height; ++i)
    alpha.push_back(image.Bits()[i * bpp + bpp - 1]);
  return alpha;
}

TEST_P(JngFileCase, LoadsItsColourAndAlpha) {
  SKIP_WITHOUT_TESTDATA();
  const fs::path dir = MngData() / "imagemagick";
  const Bytes file = png_test::ReadFile(dir / GetParam().Name);
  Loaded out, reference;
  ASSERT_TRUE(Load(file, out)) << out.Error;
  ASSERT_EQ(out.Images.size(), 1u);
  // Every ImageMagick file is a 70 x 46 picture.
  EXPECT_EQ(out.Images[0].Width, 70);
  EXPECT_EQ(out.Images[0].Height, 46);
  EXPECT_EQ(out.Images[0].Format, GetParam().Format);
  // Every variant shows the same colours: JPEG mode and grey coding move
  // them by a few steps at most. Grey files meet a grey copy of the colour one.
  ASSERT_TRUE(Load(png_test::ReadFile(dir / "input_rose.jng"), reference));
  TImageData& ref = reference.Images[0];
  const TImageFormatInfo* info = GetFormatInfo(GetParam().Format);
  // The rose reference is converted to the grey or colour layout with alpha, so Differences
  // compares like channels.
  ASSERT_TRUE(ConvertImageFormat(ref, info->HasGrayChannel ? fmtA8Gray8 : fmtA8R8G8B8));
  int32_t colour, alpha;
  Differences(out.Images[0], ref, colour, alpha);
  // JPEG mode and grey coding may move a colour channel by up to 24 of 255.
  EXPECT_LE(colour, 24);
  if (!info->HasAlphaChannel) return;
  bool pngAlpha = false;
  // The alpha is PNG-coded when the file has any IDAT chunk; otherwise it is JPEG-coded.
  for (const auto& ch : ChunksOf(file)) pngAlpha |= ch.Type == "IDAT";
  const std::vector<uint8_t> got = AlphaOf(out.Images[0]);
  if (pngAlpha) {
    EXPECT_EQ(got, AlphaByLibpng(file));
  } else {
    // JPEG-coded alpha against the PNG-coded alpha of the same picture.
    const std::vector<uint8_t> want =
        AlphaByLibpng(png_test::ReadFile(dir / "input_gray_idat.jng"));
    ASSERT_EQ(got.size(), want.size());
    int32_t worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, 24);
  }
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, JngFileCase,
                         ::testing::Values(TFileCase{"input_gray.jng", fmtGray8},
                                           TFileCase{"input_gray_idat.jng", fmtA8Gray8},
                                           TFileCase{"input_gray_jdaa.jng", fmtA8Gray8},
                                           TFileCase{"input_gray_prog.jng", fmtGray8},
                                           TFileCase{"input_gray_prog_idat.jng", fmtA8Gray8},
                                           TFileCase{"input_gray_prog_jdaa.jng", fmtA8Gray8},
                                           TFileCase{"input_idat.jng", fmtA8R8G8B8},
                                           TFileCase{"input_jdaa.jng", fmtA8R8G8B8},
                                           TFileCase{"input_prog.jng", fmtR8G8B8},
                                           TFileCase{"input_prog_idat.jng", fmtA8R8G8B8},
                                           TFileCase{"input_prog_jdaa.jng", fmtA8R8G8B8},
                                           TFileCase{"input_rose.jng", fmtR8G8B8}),
                         [](const ::testing::TestParamInfo<TFileCase>& p) {
                           // Names each case by its file stem, e.g. "input_gray_idat".
                           return fs::path(p.param.Name).stem().string();
                         });

// Every ImageMagick file loads or fails cleanly, and so do its truncated copies.
const suite_test::TFileSuite Suite{"mng/imagemagick", {".jng"}, /*MustFail=*/{}};

class JngSuite : public suite_test::SuiteFileTest {};

TEST_P(JngSuite, TruncatedCopiesFailOrKeepTheirSize) {
  suite_test::LoadOrFailCleanly(GetParam(), suite_test::LoadWithFormat("jng"));
  const std::string& name = GetParam().Name;
  const Bytes whole = png_test::ReadFile(GetParam().Path());
  // Cuts fall at 1, 98, 195 and so on, each shorter than the whole file; a partial load must still
  // report width 70, and a failure must throw rather than return false.
  for (size_t cut = 1; cut < whole.size(); cut += 97) {
    Loaded out;
    const Bytes part(whole.begin(), whole.begin() + ptrdiff_t(cut));
    if (Load(part, out)) {
      EXPECT_EQ(out.Images[0].Width, 70) << name << " cut at " << cut;
    } else {
      EXPECT_NE(out.Error, "false") << name << " cut at " << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ImageMagickFiles, JngSuite,
                         ::testing::ValuesIn(suite_test::SuiteCases(Suite)),
                         suite_test::SuiteCaseName);

// ---- round trips ------------------------------------------------------------------

// A smooth picture (JPEG keeps it well) with an alpha ramp.
void MakePicture(TImageFormat format, TImageData& image) {
  // Built as A8R8G8B8 and then converted, so every format starts from the same pixels; at x = 10,
  // y = 4 the colour bytes are 80, 80 and 170.
  ASSERT_TRUE(NewImageData(40, 24, fmtA8R8G8B8, image));
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x) {
      uint8_t* p = image.Bits() + (y * image.Width + x) * 4;
      p[0] = uint8_t(40 + x * 4), p[1] = uint8_t(60 + y * 5), p[2] = uint8_t(200 - x * 3);
      p[3] = uint8_t(x * 6 + y);
    }
  ASSERT_TRUE(ConvertImageFormat(image, format));
}

struct TRoundTrip {
  TImageFormat Format;
  bool LossyAlpha, Progressive;
};

void PrintTo(const TRoundTrip& c, std::ostream* os) {
  *os << PixelFormatName(c.Format) << (c.LossyAlpha ? "_JpegAlpha" : "_PngAlpha")
      << (c.Progressive ? "_Progressive" : "_Baseline");
}

class JngRoundTrip : public ::testing::TestWithParam<TRoundTrip> {
 protected:
  void TearDown() override {
    // The options are global, so they are reset after each case to keep later saves baseline and
    // PNG-alpha.
    SetOption(JNGLossyAlphaOption, OptionFalse);
    SetOption(JNGProgressiveOption, OptionFalse);
  }
};

TEST_P(JngRoundTrip, KeepsFormatAndPixelsCloseAlphaExactWhenLossless) {
  const TRoundTrip& c = GetParam();
  // Called only to run InitImageFiles before the options are set.
  Jng();
  SetOption(JNGLossyAlphaOption, c.LossyAlpha ? OptionTrue : OptionFalse);
  SetOption(JNGProgressiveOption, c.Progressive ? OptionTrue : OptionFalse);
  TImageData image;
  MakePicture(c.Format, image);
  const Bytes file = Save(image);
  ASSERT_FALSE(file.empty());

  // JHDR, JDAT, the alpha (IDAT or JDAA) when there is one, IEND.
  Bytes asPng(file);
  // Swaps in the PNG signature so SplitChunks reads the saved chunks.
  std::memcpy(asPng.data(), "\x89PNG\r\n\x1a\n", 8);
  const auto chunks = png_test::SplitChunks(asPng);
  const bool alpha = GetFormatInfo(c.Format)->HasAlphaChannel;
  std::vector<std::string> types;
  for (const auto& ch : chunks) types.push_back(ch.Type);
  std::vector<std::string> want = {"JHDR", "JDAT"};
  // Formats without alpha store no alpha chunk; with alpha, JPEG coding writes JDAA and PNG coding
  // writes IDAT.
  if (alpha) want.push_back(c.LossyAlpha ? "JDAA" : "IDAT");
  want.push_back("IEND");
  EXPECT_EQ(types, want);
  ASSERT_FALSE(chunks.empty());
  // JHDR byte 11 is the interlace method: 8 for progressive JPEG, 0 for baseline.
  EXPECT_EQ(chunks[0].Data[11], c.Progressive ? 8 : 0);  // interlace method

  Loaded out;
  ASSERT_TRUE(Load(file, out)) << out.Error;
  const TImageData& back = out.Images[0];
  EXPECT_EQ(back.Format, c.Format);
  ASSERT_EQ(back.Width, image.Width);
  ASSERT_EQ(back.Height, image.Height);
  int32_t colour, alphaDiff;
  Differences(back, image, colour, alphaDiff);
  EXPECT_LE(colour, 12);
  // PNG-coded alpha must come back exactly; JPEG-coded alpha may move by up to 12.
  EXPECT_LE(alphaDiff, c.LossyAlpha ? 12 : 0);
}

std::vector<TRoundTrip> RoundTrips() {
  std::vector<TRoundTrip> cases;
  for (TImageFormat f : {fmtGray8, fmtA8Gray8, fmtR8G8B8, fmtA8R8G8B8})
    for (bool lossyAlpha : {false, true})
      for (bool progressive : {false, true}) cases.push_back({f, lossyAlpha, progressive});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, JngRoundTrip, ::testing::ValuesIn(RoundTrips()),
                         [](const ::testing::TestParamInfo<TRoundTrip>& p) {
                           return PixelFormatName(p.param.Format) +
                                  (p.param.LossyAlpha ? "_JpegAlpha" : "_PngAlpha") +
                                  (p.param.Progressive ? "_Progressive" : "_Baseline");
                         });

TEST(JngSave, OtherFormatsBecomeTheNearestJpegLayout) {
  const struct {
    TImageFormat From, To;
  } cases[] = {{fmtGray16, fmtGray8},     {fmtA16Gray16, fmtA8Gray8},
               {fmtR16G16B16, fmtR8G8B8}, {fmtA16B16G16R16, fmtA8R8G8B8},
               {fmtIndex8, fmtA8R8G8B8},  {fmtDXT1, fmtA8R8G8B8}};
  for (const auto& c : cases) {
    TImageData image;
    ASSERT_TRUE(NewImageData(8, 8, c.From, image));
    Loaded out;
    // An 8 x 8 image fresh from NewImageData is saved and loaded again, and only the loaded format
    // is checked.
    ASSERT_TRUE(Load(Save(image), out)) << PixelFormatName(c.From) << ": " << out.Error;
    EXPECT_EQ(out.Images[0].Format, c.To) << PixelFormatName(c.From);
  }
}

// ---- headers it refuses -------------------------------------------------------------

Bytes Jhdr(uint32_t w, uint32_t h, uint8_t colorType, uint8_t depth, uint8_t alphaDepth = 0,
           uint8_t alphaCompression = 0) {
  // The 16 bytes are width and height big-endian, then colour type, depth, 8 in byte 10, a zero
  // interlace byte, alpha depth and alpha compression; the rest stay zero.
  Bytes b(16, 0);
  for (int k = 0; k < 4; ++k)
    b[k] = uint8_t(w >> (24 - 8 * k)), b[4 + k] = uint8_t(h >> (24 - 8 * k));
  b[8] = colorType, b[9] = depth, b[10] = 8, b[12] = alphaDepth, b[13] = alphaCompression;
  return b;
}

Bytes BuildJng(const std::vector<png_test::Chunk>& chunks) {
  Bytes file = png_test::BuildPng(chunks);
  // Writes the JNG signature over the PNG one that BuildPng starts with.
  std::memcpy(file.data(), "\x8bJNG\r\n\x1a\n", 8);
  return file;
}

TEST(JngHeaders, BrokenFilesFailNamingTheCause) {
  // The JDAT of a real 8x8 grey picture, for headers that disagree with it.
  TImageData grey;
  // An 8 x 8 grey image filled with 0x808080 is saved so that its JDAT can be reused under
  // hand-made headers.
  ASSERT_TRUE(NewImageData(8, 8, fmtGray8, grey, 0x808080));
  Bytes jdat;
  for (const auto& ch : png_test::SplitChunks([&] {
         Bytes f = Save(grey);
         std::memcpy(f.data(), "\x89PNG\r\n\x1a\n", 8);
         return f;
       }()))
    if (ch.Type == "JDAT") jdat = ch.Data;
  ASSERT_FALSE(jdat.empty());

  const struct {
    const char* Name;
    Bytes File;
    const char* Cause;
  } cases[] = {
      {"SizeDiffersFromTheJpeg",
       BuildJng({{"JHDR", Jhdr(9, 8, 8, 8)}, {"JDAT", jdat}, {"IEND", {}}}), "JHDR says"},
      {"TwelveBitData", BuildJng({{"JHDR", Jhdr(8, 8, 8, 12)}, {"JDAT", jdat}, {"IEND", {}}}),
       "sample depth"},
      {"NoJpegData", BuildJng({{"JHDR", Jhdr(8, 8, 8, 8)}, {"IEND", {}}}), "no JDAT"},
      {"BadColourType", BuildJng({{"JHDR", Jhdr(8, 8, 9, 8)}, {"JDAT", jdat}, {"IEND", {}}}),
       "colour type"},
      {"BadAlphaDepth", BuildJng({{"JHDR", Jhdr(8, 8, 12, 8, 3)}, {"JDAT", jdat}, {"IEND", {}}}),
       "alpha"},
      {"PngImageInside",
       BuildJng({{"IHDR", png_test::Ihdr(8, 8, 8, 0)},
                 {"IDAT", png_test::Zlib(Bytes(72, 0))},
                 {"IEND", {}}}),
       "JHDR"},
  };
  // Every case must fail with the cause in its message; a load that returns false without throwing
  // leaves "false" as the error, which fails the search for the cause.
  for (const auto& c : cases) {
    Loaded out;
    EXPECT_FALSE(Load(c.File, out)) << c.Name;
    EXPECT_NE(out.Error.find(c.Cause), std::string::npos) << c.Name << ": " << out.Error;
  }
}

}  // namespace
