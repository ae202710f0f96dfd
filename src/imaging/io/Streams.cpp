// The stream classes under the file set: the base's size and POSIX files.
// The Windows file stream is in FileStreamWindows.cpp.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imaging/io/IO.h"

namespace imaging {

int64_t TStream::Size() {
  const int64_t pos = Seek(0, smFromCurrent);
  const int64_t size = Seek(0, smFromEnd);
  Seek(pos, smFromBeginning);
  return size;
}

#ifndef _WIN32
namespace {

// Advisory locks stand in for the sharing modes: readers share, a
// writing open is exclusive. They only bind processes that lock too. Only
// a conflicting holder refuses the open; a file system without locks does not.
bool LockFile(int fd, int operation) {
  while (flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;
  }
  return true;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, TOpenMode mode) : FFileName(fileName) {
  bool creating = false;
  int lock = LOCK_SH;
  int flags = O_RDONLY;
  switch (mode) {
    case omReadOnly:
      break;
    case omCreate:
      flags = O_RDWR | O_CREAT | O_TRUNC;
      creating = true;
      lock = LOCK_EX;
      break;
  }
  FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC, 0666);
  int err = errno;
  if (FHandle >= 0) {
    struct stat st {};
    if (fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      err = EISDIR;
    } else if (!LockFile(FHandle, lock)) {
      err = EBUSY;
    } else {
      return;
    }
    ::close(FHandle);
    FHandle = -1;
  }
  const std::string reason = std::strerror(err);
  if (creating) throw EFCreateError(fileName, reason);
  throw EFOpenError(fileName, reason);
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(FHandle, out + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(FHandle, in + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekMode origin) {
  int whence = SEEK_SET;
  if (origin == smFromCurrent) whence = SEEK_CUR;
  if (origin == smFromEnd) whence = SEEK_END;
  const off_t result = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}
#endif

}  // namespace imaging
