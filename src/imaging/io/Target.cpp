// The targets a write is given: a temporary file put in place on commit, a
// caller's fixed block and a growing buffer.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "imaging/io/IO.h"
#include "imaging/io/Positions.h"
#include "platform/Platform.h"

namespace imaging {

namespace {

// The temporary files being written, so that a program ended by a signal
// can remove them from its handler: fixed slots, no allocation, and a name
// is published only once it is complete.
constexpr int PendingSlots = 64;
constexpr size_t PendingNameSize = 4096;
struct TPendingSlot {
  std::atomic<bool> Used{false};
  char Name[PendingNameSize];
};
TPendingSlot PendingFiles[PendingSlots];

// Records the name; -1 when every slot is taken or the name is too long
// (the file is then only removed on the ordinary paths).
int RecordPending(const std::string& name) {
  if (name.size() >= PendingNameSize) return -1;
  for (int i = 0; i < PendingSlots; ++i) {
    bool expected = false;
    if (!PendingFiles[i].Used.compare_exchange_strong(expected, true)) continue;
    // Claimed but empty until the name is in: the handler skips empty names.
    PendingFiles[i].Name[0] = '\0';
    std::memcpy(PendingFiles[i].Name + 1, name.c_str() + 1, name.size());
    std::atomic_thread_fence(std::memory_order_release);
    PendingFiles[i].Name[0] = name[0];
    return i;
  }
  return -1;
}

void ForgetPending(int slot) {
  if (slot < 0) return;
  PendingFiles[slot].Name[0] = '\0';
  PendingFiles[slot].Used.store(false);
}

// Reserves a fresh name beside the target: hidden, and ending in digits so
// that the batch run's "*.ext" patterns never pick it up.
std::string CreateTemporaryBeside(const std::string& fileName) {
  const size_t slash = platform::FolderPartEnd(fileName);
  const std::string dir =
      slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  // Counter written only here; it keeps names unique within the process.
  static std::atomic<unsigned> counter{0};
  std::string reason;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp%ld.%u", platform::ProcessId(), ++counter);
    std::string temp = dir + "." + name + suffix;
    // An existing target keeps its permissions through the replacement.
    const platform::TNewFile made = platform::CreateNewFile(temp, fileName, reason);
    if (made == platform::TNewFile::Created) return temp;
    if (made == platform::TNewFile::Failed) break;
  }
  throw EFCreateError(fileName, reason);
}

}  // namespace

TFileTarget::TFileTarget(const std::string& fileName)
    : FFileName(fileName), FTemporary(CreateTemporaryBeside(fileName)) {
  FPendingSlot = RecordPending(FTemporary);
  try {
    FFile = std::make_unique<TFileStream>(FTemporary, omCreate);
    FBuffered = std::make_unique<TBufferedStream>(*FFile);
  } catch (...) {
    Discard();
    throw;
  }
}

TFileTarget::~TFileTarget() {
  Discard();
}

void TFileTarget::Discard() noexcept {
  if (FTemporary.empty()) return;
  try {
    FBuffered.reset();
  } catch (...) {
    // A write-back that fails here is of a file about to be removed.
  }
  FFile.reset();
  platform::RemoveFile(FTemporary);
  ForgetPending(FPendingSlot);
  FTemporary.clear();
}

int32_t TFileTarget::Write(const void* buffer, int32_t count) {
  return FBuffered->Write(buffer, count);
}
int64_t TFileTarget::Seek(int64_t offset, TSeekMode mode) {
  return FBuffered->Seek(offset, mode);
}
int64_t TFileTarget::Tell() const {
  return FBuffered->Position();
}
int32_t TFileTarget::Read(void* buffer, int32_t count) {
  return FBuffered->Read(buffer, count);
}
int64_t TFileTarget::Size() const {
  return FBuffered->Size();
}

void TFileTarget::Commit() {
  ImagingAssert(!FTemporary.empty(), "TFileTarget: committed twice");
  // Written back here so that a failed write-back is reported, not swallowed.
  FBuffered->Commit();
  FBuffered.reset();
  FFile.reset();
  std::string reason;
  if (!platform::ReplaceFile(FTemporary, FFileName, reason)) throw EFCreateError(FFileName, reason);
  ForgetPending(FPendingSlot);
  FTemporary.clear();
}

int32_t TBlockTarget::Write(const void* buffer, int32_t count) {
  const int32_t wanted = count;
  count = detail::CountWithin(FPosition, FCapacity, count);
  if (count < wanted) FOverflowed = true;
  if (count > 0) std::memcpy(FData + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}
int64_t TBlockTarget::Seek(int64_t offset, TSeekMode mode) {
  return detail::SeekWithin(FPosition, FCapacity, offset, mode);
}
int32_t TBlockTarget::Read(void* buffer, int32_t count) {
  count = detail::CountWithin(FPosition, FCapacity, count);
  if (count > 0) std::memcpy(buffer, FData + FPosition, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int32_t TBufferTarget::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (FPosition < 0) RaiseImageError("Cannot write before the start of a buffer.");
  const size_t end = static_cast<size_t>(FPosition) + static_cast<size_t>(count);
  if (end > FBytes.size()) FBytes.resize(end);
  std::memcpy(FBytes.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}
int64_t TBufferTarget::Seek(int64_t offset, TSeekMode mode) {
  return detail::SeekWithin(FPosition, Size(), offset, mode);
}
int32_t TBufferTarget::Read(void* buffer, int32_t count) {
  count = detail::CountWithin(FPosition, Size(), count);
  if (count > 0) std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

void RemovePendingTemporaryFiles() noexcept {
  for (TPendingSlot& slot : PendingFiles)
    if (slot.Used.load() && slot.Name[0] != '\0') platform::RemoveFileFromHandler(slot.Name);
}

}  // namespace imaging
