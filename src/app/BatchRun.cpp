// The batch run: the output folder, the listing taken once, and the
// workers that open files and read, deskew and write their pages (the pages
// of one document spread over them) while the caller's thread hands their
// events to the observer. Every event waits until it has been handed over,
// so a stop request seen there takes effect at the worker's next step.
#include "app/BatchRun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "app/FolderWalk.h"
#include "app/NumberText.h"
#include "app/PageOutput.h"
#include "app/PageSet.h"
#include "app/Paths.h"
#include "app/Text.h"
#include "imaging/core/Errors.h"
#include "imaging/files/FileMask.h"
#include "imaging/files/ImageFileFormat.h"
#include "imaging/files/Options.h"
#include "imaging/files/Registry.h"
#include "platform/Platform.h"

namespace app {

namespace fs = std::filesystem;
using platform::FromPath;
using platform::ToPath;

namespace {

// How often the caller asks for a stop while no event arrives.
constexpr auto StopPollInterval = std::chrono::milliseconds(20);

// One file of the walk with what its output needs.
struct TWorkItem {
  TFileRef File;
  std::string OutputName;         // where its single page goes
  int64_t SharesOutputWith = -1;  // an earlier file of the listing with the same output
  int64_t MayShareWith = -1;      // an earlier file whose "_pN" pages may take this output
};

std::string StripTrailingDelimiter(const std::string& path) {
  std::string result = path;
  while (result.size() > 1 && platform::IsPathDelimiter(result.back())) result.pop_back();
  return result;
}

// Same folder by text (case ignored, trailing delimiter ignored), or by
// identity on disk: "./scans" and "scans" are one folder, and writing an
// output under the input's own name there would destroy the input.
bool IsSameFolder(const std::string& outputFolder, const std::string& patternFolder) {
  if (UpperCaseText(StripTrailingDelimiter(outputFolder)) ==
      UpperCaseText(StripTrailingDelimiter(patternFolder)))
    return true;
  return platform::SameFile(outputFolder.empty() ? "." : outputFolder,
                            patternFolder.empty() ? "." : patternFolder);
}

std::string CanonicalKey(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(ToPath(path), ec), ec);
  return platform::FileNameKey(ec ? path : FromPath(p));
}

// A failure caught as an exception: our own carry their origin as data.
TFailure ExceptionFailure(TFailedStep step, const std::string& path, const std::exception& e) {
  TFailure failure{.File = path, .Step = step};
  if (const auto* own = dynamic_cast<const imaging::EException*>(&e)) {
    const imaging::TErrorOrigin& origin = own->Origin();
    failure.Words = origin.Words;
    failure.Subject = origin.FileName;
    failure.Reason = origin.Reason;
    failure.Detail = origin.Detail;
    switch (origin.Cause) {
      case imaging::TErrorCause::Unknown:
        failure.Cause = TFailureCause::Error;
        break;
      case imaging::TErrorCause::CannotOpen:
        failure.Cause = TFailureCause::CannotOpen;
        break;
      case imaging::TErrorCause::CannotCreate:
        failure.Cause = TFailureCause::CannotCreate;
        break;
      case imaging::TErrorCause::OutOfMemory:
        failure.Cause = TFailureCause::OutOfMemory;
        break;
    }
  } else if (dynamic_cast<const std::bad_alloc*>(&e)) {
    // Its what() is the library's jargon.
    failure.Cause = TFailureCause::OutOfMemory;
    failure.Words = "out of memory";
  } else {
    failure.Words = e.what();
  }
  return failure;
}

// The output path of one entry: the chosen format's extension (a matching
// one keeps its case; a name without a dot gets it) and "_out" when writing
// beside the input.
std::string BuildOutputFileName(const std::string& outputFolder, const std::string& entryName,
                                const std::string& formatText, bool sameFolder) {
  std::string name = entryName;
  const size_t dot = std::min(LastDotIndex(name), name.size());
  const std::string newExt = "." + formatText;
  if (newExt != UpperCaseText(name.substr(dot))) {
    name.erase(dot);
    name += newExt;
  }
  if (sameFolder) name.insert(dot, "_out");
  return JoinPath(outputFolder, name);
}

// Equal for two output paths that name one file where letter case is
// ignored: the folder made absolute and normal, the name's case folded.
std::string OutputKey(const std::string& path) {
  const std::string folder = ExtractFolderPart(path);
  std::error_code ec;
  fs::path normal = fs::absolute(ToPath(folder.empty() ? "." : folder), ec).lexically_normal();
  std::string key = FromPath(normal);
  while (!key.empty() && key.back() == PathDelimiter) key.pop_back();
  return key + PathDelimiter + NameCaseKey(ExtractNamePart(path));
}

// "x_p3.PNG" -> "x.PNG": the single output whose document's pages would be
// named like this one; empty when the name is no page name.
std::string DocumentNameOfPage(const std::string& path) {
  const size_t slash = platform::FolderPartEnd(path);
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) dot = path.size();
  size_t digits = dot;
  while (digits > nameStart && std::isdigit(static_cast<unsigned char>(path[digits - 1]))) --digits;
  if (digits == dot || digits < nameStart + 2 || path.compare(digits - 2, 2, "_p") != 0) return {};
  return path.substr(0, digits - 2) + path.substr(dot);
}

