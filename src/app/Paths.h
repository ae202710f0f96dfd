// Paths and the entries they match: joining and splitting paths, the
// user's documents folder, and the listing of a wildcard pattern.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace app {

// The platform's path delimiter ('\\' on Windows, which reads '/' as one too).
constexpr char PathDelimiter = platform::PathDelimiter;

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

// Index of the last "." in the whole text (where an extension starts),
// std::string::npos when there is no ".".
size_t LastDotIndex(const std::string& text);

// The user's documents folder (XDG_DOCUMENTS_DIR, else the home folder);
// empty when it cannot be named.
std::string GetDocumentsFolder();

// One directory entry matching a pattern.
struct TMatchEntry {
  std::string Name;  // name only, without the folder
  bool IsFolder = false;
};

// Entries of the pattern's folder whose names match the pattern's name
// part (imaging::MatchesMask: `*` and `?` wildcards, letter case ignored;
// hidden entries included), folders too, sorted by name; a name without
// wildcards that exists as written is that entry alone. `found` tells
// whether the search found anything at all (false also when the folder is
// missing).
std::vector<TMatchEntry> ListMatchingEntries(const std::string& pattern, bool* found = nullptr);

}  // namespace app
