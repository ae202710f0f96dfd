// What each system does its own way with files: names beyond ASCII (UTF-16
// on Windows, bytes on POSIX) from the arguments to the saved page, and an
// output file another program holds open.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "app/Paths.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/Registry.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace {

using platform::FromPath;
using platform::ToPath;

// A white page with one black line, saved under a UTF-8 name.
void SavePage(const std::string& name) {
  imaging::TImageData image;
  ASSERT_TRUE(imaging::NewImageData(60, 40, imaging::fmtGray8, image, 0xFFFFFFFF));
  for (int x = 5; x < 55; ++x) image.Bits()[(20 + x / 10) * 60 + x] = 0;
  ASSERT_TRUE(imaging::SaveImageFile(name, image)) << name;
}

TEST(PlatformFiles, NamesBeyondAsciiAreListedLoadedAndWritten) {
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  const std::string folder = FromPath(dir.Path());
  const std::string latin = "Überweisung_çé.png";
  const std::string cjk = "文書_スキャン.bmp";
  SavePage(app::JoinPath(folder, latin));
  SavePage(app::JoinPath(folder, cjk));
  // The system holds the names as given (not as bytes of a code page).
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / std::filesystem::path(u8"Überweisung_çé.png")));

  std::vector<std::string> listed;
  for (const app::TMatchEntry& e : app::ListMatchingEntries(app::JoinPath(folder, "*.*")))
    listed.push_back(e.Name);
  std::vector<std::string> expected{latin, cjk};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  // One name straight from the arguments, one through a pattern; a new
  // extension is the format's own text, a matching one keeps its case.
  const std::string out = app::JoinPath(folder, "out");
  const TProgramResult r = RunProgram(
      {"-f", "BMP", "-o", out, app::JoinPath(folder, cjk), app::JoinPath(folder, "*.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(" Processing: " + cjk), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Processing: " + latin), std::string::npos) << r.out;
  for (const std::string& name : {std::string("Überweisung_çé.BMP"), cjk}) {
    imaging::TImageData image;
    EXPECT_TRUE(imaging::LoadImageFile(app::JoinPath(out, name), image)) << name;
    EXPECT_GE(image.Width, 60) << name;
  }
}

TEST(PlatformFiles, AnOutputFileHeldOpenIsReportedAndKeptWhole) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX locks are advisory: a rename replaces a file another program reads";
#else
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  const std::string target = app::JoinPath(FromPath(dir.Path()), "held.bmp");
  SavePage(target);
  const std::string before = testing_support::ReadBytes(ToPath(target));
  // Another program reads the file and shares it with readers only.
  const HANDLE reader = CreateFileW(ToPath(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  imaging::TImageData image;
  ASSERT_TRUE(imaging::NewImageData(10, 10, imaging::fmtGray8, image, 0));
  bool saved = true;
  std::string message;
  try {
    saved = imaging::SaveImageFile(target, image);
  } catch (const std::exception& e) {
    saved = false;
    message = e.what();
  }
  CloseHandle(reader);
  EXPECT_FALSE(saved);
  EXPECT_NE(message.find(target), std::string::npos) << message;
  EXPECT_EQ(testing_support::ReadBytes(ToPath(target)), before);
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) entries += e.exists();
  EXPECT_EQ(entries, 1);
#endif
}

}  // namespace