// Every name exists and was written no earlier than the input was last
// changed (a file system with coarse times may show both the same).
bool OutputsUpToDate(const std::vector<std::string>& names, const std::string& input) {
  std::error_code ec;
  const fs::file_time_type inputTime = fs::last_write_time(ToPath(input), ec);
  if (ec || names.empty()) return false;
  for (const std::string& name : names) {
    const fs::file_time_type outputTime = fs::last_write_time(ToPath(name), ec);
    if (ec || outputTime < inputTime) return false;
  }
  return true;
}

// A failed load: an empty file, which no format can load, is the one cause
// a failed load does not make plain by itself.
TFailure LoadFailure(const std::string& path) {
  std::error_code ec;
  const bool empty = fs::file_size(ToPath(path), ec) == 0 && !ec;
  return {.File = path,
          .Step = TFailedStep::Reading,
          .Cause = empty ? TFailureCause::EmptyFile : TFailureCause::NotAnImage};
}

// A name without a dot was once passed over unread: it is deskewed when it
// is an image, and otherwise still passed over (a README among the pages).
bool IsImageContent(const std::string& path) {
  try {
    return imaging::DetectFileFormatObject(path) != nullptr;
  } catch (const std::exception&) {
    return true;  // the load says why it cannot be read
  }
}

bool HasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(ToPath(path), ec);
}

// A page turned by a quarter turn has its columns as rows: its loaded
// resolution and the one to save for it swap.
void SwapResolution(imaging::TMetadata& metadata, int32_t page) {
  double x = 0, y = 0;
  if (metadata.GetPhysicalPixelSize(imaging::ruSizeInMicroMeters, x, y, false, page))
    metadata.SetPhysicalPixelSize(imaging::ruSizeInMicroMeters, y, x, false, page);
  if (metadata.GetPhysicalPixelSize(imaging::ruSizeInMicroMeters, x, y, true, page))
    metadata.SetPhysicalPixelSize(imaging::ruSizeInMicroMeters, y, x, true, page);
}

// An output name held by a file of the listing, as that file writes it.
struct TClaim {
  int64_t Index;
  std::string Name;
};

// Thrown inside a worker to leave a file on a stop request.
struct TAbandon {};
// Thrown inside a worker when a file needs no more work.
struct TSettled {};

enum class TEventKind { Started, Step, Page, Saved, Failed, UpToDate, Finished };

struct TEvent {
  TEventKind Kind;
  size_t Item;
  std::string Text;
  TFailure Failure;     // Failed
  bool Counted = true;  // Finished: false when the file was abandoned
  uint64_t Sequence = 0;
  TPageRef Page;              // Step: the page the step is of
  deskew::TDeskewEvent Step;  // Step
  TPageReport Report;         // Page
};

// What became of one page, waiting for its turn to be told and written.
struct TPageDone {
  enum class TKind { Page, Failed, Abandoned };
  TKind Kind = TKind::Page;
  TEvent Event;               // Page: its report; Failed: the failure
  imaging::TImageData Image;  // the page to write; empty when it is not written
  TOutputPage Out;
  imaging::TMetadata Facts;  // what the load found, with the items to save
};

// A document being worked on: its pages are the workers' tasks, spread
// over them; what comes of them is told and written in page order.
struct TDocument {
  const TWorkItem* Item = nullptr;
  std::unique_ptr<imaging::TPageReader> Reader;
  deskew::TDeskewParams Params;
  int32_t Count = 0;
  bool SourcePdf = false;  // the input is a PDF
  bool JpegInput = false;
  std::unique_ptr<TPageOutput> Output;
  // A failure found before the first page (an output another file holds,
  // one that is an input, a folder not made), told when the pages are; the
  // pages are measured but not written. MarksFailure: it ends the run.
  std::optional<TFailure> Deferred;
  bool MarksFailure = false;
  // Handing out, under the run's lock.
  int32_t NextToStart = 0;
  // Telling and writing, under Lock: Posted pages have been told.
  std::mutex Lock;
  std::atomic<int32_t> Posted{0};
  std::atomic<bool> Ended{false};
  bool Sequencing = false;  // a worker is telling and writing
  std::map<int32_t, TPageDone> Ready;
  std::map<int32_t, std::vector<TEvent>> Steps;  // of pages not yet told
};
using TDocumentPtr = std::shared_ptr<TDocument>;

class TRun {
 public:
  TRun(const TBatchJob& job, TBatchObserver& observer) : FJob(job), FObserver(observer) {}
  TRunSummary Execute();

