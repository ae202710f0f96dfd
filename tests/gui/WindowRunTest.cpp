// The window's side of the run through a recording surface: the checks and
// their message boxes, the output folder filled in beside the input, the
// controls read when a run starts, the status texts of the steps, progress
// and the summary, and the Stop click at every pump. The run's own rules
// (names, folders, failures) are tested against the batch run itself.
#include "gui/WindowRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "gui/RecordingSurface.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Errors.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/PageFiles.h"
#include "support/ReferenceTools.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using app::TRunResult;
using app_test::TRecordingSurface;

using testing_support::FolderNames;
using testing_support::WriteBarPage;

// A linear search of the recorded texts, for log entries whose position in the log is not fixed.
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class WindowRunTest : public ::testing::Test {
 public:
  // Image file support is set up before any page is written or read. Each test starts with an
  // empty "in" folder. "out" is not created here, so a test can see whether the run created it.
  void SetUp() override {
    imaging::InitImageFiles();
    In = Dir.Path() / "in";
    Out = Dir.Path() / "out";
    fs::create_directory(In);
    Fresh();
  }

  // A new window surface with the input and output of the test.
  TRecordingSurface& Fresh() {
    // Replaces the previous surface, so each pass of a looping test starts with no boxes, panel
    // texts or progress from the last click. By default the input matches every .bmp in In.
    Surface = std::make_unique<TRecordingSurface>();
    Surface->Input = (In / "*.bmp").string();
    Surface->OutputFolder = Out.string();
    return *Surface;
  }

  // Writes one bar page into the input folder for each name.
  void Pages(std::initializer_list<const char*> names) {
    for (const char* n : names) WriteBarPage(In / n);
  }

  testing_support::TempDir Dir;
  fs::path In, Out;
  std::unique_ptr<TRecordingSurface> Surface;
};

