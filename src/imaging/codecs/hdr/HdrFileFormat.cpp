// The Radiance HDR codec's identity, signature test and writer. Pixels go
// out as RGBE (the largest component's exponent shared), each scanline of
// 8 to 32767 pixels run-length coded component by component.
#include "imaging/codecs/hdr/HdrFileFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs/InputBytes.h"
#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

constexpr int32_t MinRleWidth = 8, MaxRleWidth = 32767;
// A run shorter than this is cheaper as part of a literal.
constexpr int32_t MinRun = 4;
constexpr int32_t MaxCount = 127;

void ToRgbe(float r, float g, float b, uint8_t* out) {
  auto clean = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
  r = clean(r);
  g = clean(g);
  b = clean(b);
  const float v = std::max({r, g, b});
  if (v < 1e-32f) {
    std::memset(out, 0, 4);
    return;
  }
  int e = 0;
  const float scale = std::frexp(v, &e) * 256.0f / v;
  if (e > 127) {  // beyond what one byte can hold: the largest value
    std::memset(out, 255, 4);
    return;
  }
  out[0] = static_cast<uint8_t>(std::min(r * scale, 255.0f));
  out[1] = static_cast<uint8_t>(std::min(g * scale, 255.0f));
  out[2] = static_cast<uint8_t>(std::min(b * scale, 255.0f));
  out[3] = static_cast<uint8_t>(e + 128);
}

// One component of a scanline (every fourth byte) as runs and literals.
void EncodeComponent(const uint8_t* line, int32_t width, std::vector<uint8_t>& out) {
  auto at = [line](int32_t x) { return line[x * 4]; };
  int32_t x = 0;
  while (x < width) {
    int32_t run = 1;
    while (x + run < width && run < MaxCount && at(x + run) == at(x)) ++run;
    if (run >= MinRun) {
      out.push_back(static_cast<uint8_t>(128 + run));
      out.push_back(at(x));
      x += run;
      continue;
    }
    // A literal up to where a run worth coding begins.
    int32_t n = 0;
    while (x + n < width && n < MaxCount) {
      int32_t ahead = 1;
      while (x + n + ahead < width && ahead < MinRun && at(x + n + ahead) == at(x + n)) ++ahead;
      if (ahead >= MinRun) break;
      ++n;
    }
    out.push_back(static_cast<uint8_t>(n));
    for (int32_t i = 0; i < n; ++i) out.push_back(at(x + i));
    x += n;
  }
}

}  // namespace

void THdrFileFormat::InitFormat() {
  FName = "Radiance HDR/RGBE";
  FFeatures = {ffLoad, ffSave};
  FSupportedFormats.reset();
  FSupportedFormats.set(fmtR32G32B32F);
  SetMasks("*.hdr");
}

bool THdrFileFormat::TestFormat(TSource& source) {
  const std::vector<uint8_t> head = codec_bytes::Peek(source, 11);
  const std::string text(head.begin(), head.end());
  return text.rfind("#?RADIANCE\n", 0) == 0 || text.rfind("#?RGBE\n", 0) == 0;
}

void THdrFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo&) {
  ConvertImageFormat(image, fmtR32G32B32F);
}

bool THdrFileFormat::WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions&,
                                 const TMetadata&) {
  const TImageData& image = *images.front();

  const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " +
                             std::to_string(image.Height) + " +X " + std::to_string(image.Width) +
                             "\n";
  codec_bytes::WriteAll(target, header.data(), static_cast<int64_t>(header.size()));
  const int32_t w = image.Width;
  const bool rle = w >= MinRleWidth && w <= MaxRleWidth;
  std::vector<uint8_t> line(static_cast<size_t>(w) * 4), out;
  for (int32_t y = 0; y < image.Height; ++y) {
    const float* row = reinterpret_cast<const float*>(image.Bits()) + int64_t{y} * w * 3;
    for (int32_t x = 0; x < w; ++x) {
      const float* px = row + int64_t{x} * 3;  // B, G, R
      ToRgbe(px[2], px[1], px[0], line.data() + x * 4);
    }
    out.clear();
    if (rle) {
      out.insert(out.end(), {2, 2, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w & 0xFF)});
      for (int32_t c = 0; c < 4; ++c) EncodeComponent(line.data() + c, w, out);
    } else {
      out = line;
    }
    codec_bytes::WriteAll(target, out);
  }
  return true;
}

void RegisterHdrFileFormat() {
  RegisterFileFormatClass<THdrFileFormat>();
}

}  // namespace imaging