 private:
  bool CreateOutputFolder();
  bool TakeListing();
  // Lists one pattern; false when it matched nothing at all.
  bool ListPattern(const std::string& pattern, const std::vector<std::string>& masks);
  // Walks a folder; its outputs go below the output folder under prefix.
  void ListTree(const std::string& root, const std::string& prefix,
                const std::vector<std::string>& masks);
  void AddFile(const std::string& path, const std::string& name, const std::string& outputFolder,
               const std::string& walkedFolder = {});
  std::string OutputFolderFor(const std::string& inputFolder, const std::string& relative) const;
  // Which files' outputs meet, known before anything is written.
  void FindSharedOutputs();
  // The output folder's own subfolders are not walked.
  bool IsOutputFolder(const std::string& parent, const std::string& name) const;
  // A document's page names, claimed at its save: the earlier file that
  // holds one of them, or -1 when they are now this file's.
  int64_t ClaimPageNames(const TWorkItem& item, const std::vector<std::string>& names,
                         std::string& shared);
  void WaitUntilFinished(int64_t index);
  // shared: the output as the holder writes it.
  TFailure SharedOutput(const TWorkItem& item, const std::string& shared,
                        const TWorkItem& holder) const;
  bool SettledBeforeLoad(const TWorkItem& item);
  bool EndsRunOnFailure() const { return !FJob.KeepGoing && !FJob.Params.DetectOnly; }
  void Walk();
  void Deliver(const TEvent& event);
  void Worker();
  // A file's start: the checks, its pages counted, its output planned.
  // Null when the file needs no more work; else its pages are to be done.
  TDocumentPtr StartItem(const TWorkItem& item);
  // What the document's pages are and where they go; notScanned by page.
  void PlanOutput(TDocument& document, const std::vector<std::string>& notScanned);
  void ProcessPage(const TDocumentPtr& document, int32_t page);
  // Files the page's outcome; whoever finds the next page to tell ready
  // tells and writes it, and the ones after it that are ready.
  void Deposit(const TDocumentPtr& document, int32_t page, TPageDone done);
  void PostStep(TDocument& document, int32_t page, TEvent event);
  // The document's end: complete (every page told), or left.
  void FinishDocument(const TDocumentPtr& document, bool counted, bool complete);
  void FinishItem(const TWorkItem& item, bool counted);
  // Hands the event to the caller's thread and waits until it was shown.
  void Post(TEventKind kind, const TWorkItem& item, std::string text = {}, bool counted = true);
  void Post(TEvent event);
  void PostFailure(const TWorkItem& item, TFailure failure);
  TEvent NewEvent(TEventKind kind, const TWorkItem& item) const {
    TEvent event{};
    event.Kind = kind;
    event.Item = static_cast<size_t>(&item - FItems.data());
    return event;
  }
  // True when the item is to be left: a stop, or a failure of a file before
  // it in the listing (a one-by-one run would never have reached it).
  bool Leaving(const TWorkItem& item) const { return FStop || FFailedAt.load() < item.File.Index; }
  void MarkFailure(const TWorkItem& item);

  const TBatchJob& FJob;
  TBatchObserver& FObserver;
  TRunSummary FSummary;
  std::string FOutputFolder;
  std::vector<TWorkItem> FItems;
  std::set<std::string> FInputKeys;  // every listed input file, to protect it
  std::map<std::pair<std::string, std::string>, bool> FSameFolder;  // (output, input) folders
  // OutputKey -> the first file to claim it and the name it writes.
  std::unordered_map<std::string, TClaim> FOutputClaims;
  std::vector<char> FItemFinished;  // by index, under FLock
  std::condition_variable FItemDone;

  std::mutex FLock;
  std::condition_variable FEventReady;  // workers -> caller
  std::condition_variable FHandedOver;  // caller -> workers
  std::deque<TEvent> FQueue;
  uint64_t FPosted = 0;
  uint64_t FDelivered = 0;
  bool FDraining = false;  // the caller no longer hands events over
  size_t FNext = 0;        // next item to start
  int32_t FRunning = 0;    // workers still working
  int32_t FInFlight = 0;   // files started and not finished
  // Documents whose pages are being done, in listing order; a page is handed
  // out only while fewer than FWindow of its document are untold.
  std::deque<TDocumentPtr> FOpen;
  int32_t FWindow = 2;
  std::condition_variable FWork;  // a page may be handed out, or a file ended
  // Read by the workers between steps.
  std::atomic<bool> FStop{false};  // a stop request
  std::atomic<bool> FEnd{false};   // a failure ends the run: no new file starts
  std::atomic<int64_t> FFailedAt{std::numeric_limits<int64_t>::max()};  // first failure
  int64_t FDone = 0;
};

// Why a folder could not be made, in words: the part of its path that is a
// file, or the system's reason.
std::string FolderNotMadeReason(const std::string& folder, const std::error_code& ec) {
  fs::path target = ToPath(folder).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();
  for (fs::path part = target; part.has_relative_path(); part = part.parent_path()) {
    std::error_code kindEc;
    const fs::file_status status = fs::status(part, kindEc);
    if (kindEc || !fs::exists(status) || fs::is_directory(status)) continue;
    return part == target ? std::string("a file of that name is there")
                          : FromPath(part) + " is a file";
  }
  return ec ? ec.message() : std::string("no folder is there after making it");
}

bool TRun::CreateOutputFolder() {
  if (FJob.Params.DetectOnly) return true;
  FOutputFolder = TrimText(FJob.OutputFolder);
  std::error_code ec;
  const fs::path folder = ToPath(FOutputFolder);
  if (!FOutputFolder.empty() && !fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    std::error_code made;
    if (ec || !fs::is_directory(folder, made)) {
      FObserver.RunRefused(
          FolderNotMadeText(FOutputFolder, FolderNotMadeReason(FOutputFolder, ec)));
      return false;
    }
  }
  return true;
}

std::string TRun::OutputFolderFor(const std::string& inputFolder,
                                  const std::string& relative) const {
  if (!FOutputFolder.empty())
    return relative.empty() ? FOutputFolder : JoinPath(FOutputFolder, relative);
  // A recursive run without an output folder: "out" in every folder, as a
  // pattern's outputs go into "out" beside it.
  return FJob.Recursive ? JoinPath(inputFolder, "out") : inputFolder;
}

bool TRun::IsOutputFolder(const std::string& parent, const std::string& name) const {
  if (FOutputFolder.empty()) return name == "out";
  return platform::SameFile(JoinPath(parent, name), FOutputFolder);
}

