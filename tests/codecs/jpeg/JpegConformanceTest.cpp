// The JPEG codec against third-party files: every file decodes to exactly
// what djpeg (libjpeg's own program, default settings, the same as ours)
// gives, fails where djpeg fails, and the README's must-fail files fail.
#include <gtest/gtest.h>

// jpeglib.h first: jerror.h depends on its configuration.
#include <jpeglib.h>

#include <jerror.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/FileSuiteSupport.h"
#include "codecs/jpeg/JpegTestSupport.h"

namespace {

using namespace imaging;
using namespace jpeg_test;
namespace fs = std::filesystem;
using testing_support::TempDir;

enum class Expect { Decode, Fail };

struct FileCase {
  const char* Path;  // under testdata/jpeg
  Expect Outcome;
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.Path;
}

// clang-format off
const FileCase FileCases[] = {
    {"libjpeg-turbo/testorig.jpg", Expect::Decode},
    {"libjpeg-turbo/testimgint.jpg", Expect::Decode},
    {"libjpeg-turbo/testimgp.jpg", Expect::Decode},
    {"libjpeg-turbo/testimgari.jpg", Expect::Decode},
    {"libjpeg-turbo/testimggray.jpg", Expect::Decode},
    {"libjpeg-turbo/testimgcrop.jpg", Expect::Decode},
    {"libjpeg-turbo/testorig12.jpg", Expect::Fail},
    {"libjpeg-turbo/monkey12.jpg", Expect::Fail},
    {"jpeg-decoder/reftest/16bit-qtables.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/blank_800x280.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/extraneous-data.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/grayscale_16x24_sampling2x2.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/grayscale_24x16_sampling2x2.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/grayscale_large.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/grayscale_long.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/grayscale_square.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/non-interleaved-mcu.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/partial_progressive.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/progressive-missing-ac.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/progressive-missing-dc.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/restarts.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/lossless/jpeg_lossless_sel1.jpg", Expect::Fail},
    {"jpeg-decoder/reftest/mozilla/jpg-cmyk-1.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-cmyk-2.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-gray.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-progressive.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-srgb-icc.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-1x1.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-2x2.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-3x3.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-4x4.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-5x5.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-7x7.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-8x8.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-9x9.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-15x15.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-16x16.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-17x17.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-31x31.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-32x32.jpg", Expect::Decode},
    {"jpeg-decoder/reftest/mozilla/jpg-size-33x33.jpg", Expect::Decode},
    {"jpeg-decoder/icc/icc_chunk_count_mismatch.jpeg", Expect::Decode},
    {"jpeg-decoder/icc/icc_chunk_double_seq_no.jpeg", Expect::Decode},
    {"jpeg-decoder/icc/icc_chunk_order.jpeg", Expect::Decode},
    {"jpeg-decoder/icc/icc_chunk_seq_no_0.jpeg", Expect::Decode},
    {"jpeg-decoder/icc/icc_missing_chunk.jpeg", Expect::Decode},
    {"jpeg-decoder/crashtest/dc-predictor-overflow.jpg", Expect::Decode},
    {"jpeg-decoder/crashtest/multiple-0xff-before-eoi.jpg", Expect::Decode},
    {"jpeg-decoder/crashtest/subtract-with-overflow.jpg", Expect::Decode},
    {"jpeg-decoder/crashtest/empty.jpg", Expect::Fail},
    {"jpeg-decoder/crashtest/missing-frame-image-1410.jpg", Expect::Fail},
    {"jpeg-decoder/crashtest/missing-sof.jpg", Expect::Fail},
    {"jpeg-decoder/crashtest/missing-sos.jpg", Expect::Fail},
    {"jpeg-decoder/crashtest/null_height.jpg", Expect::Fail},
    {"jpeg-decoder/crashtest/invalid-dimensions.jpg", Expect::Fail},
    {"jpeg-decoder/crashtest/max_size.jpg", Expect::Fail},
    {"jpeg-decoder/crashtest/derive-huffman-codes-overflow.jpg", Expect::Fail},
    {"jpeg-decoder/crashtest/invalid-prediction-shift.jpg", Expect::Fail},
};
// clang-format on

fs::path JpegDataDir() {
  const fs::path root = testing_support::TestDataDir();
  return root.empty() ? fs::path() : root / "jpeg";
}

// CMYK files go through djpeg's own CMYK-to-RGB rounding, which may differ
// from ours by one; everything else must match exactly.
int AllowedDifference(const TImageData& image) {
  return image.Format == fmtA8R8G8B8 ? 1 : 0;
}

// Our refusal of a file whose data ends inside its coded data.
constexpr const char* EndsEarly = "The JPEG data ends early: ";

// Our outcome agrees with djpeg's: both fail, or both decode the same pixels.
// A file cut short is the exception: djpeg makes up the rest with a warning,
// we refuse it.
void ExpectSameAsDjpeg(const std::string& path, const LoadOutcome& ours, const TImageData& image,
                       const std::string& scratch) {
  if (!testing_support::ProgramAvailable("djpeg")) return;
  const DjpegResult reference = DecodeWithDjpeg(path, scratch);
  ASSERT_NE(reference.Status, -1) << "djpeg did not run on " << path;
  if (!ours.Loaded && ours.Message.find(EndsEarly) != std::string::npos) {
    EXPECT_EQ(reference.Status, 2) << "djpeg reads " << path << " without a warning";
    return;
  }
  if (reference.Status == 1) {
    EXPECT_FALSE(ours.Loaded) << "djpeg refuses " << path << " but we loaded it";
    return;
  }
  ASSERT_TRUE(ours.Loaded) << "djpeg decodes " << path << "; we failed: " << ours.Message;
  EXPECT_LE(MaxDifference(image, reference.Image), AllowedDifference(image))
      << "pixels differ from djpeg's in " << path;
  EXPECT_GE(MaxDifference(image, reference.Image), 0) << "size or channels differ in " << path;
}

class JpegFileConformance : public ::testing::TestWithParam<FileCase> {};

TEST_P(JpegFileConformance, DecodesLikeLibjpegOrFailsCleanly) {
  const fs::path dir = JpegDataDir();
  if (dir.empty()) GTEST_SKIP() << "conformance data folder ../shared/testdata is absent";
  const std::string path = (dir / GetParam().Path).string();
  auto format = MakeJpegFormat();
  imaging::TImageData image;
  const LoadOutcome ours = LoadWith(*format, path, image);

  if (GetParam().Outcome == Expect::Fail) {
    EXPECT_FALSE(ours.Loaded) << path << " must not load";
    if (ours.Raised) {
      EXPECT_EQ(ours.ExceptionClass, "EImagingError") << ours.Message;
    }
  } else {
    ASSERT_TRUE(ours.Loaded) << path << ": " << ours.Message;
    EXPECT_TRUE(IsImageValid(image));
  }
  TempDir scratch;
  ExpectSameAsDjpeg(path, ours, image, scratch.Path().string());
}

INSTANTIATE_TEST_SUITE_P(ThirdPartyFiles, JpegFileConformance, ::testing::ValuesIn(FileCases),
                         [](const ::testing::TestParamInfo<FileCase>& tc) {
                           std::string name = fs::path(tc.param.Path).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_" + std::to_string(tc.index);
                         });

// The imagetestsuite files are mostly damaged. Whatever libjpeg decides
// (fatal error or warnings only), we must decide the same and never crash.
const suite_test::TFileSuite ImageTestSuite{
    "jpeg/jpeg-decoder/crashtest/imagetestsuite", {".jpg"}, /*MustFail=*/{}};

class JpegDamagedFiles : public suite_test::SuiteFileTest {};

TEST_P(JpegDamagedFiles, AgreeWithLibjpegAndFailCleanly) {
  const std::string path = GetParam().Path().string();
  auto format = MakeJpegFormat();
  const suite_test::TLoaded r = suite_test::LoadOrFailCleanly(
      GetParam(), [&](const std::string& file, TDynImageDataArray& images) {
        return format->LoadFromFile(file, images, true);
      });
  const LoadOutcome ours{r.Loaded, !r.Error.empty(), "EImagingError", r.Error};
  TempDir scratch;
  const TImageData none;
  ExpectSameAsDjpeg(path, ours, r.Loaded ? r.First() : none, scratch.Path().string());
}

INSTANTIATE_TEST_SUITE_P(ImageTestSuite, JpegDamagedFiles,
                         ::testing::ValuesIn(suite_test::SuiteCases(ImageTestSuite)),
                         suite_test::SuiteCaseName);

// The three files hold the same coefficients coded as baseline Huffman,
// progressive and arithmetic: their pixels must be identical.
TEST(JpegAnchors, IntegerProgressiveAndArithmeticCodingGiveIdenticalPixels) {
  const fs::path dir = JpegDataDir();
  if (dir.empty()) GTEST_SKIP() << "conformance data folder ../shared/testdata is absent";
  auto format = MakeJpegFormat();
  imaging::TImageData base;
  ASSERT_TRUE(LoadWith(*format, (dir / "libjpeg-turbo/testimgint.jpg").string(), base).Loaded);
  EXPECT_EQ(base.Width, 227);
  EXPECT_EQ(base.Height, 149);
  EXPECT_EQ(base.Format, fmtR8G8B8);
  for (const char* other : {"libjpeg-turbo/testimgp.jpg", "libjpeg-turbo/testimgari.jpg"}) {
    imaging::TImageData image;
    ASSERT_TRUE(LoadWith(*format, (dir / other).string(), image).Loaded) << other;
    ASSERT_EQ(image.Size, base.Size) << other;
    EXPECT_EQ(0, std::memcmp(image.Bits(), base.Bits(), base.Size)) << other;
  }
}

// 12-bit files are outside the 8-bit library; the message is libjpeg's.
TEST(JpegAnchors, TwelveBitFileFailsWithLibjpegsMessage) {
  const fs::path dir = JpegDataDir();
  if (dir.empty()) GTEST_SKIP() << "conformance data folder ../shared/testdata is absent";
  auto format = MakeJpegFormat();
  imaging::TImageData image;
  const std::string path = (dir / "libjpeg-turbo/testorig12.jpg").string();
  const LoadOutcome ours = LoadWith(*format, path, image);
  ASSERT_TRUE(ours.Raised);
  EXPECT_EQ(ours.ExceptionClass, "EImagingError");
  const std::string expected = "Error while loading images from file \"" + path +
                               "\" (file format: jpg). Exception Message: The JPEG data cannot "
                               "be decoded (libjpeg: Unsupported JPEG data precision 12)";
  EXPECT_EQ(ours.Message, expected);
}

// Truncated copies: from a third of the file on every cut is refused, one
// inside its coded data with the rows decoded (djpeg makes up the rest and
// warns); a copy that lacks only its end-of-image marker is whole and
// decodes as djpeg decodes it; shorter cuts fail as djpeg fails.
TEST(JpegTruncated, CopiesCutAtManyLengthsBehaveLikeDjpeg) {
  const fs::path dir = JpegDataDir();
  if (dir.empty()) GTEST_SKIP() << "conformance data folder ../shared/testdata is absent";
  TempDir scratch;
  auto format = MakeJpegFormat();
  for (const char* name : {"libjpeg-turbo/testorig.jpg", "libjpeg-turbo/testimgp.jpg",
                           "libjpeg-turbo/testimgari.jpg", "libjpeg-turbo/testimggray.jpg"}) {
    const std::vector<uint8_t> whole = testing_support::ReadFileBytes((dir / name).string());
    ASSERT_GT(whole.size(), 4000u) << name;
    const size_t n = whole.size();
    for (size_t length : {size_t{9}, size_t{10}, size_t{150}, size_t{700}, size_t{2000}, n / 3,
                          n / 2, n - 300, n - 2}) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length) + " bytes");
      const std::string cut = scratch.File("cut.jpg");
      ASSERT_TRUE(testing_support::WriteFileBytes(
          cut, std::vector<uint8_t>(whole.begin(), whole.begin() + length)));
      imaging::TImageData image;
      const LoadOutcome ours = LoadWith(*format, cut, image);
      if (ours.Raised) {
        EXPECT_EQ(ours.ExceptionClass, "EImagingError") << ours.Message;
      }
      if (length == n - 2) {
        EXPECT_TRUE(ours.Loaded) << "only the end-of-image marker is missing: " << ours.Message;
      } else if (length >= n / 3) {
        EXPECT_FALSE(ours.Loaded);
      }
      // These cuts land in coded data (n / 3 of a progressive file may
      // land in a table instead, which libjpeg refuses itself).
      if (length == n / 2 || length == n - 300) {
        EXPECT_NE(ours.Message.find(EndsEarly), std::string::npos) << ours.Message;
        EXPECT_NE(ours.Message.find(" of 149 rows decoded."), std::string::npos) << ours.Message;
      }
      if (length < 10) {
        EXPECT_FALSE(ours.Loaded) << "under 10 bytes is not taken for JPEG";
      }
      ExpectSameAsDjpeg(cut, ours, image, scratch.Path().string());
    }
  }
}

}  // namespace

