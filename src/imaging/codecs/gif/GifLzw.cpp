// LZW coding of GIF image data: the decoder with its safety limits, the
// hashing encoder, and the interlaced row order both of them follow.
#include "imaging/codecs/gif/GifLzw.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/Errors.h"

namespace imaging {

namespace {

// Codes are at most 12 bits wide, so a dictionary never holds more entries.
constexpr int32_t MaxLzwCodes = 4096;
// No decoded string can be longer than the dictionary; a longer prefix chain
// means a corrupt (cyclic) table.
constexpr int32_t MaxLzwStringLength = 4096;

[[noreturn]] void RaiseLzwError() {
  RaiseImageError("Error when decoding GIF LZW data");
}

// Places decoded strings into the image, row by row or in interlaced order,
// copying whole runs within a row at once.
class TPixelSink {
 public:
  TPixelSink(uint8_t* pixels, int32_t width, int32_t height, bool interlaced)
      : FPixels(pixels), FWidth(width), FHeight(height), FInterlaced(interlaced) {}

  bool Done() const { return FWidth <= 0 || FRow >= FHeight; }

  void Put(const uint8_t* src, int32_t count) {
    while (count > 0 && !Done()) {
      const int32_t n = std::min(count, FWidth - FX);
      std::memcpy(FPixels + static_cast<size_t>(FRow) * FWidth + FX, src, n);
      src += n;
      count -= n;
      FX += n;
      if (FX == FWidth) {
        FX = 0;
        FRow = FInterlaced ? GifNextInterlacedRow(FRow, FHeight, FPass) : FRow + 1;
      }
    }
  }

 private:
  uint8_t* FPixels;
  int32_t FWidth, FHeight;
  bool FInterlaced;
  int32_t FX = 0, FRow = 0, FPass = 0;
};

// Reads codes least significant bit first from the joined sub-block bytes.
class TCodeReader {
 public:
  TCodeReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

  bool Read(int32_t codeSize, int32_t& code) {
    while (FBitCount < codeSize) {
      if (FPos >= FSize) return false;
      FBits |= static_cast<uint32_t>(FData[FPos++]) << FBitCount;
      FBitCount += 8;
    }
    code = static_cast<int32_t>(FBits & ((1u << codeSize) - 1));
    FBits >>= codeSize;
    FBitCount -= codeSize;
    return true;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  uint32_t FBits = 0;
  int32_t FBitCount = 0;
};

// Packs codes least significant bit first into sub-blocks of 255 bytes.
class TCodeWriter {
 public:
  explicit TCodeWriter(std::vector<uint8_t>& out) : FOut(out) {}

  void Put(int32_t code, int32_t codeSize) {
    FBits |= static_cast<uint32_t>(code) << FBitCount;
    FBitCount += codeSize;
    while (FBitCount >= 8) {
      FBlock[FBlockLen++] = static_cast<uint8_t>(FBits);
      FBits >>= 8;
      FBitCount -= 8;
      if (FBlockLen == MaxSubBlock) WriteBlock();
    }
  }

  // Writes the last partial byte and block, then the zero-length terminator.
  void Flush() {
    if (FBitCount > 0) FBlock[FBlockLen++] = static_cast<uint8_t>(FBits);
    FBits = 0;
    FBitCount = 0;
    if (FBlockLen > 0) WriteBlock();
    FOut.push_back(0);
  }

 private:
  static constexpr int32_t MaxSubBlock = 255;  // a sub-block length is one byte

  void WriteBlock() {
    FOut.push_back(static_cast<uint8_t>(FBlockLen));
    FOut.insert(FOut.end(), FBlock, FBlock + FBlockLen);
    FBlockLen = 0;
  }

