// Saving without ever leaving a truncated or half-written file under the
// target's name: the codec writes a temporary file in the same folder (so the
// final rename stays on one file system and is atomic), which replaces the
// target only after the whole image was written and the file closed.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "imaging/core/Errors.h"
#include "imaging/files/FilesDetail.h"
#include "imaging/files/Registry.h"
#include "platform/Platform.h"

namespace imaging::detail {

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

// Forgets the temporary file's slot whichever way the save ends.
class TPendingGuard {
 public:
  explicit TPendingGuard(const std::string& name) : FSlot(RecordPending(name)) {}
  ~TPendingGuard() { ForgetPending(FSlot); }
  TPendingGuard(const TPendingGuard&) = delete;
  TPendingGuard& operator=(const TPendingGuard&) = delete;

 private:
  int FSlot;
};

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

bool SaveFileReplacing(const TIOFunctions& io, const std::string& fileName,
                       const std::function<bool(TImagingHandle)>& write) {
  const std::string temp = CreateTemporaryBeside(fileName);
  const TPendingGuard pending(temp);
  bool renamed = false;
  try {
    HandleGuard handle(io, io.Open(temp.c_str(), omCreate));
    const bool result = write(handle.Get());
    handle.Close();
    if (result) {
      std::string reason;
      if (!platform::ReplaceFile(temp, fileName, reason)) throw EFCreateError(fileName, reason);
      renamed = true;
    }
    if (!renamed) platform::RemoveFile(temp);
    return result;
  } catch (...) {
    if (!renamed) platform::RemoveFile(temp);
    throw;
  }
}

}  // namespace imaging::detail

namespace imaging {

bool SaveFileSafely(const std::string& fileName, const std::function<bool(TImagingHandle)>& write) {
  return detail::SaveFileReplacing(FileIOFunctions, fileName, write);
}

void RemovePendingTemporaryFiles() noexcept {
  for (detail::TPendingSlot& slot : detail::PendingFiles)
    if (slot.Used.load() && slot.Name[0] != '\0') platform::RemoveFileFromHandler(slot.Name);
}

}  // namespace imaging
