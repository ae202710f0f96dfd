// The platform calls on POSIX systems: names are passed through as bytes.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/Platform.h"

namespace platform {

namespace {

// Written by the signal handler only.
volatile std::sig_atomic_t StopRequests = 0;
void (*StopCallback)() = nullptr;
void (*InsistCallback)() = nullptr;

extern "C" void OnStopSignal(int sig) {
  if (StopRequests) {
    // A second signal: the user insists, so the default action ends us.
    if (InsistCallback) InsistCallback();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  StopRequests = 1;
  if (StopCallback) StopCallback();
}

}  // namespace

std::filesystem::path ToPath(const std::string& name) {
  return std::filesystem::path(name);
}

std::string FromPath(const std::filesystem::path& path) {
  return path.string();
}

std::string FileNameKey(const std::string& name) {
  return name;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void RemoveFileFromHandler(const char* name) noexcept {
  ::unlink(name);
}

bool RemoveFile(const std::string& name) {
  return ::unlink(name.c_str()) == 0;
}

TNewFile CreateNewFile(const std::string& name, const std::string& like, std::string& reason) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    reason = std::strerror(err);
    return err == EEXIST ? TNewFile::Exists : TNewFile::Failed;
  }
  struct stat st {};
  if (::stat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
  ::close(fd);
  return TNewFile::Created;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string& reason) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

TFileKind GetFileKind(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return TFileKind::Missing;
  if (S_ISREG(st.st_mode)) return TFileKind::Regular;
  if (S_ISDIR(st.st_mode)) return TFileKind::Folder;
  return TFileKind::Other;
}

long ProcessId() {
  return static_cast<long>(getpid());
}

std::string DocumentsFolder() {
  return std::string();
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void PrepareConsoleStreams() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

void InstallStopHandler(void (*onStop)(), void (*onInsist)()) {
  StopCallback = onStop;
  InsistCallback = onInsist;
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  // Restart interrupted reads and writes: a signal must not fail the save
  // in progress, it only asks the run to stop at its next pump.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace platform
#endif