void TRun::AddFile(const std::string& path, const std::string& name,
                   const std::string& outputFolder, const std::string& walkedFolder) {
  const std::string inputFolder = ExtractFolderPart(path);
  const auto key = std::make_pair(outputFolder, inputFolder);
  auto same = FSameFolder.find(key);
  if (same == FSameFolder.end())
    same = FSameFolder.emplace(key, IsSameFolder(outputFolder, inputFolder)).first;
  TWorkItem item;
  item.File.Path = path;
  item.File.Name = name;
  item.File.Folder = walkedFolder;
  item.File.Index = static_cast<int64_t>(FItems.size());
  item.OutputName = BuildOutputFileName(outputFolder, name, FJob.OutputFormat, same->second);
  FInputKeys.insert(CanonicalKey(path));
  FItems.push_back(std::move(item));
}

void TRun::ListTree(const std::string& root, const std::string& prefix,
                    const std::vector<std::string>& masks) {
  std::vector<TWalkedFile> files;
  std::vector<TWalkNote> notes;
  WalkFolderTree(
      root,
      [this](const std::string& parent, const std::string& name) {
        return IsOutputFolder(parent, name);
      },
      files, notes);
  for (const TWalkNote& note : notes) FObserver.EntrySkipped(note.Path, note.Reason);
  for (const TWalkedFile& file : files) {
    bool wanted = false;
    if (!masks.empty()) {
      wanted = std::any_of(masks.begin(), masks.end(), [&](const std::string& mask) {
        return imaging::MatchesMask(file.Name, mask);
      });
    } else {
      // Without a pattern, what a format recognises.
      wanted = IsImageContent(file.Path);
    }
    if (wanted)
      AddFile(file.Path, file.Name,
              OutputFolderFor(ExtractFolderPart(file.Path), prefix + file.Relative),
              prefix + file.Relative);
  }
}

bool TRun::ListPattern(const std::string& pattern, const std::vector<std::string>& masks) {
  const size_t before = FItems.size();
  if (FJob.Recursive && IsFolder(pattern)) {
    ListTree(pattern, "", masks);
    return FItems.size() > before;
  }
  const std::string folder = ExtractFolderPart(pattern);
  const std::vector<TMatchEntry> entries = ListMatchingEntries(pattern);
  bool foldersOnly = !entries.empty();
  for (const TMatchEntry& e : entries) {
    const std::string path = JoinPath(folder, e.Name);
    if (e.IsFolder) {
      if (FJob.Recursive && !IsOutputFolder(folder, e.Name))
        ListTree(path, e.Name + PathDelimiter, masks);
      else if (FJob.PassOverFolders)
        FObserver.EntrySkipped(path, "a folder");
      continue;
    }
    // A pipe or a device would block the load or never end.
    const platform::TFileKind kind = platform::GetFileKind(path);
    if (kind != platform::TFileKind::Missing && kind != platform::TFileKind::Regular) {
      FObserver.EntrySkipped(path, "not a regular file");
      continue;
    }
    foldersOnly = false;
    AddFile(path, e.Name, OutputFolderFor(folder, ""));
  }
  return FItems.size() > before || (FJob.PassOverFolders && foldersOnly && !FJob.Recursive);
}

bool TRun::TakeListing() {
  // With folders to walk, a pattern without a folder part picks the files
  // of the walk instead of naming files of the current folder.
  std::vector<std::string> masks, inputs;
  const bool walking =
      FJob.Recursive && std::any_of(FJob.Patterns.begin(), FJob.Patterns.end(), IsFolder);
  for (const std::string& pattern : FJob.Patterns) {
    if (walking && !IsFolder(pattern) && HasWildcard(pattern) && ExtractFolderPart(pattern).empty())
      masks.push_back(pattern);
    else
      inputs.push_back(pattern);
  }
  int64_t unmatched = 0;
  for (const std::string& pattern : inputs) {
    if (ListPattern(pattern, masks)) continue;
    FObserver.PatternUnmatched(pattern);
    if (!FJob.KeepGoing) {
      FObserver.RunRefused(NoFilesMessage);
      return false;
    }
    ++unmatched;
  }
  FSummary.Total = static_cast<int64_t>(FItems.size());
  if (FItems.empty()) {
    FObserver.RunRefused(NoFilesMessage);
    return false;
  }
  FSummary.Failed = unmatched;
  FindSharedOutputs();
  FItemFinished.assign(FItems.size(), 0);
  return true;
}

void TRun::FindSharedOutputs() {
  if (FJob.Params.DetectOnly) return;
  for (TWorkItem& item : FItems) {
    const auto [claim, fresh] =
        FOutputClaims.emplace(OutputKey(item.OutputName), TClaim{item.File.Index, item.OutputName});
    if (!fresh) item.SharesOutputWith = claim->second.Index;
  }
  // x_p1.PNG may be page 1 of an earlier x.tif: which file gets the name is
  // known once that document is loaded.
  for (TWorkItem& item : FItems) {
    const std::string document = DocumentNameOfPage(item.OutputName);
    if (document.empty() || item.SharesOutputWith >= 0) continue;
    const auto claim = FOutputClaims.find(OutputKey(document));
    if (claim != FOutputClaims.end() && claim->second.Index < item.File.Index)
      item.MayShareWith = claim->second.Index;
  }
}

