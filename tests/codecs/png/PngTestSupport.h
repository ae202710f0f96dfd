// Helpers shared by the PNG codec's tests: loading and saving through the
// registered format in memory, building PNG files chunk by chunk, and a
// common 16-bit RGBA view of any decoded image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/files/Metadata.h"
#include "support/TestSupport.h"

namespace png_test {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// Decodes through the registered PNG format. On failure returns false and
// puts the exception's message (or "false") into error.
bool Load(const std::vector<uint8_t>& file, imaging::TDynImageDataArray& images, std::string& error,
          imaging::TMetadata* facts = nullptr);

// Saves through the registered PNG format into a growing buffer.
std::vector<uint8_t> Save(const testing_support::SaveImages& images,
                          const imaging::TMetadata* facts = nullptr);

// 16-bit R, G, B, A per pixel, palettes resolved, small samples widened.
std::vector<uint16_t> ToRgba16(const imaging::TImageData& image);

struct Chunk {
  std::string Type;
  std::vector<uint8_t> Data;
};
// Signature and chunks with correct lengths and CRCs.
std::vector<uint8_t> BuildPng(const std::vector<Chunk>& chunks);
// The chunks of a file (type and data), in order; stops at a torn chunk.
std::vector<Chunk> SplitChunks(const std::vector<uint8_t>& file);
std::vector<uint8_t> Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType,
                          uint8_t interlace = 0);
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw);

}  // namespace png_test