namespace {

// Copies of our own baseline and progressive files with a few random bytes
// changed (a fixed seed, so failures repeat): each one must behave as it
// does in djpeg, or at least fail cleanly when djpeg is absent.
TEST(JpegDamaged, RandomlyChangedBytesBehaveLikeDjpeg) {
  TempDir scratch;
  auto format = MakeJpegFormat();
  imaging::TImageData picture;
  MakePicture(64, 48, fmtR8G8B8, picture);
  uint32_t seed = 0x2545F491u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (bool progressive : {false, true}) {
    format->SetProgressive(progressive);
    const std::string good = scratch.File("good.jpg");
    ASSERT_TRUE(format->SaveToFile(good, picture));
    const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(good);
    for (int copy = 0; copy < 40; ++copy) {
      std::vector<uint8_t> damaged = bytes;
      const int changes = 1 + static_cast<int>(next() % 4);
      for (int k = 0; k < changes; ++k) damaged[next() % damaged.size()] = uint8_t(next());
      SCOPED_TRACE((progressive ? "progressive copy " : "baseline copy ") + std::to_string(copy));
      const std::string path = scratch.File("damaged.jpg");
      ASSERT_TRUE(testing_support::WriteFileBytes(path, damaged));
      imaging::TImageData image;
      const LoadOutcome ours = LoadWith(*format, path, image);
      if (ours.Raised) {
        EXPECT_EQ(ours.ExceptionClass, "EImagingError") << ours.Message;
      }
      if (ours.Loaded) {
        EXPECT_TRUE(IsImageValid(image));
      }
      ExpectSameAsDjpeg(path, ours, image, scratch.Path().string());
    }
  }
  format->SetProgressive(false);
}

}  // namespace
