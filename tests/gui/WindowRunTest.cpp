// The window's run through a recording surface: the checks and their
// message boxes, the output folder and names, the walk over a listing taken
// once, errors, stop requests at every pump, progress and the summary.
#include "gui/WindowRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/Pipeline.h"
#include "engine/Settings.h"
#include "gui/RecordingSurface.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using app::TRunResult;
using app_test::TRecordingSurface;

// Writes a small page with a dark bar, BMP by content whatever its name.
void WritePage(const fs::path& path) {
  imaging::TImageData image;
  imaging::ImageGuard guard(image);
  ASSERT_TRUE(imaging::NewImageData(24, 16, imaging::fmtR8G8B8, image, 0xFFFFFFFF));
  for (int x = 2; x < 20; ++x)
    for (int c = 0; c < 3; ++c) image.Bits[(8 * 24 + x) * 3 + c] = 0;
  const fs::path tmp = path.string() + ".tmp.bmp";
  ASSERT_TRUE(imaging::SaveImageFile(tmp.string(), image));
  fs::rename(tmp, path);
}

std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class BatchRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    imaging::InitImageFiles();
    deskew::ResetSettings();
    In = Dir.Path() / "in";
    Out = Dir.Path() / "out";
    fs::create_directory(In);
    S.Input = (In / "*.bmp").string();
    S.OutputFolder = Out.string();
  }

  void Pages(std::initializer_list<const char*> names) {
    for (const char* n : names) WritePage(In / n);
  }

  testing_support::TempDir Dir;
  fs::path In, Out;
  TRecordingSurface S;
};

TEST_F(BatchRunTest, ChecksRefuseWithTheirMessageBoxes) {
  Pages({"a.bmp"});
  struct Case {
    const char* name;
    std::function<void(BatchRunTest&)> setup;
    std::string box;
    bool statusCleared;
  };
  const std::vector<Case> cases = {
      {"blank input", [](BatchRunTest& t) { t.S.Input = "  "; },
       "Please specify an image filename or search pattern.", false},
      {"bad colour", [](BatchRunTest& t) { t.S.Color = "12345G"; },
       "The background color is not a valid hexadecimal representation of a color", false},
      {"nothing matches", [](BatchRunTest& t) { t.S.Input = (t.In / "*.gif").string(); },
       "No files matching the file name or search pattern.", true},
      {"missing input folder", [](BatchRunTest& t) { t.S.Input = (t.In / "no/*.bmp").string(); },
       "No files matching the file name or search pattern.", true},
      {"output folder under a file",
       [](BatchRunTest& t) { t.S.OutputFolder = (t.In / "a.bmp" / "sub").string(); },
       "Could not create output folder:\r" + (In / "a.bmp" / "sub").string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S = TRecordingSurface();
    S.Input = (In / "*.bmp").string();
    S.OutputFolder = Out.string();
    S.Panel0Now = "before";
    c.setup(*this);
    const app::TRunSummary summary = S.Click();
    EXPECT_EQ(summary.Result, TRunResult::Refused);
    EXPECT_EQ(S.Boxes, std::vector<std::string>{c.box});
    EXPECT_EQ(S.Panel0Now, c.statusCleared ? "" : "before");
    EXPECT_EQ(S.Caption, "Deskew");
    EXPECT_TRUE(S.Progress.empty());
    EXPECT_EQ(S.ColorFocus, c.box.rfind("The background", 0) == 0 ? 1 : 0);
  }
  EXPECT_FALSE(fs::exists(Out / "a.bmp"));
}

TEST_F(BatchRunTest, RunsEveryFileInNameOrderAndSummarises) {
  Pages({"c.bmp", "a.bmp", "b.bmp"});
  S.Cursor = gui::crDefault;
  const app::TRunSummary summary = S.Click();
  EXPECT_EQ(summary.Result, TRunResult::Completed);
  EXPECT_EQ(summary.Total, 3);
  EXPECT_EQ(summary.Saved, 3);
  EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));

  const std::vector<std::string> processing(S.Panel0.begin() + 1, S.Panel0.end() - 1);
  EXPECT_EQ(processing, (std::vector<std::string>{" Processing: a.bmp", " Processing: b.bmp",
                                                  " Processing: c.bmp"}));
  EXPECT_EQ(S.Panel0Now, " Done! (3 files)");
  EXPECT_EQ(S.Progress, (std::vector<int32_t>{0, 33, 66, 100}));
  EXPECT_FALSE(S.ProgressVisible);
  EXPECT_EQ(S.Caption, "Deskew");
  EXPECT_EQ(S.Cursor, gui::crDefault);
  EXPECT_TRUE(Contains(S.Log, "cursor:-11"));
  EXPECT_TRUE(Contains(S.Log, "caption:Stop"));
  // The pipeline's four steps reach panel 1, and a save empties it.
  EXPECT_TRUE(Contains(S.Panel1, "Preparing input image..."));
  EXPECT_TRUE(Contains(S.Panel1, "Calculating skew angle..."));
  EXPECT_TRUE(Contains(S.Panel1, "Rotating image..."));
  EXPECT_TRUE(std::any_of(S.Panel1.begin(), S.Panel1.end(), [](const std::string& t) {
    return t.rfind("Skew angle found: ", 0) == 0;
  }));
  EXPECT_EQ(S.Panel1Now, "");
  EXPECT_EQ(S.Hint, "\r(Click on error message to copy it to the clipboard)");
  EXPECT_EQ(deskew::InputImage.Bits, nullptr);
  EXPECT_EQ(deskew::OutputImage.Bits, nullptr);
  EXPECT_EQ(deskew::InputPattern, (In / "c.bmp").string());

  S.Input = (In / "b.bmp").string();
  EXPECT_EQ(S.Click().Saved, 1);
  EXPECT_EQ(S.Panel0Now, " Done! (1 file)");
}

