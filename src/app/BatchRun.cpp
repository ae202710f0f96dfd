// The batch run: input checks, the output folder, the listing of matching
// entries, and the walk that loads, deskews and saves every file, reporting
// through the surface and stopping on request between files and steps.
#include "app/BatchRun.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/Support.h"
#include "engine/Pipeline.h"
#include "engine/Settings.h"
#include "imaging/files/ImageFileFormat.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Set by a Stop click (the window, or a signal in the console program) and
// cleared when a run starts; read at the loop test and between the steps.
bool StopRequested = false;
// Output path of the file being processed; written by the run only.
std::string OutputFileName;

// How long the full progress bar stays visible after the last file.
constexpr int32_t FullBarPauseMs = 300;

// The detector is defined for 1..89 degrees only; a value typed into the
// angle control and not yet confirmed can lie outside.
constexpr int32_t MinDetectAngle = 1;
constexpr int32_t MaxDetectAngle = 89;

// One pattern of the run with its listing, taken once before the walk so
// that outputs written into the input folder never come back as inputs.
struct TPatternPlan {
  std::string Folder;  // folder part of the pattern, possibly empty
  std::vector<TMatchEntry> Entries;
  int64_t FileCount = 0;
  bool SameFolder = false;
};

std::string StripTrailingDelimiter(const std::string& path) {
  std::string result = path;
  while (result.size() > 1 && result.back() == PathDelimiter) result.pop_back();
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
  const bool same = fs::equivalent(outputFolder.empty() ? "." : outputFolder,
                                   patternFolder.empty() ? "." : patternFolder, ec);
  return !ec && same;
}

std::string CanonicalKey(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : p.string();
}

