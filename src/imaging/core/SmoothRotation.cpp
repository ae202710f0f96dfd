// Rotation by bilinear resampling over the shear rotation's canvas: the
// three shears' whole-pixel shifts are replaced by the affine map they
// approximate, which is inverted to find each canvas pixel's source point.
#include "imaging/core/SmoothRotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/core/Rotation.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {

namespace {

constexpr double Pi = 3.141592653589793;
// As in RotateByAngle: beyond 2^26 a float angle is reduced by fmod.
constexpr float ExactTurnLimit = 67108864.0f;
// Source points are rounded to 1/256 pixel; the weights are those steps.
constexpr int WeightBits = 8;
constexpr int32_t WeightOne = 1 << WeightBits;
// Source points step along a row in 32.32 fixed point, exact enough that a
// row of millions of pixels drifts by far less than a weight step.
constexpr int FixedBits = 32;
// Canvas columns resampled together; see Resample.
constexpr int32_t StripWidth = 128;

// (x, y) -> (Xx * x + Xy * y + X0, Yx * x + Yy * y + Y0).
struct TAffine {
  double Xx, Xy, X0, Yx, Yy, Y0;
};

int32_t CanvasExtent(double value) {
  const double extent = std::trunc(value);
  if (!(extent >= 1 && extent <= std::numeric_limits<int32_t>::max()))
    RaiseImageError("Rotated image would be %.0f pixels wide or high.", {extent});
  return static_cast<int32_t>(extent);
}

// The shear rotation moves source row i right by floor(S1(i)), column j
// down by floor(S2(j)) and row i right by floor(S3(i)), with S linear. A
// floor of S shifts by S - 1/2 on average, so the smooth map is the three
// continuous shears with those shifts; it is inverted pass by pass.
struct TShearMap {
  int32_t CanvasWidth = 0, CanvasHeight = 0;
  TAffine Source{};  // canvas pixel -> source point, pixel centres at integers
};

TShearMap MapShears(int32_t w, int32_t h, float angle) {
  // The same single-precision constants and extents as the shears.
  const float th = static_cast<float>(angle * Pi / 180);
  const float s = static_cast<float>(std::sin(static_cast<double>(th)));
  const float c = static_cast<float>(std::cos(static_cast<double>(th)));
  const float t = static_cast<float>(std::sin(th / 2.0) / std::cos(th / 2.0));
  const double sd = s, td = t;
  const int32_t w1 = CanvasExtent(w + h * std::fabs(td) + 0.5);
  const int32_t h2 = CanvasExtent(w * std::fabs(sd) + static_cast<double>(h) * c + 0.5) + 1;
  const int32_t w3 = CanvasExtent(h * std::fabs(sd) + static_cast<double>(w) * c + 0.5) + 1;

  // Shifts at index 0 of each pass, less the floor's half pixel.
  const double k1 = (t >= 0 ? 0.5 * td : (0.5 - h) * td) - 0.5;
  const double k2 = (s >= 0 ? (w - 1) * sd : static_cast<double>(w - w1) * -sd) - 0.5;
  const double k3 = (s >= 0 ? (w - 1) * sd * -td : ((w - 1) * -sd + (1 - h2)) * td) - 0.5;
  auto inverse = [&](double x, double y, double& sx, double& sy) {
    const double x2 = x - td * y - k3;   // pass 3: x3 = x2 + t * y2 + k3
    const double y1 = y + sd * x2 - k2;  // pass 2: y2 = y1 - s * x1 + k2
    sx = x2 - td * y1 - k1;              // pass 1: x1 = x + t * y + k1
    sy = y1;
  };
  TShearMap map;
  map.CanvasWidth = w3;
  map.CanvasHeight = h2;
  double ox, oy, ax, ay, bx, by;
  inverse(0, 0, ox, oy);
  inverse(1, 0, ax, ay);
  inverse(0, 1, bx, by);
  map.Source = {ax - ox, bx - ox, ox, ay - oy, by - oy, oy};
  return map;
}

int64_t ToFixed(double value) {
  return static_cast<int64_t>(std::llround(std::ldexp(value, FixedBits)));
}

// The N bytes of a pixel, one per 16-bit lane.
template <int N>
inline uint64_t Spread(const uint8_t* p) {
  uint64_t lanes = 0;
  for (int k = 0; k < N; ++k) lanes |= static_cast<uint64_t>(p[k]) << (16 * k);
  return lanes;
}

// a * (1 - w) + b * w lane by lane, rounded to 8 bits: at most
// 255 * 256 + 128 before the shift, so no lane carries into the next.
inline uint64_t MixLanes(uint64_t a, uint64_t b, uint64_t weight) {
  constexpr uint64_t Round = 0x0080008000800080u, Low = 0x00FF00FF00FF00FFu;
  return ((a * (WeightOne - weight) + b * weight + Round) >> WeightBits) & Low;
}

#if defined(__SSE2__)
// MixLanes twice over four-byte pixels in SSE2 lanes, the same roundings:
// the top pair, the bottom pair, then the two rows. Reads four bytes at
// each pointer.
inline uint32_t MixPixel4(const uint8_t* p00, const uint8_t* p01, const uint8_t* p10,
                          const uint8_t* p11, int32_t wx, int32_t wy) {
  auto load = [](const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  };
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(WeightOne / 2);
  const __m128i across = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(WeightOne - wx)),
                                            _mm_set1_epi16(static_cast<int16_t>(wx)));
  const __m128i down = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(WeightOne - wy)),
                                          _mm_set1_epi16(static_cast<int16_t>(wy)));
  // [left | right] of a row, 16 bits per channel, mixed into the low half.
  auto mixRow = [&](const uint8_t* left, const uint8_t* right) {
    const __m128i pair = _mm_unpacklo_epi8(_mm_unpacklo_epi32(load(left), load(right)), zero);
    const __m128i products = _mm_mullo_epi16(pair, across);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(products, _mm_srli_si128(products, 8)), round), WeightBits);
  };
  const __m128i rows = _mm_unpacklo_epi64(mixRow(p00, p01), mixRow(p10, p11));
  const __m128i products = _mm_mullo_epi16(rows, down);
  const __m128i mixed = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(products, _mm_srli_si128(products, 8)), round), WeightBits);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, zero)));
}
#endif

