// The public BMP suite, one case per file. Good files must load, and every
// good file must show the same pixels as the other files that the suite's
// own page pairs with the same reference picture (and, when a PNG codec is
// registered, as that reference PNG itself). Bad and questionable files
// must load or fail cleanly; the suite's must-fail files must fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "BmpTestSupport.h"
#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"

using namespace imaging;
using namespace bmptest;
namespace fs = std::filesystem;

namespace {

// The must-fail files are the ones the suite's readme says a reader must refuse.
const suite_test::TFileSuite Suite{
    "bmp/bmpsuite",
    {".bmp"},
    {"b/badbitcount.bmp", "b/badheadersize.bmp", "b/badpalettesize.bmp", "b/badwidth.bmp",
     "b/reallybig.bmp", "b/shortfile.bmp"}};

// Questionable files that we decode to the suite's intended picture.
const char* const QuestionableDecodedRight[] = {
    "q/pal8offs.bmp",       "q/pal8os2-hs.bmp",    "q/pal8os2-sz.bmp",   "q/pal8os2sp.bmp",
    "q/pal8os2v2-40sz.bmp", "q/pal8os2v2.bmp",     "q/pal8os2v2-sz.bmp", "q/rgb32h52.bmp",
    "q/rgb32-xbgr.bmp",     "q/rgb24largepal.bmp", "q/rgba16-4444.bmp",  "q/rgba16-5551.bmp",
    "q/rgba32-1.bmp",       "q/rgba32-2.bmp",      "q/rgba32h56.bmp",    "q/pal1p1.bmp"};

// Reference pictures of each file, from the suite's page: the PNGs named
// between one file's image tag and the previous one belong to that file
// (several when the suite accepts several renderings, the first preferred).
std::map<std::string, std::vector<std::string>> ReferencePictures(const fs::path& dir) {
  std::ifstream in(dir / "html" / "bmpsuite.html");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string html = ss.str();
  std::map<std::string, std::vector<std::string>> refs;
  std::vector<std::string> pngs;
  size_t pos = 0;
  while ((pos = html.find("src=\"", pos)) != std::string::npos) {
    pos += 5;
    const size_t end = html.find('"', pos);
    const std::string src = html.substr(pos, end - pos);
    if (src.rfind("../", 0) == 0) {
      if (!pngs.empty()) refs[src.substr(3)] = pngs;
      pngs.clear();
    } else if (src.size() > 4 && src.substr(src.size() - 4) == ".png") {
      pngs.push_back(src);
    }
    pos = end;
  }
  return refs;
}

bool Listed(const std::string& name, const auto& list) {
  return std::find_if(std::begin(list), std::end(list), [&](const char* n) { return name == n; }) !=
         std::end(list);
}

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
  bool sixteenBit = false;
};

// Formats the plain reference reader does not know (a PNG's 1-bit or
// 16-bit pixels) are converted to 8-bit channels first.
Picture PictureOf(const TImageData& source) {
  TImageData copy;
  const TImageFormat known[] = {fmtIndex8, fmtGray8,    fmtR8G8B8,   fmtA8R8G8B8, fmtX8R8G8B8,
                                fmtR5G6B5, fmtA1R5G5B5, fmtX1R5G5B5, fmtA4R4G4B4, fmtX4R4G4B4};
  const bool plain =
      std::find(std::begin(known), std::end(known), source.Format) != std::end(known);
  if (!plain) {
    CopyImageData(source, copy);
    ConvertImageFormat(copy, fmtA8R8G8B8);
  }
  const TImageData& image = plain ? source : copy;
  Picture p{image.Width, image.Height, {}, GetFormatInfo(image.Format)->BytesPerPixel == 2};
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x) p.argb.push_back(PixelArgb(image, x, y));
  return p;
}

// Pixels differing by more than tolerance in any channel, alpha included;
// the colour of a fully transparent pixel does not count.
int64_t Differences(const Picture& a, const Picture& b, int tolerance) {
  int64_t n = 0;
  for (size_t i = 0; i < a.argb.size(); ++i) {
    if ((a.argb[i] >> 24) == 0 && (b.argb[i] >> 24) == 0) continue;
    for (int shift = 0; shift < 32; shift += 8) {
      const int ca = (a.argb[i] >> shift) & 0xFF, cb = (b.argb[i] >> shift) & 0xFF;
      if (std::abs(ca - cb) > tolerance) {
        ++n;
        break;
      }
    }
  }
  return n;
}

class BmpSuite : public suite_test::SuiteFileTest {};

Picture LoadPicture(const fs::path& file) {
  TImageData image;
  if (!LoadImageFile(file.string(), image))
    throw std::runtime_error("not loaded: " + file.string());
  return PictureOf(image);
}

TEST_P(BmpSuite, File) {
  const fs::path dir = Suite.Dir();
  const std::string& name = GetParam().Name;
  const bool good = name[0] == 'g';

  // Bad and questionable files may fail (content no format recognises, an
  // OS/2 bitmap array, is refused quietly); good ones must load.
  const suite_test::TLoaded r = suite_test::LoadOrFailCleanly(GetParam());
  if (!r.Loaded) {
    EXPECT_FALSE(good) << r.Error;
    return;
  }
  const TImageData& image = r.First();
  if (!good && !Listed(name, QuestionableDecodedRight)) return;

  // The same picture as the first good file that shares its reference.
  static const auto refs = ReferencePictures(dir);
  const auto ref = refs.find(name);
  ASSERT_NE(ref, refs.end()) << "no reference picture on the suite's page";
  const Picture mine = PictureOf(image);
  for (const auto& [other, png] : refs) {
    if (png.front() != ref->second.front() || other[0] != 'g' || other == name) continue;
    const Picture anchor = LoadPicture(dir / other);
    if (anchor.width != mine.width || anchor.height != mine.height) continue;
    const int tolerance = anchor.sixteenBit != mine.sixteenBit ? 1 : 0;
    EXPECT_EQ(Differences(mine, anchor, tolerance), 0) << "differs from " << other;
    break;
  }
  // And one of the reference pictures itself.
  std::string report;
  bool matched = false;
  for (const auto& png : ref->second) {
    const Picture expected = LoadPicture(dir / "html" / png);
    if (expected.width != mine.width || expected.height != mine.height) {
      report += " " + png + ": other size;";
      continue;
    }
    const int64_t n = Differences(mine, expected, mine.sixteenBit ? 1 : 0);
    report += " " + png + ": " + std::to_string(n) + " pixels differ;";
    matched = matched || n == 0;
  }
  EXPECT_TRUE(matched) << report;
}

INSTANTIATE_TEST_SUITE_P(Bmpsuite, BmpSuite, ::testing::ValuesIn(suite_test::SuiteCases(Suite)),
                         suite_test::SuiteCaseName);

}  // namespace