int64_t TRun::ClaimPageNames(const TWorkItem& item, const std::vector<std::string>& names,
                             std::string& shared) {
  std::lock_guard<std::mutex> lock(FLock);
  for (const std::string& name : names) {
    const auto claim = FOutputClaims.find(OutputKey(name));
    if (claim != FOutputClaims.end() && claim->second.Index < item.File.Index) {
      shared = claim->second.Name;
      return claim->second.Index;
    }
  }
  for (const std::string& name : names) FOutputClaims[OutputKey(name)] = {item.File.Index, name};
  return -1;
}

void TRun::WaitUntilFinished(int64_t index) {
  std::unique_lock<std::mutex> lock(FLock);
  FItemDone.wait(lock, [&] { return FItemFinished[static_cast<size_t>(index)] || FDraining; });
}

void TRun::Post(TEventKind kind, const TWorkItem& item, std::string text, bool counted) {
  TEvent event = NewEvent(kind, item);
  event.Text = std::move(text);
  event.Counted = counted;
  Post(std::move(event));
}

void TRun::PostFailure(const TWorkItem& item, TFailure failure) {
  TEvent event = NewEvent(TEventKind::Failed, item);
  event.Failure = std::move(failure);
  Post(std::move(event));
}

void TRun::Post(TEvent event) {
  std::unique_lock<std::mutex> lock(FLock);
  if (FDraining) return;
  event.Sequence = ++FPosted;
  const uint64_t sequence = event.Sequence;
  FQueue.push_back(std::move(event));
  FEventReady.notify_one();
  FHandedOver.wait(lock, [&] { return FDelivered >= sequence || FDraining; });
}

void TRun::MarkFailure(const TWorkItem& item) {
  if (!EndsRunOnFailure()) return;
  FEnd = true;
  int64_t first = FFailedAt.load();
  while (item.File.Index < first && !FFailedAt.compare_exchange_weak(first, item.File.Index)) {
  }
}

void TRun::PlanOutput(TDocument& document, const std::vector<std::string>& notScanned) {
  const TWorkItem& item = *document.Item;
  const std::string& outputName = item.OutputName;
  const bool pdf = IsPdfFormat(FJob.OutputFormat);
  // Image outputs carry the deskewed pages only, each under its page
  // number in the document.
  std::vector<std::string> names = {outputName}, pageNames = {outputName};
  int32_t kept = 0;
  for (const std::string& why : notScanned) kept += why.empty() ? 1 : 0;
  const bool holds = OutputHoldsPages(outputName);
  if (!pdf) {
    if (kept == 0) return;  // no scanned page: nothing to write
    if (!holds) {
      pageNames = PageOutputNames(outputName, static_cast<size_t>(document.Count), false);
      names.clear();
      for (size_t p = 0; p < pageNames.size(); ++p)
        if (notScanned[p].empty()) names.push_back(pageNames[p]);
    }
  }
  if (names.size() > 1 || names.front() != outputName) {
    std::string shared;
    const int64_t holder = ClaimPageNames(item, names, shared);
    if (holder >= 0) {
      document.Deferred = SharedOutput(item, shared, FItems[static_cast<size_t>(holder)]);
      return;
    }
  }
  const auto isInput = [&](const std::string& name) {
    return FInputKeys.count(CanonicalKey(name)) > 0;
  };
  if (std::any_of(names.begin(), names.end(), isInput)) {
    // A name clash inside the input folder (a.png and an existing
    // a_out.png): the input is kept and the run goes on.
    const std::string clash = *std::find_if(names.begin(), names.end(), isInput);
    document.Deferred = TFailure{.File = item.File.Path,
                                 .Step = TFailedStep::Writing,
                                 .Cause = TFailureCause::OutputIsInput,
                                 .Subject = clash};
    return;
  }
  // A mirrored tree's folders are made as their first file is started.
  const std::string folder = ExtractFolderPart(outputName);
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(ToPath(folder), ec)) {
    fs::create_directories(ToPath(folder), ec);
    std::error_code made;
    if (!fs::is_directory(ToPath(folder), made)) {
      document.Deferred = TFailure{.File = item.File.Path,
                                   .Step = TFailedStep::Writing,
                                   .Cause = TFailureCause::FolderNotMade,
                                   .Subject = folder,
                                   .Reason = FolderNotMadeReason(folder, ec)};
      document.MarksFailure = true;
      return;
    }
  }
  const TOutputKind kind = pdf     ? TOutputKind::Pdf
                           : holds ? TOutputKind::Document
                                   : TOutputKind::PageFiles;
  const imaging::TWriteOptions options{{imaging::JpegQualityOption, FJob.JpegQuality}};
  document.Output = std::make_unique<TPageOutput>(
      kind, pageNames, kept, FJob.KeepResolution, options,
      pdf && document.SourcePdf ? document.Reader->Document() : nullptr);
}

TFailure TRun::SharedOutput(const TWorkItem& item, const std::string& shared,
                            const TWorkItem& holder) const {
  return {.File = item.File.Path,
          .Step = TFailedStep::Writing,
          .Cause = TFailureCause::SharedOutput,
          .Subject = shared,
          .Other = holder.File.Path};
}

