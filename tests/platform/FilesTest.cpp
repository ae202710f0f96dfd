// Files as the system keeps them: new files that must not exist yet, a
// replace in one step, removal, what kind of entry a name denotes, and
// whether two names denote one file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace {

// The temporary folder and names in it, as the program's UTF-8 text.
struct Folder {
  testing_support::TempDir dir;
  std::string Name(const std::string& name) const {
    // FromPath turns the temporary folder's system path into UTF-8 text, and names are joined to
    // it with '/'.
    return platform::FromPath(dir.Path()) + "/" + name;
  }
};

TEST(Files, CreateNewFileRefusesOneThatExists) {
  Folder f;
  std::string reason;
  // A fresh name gives Created and leaves an empty file behind.
  EXPECT_EQ(platform::CreateNewFile(f.Name("new.tmp"), "", reason), platform::TNewFile::Created);
  EXPECT_TRUE(std::filesystem::exists(platform::ToPath(f.Name("new.tmp"))));
  EXPECT_EQ(testing_support::ReadBytes(platform::ToPath(f.Name("new.tmp"))), "");
  // A second create on the same name reports Exists and fills reason rather than opening the file
  // again.
  EXPECT_EQ(platform::CreateNewFile(f.Name("new.tmp"), "", reason), platform::TNewFile::Exists);
  EXPECT_FALSE(reason.empty());
  reason.clear();
  // A missing folder gives Failed, which is kept apart from Exists.
  EXPECT_EQ(platform::CreateNewFile(f.Name("missing/new.tmp"), "", reason),
            platform::TNewFile::Failed);
  EXPECT_FALSE(reason.empty());
}

#ifndef _WIN32
TEST(Files, ANewFileTakesThePermissionsOfTheFileItWillReplace) {
  Folder f;
  testing_support::WriteBytes(f.dir.Path() / "target.png", "old");
  // Mode 0640 differs from the 0644 a umask of 022 would give, so a match below shows the mode was
  // taken from target.png.
  ASSERT_EQ(::chmod(f.Name("target.png").c_str(), 0640), 0);
  std::string reason;
  ASSERT_EQ(platform::CreateNewFile(f.Name("target.tmp"), f.Name("target.png"), reason),
            platform::TNewFile::Created);
  struct stat st {};
  ASSERT_EQ(::stat(f.Name("target.tmp").c_str(), &st), 0);
  // Masking with 07777 compares only the permission and special bits, not the file type bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}
#endif

TEST(Files, ReplaceFileMovesTheNewOneOverTheOld) {
  Folder f;
  testing_support::WriteBytes(f.dir.Path() / "page.png", "old");
  testing_support::WriteBytes(f.dir.Path() / "page.tmp", "new");
  std::string reason;
  // On success the temporary name is gone and the old name holds the new bytes.
  ASSERT_TRUE(platform::ReplaceFile(f.Name("page.tmp"), f.Name("page.png"), reason)) << reason;
  EXPECT_EQ(testing_support::ReadBytes(f.dir.Path() / "page.png"), "new");
  EXPECT_FALSE(std::filesystem::exists(platform::ToPath(f.Name("page.tmp"))));
  // With the source gone the replace must fail, fill reason and leave the target's content "new".
  EXPECT_FALSE(platform::ReplaceFile(f.Name("page.tmp"), f.Name("page.png"), reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(testing_support::ReadBytes(f.dir.Path() / "page.png"), "new");
}

TEST(Files, RemoveFileTellsWhetherThereWasOne) {
  Folder f;
  testing_support::WriteBytes(f.dir.Path() / "a.tmp", "x");
  testing_support::WriteBytes(f.dir.Path() / "b.tmp", "x");
  EXPECT_TRUE(platform::RemoveFile(f.Name("a.tmp")));
  EXPECT_FALSE(std::filesystem::exists(platform::ToPath(f.Name("a.tmp"))));
  // RemoveFile is true only when there was a file to remove, so a second call on the same name
  // returns false.
  EXPECT_FALSE(platform::RemoveFile(f.Name("a.tmp")));
  // RemoveFileFromHandler takes a C string and reports nothing, so its effect is checked only by
  // the file being gone.
  platform::RemoveFileFromHandler(f.Name("b.tmp").c_str());
  EXPECT_FALSE(std::filesystem::exists(platform::ToPath(f.Name("b.tmp"))));
}

TEST(Files, KindsOfEntries) {
  Folder f;
  testing_support::WriteBytes(f.dir.Path() / "page.png", "x");
  // A folder named like an image checks that the kind comes from the entry itself, not from its
  // extension.
  std::filesystem::create_directory(f.dir.Path() / "sub.png");
  EXPECT_EQ(platform::GetFileKind(f.Name("page.png")), platform::TFileKind::Regular);
  EXPECT_EQ(platform::GetFileKind(f.Name("sub.png")), platform::TFileKind::Folder);
  EXPECT_EQ(platform::GetFileKind(f.Name("none.png")), platform::TFileKind::Missing);
#ifndef _WIN32
  // A device would block a load or never end.
  EXPECT_EQ(platform::GetFileKind("/dev/null"), platform::TFileKind::Other);
  // A symlink to a folder reports Folder, so GetFileKind follows the link.
  std::filesystem::create_directory_symlink(f.dir.Path() / "sub.png", f.dir.Path() / "link");
  EXPECT_EQ(platform::GetFileKind(f.Name("link")), platform::TFileKind::Folder);
#endif
}

TEST(Files, SameFileByIdentityNotBySpelling) {
  Folder f;
  testing_support::WriteBytes(f.dir.Path() / "a.png", "x");
  testing_support::WriteBytes(f.dir.Path() / "b.png", "x");
  std::filesystem::create_directory(f.dir.Path() / "sub");
  // "sub/../a.png" is spelled differently but names the same file.
  EXPECT_TRUE(platform::SameFile(f.Name("a.png"), f.Name("sub/../a.png")));
  // "./sub/" names the folder through a dot part and a trailing delimiter.
  EXPECT_TRUE(platform::SameFile(f.Name("sub"), f.Name("./sub/")));
  EXPECT_FALSE(platform::SameFile(f.Name("a.png"), f.Name("b.png")));  // same bytes, two files
  EXPECT_FALSE(platform::SameFile(f.Name("a.png"), f.Name("none.png")));
  // A missing name is not the same file even as itself, so SameFile needs both entries to exist.
  EXPECT_FALSE(platform::SameFile(f.Name("none.png"), f.Name("none.png")));
#ifndef _WIN32
  // A hard link is a second name for one file, so the match must come from the file's identity.
  std::filesystem::create_hard_link(f.dir.Path() / "a.png", f.dir.Path() / "linked.png");
  EXPECT_TRUE(platform::SameFile(f.Name("a.png"), f.Name("linked.png")));
#endif
}

TEST(Files, AFileIsNoTerminal) {
  Folder f;
  // The UTF-8 name goes through ToPath and back to a narrow string for fopen.
  std::FILE* file = std::fopen(platform::ToPath(f.Name("out.txt")).string().c_str(), "w");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(platform::IsTerminal(file));
  std::fclose(file);
}

}  // namespace
