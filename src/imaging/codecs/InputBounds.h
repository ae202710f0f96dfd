// The check every decoder makes before it allocates an image: the declared
// size must be one the bytes present can describe at the coding's best
// compression, so a tiny file cannot make us allocate gigabytes.
#pragma once

#include <cstdint>
#include <string>

namespace imaging {

// Images up to this many pixels are never refused for want of data: they
// cost little, and small files with a large blank canvas exist.
constexpr int64_t FreePixelCount = int64_t(1) << 24;

// Huffman-coded JPEG spends at least one bit per 8 x 8 block of the
// full-size component.
constexpr double JpegHuffmanMaxPixelsPerByte = 8 * 64;

// Deflate never expands more than about 1032:1.
constexpr int64_t DeflateMaxBytesPerByte = 1032;

// Raises unless width x height pixels, which decode from decodedBytes units,
// can come from dataBytes bytes of data of the named coding that yield at
// most maxUnitsPerByte units per byte.
void RequireDataForImage(int64_t width, int64_t height, int64_t decodedUnits, int64_t dataBytes,
                         double maxUnitsPerByte, const std::string& coding);

// The same for an animation composed into `frames` whole canvases of
// width x height pixels: the free allowance covers all canvases together,
// so many tiny frames on a large screen cannot add up to gigabytes.
void RequireDataForFrames(int64_t width, int64_t height, int64_t frames, int64_t dataBytes,
                          double maxPixelsPerByte, const std::string& coding);

}  // namespace imaging
