// The support routines: waiting with messages, paths, matching directory
// entries, colour text, numbers and plurals.
#include "app/Support.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

namespace {

// A 32-bit millisecond tick count; differences are taken modulo 2^32, so a
// wrap of the counter during a wait does no harm.
uint32_t TickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = UpperAscii(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wildcard match over bytes, letter case ignored; `*` takes any run of
// characters, `?` exactly one. Iterative with one backtrack point, so a
// mask with many stars cannot blow up.
bool GlobMatch(const std::string& name, const std::string& mask) {
  size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || UpperAscii(mask[m]) == UpperAscii(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

void WaitWithMessages(int32_t milliseconds, const TMessagePump& pump) {
  const uint32_t start = TickCount();
  do {
    if (pump) pump();
    // "<=": a count that moved by n ticks may stand for just over n-1 ms.
  } while (static_cast<int64_t>(static_cast<uint32_t>(TickCount() - start)) <= milliseconds);
}

std::string EnsureTrailingPathDelimiter(const std::string& path) {
  if (path.empty() || imaging::platform::IsPathDelimiter(path.back())) return path;
  return path + PathDelimiter;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return EnsureTrailingPathDelimiter(folder) + name;
}

std::string ExtractFolderPart(const std::string& path) {
  size_t pos = imaging::platform::FolderPartEnd(path);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractNamePart(const std::string& path) {
  size_t pos = imaging::platform::FolderPartEnd(path);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string FormatNumber(double value, int32_t decimals) {
  if (value == 0) return "0";
  // The user's separators, as every number text of the program uses them.
  const imaging::TNumberSeparators separators = imaging::GetNumberSeparators();
  const std::string& decimal = separators.Decimal;
  const std::string& thousands = separators.Thousands;
  decimals = std::clamp(decimals, 0, 18);

  // Round half away from zero at the requested digit, as the pattern does.
  const double scale = std::pow(10.0, decimals);
  const double scaled = std::round(std::fabs(value) * scale);
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", scaled);
  std::string all = digits;
  if (all.size() <= static_cast<size_t>(decimals)) all.insert(0, decimals - all.size(), '0');
  std::string intPart = all.substr(0, all.size() - decimals);
  const std::string fracPart = all.substr(all.size() - decimals);
  if (intPart == "0") intPart.clear();  // the pattern forces no integer digit

  std::string grouped;
  for (size_t i = 0; i < intPart.size(); ++i) {
    if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += thousands;
    grouped += intPart[i];
  }
  std::string result = (value < 0 && scaled != 0) ? "-" : "";
  result += grouped;
  if (decimals > 0) result += decimal + fracPart;
  if (result.empty() || result == "-") result = "0";
  return result;
}

std::string Pluralize(int32_t count, const std::string& singular, const std::string& plural) {
  if (count == 1) return singular;
  if (!singular.empty() && plural == "s") return singular + "s";
  return plural;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (GlobMatch(name, mask)) return true;
  // As the desktop platform does it, "x.*" also admits "x" without a dot.
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return GlobMatch(name, mask.substr(0, mask.size() - 2));
  return false;
}

std::vector<TMatchEntry> ListMatchingEntries(const std::string& pattern, bool* found) {
  std::vector<TMatchEntry> entries;
  if (found) *found = false;
  const std::string mask = ExtractNamePart(pattern);
  std::string folder = ExtractFolderPart(pattern);
  if (mask.empty()) return entries;
  if (folder.empty()) folder = ".";

  std::error_code ec;
  // A name without wildcards names that file alone when it is there (not
  // also PAGE.png beside page.png), found without listing the folder.
  const bool plainName = mask.find_first_of("*?") == std::string::npos;
  if (plainName) {
    const fs::file_status status =
        fs::status(imaging::platform::ToPath(folder) / imaging::platform::ToPath(mask), ec);
    if (!ec && fs::exists(status)) {
      entries.push_back({mask, fs::is_directory(status)});
      if (found) *found = true;
      return entries;
    }
  }
  fs::directory_iterator it(imaging::platform::ToPath(folder), ec), end;
  if (ec) return entries;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = imaging::platform::FromPath(it->path().filename());
    if (!MatchesMask(name, mask)) continue;
    std::error_code typeEc;
    entries.push_back({name, it->is_directory(typeEc)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const TMatchEntry& a, const TMatchEntry& b) { return a.Name < b.Name; });
  if (found) *found = !entries.empty();
  return entries;
}

size_t LastDotIndex(const std::string& text) {
  return text.rfind('.');
}

bool IsValidHexColor(const std::string& text) {
  const std::string t = TrimText(text);
  if (t.size() > 6 || t.size() % 2 != 0) return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

uint32_t HexToColor(const std::string& text) {
  uint32_t color = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t at = static_cast<size_t>(i) * 2;
    const int hi = at < text.size() ? HexDigitValue(text[at]) : -1;
    const int lo = at + 1 < text.size() ? HexDigitValue(text[at + 1]) : -1;
    if (hi < 0 || lo < 0)
      throw EConvertError("'" + text + "' is not a valid hexadecimal color (RRGGBB)");
    color |= static_cast<uint32_t>(hi * 16 + lo) << (8 * i);
  }
  return color;
}

std::string ColorToHex(uint32_t color) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 3; ++i) {
    const uint32_t byte = (color >> (8 * i)) & 0xFF;
    text += Digits[byte >> 4];
    text += Digits[byte & 0xF];
  }
  return text;
}

std::string GetDocumentsFolder() {
  if constexpr (imaging::platform::IsWindows) return imaging::platform::DocumentsFolder();
  const char* home = std::getenv("HOME");
  const std::string homeDir = home ? home : "";
  // user-dirs.dirs holds lines such as XDG_DOCUMENTS_DIR="$HOME/Documents".
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string configDir =
      (config && *config) ? config : (homeDir.empty() ? "" : homeDir + "/.config");
  if (!configDir.empty()) {
    std::ifstream dirs(configDir + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
      const std::string key = "XDG_DOCUMENTS_DIR=";
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string value = line.substr(key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      if (value.compare(0, 5, "$HOME") == 0) value = homeDir + value.substr(5);
      if (!value.empty() && value.front() == PathDelimiter) return value;
    }
  }
  return homeDir;
}

std::string TrimText(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string UpperCaseText(const std::string& text) {
  std::string result = text;
  std::transform(result.begin(), result.end(), result.begin(), UpperAscii);
  return result;
}

std::string FormatConsoleAngle(double angle) {
  if (std::isnan(angle)) return "nan";
  if (std::isinf(angle)) return angle > 0 ? "inf" : "-inf";
  // The detector averages twenty angles on a 0.1-degree grid, so three
  // decimals carry all it knows; to_chars ignores the locale.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), angle, std::chars_format::fixed, 3);
  std::string text(buffer, result.ptr);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

}  // namespace app
