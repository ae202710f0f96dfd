// LZW coding of GIF image data: the encoder's exact code stream, round trips
// through our decoder, the decoder's limits, and the interlaced row order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/codecs/gif/GifLzw.h"
#include "imaging/core/Errors.h"

namespace imaging {
namespace {

// Joins the sub-blocks that follow the code size byte; checks their framing.
std::vector<uint8_t> JoinSubBlocks(const std::vector<uint8_t>& encoded,
                                   size_t* blockCount = nullptr, size_t* fullBlocks = nullptr) {
  // The joined result starts with the code size byte, then each sub-block is read as a length byte
  // and that many data bytes until a zero length. at() throws on empty input or a missing
  // terminator instead of reading past the end.
  std::vector<uint8_t> joined{encoded.at(0)};
  size_t pos = 1, blocks = 0, full = 0;
  while (true) {
    const size_t len = encoded.at(pos++);
    if (len == 0) break;
    EXPECT_LE(pos + len, encoded.size());
    joined.insert(joined.end(), encoded.begin() + pos, encoded.begin() + pos + len);
    pos += len;
    ++blocks;
    // Blocks of exactly 255 bytes are counted apart so a caller can check that the encoder fills
    // every block before starting a new one.
    if (len == 255) ++full;
  }
  // The zero-length block has to be the last byte of the encoded data.
  EXPECT_EQ(pos, encoded.size()) << "bytes after the terminating sub-block";
  if (blockCount) *blockCount = blocks;
  if (fullBlocks) *fullBlocks = full;
  return joined;
}

// Reads the codes of a joined stream the way any GIF decoder sizes them,
// independently of the decoder under test.
std::vector<int> TraceCodes(const std::vector<uint8_t>& joined) {
  // For m = 8: clear is 256, end is 257, the first free code is 258, and codes start 9 bits wide.
  const int m = joined.at(0), clear = 1 << m, end = clear + 1;
  int size = m + 1, next = clear + 2;
  bool afterClear = true;
  std::vector<int> codes;
  uint32_t bits = 0;
  int count = 0;
  size_t pos = 1;
  while (true) {
    // Bytes are added above the bits still pending, so codes come out least significant bit first.
    while (count < size && pos < joined.size()) {
      bits |= uint32_t(joined[pos++]) << count;
      count += 8;
    }
    // Running out of bits stops the trace quietly, so a stream with no end code still returns the
    // codes read so far.
    if (count < size) break;
    const int code = bits & ((1u << size) - 1);
    bits >>= size;
    count -= size;
    codes.push_back(code);
    if (code == end) break;
    if (code == clear) {
      size = m + 1;
      next = clear + 2;
      afterClear = true;
      continue;
    }
    // The code right after a clear defines no entry, so next only advances from the second code
    // on. The width grows when next reaches 1 << size, for example to 10 bits at 512 when m = 8.
    // It never passes 12 bits, and next stops at 4096.
    if (!afterClear && next < 4096) {
      ++next;
      if (next == (1 << size) && size < 12) ++size;
    }
    afterClear = false;
  }
  return codes;
}

// Packs (code, width) pairs least significant bit first behind a code size byte.
std::vector<uint8_t> PackCodes(int minCodeSize, const std::vector<std::pair<int, int>>& codes) {
  // Each code is placed above the bits still pending, and whole bytes are flushed from the bottom.
  // A partly filled last byte is padded with zero bits. For example, PackCodes(2, {{4, 3}, {1,
  // 3}}) gives {2, 12}, because 4 | 1 << 3 = 12. The output has no sub-block framing, which
  // matches what Decode takes.
  std::vector<uint8_t> out{uint8_t(minCodeSize)};
  uint32_t bits = 0;
  int count = 0;
  for (auto [code, size] : codes) {
    bits |= uint32_t(code) << count;
    count += size;
    while (count >= 8) {
      out.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) out.push_back(uint8_t(bits));
  return out;
}

// The pixel buffer starts zeroed, so pixels the decoder never writes read back as 0, which
// DataEndsEarly relies on.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& joined, int width, int height,
                            bool interlaced = false) {
  std::vector<uint8_t> pixels(size_t(width) * height, 0);
  GifLzwDecode(joined.data(), joined.size(), width, height, interlaced, pixels.data());
  return pixels;
}

TEST(GifLzwEncode, FourEqualPixelsGiveTheKnownCodes) {
  const std::vector<uint8_t> pixels(4, 5);
  std::vector<uint8_t> encoded;
  GifLzwEncode(pixels.data(), 2, 2, 8, false, encoded);
  ASSERT_EQ(encoded[0], 8);
  const std::vector<uint8_t> joined = JoinSubBlocks(encoded);
  EXPECT_EQ(joined.size(), 1u + 6u);  // five 9-bit codes in six bytes
  // The four 5s split as "5", then 258 for the "5 5" added after the first code, then the last
  // "5". Adding "5 5 5" as 259 keeps the width at 9 bits.
  EXPECT_EQ(TraceCodes(joined), (std::vector<int>{256, 5, 258, 5, 257}));
}

// Pattern picks how pixels are generated, and Bits masks them to that depth before encoding.
struct TRoundTripCase {
  const char* Name;
  int Width, Height, Bits;
  bool Interlaced;
  int Pattern;  // 0 noise, 1 constant, 2 diagonal ramp, 3 few-colour noise
};

void PrintTo(const TRoundTripCase& c, std::ostream* os) {
  *os << c.Name;
}

class GifLzwRoundTrip : public testing::TestWithParam<TRoundTripCase> {};

TEST_P(GifLzwRoundTrip, DecodesToTheSamePixels) {
  const TRoundTripCase& c = GetParam();
  // The seed comes from the image size, so each case gets its own repeatable noise.
  std::mt19937 rng(c.Width * 131 + c.Height);
  std::vector<uint8_t> pixels(size_t(c.Width) * c.Height);
  for (int y = 0; y < c.Height; ++y)
    for (int x = 0; x < c.Width; ++x) {
      uint8_t v = 0;
      switch (c.Pattern) {
        case 0:
          v = uint8_t(rng());
          break;
        case 1:
          v = 7;
          break;
        case 2:
          v = uint8_t(x + y);
          break;
        case 3:
          // About two thirds of the pixels are 1 and the rest are random in 0..3. This gives long
          // repeats with breaks at random places.
          v = uint8_t(rng() % 3 == 0 ? rng() % 4 : 1);
          break;
      }
      // Masking keeps values within Bits: with 4 bits, 0xAB becomes 0x0B, and with 1 bit only 0
      // and 1 remain.
      pixels[size_t(y) * c.Width + x] = uint8_t(v & ((1 << c.Bits) - 1));
    }
  std::vector<uint8_t> encoded;
  GifLzwEncode(pixels.data(), c.Width, c.Height, c.Bits, c.Interlaced, encoded);
  // The code size byte is never below 2, so the OneBit case expects 2 and not 1.
  EXPECT_EQ(encoded[0], std::max(c.Bits, 2));
  const std::vector<uint8_t> joined = JoinSubBlocks(encoded);
  // With Interlaced set, the encoder stores rows in pass order and the decoder has to put them
  // back, so pixels in display order must come back unchanged.
  EXPECT_EQ(Decode(joined, c.Width, c.Height, c.Interlaced), pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifLzwRoundTrip,
    testing::Values(TRoundTripCase{"OnePixel", 1, 1, 8, false, 0},
                    TRoundTripCase{"Column", 1, 37, 8, false, 2},
                    TRoundTripCase{"ConstantLarge", 640, 480, 8, false, 1},
                    TRoundTripCase{"Ramp", 300, 200, 8, false, 2},
                    TRoundTripCase{"NoiseWithManyClears", 257, 311, 8, false, 0},
                    TRoundTripCase{"NoiseInterlaced", 61, 29, 8, true, 0},
                    TRoundTripCase{"OneBit", 97, 41, 1, false, 0},
                    TRoundTripCase{"TwoBitsFewColours", 400, 150, 2, false, 3},
                    TRoundTripCase{"FourBits", 123, 77, 4, true, 0}),
    [](const testing::TestParamInfo<TRoundTripCase>& tc) { return tc.param.Name; });

TEST(GifLzwEncode, NoisyImageRestartsTheDictionaryBeforeThirteenBits) {
  std::mt19937 rng(7);
  std::vector<uint8_t> pixels(300 * 300);
  for (auto& p : pixels) p = uint8_t(rng());
  std::vector<uint8_t> encoded;
  GifLzwEncode(pixels.data(), 300, 300, 8, false, encoded);
  size_t blocks = 0, full = 0;
  const std::vector<uint8_t> joined = JoinSubBlocks(encoded, &blocks, &full);
  // This requires the encoder to fill sub-blocks greedily, with only the final one allowed to be
  // short.
  EXPECT_GE(full, blocks - 1) << "every sub-block but the last holds 255 bytes";
  const std::vector<int> codes = TraceCodes(joined);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 256);
  EXPECT_EQ(codes.back(), 257);
  // longestRun is the largest number of non-clear codes between two clears (or after the last
  // one), so it shows how full the dictionary gets.
  int clears = 0, sinceClear = 0, longestRun = 0;
  for (int code : codes) {
    if (code == 256) {
      ++clears;
      sinceClear = 0;
    } else {
      longestRun = std::max(longestRun, ++sinceClear);
    }
  }
  // The leading clear counts too, so at least three clears means the dictionary restarted at least
  // twice in this image.
  EXPECT_GE(clears, 3);
  // 4094 - 257 assigned codes, each emitted once, plus the prefix written before
  // the clear: never enough to need a 13th bit.
  EXPECT_EQ(longestRun, 4094 - 257 + 1);
  EXPECT_EQ(Decode(joined, 300, 300), pixels);
}

// The two code sizes lie outside the range the decoder must accept. In the last case, code 6 is
// the first free code at size 2, and it comes with no earlier code to build an entry from.
TEST(GifLzwDecode, InvalidStreamsRaiseTheDecodingError) {
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"code size 1", PackCodes(1, {{2, 2}, {1, 2}, {3, 2}})},
      {"code size 10", PackCodes(10, {{1024, 11}, {1, 11}, {1025, 11}})},
      {"first code refers to nothing", PackCodes(2, {{6, 3}, {5, 3}})},
  };
  // Each case must throw EImagingError with this exact message. A normal return is recorded as a
  // failure, and any other exception ends the test.
  for (const auto& [name, data] : cases) {
    std::vector<uint8_t> pixels(4, 0);
    try {
      GifLzwDecode(data.data(), data.size(), 2, 2, false, pixels.data());
      ADD_FAILURE() << name << ": no error";
    } catch (const EImagingError& e) {
      EXPECT_STREQ(e.what(), "Error when decoding GIF LZW data") << name;
    }
  }
}

