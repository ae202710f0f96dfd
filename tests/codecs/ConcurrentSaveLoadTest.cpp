// Loads and saves of every written format on several threads at once give
// the same files and pixels as one after the other, nested loads included
// (a PDF page's JPEG decoded while another thread writes a TIFF).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "imaging/files/Metadata.h"
#include "support/TestSupport.h"

namespace {

using imaging::TImageData;

// A colourful page that differs per seed (GIF output reduces its colours).
void MakeImage(TImageData& image, int seed) {
  ASSERT_TRUE(imaging::NewImageData(96, 64, imaging::fmtR8G8B8, image));
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) {
      uint8_t* p = image.Bits() + (y * image.Width + x) * 3;
      p[0] = static_cast<uint8_t>(x * 3 + seed * 17);
      p[1] = static_cast<uint8_t>(y * 5 + seed * 29);
      p[2] = static_cast<uint8_t>((x ^ y) + seed * 7);
    }
}

// Saves the image as `name` and loads it back; returns the file's bytes
// followed by the loaded pixels.
std::string RoundTrip(const std::string& path, int seed) {
  TImageData image;
  MakeImage(image, seed);
  if (!imaging::SaveImageFile(path, image)) return "save failed";
  TImageData loaded;
  if (!imaging::LoadImageFile(path, loaded)) return "load failed";
  return testing_support::ReadBytes(path) +
         std::string(reinterpret_cast<const char*>(loaded.Bits()), loaded.Size);
}

TEST(ConcurrentSaveLoadTest, ThreadsGiveTheSequentialBytes) {
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  const std::vector<std::string> extensions = {"png", "jpg", "gif", "bmp", "tif"};
  constexpr int Rounds = 3;
  std::vector<std::string> alone, together;
  std::vector<std::string> names;
  for (int round = 0; round < Rounds; ++round)
    for (size_t k = 0; k < extensions.size(); ++k)
      names.push_back(std::to_string(round) + "_" + std::to_string(k) + "." + extensions[k]);
  for (size_t i = 0; i < names.size(); ++i)
    alone.push_back(RoundTrip(dir.File("a" + names[i]), static_cast<int>(i)));

  together.resize(names.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < names.size(); ++i)
    threads.emplace_back(
        [&, i] { together[i] = RoundTrip(dir.File("t" + names[i]), static_cast<int>(i)); });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_GT(alone[i].size(), 96u * 64u);
    EXPECT_TRUE(together[i] == alone[i]);
  }
}

// A one-page PDF whose image is the JPEG given, drawn over a page of
// 72 x 36 points.
std::string PdfOfJpeg(const std::vector<uint8_t>& jpeg, int32_t width, int32_t height) {
  const std::string content = "q 72 0 0 36 0 0 cm /Im0 Do Q\n";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] /Resources << /XObject << /Im0 5 0 R "
      ">> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
          std::to_string(height) +
          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
          std::to_string(jpeg.size()) + " >>\nstream\n" + std::string(jpeg.begin(), jpeg.end()) +
          "\nendstream",
  };
  return suite_test::PdfOfObjects(objects);
}

// The page, its coding and its resolution, as one string to compare.
std::string ReadPdfPage(const std::string& pdf) {
  imaging::TDynImageDataArray pages;
  imaging::TMetadata facts;
  if (!imaging::FindFormatByExtension("pdf")->LoadFromMemory(
          pdf.data(), static_cast<int64_t>(pdf.size()), pages, false, &facts) ||
      pages.size() != 1)
    return "load failed";
  double x = 0, y = 0;
  facts.GetPhysicalPixelSize(imaging::ruDpi, x, y, false, 0);
  const imaging::TMetaValue coding = facts.GetMetaByIdMulti(imaging::SMetaPageCoding, 0);
  return (std::holds_alternative<std::string>(coding) ? std::get<std::string>(coding) : "?") + " " +
         std::to_string(x) + " " + std::to_string(y) + " " +
         std::string(reinterpret_cast<const char*>(pages[0].Bits()), pages[0].Size);
}

// Two pages with their own resolutions written into a TIFF in memory, read
// back: the file's bytes, then the pages and resolutions read.
std::string TiffRoundTrip(int seed) {
  imaging::TImageData pages[2];
  imaging::TMetadata given;
  for (int i = 0; i < 2; ++i) {
    MakeImage(pages[i], seed + i);
    given.SetPhysicalPixelSize(imaging::ruDpi, 150.0 * (i + 1), 100.0 * (i + 1), true, i);
  }
  imaging::TImageFileFormat* tiff = imaging::FindFormatByExtension("tif");
  imaging::TBufferTarget file;
  if (!tiff->SaveToTarget(file, imaging::TImageSpan(pages, 2), false, {}, &given))
    return "save failed";
  imaging::TDynImageDataArray back;
  imaging::TMetadata found;
  imaging::TMemorySource source(file.Bytes().data(), file.Size());
  if (!tiff->LoadFromSource(source, back, false, &found) || back.size() != 2) return "load failed";
  std::string result(file.Bytes().begin(), file.Bytes().end());
  for (int i = 0; i < 2; ++i) {
    double x = 0, y = 0;
    found.GetPhysicalPixelSize(imaging::ruDpi, x, y, false, i);
    result += std::to_string(x) + "x" + std::to_string(y) +
              std::string(reinterpret_cast<const char*>(back[i].Bits()), back[i].Size);
  }
  return result;
}

// Each thread reads and writes through its own source and target and keeps
// its own facts: a PDF page decoded through the JPEG codec on one thread and
// TIFF documents written and read on another give what one thread gives.
TEST(ConcurrentSaveLoadTest, NestedPdfReadsAndTiffWritesOnTwoThreadsGiveTheSequentialResults) {
  imaging::InitImageFiles();
  TImageData picture;
  MakeImage(picture, 5);
  imaging::TBufferTarget jpeg;
  ASSERT_TRUE(imaging::FindFormatByExtension("jpg")->SaveToTarget(jpeg, picture));
  const std::string pdf = PdfOfJpeg(jpeg.Bytes(), picture.Width, picture.Height);
  constexpr int Rounds = 6;
  const std::string pdfAlone = ReadPdfPage(pdf);
  std::vector<std::string> tiffAlone;
  for (int r = 0; r < Rounds; ++r) tiffAlone.push_back(TiffRoundTrip(r));
  ASSERT_EQ(pdfAlone.rfind("DCT ", 0), 0u) << pdfAlone.substr(0, 40);
  ASSERT_GT(pdfAlone.size(), size_t(picture.Size));

  std::vector<std::string> pdfTogether(Rounds), tiffTogether(Rounds);
  std::thread reader([&] {
    for (int r = 0; r < Rounds; ++r) pdfTogether[r] = ReadPdfPage(pdf);
  });
  std::thread writer([&] {
    for (int r = 0; r < Rounds; ++r) tiffTogether[r] = TiffRoundTrip(r);
  });
  reader.join();
  writer.join();
  for (int r = 0; r < Rounds; ++r) {
    SCOPED_TRACE(r);
    EXPECT_TRUE(pdfTogether[r] == pdfAlone);
    EXPECT_TRUE(tiffTogether[r] == tiffAlone[r]);
  }
}

}  // namespace
