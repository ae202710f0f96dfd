// The frame around a page: uniform regions connected to the image border
// (the corner wedges of a turned page in any colour, a scanner's dark
// border, the surround of a page smaller than the scan). Where the page
// meets them there is a long straight edge that is no text line.
#pragma once

#include <cstdint>
#include <vector>

namespace deskew {

// One byte per pixel of width x height grey bytes: 1 in the frame and
// within a few pixels of it (the pixels a turn or a JPEG blends along its
// edge), 0 on the page; empty when the page has no frame. A region of
// pixels within a few grey levels of a border pixel joins the frame when it
// runs along the border over a good length, covers at most half the image
// and is solid: the paper of an ordinary page, connected to the border as
// it is, has a hole for every letter and never does. Frames nest once: a
// region inside the frame found on the border joins it by the same rules.
// A large page is searched at a fraction of its size.
std::vector<uint8_t> FindFrame(int32_t width, int32_t height, const uint8_t* grey);

}  // namespace deskew
