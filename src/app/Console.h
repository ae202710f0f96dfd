// The console front end of the batch run: its arguments, an observer that
// prints to the standard streams, and stop requests by signal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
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
  std::string OutputFormat = "PNG";  // an extension ConsoleOutputExtension gives
  std::string UnknownFormat;         // the last -f value when it is none of them
  int32_t Workers = 0;               // files at once; 0: every online processor
  // Page options.
  bool Report = false;  // --report/-n: detect only, one line per page on stdout
  double MinConfidence = 0;
  double MinAngle = 0;
  std::optional<double> FixedAngle;
  bool KeepSize = false;
  bool KeepDpi = false;
  bool Smooth = false;
  int32_t JpegQuality = 90;
  std::string Error;  // a one-line complaint about an option's value
  bool ShowHelp = false;
  bool ShowVersion = false;
};

// The window's grammar, except that every bare argument is an input (the
// shell has already expanded wildcards) and -s is accepted without effect.
// -j/--jobs N sets the workers (0: every online processor). The page
// options (--report/-n, --min-confidence, --min-angle, --angle,
// --keep-size, --keep-dpi, --smooth, --jpeg-quality; "--name=value" too)
// check their values: a bad or missing one sets Error. -h, --help and
// --version are looked at before the grammar.
TConsoleOptions ParseConsoleArguments(const std::vector<std::string>& args);

std::string ConsoleUsage();
std::string ConsoleVersion();

// Prints the run's events: each file's line (and its errors) once the file
// is done, in listing order; the summary to `out`; refusals, notes and
// errors to `err`; a progress bar on `err` when it is a terminal.
class TConsoleObserver : public TBatchObserver {
 public:
  // report: detect-only lines ("NAME[#N]<tab>angle<tab>confidence<tab>action")
  // instead of the processing lines and the summary.
  TConsoleObserver(std::FILE* out, std::FILE* err, bool drawProgress, bool report = false);
  ~TConsoleObserver() override;

  void RunRefused(const std::string& message) override;
  void RunStarted(int64_t total) override;
  void FileStarted(const TFileRef& file) override;
  void AngleFound(const TFileRef& file, double angle, const std::string& angleText) override {
    PageAngleFound(file, TPageRef{}, angle, angleText);
  }
  // The angle as FormatConsoleAngle gives it; the pages of a document
  // after the first get lines of their own, every page named "NAME#N".
  void PageAngleFound(const TFileRef& file, const TPageRef& page, double angle,
                      const std::string& angleText) override;
  void FileFailed(const TFileRef& file, const std::string& message) override;
  void FileAbandoned(const TFileRef& file) override;
  void FileFinished(const TFileRef& file) override;
  void PageFinished(const TFileRef& file, const TPageReport& page) override;
  void EntrySkipped(const std::string& path, const std::string& reason) override;
  void Progress(int64_t done, int64_t total) override;
  void RunFinished(const TRunSummary& summary) override;
  bool StopRequested() override;

 private:
  struct TLine {
    std::FILE* Stream;
    std::string Text;
  };
  struct TFileLines {
    std::vector<TLine> Lines;  // the first is the file's own line
    bool Done = false;
  };
  void FlushDoneFiles(bool all);
  void WriteLine(std::FILE* stream, const std::string& text);
  void DrawBar();
  void EraseBar();

  std::FILE* FOut;
  std::FILE* FErr;
  bool FDrawProgress;
  bool FReport;
  std::vector<TFileLines> FFiles;  // by listing index
  size_t FNextToPrint = 0;
  int64_t FFirstFailure = -1;  // listing index of the first failed file
  int32_t FProgress = 0;
  bool FBarVisible = false;
  bool FBarDrawn = false;
};

// Makes SIGINT and SIGTERM request a stop, seen at the run's next event or
// poll; a second signal ends the program at once.
void InstallStopSignals();

// True once a stop signal has arrived.
bool StopSignalReceived();

// Runs the batch over the options' inputs, printing as above. Colour texts
// that pass the check but name no colour are refused like invalid ones.
TRunSummary RunConsole(const TConsoleOptions& options, std::FILE* out, std::FILE* err);

}  // namespace app
