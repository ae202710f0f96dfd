// Internal: the GIF variant of LZW (variable code width, least significant
// bit first, codes cut into sub-blocks) and the interlaced row order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Next row of an interlaced image: rows 0, 8, 16, ... (pass 0), 4, 12, ...
// (pass 1), 2, 6, ... (pass 2), 1, 3, ... (pass 3). Returns a row at or past
// the height when the last pass is over.
int32_t GifNextInterlacedRow(int32_t row, int32_t height, int32_t& pass);

// Decodes one image's LZW data into width x height index bytes at pixels
// (rows packed, the caller zeroes them first). data holds the minimum code
// size byte followed by the bytes of the sub-blocks with their length bytes
// removed. Raises EImagingError "Error when decoding GIF LZW data" for a code
// size outside 2..9, a string longer than 4096, or a code that refers to
// nothing; a stream that ends early leaves the remaining pixels untouched.
void GifLzwDecode(const uint8_t* data, size_t size, int32_t width, int32_t height, bool interlaced,
                  uint8_t* pixels);

// Encodes width x height pixels of bitsPerPixel (1..8) significant bits each
// and appends the minimum code size byte, the 255-byte sub-blocks and the
// zero-length terminator to out.
void GifLzwEncode(const uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                  bool interlaced, std::vector<uint8_t>& out);

}  // namespace imaging
