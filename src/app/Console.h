// The console front end of the batch run: its arguments, an observer that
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
  std::string UnknownFormat;         // the last -f value when it is none of them
  int32_t Workers = 0;               // files at once; 0: every online processor
  bool ShowHelp = false;
  bool ShowVersion = false;
};

// The window's grammar, except that every bare argument is an input (the
// shell has already expanded wildcards) and -s is accepted without effect.
// -j/--jobs N sets the workers (0: every online processor). -h, --help and
// --version are looked at before the grammar.
TConsoleOptions ParseConsoleArguments(const std::vector<std::string>& args);

std::string ConsoleUsage();
std::string ConsoleVersion();

// Prints the run's events: each file's line (and its errors) once the file
// is done, in listing order; the summary to `out`; refusals, notes and
// errors to `err`; a progress bar on `err` when it is a terminal.
class TConsoleObserver : public TBatchObserver {
 public:
  TConsoleObserver(std::FILE* out, std::FILE* err, bool drawProgress);
  ~TConsoleObserver() override;

  void RunRefused(const std::string& message) override;
  void RunStarted(int64_t total) override;
  void FileStarted(const TFileRef& file) override;
  void AngleFound(const TFileRef& file, double angle, const std::string& angleText) override;
  void FileFailed(const TFileRef& file, const std::string& message) override;
  void FileAbandoned(const TFileRef& file) override;
  void FileFinished(const TFileRef& file) override;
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
