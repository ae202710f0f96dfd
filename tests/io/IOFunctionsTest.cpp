// The two I/O sets through their function pointers: file open modes and
// errors, the memory set's clamps, selection and InputSize.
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

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "imaging/io/IO.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

// Fixture for the I/O set tests: each test gets its own temporary folder through dir, and SetUp
// runs before the test body.
class IOFunctionsTest : public ::testing::Test {
 protected:
  // InitIOFunctions is called before every test, ahead of any use of FileIOFunctions,
  // MemoryIOFunctions or ActiveIO.
  void SetUp() override { InitIOFunctions(); }
  testing_support::TempDir dir;
};

TEST_F(IOFunctionsTest, FileSetWritesReadsAndReportsEof) {
  const std::string name = dir.File("a.bin");
  const TIOFunctions io = FileIOFunctions;
  // omCreate on a new name gives an empty file, so Eof already holds before anything is written.
  TImagingHandle h = io.Open(name.c_str(), omCreate);
  EXPECT_TRUE(io.Eof(h));
  const char text[] = "hello, world";
  EXPECT_EQ(io.Write(h, text, 12), 12);
  EXPECT_EQ(io.Tell(h), 12);
  io.Close(h);
  EXPECT_EQ(dir.ReadFile("a.bin"), "hello, world");

  h = io.Open(name.c_str(), omReadOnly);
  // InputSize must report the whole length, 12, while the position is 0, and then leave the
  // position where it found it.
  EXPECT_EQ(InputSize(io, h), 12);
  EXPECT_EQ(io.Tell(h), 0);  // InputSize puts the position back
  EXPECT_EQ(io.Seek(h, 7, smFromBeginning), 7);
  char buf[16] = {};
  // From position 7, 16 bytes are asked for but only 12 - 7 = 5 remain, so Read returns the short
  // count; the zeroed buffer ends "world" with a terminator.
  EXPECT_EQ(io.Read(h, buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_TRUE(io.Eof(h));
  io.Close(h);
}

TEST_F(IOFunctionsTest, CreateTruncatesAnExistingFile) {
  dir.WriteFile("b.bin", "0123456789");
  const std::string name = dir.File("b.bin");
  const TIOFunctions io = FileIOFunctions;
  // omCreate on the existing ten-byte file truncates it, so two written bytes leave exactly "xy",
  // not "xy23456789".
  TImagingHandle h = io.Open(name.c_str(), omCreate);
  io.Write(h, "xy", 2);
  io.Close(h);
  EXPECT_EQ(dir.ReadFile("b.bin"), "xy");
}

TEST_F(IOFunctionsTest, OpeningFailuresNameTheFile) {
  const std::string missing = dir.File("missing.bmp");
  try {
    FileIOFunctions.Open(missing.c_str(), omReadOnly);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    // rfind with start 0 matches only at the start, so this checks that the message begins with
    // the quoted name followed by the reason.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + missing + "\". ", 0), 0u)
        << e.what();
    // The name and the system's reason are kept apart as well.
    EXPECT_EQ(e.Origin().Cause, TErrorCause::CannotOpen);
    EXPECT_EQ(e.Origin().FileName, missing);
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". " + e.Origin().Reason);
#ifndef _WIN32
    // On POSIX the reason is the system's text for a missing entry; on Windows its wording is not
    // pinned.
    EXPECT_EQ(e.Origin().Reason, std::strerror(ENOENT));
#endif
  }
  const std::string inMissingDir = dir.File("no/such/dir.bmp");
  try {
    // The create fails because the folder "no/such" does not exist; the error raised is
    // EFCreateError, not EFOpenError.
    FileIOFunctions.Open(inMissingDir.c_str(), omCreate);
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + inMissingDir + "\"."),
              std::string::npos);
    EXPECT_EQ(e.Origin().Cause, TErrorCause::CannotCreate);
    EXPECT_EQ(e.Origin().FileName, inMissingDir);
    EXPECT_FALSE(e.Origin().Reason.empty());
  }
}

