// The I/O layer under the codecs: seven-function I/O sets over files and
// over a memory block, the active set, and the block-buffered stream that
// makes the many small reads of codecs cheap.
// Positions and sizes are 64-bit so that files of 2 GiB and more work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/Errors.h"

namespace imaging {

enum TOpenMode : int32_t { omReadOnly = 0, omCreate = 1 };
// Same values as the stream origins; the file set passes them through.
enum TSeekMode : int32_t { smFromBeginning = 0, smFromCurrent = 1, smFromEnd = 2 };

// Opaque handle made by an I/O set's Open; codecs only pass it back.
using TImagingHandle = void*;

// Source of Open: a zero-terminated file name (const char*) for the file set,
// a TMemoryBlockRec* for the memory set.
using TOpenProc = TImagingHandle (*)(const void* source, TOpenMode mode);
using TCloseProc = void (*)(TImagingHandle handle);
using TEofProc = bool (*)(TImagingHandle handle);
using TSeekProc = int64_t (*)(TImagingHandle handle, int64_t offset, TSeekMode mode);
using TTellProc = int64_t (*)(TImagingHandle handle);
using TReadProc = int32_t (*)(TImagingHandle handle, void* buffer, int32_t count);
using TWriteProc = int32_t (*)(TImagingHandle handle, const void* buffer, int32_t count);

struct TIOFunctions {
  TOpenProc Open = nullptr;
  TCloseProc Close = nullptr;
  TEofProc Eof = nullptr;
  TSeekProc Seek = nullptr;
  TTellProc Tell = nullptr;
  TReadProc Read = nullptr;
  TWriteProc Write = nullptr;
};

// Handle of the memory set. The caller owns Data; writing never grows it.
// Overflowed records that a write was cut at the end, so that a save into a
// block too small is not mistaken for a complete one.
struct TMemoryBlockRec {
  uint8_t* Data = nullptr;
  int64_t Position = 0;
  int64_t Size = 0;
  bool Overflowed = false;
};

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

// The two sets, filled once by InitIOFunctions.
extern TIOFunctions FileIOFunctions;
extern TIOFunctions MemoryIOFunctions;
// The set the image layer is using now on this thread; the Select*
// functions replace it. Per thread, so that loads and saves may run at once.
extern thread_local TIOFunctions ActiveIO;

// Fills the two sets and makes the file set active. Safe to call again.
void InitIOFunctions();
void SelectFileIO();
void SelectMemoryIO();
// A codec's own copy of the active set.
TIOFunctions CopyActiveIO();

// Puts this thread's active set back when it goes out of scope, however the
// scope is left: a load or save nested inside another (a PDF page through
// the JPEG codec) leaves the outer one's set in place.
class TActiveIOKeeper {
 public:
  TActiveIOKeeper() : FSaved(ActiveIO) {}
  ~TActiveIOKeeper() { ActiveIO = FSaved; }
  TActiveIOKeeper(const TActiveIOKeeper&) = delete;
  TActiveIOKeeper& operator=(const TActiveIOKeeper&) = delete;

 private:
  TIOFunctions FSaved;
};

// Size of the handle's data; the position is left where it was.
int64_t InputSize(const TIOFunctions& io, TImagingHandle handle);

}  // namespace imaging
