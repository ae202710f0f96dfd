// Whole-buffer deflate and inflate on zlib, as the PNG codec needs them for
// its image data, and the two error classes that report zlib failures.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/Errors.h"

struct z_stream_s;  // zlib's stream state, kept out of this header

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

// The same inflate calls as DecompressBuffer, but handing the output over
// piece by piece, so a decoder can unfilter rows as they come instead of
// holding the whole inflated frame.
class TInflater {
 public:
  // Raises EDecompressionError when zlib cannot start.
  TInflater(const void* data, int32_t size);
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Inflates up to count bytes into out; fewer only at the end of the stream.
  // Raises EDecompressionError "zlib: ..." on a broken or truncated stream.
  size_t Read(uint8_t* out, size_t count);
  // Inflates and drops whatever is left, so a stream broken after the part
  // we needed is still reported.
  void Finish();

 private:
  std::unique_ptr<::z_stream_s> FStream;
  bool FEnded = false;
};

}  // namespace imaging
