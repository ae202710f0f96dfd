// varndeskew-cli: the batch run from a console, without a window. Parses
// the arguments, runs, and decides the exit status.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// After a C library header, which tells whether this is glibc.
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/Console.h"
#include "imaging/codecs/Codecs.h"
#include "platform/Platform.h"

namespace {

// Exit statuses; 130 is what shells report for a program ended by Ctrl+C.
constexpr int ExitSaved = 0;
constexpr int ExitFileFailed = 1;
constexpr int ExitRefused = 2;
constexpr int ExitStopped = 130;

// Blocks from this size on are mapped on their own.
constexpr int PageBlockThreshold = 4 << 20;

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Page-sized blocks go straight to the system and back when freed: with
  // glibc's sliding threshold they would stay in the heap after the first
  // page and the process would keep the high-water mark of every step.
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, PageBlockThreshold);
  // Smaller blocks freed at the end of every file would otherwise give
  // their pages back and fault them in again for the next (a tree of
  // small pages spent a third of its time so); up to this much free space
  // stays with each worker's heap.
  mallopt(M_TRIM_THRESHOLD, PageBlockThreshold);
#endif
  // Lines reach a pipe as they are written, so a watcher sees the progress.
  platform::PrepareConsoleStreams();

  // UTF-8 inside, whatever the system hands over.
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  const app::TCommandLine line = app::ParseCommandLine(args, app::TGrammar::Console);
  if (line.ShowHelp) {
    std::fputs(app::ConsoleUsage().c_str(), stdout);
    return ExitSaved;
  }
  if (line.ShowVersion) {
    std::fputs(app::ConsoleVersion().c_str(), stdout);
    return ExitSaved;
  }

  if (!line.Error.empty()) {
    std::fprintf(stderr, "varndeskew-cli: %s\n", line.Error.c_str());
    return ExitRefused;
  }
  if (line.Job.Patterns.empty()) {
    std::fputs(app::ConsoleUsage().c_str(), stderr);
    return ExitRefused;
  }

  app::InstallStopSignals();
  app::TRunSummary summary;
  try {
    imaging::InitImageFiles();
    summary = app::RunConsole(line, stdout, stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return ExitFileFailed;
  }
  switch (summary.Result) {
    case app::TRunResult::Completed:
      return ExitSaved;
    case app::TRunResult::FileFailed:
      return ExitFileFailed;
    case app::TRunResult::Stopped:
      return ExitStopped;
    case app::TRunResult::Refused:
      break;
  }
  return ExitRefused;
}
