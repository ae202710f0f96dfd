// The one argument grammar of both programs: the arguments become a batch
// job and the front end's own flags. The window reads them leniently, as
// it always has; the console refuses what it cannot use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/BatchRun.h"

namespace app {

// Whose arguments are read.
enum class TGrammar {
  // -o, -a, -c, -f, -t, -s and the page options with the console's
  // spellings. The last bare argument is the input; an unknown option skips
  // the argument after it; a missing value is empty; for -a and -t a number
  // that is not one becomes -1 and is stored as given; a page option's bad
  // value leaves that option off.
  Window,
  // Every bare argument is an input; -j and the page options besides, also
  // as "--name=value"; -h, --help and --version. An unknown option, a
  // missing value, a value out of range or a format it cannot write sets
  // Error.
  Console,
};

// What a command line asks for.
struct TCommandLine {
  // Patterns, output folder, format, the engine's parameters, workers and
  // the page options (-n/--report sets Params.DetectOnly). The background
  // colour is left at black: ColorText holds it until the front end has
  // checked it.
  TBatchJob Job;
  std::string ColorText = "000000";  // -c as given
  bool Silent = false;               // -s: the window closes after its run
  bool Quiet = false;                // console -q: nothing on stdout but report lines
  std::string Error;                 // console: one line about the first bad option
  bool ShowHelp = false;             // console: -h or --help anywhere
  bool ShowVersion = false;          // console: --version anywhere
};

// Reads the arguments (without the program name). Without any argument the
// defaults come back untouched (the output folder stays empty); otherwise
// an empty output folder becomes "out" beside the first input; a recursive
// job keeps it empty ("out" in every folder). The window puts a bare folder
// name beside the first input (CompleteOutputFolder), as it always has; the
// console leaves a relative folder to the current one, as console programs
// do.
TCommandLine ParseCommandLine(const std::vector<std::string>& args, TGrammar grammar);

// "out" beside the input: "/scans/page1.tif" -> "/scans/out",
// "/a.jpg" -> "/out", "a.jpg" -> "out".
std::string DefaultOutputFolder(const std::string& inputPattern);

// A folder name without any path part ("out", "res") is taken as a folder
// beside the input; anything else, or any name without an input, stays.
std::string CompleteOutputFolder(const std::string& outputFolder, const std::string& input);

}  // namespace app
