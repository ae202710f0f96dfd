// Scanned PDF pages: every file of the third-party folder loads or fails
// cleanly (truncated copies too); each coding loads to the pixels poppler's
// pdfimages extracts from the same page; pages that are no single full-page
// image are marked; invalid, encrypted and forged files are refused with
// their cause.
#include <gtest/gtest.h>

#include <string>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ReferenceTools.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

// The last list names the files that may be refused. The same two files get their causes checked
// in InvalidAndForgedFilesAreRefusedWithTheirCause.
const suite_test::TFileSuite Suite{"pdf", {".pdf"}, {"invalid.pdf", "hugemono.pdf"}};

// Every page of a PDF file, and what the file says of each.
bool LoadAllPages(const std::string& file, TDynImageDataArray& pages, TMetadata& facts) {
  // InitImageFiles runs on every call, so each test can load without setting anything up first.
  // facts receives per-page metadata keyed by a 0-based page index.
  InitImageFiles();
  return FindFormatByExtension("pdf")->LoadFromFile(file, pages, false, &facts);
}

// The same for the suites' loaders, which want the pages alone.
bool LoadPagesOnly(const std::string& file, TDynImageDataArray& pages) {
  // The metadata is thrown away; only pages and the success flag reach the suite helpers.
  TMetadata facts;
  return LoadAllPages(file, pages, facts);
}

std::string Marker(const TMetadata& facts, const char* id, int32_t page) {
  const TMetaValue v = facts.GetMetaByIdMulti(id, page);
  // Any value that is not a string becomes "". A page with no marker therefore compares equal to
  // "", which is how the tests check that a page counts as scanned.
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
}

class PdfFiles : public suite_test::SuiteFileTest {};

// For files that must fail, only the truncation check runs. Otherwise every page has to load and
// be valid.
TEST_P(PdfFiles, LoadsOrFailsCleanlyAlsoTruncated) {
  const suite_test::TLoaded r = suite_test::LoadOrFailCleanly(GetParam(), LoadPagesOnly);
  if (!GetParam().MustFail()) {
    ASSERT_TRUE(r.Loaded) << r.Error;
    for (const TImageData& page : r.Images) EXPECT_TRUE(IsImageValid(page));
  }
  suite_test::ExpectTruncatedCopiesFailCleanly(GetParam().Path());
}

INSTANTIATE_TEST_SUITE_P(Pdf, PdfFiles, ::testing::ValuesIn(suite_test::SuiteCases(Suite)),
                         suite_test::SuiteCaseName);

// A page drawn upright and its coding; pdfimages writes the image as stored.
struct TCodingCase {
  const char* File;
  int32_t Page;        // 1-based
  const char* Coding;  // what the page's metadata must name
  int Tolerance;       // per channel: DCT decoders may round differently
};

// Only the DCT pages get a tolerance, 2 per channel. Every other coding must match pdfimages
// exactly.
const TCodingCase CodingCases[] = {
    {"ccitt.pdf", 1, "CCITTFax", 0}, {"kcs.pdf", 1, "CCITTFax", 0},
    {"jbig2.pdf", 1, "JBIG2", 0},    {"c02-22.pdf", 1, "DCT", 2},
    {"francais.pdf", 1, "DCT", 2},   {"graph.pdf", 1, "Flate", 0},
    {"palette.pdf", 1, "Flate", 0},  {"2400dpi.pdf", 1, "Flate", 0},
    {"3small.pdf", 3, "Flate", 0},   {"lichtenstein.pdf", 1, "JPX", 0},
};

class PdfCodings : public ::testing::TestWithParam<TCodingCase> {};

