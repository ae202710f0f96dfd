// The MNG codec: third-party streams (frame counts and sizes, embedded
// images against libpng, refused profiles, truncated copies), composition
// by DEFI, BACK and the framing modes, and round trips of every format it
// stores, as PNG or as JNG frames.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "LibpngReference.h"
#include "PngTestSupport.h"
#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/png/MngJngFileFormat.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"

using namespace imaging;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using png_test::Chunk;

// Exercises the MNG codec in three ways: on third-party streams from the test-data directory, on
// streams assembled chunk by chunk, and on files the codec saves itself. Hand-built streams reuse
// the PNG chunk builder and then overwrite its 8-byte signature with the MNG one. Every load goes
// through Load, which turns both a false return and a thrown EException into a non-empty Error
// string, so tests can assert on the cause. Third-party frames are checked pixel by pixel against
// libpng's decoding of the embedded PNG layers. Composition tests read the BGRA bytes of the
// A8R8G8B8 frames directly.
fs::path MngData() {
  return fs::path(VARN_TESTDATA_DIR) / "mng";
}

// InitImageFiles runs before every lookup, so a test can use the registry whatever order tests run
// in. The lookup result is dereferenced without a check, so the extension must be registered.
TImageFileFormat& Format(const char* ext) {
  InitImageFiles();
  return *FindFormatByExtension(ext);
}

// Holds the frames, metadata and error text of one load; Error stays empty when the load succeeds.
struct Loaded {
  TDynImageDataArray Images;
  TMetadata Facts;
  std::string Error;
  ~Loaded() { Images.clear(); }
};

// On a false return the error becomes the literal "false". This lets the truncation test tell a
// refusal with no message apart from a thrown error that names its cause.
bool Load(const Bytes& bytes, Loaded& out, const char* ext = "mng") {
  out.Images.clear();
  try {
    if (Format(ext).LoadFromMemory(bytes.data(), int64_t(bytes.size()), out.Images, false,
                                   &out.Facts))
      return true;
    out.Error = "false";
  } catch (const EException& e) {
    out.Error = e.what();
  }
  return false;
}

Bytes Save(const testing_support::SaveImages& images, const char* ext = "mng",
           const TMetadata* facts = nullptr) {
  return suite_test::SaveInMemory(Format(ext), images, false, facts);
}

// A stream of the given chunks after the MNG signature.
Bytes BuildMng(const std::vector<Chunk>& chunks) {
  // Only the first 8 bytes differ between the two signatures. PNG chunk CRCs cover only the type
  // and data, so every chunk stays valid after the swap.
  Bytes file = png_test::BuildPng(chunks);
  std::memcpy(file.data(), "\x8aMNG\r\n\x1a\n", 8);
  return file;
}

// Each value becomes four big-endian bytes; for example 258 gives 00 00 01 02.
Bytes Be32s(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values)
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
  return b;
}

// Object 0, abstract, at (x, y); shown unless hidden.
Bytes Defi(uint32_t x, uint32_t y, bool hidden = false) {
  // DEFI layout: object id 0 as two bytes, the do_not_show byte (1 hides the object), the concrete
  // flag 0, then x and y as big-endian 32-bit values, 12 bytes in all.
  Bytes b = {0, 0, uint8_t(hidden ? 1 : 0), 0};
  const Bytes at = Be32s({x, y});
  b.insert(b.end(), at.begin(), at.end());
  return b;
}

// Must be the first statement of a test body, because GTEST_SKIP returns from the function it
// expands in.
#define SKIP_WITHOUT_TESTDATA()     \
  if (!fs::is_directory(MngData())) \
  GTEST_SKIP() << "no MNG conformance data at " << MngData().string()

// ---- third-party streams ------------------------------------------------------------

struct TFileCase {
  const char* Name;
  // Number of frames the stream must decode to; every frame must have the Width and Height that
  // follow.
  size_t Frames;
  int32_t Width, Height;
};

