// File-name masks: one matcher serves the formats' name test and the run's
// file patterns, so one table holds the cases of both.
#include "imaging/files/FileMask.h"

#include <gtest/gtest.h>

namespace imaging {
namespace {

TEST(FileMask, TableOfBothCallers) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  const Case cases[] = {
      // A format's masks ("*.ext") against the names the registry tests.
      {"scan.png", "*.png", true},
      {"SCAN.PNG", "*.png", true},
      {"scan.png.bak", "*.png", false},
      {".png", "*.png", true},
      {"scan.jpeg", "*.jpg", false},
      {"\xC3\x84rger.PNG", "*.png", true},
      // The run's patterns as the user types them.
      {"page.png", "*.png", true},
      {"PAGE.PNG", "*.png", true},
      {"page.png", "*.PNG", true},
      {"page.pngx", "*.png", false},
      {"a.png", "?.png", true},
      {"ab.png", "?.png", false},
      {"README", "*.*", true},
      {"README", "*", true},
      {"README", "*.png", false},
      {"READ.ME", "*.", false},
      {".hidden.png", "*.png", true},
      {"page.png", "page.png", true},
      {"Page.Png", "page.png", true},
      {"page1.png", "page?.png", true},
      {"x", "**?**", true},
      // Stars and backtracking.
      {"scan.bmp", "s?an.*", true},
      {"sn.bmp", "s?an.*", false},
      {"banana", "**a*", true},
      {"banana", "*a", true},
      {"banana", "*n", false},
      {"aXXbYYc", "a*b*c", true},
      {"aXXbYYcd", "a*b*c", false},
      {"abc", "abc*", true},
      {"abc", "abc?d", false},
      {"", "x", false},
      // `?` takes exactly one character, also at the end of the mask.
      {"abc", "abc??", false},
      {"abc12", "abc??", true},
      {"", "?", false},
      // An empty mask takes the empty name alone.
      {"anything", "", false},
      {"", "", true},
      // A star of the mask is a wildcard even against a star in the name.
      {"*x.png", "*.png", true},
      {"a*b", "a*b", true},
      // Only ASCII letters fold: the two bytes of a UTF-8 "Ä" and "ä" differ.
      {"\xC3\xA4.png", "\xC3\x84.png", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " vs " << c.mask;
}

}  // namespace
}  // namespace imaging
