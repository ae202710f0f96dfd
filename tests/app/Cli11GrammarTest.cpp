// Whether CLI11 can carry the console's command line: the existing options
// and the page options to come, parsed through a CLI::App, and the corners
// of today's grammar where CLI11 behaves differently.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

namespace app {
namespace {

struct TParsed {
  std::vector<std::string> Inputs;
  std::string Output, MaxAngle, Threshold, Color, Format;
  bool Silent = false, Help = false, Version = false;
  bool Report = false, KeepSize = false, KeepDpi = false, Smooth = false;
  double MinConfidence = -1, MinAngle = -1, Angle = 0;
  int JpegQuality = -1, Jobs = 1;
};

// The console's option set. Values keep today's own readers ("-a" and "-t"
// texts go through the console's integer rules, "-t a" included), so CLI11
// only splits the line.
void DefineOptions(CLI::App& cli, TParsed& p) {
  // A repeated option keeps its last value, as today.
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  cli.set_help_flag();  // the console prints its own text
  cli.add_flag("-h,--help", p.Help);
  cli.add_flag("--version", p.Version);
  cli.add_option("inputs", p.Inputs);
  cli.add_option("-o", p.Output);
  cli.add_option("-a", p.MaxAngle);
  cli.add_option("-t", p.Threshold);
  cli.add_option("-c", p.Color);
  cli.add_option("-f", p.Format);
  cli.add_flag("-s", p.Silent);
  cli.add_flag("-n,--report", p.Report);
  cli.add_option("--min-confidence", p.MinConfidence)->check(CLI::Range(0.0, 1.0));
  cli.add_option("--min-angle", p.MinAngle)->check(CLI::NonNegativeNumber);
  cli.add_option("--angle", p.Angle);
  cli.add_flag("--keep-size", p.KeepSize);
  cli.add_flag("--keep-dpi", p.KeepDpi);
  cli.add_flag("--smooth", p.Smooth);
  cli.add_option("--jpeg-quality", p.JpegQuality)->check(CLI::Range(1, 100));
  cli.add_option("-j", p.Jobs)->check(CLI::PositiveNumber);
}

// Parses args (without the program name); false with the kind of error
// when CLI11 refuses the line. allowExtras lets unknown options through.
bool Parse(std::vector<std::string> args, TParsed& p, std::string& error,
           bool allowExtras = false) {
  CLI::App cli{"varndeskew-cli"};
  DefineOptions(cli, p);
  cli.allow_extras(allowExtras);
  // CLI11 takes the arguments last first.
  std::reverse(args.begin(), args.end());
  try {
    cli.parse(args);
  } catch (const CLI::ExtrasError&) {
    error = "unknown argument";
    return false;
  } catch (const CLI::ArgumentMismatch&) {
    error = "missing value";
    return false;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return false;
  }
  return true;
}

TEST(Cli11Grammar, TodaysOptionsAndBareInputs) {
  TParsed p;
  std::string error;
  ASSERT_TRUE(Parse({"a.png", "-o", "out", "-a", "5", "-t", "a", "-c", "FF0000", "-f", "jpg", "-s",
                     "/scans/*.TIF", ""},
                    p, error))
      << error;
  EXPECT_EQ(p.Inputs, (std::vector<std::string>{"a.png", "/scans/*.TIF", ""}));
  EXPECT_EQ(p.Output, "out");
  EXPECT_EQ(p.MaxAngle, "5");
  EXPECT_EQ(p.Threshold, "a");
  EXPECT_EQ(p.Color, "FF0000");
  EXPECT_EQ(p.Format, "jpg");
  EXPECT_TRUE(p.Silent);
  EXPECT_FALSE(p.Help);
}

TEST(Cli11Grammar, ValuesThatLookLikeOptionsAndRepeats) {
  TParsed p;
  std::string error;
  // A value is the next argument whatever it looks like; the last of a
  // repeated option counts.
  ASSERT_TRUE(Parse({"-a", "-5", "-o", "first", "-o", "-dash", "-t", "300", "x.png"}, p, error))
      << error;
  EXPECT_EQ(p.MaxAngle, "-5");
  EXPECT_EQ(p.Output, "-dash");
  EXPECT_EQ(p.Threshold, "300");
  EXPECT_EQ(p.Inputs, std::vector<std::string>{"x.png"});
}

TEST(Cli11Grammar, HelpAndVersionAnywhere) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"a.png", "-h"}, {"-o", "out", "--help", "a.png"}}) {
    TParsed p;
    std::string error;
    ASSERT_TRUE(Parse(args, p, error)) << error;
    EXPECT_TRUE(p.Help) << args.size();
  }
  TParsed p;
  std::string error;
  ASSERT_TRUE(Parse({"x.png", "--version"}, p, error)) << error;
  EXPECT_TRUE(p.Version);
}

