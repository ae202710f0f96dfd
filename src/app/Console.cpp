// The console front end: argument grammar, the printing surface with its
// terminal progress bar, and SIGINT/SIGTERM as stop requests.
#include "app/Console.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>

#include "app/Support.h"
#include "engine/Settings.h"

namespace app {

namespace {

// Set by the signal handler only; read by the console's message pump.
volatile std::sig_atomic_t StopSignals = 0;

constexpr int32_t BarWidth = 40;
constexpr useconds_t PausePumpSleepUs = 1000;
const char* const OutputFormats[] = {"PNG", "JPG", "BMP", "GIF"};

// An integer option value; -1 when the text is not a valid integer.
int32_t ParseIntOrMinusOne(const std::string& text) {
  int32_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || first == last) return -1;
  return value;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

extern "C" void OnStopSignal(int sig) {
  if (StopSignals) {
    // A second signal: the user insists, so the default action ends us.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  StopSignals = 1;
}

}  // namespace

TConsoleOptions ParseConsoleArguments(const std::vector<std::string>& args) {
  TConsoleOptions options;
  for (const std::string& a : args) {
    if (a == "-h" || a == "--help") options.ShowHelp = true;
    if (a == "--version") options.ShowVersion = true;
  }
  if (options.ShowHelp || options.ShowVersion) return options;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      options.Inputs.push_back(arg);
      continue;
    }
    if (arg == "-s") continue;
    const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
    ++i;
    if (arg == "-o") {
      options.OutputFolder = value;
    } else if (arg == "-a") {
      options.MaxAngle = ParseIntOrMinusOne(value);
    } else if (arg == "-c") {
      options.ColorText = value;
    } else if (arg == "-f") {
      const std::string format = UpperCaseText(value);
      if (std::find(std::begin(OutputFormats), std::end(OutputFormats), format) !=
          std::end(OutputFormats)) {
        options.OutputFormat = format;
        options.UnknownFormat.clear();
      } else {
        options.UnknownFormat = value;
      }
    } else if (arg == "-t") {
      if (value == "a") {
        options.AutoThreshold = true;
      } else {
        options.AutoThreshold = false;
        options.Threshold = ParseIntOrMinusOne(value);
      }
    }
  }

  // As the window's controls take them in.
  options.MaxAngle = std::clamp(options.MaxAngle, 1, 89);
  options.Threshold = std::clamp(options.Threshold, 0, 255);
  const std::string firstInput = options.Inputs.empty() ? std::string() : options.Inputs.front();
  if (options.OutputFolder.empty()) options.OutputFolder = deskew::DefaultOutputFolder(firstInput);
  // A bare folder name goes beside the input, as the window completes it.
  if (ExtractNamePart(options.OutputFolder) == options.OutputFolder && !firstInput.empty())
    options.OutputFolder = JoinPath(ExtractFolderPart(firstInput), options.OutputFolder);
  return options;
}

std::string ConsoleUsage() {
  return "Usage: varndeskew-cli [options] INPUT...\n"
         "Straightens skewed page images. Every INPUT is an image file or a wildcard\n"
         "pattern (quote it to let the program expand it, letter case ignored).\n"
         "\n"
         "  -o FOLDER   output folder (default: \"out\" beside the first input)\n"
         "  -a DEGREES  maximal skew angle, 1 to 89 (default 10)\n"
         "  -t VALUE    threshold 0 to 255, or a for automatic (default a)\n"
         "  -c RRGGBB   background colour of the uncovered corners (default 000000)\n"
         "  -f FORMAT   output format: PNG, JPG, BMP or GIF (default PNG)\n"
         "  -s          accepted for the window's command line; no effect here\n"
         "  -h, --help  this text\n"
         "  --version   the program's version\n"
         "\n"
         "Exit status: 0 all files saved, 1 a file failed, 2 bad input or no\n"
         "matching file or output folder not creatable, 130 stopped (Ctrl+C).\n";
}

std::string ConsoleVersion() {
  return "varndeskew-cli v1.4\n";
}

