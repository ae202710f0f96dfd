// The batch run as a job record and typed events: the job names the inputs,
// the output and the engine parameters; the run loads, deskews and saves
// every matching file on a number of workers and tells an observer what
// happens, always on the caller's thread. Front ends map the events onto
// whatever they show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Failure.h"
#include "engine/Deskew.h"

namespace app {

// What to run.
struct TBatchJob {
  std::vector<std::string> Patterns;  // files or wildcard patterns, in order
  std::string OutputFolder;           // created when missing; empty: beside each input
  // Extension of the outputs: PNG, JPG, BMP, GIF, TIF, PGM, PPM, PAM, PDF.
  // The pages of a document go into one file when the format holds pages
  // (TIF, PDF), else into one file per page ("<name>_p<N>.<ext>").
  std::string OutputFormat = "PNG";
  // The engine's parameters for every page; with DetectOnly set, no folder
  // is created and nothing is written: every page ends in PageFinished.
  deskew::TDeskewParams Params;
  // Pages worked on at once, of one document or several; 0: every online
  // processor.
  int32_t Workers = 1;
  // A pattern that matches folders only is passed over (with a note)
  // instead of refusing the run.
  bool PassOverFolders = false;
  // The resolution an input was loaded with goes into its output.
  bool KeepResolution = false;
  // Quality of JPG outputs, 1..100; the codec's own default unless asked.
  int32_t JpegQuality = 90;
  // Runs over archives. Recursive: a folder among the Patterns is walked
  // (files matching the patterns without a folder part, or every file a
  // format recognises when there is none) and its outputs mirror the tree
  // below OutputFolder; an empty OutputFolder then means "out" in each
  // folder. SkipExisting: a file whose every output exists and is not older
  // than it is passed over. KeepGoing: a failed file or a pattern matching
  // nothing does not end the run.
  bool Recursive = false;
  bool SkipExisting = false;
  bool KeepGoing = false;
};

// How a run ended.
enum class TRunResult {
  Completed,   // every matching file was processed
  FileFailed,  // a file could not be read, deskewed or written
  Refused,     // the job could not start (the reason went to RunRefused)
  Stopped,     // a stop request ended the run
};

struct TRunSummary {
  TRunResult Result = TRunResult::Refused;
  int64_t Total = 0;      // matching files (folders and special files excluded)
  int64_t Processed = 0;  // files started
  int64_t Saved = 0;      // files written
  int64_t Failed = 0;     // files that failed (and patterns matching nothing, going on)
  int64_t Skipped = 0;    // files passed over, their outputs up to date
};

// One file of the run: its place in the listing (0-based, over all
// patterns), its full path and its name.
struct TFileRef {
  int64_t Index = 0;
  std::string Path;
  std::string Name;
  // A file of a walked tree: its folders below the walked folder ("a/b/"),
  // so that pages of one name in two folders can be told apart.
  std::string Folder = {};
};

// Which page of its document an event is about.
struct TPageRef {
  int32_t Index = 0;  // 0-based
  int32_t Count = 1;  // pages in the document
};

// What became of a page.
struct TPageReport {
  TPageRef Page;
  double Angle = 0;
  double Confidence = 0;
  deskew::TPageAction Action = deskew::TPageAction::Rotate;
  // With Params.Orient: the quarter turns found, their confidence, and
  // whether the page was turned by them.
  int32_t QuarterTurns = 0;
  double OrientationConfidence = 0;
  bool Oriented = false;
  // A PDF page that is no scanned page: not measured, passed through into
  // a PDF output and left out of image outputs (Angle and Confidence 0).
  bool NotScanned = false;
};

// Receives the run's events, on the thread that called RunBatch, in the
// order they happen (files on different workers interleave; the pages of
// one document come in page order, each page's events once every page
// before it is told). Every handler has a default that does nothing.
class TBatchObserver {
 public:
  virtual ~TBatchObserver() = default;

  virtual void RunRefused(const std::string& /*message*/) {}
  virtual void RunStarted(int64_t /*total*/) {}
  virtual void FileStarted(const TFileRef& /*file*/) {}
  // A step of a page's deskew, the angle's among them (one event per page
  // and step; a document's pages each have their own).
  virtual void PageStep(const TFileRef& /*file*/, const TPageRef& /*page*/,
                        const deskew::TDeskewEvent& /*step*/) {}
  // A page was deskewed (or, when only detecting, measured).
  virtual void PageFinished(const TFileRef& /*file*/, const TPageReport& /*page*/) {}
  virtual void FileSaved(const TFileRef& /*file*/, const std::string& /*outputPath*/) {}
  // The file failed; FailureText gives the words every front end shows.
  virtual void FileFailed(const TFileRef& /*file*/, const TFailure& /*failure*/) {}
  // SkipExisting: the file's outputs (the first is named) are up to date.
  virtual void FileUpToDate(const TFileRef& /*file*/, const std::string& /*outputPath*/) {}
  // A pattern matched nothing; RunRefused follows unless the job keeps going.
  virtual void PatternUnmatched(const std::string& /*pattern*/) {}
  // A file was left before its end: a stop, or a failure of a file before
  // it in the listing. FileFinished follows.
  virtual void FileAbandoned(const TFileRef& /*file*/) {}
  // A file was left: done, failed, abandoned, or without a dot.
  virtual void FileFinished(const TFileRef& /*file*/) {}
  // An entry passed over: a folder or something that is not a regular file.
  virtual void EntrySkipped(const std::string& /*path*/, const std::string& /*reason*/) {}
  // Files finished so far of the total.
  virtual void Progress(int64_t /*done*/, int64_t /*total*/) {}
  virtual void RunFinished(const TRunSummary& /*summary*/) {}

  // Asked after every event and while waiting; true ends the run: no new
  // file starts and files in flight stop at their next step.
  virtual bool StopRequested() { return false; }
};

// Runs the job. Image-layer options and formats must be set up already.
TRunSummary RunBatch(const TBatchJob& job, TBatchObserver& observer);

// The summary line of a finished run: " Done! (3 files)".
std::string DoneText(int64_t saved);

// Texts of the run's refusals.
inline constexpr const char* NoFilesMessage = "No files matching the file name or search pattern.";
// "Could not create output folder FOLDER: REASON", one line.
std::string FolderNotMadeText(const std::string& folder, const std::string& reason);

}  // namespace app
