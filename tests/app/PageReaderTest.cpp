// Documents read a page at a time: the page count without decoding, page i
// the same pixels and facts a whole load gives, and the before/after view
// decoding the one page it shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/PageSet.h"
#include "app/Preview.h"
#include "document/PdfWriter.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace {

constexpr int Pages = 40;

// Page p of a document: its own slope and width, so pages cannot be mixed up.
imaging::TImageData NumberedPage(int p) {
  testing_support::TSkewedPage layout = testing_support::BilevelTextPage(0.01 * (p % 7 - 3));
  layout.Width += 2 * p;
  imaging::TImageData page;
  EXPECT_TRUE(testing_support::MakeSkewedPage(page, layout));
  return page;
}

// Counts the pages decoded; page i is NumberedPage(i) at 150 dpi.
class TCountingReader final : public imaging::TPageReader {
 public:
  TCountingReader() : TPageReader(*imaging::FindFormatByExtension("tif"), "counted.tif") {}
  int32_t PageCount() const override { return Pages; }
  std::multiset<int32_t> Decoded;

 protected:
  void DecodePage(int32_t index, imaging::TImageData& image, imaging::TMetadata& facts) override {
    Decoded.insert(index);
    image = NumberedPage(index);
    facts.SetPhysicalPixelSize(imaging::ruDpi, 150, 150, false, index);
  }
};

TEST(PageReaderTest, PreviewDecodesOnlyThePageItShows) {
  imaging::InitImageFiles();
  TCountingReader reader;
  const app::TPagePreview preview = app::PreviewPage(reader, 29, deskew::TDeskewParams());
  ASSERT_TRUE(preview.Error.empty()) << preview.Error;
  EXPECT_EQ(preview.PageCount, Pages);
  EXPECT_EQ(reader.Decoded, std::multiset<int32_t>{29});
  EXPECT_EQ(preview.Before.Width, NumberedPage(29).Width);
  // A page past the end is refused without decoding any.
  const app::TPagePreview none = app::PreviewPage(reader, Pages, deskew::TDeskewParams());
  EXPECT_NE(none.Error.find("has no page 41"), std::string::npos) << none.Error;
  EXPECT_EQ(reader.Decoded.size(), 1u);
}

// A 40-page G4 TIFF and a 40-page PDF: counted, and any page read alone (in
// any order) is the page a whole load gives, with its facts.
TEST(PageReaderTest, AnyPageAloneIsThePageOfAWholeLoad) {
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  imaging::TDynImageDataArray pages;
  for (int p = 0; p < Pages; ++p) pages.push_back(NumberedPage(p));
  ASSERT_TRUE(imaging::FindFormatByExtension("tif")->SaveToFile(dir.File("doc.tif"), pages));
  std::vector<document::TPdfPage> pdfPages;
  for (int p = 0; p < Pages; ++p) pdfPages.push_back({&pages[p], -1, 25400.0 / 150, 25400.0 / 150});
  document::WritePdf(dir.File("doc.pdf"), "", pdfPages);
  for (const char* name : {"doc.tif", "doc.pdf"}) {
    SCOPED_TRACE(name);
    imaging::TDynImageDataArray whole;
    imaging::TMetadata wholeFacts;
    ASSERT_TRUE(app::LoadPages(dir.File(name), whole, nullptr, &wholeFacts));
    std::unique_ptr<imaging::TPageReader> reader = app::OpenPages(dir.File(name));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->PageCount(), Pages);
    for (int32_t p : {29, 0, 39, 1, 29}) {
      imaging::TImageData page;
      imaging::TMetadata facts;
      ASSERT_TRUE(reader->ReadPage(p, page, facts)) << p;
      ASSERT_EQ(page.Width, whole[p].Width) << p;
      ASSERT_EQ(page.Height, whole[p].Height) << p;
      EXPECT_EQ(std::vector<uint8_t>(page.Bits(), page.Bits() + page.Size),
                std::vector<uint8_t>(whole[p].Bits(), whole[p].Bits() + whole[p].Size))
          << p;
      const app::TPageFacts got = app::PageFactsOf(facts, p);
      const app::TPageFacts want = app::PageFactsOf(wholeFacts, p);
      EXPECT_DOUBLE_EQ(got.PixelWidthUm, want.PixelWidthUm) << p;
      EXPECT_EQ(got.Coding, want.Coding) << p;
    }
  }
}

// Anything else is one page, its first image, read when asked; a file no
// format knows opens nothing.
TEST(PageReaderTest, OtherFormatsAreOnePage) {
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  const imaging::TImageData page = NumberedPage(3);
  ASSERT_TRUE(imaging::SaveImageFile(dir.File("page.png"), page));
  std::unique_ptr<imaging::TPageReader> reader = app::OpenPages(dir.File("page.png"));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->PageCount(), 1);
  EXPECT_EQ(app::FormatExtOf(*reader), "png");
  imaging::TImageData read;
  imaging::TMetadata facts;
  ASSERT_TRUE(reader->ReadPage(0, read, facts));
  EXPECT_EQ(read.Width, page.Width);
  dir.WriteFile("notes.txt", "no image here");
  EXPECT_FALSE(app::OpenPages(dir.File("notes.txt")));
}

}  // namespace
