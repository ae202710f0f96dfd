// Internal helpers of the file layer shared by its own sources.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/IO.h"

namespace imaging::detail {

// Removes every option binding to a variable inside [begin, end).
void UnbindOptionsIn(const void* begin, const void* end);

// Closes an I/O handle exactly once: Close() on the good path (its errors are
// the caller's), CloseQuietly() or the destructor on the error path.
class HandleGuard {
 public:
  HandleGuard(const TIOFunctions& io, TImagingHandle handle) : FIO(io), FHandle(handle) {}
  ~HandleGuard() { CloseQuietly(); }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  TImagingHandle Get() const { return FHandle; }
  void Close() {
    TImagingHandle h = FHandle;
    FHandle = nullptr;
    if (h) FIO.Close(h);
  }
  void CloseQuietly() noexcept {
    try {
      Close();
    } catch (...) {
    }
  }

 private:
  TIOFunctions FIO;
  TImagingHandle FHandle;
};

// Where a load reads from: the I/O set and what its Open takes, and the words
// of the load's two messages and what fills their first %s/%p/%d places.
struct TLoadSource {
  TIOFunctions IO;
  const void* OpenArg = nullptr;
  const char* NotValidMessage = "";  // ends with the format's name
  const char* ErrorMessage = "";     // ends with the format's key extension
  std::vector<FormatArg> Subject;
};

// The two sources; each makes its I/O set the active one. The file name and
// block must outlive the source.
TLoadSource FileLoadSource(const std::string& fileName);
TLoadSource MemoryLoadSource(TMemoryBlockRec& block);

// A load source opened once, for reading: the registry detects the format
// over Handle() and the format found reads from the same handle
// (TImageFileFormat::LoadFromOpenSource). Errors of opening pass through.
class TOpenSource {
 public:
  explicit TOpenSource(TLoadSource source)
      : FSource(std::move(source)),
        FHandle(FSource.IO, FSource.IO.Open(FSource.OpenArg, omReadOnly)) {}
  const TLoadSource& Source() const { return FSource; }
  TImagingHandle Handle() const { return FHandle.Get(); }
  void Close() { FHandle.Close(); }
  void CloseQuietly() noexcept { FHandle.CloseQuietly(); }

 private:
  TLoadSource FSource;
  HandleGuard FHandle;
};

// Writes a file through io into a temporary file beside fileName and renames
// it over fileName only when write returned true; on false or an exception
// the temporary file is removed and an existing fileName is left untouched.
bool SaveFileReplacing(const TIOFunctions& io, const std::string& fileName,
                       const std::function<bool(TImagingHandle)>& write);

}  // namespace imaging::detail
