// Sources and targets: file and memory reads, the file target that appears
// only when committed, the fixed block's clamps and the growing buffer.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "imaging/io/IO.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

class SourceTargetTest : public ::testing::Test {
 protected:
  // Every entry of the folder: a target must leave no temporary file.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  testing_support::TempDir dir;
};

TEST_F(SourceTargetTest, CommittedFileTargetHoldsExactlyTheBytesWritten) {
  const std::string name = dir.File("a.bin");
  {
    TFileTarget target(name);
    EXPECT_EQ(target.Write("hello, world", 12), 12);
    // A header patched after the body, as codecs do.
    EXPECT_EQ(target.Seek(0, smFromBeginning), 0);
    EXPECT_EQ(target.Write("HE", 2), 2);
    EXPECT_EQ(target.Seek(0, smFromEnd), 12);
    char back[3] = {};
    target.Seek(7, smFromBeginning);
    EXPECT_EQ(target.Read(back, 2), 2);
    EXPECT_STREQ(back, "wo");
    EXPECT_FALSE(std::filesystem::exists(name)) << "visible before the commit";
    target.Commit();
  }
  EXPECT_EQ(dir.ReadFile("a.bin"), "HEllo, world");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.bin"});
}

// However a write ends without a commit (given up, or an error midway), the
// name keeps what it had and no temporary file stays behind.
TEST_F(SourceTargetTest, AbortedFileTargetLeavesNoFileAndTheOldOneUntouched) {
  const std::string fresh = dir.File("fresh.bin");
  { TFileTarget(fresh).Write("partial", 7); }
  EXPECT_FALSE(std::filesystem::exists(fresh));

  dir.WriteFile("kept.bin", "old contents");
  EXPECT_THROW(
      {
        TFileTarget target(dir.File("kept.bin"));
        std::vector<char> big(100000, 'x');  // past the buffer: on disk already
        target.Write(big.data(), static_cast<int32_t>(big.size()));
        throw std::runtime_error("codec failed midway");
      },
      std::runtime_error);
  EXPECT_EQ(dir.ReadFile("kept.bin"), "old contents");
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept.bin"});
}

TEST_F(SourceTargetTest, FileSourceReadsSeeksPeeksAndReportsEof) {
  dir.WriteFile("s.bin", "hello, world");
  TFileSource source(dir.File("s.bin"));
  EXPECT_EQ(source.Size(), 12);
  EXPECT_EQ(source.FileName(), dir.File("s.bin"));
  char buf[16] = {};
  EXPECT_EQ(source.Peek(buf, 5), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(source.Tell(), 0);  // a peek puts the position back
  EXPECT_EQ(source.Seek(7, smFromBeginning), 7);
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(source.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_TRUE(source.Eof());
}

TEST_F(SourceTargetTest, OpeningFailuresNameTheFile) {
  const std::string missing = dir.File("missing.bmp");
  try {
    TFileSource source(missing);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + missing + "\". ", 0), 0u)
        << e.what();
    // The name and the system's reason are kept apart as well.
    EXPECT_EQ(e.Origin().Cause, TErrorCause::CannotOpen);
    EXPECT_EQ(e.Origin().FileName, missing);
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". " + e.Origin().Reason);
#ifndef _WIN32
    EXPECT_EQ(e.Origin().Reason, std::strerror(ENOENT));
#endif
  }
  const std::string inMissingDir = dir.File("no/such/dir.bmp");
  try {
    TFileTarget target(inMissingDir);
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + inMissingDir + "\"."),
              std::string::npos);
    EXPECT_EQ(e.Origin().Cause, TErrorCause::CannotCreate);
    EXPECT_EQ(e.Origin().FileName, inMissingDir);
    EXPECT_FALSE(e.Origin().Reason.empty());
  }
}

TEST_F(SourceTargetTest, WritingOpenIsExclusive) {
  dir.WriteFile("locked.bin", "abc");
  const std::string name = dir.File("locked.bin");
#ifdef _WIN32
  // Another program reads the file and lets only readers share it.
  const HANDLE reader = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_THROW(TFileStream(name, omCreate), EFCreateError);
  EXPECT_NO_THROW(TFileSource{name});  // readers share
  CloseHandle(reader);
#else
  const int fd = ::open(name.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);  // another reader holds the file
  EXPECT_THROW(TFileStream(name, omCreate), EFCreateError);
  EXPECT_NO_THROW(TFileSource{name});  // readers share
  ::close(fd);
#endif
}

TEST_F(SourceTargetTest, MemorySourceAndBlockTargetClampToTheBlock) {
  uint8_t data[100];
  for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
  TMemorySource source(data, 100);
  EXPECT_EQ(source.Data(), data);
  EXPECT_EQ(source.FileName(), "");
  uint8_t buf[10];
  source.Seek(95, smFromBeginning);
  EXPECT_EQ(source.Read(buf, 10), 5);
  EXPECT_EQ(buf[0], 95);
  EXPECT_TRUE(source.Eof());
  // Seeks are not clamped; reads outside the block move nothing.
  EXPECT_EQ(source.Seek(50, smFromCurrent), 150);
  EXPECT_EQ(source.Read(buf, 10), 0);
  EXPECT_EQ(source.Seek(-200, smFromEnd), -100);
  EXPECT_EQ(source.Read(buf, 10), 0);

  TBlockTarget block(data, 100);
  EXPECT_EQ(block.Seek(150, smFromBeginning), 150);
  EXPECT_EQ(block.Write(buf, 10), 0);
  const uint8_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  block.Seek(96, smFromBeginning);
  EXPECT_EQ(block.Write(ones, 8), 4);
  EXPECT_TRUE(block.Overflowed());
  EXPECT_EQ(data[99], 1);
  EXPECT_EQ(data[95], 95);
  EXPECT_EQ(block.Tell(), 100);
}

TEST_F(SourceTargetTest, BufferTargetGrowsAndFillsGapsWithZeros) {
  TBufferTarget target;
  EXPECT_EQ(target.Write("ab", 2), 2);
  EXPECT_EQ(target.Seek(2, smFromCurrent), 4);
  EXPECT_EQ(target.Write("cd", 2), 2);
  EXPECT_EQ(target.Size(), 6);
  target.Seek(0, smFromBeginning);
  EXPECT_EQ(target.Write("A", 1), 1);
  char back[8] = {};
  EXPECT_EQ(target.Read(back, 8), 5);
  const std::vector<uint8_t> bytes = target.Take();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("Ab\0\0cd", 6));
}

// Positions beyond 4 GiB survive a file target and source (sparse file,
// nothing large is written).
TEST_F(SourceTargetTest, FilePositionsBeyond32Bits) {
  const std::string name = dir.File("big.bin");
  const int64_t beyond = (int64_t{5} << 30) + 3;
  {
    TFileTarget target(name);
    EXPECT_EQ(target.Seek(beyond, smFromBeginning), beyond);
    target.Write("end", 3);
    target.Commit();
  }
  TFileSource source(name);
  EXPECT_EQ(source.Size(), beyond + 3);
  source.Seek(-3, smFromEnd);
  char buf[4] = {};
  EXPECT_EQ(source.Read(buf, 3), 3);
  EXPECT_STREQ(buf, "end");
}

}  // namespace
