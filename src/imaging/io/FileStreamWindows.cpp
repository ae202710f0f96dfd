// The Windows file stream: a file on disk through a Windows handle, opened
// under its UTF-16 name. The POSIX one is in Streams.cpp.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Our own names that windows.h turns into macros for its A/W pairs.
#undef FormatMessage
#undef ReplaceFile

#include <algorithm>
#include <climits>

#include "imaging/io/IO.h"
#include "platform/Platform.h"

namespace imaging {

// A file on disk through a Windows handle. The sharing modes do what the
// advisory locks do on POSIX, and bind every process: readers share with
// readers, a read-write open is exclusive.
TFileStream::TFileStream(const std::string& fileName, TOpenMode mode) : FFileName(fileName) {
  const std::wstring wide = platform::Widen(fileName);
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  bool creating = false;
  switch (mode) {
    case omReadOnly:
      break;
    case omCreate:
      access = GENERIC_READ | GENERIC_WRITE;
      // Deletion shared: a second Ctrl+C may remove a file being written.
      share = FILE_SHARE_DELETE;
      disposition = CREATE_ALWAYS;
      creating = true;
      break;
  }
  const HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    FHandle = reinterpret_cast<intptr_t>(h);
    return;
  }
  DWORD err = GetLastError();
  // A folder refuses with "access denied"; say what it is.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    err = ERROR_DIRECTORY;
  const std::string reason = platform::ErrorText(err);
  if (creating) throw EFCreateError(fileName, reason);
  throw EFOpenError(fileName, reason);
}

TFileStream::~TFileStream() {
  if (FHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count - done, INT_MAX));
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(FHandle), out + done, chunk, &n, nullptr))
      return done > 0 ? done : -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count - done, INT_MAX));
    DWORD n = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(FHandle), in + done, chunk, &n, nullptr) || n == 0)
      return done > 0 ? done : -1;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekMode origin) {
  DWORD method = FILE_BEGIN;
  if (origin == smFromCurrent) method = FILE_CURRENT;
  if (origin == smFromEnd) method = FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER result{};
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(FHandle), distance, &result, method)) return -1;
  return result.QuadPart;
}

}  // namespace imaging
#endif
