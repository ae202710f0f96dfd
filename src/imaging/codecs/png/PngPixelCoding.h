// PNG pixel coding: from the compressed image data of one frame to an image
// of the image layer and back (row filters, Adam7, small bit depths, sample
// byte order and the blue-green-red memory order), and the frame's palette,
// transparency and background applied to a decoded image.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/codecs/png/NGChunks.h"
#include "imaging/core/ImageData.h"

namespace imaging {

// The pixel format a frame decodes to and the bits per pixel of its stored data.
struct TPngPixelLayout {
  TImageFormat Format = fmtUnknown;
  int32_t BitsPerPixel = 0;
};

// False for a colour type and bit depth pair PNG does not define. The palette
// decides whether a 1-bit palette image is plain black and white.
bool GetPngPixelLayout(const TIHDR& ihdr, const uint8_t* palette, int32_t paletteEntries,
                       TPngPixelLayout& layout);

// Inflates and unfilters the frame's data into a new image of width x height
// (no palette yet). Raises EImagingError for an impossible header and
// EDecompressionError for a broken zlib stream; image stays empty then.
void DecodePngPixels(int32_t width, int32_t height, const TIHDR& ihdr, const uint8_t* palette,
                     int32_t paletteEntries, const std::vector<uint8_t>& idat, TImageData& image);

// Attaches the palette and applies tRNS (palette alpha or colour key) and
// bKGD; may change the image's format.
void ApplyPngFrameSettings(const TFrameInfo& frame, TImageData& image);

// The header PNG stores an image of this format in (never interlaced).
// False for a format PNG cannot hold as it is.
bool MakePngHeader(const TImageFormatInfo& info, int32_t width, int32_t height, TIHDR& ihdr);

// Filters the rows of an image whose header was derived from its format and
// appends their compressed form to idat. preFilter is the filter choice 0..6.
void EncodePngPixels(const TIHDR& ihdr, const uint8_t* bits, const TImageFormatInfo& info,
                     int32_t preFilter, int32_t compressLevel, int32_t strategy,
                     std::vector<uint8_t>& idat);

namespace png {

// Every pixel of the clipped rectangle whose bytes equal oldPixel gets the
// bytes of newPixel. False for an invalid image.
bool ReplaceColor(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height,
                  const void* oldPixel, const void* newPixel);

enum : uint8_t { FilterNone = 0, FilterSub = 1, FilterUp = 2, FilterAverage = 3, FilterPaeth = 4 };
// Filter choice 5: Paeth for truecolour, None for the rest; 6: adaptive.
constexpr int32_t PreFilterDefault = 5;
constexpr int32_t PreFilterAdaptive = 6;

uint8_t Paeth(int a, int b, int c);
// Undoes filter type on n bytes; u is the byte distance to the left pixel.
// stored may equal out. A type above 4 writes nothing.
void UnfilterRow(uint8_t type, int32_t u, const uint8_t* stored, const uint8_t* above, uint8_t* out,
                 int32_t n);
void FilterRow(uint8_t type, int32_t u, const uint8_t* src, const uint8_t* above, uint8_t* out,
               int32_t n);
// Smallest sum of the filtered bytes taken as signed numbers; lowest type on ties.
// Leaves the winning filtered row in out.
uint8_t ChooseAdaptiveFilter(int32_t u, const uint8_t* src, const uint8_t* above, uint8_t* out,
                             int32_t n, std::vector<uint8_t>& scratch);
// Exchanges the first and third sample of each pixel (8- or 16-bit samples).
void SwapRedBlue(uint8_t* row, int32_t pixels, int32_t u, bool wideSamples);

struct TAdam7Pass {
  int32_t RowStart, RowIncrement, ColStart, ColIncrement;
};
extern const TAdam7Pass Adam7Passes[7];

}  // namespace png
}  // namespace imaging
