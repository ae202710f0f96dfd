/*
 * Finds the files of each third-party suite, turns them into gtest parameters with readable names,
 * and runs every load through one clean-failure check. Alongside that it reads pixels back as
 * 0xAARRGGBB words, parses the reference TIFFs written by libtiff's command-line tools, compares
 * pixel vectors, writes truncated copies, saves and loads through one format in memory, and
 * assembles small PDFs. The suite flow is SuiteCases, then SuiteCaseName, then
 * SuiteFileTest::SetUp, then LoadOrFailCleanly. The loaders call InitImageFiles first, so any of
 * them may be the first call a test makes.
 */
#include "codecs/FileSuiteSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ImageFixtures.h"
#include "support/ReferenceTools.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace suite_test {

// Gives empty both when no test data root is set and when the subfolder is missing, so callers
// only test empty(). The error_code form makes an unreadable path count as absent instead of
// throwing.
fs::path DataDir(const std::string& sub) {
  const fs::path root = testing_support::TestDataDir();
  if (root.empty()) return {};
  std::error_code ec;
  return fs::is_directory(root / sub, ec) ? root / sub : fs::path();
}

namespace {

// The cast to unsigned char keeps bytes above 0x7F out of tolower's undefined negative range.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The notices that come with each source's files; never a test file.
bool IsNotice(const fs::path& file) {
  // Compares the whole lower-cased name, so this matters when "" is among a suite's extensions: an
  // extensionless README would otherwise become a test case.
  const std::string name = Lower(file.filename().string());
  return name == "readme" || name == "license" || name == "copyright" || name == "copying";
}

}  // namespace

fs::path TFileSuite::Dir() const {
  return DataDir(Folder);
}

std::vector<std::string> TFileSuite::Files() const {
  const fs::path dir = Dir();
  std::vector<std::string> files;
  if (dir.empty()) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || IsNotice(e.path())) continue;
    // extension() keeps the dot, so entries look like ".tga". A file without one yields "", which
    // only an "" entry matches. Lower-casing lets ".TGA" match ".tga".
    const std::string ext = Lower(e.path().extension().string());
    if (std::find(Extensions.begin(), Extensions.end(), ext) != Extensions.end())
      files.push_back(fs::relative(e.path(), dir).generic_string());
  }
  // Directory iteration order is unspecified; sorting keeps case order and case names stable
  // between runs.
  std::sort(files.begin(), files.end());
  return files;
}

bool TFileSuite::MustFailFile(const std::string& name) const {
  if (name.empty()) return false;
  for (const std::string& entry : MustFail) {
    if (!entry.empty() && entry.back() == '*') {
      // A starred entry compares only the text before the '*'. "oiio/crash-*" compares 11
      // characters, so "oiio/crash-1.tga" matches; a name shorter than that prefix does not. A
      // lone "*" compares nothing and matches every non-empty name.
      if (name.compare(0, entry.size() - 1, entry, 0, entry.size() - 1) == 0) return true;
    } else if (name == entry) {
      return true;
    }
  }
  return false;
}

void PrintTo(const TSuiteFile& file, std::ostream* os) {
  *os << (file.Name.empty() ? "(no file)" : file.Name);
}

std::vector<TSuiteFile> SuiteCases(const TFileSuite& suite) {
  std::vector<TSuiteFile> cases;
  // Each case keeps a pointer to the suite, so the suite must outlive the instantiation (a
  // namespace-scope const, as the header shows).
  for (std::string& name : suite.Files()) cases.push_back({&suite, std::move(name)});
  if (cases.empty()) cases.push_back({&suite, {}});
  return cases;
}