// The checks before a file is loaded: an output another file keeps, and
// outputs already up to date. True when the file needs no more work.
bool TRun::SettledBeforeLoad(const TWorkItem& item) {
  int64_t holder = item.SharesOutputWith;
  std::string written = holder >= 0 ? FItems[static_cast<size_t>(holder)].OutputName : "";
  if (holder < 0 && item.MayShareWith >= 0) {
    WaitUntilFinished(item.MayShareWith);
    std::lock_guard<std::mutex> lock(FLock);
    const TClaim& claim = FOutputClaims.at(OutputKey(item.OutputName));
    if (claim.Index != item.File.Index) {
      holder = claim.Index;
      written = claim.Name;
    }
  }
  if (holder >= 0) {
    PostFailure(item, SharedOutput(item, written, FItems[static_cast<size_t>(holder)]));
    return true;
  }
  if (FJob.SkipExisting && !FJob.Params.DetectOnly &&
      OutputsUpToDate({item.OutputName}, item.File.Path)) {
    Post(TEventKind::UpToDate, item, item.OutputName);
    return true;
  }
  return false;
}

TDocumentPtr TRun::StartItem(const TWorkItem& item) {
  Post(TEventKind::Started, item);
  bool counted = true;
  TFailedStep failedAt = TFailedStep::Reading;
  try {
    if (Leaving(item)) throw TAbandon();
    if (item.File.Name.find('.') == std::string::npos && !IsImageContent(item.File.Path))
      throw TSettled();
    if (SettledBeforeLoad(item)) throw TSettled();
    // The pages are counted here; each is decoded when its turn comes.
    auto document = std::make_shared<TDocument>();
    document->Item = &item;
    document->Reader = OpenPages(item.File.Path);
    if (!document->Reader || document->Reader->PageCount() < 1) {
      MarkFailure(item);
      PostFailure(item, LoadFailure(item.File.Path));
      throw TSettled();
    }
    imaging::TPageReader& reader = *document->Reader;
    const std::string format = FormatExtOf(reader);
    document->Count = reader.PageCount();
    document->SourcePdf = format == "pdf";
    document->JpegInput = format == "jpg";
    // Palette pages keep the plain rotation, as the format loaded them.
    document->Params = FJob.Params;
    if (IsPaletteFormat(format)) document->Params.Smooth = false;
    // Which pages are no scans, where the format tells without decoding.
    std::vector<std::string> notScanned(static_cast<size_t>(document->Count));
    if (document->SourcePdf) {
      imaging::TMetadata peeked;
      for (int32_t p = 0; p < document->Count; ++p) {
        reader.PeekPage(p, peeked);
        notScanned[static_cast<size_t>(p)] = PageFactsOf(peeked, p).NotScanned;
      }
    }
    failedAt = TFailedStep::Deskewing;
    const std::string& outputName = item.OutputName;
    // A document saved page by page is up to date when every page is.
    if (FJob.SkipExisting && !FJob.Params.DetectOnly && document->Count > 1) {
      const std::vector<std::string> all = PageOutputNames(
          outputName, static_cast<size_t>(document->Count), OutputHoldsPages(outputName));
      std::vector<std::string> names;
      for (size_t p = 0; p < all.size(); ++p)
        if (all.size() != notScanned.size() || notScanned[p].empty()) names.push_back(all[p]);
      if (OutputsUpToDate(names, item.File.Path)) {
        Post(TEventKind::UpToDate, item, names.front());
        throw TSettled();
      }
    }
    if (!FJob.Params.DetectOnly) PlanOutput(*document, notScanned);
    return document;
  } catch (const TAbandon&) {
    counted = false;
  } catch (const TSettled&) {
  } catch (const std::exception& e) {
    MarkFailure(item);
    PostFailure(item, ExceptionFailure(failedAt, item.File.Path, e));
  } catch (...) {
    MarkFailure(item);
    PostFailure(item, {.File = item.File.Path, .Step = failedAt});
  }
  FinishItem(item, counted);
  return nullptr;
}

