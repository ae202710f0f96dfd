// The two I/O sets (file, memory), the active set and the helpers codecs use
// on a set and a handle.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "imaging/io/IO.h"

namespace imaging {

TIOFunctions FileIOFunctions;
TIOFunctions MemoryIOFunctions;
// Written by the Select* functions, i.e. by every load and save entry point.
// A new thread starts with the file set (filled at start-up).
thread_local TIOFunctions ActiveIO = FileIOFunctions;

namespace {

// File set: the handle owns a file stream and the buffered view over it.
struct TFileHandle {
  std::unique_ptr<TFileStream> File;
  std::unique_ptr<TBufferedStream> Buffered;
};

TBufferedStream& Buffered(TImagingHandle handle) {
  return *static_cast<TFileHandle*>(handle)->Buffered;
}

TImagingHandle FileOpen(const void* source, TOpenMode mode) {
  auto handle = std::make_unique<TFileHandle>();
  handle->File = std::make_unique<TFileStream>(static_cast<const char*>(source), mode);
  handle->Buffered = std::make_unique<TBufferedStream>(*handle->File);
  return handle.release();
}

void FileClose(TImagingHandle handle) {
  std::unique_ptr<TFileHandle> owned(static_cast<TFileHandle*>(handle));
  if (!owned) return;
  // Commit here so that a failed write-back is reported, not swallowed.
  owned->Buffered->Commit();
  owned->Buffered.reset();
}

bool FileEof(TImagingHandle handle) {
  auto& b = Buffered(handle);
  return b.Position() == b.Size();
}

int64_t FileSeek(TImagingHandle handle, int64_t offset, TSeekMode mode) {
  return Buffered(handle).Seek(offset, mode);
}

int64_t FileTell(TImagingHandle handle) {
  return Buffered(handle).Position();
}

int32_t FileRead(TImagingHandle handle, void* buffer, int32_t count) {
  return Buffered(handle).Read(buffer, count);
}

int32_t FileWrite(TImagingHandle handle, const void* buffer, int32_t count) {
  return Buffered(handle).Write(buffer, count);
}

// Memory set: the handle is the caller's TMemoryBlockRec.
TMemoryBlockRec& Block(TImagingHandle handle) {
  return *static_cast<TMemoryBlockRec*>(handle);
}

TImagingHandle MemoryOpen(const void* source, TOpenMode) {
  return const_cast<void*>(source);
}
void MemoryClose(TImagingHandle) {}
bool MemoryEof(TImagingHandle handle) {
  return Block(handle).Position == Block(handle).Size;
}
int64_t MemorySeek(TImagingHandle handle, int64_t offset, TSeekMode mode) {
  auto& b = Block(handle);
  switch (mode) {
    case smFromBeginning:
      b.Position = offset;
      break;
    case smFromCurrent:
      b.Position += offset;
      break;
    case smFromEnd:
      b.Position = b.Size + offset;
      break;
  }
  return b.Position;
}
int64_t MemoryTell(TImagingHandle handle) {
  return Block(handle).Position;
}

// Bytes that may move at the position: none outside the block (seeks do not
// clamp, so the position may lie before it or past its end).
int32_t MemoryClamp(const TMemoryBlockRec& b, int32_t count) {
  if (count <= 0 || b.Position < 0 || b.Position >= b.Size) return 0;
  return static_cast<int32_t>(std::min<int64_t>(count, b.Size - b.Position));
}

int32_t MemoryRead(TImagingHandle handle, void* buffer, int32_t count) {
  auto& b = Block(handle);
  count = MemoryClamp(b, count);
  if (count > 0) std::memcpy(buffer, b.Data + b.Position, static_cast<size_t>(count));
  b.Position += count;
  return count;
}
int32_t MemoryWrite(TImagingHandle handle, const void* buffer, int32_t count) {
  auto& b = Block(handle);
  const int32_t wanted = count;
  count = MemoryClamp(b, count);
  if (count < wanted) b.Overflowed = true;
  if (count > 0) std::memcpy(b.Data + b.Position, buffer, static_cast<size_t>(count));
  b.Position += count;
  return count;
}

}  // namespace

void InitIOFunctions() {
  if (FileIOFunctions.Open) return;
  FileIOFunctions = {FileOpen, FileClose, FileEof, FileSeek, FileTell, FileRead, FileWrite};
  MemoryIOFunctions = {MemoryOpen, MemoryClose, MemoryEof,  MemorySeek,
                       MemoryTell, MemoryRead,  MemoryWrite};
  ActiveIO = FileIOFunctions;
}

void SelectFileIO() {
  InitIOFunctions();
  ActiveIO = FileIOFunctions;
}
void SelectMemoryIO() {
  InitIOFunctions();
  ActiveIO = MemoryIOFunctions;
}

TIOFunctions CopyActiveIO() {
  return ActiveIO;
}

int64_t InputSize(const TIOFunctions& io, TImagingHandle handle) {
  const int64_t oldPos = io.Tell(handle);
  io.Seek(handle, 0, smFromEnd);
  const int64_t result = io.Tell(handle);
  io.Seek(handle, oldPos, smFromBeginning);
  return result;
}

}  // namespace imaging
