// Whole-buffer zlib helpers. The zlib calls and their parameters are fixed
// (deflateInit2 with window bits 15 and memory level 8; plain inflateInit)
// so that our PNG files come out the same on every machine.
#include "imaging/codecs/png/ZLibBuffers.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace imaging {
namespace {

constexpr int WindowBits = 15;
constexpr int MemLevel = 8;
// Slack deflate may need beyond the input on incompressible data.
constexpr int64_t DeflateSlack = 267;
constexpr int32_t GrowStep = 256;

std::string ZLibText(int code) {
  const char* text = zError(code);
  return std::string("zlib: ") + (text ? text : "unknown error");
}

struct DeflateEnd {
  void operator()(z_stream* s) const { deflateEnd(s); }
};
struct InflateEnd {
  void operator()(z_stream* s) const { inflateEnd(s); }
};

}  // namespace

void CompressBuffer(const void* data, int32_t size, std::vector<uint8_t>& buffer, int32_t level,
                    int32_t strategy) {
  z_stream stream{};  // zalloc/zfree null: zlib uses the system's malloc and free
  int rc = deflateInit2(&stream, level, Z_DEFLATED, WindowBits, MemLevel, strategy);
  if (rc < 0) throw ECompressionError(ZLibText(rc));
  std::unique_ptr<z_stream, DeflateEnd> guard(&stream);

  int64_t capacity = (int64_t(size) + size / 10 + DeflateSlack) & ~int64_t(0xFF);
  buffer.resize(size_t(capacity));
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  stream.avail_in = uInt(size);
  for (;;) {
    stream.next_out = buffer.data() + stream.total_out;
    stream.avail_out = uInt(buffer.size() - stream.total_out);
    rc = deflate(&stream, Z_FINISH);
    if (rc < 0 && rc != Z_BUF_ERROR) throw ECompressionError(ZLibText(rc));
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with no room left only means "give me more output space".
    if (rc == Z_BUF_ERROR && stream.avail_out != 0) throw ECompressionError(ZLibText(rc));
    buffer.resize(buffer.size() + GrowStep);
  }
  buffer.resize(stream.total_out);
}

void DecompressBuffer(const void* data, int32_t size, int32_t outEstimate,
                      std::vector<uint8_t>& buffer, int64_t keepLimit) {
  z_stream stream{};
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  stream.avail_in = uInt(std::max(size, 0));
  int rc = inflateInit(&stream);
  if (rc < 0) throw EDecompressionError(ZLibText(rc));
  std::unique_ptr<z_stream, InflateEnd> guard(&stream);

  const int64_t step = (int64_t(std::max(size, 1)) + GrowStep - 1) / GrowStep * GrowStep;
  const int64_t limit = keepLimit < 0 ? INT64_MAX : keepLimit;
  int64_t capacity = std::min<int64_t>(outEstimate > 0 ? outEstimate : step, limit);
  buffer.clear();
  buffer.resize(size_t(capacity));
  // Output past the limit is inflated into this scratch block and dropped.
  std::vector<uint8_t> scratch;
  int64_t kept = 0;
  for (;;) {
    bool discarding = kept >= limit;
    if (discarding) {
      if (scratch.empty()) scratch.resize(64 * 1024);
      stream.next_out = scratch.data();
      stream.avail_out = uInt(scratch.size());
    } else {
      stream.next_out = buffer.data() + kept;
      stream.avail_out = uInt(buffer.size() - size_t(kept));
    }
    uInt before = stream.avail_out;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (!discarding) kept += before - stream.avail_out;
    if (rc < 0) throw EDecompressionError(ZLibText(rc));
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT) throw EDecompressionError(ZLibText(Z_NEED_DICT));
    if (!discarding && kept == int64_t(buffer.size()) && kept < limit) {
      // Grow by the step, but never less than half of what we have, so the
      // copying stays linear when the estimate is far off.
      int64_t grown = std::max<int64_t>(buffer.size() + step, buffer.size() * 3 / 2);
      buffer.resize(size_t(std::min(grown, limit)));
    }
  }
  buffer.resize(size_t(kept));
}

TInflater::TInflater(const void* data, int32_t size) : FStream(std::make_unique<z_stream>()) {
  *FStream = z_stream{};
  FStream->next_in = static_cast<Bytef*>(const_cast<void*>(data));
  FStream->avail_in = uInt(std::max(size, 0));
  int rc = inflateInit(FStream.get());
  if (rc < 0) {
    FStream.reset();
    throw EDecompressionError(ZLibText(rc));
  }
}

TInflater::~TInflater() {
  if (FStream) inflateEnd(FStream.get());
}

size_t TInflater::Read(uint8_t* out, size_t count) {
  size_t produced = 0;
  while (produced < count && !FEnded) {
    FStream->next_out = out + produced;
    FStream->avail_out = uInt(std::min<size_t>(count - produced, UINT32_MAX));
    uInt before = FStream->avail_out;
    int rc = inflate(FStream.get(), Z_NO_FLUSH);
    produced += before - FStream->avail_out;
    if (rc < 0) throw EDecompressionError(ZLibText(rc));
    if (rc == Z_NEED_DICT) throw EDecompressionError(ZLibText(Z_NEED_DICT));
    if (rc == Z_STREAM_END) FEnded = true;
  }
  return produced;
}

void TInflater::Finish() {
  std::vector<uint8_t> scratch(64 * 1024);
  while (!FEnded) Read(scratch.data(), scratch.size());
}

}  // namespace imaging
