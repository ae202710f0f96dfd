// Paths, the documents folder and the listing of a wildcard pattern.
#include "app/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "imaging/files/FileMask.h"

namespace app {

namespace fs = std::filesystem;

// An empty path is returned as is, so JoinPath("", "a.png") gives the bare "a.png". Otherwise one
// delimiter is added only when the last character is not one: "scans" becomes "scans" plus
// PathDelimiter, and "scans/" is left unchanged.
std::string EnsureTrailingPathDelimiter(const std::string& path) {
  if (path.empty() || platform::IsPathDelimiter(path.back())) return path;
  return path + PathDelimiter;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return EnsureTrailingPathDelimiter(folder) + name;
}

std::string ExtractFolderPart(const std::string& path) {
  // Both splitters use the same end position, so the folder part and the name part always join
  // back to the path. When the end is at index 2 of "in/a.png", the folder is "in/" and the name
  // is "a.png".
  size_t pos = platform::FolderPartEnd(path);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractNamePart(const std::string& path) {
  size_t pos = platform::FolderPartEnd(path);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

size_t LastDotIndex(const std::string& text) {
  // The search covers the whole text, folders included. For "v1.2/scan" it returns 2 even though
  // the name has no dot.
  return text.rfind('.');
}

std::string GetDocumentsFolder() {
  // On Windows the platform's answer stands alone, and the XDG lookup below is never reached.
  if constexpr (platform::IsWindows) return platform::DocumentsFolder();
  const char* home = std::getenv("HOME");
  const std::string homeDir = home ? home : "";
  // user-dirs.dirs holds lines such as XDG_DOCUMENTS_DIR="$HOME/Documents".
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A set, non-empty XDG_CONFIG_HOME wins; otherwise HOME/.config is used. With neither, no file
  // is read and the result is the empty home folder.
  std::string configDir =
      (config && *config) ? config : (homeDir.empty() ? "" : homeDir + "/.config");
  if (!configDir.empty()) {
    std::ifstream dirs(configDir + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
      const std::string key = "XDG_DOCUMENTS_DIR=";
      // Only lines that begin exactly with the key count, so a line with leading blanks or a
      // commented-out line is skipped.
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string value = line.substr(key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      // "$HOME/Documents" becomes the home folder followed by "/Documents".
      if (value.compare(0, 5, "$HOME") == 0) value = homeDir + value.substr(5);
      // Only an absolute value is taken. An empty or relative one is passed over, later lines are
      // still searched, and the function falls back to the home folder.
      if (!value.empty() && value.front() == PathDelimiter) return value;
    }
  }
  return homeDir;
}

std::vector<TMatchEntry> ListMatchingEntries(const std::string& pattern, bool* found) {
  std::vector<TMatchEntry> entries;
  // The flag is cleared first, so every early return reports nothing found.
  if (found) *found = false;
  const std::string mask = ExtractNamePart(pattern);
  std::string folder = ExtractFolderPart(pattern);
  // A pattern ending in a delimiter, such as "in/", has no name part and lists nothing.
  if (mask.empty()) return entries;
  // A bare mask such as "*.png" lists the current working folder.
  if (folder.empty()) folder = ".";

  std::error_code ec;
  // A name without wildcards names that file alone when it is there (not
  // also PAGE.png beside page.png), found without listing the folder.
  const bool plainName = mask.find_first_of("*?") == std::string::npos;
  if (plainName) {
    const fs::file_status status =
        fs::status(platform::ToPath(folder) / platform::ToPath(mask), ec);
    // When the plain name does not exist as written, or its status cannot be read, the folder is
    // listed instead. There MatchesMask ignores letter case, so "PAGE.PNG" can still find
    // "page.png".
    if (!ec && fs::exists(status)) {
      entries.push_back({mask, fs::is_directory(status)});
      if (found) *found = true;
      return entries;
    }
  }
  fs::directory_iterator it(platform::ToPath(folder), ec), end;
  if (ec) return entries;
  // increment(ec) reports errors instead of throwing; on an error the listing stops and keeps the
  // entries found so far.
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = platform::FromPath(it->path().filename());
    if (!imaging::MatchesMask(name, mask)) continue;
    std::error_code typeEc;
    // An entry whose type cannot be read is counted as not a folder.
    entries.push_back({name, it->is_directory(typeEc)});
  }
  // The comparison is by bytes, so "B.png" sorts before "a.png".
  std::sort(entries.begin(), entries.end(),
            [](const TMatchEntry& a, const TMatchEntry& b) { return a.Name < b.Name; });
  if (found) *found = !entries.empty();
  return entries;
}

}  // namespace app