// Lets gtest print a case by its stream path instead of by raw bytes.
void PrintTo(const TFileCase& c, std::ostream* os) {
  *os << c.Name;
}

class MngFile : public ::testing::TestWithParam<TFileCase> {};

// Each of these streams is a list of full-canvas layers, one per frame:
// wherever a layer is opaque, the frame shows its pixels as libpng reads them.
TEST_P(MngFile, FramesShowTheirEmbeddedImages) {
  SKIP_WITHOUT_TESTDATA();
  const TFileCase& c = GetParam();
  // Only the low 8 bits of each 32-bit value are kept, so 4 becomes 0x04.
  const Bytes file = png_test::ReadFile(MngData() / c.Name);
  Loaded out;
  ASSERT_TRUE(Load(file, out)) << out.Error;
  ASSERT_EQ(out.Images.size(), c.Frames);
  for (const TImageData& frame : out.Images) {
    EXPECT_EQ(frame.Width, c.Width);
    EXPECT_EQ(frame.Height, c.Height);
  }

  // Cut the embedded PNGs out (the global PLTE is not used by these files).
  Bytes asPng = file;
  // MNG chunks share PNG's length/type/data/CRC layout, so after the signature swap SplitChunks
  // can walk the whole stream.
  std::memcpy(asPng.data(), "\x89PNG\r\n\x1a\n", 8);
  std::vector<std::vector<Chunk>> layers;
  // Each IHDR opens a new layer; chunks before the first IHDR (MHDR and the like) are dropped.
  // Chunks after a layer's IEND, up to the next IHDR, stay in that layer, capped at 1000 chunks.
  for (const Chunk& ch : png_test::SplitChunks(asPng)) {
    if (ch.Type == "IHDR") layers.emplace_back();
    if (!layers.empty() && layers.back().size() < 1000) layers.back().push_back(ch);
  }
  ASSERT_EQ(layers.size(), c.Frames);
  int64_t compared = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    libpng_reference::Decoded want;
    std::string error;
    // Each layer is rebuilt as a standalone PNG and decoded by libpng as the reference.
    ASSERT_TRUE(libpng_reference::Decode(png_test::BuildPng(layers[i]), want, error)) << error;
    const std::vector<uint16_t> got = png_test::ToRgba16(out.Images[i]);
    ASSERT_EQ(got.size(), want.Rgba.size());
    for (size_t p = 0; p < got.size(); p += 4) {
      // Only pixels libpng reads as fully opaque are compared, because elsewhere the frame shows
      // the background or earlier layers. Only the high byte of each 16-bit sample is compared.
      if (want.Rgba[p + 3] != 0xFFFF) continue;
      ++compared;
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(got[p + k] >> 8, want.Rgba[p + k] >> 8) << "frame " << i << " pixel " << p / 4;
    }
  }
  // Keeps a stream with no opaque pixels from passing with nothing checked.
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, MngFile,
                         ::testing::Values(TFileCase{"imagemagick/input.mng", 6, 48, 48},
                                           TFileCase{"libmng/linux.mng", 20, 101, 127},
                                           TFileCase{"qtimageformats/animation.mng", 14, 100, 100},
                                           TFileCase{"qtimageformats/ball.mng", 24, 32, 32},
                                           TFileCase{"qtimageformats/fire.mng", 33, 30, 60}),
                         [](const ::testing::TestParamInfo<TFileCase>& p) {
                           // Test names are file stems, such as "input" for imagemagick/input.mng,
                           // so the stems must stay unique across cases.
                           return fs::path(p.param.Name).stem().string();
                         });

TEST(MngFiles, CorruptAndFullProfileStreamsFailNamingTheCause) {
  SKIP_WITHOUT_TESTDATA();
  // Each case pairs a stream with a substring its error message must contain.
  const struct {
    const char* Name;
    const char* Cause;
  } cases[] = {{"qtimageformats/corrupt.mng", "PLTE"},
               {"qtimageformats/dutch.mng", "full MNG profile"}};
  for (const auto& c : cases) {
    Loaded out;
    EXPECT_FALSE(Load(png_test::ReadFile(MngData() / c.Name), out)) << c.Name;
    EXPECT_NE(out.Error.find(c.Cause), std::string::npos) << c.Name << ": " << out.Error;
  }
}

