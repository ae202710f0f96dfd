// Whole-input reading and bounded byte cursors shared by the small codecs
// (Targa, PCX, PSD, XPM, Radiance HDR): the input is read once, then parsed
// from memory, so that every count taken from a header is checked against
// the bytes that are really there before it sizes anything.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/io/IO.h"

namespace imaging::codec_bytes {

// Reads from the current position to the end of the input.
inline std::vector<uint8_t> ReadRest(TSource& source) {
  const int64_t left = source.Size() - source.Tell();
  if (left > MaxImageDataSize)
    RaiseImageError("Input of %d bytes is too large.", {static_cast<int64_t>(left)});
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(left, 0)));
  const int32_t got = data.empty() ? 0 : source.Read(data.data(), static_cast<int32_t>(left));
  data.resize(static_cast<size_t>(std::max(got, 0)));
  return data;
}

// Reads up to count bytes at the current position and puts the position back.
inline std::vector<uint8_t> Peek(TSource& source, int32_t count) {
  std::vector<uint8_t> data(static_cast<size_t>(count));
  const int32_t got = source.Peek(data.data(), count);
  data.resize(static_cast<size_t>(std::max(got, 0)));
  return data;
}

inline void WriteAll(TTarget& target, const void* data, int64_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    if (target.Write(p, chunk) != chunk)
      RaiseImageError("Cannot write %d bytes of image data.", {int64_t{chunk}});
    p += chunk;
    count -= chunk;
  }
}

inline void WriteAll(TTarget& target, const std::vector<uint8_t>& bytes) {
  WriteAll(target, bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A read position over a byte block; every read is checked and an overrun
// raises naming what was being read.
class TByteCursor {
 public:
  TByteCursor(const uint8_t* data, int64_t size) : FData(data), FSize(size) {}
  explicit TByteCursor(const std::vector<uint8_t>& data)
      : FData(data.data()), FSize(static_cast<int64_t>(data.size())) {}

  int64_t Position() const { return FPos; }
  int64_t Size() const { return FSize; }
  int64_t Left() const { return FSize - FPos; }
  const uint8_t* Here() const { return FData + FPos; }

  // Raises unless count more bytes are present.
  void Need(int64_t count, const char* what) const {
    if (count < 0 || count > Left())
      RaiseImageError("Unexpected end of file in the %s (%d of %d bytes present).",
                      {std::string(what), std::max<int64_t>(Left(), 0), count});
  }
  const uint8_t* Take(int64_t count, const char* what) {
    Need(count, what);
    const uint8_t* p = FData + FPos;
    FPos += count;
    return p;
  }
  void Skip(int64_t count, const char* what) { Take(count, what); }
  void Seek(int64_t position, const char* what) {
    if (position < 0 || position > FSize)
      RaiseImageError("The %s at offset %d lies outside the file (%d bytes).",
                      {std::string(what), position, FSize});
    FPos = position;
  }
  uint8_t U8(const char* what) { return *Take(1, what); }
  uint16_t U16LE(const char* what) {
    const uint8_t* p = Take(2, what);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  uint16_t U16BE(const char* what) {
    const uint8_t* p = Take(2, what);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  uint32_t U32BE(const char* what) {
    const uint8_t* p = Take(4, what);
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
  }
  uint64_t U64BE(const char* what) {
    const uint64_t hi = U32BE(what);
    return (hi << 32) | U32BE(what);
  }

 private:
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPos = 0;
};

// Refuses an image whose pixel block would not fit the layer's limit, before
// anything is allocated.
inline void CheckImageSize(TImageFormat format, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
    RaiseImageError("Invalid image size %d x %d.", {width, height});
  const int64_t bytes =
      PixelDataSize(format, static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (bytes <= 0 || bytes > MaxImageDataSize || width * height > MaxImageDataSize)
    RaiseImageError("Image of %d x %d pixels is too large.", {width, height});
}

inline void NewImageOrRaise(int32_t width, int32_t height, TImageFormat format, TImageData& image) {
  CheckImageSize(format, width, height);
  if (!NewImageData(width, height, format, image))
    RaiseImageError("Cannot create an image of %d x %d pixels.", {int64_t{width}, int64_t{height}});
}

}  // namespace imaging::codec_bytes
