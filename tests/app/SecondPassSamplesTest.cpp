// The bundled sample pages, deskewed and then deskewed again, stay put
// whatever colour their corners took: the second pass takes the corner
// wedges' edges, which run at the first angle, for no text line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Deskew.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/Registry.h"
#include "support/TestSupport.h"

namespace {

// $00BBGGRR: black (the default), white, mid grey, red, cream.
const uint32_t Backgrounds[] = {0x000000, 0xFFFFFF, 0x808080, 0x0000FF, 0xC8E6FF};

TEST(SecondPass, EverySamplePageStaysLevelWithEveryBackground) {
#ifndef VARN_MAKE_SAMPLES_PATH
  GTEST_SKIP() << "the sample generator is not built";
#else
  testing_support::TempDir dir;
  const std::filesystem::path folder = dir.Path() / "samples";
#ifdef _WIN32
  // cmd.exe takes the outer quotes off a line that starts with one.
  const std::string command =
      std::string("\"\"") + VARN_MAKE_SAMPLES_PATH + "\" \"" + folder.string() + "\" > NUL\"";
#else
  const std::string command =
      std::string("\"") + VARN_MAKE_SAMPLES_PATH + "\" \"" + folder.string() + "\" > /dev/null";
#endif
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  imaging::InitImageFiles();
  std::vector<std::filesystem::path> pages;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) pages.push_back(entry);
  ASSERT_EQ(pages.size(), 4u);
  for (const std::filesystem::path& path : pages)
    for (uint32_t background : Backgrounds)
      for (bool smooth : {false, true}) {
        imaging::TImageData page;
        ASSERT_TRUE(imaging::LoadImageFile(path.string(), page)) << path;
        deskew::TDeskewParams params;
        params.BackgroundColor = background;
        params.Smooth = smooth;
        deskew::TDeskewResult first = deskew::DeskewPage(page, params);
        ASSERT_TRUE(first.Rotated) << path;
        deskew::TDeskewParams measure;
        measure.DetectOnly = true;
        const double again = deskew::DeskewPage(first.Image, measure).Angle;
        EXPECT_LE(std::fabs(again), 0.05)
            << path.filename() << " first " << first.Angle << ", colour " << std::hex << background
            << (smooth ? ", smooth" : "");
      }
#endif
}

}  // namespace
