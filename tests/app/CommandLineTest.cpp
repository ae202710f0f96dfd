// The one argument grammar, read as the window reads it and as the console
// does: one table of command lines with what each program makes of them,
// the console's refusals, the page options, and the output folder rules.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace app {
namespace {

// What a program makes of a command line, built by chained calls from the
// defaults. An error names the option the console complains about; the
// other fields are not looked at then.
class TWant {
 public:
  // Each setter replaces its field and returns the same object, so a whole expectation is built in
  // one chained expression starting from W(), Inputs() or Refused().
  TWant& In(std::vector<std::string> inputs) {
    FInputs = std::move(inputs);
    return *this;
  }
  TWant& Out(std::string folder) {
    FOutput = std::move(folder);
    return *this;
  }
  TWant& Angle(int32_t angle) {
    FAngle = angle;
    return *this;
  }
  // Takes the number and the automatic flag together because the two move apart: in
  // AutoAfterFixedKeepsThreshold, "-t 90 -t a" leaves 90 in place and only turns automatic back
  // on, while a number alone turns automatic off.
  TWant& Threshold(int32_t threshold, bool automatic) {
    FThreshold = threshold;
    FAuto = automatic;
    return *this;
  }
  TWant& Color(std::string color) {
    FColor = std::move(color);
    return *this;
  }
  TWant& Format(std::string format) {
    FFormat = std::move(format);
    return *this;
  }
  TWant& Silent() {
    FSilent = true;
    return *this;
  }
  // Setting an error makes Check ignore every other field, so Refused() needs nothing chained
  // after it.
  TWant& Error(std::string option) {
    FError = std::move(option);
    return *this;
  }

  // An expected error only has to appear somewhere in the parser's error text, so Refused("-a") in
  // NumberTooLarge passes whatever the message says after the option name. With no error expected,
  // the error text must be empty and all eight compared fields must match. Fields outside these,
  // such as workers, quiet or JPEG quality, are checked by the separate tests further down.
  void Check(const TCommandLine& line) const {
    if (!FError.empty()) {
      EXPECT_NE(line.Error.find(FError), std::string::npos) << line.Error;
      return;
    }
    EXPECT_EQ(line.Error, "");
    EXPECT_EQ(line.Job.Patterns, FInputs);
    EXPECT_EQ(line.Job.OutputFolder, FOutput);
    EXPECT_EQ(line.Job.Params.MaxAngle, FAngle);
    EXPECT_EQ(line.Job.Params.Threshold, FThreshold);
    EXPECT_EQ(line.Job.Params.AutoThreshold, FAuto);
    EXPECT_EQ(line.ColorText, FColor);
    EXPECT_EQ(line.Job.OutputFormat, FFormat);
    EXPECT_EQ(line.Silent, FSilent);
  }

