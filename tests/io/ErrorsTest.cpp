// An error's origin (cause, words, file and reason) under annotations:
// AnnotateException and RaiseImageError rewrite the message the way they
// always did and leave the origin as the first failure made it.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "imaging/io/IO.h"

using namespace imaging;

namespace {

// One failure and what must survive two annotations: the class name after wrapping, the first
// words, the cause, the file and the reason.
struct TOriginCase {
  const char* Name;
  std::function<void()> Raise;
  const char* ClassAfterAnnotation;
  // bad_alloc becomes EOutOfMemory and a standard exception becomes "Exception", as
  // ClassAfterAnnotation shows.
  std::string Words;  // the first message, which the annotations wrap
  TErrorCause Cause;
  std::string FileName;
  std::string Reason;
};

// Built once and shared by both annotation tests.
const std::vector<TOriginCase>& OriginCases() {
  static const std::vector<TOriginCase> cases = {
      {"open", [] { throw EFOpenError("/in/a.png", "No such file or directory"); }, "EFOpenError",
       "Cannot open file \"/in/a.png\". No such file or directory", TErrorCause::CannotOpen,
       "/in/a.png", "No such file or directory"},
      {"create", [] { throw EFCreateError("/out/a.png", "No space left on device"); },
       "EFCreateError", "Cannot create file \"/out/a.png\". No space left on device",
       TErrorCause::CannotCreate, "/out/a.png", "No space left on device"},
      {"our out of memory", [] { throw EOutOfMemory(); }, "EOutOfMemory", "Out of memory",
       TErrorCause::OutOfMemory, "", ""},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "EOutOfMemory", "Out of memory",
       TErrorCause::OutOfMemory, "", ""},
      {"plain", [] { throw EImagingError("Bad PNG chunk."); }, "EImagingError", "Bad PNG chunk.",
       TErrorCause::Unknown, "", ""},
      {"standard", [] { throw std::runtime_error("qpdf: damaged"); }, "Exception", "qpdf: damaged",
       TErrorCause::Unknown, "", ""},
  };
  return cases;
}

void ExpectOrigin(const EException& e, const TOriginCase& c) {
  EXPECT_EQ(e.Origin().Cause, c.Cause);
  EXPECT_EQ(e.Origin().Words, c.Words);
  EXPECT_EQ(e.Origin().FileName, c.FileName);
  EXPECT_EQ(e.Origin().Reason, c.Reason);
}

// File errors build their message from the file name and the reason, and keep both parts in the
// origin.
TEST(Errors, FileErrorsKeepTheirMessageAndParts) {
  const EFOpenError open("x.tif", "Permission denied");
  EXPECT_EQ(open.Message(), "Cannot open file \"x.tif\". Permission denied");
  const EFCreateError create("y.tif", "Read-only file system");
  EXPECT_EQ(create.Message(), "Cannot create file \"y.tif\". Read-only file system");
  EXPECT_EQ(create.Origin().Cause, TErrorCause::CannotCreate);
  EXPECT_EQ(create.Origin().FileName, "y.tif");
  EXPECT_EQ(create.Origin().Reason, "Read-only file system");
}

// Each annotation puts its text and " Exception Message: " in front of the handled message, so two
// levels nest as shown. The origin stays as the first failure set it.
TEST(Errors, AnnotationKeepsTheOrigin) {
  for (const TOriginCase& c : OriginCases()) {
    SCOPED_TRACE(c.Name);
    try {
      try {
        try {
          c.Raise();
        } catch (...) {
          // Called inside a handler, it wraps the exception being handled and throws the annotated
          // one.
          AnnotateException("Error while saving \"%s\".", {std::string("/out/a.png")});
        }
      } catch (...) {
        AnnotateException("Page %d.", {int64_t{2}});
      }
      FAIL() << "nothing raised";
    } catch (const EException& e) {
      EXPECT_STREQ(e.ClassName(), c.ClassAfterAnnotation);
      EXPECT_EQ(
          e.Message(),
          "Page 2. Exception Message: Error while saving \"/out/a.png\". Exception Message: " +
              c.Words);
      ExpectOrigin(e, c);
    }
  }
}

// RaiseImageError inside a handler also appends the handled message and keeps its origin, but
// throws EImagingError.
TEST(Errors, ARaisedErrorKeepsTheOriginOfTheOneBeingHandled) {
  for (const TOriginCase& c : OriginCases()) {
    SCOPED_TRACE(c.Name);
    try {
      try {
        try {
          c.Raise();
        } catch (...) {
          AnnotateException("Loading.");
        }
      } catch (...) {
        RaiseImageError("PDF output \"%s\": %s", {std::string("o.pdf"), std::string("failed")});
      }
      FAIL() << "nothing raised";
    } catch (const EImagingError& e) {
      EXPECT_EQ(
          e.Message(),
          "PDF output \"o.pdf\": failed Exception Message: Loading. Exception Message: " + c.Words);
      ExpectOrigin(e, c);
    }
  }
}

// Raised with nothing being handled, the error is its own origin: an Unknown cause, with its own
// message as the words.
TEST(Errors, AnErrorOfItsOwnIsItsOrigin) {
  try {
    RaiseImageError("The PDF has %d pages.", {int64_t{0}});
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Origin().Cause, TErrorCause::Unknown);
    EXPECT_EQ(e.Origin().Words, "The PDF has 0 pages.");
  }
  // Annotating with nothing being handled wraps no words at all.
  try {
    // Throws EImagingError; the empty part after " Exception Message: " is the absent handled
    // message.
    AnnotateException("Saving.");
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message(), "Saving. Exception Message: ");
    EXPECT_EQ(e.Origin().Words, "");
  }
}

}  // namespace
