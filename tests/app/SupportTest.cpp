// Tests of the support routines: paths, numbers, plurals, colour text,
// wildcard matching and listing, and the message-pumping wait.
#include "app/Support.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"

namespace app {
namespace {

// JoinPath puts one delimiter between folder and name unless the folder is empty or already ends
// in one. An empty name still gets the delimiter. On Windows a bare drive such as "C:" is given a
// backslash, so "out" lands at "C:\out".
TEST(SupportPaths, TrailingDelimiterAndJoin) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
#ifdef _WIN32
  // Either delimiter ends a folder; a missing one is a backslash.
  const Case cases[] = {
      {"", "out", "out"},
      {"C:\\", "a.png", "C:\\a.png"},
      {"C:", "out", "C:\\out"},
      {"C:\\scans", "a.png", "C:\\scans\\a.png"},
      {"C:/scans/", "a.png", "C:/scans/a.png"},
      {"\\\\server\\share", "a.png", "\\\\server\\share\\a.png"},
      {"rel/dir", "", "rel/dir\\"},
  };
  // On Windows a forward slash inside the text is not at the end, so "/a" still takes a backslash,
  // while a lone "\" is left as it is.
  EXPECT_EQ(EnsureTrailingPathDelimiter("/a"), "/a\\");
  EXPECT_EQ(EnsureTrailingPathDelimiter("\\"), "\\");
#else
  const Case cases[] = {
      {"", "out", "out"},
      {"/", "a.png", "/a.png"},
      {"/scans", "a.png", "/scans/a.png"},
      {"/scans/", "a.png", "/scans/a.png"},
      {"rel/dir", "", "rel/dir/"},
  };
  EXPECT_EQ(EnsureTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(EnsureTrailingPathDelimiter("a\\"), "a\\/");  // a backslash is a name's character
#endif
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder;
  // An empty folder stays empty on both systems, which is why JoinPath("", "out") gives plain
  // "out".
  EXPECT_EQ(EnsureTrailingPathDelimiter(""), "");
  EXPECT_EQ(EnsureTrailingPathDelimiter("/"), "/");
}

// The folder part keeps its trailing delimiter, so folder part followed by name part gives back
// the whole path in every row. For example "C:" plus "a.jpg" gives "C:a.jpg". On POSIX a backslash
// is no delimiter, so "dir\a.png" is all name.
TEST(SupportPaths, FolderAndNameParts) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"/scans/*.png", "/scans/", "*.png"},
      {"*.png", "", "*.png"},
      {"/a.png", "/", "a.png"},
#ifdef _WIN32
      {"C:\\scans\\p1.tif", "C:\\scans\\", "p1.tif"},
      {"C:\\a.jpg", "C:\\", "a.jpg"},
      {"C:a.jpg", "C:", "a.jpg"},  // the drive's current folder
      {"C:/in\\*.png", "C:/in\\", "*.png"},
      {"\\\\server\\share\\*.tif", "\\\\server\\share\\", "*.tif"},
#else
      {"dir\\a.png", "", "dir\\a.png"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(ExtractNamePart(c.path), c.name) << c.path;
  }
}

// The search does not stop at the last delimiter: in "/a.b/readme" the dot found is the one in the
// folder name, at index 2.
TEST(SupportPaths, LastDotIndexIsOverTheWholeText) {
  EXPECT_EQ(LastDotIndex("/a.b/readme"), 2u);
  EXPECT_EQ(LastDotIndex("readme"), std::string::npos);
  EXPECT_EQ(LastDotIndex("photo.tar.gz"), 9u);
  EXPECT_EQ(LastDotIndex("."), 0u);
  EXPECT_EQ(LastDotIndex(""), std::string::npos);
}

// In the C locale thousands are grouped with commas and the decimal mark is a point. A zero value
// prints as "0" whatever the decimals. A fraction loses its leading zero, so 0.5 with 2 decimals
// is ".50", and 2.25 with 1 decimal rounds up to "2.3".
TEST(SupportFormatNumber, PlainLocale) {
  testing_support::ScopedLocaleEnv locale("C");
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0"},     {0, 3, "0"},      {7, 0, "7"},     {1234567, 0, "1,234,567"},
      {0.5, 2, ".50"}, {2.25, 1, "2.3"}, {-12, 0, "-12"}, {1.005e3, 2, "1,005.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.decimals), c.text) << c.value;
}

TEST(SupportFormatNumber, UserLocaleSeparators) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows takes the separators from the user's regional settings, which a "
                  "test cannot switch as LC_ALL does";
#else
  // newlocale returns a null locale when the name is not installed. The probe is freed at once,
  // and only ScopedLocaleEnv applies the locale to the code under test.
  locale_t probe = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (!probe) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup.sh adds it)";
  freelocale(probe);
  testing_support::ScopedLocaleEnv locale("de_DE.UTF-8");
  // German swaps the marks: a point groups the thousands and a comma starts the decimals, with the
  // leading zero still dropped (",25").
  EXPECT_EQ(FormatNumber(1234567, 0), "1.234.567");
  EXPECT_EQ(FormatNumber(123, 0), "123");
  EXPECT_EQ(FormatNumber(1234.5, 2), "1.234,50");
  EXPECT_EQ(FormatNumber(0.25, 2), ",25");
