// The words a failed file gets, one case for each cause the run tells apart.
#include "app/Failure.h"

#include <gtest/gtest.h>

namespace {

using app::TFailedStep;
using app::TFailure;
using app::TFailureCause;

// Each case pairs a failure with its whole expected line, so a change to one cause's words fails
// only that case.
TEST(FailureText, EachCauseInTheWordsTheFrontEndsShow) {
  struct Case {
    // Built with designated initializers, so fields left out take the struct's defaults, as in the
    // deskewing case that names neither a cause nor words.
    TFailure failure;
    std::string text;
  };
  // The expected lines show the rules: the file comes first, then the step's words; given words
  // lose a trailing period and a leading capital, so "Bad PNG chunk." reads "bad PNG chunk"; a
  // cause such as OutOfMemory or CannotOpen puts its own text, built from Subject, Reason or
  // Other, in place of the words; with neither words nor a cause, as for Deskewing, the step's
  // phrase ends the line.
  const std::vector<Case> cases = {
      {{.File = "/in/a.png", .Step = TFailedStep::Reading, .Words = "Bad PNG chunk."},
       "/in/a.png: cannot be read: bad PNG chunk"},
      {{.File = "/in/a.png", .Step = TFailedStep::Deskewing}, "/in/a.png: cannot be deskewed"},
      {{.File = "/in/a.png",
        .Step = TFailedStep::Deskewing,
        .Cause = TFailureCause::OutOfMemory,
        .Words = "out of memory"},
       "/in/a.png: not enough memory to deskew it"},
      {{.File = "/in/a.png",
        .Step = TFailedStep::Reading,
        .Cause = TFailureCause::CannotOpen,
        .Words = "Cannot open file \"/in/a.png\". Permission denied",
        .Subject = "/in/a.png",
        .Reason = "Permission denied"},
       "/in/a.png: cannot be opened: Permission denied"},
      {{.File = "/in/a.png",
        .Step = TFailedStep::Writing,
        .Cause = TFailureCause::CannotCreate,
        .Words = "Cannot create file \"/out/a.png\". No space left on device",
        .Subject = "/out/a.png",
        .Reason = "No space left on device"},
       "/in/a.png: its output /out/a.png cannot be created: No space left on device"},
      {{.File = "/in/a.png", .Step = TFailedStep::Reading, .Cause = TFailureCause::NotAnImage},
       "/in/a.png: not an image in a format the program reads"},
      {{.File = "/in/a.png", .Step = TFailedStep::Reading, .Cause = TFailureCause::EmptyFile},
       "/in/a.png: the file is empty"},
      {{.File = "/in/a.png", .Step = TFailedStep::Writing, .Cause = TFailureCause::NotSaved},
       "/in/a.png: its output could not be written"},
      {{.File = "/in/b.png",
        .Step = TFailedStep::Writing,
        .Cause = TFailureCause::SharedOutput,
        .Subject = "/out/a_p1.png",
        .Other = "/in/a.tif"},
       "/in/b.png: passed over: its output would be /out/a_p1.png, the output of /in/a.tif"},
      {{.File = "/in/a.png",
        .Step = TFailedStep::Writing,
        .Cause = TFailureCause::OutputIsInput,
        .Subject = "/in/a_out.png"},
       "/in/a.png: passed over: its output would be /in/a_out.png, an input file"},
      {{.File = "/in/a.png",
        .Step = TFailedStep::Writing,
        .Cause = TFailureCause::FolderNotMade,
        .Subject = "/out/sub",
        .Reason = "Permission denied"},
       "/in/a.png: its output folder /out/sub cannot be made: Permission denied"},
      // A library's text is a detail after the words; an abbreviation keeps
      // its capitals.
      {{.File = "/in/a.tif",
        .Step = TFailedStep::Reading,
        .Words = "The TIFF data cannot be opened",
        .Detail = "libtiff: TIFFReadDirectory: Failed to read directory at offset 1329610"},
       "/in/a.tif: cannot be read: the TIFF data cannot be opened (libtiff: TIFFReadDirectory: "
       "Failed to read directory at offset 1329610)"},
      {{.File = "/in/a.pdf", .Step = TFailedStep::Reading, .Words = "PDF page 3 has no size."},
       "/in/a.pdf: cannot be read: PDF page 3 has no size"},
  };
  // Every case runs even after an earlier one fails, since EXPECT_EQ does not leave the loop.
  for (const Case& c : cases) {
    // Several cases share /in/a.png, so the trace names the expected line to tell which case
    // failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(app::FailureText(c.failure), c.text);
  }
}

}  // namespace
