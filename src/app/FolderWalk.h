// Walking a folder tree for a recursive run, and the one comparison of
// file names that ignores letter case. Everything that knows how folders
// are listed lives here, so another platform changes one file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

// A file found below a walked folder.
struct TWalkedFile {
  std::string Path;      // the root joined with Relative and the name
  std::string Relative;  // the folders below the root, "a/b/" (empty at the root)
  std::string Name;
};

// An entry that was passed over (a folder that cannot be read, a symbolic
// link), and why.
struct TWalkNote {
  std::string Path;
  std::string Reason;
};

// Is this folder (the walked folder's path and the child's name) passed
// over without a note? The output folders of the run are.
using TFolderFilter = std::function<bool(const std::string& path, const std::string& name)>;

// Every regular file below root, folder by folder in name order (a folder's
// files and subfolders in one sorted sequence, each subfolder walked where
// it stands). Root may be a symbolic link; links inside the tree are noted
// and not followed, as grep -r does. A folder that cannot be read is noted
// and passed over; pipes, devices and sockets are passed over.
void WalkFolderTree(const std::string& root, const TFolderFilter& passOver,
                    std::vector<TWalkedFile>& files, std::vector<TWalkNote>& notes);

// The key two file names are compared by: equal keys are one name on the
// file systems scans are shared on, which ignore letter case (ASCII letters
// folded; other characters compared as they are).
std::string NameCaseKey(const std::string& name);

inline bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return NameCaseKey(a) == NameCaseKey(b);
}

}  // namespace app
