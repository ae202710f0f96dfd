// The batch run against a recording observer: the listing taken once and
// walked in name order, output names and folders, the inputs it never
// overwrites, refusals, the first failure ending the run, stop requests,
// measuring only, and the job's JPEG quality.
#include "app/BatchRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "RecordingObserver.h"
#include "app/Paths.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "imaging/files/Options.h"
#include "support/PageFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using app::TRunResult;
using app_test::TRecordingObserver;
using deskew::TDeskewStep;

using testing_support::FolderNames;
using testing_support::WriteBarPage;

class BatchRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Every test calls this first, before any page is written or any job runs.
    imaging::InitImageFiles();
    In = Dir.Path() / "in";
    Out = Dir.Path() / "out";
    fs::create_directory(In);
    Job.Patterns = {(In / "*.bmp").string()};
    // Out is not created here, so each run that writes has to make the output folder itself.
    Job.OutputFolder = Out.string();
    Job.OutputFormat = "BMP";
  }

  // The names may be given in any order; the first test writes c, a, b and expects them walked as
  // a, b, c.
  void Pages(std::initializer_list<const char*> names) {
    for (const char* n : names) WriteBarPage(In / n);
  }

  // Uses the fixture's observer; a test that runs a second time passes a fresh TRecordingObserver
  // instead, so one run's events are not mixed with the other's.
  app::TRunSummary Run() { return app::RunBatch(Job, O); }

  testing_support::TempDir Dir;
  fs::path In, Out;
  app::TBatchJob Job;
  TRecordingObserver O;
};

