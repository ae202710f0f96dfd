// Command-line grammar and the default output folder rule.
#include "engine/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace deskew {
namespace {

// Mirrors the settings globals. Its defaults match ResetSettings, and every case gives
// OutputFolder, because ParseCommandLine fills an empty one from the input's folder.
struct Expected {
  std::string InputPattern;
  std::string OutputFolder;
  int32_t MaxAngle = 10;
  int32_t Threshold = 128;
  bool AutoThreshold = true;
  std::string BackgroundColorText = "000000";
  std::string OutputFormat = "PNG";
  bool SilentMode = false;
};

struct ParseCase {
  const char* Name;
  std::vector<std::string> Args;
  Expected Want;
};

// Lets gtest name a failing case by its Name instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.Name;
}

// ParseCommandLine writes globals, so each case starts from reset settings and leaves them reset.
class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

TEST_P(ParseCommandLineTest, WritesSettings) {
  const ParseCase& c = GetParam();
  // As the table shows, a number after -t fixes the threshold and turns AutoThreshold off, while
  // -t a turns it back on and keeps the number. Any other text, including A, "", "1x", "+-1" or a
  // value past int32, stores -1, and a leading + or - is accepted. -a is stored without a range
  // check. Unknown options, bare "-" included, swallow the next argument, and a trailing option
  // without a value is ignored. The last bare argument, even "", becomes InputPattern. -f
  // upper-cases only ASCII letters, and -c is stored as given.
  ParseCommandLine(c.Args);
  EXPECT_EQ(InputPattern, c.Want.InputPattern);
  EXPECT_EQ(OutputFolder, c.Want.OutputFolder);
  EXPECT_EQ(MaxAngle, c.Want.MaxAngle);
  EXPECT_EQ(Threshold, c.Want.Threshold);
  EXPECT_EQ(AutoThreshold, c.Want.AutoThreshold);
  EXPECT_EQ(BackgroundColorText, c.Want.BackgroundColorText);
  EXPECT_EQ(OutputFormat, c.Want.OutputFormat);
  EXPECT_EQ(SilentMode, c.Want.SilentMode);
}

// clang-format off
const ParseCase ParseCases[] = {
  {"InputAndSilent", {"scan.png", "-s"}, {"scan.png", "out", 10, 128, true, "000000", "PNG", true}},
  {"EveryOption", {"-o", "/done", "-a", "5", "-t", "90", "-f", "gif", "-c", "FFFFFF", "/in/page.jpg"},
   {"/in/page.jpg", "/done", 5, 90, false, "FFFFFF", "GIF", false}},
  {"AutoAfterFixedKeepsThreshold", {"-t", "90", "-t", "a", "x.png"},
   {"x.png", "out", 10, 90, true, "000000", "PNG", false}},
  {"UpperCaseAIsNotAuto", {"-t", "A"}, {"", "out", 10, -1, false, "000000", "PNG", false}},
  {"UnknownOptionConsumesValue", {"-x", "7", "a.jpg"}, {"a.jpg", "out", 10, 128, true, "000000", "PNG", false}},
  {"OtherUnknownOptions", {"-", "b.jpg", "--o", "c", "-O", "d", "-S", "e"},
   {"", "out", 10, 128, true, "000000", "PNG", false}},
  {"LastOptionWithoutValue", {"a.jpg", "-o"}, {"a.jpg", "out", 10, 128, true, "000000", "PNG", false}},
  {"SilentAlone", {"-s"}, {"", "out", 10, 128, true, "000000", "PNG", true}},
  {"LastBareArgumentWins", {"a.jpg", "b.jpg"}, {"b.jpg", "out", 10, 128, true, "000000", "PNG", false}},
  {"EmptyArgumentIsBare", {"a.jpg", ""}, {"", "out", 10, 128, true, "000000", "PNG", false}},
  {"AngleStoredOutOfRange", {"-a", "200"}, {"", "out", 200, 128, true, "000000", "PNG", false}},
  {"NonNumbersGiveMinusOne", {"-a", "1x", "-t", ""}, {"", "out", -1, -1, false, "000000", "PNG", false}},
  {"SignedNumbers", {"-a", "+7", "-t", "-3"}, {"", "out", 7, -3, false, "000000", "PNG", false}},
  {"NumberTooLarge", {"-a", "2147483648", "-t", "+-1"}, {"", "out", -1, -1, false, "000000", "PNG", false}},
  {"OnlyAsciiUpperCased", {"-f", "jpg\xC3\xA9", "-c", "abc"},
   {"", "out", 10, 128, true, "abc", "JPG\xC3\xA9", false}},
  {"DerivedFromInputFolder", {"/scans/page1.tif"},
   {"/scans/page1.tif", "/scans/out", 10, 128, true, "000000", "PNG", false}},
  {"EmptyOutputValueDerives", {"-o", "", "/scans/p.png"},
   {"/scans/p.png", "/scans/out", 10, 128, true, "000000", "PNG", false}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Grammar, ParseCommandLineTest, ::testing::ValuesIn(ParseCases),
                         [](const auto& tc) { return std::string(tc.param.Name); });

// The input's folder part, up to and including its last '/', gets "out" appended, and with no '/'
// the result is plain "out". Wildcards, a doubled leading slash and a trailing slash are kept as
// they stand.
TEST(DefaultOutputFolderTest, FollowsTheFolderOfTheInput) {
  const struct {
    const char* Input;
    const char* Folder;
  } cases[] = {
      {"/scans/page1.tif", "/scans/out"},
      {"/a.jpg", "/out"},
      {"a.jpg", "out"},
      {"", "out"},
      {"sub/dir/*.jpg", "sub/dir/out"},
      {"//a.jpg", "//out"},
      {"/scans/", "/scans/out"},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultOutputFolder(c.Input), c.Folder) << c.Input;
}

// ResetSettings leaves OutputFolder empty rather than "out", because only ParseCommandLine derives
// it.
TEST(ResetSettingsTest, RestoresInitialValues) {
  ParseCommandLine({"-o", "x", "-a", "3", "-t", "4", "-c", "FFFFFF", "-f", "bmp", "-s", "in"});
  ResetSettings();
  EXPECT_EQ(InputPattern, "");
  EXPECT_EQ(OutputFolder, "");
  EXPECT_EQ(MaxAngle, 10);
  EXPECT_EQ(Threshold, 128);
  EXPECT_TRUE(AutoThreshold);
  EXPECT_EQ(BackgroundColorText, "000000");
  EXPECT_EQ(OutputFormat, "PNG");
  EXPECT_FALSE(SilentMode);
}

}  // namespace
}  // namespace deskew
