// Whole-buffer deflate and inflate on zlib, as the PNG codec needs them for
// its image data, and the two error classes that report zlib failures.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/Errors.h"

namespace imaging {

class ECompressionError : public EException {
 public:
  using EException::EException;
  const char* ClassName() const noexcept override { return "ECompressionError"; }
};

class EDecompressionError : public EException {
 public:
  using EException::EException;
  const char* ClassName() const noexcept override { return "EDecompressionError"; }
};

// Deflates size bytes into a standard zlib stream (window bits 15, memory
// level 8). Raises ECompressionError "zlib: ..." on any zlib error.
void CompressBuffer(const void* data, int32_t size, std::vector<uint8_t>& buffer, int32_t level,
                    int32_t strategy);

// Inflates a whole zlib stream. outEstimate is the expected inflated size
// (0 when unknown). At most keepLimit bytes are kept (a negative limit keeps
// everything); the rest of the stream is still inflated and checked, so a
// tiny file cannot make us hold gigabytes it claims to contain.
// Raises EDecompressionError "zlib: ..." on any zlib error.
void DecompressBuffer(const void* data, int32_t size, int32_t outEstimate,
                      std::vector<uint8_t>& buffer, int64_t keepLimit = -1);

}  // namespace imaging