// Every stream loads or fails cleanly (the two above must fail), and so
// do its truncated copies.
const suite_test::TFileSuite Suite{
    "mng", {".mng"}, {"qtimageformats/corrupt.mng", "qtimageformats/dutch.mng"}};

class MngSuite : public suite_test::SuiteFileTest {};

TEST_P(MngSuite, TruncatedCopiesFailOrKeepTheCanvas) {
  // The whole file must first load or fail with a message. About 40 prefixes are tried after that.
  suite_test::LoadOrFailCleanly(GetParam(), suite_test::LoadWithFormat("mng"));
  const std::string& name = GetParam().Name;
  const Bytes whole = png_test::ReadFile(GetParam().Path());
  // The step is size/40 and at least 1; for a 4000-byte file the cuts fall at 1, 101, 201, up to
  // 3901. A prefix that loads must give valid images, and one that fails must have thrown rather
  // than returned false.
  for (size_t cut = 1; cut < whole.size(); cut += std::max<size_t>(1, whole.size() / 40)) {
    Loaded out;
    const Bytes part(whole.begin(), whole.begin() + ptrdiff_t(cut));
    if (Load(part, out))
      EXPECT_TRUE(AreImagesValid(out.Images)) << name << " cut at " << cut;
    else
      EXPECT_NE(out.Error, "false") << name << " cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MngSuite, ::testing::ValuesIn(suite_test::SuiteCases(Suite)),
                         suite_test::SuiteCaseName);

// ---- composition ------------------------------------------------------------------

// 2 x 2 RGBA: red, transparent green, half-transparent blue, white.
std::vector<Chunk> Layer2x2() {
  // Each row is filter byte 0 followed by RGBA pixels. Row 0 is red (255,0,0,255) then green with
  // alpha 0; row 1 is blue with alpha 128 then opaque white. Ihdr(2, 2, 8, 6) declares 8-bit RGBA.
  const Bytes raw = {0, 255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 128, 255, 255, 255, 255};
  return {{"IHDR", png_test::Ihdr(2, 2, 8, 6)}, {"IDAT", png_test::Zlib(raw)}, {"IEND", {}}};
}

TEST(MngCompose, LayersGoToTheirDefiPositionOverTheBackground) {
  // The MHDR fields are frame width 4, height 3, ticks per second 1, layer, frame and play-time
  // counts 0, and simplicity profile 1. The BACK samples have high bytes 10, 20, 30, which are the
  // red, green and blue the background shows.
  std::vector<Chunk> chunks = {{"MHDR", Be32s({4, 3, 1, 0, 0, 0, 1})},
                               {"BACK", {10, 10, 20, 20, 30, 30}},  // 16-bit samples
                               {"DEFI", Defi(2, 1)}};
  for (const Chunk& c : Layer2x2()) chunks.push_back(c);
  chunks.push_back({"MEND", {}});
  Loaded out;
  ASSERT_TRUE(Load(BuildMng(chunks), out)) << out.Error;
  ASSERT_EQ(out.Images.size(), 1u);
  const TImageData& f = out.Images[0];
  ASSERT_EQ(f.Format, fmtA8R8G8B8);
  ASSERT_EQ(f.Width, 4);
  // A pixel's four bytes sit at (y * 4 + x) * 4 on the 4-pixel-wide canvas, in B, G, R, A order.
  auto px = [&](int x, int y) {
    return Bytes(f.Bits() + (y * 4 + x) * 4, f.Bits() + (y * 4 + x) * 4 + 4);
  };
  const Bytes back = {30, 20, 10, 255};  // B, G, R, A
  EXPECT_EQ(px(0, 0), back);
  EXPECT_EQ(px(1, 1), back);
  // Since DEFI puts the layer at (2,1), the layer's red pixel (0,0) lands there.
  EXPECT_EQ(px(2, 1), (Bytes{0, 0, 255, 255}));
  EXPECT_EQ(px(3, 1), back);  // the transparent pixel
  EXPECT_EQ(px(3, 2), (Bytes{255, 255, 255, 255}));
  // Half blue over (10, 20, 30): about (5, 10, 143).
  const Bytes mixed = px(2, 2);
  // Alpha 128/255 is about 0.502. Blue gives 255 * 0.502 + 30 * 0.498, about 143; green gives 20 *
  // 0.498, about 10; red gives 10 * 0.498, about 5.
  EXPECT_NEAR(mixed[0], 143, 1);
  EXPECT_NEAR(mixed[1], 10, 1);
  EXPECT_NEAR(mixed[2], 5, 1);
  EXPECT_EQ(mixed[3], 255);
}

struct TFramingCase {
  const char* Name;
  // The framing-mode byte the first FRAM sets. Frames is the frame count expected, and
  // FirstLayerInLastFrame says whether the layer at (0,0) must still be visible in the last frame.
  uint8_t Mode;
  size_t Frames;
  bool FirstLayerInLastFrame;
};

void PrintTo(const TFramingCase& c, std::ostream* os) {
  *os << c.Name;
}

class MngFraming : public ::testing::TestWithParam<TFramingCase> {};

// Two 1 x 1 opaque layers at (0,0) and (1,0), a FRAM between them.
TEST_P(MngFraming, DecidesFramesAndClearing) {
  const TFramingCase& c = GetParam();
  // Filter byte 0, then one RGB pixel (200, 100, 50) for the colour-type-2 IHDR below.
  const Bytes pixel = png_test::Zlib({0, 200, 100, 50});
  // The first FRAM carries only the mode byte. The later empty FRAM starts a new frame and keeps
  // that mode.
  std::vector<Chunk> chunks = {{"MHDR", Be32s({2, 1, 1, 0, 0, 0, 1})}, {"FRAM", {c.Mode}}};
  for (uint32_t x : {0u, 1u}) {
    if (x == 1) chunks.push_back({"FRAM", {}});
    chunks.push_back({"DEFI", Defi(x, 0)});
    chunks.push_back({"IHDR", png_test::Ihdr(1, 1, 8, 2)});
    chunks.push_back({"IDAT", pixel});
    chunks.push_back({"IEND", {}});
  }
  chunks.push_back({"MEND", {}});
  Loaded out;
  ASSERT_TRUE(Load(BuildMng(chunks), out)) << out.Error;
  ASSERT_EQ(out.Images.size(), c.Frames);
  const TImageData& last = out.Images.back();
  ASSERT_EQ(last.Format, fmtA8R8G8B8);
  // Byte 3 is the alpha of pixel (0,0), and byte 6 is the red of pixel (1,0). In modes 3 and 4 the
  // canvas is cleared before the second frame, so (0,0) ends up with alpha 0 because no BACK is
  // given.
  EXPECT_EQ(last.Bits()[3], c.FirstLayerInLastFrame ? 255 : 0);  // alpha at (0,0)
  EXPECT_EQ(last.Bits()[4 + 2], 200);                            // red at (1,0)
}

INSTANTIATE_TEST_SUITE_P(Modes, MngFraming,
                         ::testing::Values(TFramingCase{"EveryLayerAccumulating", 1, 2, true},
                                           TFramingCase{"SubframesAccumulating", 2, 2, true},
                                           TFramingCase{"EveryLayerOnBackground", 3, 2, false},
                                           TFramingCase{"SubframesOnBackground", 4, 2, false}),
                         [](const ::testing::TestParamInfo<TFramingCase>& p) {
                           return std::string(p.param.Name);
                         });

// ---- round trips --------------------------------------------------------------------

void MakePattern(TImageFormat format, int32_t w, int32_t h, int seed, TImageData& image) {
  ASSERT_TRUE(NewImageData(w, h, format, image));
  // The bytes are deterministic and differ by seed. For seed 1, byte 0 is 17 and byte 8 is
  // 8*31+17+1 = 266, which wraps to 10.
  for (int32_t i = 0; i < image.Size; ++i) image.Bits()[i] = uint8_t(i * 31 + seed * 17 + (i >> 3));
  // Every palette entry gets alpha 0xFF, so palettes are fully opaque.
  if (image.Palette())
    for (int i = 0; i < 256; ++i)
      image.Palette()[i].Color = uint32_t(i * 0x01030507u) | 0xFF000000u;
}

// The format wrapped, so that listings show its name.
struct TFormatCase {
  TImageFormat Format;
};

void PrintTo(const TFormatCase& c, std::ostream* os) {
  *os << PixelFormatName(c.Format);
}

class MngRoundTrip : public ::testing::TestWithParam<TFormatCase> {};

// Every frame comes back as the PNG codec reads the same image.
TEST_P(MngRoundTrip, FramesMatchThePngReading) {
  // Both frames are 9 x 5, so no padding is involved. Each frame is checked against the PNG codec
  // saving and loading the same image, down to the format it picks.
  TDynImageDataArray images(2);
  MakePattern(GetParam().Format, 9, 5, 1, images[0]);
  MakePattern(GetParam().Format, 9, 5, 2, images[1]);
  Loaded out;
  ASSERT_TRUE(Load(Save(images), out)) << out.Error;
  ASSERT_EQ(out.Images.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    Loaded png;
    ASSERT_TRUE(Load(Save({images[i]}, "png"), png, "png")) << png.Error;
    EXPECT_EQ(out.Images[i].Format, png.Images[0].Format);
    EXPECT_EQ(png_test::ToRgba16(out.Images[i]), png_test::ToRgba16(png.Images[0])) << i;
  }
}

// One case for each pixel format whose bit is set in the MNG codec's SupportedFormats.
INSTANTIATE_TEST_SUITE_P(Formats, MngRoundTrip, ::testing::ValuesIn([] {
                           std::vector<TFormatCase> formats;
                           const TImageFormats set = Format("mng").SupportedFormats();
                           for (int i = 0; i < 256; ++i)
                             if (set.test(size_t(i))) formats.push_back({TImageFormat(i)});
                           return formats;
                         }()),
                         [](const ::testing::TestParamInfo<TFormatCase>& p) {
                           return PixelFormatName(p.param.Format);
                         });

// The canvas takes the largest width (6) and the largest height (7) of the two images.
TEST(MngSave, SmallerImagesArePaddedToTheCanvas) {
  TDynImageDataArray images(2);
  MakePattern(fmtR8G8B8, 6, 4, 1, images[0]);
  MakePattern(fmtR8G8B8, 3, 7, 2, images[1]);
  Loaded out;
  ASSERT_TRUE(Load(Save(images), out)) << out.Error;
  ASSERT_EQ(out.Images.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(out.Images[i].Width, 6);
    EXPECT_EQ(out.Images[i].Height, 7);
    const TImageData& want = images[i];
    const std::vector<uint16_t> got = png_test::ToRgba16(out.Images[i]);
    const std::vector<uint16_t> src = png_test::ToRgba16(want);
    // Each source pixel must sit at the same (x, y) in the 6-wide frame. The padded area outside
    // the source image is not checked.
    for (int32_t y = 0; y < want.Height; ++y)
      for (int32_t x = 0; x < want.Width; ++x)
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(got[size_t(y * 6 + x) * 4 + k], src[size_t(y * want.Width + x) * 4 + k]);
  }
}

TEST(MngSave, LossyFramesAreJngImages) {
  // Called only so the registry exists before SetOption.
  Format("mng");
  SetOption(MNGLossyCompressionOption, OptionTrue);
  TDynImageDataArray images(2);
  ASSERT_TRUE(NewImageData(16, 8, fmtA8R8G8B8, images[0], 0x204080));
  ASSERT_TRUE(NewImageData(16, 8, fmtGray16, images[1], 0x606060));
  const Bytes file = Save(images);
  // The option is restored right after saving, so later saves in the run write PNG frames again.
  SetOption(MNGLossyCompressionOption, OptionFalse);
  Bytes asPng = file;
  std::memcpy(asPng.data(), "\x89PNG\r\n\x1a\n", 8);
  int jhdr = 0, ihdr = 0;
  for (const Chunk& c : png_test::SplitChunks(asPng))
    jhdr += c.Type == "JHDR", ihdr += c.Type == "IHDR";
  EXPECT_EQ(jhdr, 2);
  EXPECT_EQ(ihdr, 0);
  Loaded out;
  ASSERT_TRUE(Load(file, out)) << out.Error;
  ASSERT_EQ(out.Images.size(), 2u);
  EXPECT_EQ(out.Images[0].Format, fmtA8R8G8B8);
  // The Gray16 frame comes back as Gray8 after the JNG round trip.
  EXPECT_EQ(out.Images[1].Format, fmtGray8);
  // Fill 0x204080 has red 0x80. Byte 2 of a BGRA pixel is red, and the tolerance allows for JPEG
  // loss.
  EXPECT_NEAR(out.Images[0].Bits()[2], 0x80, 2);  // red (fill colours are $00BBGGRR)
  EXPECT_NEAR(out.Images[1].Bits()[0], 0x60, 2);
}

}  // namespace

