// Internal helpers of the file layer shared by its own sources.
#pragma once

#include <functional>
#include <string>

#include "imaging/io/IO.h"

namespace imaging::detail {

// File-name mask matching: '*' any run (also none), '?' one character, other
// characters equal ignoring case. An empty mask matches everything.
bool MatchesMask(const std::string& name, const std::string& mask);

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

// Writes a file through io into a temporary file beside fileName and renames
// it over fileName only when write returned true; on false or an exception
// the temporary file is removed and an existing fileName is left untouched.
bool SaveFileReplacing(const TIOFunctions& io, const std::string& fileName, TOpenMode mode,
                       const std::function<bool(TImagingHandle)>& write);

}  // namespace imaging::detail
