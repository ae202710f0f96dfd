// Helpers of the tests of the smaller codecs (Targa, PCX, PSD, XPM, HDR):
// loading third-party files with the outcome recorded, pixels as 8-bit
// A, R, G, B words, comparison against a reference picture, truncated
// copies, round trips through one registered format in memory, and files
// built byte by byte with the pixels they must decode to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"

namespace suite_test {

namespace fs = std::filesystem;

// <testdata>/<sub>, or empty when it is absent.
fs::path DataDir(const std::string& sub);

// File names (relative to dir) with one of the extensions (lower case,
// compared ignoring case), sorted; "(absent)" alone when dir is empty so
// that a parameterised suite still has a case to skip.
std::vector<std::string> FilesIn(const fs::path& dir, const std::vector<std::string>& exts);

// A case name for gtest: letters and digits, others as '_'.
std::string CaseName(const std::string& file);

struct TLoadResult {
  bool Loaded = false;
  std::string Error;  // message of an EImagingError; empty when none was raised
};

// LoadImageFile with the outcome; an exception that is not our error type
// fails the test.
TLoadResult LoadFile(const fs::path& file, imaging::TImageData& image);

// Every pixel as 0xAARRGGBB, through the layer's conversion.
std::vector<uint32_t> Argb(const imaging::TImageData& image);

// A reference TIFF as 0xAARRGGBB words through libtiff's tiff2rgba (which
// writes plain contiguous RGBA); false when the tool is missing or fails.
bool ReadTiffReference(const fs::path& file, int32_t& width, int32_t& height,
                       std::vector<uint32_t>& argb);

// A float RGB reference TIFF as R, G, B floats per pixel, through libtiff's
// tiffcp (which writes it uncompressed); false when that fails.
bool ReadFloatTiffReference(const fs::path& file, int32_t& width, int32_t& height,
                            std::vector<float>& rgb);

// Pixels differing by more than tolerance in a channel; the colour of a
// pixel that is fully transparent in both does not count.
int64_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance);

// ", first at i: 0x... against 0x..." for a failure message; empty when equal.
std::string FirstDifference(const std::vector<uint32_t>& mine, const std::vector<uint32_t>& theirs);

// Loads every prefix of the file at a spread of lengths; each load must
// give an image or fail with our error, never crash.
void ExpectTruncatedCopiesFailCleanly(const fs::path& file);

// Saves through the format registered for ext into memory, then loads the
// bytes back through the same format.
std::vector<uint8_t> SaveToBytes(const std::string& ext, const imaging::TImageData& image);
bool LoadFromBytes(const std::string& ext, const std::vector<uint8_t>& bytes,
                   imaging::TImageData& image, std::string& error);

// A file built byte by byte and the pixels it must decode to (0xAARRGGBB,
// rows from the top); parameterised suites print it by name.
struct BuiltCase {
  const char* Name;
  std::vector<uint8_t> File;
  std::vector<uint32_t> Argb;
};
void PrintTo(const BuiltCase& c, std::ostream* os);

// Loads the case's bytes through the format registered for ext and compares
// every pixel.
void ExpectDecodesTo(const std::string& ext, const BuiltCase& c);

}  // namespace suite_test
