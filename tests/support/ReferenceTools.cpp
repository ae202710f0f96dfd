// Reference programs and PNM files for the tests.
#include "support/ReferenceTools.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testing_support {

namespace {

// Skips blanks and '#' comments of a PNM header, then reads one number.
bool ReadHeaderNumber(std::istream& in, int& value) {
  // The loop runs until a character that is neither '#' nor a blank, so comments may appear
  // between any two header fields.
  for (;;) {
    int c = in.peek();
    if (c == '#') {
      std::string comment;
      std::getline(in, comment);
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      in.get();
    } else {
      break;
    }
  }
  // The result is false when the stream ends or the next text is not a number.
  return static_cast<bool>(in >> value);
}

}  // namespace

bool ReadPnm(const std::string& path, PnmImage& image) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  // Only the binary grey (P5) and binary colour (P6) headers are accepted.
  if (!in.read(magic, 2) || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6')) return false;
  int maxValue = 0;
  // Only maxval 255 is accepted, so each sample is one byte; a size that is not positive is
  // rejected before the resize.
  if (!ReadHeaderNumber(in, image.Width) || !ReadHeaderNumber(in, image.Height) ||
      !ReadHeaderNumber(in, maxValue) || maxValue != 255 || image.Width <= 0 || image.Height <= 0)
    return false;
  // Exactly one byte separates the header from the pixels; skipping further blanks would consume
  // pixel bytes that happen to hold blank values.
  in.get();  // the single blank after maxval
  image.Channels = magic[1] == '5' ? 1 : 3;
  // For example, 4 x 3 colour needs 4 * 3 * 3 = 36 bytes.
  image.Pixels.resize(static_cast<size_t>(image.Width) * image.Height * image.Channels);
  // A short file makes read fail, so the result is false.
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(image.Pixels.data()), std::streamsize(image.Pixels.size())));
}

bool WritePnm(const std::string& path, const PnmImage& image) {
  std::ofstream out(path, std::ios::binary);
  // Any channel count other than 1 is written as P6.
  out << (image.Channels == 1 ? "P5" : "P6") << '\n'
      << image.Width << ' ' << image.Height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.Pixels.data()),
            std::streamsize(image.Pixels.size()));
  return static_cast<bool>(out);
}

// Inside single quotes the shell expands nothing; each quote in text becomes '\'' (close, escaped
// quote, reopen), so "it's" becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

int RunCommand(const std::string& command) {
#ifdef _WIN32
  // The reference tools are Debian programs run through a POSIX shell.
  (void)command;
  return -1;
#else
  // system gives -1 when no shell could be run, and a child ended by a signal has no normal exit;
  // both map to -1, otherwise the exit code is returned.
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

bool ProgramAvailable(const std::string& name) {
  // command -v succeeds only when the shell finds the name; its output and errors are discarded.
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0;
}

std::string MissingProgram(const std::string& name) {
#ifdef _WIN32
  return name + " is a Debian program, which the Windows build's tests cannot run";
#else
  // An empty string means the program can be run; otherwise the text says why it cannot.
  if (ProgramAvailable(name)) return "";
  return name + " is not installed (scripts/setup.sh installs it)";
#endif
}

#ifdef _WIN32
const char* const NoCommaLocale =
    "Windows' C library has no de_DE.UTF-8 locale, and its separators come from the user's "
    "regional settings, not from LC_ALL";
#else
const char* const NoCommaLocale = "locale de_DE.UTF-8 is not installed (scripts/setup.sh adds it)";
#endif

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads to end of file; a missing file yields an empty vector, since the failed stream gives no
  // bytes.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  // The result is false when opening or writing failed.
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace testing_support
