// The frame around a page: uniform regions connected to the image border
// (the corner wedges of a turned page in any colour, a scanner's dark
// border, the surround of a page smaller than the scan). Where the page
// meets them there is a long straight edge that is no text line.
#pragma once

#include <cstdint>
#include <vector>

namespace deskew {

// One byte per pixel of width x height grey bytes: 1 in the frame, 0 on the
// page; empty when the page has no frame. A region of pixels within a few
// grey levels of a border pixel joins the frame when it runs along the
// border over a good length, covers at most half the image and is solid:
// the paper of an ordinary page, connected to the border as it is, has a
// hole for every letter and never does.
std::vector<uint8_t> FindFrame(int32_t width, int32_t height, const uint8_t* grey);

// The pixels whose vote the detector ignores: the frame widened by a few
// pixels, so the blended pixels along its edge stay out too. Empty in,
// empty out.
std::vector<uint8_t> FrameVoteMask(const std::vector<uint8_t>& frame, int32_t width,
                                   int32_t height);

}  // namespace deskew
