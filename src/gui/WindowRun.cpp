// The Deskew button's run: the checks and their message boxes, the output
// folder beside the input, and the run's events shown in the window in
// the window's own texts.
#include "gui/WindowRun.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "app/ColorText.h"
#include "app/Failure.h"
#include "app/MessagePump.h"
#include "app/NumberText.h"
#include "app/PageSet.h"
#include "app/Paths.h"
#include "app/Text.h"
#include "imaging/core/Errors.h"

namespace gui {

namespace {

namespace fs = std::filesystem;

// Significant digits of the angle text, as the general float format has.
constexpr int AngleDigits = 15;
// Below 1E-4 in magnitude the text turns scientific.
constexpr int SmallestFixedExponent = -4;

// How long the full progress bar stays visible after the last file.
constexpr int32_t FullBarPauseMs = 300;

// The detector is defined for 1..89 degrees only; a value typed into the
// angle control and not yet confirmed can lie outside.
constexpr int32_t MinDetectAngle = 1;
// Values typed outside this range are clamped by ParamsFromControls rather than refused.
constexpr int32_t MaxDetectAngle = 89;

// The pattern check runs first, then the colour check. A pattern list such as {" "} counts as
// empty because each pattern is trimmed before the test.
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
    // The colour field gets the focus so it can be corrected right after the message box closes.
    surface.FocusColorEdit();
    return false;
  }
  return true;
}

}  // namespace

// The run's events as the window shows them.
class TWindowRun::TObserver : public app::TBatchObserver {
 public:
  // Lives for one RunBatch call; FPages and FRows start empty for each run.
  TObserver(TWindowRun& run, bool measureOnly)
      : FRun(run), FSurface(run.FSurface), FMeasureOnly(measureOnly) {}

  void RunRefused(const std::string& message) override { FSurface.ShowMessageBox(message); }
  void RunStarted(int64_t) override {
    FSurface.SetProgress(0);
    FSurface.SetProgressVisible(true);
    // The cursor is saved here so that RunFinished puts it back, whatever it was before.
    FSavedCursor = FSurface.ScreenCursor();
    FSurface.SetButtonCaption(CaptionStop);
    FSurface.SetScreenCursor(crHourGlass);
  }
  void FileStarted(const app::TFileRef& file) override {
    FSurface.SetStatusPanel(0, " Processing: " + file.Name);
  }
  void PageStep(const app::TFileRef&, const app::TPageRef&,
                const deskew::TDeskewEvent& step) override {
    const std::string text = StepText(step);
    // Steps with empty text leave the status line showing the previous step.
    if (!text.empty()) DeskewProgress(FSurface, text);
  }
  void PageFinished(const app::TFileRef& file, const app::TPageReport& page) override {
    TResultRow row;
    row.File = file;
    row.Report = page;
    row.Measured = FMeasureOnly;
    FRows[file.Index].push_back(row);
    ++FPages;
  }
  void FileSaved(const app::TFileRef& file, const std::string& outputPath) override {
    FRun.FOutputFileName = outputPath;
    // Which file each page went into, as the run names them.
    std::vector<TResultRow>& rows = FRows[file.Index];
    // When PageOutputNames gives one name per row, row i takes name i; otherwise every row takes
    // the first name.
    const bool holds = app::OutputHoldsPages(outputPath);
    const std::vector<std::string> names = app::PageOutputNames(outputPath, rows.size(), holds);
    for (size_t i = 0; i < rows.size(); ++i) {
      // A page that is no scan has no file of its own among image outputs.
      if (rows[i].Report.NotScanned && !holds) continue;
      rows[i].Output = names.size() == rows.size() ? names[i] : names.front();
    }
    // The message panel is cleared once a file is saved.
    ShowStatusMessage(FSurface, "");
  }
  void FileFailed(const app::TFileRef& file, const app::TFailure& failure) override {
    TResultRow row;
    row.File = file;
    row.Failed = true;
    row.Failure = failure;
    FRows[file.Index].push_back(row);
    ShowStatusMessage(FSurface, app::FailureText(failure));
  }
  void FileFinished(const app::TFileRef& file) override {
    const auto rows = FRows.find(file.Index);
    if (rows == FRows.end()) return;
    // The rows are moved out and erased before they are handed over, so FRows holds only files
    // that have not finished yet; a file with no rows hands nothing over.
    const std::vector<TResultRow> done = std::move(rows->second);
    FRows.erase(rows);
    FSurface.ResultRows(done);
  }
  void Progress(int64_t done, int64_t total) override {
    // Division first, then the multiplication, in double; rounding to single
    // precision lifts 57.99999999999999 (29 of 50) to 58 before truncation.
    const double ratio = static_cast<double>(done) / static_cast<double>(total);
    const float position = static_cast<float>(ratio * 100.0);
    // The value is truncated, not rounded: 1 of 3 gives 33.33, so the bar shows 33.
    FSurface.SetProgress(static_cast<int32_t>(std::trunc(position)));
    // During the pause messages are still pumped, so the full bar gets painted and a Stop click is
    // still taken.
    if (done == total)
      app::WaitWithMessages(FullBarPauseMs, [this] { FSurface.ProcessMessages(); });
  }
  void RunFinished(const app::TRunSummary& summary) override {
    FSurface.SetButtonCaption(CaptionDeskew);
    FSurface.SetScreenCursor(FSavedCursor);
    FSurface.SetProgressVisible(false);
    // A stopped run clears the message panel and shows only "Stopped", without a summary.
    if (summary.Result == app::TRunResult::Stopped) {
      FSurface.SetStatusPanel(1, "");
      FSurface.SetStatusPanel(0, "Stopped");
      return;
    }
    FSurface.SetStatusPanel(0, FMeasureOnly ? MeasuredText(FPages) : app::DoneText(summary.Saved));
  }
  bool StopRequested() override {
    // Pumping messages here is how a Stop click gets in during a run: it re-enters Click, which
    // finds FRunning set and sets FStopRequested.
    FSurface.ProcessMessages();
    return FRun.FStopRequested;
  }

