// The batch run: the output folder, the listing taken once, and the
// workers that load, deskew and save files while the caller's thread hands
// their events to the observer. Every event waits until it has been handed
// over, so a stop request seen there takes effect at the worker's next step.
#include "app/BatchRun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "app/FolderWalk.h"
#include "app/NumberText.h"
#include "app/PageSet.h"
#include "app/Paths.h"
#include "app/Text.h"
#include "document/PdfWriter.h"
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

// SavePages; with the loaded resolution kept, each saved image carries the
// resolution of its own page. indexes: each page's index in the loaded
// document, which differs from its place among the saved images when pages
// were left out (a PDF's pages that are not scans).
bool SaveDocument(const std::vector<std::string>& names, imaging::TImageSpan pages,
                  const std::vector<int32_t>& indexes, bool keepResolution,
                  const imaging::TWriteOptions& options, imaging::TMetadata& metadata) {
  bool inPlace = true;
  for (size_t i = 0; i < indexes.size(); ++i) inPlace = inPlace && indexes[i] == int32_t(i);
  const bool oneFile = names.size() == 1;
  if (!keepResolution || (oneFile && inPlace) || (!oneFile && names.size() != pages.size()))
    return SavePages(names, pages, options, &metadata);
  struct TPixelSize {
    bool Known = false;
    double X = 0, Y = 0;
  };
  std::vector<TPixelSize> sizes(pages.size());
  for (size_t i = 0; i < pages.size(); ++i)
    sizes[i].Known = metadata.GetPhysicalPixelSize(imaging::ruSizeInMicroMeters, sizes[i].X,
                                                   sizes[i].Y, false, indexes[i]);
  if (oneFile) {
    metadata.ClearMetaItemsForSaving();
    for (size_t i = 0; i < pages.size(); ++i)
      if (sizes[i].Known)
        metadata.SetPhysicalPixelSize(imaging::ruSizeInMicroMeters, sizes[i].X, sizes[i].Y, true,
                                      static_cast<int32_t>(i));
    return SavePages(names, pages, options, &metadata);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    metadata.ClearMetaItemsForSaving();
    if (sizes[i].Known)
      metadata.SetPhysicalPixelSize(imaging::ruSizeInMicroMeters, sizes[i].X, sizes[i].Y, true, 0);
    if (!SavePages({names[i]}, imaging::TImageSpan(&pages[i], 1), options, &metadata)) return false;
  }
  return true;
}

