// Start-up with the real codecs: registration order, repeated start-up, the
// codecs' option bindings, and detection by content across real formats.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/bmp/BmpTestSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/tiff/TiffFileFormat.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

// Collects each registered format's Name() in list order, giving two start-ups a value to compare.
std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  for (const auto& f : FileFormatList()) names.push_back(f->Name());
  return names;
}

// Start-up runs twice and the lists must match, so a repeated InitImageFiles adds no duplicates.
TEST(Registration, CodecsComeInTheFixedOrderOnceOnly) {
  InitImageFiles();
  const auto names = RegisteredNames();
  InitImageFiles();
  EXPECT_EQ(RegisteredNames(), names);
  // The table's order, with the formats we do not provide left out.
  const std::vector<std::string> order = {
      "Windows Bitmap Image",      "Joint Photographic Experts Group Image",
      "Portable Network Graphics", "Multiple Network Graphics",
      "JPEG Network Graphics",     "Graphics Interchange Format",
      "DirectDraw Surface",        "Truevision Targa Image",
      "Portable Bit Map",          "Portable Gray Map",
      "Portable Pixel Map",        "Portable Arbitrary Map",
      "Portable Float Map",        "Radiance HDR/RGBE",
      "Tagged Image File Format",  "Photoshop Image",
      "ZSoft Paintbrush Image",    "X Window Pixmap",
      "Portable Document Format"};
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), order.front());
  // next moves past each match, so every name must appear at or after the previous one in the
  // table. Formats may be missing, but swaps or repeats fail. For example, with names {bmp, png},
  // bmp is found at 0 and next becomes 1; png is then found at 2 and next becomes 3.
  size_t next = 0;
  for (const auto& n : names) {
    const auto it = std::find(order.begin() + next, order.end(), n);
    ASSERT_NE(it, order.end()) << n << " is out of order or unknown";
    next = it - order.begin() + 1;
  }
  // libtiff is linked, so TIFF is always there.
  ASSERT_NE(FindFormatByExtension("tif"), nullptr);
  EXPECT_EQ(FindFormatByExtension("tiff")->Name(), "Tagged Image File Format");
  // Start-up binds TIFF's options to deflate compression at level 6.
  EXPECT_EQ(QueryOption(TiffCompressionOption), tcDeflate);
  EXPECT_EQ(QueryOption(TiffDeflateLevelOption), 6);

  // Release must empty the list, and a fresh start-up must restore both the same order and the
  // option bindings. Id 9 is expected to be unbound and so reports InvalidOption.
  ReleaseFileFormats();
  EXPECT_TRUE(FileFormatList().empty());
  InitImageFiles();
  EXPECT_EQ(RegisteredNames(), names);
  EXPECT_EQ(QueryOption(BmpRleOption), OptionTrue);
  EXPECT_EQ(QueryOption(9), InvalidOption);
}

// Detection goes by content, not extension. BMP bytes saved as .jpg are found and loaded as bmp,
// and a PNG renamed to .bmp is reported as png.
TEST(Registration, RealFilesAreFoundByContent) {
  InitImageFiles();
  testing_support::TempDir dir;
  TImageData image;
  ASSERT_TRUE(NewImageData(5, 4, fmtR8G8B8, image, 0x00102030));
  const bmptest::Bytes bmp = bmptest::SaveBmp(image);
  dir.WriteFile("scan.jpg", std::string(bmp.begin(), bmp.end()));
  EXPECT_EQ(DetectFileFormat(dir.File("scan.jpg")), "bmp");
  TImageData loaded;
  ASSERT_TRUE(LoadImageFile(dir.File("scan.jpg"), loaded));
  EXPECT_EQ(loaded.Width, 5);

  ASSERT_TRUE(SaveImageFile(dir.File("real.png"), image));
  std::filesystem::rename(dir.File("real.png"), dir.File("page.bmp"));
  EXPECT_EQ(DetectFileFormat(dir.File("page.bmp")), "png");
  const std::filesystem::path mislabelled = std::filesystem::path(VARN_TESTDATA_DIR) /
                                            "jpeg/jpeg-decoder/reftest/mozilla/jpg-size-6x6.jpg";
  // The test-data file is checked only when present, so a checkout without that folder still
  // passes.
  if (std::filesystem::exists(mislabelled)) {
    EXPECT_EQ(DetectFileFormat(mislabelled.string()), "png");
  }
}

}  // namespace
