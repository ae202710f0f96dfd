// An independent PNG decoder (libpng) for checking and measuring what our
// codec reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace libpng_reference {

struct Decoded {
  uint32_t Width = 0, Height = 0;
  int ColorType = 0, BitDepth = 0;
  std::vector<uint16_t> Rgba;  // 16-bit R, G, B, A per pixel (8-bit samples times 257)
};

// False with a message when libpng refuses the file.
bool Decode(const std::vector<uint8_t>& file, Decoded& out, std::string& error);

// Decodes without any transform (rows as stored, unfiltered); for timing.
bool DecodePlain(const std::vector<uint8_t>& file, std::vector<uint8_t>& pixels);

// Encodes 8-bit RGB or grey rows with libpng at the given zlib level and
// one filter for every row (0..4); the benchmark's reference side.
std::vector<uint8_t> Encode(const uint8_t* rows, uint32_t width, uint32_t height, int channels,
                            int level, int filter);

}  // namespace libpng_reference