TEST_F(BatchRunTest, DefaultOutputFolderBesideTheInput) {
  Pages({"page.bmp"});
  S.OutputFolder = "";
  EXPECT_EQ(S.Click().Result, TRunResult::Completed);
  EXPECT_EQ(S.OutputFolder, (In / "out").string());
  EXPECT_EQ(FolderNames(In / "out"), std::vector<std::string>{"page.bmp"});
}

TEST_F(BatchRunTest, OutputNames) {
  struct Case {
    const char* input;
    bool sameFolder;
    const char* output;
  };
  const Case cases[] = {
      {"photo.bmp", false, "photo.bmp"},  {"photo.Bmp", false, "photo.Bmp"},
      {"scan.tif", false, "scan.BMP"},    {"photo.jpeg", false, "photo.BMP"},
      {"a.b.c", false, "a.b.BMP"},        {"photo.bmp", true, "photo_out.bmp"},
      {"scan.tif", true, "scan_out.BMP"}, {"x.y.bmp", true, "x.y_out.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    fs::remove_all(In);
    fs::remove_all(Out);
    fs::create_directory(In);
    WritePage(In / c.input);
    S = TRecordingSurface();
    S.Input = (In / c.input).string();
    // The same folder is recognised despite a trailing delimiter.
    S.OutputFolder = c.sameFolder ? In.string() + "/" : Out.string();
    EXPECT_EQ(S.Click().Result, TRunResult::Completed);
    const fs::path expected = (c.sameFolder ? In : Out) / c.output;
    EXPECT_TRUE(fs::exists(expected)) << expected;
    EXPECT_EQ(gui::CurrentOutputFileName(),
              (c.sameFolder ? In.string() + "/" : Out.string() + "/") + c.output);
  }
}

TEST_F(BatchRunTest, OutputsInTheInputFolderAreNotWalkedAgain) {
  Pages({"a.bmp", "b.bmp"});
  S.Input = (In / "*").string();
  S.OutputFolder = In.string();
  const app::TRunSummary summary = S.Click();
  EXPECT_EQ(summary.Result, TRunResult::Completed);
  EXPECT_EQ(summary.Total, 2);
  EXPECT_EQ(summary.Saved, 2);
  EXPECT_EQ(FolderNames(In),
            (std::vector<std::string>{"a.bmp", "a_out.bmp", "b.bmp", "b_out.bmp"}));
}

TEST_F(BatchRunTest, SameFolderByIdentityKeepsTheInputs) {
  Pages({"a.bmp"});
  S.OutputFolder = (In / ".").string();
  EXPECT_EQ(S.Click().Result, TRunResult::Completed);
  EXPECT_EQ(FolderNames(In), (std::vector<std::string>{"a.bmp", "a_out.bmp"}));
}

TEST_F(BatchRunTest, AnOutputNameThatIsAnInputFailsThatFileOnly) {
  Pages({"a.bmp", "a_out.bmp"});
  S.OutputFolder = In.string();
  const std::string original = testing_support::ReadBytes(In / "a_out.bmp");
  const app::TRunSummary summary = S.Click();
  EXPECT_EQ(summary.Result, TRunResult::FileFailed);
  EXPECT_EQ(testing_support::ReadBytes(In / "a_out.bmp"), original);
  // The message names both files; the next file is still written.
  EXPECT_TRUE(Contains(S.Panel1, "Error writing output image: " + (In / "a.bmp").string() +
                                     " (the output " + (In / "a_out.bmp").string() +
                                     " is an input file)"));
  EXPECT_TRUE(fs::exists(In / "a_out_out.bmp"));
  EXPECT_EQ(S.Panel0Now, " Done! (1 file)");
}

TEST_F(BatchRunTest, FirstFailingFileEndsTheRun) {
  Pages({"a.bmp", "c.bmp"});
  testing_support::WriteBytes(In / "b.bmp", "not an image at all");
  const app::TRunSummary summary = S.Click();
  EXPECT_EQ(summary.Result, TRunResult::FileFailed);
  EXPECT_EQ(summary.Processed, 2);
  EXPECT_EQ(S.Panel1Now, "Error reading input image: " + (In / "b.bmp").string());
  EXPECT_EQ(S.Panel0Now, " Done! (1 file)");
  EXPECT_EQ(FolderNames(Out), std::vector<std::string>{"a.bmp"});
  EXPECT_EQ(S.Caption, "Deskew");
  EXPECT_FALSE(S.ProgressVisible);
}

TEST_F(BatchRunTest, ExceptionsAreShownWithTheirClassName) {
  struct Case {
    const char* name;
    std::function<void(BatchRunTest&)> setup;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"truncated pixels",
       [](BatchRunTest& t) {
         const std::string bytes = testing_support::ReadBytes(t.In / "a.bmp");
         testing_support::WriteBytes(t.In / "a.bmp", bytes.substr(0, 100));
       },
       "EImagingError: Error while loading images from file \""},
      {"folder where the output goes",
       [](BatchRunTest& t) { fs::create_directories(t.Out / "a.bmp" / "x"); },
       "EFCreateError: Error while saving images to file \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Out);
    Pages({"a.bmp"});
    c.setup(*this);
    S = TRecordingSurface();
    S.Input = (In / "a.bmp").string();
    S.OutputFolder = Out.string();
    const app::TRunSummary summary = S.Click();
    EXPECT_EQ(summary.Result, TRunResult::FileFailed);
    EXPECT_EQ(S.Panel1Now.rfind(c.prefix, 0), 0u) << S.Panel1Now;
    EXPECT_NE(S.Panel1Now.find("a.bmp"), std::string::npos);
    EXPECT_EQ(S.Panel0Now, " Done! (0 files)");
    EXPECT_EQ(deskew::InputImage.Bits, nullptr);
    EXPECT_EQ(deskew::OutputImage.Bits, nullptr);
  }
}

TEST_F(BatchRunTest, EntriesWithoutADotAndFoldersArePassedOver) {
  Pages({"a.bmp"});
  testing_support::WriteBytes(In / "README", "text");
  fs::create_directory(In / "folder.bmp");
  S.Input = (In / "*").string();
  const app::TRunSummary summary = S.Click();
  EXPECT_EQ(summary.Result, TRunResult::Completed);
  EXPECT_EQ(summary.Total, 2);
  EXPECT_EQ(summary.Processed, 2);
  EXPECT_EQ(summary.Saved, 1);
  EXPECT_TRUE(Contains(S.Panel0, " Processing: README"));
  EXPECT_FALSE(Contains(S.Panel0, " Processing: folder.bmp"));
  EXPECT_EQ(S.Panel1Now, "");
  EXPECT_EQ(S.Panel0Now, " Done! (1 file)");
}

TEST_F(BatchRunTest, ProgressArithmetic) {
  // Fifty entries without a dot are counted but never loaded.
  for (int i = 0; i < 50; ++i)
    testing_support::WriteBytes(In / ("R" + std::to_string(100 + i)), "");
  S.Input = (In / "R*").string();
  EXPECT_EQ(S.Click().Result, TRunResult::Completed);
  ASSERT_EQ(S.Progress.size(), 51u);
  EXPECT_EQ(S.Progress[29], 58);
  EXPECT_EQ(S.Progress[1], 2);
  EXPECT_EQ(S.Progress[50], 100);
  EXPECT_EQ(S.Panel0Now, " Done! (0 files)");
}

TEST_F(BatchRunTest, SettingsTakenFromTheControls) {
  Pages({"a.bmp"});
  struct Case {
    int angle;
    bool autoThreshold;
    int threshold;
    int expectAngle;
  };
  const Case cases[] = {
      {200, false, 90, 89}, {0, false, 300, 1}, {-1, true, 7, 1}, {45, true, 7, 45}};
  for (const Case& c : cases) {
    deskew::ResetSettings();
    S.Angle = c.angle;
    S.Auto = c.autoThreshold;
    S.ThresholdSpin = c.threshold;
    EXPECT_EQ(S.Click().Result, TRunResult::Completed);
    EXPECT_EQ(deskew::MaxAngle, c.expectAngle);
    EXPECT_EQ(deskew::AutoThreshold, c.autoThreshold);
    if (!c.autoThreshold) {
      EXPECT_EQ(deskew::Threshold, c.threshold);
    }
  }
}

TEST_F(BatchRunTest, ControlsAreReadWhenTheRunStarts) {
  Pages({"a.bmp", "b.tif"});
  S.Input = (In / "*").string();
  // A change made while a.bmp is being deskewed waits for the next run.
  S.OnPump = [](TRecordingSurface& s) {
    if (s.Panel1Now == "Rotating image...") {
      s.Format = "XYZ";
      s.ColorValue = 0xFF;
    }
  };
  EXPECT_EQ(S.Click().Result, TRunResult::Completed);
  EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"a.bmp", "b.BMP"}));
  EXPECT_EQ(gui::CurrentOutputFileName(), (Out / "b.BMP").string());
  EXPECT_EQ(S.Panel0Now, " Done! (2 files)");
}

