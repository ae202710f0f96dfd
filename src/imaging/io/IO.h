// The I/O layer under the codecs: the source a read takes its bytes from and
// the target a write puts them in, over files and memory, and the
// block-buffered file stream that makes the many small reads of codecs cheap.
// Positions and sizes are 64-bit so that files of 2 GiB and more work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/Errors.h"

namespace imaging {

enum TOpenMode : int32_t { omReadOnly = 0, omCreate = 1 };
// Same values as the stream origins.
enum TSeekMode : int32_t { smFromBeginning = 0, smFromCurrent = 1, smFromEnd = 2 };

// The platform's file errors ("Cannot open file ..." / "Cannot create file ..."),
// the file and the reason kept in their origin.
class EFOpenError : public EException {
 public:
  using EException::EException;
  EFOpenError(const std::string& fileName, const std::string& reason)
      : EException(FileErrorOrigin(TErrorCause::CannotOpen, fileName, reason)) {}
  const char* ClassName() const noexcept override { return "EFOpenError"; }
};
class EFCreateError : public EException {
 public:
  using EException::EException;
  EFCreateError(const std::string& fileName, const std::string& reason)
      : EException(FileErrorOrigin(TErrorCause::CannotCreate, fileName, reason)) {}
  const char* ClassName() const noexcept override { return "EFCreateError"; }
};
// Failures of TBufferedStream's block transfers and of a bad seek origin.
class EStreamError : public EException {
 public:
  using EException::EException;
  const char* ClassName() const noexcept override { return "EStreamError"; }
};

// The stream abstraction under TBufferedStream.
class TStream {
 public:
  virtual ~TStream() = default;
  // Return the number of bytes moved (0 at the end; -1 on a failure).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position, or -1 when the stream cannot seek there.
  virtual int64_t Seek(int64_t offset, TSeekMode origin) = 0;
  virtual int64_t Size();
};

// A file on disk. omReadOnly: read, shared with other readers; omCreate:
// create or truncate, exclusively. Sharing is enforced with advisory locks
// (sharing modes on Windows). Raises EFOpenError/EFCreateError.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, TOpenMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekMode origin) override;
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  intptr_t FHandle = -1;  // a descriptor on POSIX, a HANDLE on Windows
};

// Buffered view of a stream: one block of BufferSize bytes aligned to a
// multiple of its size, loaded when first touched and written back when left
// or committed. The stream is not owned.
class TBufferedStream {
 public:
  // 16 KiB: large enough to turn row-sized transfers into few system calls,
  // small enough to load on every seek into a new block.
  static constexpr int32_t BufferSize = 16384;

  explicit TBufferedStream(TStream& stream);
  // Commits, then leaves the stream at the logical position.
  ~TBufferedStream();
  TBufferedStream(const TBufferedStream&) = delete;
  TBufferedStream& operator=(const TBufferedStream&) = delete;

  int32_t Read(void* buffer, int32_t count);
  // Always accepts all count bytes.
  int32_t Write(const void* buffer, int32_t count);
  // origin 0/1/2 = beginning/current/end; others raise EStreamError.
  int64_t Seek(int64_t offset, int32_t origin);
  void Commit();

  TStream& Stream() const { return *FStream; }
  int64_t Position() const { return FBufStart + FBufPos; }
  int64_t Size() const { return FSize; }
  // Inspection for tests of the block logic.
  int64_t BufferStart() const { return FBufStart; }
  int32_t BytesInBuffer() const { return FBytesInBuf; }
  bool Dirty() const { return FDirty; }

 private:
  void LoadBuffer();
  void FlushBuffer();

  std::vector<uint8_t> FBuffer;
  int64_t FBufStart = 0;  // multiple of BufferSize
  int32_t FBufPos = 0;
  int32_t FBytesInBuf = 0;  // 0 = not loaded
  int64_t FSize = 0;
  bool FDirty = false;
  TStream* FStream;
};

