// Error helpers and message formatting of the image layer. Numbers are
// written with std::to_chars so that the C library's locale never leaks in;
// the user's separators are applied explicitly.
#include "imaging/core/Errors.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef FormatMessage
#else
#include <langinfo.h>
#include <locale.h>
#endif

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>

namespace imaging {

namespace {

// Placed between an annotation's own text and the inner exception's message by both
// RaiseImageError and AnnotateException, so annotated reports read alike.
const char ExceptionMessage[] = " Exception Message: ";

// Writes the value with exactly `decimals` digits after a '.', whatever the locale. The buffer is
// large enough for a double's full integer part in fixed form. A conversion error yields "?"
// rather than a partial number.
std::string FixedText(double value, int decimals) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "?";
  return std::string(buf, res.ptr);
}

// Inserts separators into a fixed-point text written with '.'.
std::string LocalizeNumber(const std::string& fixed, bool groupThousands) {
  const TNumberSeparators sep = GetNumberSeparators();
  std::string sign, intPart, fraction;
  size_t start = 0;
  if (!fixed.empty() && fixed[0] == '-') {
    sign = "-";
    start = 1;
  }
  // The dot is searched only after the sign. With no dot, everything after the sign is the integer
  // part and no decimal separator is written.
  const size_t dot = fixed.find('.', start);
  intPart = fixed.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
  if (dot != std::string::npos) fraction = fixed.substr(dot + 1);
  std::string grouped;
  if (groupThousands) {
    for (size_t i = 0; i < intPart.size(); ++i) {
      // A separator goes before each digit whose remaining count is a multiple of three. For
      // "-1234567.50" with "," and ".", the integer part "1234567" gets one at i=1 (6 digits left)
      // and at i=4 (3 left), giving "-1,234,567.50".
      if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += sep.Thousands;
      grouped += intPart[i];
    }
  } else {
    grouped = intPart;
  }
  std::string out = sign + grouped;
  if (!fraction.empty()) out += sep.Decimal + fraction;
  return out;
}

// Integers widen to double; texts and pointers read as 0.0, so %n or %f of a text argument prints
// a zero.
double AsDouble(const FormatArg& arg) {
  if (auto* i = std::get_if<int64_t>(&arg)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&arg)) return *d;
  return 0.0;
}

// Turns one argument into text for one conversion letter. %d truncates a double toward zero. %x
// prints only integers, in upper-case hex, with a negative value showing its two's-complement
// bits; any other kind prints 0. %s accepts texts and integers; doubles and pointers give "". %p
// pads the address to 16 hex digits. An unknown letter gives "".
std::string ArgText(const FormatArg& arg, char conv, int precision) {
  switch (conv) {
    case 'd':
      if (auto* i = std::get_if<int64_t>(&arg)) return std::to_string(*i);
      return std::to_string(static_cast<int64_t>(AsDouble(arg)));
    case 'x': {
      char buf[32];
      uint64_t v = 0;
      if (auto* i = std::get_if<int64_t>(&arg)) v = static_cast<uint64_t>(*i);
      std::snprintf(buf, sizeof(buf), "%llX", static_cast<unsigned long long>(v));
      return buf;
    }
    case 's':
      if (auto* s = std::get_if<std::string>(&arg)) return *s;
      if (auto* i = std::get_if<int64_t>(&arg)) return std::to_string(*i);
      return "";
    case 'p': {
      char buf[32];
      const void* p = nullptr;
      if (auto* ptr = std::get_if<const void*>(&arg)) p = *ptr;
      std::snprintf(buf, sizeof(buf), "%016llX",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
      return buf;
    }
    case 'n':
      // A precision of -1 means the pattern had no ".N", so two decimals are used.
      return LocalizeNumber(FixedText(AsDouble(arg), precision < 0 ? 2 : precision), true);
    case 'f':
      return LocalizeNumber(FixedText(AsDouble(arg), precision < 0 ? 2 : precision), false);
    default:
      return "";
  }
}

// The message and the origin of the exception being handled.
struct TCurrentException {
  std::string Message;
  TErrorOrigin Origin;
};

// Must run while an exception is being handled: the bare rethrow lets the catch clauses classify
// it into a message and an origin. std::bad_alloc is the only case that gets the OutOfMemory
// cause.
TCurrentException CurrentException() {
  try {
    throw;
  } catch (const EException& e) {
    return {e.Message(), e.Origin()};
  } catch (const std::bad_alloc&) {
    return {"Out of memory", TErrorOrigin{TErrorCause::OutOfMemory, "Out of memory", {}, {}, {}}};
  } catch (const std::exception& e) {
    return {e.what(), TErrorOrigin{TErrorCause::Unknown, e.what(), {}, {}, {}}};
  } catch (...) {
    return {"Unknown exception",
            TErrorOrigin{TErrorCause::Unknown, "Unknown exception", {}, {}, {}}};
  }
}

}  // namespace

// Arguments are consumed left to right, one per placeholder. Surplus arguments are ignored, and a
// placeholder with no argument left prints nothing. For example, "%.1n" with 1234.56 reads
// precision 1 and gives "1,234.6" under "." and "," separators.
std::string FormatMessage(const std::string& pattern, const std::vector<FormatArg>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    int precision = -1;
    if (j < pattern.size() && pattern[j] == '.') {
      ++j;
      precision = 0;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9')
        precision = precision * 10 + (pattern[j++] - '0');
    }
    // A pattern that ends in "%" or "%.N" with no letter is copied literally, and the walk stops
    // there.
    if (j >= pattern.size()) {
      out += pattern.substr(i);
      break;
    }
    const char conv = pattern[j];
    // i jumps to the conversion letter, so the loop's ++i resumes just past the whole placeholder.
    if (next < args.size()) out += ArgText(args[next++], conv, precision);
    i = j;
  }
  return out;
}

