// The batch run behind the Deskew button: checks the inputs, walks the
// matching files (load, deskew, save) and reports through a surface that
// carries exactly the window operations the run needs, so that the window,
// the console program and the tests can each supply their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// Screen cursors the run switches between.
enum TCursorId : int32_t { crDefault = 0, crHourGlass = -11 };

// The window operations used by the run. Texts are UTF-8.
class TBatchSurface {
 public:
  virtual ~TBatchSurface() = default;

  // Controls read by the run.
  virtual std::string InputText() = 0;         // the input pattern as typed
  virtual std::string OutputFolderText() = 0;  // the output folder as typed
  virtual void SetOutputFolderText(const std::string& text) = 0;
  virtual std::string ColorText() = 0;         // the background colour as RRGGBB text
  virtual void FocusColorEdit() = 0;           // the colour text gets the focus
  virtual uint32_t BackgroundColor() = 0;      // $00BBGGRR; read per file
  virtual std::string OutputFormatText() = 0;  // "PNG", "JPG", "BMP" or "GIF"
  virtual int32_t MaxAngleValue() = 0;         // maximal angle as typed
  virtual int32_t ThresholdValue() = 0;        // threshold as typed
  virtual bool AutoThresholdChecked() = 0;     // automatic threshold chosen
  virtual std::string ButtonCaption() = 0;     // "Deskew" or "Stop"
  virtual void SetButtonCaption(const std::string& caption) = 0;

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
};

// How a call of the run ended; the console program maps it to its exit status.
enum class TRunResult {
  Completed,    // the walk went through every matching entry
  FileFailed,   // a file could not be read, deskewed or written
  Refused,      // an input problem shown in a message box; nothing was walked
  Stopped,      // a stop request ended the walk
  StopClicked,  // the call was itself the Stop click of a running run
};

struct TRunSummary {
  TRunResult Result = TRunResult::Refused;
  int64_t Total = 0;      // matching files (folders excluded)
  int64_t Processed = 0;  // non-folder entries reached
  int64_t Saved = 0;      // files written
};

// Texts the run shows.
inline constexpr const char* StatusHintSuffix =
    "(Click on error message to copy it to the clipboard)";
inline constexpr const char* CaptionDeskew = "Deskew";
inline constexpr const char* CaptionStop = "Stop";

// The Deskew button's click handler: starts a run with the input text as
// the pattern, or, while a run is going on (caption "Stop"), requests its
// stop. Also what the window calls for the automatic run.
TRunSummary DeskewButtonClick(TBatchSurface& surface);

// The same run over several patterns in order, as one run with one total
// and one summary (the console program's bare arguments). The input text
// of the surface is not read.
TRunSummary RunPatterns(TBatchSurface& surface, const std::vector<std::string>& patterns);

// Window-level state kept between events. StopRequested is set by a Stop
// click and cleared when a run starts; OutputFileName is the output path of
// the file being processed.
bool IsStopRequested();
void RequestStop();
const std::string& CurrentOutputFileName();
void ClearOutputFileName();

// The window's status methods, shared by the run and the window.
void ShowStatusMessage(TBatchSurface& surface, const std::string& text);
void ClearStatus(TBatchSurface& surface);
void DeskewProgress(TBatchSurface& surface, const std::string& text);

}  // namespace app
