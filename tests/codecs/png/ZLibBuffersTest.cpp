// Whole-buffer deflate/inflate: round trips, the "zlib: " errors of broken
// streams and rejected parameters, and the cap on kept output.
#include <gtest/gtest.h>

#include <random>

#include "imaging/codecs/png/ZLibBuffers.h"

using namespace imaging;

namespace {

// The data is the same on every run. Compressible data is runs of 64 equal bytes (i/64 wraps at
// 256); otherwise it comes from mt19937 seeded with 7.
std::vector<uint8_t> SampleData(size_t size, bool compressible) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = compressible ? uint8_t(i / 64) : uint8_t(rng());
  return data;
}

// Covers empty and one-byte input, level 0 (stored, no compression) and level 9. The estimate
// values 0, 1 and exact size must all give the same output.
TEST(ZLibBuffers, RoundTripsAtEveryLevelAndEstimate) {
  for (bool compressible : {true, false}) {
    for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(300000)}) {
      std::vector<uint8_t> data = SampleData(size, compressible);
      for (int level : {0, 5, 9}) {
        std::vector<uint8_t> packed, unpacked;
        CompressBuffer(data.data(), int32_t(size), packed, level, 1);
        ASSERT_GE(packed.size(), 2u);
        // The low nibble of the first zlib header byte is the method, and 8 is deflate.
        EXPECT_EQ(packed[0] & 0x0F, 8) << "a zlib stream with deflate";
        for (int32_t estimate : {0, 1, int32_t(size)}) {
          DecompressBuffer(packed.data(), int32_t(packed.size()), estimate, unpacked);
          EXPECT_EQ(unpacked, data) << size << " " << level << " " << estimate;
        }
      }
    }
  }
}

TEST(ZLibBuffers, BrokenStreamsRaiseDecompressionErrors) {
  std::vector<uint8_t> data = SampleData(5000, false), packed, out;
  CompressBuffer(data.data(), int32_t(data.size()), packed, 5, 1);

  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    const char* message;
  };
  // Half the stream and a header whose method nibble is 0 fail in different ways: out of input
  // versus invalid data.
  std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
  std::vector<uint8_t> badHeader = packed;
  badHeader[0] = 0x00;
  // An empty input reports the same buffer error as a cut one.
  const Case cases[] = {
      {"empty", {}, "zlib: buffer error"},
      {"truncated", truncated, "zlib: buffer error"},
      {"bad header", badHeader, "zlib: data error"},
  };
  for (const Case& c : cases) {
    try {
      DecompressBuffer(c.input.data(), int32_t(c.input.size()), 0, out);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const EDecompressionError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
      EXPECT_STREQ(e.ClassName(), "EDecompressionError");
    }
  }
}

TEST(ZLibBuffers, RejectedStrategyRaisesCompressionError) {
  std::vector<uint8_t> data(100, 1), packed;
  try {
    // The last argument is the strategy, and zlib has no strategy 99. The catch also checks that
    // ECompressionError is an EException.
    CompressBuffer(data.data(), 100, packed, 5, 99);
    FAIL() << "strategy 99 accepted";
  } catch (const ECompressionError& e) {
    EXPECT_STREQ(e.what(), "zlib: stream error");
    EXPECT_NE(dynamic_cast<const EException*>(&e), nullptr);
  }
}

TEST(ZLibBuffers, KeepLimitDropsTheRestButStillChecksIt) {
  std::vector<uint8_t> data = SampleData(200000, true), packed, out;
  CompressBuffer(data.data(), int32_t(data.size()), packed, 5, 1);
  // Keeps only the first 1000 bytes, but the whole stream is still inflated, so the damage made
  // next is caught.
  DecompressBuffer(packed.data(), int32_t(packed.size()), 0, out, 1000);
  ASSERT_EQ(out.size(), 1000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));

  // Damage near the end: the kept prefix is fine, the stream is not.
  packed[packed.size() - 3] ^= 0xFF;
  EXPECT_THROW(DecompressBuffer(packed.data(), int32_t(packed.size()), 0, out, 1000),
               EDecompressionError);
}

TEST(ZLibBuffers, InflaterHandsOutTheStreamInPieces) {
  std::vector<uint8_t> data = SampleData(100000, true), packed;
  CompressBuffer(data.data(), int32_t(data.size()), packed, 5, 1);
  // Piece sizes of one byte, an odd size and more than the whole output. Read returns 0 once the
  // stream is used up.
  for (size_t piece : {size_t(1), size_t(777), size_t(200000)}) {
    TInflater inflater(packed.data(), int32_t(packed.size()));
    std::vector<uint8_t> out, buf(piece);
    size_t got;
    while ((got = inflater.Read(buf.data(), piece)) > 0)
      out.insert(out.end(), buf.begin(), buf.begin() + long(got));
    EXPECT_EQ(out, data) << piece;
    inflater.Finish();
  }
  // Damage in the checksum at the end: the first rows read fine, Finish reports it.
  packed[packed.size() - 2] ^= 0xFF;
  TInflater inflater(packed.data(), int32_t(packed.size()));
  std::vector<uint8_t> head(1000);
  EXPECT_EQ(inflater.Read(head.data(), head.size()), head.size());
  try {
    // The trailing checksum is only verified here, after the data has been handed out.
    inflater.Finish();
    FAIL() << "damaged stream finished";
  } catch (const EDecompressionError& e) {
    EXPECT_STREQ(e.what(), "zlib: data error");
  }
}

}  // namespace