 private:
  // The defaults describe a line that has arguments but no options. NoArgumentsKeepTheDefaults
  // shows that the empty list differs from this only in the output folder.
  std::vector<std::string> FInputs;
  // A list without any input, as in SilentAlone, still expects "out", which is what
  // DefaultOutputFolder gives for an empty input. Only an empty argument list keeps the folder
  // empty.
  std::string FOutput = "out";
  // Angle 10, threshold 128 and automatic on are the same values NoArgumentsKeepTheDefaults reads
  // back.
  int32_t FAngle = 10;
  int32_t FThreshold = 128;
  bool FAuto = true;
  std::string FColor = "000000";
  std::string FFormat = "PNG";
  bool FSilent = false;
  // Empty means the line is expected to parse without complaint.
  std::string FError;
};

// Expectation for a line with no inputs and every default.
TWant W() {
  return TWant();
}

TWant Inputs(std::vector<std::string> inputs) {
  return TWant().In(std::move(inputs));
}

// Used only in the console column: in the table the window never refuses a line. It reads what it
// can, so "-t A" leaves the threshold at -1 with automatic off.
TWant Refused(const char* option) {
  return TWant().Error(option);
}

// One command line with what each grammar should make of it. Name becomes the test's name through
// the instantiation's lambda, so it may hold only letters, digits and underscores, as gtest
// requires.
struct TCase {
  const char* Name;
  std::vector<std::string> Args;
  TWant Window;
  TWant Console;
};

// gtest prints a parameter with this overload when a case fails, so a failure shows the case's
// name rather than a dump of the struct's bytes.
void PrintTo(const TCase& c, std::ostream* os) {
  *os << c.Name;
}

class GrammarTest : public ::testing::TestWithParam<TCase> {};

// Both grammars parse the same arguments independently; the scoped traces mark which of the two a
// failed expectation belongs to.
TEST_P(GrammarTest, WindowAndConsole) {
  const TCase& c = GetParam();
  {
    SCOPED_TRACE("window");
    c.Window.Check(ParseCommandLine(c.Args, TGrammar::Window));
  }
  {
    SCOPED_TRACE("console");
    c.Console.Check(ParseCommandLine(c.Args, TGrammar::Console));
  }
}

// clang-format off
const TCase Cases[] = {
  {"InputAndSilent", {"scan.png", "-s"}, Inputs({"scan.png"}).Silent(), Inputs({"scan.png"}).Silent()},
  {"EveryOption", {"-o", "/done", "-a", "5", "-t", "90", "-f", "gif", "-c", "FFFFFF", "/in/page.jpg"},
   Inputs({"/in/page.jpg"}).Out("/done").Angle(5).Threshold(90, false).Format("GIF").Color("FFFFFF"),
   Inputs({"/in/page.jpg"}).Out("/done").Angle(5).Threshold(90, false).Format("GIF").Color("FFFFFF")},
  {"AutoAfterFixedKeepsThreshold", {"-t", "90", "-t", "a", "x.png"},
   Inputs({"x.png"}).Threshold(90, true), Inputs({"x.png"}).Threshold(90, true)},
  {"UpperCaseAIsNotAuto", {"-t", "A"}, W().Threshold(-1, false), Refused("-t: \"A\"")},
  {"UnknownOptionConsumesValue", {"-x", "7", "a.jpg"}, Inputs({"a.jpg"}), Refused("unknown option \"-x\"")},
  {"OtherUnknownOptions", {"-", "b.jpg", "--o", "c", "-O", "d", "-S", "e"}, W(), Refused("unknown option \"-\"")},
  {"LastOptionWithoutValue", {"a.jpg", "-o"}, Inputs({"a.jpg"}), Refused("-o: a value is missing")},
  {"SilentAlone", {"-s"}, W().Silent(), W().Silent()},
  {"BareArguments", {"a.jpg", "b.jpg"}, Inputs({"b.jpg"}), Inputs({"a.jpg", "b.jpg"})},
  {"EmptyArgumentIsBare", {"a.jpg", ""}, Inputs({""}), Inputs({"a.jpg", ""})},
  {"AngleOutOfRange", {"-a", "200"}, W().Angle(200), Refused("-a: \"200\"")},
  {"AngleZero", {"-a", "0"}, W().Angle(0), Refused("-a: \"0\"")},
  {"NonNumbers", {"-a", "1x", "-t", ""}, W().Angle(-1).Threshold(-1, false), Refused("-a: \"1x\"")},
  {"AngleNotANumber", {"-a", "abc", "x.png"}, Inputs({"x.png"}).Angle(-1), Refused("-a: \"abc\"")},
  {"SignedNumbers", {"-a", "+7", "-t", "-3"}, W().Angle(7).Threshold(-3, false), Refused("-t: \"-3\"")},
  {"ThresholdOutOfRange", {"-t", "999", "x.png"}, Inputs({"x.png"}).Threshold(999, false), Refused("-t: \"999\"")},
  {"ThresholdNotANumber", {"-t", "x", "x.png"}, Inputs({"x.png"}).Threshold(-1, false), Refused("-t: \"x\"")},
  {"NumberTooLarge", {"-a", "2147483648", "-t", "+-1"}, W().Angle(-1).Threshold(-1, false), Refused("-a")},
  {"OnlyAsciiUpperCased", {"-f", "jpg\xC3\xA9", "-c", "abc"}, W().Color("abc").Format("JPG\xC3\xA9"),
   Refused("-f: \"jpg\xC3\xA9\" is not an output format")},
  {"FormatNames", {"-f", "tiff", "x.png"}, Inputs({"x.png"}).Format("TIFF"), Inputs({"x.png"}).Format("TIF")},
  // The window takes any name (its control falls back to PNG); the console
  // refuses one it cannot write, whichever -f it is.
  {"LastFormatWins", {"-f", "pgm", "-f", "jpeg", "x.png"}, Inputs({"x.png"}).Format("JPEG"),
   Refused("-f: \"jpeg\"")},
  {"UnknownFormatThenAKnownOne", {"-f", "xyz", "-f", "bmp", "x.png"}, Inputs({"x.png"}).Format("BMP"),
   Refused("-f: \"xyz\"")},
  {"DerivedFromInputFolder", {"/scans/page1.tif"}, Inputs({"/scans/page1.tif"}).Out("/scans/out"),
   Inputs({"/scans/page1.tif"}).Out("/scans/out")},
  {"EmptyOutputValueDerives", {"-o", "", "/scans/p.png"}, Inputs({"/scans/p.png"}).Out("/scans/out"),
   Inputs({"/scans/p.png"}).Out("/scans/out")},
  // The console takes a relative folder from the current one.
  {"BareOutputBesideInput", {"-o", "res", "/scans/p.png"}, Inputs({"/scans/p.png"}).Out("/scans/res"),
   Inputs({"/scans/p.png"}).Out("res")},
  {"RelativeOutputWithAFolderPart", {"-o", "a/res", "/scans/p.png"}, Inputs({"/scans/p.png"}).Out("a/res"),
   Inputs({"/scans/p.png"}).Out("a/res")},
  {"BareOutputWithoutInput", {"-o", "res"}, W().Out("res"), W().Out("res")},
  {"MisspeltOption", {"--reprot", "a.png", "b.png"}, Inputs({"b.png"}), Refused("unknown option \"--reprot\"")},
  // The window knows the page options too; -j stays the console's.
  {"PageOptionInTheWindow", {"--smooth", "a.png"}, Inputs({"a.png"}), Inputs({"a.png"})},
  {"JobsInTheWindow", {"-j", "2", "a.png"}, Inputs({"a.png"}), Inputs({"a.png"})},
  {"BadJobs", {"-j", "abc", "a.png"}, Inputs({"a.png"}), Refused("-j: \"abc\"")},
  {"NegativeJobs", {"--jobs", "-1", "a.png"}, Inputs({"a.png"}), Refused("--jobs: \"-1\"")},
  {"FlagWithAValue", {"--smooth=1", "a.png"}, Inputs({"a.png"}), Refused("--smooth: takes no value")},
  // --orient is a flag in both: the window does not take the input for its value.
  {"OrientIsAFlag", {"--orient", "a.png"}, Inputs({"a.png"}), Inputs({"a.png"})},
  {"OrientWithAValue", {"--orient=1", "a.png"}, Inputs({"a.png"}), Refused("--orient: takes no value")},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLines, GrammarTest, ::testing::ValuesIn(Cases),
                         [](const auto& tc) { return std::string(tc.param.Name); });

// An empty argument list gives the same job in both grammars, including a JPEG quality of 90 that
// TWant does not check.
TEST(CommandLineTest, NoArgumentsKeepTheDefaults) {
  for (TGrammar grammar : {TGrammar::Window, TGrammar::Console}) {
    const TCommandLine line = ParseCommandLine({}, grammar);
    EXPECT_TRUE(line.Job.Patterns.empty());
    EXPECT_EQ(line.Job.OutputFolder, "");  // no default without arguments
    EXPECT_EQ(line.Job.Params.MaxAngle, 10);
    EXPECT_EQ(line.Job.Params.Threshold, 128);
    EXPECT_TRUE(line.Job.Params.AutoThreshold);
    EXPECT_EQ(line.ColorText, "000000");
    EXPECT_EQ(line.Job.OutputFormat, "PNG");
    EXPECT_FALSE(line.Silent);
    EXPECT_EQ(line.Job.JpegQuality, 90);
  }
}

// The flags take no value; the numbers take "--name value" or "--name=value".
TEST(CommandLineTest, ConsolePageOptionsAndWorkers) {
  // Inputs may sit between options. A value beginning with "-", such as the -1.25 after --angle,
  // is taken as that option's value, not as an option.
  const TCommandLine p = ParseCommandLine(
      {"--smooth", "a.png", "-n", "--keep-size", "--keep-dpi", "--min-confidence=0.2",
       "--min-angle", "0.5", "--angle", "-1.25", "--jpeg-quality", "75", "-j", "3", "b.png"},
      TGrammar::Console);
  EXPECT_EQ(p.Error, "");
  EXPECT_EQ(p.Job.Patterns, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_TRUE(p.Job.Params.Smooth && p.Job.Params.DetectOnly && p.Job.Params.KeepSize &&
              p.Job.KeepResolution);
  EXPECT_EQ(p.Job.Params.MinConfidence, 0.2);
  EXPECT_EQ(p.Job.Params.MinAngle, 0.5);
  ASSERT_TRUE(p.Job.Params.FixedAngle.has_value());
  EXPECT_EQ(*p.Job.Params.FixedAngle, -1.25);
  EXPECT_EQ(p.Job.JpegQuality, 75);
  EXPECT_EQ(p.Job.Workers, 3);
  // Zero workers is accepted; it is also the value the default holds, as shown below.
  EXPECT_EQ(ParseCommandLine({"--jobs=0", "a.png"}, TGrammar::Console).Job.Workers, 0);

  const TCommandLine defaults = ParseCommandLine({"a.png"}, TGrammar::Console);
  EXPECT_EQ(defaults.Error, "");
  EXPECT_FALSE(defaults.Job.Params.Smooth || defaults.Job.Params.DetectOnly ||
               defaults.Job.Params.KeepSize || defaults.Job.KeepResolution);
  EXPECT_FALSE(defaults.Job.Params.FixedAngle.has_value());
  EXPECT_EQ(defaults.Job.Params.MinConfidence, 0);
  EXPECT_EQ(defaults.Job.Params.MinAngle, 0);
  EXPECT_EQ(defaults.Job.JpegQuality, 90);
  EXPECT_EQ(defaults.Job.Workers, 0) << "every online processor";
  EXPECT_FALSE(defaults.Job.Params.Orient);
  // --orient is read after the input as well as before it, in both grammars.
  for (TGrammar grammar : {TGrammar::Window, TGrammar::Console})
    EXPECT_TRUE(ParseCommandLine({"a.png", "--orient"}, grammar).Job.Params.Orient);
  // The window's job keeps one worker unless the window says otherwise.
  EXPECT_EQ(ParseCommandLine({"a.png"}, TGrammar::Window).Job.Workers, 1);
}

// -c auto asks for the paper's colour in both grammars and leaves the colour
// text alone; a later colour takes it back. --precise is a flag in both.
TEST(CommandLineTest, PaperColourAndPrecise) {
  // Each row gives the -c values and what must come out: whether the paper's colour is asked for,
  // and which colour text is kept.
  const struct {
    std::vector<std::string> Args;
    bool Paper;
    const char* Color;
  } cases[] = {
      {{"-c", "auto", "a.png"}, true, "000000"},
      {{"-c", " AUTO ", "a.png"}, true, "000000"},
      {{"-c", "FF0000", "-c", "Auto", "a.png"}, true, "FF0000"},
      {{"-c", "auto", "-c", "00FF00", "a.png"}, false, "00FF00"},
      {{"-c", "automatic", "a.png"}, false, "automatic"},
  };
  // The rows show four things. "auto" is matched ignoring case and surrounding spaces, but only as
  // the whole word, so "automatic" stays a colour text. The last -c decides. A later auto keeps
  // FF0000 as the text, and a later colour clears the paper flag.
  for (TGrammar grammar : {TGrammar::Window, TGrammar::Console})
    for (const auto& c : cases) {
      const TCommandLine p = ParseCommandLine(c.Args, grammar);
      // Each row is labelled by its first -c value.
      SCOPED_TRACE(c.Args[1]);
      EXPECT_EQ(p.Error, "");
      EXPECT_EQ(p.Job.Params.PaperBackground, c.Paper);
      EXPECT_EQ(p.ColorText, c.Color);
    }
  // --precise must not take a.png as its value, so the job's only pattern is still a.png.
  for (TGrammar grammar : {TGrammar::Window, TGrammar::Console}) {
    EXPECT_FALSE(ParseCommandLine({"a.png"}, grammar).Job.Params.Precise);
    const TCommandLine p = ParseCommandLine({"--precise", "a.png"}, grammar);
    EXPECT_TRUE(p.Job.Params.Precise);
    EXPECT_EQ(p.Job.Patterns, std::vector<std::string>{"a.png"});
  }
}

// The archive options: console only; a recursive run without -o keeps the
// output folder empty ("out" in every folder), the window skips them.
TEST(CommandLineTest, ArchiveOptions) {
  // Each row lists the arguments, the four flags expected and the output folder. -k and -q are the
  // short names of --keep-going and --quiet.
  const struct {
    std::vector<std::string> Args;
    bool Recursive, SkipExisting, KeepGoing, Quiet;
    const char* OutputFolder;
  } cases[] = {
      {{"-r", "scans"}, true, false, false, false, ""},
      {{"--recursive", "-o", "/o", "scans"}, true, false, false, false, "/o"},
      {{"--skip-existing", "-k", "-q", "s/a.png"}, false, true, true, true, "s/out"},
      {{"--keep-going", "--quiet", "s/a.png"}, false, false, true, true, "s/out"},
  };
  // A folder input with -r keeps the output folder empty unless -o gives one, while a file input
  // gets the usual derived s/out.
  for (const auto& c : cases) {
    const TCommandLine p = ParseCommandLine(c.Args, TGrammar::Console);
    SCOPED_TRACE(c.Args.front());
    EXPECT_EQ(p.Error, "");
    EXPECT_EQ(p.Job.Recursive, c.Recursive);
    EXPECT_EQ(p.Job.SkipExisting, c.SkipExisting);
    EXPECT_EQ(p.Job.KeepGoing, c.KeepGoing);
    EXPECT_EQ(p.Quiet, c.Quiet);
    EXPECT_EQ(p.Job.OutputFolder, c.OutputFolder);
  }
  // A flag given a value is refused with exactly this text.
  EXPECT_EQ(ParseCommandLine({"--quiet=1", "a.png"}, TGrammar::Console).Error,
            "--quiet: takes no value");
  // The window knows none of them: each swallows the argument after it.
  const TCommandLine window = ParseCommandLine({"-r", "x.png", "a.png"}, TGrammar::Window);
  EXPECT_FALSE(window.Job.Recursive);
  EXPECT_EQ(window.Job.Patterns, std::vector<std::string>{"a.png"});
}

TEST(CommandLineTest, ConsoleRefusesBadValuesNamingTheOption) {
  const struct {
    std::vector<std::string> Args;
    const char* Error;
  } cases[] = {
      {{"--min-confidence", "abc"}, "--min-confidence: \"abc\" is not a number from 0 to 1"},
      {{"--min-confidence", "1.5"}, "--min-confidence: \"1.5\""},
      {{"--min-confidence=-0.1"}, "--min-confidence: \"-0.1\""},
      {{"--min-angle", "-1"}, "--min-angle: \"-1\""},
      {{"--angle", "95"}, "--angle: \"95\""},
      {{"--angle", "2,5"}, "--angle: \"2,5\""},
      {{"--jpeg-quality", "0"}, "--jpeg-quality: \"0\" is not a whole number from 1 to 100"},
      {{"--jpeg-quality", "90.5"}, "--jpeg-quality: \"90.5\""},
      {{"--min-angle"}, "--min-angle: a value is missing"},
      {{"-a", "89.5"}, "-a: \"89.5\" is not a whole number from 1 to 89"},
      {{"-t", "256"}, "-t: \"256\" is not a whole number from 0 to 255 or a"},
      {{"-j", "1.5"}, "-j: \"1.5\""},
      // The first complaint is the one reported.
      {{"-a", "0", "-t", "x"}, "-a: \"0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.front());
    // Each row follows a leading p.png. A lone option such as --min-angle is therefore the last
    // argument and has no value to take.
    std::vector<std::string> args = {"p.png"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const std::string error = ParseCommandLine(args, TGrammar::Console).Error;
    // rfind at position 0 checks that the error starts with the expected text. This is stricter
    // than TWant's search anywhere in the text.
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
  }
}

// In the console, --help, -h and --version take effect wherever they stand: in the place of -o's
// value and after an unknown option.
TEST(CommandLineTest, HelpAndVersionAnywhere) {
  EXPECT_TRUE(ParseCommandLine({"-o", "--help"}, TGrammar::Console).ShowHelp);
  EXPECT_TRUE(ParseCommandLine({"--reprot", "-h"}, TGrammar::Console).ShowHelp);
  EXPECT_TRUE(ParseCommandLine({"a.png", "--version"}, TGrammar::Console).ShowVersion);
  const TCommandLine window = ParseCommandLine({"--help", "a.png"}, TGrammar::Window);
  EXPECT_FALSE(window.ShowHelp);
  EXPECT_TRUE(window.Job.Patterns.empty())
      << "the window skips a.png as the unknown option's value";
  // The window's -o takes --help as its folder, where the console would show help instead.
  EXPECT_EQ(ParseCommandLine({"-o", "--help"}, TGrammar::Window).Job.OutputFolder, "--help");
}

TEST(CommandLineTest, DefaultOutputFolderFollowsTheInput) {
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

// A folder without any slash goes into the input's folder. An absolute folder, one with a folder
// part, or any folder paired with an input that has no folder is returned as given. The window's
// column in the table matches this, while the console keeps "res" relative to the current folder.
TEST(CommandLineTest, ABareOutputFolderGoesBesideTheInput) {
  EXPECT_EQ(CompleteOutputFolder("out", "/scans/a.png"), "/scans/out");
  EXPECT_EQ(CompleteOutputFolder("out", "a.png"), "out");
  EXPECT_EQ(CompleteOutputFolder("out", ""), "out");
  EXPECT_EQ(CompleteOutputFolder("", ""), "");
  EXPECT_EQ(CompleteOutputFolder("/done", "/scans/a.png"), "/done");
  EXPECT_EQ(CompleteOutputFolder("sub/res", "/scans/a.png"), "sub/res");
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The window reads the page options with the console's spellings; a value
// the console would refuse leaves the option off and is consumed with it.
TEST(CommandLineTest, WindowReadsThePageOptionsAsTheConsoleDoes) {
  // The page options of ConsolePageOptionsAndWorkers, plus -s, given to both grammars.
  const std::vector<std::string> args{
      "--smooth",       "--keep-size", "--keep-dpi", "--min-confidence=0.2",
      "--min-angle",    "0.5",         "--angle",    "-1.25",
      "--jpeg-quality", "75",          "-s",         "a.png"};
  const TCommandLine window = ParseCommandLine(args, TGrammar::Window);
  const TCommandLine console = ParseCommandLine(args, TGrammar::Console);
  // The console must accept the line, so any difference found below lies in the window's reading.
  ASSERT_EQ(console.Error, "");
  for (const TCommandLine* line : {&window, &console}) {
    EXPECT_EQ(line->Job.Patterns, (std::vector<std::string>{"a.png"}));
    EXPECT_TRUE(line->Job.Params.Smooth && line->Job.Params.KeepSize && line->Job.KeepResolution);
    EXPECT_EQ(line->Job.Params.MinConfidence, 0.2);
    EXPECT_EQ(line->Job.Params.MinAngle, 0.5);
    EXPECT_EQ(line->Job.Params.FixedAngle, std::optional<double>(-1.25));
    EXPECT_EQ(line->Job.JpegQuality, 75);
    EXPECT_TRUE(line->Silent);
  }

  // The line mixes the separate and the = form. Either way the refused value goes with its option,
  // which leaves b.png as the only input and the defaults of 0, 90 and no fixed angle.
  const TCommandLine bad = ParseCommandLine(
      {"--min-confidence", "x", "--jpeg-quality=0", "--angle", "95", "b.png"}, TGrammar::Window);
  EXPECT_EQ(bad.Job.Patterns, (std::vector<std::string>{"b.png"}));
  EXPECT_EQ(bad.Job.Params.MinConfidence, 0);
  EXPECT_EQ(bad.Job.JpegQuality, 90);
  EXPECT_FALSE(bad.Job.Params.FixedAngle.has_value());
}

}  // namespace
}  // namespace app