TEST_F(BatchRunTest, WalksTheListingInNameOrderAndTellsEveryStep) {
  Pages({"c.bmp", "a.bmp", "b.bmp"});
  const app::TRunSummary summary = Run();
  // Total counts the files listed, Processed the files walked and Saved the outputs written; with
  // three good pages all three are 3.
  EXPECT_EQ(summary.Result, TRunResult::Completed);
  EXPECT_EQ(summary.Total, 3);
  EXPECT_EQ(summary.Processed, 3);
  EXPECT_EQ(summary.Saved, 3);
  EXPECT_TRUE(O.RunEnded);
  EXPECT_EQ(O.Finished.Saved, 3);
  EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
  EXPECT_EQ(O.Of("started"), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
  EXPECT_EQ(O.Outputs, (std::vector<std::string>{(Out / "a.bmp").string(), (Out / "b.bmp").string(),
                                                 (Out / "c.bmp").string()}));
  // Progress comes after each file as (done, total): 1 of 3, then 2 of 3, then 3 of 3.
  EXPECT_EQ(O.ProgressSeen, (std::vector<std::pair<int64_t, int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
  // One worker: each file's events together, its steps in the engine's order.
  const auto s = [](TDeskewStep step) { return std::to_string(static_cast<int>(step)); };
  // Ten events cover the run event and all of a.bmp: 1 run, 1 started, 5 deskew steps, then page,
  // saved and finished.
  const std::vector<std::string> first(O.Events.begin(), O.Events.begin() + 10);
  EXPECT_EQ(first, (std::vector<std::string>{"run 3", "started a.bmp",
                                             "step a.bmp " + s(TDeskewStep::Preparing),
                                             "step a.bmp " + s(TDeskewStep::ThresholdChosen),
                                             "step a.bmp " + s(TDeskewStep::Measuring),
                                             "step a.bmp " + s(TDeskewStep::AngleFound),
                                             "step a.bmp " + s(TDeskewStep::Rotating), "page a.bmp",
                                             "saved a.bmp", "finished a.bmp"}));

  // Every online processor gives the same files.
  fs::remove_all(Out);
  // The output folder was removed and a new observer is used, so the checks below see only this
  // second run.
  Job.Workers = 0;
  TRecordingObserver many;
  EXPECT_EQ(app::RunBatch(Job, many).Saved, 3);
  EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
}

TEST_F(BatchRunTest, RefusalsComeBeforeAnyFileIsTouched) {
  Pages({"a.bmp"});
  struct Case {
    const char* name;
    std::function<void(app::TBatchJob&, const fs::path&)> setup;
    std::string message;
  };
  // Each case changes one thing in a copy of the fixture job; the first four all end with
  // NoFilesMessage.
  const std::vector<Case> cases = {
      {"nothing matches",
       [](app::TBatchJob& j, const fs::path& in) { j.Patterns = {(in / "*.gif").string()}; },
       app::NoFilesMessage},
      {"missing input folder",
       [](app::TBatchJob& j, const fs::path& in) { j.Patterns = {(in / "no/*.bmp").string()}; },
       app::NoFilesMessage},
      {"no pattern at all", [](app::TBatchJob& j, const fs::path&) { j.Patterns.clear(); },
       app::NoFilesMessage},
      {"one of two patterns matches nothing",
       [](app::TBatchJob& j, const fs::path& in) {
         // The *.bmp pattern finds a.bmp, but because none.png matches nothing the whole run is
         // still refused.
         j.Patterns = {(in / "*.bmp").string(), (in / "none.png").string()};
       },
       app::NoFilesMessage},
      {"output folder under a file",
       [](app::TBatchJob& j, const fs::path& in) {
         // The output folder would lie under a.bmp, which is a regular file, so it cannot be made;
         // the message names both the folder and the file in the way.
         j.OutputFolder = (in / "a.bmp" / "sub").string();
       },
       app::FolderNotMadeText((In / "a.bmp" / "sub").string(),
                              (In / "a.bmp").string() + " is a file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so that no case's change leaks into the next.
    app::TBatchJob job = Job;
    c.setup(job, In);
    TRecordingObserver observer;
    EXPECT_EQ(app::RunBatch(job, observer).Result, TRunResult::Refused);
    EXPECT_EQ(observer.Refusals, std::vector<std::string>{c.message});
    // The refusal is the only event and no run-ended event follows, so refusing happens before the
    // run is even announced.
    EXPECT_EQ(observer.Events.size(), 1u);
    EXPECT_FALSE(observer.RunEnded);
  }
  // No case created or wrote anything in the output folder.
  EXPECT_TRUE(FolderNames(Out).empty());
}

TEST_F(BatchRunTest, OutputNames) {
  struct Case {
    const char* input;
    bool sameFolder;
    const char* output;
  };
  // The rules shown: an input whose extension already matches the format, in any case, keeps its
  // name as given (photo.Bmp); otherwise the last extension becomes the format text "BMP" (a.b.c
  // gives a.b.BMP); writing into the input folder adds "_out" before the extension.
  const Case cases[] = {
      {"photo.bmp", false, "photo.bmp"},  {"photo.Bmp", false, "photo.Bmp"},
      {"scan.tif", false, "scan.BMP"},    {"photo.jpeg", false, "photo.BMP"},
      {"a.b.c", false, "a.b.BMP"},        {"photo.bmp", true, "photo_out.bmp"},
      {"scan.tif", true, "scan_out.BMP"}, {"x.y.bmp", true, "x.y_out.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Each case starts from empty folders, so the single pattern finds only its own input.
    fs::remove_all(In);
    fs::remove_all(Out);
    fs::create_directory(In);
    WriteBarPage(In / c.input);
    Job.Patterns = {(In / c.input).string()};
    // The same folder is recognised despite a trailing delimiter.
    Job.OutputFolder = c.sameFolder ? In.string() + "/" : Out.string();
    TRecordingObserver observer;
    EXPECT_EQ(app::RunBatch(Job, observer).Result, TRunResult::Completed);
    // The folder text keeps the trailing "/" as given and is not doubled; otherwise it is Out
    // followed by PathDelimiter.
    const std::string folder = c.sameFolder ? In.string() + "/" : Out.string() + app::PathDelimiter;
    EXPECT_EQ(observer.Outputs, std::vector<std::string>{folder + c.output});
    EXPECT_TRUE(fs::exists(folder + c.output));
  }
}

TEST_F(BatchRunTest, OutputsBesideTheInputsNeverReplaceThem) {
  // Written into the input folder: the outputs are not walked again.
  Pages({"a.bmp", "b.bmp"});
  // "*" also matches files written into In, yet Total stays 2, so the listing is taken once before
  // any output exists.
  Job.Patterns = {(In / "*").string()};
  Job.OutputFolder = In.string();
  app::TRunSummary summary = Run();
  EXPECT_EQ(summary.Result, TRunResult::Completed);
  EXPECT_EQ(summary.Total, 2);
  EXPECT_EQ(FolderNames(In),
            (std::vector<std::string>{"a.bmp", "a_out.bmp", "b.bmp", "b_out.bmp"}));

  // The same folder by identity rather than by text.
  fs::remove_all(In);
  fs::create_directory(In);
  Pages({"a.bmp"});
  Job.Patterns = {(In / "*.bmp").string()};
  // "In/." is the same folder as In under different text, and the output still gets the "_out"
  // suffix.
  Job.OutputFolder = (In / ".").string();
  TRecordingObserver again;
  EXPECT_EQ(app::RunBatch(Job, again).Result, TRunResult::Completed);
  EXPECT_EQ(FolderNames(In), (std::vector<std::string>{"a.bmp", "a_out.bmp"}));
}

TEST_F(BatchRunTest, AnOutputNameThatIsAnInputFailsThatFileOnly) {
  Pages({"a.bmp", "a_out.bmp"});
  Job.OutputFolder = In.string();
  // The bytes are taken first, to prove later that the file was never overwritten.
  const std::string original = testing_support::ReadBytes(In / "a_out.bmp");
  const app::TRunSummary summary = Run();
  // The result is FileFailed, yet unlike a file that cannot be read this refusal does not end the
  // run: a_out.bmp is still walked and saved.
  EXPECT_EQ(summary.Result, TRunResult::FileFailed);
  EXPECT_EQ(summary.Saved, 1);
  EXPECT_EQ(testing_support::ReadBytes(In / "a_out.bmp"), original);
  // The message names both files; the next file is still written.
  EXPECT_EQ(O.Failures, std::vector<std::string>{(In / "a.bmp").string() +
                                                 ": passed over: its output would be " +
                                                 (In / "a_out.bmp").string() + ", an input file"});
  // a_out.bmp, itself an input, gets its own suffix.
  EXPECT_TRUE(fs::exists(In / "a_out_out.bmp"));
}

TEST_F(BatchRunTest, FirstFailingFileEndsTheRun) {
  for (int32_t workers : {1, 2}) {
    SCOPED_TRACE(workers);
    // Each pass rebuilds the inputs and clears the outputs, so the second pass does not see files
    // from the first.
    fs::remove_all(Out);
    Pages({"a.bmp", "c.bmp"});
    testing_support::WriteBytes(In / "b.bmp", "not an image at all");
    Job.Workers = workers;
    TRecordingObserver observer;
    const app::TRunSummary summary = app::RunBatch(Job, observer);
    EXPECT_EQ(summary.Result, TRunResult::FileFailed);
    EXPECT_EQ(summary.Saved, 1);
    // Processed is pinned only for one worker, where c.bmp is never reached (a and b give 2); with
    // two workers the count is left open.
    if (workers == 1) {
      EXPECT_EQ(summary.Processed, 2);
    }
    EXPECT_EQ(observer.Failures,
              std::vector<std::string>{(In / "b.bmp").string() +
                                       ": not an image in a format the program reads"});
    // In both passes c.bmp is never written, although it comes after the bad file.
    EXPECT_EQ(FolderNames(Out), std::vector<std::string>{"a.bmp"});
  }
}

TEST_F(BatchRunTest, FailuresAreReportedWithATypedCauseAndWords) {
  using app::TFailedStep;
  using app::TFailureCause;
  struct Case {
    const char* name;
    // Spoils the input or the output's place; false when this system cannot.
    std::function<bool(BatchRunTest&)> setup;
    std::string prefix;
    std::string cause;  // in words, no class name (empty: the prefix says it)
    TFailedStep step;
    TFailureCause typed;
    fs::path subject;  // the file the system refused; empty for none
  };
  const std::vector<Case> cases = {
      {"truncated pixels",
       [](BatchRunTest& t) {
         const std::string bytes = testing_support::ReadBytes(t.In / "a.bmp");
         // Keeps only the first 100 bytes, so the file still opens but cannot be read through: a
         // Reading failure with cause Error and no subject.
         testing_support::WriteBytes(t.In / "a.bmp", bytes.substr(0, 100));
         return true;
       },
       (In / "a.bmp").string() + ": cannot be read: ",
       "",
       TFailedStep::Reading,
       TFailureCause::Error,
       {}},
      {"input that cannot be opened",
       [](BatchRunTest& t) {
         // A link to nothing is listed like a file and cannot be opened.
         fs::remove(t.In / "a.bmp");
         std::error_code ec;
         // Making a link can fail on some systems; the case then returns false and is skipped.
         fs::create_symlink(t.In / "gone.bmp", t.In / "a.bmp", ec);
         return !ec;
       },
       (In / "a.bmp").string() + ": cannot be opened: ", "", TFailedStep::Reading,
       TFailureCause::CannotOpen, In / "a.bmp"},
      {"folder where the output goes",
       [](BatchRunTest& t) { return fs::create_directories(t.Out / "a.bmp" / "x"); },
       (In / "a.bmp").string() + ": its output " + (Out / "a.bmp").string() +
           " cannot be created: ",
       "", TFailedStep::Writing, TFailureCause::CannotCreate, Out / "a.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Out);
    fs::remove_all(In);
    fs::create_directory(In);
    Pages({"a.bmp"});
    // A case whose setup could not spoil anything is passed over, not failed.
    if (!c.setup(*this)) continue;
    Job.Patterns = {(In / "a.bmp").string()};
    TRecordingObserver observer;
    const app::TRunSummary summary = app::RunBatch(Job, observer);
    EXPECT_EQ(summary.Result, TRunResult::FileFailed);
    EXPECT_EQ(summary.Saved, 0);
    ASSERT_EQ(observer.Failures.size(), 1u);
    // rfind(prefix, 0) == 0 holds only when the message starts with the prefix.
    EXPECT_EQ(observer.Failures[0].rfind(c.prefix, 0), 0u) << observer.Failures[0];
    EXPECT_NE(observer.Failures[0].find(c.cause), std::string::npos) << observer.Failures[0];
    EXPECT_EQ(observer.Failures[0].find("Error while"), std::string::npos) << observer.Failures[0];
    EXPECT_NE(observer.Failures[0].find("a.bmp"), std::string::npos);
    // The same failure as data: what the front ends make their words of.
    ASSERT_EQ(observer.FailureRecords.size(), 1u);
    const app::TFailure& failure = observer.FailureRecords[0];
    EXPECT_EQ(failure.File, (In / "a.bmp").string());
    EXPECT_EQ(failure.Step, c.step);
    EXPECT_EQ(failure.Cause, c.typed);
    EXPECT_EQ(failure.Subject, c.subject.string());
    EXPECT_EQ(failure.Words.find("Exception Message:"), std::string::npos) << failure.Words;
    // With no subject, some text must follow the prefix; with a subject, the message is exactly
    // the prefix plus the system's reason.
    if (c.subject.empty()) {
      EXPECT_FALSE(failure.Words.empty());
      EXPECT_GT(observer.Failures[0].size(), c.prefix.size() + 1) << observer.Failures[0];
    } else {
      // The system's reason ends the words, after the file it refused.
      EXPECT_FALSE(failure.Reason.empty());
      EXPECT_EQ(observer.Failures[0], c.prefix + failure.Reason);
      EXPECT_NE(failure.Words.find(c.subject.string()), std::string::npos) << failure.Words;
    }
  }
}

TEST_F(BatchRunTest, EntriesWithoutADotAndFoldersArePassedOver) {
  Pages({"a.bmp"});
  testing_support::WriteBytes(In / "README", "text");
  fs::create_directory(In / "folder.bmp");
  // "*" matches README, folder.bmp and a.bmp, yet Total is 2: the folder is not counted, while the
  // name without a dot is.
  Job.Patterns = {(In / "*").string()};
  for (bool noted : {false, true}) {
    SCOPED_TRACE(noted);
    fs::remove_all(Out);
    Job.PassOverFolders = noted;
    TRecordingObserver observer;
    const app::TRunSummary summary = app::RunBatch(Job, observer);
    EXPECT_EQ(summary.Result, TRunResult::Completed);
    EXPECT_EQ(summary.Total, 2);
    EXPECT_EQ(summary.Processed, 2);
    EXPECT_EQ(summary.Saved, 1);
    // A name without a dot is counted, started and finished, never loaded.
    EXPECT_EQ(observer.Of("started"), (std::vector<std::string>{"README", "a.bmp"}));
    EXPECT_EQ(observer.Of("saved"), std::vector<std::string>{"a.bmp"});
    EXPECT_TRUE(observer.Failures.empty());
    // The folder is noted as skipped only when PassOverFolders is set; either way it is neither
    // started nor failed.
    EXPECT_EQ(observer.Skipped,
              noted ? std::vector<std::string>{(In / "folder.bmp").string() + ": a folder"}
                    : std::vector<std::string>{});
  }
}

TEST_F(BatchRunTest, SeveralPatternsMakeOneRun) {
  Pages({"a.bmp", "b.tif"});
  Job.Patterns = {(In / "b.tif").string(), (In / "*.bmp").string()};
  const app::TRunSummary summary = Run();
  EXPECT_EQ(summary.Result, TRunResult::Completed);
  EXPECT_EQ(summary.Total, 2);
  // b.tif is started first although a.bmp sorts earlier, so the patterns are walked in the order
  // given.
  EXPECT_EQ(O.Of("started"), (std::vector<std::string>{"b.tif", "a.bmp"}));
  EXPECT_EQ(O.ProgressSeen, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {2, 2}}));
  // The TIFF input is written as b.BMP, taking the format text, while a.bmp keeps its own name.
  EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"a.bmp", "b.BMP"}));
}

// Where the stop request arrives, and what is written by then.
struct StopCase {
  const char* name;
  // A test over the events recorded so far; it is handed to the observer as StopWhen.
  std::function<bool(const TRecordingObserver&)> when;
  // The output folder's listing expected once the run has stopped.
  std::vector<std::string> written;
  // The files expected in the observer's "abandoned" events.
  std::vector<std::string> abandoned;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixture's setup is reused, and each instance runs with one StopCase.
class BatchRunStopTest : public BatchRunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(BatchRunStopTest, StopsAtTheNextStep) {
  Pages({"a.bmp", "b.bmp", "c.bmp"});
  O.StopWhen = GetParam().when;
  const app::TRunSummary summary = Run();
  EXPECT_EQ(summary.Result, TRunResult::Stopped);
  EXPECT_EQ(O.Finished.Result, TRunResult::Stopped);
  EXPECT_EQ(FolderNames(Out), GetParam().written);
  EXPECT_EQ(O.Of("abandoned"), GetParam().abandoned);
}

INSTANTIATE_TEST_SUITE_P(
    Points, BatchRunStopTest,
    ::testing::Values(StopCase{"WhenAFileStarts",
                               [](const TRecordingObserver& o) {
                                 // The stop comes as b.bmp starts, so only a.bmp is written, b.bmp
                                 // is abandoned and c.bmp is never started.
                                 return o.Of("started").size() == 2;
                               },
                               {"a.bmp"},
                               {"b.bmp"}},
                      StopCase{"DuringTheDeskew",
                               [](const TRecordingObserver& o) {
                                 // The stop comes while b.bmp is being measured; no partial output
                                 // of b.bmp is left behind.
                                 return !o.Steps.empty() && o.Of("started").size() == 2 &&
                                        o.Steps.back() == TDeskewStep::Measuring;
                               },
                               {"a.bmp"},
                               {"b.bmp"}},
                      StopCase{"AfterASave",
                               [](const TRecordingObserver& o) { return o.Outputs.size() == 1; },
                               {"a.bmp"},
                               {}},
                      StopCase{"AfterTheLastFile",
                               [](const TRecordingObserver& o) { return o.Outputs.size() == 3; },
                               {"a.bmp", "b.bmp", "c.bmp"},
                               {}}),
    [](const ::testing::TestParamInfo<StopCase>& tc) { return tc.param.name; });

TEST_F(BatchRunTest, MeasuringOnlyWritesNothing) {
  Pages({"a.bmp", "b.bmp"});
  Job.Params.DetectOnly = true;
  // A nested folder that does not exist; measuring only must not create it.
  Job.OutputFolder = (Dir.Path() / "never" / "made").string();
  const app::TRunSummary summary = Run();
  EXPECT_EQ(summary.Result, TRunResult::Completed);
  EXPECT_EQ(summary.Saved, 0);
  EXPECT_FALSE(fs::exists(Dir.Path() / "never"));
  ASSERT_EQ(O.Pages.size(), 2u);
  // The page's decision is still reported as Rotate, although nothing is rotated or written.
  EXPECT_EQ(O.Pages[0].Action, deskew::TPageAction::Rotate);
  // The last step is AngleFound; the Rotating step never comes.
  EXPECT_EQ(O.Steps.back(), TDeskewStep::AngleFound);
  EXPECT_TRUE(O.Outputs.empty());
  EXPECT_EQ(FolderNames(In), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

TEST_F(BatchRunTest, TheJobsJpegQualityHoldsForItsRunOnly) {
  imaging::TImageData page;
  testing_support::TSkewedPage layout;
  layout.Slope = 0.05;
  layout.WordWidth = 19;
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, layout));
  ASSERT_TRUE(imaging::SaveImageFile((In / "p.png").string(), page));
  // The process-wide JPEG quality as it stands before the runs; each run must leave it unchanged.
  const int32_t before = imaging::QueryOption(imaging::JpegQualityOption);
  Job.Patterns = {(In / "p.png").string()};
  Job.OutputFormat = "JPG";
  std::vector<uintmax_t> sizes;
  for (int32_t quality : {20, 90}) {
    Job.JpegQuality = quality;
    // Each quality writes to its own folder, so both files remain to be compared.
    Job.OutputFolder = (Dir.Path() / std::to_string(quality)).string();
    TRecordingObserver observer;
    ASSERT_EQ(app::RunBatch(Job, observer).Result, TRunResult::Completed);
    sizes.push_back(fs::file_size(fs::path(Job.OutputFolder) / "p.JPG"));
    EXPECT_EQ(imaging::QueryOption(imaging::JpegQualityOption), before);
  }
  // Quality 20 must give a smaller file than quality 90, which shows that the job's quality
  // reached the encoder.
  EXPECT_LT(sizes[0], sizes[1]);
}

}  // namespace
