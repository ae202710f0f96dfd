// The pages of a document: a multi-page G4 TIFF loads, deskews and saves
// page by page and stays 1-bit G4; animations keep their first image; the
// per-page output names; the console's output-format names.
#include "app/PageSet.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Deskew.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace {

// A white 1-bit page of eight lines of black words falling by slope per pixel.
void MakeBilevelPage(double slope, imaging::TImageData& page) {
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, testing_support::BilevelTextPage(slope)));
}

struct TTiffDirectory {
  uint32_t Width = 0, Height = 0;
  uint16_t Compression = 0, BitsPerSample = 0;
};

// Every directory of a TIFF file as libtiff reads it.
std::vector<TTiffDirectory> ReadTiffDirectories(const std::string& file) {
  std::vector<TTiffDirectory> dirs;
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  if (!tif) return dirs;
  do {
    TTiffDirectory d;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.Width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.Height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &d.Compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &d.BitsPerSample);
    dirs.push_back(d);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return dirs;
}

std::vector<uint8_t> PixelsOf(const imaging::TImageData& image) {
  return {image.Bits(), image.Bits() + image.Size};
}

// Every page of a G4 document is found, deskewed on its own (its own angle
// line) and stays 1-bit; saved as TIF the pages make one G4 file in their
// order, saved as PNG one 1-bit file per page.
TEST(PageSetTest, BilevelDocumentDeskewsPageByPageAndStaysGroup4) {
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  const double slopes[] = {0.02, 0.05, 0.08};
  imaging::TDynImageDataArray source(3);
  for (size_t i = 0; i < source.size(); ++i) MakeBilevelPage(slopes[i], source[i]);
  const std::string doc = dir.File("doc.tif");
  ASSERT_TRUE(imaging::FindFormatByExtension("tif")->SaveToFile(doc, source));
  const std::vector<TTiffDirectory> written = ReadTiffDirectories(doc);
  ASSERT_EQ(written.size(), 3u);
  for (const TTiffDirectory& d : written) EXPECT_EQ(d.Compression, COMPRESSION_CCITTFAX4);

  app::TPageSet pages, results;
  ASSERT_TRUE(pages.Load(doc));
  ASSERT_EQ(pages.Count(), 3u);
  for (size_t i = 0; i < pages.Count(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    ASSERT_EQ(pages[i].Format, imaging::fmtBinary);
    EXPECT_EQ(PixelsOf(pages[i]), PixelsOf(source[i]));

    deskew::TDeskewParams params;
    params.BackgroundColor = 0xFFFFFF;
    std::vector<double> angles;
    imaging::TImageData page = pages.Take(i);
    deskew::TDeskewResult result =
        deskew::DeskewPage(page, params, [&](const deskew::TDeskewEvent& e) {
          if (e.Step == deskew::TDeskewStep::AngleFound) angles.push_back(e.Angle);
        });
    const int32_t inputWidth = source[i].Width;
    results.Append(std::move(result.Image));
    ASSERT_TRUE(result.Rotated);
    ASSERT_EQ(angles, std::vector<double>{result.Angle});
    EXPECT_NEAR(std::fabs(result.Angle), testing_support::SlopeDegrees(slopes[i]), 0.3);
    EXPECT_EQ(results[i].Format, imaging::fmtBinary);
    EXPECT_GT(results[i].Width, inputWidth);  // really rotated
    // The uncovered corner takes the white background, not a black bit.
    imaging::TImageData grey;
    ASSERT_TRUE(imaging::CopyImageData(results[i], grey));
    ASSERT_TRUE(imaging::ConvertImageFormat(grey, imaging::fmtGray8));
    EXPECT_EQ(grey.Bits()[0], 255);
  }

  const std::string tif = dir.File("out/doc.TIF");
  std::filesystem::create_directory(dir.Path() / "out");
  ASSERT_TRUE(results.Save(tif));
  const std::vector<TTiffDirectory> saved = ReadTiffDirectories(tif);
  ASSERT_EQ(saved.size(), 3u);
  app::TPageSet reread;
  ASSERT_TRUE(reread.Load(tif));
  ASSERT_EQ(reread.Count(), 3u);
  for (size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i].Compression, COMPRESSION_CCITTFAX4) << i;
    EXPECT_EQ(saved[i].BitsPerSample, 1) << i;
    EXPECT_EQ(int64_t{saved[i].Width}, results[i].Width) << i;
    EXPECT_EQ(PixelsOf(reread[i]), PixelsOf(results[i])) << i;
  }

  ASSERT_TRUE(results.Save(dir.File("out/doc.PNG")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out/doc.PNG"));
  for (size_t i = 0; i < results.Count(); ++i) {
    const std::string name = dir.File("out/doc_p" + std::to_string(i + 1) + ".PNG");
    imaging::TImageData png;
    ASSERT_TRUE(imaging::LoadImageFile(name, png)) << name;
    EXPECT_EQ(png.Format, imaging::fmtBinary) << name;
    EXPECT_EQ(PixelsOf(png), PixelsOf(results[i])) << name;
  }
}

// Only TIFF is a page document: the frames of an animated GIF or PNG are
// one picture, and such an input keeps its first image.
TEST(PageSetTest, OnlyTiffLoadsEveryImage) {
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  imaging::TDynImageDataArray images(2);
  // Frames of an animation share one canvas, so the images differ by colour.
  const uint32_t colors[] = {0xFFFF0000, 0xFF0000FF};
  for (size_t i = 0; i < images.size(); ++i) {
    ASSERT_TRUE(imaging::NewImageData(16, 8, imaging::fmtA8R8G8B8, images[i]));
    uint32_t* pixels = reinterpret_cast<uint32_t*>(images[i].Bits());
    std::fill(pixels, pixels + 16 * 8, colors[i]);
  }
  const struct {
    const char* Ext;
    size_t Pages;
  } cases[] = {{"tif", 2}, {"gif", 1}, {"png", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ext);
    const std::string file = dir.File(std::string("multi.") + c.Ext);
    ASSERT_TRUE(imaging::FindFormatByExtension(c.Ext)->SaveToFile(file, images));
    app::TPageSet pages;
    ASSERT_TRUE(pages.Load(file));
    ASSERT_EQ(pages.Count(), c.Pages);
    for (size_t i = 0; i < c.Pages; ++i) {
      ASSERT_TRUE(imaging::ConvertImageFormat(pages[i], imaging::fmtA8R8G8B8));
      EXPECT_EQ(*reinterpret_cast<const uint32_t*>(pages[i].Bits()), colors[i]) << i;
    }
  }
  app::TPageSet none;
  dir.WriteFile("text.tif", "not an image at all");
  EXPECT_FALSE(none.Load(dir.File("text.tif")));
  EXPECT_EQ(none.Count(), 0u);
}

TEST(PageSetTest, PageOutputNames) {
  const struct {
    const char* Name;
    size_t Count;
    bool Holds;
    std::vector<std::string> Expected;  // every name, or the 1st, 10th and last of many
  } cases[] = {
      {"/out/doc.PNG", 1, false, {"/out/doc.PNG"}},
      {"/out/doc.PNG", 3, false, {"/out/doc_p1.PNG", "/out/doc_p2.PNG", "/out/doc_p3.PNG"}},
      {"/in/doc_out.png",
       3,
       false,
       {"/in/doc_out_p1.png", "/in/doc_out_p2.png", "/in/doc_out_p3.png"}},
      {"/out/doc.TIF", 3, true, {"/out/doc.TIF"}},
      {"/in/doc_out.tif", 12, true, {"/in/doc_out.tif"}},
      {"/v1.2/doc.JPG", 12, false, {"/v1.2/doc_p01.JPG", "/v1.2/doc_p10.JPG", "/v1.2/doc_p12.JPG"}},
      {"doc.BMP", 100, false, {"doc_p001.BMP", "doc_p010.BMP", "doc_p100.BMP"}},
      {"/out/doc.PNG", 0, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " x" + std::to_string(c.Count) +
                 (c.Holds ? " one file" : ""));
    const std::vector<std::string> names = app::PageOutputNames(c.Name, c.Count, c.Holds);
    if (names.size() > c.Expected.size()) {
      ASSERT_EQ(names.size(), c.Count);
      EXPECT_EQ((std::vector<std::string>{names[0], names[9], names.back()}), c.Expected);
    } else {
      EXPECT_EQ(names, c.Expected);
    }
  }
}

// Only TIFF and PDF hold the pages of a document; PNG (multi-image for APNG)
// and GIF would make it an animation.
TEST(PageSetTest, OutputHoldsPagesOnlyForTiffAndPdf) {
  imaging::InitImageFiles();
  const struct {
    const char* Name;
    bool Holds;
  } cases[] = {{"/o/doc.TIF", true},  {"/o/doc.tiff", true}, {"/o/doc.PNG", false},
               {"/o/doc.GIF", false}, {"/o/doc.JPG", false}, {"/o/doc.PAM", false},
               {"/o/doc.pdf", true},  {"/o.tif/doc", false}};
  for (const auto& c : cases) EXPECT_EQ(app::OutputHoldsPages(c.Name), c.Holds) << c.Name;
}

// Several pages never go into one file of a format that cannot hold them.
TEST(PageSetTest, SavePagesRefusesNamesThatDoNotFit) {
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  imaging::TDynImageDataArray pages(2);
  for (auto& page : pages) ASSERT_TRUE(imaging::NewImageData(8, 8, imaging::fmtGray8, page));
  EXPECT_FALSE(app::SavePages({dir.File("doc.BMP")}, pages));
  EXPECT_FALSE(app::SavePages({dir.File("doc.PNG")}, pages));
  EXPECT_FALSE(app::SavePages({dir.File("a.PNG"), dir.File("b.PNG"), dir.File("c.PNG")}, pages));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(PageSetTest, ConsoleOutputExtension) {
  imaging::InitImageFiles();
  const struct {
    const char* Value;
    const char* Extension;
  } cases[] = {{"png", "PNG"},  {"Jpg", "JPG"},  {"BMP", "BMP"}, {"gif", "GIF"}, {"tif", "TIF"},
               {"TIFF", "TIF"}, {"tiff", "TIF"}, {"pgm", "PGM"}, {"Ppm", "PPM"}, {"PAM", "PAM"},
               {"JPEG", ""},    {"pbm", ""},     {"webp", ""},   {"", ""},       {"TIF ", ""}};
  for (const auto& c : cases) {
    const std::string ext = app::ConsoleOutputExtension(c.Value);
    EXPECT_EQ(ext, c.Extension) << '"' << c.Value << '"';
    if (!ext.empty()) {
      const imaging::TImageFileFormat* format = imaging::FindFormatByExtension(ext);
      EXPECT_TRUE(format && format->CanSave()) << ext;
    }
  }
}

}  // namespace