// Fills every canvas pixel whose source point has a neighbour inside the
// image; the rest keep the background the canvas was created with.
template <int N>
void Resample(const TImageData& image, TImageData& canvas, const TAffine& map,
              const uint8_t* background) {
  const int32_t w = image.Width, h = image.Height;
  const int64_t stride = static_cast<int64_t>(w) * N;
  const int64_t stepX = ToFixed(map.Xx), stepY = ToFixed(map.Yx);
  constexpr int Shift = FixedBits - WeightBits;
  constexpr int64_t Half = int64_t{1} << (Shift - 1);
  [[maybe_unused]] const uint8_t* const last = image.Bits() + (int64_t{w} * h - 1) * N;
  // Strips of canvas columns, top to bottom: a strip's rows read a narrow
  // slanted band of the source that stays in cache from row to row, where
  // whole rows would climb across hundreds of source rows each.
  for (int32_t x0 = 0; x0 < canvas.Width; x0 += StripWidth)
    for (int32_t y = 0; y < canvas.Height; ++y) {
      const int32_t xEnd = std::min(canvas.Width, x0 + StripWidth);
      int64_t fx = ToFixed(map.Xx * x0 + map.Xy * y + map.X0) + Half;
      int64_t fy = ToFixed(map.Yx * x0 + map.Yy * y + map.Y0) + Half;
      uint8_t* dst = canvas.Bits() + (static_cast<int64_t>(y) * canvas.Width + x0) * N;
      for (int32_t x = x0; x < xEnd; ++x, dst += N, fx += stepX, fy += stepY) {
        const int64_t qx = fx >> Shift, qy = fy >> Shift;  // 1/256 pixel steps
        const int64_t ix = qx >> WeightBits, iy = qy >> WeightBits;
        const int32_t wx = static_cast<int32_t>(qx & (WeightOne - 1));
        const int32_t wy = static_cast<int32_t>(qy & (WeightOne - 1));
        const uint8_t *p00, *p01, *p10, *p11;
        if (ix >= 0 && iy >= 0 && ix + 1 < w && iy + 1 < h) {
          p00 = image.Bits() + iy * stride + ix * N;
          p01 = p00 + N;
          p10 = p00 + stride;
          p11 = p10 + N;
        } else {
          if (ix < -1 || iy < -1 || ix >= w || iy >= h) continue;
          auto at = [&](int64_t px, int64_t py) {
            return px >= 0 && py >= 0 && px < w && py < h ? image.Bits() + py * stride + px * N
                                                          : background;
          };
          p00 = at(ix, iy);
          p01 = at(ix + 1, iy);
          p10 = at(ix, iy + 1);
          p11 = at(ix + 1, iy + 1);
        }
        if constexpr (N == 1) {
          // a + (b - a) * w, with one multiplication per mix.
          const int32_t top = (p00[0] << WeightBits) + (p01[0] - p00[0]) * wx;
          const int32_t bottom = (p10[0] << WeightBits) + (p11[0] - p10[0]) * wx;
          dst[0] =
              static_cast<uint8_t>(((top << WeightBits) + (bottom - top) * wy + (1 << 15)) >> 16);
        }
#if defined(__SSE2__)
        // Four-byte reads: a three-byte pixel may read one byte past its
        // own, which only the image's last pixel cannot afford.
        else if (N >= 3 && (N == 4 || (p00 != last && p01 != last && p10 != last && p11 != last))) {
          const uint32_t mixed = MixPixel4(p00, p01, p10, p11, wx, wy);
          std::memcpy(dst, &mixed, N);
        }
#endif
        else {
          // All channels at once, one per 16-bit lane; each mix is rounded
          // back to 8 bits so the next fits its lane.
          const uint64_t top = MixLanes(Spread<N>(p00), Spread<N>(p01), static_cast<uint64_t>(wx));
          const uint64_t bottom =
              MixLanes(Spread<N>(p10), Spread<N>(p11), static_cast<uint64_t>(wx));
          const uint64_t mixed = MixLanes(top, bottom, static_cast<uint64_t>(wy));
          for (int k = 0; k < N; ++k) dst[k] = static_cast<uint8_t>(mixed >> (16 * k));
        }
      }
    }
}

