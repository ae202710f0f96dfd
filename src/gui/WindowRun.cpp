// The Deskew button's run: the checks and their message boxes, the output
// folder beside the input, and the run's events shown in the window.
#include "gui/WindowRun.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/Support.h"
#include "engine/Settings.h"

namespace gui {

namespace {

namespace fs = std::filesystem;

// Set by a Stop click (or closing the window) and cleared when a run
// starts; read after every event of the run.
bool StopRequested = false;
// Output path of the last file written.
std::string OutputFileName;

// How long the full progress bar stays visible after the last file.
constexpr int32_t FullBarPauseMs = 300;

// The detector is defined for 1..89 degrees only; a value typed into the
// angle control and not yet confirmed can lie outside.
constexpr int32_t MinDetectAngle = 1;
constexpr int32_t MaxDetectAngle = 89;

// The run's events as the window shows them.
class TWindowObserver : public app::TBatchObserver {
 public:
  explicit TWindowObserver(TBatchSurface& surface) : FSurface(surface) {}

  void RunRefused(const std::string& message) override { FSurface.ShowMessageBox(message); }
  void RunStarted(int64_t) override {
    FSurface.SetProgress(0);
    FSurface.SetProgressVisible(true);
    FSavedCursor = FSurface.ScreenCursor();
    FSurface.SetButtonCaption(CaptionStop);
    FSurface.SetScreenCursor(crHourGlass);
  }
  void FileStarted(const app::TFileRef& file) override {
    // The file in hand, where the window has always kept it.
    deskew::InputPattern = file.Path;
    FSurface.SetStatusPanel(0, " Processing: " + file.Name);
  }
  void PipelineMessage(const app::TFileRef&, const std::string& text) override {
    ShowStatusMessage(FSurface, text);
  }
  void AngleFound(const app::TFileRef&, double, const std::string& angleText) override {
    ShowStatusMessage(FSurface, "Skew angle found: " + angleText);
  }
  void FileSaved(const app::TFileRef&, const std::string& outputPath) override {
    OutputFileName = outputPath;
    ShowStatusMessage(FSurface, "");
  }
  void FileFailed(const app::TFileRef&, const std::string& message) override {
    ShowStatusMessage(FSurface, message);
  }
  void Progress(int64_t done, int64_t total) override {
    // Division first, then the multiplication, in double; rounding to single
    // precision lifts 57.99999999999999 (29 of 50) to 58 before truncation.
    const double ratio = static_cast<double>(done) / static_cast<double>(total);
    const float position = static_cast<float>(ratio * 100.0);
    FSurface.SetProgress(static_cast<int32_t>(std::trunc(position)));
    if (done == total)
      app::WaitWithMessages(FullBarPauseMs, [this] { FSurface.ProcessMessages(); });
  }
  void RunFinished(const app::TRunSummary& summary) override {
    FSurface.SetButtonCaption(CaptionDeskew);
    FSurface.SetScreenCursor(FSavedCursor);
    FSurface.SetProgressVisible(false);
    if (summary.Result == app::TRunResult::Stopped) {
      FSurface.SetStatusPanel(1, "");
      FSurface.SetStatusPanel(0, "Stopped");
      return;
    }
    FSurface.SetStatusPanel(0, app::DoneText(summary.Saved));
  }
  bool StopRequested() override {
    FSurface.ProcessMessages();
    return gui::IsStopRequested();
  }

 private:
  TBatchSurface& FSurface;
  TCursorId FSavedCursor = crDefault;
};

bool CheckInputs(TBatchSurface& surface, const std::vector<std::string>& patterns) {
  const bool anyEmpty = patterns.empty() ||
                        std::any_of(patterns.begin(), patterns.end(),
                                    [](const std::string& p) { return app::TrimText(p).empty(); });
  if (anyEmpty) {
    surface.ShowMessageBox("Please specify an image filename or search pattern.");
    return false;
  }
  if (!app::IsValidHexColor(surface.ColorText())) {
    surface.ShowMessageBox(
        "The background color is not a valid hexadecimal representation of a color");
    surface.FocusColorEdit();
    return false;
  }
  return true;
}

app::TRunSummary Run(TBatchSurface& surface, const std::vector<std::string>& patterns,
                     int32_t workers) {
  app::TRunSummary refused;
  if (!CheckInputs(surface, patterns)) return refused;
  if (surface.ButtonCaption() == CaptionStop) {
    StopRequested = true;
    refused.Result = app::TRunResult::StopClicked;
    return refused;
  }
  StopRequested = false;

  // The controls go into the engine's settings, as the command line's do.
  deskew::AutoThreshold = surface.AutoThresholdChecked();
  if (!deskew::AutoThreshold) deskew::Threshold = surface.ThresholdValue();
  deskew::MaxAngle = std::clamp(surface.MaxAngleValue(), MinDetectAngle, MaxDetectAngle);
  ClearStatus(surface);

  const std::string inputFolder = app::ExtractFolderPart(patterns.front());
  std::error_code ec;
  if (surface.OutputFolderText().empty() && !inputFolder.empty() &&
      fs::is_directory(inputFolder, ec))
    surface.SetOutputFolderText(app::JoinPath(inputFolder, "out"));

  app::TBatchJob job;
  job.Patterns = patterns;
  job.OutputFolder = surface.OutputFolderText();
  job.OutputFormat = surface.OutputFormatText();
  job.Params.MaxAngle = deskew::MaxAngle;
  job.Params.AutoThreshold = deskew::AutoThreshold;
  job.Params.Threshold = deskew::Threshold;
  job.Params.BackgroundColor = surface.BackgroundColor();
  job.Workers = workers;
  TWindowObserver observer(surface);
  return app::RunBatch(job, observer);
}

}  // namespace

app::TRunSummary DeskewButtonClick(TBatchSurface& surface, int32_t workers) {
  return Run(surface, {surface.InputText()}, workers);
}

app::TRunSummary RunPatterns(TBatchSurface& surface, const std::vector<std::string>& patterns,
                             int32_t workers) {
  return Run(surface, patterns, workers);
}

bool IsStopRequested() {
  return StopRequested;
}
void RequestStop() {
  StopRequested = true;
}
const std::string& CurrentOutputFileName() {
  return OutputFileName;
}
void ClearOutputFileName() {
  OutputFileName.clear();
}

void ShowStatusMessage(TBatchSurface& surface, const std::string& text) {
  surface.SetStatusPanel(1, text);
  surface.SetStatusHint(text + '\r' + StatusHintSuffix);
  surface.ProcessMessages();
}

void ClearStatus(TBatchSurface& surface) {
  ShowStatusMessage(surface, "");
  surface.SetStatusPanel(0, "");
  surface.ProcessMessages();
}

void DeskewProgress(TBatchSurface& surface, const std::string& text) {
  ShowStatusMessage(surface, text);
  surface.ProcessMessages();
}

}  // namespace gui
