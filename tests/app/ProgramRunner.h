// Runs the built console program in a child process and collects its
// streams and exit status, for the tests of the console program.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace {

struct TProgramResult {
  int exitCode = -1;
  std::string out, err;
};

#ifdef _WIN32
using TProcessId = DWORD;

std::wstring WideText(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return wide;
}

// One argument as the C runtime's parser reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring QuoteArgument(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    quoted.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    quoted += c;
  }
  quoted.append(slashes * 2, L'\\');
  return quoted + L"\"";
}

// The text the program wrote, with the console's line ends read as "\n".
std::string ReadAll(HANDLE pipe, const std::function<void(const std::string&)>& onLine) {
  std::string text, partial;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
    for (DWORD i = 0; i < n; ++i) {
      if (buf[i] == '\r') continue;
      text += buf[i];
      if (!onLine) continue;
      if (buf[i] == '\n') {
        onLine(partial);
        partial.clear();
      } else {
        partial += buf[i];
      }
    }
  }
  return text;
}
#else
using TProcessId = pid_t;
#endif

// Asks the child to stop as Ctrl+C does: SIGINT here, a Ctrl+Break event on
// Windows (the one a child in a group of its own can be sent). Returns why
// it could not be sent, or nothing.
inline std::string AskToStop(TProcessId pid) {
#ifdef _WIN32
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid))
    return "GenerateConsoleCtrlEvent failed (" + std::to_string(GetLastError()) +
           "): the tests run without a console";
#else
  kill(pid, SIGINT);
#endif
  return {};
}

// Runs the console program with the arguments under LC_ALL=C, stdin closed.
// onLine sees every complete stdout line as it arrives, with the child's id.
// On Windows the child is a process group of its own (a console control
// event can be sent to it alone) and the locale is the user's.
inline TProgramResult RunProgram(
    const std::vector<std::string>& args,
    const std::function<void(TProcessId, const std::string&)>& onLine = {},
    const char* locale = "C") {
  TProgramResult result;
#ifndef VARN_CLI_PATH
  ADD_FAILURE() << "VARN_CLI_PATH is not defined";
  return result;
#elif defined(_WIN32)
  (void)locale;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return result;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE devNull = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = devNull;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  const std::wstring program = WideText(VARN_CLI_PATH);
  std::wstring commandLine = QuoteArgument(program);
  for (const std::string& a : args) commandLine += L" " + QuoteArgument(WideText(a));
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(devNull);
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return result;
  }
  std::atomic<bool> finished{false}, killed{false};
  std::thread watchdog([&] {
    for (int waited = 0; waited < 600 && !finished; ++waited) Sleep(100);
    if (!finished) killed = TerminateProcess(process.hProcess, 255) != 0;
  });
  std::thread errReader([&] { result.err = ReadAll(errRead, {}); });
  const DWORD id = process.dwProcessId;
  result.out = ReadAll(outRead, [&](const std::string& line) {
    if (onLine) onLine(id, line);
  });
  errReader.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  finished = true;
  watchdog.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  if (killed) ADD_FAILURE() << "the program hung";
  result.exitCode = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
#else
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    close(outPipe[0]);
    close(errPipe[0]);
    setenv("LC_ALL", locale, 1);
    std::vector<char*> argv;
    std::string path = VARN_CLI_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string partial;
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, 20000) <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the program hung";
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      if (i == 0 && onLine) {
        partial.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
          onLine(pid, partial.substr(0, nl));
          partial.erase(0, nl + 1);
        }
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
#endif
}

// A test with the codecs up and an empty "in" folder in a folder of its own.
class InputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imaging::InitImageFiles();
    In = Dir.Path() / "in";
    std::filesystem::create_directory(In);
  }
  testing_support::TempDir Dir;
  std::filesystem::path In;
};

}  // namespace
