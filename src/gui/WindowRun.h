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

// Texts the run shows.
inline constexpr const char* StatusHintSuffix =
    "(Click on error message to copy it to the clipboard)";
inline constexpr const char* CaptionDeskew = "Deskew";
inline constexpr const char* CaptionStop = "Stop";

// The Deskew button's click handler: starts a run with the input text as
// the pattern on `workers` workers, or, while a run is going on (caption
// "Stop"), requests its stop. Also what the window calls for the
// automatic run.
app::TRunSummary DeskewButtonClick(TBatchSurface& surface, int32_t workers = 1);

// The same run over several patterns in order, as one run with one total
// and one summary. The input text of the surface is not read.
app::TRunSummary RunPatterns(TBatchSurface& surface, const std::vector<std::string>& patterns,
                             int32_t workers = 1);

// Window-level state kept between events. StopRequested is set by a Stop
// click and cleared when a run starts; OutputFileName is the output path of
// the last file written.
bool IsStopRequested();
void RequestStop();
const std::string& CurrentOutputFileName();
void ClearOutputFileName();

// The window's status methods, shared by the run and the window.
void ShowStatusMessage(TBatchSurface& surface, const std::string& text);
void ClearStatus(TBatchSurface& surface);
void DeskewProgress(TBatchSurface& surface, const std::string& text);

}  // namespace gui