TEST_F(IOFunctionsTest, WritingOpenIsExclusive) {
  dir.WriteFile("locked.bin", "abc");
  const std::string name = dir.File("locked.bin");
#ifdef _WIN32
  // Another program reads the file and lets only readers share it.
  const HANDLE reader = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_THROW(FileIOFunctions.Open(name.c_str(), omCreate), EFCreateError);
  TImagingHandle h = FileIOFunctions.Open(name.c_str(), omReadOnly);  // readers share
  FileIOFunctions.Close(h);
  CloseHandle(reader);
#else
  const int fd = ::open(name.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The shared lock is held through a separate descriptor; a create open must fail against it,
  // while a read-only open may still share the file.
  ASSERT_EQ(flock(fd, LOCK_SH), 0);  // another reader holds the file
  EXPECT_THROW(FileIOFunctions.Open(name.c_str(), omCreate), EFCreateError);
  TImagingHandle h = FileIOFunctions.Open(name.c_str(), omReadOnly);  // readers share
  FileIOFunctions.Close(h);
  ::close(fd);
#endif
}

TEST_F(IOFunctionsTest, MemorySetClampsToTheBlock) {
  uint8_t data[100];
  for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
  TMemoryBlockRec block{data, 0, 100};
  const TIOFunctions io = MemoryIOFunctions;
  TImagingHandle h = io.Open(&block, omReadOnly);
  EXPECT_EQ(h, &block);
  uint8_t buf[10];
  // Ten bytes are asked for from 95, but only 100 - 95 = 5 are left, so Read returns 5 and the
  // first byte copied is 95.
  io.Seek(h, 95, smFromBeginning);
  EXPECT_EQ(io.Read(h, buf, 10), 5);
  EXPECT_EQ(buf[0], 95);
  EXPECT_TRUE(io.Eof(h));

  // Seeks are not clamped; reads and writes outside the block move nothing.
  EXPECT_EQ(io.Seek(h, 50, smFromCurrent), 150);
  EXPECT_EQ(io.Read(h, buf, 10), 0);
  EXPECT_EQ(io.Write(h, buf, 10), 0);
  // From the end, 100 - 200 = -100, a negative position that Seek accepts as is.
  EXPECT_EQ(io.Seek(h, -200, smFromEnd), -100);
  EXPECT_EQ(io.Read(h, buf, 10), 0);
  EXPECT_EQ(io.Seek(h, 7, static_cast<TSeekMode>(9)), -100);  // unknown mode: unchanged

  const uint8_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  io.Seek(h, 96, smFromBeginning);
  // From 96, only 4 of the 8 bytes fit, so Write returns 4, sets Overflowed and leaves byte 95
  // untouched.
  EXPECT_EQ(io.Write(h, ones, 8), 4);
  EXPECT_TRUE(block.Overflowed);
  EXPECT_EQ(data[99], 1);
  EXPECT_EQ(data[95], 95);
  // For the memory set InputSize is the block's size, 100, and the position 100 is kept
  // afterwards.
  EXPECT_EQ(InputSize(io, h), 100);
  EXPECT_EQ(io.Tell(h), 100);
}

TEST_F(IOFunctionsTest, SelectionReplacesTheActiveSet) {
  SelectMemoryIO();
  // CopyActiveIO returns the set as a value; comparing one pointer per set shows which set is
  // active.
  EXPECT_EQ(CopyActiveIO().Read, MemoryIOFunctions.Read);
  EXPECT_EQ(ActiveIO.Open, MemoryIOFunctions.Open);
  SelectFileIO();
  const TIOFunctions copy = CopyActiveIO();
  EXPECT_EQ(copy.Write, FileIOFunctions.Write);
  EXPECT_NE(copy.Write, MemoryIOFunctions.Write);
}

// A nested load or save may select another set; the keeper puts the outer
// one back on the way out, by return or by exception.
TEST_F(IOFunctionsTest, KeeperPutsTheActiveSetBack) {
  SelectMemoryIO();
  {
    const TActiveIOKeeper keep;
    SelectFileIO();
    EXPECT_EQ(ActiveIO.Read, FileIOFunctions.Read);
  }
  EXPECT_EQ(ActiveIO.Read, MemoryIOFunctions.Read);
  // The keeper's destructor runs during unwinding as well, so the memory set is back even though
  // the block throws.
  EXPECT_THROW(
      {
        const TActiveIOKeeper keep;
        SelectFileIO();
        throw std::runtime_error("nested load failed");
      },
      std::runtime_error);
  EXPECT_EQ(ActiveIO.Open, MemoryIOFunctions.Open);
  SelectFileIO();
}

// Positions beyond 4 GiB survive the file set (sparse file, nothing large
// is written).
TEST_F(IOFunctionsTest, FileSetHandlesPositionsBeyond32Bits) {
  const std::string name = dir.File("big.bin");
  const TIOFunctions io = FileIOFunctions;
  // beyond = 5 * 2^30 + 3 = 5368709123, more than 32 bits can hold, so Seek, Tell and InputSize
  // must carry 64-bit positions.
  const int64_t beyond = (int64_t{5} << 30) + 3;
  TImagingHandle h = io.Open(name.c_str(), omCreate);
  EXPECT_EQ(io.Seek(h, beyond, smFromBeginning), beyond);
  io.Write(h, "end", 3);
  io.Close(h);
  h = io.Open(name.c_str(), omReadOnly);
  // Three bytes were written at beyond, so the length is 5368709126.
  EXPECT_EQ(InputSize(io, h), beyond + 3);
  // Seeking -3 from the end lands on the first byte of "end".
  io.Seek(h, -3, smFromEnd);
  char buf[4] = {};
  EXPECT_EQ(io.Read(h, buf, 3), 3);
  EXPECT_STREQ(buf, "end");
  io.Close(h);
}

}  // namespace
