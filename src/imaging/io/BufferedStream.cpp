// TBufferedStream: one block-aligned buffer over a stream. Codecs read and
// write headers, single bytes and rows; the buffer turns those into
// block-sized transfers. A block is loaded when first touched (also before a
// partial overwrite, so the rest of it survives) and written back only when
// the position leaves it or on Commit.
#include <algorithm>
#include <cstring>

#include "imaging/io/IO.h"

namespace imaging {

TBufferedStream::TBufferedStream(TStream& stream)
    : FBuffer(BufferSize), FSize(stream.Size()), FStream(&stream) {}

TBufferedStream::~TBufferedStream() {
  // Close commits first and reports failures; here we can only stay quiet.
  try {
    Commit();
  } catch (...) {
  }
  FStream->Seek(Position(), smFromBeginning);
}

void TBufferedStream::LoadBuffer() {
  if (FStream->Seek(FBufStart, smFromBeginning) == -1)
    throw EStreamError("TBufferedStream.ReadBuffer: seek failed");
  const int64_t n = FStream->Read(FBuffer.data(), BufferSize);
  if (n <= 0) throw EStreamError("TBufferedStream.ReadBuffer: read failed");
  FBytesInBuf = static_cast<int32_t>(n);
}

void TBufferedStream::FlushBuffer() {
  if (FStream->Seek(FBufStart, smFromBeginning) == -1)
    throw EStreamError("TBufferedStream.WriteBuffer: seek failed");
  if (FStream->Write(FBuffer.data(), FBytesInBuf) != FBytesInBuf)
    throw EStreamError("TBufferedStream.WriteBuffer: write failed");
}

int32_t TBufferedStream::Read(void* buffer, int32_t count) {
  // Fast path for the codecs' many small reads: all bytes already loaded,
  // and the read does not reach the block's end.
  if (count > 0 && FBytesInBuf - FBufPos > count) {
    std::memcpy(buffer, FBuffer.data() + FBufPos, static_cast<size_t>(count));
    FBufPos += count;
    return count;
  }
  const int64_t available = FSize - Position();
  if (count > available) count = static_cast<int32_t>(std::max<int64_t>(available, 0));
  if (count <= 0) return 0;
  if (FBytesInBuf == 0) LoadBuffer();
  // A block shorter than FSize promises means the stream shrank under us.
  if (FBufPos >= FBytesInBuf) throw EStreamError("TBufferedStream.ReadBuffer: read failed");

  auto* out = static_cast<uint8_t*>(buffer);
  int32_t n = std::min(FBytesInBuf - FBufPos, count);
  std::memcpy(out, FBuffer.data() + FBufPos, static_cast<size_t>(n));
  int32_t done = n;
  while (done < count) {
    if (FDirty) {
      FlushBuffer();
      FDirty = false;
    }
    FBufStart += BufferSize;
    FBufPos = 0;
    LoadBuffer();
    n = std::min(FBytesInBuf, count - done);
    std::memcpy(out + done, FBuffer.data(), static_cast<size_t>(n));
    done += n;
  }
  FBufPos += n;
  if (FBufPos == BufferSize) {
    // Leaving a full block: write it back before forgetting it.
    if (FDirty) {
      FlushBuffer();
      FDirty = false;
    }
    FBufStart += BufferSize;
    FBufPos = 0;
    FBytesInBuf = 0;
  }
  return count;
}

int32_t TBufferedStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (FBytesInBuf == 0 && FBufStart < FSize) LoadBuffer();
  // Bytes skipped by a seek past the data read as zeros, never as stale buffer.
  if (FBufPos > FBytesInBuf)
    std::memset(FBuffer.data() + FBytesInBuf, 0, static_cast<size_t>(FBufPos - FBytesInBuf));

  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t n = std::min(BufferSize - FBufPos, count);
  std::memcpy(FBuffer.data() + FBufPos, in, static_cast<size_t>(n));
  FDirty = true;
  int32_t done = n;
  while (done < count) {
    FBytesInBuf = BufferSize;
    FlushBuffer();
    FBufStart += BufferSize;
    FBufPos = 0;
    FBytesInBuf = 0;
    if (FBufStart < FSize) LoadBuffer();
    n = std::min(BufferSize, count - done);
    std::memcpy(FBuffer.data(), in + done, static_cast<size_t>(n));
    done += n;
  }
  FBufPos += n;
  FBytesInBuf = std::max(FBytesInBuf, FBufPos);
  FSize = std::max(FSize, FBufStart + FBytesInBuf);
  if (FBufPos == BufferSize) {
    FlushBuffer();
    FDirty = false;
    FBufStart += BufferSize;
    FBufPos = 0;
    FBytesInBuf = 0;
  }
  return count;
}

int64_t TBufferedStream::Seek(int64_t offset, int32_t origin) {
  int64_t pos = 0;
  switch (origin) {
    case 0:
      pos = offset;
      break;
    case 1:
      pos = Position() + offset;
      break;
    case 2:
      pos = FSize + offset;
      break;
    default:
      throw EStreamError("TBufferedStream.Seek: invalid origin");
  }
  const int64_t blockStart = pos & ~static_cast<int64_t>(BufferSize - 1);
  if (blockStart != FBufStart) {
    if (FDirty) {
      FlushBuffer();
      FDirty = false;
    }
    FBufStart = blockStart;
    FBytesInBuf = 0;
  }
  FBufPos = static_cast<int32_t>(pos - blockStart);
  return pos;
}

void TBufferedStream::Commit() {
  if (FDirty) {
    FlushBuffer();
    FDirty = false;
  }
}

}  // namespace imaging
