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
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "app/PageSet.h"
#include "app/Support.h"
#include "imaging/files/ImageFileFormat.h"
#include "imaging/files/Options.h"
#include "imaging/files/Registry.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// How often the caller asks for a stop while no event arrives.
constexpr auto StopPollInterval = std::chrono::milliseconds(20);

// One file of the walk with what its output needs.
struct TWorkItem {
  TFileRef File;
  std::string Folder;  // the pattern's folder part
  bool SameFolder = false;
  bool HasDot = false;
};

std::string StripTrailingDelimiter(const std::string& path) {
  std::string result = path;
  while (result.size() > 1 && imaging::platform::IsPathDelimiter(result.back())) result.pop_back();
  return result;
}

// Same folder by text (case ignored, trailing delimiter ignored), or by
// identity on disk: "./scans" and "scans" are one folder, and writing an
// output under the input's own name there would destroy the input.
bool IsSameFolder(const std::string& outputFolder, const std::string& patternFolder) {
  if (UpperCaseText(StripTrailingDelimiter(outputFolder)) ==
      UpperCaseText(StripTrailingDelimiter(patternFolder)))
    return true;
  std::error_code ec;
  const bool same =
      fs::equivalent(imaging::platform::ToPath(outputFolder.empty() ? "." : outputFolder),
                     imaging::platform::ToPath(patternFolder.empty() ? "." : patternFolder), ec);
  return !ec && same;
}

std::string CanonicalKey(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(imaging::platform::ToPath(path), ec), ec);
  return imaging::platform::FileNameKey(ec ? path : imaging::platform::FromPath(p));
}