 private:
  TWindowRun& FRun;
  TBatchSurface& FSurface;
  TCursorId FSavedCursor = crDefault;
  bool FMeasureOnly;
  int64_t FPages = 0;
  // Rows of the files in flight, by listing index.
  std::map<int64_t, std::vector<TResultRow>> FRows;
};

TClickResult TWindowRun::Run(const std::vector<std::string>& patterns, int32_t workers,
                             bool measureOnly) {
  TClickResult result;
  if (!CheckInputs(FSurface, patterns)) return result;
  // A click that comes in during the run's own message pumping ends here; it only asks the run to
  // stop.
  if (FRunning) {
    FStopRequested = true;
    result.StopAsked = true;
    return result;
  }
  FStopRequested = false;

  // The controls are read once, when the run starts.
  app::TBatchJob job;
  job.Params = ParamsFromControls(FSurface);
  ClearStatus(FSurface);

  const std::string inputFolder = app::ExtractFolderPart(patterns.front());
  std::error_code ec;
  // The output field is filled only when it is empty and the first pattern's folder exists. The
  // error_code overload makes a failing check count as false instead of throwing.
  if (FSurface.OutputFolderText().empty() && !inputFolder.empty() &&
      fs::is_directory(inputFolder, ec))
    FSurface.SetOutputFolderText(app::JoinPath(inputFolder, "out"));

  job.Patterns = patterns;
  job.OutputFolder = FSurface.OutputFolderText();
  job.OutputFormat = FSurface.OutputFormatText();
  // ParamsFromControls leaves the background colour alone, so it is set here from the surface.
  job.Params.BackgroundColor = FSurface.BackgroundColor();
  job.Workers = workers;
  FSurface.PageOptions(job);
  // This is set after PageOptions, so measureOnly decides it whatever the page options did.
  job.Params.DetectOnly = measureOnly;
  FSurface.RunBegins(job);
  TObserver observer(*this, measureOnly);
  FRunning = true;
  // The guard clears FRunning when Run leaves, by return or by exception, so the next click starts
  // a run again.
  struct TRunningGuard {
    bool& Flag;
    ~TRunningGuard() { Flag = false; }
  } running{FRunning};
  result.Summary = app::RunBatch(job, observer);
  return result;
}

TClickResult TWindowRun::Click(int32_t workers, bool measureOnly) {
  return Run({FSurface.InputText()}, workers, measureOnly);
}

TClickResult TWindowRun::RunPatterns(const std::vector<std::string>& patterns, int32_t workers) {
  return Run(patterns, workers, false);
}

app::TBatchJob JobFromControls(TBatchSurface& surface) {
  app::TBatchJob job;
  job.Params = ParamsFromControls(surface);
  job.OutputFormat = surface.OutputFormatText();
  job.Params.BackgroundColor = surface.BackgroundColor();
  // This builds the job in the same order as Run but leaves out the patterns, output folder,
  // workers and DetectOnly.
  surface.PageOptions(job);
  return job;
}