void TRun::ProcessPage(const TDocumentPtr& document, int32_t p) {
  const TWorkItem& item = *document->Item;
  TPageDone done;
  TFailedStep failedAt = TFailedStep::Reading;
  try {
    if (Leaving(item) || document->Ended) throw TAbandon();
    const TPageRef pageRef{p, document->Count};
    imaging::TImageData page;
    if (!document->Reader->ReadPage(p, page, done.Facts)) {
      MarkFailure(item);
      done.Kind = TPageDone::TKind::Failed;
      done.Event = NewEvent(TEventKind::Failed, item);
      done.Event.Failure = LoadFailure(item.File.Path);
      Deposit(document, p, std::move(done));
      return;
    }
    failedAt = TFailedStep::Deskewing;
    const TPageFacts facts = PageFactsOf(done.Facts, p);
    done.Event = NewEvent(TEventKind::Page, item);
    done.Event.Report.Page = pageRef;
    done.Out.Index = p;
    done.Out.PixelWidthUm = facts.PixelWidthUm;
    done.Out.PixelHeightUm = facts.PixelHeightUm;
    done.Out.Jpeg = document->JpegInput || facts.Coding == "DCT";
    if (!facts.NotScanned.empty()) {
      // Not a scanned page: it passes into a PDF as it is and is left out
      // of image outputs.
      done.Event.Report.NotScanned = true;
      Deposit(document, p, std::move(done));
      return;
    }
    // What this load found is what this page's save writes, and nothing
    // otherwise.
    if (FJob.KeepResolution) done.Facts.CopyLoadedMetaItemsForSaving();
    deskew::TDeskewResult result =
        deskew::DeskewPage(page, document->Params, [&](const deskew::TDeskewEvent& step) {
          TEvent event = NewEvent(TEventKind::Step, item);
          event.Page = pageRef;
          event.Step = step;
          PostStep(*document, p, std::move(event));
          if (Leaving(item)) throw TAbandon();
        });
    page.Reset();
    done.Event.Report =
        TPageReport{pageRef,        result.Angle,        result.Confidence,
                    result.Action,  result.QuarterTurns, result.OrientationConfidence,
                    result.Oriented};
    const bool pdf = IsPdfFormat(FJob.OutputFormat);
    if (result.Oriented && result.QuarterTurns % 2 == 1 && FJob.KeepResolution) {
      SwapResolution(done.Facts, p);
      // A PDF page keeps the size it was loaded with.
      if (!pdf) {
        const TPageFacts turned = PageFactsOf(done.Facts, p);
        done.Out.PixelWidthUm = turned.PixelWidthUm;
        done.Out.PixelHeightUm = turned.PixelHeightUm;
      }
    }
    // A PDF page left unturned keeps everything it had, its text too.
    const bool passes = document->SourcePdf && pdf && !result.Rotated && !result.Oriented;
    if (!FJob.Params.DetectOnly && !passes) done.Image = std::move(result.Image);
  } catch (const TAbandon&) {
    done = TPageDone();
    done.Kind = TPageDone::TKind::Abandoned;
  } catch (const std::exception& e) {
    MarkFailure(item);
    done = TPageDone();
    done.Kind = TPageDone::TKind::Failed;
    done.Event = NewEvent(TEventKind::Failed, item);
    done.Event.Failure = ExceptionFailure(failedAt, item.File.Path, e);
  } catch (...) {
    MarkFailure(item);
    done = TPageDone();
    done.Kind = TPageDone::TKind::Failed;
    done.Event = NewEvent(TEventKind::Failed, item);
    done.Event.Failure = {.File = item.File.Path, .Step = failedAt};
  }
  Deposit(document, p, std::move(done));
}

void TRun::PostStep(TDocument& document, int32_t page, TEvent event) {
  // A page's steps are told live once every page before it has been told.
  std::lock_guard<std::mutex> lock(document.Lock);
  if (page == document.Posted)
    Post(std::move(event));
  else
    document.Steps[page].push_back(std::move(event));
}

void TRun::Deposit(const TDocumentPtr& document, int32_t page, TPageDone done) {
  const TWorkItem& item = *document->Item;
  std::unique_lock<std::mutex> lock(document->Lock);
  if (document->Ended) return;
  document->Ready.emplace(page, std::move(done));
  if (document->Sequencing) return;  // the worker telling will get to it
  document->Sequencing = true;
  for (;;) {
    const auto next = document->Ready.find(document->Posted);
    if (next == document->Ready.end()) break;
    TPageDone d = std::move(next->second);
    document->Ready.erase(next);
    if (d.Kind != TPageDone::TKind::Page) {
      if (d.Kind == TPageDone::TKind::Failed) Post(std::move(d.Event));
      document->Ended = true;
      lock.unlock();
      FinishDocument(document, d.Kind == TPageDone::TKind::Failed, false);
      return;
    }
    Post(std::move(d.Event));
    const int32_t told = ++document->Posted;
    const auto steps = document->Steps.find(told);
    if (steps != document->Steps.end()) {
      for (TEvent& step : steps->second) Post(std::move(step));
      document->Steps.erase(steps);
    }
    {
      std::lock_guard<std::mutex> run(FLock);
      FWork.notify_all();
    }
    if (Leaving(item)) {
      document->Ended = true;
      lock.unlock();
      FinishDocument(document, false, false);
      return;
    }
    if (document->Output && !document->Deferred) {
      // Written outside the lock: the next pages' steps are told meanwhile,
      // and no one else writes while Sequencing is set.
      lock.unlock();
      d.Out.Image = d.Image.Bits() ? &d.Image : nullptr;
      d.Out.Facts = &d.Facts;
      try {
        if (!document->Output->Write(d.Out))
          document->Deferred = TFailure{.File = item.File.Path,
                                        .Step = TFailedStep::Writing,
                                        .Cause = TFailureCause::NotSaved};
      } catch (const std::exception& e) {
        document->Deferred = ExceptionFailure(TFailedStep::Writing, item.File.Path, e);
      }
      if (document->Deferred) {
        document->MarksFailure = true;
        document->Output.reset();  // what it wrote goes
      }
      lock.lock();
    }
    if (told == document->Count) {
      document->Ended = true;
      lock.unlock();
      FinishDocument(document, true, true);
      return;
    }
  }
  document->Sequencing = false;
}

void TRun::FinishDocument(const TDocumentPtr& document, bool counted, bool complete) {
  const TWorkItem& item = *document->Item;
  if (complete && document->Deferred) {
    if (document->MarksFailure) MarkFailure(item);
    PostFailure(item, *document->Deferred);
  } else if (complete && document->Output) {
    try {
      document->Output->Finish();
      Post(TEventKind::Saved, item, item.OutputName);
    } catch (const std::exception& e) {
      MarkFailure(item);
      PostFailure(item, ExceptionFailure(TFailedStep::Writing, item.File.Path, e));
    }
  }
  // An unfinished output removes what it wrote. The input closes with the
  // last page task still holding the document (pages after a failure).
  document->Output.reset();
  {
    std::lock_guard<std::mutex> lock(FLock);
    FOpen.erase(std::find(FOpen.begin(), FOpen.end(), document));
  }
  FinishItem(item, counted);
}