TEST_P(PdfCodings, LoadToThePixelsPdfimagesExtracts) {
  const TCodingCase& c = GetParam();
  const std::filesystem::path dir = suite_test::DataDir("pdf");
  if (dir.empty()) GTEST_SKIP() << "third-party PDFs absent (../shared/testdata/pdf)";
  if (const std::string why = testing_support::MissingProgram("pdfimages"); !why.empty())
    GTEST_SKIP() << why;
  const std::string file = (dir / c.File).string();
  testing_support::TempDir tmp;
  const std::string page = std::to_string(c.Page);
  // -f and -l limit extraction to the one page. With the prefix "ref", the first image extracted
  // is written as ref-000.png, the only one compared.
  ASSERT_EQ(testing_support::RunCommand("pdfimages -png -f " + page + " -l " + page + " " +
                                        testing_support::ShellQuote(file) + " " +
                                        testing_support::ShellQuote(tmp.File("ref"))),
            0);
  TImageData reference;
  ASSERT_TRUE(LoadImageFile(tmp.File("ref-000.png"), reference));

  TDynImageDataArray pages;
  TMetadata facts;
  ASSERT_TRUE(LoadAllPages(file, pages, facts));
  ASSERT_GE(pages.size(), size_t(c.Page));
  // Metadata pages count from 0, while TCodingCase.Page counts from 1.
  EXPECT_EQ(Marker(facts, SMetaPageCoding, c.Page - 1), c.Coding);
  // An empty not-scanned marker is what qualifies the page as one full-page scan.
  EXPECT_EQ(Marker(facts, SMetaPageNotScanned, c.Page - 1), "");
  const TImageData& mine = pages[c.Page - 1];
  ASSERT_EQ(mine.Width, reference.Width);
  ASSERT_EQ(mine.Height, reference.Height);
  const std::vector<uint32_t> a = suite_test::Argb(mine), b = suite_test::Argb(reference);
  EXPECT_EQ(suite_test::Differences(a, b, c.Tolerance), 0) << suite_test::FirstDifference(a, b);
  pages.clear();
}