namespace {

TEST(MngJngOptions, AreBoundWithTheirDefaults) {
  InitImageFiles();
  const struct {
    int32_t Id, Default;
  } cases[] = {{MNGLossyCompressionOption, OptionFalse},
               {MNGLossyAlphaOption, OptionFalse},
               {MNGPreFilterOption, 5},
               {MNGCompressLevelOption, 5},
               {MNGQualityOption, 90},
               {MNGProgressiveOption, OptionFalse},
               {JNGLossyAlphaOption, OptionFalse},
               {JNGAlphaPreFilterOption, 5},
               {JNGAlphaCompressLevelOption, 5},
               {JNGQualityOption, 90},
               {JNGProgressiveOption, OptionFalse}};
  // Each option must report its default as soon as the registry is initialised.
  for (const auto& c : cases) EXPECT_EQ(QueryOption(c.Id), c.Default) << c.Id;
  // MNG and JNG settings are their own, not the PNG codec's.
  ASSERT_TRUE(SetOption(MNGCompressLevelOption, 9));
  EXPECT_EQ(QueryOption(PngCompressLevelOption), 5);
  EXPECT_EQ(QueryOption(JNGAlphaCompressLevelOption), 5);
  // Restores the default so later tests see compression level 5.
  SetOption(MNGCompressLevelOption, 5);
}

}  // namespace