  std::vector<uint8_t>& FOut;
  uint32_t FBits = 0;
  int32_t FBitCount = 0;
  uint8_t FBlock[MaxSubBlock] = {};
  int32_t FBlockLen = 0;
};

}  // namespace

int32_t GifNextInterlacedRow(int32_t row, int32_t height, int32_t& pass) {
  static constexpr int32_t Step[4] = {8, 8, 4, 2};
  static constexpr int32_t Start[4] = {0, 4, 2, 1};
  if (pass < 0 || pass > 3) return height;
  row += Step[pass];
  // A pass that runs out moves to the next one whose first row exists; pass 3
  // running out leaves the row past the height, which ends the image.
  while (row >= height && pass < 3) {
    ++pass;
    row = Start[pass];
  }
  return row;
}

// The decoder keeps, per code, its prefix code and last byte; a string is
// rebuilt by following prefixes back to a single byte, filling a buffer from
// its end so that it comes out in order. Entries are added one code behind
// the encoder, and the code width grows when the next free code reaches the
// current limit, up to 12 bits; a full table takes no more entries until a
// clear code arrives.
void GifLzwDecode(const uint8_t* data, size_t size, int32_t width, int32_t height, bool interlaced,
                  uint8_t* pixels) {
  if (size == 0) RaiseLzwError();
  const int32_t minCodeSize = data[0];
  if (minCodeSize < 2 || minCodeSize > 9) RaiseLzwError();

  const int32_t clearCode = 1 << minCodeSize;
  const int32_t endCode = clearCode + 1;
  const uint8_t charMask = static_cast<uint8_t>(clearCode - 1);

  std::vector<uint16_t> prefix(MaxLzwCodes, 0);
  std::vector<uint8_t> suffix(MaxLzwCodes, 0);
  for (int32_t i = 0; i < clearCode && i < MaxLzwCodes; ++i) suffix[i] = static_cast<uint8_t>(i);
  uint8_t stack[MaxLzwStringLength + 1];

  int32_t codeSize = minCodeSize + 1;
  int32_t limit = 1 << codeSize;
  int32_t next = clearCode + 2;
  bool tableFull = false;
  int32_t previous = -1;  // none yet: a stream may start without a clear code
  uint8_t firstChar = 0;

  TPixelSink sink(pixels, width, height, interlaced);
  TCodeReader reader(data + 1, size - 1);
  int32_t code;
  if (!reader.Read(codeSize, code)) return;

  while (code != endCode && !sink.Done()) {
    if (code == clearCode) {
      codeSize = minCodeSize + 1;
      limit = 1 << codeSize;
      next = clearCode + 2;
      tableFull = false;
      // Repeated clear codes are one clear; a clear before the end code ends
      // the data without a spurious pixel.
      do {
        if (!reader.Read(codeSize, code)) return;
      } while (code == clearCode);
      if (code == endCode) break;
      firstChar = static_cast<uint8_t>(code) & charMask;
      sink.Put(&firstChar, 1);
      previous = firstChar;
    } else {
      int32_t top = MaxLzwStringLength + 1;
      int32_t c = code;
      // A code past the next free one can only mean that one (the lenient reading).
      const int32_t current = std::min(code, next);
      if (c >= next) {
        // The string about to be defined: the previous one plus its own first byte.
        if (previous < 0) RaiseLzwError();
        stack[--top] = firstChar;
        c = previous;
      }
      while (c >= clearCode) {
        if (top <= 1) RaiseLzwError();
        stack[--top] = suffix[c];
        c = prefix[c];
      }
      stack[--top] = static_cast<uint8_t>(c);
      firstChar = static_cast<uint8_t>(c);
      sink.Put(stack + top, MaxLzwStringLength + 1 - top);

      if (previous >= 0 && !tableFull) {
        prefix[next] = static_cast<uint16_t>(previous);
        suffix[next] = firstChar;
        ++next;
        if (next >= limit) {
          if (codeSize > 11) {
            tableFull = true;
          } else {
            ++codeSize;
            limit <<= 1;
          }
        }
      }
      previous = current;
    }
    if (!reader.Read(codeSize, code)) return;
  }
}

// The encoder finds "current string + next pixel" in a hash table of 17777
// slots (a prime a little over four times the 4096 codes, which keeps probe
// runs short) with linear probing. The slot of a string is derived from the
// slot of its prefix, its new pixel and its length, so it never needs the
// whole string. The dictionary restarts with a clear code once code 4094 is
// assigned, one short of the 12-bit ceiling, so no code ever needs 13 bits.
void GifLzwEncode(const uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                  bool interlaced, std::vector<uint8_t>& out) {
  constexpr int32_t HashSlots = 17777;
  constexpr int32_t LastCodeBeforeClear = 4094;
  constexpr int32_t EmptySlot = -1;

  bitsPerPixel = std::clamp(bitsPerPixel, 1, 8);
  const int32_t minCodeSize = std::max(bitsPerPixel, 2);
  const int32_t clearCode = 1 << minCodeSize;
  const int32_t endCode = clearCode + 1;
  const int32_t pixelMask = (1 << bitsPerPixel) - 1;
  out.push_back(static_cast<uint8_t>(minCodeSize));
  // At worst every pixel costs a 12-bit code, plus one length byte per 255
  // bytes: reserving that keeps a large image from being copied as it grows.
  const size_t pixelCount = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  out.reserve(out.size() + pixelCount * 3 / 2 + pixelCount / 170 + 16);

  // Each slot holds its string as (prefix code << 8 | last pixel) beside the
  // string's code, so that a probe touches no other memory.
  std::vector<int32_t> slotKeys(HashSlots, EmptySlot);
  std::vector<int16_t> slotCodes(HashSlots, 0);
  int32_t lastCode = endCode;
  int32_t codeSize = minCodeSize + 1;
  int32_t limit = 1 << codeSize;

  TCodeWriter writer(out);
  writer.Put(clearCode, codeSize);

  int32_t n = 0;   // length of the current string
  int32_t w = 0;   // code of the current string
  uint32_t h = 0;  // slot where its continuations are probed
  int32_t pass = 0;
  for (int32_t row = 0; width > 0 && row < height;
       row = interlaced ? GifNextInterlacedRow(row, height, pass) : row + 1) {
    const uint8_t* line = pixels + static_cast<size_t>(row) * width;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t p = line[x] & pixelMask;
      if (n == 0) {
        w = p;
        h = static_cast<uint32_t>(p + 3) * 301;
        n = 1;
        continue;
      }
      ++n;
      // Strings are at most 4096 long and h below 77658 here, so the
      // product stays within 32 bits.
      h = (static_cast<uint32_t>(p + n + 4) * h) % HashSlots;
      int32_t slot = static_cast<int32_t>(h);
      const int32_t key = (w << 8) | p;
      bool found = false;
      while (slotKeys[slot] != EmptySlot) {
        if (slotKeys[slot] == key) {
          w = slotCodes[slot];
          found = true;
          break;
        }
        if (++slot == HashSlots) slot = 0;
      }
      if (found) continue;

      writer.Put(w, codeSize);
      ++lastCode;
      slotKeys[slot] = key;
      slotCodes[slot] = static_cast<int16_t>(lastCode);
      w = p;
      h = static_cast<uint32_t>(p + 3) * 301;
      n = 1;
      if (lastCode >= limit) {
        limit <<= 1;
        ++codeSize;
      } else if (lastCode >= LastCodeBeforeClear) {
        writer.Put(w, codeSize);
        writer.Put(clearCode, codeSize);
        n = 0;
        lastCode = endCode;
        codeSize = minCodeSize + 1;
        limit = 1 << codeSize;
        std::fill(slotKeys.begin(), slotKeys.end(), EmptySlot);
      }
    }
  }
  // A string is pending unless the image is empty or the last pixel has just
  // been written before a clear.
  if (n > 0) writer.Put(w, codeSize);
  writer.Put(endCode, codeSize);
  writer.Flush();
}

}  // namespace imaging
