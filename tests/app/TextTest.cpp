// Tests of the plain text helpers: trimming and ASCII upper case.
#include "app/Text.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(Text, TrimTakesWhiteSpaceFromBothEndsOnly) {
  EXPECT_EQ(TrimText(" \t\r\n\v\fa b\t "), "a b");
  EXPECT_EQ(TrimText("ab"), "ab");
  EXPECT_EQ(TrimText(" \t "), "");
  EXPECT_EQ(TrimText(""), "");
}

TEST(Text, UpperCaseTurnsAsciiLettersAlone) {
  EXPECT_EQ(UpperCaseText("page_01.Png"), "PAGE_01.PNG");
  // The bytes of "ä" stay as they are, whatever the locale.
  EXPECT_EQ(UpperCaseText("\xC3\xA4z"), "\xC3\xA4Z");
  EXPECT_EQ(UpperCaseText(""), "");
}

}  // namespace
}  // namespace app
