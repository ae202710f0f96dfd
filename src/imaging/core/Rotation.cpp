// Rotation by any angle: exact quarter turns, then the remaining angle (at
// most 45 degrees from a quarter turn) by three whole-pixel shears.
#include "imaging/core/Rotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

constexpr double Pi = 3.141592653589793;
// Beyond 2^26 a float is a multiple of 8, so subtracting 360 is no longer
// exact and far beyond it would not change the value at all.
constexpr float ExactTurnLimit = 67108864.0f;
// Quarter turns are copied in square tiles so both images stay in cache.
constexpr int32_t TileSize = 64;

bool IsShearFormat(TImageFormat format) {
  switch (format) {
    case fmtGray8:
    case fmtA8Gray8:
    case fmtGray16:
    case fmtGray32:
    case fmtA16Gray16:
    case fmtR8G8B8:
    case fmtA8R8G8B8:
    case fmtX8R8G8B8:
      return true;
    default:
      return false;
  }
}

int32_t BytesPerPixel(const TImageData& image) {
  return GetFormatInfo(image.Format)->BytesPerPixel;
}

uint8_t* PixelAt(const TImageData& image, int32_t x, int32_t y, int32_t bytes) {
  return image.Bits() + (static_cast<int64_t>(y) * image.Width + x) * bytes;
}

// One float step of a shift: computed in double and rounded back.
inline float SingleStep(double value) {
  return static_cast<float>(value);
}

int32_t Floor(float value) {
  return static_cast<int32_t>(std::floor(static_cast<double>(value)));
}

// trunc of a canvas extent, refused when it does not fit the record.
int32_t CanvasExtent(double value) {
  const double extent = std::trunc(value);
  if (!(extent >= 1 && extent <= std::numeric_limits<int32_t>::max()))
    RaiseImageError("Rotated image would be %.0f pixels wide or high.", {extent});
  return static_cast<int32_t>(extent);
}

// Copies one pixel of Bytes bytes; the fixed sizes become plain moves.
template <int Bytes>
struct PixelCopy {
  static void Copy(uint8_t* dst, const uint8_t* src, int32_t) { std::memcpy(dst, src, Bytes); }
};
template <>
struct PixelCopy<0> {
  static void Copy(uint8_t* dst, const uint8_t* src, int32_t bytes) {
    std::memcpy(dst, src, bytes);
  }
};

// canvas(x, y) = image(sourceOf(x, y)) over the whole canvas, tile by tile.
template <int Bytes, typename SourceOf>
void CopyTiled(const TImageData& image, TImageData& canvas, int32_t bytes, SourceOf sourceOf) {
  for (int32_t ty = 0; ty < canvas.Height; ty += TileSize)
    for (int32_t tx = 0; tx < canvas.Width; tx += TileSize) {
      const int32_t yEnd = std::min(canvas.Height, ty + TileSize);
      const int32_t xEnd = std::min(canvas.Width, tx + TileSize);
      for (int32_t y = ty; y < yEnd; ++y) {
        uint8_t* dst = PixelAt(canvas, tx, y, bytes);
        for (int32_t x = tx; x < xEnd; ++x, dst += bytes) {
          int32_t sx, sy;
          sourceOf(x, y, sx, sy);
          PixelCopy<Bytes>::Copy(dst, PixelAt(image, sx, sy, bytes), bytes);
        }
      }
    }
}

template <int Bytes>
void CopyQuarterTurn(const TImageData& image, TImageData& canvas, int32_t bytes, int turn) {
  const int32_t w = image.Width, h = image.Height;
  switch (turn) {
    case 90:  // the top row becomes the left column, read upwards
      CopyTiled<Bytes>(image, canvas, bytes, [w](int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
        sx = w - 1 - y;
        sy = x;
      });
      break;
    case 180:
      CopyTiled<Bytes>(image, canvas, bytes,
                       [w, h](int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
                         sx = w - 1 - x;
                         sy = h - 1 - y;
                       });
      break;
    default:  // 270, clockwise
      CopyTiled<Bytes>(image, canvas, bytes, [h](int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
        sx = y;
        sy = h - 1 - x;
      });
      break;
  }
}