namespace {

TEST(MngCompose, AHugeCanvasForTinyLayersIsRefusedBeforeItIsMade) {
  // A 60000 x 60000 canvas is 3.6 billion pixels per frame, yet the three 1 x 1 gray layers carry
  // almost no data. The load must fail with "out of proportion" rather than allocate.
  std::vector<Chunk> chunks = {{"MHDR", Be32s({60000, 60000, 1, 0, 0, 0, 1})}};
  for (int i = 0; i < 3; ++i) {
    chunks.push_back({"IHDR", png_test::Ihdr(1, 1, 8, 0)});
    // Filter byte 0 followed by the single gray sample 9.
    chunks.push_back({"IDAT", png_test::Zlib({0, 9})});
    chunks.push_back({"IEND", {}});
  }
  chunks.push_back({"MEND", {}});
  Loaded out;
  EXPECT_FALSE(Load(BuildMng(chunks), out));
  EXPECT_NE(out.Error.find("out of proportion"), std::string::npos) << out.Error;
}

}  // namespace

namespace {

TEST(MngSave, FrameDelaysAndLoopsGoThroughFramAndTerm) {
  TMetadata given;
  given.SetMetaItemForSaving("AnimationLoops", int64_t(4));
  // Delays are given for frames 0 and 2 only. Frame 1 has none and comes back as 333.
  given.SetMetaItemForSaving("FrameDelay", int64_t(120), 0);
  given.SetMetaItemForSaving("FrameDelay", int64_t(2500), 2);
  TDynImageDataArray images(3);
  for (auto& image : images) ASSERT_TRUE(NewImageData(4, 4, fmtGray8, image));
  const Bytes file = Save(images, "mng", &given);
  Loaded out;
  ASSERT_TRUE(Load(file, out)) << out.Error;
  ASSERT_EQ(out.Images.size(), 3u);
  const int64_t want[] = {120, 333, 2500};
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::get<int64_t>(out.Facts.GetMetaByIdMulti("FrameDelay", i)), want[i]) << i;
  EXPECT_EQ(std::get<int64_t>(out.Facts.GetMetaById("AnimationLoops")), 4);
  // Without a count the animation repeats for ever.
  Loaded again;
  ASSERT_TRUE(Load(Save(images), again)) << again.Error;
  EXPECT_EQ(std::get<int64_t>(again.Facts.GetMetaById("AnimationLoops")), 0);
}

}  // namespace