// Each pair in Codes is a code and its bit width, packed by PackCodes. Expected is the whole pixel
// buffer, including zeros the decoder leaves unwritten.
struct TDecodeCase {
  const char* Name;
  int MinCodeSize;
  std::vector<std::pair<int, int>> Codes;
  int Width, Height;
  std::vector<uint8_t> Expected;
};

void PrintTo(const TDecodeCase& c, std::ostream* os) {
  *os << c.Name;
}

class GifLzwDecodeCases : public testing::TestWithParam<TDecodeCase> {};

TEST_P(GifLzwDecodeCases, GivesThePixels) {
  const TDecodeCase& c = GetParam();
  EXPECT_EQ(Decode(PackCodes(c.MinCodeSize, c.Codes), c.Width, c.Height), c.Expected);
}

// Code size 2: clear 4, end 5, first free code 6; codes start 3 bits wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifLzwDecodeCases,
    testing::Values(
        // 1, then 6 = "1 1" (the string about to be defined), then 6 again.
        TDecodeCase{"RepeatOfTheCodeBeingDefined",
                    2,
                    {{4, 3}, {1, 3}, {6, 3}, {6, 3}, {5, 4}},
                    5,
                    1,
                    {1, 1, 1, 1, 1}},
        TDecodeCase{"NoLeadingClear", 2, {{2, 3}, {3, 3}, {6, 3}, {5, 4}}, 4, 1, {2, 3, 2, 3}},
        TDecodeCase{
            "DoubleClearAddsNoPixel", 2, {{4, 3}, {4, 3}, {3, 3}, {1, 3}, {5, 3}}, 2, 1, {3, 1}},
        TDecodeCase{"DataEndsEarly", 2, {{4, 3}, {2, 3}, {3, 3}}, 3, 2, {2, 3, 0, 0, 0, 0}},
        TDecodeCase{
            "MissingEndCode", 2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {1, 4}}, 2, 2, {1, 2, 3, 1}},
        TDecodeCase{
            "ExtraPixelsAreDropped", 2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 3}}, 1, 2, {1, 2}},
        TDecodeCase{"ClearResetsTheCodeWidth",
                    2,
                    {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {4, 4}, {2, 3}, {5, 3}},
                    5,
                    1,
                    {0, 1, 2, 3, 2}}),
    [](const testing::TestParamInfo<TDecodeCase>& tc) { return tc.param.Name; });