// Turns by 90, 180 or 270 degrees counter-clockwise; the image keeps its
// own palette.
void RotateByQuarterTurn(TImageData& image, int turn, uint32_t backgroundColor) {
  const int32_t w = image.Width, h = image.Height;
  const int32_t bytes = BytesPerPixel(image);
  TImageData canvas;
  if (turn == 180)
    NewImageData(w, h, image.Format, canvas, backgroundColor);
  else
    NewImageData(h, w, image.Format, canvas, backgroundColor);
  switch (bytes) {
    case 1:
      CopyQuarterTurn<1>(image, canvas, bytes, turn);
      break;
    case 2:
      CopyQuarterTurn<2>(image, canvas, bytes, turn);
      break;
    case 3:
      CopyQuarterTurn<3>(image, canvas, bytes, turn);
      break;
    case 4:
      CopyQuarterTurn<4>(image, canvas, bytes, turn);
      break;
    case 8:
      CopyQuarterTurn<8>(image, canvas, bytes, turn);
      break;
    default:
      CopyQuarterTurn<0>(image, canvas, bytes, turn);
      break;
  }
  // The turned pixels keep the image's own palette.
  if (image.Palette() && canvas.Palette())
    std::memcpy(canvas.Palette(), image.Palette(),
                static_cast<size_t>(GetFormatInfo(image.Format)->PaletteEntries) * 4);
  image = std::move(canvas);
}

// ShearRow: source row `row` moved right by offset into the target's row.
void ShearRow(const TImageData& source, TImageData& target, int32_t row, int32_t offset,
              int32_t bytes) {
  const int32_t first = std::max(0, -offset);
  const int32_t last = std::min(source.Width, target.Width - offset);
  if (first >= last) return;
  std::memcpy(PixelAt(target, first + offset, row, bytes), PixelAt(source, first, row, bytes),
              static_cast<size_t>(last - first) * bytes);
}

// ShearColumn for every column at once: column j moves down by offsets[j].
// Neighbouring columns share an offset in long runs, so each target row is
// built from a few contiguous pieces of source rows.
void ShearColumns(const TImageData& source, TImageData& target, const std::vector<int32_t>& offsets,
                  int32_t bytes) {
  struct Run {
    int32_t First, Count, Offset;
  };
  std::vector<Run> runs;
  for (int32_t j = 0; j < source.Width; ++j) {
    if (runs.empty() || runs.back().Offset != offsets[j])
      runs.push_back({j, 1, offsets[j]});
    else
      ++runs.back().Count;
  }
  for (int32_t y = 0; y < target.Height; ++y)
    for (const Run& run : runs) {
      const int64_t sourceRow = static_cast<int64_t>(y) - run.Offset;
      if (sourceRow < 0 || sourceRow >= source.Height) continue;
      std::memcpy(PixelAt(target, run.First, y, bytes),
                  PixelAt(source, run.First, static_cast<int32_t>(sourceRow), bytes),
                  static_cast<size_t>(run.Count) * bytes);
    }
}

