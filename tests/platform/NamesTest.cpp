// Names between the program and the system: delimiters and folder parts,
// UTF-8 names to the system's paths and back, the key under which two
// spellings of one file meet, and the program's arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace {

TEST(Names, DelimitersAndFolderParts) {
  EXPECT_TRUE(platform::IsPathDelimiter('/'));
  EXPECT_FALSE(platform::IsPathDelimiter(':'));
  EXPECT_EQ(platform::FolderPartEnd("/scans/a.png"), 6u);
  EXPECT_EQ(platform::FolderPartEnd("a.png"), std::string::npos);
#ifdef _WIN32
  EXPECT_EQ(platform::PathDelimiter, '\\');
  EXPECT_TRUE(platform::IsPathDelimiter('\\'));
  EXPECT_EQ(platform::FolderPartEnd("C:\\in/a.png"), 5u);
  EXPECT_EQ(platform::FolderPartEnd("C:a.png"), 1u);  // the drive's current folder
#else
  EXPECT_EQ(platform::PathDelimiter, '/');
  EXPECT_FALSE(platform::IsPathDelimiter('\\'));  // a backslash is a name's character
  EXPECT_EQ(platform::FolderPartEnd("in\\a.png"), std::string::npos);
  EXPECT_EQ(platform::FolderPartEnd("C:a.png"), std::string::npos);
#endif
}

// The system holds the names as written, not as bytes of a code page.
TEST(Names, NamesBeyondAsciiReachTheSystemAndComeBack) {
  testing_support::TempDir dir;
  const std::string folder = platform::FromPath(dir.Path());
  const std::vector<std::string> names = {"Überweisung_çé.png", "文書.tif", "plain.bmp"};
  for (const std::string& name : names) {
    EXPECT_EQ(platform::FromPath(platform::ToPath(name)), name);
    std::ofstream(platform::ToPath(folder + "/" + name)) << "x";
    EXPECT_TRUE(std::filesystem::exists(platform::ToPath(folder + "/" + name))) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / std::filesystem::path(u8"Überweisung_çé.png")));
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    listed.push_back(platform::FromPath(entry.path().filename()));
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

TEST(Names, FileNameKeyFoldsCaseWhereTheFileSystemDoes) {
  const std::string upper = "ÄRGER.PNG";
  const std::string lower = "ärger.png";
#ifdef _WIN32
  EXPECT_EQ(platform::FileNameKey(upper), platform::FileNameKey(lower));
#else
  EXPECT_NE(platform::FileNameKey(upper), platform::FileNameKey(lower));
  EXPECT_EQ(platform::FileNameKey(lower), lower);
#endif
  EXPECT_NE(platform::FileNameKey("a.png"), platform::FileNameKey("b.png"));
}

TEST(Names, ProgramArgumentsLeaveOutTheProgramName) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reads the process's own command line, not the argv given";
#else
  char program[] = "varndeskew-cli";
  char first[] = "-o";
  char second[] = "ü";
  char* argv[] = {program, first, second, nullptr};
  EXPECT_EQ(platform::ProgramArguments(3, argv), (std::vector<std::string>{"-o", "ü"}));
  EXPECT_TRUE(platform::ProgramArguments(1, argv).empty());
#endif
}

}  // namespace
