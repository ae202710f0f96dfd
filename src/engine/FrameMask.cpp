// Border-connected uniform regions, found by flood fill from the border.
#include "engine/FrameMask.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace deskew {

namespace {

// Grey levels a pixel may differ from the region's seed: our own wedges are
// one level, a scanner's border or lid and a JPEG's ringing wander a little.
constexpr int Tolerance = 24;
// Pixels a vote must keep from the frame: a smooth turn blends two pixels
// at its edge, a JPEG rings a few more.
constexpr int32_t VoteMargin = 3;
// How many times its run along the border a frame's inner edge may be: a
// wedge's is about once, a scanner border's ragged edge a few times.
constexpr int64_t SolidEdge = 4;
// Pixels the search looks at, at most: a larger page is searched at a
// fraction of its size (frames are large; a letter is still a hole in the
// paper at a third of a 300-dpi page's size), which keeps the search a
// small part of the detection's time.
constexpr int64_t SearchPixels = int64_t{1} << 20;

enum : uint8_t { Unvisited = 0, Page = 1, Frame = 2, Current = 3 };

// What a flood fill found: its pixels, those on the image border or next to
// the frame found so far, and those with a 4-neighbour inside the image
// that is neither in the region nor in the frame.
struct TRegion {
  int64_t Area = 0, Contact = 0, Edge = 0;
};

struct TPoint {
  int32_t X, Y;
};

// Flood fill over 4-neighbours from seed, marking `from` pixels that pass
// `joins` as `to`.
template <class Joins>
TRegion Flood(int32_t width, int32_t height, uint32_t seed, uint8_t* state, uint8_t from,
              uint8_t to, Joins joins, std::vector<TPoint>& stack) {
  TRegion region;
  stack.clear();
  state[seed] = to;
  const auto w = static_cast<uint32_t>(width);
  stack.push_back({static_cast<int32_t>(seed % w), static_cast<int32_t>(seed / w)});
  while (!stack.empty()) {
    const TPoint p = stack.back();
    stack.pop_back();
    const uint32_t at = static_cast<uint32_t>(p.Y) * w + static_cast<uint32_t>(p.X);
    ++region.Area;
    bool contact = p.X == 0 || p.Y == 0 || p.X == width - 1 || p.Y == height - 1;
    bool edge = false;
    const auto visit = [&](uint32_t next, int32_t x, int32_t y) {
      if (state[next] == from && joins(next)) {
        state[next] = to;
        stack.push_back({x, y});
      } else if (state[next] == Frame) {
        contact = true;
      } else if (state[next] != to) {
        edge = true;
      }
    };
    if (p.X > 0) visit(at - 1, p.X - 1, p.Y);
    if (p.X + 1 < width) visit(at + 1, p.X + 1, p.Y);
    if (p.Y > 0) visit(at - w, p.X, p.Y - 1);
    if (p.Y + 1 < height) visit(at + w, p.X, p.Y + 1);
    region.Contact += contact;
    region.Edge += edge;
  }
  return region;
}

// Each set pixel of mask set over a square of margin pixels either side:
// a row pass then a column pass, each a sliding count of the set pixels in
// its window, so the cost does not grow with the margin.
std::vector<uint8_t> Widened(const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                             int32_t margin) {
  std::vector<uint8_t> rows(mask.size(), 0), result(mask.size(), 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = mask.data() + static_cast<int64_t>(y) * width;
    uint8_t* out = rows.data() + static_cast<int64_t>(y) * width;
    int32_t inWindow = 0;
    for (int32_t x = 0; x < std::min(margin, width); ++x) inWindow += in[x] != 0;
    for (int32_t x = 0; x < width; ++x) {
      if (x + margin < width) inWindow += in[x + margin] != 0;
      if (x - margin - 1 >= 0) inWindow -= in[x - margin - 1] != 0;
      out[x] = inWindow > 0;
    }
  }
  std::vector<int32_t> inWindow(static_cast<size_t>(width), 0);
  const auto addRow = [&](int32_t y, int32_t sign) {
    const uint8_t* in = rows.data() + static_cast<int64_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) inWindow[static_cast<size_t>(x)] += sign * in[x];
  };
  for (int32_t y = 0; y < std::min(margin, height); ++y) addRow(y, 1);
  for (int32_t y = 0; y < height; ++y) {
    if (y + margin < height) addRow(y + margin, 1);
    if (y - margin - 1 >= 0) addRow(y - margin - 1, -1);
    uint8_t* out = result.data() + static_cast<int64_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) out[x] = inWindow[static_cast<size_t>(x)] > 0;
  }
  return result;
}

