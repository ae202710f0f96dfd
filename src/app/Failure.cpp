// The words of a failed file, made from its failure record: the file once,
// then what is wrong with it, a library's own text only as a detail after.
#include "app/Failure.h"

#include "app/BatchRun.h"

namespace app {

namespace {

// Writing, and any step value outside the enum, falls through to the output phrase after the
// switch.
const char* StepText(TFailedStep step) {
  switch (step) {
    case TFailedStep::Reading:
      return "cannot be read";
    case TFailedStep::Deskewing:
      return "cannot be deskewed";
    case TFailedStep::Writing:
      break;
  }
  return "its output cannot be written";
}

// Same mapping as StepText, for the OutOfMemory cause, so that cause never carries the failure's
// Words.
const char* OutOfMemoryText(TFailedStep step) {
  switch (step) {
    case TFailedStep::Reading:
      return "not enough memory to read it";
    case TFailedStep::Deskewing:
      return "not enough memory to deskew it";
    case TFailedStep::Writing:
      break;
  }
  return "not enough memory to write its output";
}

// The layer's words go after a colon: a sentence's capital (not an
// abbreviation's) and its full stop go.
std::string AfterColon(std::string words) {
  // Only a capital followed by a lowercase letter is lowered: "Cannot open." becomes "cannot
  // open", while "TIFF data" keeps its capital and a one-letter text stays as it is.
  if (words.size() > 1 && words[0] >= 'A' && words[0] <= 'Z' && words[1] >= 'a' && words[1] <= 'z')
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  // Only one trailing full stop goes, so "etc.." keeps its last dot but one.
  if (!words.empty() && words.back() == '.') words.pop_back();
  return words;
}

std::string Body(const TFailure& failure) {
  switch (failure.Cause) {
    case TFailureCause::Error: {
      std::string text = StepText(failure.Step);
      // With no Words, the step phrase stands alone with no colon.
      if (!failure.Words.empty()) text += ": " + AfterColon(failure.Words);
      if (!failure.Detail.empty()) text += " (" + failure.Detail + ")";
      return text;
    }
    case TFailureCause::OutOfMemory:
      return OutOfMemoryText(failure.Step);
    case TFailureCause::CannotOpen:
      // When the file that failed to open is the input itself, the step phrase is dropped, since
      // File already leads the text: "/in/a.tif: cannot be opened: reason".
      if (failure.Subject == failure.File) return "cannot be opened: " + failure.Reason;
      return std::string(StepText(failure.Step)) + ": cannot open " + failure.Subject + ": " +
             failure.Reason;
    case TFailureCause::CannotCreate:
      return "its output " + failure.Subject + " cannot be created: " + failure.Reason;
    case TFailureCause::NotAnImage:
      return "not an image in a format the program reads";
    case TFailureCause::EmptyFile:
      return "the file is empty";
    case TFailureCause::NotSaved:
      return "its output could not be written";
    case TFailureCause::SharedOutput:
      return "passed over: its output would be " + failure.Subject + ", the output of " +
             failure.Other;
    case TFailureCause::OutputIsInput:
      return "passed over: its output would be " + failure.Subject + ", an input file";
    case TFailureCause::FolderNotMade:
      return "its output folder " + failure.Subject + " cannot be made: " + failure.Reason;
  }
  // Reached only for a cause value outside the enum; the step phrase is the fallback.
  return StepText(failure.Step);
}

}  // namespace

// A whole sentence with a capital, not prefixed by any input path, unlike FailureText.
std::string FolderNotMadeText(const std::string& folder, const std::string& reason) {
  return "Could not create output folder " + folder + ": " + reason;
}

// The input path is written here once, so no Body text repeats it.
std::string FailureText(const TFailure& failure) {
  return failure.File + ": " + Body(failure);
}

}  // namespace app
