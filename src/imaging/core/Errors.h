// Exceptions of the image layer and the two helpers that raise them.
// Every message of the layer is built through FormatMessage, which takes
// the layer's printf-like patterns (%d %s %p %x %.Nn %.Nf).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace imaging {

// What code can tell apart about a failure; anything else is in its words.
enum class TErrorCause {
  Unknown,       // an error of the layer or the system; the words say what
  CannotOpen,    // a file could not be opened
  CannotCreate,  // a file could not be created or put in place
  OutOfMemory,
};

// The original failure under any annotations, kept as data so that no one
// takes a message apart to find it.
struct TErrorOrigin {
  TErrorCause Cause = TErrorCause::Unknown;
  std::string Words;     // its own message, before any annotation
  std::string FileName;  // CannotOpen, CannotCreate: the file
  std::string Reason;    // CannotOpen, CannotCreate: the system's reason
  std::string Detail;    // a library's own text ("libjpeg: ..."), shown after the words
};

// The origin of a file error: Words read "Cannot open file "NAME". REASON"
// (or "Cannot create file ..."), the name and the reason kept apart too.
TErrorOrigin FileErrorOrigin(TErrorCause cause, const std::string& fileName,
                             const std::string& reason);

// Base of all our exceptions: a class name (shown by the batch run as
// "name: message"), a message that AnnotateException may rewrite, and the
// origin, which annotations leave as it is.
class EException : public std::exception {
 public:
  explicit EException(std::string message) : FMessage(message) {
    FOrigin.Words = std::move(message);
  }
  explicit EException(TErrorOrigin origin) : FMessage(origin.Words), FOrigin(std::move(origin)) {}
  // An annotated failure: message is the whole text, origin what it began as.
  EException(std::string message, TErrorOrigin origin)
      : FMessage(std::move(message)), FOrigin(std::move(origin)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  const TErrorOrigin& Origin() const { return FOrigin; }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string FMessage;
  TErrorOrigin FOrigin;
};

class EImagingError : public EException {
 public:
  using EException::EException;
  const char* ClassName() const noexcept override { return "EImagingError"; }
};

class EOutOfMemory : public EException {
 public:
  EOutOfMemory()
      : EException(TErrorOrigin{TErrorCause::OutOfMemory, "Out of memory", {}, {}, {}}) {}
  // "Out of memory" annotated: message is the whole text.
  explicit EOutOfMemory(std::string message)
      : EException(std::move(message),
                   TErrorOrigin{TErrorCause::OutOfMemory, "Out of memory", {}, {}, {}}) {}
  const char* ClassName() const noexcept override { return "EOutOfMemory"; }
};

class EAssertionFailed : public EException {
 public:
  using EException::EException;
  const char* ClassName() const noexcept override { return "EAssertionFailed"; }
};

// One argument of a message pattern.
using FormatArg = std::variant<int64_t, double, std::string, const void*>;

// Fills a pattern: %d (integer), %s (text), %p (address), %x (hex integer),
// %.Nn (number with thousands separators and N decimals, locale separators),
// %.Nf (fixed, locale decimal separator), %% (a percent sign).
std::string FormatMessage(const std::string& pattern, const std::vector<FormatArg>& args);

// Raises EImagingError with the pattern filled. When called while an
// exception is being handled, " Exception Message: " and that exception's
// message are appended to the pattern first, and its origin is kept.
[[noreturn]] void RaiseImageError(const std::string& pattern,
                                  const std::vector<FormatArg>& args = {});

// Raises EImagingError whose words say what is wrong with the data and whose
// detail is a library's own text ("libtiff: ..."): the message is "WORDS
// (DETAIL)", the origin keeps the two apart.
[[noreturn]] void RaiseLibraryError(const std::string& words, const std::string& detail);

// Prefixes the exception being handled with the filled pattern, then
// " Exception Message: " and its old message, and raises it again. Our own
// exceptions keep their class and origin; std::bad_alloc becomes EOutOfMemory
// and other standard exceptions become EException (their what() the origin's
// words), so every message can carry the prefix. Must be called inside a
// catch block; outside one the origin has no words.
[[noreturn]] void AnnotateException(const std::string& pattern,
                                    const std::vector<FormatArg>& args = {});

// Raises EAssertionFailed when a precondition does not hold.
void ImagingAssert(bool condition, const char* what);

// Name and message of any exception, for "name: message" reports.
std::string ExceptionClassName(const std::exception& e);

// The user's number separators, read from the C library's current locale
// (the programs call setlocale(LC_ALL, "") at start-up).
struct TNumberSeparators {
  std::string Decimal = ".";
  std::string Thousands = ",";
};
TNumberSeparators GetNumberSeparators();

}  // namespace imaging
