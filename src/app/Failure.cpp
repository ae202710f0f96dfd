// The words of a failed file, made from its failure record.
#include "app/Failure.h"

#include "app/BatchRun.h"

namespace app {

namespace {

const char* StepText(TFailedStep step) {
  switch (step) {
    case TFailedStep::Reading:
      return "Error reading input image: ";
    case TFailedStep::Deskewing:
      return "Error deskewing image: ";
    case TFailedStep::Writing:
      break;
  }
  return "Error writing output image: ";
}

}  // namespace

std::string FolderNotMadeText(const std::string& folder, const std::string& reason) {
  return "Could not create output folder " + folder + ": " + reason;
}

std::string FailureText(const TFailure& failure) {
  const std::string head = StepText(failure.Step) + failure.File;
  switch (failure.Cause) {
    case TFailureCause::Error:
    case TFailureCause::OutOfMemory:
      return head + " (" + (failure.Words.empty() ? "unknown error" : failure.Words) + ")";
    case TFailureCause::CannotOpen:
      return head + " (cannot open " + failure.Subject + ": " + failure.Reason + ")";
    case TFailureCause::CannotCreate:
      return head + " (cannot create " + failure.Subject + ": " + failure.Reason + ")";
    case TFailureCause::NotAnImage:
    case TFailureCause::NotSaved:
      break;
    case TFailureCause::EmptyFile:
      return head + " (the file is empty)";
    case TFailureCause::SharedOutput:
      return head + " (its output " + failure.Subject + " is the output of " + failure.Other + ")";
    case TFailureCause::OutputIsInput:
      return head + " (the output " + failure.Subject + " is an input file)";
    case TFailureCause::FolderNotMade:
      return FolderNotMadeText(failure.Subject, failure.Reason);
  }
  return head;
}

}  // namespace app
