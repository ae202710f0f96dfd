// The recursive walk on std::filesystem. As with grep -r, a symbolic link met
// inside the tree is not followed (a link to a folder elsewhere would get
// outputs written there): it is noted and passed over. A link given as the
// root is followed; a folder reached twice is still walked once.
#include "app/FolderWalk.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/Paths.h"
#include "app/Text.h"
#include "platform/Platform.h"

namespace app {

namespace fs = std::filesystem;
using platform::FromPath;
using platform::ToPath;

namespace {

struct TWalk {
  const TFolderFilter& PassOver;
  std::vector<TWalkedFile>& Files;
  std::vector<TWalkNote>& Notes;
  std::set<std::string> Seen;  // canonical paths of the folders walked

  void Folder(const std::string& path, const std::string& relative) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(ToPath(path.empty() ? "." : path), ec);
    if (ec) {
      Notes.push_back({path, ec.message()});
      return;
    }
    if (!Seen.insert(FromPath(canonical)).second) return;
    struct TEntry {
      std::string Name;
      bool IsFolder;
      bool IsLink;
    };
    std::vector<TEntry> entries;
    fs::directory_iterator it(ToPath(path.empty() ? "." : path), ec), end;
    if (ec) {
      Notes.push_back({path, "cannot read the folder: " + ec.message()});
      return;
    }
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code typeEc;
      const fs::file_status status = it->symlink_status(typeEc);
      if (typeEc) continue;
      const std::string name = FromPath(it->path().filename());
      if (fs::is_symlink(status))
        entries.push_back({name, false, true});
      else if (fs::is_directory(status))
        entries.push_back({name, true, false});
      else if (fs::is_regular_file(status))
        entries.push_back({name, false, false});
    }
    if (ec) Notes.push_back({path, "cannot read the folder: " + ec.message()});
    std::sort(entries.begin(), entries.end(),
              [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
    for (const TEntry& e : entries) {
      const std::string child = JoinPath(path, e.Name);
      if (e.IsLink) {
        Notes.push_back({child, "a symbolic link, not followed"});
      } else if (!e.IsFolder) {
        Files.push_back({child, relative, e.Name});
      } else if (!PassOver || !PassOver(path, e.Name)) {
        Folder(child, relative + e.Name + PathDelimiter);
      }
    }
  }
};

}  // namespace

void WalkFolderTree(const std::string& root, const TFolderFilter& passOver,
                    std::vector<TWalkedFile>& files, std::vector<TWalkNote>& notes) {
  TWalk walk{passOver, files, notes, {}};
  walk.Folder(root, "");
}

std::string NameCaseKey(const std::string& name) {
  return UpperCaseText(name);
}

}  // namespace app