// Where the Stop click arrives, and what is saved by then.
struct StopCase {
  const char* name;
  std::function<bool(const TRecordingSurface&)> when;
  std::vector<std::string> saved;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class BatchRunStopTest : public BatchRunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(BatchRunStopTest, StopsAndReports) {
  Pages({"a.bmp", "b.bmp", "c.bmp"});
  bool clicked = false;
  S.OnPump = [&](TRecordingSurface& s) {
    if (!clicked && GetParam().when(s)) {
      clicked = true;
      EXPECT_EQ(s.Click().Result, TRunResult::StopClicked);
    }
  };
  const app::TRunSummary summary = S.Click();
  EXPECT_TRUE(clicked);
  EXPECT_EQ(summary.Result, TRunResult::Stopped);
  EXPECT_TRUE(gui::IsStopRequested());
  EXPECT_EQ(S.Panel0Now, "Stopped");
  EXPECT_EQ(S.Panel1Now, "");
  EXPECT_EQ(S.Caption, "Deskew");
  EXPECT_FALSE(S.ProgressVisible);
  EXPECT_EQ(deskew::InputImage.Bits, nullptr);
  EXPECT_EQ(deskew::OutputImage.Bits, nullptr);
  EXPECT_EQ(fs::exists(Out) ? FolderNames(Out) : std::vector<std::string>{}, GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Points, BatchRunStopTest,
    ::testing::Values(StopCase{"AtTheProcessingLine",
                               [](const TRecordingSurface& s) {
                                 return s.Panel0Now == " Processing: b.bmp";
                               },
                               {"a.bmp"}},
                      StopCase{"DuringTheDeskew",
                               [](const TRecordingSurface& s) {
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
                                 return !s.Progress.empty() && s.Progress.back() == 100;
                               },
                               {"a.bmp", "b.bmp", "c.bmp"}}),
    [](const ::testing::TestParamInfo<StopCase>& tc) { return tc.param.name; });

TEST_F(BatchRunTest, StopClickWithAnEmptiedInputShowsTheMessageAndTheRunGoesOn) {
  Pages({"a.bmp", "b.bmp"});
  bool clicked = false;
  S.OnPump = [&](TRecordingSurface& s) {
    if (!clicked && s.Panel0Now == " Processing: a.bmp") {
      clicked = true;
      s.Input = "";
      EXPECT_EQ(s.Click().Result, TRunResult::Refused);
    }
  };
  EXPECT_EQ(S.Click().Result, TRunResult::Completed);
  EXPECT_EQ(S.Boxes,
            std::vector<std::string>{"Please specify an image filename or search pattern."});
  EXPECT_EQ(S.Panel0Now, " Done! (2 files)");
}

TEST_F(BatchRunTest, SeveralPatternsMakeOneRun) {
  Pages({"a.bmp", "b.tif"});
  const app::TRunSummary summary =
      gui::RunPatterns(S, {(In / "b.tif").string(), (In / "*.bmp").string()});
  EXPECT_EQ(summary.Result, TRunResult::Completed);
  EXPECT_EQ(summary.Total, 2);
  EXPECT_EQ(S.Progress, (std::vector<int32_t>{0, 50, 100}));
  EXPECT_EQ(S.Panel0[1], " Processing: b.tif");
  EXPECT_EQ(S.Panel0Now, " Done! (2 files)");

  S = TRecordingSurface();
  S.OutputFolder = Out.string();
  EXPECT_EQ(gui::RunPatterns(S, {(In / "*.bmp").string(), (In / "none.png").string()}).Result,
            TRunResult::Refused);
  EXPECT_EQ(S.Boxes,
            std::vector<std::string>{"No files matching the file name or search pattern."});
  EXPECT_EQ(gui::RunPatterns(S, {}).Result, TRunResult::Refused);
}

}  // namespace