// Only CannotCreate selects the create wording; every other cause, Unknown included, gets the open
// wording.
TErrorOrigin FileErrorOrigin(TErrorCause cause, const std::string& fileName,
                             const std::string& reason) {
  const char* pattern = cause == TErrorCause::CannotCreate ? "Cannot create file \"%s\". %s"
                                                           : "Cannot open file \"%s\". %s";
  return TErrorOrigin{cause, FormatMessage(pattern, {fileName, reason}), fileName, reason, {}};
}

// Outside a handler, the origin is built from the message alone. Inside one, the inner origin is
// carried over unchanged, so callers can still test its Cause after any number of annotations.
void RaiseImageError(const std::string& pattern, const std::vector<FormatArg>& args) {
  const std::string message = FormatMessage(pattern, args);
  if (!std::current_exception()) throw EImagingError(message);
  TCurrentException inner = CurrentException();
  throw EImagingError(message + ExceptionMessage + inner.Message, std::move(inner.Origin));
}

// One trailing period is dropped so the detail can follow in parentheses: "Bad data." and
// "libtiff: x" become "Bad data (libtiff: x)". The origin's words also lack the period.
void RaiseLibraryError(const std::string& words, const std::string& detail) {
  std::string plain = words;
  if (!plain.empty() && plain.back() == '.') plain.pop_back();
  throw EImagingError(plain + " (" + detail + ")",
                      TErrorOrigin{TErrorCause::Unknown, plain, {}, {}, detail});
}

// Our exceptions are caught by non-const reference, so SetMessage edits the object in flight and
// `throw;` raises that same object with its dynamic class intact. std::bad_alloc is caught before
// the catch-all so that it becomes EOutOfMemory rather than a plain EException.
void AnnotateException(const std::string& pattern, const std::vector<FormatArg>& args) {
  const std::string prefix = FormatMessage(pattern, args) + ExceptionMessage;
  if (!std::current_exception()) throw EImagingError(prefix, TErrorOrigin{});
  try {
    throw;
  } catch (EException& e) {
    e.SetMessage(prefix + e.Message());
    throw;
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(prefix + "Out of memory");
  } catch (...) {
    TCurrentException inner = CurrentException();
    throw EException(prefix + inner.Message, std::move(inner.Origin));
  }
}

void ImagingAssert(bool condition, const char* what) {
  if (!condition) throw EAssertionFailed(std::string("Assertion failed: ") + what);
}

// Our classes answer through the virtual ClassName. std::bad_alloc is named EOutOfMemory, matching
// what AnnotateException turns it into. Anything else is "Exception".
std::string ExceptionClassName(const std::exception& e) {
  if (auto* own = dynamic_cast<const EException*>(&e)) return own->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  return "Exception";
}

#ifdef _WIN32
namespace {

// One of the user's regional settings as UTF-8; empty when unset.
std::string UserLocaleText(LCTYPE item) {
  // The buffer holds 16 wide characters including the terminator. n counts that terminator, so n
  // <= 1 covers both failure (0) and an empty setting. The terminator is left out of the
  // conversion, and a failed conversion (m <= 0) gives "".
  wchar_t wide[16] = {};
  const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, wide, 16);
  if (n <= 1) return std::string();
  char text[64] = {};
  const int m =
      WideCharToMultiByte(CP_UTF8, 0, wide, n - 1, text, sizeof text - 1, nullptr, nullptr);
  return std::string(text, m > 0 ? static_cast<size_t>(m) : 0);
}

}  // namespace
#endif

TNumberSeparators GetNumberSeparators() {
  TNumberSeparators sep;
#ifdef _WIN32
  // The user's regional settings, as every Windows program shows numbers.
  const std::string radix = UserLocaleText(LOCALE_SDECIMAL);
  const std::string thousands = UserLocaleText(LOCALE_STHOUSAND);
  if (!radix.empty()) sep.Decimal = radix;
  if (!thousands.empty())
    sep.Thousands = thousands;
  else
    sep.Thousands.assign(1, sep.Decimal == "," ? '.' : ',');
  // The fallback thousands separator is '.' when the decimal separator is ',', and ',' otherwise,
  // so the fallback never repeats the decimal separator.
  return sep;
#else
  // The user's numeric locale from the environment, without touching the
  // process-wide C locale.
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  // If the environment's numeric locale cannot be created, the defaults "." and "," are returned.
  if (loc == static_cast<locale_t>(0)) return sep;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char* thousands = nl_langinfo_l(THOUSEP, loc);
  if (radix && *radix) sep.Decimal = radix;
  if (thousands && *thousands)
    sep.Thousands = thousands;
  else
    sep.Thousands.assign(1, sep.Decimal == "," ? '.' : ',');
  // The nl_langinfo_l texts belong to loc; they were copied into the std::string fields above, so
  // freeing loc here leaves the result intact.
  freelocale(loc);
  return sep;
#endif
}

}  // namespace imaging
