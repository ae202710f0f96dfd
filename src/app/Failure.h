// A file the batch run could not finish, as data: the step it failed at,
// the cause the run tells apart and the failure's own words. The run fills
// it where the failure is caught; front ends make their text of it.
#pragma once

#include <string>

namespace app {

// The step of a file's work that failed.
enum class TFailedStep {
  Reading,    // loading the input
  Deskewing,  // measuring or turning a page
  Writing,    // saving the output (its folder included)
};

// Why, as far as the run tells causes apart.
enum class TFailureCause {
  Error,          // an error of the image layer or the engine: Words say what
  CannotOpen,     // Subject could not be opened: Reason
  CannotCreate,   // Subject could not be created or put in place: Reason
  OutOfMemory,    // Words say it
  NotAnImage,     // no format read the input
  EmptyFile,      // the input is empty, which no format reads
  NotSaved,       // the format saved nothing and said no more
  SharedOutput,   // the output Subject (as Other writes it) is the output of the input Other
  OutputIsInput,  // the output Subject is one of the run's inputs
  FolderNotMade,  // the output folder Subject could not be made: Reason
};

// Every field has a default, so that a failure names only what it knows
// ({.File = path, .Cause = TFailureCause::NotSaved}).
struct TFailure {
  std::string File = {};  // the input's path
  TFailedStep Step = TFailedStep::Reading;
  TFailureCause Cause = TFailureCause::Error;
  std::string Words = {};    // the failure's own message, before any annotation
  std::string Subject = {};  // the file or folder the cause is about
  std::string Reason = {};   // the system's reason, when the system refused
  std::string Other = {};    // SharedOutput: the input that holds the output
  std::string Detail = {};   // a library's own text, shown after the words
};

// The failure as every front end shows it: the input once, then what is
// wrong in words ("/in/a.tif: cannot be read: the TIFF data cannot be
// opened (libtiff: ...)", "/in/a.png: its output /out/a.png cannot be
// created: No space left on device").
std::string FailureText(const TFailure& failure);

}  // namespace app