// Class name of an exception for the "name: message" error line.
std::string ExceptionName(const std::exception& e) {
  if (dynamic_cast<const imaging::EException*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
    return imaging::ExceptionClassName(e);
  if (dynamic_cast<const std::system_error*>(&e)) return "EInOutError";
  return "Exception";
}

// The output path of one entry: the chosen format's extension (a matching
// one keeps its case) and "_out" when writing beside the input.
std::string BuildOutputFileName(const std::string& outputFolder, const std::string& entryName,
                                const std::string& formatText, bool sameFolder) {
  // The entry name has a dot (names without one are passed over), so the
  // last dot of the whole path starts the entry's extension.
  std::string name = JoinPath(outputFolder, entryName);
  const size_t dot = LastDotIndex(name);
  const std::string newExt = "." + formatText;
  if (newExt != UpperCaseText(name.substr(dot))) {
    name.erase(dot);
    name += newExt;
  }
  if (sameFolder) name.insert(dot, "_out");
  return name;
}

// SavePages; with the loaded resolution kept, a page saved into a file of
// its own carries its own page's resolution (a file's first image is image
// 0 of the items to save).
bool SaveDocument(const std::vector<std::string>& names, const imaging::TDynImageDataArray& pages,
                  bool keepResolution) {
  if (!keepResolution || names.size() <= 1 || names.size() != pages.size())
    return SavePages(names, pages);
  imaging::TMetadata& metadata = imaging::SharedMetadata();
  for (size_t i = 0; i < pages.size(); ++i) {
    metadata.ClearMetaItemsForSaving();
    double x = 0, y = 0;
    const int32_t index = static_cast<int32_t>(i);
    if (metadata.GetPhysicalPixelSize(imaging::ruSizeInMicroMeters, x, y, false, index))
      metadata.SetPhysicalPixelSize(imaging::ruSizeInMicroMeters, x, y, true, 0);
    if (!SavePages({names[i]}, imaging::TDynImageDataArray{pages[i]})) return false;
  }
  return true;
}

// The JPEG codec's quality is an option of the process; a run sets its
// job's value for as long as it works and puts the old one back after.
class TJpegQualityGuard {
 public:
  explicit TJpegQualityGuard(int32_t quality)
      : FOld(imaging::QueryOption(imaging::JpegQualityOption)) {
    if (FOld != imaging::InvalidOption) imaging::SetOption(imaging::JpegQualityOption, quality);
  }
  ~TJpegQualityGuard() {
    if (FOld != imaging::InvalidOption) imaging::SetOption(imaging::JpegQualityOption, FOld);
  }
  TJpegQualityGuard(const TJpegQualityGuard&) = delete;
  TJpegQualityGuard& operator=(const TJpegQualityGuard&) = delete;

 private:
  int32_t FOld;
};

// Thrown inside a worker to leave a file on a stop request.
struct TAbandon {};

enum class TEventKind { Started, Step, Page, Saved, Failed, Finished };

struct TEvent {
  TEventKind Kind;
  size_t Item;
  std::string Text;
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
  void Walk();
  void Deliver(const TEvent& event);
  void Worker();
  void ProcessItem(const TWorkItem& item);
  // Saves the deskewed pages under outputName (or its per-page names).
  void SaveOutput(const TWorkItem& item, const TPageSet& output, const std::string& outputName);
  // Hands the event to the caller's thread and waits until it was shown.
  void Post(TEventKind kind, const TWorkItem& item, std::string text = {}, bool counted = true);
  void Post(TEvent event);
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

bool TRun::CreateOutputFolder() {
  if (FJob.Params.DetectOnly) return true;
  FOutputFolder = TrimText(FJob.OutputFolder);
  std::error_code ec;
  const fs::path folder = imaging::platform::ToPath(FOutputFolder);
  if (!FOutputFolder.empty() && !fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
      FObserver.RunRefused(std::string(CannotCreateFolderMessage) + '\r' + FOutputFolder);
      return false;
    }
  }
  return true;
}

bool TRun::TakeListing() {
  for (const std::string& pattern : FJob.Patterns) {
    const std::string folder = ExtractFolderPart(pattern);
    const std::vector<TMatchEntry> entries = ListMatchingEntries(pattern);
    const std::string outputFolder = FOutputFolder.empty() ? folder : FOutputFolder;
    const bool sameFolder = IsSameFolder(outputFolder, folder);
    int64_t files = 0;
    std::vector<TWorkItem> items;
    for (const TMatchEntry& e : entries) {
      const std::string path = JoinPath(folder, e.Name);
      if (e.IsFolder) {
        if (FJob.PassOverFolders) FObserver.EntrySkipped(path, "a folder");
        continue;
      }
      // A pipe or a device would block the load or never end.
      const imaging::platform::TFileKind kind = imaging::platform::GetFileKind(path);
      if (kind != imaging::platform::TFileKind::Missing &&
          kind != imaging::platform::TFileKind::Regular) {
        FObserver.EntrySkipped(path, "not a regular file");
        continue;
      }
      ++files;
      TWorkItem item;
      item.File.Path = path;
      item.File.Name = e.Name;
      item.Folder = folder;
      item.SameFolder = sameFolder;
      item.HasDot = e.Name.find('.') != std::string::npos;
      items.push_back(std::move(item));
    }
    if (files < 1 && !(FJob.PassOverFolders && !entries.empty())) {
      FObserver.RunRefused(NoFilesMessage);
      return false;
    }
    for (TWorkItem& item : items) {
      FInputKeys.insert(CanonicalKey(item.File.Path));
      item.File.Index = static_cast<int64_t>(FItems.size());
      FItems.push_back(std::move(item));
    }
  }
  FSummary.Total = static_cast<int64_t>(FItems.size());
  if (FItems.empty()) {
    FObserver.RunRefused(NoFilesMessage);
    return false;
  }
  return true;
}

void TRun::Post(TEventKind kind, const TWorkItem& item, std::string text, bool counted) {
  TEvent event = NewEvent(kind, item);
  event.Text = std::move(text);
  event.Counted = counted;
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
  FEnd = true;
  int64_t first = FFailedAt.load();
  while (item.File.Index < first && !FFailedAt.compare_exchange_weak(first, item.File.Index)) {
  }
}

void TRun::SaveOutput(const TWorkItem& item, const TPageSet& output,
                      const std::string& outputName) {
  const std::vector<std::string> names = output.OutputNames(outputName);
  const auto isInput = [&](const std::string& name) {
    return FInputKeys.count(CanonicalKey(name)) > 0;
  };
  if (std::any_of(names.begin(), names.end(), isInput)) {
    // A name clash inside the input folder (a.png and an existing
    // a_out.png): the input is kept and the run goes on.
    const std::string clash = *std::find_if(names.begin(), names.end(), isInput);
    Post(TEventKind::Failed, item,
         "Error writing output image: " + item.File.Path + " (the output " + clash +
             " is an input file)");
  } else if (SaveDocument(names, output.Images(), FJob.KeepResolution)) {
    Post(TEventKind::Saved, item, outputName);
  } else {
    MarkFailure(item);
    Post(TEventKind::Failed, item, "Error writing output image: " + item.File.Path);
  }
}

void TRun::ProcessItem(const TWorkItem& item) {
  Post(TEventKind::Started, item);
  if (!item.HasDot) {
    Post(TEventKind::Finished, item);
    return;
  }
  // The worker owns the document's pages from load to save: the input
  // pages go one by one as their results come in.
  TPageSet input, output;
  bool counted = true;
  try {
    if (Leaving(item)) throw TAbandon();
    const std::string outputFolder = FOutputFolder.empty() ? item.Folder : FOutputFolder;
    const std::string outputName =
        BuildOutputFileName(outputFolder, item.File.Name, FJob.OutputFormat, item.SameFolder);
    const bool loaded = input.Load(item.File.Path);
    // The metadata store is the worker's own: what this load found is what
    // this file's save writes, and nothing otherwise.
    imaging::TMetadata& metadata = imaging::SharedMetadata();
    if (loaded && FJob.KeepResolution)
      metadata.CopyLoadedMetaItemsForSaving();
    else
      metadata.ClearMetaItemsForSaving();
    if (!loaded) {
      MarkFailure(item);
      Post(TEventKind::Failed, item, "Error reading input image: " + item.File.Path);
    } else {
      const int32_t pageCount = static_cast<int32_t>(input.Count());
      for (int32_t p = 0; p < pageCount; ++p) {
        if (Leaving(item)) throw TAbandon();
        imaging::TImageData page = input.Take(static_cast<size_t>(p));
        const TPageRef pageRef{p, pageCount};
        deskew::TDeskewResult result =
            deskew::DeskewPage(page, FJob.Params, [&](const deskew::TDeskewEvent& step) {
              TEvent event = NewEvent(TEventKind::Step, item);
              event.Page = pageRef;
              event.Step = step;
              Post(std::move(event));
              if (Leaving(item)) throw TAbandon();
            });
        TEvent done = NewEvent(TEventKind::Page, item);
        done.Report = TPageReport{pageRef, result.Angle, result.Confidence, result.Action};
        if (!FJob.Params.DetectOnly) output.Append(result.Image);
        imaging::FreeImageData(result.Image);
        Post(std::move(done));
        if (Leaving(item)) throw TAbandon();
      }
      // When only measuring, the pages were the whole of the work.
      if (!FJob.Params.DetectOnly) SaveOutput(item, output, outputName);
    }
  } catch (const TAbandon&) {
    counted = false;
  } catch (const std::exception& e) {
    MarkFailure(item);
    Post(TEventKind::Failed, item, ExceptionName(e) + ": " + e.what());
  } catch (...) {
    MarkFailure(item);
    Post(TEventKind::Failed, item, "Exception: unknown error");
  }
  // The pixels go before the next file is taken: one document per worker.
  input = TPageSet();
  output = TPageSet();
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
      FObserver.FileFailed(item.File, event.Text);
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
    }
    for (std::thread& t : threads) t.join();
    throw;
  }
  for (std::thread& t : threads) t.join();
}

TRunSummary TRun::Execute() {
  if (!CreateOutputFolder() || !TakeListing()) return FSummary;
  FObserver.RunStarted(FSummary.Total);
  {
    const TJpegQualityGuard quality(FJob.JpegQuality);
    Walk();
  }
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