// Every refusal shows exactly one box, records no progress, leaves the run not running and puts
// the caption back to Deskew. The blank-input and bad-colour refusals leave panel 0 as it was. The
// other two clear it.
TEST_F(WindowRunTest, ChecksRefuseWithTheirMessageBoxes) {
  Pages({"a.bmp"});
  struct Case {
    const char* name;
    std::function<void(WindowRunTest&, TRecordingSurface&)> setup;
    std::string box;
    bool statusCleared;
  };
  const std::vector<Case> cases = {
      {"blank input", [](WindowRunTest&, TRecordingSurface& s) { s.Input = "  "; },
       "Please specify an image filename or search pattern.", false},
      {"bad colour", [](WindowRunTest&, TRecordingSurface& s) { s.Color = "12345G"; },
       "The background color is not a valid hexadecimal representation of a color", false},
      {"nothing matches",
       [](WindowRunTest& t, TRecordingSurface& s) { s.Input = (t.In / "*.gif").string(); },
       "No files matching the file name or search pattern.", true},
      {"output folder under a file",
       [](WindowRunTest& t, TRecordingSurface& s) {
         // Placing the output folder under the file a.bmp makes the folder unmakeable, because one
         // step of the path is a file. The expected box names both paths.
         s.OutputFolder = (t.In / "a.bmp" / "sub").string();
       },
       "Could not create output folder " + (In / "a.bmp" / "sub").string() + ": " +
           (In / "a.bmp").string() + " is a file",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingSurface& s = Fresh();
    // A marker text that shows whether the refusal cleared panel 0.
    s.Panel0Now = "before";
    c.setup(*this, s);
    const gui::TClickResult click = s.Click();
    EXPECT_FALSE(click.StopAsked);
    EXPECT_EQ(click.Summary.Result, TRunResult::Refused);
    EXPECT_EQ(s.Boxes, std::vector<std::string>{c.box});
    EXPECT_EQ(s.Panel0Now, c.statusCleared ? "" : "before");
    EXPECT_EQ(s.Caption, "Deskew");
    EXPECT_TRUE(s.Progress.empty());
    // Only the colour refusal moves focus to the colour control, and it does so once. rfind(...,
    // 0) == 0 is a prefix test.
    EXPECT_EQ(s.ColorFocus, c.box.rfind("The background", 0) == 0 ? 1 : 0);
    EXPECT_FALSE(s.Run.Running());
  }
  // None of the refused runs saved anything.
  EXPECT_FALSE(fs::exists(Out / "a.bmp"));
  // The window's own list of patterns is checked the same way.
  TRecordingSurface& s = Fresh();
  // RunPatterns with an empty list is refused with the same box as a blank input.
  EXPECT_EQ(s.Run.RunPatterns({}).Summary.Result, TRunResult::Refused);
  EXPECT_EQ(s.Boxes,
            std::vector<std::string>{"Please specify an image filename or search pattern."});
}

// Files are processed in name order, whatever order they were written in. Progress is reported
// once before the first file and once after each file: 100*i/3 truncated gives 0, 33, 66, 100.
TEST_F(WindowRunTest, ShowsEveryFileItsStepsAndTheSummary) {
  Pages({"c.bmp", "a.bmp", "b.bmp"});
  TRecordingSurface& s = *Surface;
  const gui::TClickResult click = s.Click();
  EXPECT_EQ(click.Summary.Result, TRunResult::Completed);
  EXPECT_EQ(click.Summary.Saved, 3);
  EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));

  // Drops the first and last texts panel 0 showed, leaving one Processing line per file.
  const std::vector<std::string> processing(s.Panel0.begin() + 1, s.Panel0.end() - 1);
  EXPECT_EQ(processing, (std::vector<std::string>{" Processing: a.bmp", " Processing: b.bmp",
                                                  " Processing: c.bmp"}));
  EXPECT_EQ(s.Panel0Now, " Done! (3 files)");
  EXPECT_EQ(s.Progress, (std::vector<int32_t>{0, 33, 66, 100}));
  EXPECT_FALSE(s.ProgressVisible);
  EXPECT_EQ(s.Caption, "Deskew");
  EXPECT_EQ(s.Cursor, gui::crDefault);
  // During the run the cursor was set to -11 and the caption read Stop. After the run they are
  // back to default and Deskew.
  EXPECT_TRUE(Contains(s.Log, "cursor:-11"));
  EXPECT_TRUE(Contains(s.Log, "caption:Stop"));
  // Panel 1 is emptied at the start, shows the four steps of a page, and a
  // save empties it again.
  ASSERT_GE(s.Panel1.size(), 6u);
  EXPECT_EQ(s.Panel1[0], "");
  EXPECT_EQ(s.Panel1[1], "Preparing input image...");
  EXPECT_EQ(s.Panel1[2], "Calculating skew angle...");
  // The angle depends on the page, so only the prefix is compared.
  EXPECT_EQ(s.Panel1[3].rfind("Skew angle found: ", 0), 0u) << s.Panel1[3];
  EXPECT_EQ(s.Panel1[4], "Rotating image...");
  EXPECT_EQ(s.Panel1[5], "");
  EXPECT_EQ(s.Panel1Now, "");
  EXPECT_EQ(s.Hint, "\r(Click on error message to copy it to the clipboard)");
  // OutputFileName keeps the last file saved, which is c.bmp.
  EXPECT_EQ(s.Run.OutputFileName(), (Out / "c.bmp").string());

  // A second click on the same surface, now with one file, gives the singular summary.
  s.Input = (In / "b.bmp").string();
  EXPECT_EQ(s.Click().Summary.Saved, 1);
  EXPECT_EQ(s.Panel0Now, " Done! (1 file)");
}

// With the output folder left empty, the run fills the field with an "out" folder inside the input
// folder and saves there.
TEST_F(WindowRunTest, DefaultOutputFolderBesideTheInput) {
  Pages({"page.bmp"});
  Surface->OutputFolder = "";
  EXPECT_EQ(Surface->Click().Summary.Result, TRunResult::Completed);
  EXPECT_EQ(Surface->OutputFolder, (In / "out").string());
  EXPECT_EQ(FolderNames(In / "out"), std::vector<std::string>{"page.bmp"});
}