// The files a save of the loaded document writes: a PDF's pages that are
// not scans get no file of their own.
std::vector<std::string> WrittenNames(const TPageSet& input, const std::string& outputName) {
  std::vector<std::string> names = input.OutputNames(outputName);
  if (names.size() != input.Count()) return names;
  std::vector<std::string> written;
  for (size_t p = 0; p < names.size(); ++p)
    if (input.PageFacts(static_cast<int32_t>(p)).NotScanned.empty()) written.push_back(names[p]);
  return written;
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

// The pages of one input on their way out: each deskewed page's image (in
// the worker's output set), or none for a page that passes through.
struct TDocument {
  std::vector<document::TPdfPage> Pages;
  std::vector<int32_t> ImageIndex;  // per page: its image in the output set, or -1
  bool SourcePdf = false;           // the input is a PDF
};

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
  void ProcessItem(const TWorkItem& item);
  // Saves the document's deskewed pages under outputName (or its per-page
  // names), or as one PDF with its pass-through pages; facts: what the load
  // found, with the items the save writes.
  void SaveOutput(const TWorkItem& item, const TDocument& document, imaging::TImageSpan images,
                  const std::string& outputName, imaging::TMetadata& facts);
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

void TRun::SaveOutput(const TWorkItem& item, const TDocument& document, imaging::TImageSpan images,
                      const std::string& outputName, imaging::TMetadata& facts) {
  const bool pdf = IsPdfFormat(FJob.OutputFormat);
  const imaging::TWriteOptions options{{imaging::JpegQualityOption, FJob.JpegQuality}};
  // Image outputs carry the deskewed pages only, each under its page
  // number in the document.
  std::vector<std::string> names = {outputName};
  std::vector<size_t> kept;
  if (!pdf) {
    for (size_t p = 0; p < document.Pages.size(); ++p)
      if (document.Pages[p].Image) kept.push_back(p);
    if (kept.empty()) return;  // no scanned page: nothing to write
    if (!OutputHoldsPages(outputName)) {
      const std::vector<std::string> all =
          PageOutputNames(outputName, document.Pages.size(), false);
      names.clear();
      for (size_t p : kept) names.push_back(all[p]);
    }
  }
  if (names.size() > 1 || names.front() != outputName) {
    std::string shared;
    const int64_t holder = ClaimPageNames(item, names, shared);
    if (holder >= 0) {
      PostFailure(item, SharedOutput(item, shared, FItems[static_cast<size_t>(holder)]));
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
    PostFailure(item, {.File = item.File.Path,
                       .Step = TFailedStep::Writing,
                       .Cause = TFailureCause::OutputIsInput,
                       .Subject = clash});
    return;
  }
  // A mirrored tree's folders are made as their first file is saved.
  const std::string folder = ExtractFolderPart(outputName);
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(ToPath(folder), ec)) {
    fs::create_directories(ToPath(folder), ec);
    std::error_code made;
    if (!fs::is_directory(ToPath(folder), made)) {
      MarkFailure(item);
      PostFailure(item, {.File = item.File.Path,
                         .Step = TFailedStep::Writing,
                         .Cause = TFailureCause::FolderNotMade,
                         .Subject = folder,
                         .Reason = FolderNotMadeReason(folder, ec)});
      return;
    }
  }
  bool saved = false;
  if (pdf) {
    document::WritePdf(outputName, document.SourcePdf ? item.File.Path : std::string(),
                       document.Pages, options);
    saved = true;
  } else {
    // The kept pages are the deskewed images, in their order.
    std::vector<int32_t> indexes(kept.begin(), kept.end());
    saved = SaveDocument(names, images, indexes, FJob.KeepResolution, options, facts);
  }
  if (saved) {
    Post(TEventKind::Saved, item, outputName);
  } else {
    MarkFailure(item);
    PostFailure(
        item,
        {.File = item.File.Path, .Step = TFailedStep::Writing, .Cause = TFailureCause::NotSaved});
  }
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

void TRun::ProcessItem(const TWorkItem& item) {
  Post(TEventKind::Started, item);
  // The worker owns the document's pages from load to save: the input
  // pages go one by one as their results come in.
  TPageSet input, output;
  bool counted = true;
  TFailedStep failedAt = TFailedStep::Reading;
  try {
    if (Leaving(item)) throw TAbandon();
    if (item.File.Name.find('.') == std::string::npos && !IsImageContent(item.File.Path))
      throw TSettled();
    if (SettledBeforeLoad(item)) throw TSettled();
    const std::string& outputName = item.OutputName;
    const bool loaded = input.Load(item.File.Path);
    const std::string& inputFormat = input.FormatExt();
    failedAt = TFailedStep::Deskewing;
    // A document saved page by page is up to date when every page is.
    if (loaded && FJob.SkipExisting && !FJob.Params.DetectOnly && input.Count() > 1) {
      const std::vector<std::string> names = WrittenNames(input, outputName);
      if (OutputsUpToDate(names, item.File.Path)) {
        Post(TEventKind::UpToDate, item, names.front());
        throw TSettled();
      }
    }
    // What this load found is what this file's save writes, and nothing
    // otherwise.
    imaging::TMetadata& metadata = input.Facts();
    if (loaded && FJob.KeepResolution)
      metadata.CopyLoadedMetaItemsForSaving();
    else
      metadata.ClearMetaItemsForSaving();
    if (!loaded) {
      MarkFailure(item);
      PostFailure(item, LoadFailure(item.File.Path));
    } else {
      const int32_t pageCount = static_cast<int32_t>(input.Count());
      // Palette pages keep the plain rotation, as the format loaded them.
      deskew::TDeskewParams params = FJob.Params;
      if (input.FromPaletteFormat()) params.Smooth = false;
      TDocument document;
      document.SourcePdf = inputFormat == "pdf";
      std::vector<TPageFacts> facts;
      for (int32_t p = 0; p < pageCount; ++p) facts.push_back(input.PageFacts(p));
      for (int32_t p = 0; p < pageCount; ++p) {
        if (Leaving(item)) throw TAbandon();
        imaging::TImageData page = input.Take(static_cast<size_t>(p));
        const TPageRef pageRef{p, pageCount};
        document::TPdfPage out;
        out.SourcePage = document.SourcePdf ? p : -1;
        out.PixelWidthUm = facts[p].PixelWidthUm;
        out.PixelHeightUm = facts[p].PixelHeightUm;
        out.Jpeg = inputFormat == "jpg" || facts[p].Coding == "DCT";
        if (!facts[p].NotScanned.empty()) {
          // Not a scanned page: it passes into a PDF as it is and is left
          // out of image outputs.
          TEvent done = NewEvent(TEventKind::Page, item);
          done.Report.Page = pageRef;
          done.Report.NotScanned = true;
          document.Pages.push_back(out);
          document.ImageIndex.push_back(-1);
          Post(std::move(done));
          continue;
        }
        deskew::TDeskewResult result =
            deskew::DeskewPage(page, params, [&](const deskew::TDeskewEvent& step) {
              TEvent event = NewEvent(TEventKind::Step, item);
              event.Page = pageRef;
              event.Step = step;
              Post(std::move(event));
              if (Leaving(item)) throw TAbandon();
            });
        TEvent done = NewEvent(TEventKind::Page, item);
        done.Report = TPageReport{pageRef,        result.Angle,        result.Confidence,
                                  result.Action,  result.QuarterTurns, result.OrientationConfidence,
                                  result.Oriented};
        if (result.Oriented && result.QuarterTurns % 2 == 1 && FJob.KeepResolution)
          SwapResolution(metadata, p);
        // A PDF page left unturned keeps everything it had, its text too.
        const bool passes = document.SourcePdf && IsPdfFormat(FJob.OutputFormat) &&
                            !result.Rotated && !result.Oriented;
        if (!FJob.Params.DetectOnly && !passes) {
          document.ImageIndex.push_back(static_cast<int32_t>(output.Count()));
          output.Append(std::move(result.Image));
        } else {
          document.ImageIndex.push_back(-1);
        }
        document.Pages.push_back(out);
        Post(std::move(done));
        if (Leaving(item)) throw TAbandon();
      }
      // The output set no longer grows: its images can be pointed at.
      for (size_t p = 0; p < document.Pages.size(); ++p)
        if (document.ImageIndex[p] >= 0)
          document.Pages[p].Image = &output[static_cast<size_t>(document.ImageIndex[p])];
      // When only measuring, the pages were the whole of the work.
      failedAt = TFailedStep::Writing;
      if (!FJob.Params.DetectOnly)
        SaveOutput(item, document, output.Images(), outputName, metadata);
    }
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
  // The pixels go before the next file is taken: one document per worker.
  input = TPageSet();
  output = TPageSet();
  {
    std::lock_guard<std::mutex> lock(FLock);
    FItemFinished[static_cast<size_t>(item.File.Index)] = 1;
  }
  FItemDone.notify_all();
  Post(TEventKind::Finished, item, {}, counted);
}

void TRun::Worker() {
  for (;;) {
    size_t index;
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FStop || FEnd || FDraining || FNext >= FItems.size()) break;
      index = FNext++;
    }
    ProcessItem(FItems[index]);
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
  const int32_t workers =
      static_cast<int32_t>(std::clamp<int64_t>(asked, 1, static_cast<int64_t>(FItems.size())));
  FRunning = workers;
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