// Where a read takes its bytes from: a file or a block of memory. Every
// read is given its own source; a codec keeps no other record of where its
// bytes come from, so reads on different threads never meet.
class TSource {
 public:
  virtual ~TSource() = default;
  // Bytes read into buffer: fewer than count at the end, 0 past it.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // The new position. A seek is not clamped: outside the data nothing is read.
  virtual int64_t Seek(int64_t offset, TSeekMode mode) = 0;
  virtual int64_t Tell() const = 0;
  virtual int64_t Size() const = 0;
  bool Eof() const { return Tell() == Size(); }
  // Reads like Read, then puts the position back.
  int32_t Peek(void* buffer, int32_t count);
  // The file read, for messages; empty for memory.
  virtual const std::string& FileName() const;
};

// A file, read through one block-buffered view. Raises EFOpenError.
class TFileSource final : public TSource {
 public:
  explicit TFileSource(const std::string& fileName);
  ~TFileSource() override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekMode mode) override;
  int64_t Tell() const override;
  int64_t Size() const override;
  const std::string& FileName() const override { return FFile.FileName(); }

 private:
  TFileStream FFile;
  TBufferedStream FBuffered;
};

// A caller's block of memory, which must outlive the source.
class TMemorySource final : public TSource {
 public:
  TMemorySource(const void* data, int64_t size)
      : FData(static_cast<const uint8_t*>(data)), FSize(size) {}
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekMode mode) override;
  int64_t Tell() const override { return FPosition; }
  int64_t Size() const override { return FSize; }
  const void* Data() const { return FData; }

 private:
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPosition = 0;
};

// Where a write puts its bytes: a file that appears only when the write is
// committed, a caller's fixed block, or a buffer that grows. Every write is
// given its own target.
class TTarget {
 public:
  virtual ~TTarget() = default;
  // Bytes written: all of them, except at the end of a fixed block.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // The new position; a write past the end leaves zeros in the gap.
  virtual int64_t Seek(int64_t offset, TSeekMode mode) = 0;
  virtual int64_t Tell() const = 0;
  // Reads back what was written (a TIFF writer links its directories so).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int64_t Size() const = 0;
};

// A temporary file beside fileName, in the same folder so that the final
// rename is atomic: Commit puts it in place of fileName, and it is removed
// when the target goes without a commit, so a failed or stopped write never
// leaves a partial file under the name. Raises EFCreateError.
class TFileTarget final : public TTarget {
 public:
  explicit TFileTarget(const std::string& fileName);
  ~TFileTarget() override;
  TFileTarget(const TFileTarget&) = delete;
  TFileTarget& operator=(const TFileTarget&) = delete;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekMode mode) override;
  int64_t Tell() const override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Size() const override;
  // Writes back, closes and renames over the file's name; raises EFCreateError.
  void Commit();
  const std::string& FileName() const { return FFileName; }
  const std::string& TemporaryName() const { return FTemporary; }

 private:
  void Discard() noexcept;

  std::string FFileName;
  std::string FTemporary;
  int FPendingSlot = -1;
  std::unique_ptr<TFileStream> FFile;
  std::unique_ptr<TBufferedStream> FBuffered;
};

// A caller's block of fixed capacity. A write that does not fit is cut and
// marks the target overflowed, so that a save into a block too small is not
// taken for a complete one.
class TBlockTarget final : public TTarget {
 public:
  TBlockTarget(void* data, int64_t capacity)
      : FData(static_cast<uint8_t*>(data)), FCapacity(capacity) {}
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekMode mode) override;
  int64_t Tell() const override { return FPosition; }
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Size() const override { return FCapacity; }
  bool Overflowed() const { return FOverflowed; }

 private:
  uint8_t* FData;
  int64_t FCapacity;
  int64_t FPosition = 0;
  bool FOverflowed = false;
};

// A buffer that grows with what is written.
class TBufferTarget final : public TTarget {
 public:
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekMode mode) override;
  int64_t Tell() const override { return FPosition; }
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Size() const override { return static_cast<int64_t>(FBytes.size()); }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  std::vector<uint8_t> Take() { return std::move(FBytes); }

 private:
  std::vector<uint8_t> FBytes;
  int64_t FPosition = 0;
};

// Removes the temporary files of the file targets not yet committed. Safe in
// a signal handler, for a program about to be ended by a signal.
void RemovePendingTemporaryFiles() noexcept;

}  // namespace imaging
