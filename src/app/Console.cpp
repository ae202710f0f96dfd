// The console front end: its usage text, the printing observer with its
// terminal progress bar, and SIGINT/SIGTERM as stop requests.
#include "app/Console.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <utility>

#include "app/ColorText.h"
#include "app/NumberText.h"
#include "app/Text.h"
#include "engine/Confidence.h"
#include "imaging/files/Registry.h"
#include "platform/Platform.h"

namespace app {

namespace {

// Set by the signal handler only; read by the console's message pump.
volatile std::sig_atomic_t StopSignals = 0;

// Width of the bar in characters. DrawBar fills FProgress * BarWidth / 100 of them, so 50 percent
// gives 20 '#' and 20 '.'.
constexpr int32_t BarWidth = 40;

// The file as its line names it: below the walked folder for a walked tree.
std::string ShownName(const TFileRef& file) {
  // Folder and Name are joined with nothing between them, so any separator must already end
  // Folder: Folder "sub/" and Name "a.tif" give "sub/a.tif".
  return file.Folder + file.Name;
}

// "#N" after the name of a document's page, counted from 1.
std::string PageSuffix(const TPageRef& page) {
  // Index counts from 0, so Index 2 prints as "#3".
  return "#" + std::to_string(page.Index + 1);
}

// It only stores into a volatile sig_atomic_t, which is what lets it run as a signal handler.
// StopSignalReceived reads the flag.
void OnStopRequest() {
  StopSignals = 1;
}

}  // namespace

namespace {

// "90 (0.87)", or "0 (0.07; 90 unsure)" when the turn found was not sure
// enough to apply.
std::string OrientationText(const deskew::TDeskewEvent& step) {
  char text[64];
  // Quarter turns times 90 give degrees: 3 quarter turns give 270.
  const int found = static_cast<int>(step.QuarterTurns * 90);
  // A turn that was applied, or no turn at all, prints as found. A turn found but not applied
  // prints 0 first, since the page keeps its orientation, and the found turn follows, marked
  // unsure.
  if (step.Oriented || step.QuarterTurns == 0)
    std::snprintf(text, sizeof text, "%d (%.2f)", found, step.OrientationConfidence);
  else
    std::snprintf(text, sizeof text, "0 (%.2f; %d unsure)", step.OrientationConfidence, found);
  return text;
}

std::string RecommendedText() {
  char text[32];
  // Two decimals of the engine's constant, so the usage text follows that constant rather than a
  // copied number.
  std::snprintf(text, sizeof text, "%.2f", deskew::RecommendedMinConfidence);
  return text;
}

}  // namespace

std::string ConsoleUsage() {
  // The text is built at each call, with RecommendedText spliced into the --min-confidence line.
  return "Usage: varndeskew-cli [options] INPUT...\n"
         "Straightens skewed page images. Every INPUT is an image file or a wildcard\n"
         "pattern (quote it to let the program expand it, letter case ignored).\n"
         "\n"
         "  -o FOLDER   output folder, a relative one taken from the current folder\n"
         "              (default: \"out\" beside the first input)\n"
         "  -a DEGREES  maximal skew angle, 1 to 89 (default 10)\n"
         "  -t VALUE    threshold 0 to 255, or a for automatic (default a)\n"
         "  -c RRGGBB   background colour of the uncovered corners (default 000000);\n"
         "              -c auto: the page's own paper colour, from its margins (white\n"
         "              for 1-bit pages)\n"
         "  -f FORMAT   output format: PNG, JPG, BMP, GIF, TIF (or TIFF), PGM, PPM, PAM\n"
         "              or PDF (default PNG); the pages of a multi-page TIFF or PDF input\n"
         "              go into one TIF or PDF file, or with other formats into NAME_p1,\n"
         "              NAME_p2, ...\n"
         "  -j N        pages worked on at once, those of one document too; 0 (default)\n"
         "              every online processor, 1 one after the other (also --jobs N)\n"
         "  -s          accepted for the window's command line; no effect here\n"
         "  -q, --quiet nothing on stdout but report lines; errors still on stderr\n"
         "  -h, --help  this text\n"
         "  --version   the program's version\n"
         "\n"
         "Page options (numbers with a decimal point, also as --NAME=VALUE):\n"
         "  -n, --report          only detect: nothing is written and no folder made;\n"
         "                        one line per page on stdout, tab-separated: the file\n"
         "                        (FILE#N for page N of a multi-page file), the angle,\n"
         "                        the confidence (0 to 1) and the action: rotate,\n"
         "                        unsure, below-min-angle, fixed-angle, not-scanned, or\n"
         "                        unsure-large-canvas (unsure, and turning would\n"
         "                        make the page over 16 times larger: left as it is)\n"
         "  --min-confidence X    leave a page unturned when the detection's confidence\n"
         "                        (0 to 1) is below X (default 0; recommended " +
         RecommendedText() +
         ")\n"
         "  --min-angle DEGREES   leave a page unturned when its angle is smaller (0 to 89)\n"
         "  --angle DEGREES       rotate every page by this angle, -89 to 89, without\n"
         "                        detecting (positive as a detected angle)\n"
         "  --keep-size           cut the rotated page back to its original size\n"
         "  --keep-dpi            write the input's resolution into the output\n"
         "  --precise             refine the angle to about 0.01 degree on the page's\n"
         "                        text lines (a little slower)\n"
         "  --smooth              resample grey and colour pages when rotating (1-bit and\n"
         "                        palette pages keep the plain rotation)\n"
         "  --jpeg-quality Q      JPG quality, 1 to 100 (default 90)\n"
         "  --orient              first turn each page upright by 90, 180 or 270 degrees\n"
         "                        (Latin text; lossless), shown as \"Turned: DEGREES\n"
         "                        (CONFIDENCE)\"; below --min-confidence the page keeps\n"
         "                        its orientation; --report adds a column TURN:CONFIDENCE\n"
         "\n"
         "Archives:\n"
         "  -r, --recursive       walk the folders among the inputs: their files matching\n"
         "                        the inputs without a folder part (\"*.tif\"), or every\n"
         "                        file an image format recognises; outputs mirror the\n"
         "                        tree below -o, or go into \"out\" in each folder (folders\n"
         "                        named so are not walked); symbolic links inside the tree\n"
         "                        are not followed, as with grep -r\n"
         "  --skip-existing       pass over a file whose outputs exist and are not older\n"
         "                        than it: run the same command again to resume\n"
         "  -k, --keep-going      a file that fails (or an input matching nothing) does\n"
         "                        not end the run; the failed files are listed at the end\n"
         "Two inputs whose outputs would have one name (same folder, letter case ignored,\n"
         "page.tga and page.dds say) are found before anything is written: the first in\n"
         "listing order keeps it, the later one fails naming both. --report goes on past\n"
         "a file it cannot read, with the action failed.\n"
         "\n"
         "PDF: the pages that are one full-page image (scans) are deskewed; other pages\n"
         "are reported not-scanned, left out of image outputs and copied unchanged into\n"
         "a PDF output. A turned page loses its text layer (OCR) and annotations.\n"
         "\n"
         "Exit status: 0 all files saved (or measured, or up to date), 1 a file failed\n"
         "(the run ends there unless -k or --report), 2 bad input: an unknown option, a\n"
         "bad or missing option value, no matching file or an output folder not\n"
         "creatable (nothing is touched then), 130 stopped (Ctrl+C).\n";
}

std::string ConsoleVersion() {
  // VARN_VERSION has to be a string literal, because it is joined to its neighbours as adjacent
  // literals.
  return "varndeskew-cli v" VARN_VERSION "\n";
}

// The bar is drawn only when the caller asks for it and quiet is off, so -q hides the bar even on
// a terminal.
TConsoleObserver::TConsoleObserver(std::FILE* out, std::FILE* err, bool drawProgress,
                                   TConsoleShow show)
    : FOut(out),
      FErr(err),
      FDrawProgress(drawProgress && !show.Quiet),
      FReport(show.Report),
      FOrient(show.Orient),
      FQuiet(show.Quiet),
      FKeepGoing(show.KeepGoing),
      FMinConfidence(show.MinConfidence),
      FMinAngle(show.MinAngle) {}

TConsoleObserver::~TConsoleObserver() {
  // This leaves the terminal line clean if the run ends without RunFinished erasing the bar.
  // EraseBar does nothing unless a bar is on screen.
  EraseBar();
}

void TConsoleObserver::RunRefused(const std::string& message) {
  // The pattern was named already.
  if (FUnmatchedShown && message == NoFilesMessage) return;
  std::string line = message;
  // Carriage returns become line breaks, so a message of several lines prints line by line instead
  // of returning to the start of the bar's line and overwriting it.
  std::replace(line.begin(), line.end(), '\r', '\n');
  WriteLine(FErr, line);
}

void TConsoleObserver::RunStarted(int64_t total) {
  // There is one slot per listed file, indexed by TFileRef::Index. Every later handler indexes
  // FFiles directly, so this sizing has to come before them.
  FFiles.assign(static_cast<size_t>(total), TFileLines());
  FProgress = 0;
  // While this is set, WriteLine redraws the bar after each line it prints.
  FBarVisible = true;
  DrawBar();
}

void TConsoleObserver::FileStarted(const TFileRef& file) {
  // In report mode a file gets no processing line; its lines come from PageFinished and
  // FileFailed.
  if (FReport) return;
  // This first line is the one PageStep extends and FileUpToDate replaces through front().
  FFiles[file.Index].Lines.push_back({FOut, " Processing: " + ShownName(file)});
}

void TConsoleObserver::PageStep(const TFileRef& file, const TPageRef& page,
                                const deskew::TDeskewEvent& step) {
  if (FReport) return;
  if (step.Step == deskew::TDeskewStep::OrientationFound) {
    // The turn text waits in Turn until the page's angle arrives, so it prints just before the
    // skew angle on the same line.
    FFiles[file.Index].Turn = "  Turned: " + OrientationText(step);
    return;
  }
  // The large-canvas reason is appended to the last line, the current page's. The empty check
  // guards back().
  std::vector<TLine>& lines = FFiles[file.Index].Lines;
  if (step.Step == deskew::TDeskewStep::LeftAlone &&
      step.Action == deskew::TPageAction::UnsureLargeCanvas && !lines.empty()) {
    char why[128];
    // %g prints the growth limit without trailing zeros.
    std::snprintf(why, sizeof why,
                  "  left unturned: unsure, and the turned page would hold over %g times its "
                  "pixels",
                  deskew::MaxUnsureCanvasGrowth);
    lines.back().Text += why;
    return;
  }
  // Any other step adds nothing to the lines.
  if (step.Step != deskew::TDeskewStep::AngleFound) return;
  // std::exchange takes the pending turn and clears it, so the next page of the document does not
  // repeat it.
  const std::string found = std::exchange(FFiles[file.Index].Turn, std::string()) +
                            "  Skew angle found: " + FormatConsoleAngle(step.Angle);
  // A single-page file extends its own line, and page 1 of several is named "#1" on that same
  // line. Each later page gets a line of its own: Index 1 of Count 3 gives " Processing:
  // scan.tif#2  Skew angle found: ...".
  if (page.Count <= 1)
    lines.front().Text += found;
  else if (page.Index == 0)
    lines.front().Text += PageSuffix(page) + found;
  else
    lines.push_back({FOut, " Processing: " + ShownName(file) + PageSuffix(page) + found});
}

void TConsoleObserver::FileFailed(const TFileRef& file, const TFailure& failure) {
  const std::string message = FailureText(failure);
  // A report is a survey: the file keeps its line, the reason goes apart.
  if (FReport) FFiles[file.Index].Lines.push_back({FOut, file.Path + "\t\t\tfailed"});
  // The error joins the file's buffered lines on err, so it prints with its file in listing order
  // rather than when it happened.
  FFiles[file.Index].Lines.push_back({FErr, message});
  // With keep-going, the message is also kept for the list RunFinished prints.
  if (FKeepGoing) FFailures.push_back(message);
  // Workers can fail out of order, so the lowest failing index is kept. FileAbandoned drops the
  // lines of files beyond it.
  if (!FKeepGoing && (FFirstFailure < 0 || file.Index < FFirstFailure)) FFirstFailure = file.Index;
}

void TConsoleObserver::FileUpToDate(const TFileRef& file, const std::string&) {
  // This overwrites the processing line, so a passed-over file shows only " Up to date: NAME".
  FFiles[file.Index].Lines.front().Text = " Up to date: " + ShownName(file);
}

void TConsoleObserver::PatternUnmatched(const std::string& pattern) {
  const std::string message = std::string(NoFilesMessage) + " (" + pattern + ")";
  // Printed at once rather than buffered, since it belongs to no listed file.
  WriteLine(FErr, message);
  // From here on, RunRefused drops the plain no-files message, which would repeat this one.
  FUnmatchedShown = true;
  if (FKeepGoing) FFailures.push_back(message);
}

void TConsoleObserver::FileAbandoned(const TFileRef& file) {
  // Another worker had started it before an earlier file failed; one worker
  // would never have reached it, so it leaves no line.
  if (FFirstFailure >= 0 && file.Index > FFirstFailure) FFiles[file.Index].Lines.clear();
}

void TConsoleObserver::FileFinished(const TFileRef& file) {
  FFiles[file.Index].Done = true;
  // Only a finished prefix prints. If file 0 still runs while files 1 and 2 are done, nothing
  // appears until file 0 finishes; then all three print in order.
  FlushDoneFiles(false);
}

void TConsoleObserver::PageFinished(const TFileRef& file, const TPageReport& page) {
  if (FReport) {
    // Each page adds one report line, kept with its file until the file is flushed.
    FFiles[file.Index].Lines.push_back({FOut, ReportLine(file, page, FOrient)});
    return;
  }
  // A page left unturned says so, and why, after the angle it was found at
  // (the large canvas's reason came with its step).
  std::vector<TLine>& lines = FFiles[file.Index].Lines;
  // Not-scanned pages add no reason, and neither does a file whose lines were cleared.
  if (page.NotScanned || lines.empty()) return;
  // For any action other than the two below, why stays empty and the += adds nothing.
  char why[160] = "";
  // Both limits are printed with the same number formatting as angles.
  if (page.Action == deskew::TPageAction::Unsure)
    std::snprintf(
        why, sizeof why, "  left unturned: unsure (confidence %s, below --min-confidence %s)",
        ReportConfidence(page.Confidence).c_str(), FormatConsoleAngle(FMinConfidence).c_str());
  else if (page.Action == deskew::TPageAction::BelowMinAngle)
    std::snprintf(why, sizeof why, "  left unturned: below --min-angle %s",
                  FormatConsoleAngle(FMinAngle).c_str());
  lines.back().Text += why;
}

std::string ReportConfidence(double confidence) {
  char text[32];
  // Three decimals: a confidence of 0.7342 gives "0.734". A locale with a decimal comma gives
  // "0,734", which the next step turns back into a point.
  std::snprintf(text, sizeof text, "%.3f", confidence);
  // The point is the C locale's whatever the user's: a report is read by
  // programs.
  if (char* comma = std::strchr(text, ',')) *comma = '.';
  return text;
}

std::string ReportLine(const TFileRef& file, const TPageReport& page, bool orient) {
  // A file of one page carries no "#N" suffix.
  const std::string name = file.Path + (page.Page.Count > 1 ? PageSuffix(page.Page) : "");
  // With orient, a fifth field follows the action: 2 quarter turns at 0.91 give "180:0.910".
  const std::string turn = orient ? '\t' + std::to_string(page.QuarterTurns * 90) + ':' +
                                        ReportConfidence(page.OrientationConfidence)
                                  : std::string();
  // Not-scanned overrides whatever action the page carries.
  return name + '\t' + FormatConsoleAngle(page.Angle) + '\t' + ReportConfidence(page.Confidence) +
         '\t' + (page.NotScanned ? "not-scanned" : deskew::PageActionText(page.Action)) + turn;
}

void TConsoleObserver::EntrySkipped(const std::string& path, const std::string& reason) {
  // Written at once, on err, outside any file's buffered lines.
  WriteLine(FErr, "Passed over " + path + ": " + reason);
}

void TConsoleObserver::Progress(int64_t done, int64_t total) {
  // Integer percent, with total clamped to at least 1 so that an empty run gives 0 instead of
  // dividing by zero: 7 of 9 gives 77.
  FProgress = static_cast<int32_t>(done * 100 / std::max<int64_t>(total, 1));
  if (FBarVisible) DrawBar();
}

void TConsoleObserver::RunFinished(const TRunSummary& summary) {
  // All remaining files are flushed, those never marked done too, still in listing order, before
  // the bar goes and the summary prints.
  FlushDoneFiles(true);
  FBarVisible = false;
  EraseBar();
  // A report keeps stdout to report lines: there is no summary, and a stop is noted on err only.
  if (FReport) {
    if (summary.Result == TRunResult::Stopped) WriteLine(FErr, "Stopped");
    return;
  }
  std::string done = DoneText(summary.Saved);
  // The up-to-date count goes in just before the last character of the done text.
  if (summary.Skipped > 0)
    done.insert(done.size() - 1,
                ", " + FormatNumber(static_cast<double>(summary.Skipped), 0) + " up to date");
  // A stop replaces the done text entirely.
  WriteLine(FOut, summary.Result == TRunResult::Stopped ? "Stopped" : done);
  // Only keep-going fills FFailures, so without -k no list follows.
  if (!FFailures.empty()) {
    WriteLine(FErr, "Failed (" + FormatNumber(static_cast<double>(FFailures.size()), 0) + "):");
    for (const std::string& failure : FFailures) WriteLine(FErr, "  " + failure);
  }
}

bool TConsoleObserver::StopRequested() {
  // The run polls this; the answer comes from the signal flag alone.
  return StopSignalReceived();
}

void TConsoleObserver::FlushDoneFiles(bool all) {
  while (FNextToPrint < FFiles.size() && (all || FFiles[FNextToPrint].Done)) {
    for (const TLine& line : FFiles[FNextToPrint].Lines) WriteLine(line.Stream, line.Text);
    // Each printed slot is reset to free its lines. FNextToPrint only moves forward, so no file
    // prints twice.
    FFiles[FNextToPrint] = TFileLines();
    ++FNextToPrint;
  }
}

void TConsoleObserver::WriteLine(std::FILE* stream, const std::string& text) {
  // Quiet drops only non-report lines meant for out; err always prints.
  if (FQuiet && !FReport && stream == FOut) return;
  // The bar is erased before the text and redrawn after it, so a line never lands inside the bar.
  EraseBar();
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  // Flushing each stream after each line keeps out and err in order when both go to one terminal.
  std::fflush(stream);
  if (FBarVisible) DrawBar();
}

void TConsoleObserver::DrawBar() {
  if (!FDrawProgress) return;
  const int32_t filled = FProgress * BarWidth / 100;
  // The leading carriage return puts each draw over the previous one on the same line.
  std::string bar = "\r[" + std::string(filled, '#') + std::string(BarWidth - filled, '.') + "] ";
  // The bar goes to err, so out holds only lines.
  std::fprintf(FErr, "%s%3d%%", bar.c_str(), static_cast<int>(FProgress));
  std::fflush(FErr);
  FBarDrawn = true;
}

void TConsoleObserver::EraseBar() {
  if (!FBarDrawn) return;
  // Carriage return, then the ANSI sequence that clears to the end of the line.
  std::fputs("\r\033[K", FErr);
  std::fflush(FErr);
  // With FBarDrawn false, later erases write no escape codes, and none are ever written to a
  // stream where no bar was drawn.
  FBarDrawn = false;
}

void InstallStopSignals() {
  // SIGINT and SIGTERM here, Ctrl+C and closing the console on Windows.
  platform::InstallStopHandler(OnStopRequest, imaging::RemovePendingTemporaryFiles);
}

bool StopSignalReceived() {
  return StopSignals != 0;
}

TRunSummary RunConsole(const TCommandLine& line, std::FILE* out, std::FILE* err) {
  const std::vector<std::string>& inputs = line.Job.Patterns;
  // One blank pattern among good ones refuses the whole run, before anything is read.
  const bool anyEmpty =
      inputs.empty() || std::any_of(inputs.begin(), inputs.end(),
                                    [](const std::string& p) { return TrimText(p).empty(); });
  if (anyEmpty) {
    std::fprintf(err, "%s\n", "Please specify an image filename or search pattern.");
    // The refusal returns a default summary; nothing has been run or written.
    return TRunSummary{};
  }
  // The window refuses to start with an invalid colour text; texts it lets
  // through that name no colour (empty, 2 or 4 digits) are refused here too.
  uint32_t color = 0;
  bool colorOk = IsValidHexColor(line.ColorText);
  if (colorOk) {
    try {
      // A text IsValidHexColor accepts can still make HexToColor throw. Both failures end with the
      // same message below.
      color = HexToColor(TrimText(line.ColorText));
    } catch (const EConvertError&) {
      colorOk = false;
    }
  }
  if (!colorOk) {
    std::fprintf(err, "%s\n",
                 "The background color is not a valid hexadecimal representation of a color");
    return TRunSummary{};
  }

  // The parsed line stays untouched; the copy takes the checked colour and passes over folders
  // among the inputs.
  TBatchJob job = line.Job;
  job.Params.BackgroundColor = color;
  job.PassOverFolders = true;
  // The progress bar appears only when err is a terminal, and quiet turns it off even then.
  TConsoleObserver observer(out, err, platform::IsTerminal(err),
                            {.Report = line.Job.Params.DetectOnly,
                             .Orient = line.Job.Params.Orient,
                             .Quiet = line.Quiet,
                             .KeepGoing = line.Job.KeepGoing,
                             .MinConfidence = line.Job.Params.MinConfidence,
                             .MinAngle = line.Job.Params.MinAngle});
  // The observer lives on the stack, so its destructor erases any leftover bar once RunBatch
  // returns.
  return RunBatch(job, observer);
}

}  // namespace app
