#include "codecs/FileSuiteSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace suite_test {

fs::path DataDir(const std::string& sub) {
  const fs::path root = testing_support::TestDataDir();
  if (root.empty()) return {};
  std::error_code ec;
  return fs::is_directory(root / sub, ec) ? root / sub : fs::path();
}

std::vector<std::string> FilesIn(const fs::path& dir, const std::vector<std::string>& exts) {
  if (dir.empty()) return {"(absent)"};
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(exts.begin(), exts.end(), ext) != exts.end())
      files.push_back(fs::relative(e.path(), dir).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string CaseName(const std::string& file) {
  std::string n = file;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

TLoadResult LoadFile(const fs::path& file, TImageData& image) {
  InitImageFiles();
  TLoadResult r;
  try {
    r.Loaded = LoadImageFile(file.string(), image);
  } catch (const EImagingError& e) {
    r.Error = e.what();
    EXPECT_NE(r.Error.find(file.string()), std::string::npos) << "message names no file";
    EXPECT_EQ(image.Bits, nullptr);
  }
  if (r.Loaded) {
    EXPECT_TRUE(IsImageValid(image));
  }
  return r;
}

std::vector<uint32_t> Argb(const TImageData& image) {
  // 5-bit channels are widened here, rounding, independently of the layer.
  if (image.Format == fmtX1R5G5B5 || image.Format == fmtA1R5G5B5) {
    std::vector<uint32_t> out;
    auto widen = [](uint32_t v) { return (v * 255 + 15) / 31; };
    for (int32_t i = 0; i < image.Size / 2; ++i) {
      const uint32_t v = image.Bits[i * 2] | (image.Bits[i * 2 + 1] << 8);
      const uint32_t a = image.Format == fmtX1R5G5B5 || (v & 0x8000) ? 255 : 0;
      out.push_back(a << 24 | widen((v >> 10) & 31) << 16 | widen((v >> 5) & 31) << 8 |
                    widen(v & 31));
    }
    return out;
  }
  TImageData copy;
  ImageGuard guard(copy);
  EXPECT_TRUE(CopyImageData(image, copy));
  EXPECT_TRUE(ConvertImageFormat(copy, fmtA8R8G8B8));
  std::vector<uint32_t> out(static_cast<size_t>(copy.Width) * copy.Height);
  std::memcpy(out.data(), copy.Bits, out.size() * 4);
  return out;
}

int64_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
  if (a.size() != b.size()) return -1;
  int64_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] >> 24) == 0 && (b[i] >> 24) == 0) continue;
    for (int shift = 0; shift < 32; shift += 8) {
      const int ca = (a[i] >> shift) & 0xFF, cb = (b[i] >> shift) & 0xFF;
      if (std::abs(ca - cb) > tolerance) {
        ++n;
        break;
      }
    }
  }
  return n;
}

std::string FirstDifference(const std::vector<uint32_t>& mine,
                            const std::vector<uint32_t>& theirs) {
  for (size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i)
    if (mine[i] != theirs[i]) {
      char text[80];
      std::snprintf(text, sizeof text, ", first at %zu: 0x%08X against 0x%08X", i, mine[i],
                    theirs[i]);
      return text;
    }
  return {};
}

void ExpectTruncatedCopiesFailCleanly(const fs::path& file) {
  const std::string bytes = testing_support::ReadBytes(file);
  testing_support::TempDir dir;
  const std::string cut = dir.File("cut" + file.extension().string());
  std::vector<size_t> lengths;
  // Every length through the headers, then a spread over the rest.
  for (size_t n = 0; n < std::min<size_t>(bytes.size(), 64); ++n) lengths.push_back(n);
  for (int i = 1; i < 16; ++i) lengths.push_back(bytes.size() * i / 16);
  if (bytes.size() > 1) lengths.push_back(bytes.size() - 1);
  for (size_t n : lengths) {
    testing_support::WriteBytes(cut, bytes.substr(0, n));
    TImageData image;
    ImageGuard guard(image);
    InitImageFiles();
    try {
      if (LoadImageFile(cut, image)) {
        EXPECT_TRUE(IsImageValid(image)) << n << " bytes";
      }
    } catch (const EImagingError&) {
      EXPECT_EQ(image.Bits, nullptr) << n << " bytes";
    }
  }
}

std::vector<uint8_t> SaveToBytes(const std::string& ext, const TImageData& image) {
  InitImageFiles();
  TImageFileFormat* format = FindFormatByExtension(ext);
  if (!format) {
    ADD_FAILURE() << "no format for " << ext;
    return {};
  }
  TMemoryStream stream;
  const TDynImageDataArray images = {image};
  EXPECT_TRUE(format->SaveToStream(stream, images, true));
  return stream.Data();
}

bool LoadFromBytes(const std::string& ext, const std::vector<uint8_t>& bytes, TImageData& image,
                   std::string& error) {
  InitImageFiles();
  TImageFileFormat* format = FindFormatByExtension(ext);
  if (!format) return false;
  TDynImageDataArray images;
  ImageArrayGuard guard(images);
  try {
    if (!format->LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), images, true) ||
        images.empty()) {
      error = "false";
      return false;
    }
  } catch (const EImagingError& e) {
    error = e.what();
    return false;
  }
  FreeImageData(image);
  image = images[0];
  images.erase(images.begin());
  return true;
}

}  // namespace suite_test