// The unreadable b.bmp ends the run with FileFailed. Only a.bmp is counted in the summary. The
// path and reason of b.bmp stay in panel 1, and the progress bar is hidden again.
TEST_F(WindowRunTest, AFailureStaysInTheMessagePanel) {
  Pages({"a.bmp", "c.bmp"});
  testing_support::WriteBytes(In / "b.bmp", "not an image at all");
  TRecordingSurface& s = *Surface;
  EXPECT_EQ(s.Click().Summary.Result, TRunResult::FileFailed);
  EXPECT_EQ(s.Panel1Now, (In / "b.bmp").string() + ": not an image in a format the program reads");
  EXPECT_EQ(s.Panel0Now, " Done! (1 file)");
  EXPECT_EQ(s.Caption, "Deskew");
  EXPECT_FALSE(s.ProgressVisible);
}

// With 50 files each file adds 2 to progress: index 29 gives 29*100/50 = 58, and 51 values in all,
// counting the 0 before the first file.
TEST_F(WindowRunTest, ProgressArithmetic) {
  // Fifty entries without a dot are counted but never loaded.
  for (int i = 0; i < 50; ++i)
    testing_support::WriteBytes(In / ("R" + std::to_string(100 + i)), "");
  Surface->Input = (In / "R*").string();
  EXPECT_EQ(Surface->Click().Summary.Result, TRunResult::Completed);
  const std::vector<int32_t>& progress = Surface->Progress;
  ASSERT_EQ(progress.size(), 51u);
  EXPECT_EQ(progress[29], 58);
  EXPECT_EQ(progress[1], 2);
  EXPECT_EQ(progress[50], 100);
  EXPECT_EQ(Surface->Panel0Now, " Done! (0 files)");
}

// The rows show how controls become parameters. The angle is held to 1..89 (200 becomes 89; 0 and
// -1 become 1). The spin's threshold is used as typed while auto is off (300 stays 300). It is
// replaced by 128 once auto is on.
TEST_F(WindowRunTest, SettingsTakenFromTheControls) {
  struct Case {
    int angle;
    bool autoThreshold;
    int threshold;
    int expectAngle;
    int expectThreshold;
  };
  const Case cases[] = {{200, false, 90, 89, 90},
                        {0, false, 300, 1, 300},
                        {-1, true, 7, 1, 128},
                        {45, true, 7, 45, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TRecordingSurface& s = Fresh();
    s.Angle = c.angle;
    s.Auto = c.autoThreshold;
    s.ThresholdSpin = c.threshold;
    const deskew::TDeskewParams params = gui::ParamsFromControls(s);
    EXPECT_EQ(params.MaxAngle, c.expectAngle);
    EXPECT_EQ(params.AutoThreshold, c.autoThreshold);
    EXPECT_EQ(params.Threshold, c.expectThreshold);
  }
  // A run with an angle typed far out of range still runs.
  Pages({"a.bmp"});
  TRecordingSurface& s = Fresh();
  // An angle typed far out of range is clamped, not refused, so the run completes.
  s.Angle = 200;
  EXPECT_EQ(s.Click().Summary.Result, TRunResult::Completed);
}

// Format and colour are read once when the run starts. b.tif is saved under the format held at the
// start ("b.BMP"), not under the "XYZ" set during a.bmp.
TEST_F(WindowRunTest, ControlsAreReadWhenTheRunStarts) {
  Pages({"a.bmp", "b.tif"});
  TRecordingSurface& s = *Surface;
  s.Input = (In / "*").string();
  // A change made while a.bmp is being deskewed waits for the next run.
  s.OnPump = [](TRecordingSurface& r) {
    // The hook runs at every pump, but it changes the controls only while panel 1 shows the
    // rotation step.
    if (r.Panel1Now == "Rotating image...") {
      r.Format = "XYZ";
      r.ColorValue = 0xFF;
    }
  };
  EXPECT_EQ(s.Click().Summary.Result, TRunResult::Completed);
  EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"a.bmp", "b.BMP"}));
  EXPECT_EQ(s.Run.OutputFileName(), (Out / "b.BMP").string());
  EXPECT_EQ(s.Panel0Now, " Done! (2 files)");
}

