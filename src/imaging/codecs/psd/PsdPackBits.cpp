// PackBits: a header byte n of 0 to 127 is followed by n + 1 literal bytes,
// one of -1 to -127 by one byte repeated 1 - n times; -128 is skipped.
#include "imaging/codecs/psd/PsdPackBits.h"

#include <cstring>

#include "imaging/core/Errors.h"

namespace imaging::psd {

namespace {
// Longest literal or run one header byte can describe.
constexpr int64_t MaxPacket = 128;
}  // namespace

void UnpackBitsRow(const uint8_t* src, int64_t srcBytes, uint8_t* dst, int64_t rowBytes) {
  int64_t in = 0, out = 0;
  while (out < rowBytes) {
    if (in >= srcBytes) RaiseImageError("PackBits row ends after %d of %d bytes.", {out, rowBytes});
    const int8_t n = static_cast<int8_t>(src[in++]);
    if (n == -128) continue;
    const int64_t count = n >= 0 ? n + 1 : 1 - n;
    if (count > rowBytes - out)
      RaiseImageError("PackBits packet of %d bytes runs past the row of %d bytes.",
                      {count, rowBytes});
    if (n >= 0) {
      if (count > srcBytes - in)
        RaiseImageError("PackBits literal of %d bytes is cut off.", {count});
      std::memcpy(dst + out, src + in, static_cast<size_t>(count));
      in += count;
    } else {
      if (in >= srcBytes) RaiseImageError("PackBits run is cut off.");
      std::memset(dst + out, src[in++], static_cast<size_t>(count));
    }
    out += count;
  }
}

void PackBitsRow(const uint8_t* src, int64_t count, std::vector<uint8_t>& out) {
  int64_t x = 0;
  while (x < count) {
    int64_t run = 1;
    while (run < MaxPacket && x + run < count && src[x + run] == src[x]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(1 - run));
      out.push_back(src[x]);
      x += run;
      continue;
    }
    // A literal stops where a run of three begins.
    int64_t n = 0;
    while (n < MaxPacket && x + n < count &&
           !(x + n + 2 < count && src[x + n] == src[x + n + 1] && src[x + n] == src[x + n + 2]))
      ++n;
    if (n == 0) n = 1;
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), src + x, src + x + n);
    x += n;
  }
}

}  // namespace imaging::psd