INSTANTIATE_TEST_SUITE_P(Pdf, PdfCodings, ::testing::ValuesIn(CodingCases),
                         [](const ::testing::TestParamInfo<TCodingCase>& param) {
                           // gtest allows only letters, digits and underscores in names.
                           // "c02-22.pdf" page 1 becomes "c02" + "-22" + "_p1", and the dash is
                           // then replaced, giving "c02_22_p1".
                           std::string name = param.param.File;
                           name = name.substr(0, name.find('.')) + "_p" +
                                  std::to_string(param.param.Page);
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// RunLength coding as the PDF filter reads it: a length byte n of 0 to 127
// copies the next n + 1 bytes, 129 to 255 repeats the next byte 257 - n
// times, 128 ends the data.
std::string RunLengthCoded(const std::string& data) {
  std::string out;
  size_t i = 0;
  // Two equal bytes at a position start a run. A literal stretch stops just before such a pair, so
  // the pair goes into a run instead.
  const auto repeats = [&](size_t at) { return at + 1 < data.size() && data[at] == data[at + 1]; };
  while (i < data.size()) {
    size_t n = 1;
    if (repeats(i)) {
      while (i + n < data.size() && n < 128 && data[i + n] == data[i]) ++n;
      // n is at least 2 here and at most 128, so the length byte falls within 129 to 255. Example:
      // "aaab" codes as 254 'a', then 0 'b', then 128.
      out += static_cast<char>(257 - n);
      out += data[i];
    } else {
      while (i + n < data.size() && n < 128 && !repeats(i + n)) ++n;
      // A literal of n bytes is coded as n - 1, from 0 to 127.
      out += static_cast<char>(n - 1);
      out.append(data, i, n);
    }
    i += n;
  }
  return out + static_cast<char>(128);
}

std::string HexCoded(const std::string& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  // Each byte becomes two upper-case hex digits, so 0xC3 gives "C3". The '>' ends the data for
  // ASCIIHexDecode.
  return out + '>';
}

// A page that is one RunLength image: runs longer than 128 bytes, short
// runs and literal stretches in every row.
struct TRunLengthCase {
  const char* Name;
  const char* ColorSpace;
  int32_t Components, Bpc;
  bool HexFirst;  // [/ASCIIHexDecode /RunLengthDecode]
};

TEST(PdfCodingsRunLength, LoadToThePixelsPdfimagesExtracts) {
  const std::string missing = testing_support::MissingProgram("pdfimages");
  if (!missing.empty()) GTEST_SKIP() << missing;
  const TRunLengthCase cases[] = {
      {"grey", "/DeviceGray", 1, 8, false},
      {"rgb", "/DeviceRGB", 3, 8, false},
      {"1-bit", "/DeviceGray", 1, 1, false},
      {"grey behind hex", "/DeviceGray", 1, 8, true},
  };
  const int32_t width = 300, height = 40;
  for (const TRunLengthCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Rows are padded to whole bytes. The 1-bit case has (300 + 7) / 8 = 38 bytes per row, and RGB
    // has 900.
    const int64_t rowBytes = (int64_t{width} * c.Components * c.Bpc + 7) / 8;
    std::string samples;
    // The left half of each row is one long run (0xFF in the top 20 rows, 0x10 below). The right
    // half alternates pairs of 0x80 with varying bytes, producing runs over 128, short runs and
    // literals.
    for (int32_t y = 0; y < height; ++y)
      for (int64_t x = 0; x < rowBytes; ++x)
        samples +=
            static_cast<char>(x < rowBytes / 2 ? (y < 20 ? 0xFF : 0x10)
                                               : (x % 5 < 2 ? 0x80 : (x * 7 + y * 13) & 0xFF));
    std::string data = RunLengthCoded(samples);
    // Output shorter than the input shows that runs were actually emitted, not only literal
    // copies.
    ASSERT_LT(data.size(), samples.size());
    std::string filter = "/RunLengthDecode";
    if (c.HexFirst) {
      data = HexCoded(data);
      filter = "[/ASCIIHexDecode /RunLengthDecode]";
    }
    const std::string w = std::to_string(width), h = std::to_string(height);
    // The content stream scales the unit image to w by h at the origin, filling the MediaBox
    // exactly, so the page is one full-page image.
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
    // References like "5 0 R" assume the objects are numbered from 1 in the order of this list.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
            "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + h + " /ColorSpace " +
            c.ColorSpace + " /BitsPerComponent " + std::to_string(c.Bpc) + " /Filter " + filter +
            " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
    };
    testing_support::TempDir tmp;
    const std::string file = tmp.File("rle.pdf");
    const std::string pdf = suite_test::PdfOfObjects(objects);
    testing_support::WriteBytes(file, pdf);
    ASSERT_EQ(testing_support::RunCommand("pdfimages -png " + testing_support::ShellQuote(file) +
                                          " " + testing_support::ShellQuote(tmp.File("ref"))),
              0);
    TImageData reference;
    ASSERT_TRUE(LoadImageFile(tmp.File("ref-000.png"), reference));

    TDynImageDataArray pages;
    TMetadata facts;
    ASSERT_TRUE(LoadAllPages(file, pages, facts));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Marker(facts, SMetaPageCoding, 0), "RunLength");
    EXPECT_EQ(Marker(facts, SMetaPageNotScanned, 0), "");
    ASSERT_EQ(pages[0].Width, width);
    ASSERT_EQ(pages[0].Height, height);
    const std::vector<uint32_t> a = suite_test::Argb(pages[0]), b = suite_test::Argb(reference);
    EXPECT_EQ(suite_test::Differences(a, b, 0), 0) << suite_test::FirstDifference(a, b);
    pages.clear();
  }
}

// Which pages are scanned pages, and why the others are not.
struct TPagesCase {
  const char* File;
  std::vector<std::string> NotScanned;  // per page; empty: a scanned page
};

// For each file, NotScanned holds one entry per page: "" for a scanned page, otherwise the reason
// the marker must give.
TEST(PdfPages, OnlyOneFullPageImageMakesAScannedPage) {
  const std::filesystem::path dir = suite_test::DataDir("pdf");
  if (dir.empty()) GTEST_SKIP() << "third-party PDFs absent (../shared/testdata/pdf)";
  const TPagesCase cases[] = {
      {"vector.pdf", {"vector drawing"}},
      {"blank.pdf", {"no image"}},
      {"cmyk.pdf", {"visible text"}},
      {"masks.pdf", {"several images"}},
      {"formxobject.pdf", {"visible text"}},
      {"no_contents.pdf", {"no image"}},
      {"multipage.pdf", {"", "", "", "", "", "an image that does not fill the page"}},
      {"cardinal.pdf", {"", "", "", ""}},
  };
  for (const TPagesCase& c : cases) {
    SCOPED_TRACE(c.File);
    TDynImageDataArray pages;
    TMetadata facts;
    ASSERT_TRUE(LoadAllPages((dir / c.File).string(), pages, facts));
    ASSERT_EQ(pages.size(), c.NotScanned.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      EXPECT_EQ(Marker(facts, SMetaPageNotScanned, int32_t(p)), c.NotScanned[p])
          << "page " << p + 1;
      if (!c.NotScanned[p].empty()) {
        // A page marked as not scanned is expected to load only 1 pixel wide, not as a rendered
        // page.
        EXPECT_EQ(pages[p].Width, 1);
      }
    }
    pages.clear();
  }
}