void RotateByResampling(TImageData& image, float angle, uint32_t backgroundColor) {
  const TShearMap map = MapShears(image.Width, image.Height, angle);
  TImageData canvas;
  NewImageData(map.CanvasWidth, map.CanvasHeight, image.Format, canvas, backgroundColor);
  // The background pixel exactly as the canvas fill wrote it.
  const int32_t bytes = GetFormatInfo(image.Format)->BytesPerPixel;
  uint8_t background[4] = {};
  std::memcpy(background, canvas.Bits(), bytes);
  switch (bytes) {
    case 1:
      Resample<1>(image, canvas, map.Source, background);
      break;
    case 2:
      Resample<2>(image, canvas, map.Source, background);
      break;
    case 3:
      Resample<3>(image, canvas, map.Source, background);
      break;
    default:
      Resample<4>(image, canvas, map.Source, background);
      break;
  }
  image = std::move(canvas);
}

}  // namespace

bool IsSmoothRotationFormat(TImageFormat format) {
  switch (format) {
    case fmtGray8:
    case fmtA8Gray8:
    case fmtR8G8B8:
    case fmtA8R8G8B8:
    case fmtX8R8G8B8:
      return true;
    default:
      return false;
  }
}

bool RotateSmoothly(TImageData& image, float angle, uint32_t backgroundColor) {
  if (!IsImageValid(image) || !IsSmoothRotationFormat(image.Format))
    return RotateByAngle(image, angle, backgroundColor);
  if (!std::isfinite(angle)) return false;

  // RotateByAngle's own reduction, step for step, so both take the same
  // quarter turn and leave the same remainder.
  if (std::fabs(angle) >= ExactTurnLimit) angle = static_cast<float>(std::fmod(angle, 360.0));
  while (angle >= 360) angle = static_cast<float>(angle - 360.0);
  while (angle < 0) angle = static_cast<float>(angle + 360.0);
  if (angle == 0 || std::fabs(angle) == 360) return true;

  float turn = 0;
  if (angle > 45 && angle <= 135)
    turn = 90;
  else if (angle > 135 && angle <= 225)
    turn = 180;
  else if (angle > 225 && angle <= 315)
    turn = 270;
  // A whole quarter turn is exact either way; RotateByAngle makes it.
  if (turn != 0) {
    RotateByAngle(image, turn, backgroundColor);
    angle = static_cast<float>(angle - static_cast<double>(turn));
  }
  if (angle == 0) return true;
  try {
    RotateByResampling(image, angle, backgroundColor);
  } catch (...) {
    RaiseImageError("Error while rotating image %s by %.2n degrees",
                    {DescribeImage(image), static_cast<double>(angle)});
  }
  return true;
}

}  // namespace imaging
