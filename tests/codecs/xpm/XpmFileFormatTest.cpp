// The XPM codec: the third-party files (broken ones refused, known pixels
// checked, truncated copies safe), colour values and names, and round trips
// of indexed and true-colour images with binary transparency.
#include <gtest/gtest.h>

#include <tuple>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ImageFixtures.h"

using namespace imaging;
using namespace suite_test;

namespace {

// Names the suite and its file extension. The last list holds the four broken files that the
// header says must be refused.
const TFileSuite Suite{"xpm",
                       {".xpm"},
                       {"libgd/bug00185_damaged.xpm", "libgd/invalid_color.xpm",
                        "qtbase/corrupt-colors.xpm", "qtbase/corrupt-pixel-count.xpm"}};

// Pixels the sources state (or that their colour tables fix), as 0xAARRGGBB.
struct Known {
  // Matched against the case's Name, so it must be the suite-relative path.
  const char* File;
  int32_t Width, Height;
  // Triples of x, y and the expected 0xAARRGGBB value. An empty list checks only the size.
  std::vector<std::tuple<int32_t, int32_t, uint32_t>> Pixels;
};
// Every suite file that loads must have an entry here, or the lookup assertion in the test below
// fails.
const Known KnownPixels[] = {
    {"libgd/color_name.xpm", 3, 5, {{1, 0, 0xFFF0F8FF}, {0, 2, 0xFFFFFF00}, {0, 4, 0xFFF5DEB3}}},
    {"libgd/bug00166.xpm", 4, 4, {{1, 1, 0xFFAABBCC}, {1, 0, 0xFFDDEEFF}}},
    {"libgd/bug00185.xpm", 4, 4, {{0, 0, 0x00000000}, {3, 0, 0xFFFF00FF}, {1, 0, 0xFFFF0000}}},
    {"libgd/img-ref.xpm", 60, 50, {{0, 0, 0xFFFFFFFF}}},
    // The "c" key wins over "g4", "m" and "g"; names may hold blanks. Row 3's
    // "pale turquoise 5" is no X11 colour: its "g4 black" is taken.
    {"qtbase/namedcolors.xpm",
     8,
     8,
     {{0, 0, 0xFF668B8B}, {0, 1, 0xFFFAFAD2}, {0, 2, 0xFFFFFACD}, {0, 3, 0xFF000000}}},
    {"imagemagick/input.xpm", 70, 46, {}},
    {"pillow/hopper.xpm", 128, 128, {}},
    {"pillow/hopper_bpp2.xpm", 128, 128, {}},
    {"pillow/hopper_rgb.xpm", 128, 128, {}},
};

class XpmFiles : public SuiteFileTest {};

// Files expected to fail stop after the clean-failure check. The others must load and have their
// truncated copies fail cleanly. After that, their size and listed pixels are compared with this
// table.
TEST_P(XpmFiles, LoadOrFailCleanly) {
  const TLoaded r = LoadOrFailCleanly(GetParam());
  if (GetParam().MustFail()) return;
  ASSERT_TRUE(r.Loaded) << r.Error;
  const std::string& name = GetParam().Name;
  ExpectTruncatedCopiesFailCleanly(GetParam().Path());
  const auto known = std::find_if(std::begin(KnownPixels), std::end(KnownPixels),
                                  [&](const Known& k) { return name == k.File; });
  ASSERT_NE(known, std::end(KnownPixels)) << "no expectations for this file";
  const TImageData& image = r.First();
  ASSERT_EQ(image.Width, known->Width);
  ASSERT_EQ(image.Height, known->Height);
  const std::vector<uint32_t> argb = Argb(image);
  for (const auto& [x, y, want] : known->Pixels)
    EXPECT_EQ(argb[y * image.Width + x], want) << "pixel " << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Xpm, XpmFiles, ::testing::ValuesIn(SuiteCases(Suite)), SuiteCaseName);

// Copies the characters as raw bytes, with no terminating zero.
std::vector<uint8_t> Text(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Hex values give each channel an equal share of digits and keep its top two. "#F0A" repeats each
// single digit to FF, 00, AA. "#123456789" splits into 123, 456, 789 and keeps 12, 45, 78.
// "#FFFF8000000F" keeps FF, 80, 00. Both spellings of None load as fully transparent black.
TEST(XpmColours, ValuesNamesAndNone) {
  const struct {
    const char* Value;
    uint32_t Argb;
  } cases[] = {
      {"#F0A", 0xFFFF00AA},
      {"#12ab34", 0xFF12AB34},
      {"#123456789", 0xFF124578},
      {"#FFFF8000000F", 0xFFFF8000},
      {"None", 0x00000000},
      {"none", 0x00000000},
      {"Light Goldenrod Yellow", 0xFFFAFAD2},
      {"DarkSlateGray4", 0xFF528B8B},
      {"grey50", 0xFF7F7F7F},
  };
  for (const auto& c : cases) {
    // A 1 x 1 image with one colour and one character per pixel: colour "a" is defined under key c
    // with the case's value, then used as the single pixel.
    const std::string file = std::string("/* XPM */\nstatic char *x[] = {\n\"1 1 1 1\",\n\"a c ") +
                             c.Value + "\",\n\"a\"};\n";
    imaging::TImageData image;
    std::string error;
    ASSERT_TRUE(LoadFromBytes("xpm", Text(file), image, error)) << c.Value << ": " << error;
    EXPECT_EQ(Argb(image), std::vector<uint32_t>{c.Argb}) << c.Value;
  }
}

// Only a substring of the message is checked. The "no key known" case shows that, when both names
// fail, the error names the c key's value.
TEST(XpmErrors, NameTheCause) {
  const struct {
    const char* Name;
    const char* File;
    const char* Cause;
  } cases[] = {
      {"unknown name", "/* XPM */ {\"1 1 1 1\", \"a c nocolour\", \"a\"};",
       "Unknown colour name \"nocolour\""},
      {"no key known", "/* XPM */ {\"1 1 1 1\", \"a c nocolour m notone\", \"a\"};",
       "Unknown colour name \"nocolour\""},
      {"bad hex", "/* XPM */ {\"1 1 1 1\", \"a c #12345\", \"a\"};",
       "Invalid colour value \"#12345\""},
      {"short row", "/* XPM */ {\"3 1 1 1\", \"a c red\", \"aa\"};",
       "Pixel row 1 has 2 characters instead of 3"},
      {"missing row", "/* XPM */ {\"1 2 1 1\", \"a c red\", \"a\"};",
       "2 pixel rows declared, 1 present"},
      {"stray pixel", "/* XPM */ {\"2 1 1 1\", \"a c red\", \"ab\"};",
       "Pixel 2 of row 1 has no colour"},
      {"negative cpp", "/* XPM */ {\"1 1 1 -2\", \"a c red\", \"a\"};", "characters per pixel -2"},
      {"open string", "/* XPM */ {\"1 1 1 1\", \"a c red", "String 2 is not closed"},
  };
  for (const auto& c : cases) {
    imaging::TImageData image;
    std::string error;
    EXPECT_FALSE(LoadFromBytes("xpm", Text(c.File), image, error)) << c.Name;
    EXPECT_NE(error.find(c.Cause), std::string::npos) << c.Name << ": " << error;
  }
}

// Saved and loaded back: the same colours, transparent pixels as None.
TEST(XpmRoundTrip, KeepsEveryPixel) {
  // Each format and colour count is checked on a 100 x 30 image, whose 3000 pixels are filled
  // below.
  for (TImageFormat format : {fmtIndex8, fmtR8G8B8, fmtX8R8G8B8, fmtA8R8G8B8}) {
    for (int32_t colours : {2, 200, 3000}) {
      SCOPED_TRACE(PixelFormatName(format) + " " + std::to_string(colours));
      imaging::TImageData image;
      ASSERT_TRUE(NewImageData(100, 30, format, image));
      const int32_t bpp = GetFormatInfo(format)->BytesPerPixel;
      for (int32_t i = 0; i < 3000; ++i) {
        // 7919 is prime and shares no factor with 2, 200 or 3000, so i * 7919 mod colours takes
        // every value below colours. With 3000 colours, every pixel is distinct.
        const int32_t v = (i * 7919) % colours;
        uint8_t* p = image.Bits() + i * bpp;
        if (format == fmtIndex8) {
          // Indexed pixels wrap at 256, so the 3000-colour case still uses only the palette's 256
          // entries.
          p[0] = static_cast<uint8_t>(v % 256);
          continue;
        }
        // The three colour bytes are v's low byte, v's high byte and the low byte of v * 3.
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v * 3);
        // Only fmtA8R8G8B8 gets transparent pixels, one value in five. The X8 format stores 255 in
        // its fourth byte.
        if (bpp == 4) p[3] = format == fmtA8R8G8B8 && v % 5 == 0 ? 0 : 255;
      }
      if (image.Palette())
        for (int32_t i = 0; i < 256; ++i)
          image.Palette()[i] = testing_support::Rgba(i, 3 * i, 255 - i, i % 3 ? 255 : 0);
      const std::vector<uint8_t> file = SaveToBytes("xpm", image);
      imaging::TImageData back;
      std::string error;
      ASSERT_TRUE(LoadFromBytes("xpm", file, back, error)) << error;
      // Transparent pixels keep no colour.
      std::vector<uint32_t> want = Argb(image), got = Argb(back);
      // A transparent pixel comes back as 0x00000000 whatever colour it had, so the expectation
      // drops the colour of every alpha-0 pixel.
      for (uint32_t& p : want)
        if ((p >> 24) == 0) p = 0;
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