#endif
}

// Only a count of exactly 1 takes the singular, so 0 and -1 take the plural. The rows show the
// third text both as an ending ("file" plus "s") and as a whole word ("children").
TEST(SupportPluralize, Table) {
  struct Case {
    int count;
    const char* singular;
    const char* plural;
    const char* result;
  };
  const Case cases[] = {
      {1, "", "s", ""},
      {0, "", "s", "s"},
      {2, "", "s", "s"},
      {2, "file", "s", "files"},
      {1, "file", "s", "file"},
      {-1, "file", "s", "files"},
      {2, "child", "children", "children"},
      {1, "child", "children", "child"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Pluralize(c.count, c.singular, c.plural), c.result) << c.count << c.singular;
}

// Spaces around the digits are allowed, and empty, two- and four-digit texts pass. Five or seven
// digits, a non-hex character, a "0x" prefix or a space inside all fail.
TEST(SupportColor, Validity) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"  ff8000 ", true}, {"FF8000", true},  {"", true},         {"AB", true},
      {"ABCD", true},      {"FF800", false},  {"FF80000", false}, {"FF800G", false},
      {"0x00FF", false},   {"FF 800", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidHexColor(c.text), c.valid) << c.text;
}

// The text reads as RRGGBB while the number is $00BBGGRR, so "0000FF" becomes 0x00FF0000.
// ColorToHex writes upper case and drops the top byte, so the round trip holds only for values
// whose top byte is zero.
TEST(SupportColor, ConversionBothWays) {
  EXPECT_EQ(HexToColor("0000FF"), 0x00FF0000u);
  EXPECT_EQ(ColorToHex(0x00FF0000u), "0000FF");
  EXPECT_EQ(HexToColor("ff8000"), 0x000080FFu);
  EXPECT_EQ(ColorToHex(0x000080FFu), "FF8000");
  EXPECT_EQ(ColorToHex(0xAB123456u), "563412");  // top byte ignored
  for (uint32_t c : {0u, 0xFFFFFFu, 0x00010203u, 0x00A0B0C0u})
    EXPECT_EQ(HexToColor(ColorToHex(c)), c);
}

TEST(SupportColor, TextsAcceptedByTheCheckButNotConvertibleRaise) {
  // Empty, two- and four-digit texts and a leading space pass IsValidHexColor, yet HexToColor
  // refuses them with EConvertError. "GG0000" fails both.
  for (const char* text : {"", "AB", "ABCD", " FF8000", "GG0000"}) {
    EXPECT_THROW(HexToColor(text), EConvertError) << text;
  }
  // The error names its class and quotes the offending text in its message.
  try {
    HexToColor("AB");
    FAIL() << "no error raised";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.ClassName(), "EConvertError");
    EXPECT_NE(std::string(e.what()).find("AB"), std::string::npos);
  }
}

// Matching ignores case. "*" takes any run, including an empty one, and "?" takes exactly one
// character. "*.*" also matches a name with no dot, a leading dot is an ordinary character, and an
// empty name cannot match "?".
TEST(SupportMatching, MaskTable) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  const Case cases[] = {
      {"page.png", "*.png", true},
      {"PAGE.PNG", "*.png", true},
      {"page.png", "*.PNG", true},
      {"page.pngx", "*.png", false},
      {"a.png", "?.png", true},
      {"ab.png", "?.png", false},
      {"README", "*.*", true},
      {"README", "*", true},
      {"README", "*.png", false},
      {".hidden.png", "*.png", true},
      {"page.png", "page.png", true},
      {"Page.Png", "page.png", true},
      {"page1.png", "page?.png", true},
      {"x", "**?**", true},
      {"", "?", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

// The folders named like files check that a folder is listed with IsFolder set rather than counted
// as a file, and that the search does not descend into "only".
TEST(SupportMatching, ListFiles) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir.Path() / "b.png", "x");
  testing_support::WriteBytes(dir.Path() / "A.PNG", "x");
  testing_support::WriteBytes(dir.Path() / ".hidden.png", "x");
  testing_support::WriteBytes(dir.Path() / "notes.txt", "x");
  std::filesystem::create_directory(dir.Path() / "folder.png");
  std::filesystem::create_directory(dir.Path() / "only");
  std::filesystem::create_directory(dir.Path() / "only" / "sub.png");
  // A forward slash separates folders on both systems, so one base serves both.
  const std::string base = dir.Path().string() + "/";

  // Files matching (folders apart), and whether the search found anything.
  const struct {
    const char* Pattern;
    int64_t Files;
    bool Found;
  } cases[] = {
      {"*.png", 3, true},
      {"*.*", 4, true},
      {"a.png", 1, true},
      {"*.gif", 0, false},
      {"missing/*.png", 0, false},
      {"only/*.png", 0, true},  // folders only
      {"", 0, false},           // no name part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern);
    // found starts out opposite to the expected value, so each row proves that ListMatchingEntries
    // sets it in both directions.
    bool found = !c.Found;
    const auto listed = ListMatchingEntries(base + c.Pattern, &found);
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const TMatchEntry& e) { return !e.IsFolder; }),
              c.Files);
  }

  bool found = false;
  const auto entries = ListMatchingEntries(base + "*.png", &found);
  EXPECT_TRUE(found);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.Name + (e.IsFolder ? "/" : ""));
  // Folders appear among the files, marked here by the added slash. The listing comes back ordered
  // by name, and hidden names are included.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.png", "A.PNG", "b.png", "folder.png/"}));
}

