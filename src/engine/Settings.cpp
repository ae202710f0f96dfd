// The deskew settings, the command-line parser and the default output
// folder rule.
#include "engine/Settings.h"

#include <charconv>

namespace deskew {

// Written by ParseCommandLine at window creation and by the batch run before
// and during a run; the pipeline writes Threshold when AutoThreshold is on.
std::string InputPattern;
std::string OutputFolder;
int32_t MaxAngle = 10;
int32_t Threshold = 128;
bool AutoThreshold = true;
std::string BackgroundColorText = "000000";
std::string OutputFormat = "PNG";
bool SilentMode = false;

namespace {

constexpr char PathDelimiter = '/';

// Decimal integer with an optional sign filling the whole text; -1 otherwise
// (also when it does not fit in 32 bits).
int32_t IntegerOrMinusOne(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return -1;
  }
  int32_t value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return -1;
  return value;
}

std::string UpperCaseAscii(std::string text) {
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return text;
}

// The folder part of a path: the text before the last delimiter, without
// that delimiter unless the one before it is a delimiter too (so "/a.jpg"
// keeps the root "/").
std::string ExtractFileDir(const std::string& path) {
  size_t pos = path.rfind(PathDelimiter);
  if (pos == std::string::npos) return std::string();
  size_t length = pos + 1;
  if (pos > 0 && path[pos - 1] != PathDelimiter) length = pos;
  return path.substr(0, length);
}

}  // namespace

std::string DefaultOutputFolder(const std::string& inputPattern) {
  std::string folder = ExtractFileDir(inputPattern);
  if (!folder.empty() && folder.back() != PathDelimiter) folder += PathDelimiter;
  return folder + "out";
}

void ParseCommandLine(const std::vector<std::string>& args) {
  for (size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    if (arg.empty() || arg[0] != '-') {
      InputPattern = arg;
      continue;
    }
    if (arg == "-s") {
      SilentMode = true;
      continue;
    }
    // Every other option takes the next argument, recognised or not.
    ++index;
    const std::string value = index < args.size() ? args[index] : std::string();
    if (arg == "-o") {
      OutputFolder = value;
    } else if (arg == "-a") {
      MaxAngle = IntegerOrMinusOne(value);
    } else if (arg == "-c") {
      BackgroundColorText = value;
    } else if (arg == "-f") {
      OutputFormat = UpperCaseAscii(value);
    } else if (arg == "-t") {
      if (value == "a") {
        AutoThreshold = true;
      } else {
        AutoThreshold = false;
        Threshold = IntegerOrMinusOne(value);
      }
    }
  }
  if (OutputFolder.empty()) OutputFolder = DefaultOutputFolder(InputPattern);
}

void ResetSettings() {
  InputPattern.clear();
  OutputFolder.clear();
  MaxAngle = 10;
  Threshold = 128;
  AutoThreshold = true;
  BackgroundColorText = "000000";
  OutputFormat = "PNG";
  SilentMode = false;
}

}  // namespace deskew
