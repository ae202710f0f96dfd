// The pixels that vote for a text line's angle, shared by the detection and
// its refinement so that both measure the same lines.
#pragma once

#include <cstdint>

namespace deskew::detail {

// Calls vote(x, y) for every pixel darker than threshold with a light pixel
// below it: the base of a character. The bottom row has no pixel below and
// does not vote, so the image border never passes for a level text line.
// Pixels on or above a marked pixel of ignore (a frame) do not vote.
template <typename TVote>
void ForEachVoter(const uint8_t* bits, int32_t width, int32_t height, int32_t threshold,
                  const uint8_t* ignore, TVote&& vote) {
  for (int32_t y = 0; y + 1 < height; ++y) {
    const uint8_t* row = bits + static_cast<int64_t>(y) * width;
    const uint8_t* below = row + width;
    const uint8_t* skip = ignore ? ignore + static_cast<int64_t>(y) * width : nullptr;
    for (int32_t x = 0; x < width; ++x) {
      if (!(row[x] < threshold) || below[x] < threshold) continue;
      if (skip && (skip[x] || skip[x + width])) continue;
      vote(x, y);
    }
  }
}

}  // namespace deskew::detail