std::string MeasuredText(int64_t pages) {
  return " Done! (" + app::FormatNumber(static_cast<double>(pages), 0) + " page" +
         app::Pluralize(static_cast<int32_t>(pages), "", "s") + " measured)";
}

deskew::TDeskewParams ParamsFromControls(TBatchSurface& surface) {
  deskew::TDeskewParams params;
  params.AutoThreshold = surface.AutoThresholdChecked();
  // With the automatic threshold on, Threshold keeps the default of TDeskewParams.
  if (!params.AutoThreshold) params.Threshold = surface.ThresholdValue();
  // Example: a typed 0 becomes 1 and a typed 95 becomes 89.
  params.MaxAngle = std::clamp(surface.MaxAngleValue(), MinDetectAngle, MaxDetectAngle);
  return params;
}

std::string StepText(const deskew::TDeskewEvent& step) {
  switch (step.Step) {
    case deskew::TDeskewStep::Preparing:
      return "Preparing input image...";
    case deskew::TDeskewStep::Measuring:
      return "Calculating skew angle...";
    case deskew::TDeskewStep::AngleFound:
      return "Skew angle found: " + FormatAngleText(step.Angle);
    case deskew::TDeskewStep::Rotating:
      return "Rotating image...";
    case deskew::TDeskewStep::ThresholdChosen:
    case deskew::TDeskewStep::OrientationFound:
    case deskew::TDeskewStep::LeftAlone:
      break;
  }
  return {};
}

std::string FormatAngleText(double angle) {
  if (std::isnan(angle)) return "NAN";
  if (std::isinf(angle)) return angle > 0 ? "INF" : "-INF";
  // Returning early also turns -0.0 into "0", because -0.0 == 0 is true.
  if (angle == 0) return "0";

  // Rounded to 15 significant digits: "-d.dddddddddddddde-xx".
  char buffer[64];
  const auto converted = std::to_chars(buffer, buffer + sizeof(buffer), angle,
                                       std::chars_format::scientific, AngleDigits - 1);
  // Example: 12.25 gives "1.22500000000000e+01"; its digits trim to "1225" and the exponent is 1.
  const std::string text(buffer, converted.ptr);
  const bool negative = text[0] == '-';
  const size_t ePos = text.find('e');
  std::string digits;
  for (size_t k = negative ? 1 : 0; k < ePos; ++k)
    if (text[k] != '.') digits += text[k];
  // atoi reads the exponent's sign: "+01" gives 1 and "-05" gives -5.
  const int exponent = std::atoi(text.c_str() + ePos + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const std::string separator = imaging::GetNumberSeparators().Decimal;
  std::string out = negative ? "-" : "";
  // Example: 0.00005 has exponent -5, which is below -4, so it is shown as "5E-5".
  if (exponent < SmallestFixedExponent) {
    out += digits[0];
    if (digits.size() > 1) out += separator + digits.substr(1);
    return out + "E" + std::to_string(exponent);
  }
  // Example: 0.5 has digits "5" and exponent -1, so it is shown as "0" + separator + "5".
  if (exponent < 0) return out + "0" + separator + std::string(-exponent - 1, '0') + digits;
  const size_t integerDigits = static_cast<size_t>(exponent) + 1;
  // Example: 100 has digits "1" and 3 integer digits, so two zeros are added and it is shown as
  // "100".
  if (digits.size() <= integerDigits)
    return out + digits + std::string(integerDigits - digits.size(), '0');
  // Example: 12.25 splits its digits after 2 integer digits and is shown as "12" + separator +
  // "25".
  return out + digits.substr(0, integerDigits) + separator + digits.substr(integerDigits);
}

void ShowStatusMessage(TBatchSurface& surface, const std::string& text) {
  surface.SetStatusPanel(1, text);
  // The hint is the message, a carriage return, and then the clipboard suffix.
  surface.SetStatusHint(text + '\r' + StatusHintSuffix);
  surface.ProcessMessages();
}

void ClearStatus(TBatchSurface& surface) {
  ShowStatusMessage(surface, "");
  // Panel 0 is cleared too, on top of the message panel and the hint that ShowStatusMessage
  // cleared.
  surface.SetStatusPanel(0, "");
  surface.ProcessMessages();
}

void DeskewProgress(TBatchSurface& surface, const std::string& text) {
  ShowStatusMessage(surface, text);
  surface.ProcessMessages();
}

}  // namespace gui
