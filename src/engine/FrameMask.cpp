// Border-connected uniform regions, found by flood fill from the border.
#include "engine/FrameMask.h"

#include <algorithm>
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

enum : uint8_t { Unvisited = 0, Page = 1, Frame = 2, Current = 3 };

// What a flood fill found: its pixels, those on the image border or next to
// the frame found so far, and those with a 4-neighbour inside the image
// that is neither in the region nor in the frame.
struct TRegion {
  int64_t Area = 0, Contact = 0, Edge = 0;
};

// Flood fill over 4-neighbours from seed, marking `from` pixels that pass
// `joins` as `to`; every unvisited pixel met that does not join goes to
// `outside` when it is not null.
template <class Joins>
TRegion Flood(int32_t width, int32_t height, uint32_t seed, uint8_t* state, uint8_t from,
              uint8_t to, Joins joins, std::vector<uint32_t>& stack,
              std::vector<uint32_t>* outside) {
  TRegion region;
  stack.clear();
  state[seed] = to;
  stack.push_back(seed);
  while (!stack.empty()) {
    const uint32_t at = stack.back();
    stack.pop_back();
    const int32_t x = static_cast<int32_t>(at % static_cast<uint32_t>(width));
    const int32_t y = static_cast<int32_t>(at / static_cast<uint32_t>(width));
    ++region.Area;
    bool contact = x == 0 || y == 0 || x == width - 1 || y == height - 1;
    bool edge = false;
    const auto visit = [&](uint32_t next) {
      if (state[next] == from && joins(next)) {
        state[next] = to;
        stack.push_back(next);
      } else if (state[next] == Frame) {
        contact = true;
      } else if (state[next] != to) {
        edge = true;
        if (outside && state[next] == Unvisited) outside->push_back(next);
      }
    };
    if (x > 0) visit(at - 1);
    if (x + 1 < width) visit(at + 1);
    if (y > 0) visit(at - static_cast<uint32_t>(width));
    if (y + 1 < height) visit(at + static_cast<uint32_t>(width));
    region.Contact += contact;
    region.Edge += edge;
  }
  return region;
}

}  // namespace

std::vector<uint8_t> FindFrame(int32_t width, int32_t height, const uint8_t* grey) {
  if (width < 3 || height < 3 || grey == nullptr) return {};
  const int64_t count = static_cast<int64_t>(width) * height;
  if (count > int64_t{0xFFFFFFFF}) return {};
  // A wedge of a turn by a tenth of a degree still runs along a whole side;
  // a letter cut by the border touches it over its stroke only.
  const int64_t minContact = std::max<int64_t>(16, (int64_t{width} + height) / 50);

  std::vector<uint8_t> state(static_cast<size_t>(count), Unvisited);
  std::vector<uint32_t> stack;
  bool any = false;
  const auto tryRegion = [&](uint32_t seed) {
    if (state[seed] != Unvisited) return;
    const int level = grey[seed];
    const auto near = [&](uint32_t k) { return std::abs(grey[k] - level) <= Tolerance; };
    const TRegion region =
        Flood(width, height, seed, state.data(), Unvisited, Current, near, stack, nullptr);
    // A frame is solid: its edge inside the image runs about as long as its
    // run along the border (or the frame around it). Paper, or shading over a page, is full of
    // holes where the letters are, so its edge is many times longer.
    const bool frame = region.Contact >= minContact && 2 * region.Area <= count &&
                       region.Edge <= SolidEdge * region.Contact;
    const auto inRegion = [](uint32_t) { return true; };
    Flood(width, height, seed, state.data(), Current, frame ? Frame : Page, inRegion, stack,
          nullptr);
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
  found = FrameVoteMask(found, width, height);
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

std::vector<uint8_t> FrameVoteMask(const std::vector<uint8_t>& frame, int32_t width,
                                   int32_t height) {
  if (frame.empty()) return {};
  // A square widening, done as a row pass then a column pass.
  std::vector<uint8_t> rows(frame.size(), 0), result(frame.size(), 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = frame.data() + static_cast<int64_t>(y) * width;
    uint8_t* out = rows.data() + static_cast<int64_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      if (!in[x]) continue;
      const int32_t x0 = std::max(0, x - VoteMargin), x1 = std::min(width - 1, x + VoteMargin);
      std::fill(out + x0, out + x1 + 1, uint8_t{1});
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = rows.data() + static_cast<int64_t>(y) * width;
    const int32_t y0 = std::max(0, y - VoteMargin), y1 = std::min(height - 1, y + VoteMargin);
    for (int32_t yy = y0; yy <= y1; ++yy) {
      uint8_t* out = result.data() + static_cast<int64_t>(yy) * width;
      for (int32_t x = 0; x < width; ++x) out[x] |= in[x];
    }
  }
  return result;
}

}  // namespace deskew
