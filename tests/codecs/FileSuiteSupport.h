// Helpers of the codec tests: the one walker of the third-party suites
// under ../shared/testdata (a gtest case per file, the must-fail list, the
// clean-failure check), and for the smaller codecs (Targa, PCX, PSD, XPM,
// HDR) pixels as 8-bit A, R, G, B words, comparison against a reference
// picture, truncated copies, round trips through one registered format in
// memory, and files built byte by byte with the pixels they must decode to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/files/Metadata.h"

namespace imaging {
class TImageFileFormat;
}

namespace suite_test {

namespace fs = std::filesystem;

// <testdata>/<sub>, or empty when it is absent.
fs::path DataDir(const std::string& sub);

// ---- Third-party suites ----------------------------------------------------
//
// A codec test walks a folder by declaring it once,
//
//   const TFileSuite Suite{"tga", {".tga"}, {"pillow/p_8.tga", "oiio/crash-*"}};
//   class TgaFiles : public SuiteFileTest {};
//   TEST_P(TgaFiles, LoadOrFailCleanly) {
//     const TLoaded r = LoadOrFailCleanly(GetParam());
//     if (GetParam().MustFail()) return;
//     ... the test's own expectations for GetParam().Name ...
//   }
//   INSTANTIATE_TEST_SUITE_P(Targa, TgaFiles, ::testing::ValuesIn(SuiteCases(Suite)),
//                            SuiteCaseName);
//
// which gives one case per file, and a single case that skips, naming the
// folder it looked for, when the data is absent.

struct TFileSuite {
  std::string Folder;                   // under the test data, '/' separated
  std::vector<std::string> Extensions;  // lower case, compared ignoring case;
                                        // "" takes files without one
  std::vector<std::string> MustFail;    // names relative to Folder; a final
                                        // '*' matches every name it begins

  // <testdata>/Folder, or empty when it is absent.
  fs::path Dir() const;
  // Every file below Dir() with one of the extensions, relative to it and
  // sorted, leaving out the notices shipped with the data (README,
  // LICENSE, COPYRIGHT, COPYING); empty when the folder is absent.
  std::vector<std::string> Files() const;
  bool MustFailFile(const std::string& name) const;
};

// One file of a suite: the parameter of its cases.
struct TSuiteFile {
  const TFileSuite* Suite = nullptr;
  std::string Name;  // relative to the suite's folder; empty in the stand-in
                     // case of a folder that is absent or holds no file

  fs::path Path() const { return Suite->Dir() / Name; }
  bool MustFail() const { return Suite->MustFailFile(Name); }
};
void PrintTo(const TSuiteFile& file, std::ostream* os);

// The cases of a suite: one per file, or the stand-in.
std::vector<TSuiteFile> SuiteCases(const TFileSuite& suite);
// The file's name with letters and digits kept and the rest as '_';
// "absent" or "no_files" for the stand-in.
std::string SuiteCaseName(const ::testing::TestParamInfo<TSuiteFile>& info);

// The fixture of a suite's cases: the stand-in skips when the folder is
// absent and fails when the folder holds no matching file.
class SuiteFileTest : public ::testing::TestWithParam<TSuiteFile> {
 protected:
  void SetUp() override;
};

// How a test loads one file; raises as the image layer raises.
using TFileLoader =
    std::function<bool(const std::string& file, imaging::TDynImageDataArray& images)>;
// The first image, through the format that recognises the content
// (LoadImageFile): the default.
bool LoadByContent(const std::string& file, imaging::TDynImageDataArray& images);
// Through the format registered for ext (LoadFromFile).
TFileLoader LoadWithFormat(const std::string& ext, bool onlyFirst = false);

// The outcome of one load; owns the images.
struct TLoaded {
  bool Loaded = false;
  std::string Error;  // message of the EImagingError; empty when none was raised
  imaging::TDynImageDataArray Images;

  TLoaded() = default;
  TLoaded(TLoaded&& other) noexcept;
  TLoaded& operator=(TLoaded&&) = delete;
  ~TLoaded();
  const imaging::TImageData& First() const { return Images.front(); }
};

// The check every suite makes on every file: it loads to valid images, or
// it fails (raising EImagingError with a message that names the file, or
// refusing quietly) and leaves no image behind; any other exception fails
// the test. For a suite's file, one on the must-fail list must not load.
TLoaded LoadOrFailCleanly(const fs::path& file, const TFileLoader& load = LoadByContent);
TLoaded LoadOrFailCleanly(const TSuiteFile& file, const TFileLoader& load = LoadByContent);

struct TLoadResult {
  bool Loaded = false;
  std::string Error;  // message of an EImagingError; empty when none was raised
};

// A reference picture through LoadByContent, with the same check.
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
// pass the LoadOrFailCleanly check.
void ExpectTruncatedCopiesFailCleanly(const fs::path& file);

// A PDF of the given objects, numbered from 1 (the first is the catalogue),
// with their cross-reference table and trailer.
std::string PdfOfObjects(const std::vector<std::string>& objects);

// The file format writes for images, saved into a memory block; empty when
// the save fails.
// onlyFirstLevel as in the format's SaveToMemory.
std::vector<uint8_t> SaveInMemory(imaging::TImageFileFormat& format, imaging::TImageSpan images,
                                  bool onlyFirstLevel, const imaging::TMetadata* facts = nullptr);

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