namespace {

TEST(MngCompose, FramDelaysLastForTheirSubframeOrFromNowOn) {
  auto fram = [](uint8_t change, uint32_t ticks) {
    // FRAM layout: framing mode 1, the empty-name separator 0, the change-delay flag, three other
    // change flags set to 0, then the 4-byte delay in ticks.
    Bytes b = {1, 0, change, 0, 0, 0};
    const Bytes d = Be32s({ticks});
    b.insert(b.end(), d.begin(), d.end());
    return Chunk{"FRAM", b};
  };
  std::vector<Chunk> chunks = {{"MHDR", Be32s({1, 1, 500, 0, 0, 0, 1})}};
  // With 500 ticks a second, 25 ticks are 50 ms and 4 ticks are 8 ms. Flag 2 keeps 50 ms from then
  // on, while flag 1 gives 8 ms to the second frame only, so the third frame returns to 50.
  for (const Chunk& f : {fram(2, 25), fram(1, 4), Chunk{"FRAM", {}}}) {
    chunks.push_back(f);
    chunks.push_back({"IHDR", png_test::Ihdr(1, 1, 8, 0)});
    chunks.push_back({"IDAT", png_test::Zlib({0, 9})});
    chunks.push_back({"IEND", {}});
  }
  chunks.push_back({"MEND", {}});
  Loaded out;
  ASSERT_TRUE(Load(BuildMng(chunks), out)) << out.Error;
  ASSERT_EQ(out.Images.size(), 3u);
  const int64_t want[] = {50, 8, 50};  // ticks at 500 a second
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::get<int64_t>(out.Facts.GetMetaByIdMulti("FrameDelay", i)), want[i]) << i;
}

}  // namespace

namespace {

TEST(MngCompose, ImagesDefiHidesAreDecodedButNotShown) {
  std::vector<Chunk> chunks = {{"MHDR", Be32s({2, 1, 1, 0, 0, 0, 1})}};
  for (uint32_t x : {0u, 1u}) {
    // Only the layer at (1,0) gets do_not_show set.
    chunks.push_back({"DEFI", Defi(x, 0, x == 1)});
    chunks.push_back({"IHDR", png_test::Ihdr(1, 1, 8, 0)});
    chunks.push_back({"IDAT", png_test::Zlib({0, 77})});
    chunks.push_back({"IEND", {}});
  }
  chunks.push_back({"MEND", {}});
  Loaded out;
  ASSERT_TRUE(Load(BuildMng(chunks), out)) << out.Error;
  // The hidden layer neither adds a frame nor draws on the single frame.
  ASSERT_EQ(out.Images.size(), 1u);
  EXPECT_EQ(out.Images[0].Bits()[3], 255);  // the shown pixel at (0,0)
  EXPECT_EQ(out.Images[0].Bits()[7], 0);    // nothing at (1,0)
}

}  // namespace
