// Tests of the paths: joining and splitting, the listing of a wildcard
// pattern and the user's documents folder.
#include "app/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/TestSupport.h"

namespace app {
namespace {

// JoinPath is checked against a table per platform: an empty folder gives the bare name, and an
// empty name still leaves the folder's delimiter, as the "rel/dir" case shows.
TEST(Paths, TrailingDelimiterAndJoin) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
#ifdef _WIN32
  // Either delimiter ends a folder; a missing one is a backslash.
  const Case cases[] = {
      {"", "out", "out"},
      {"C:\\", "a.png", "C:\\a.png"},
      {"C:", "out", "C:\\out"},
      {"C:\\scans", "a.png", "C:\\scans\\a.png"},
      {"C:/scans/", "a.png", "C:/scans/a.png"},
      {"\\\\server\\share", "a.png", "\\\\server\\share\\a.png"},
      {"rel/dir", "", "rel/dir\\"},
  };
  // On Windows a slash that does not end the text does not count, so "/a" gains a backslash, while
  // a lone backslash already ends with a delimiter.
  EXPECT_EQ(EnsureTrailingPathDelimiter("/a"), "/a\\");
  EXPECT_EQ(EnsureTrailingPathDelimiter("\\"), "\\");
#else
  const Case cases[] = {
      {"", "out", "out"},
      {"/", "a.png", "/a.png"},
      {"/scans", "a.png", "/scans/a.png"},
      {"/scans/", "a.png", "/scans/a.png"},
      {"rel/dir", "", "rel/dir/"},
  };
  // Off Windows only a slash is a delimiter, so a trailing backslash still gets a slash after it.
  EXPECT_EQ(EnsureTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(EnsureTrailingPathDelimiter("a\\"), "a\\/");  // a backslash is a name's character
#endif
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder;
  // Empty text gains no delimiter, which fits the first case above, where an empty folder joins to
  // the bare name.
  EXPECT_EQ(EnsureTrailingPathDelimiter(""), "");
  EXPECT_EQ(EnsureTrailingPathDelimiter("/"), "/");
}

// The folder part keeps its trailing delimiter, so folder part plus name part rebuilds the path,
// e.g. "/scans/" + "*.png".
TEST(Paths, FolderAndNameParts) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  // A path with no delimiter has an empty folder part; on Windows the drive prefix "C:" alone is a
  // folder part too.
  const Case cases[] = {
      {"/scans/*.png", "/scans/", "*.png"},
      {"*.png", "", "*.png"},
      {"/a.png", "/", "a.png"},
#ifdef _WIN32
      {"C:\\scans\\p1.tif", "C:\\scans\\", "p1.tif"},
      {"C:\\a.jpg", "C:\\", "a.jpg"},
      {"C:a.jpg", "C:", "a.jpg"},  // the drive's current folder
      {"C:/in\\*.png", "C:/in\\", "*.png"},
      {"\\\\server\\share\\*.tif", "\\\\server\\share\\", "*.tif"},
#else
      {"dir\\a.png", "", "dir\\a.png"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(ExtractNamePart(c.path), c.name) << c.path;
  }
}

// The search runs over the whole text and not only over the name part: in "/a.b/readme" the only
// dot is in the folder, at 2, and in "photo.tar.gz" the last dot is at 9, not the first at 5.
TEST(Paths, LastDotIndexIsOverTheWholeText) {
  EXPECT_EQ(LastDotIndex("/a.b/readme"), 2u);
  EXPECT_EQ(LastDotIndex("readme"), std::string::npos);
  EXPECT_EQ(LastDotIndex("photo.tar.gz"), 9u);
  EXPECT_EQ(LastDotIndex("."), 0u);
  EXPECT_EQ(LastDotIndex(""), std::string::npos);
}

// The fixture holds an upper-case name, a hidden file, a non-image file, a folder named like a
// PNG, and a folder holding only a PNG-named folder.
TEST(Paths, ListMatchingEntries) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir.Path() / "b.png", "x");
  testing_support::WriteBytes(dir.Path() / "A.PNG", "x");
  testing_support::WriteBytes(dir.Path() / ".hidden.png", "x");
  testing_support::WriteBytes(dir.Path() / "notes.txt", "x");
  std::filesystem::create_directory(dir.Path() / "folder.png");
  std::filesystem::create_directory(dir.Path() / "only");
  std::filesystem::create_directory(dir.Path() / "only" / "sub.png");
  const std::string base = dir.Path().string() + "/";

  // Files matching (folders apart), and whether the search found anything.
  const struct {
    const char* Pattern;
    int64_t Files;
    bool Found;
  } cases[] = {
      {"*.png", 3, true},
      {"*.*", 4, true},
      {"a.png", 1, true},
      {"*.gif", 0, false},
      {"missing/*.png", 0, false},
      {"only/*.png", 0, true},  // folders only
      {"", 0, false},           // no name part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern);
    // found starts opposite to the expected value, so the check proves ListMatchingEntries sets it
    // in each case.
    bool found = !c.Found;
    const auto listed = ListMatchingEntries(base + c.Pattern, &found);
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const TMatchEntry& e) { return !e.IsFolder; }),
              c.Files);
  }

  bool found = false;
  const auto entries = ListMatchingEntries(base + "*.png", &found);
  EXPECT_TRUE(found);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.Name + (e.IsFolder ? "/" : ""));
  // Folders are listed alongside files and are marked here with a trailing slash; the entries come
  // back in this order.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.png", "A.PNG", "b.png", "folder.png/"}));
}

#ifdef _WIN32
TEST(PathsDocuments, ReadsTheXdgEntry) {
  GTEST_SKIP() << "the XDG settings are the Linux desktop's; Windows asks its shell (below)";
}

TEST(PathsDocuments, TheShellNamesAnExistingFolder) {
  const std::string folder = GetDocumentsFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::is_directory(platform::ToPath(folder))) << folder;
}
#else
// user-dirs.dirs is read from XDG_CONFIG_HOME, its comment line is passed over, and $HOME in the
// entry is expanded from the environment.
TEST(PathsDocuments, ReadsTheXdgEntry) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir.Path() / "user-dirs.dirs",
                              "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  testing_support::EnvScope home("HOME", "/home/tester");
  testing_support::EnvScope config("XDG_CONFIG_HOME", dir.Path().string().c_str());
  EXPECT_EQ(GetDocumentsFolder(), "/home/tester/Papers");
  // With no documents entry in the file, the result is HOME itself.
  testing_support::WriteBytes(dir.Path() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  EXPECT_EQ(GetDocumentsFolder(), "/home/tester");
}
#endif

}  // namespace
}  // namespace app