// Where the Stop click arrives, and what is saved by then.
struct StopCase {
  const char* name;
  // Checked at every pump. The first pump at which it holds sends the Stop click.
  std::function<bool(const TRecordingSurface&)> when;
  // The file names expected in the output folder after the stop, in name order.
  std::vector<std::string> saved;
};

// Names each stop case by its name in gtest output.
void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

// Adds a StopCase parameter to the fixture's folders and surface.
class WindowRunStopTest : public WindowRunTest, public ::testing::WithParamInterface<StopCase> {};

// A click made during a run asks to stop (StopAsked on that inner click). The outer click then
// returns Stopped without StopAsked: status "Stopped", panel 1 emptied, caption and progress bar
// reset. The file being processed when Stop arrived is not saved.
TEST_P(WindowRunStopTest, StopsAndReports) {
  Pages({"a.bmp", "b.bmp", "c.bmp"});
  TRecordingSurface& s = *Surface;
  // The predicate can hold at several pumps. This flag limits the run to a single Stop click.
  bool clicked = false;
  s.OnPump = [&](TRecordingSurface& r) {
    if (!clicked && GetParam().when(r)) {
      clicked = true;
      EXPECT_TRUE(r.Click().StopAsked);
    }
  };
  const gui::TClickResult click = s.Click();
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(click.StopAsked);
  EXPECT_EQ(click.Summary.Result, TRunResult::Stopped);
  EXPECT_TRUE(s.Run.StopRequested());
  EXPECT_FALSE(s.Run.Running());
  EXPECT_EQ(s.Panel0Now, "Stopped");
  EXPECT_EQ(s.Panel1Now, "");
  EXPECT_EQ(s.Caption, "Deskew");
  EXPECT_FALSE(s.ProgressVisible);
  // A stop before the first save may leave Out uncreated, in which case an empty list is expected.
  EXPECT_EQ(fs::exists(Out) ? FolderNames(Out) : std::vector<std::string>{}, GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Points, WindowRunStopTest,
    ::testing::Values(StopCase{"AtTheProcessingLine",
                               [](const TRecordingSurface& s) {
                                 // Stop arrives as soon as b.bmp's processing line is shown,
                                 // before its deskew starts.
                                 return s.Panel0Now == " Processing: b.bmp";
                               },
                               {"a.bmp"}},
                      StopCase{"DuringTheDeskew",
                               [](const TRecordingSurface& s) {
                                 // Stop arrives in the middle of b.bmp's deskew.
                                 return s.Panel0Now == " Processing: b.bmp" &&
                                        s.Panel1Now == "Calculating skew angle...";
                               },
                               {"a.bmp"}},
                      StopCase{"AfterASave",
                               [](const TRecordingSurface& s) {
                                 // The save's empty message follows the pipeline's last step.
                                 return s.Panel1.size() >= 2 && s.Panel1Now.empty() &&
                                        s.Panel1[s.Panel1.size() - 2] == "Rotating image...";
                               },
                               {"a.bmp"}},
                      StopCase{"InThePauseAfterTheLastFile",
                               [](const TRecordingSurface& s) {
                                 // Progress at 100 means all three are saved, yet a stop in the
                                 // pause that follows still reports Stopped.
                                 return !s.Progress.empty() && s.Progress.back() == 100;
                               },
                               {"a.bmp", "b.bmp", "c.bmp"}}),
    [](const ::testing::TestParamInfo<StopCase>& tc) { return tc.param.name; });

// With the input emptied, the mid-run click is handled as a new start and refused by the
// blank-input check, not taken as Stop. StopRequested stays false and both files finish.
TEST_F(WindowRunTest, StopClickWithAnEmptiedInputShowsTheMessageAndTheRunGoesOn) {
  Pages({"a.bmp", "b.bmp"});
  TRecordingSurface& s = *Surface;
  bool clicked = false;
  s.OnPump = [&](TRecordingSurface& r) {
    if (!clicked && r.Panel0Now == " Processing: a.bmp") {
      clicked = true;
      r.Input = "";
      const gui::TClickResult inner = r.Click();
      EXPECT_FALSE(inner.StopAsked);
      EXPECT_EQ(inner.Summary.Result, TRunResult::Refused);
    }
  };
  EXPECT_EQ(s.Click().Summary.Result, TRunResult::Completed);
  EXPECT_FALSE(s.Run.StopRequested());
  EXPECT_EQ(s.Boxes,
            std::vector<std::string>{"Please specify an image filename or search pattern."});
  EXPECT_EQ(s.Panel0Now, " Done! (2 files)");
}

// Several patterns form one run, taken in list order: b.tif comes first, the total is 2, and
// progress goes 0, 50, 100.
TEST_F(WindowRunTest, SeveralPatternsMakeOneRun) {
  Pages({"a.bmp", "b.tif"});
  TRecordingSurface& s = *Surface;
  const gui::TClickResult click =
      s.Run.RunPatterns({(In / "b.tif").string(), (In / "*.bmp").string()});
  EXPECT_EQ(click.Summary.Result, TRunResult::Completed);
  EXPECT_EQ(click.Summary.Total, 2);
  EXPECT_EQ(s.Progress, (std::vector<int32_t>{0, 50, 100}));
  EXPECT_EQ(s.Panel0[1], " Processing: b.tif");
  EXPECT_EQ(s.Panel0Now, " Done! (2 files)");
}

// The texts of the steps, as the window has always shown them.
TEST(WindowTextsTest, StepTexts) {
  using deskew::TDeskewStep;
  // Steps with no panel text (ThresholdChosen, LeftAlone) map to an empty string.
  EXPECT_EQ(gui::StepText({TDeskewStep::Preparing}), "Preparing input image...");
  EXPECT_EQ(gui::StepText({TDeskewStep::Measuring}), "Calculating skew angle...");
  // The found angle is written with FormatAngleText, at 15 significant digits.
  EXPECT_EQ(gui::StepText({TDeskewStep::AngleFound, -2.0 / 3}),
            "Skew angle found: -0.666666666666667");
  EXPECT_EQ(gui::StepText({TDeskewStep::Rotating, 1.5}), "Rotating image...");
  EXPECT_EQ(gui::StepText({TDeskewStep::ThresholdChosen, 0, 128}), "");
  EXPECT_EQ(gui::StepText({TDeskewStep::LeftAlone, 0.5, 0, deskew::TPageAction::Unsure}), "");
}

// At most 15 significant digits with trailing zeros dropped. Exponent form with a capital E
// appears below 0.0001 (5e-5 gives "5E-5"), while 0.0001 itself stays plain. A value that rounds
// up (0.99999999999999999e-4, 999999999999999.9) shows its rounded form. -0.0 prints as "0".
TEST(WindowTextsTest, AngleHasFifteenDigitsWithoutTrailingZeros) {
  const struct {
    double Angle;
    const char* Text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-10, "-10"},
      {5.7, "5.7"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {-2.0 / 3, "-0.666666666666667"},
      {89.95, "89.95"},
      {1234.5, "1234.5"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.99999999999999999e-4, "0.0001"},
      {5e-5, "5E-5"},
      {-1.25e-7, "-1.25E-7"},
      {2.0 / 3 * 1e-5, "6.66666666666667E-6"},
      {1e-300, "1E-300"},
      {999999999999999.9, "1000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::FormatAngleText(c.Angle), c.Text) << c.Angle;
}

// Under a comma locale only the decimal separator changes; no grouping is added ("-1234,25"). The
// test is skipped where such a locale is unavailable.
TEST(WindowTextsTest, AngleUsesTheLocaleDecimalSeparatorOnly) {
  testing_support::ScopedLocaleEnv locale("de_DE.UTF-8");
  if (imaging::GetNumberSeparators().Decimal != ",") GTEST_SKIP() << testing_support::NoCommaLocale;
  EXPECT_EQ(gui::FormatAngleText(1.5), "1,5");
  EXPECT_EQ(gui::FormatAngleText(-1234.25), "-1234,25");
  EXPECT_EQ(gui::FormatAngleText(5.5e-5), "5,5E-5");
  EXPECT_EQ(gui::FormatAngleText(7), "7");
}

}  // namespace
