// Test-only access to independent reference programs (Debian's djpeg, cjpeg
// and the like) and to the binary PNM files they read and write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A binary PGM (1 channel) or PPM (3 channels, R G B) with 8-bit samples.
struct PnmImage {
  int Width = 0;
  int Height = 0;
  int Channels = 0;
  std::vector<uint8_t> Pixels;
};

// Reads a P5 or P6 file with maxval 255; false for anything else.
bool ReadPnm(const std::string& path, PnmImage& image);
bool WritePnm(const std::string& path, const PnmImage& image);

// The argument quoted for /bin/sh.
std::string ShellQuote(const std::string& text);
// Runs a shell command; its exit status, or -1 when it did not run or died.
int RunCommand(const std::string& command);
// True when the named program is found on PATH.
bool ProgramAvailable(const std::string& name);
// Why the named reference program cannot be run here, or "" when it can: a
// skip message that says what to do (on Linux) or why it cannot be done (the
// Windows build runs no Debian program).
std::string MissingProgram(const std::string& name);
// The skip message of a test that needs the decimal comma of a German locale.
extern const char* const NoCommaLocale;

// Whole file as bytes (empty when it cannot be read) and the reverse.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace testing_support