TEST(Cli11Grammar, PageOptions) {
  TParsed p;
  std::string error;
  ASSERT_TRUE(
      Parse({"-n", "--min-confidence", "0.2", "--min-angle=0.05", "--angle", "-1.5", "--keep-size",
             "--keep-dpi", "--smooth", "--jpeg-quality", "90", "-j", "2", "scan.tif"},
            p, error))
      << error;
  EXPECT_TRUE(p.Report);
  EXPECT_DOUBLE_EQ(p.MinConfidence, 0.2);
  EXPECT_DOUBLE_EQ(p.MinAngle, 0.05);
  EXPECT_DOUBLE_EQ(p.Angle, -1.5);
  EXPECT_TRUE(p.KeepSize && p.KeepDpi && p.Smooth);
  EXPECT_EQ(p.JpegQuality, 90);
  EXPECT_EQ(p.Jobs, 2);
  EXPECT_EQ(p.Inputs, std::vector<std::string>{"scan.tif"});
}

// Out-of-range and malformed values come back as errors the console turns
// into its "bad input" status.
TEST(Cli11Grammar, BadPageOptionValuesAreRefused) {
  const std::vector<std::vector<std::string>> lines = {
      {"--jpeg-quality", "0", "a.png"}, {"--min-confidence", "1.5", "a.png"},
      {"--angle", "ten", "a.png"},      {"-j", "0", "a.png"},
      {"--min-angle", "-1", "a.png"},
  };
  for (const auto& args : lines) {
    TParsed p;
    std::string error;
    EXPECT_FALSE(Parse(args, p, error)) << args[0];
  }
}

// Where CLI11 parts from today's grammar, which the window's command line
// shares: an unknown option there silently takes the next argument, an
// option at the very end gets an empty value, and "-h" or "--help" in an
// option's place still asks for help.
TEST(Cli11Grammar, WhereItDiffersFromTodaysGrammar) {
  TParsed p;
  std::string error;
  EXPECT_FALSE(Parse({"-x", "value", "a.png"}, p, error));
  EXPECT_EQ(error, "unknown argument");
  // Let through, the unknown option leaves its value among the inputs.
  TParsed extras;
  ASSERT_TRUE(Parse({"-x", "value", "a.png"}, extras, error, true)) << error;
  EXPECT_EQ(extras.Inputs, (std::vector<std::string>{"value", "a.png"}));

  TParsed q;
  EXPECT_FALSE(Parse({"a.png", "-o"}, q, error));
  EXPECT_EQ(error, "missing value");

  TParsed r;
  ASSERT_TRUE(Parse({"-o", "-h", "a.png"}, r, error)) << error;
  EXPECT_EQ(r.Output, "-h");
  EXPECT_FALSE(r.Help);

  // And it accepts forms today's grammar reads otherwise: "-ofolder" is an
  // unknown option there.
  TParsed s;
  ASSERT_TRUE(Parse({"-ofolder", "a.png"}, s, error)) << error;
  EXPECT_EQ(s.Output, "folder");
  EXPECT_EQ(s.Inputs, std::vector<std::string>{"a.png"});
}

}  // namespace
}  // namespace app
