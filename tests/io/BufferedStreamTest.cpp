// TBufferedStream: block loading and write-back at the block edges, checked
// against a memory stream that counts the transfers reaching it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "imaging/io/IO.h"

using namespace imaging;

namespace {

// The buffer's block size. Reads, seeks and sizes in these tests are placed relative to its edges.
constexpr int32_t B = TBufferedStream::BufferSize;

// A growable block of memory as a stream, recording how many reads and
// writes reach it.
class CountingStream : public TStream {
 public:
  CountingStream() = default;
  explicit CountingStream(std::vector<uint8_t> data) : FData(std::move(data)) {}
  // Counts every call, including ones that return 0, and copies no more than what remains from the
  // position.
  int64_t Read(void* buffer, int64_t count) override {
    ++Reads;
    if (count <= 0 || FPosition >= Size()) return 0;
    const int64_t n = std::min(count, Size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  // Writing past the end grows the vector, and resize fills any gap with zeros.
  int64_t Write(const void* buffer, int64_t count) override {
    ++Writes;
    if (count <= 0) return 0;
    const int64_t end = FPosition + count;
    if (end > Size()) FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
  }
  // A target below 0 returns -1 and leaves the position as it was. Targets past the end are
  // allowed.
  int64_t Seek(int64_t offset, TSeekMode origin) override {
    int64_t base = 0;
    if (origin == smFromCurrent) base = FPosition;
    if (origin == smFromEnd) base = Size();
    if (base + offset < 0) return -1;
    FPosition = base + offset;
    return FPosition;
  }
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  const std::vector<uint8_t>& Data() const { return FData; }
  int64_t Position() const { return FPosition; }
  // Reads and Writes count the calls that reach this stream, so block loads and write-backs can be
  // compared with expected counts.
  int Reads = 0;
  int Writes = 0;

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// A repeatable byte pattern. The i>>8 term shifts each run of 256 bytes, so bytes 256 apart
// differ.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return v;
}

// With size 0 the read returns 0 without loading a block.
TEST(BufferedStream, EmptyStreamReadsNothingAndNeverTouchesTheStream) {
  CountingStream s;
  TBufferedStream b(s);
  uint8_t buf[4];
  EXPECT_EQ(b.Read(buf, 4), 0);
  EXPECT_EQ(b.Position(), b.Size());
  EXPECT_EQ(s.Reads, 0);
}

// 10 bytes read at 16380 cross the first block edge. The leading bytes come from block 0 and the
// rest from block 1, two loads in all, and the buffer ends up on block 1.
TEST(BufferedStream, ReadAcrossBlockEdgeTakesFourThenSixBytes) {
  const auto data = Pattern(20000);
  CountingStream s(data);
  TBufferedStream b(s);
  EXPECT_EQ(b.Seek(16380, 0), 16380);
  uint8_t buf[10];
  ASSERT_EQ(b.Read(buf, 10), 10);
  EXPECT_TRUE(std::equal(buf, buf + 10, data.begin() + 16380));
  EXPECT_EQ(b.Position(), 16390);
  EXPECT_EQ(b.BufferStart(), B);
  EXPECT_EQ(s.Reads, 2);  // each block loaded once
}

// Many small reads: every byte arrives, each block is loaded exactly once,
// and a read that ends exactly on a block edge leaves the buffer empty.
TEST(BufferedStream, SmallReadsLoadEachBlockOnce) {
  // 3*B+123 bytes span four blocks, the last one partial. Every step size, from 1 up to B+1, loads
  // exactly 4 blocks, and the final read at the end loads nothing.
  const auto data = Pattern(3 * B + 123);
  for (int32_t step : {1, 3, 16, 4096, B, B + 1}) {
    SCOPED_TRACE(step);
    CountingStream s(data);
    TBufferedStream b(s);
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(step);
    int32_t n;
    while ((n = b.Read(buf.data(), step)) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
    EXPECT_EQ(out, data);
    EXPECT_EQ(s.Reads, 4);
    EXPECT_EQ(b.Position(), static_cast<int64_t>(data.size()));
  }
}

// After a read of exactly B bytes the buffer moves to block 1 and holds nothing until the next
// read loads it.
TEST(BufferedStream, ReadEndingOnBlockEdgeEmptiesTheBuffer) {
  CountingStream s(Pattern(2 * B));
  TBufferedStream b(s);
  std::vector<uint8_t> buf(B);
  ASSERT_EQ(b.Read(buf.data(), B), B);
  EXPECT_EQ(b.BufferStart(), B);
  EXPECT_EQ(b.BytesInBuffer(), 0);
}

// A write that fills a whole block goes to the stream at once: the buffer is empty and clean, and
// its start moves to B.
TEST(BufferedStream, FullBlockWriteFlushesAtOnce) {
  CountingStream s;
  TBufferedStream b(s);
  const auto data = Pattern(B);
  ASSERT_EQ(b.Write(data.data(), B), B);
  EXPECT_EQ(b.BytesInBuffer(), 0);
  EXPECT_EQ(b.BufferStart(), B);
  EXPECT_EQ(b.Size(), B);
  EXPECT_FALSE(b.Dirty());
  EXPECT_EQ(s.Data(), data);
}

// Two bytes overwritten inside a block that was already written back keep the rest of that block
// intact. The inner scope's end writes back the change.
TEST(BufferedStream, OverwriteInsideFlushedBlockKeepsTheRestOfIt) {
  const auto data = Pattern(B + 100);
  CountingStream s;
  {
    TBufferedStream b(s);
    ASSERT_EQ(b.Write(data.data(), static_cast<int32_t>(data.size())), B + 100);
    b.Seek(10, 0);
    const uint8_t two[2] = {0xAA, 0xBB};
    b.Write(two, 2);
    EXPECT_EQ(b.Size(), B + 100);
  }
  auto expected = data;
  expected[10] = 0xAA;
  expected[11] = 0xBB;
  EXPECT_EQ(s.Data(), expected);
  EXPECT_EQ(s.Position(), 12);  // left at the logical position
}

// Origins 0, 1 and 2 count from the beginning, the current position and the end. Origin 3 throws
// EStreamError with its own text.
TEST(BufferedStream, SeekOriginsAndBadOrigin) {
  CountingStream s(Pattern(100));
  TBufferedStream b(s);
  EXPECT_EQ(b.Seek(-10, 2), 90);
  EXPECT_EQ(b.Seek(5, 1), 95);
  EXPECT_EQ(b.Seek(7, 0), 7);
  try {
    b.Seek(0, 3);
    FAIL() << "no exception";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "TBufferedStream.Seek: invalid origin");
  }
}

// A read past the end returns 0. A write at B+5 makes the size B+6, and the bytes between the old
// end (3) and the write are zero.
TEST(BufferedStream, SeekPastEndReadsNothingAndWriteFillsTheGapWithZeros) {
  CountingStream s(std::vector<uint8_t>{1, 2, 3});
  {
    TBufferedStream b(s);
    uint8_t buf[4];
    b.Seek(B + 5, 0);
    EXPECT_EQ(b.Read(buf, 4), 0);
    const uint8_t v = 9;
    b.Write(&v, 1);
    EXPECT_EQ(b.Size(), B + 6);
  }
  ASSERT_EQ(s.Size(), B + 6);
  const auto& d = s.Data();
  EXPECT_EQ(d[2], 3);
  EXPECT_TRUE(std::all_of(d.begin() + 3, d.end() - 1, [](uint8_t c) { return c == 0; }));
  EXPECT_EQ(d.back(), 9);
}

// Writing a long run in odd pieces then reading it back through a fresh
// buffer gives the same bytes, also across several blocks.
TEST(BufferedStream, WriteThenReadBackInOddPieces) {
  // Piece sizes follow piece*3%20011+1 (1, 4, 13, 40, 121, ...), so writes both smaller and larger
  // than a block cross edges at varied offsets.
  const auto data = Pattern(5 * B + 777);
  CountingStream s;
  {
    TBufferedStream b(s);
    size_t pos = 0;
    for (int32_t piece = 1; pos < data.size(); piece = piece * 3 % 20011 + 1) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(piece, data.size() - pos));
      ASSERT_EQ(b.Write(data.data() + pos, n), n);
      pos += n;
    }
  }
  EXPECT_EQ(s.Data(), data);
  // Rewinds the counting stream so the new buffer reads from 0.
  s.Seek(0, smFromBeginning);
  TBufferedStream r(s);
  std::vector<uint8_t> back(data.size());
  EXPECT_EQ(r.Read(back.data(), static_cast<int32_t>(back.size())),
            static_cast<int32_t>(data.size()));
  EXPECT_EQ(back, data);
}

// A stream that refuses to move or to take bytes makes the block transfers
// fail with their own texts.
class BrokenStream : public TStream {
 public:
  // Switched on after the buffer is built, so construction still sees a working stream.
  bool SeekFails = false;
  // Read and Write always report 0 bytes moved, so any block transfer fails.
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Reports a size of 50 to seeks from the end.
  int64_t Seek(int64_t offset, TSeekMode origin) override {
    if (SeekFails) return -1;
    return origin == smFromEnd ? 50 + offset : offset;
  }
};

TEST(BufferedStream, TransferFailuresRaiseTheirTexts) {
  struct Case {
    bool seekFails;
    bool write;
    const char* text;
  };
  const Case cases[] = {
      {false, false, "TBufferedStream.ReadBuffer: read failed"},
      {true, false, "TBufferedStream.ReadBuffer: seek failed"},
      {false, true, "TBufferedStream.WriteBuffer: write failed"},
      {true, true, "TBufferedStream.WriteBuffer: seek failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BrokenStream s;
    TBufferedStream b(s);  // size 50, taken before the seeks break
    s.SeekFails = c.seekFails;
    uint8_t buf[4] = {};
    try {
      if (c.write) {
        b.Seek(B + 1, 0);  // a new block past the data: no load before writing
        b.Write(buf, 4);
        // Commit forces the write-back, which is where the failure is raised.
        b.Commit();
      } else {
        // A read at position 0 loads block 0 from the stream that returns nothing.
        b.Read(buf, 4);
      }
      FAIL() << "no exception";
    } catch (const EStreamError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

}  // namespace