void TRun::FinishItem(const TWorkItem& item, bool counted) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FItemFinished[static_cast<size_t>(item.File.Index)] = 1;
  }
  FItemDone.notify_all();
  Post(TEventKind::Finished, item, {}, counted);
  std::lock_guard<std::mutex> lock(FLock);
  --FInFlight;
  FWork.notify_all();
}

void TRun::Worker() {
  for (;;) {
    TDocumentPtr document;
    int32_t page = -1;
    const TWorkItem* start = nullptr;
    {
      std::unique_lock<std::mutex> lock(FLock);
      for (;;) {
        if (FDraining) break;
        // The earliest document's next page first, within its window.
        for (const TDocumentPtr& d : FOpen) {
          if (d->Ended || d->NextToStart >= d->Count || d->NextToStart >= d->Posted + FWindow)
            continue;
          document = d;
          page = d->NextToStart++;
          break;
        }
        if (document) break;
        if (!FStop && !FEnd && FNext < FItems.size()) {
          start = &FItems[FNext++];
          ++FInFlight;
          break;
        }
        // Pages may still come free while a document is worked on.
        if (FInFlight == 0) break;
        FWork.wait_for(lock, StopPollInterval);
      }
    }
    if (document) {
      ProcessPage(document, page);
    } else if (start) {
      if (TDocumentPtr started = StartItem(*start)) {
        std::lock_guard<std::mutex> lock(FLock);
        FOpen.push_back(std::move(started));
        // In listing order, so the earliest document's pages go first.
        std::sort(FOpen.begin(), FOpen.end(), [](const TDocumentPtr& a, const TDocumentPtr& b) {
          return a->Item->File.Index < b->Item->File.Index;
        });
        FWork.notify_all();
      }
    } else {
      break;
    }
  }
  std::lock_guard<std::mutex> lock(FLock);
  --FRunning;
  FEventReady.notify_one();
}

void TRun::Deliver(const TEvent& event) {
  const TWorkItem& item = FItems[event.Item];
  switch (event.Kind) {
    case TEventKind::Started:
      ++FSummary.Processed;
      FObserver.FileStarted(item.File);
      break;
    case TEventKind::Step:
      FObserver.PageStep(item.File, event.Page, event.Step);
      break;
    case TEventKind::Page:
      FObserver.PageFinished(item.File, event.Report);
      break;
    case TEventKind::Saved:
      ++FSummary.Saved;
      FObserver.FileSaved(item.File, event.Text);
      break;
    case TEventKind::Failed:
      ++FSummary.Failed;
      FObserver.FileFailed(item.File, event.Failure);
      break;
    case TEventKind::UpToDate:
      ++FSummary.Skipped;
      FObserver.FileUpToDate(item.File, event.Text);
      break;
    case TEventKind::Finished:
      if (!event.Counted) FObserver.FileAbandoned(item.File);
      FObserver.FileFinished(item.File);
      if (event.Counted) FObserver.Progress(++FDone, FSummary.Total);
      break;
  }
}

void TRun::Walk() {
  const int64_t asked =
      FJob.Workers > 0 ? FJob.Workers : std::max(1u, std::thread::hardware_concurrency());
  // Not capped by the files: the pages of one document are shared out too.
  const int32_t workers = static_cast<int32_t>(std::clamp<int64_t>(asked, 1, 1024));
  FRunning = workers;
  // About two decoded pages per worker.
  FWindow = 2 * workers;
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < workers; ++k) threads.emplace_back([this] { Worker(); });
  try {
    for (;;) {
      TEvent event{};
      {
        std::unique_lock<std::mutex> lock(FLock);
        if (FQueue.empty() && FRunning == 0) break;
        if (FQueue.empty()) {
          FEventReady.wait_for(lock, StopPollInterval);
          if (FQueue.empty()) {
            lock.unlock();
            if (FObserver.StopRequested()) FStop = true;
            continue;
          }
        }
        event = std::move(FQueue.front());
        FQueue.pop_front();
      }
      Deliver(event);
      const bool stop = FObserver.StopRequested();
      std::lock_guard<std::mutex> lock(FLock);
      if (stop) FStop = true;
      FDelivered = event.Sequence;
      FHandedOver.notify_all();
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStop = true;
      FDraining = true;
      FHandedOver.notify_all();
      FItemDone.notify_all();
      FWork.notify_all();
    }
    for (std::thread& t : threads) t.join();
    throw;
  }
  for (std::thread& t : threads) t.join();
}

TRunSummary TRun::Execute() {
  if (!CreateOutputFolder() || !TakeListing()) return FSummary;
  FObserver.RunStarted(FSummary.Total);
  Walk();
  // A stop asked for at the very end still counts.
  if (!FStop && FObserver.StopRequested()) FStop = true;
  if (FStop)
    FSummary.Result = TRunResult::Stopped;
  else
    FSummary.Result = FSummary.Failed > 0 ? TRunResult::FileFailed : TRunResult::Completed;
  FObserver.RunFinished(FSummary);
  return FSummary;
}

}  // namespace

TRunSummary RunBatch(const TBatchJob& job, TBatchObserver& observer) {
  return TRun(job, observer).Execute();
}

std::string DoneText(int64_t saved) {
  return " Done! (" + FormatNumber(static_cast<double>(saved), 0) + " file" +
         Pluralize(static_cast<int32_t>(saved), "", "s") + ")";
}

}  // namespace app
