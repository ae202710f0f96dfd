// The five PNG row filters, their adaptive choice, the red-blue exchange
// and the Adam7 pass table. Filters work byte by byte at a distance of one
// whole pixel (u bytes), so they never care how a pixel's bytes are ordered.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "imaging/codecs/png/PngPixelCoding.h"

namespace imaging::png {

const TAdam7Pass Adam7Passes[7] = {
    {0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
    {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1},
};

uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  if (pb <= pc) return uint8_t(b);
  return uint8_t(c);
}

void UnfilterRow(uint8_t type, int32_t u, const uint8_t* s, const uint8_t* b, uint8_t* o,
                 int32_t n) {
  const int32_t head = u < n ? u : n;  // bytes without a left neighbour
  switch (type) {
    case FilterNone:
      if (s != o) std::memcpy(o, s, size_t(n));
      break;
    case FilterSub:
      for (int32_t i = 0; i < head; ++i) o[i] = s[i];
      for (int32_t i = u; i < n; ++i) o[i] = uint8_t(s[i] + o[i - u]);
      break;
    case FilterUp:
      for (int32_t i = 0; i < n; ++i) o[i] = uint8_t(s[i] + b[i]);
      break;
    case FilterAverage:
      for (int32_t i = 0; i < head; ++i) o[i] = uint8_t(s[i] + (b[i] >> 1));
      for (int32_t i = u; i < n; ++i) o[i] = uint8_t(s[i] + ((o[i - u] + b[i]) >> 1));
      break;
    case FilterPaeth:
      // With a = c = 0 the predictor is the byte above.
      for (int32_t i = 0; i < head; ++i) o[i] = uint8_t(s[i] + b[i]);
      for (int32_t i = u; i < n; ++i) o[i] = uint8_t(s[i] + Paeth(o[i - u], b[i], b[i - u]));
      break;
    default:
      break;  // unknown type: the caller's row stays as it is
  }
}

void FilterRow(uint8_t type, int32_t u, const uint8_t* src, const uint8_t* above, uint8_t* out,
               int32_t n) {
  const int32_t head = u < n ? u : n;
  switch (type) {
    case FilterSub:
      for (int32_t i = 0; i < head; ++i) out[i] = src[i];
      for (int32_t i = u; i < n; ++i) out[i] = uint8_t(src[i] - src[i - u]);
      break;
    case FilterUp:
      for (int32_t i = 0; i < n; ++i) out[i] = uint8_t(src[i] - above[i]);
      break;
    case FilterAverage:
      for (int32_t i = 0; i < head; ++i) out[i] = uint8_t(src[i] - (above[i] >> 1));
      for (int32_t i = u; i < n; ++i) out[i] = uint8_t(src[i] - ((src[i - u] + above[i]) >> 1));
      break;
    case FilterPaeth:
      for (int32_t i = 0; i < head; ++i) out[i] = uint8_t(src[i] - above[i]);
      for (int32_t i = u; i < n; ++i)
        out[i] = uint8_t(src[i] - Paeth(src[i - u], above[i], above[i - u]));
      break;
    default:
      std::memcpy(out, src, size_t(n));
      break;
  }
}

uint8_t ChooseAdaptiveFilter(int32_t u, const uint8_t* src, const uint8_t* above, uint8_t* out,
                             int32_t n, std::vector<uint8_t>& scratch) {
  // The sum of |signed byte| is the usual cheap stand-in for how well a row
  // will deflate: small residuals cluster around zero.
  scratch.resize(size_t(n));
  uint8_t best = FilterNone;
  uint64_t bestSum = UINT64_MAX;
  for (uint8_t type = FilterNone; type <= FilterPaeth; ++type) {
    uint8_t* dst = type == FilterNone ? out : scratch.data();
    FilterRow(type, u, src, above, dst, n);
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += uint64_t(std::abs(int(int8_t(dst[i]))));
    if (sum < bestSum) {
      bestSum = sum;
      best = type;
      if (dst != out) std::memcpy(out, dst, size_t(n));
    }
  }
  return best;
}

void SwapRedBlue(uint8_t* row, int32_t pixels, int32_t u, bool wideSamples) {
  if (wideSamples) {
    for (int32_t x = 0; x < pixels; ++x, row += u) {
      std::swap(row[0], row[4]);
      std::swap(row[1], row[5]);
    }
  } else {
    for (int32_t x = 0; x < pixels; ++x, row += u) std::swap(row[0], row[2]);
  }
}

}  // namespace imaging::png
