// GIF files written by others: the pygif suite with its expected frames,
// giflib's pictures with gif2rgb's output, and Pillow's edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "GifTestSupport.h"
#include "codecs/FileSuiteSupport.h"
#include "imaging/core/Errors.h"

namespace imaging {
namespace {

namespace fs = std::filesystem;

fs::path GifData() {
  return fs::path(VARN_TESTDATA_DIR) / "gif";
}

#define SKIP_WITHOUT_TESTDATA()     \
  if (!fs::is_directory(GifData())) \
  GTEST_SKIP() << "conformance data not found at " << GifData().string()

struct Loaded {
  TDynImageDataArray Images;
  TMetadata Facts;
  ~Loaded() { Images.clear(); }
};

// Outcome of one load: the images, or the error text.
struct TOutcome {
  bool Ok = false;
  std::string Error;
};

TOutcome TryLoad(const std::vector<uint8_t>& bytes, Loaded& loaded, bool onlyFirst = false) {
  TOutcome outcome;
  try {
    outcome.Ok = gif_test::LoadGif(bytes, loaded.Images, onlyFirst, &loaded.Facts);
  } catch (const EImagingError& e) {
    outcome.Error = e.what();
  }
  return outcome;
}

// ---- pygif ------------------------------------------------------------------

// A .conf file: [section] key = value.
std::map<std::string, std::map<std::string, std::string>> ReadConf(const fs::path& path) {
  std::map<std::string, std::map<std::string, std::string>> conf;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    conf[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return conf;
}

std::vector<std::string> PygifTests() {
  std::vector<std::string> names;
  std::ifstream in(GifData() / "pygif-test-suite" / "TESTS");
  std::string name;
  while (in >> name) names.push_back(name);
  // Without the data one case remains, which skips and says why.
  if (names.empty()) names.push_back("testdata-absent");
  return names;
}

// Where the suite's expectations and our composition rules part ways, with
// the reason. Everything else must match pixel for pixel.
const std::map<std::string, std::string>& PygifDifferences() {
  static const std::map<std::string, std::string> differences = {
      // pygif shows the screen outside the first image as transparent; we fill
      // it with the background entry of the frame's palette.
      {"image-inside-bg", "background fill outside the frame"},
      {"image-overlap-bg", "background fill; frame extends the canvas"},
      {"image-outside-bg", "frame beyond the screen extends the canvas"},
      {"missing-pixels", "background fill outside the frame"},
      {"dispose-restore-background", "background fill"},
      // pygif joins image blocks without a delay into one frame; every block
      // is a frame here.
      {"images-combine", "one frame per image block"},
      {"images-overlap", "one frame per image block"},
      {"high-color", "one frame per image block"},
      {"animation-multi-image", "one frame per image block"},
      {"animation-multi-image-explicit-zero-delay", "one frame per image block"},
      {"dispose-restore-previous", "a first block without delay is a frame of its own"},
      // pygif expects a 1x1 transparent screen for files without image data.
      {"no-data", "no frame, no image"},
      {"image-zero-width", "zero size takes the screen size; no pixel data"},
      {"image-zero-height", "zero size takes the screen size; no pixel data"},
      {"image-zero-size", "zero size takes the screen size; no pixel data"},
      // Indices past the colour table are transparent here; pygif refuses them.
      {"invalid-colors", "indices past the table are transparent"},
      // A minimum code size above 9 is refused, so the only frame is dropped.
      {"max-codes", "code size 11 is refused"},
      {"plain-text", "the plain-text block is not drawn"},
  };
  return differences;
}

class PygifSuite : public testing::TestWithParam<std::string> {};

TEST_P(PygifSuite, MatchesTheExpectedFrames) {
  SKIP_WITHOUT_TESTDATA();
  const fs::path dir = GifData() / "pygif-test-suite";
  const auto conf = ReadConf(dir / (GetParam() + ".conf"));
  const auto& config = conf.at("config");
  const std::vector<uint8_t> bytes = gif_test::ReadFileBytes((dir / config.at("input")).string());
  ASSERT_FALSE(bytes.empty());

  Loaded loaded;
  const TOutcome outcome = TryLoad(bytes, loaded);
  std::vector<std::string> frames;
  std::stringstream list(config.at("frames"));
  for (std::string f; std::getline(list, f, ',');)
    if (!f.empty()) frames.push_back(f);

  const auto difference = PygifDifferences().find(GetParam());
  if (difference != PygifDifferences().end()) {
    // Our own rules decide here; they must still hold together.
    for (const TImageData& image : loaded.Images) {
      EXPECT_TRUE(IsImageValid(image));
      EXPECT_EQ(image.Format, fmtA8R8G8B8);
    }
    EXPECT_EQ(outcome.Ok, !loaded.Images.empty()) << difference->second;
    return;
  }
  if (frames.empty()) {
    EXPECT_FALSE(outcome.Ok) << "expected no image";
    EXPECT_TRUE(loaded.Images.empty());
    return;
  }
  ASSERT_TRUE(outcome.Ok) << outcome.Error;
  // The suite counts repeats; the item counts showings (0: endless).
  const TMetaValue loops = loaded.Facts.GetMetaById("AnimationLoops");
  if (config.at("loop-count") == "infinite") {
    EXPECT_TRUE(loops == TMetaValue{int64_t{0}} || loops == TMetaValue{});
  } else if (config.at("loop-count") != "0") {
    EXPECT_EQ(loops, TMetaValue{int64_t{std::stoi(config.at("loop-count")) + 1}});
  }
  ASSERT_EQ(loaded.Images.size(), frames.size());
  const int width = std::stoi(config.at("width")), height = std::stoi(config.at("height"));
  for (size_t i = 0; i < frames.size(); ++i) {
    const TImageData& image = loaded.Images[i];
    ASSERT_EQ(image.Width, width);
    ASSERT_EQ(image.Height, height);
    const std::vector<uint8_t> rgba =
        gif_test::ReadFileBytes((dir / conf.at(frames[i]).at("pixels")).string());
    ASSERT_EQ(rgba.size(), size_t(width) * height * 4);
    int differing = 0;
    for (int p = 0; p < width * height; ++p) {
      const TColor32Rec got = reinterpret_cast<const TColor32Rec*>(image.Bits())[p];
      const uint8_t* want = &rgba[size_t(p) * 4];
      // A transparent pixel's colour does not matter, only that it is transparent.
      const bool same = want[3] == 0 ? got.A == 0
                                     : got.R == want[0] && got.G == want[1] && got.B == want[2] &&
                                           got.A == want[3];
      if (!same && differing++ < 3)
        ADD_FAILURE() << "frame " << i << " pixel " << p << ": got " << int(got.R) << ","
                      << int(got.G) << "," << int(got.B) << "," << int(got.A) << " want "
                      << int(want[0]) << "," << int(want[1]) << "," << int(want[2]) << ","
                      << int(want[3]);
    }
    EXPECT_EQ(differing, 0) << "frame " << i;
    if (conf.at(frames[i]).count("delay")) {
      EXPECT_EQ(loaded.Facts.GetMetaByIdMulti("FrameDelay", int32_t(i)),
                TMetaValue{int64_t{std::stoi(conf.at(frames[i]).at("delay")) * 10}});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PygifSuite, testing::ValuesIn(PygifTests()),
                         [](const testing::TestParamInfo<std::string>& tc) {
                           std::string name = tc.param;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// ---- giflib -------------------------------------------------------------------

class GiflibPictures : public testing::TestWithParam<std::string> {};

// gif2rgb paints every image block over the screen; for single-image files
// that is our first frame.
TEST_P(GiflibPictures, FirstFrameEqualsGif2rgb) {
  SKIP_WITHOUT_TESTDATA();
  const std::vector<uint8_t> bytes =
      gif_test::ReadFileBytes((GifData() / "giflib" / "pic" / (GetParam() + ".gif")).string());
  const std::vector<uint8_t> rgb =
      gif_test::ReadFileBytes((GifData() / "giflib" / "tests" / (GetParam() + ".rgb")).string());
  Loaded loaded;
  ASSERT_TRUE(gif_test::LoadGif(bytes, loaded.Images, true));
  ASSERT_EQ(loaded.Images.size(), 1u);
  const TImageData& image = loaded.Images[0];
  ASSERT_EQ(rgb.size(), size_t(image.Width) * image.Height * 3);
  int differing = 0;
  for (int p = 0; p < image.Width * image.Height; ++p) {
    const TColor32Rec got = reinterpret_cast<const TColor32Rec*>(image.Bits())[p];
    if (got.R != rgb[p * 3] || got.G != rgb[p * 3 + 1] || got.B != rgb[p * 3 + 2]) ++differing;
  }
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, GiflibPictures,
                         testing::Values("treescap", "treescap-interlaced", "gifgrid", "porsche",
                                         "solid2", "x-trans"),
                         [](const testing::TestParamInfo<std::string>& tc) {
                           std::string name = tc.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(GiflibPictures, AnimationsLoadEveryFrame) {
  SKIP_WITHOUT_TESTDATA();
  for (const auto& [name, frames] : {std::pair{"fire", 33}, std::pair{"welcome2", 6}}) {
    Loaded loaded;
    ASSERT_TRUE(gif_test::LoadGif(
        gif_test::ReadFileBytes(
            (GifData() / "giflib" / "pic" / (std::string(name) + ".gif")).string()),
        loaded.Images));
    EXPECT_EQ(int(loaded.Images.size()), frames) << name;
  }
}

// ---- Pillow -------------------------------------------------------------------

// Files that hold no frame our rules can show: the bomb's only frame lies
// far below its 32x32 screen, and a screen of zero width has no area.
const suite_test::TFileSuite PillowSuite{
    "gif/pillow", {".gif"}, {"decompression_bomb.gif", "zero_width.gif"}};

class PillowGifFiles : public suite_test::SuiteFileTest {};

TEST_P(PillowGifFiles, LoadOrFailCleanly) {
  const suite_test::TLoaded r =
      suite_test::LoadOrFailCleanly(GetParam(), suite_test::LoadWithFormat("gif"));
  if (GetParam().MustFail()) return;
  EXPECT_TRUE(r.Loaded) << r.Error;
  for (const TImageData& image : r.Images)
    EXPECT_LE(int64_t(image.Width) * image.Height, int64_t{1} << 24);
}

INSTANTIATE_TEST_SUITE_P(Pillow, PillowGifFiles,
                         testing::ValuesIn(suite_test::SuiteCases(PillowSuite)),
                         suite_test::SuiteCaseName);

TEST(PillowGifs, BombWithHugeExtentsStaysBounded) {
  SKIP_WITHOUT_TESTDATA();
  Loaded loaded;
  const TOutcome outcome = TryLoad(
      gif_test::ReadFileBytes((GifData() / "pillow" / "decompression_bomb_extents.gif").string()),
      loaded, true);
  ASSERT_TRUE(outcome.Ok) << outcome.Error;
  ASSERT_EQ(loaded.Images.size(), 1u);
  // Frames are clamped to the 100x100 screen and placed at most one pixel past it.
  EXPECT_LE(loaded.Images[0].Width, 201);
  EXPECT_LE(loaded.Images[0].Height, 201);
}

// ---- Truncated copies of real files -----------------------------------------

TEST(GifConformanceTruncation, CutFilesFailCleanlyOrLoad) {
  SKIP_WITHOUT_TESTDATA();
  for (const char* name : {"giflib/pic/treescap-interlaced.gif", "giflib/pic/welcome2.gif",
                           "pygif-test-suite/dispose-restore-previous.gif"}) {
    const std::vector<uint8_t> bytes = gif_test::ReadFileBytes((GifData() / name).string());
    ASSERT_FALSE(bytes.empty()) << name;
    for (size_t length : {size_t(5), size_t(13), bytes.size() / 3, bytes.size() / 2,
                          bytes.size() - 20, bytes.size() - 1}) {
      Loaded loaded;
      const TOutcome outcome =
          TryLoad(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length), loaded);
      if (length < 13) {
        EXPECT_FALSE(outcome.Ok) << name << " cut at " << length;
        continue;
      }
      EXPECT_TRUE(outcome.Error.empty()) << name << " cut at " << length << ": " << outcome.Error;
      EXPECT_EQ(outcome.Ok, !loaded.Images.empty());
      for (const TImageData& image : loaded.Images) EXPECT_TRUE(IsImageValid(image));
    }
  }
}

// Random byte changes in real files: every copy loads or fails with our
// error, never anything worse (the sanitizer build watches the rest).
TEST(GifConformanceTruncation, ChangedBytesLoadOrFailCleanly) {
  SKIP_WITHOUT_TESTDATA();
  std::mt19937 rng(20261213);
  for (const char* name :
       {"giflib/pic/welcome2.gif", "pygif-test-suite/interlace.gif",
        "pygif-test-suite/dispose-restore-background.gif", "pillow/transparent_dispose.gif",
        "pygif-test-suite/loop-animexts.gif"}) {
    const std::vector<uint8_t> original = gif_test::ReadFileBytes((GifData() / name).string());
    ASSERT_GT(original.size(), 13u) << name;
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = original;
      const int changes = 1 + int(rng() % 3);
      for (int k = 0; k < changes; ++k) bytes[6 + rng() % (bytes.size() - 6)] = uint8_t(rng());
      // Keep the screen small so that a changed size byte cannot ask for gigabytes.
      const uint32_t screen =
          uint32_t(bytes[6] | bytes[7] << 8) * uint32_t(bytes[8] | bytes[9] << 8);
      if (screen > (1u << 22)) continue;
      Loaded loaded;
      const TOutcome outcome = TryLoad(bytes, loaded);
      EXPECT_EQ(outcome.Ok, !loaded.Images.empty()) << name << " round " << round;
      for (const TImageData& image : loaded.Images) EXPECT_TRUE(IsImageValid(image));
    }
  }
}

}  // namespace
}  // namespace imaging
