// The console front end of the batch run: its arguments, a surface that
// prints to the standard streams, and stop requests by signal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/BatchRun.h"

namespace app {

// What the console program's arguments ask for.
struct TConsoleOptions {
  std::vector<std::string> Inputs;  // every bare argument, in order
  std::string OutputFolder;         // completed beside the first input
  int32_t MaxAngle = 10;
  int32_t Threshold = 128;
  bool AutoThreshold = true;
  std::string ColorText = "000000";
  std::string OutputFormat = "PNG";  // one of the window's four formats
  std::string UnknownFormat;         // a -f value that is none of them
  bool ShowHelp = false;
  bool ShowVersion = false;
};

// The window's grammar, except that every bare argument is an input (the
// shell has already expanded wildcards) and -s is accepted without effect.
// -h, --help and --version are looked at before the grammar.
TConsoleOptions ParseConsoleArguments(const std::vector<std::string>& args);

std::string ConsoleUsage();
std::string ConsoleVersion();

// Prints the run to the standard streams: the per-file lines and the
// summary to `out`, message boxes and errors to `err`, and a progress bar
// on `err` when it is a terminal.
class TConsoleSurface : public TBatchSurface {
 public:
  TConsoleSurface(const TConsoleOptions& options, uint32_t backgroundColor, std::FILE* out,
                  std::FILE* err, bool drawProgress);
  ~TConsoleSurface() override;

  std::string InputText() override;
  std::string OutputFolderText() override { return FOutputFolder; }
  void SetOutputFolderText(const std::string& text) override { FOutputFolder = text; }
  std::string ColorText() override { return FOptions.ColorText; }
  void FocusColorEdit() override {}  // no edit to focus in a console
  uint32_t BackgroundColor() override { return FBackgroundColor; }
  std::string OutputFormatText() override { return FOptions.OutputFormat; }
  int32_t MaxAngleValue() override { return FOptions.MaxAngle; }
  int32_t ThresholdValue() override { return FOptions.Threshold; }
  bool AutoThresholdChecked() override { return FOptions.AutoThreshold; }
  std::string ButtonCaption() override { return FCaption; }
  void SetButtonCaption(const std::string& caption) override { FCaption = caption; }
  void SetStatusPanel(int32_t panel, const std::string& text) override;
  void SetStatusHint(const std::string&) override {}  // hints need a pointer
  void SetProgress(int32_t position) override;
  void SetProgressVisible(bool visible) override;
  TCursorId ScreenCursor() override { return FCursor; }
  void SetScreenCursor(TCursorId cursor) override { FCursor = cursor; }
  void ShowMessageBox(const std::string& text) override;
  void ProcessMessages() override;

 private:
  void FlushLine();
  void WriteLine(std::FILE* stream, const std::string& text);
  void DrawBar();
  void EraseBar();

  TConsoleOptions FOptions;
  uint32_t FBackgroundColor;
  std::FILE* FOut;
  std::FILE* FErr;
  bool FDrawProgress;
  std::string FOutputFolder;
  std::string FCaption = CaptionDeskew;
  TCursorId FCursor = crDefault;
  std::string FPendingLine;  // the current file's line, printed once complete
  int32_t FProgress = 0;
  bool FBarVisible = false;
  bool FBarDrawn = false;
};

// Makes SIGINT and SIGTERM request a stop, seen at the run's next message
// pump exactly like a Stop click; a second signal ends the program at once.
void InstallStopSignals();

// True once a stop signal has arrived (for the console's message pump).
bool StopSignalReceived();

// Runs the batch over the options' inputs with a console surface. Colour
// texts that pass the check but name no colour are refused like invalid ones.
TRunSummary RunConsole(const TConsoleOptions& options, std::FILE* out, std::FILE* err);

}  // namespace app
