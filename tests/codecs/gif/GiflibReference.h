// Test-only: giflib as an independent GIF reader, to check that the files our
// writer produces are read the same way by a decoder we did not write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace giflib_reference {

struct TDecodedGif {
  int ScreenWidth = 0, ScreenHeight = 0;
  int ImageCount = 0;
  // First image: its size, indices, and its colour table (local, else global) as RGB.
  int Width = 0, Height = 0;
  bool Interlaced = false;
  std::vector<uint8_t> Indices;
  std::vector<uint8_t> PaletteRgb;
  // Delay of the first image's graphic control block, -1 without one.
  int DelayHundredths = -1;
};

// Decodes a whole GIF held in memory; false with a message on failure.
bool Decode(const std::vector<uint8_t>& file, TDecodedGif& out, std::string& error);

}  // namespace giflib_reference