TEST(SupportWait, PumpsUntilTheTimeIsUp) {
  int pumps = 0;
  const auto start = std::chrono::steady_clock::now();
  // The pump is called again and again until at least the given milliseconds have passed.
  WaitWithMessages(30, [&] { ++pumps; });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  EXPECT_GT(pumps, 1);
  pumps = 0;
  // With no time to wait the pump still runs once, so pending messages are handled even on a zero
  // wait.
  WaitWithMessages(0, [&] { ++pumps; });
  EXPECT_GE(pumps, 1);  // the pump runs at least once
}

#ifdef _WIN32
TEST(SupportDocuments, ReadsTheXdgEntry) {
  GTEST_SKIP() << "the XDG settings are the Linux desktop's; Windows asks its shell (below)";
}

TEST(SupportDocuments, TheShellNamesAnExistingFolder) {
  const std::string folder = GetDocumentsFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::is_directory(imaging::platform::ToPath(folder))) << folder;
}
#else
// Comment lines are skipped and "$HOME" in the entry is expanded from the environment. With no
// XDG_DOCUMENTS_DIR entry the home folder itself is returned.
TEST(SupportDocuments, ReadsTheXdgEntry) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir.Path() / "user-dirs.dirs",
                              "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  testing_support::EnvScope home("HOME", "/home/tester");
  testing_support::EnvScope config("XDG_CONFIG_HOME", dir.Path().string().c_str());
  EXPECT_EQ(GetDocumentsFolder(), "/home/tester/Papers");
  testing_support::WriteBytes(dir.Path() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  EXPECT_EQ(GetDocumentsFolder(), "/home/tester");
}
#endif

// The detector's values are means of twenty 0.1-degree steps, so they sit
// on a 0.005 grid up to binary rounding in either direction.
TEST(SupportConsoleAngle, ThreeDecimalsAtMost) {
  struct Case {
    double angle;
    const char* text;
  };
  // Values are rounded to three decimals with trailing zeros dropped. 3.7049999999999996 still
  // gives "3.705", while 0.0004999 gives "0", as do -0.0 and -0.0004, with no minus sign.
  // 0.0005001 gives "0.001".
  const Case cases[] = {
      {0.0400000000000003, "0.04"},
      {-5.0200000000000005, "-5.02"},
      {3.7049999999999996, "3.705"},
      {3.705, "3.705"},
      {-0.005, "-0.005"},
      {10, "10"},
      {-89.9, "-89.9"},
      {0.1 + 0.2, "0.3"},
      {0.0, "0"},
      {-0.0, "0"},
      {-0.0004, "0"},
      {0.0004999, "0"},
      {0.0005001, "0.001"},
      {1e300, nullptr},
      {std::nan(""), "nan"},
      {-HUGE_VAL, "-inf"},
  };
  for (const Case& c : cases) {
    const std::string text = FormatConsoleAngle(c.angle);
    // A null text marks 1e300, which is written in full fixed notation. Only its first digits and
    // its length of 301 characters are checked, since the double nearest 10^300 is not exact.
    if (c.text == nullptr) {
      EXPECT_EQ(text.substr(0, 4), "1000") << c.angle;
      EXPECT_EQ(text.size(), 301u) << c.angle;
    } else {
      EXPECT_EQ(text, c.text) << c.angle;
    }
  }
}

// A comma locale for the program's numbers leaves the console's angle alone.
TEST(SupportConsoleAngle, PointWhateverTheLocale) {
  // The name is copied because the pointer setlocale returns may be overwritten by the next call,
  // and it is needed to restore the locale afterwards.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup.sh adds it)";
  const std::string text = FormatConsoleAngle(-1.25);
  // The locale is restored before the check, so a failing expectation cannot leave a comma locale
  // for later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "-1.25");
}

}  // namespace
}  // namespace app