// Three shears: horizontal by t = tan(a/2), vertical by -sin(a),
// horizontal by t again, each moving whole pixels by floored shifts that
// are kept in single precision, so the result is defined to the pixel.
void RotateByShears(TImageData& image, float angle, uint32_t backgroundColor) {
  const int32_t w = image.Width, h = image.Height;
  const float th = static_cast<float>(angle * Pi / 180);
  const float s = static_cast<float>(std::sin(static_cast<double>(th)));
  const float c = static_cast<float>(std::cos(static_cast<double>(th)));
  const float t = static_cast<float>(std::sin(th / 2.0) / std::cos(th / 2.0));

  const TImageFormat entryFormat = image.Format;
  if (!IsShearFormat(image.Format)) ConvertImageFormat(image, fmtA8R8G8B8);
  const TImageFormat format = image.Format;
  const int32_t bytes = BytesPerPixel(image);

  // Pass 1: rows into A.
  TImageData a;
  const int32_t w1 = CanvasExtent(w + h * std::fabs(static_cast<double>(t)) + 0.5);
  NewImageData(w1, h, format, a, backgroundColor);
  for (int32_t i = 0; i < h; ++i) {
    const float shift = t >= 0 ? SingleStep((i + 0.5) * t) : SingleStep((i - h + 0.5) * t);
    ShearRow(image, a, i, Floor(shift), bytes);
  }
  image.Reset();

  // Pass 2: columns into B.
  TImageData b;
  const int32_t h2 =
      CanvasExtent(w * std::fabs(static_cast<double>(s)) + static_cast<double>(h) * c + 0.5) + 1;
  NewImageData(w1, h2, format, b, backgroundColor);
  std::vector<int32_t> offsets(w1);
  float shift = s >= 0 ? SingleStep(static_cast<double>(w - 1) * s)
                       : SingleStep(static_cast<double>(w - w1) * -s);
  for (int32_t j = 0; j < w1; ++j) {
    offsets[j] = Floor(shift);
    shift = SingleStep(static_cast<double>(shift) - s);
  }
  ShearColumns(a, b, offsets, bytes);
  a.Reset();

  // Pass 3: rows back into the image.
  const int32_t w3 =
      CanvasExtent(h * std::fabs(static_cast<double>(s)) + static_cast<double>(w) * c + 0.5) + 1;
  NewImageData(w3, h2, format, image, backgroundColor);
  shift = s >= 0 ? SingleStep(static_cast<double>(w - 1) * s * -t)
                 : SingleStep((static_cast<double>(w - 1) * -s + (1 - h2)) * t);
  for (int32_t i = 0; i < h2; ++i) {
    ShearRow(b, image, i, Floor(shift), bytes);
    shift = SingleStep(static_cast<double>(shift) + t);
  }
  b.Reset();

  if (image.Format != entryFormat) ConvertImageFormat(image, entryFormat);
}

}  // namespace

bool RotateByAngle(TImageData& image, float angle, uint32_t backgroundColor) {
  if (!IsImageValid(image)) return false;
  // An angle that is not a number (or infinite) has no turn to make, and
  // the normalisation below would never end on it.
  if (!std::isfinite(angle)) return false;

  if (std::fabs(angle) >= ExactTurnLimit) angle = static_cast<float>(std::fmod(angle, 360.0));
  while (angle >= 360) angle = static_cast<float>(angle - 360.0);
  while (angle < 0) angle = static_cast<float>(angle + 360.0);
  // A tiny negative angle becomes 360 when rounded.
  if (angle == 0 || std::fabs(angle) == 360) return true;

  try {
    const TImageFormat originalFormat = image.Format;
    if (GetFormatInfo(image.Format)->IsSpecial) ConvertImageFormat(image, fmtA8R8G8B8);

    if (angle > 45 && angle <= 135) {
      RotateByQuarterTurn(image, 90, backgroundColor);
      angle = static_cast<float>(angle - 90.0);
    } else if (angle > 135 && angle <= 225) {
      RotateByQuarterTurn(image, 180, backgroundColor);
      angle = static_cast<float>(angle - 180.0);
    } else if (angle > 225 && angle <= 315) {
      RotateByQuarterTurn(image, 270, backgroundColor);
      angle = static_cast<float>(angle - 270.0);
    }
    if (angle != 0) RotateByShears(image, angle, backgroundColor);

    if (image.Format != originalFormat) ConvertImageFormat(image, originalFormat);
  } catch (...) {
    RaiseImageError("Error while rotating image %s by %.2n degrees",
                    {DescribeImage(image), static_cast<double>(angle)});
  }
  return true;
}

}  // namespace imaging