std::vector<uint8_t> FrameOf(int32_t width, int32_t height, const uint8_t* grey) {
  if (width < 3 || height < 3) return {};
  const int64_t count = static_cast<int64_t>(width) * height;
  // A wedge of a turn by a tenth of a degree still runs along a whole side;
  // a letter cut by the border touches it over its stroke only.
  const int64_t minContact = std::max<int64_t>(16, (int64_t{width} + height) / 50);

  std::vector<uint8_t> state(static_cast<size_t>(count), Unvisited);
  std::vector<TPoint> stack;
  bool any = false;
  const auto tryRegion = [&](uint32_t seed) {
    if (state[seed] != Unvisited) return;
    const int level = grey[seed];
    const auto near = [&](uint32_t k) { return std::abs(grey[k] - level) <= Tolerance; };
    const TRegion region =
        Flood(width, height, seed, state.data(), Unvisited, Current, near, stack);
    // A frame is solid: its edge inside the image runs about as long as its
    // run along the border (or the frame around it). Paper, or shading over a page, is full of
    // holes where the letters are, so its edge is many times longer.
    const bool frame = region.Contact >= minContact && 2 * region.Area <= count &&
                       region.Edge <= SolidEdge * region.Contact;
    const auto inRegion = [](uint32_t) { return true; };
    Flood(width, height, seed, state.data(), Current, frame ? Frame : Page, inRegion, stack);
    any = any || frame;
  };
  const auto tryBorder = [&] {
    for (int32_t x = 0; x < width; ++x) {
      tryRegion(static_cast<uint32_t>(x));
      tryRegion(static_cast<uint32_t>(count - width + x));
    }
    for (int32_t y = 1; y + 1 < height; ++y) {
      tryRegion(static_cast<uint32_t>(int64_t{y} * width));
      tryRegion(static_cast<uint32_t>(int64_t{y} * width + width - 1));
    }
  };
  tryBorder();
  if (!any) return {};
  // Frames nest once: our wedges around a scanner's border or a table under
  // the page, which may touch the image border only at its corners. The
  // frame found so far, widened past the blended pixels along its edge,
  // counts as border for a second look; what lies within is the page.
  std::vector<uint8_t> found(state.size());
  for (size_t k = 0; k < state.size(); ++k) found[k] = state[k] == Frame;
  found = Widened(found, width, height, VoteMargin);
  for (size_t k = 0; k < state.size(); ++k) {
    if (found[k])
      state[k] = Frame;
    else if (state[k] == Page)
      state[k] = Unvisited;
  }
  found = {};
  tryBorder();
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t at = static_cast<uint32_t>(int64_t{y} * width + x);
      const uint32_t row = static_cast<uint32_t>(width);
      if (state[at] != Unvisited) continue;
      if ((x > 0 && state[at - 1] == Frame) || (x + 1 < width && state[at + 1] == Frame) ||
          (y > 0 && state[at - row] == Frame) || (y + 1 < height && state[at + row] == Frame))
        tryRegion(at);
    }
  for (uint8_t& s : state) s = s == Frame ? 1 : 0;
  return state;
}

}  // namespace

std::vector<uint8_t> FindFrame(int32_t width, int32_t height, const uint8_t* grey) {
  if (width < 3 || height < 3 || grey == nullptr) return {};
  const int64_t count = static_cast<int64_t>(width) * height;
  const auto scale = static_cast<int32_t>(
      std::ceil(std::sqrt(static_cast<double>(count) / static_cast<double>(SearchPixels))));
  if (scale <= 1) {
    const std::vector<uint8_t> frame = FrameOf(width, height, grey);
    return frame.empty() ? frame : Widened(frame, width, height, VoteMargin);
  }
  // The mean of every scale x scale block, the last ones cut by the border.
  const int32_t smallWidth = (width + scale - 1) / scale,
                smallHeight = (height + scale - 1) / scale;
  std::vector<uint32_t> sums(static_cast<size_t>(smallWidth) * smallHeight, 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = grey + static_cast<int64_t>(y) * width;
    uint32_t* out = sums.data() + static_cast<int64_t>(y / scale) * smallWidth;
    for (int32_t x0 = 0; x0 < width; x0 += scale, ++out) {
      const int32_t x1 = std::min(width, x0 + scale);
      uint32_t sum = 0;
      for (int32_t x = x0; x < x1; ++x) sum += row[x];
      *out += sum;
    }
  }
  std::vector<uint8_t> small(sums.size());
  for (int32_t y = 0; y < smallHeight; ++y)
    for (int32_t x = 0; x < smallWidth; ++x) {
      const int64_t pixels = static_cast<int64_t>(std::min(scale, width - x * scale)) *
                             std::min(scale, height - y * scale);
      const size_t at = static_cast<size_t>(y) * smallWidth + x;
      small[at] = static_cast<uint8_t>((sums[at] + pixels / 2) / pixels);
    }
  sums = {};
  std::vector<uint8_t> frame = FrameOf(smallWidth, smallHeight, small.data());
  if (frame.empty()) return {};
  // A block across the frame's edge is neither frame nor page: the margin
  // covers it and the blended pixels beyond, in whole blocks.
  frame = Widened(frame, smallWidth, smallHeight, (VoteMargin + scale - 1 + scale - 1) / scale);
  std::vector<uint8_t> result(static_cast<size_t>(count));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = frame.data() + static_cast<int64_t>(y / scale) * smallWidth;
    uint8_t* out = result.data() + static_cast<int64_t>(y) * width;
    for (int32_t x0 = 0, k = 0; x0 < width; x0 += scale, ++k)
      std::fill(out + x0, out + std::min(width, x0 + scale), in[k]);
  }
  return result;
}

}  // namespace deskew