std::string SuiteCaseName(const ::testing::TestParamInfo<TSuiteFile>& info) {
  const TSuiteFile& file = info.param;
  if (file.Name.empty()) return file.Suite->Dir().empty() ? "absent" : "no_files";
  std::string n = file.Name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

void SuiteFileTest::SetUp() {
  const TSuiteFile& file = GetParam();
  if (!file.Name.empty()) return;
  const fs::path dir = file.Suite->Dir();
  if (dir.empty()) {
    const fs::path wanted = fs::path(VARN_TESTDATA_DIR) / file.Suite->Folder;
    // GTEST_SKIP returns from SetUp, so the FAIL below is reached only when the folder exists but
    // has no matching file.
    GTEST_SKIP() << "third-party files skipped: " << wanted.lexically_normal().string()
                 << " is absent";
  }
  std::string exts;
  // Quotes each extension, e.g. ` ".tga" ""`, so an empty extension shows up in the message.
  for (const std::string& ext : file.Suite->Extensions) exts += " \"" + ext + "\"";
  FAIL() << "no file with an extension of" << exts << " under " << dir.string();
}

bool LoadByContent(const std::string& file, TDynImageDataArray& images) {
  InitImageFiles();
  TImageData image;
  if (!LoadImageFile(file, image)) return false;
  // LoadImageFile fills a single image, so only one is ever added.
  images.push_back(std::move(image));
  return true;
}

TFileLoader LoadWithFormat(const std::string& ext, bool onlyFirst) {
  // ext and onlyFirst are captured by value because the loader outlives this call.
  return [ext, onlyFirst](const std::string& file, TDynImageDataArray& images) {
    InitImageFiles();
    TImageFileFormat* format = FindFormatByExtension(ext);
    // LoadOrFailCleanly reports this as a std::exception failure, not as a file that failed to
    // load.
    if (!format) throw std::runtime_error("no format registered for " + ext);
    return format->LoadFromFile(file, images, onlyFirst);
  };
}

TLoaded::TLoaded(TLoaded&& other) noexcept
    : Loaded(other.Loaded), Error(std::move(other.Error)), Images(std::move(other.Images)) {
  // Leaves the source empty rather than in the unspecified state a moved-from vector may have.
  other.Images.clear();
}

TLoaded::~TLoaded() {
  Images.clear();
}

TLoaded LoadOrFailCleanly(const fs::path& file, const TFileLoader& load) {
  InitImageFiles();
  TLoaded r;
  // The handlers are tried in the order written. Loaded stays false on any exception, and only an
  // EImagingError message is kept in Error.
  try {
    r.Loaded = load(file.string(), r.Images);
  } catch (const EImagingError& e) {
    r.Error = e.what();
    EXPECT_NE(r.Error.find(file.string()), std::string::npos)
        << "the message names no file: " << r.Error;
  } catch (const EException& e) {
    ADD_FAILURE() << file.string() << ": " << e.ClassName()
                  << " raised instead of EImagingError: " << e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << file.string() << ": a std::exception instead of EImagingError: " << e.what();
  }
  // Either outcome is checked: loaded images must be valid, and a failed load, quiet or raised,
  // must leave the array empty.
  if (r.Loaded) {
    EXPECT_TRUE(AreImagesValid(r.Images)) << file.string();
  } else {
    EXPECT_TRUE(r.Images.empty()) << file.string() << ": a failed load left images behind";
  }
  return r;
}

TLoaded LoadOrFailCleanly(const TSuiteFile& file, const TFileLoader& load) {
  TLoaded r = LoadOrFailCleanly(file.Path(), load);
  // Only suite files carry the must-fail rule; a plain path has no list to consult.
  if (file.MustFail()) {
    EXPECT_FALSE(r.Loaded) << "a file the suite calls broken was accepted";
  }
  return r;
}

TLoadResult LoadFile(const fs::path& file, TImageData& image) {
  TLoaded r = LoadOrFailCleanly(file);
  if (r.Loaded) {
    image.Reset();
    // The image is moved out and its slot erased, so r holds nothing more of it when it is
    // destroyed.
    image = std::move(r.Images.front());
    r.Images.erase(r.Images.begin());
  }
  return {r.Loaded, r.Error};
}

std::vector<uint32_t> Argb(const TImageData& image) {
  // 5-bit channels are widened here, rounding, independently of the layer.
  if (image.Format == fmtX1R5G5B5 || image.Format == fmtA1R5G5B5) {
    std::vector<uint32_t> out;
    // Rounds x*255/31 to nearest: 31 gives (7905+15)/31 = 255 and 16 gives 4095/31 = 132.
    auto widen = [](uint32_t v) { return (v * 255 + 15) / 31; };
    for (int32_t i = 0; i < image.Size / 2; ++i) {
      const uint32_t v = image.Bits()[i * 2] | (image.Bits()[i * 2 + 1] << 8);
      // Each pixel is read as two little-endian bytes. X1R5G5B5 is always opaque; A1R5G5B5 takes
      // its alpha from bit 15 alone.
      const uint32_t a = image.Format == fmtX1R5G5B5 || (v & 0x8000) ? 255 : 0;
      out.push_back(a << 24 | widen((v >> 10) & 31) << 16 | widen((v >> 5) & 31) << 8 |
                    widen(v & 31));
    }
    return out;
  }
  // 16-bit samples keep their high byte, as reference tools do.
  const TImageFormatInfo* info = GetFormatInfo(image.Format);
  // Integer formats with two bytes per channel take byte c*2+1 of each sample, its high byte when
  // samples are little-endian. Gray gives R=G=B, with alpha from channel 1 when there are two
  // channels. Otherwise channel 2 is red, 1 green, 0 blue and 3 alpha.
  if (info && !info->IsFloatingPoint && !info->IsIndexed && !info->IsRBSwapped &&
      info->BytesPerPixel == 2 * info->ChannelCount) {
    std::vector<uint32_t> out;
    const int32_t n = info->ChannelCount;
    for (int64_t i = 0; i < int64_t(image.Width) * image.Height; ++i) {
      const uint8_t* p = image.Bits() + i * info->BytesPerPixel;
      auto hi = [&](int32_t c) { return uint32_t(p[c * 2 + 1]); };
      if (info->HasGrayChannel)
        out.push_back((n == 2 ? hi(1) : 255u) << 24 | hi(0) << 16 | hi(0) << 8 | hi(0));
      else
        out.push_back((n == 4 ? hi(3) : 255u) << 24 | hi(2) << 16 | hi(1) << 8 | hi(0));
    }
    return out;
  }
  // Converts a copy, so the caller's image keeps its format.
  TImageData copy;
  EXPECT_TRUE(CopyImageData(image, copy));
  EXPECT_TRUE(ConvertImageFormat(copy, fmtA8R8G8B8));
  std::vector<uint32_t> out(static_cast<size_t>(copy.Width) * copy.Height);
  std::memcpy(out.data(), copy.Bits(), out.size() * 4);
  return out;
}

bool ReadTiffReference(const fs::path& file, int32_t& width, int32_t& height,
                       std::vector<uint32_t>& argb) {
  using testing_support::ShellQuote;
  if (!testing_support::ProgramAvailable("tiff2rgba")) return false;
  testing_support::TempDir dir;
  const std::string out = dir.File("rgba.tif");
  // Asks for an uncompressed output, so the pixels can be read straight from the strips below.
  if (testing_support::RunCommand("tiff2rgba -c none " + ShellQuote(file.string()) + " " +
                                  ShellQuote(out) + " 2>/dev/null") != 0)
    return false;
  const std::vector<uint8_t> t = testing_support::ReadFileBytes(out);
  if (t.size() < 8 || t[0] != 'I') return false;  // little-endian, as tiff2rgba writes here
  auto u16 = [&](size_t at) { return uint32_t(t[at] | t[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const size_t ifd = u32(4);
  if (ifd + 2 > t.size()) return false;
  uint32_t offset = 0;
  width = height = 0;
  // Reads the first IFD only, with 12-byte entries. It stops at the stated count or at the end of
  // the buffer, whichever comes first.
  for (uint32_t i = 0, n = u16(ifd); i < n && ifd + 2 + i * 12 + 12 <= t.size(); ++i) {
    const size_t e = ifd + 2 + i * 12;
    const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    // SHORT values (type 3) sit in the first two bytes of the value field; everything else is read
    // as four bytes.
    const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 256) width = int32_t(value);
    if (tag == 257) height = int32_t(value);
    // Strips follow each other; the first one's offset is enough.
    if (tag == 273) offset = count == 1 ? value : (type == 3 ? u16(value) : u32(value));
  }
  const size_t bytes = size_t(width) * size_t(height) * 4;
  if (width <= 0 || height <= 0 || offset + bytes > t.size()) return false;
  argb.resize(size_t(width) * size_t(height));
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint8_t* p = t.data() + offset + i * 4;
    // Each pixel's bytes are R, G, B, A in file order and are repacked as 0xAARRGGBB.
    argb[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  return true;
}

bool ReadFloatTiffReference(const fs::path& file, int32_t& width, int32_t& height,
                            std::vector<float>& rgb) {
  using testing_support::ShellQuote;
  if (!testing_support::ProgramAvailable("tiffcp")) return false;
  testing_support::TempDir dir;
  const std::string out = dir.File("plain.tif");
  if (testing_support::RunCommand("tiffcp -c none " + ShellQuote(file.string()) + " " +
                                  ShellQuote(out) + " 2>/dev/null") != 0)
    return false;
  const std::vector<uint8_t> t = testing_support::ReadFileBytes(out);
  if (t.size() < 8 || t[0] != 'I') return false;
  auto u16 = [&](size_t at) { return uint32_t(t[at] | t[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const size_t ifd = u32(4);
  if (ifd + 2 > t.size()) return false;
  std::vector<uint32_t> offsets, counts;
  uint32_t samples = 0, bits = 0;
  width = height = 0;
  for (uint32_t i = 0, n = u16(ifd); i < n && ifd + 2 + i * 12 + 12 <= t.size(); ++i) {
    const size_t e = ifd + 2 + i * 12;
    const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    auto value = [&](uint32_t k) {
      const size_t size = type == 3 ? 2 : 4;
      // Values fit inline when count*size is at most 4 bytes; otherwise the field is an offset to
      // the array. A read past the end yields 0.
      const size_t at = count * size <= 4 ? e + 8 + k * size : u32(e + 8) + k * size;
      return at + size <= t.size() ? (type == 3 ? u16(at) : u32(at)) : 0u;
    };
    if (tag == 256) width = int32_t(value(0));
    if (tag == 257) height = int32_t(value(0));
    if (tag == 258) bits = value(0);
    if (tag == 277) samples = value(0);
    // Strip offsets (273) and byte counts (279) are gathered in order; the cap bounds how many
    // entries a bogus count can add.
    for (uint32_t k = 0; (tag == 273 || tag == 279) && k < count && k < (1u << 20); ++k)
      (tag == 273 ? offsets : counts).push_back(value(k));
  }
  // Needs 32-bit samples and at least three per pixel, plus one byte count for each strip offset.
  if (bits != 32 || samples < 3 || width <= 0 || height <= 0 || offsets.size() != counts.size())
    return false;
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < offsets.size(); ++k) {
    if (size_t(offsets[k]) + counts[k] > t.size()) return false;
    bytes.insert(bytes.end(), t.begin() + offsets[k], t.begin() + offsets[k] + counts[k]);
  }
  const size_t pixels = size_t(width) * size_t(height);
  if (bytes.size() < pixels * samples * 4) return false;
  rgb.resize(pixels * 3);
  // Keeps the first three floats of each pixel; with 4 samples the stride is 16 bytes and alpha is
  // dropped.
  for (size_t i = 0; i < pixels; ++i) std::memcpy(&rgb[i * 3], &bytes[i * samples * 4], 12);
  return true;
}

int64_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
  // -1 stands apart from every real count, which is never negative.
  if (a.size() != b.size()) return -1;
  int64_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] >> 24) == 0 && (b[i] >> 24) == 0) continue;
    for (int shift = 0; shift < 32; shift += 8) {
      const int ca = (a[i] >> shift) & 0xFF, cb = (b[i] >> shift) & 0xFF;
      // Alpha is compared like the colours, and the break counts a pixel at most once however many
      // channels differ.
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
    if (mine[i] != theirs[i] && ((mine[i] >> 24) != 0 || (theirs[i] >> 24) != 0)) {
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
  // For a 1600-byte file the lengths are 0 to 63, then 100, 200, ... 1500, then 1599. Short files
  // repeat some lengths, and the full file is never loaded.
  for (int i = 1; i < 16; ++i) lengths.push_back(bytes.size() * i / 16);
  if (bytes.size() > 1) lengths.push_back(bytes.size() - 1);
  for (size_t n : lengths) {
    testing_support::WriteBytes(cut, bytes.substr(0, n));
    SCOPED_TRACE(std::to_string(n) + " bytes");
    // The copy keeps the source's extension in case a loader looks at the name.
    LoadOrFailCleanly(cut);
  }
}

std::vector<uint8_t> SaveInMemory(TImageFileFormat& format, TImageSpan images, bool onlyFirstLevel,
                                  const TMetadata* facts) {
  // Room for twice the widest pixel (16 bytes) everywhere, 64 bytes a row
  // and 64 KiB of headers: more than any codec writes for a test's image,
  // even after converting it. The block is not filled, so pages the save
  // never reaches are never touched.
  int64_t capacity = 65536;
  // For one 96 x 64 image: 65536 + 196608 + 4096 = 266240 bytes.
  for (const TImageData& image : images)
    capacity += int64_t(image.Width) * image.Height * 32 + int64_t(image.Height) * 64;
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity));
  // size goes in as the block's room and is read back as the length written.
  int64_t size = capacity;
  if (!format.SaveToMemory(block.get(), size, images, onlyFirstLevel, {}, facts)) return {};
  return std::vector<uint8_t>(block.get(), block.get() + size);
}

std::vector<uint8_t> SaveToBytes(const std::string& ext, const TImageData& image) {
  InitImageFiles();
  TImageFileFormat* format = FindFormatByExtension(ext);
  if (!format) {
    ADD_FAILURE() << "no format for " << ext;
    return {};
  }
  // onlyFirstLevel is true: one image, first level only.
  std::vector<uint8_t> bytes = SaveInMemory(*format, TImageSpan(&image, 1), true);
  EXPECT_FALSE(bytes.empty()) << "the " << ext << " save failed";
  return bytes;
}

bool LoadFromBytes(const std::string& ext, const std::vector<uint8_t>& bytes, TImageData& image,
                   std::string& error) {
  InitImageFiles();
  TImageFileFormat* format = FindFormatByExtension(ext);
  if (!format) return false;
  TDynImageDataArray images;
  try {
    if (!format->LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), images, true) ||
        images.empty()) {
      // A non-empty text, so a caller's failure message never ends blank.
      error = "false";
      return false;
    }
  } catch (const EImagingError& e) {
    error = e.what();
    return false;
  }
  image.Reset();
  image = std::move(images[0]);
  images.erase(images.begin());
  return true;
}

void PrintTo(const BuiltCase& c, std::ostream* os) {
  *os << c.Name;
}

void ExpectDecodesTo(const std::string& ext, const BuiltCase& c) {
  imaging::TImageData image;
  std::string error;
  // ASSERT stops the test, so no comparison is made against an image that never loaded.
  ASSERT_TRUE(LoadFromBytes(ext, c.File, image, error)) << error;
  EXPECT_EQ(Argb(image), c.Argb);
}

std::string PdfOfObjects(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each offset is taken before its object is appended, so the xref entry points at its "N 0
    // obj" line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // Entry 0 is the free head with generation 65535, so the table has one entry more than there are
  // objects.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    // Each entry is the fixed 20 bytes: ten digits, space, five digits, space, 'n', space,
    // newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace suite_test