// For height 9, pass one takes rows 0 and 8 (every 8th from 0), pass two takes row 4, pass three
// takes rows 2 and 6, and pass four takes the odd rows. Passes that start past the last row add
// nothing, as with height 3.
TEST(GifNextInterlacedRow, VisitsEveryRowOnceInPassOrder) {
  const std::vector<std::pair<int, std::vector<int>>> cases = {
      {1, {0}},
      {2, {0, 1}},
      {3, {0, 2, 1}},
      {4, {0, 2, 1, 3}},
      {5, {0, 4, 2, 1, 3}},
      {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
      {17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
  };
  for (const auto& [height, expected] : cases) {
    std::vector<int> rows;
    int pass = 0;
    // The size guard ends the loop if the function never returns a row at or past height, so a
    // fault shows up as a mismatch rather than a hang.
    for (int row = 0; row < height && rows.size() <= size_t(height);
         row = GifNextInterlacedRow(row, height, pass))
      rows.push_back(row);
    EXPECT_EQ(rows, expected) << "height " << height;
  }
}

TEST(GifLzwDecode, InterlacedRowsLandInPlace) {
  // Nine rows of one pixel whose value is the order in which they arrive.
  const std::vector<uint8_t> arrival{0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::pair<int, int>> codes{{16, 5}};
  for (uint8_t v : arrival) codes.push_back({v, 5});
  codes.push_back({17, 5});
  // Each code adds an entry, so widths grow at 32; nine codes stay at 5 bits.
  const std::vector<uint8_t> pixels = Decode(PackCodes(4, codes), 1, 9, true);
  // The k-th arriving row lands at the k-th row of the height-9 pass order 0, 8, 4, 2, 6, 1, 3, 5,
  // 7. So row 8 holds 1, row 4 holds 2, and row 1 holds 5.
  EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 5, 3, 6, 2, 7, 4, 8, 1}));
}

}  // namespace
}  // namespace imaging
