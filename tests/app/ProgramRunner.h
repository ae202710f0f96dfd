// Runs the built console program in a child process and collects its
// streams and exit status, for the tests of the console program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct TProgramResult {
  int exitCode = -1;
  std::string out, err;
};

// Runs the console program with the arguments under LC_ALL=C, stdin closed.
// onLine sees every complete stdout line as it arrives, with the child's id.
inline TProgramResult RunProgram(const std::vector<std::string>& args,
                                 const std::function<void(pid_t, const std::string&)>& onLine = {},
                                 const char* locale = "C") {
  TProgramResult result;
#ifndef VARN_CLI_PATH
  ADD_FAILURE() << "VARN_CLI_PATH is not defined";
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

}  // namespace