// Class name of an exception for the "name: message" error line.
std::string ExceptionName(const std::exception& e) {
  if (dynamic_cast<const imaging::EException*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
    return imaging::ExceptionClassName(e);
  if (dynamic_cast<const std::system_error*>(&e)) return "EInOutError";
  return "Exception";
}

// Builds the output path of one entry: the chosen format's extension
// (a matching one keeps its case) and "_out" when writing beside the input.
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

class TRun {
 public:
  TRun(TBatchSurface& surface, const std::vector<std::string>& patterns)
      : FSurface(surface), FPatterns(patterns) {}

  TRunSummary Execute();

 private:
  bool CheckInputs();
  void CopySettings();
  bool SettleOutputFolder();
  bool TakeListing();
  void Walk();
  // Returns false when a stop request skipped the rest of the entry.
  bool ProcessFile(const std::string& entryName, const TPatternPlan& plan);
  void UpdateProgress();
  void EndRun(TCursorId savedCursor);

  TBatchSurface& FSurface;
  const std::vector<std::string>& FPatterns;
  TRunSummary FSummary;
  std::string FOutputFolder;
  std::vector<TPatternPlan> FPlans;
  std::set<std::string> FInputKeys;  // every listed input file, to protect it
  bool FError = false;
};

bool TRun::CheckInputs() {
  const bool anyEmpty =
      FPatterns.empty() || std::any_of(FPatterns.begin(), FPatterns.end(),
                                       [](const std::string& p) { return TrimText(p).empty(); });
  if (anyEmpty) {
    FSurface.ShowMessageBox("Please specify an image filename or search pattern.");
    return false;
  }
  if (!IsValidHexColor(FSurface.ColorText())) {
    FSurface.ShowMessageBox(
        "The background color is not a valid hexadecimal representation of a color");
    FSurface.FocusColorEdit();
    return false;
  }
  return true;
}

void TRun::CopySettings() {
  deskew::AutoThreshold = FSurface.AutoThresholdChecked();
  if (!deskew::AutoThreshold) deskew::Threshold = FSurface.ThresholdValue();
  deskew::MaxAngle = std::clamp(FSurface.MaxAngleValue(), MinDetectAngle, MaxDetectAngle);
}

bool TRun::SettleOutputFolder() {
  const std::string inputFolder = ExtractFolderPart(FPatterns.front());
  std::error_code ec;
  if (FSurface.OutputFolderText().empty() && !inputFolder.empty() &&
      fs::is_directory(inputFolder, ec))
    FSurface.SetOutputFolderText(JoinPath(inputFolder, "out"));

  FOutputFolder = TrimText(FSurface.OutputFolderText());
  if (!FOutputFolder.empty() && !fs::is_directory(FOutputFolder, ec)) {
    fs::create_directories(FOutputFolder, ec);
    if (ec || !fs::is_directory(FOutputFolder, ec)) {
      FSurface.ShowMessageBox(std::string("aCould not create output folder:") + '\r' +
                              FOutputFolder);
      return false;
    }
  }
  return true;
}

bool TRun::TakeListing() {
  for (const std::string& pattern : FPatterns) {
    TPatternPlan plan;
    plan.Folder = ExtractFolderPart(pattern);
    plan.Entries = ListMatchingEntries(pattern);
    plan.FileCount = std::count_if(plan.Entries.begin(), plan.Entries.end(),
                                   [](const TMatchEntry& e) { return !e.IsFolder; });
    if (plan.FileCount < 1) {
      FSurface.ShowMessageBox("No files matching the file name or search pattern.");
      return false;
    }
    const std::string outputFolder = FOutputFolder.empty() ? plan.Folder : FOutputFolder;
    plan.SameFolder = IsSameFolder(outputFolder, plan.Folder);
    for (const TMatchEntry& e : plan.Entries)
      if (!e.IsFolder) FInputKeys.insert(CanonicalKey(JoinPath(plan.Folder, e.Name)));
    FSummary.Total += plan.FileCount;
    FPlans.push_back(std::move(plan));
  }
  return true;
}

bool TRun::ProcessFile(const std::string& entryName, const TPatternPlan& plan) {
  bool completed = true;
  try {
    const std::string outputFolder = FOutputFolder.empty() ? plan.Folder : FOutputFolder;
    OutputFileName =
        BuildOutputFileName(outputFolder, entryName, FSurface.OutputFormatText(), plan.SameFolder);
    if (!imaging::LoadImageFile(deskew::InputPattern, deskew::InputImage)) {
      ShowStatusMessage(FSurface, "Error reading input image: " + deskew::InputPattern);
      FError = true;
    } else if (StopRequested) {
      completed = false;
    } else {
      deskew::DeskewImage([this](const std::string& text) { DeskewProgress(FSurface, text); },
                          FSurface.BackgroundColor());
      if (StopRequested) {
        completed = false;
      } else if (FInputKeys.count(CanonicalKey(OutputFileName))) {
        // Only a name clash inside the input folder can lead here (a.png
        // and an existing a_out.png); the input is kept.
        ShowStatusMessage(FSurface, "Error writing output image: " + deskew::InputPattern +
                                        " (the output " + OutputFileName + " is an input file)");
        FError = true;
      } else if (imaging::SaveImageFile(OutputFileName, deskew::OutputImage)) {
        ++FSummary.Saved;
        ShowStatusMessage(FSurface, "");
      } else {
        ShowStatusMessage(FSurface, "Error writing output image: " + deskew::InputPattern);
        FError = true;
      }
    }
  } catch (const std::exception& e) {
    FError = true;
    ShowStatusMessage(FSurface, ExceptionName(e) + ": " + e.what());
  } catch (...) {
    FError = true;
    ShowStatusMessage(FSurface, "Exception: unknown error");
  }
  imaging::FreeImageData(deskew::InputImage);
  imaging::FreeImageData(deskew::OutputImage);
  return completed;
}

void TRun::UpdateProgress() {
  // Division first, then the multiplication, in double; rounding to single
  // precision lifts 57.99999999999999 (29 of 50) to 58 before truncation.
  const double ratio =
      static_cast<double>(FSummary.Processed) / static_cast<double>(FSummary.Total);
  const float position = static_cast<float>(ratio * 100.0);
  FSurface.SetProgress(static_cast<int32_t>(std::trunc(position)));
  if (FSummary.Processed == FSummary.Total)
    WaitWithMessages(FullBarPauseMs, [this] { FSurface.ProcessMessages(); });
}

void TRun::Walk() {
  for (const TPatternPlan& plan : FPlans) {
    for (const TMatchEntry& entry : plan.Entries) {
      if (FError || StopRequested) return;
      deskew::InputPattern = JoinPath(plan.Folder, entry.Name);
      if (!entry.IsFolder) {
        ++FSummary.Processed;
        FSurface.SetStatusPanel(0, " Processing: " + entry.Name);
        FSurface.ProcessMessages();
        if (entry.Name.find('.') != std::string::npos && !ProcessFile(entry.Name, plan)) continue;
      }
      UpdateProgress();
    }
  }
}

void TRun::EndRun(TCursorId savedCursor) {
  FSurface.SetButtonCaption(CaptionDeskew);
  FSurface.SetScreenCursor(savedCursor);
  FSurface.SetProgressVisible(false);
  if (StopRequested) {
    FSurface.SetStatusPanel(1, "");
    FSurface.SetStatusPanel(0, "Stopped");
    FSummary.Result = TRunResult::Stopped;
    return;
  }
  FSurface.SetStatusPanel(0, " Done! (" + FormatNumber(static_cast<double>(FSummary.Saved), 0) +
                                 " file" +
                                 Pluralize(static_cast<int32_t>(FSummary.Saved), "", "s") + ")");
  FSummary.Result = FError ? TRunResult::FileFailed : TRunResult::Completed;
}

TRunSummary TRun::Execute() {
  if (!CheckInputs()) return FSummary;
  if (FSurface.ButtonCaption() == CaptionStop) {
    StopRequested = true;
    FSummary.Result = TRunResult::StopClicked;
    return FSummary;
  }
  StopRequested = false;
  CopySettings();
  ClearStatus(FSurface);
  if (!SettleOutputFolder() || !TakeListing()) return FSummary;

  FSurface.SetProgress(0);
  FSurface.SetProgressVisible(true);
  const TCursorId savedCursor = FSurface.ScreenCursor();
  FSurface.SetButtonCaption(CaptionStop);
  FSurface.SetScreenCursor(crHourGlass);
  try {
    Walk();
  } catch (...) {
    EndRun(savedCursor);
    throw;
  }
  EndRun(savedCursor);
  return FSummary;
}

}  // namespace

TRunSummary DeskewButtonClick(TBatchSurface& surface) {
  const std::vector<std::string> patterns{surface.InputText()};
  return TRun(surface, patterns).Execute();
}

TRunSummary RunPatterns(TBatchSurface& surface, const std::vector<std::string>& patterns) {
  return TRun(surface, patterns).Execute();
}

bool IsStopRequested() {
  return StopRequested;
}
void RequestStop() {
  StopRequested = true;
}
const std::string& CurrentOutputFileName() {
  return OutputFileName;
}
void ClearOutputFileName() {
  OutputFileName.clear();
}

void ShowStatusMessage(TBatchSurface& surface, const std::string& text) {
  surface.SetStatusPanel(1, text);
  surface.SetStatusHint(text + '\r' + StatusHintSuffix);
  surface.ProcessMessages();
}

void ClearStatus(TBatchSurface& surface) {
  ShowStatusMessage(surface, "");
  surface.SetStatusPanel(0, "");
  surface.ProcessMessages();
}

void DeskewProgress(TBatchSurface& surface, const std::string& text) {
  ShowStatusMessage(surface, text);
  surface.ProcessMessages();
}

}  // namespace app
