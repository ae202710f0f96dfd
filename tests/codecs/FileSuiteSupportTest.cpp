// The suite walker's own checks: each must report the misbehaviour it is
// there for, or every third-party suite built on it would pass vacuously.
// Fake loaders stand in for the codecs, so no data folder is needed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "codecs/FileSuiteSupport.h"
#include "imaging/core/Errors.h"

using namespace imaging;
using namespace suite_test;

namespace {

// A path that is never opened: the fake loaders only receive it as a string, and the thrown-error
// case checks that "file.tga" reaches the recorded message.
const fs::path File = "/nowhere/file.tga";

// A well-behaved loader that appends one 1 x 1 Gray8 image and reports success, or returns false
// if the image cannot be made. Negated below, it becomes a loader that reports failure yet leaves
// an image behind.
bool LoadsAGreyPixel(const std::string&, TDynImageDataArray& images) {
  TImageData image;
  if (!NewImageData(1, 1, fmtGray8, image)) return false;
  images.push_back(std::move(image));
  return true;
}

// An entry without "*" must equal the whole name, so a longer name fails. An entry ending in "*"
// matches names that begin with the text before it, so "oiio/crash-1707.tga" matches but the same
// file one folder deeper does not. An empty name matches nothing.
TEST(SuiteWalker, MustFailEntriesAreNamesOrPrefixes) {
  const TFileSuite suite{"tga", {".tga"}, {"pillow/p_8.tga", "oiio/crash-*"}};
  EXPECT_TRUE(suite.MustFailFile("pillow/p_8.tga"));
  EXPECT_FALSE(suite.MustFailFile("pillow/p_8.tga.png"));
  EXPECT_TRUE(suite.MustFailFile("oiio/crash-1707.tga"));
  EXPECT_FALSE(suite.MustFailFile("oiio/testsuite/crash-1707.tga"));
  EXPECT_FALSE(suite.MustFailFile(""));
}

// A missing folder still yields exactly one case, with an empty Name and the display name
// "absent", so the parameterised suite is never left with zero cases.
TEST(SuiteWalker, AnAbsentFolderGivesOneCaseThatSkips) {
  const TFileSuite suite{"no such folder", {".tga"}, /*MustFail=*/{}};
  const std::vector<TSuiteFile> cases = SuiteCases(suite);
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0].Name, "");
  EXPECT_EQ(SuiteCaseName({cases[0], 0}), "absent");
}

// The three acceptable outcomes are success, a plain false, and an EImagingError whose text names
// the file. For the last, Error keeps the message.
TEST(SuiteWalker, CleanOutcomesPass) {
  const TLoaded loaded = LoadOrFailCleanly(File, LoadsAGreyPixel);
  EXPECT_TRUE(loaded.Loaded);
  const TLoaded refused =
      LoadOrFailCleanly(File, [](const std::string&, TDynImageDataArray&) { return false; });
  EXPECT_FALSE(refused.Loaded);
  const TLoaded failed =
      LoadOrFailCleanly(File, [](const std::string& file, TDynImageDataArray&) -> bool {
        throw EImagingError("Error while loading images from file \"" + file + "\".");
      });
  EXPECT_FALSE(failed.Loaded);
  EXPECT_NE(failed.Error.find("file.tga"), std::string::npos);
}

// EXPECT_NONFATAL_FAILURE passes only if LoadOrFailCleanly itself records a gtest failure
// containing the quoted text. Each lambda supplies one misbehaviour the walker must catch.
TEST(SuiteWalker, UncleanOutcomesFail) {
  EXPECT_NONFATAL_FAILURE(LoadOrFailCleanly(File,
                                            [](const std::string&, TDynImageDataArray&) -> bool {
                                              throw EImagingError("Corrupt data.");
                                            }),
                          "the message names no file");
  EXPECT_NONFATAL_FAILURE(LoadOrFailCleanly(File,
                                            [](const std::string&, TDynImageDataArray&) -> bool {
                                              throw std::out_of_range("vector::at");
                                            }),
                          "instead of EImagingError");
  EXPECT_NONFATAL_FAILURE(
      LoadOrFailCleanly(File,
                        [](const std::string& file, TDynImageDataArray& images) {
                          // Pushes a pixel and then reports failure, which leaves images behind
                          // after a failed load.
                          return !LoadsAGreyPixel(file, images);
                        }),
      "a failed load left images behind");
  EXPECT_NONFATAL_FAILURE(LoadOrFailCleanly(File,
                                            [](const std::string&, TDynImageDataArray& images) {
                                              // A default-constructed image is reported as
                                              // success, so the validity check must object.
                                              images.push_back(TImageData{});
                                              return true;
                                            }),
                          "AreImagesValid");
}

}  // namespace
