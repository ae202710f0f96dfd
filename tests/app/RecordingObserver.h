// A batch-run observer for tests: every event as a line of text, in the
// order it arrived, plus the figures tests look at, and a stop request
// raised when a condition over what was seen holds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/BatchRun.h"

namespace app_test {

class TRecordingObserver : public app::TBatchObserver {
 public:
  std::vector<std::string> Events;  // "started a.bmp", "saved a.bmp /out/a.bmp", ...
  std::vector<std::string> Refusals, Failures, Skipped;
  std::vector<app::TFailure> FailureRecords;  // as FileFailed had them; Failures in words
  std::vector<std::string> Outputs;           // FileSaved's output paths
  std::vector<deskew::TDeskewStep> Steps;
  std::vector<app::TPageReport> Pages;
  std::vector<std::pair<int64_t, int64_t>> ProgressSeen;
  app::TRunSummary Finished;
  bool RunEnded = false;

  // Asked after every event; true asks the run to stop.
  std::function<bool(const TRecordingObserver&)> StopWhen;

  void RunRefused(const std::string& message) override {
    Refusals.push_back(message);
    Events.push_back("refused " + message);
  }
  void RunStarted(int64_t total) override { Events.push_back("run " + std::to_string(total)); }
  void FileStarted(const app::TFileRef& file) override { Events.push_back("started " + file.Name); }
  void PageStep(const app::TFileRef& file, const app::TPageRef&,
                const deskew::TDeskewEvent& step) override {
    Steps.push_back(step.Step);
    Events.push_back("step " + file.Name + " " + std::to_string(static_cast<int>(step.Step)));
  }
  void PageFinished(const app::TFileRef& file, const app::TPageReport& page) override {
    Pages.push_back(page);
    Events.push_back("page " + file.Name);
  }
  void FileSaved(const app::TFileRef& file, const std::string& outputPath) override {
    Outputs.push_back(outputPath);
    Events.push_back("saved " + file.Name);
  }
  void FileFailed(const app::TFileRef& file, const app::TFailure& failure) override {
    Failures.push_back(app::FailureText(failure));
    FailureRecords.push_back(failure);
    Events.push_back("failed " + file.Name);
  }
  void FileAbandoned(const app::TFileRef& file) override {
    Events.push_back("abandoned " + file.Name);
  }
  void FileFinished(const app::TFileRef& file) override {
    Events.push_back("finished " + file.Name);
  }
  void EntrySkipped(const std::string& path, const std::string& reason) override {
    Skipped.push_back(path + ": " + reason);
  }
  void Progress(int64_t done, int64_t total) override { ProgressSeen.emplace_back(done, total); }
  void RunFinished(const app::TRunSummary& summary) override {
    Finished = summary;
    RunEnded = true;
  }
  bool StopRequested() override { return StopWhen && StopWhen(*this); }

  // The events of one kind ("started", "saved", ...), without the kind.
  std::vector<std::string> Of(const std::string& kind) const {
    std::vector<std::string> found;
    for (const std::string& e : Events)
      if (e.rfind(kind + " ", 0) == 0) found.push_back(e.substr(kind.size() + 1));
    return found;
  }
};

}  // namespace app_test
