// Tests of the colour text: which texts are colours, and RRGGBB both ways.
#include "app/ColorText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace app {
namespace {

TEST(ColorText, Validity) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"  ff8000 ", true}, {"FF8000", true},  {"", true},         {"AB", true},
      {"ABCD", true},      {"FF800", false},  {"FF80000", false}, {"FF800G", false},
      {"0x00FF", false},   {"FF 800", false},
  };
  // Empty text and two or four digits pass, and so do surrounding spaces; five or seven digits, a
  // non-hex digit, a "0x" prefix and an inner space fail.
  for (const Case& c : cases) EXPECT_EQ(IsValidHexColor(c.text), c.valid) << c.text;
}

TEST(ColorText, ConversionBothWays) {
  // The text reads RRGGBB but the value holds bytes as 0x00BBGGRR, so the blue FF of "0000FF"
  // lands in bits 16 to 23.
  EXPECT_EQ(HexToColor("0000FF"), 0x00FF0000u);
  EXPECT_EQ(ColorToHex(0x00FF0000u), "0000FF");
  EXPECT_EQ(HexToColor("ff8000"), 0x000080FFu);
  EXPECT_EQ(ColorToHex(0x000080FFu), "FF8000");
  EXPECT_EQ(ColorToHex(0xAB123456u), "563412");  // top byte ignored
  for (uint32_t c : {0u, 0xFFFFFFu, 0x00010203u, 0x00A0B0C0u})
    EXPECT_EQ(HexToColor(ColorToHex(c)), c);
}

TEST(ColorText, TextsAcceptedByTheCheckButNotConvertibleRaise) {
  // Each text here passes or is outside the validity check, but conversion needs exactly six hex
  // digits with no spaces.
  for (const char* text : {"", "AB", "ABCD", " FF8000", "GG0000"}) {
    EXPECT_THROW(HexToColor(text), EConvertError) << text;
  }
  try {
    HexToColor("AB");
    FAIL() << "no error raised";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.ClassName(), "EConvertError");
    // The message quotes the text that was refused.
    EXPECT_NE(std::string(e.what()).find("AB"), std::string::npos);
  }
}

}  // namespace
}  // namespace app
