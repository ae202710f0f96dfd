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

// Base of all our exceptions: a class name (shown by the batch run as
// "name: message") and a message that AnnotateException may rewrite.
class EException : public std::exception {
 public:
  explicit EException(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string FMessage;
};

class EImagingError : public EException {
 public:
  using EException::EException;
  const char* ClassName() const noexcept override { return "EImagingError"; }
};

class EOutOfMemory : public EException {
 public:
  EOutOfMemory() : EException("Out of memory") {}
  using EException::EException;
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
// message are appended to the pattern first.
[[noreturn]] void RaiseImageError(const std::string& pattern,
                                  const std::vector<FormatArg>& args = {});

// Prefixes the exception being handled with the filled pattern, then
// " Exception Message: " and its old message, and raises it again. Our own
// exceptions keep their class; std::bad_alloc becomes EOutOfMemory and other
// standard exceptions become EException, so every message can carry the
// prefix. Must be called inside a catch block.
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