TEST(PdfPages, ResolutionAndTurnComeFromTheDrawing) {
  const std::filesystem::path dir = suite_test::DataDir("pdf");
  if (dir.empty()) GTEST_SKIP() << "third-party PDFs absent (../shared/testdata/pdf)";
  // aspect.pdf draws 1000 x 400 pixels at 200 x 100 dpi; cardinal.pdf's
  // second page draws its portrait scan a quarter turn clockwise onto a
  // landscape page.
  TDynImageDataArray pages;
  TMetadata facts;
  ASSERT_TRUE(LoadAllPages((dir / "aspect.pdf").string(), pages, facts));
  double x = 0, y = 0;
  // The x and y resolutions differ, so a loader that swaps them or derives one from the other
  // fails here. The final argument is the 0-based page.
  ASSERT_TRUE(facts.GetPhysicalPixelSize(ruDpi, x, y, false, 0));
  EXPECT_NEAR(x, 200, 0.5);
  EXPECT_NEAR(y, 100, 0.5);
  pages.clear();
  // facts is reused for the second file, and page index 1 selects the second page's entry.
  ASSERT_TRUE(LoadAllPages((dir / "cardinal.pdf").string(), pages, facts));
  // The quarter turn has to come from the drawing. The turned page loads wider than tall, while
  // the upright first page stays portrait.
  EXPECT_GT(pages[1].Width, pages[1].Height);
  EXPECT_LT(pages[0].Width, pages[0].Height);
  ASSERT_TRUE(facts.GetPhysicalPixelSize(ruDpi, x, y, false, 1));
  EXPECT_NEAR(x, 300, 1);
  pages.clear();
}

// Refused files: one line naming the file and the cause.
struct TRefusal {
  const char* File;
  const char* Cause;
};

TEST(PdfPages, InvalidAndForgedFilesAreRefusedWithTheirCause) {
  const std::filesystem::path dir = suite_test::DataDir("pdf");
  if (dir.empty()) GTEST_SKIP() << "third-party PDFs absent (../shared/testdata/pdf)";
  // Each cause only needs to appear somewhere in the error text.
  const TRefusal cases[] = {
      {"invalid.pdf", "trailer"},
      {"hugemono.pdf", "35000 x 35000 pixels cannot come from"},
  };
  testing_support::TempDir tmp;
  std::vector<std::pair<std::string, std::string>> files;
  for (const TRefusal& c : cases) files.push_back({(dir / c.File).string(), c.Cause});
  // Encrypted with an empty user password, so that it would open.
  if (testing_support::ProgramAvailable("qpdf")) {
    const std::string encrypted = tmp.File("encrypted.pdf");
    ASSERT_EQ(testing_support::RunCommand(
                  "qpdf --encrypt '' owner 256 -- " +
                  testing_support::ShellQuote((dir / "ccitt.pdf").string()) + " " + encrypted),
              0);
    files.push_back({encrypted, "encrypted"});
  }
  for (const auto& [file, cause] : files) {
    const suite_test::TLoaded r = suite_test::LoadOrFailCleanly(file, LoadPagesOnly);
    EXPECT_FALSE(r.Loaded);
    // The error must name the file, contain the cause and fit on one line.
    EXPECT_NE(r.Error.find(file), std::string::npos) << r.Error;
    EXPECT_NE(r.Error.find(cause), std::string::npos) << r.Error;
    EXPECT_EQ(r.Error.find('\n'), std::string::npos) << r.Error;
  }
}

}  // namespace
