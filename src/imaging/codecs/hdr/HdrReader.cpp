// Radiance HDR decoding. A text header (magic line, variables, a blank
// line) is followed by the resolution line and the scanlines. A scanline
// of 8 to 32767 pixels may be run-length coded: the marker 2, 2 and the
// width, then each of the four components (R, G, B, exponent) in turn as
// runs (a count above 128 repeats one byte count - 128 times) and literals.
// Otherwise pixels are flat, where a pixel 1, 1, 1, n repeats the one
// before it n times (shifted 8 bits further for each such pixel in a row).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs/InputBytes.h"
#include "imaging/codecs/hdr/HdrFileFormat.h"

namespace imaging {

namespace {

using codec_bytes::TByteCursor;

// Longest header we read: real ones are a few lines.
constexpr int64_t MaxHeaderBytes = 65536;
constexpr int32_t MinRleWidth = 8, MaxRleWidth = 32767;

std::string ReadLine(TByteCursor& in, const char* what) {
  std::string line;
  while (true) {
    if (in.Position() > MaxHeaderBytes)
      RaiseImageError("Header is longer than %d bytes.", {MaxHeaderBytes});
    const char c = static_cast<char>(in.U8(what));
    if (c == '\n') return line;
    line += c;
  }
}

struct TLayout {
  int32_t Width = 0, Height = 0;
  bool BottomUp = false, RightToLeft = false;
};

// "-Y h +X w" and its mirror images; the transposed orders are refused.
TLayout ParseResolution(const std::string& line) {
  char ys = 0, yc = 0, xs = 0, xc = 0;
  long long h = 0, w = 0;
  char tail = 0;
  if (std::sscanf(line.c_str(), " %c%c %lld %c%c %lld %c", &ys, &yc, &h, &xs, &xc, &w, &tail) !=
          6 ||
      (ys != '-' && ys != '+') || (xs != '-' && xs != '+') || (yc != 'Y' && yc != 'X'))
    RaiseImageError("Invalid resolution line \"%s\".", {line});
  if (yc != 'Y' || xc != 'X')
    RaiseImageError("Unsupported orientation \"%s\": only rows of X are read.", {line});
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
    RaiseImageError("Invalid image size %d x %d.",
                    {static_cast<int64_t>(w), static_cast<int64_t>(h)});
  TLayout l;
  l.Width = static_cast<int32_t>(w);
  l.Height = static_cast<int32_t>(h);
  l.BottomUp = ys == '+';
  l.RightToLeft = xs == '-';
  return l;
}

// One scanline of RGBE quads into line (width x 4 bytes).
void ReadScanline(TByteCursor& in, int32_t width, uint8_t* line) {
  if (width >= MinRleWidth && width <= MaxRleWidth && in.Left() >= 4 && in.Here()[0] == 2 &&
      in.Here()[1] == 2 && (in.Here()[2] & 0x80) == 0) {
    const uint8_t* marker = in.Take(4, "scanline");
    const int32_t declared = (marker[2] << 8) | marker[3];
    if (declared != width)
      RaiseImageError("Scanline of %d pixels in an image %d pixels wide.",
                      {int64_t{declared}, int64_t{width}});
    for (int32_t c = 0; c < 4; ++c) {
      int32_t x = 0;
      while (x < width) {
        int32_t count = in.U8("scanline");
        if (count > 128) {
          count -= 128;
          if (count > width - x)
            RaiseImageError("Run of %d bytes runs past the scanline.", {int64_t{count}});
          const uint8_t v = in.U8("scanline");
          for (int32_t i = 0; i < count; ++i) line[(x + i) * 4 + c] = v;
        } else {
          if (count == 0 || count > width - x)
            RaiseImageError("Literal of %d bytes does not fit the scanline.", {int64_t{count}});
          const uint8_t* p = in.Take(count, "scanline");
          for (int32_t i = 0; i < count; ++i) line[(x + i) * 4 + c] = p[i];
        }
        x += count;
      }
    }
    return;
  }
  int32_t x = 0, shift = 0;
  while (x < width) {
    const uint8_t* p = in.Take(4, "scanline");
    if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
      if (x == 0) RaiseImageError("Repeat pixel at the start of a scanline.");
      const int64_t count = static_cast<int64_t>(p[3]) << shift;
      if (shift > 16 || count > width - x)
        RaiseImageError("Repeat of %d pixels runs past the scanline.", {count});
      for (int64_t i = 0; i < count; ++i) std::memcpy(line + (x + i) * 4, line + (x - 1) * 4, 4);
      x += static_cast<int32_t>(count);
      shift += 8;
    } else {
      std::memcpy(line + x * 4, p, 4);
      ++x;
      shift = 0;
    }
  }
}

}  // namespace

bool THdrFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool, TMetadata&) {
  const std::vector<uint8_t> data = codec_bytes::ReadRest(source);
  TByteCursor in(data);
  const std::string magic = ReadLine(in, "header");
  if (magic != "#?RADIANCE" && magic != "#?RGBE") RaiseImageError("Missing Radiance signature.");
  while (true) {
    const std::string line = ReadLine(in, "header");
    if (line.empty()) break;
    if (line.rfind("FORMAT=", 0) == 0 && line != "FORMAT=32-bit_rle_rgbe")
      RaiseImageError("Unsupported pixel format \"%s\".", {line.substr(7)});
  }
  const TLayout l = ParseResolution(ReadLine(in, "resolution line"));
  codec_bytes::CheckImageSize(fmtR32G32B32F, l.Width, l.Height);
  // Every scanline takes at least one pixel's four bytes.
  if (int64_t{l.Height} * 4 > in.Left())
    RaiseImageError("Pixel data is truncated: %d bytes present, at least %d needed.",
                    {in.Left(), int64_t{l.Height} * 4});

  images.clear();
  images.resize(1);
  TImageData& image = images[0];
  codec_bytes::NewImageOrRaise(l.Width, l.Height, fmtR32G32B32F, image);
  std::vector<uint8_t> line(static_cast<size_t>(l.Width) * 4);
  for (int32_t r = 0; r < l.Height; ++r) {
    ReadScanline(in, l.Width, line.data());
    const int32_t y = l.BottomUp ? l.Height - 1 - r : r;
    float* row = reinterpret_cast<float*>(image.Bits()) + int64_t{y} * l.Width * 3;
    for (int32_t i = 0; i < l.Width; ++i) {
      const uint8_t* q = line.data() + i * 4;
      const int32_t x = l.RightToLeft ? l.Width - 1 - i : i;
      float* px = row + int64_t{x} * 3;  // B, G, R
      if (q[3] == 0) {
        px[0] = px[1] = px[2] = 0.0f;
        continue;
      }
      // Each component is the middle of its step: (m + 0.5) x 2^(e - 136).
      const float f = std::ldexp(1.0f, q[3] - 136);
      px[2] = (q[0] + 0.5f) * f;
      px[1] = (q[1] + 0.5f) * f;
      px[0] = (q[2] + 0.5f) * f;
    }
  }
  return true;
}

}  // namespace imaging
