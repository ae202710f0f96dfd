// The words a failed file gets, one case for each cause the run tells apart.
#include "app/Failure.h"

#include <gtest/gtest.h>

namespace {

using app::TFailedStep;
using app::TFailure;
using app::TFailureCause;

TEST(FailureText, EachCauseInTheWordsTheFrontEndsShow) {
  struct Case {
    TFailure failure;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{.File = "/in/a.png", .Step = TFailedStep::Reading, .Words = "Bad PNG chunk."},
       "Error reading input image: /in/a.png (Bad PNG chunk.)"},
      {{.File = "/in/a.png", .Step = TFailedStep::Deskewing},
       "Error deskewing image: /in/a.png (unknown error)"},
      {{.File = "/in/a.png",
        .Step = TFailedStep::Deskewing,
        .Cause = TFailureCause::OutOfMemory,
        .Words = "out of memory"},
       "Error deskewing image: /in/a.png (out of memory)"},
      {{.File = "/in/a.png",
        .Step = TFailedStep::Reading,
        .Cause = TFailureCause::CannotOpen,
        .Words = "Cannot open file \"/in/a.png\". Permission denied",
        .Subject = "/in/a.png",
        .Reason = "Permission denied"},
       "Error reading input image: /in/a.png (cannot open /in/a.png: Permission denied)"},
      {{.File = "/in/a.png",
        .Step = TFailedStep::Writing,
        .Cause = TFailureCause::CannotCreate,
        .Words = "Cannot create file \"/out/a.png\". No space left on device",
        .Subject = "/out/a.png",
        .Reason = "No space left on device"},
       "Error writing output image: /in/a.png (cannot create /out/a.png: No space left on "
       "device)"},
      {{.File = "/in/a.png", .Step = TFailedStep::Reading, .Cause = TFailureCause::NotAnImage},
       "Error reading input image: /in/a.png"},
      {{.File = "/in/a.png", .Step = TFailedStep::Reading, .Cause = TFailureCause::EmptyFile},
       "Error reading input image: /in/a.png (the file is empty)"},
      {{.File = "/in/a.png", .Step = TFailedStep::Writing, .Cause = TFailureCause::NotSaved},
       "Error writing output image: /in/a.png"},
      {{.File = "/in/b.png",
        .Step = TFailedStep::Writing,
        .Cause = TFailureCause::SharedOutput,
        .Subject = "/out/a_p1.png",
        .Other = "/in/a.tif"},
       "Error writing output image: /in/b.png (its output /out/a_p1.png is the output of "
       "/in/a.tif)"},
      {{.File = "/in/a.png",
        .Step = TFailedStep::Writing,
        .Cause = TFailureCause::OutputIsInput,
        .Subject = "/in/a_out.png"},
       "Error writing output image: /in/a.png (the output /in/a_out.png is an input file)"},
      {{.File = "/in/a.png",
        .Step = TFailedStep::Writing,
        .Cause = TFailureCause::FolderNotMade,
        .Subject = "/out/sub",
        .Reason = "Permission denied"},
       "Could not create output folder /out/sub: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(app::FailureText(c.failure), c.text);
  }
}

}  // namespace
