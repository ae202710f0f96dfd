// Small stateless helpers shared by the window and the batch run: the
// message-pumping wait, path joining, file matching, colour text, and the
// number and plural formatting of the run's summary.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/Errors.h"
#include "imaging/io/Platform.h"

namespace app {

// The platform's path delimiter ('\\' on Windows, which reads '/' as one too).
constexpr char PathDelimiter = imaging::platform::PathDelimiter;

// Raised when a text cannot be converted (HexToColor).
class EConvertError : public imaging::EException {
 public:
  using EException::EException;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// Dispatches the front end's pending events (the window's process-messages).
using TMessagePump = std::function<void()>;

// Returns after at least the given time, calling the pump over and over
// while waiting (it never sleeps, so a click is handled inside the wait).
void WaitWithMessages(int32_t milliseconds, const TMessagePump& pump);

// The path with the platform's delimiter appended when it is non-empty and
// does not already end in one; an empty path stays empty.
std::string EnsureTrailingPathDelimiter(const std::string& path);

// EnsureTrailingPathDelimiter of the folder followed by the name; an empty
// folder yields the name unchanged.
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder part of a path: everything up to and including its last
// delimiter (empty when there is none).
std::string ExtractFolderPart(const std::string& path);

// The name part of a path: everything after its last delimiter.
std::string ExtractNamePart(const std::string& path);

// "0" for zero; otherwise the value with the locale's thousands separator
// every three integer digits and exactly `decimals` fraction digits after
// the locale's decimal separator (no digit forced before it).
std::string FormatNumber(double value, int32_t decimals);

// The singular for a count of 1; otherwise the plural, or the singular with
// an "s" when the plural is exactly "s" and the singular is not empty.
std::string Pluralize(int32_t count, const std::string& singular, const std::string& plural);

// One directory entry matching a pattern.
struct TMatchEntry {
  std::string Name;  // name only, without the folder
  bool IsFolder = false;
};

// Entries of the pattern's folder whose names match the pattern's name
// part (`*` and `?` wildcards, letter case ignored, hidden entries
// included), folders too, sorted by name; a name without wildcards that
// exists as written is that entry alone. `found` tells whether the
// search found anything at all (false also when the folder is missing).
std::vector<TMatchEntry> ListMatchingEntries(const std::string& pattern, bool* found = nullptr);

// True when the name matches the wildcard mask (`*`, `?`, case ignored;
// a mask ending in ".*" also admits names without a dot).
bool MatchesMask(const std::string& name, const std::string& mask);

// Index of the last "." in the whole text (where an extension starts),
// std::string::npos when there is no ".".
size_t LastDotIndex(const std::string& text);

// Trimmed and upper-cased: at most 6 characters, an even count, all
// hexadecimal digits. The empty text and 2 or 4 digits are valid.
bool IsValidHexColor(const std::string& text);

// RRGGBB (not trimmed) to a colour value $00BBGGRR. Raises EConvertError
// when a byte's two characters are not a hexadecimal number.
uint32_t HexToColor(const std::string& text);

// A colour value $00BBGGRR as RRGGBB in upper case; the top byte is ignored.
std::string ColorToHex(uint32_t color);

// The user's documents folder (XDG_DOCUMENTS_DIR, else the home folder);
// empty when it cannot be named.
std::string GetDocumentsFolder();

// Trims white space from both ends.
std::string TrimText(const std::string& text);

// ASCII letters a-z turned to upper case.
std::string UpperCaseText(const std::string& text);

// An angle in degrees at the detector's resolution, for the console's
// lines: rounded to three decimals, trailing zeros dropped, a decimal point
// whatever the locale ("0.04", "-5.02", "3.705"). Anything that rounds to
// zero, -0 included, is "0"; "nan", "inf" and "-inf" otherwise.
std::string FormatConsoleAngle(double angle);

}  // namespace app
