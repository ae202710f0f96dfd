// Conformance of the PNG reader on third-party files: every valid file of
// PngSuite and image-png must decode to what libpng decodes, every broken
// one must fail cleanly, truncated copies must fail or decode exactly as the
// whole file does, and the APNG files must compose to Pillow's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "LibpngReference.h"
#include "PngTestSupport.h"
#include "codecs/FileSuiteSupport.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

using namespace imaging;
namespace fs = std::filesystem;

namespace {

fs::path PngDataDir() {
  return suite_test::DataDir("png");
}

// The must-fail files follow the suites' own readmes: PngSuite's corrupted
// files begin with x, and so do image-png's (but for x_consecutive_idat:
// IDAT, then another chunk, then more IDAT; the standard wants IDATs
// together, but our reader takes unknown chunks between them on purpose).
const suite_test::TFileSuite Suite{"png",
                                   {".png"},
                                   {
                                       "pngsuite/x*",
                                       "image-png/bugfixes/x_ihdr_missing.png",
                                       "image-png/bugfixes/x_image-issue#1075.png",
                                       "image-png/bugfixes/x_interlaced_chck.png",
                                       "image-png/bugfixes/x_issue#214.png",
                                       "image-png/bugfixes/x_issue#230.0.png",
                                       "image-png/bugfixes/x_issue#230.1.png",
                                       "image-png/bugfixes/x_unexpected_eof.png",
                                       "pillow-apng/sequence_start.png",
                                       "pillow-apng/sequence_gap.png",
                                       "pillow-apng/sequence_repeat.png",
                                       "pillow-apng/sequence_repeat_chunk.png",
                                       "pillow-apng/sequence_reorder.png",
                                       "pillow-apng/sequence_reorder_chunk.png",
                                       "pillow-apng/sequence_fdat_fctl.png",
                                       "pillow-apng/chunk_no_fctl.png",
                                       "pillow-apng/chunk_repeat_fctl.png",
                                       "pillow-apng/chunk_no_fdat.png",
                                       "pillow-apng/syntax_num_frames_high.png",
                                       "pillow-apng/syntax_num_frames_zero.png",
                                   }};

std::string BaseName(const std::string& rel) {
  return fs::path(rel).stem().string();
}

enum class Expect { Decode, Fail, Either };

// What each file must do.
Expect Expectation(const suite_test::TSuiteFile& file) {
  if (file.MustFail()) return Expect::Fail;
  // Bad CRCs on chunks we skip, and palette indices past PLTE: readers differ.
  static const char* Policy[] = {"broken_iccp", "cicp_pq", "issue#430", "invalid_palette_index"};
  const std::string base = BaseName(file.Name);
  for (const char* f : Policy)
    if (base == f) return Expect::Either;
  return Expect::Decode;
}

class PngSuite : public suite_test::SuiteFileTest {};

TEST(PngSuiteData, IsPresent) {
  if (PngDataDir().empty()) GTEST_SKIP() << "no ../shared/testdata: PNG conformance files skipped";
  EXPECT_GT(Suite.Files().size(), 200u);
}

TEST_P(PngSuite, DecodesLikeLibpngOrFailsCleanly) {
  const std::string& rel = GetParam().Name;
  const suite_test::TLoaded r =
      suite_test::LoadOrFailCleanly(GetParam(), suite_test::LoadWithFormat("png"));
  switch (Expectation(GetParam())) {
    case Expect::Fail:
    case Expect::Either:
      return;
    case Expect::Decode:
      ASSERT_TRUE(r.Loaded) << rel << ": " << r.Error;
      break;
  }
  const std::vector<uint8_t> file = png_test::ReadFile(GetParam().Path());
  // Animations compose their frames; libpng (without APNG) shows the still image.
  const std::vector<png_test::Chunk> chunks = png_test::SplitChunks(file);
  if (std::any_of(chunks.begin(), chunks.end(),
                  [](const png_test::Chunk& c) { return c.Type == "acTL"; }))
    return;

  libpng_reference::Decoded ref;
  std::string refError;
  if (!libpng_reference::Decode(file, ref, refError)) {
    // Only the file we accept on purpose may be one libpng refuses.
    EXPECT_EQ(BaseName(rel), "x_consecutive_idat") << "libpng: " << refError;
    return;
  }
  ASSERT_EQ(r.Images.size(), 1u);
  const TImageData& img = r.First();
  ASSERT_EQ(uint32_t(img.Width), ref.Width);
  ASSERT_EQ(uint32_t(img.Height), ref.Height);
  const std::vector<uint16_t> ours = png_test::ToRgba16(img);
  size_t bad = 0;
  std::string first;
  for (size_t p = 0; p < ours.size() / 4; ++p) {
    const uint16_t* a = &ours[p * 4];
    const uint16_t* b = &ref.Rgba[p * 4];
    // A keyed-out pixel takes the bKGD colour here; only its alpha counts.
    bool same = b[3] == 0 ? a[3] == 0 : std::equal(a, a + 4, b);
    if (!same && bad++ == 0)
      first = "pixel " + std::to_string(p) + ": ours " + std::to_string(a[0]) + "," +
              std::to_string(a[1]) + "," + std::to_string(a[2]) + "," + std::to_string(a[3]) +
              " libpng " + std::to_string(b[0]) + "," + std::to_string(b[1]) + "," +
              std::to_string(b[2]) + "," + std::to_string(b[3]);
  }
  EXPECT_EQ(bad, 0u) << rel << " (" << PixelFormatName(img.Format) << ") " << first;
}

TEST_P(PngSuite, TruncatedCopiesFailOrDecodeTheSame) {
  const std::string& rel = GetParam().Name;
  const std::vector<uint8_t> file = png_test::ReadFile(GetParam().Path());
  TDynImageDataArray whole, part;
  std::string error;
  const bool wholeLoaded = png_test::Load(file, whole, error);

  const size_t n = file.size();
  // A file that ends with a whole IEND chunk loses exactly that at n - 12.
  const bool endsWithIend = n >= 20 && std::memcmp(&file[n - 8], "IEND", 4) == 0;
  std::vector<size_t> cuts = {0, 7, 8, 9, 20, 33, n / 4, n / 2, n - 13, n - 1};
  if (endsWithIend) cuts.push_back(n - 12);
  for (size_t cut : cuts) {
    if (cut >= n) continue;
    std::vector<uint8_t> head(file.begin(), file.begin() + long(cut));
    const bool loaded = png_test::Load(head, part, error);
    if (!loaded) {
      EXPECT_FALSE(error.empty());
      EXPECT_FALSE(endsWithIend && cut == n - 12 && wholeLoaded &&
                   Expectation(GetParam()) == Expect::Decode)
          << rel << " without IEND must still load: " << error;
      continue;
    }
    ASSERT_TRUE(wholeLoaded) << rel << " cut at " << cut << " loads, the whole file does not";
    ASSERT_EQ(part.size(), whole.size()) << rel << " cut at " << cut;
    for (size_t i = 0; i < part.size(); ++i) {
      ASSERT_EQ(part[i].Size, whole[i].Size) << rel << " cut at " << cut;
      EXPECT_EQ(0, std::memcmp(part[i].Bits(), whole[i].Bits(), size_t(part[i].Size)))
          << rel << " cut at " << cut << " decodes differently";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PngSuite, ::testing::ValuesIn(suite_test::SuiteCases(Suite)),
                         suite_test::SuiteCaseName);

// Expected pixels of the APNG files after composition, as 8-bit RGBA.
struct ApngCase {
  const char* file;
  int frame;  // -1 = the last image
  int x, y;
  uint8_t r, g, b, a;
};

// clang-format off
const ApngCase ApngCases[] = {
    {"split_fdat", -1, 0, 0, 0, 255, 0, 255},          {"split_fdat_zero_chunk", -1, 0, 0, 0, 255, 0, 255},
    {"dispose_op_none", -1, 64, 32, 0, 255, 0, 255},   {"dispose_op_background_final", -1, 0, 0, 0, 255, 0, 255},
    {"dispose_op_previous", -1, 0, 0, 0, 255, 0, 255}, {"dispose_op_previous_final", -1, 64, 32, 0, 255, 0, 255},
    {"dispose_op_none_region", -1, 0, 0, 0, 255, 0, 255},
    {"dispose_op_none_region", -1, 64, 32, 0, 255, 0, 255},
    {"dispose_op_previous_region", -1, 64, 32, 0, 255, 0, 255},
    {"blend_op_source_solid", -1, 0, 0, 0, 255, 0, 255},
    {"blend_op_over", -1, 64, 32, 0, 255, 0, 255},     {"fctl_actl", -1, 0, 0, 0, 255, 0, 255},
    {"single_frame", 0, 0, 0, 0, 255, 0, 255},
    {"dispose_op_background", -1, 0, 0, 0, 0, 0, 0},   {"dispose_op_background", -1, 64, 32, 0, 0, 0, 0},
    {"dispose_op_previous_first", -1, 0, 0, 0, 0, 0, 0},
    {"dispose_op_background_before_region", -1, 64, 32, 0, 0, 0, 0},
    {"blend_op_source_transparent", -1, 0, 0, 0, 0, 0, 0},
    {"dispose_op_background_region", -1, 0, 0, 0, 0, 255, 255},
    {"dispose_op_background_region", -1, 64, 32, 0, 0, 0, 0},
    {"dispose_op_previous_frame", -1, 0, 0, 255, 0, 0, 255},
    {"blend_op_source_near_transparent", -1, 0, 0, 0, 255, 0, 2},
    {"blend_op_over_near_transparent", -1, 64, 32, 0, 255, 0, 255},
    {"mode_grayscale", -1, 0, 0, 128, 128, 128, 255},  {"mode_grayscale", -1, 64, 32, 255, 255, 255, 255},
    {"mode_palette", -1, 0, 0, 0, 255, 0, 255},        {"mode_palette_alpha", -1, 0, 0, 0, 255, 0, 255},
    // Half-transparent frames blended over an opaque one. The APNG "over"
    // operator keeps the result opaque (alpha = As + Ad (1 - As)); Pillow's
    // reference values (alpha 97, 191, 191, 128) come from pasting the alpha
    // channel through the mask, which makes an opaque background lose alpha.
    {"blend_op_over_near_transparent", -1, 0, 0, 0, 255, 0, 255},
    {"mode_16bit", -1, 0, 0, 0, 0, 128, 255},
    {"mode_grayscale_alpha", -1, 0, 0, 128, 128, 128, 255},
    {"mode_palette_1bit_alpha", -1, 0, 0, 0, 0, 128, 255},
    // The first frame of the same files is the half-transparent one alone.
    {"mode_grayscale_alpha", 0, 0, 0, 0, 0, 0, 255},
    {"mode_palette_1bit_alpha", 0, 0, 0, 0, 0, 0, 255},
    // The default image is not part of this animation, so it is left out.
    {"single_frame_default", 0, 0, 0, 0, 255, 0, 255},
};
// clang-format on

TEST(PngApng, ComposesFramesToTheExpectedPixels) {
  if (PngDataDir().empty()) GTEST_SKIP() << "no ../shared/testdata: APNG files skipped";
  for (const ApngCase& c : ApngCases) {
    const std::vector<uint8_t> file =
        png_test::ReadFile(PngDataDir() / "pillow-apng" / (std::string(c.file) + ".png"));
    TDynImageDataArray images;
    std::string error;
    ASSERT_TRUE(png_test::Load(file, images, error)) << c.file << ": " << error;
    const TImageData& img = c.frame < 0 ? images.back() : images[size_t(c.frame)];
    ASSERT_EQ(img.Width, 128) << c.file;
    const std::vector<uint16_t> rgba = png_test::ToRgba16(img);
    const uint16_t* p = &rgba[(size_t(c.y) * 128 + size_t(c.x)) * 4];
    EXPECT_EQ((std::vector<int>{p[0] >> 8, p[1] >> 8, p[2] >> 8, p[3] >> 8}),
              (std::vector<int>{c.r, c.g, c.b, c.a}))
        << c.file << " at " << c.x << "," << c.y << " (" << PixelFormatName(img.Format) << ")";
  }
}

TEST(PngApng, FrameCountsDelaysAndLoops) {
  if (PngDataDir().empty()) GTEST_SKIP() << "no ../shared/testdata: APNG files skipped";
  struct Case {
    const char* file;
    std::vector<int64_t> delays;  // per image, milliseconds
    int64_t loops;
  };
  const Case cases[] = {
      {"delay", {500, 1000, 500, 1000}, 0}, {"delay_round", {500, 1000}, 0},
      {"delay_zero_denom", {500, 1000}, 0}, {"delay_zero_numer", {0, 0, 500, 1000}, 0},
      {"num_plays_1", {1000, 1000}, 1},     {"single_frame_default", {1000}, 0},
      {"syntax_num_frames_low", {1000}, 0}, {"different_durations", {4000, 1000}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file =
        png_test::ReadFile(PngDataDir() / "pillow-apng" / (std::string(c.file) + ".png"));
    TDynImageDataArray images;
    std::string error;
    TMetadata meta;
    ASSERT_TRUE(png_test::Load(file, images, error, &meta)) << c.file << ": " << error;
    ASSERT_EQ(images.size(), c.delays.size()) << c.file;
    for (size_t i = 0; i < c.delays.size(); ++i)
      EXPECT_EQ(meta.GetMetaByIdMulti("FrameDelay", int32_t(i)), TMetaValue(c.delays[i]))
          << c.file << " image " << i;
    EXPECT_EQ(meta.GetMetaById("AnimationLoops"), TMetaValue(c.loops)) << c.file;
  }
}

TEST(PngApng, BrokenAnimationsFallBackToTheStillImage) {
  if (PngDataDir().empty()) GTEST_SKIP() << "no ../shared/testdata: APNG files skipped";
  // No acTL, an acTL after IDAT, or an impossible frame count: not an
  // animation, so the file is one ordinary image.
  for (const char* name : {"chunk_no_actl", "chunk_actl_after_idat", "syntax_num_frames_invalid",
                           "syntax_num_frames_zero_default"}) {
    const std::vector<uint8_t> file =
        png_test::ReadFile(PngDataDir() / "pillow-apng" / (std::string(name) + ".png"));
    TDynImageDataArray images;
    std::string error;
    ASSERT_TRUE(png_test::Load(file, images, error)) << name << ": " << error;
    EXPECT_EQ(images.size(), 1u) << name;
    libpng_reference::Decoded ref;
    ASSERT_TRUE(libpng_reference::Decode(file, ref, error)) << name;
    EXPECT_EQ(png_test::ToRgba16(images[0]), ref.Rgba) << name;
  }
}

}  // namespace
