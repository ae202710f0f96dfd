// Shared between the portable-map reader and writer: how the samples of a
// file's tuple (R, G, B, A or grey, alpha) sit in our pixel formats.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"

namespace imaging::pnm {

struct TSampleLayout {
  TImageFormat Format;
  int32_t Depth;        // samples per pixel in the file
  int32_t SampleBytes;  // 1 or 2 in memory
  // Order[c] = position in the pixel of the file's sample c.
  int32_t Order[4];
};

// clang-format off
inline constexpr TSampleLayout SampleLayouts[] = {
    {fmtGray8, 1, 1, {0}},
    {fmtA8Gray8, 2, 1, {0, 1}},
    {fmtR8G8B8, 3, 1, {2, 1, 0}},
    {fmtA8R8G8B8, 4, 1, {2, 1, 0, 3}},
    {fmtGray16, 1, 2, {0}},
    {fmtA16Gray16, 2, 2, {0, 1}},
    {fmtB16G16R16, 3, 2, {0, 1, 2}},
    {fmtA16B16G16R16, 4, 2, {0, 1, 2, 3}},
    {fmtR16G16B16, 3, 2, {2, 1, 0}},
    {fmtA16R16G16B16, 4, 2, {2, 1, 0, 3}},
};
// clang-format on

// The layout of an integer format, or null.
inline const TSampleLayout* LayoutOf(TImageFormat format) {
  for (const TSampleLayout& l : SampleLayouts)
    if (l.Format == format) return &l;
  return nullptr;
}

// The format a file's samples load into (the first match in the table).
inline const TSampleLayout* LayoutFor(int32_t depth, bool wide) {
  for (const TSampleLayout& l : SampleLayouts)
    if (l.Depth == depth && (l.SampleBytes == 2) == wide) return &l;
  return nullptr;
}

}  // namespace imaging::pnm