TConsoleSurface::TConsoleSurface(const TConsoleOptions& options, uint32_t backgroundColor,
                                 std::FILE* out, std::FILE* err, bool drawProgress)
    : FOptions(options),
      FBackgroundColor(backgroundColor),
      FOut(out),
      FErr(err),
      FDrawProgress(drawProgress),
      FOutputFolder(options.OutputFolder) {}

TConsoleSurface::~TConsoleSurface() {
  FlushLine();
  EraseBar();
}

std::string TConsoleSurface::InputText() {
  return FOptions.Inputs.empty() ? std::string() : FOptions.Inputs.front();
}

void TConsoleSurface::SetStatusPanel(int32_t panel, const std::string& text) {
  if (panel == 0) {
    FlushLine();
    if (StartsWith(text, " Processing: "))
      FPendingLine = text;
    else if (!text.empty())
      WriteLine(FOut, text);
    return;
  }
  // Panel 1: the pipeline's steps, the angle, an empty text after a save,
  // or an error line.
  if (text.empty()) {
    FlushLine();
  } else if (StartsWith(text, "Skew angle found: ")) {
    if (FPendingLine.empty())
      WriteLine(FOut, text);
    else
      FPendingLine += "  " + text;
  } else if (text != "Preparing input image..." && text != "Calculating skew angle..." &&
             text != "Rotating image...") {
    FlushLine();
    WriteLine(FErr, text);
  }
}

void TConsoleSurface::SetProgress(int32_t position) {
  FProgress = std::clamp(position, 0, 100);
  if (FBarVisible) DrawBar();
}

void TConsoleSurface::SetProgressVisible(bool visible) {
  FBarVisible = visible;
  if (visible)
    DrawBar();
  else
    EraseBar();
}

void TConsoleSurface::ShowMessageBox(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\r', '\n');
  FlushLine();
  WriteLine(FErr, line);
}

void TConsoleSurface::ProcessMessages() {
  if (StopSignalReceived() && !IsStopRequested()) RequestStop();
  // A full bar means the run's closing pause, which pumps without a break;
  // a console has nothing to dispatch there, so it gives the CPU away.
  if (FProgress == 100) usleep(PausePumpSleepUs);
}

void TConsoleSurface::FlushLine() {
  if (FPendingLine.empty()) return;
  const std::string line = std::move(FPendingLine);
  FPendingLine.clear();
  WriteLine(FOut, line);
}

void TConsoleSurface::WriteLine(std::FILE* stream, const std::string& text) {
  EraseBar();
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  if (FBarVisible) DrawBar();
}

void TConsoleSurface::DrawBar() {
  if (!FDrawProgress) return;
  const int32_t filled = FProgress * BarWidth / 100;
  std::string bar = "\r[" + std::string(filled, '#') + std::string(BarWidth - filled, '.') + "] ";
  std::fprintf(FErr, "%s%3d%%", bar.c_str(), static_cast<int>(FProgress));
  std::fflush(FErr);
  FBarDrawn = true;
}

void TConsoleSurface::EraseBar() {
  if (!FBarDrawn) return;
  std::fputs("\r\033[K", FErr);
  std::fflush(FErr);
  FBarDrawn = false;
}

void InstallStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  // Restart interrupted reads and writes: a signal must not fail the save
  // in progress, it only asks the run to stop at its next pump.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopSignalReceived() {
  return StopSignals != 0;
}

TRunSummary RunConsole(const TConsoleOptions& options, std::FILE* out, std::FILE* err) {
  if (!options.UnknownFormat.empty())
    std::fprintf(err, "Unknown output format \"%s\"; writing PNG.\n",
                 options.UnknownFormat.c_str());
  // The window refuses to start with an invalid colour text; texts it lets
  // through that name no colour (empty, 2 or 4 digits) are refused here too.
  uint32_t color = 0;
  if (!options.Inputs.empty() && IsValidHexColor(options.ColorText)) {
    try {
      color = HexToColor(TrimText(options.ColorText));
    } catch (const EConvertError&) {
      std::fprintf(err, "%s\n",
                   "The background color is not a valid hexadecimal representation of a color");
      return TRunSummary{};
    }
  }
  TConsoleSurface surface(options, color, out, err, isatty(fileno(err)) != 0);
  return RunPatterns(surface, options.Inputs);
}

}  // namespace app
