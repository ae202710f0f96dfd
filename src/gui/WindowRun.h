// The window's side of the batch run: the Deskew button's click over the
// window operations it needs (a surface the window, and tests, supply),
// and the mapping of the run's events onto the status bar, the progress
// bar, the button's caption and the cursor. No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/BatchRun.h"

namespace gui {

// Screen cursors the run switches between.
enum TCursorId : int32_t { crDefault = 0, crHourGlass = -11 };

// A line of the window's result table: a page's outcome, or a file's failure.
struct TResultRow {
  app::TFileRef File;
  app::TPageReport Report;  // the page and what became of it; unused when Failed
  bool Measured = false;    // only measured: nothing was written
  bool Failed = false;      // the file failed; Failure says why
  app::TFailure Failure;
  std::string Output;  // the file the page went into; empty when none
};

// The window operations used by the run. Texts are UTF-8.
class TBatchSurface {
 public:
  virtual ~TBatchSurface() = default;

  // Controls read when a run starts.
  virtual std::string InputText() = 0;         // the input pattern as typed
  virtual std::string OutputFolderText() = 0;  // the output folder as typed
  virtual void SetOutputFolderText(const std::string& text) = 0;
  virtual std::string ColorText() = 0;         // the background colour as RRGGBB text
  virtual void FocusColorEdit() = 0;           // the colour text gets the focus
  virtual uint32_t BackgroundColor() = 0;      // $00BBGGRR
  virtual std::string OutputFormatText() = 0;  // one of OutputFormats (MorePanel.h): "PNG" .. "PDF"
  virtual int32_t MaxAngleValue() = 0;         // maximal angle as typed
  virtual int32_t ThresholdValue() = 0;        // threshold as typed
  virtual bool AutoThresholdChecked() = 0;     // automatic threshold chosen
  virtual void SetButtonCaption(const std::string& caption) = 0;  // "Deskew" or "Stop"

  // Status bar: panel 0 is the run's main line, panel 1 the messages.
  virtual void SetStatusPanel(int32_t panel, const std::string& text) = 0;
  virtual void SetStatusHint(const std::string& hint) = 0;

  // Progress bar, position 0..100.
  virtual void SetProgress(int32_t position) = 0;
  virtual void SetProgressVisible(bool visible) = 0;

  // Screen cursor.
  virtual TCursorId ScreenCursor() = 0;
  virtual void SetScreenCursor(TCursorId cursor) = 0;

  // Modal message with an OK button.
  virtual void ShowMessageBox(const std::string& text) = 0;

  // Dispatches pending events (a Stop click arrives here).
  virtual void ProcessMessages() = 0;

  // The window's lower part: its page options go into the job (left as
  // they are, they change nothing), it hears of the run's start and gets
  // each file's rows once the file is done.
  virtual void PageOptions(app::TBatchJob& /*job*/) {}
  virtual void RunBegins(const app::TBatchJob& /*job*/) {}
  virtual void ResultRows(const std::vector<TResultRow>& /*rows*/) {}
};

// Texts the run shows.
inline constexpr const char* StatusHintSuffix =
    "(Click on error message to copy it to the clipboard)";
inline constexpr const char* CaptionDeskew = "Deskew";
inline constexpr const char* CaptionStop = "Stop";

// What a click on the Deskew button did.
struct TClickResult {
  bool StopAsked = false;    // the click asked the running run to stop
  app::TRunSummary Summary;  // the run it started; Refused when none started
};

// The window's run and what it keeps between events: whether a run is
// going on, the stop request, and the output of the last file written.
// One per window; its clicks may arrive while its own run pumps messages.
class TWindowRun {
 public:
  explicit TWindowRun(TBatchSurface& surface) : FSurface(surface) {}
  TWindowRun(const TWindowRun&) = delete;
  TWindowRun& operator=(const TWindowRun&) = delete;

  // The Deskew button's click: starts a run with the input text as the
  // pattern on `workers` workers (0: every online processor), or, while a
  // run is going on, asks it to stop. Also what the window calls for the
  // automatic run.
  // measureOnly: the pages are measured and nothing is written (the
  // console's report).
  TClickResult Click(int32_t workers = 1, bool measureOnly = false);
  // The same run over several patterns in order, as one run with one total
  // and one summary. The input text of the surface is not read.
  TClickResult RunPatterns(const std::vector<std::string>& patterns, int32_t workers = 1);

  bool Running() const { return FRunning; }
  // Set by a Stop click (or closing the window); cleared when a run starts.
  bool StopRequested() const { return FStopRequested; }
  void RequestStop() { FStopRequested = true; }
  // Output path of the last file written; empty before any.
  const std::string& OutputFileName() const { return FOutputFileName; }

 private:
  class TObserver;
  TClickResult Run(const std::vector<std::string>& patterns, int32_t workers, bool measureOnly);

  TBatchSurface& FSurface;
  bool FRunning = false;
  bool FStopRequested = false;
  std::string FOutputFileName;
};

// The detection settings as the controls hold them when a run starts: the
// angle kept within the detector's 1..89 degrees, the threshold's number
// only when the automatic threshold is off.
deskew::TDeskewParams ParamsFromControls(TBatchSurface& surface);

// What a run started now would do with a page: ParamsFromControls, the
// background colour, the format and the page options (no patterns, no
// output folder).
app::TBatchJob JobFromControls(TBatchSurface& surface);

// The summary of a measuring run: " Done! (3 pages measured)".
std::string MeasuredText(int64_t pages);

// The status text of a deskew step: "Preparing input image...",
// "Calculating skew angle...", "Skew angle found: " and the angle,
// "Rotating image..."; empty for the steps the window does not show.
std::string StepText(const deskew::TDeskewEvent& step);

// The angle as shown after "Skew angle found: ": 15 significant digits, no
// trailing zeros, the locale's decimal separator, no thousands separator,
// scientific only below 0.0001 in magnitude (5E-5), zero as "0".
std::string FormatAngleText(double angle);

// The window's status methods, shared by the run and the window.
void ShowStatusMessage(TBatchSurface& surface, const std::string& text);
void ClearStatus(TBatchSurface& surface);
void DeskewProgress(TBatchSurface& surface, const std::string& text);

}  // namespace gui
