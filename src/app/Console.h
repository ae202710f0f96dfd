// The console front end of the batch run: its arguments, an observer that
// prints to the standard streams, and stop requests by signal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/BatchRun.h"
#include "app/CommandLine.h"

namespace app {

std::string ConsoleUsage();
std::string ConsoleVersion();

// What the console shows. report: detect-only lines
// ("NAME[#N]<tab>angle<tab>confidence<tab>action", a file that cannot be
// read "NAME<tab><tab><tab>failed") instead of the processing lines and the
// summary. orient: the pages' quarter turns are shown, in the report as a
// last column "TURN:CONFIDENCE". quiet: nothing on `out` but report lines,
// and no progress bar. keepGoing: the failed files are listed again on
// `err` after the summary. minConfidence, minAngle: the job's, named in the
// line of a page they left unturned.
struct TConsoleShow {
  bool Report = false;
  bool Orient = false;
  bool Quiet = false;
  bool KeepGoing = false;
  double MinConfidence = 0;
  double MinAngle = 0;
};

// Prints the run's events: each file's line (and its errors) once the file
// is done, in listing order; the summary to `out`; refusals, notes and
// errors to `err`; a progress bar on `err` when it is a terminal.
class TConsoleObserver : public TBatchObserver {
 public:
  TConsoleObserver(std::FILE* out, std::FILE* err, bool drawProgress, TConsoleShow show = {});
  ~TConsoleObserver() override;

  void RunRefused(const std::string& message) override;
  void RunStarted(int64_t total) override;
  void FileStarted(const TFileRef& file) override;
  // The angle as FormatConsoleAngle gives it; the pages of a document
  // after the first get lines of their own, every page named "NAME#N".
  void PageStep(const TFileRef& file, const TPageRef& page,
                const deskew::TDeskewEvent& step) override;
  void FileFailed(const TFileRef& file, const TFailure& failure) override;
  void FileUpToDate(const TFileRef& file, const std::string& outputPath) override;
  void PatternUnmatched(const std::string& pattern) override;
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
    std::string Turn;          // the page's quarter turn, until its angle is found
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
  bool FOrient;
  bool FQuiet;
  bool FKeepGoing;
  double FMinConfidence;
  double FMinAngle;
  bool FUnmatchedShown = false;
  std::vector<std::string> FFailures;  // their lines, each naming its file once, in listing order
  std::vector<TFileLines> FFiles;      // by listing index
  size_t FNextToPrint = 0;
  int64_t FFirstFailure = -1;  // listing index of the first failed file
  int32_t FProgress = 0;
  bool FBarVisible = false;
  bool FBarDrawn = false;
};

// One line of the report (-n): the file's path ("PATH#N" for page N of a
// document of several), the angle (FormatConsoleAngle), the confidence
// with three decimals and the action, tab-separated. The window's report
// is made of the same lines. With orient, a last field "TURN:CONFIDENCE".
std::string ReportLine(const TFileRef& file, const TPageReport& page, bool orient = false);
// The confidence as the report writes it: "0.734", a point whatever the locale.
std::string ReportConfidence(double confidence);

// Makes SIGINT and SIGTERM request a stop, seen at the run's next event or
// poll; a second signal ends the program at once.
void InstallStopSignals();

// True once a stop signal has arrived.
bool StopSignalReceived();

// Runs the command line's job, printing as above: every input is a pattern,
// folders among them are passed over (walked with -r). Colour texts that pass the check but
// name no colour are refused like invalid ones.
TRunSummary RunConsole(const TCommandLine& line, std::FILE* out, std::FILE* err);

}  // namespace app
