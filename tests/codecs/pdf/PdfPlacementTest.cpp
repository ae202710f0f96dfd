// A scanned page loads as it is displayed: an image drawn a quarter, a half
// or three quarters round, mirrored or not, on a page turned by /Rotate, in
// every combination, gives the pixels a viewer shows at one pixel a point,
// for grey images and for 1-bit images whose rows end inside a byte. The
// pixel shown is found by geometry alone: the display point taken back
// through the page's turn and the drawing matrix into the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"

using namespace imaging;

namespace {

using TMatrix = std::array<double, 6>;

// m x n in PDF's row-vector convention: a point goes through m first.
TMatrix Multiply(const TMatrix& m, const TMatrix& n) {
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
          m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
          m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Cosine and sine of quarters * 90 degrees, exactly.
int Cos(int quarters) {
  static const int table[] = {1, 0, -1, 0};
  return table[((quarters % 4) + 4) % 4];
}
int Sin(int quarters) {
  return Cos(quarters - 1);
}

// A stored image: w x h samples of bpc bits, grey, rows padded to bytes.
struct TSource {
  int32_t Width, Height, Bpc;
  std::string Data;
  int32_t Sample(int32_t x, int32_t y) const {
    const int64_t rowBytes = (int64_t{Width} * Bpc + 7) / 8;
    const auto byte = static_cast<uint8_t>(Data[static_cast<size_t>(y * rowBytes + x * Bpc / 8)]);
    return Bpc == 8 ? byte : (byte >> (7 - (x & 7))) & 1;
  }
};

TSource GreySource() {
  TSource s{5, 3, 8, {}};
  for (int32_t y = 0; y < s.Height; ++y)
    for (int32_t x = 0; x < s.Width; ++x) s.Data += static_cast<char>(1 + x * 7 + y * 31);
  return s;
}

// Padding bits set, so that a reader that moved them would show it.
TSource BilevelSource() {
  TSource s{11, 4, 1, {}};
  for (int32_t y = 0; y < s.Height; ++y) {
    uint8_t row[2] = {0, 0x1F};
    for (int32_t x = 0; x < s.Width; ++x)
      if ((x * 3 + y * 5 + x * y) % 7 < 3) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    s.Data.append(reinterpret_cast<const char*>(row), 2);
  }
  return s;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A one-page PDF with the image drawn by matrix over a box of boxW x boxH
// points, the page turned by rotate degrees.
std::string OnePagePdf(const TSource& s, const TMatrix& matrix, double boxW, double boxH,
                       int rotate) {
  std::string content = "q";
  for (double v : matrix) content += " " + Number(v);
  content += " cm /Im0 Do Q\n";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(boxW) + " " + Number(boxH) +
          "] /Rotate " + std::to_string(rotate) +
          " /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(s.Width) + " /Height " +
          std::to_string(s.Height) + " /ColorSpace /DeviceGray /BitsPerComponent " +
          std::to_string(s.Bpc) + " /Length " + std::to_string(s.Data.size()) + " >>\nstream\n" +
          s.Data + "\nendstream",
  };
  return suite_test::PdfOfObjects(objects);
}

// The pixel of a loaded page: a grey byte, or 0/1 of a 1-bit page.
int32_t LoadedSample(const TImageData& page, int32_t x, int32_t y) {
  if (page.Format == fmtBinary) {
    const uint8_t* row = page.Bits() + int64_t{y} * ((page.Width + 7) / 8);
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return page.Bits()[int64_t{y} * page.Width + x];
}

struct TPlacementCase {
  const char* Name;
  bool Bilevel;
  int DrawnQuarters;  // counter-clockwise, as the drawing matrix turns
};

void PrintTo(const TPlacementCase& c, std::ostream* os) {
  *os << c.Name;
}

class PdfPlacement : public ::testing::TestWithParam<TPlacementCase> {};

TEST_P(PdfPlacement, PagesLoadAsDisplayedForEveryTurnMirrorAndRotate) {
  InitImageFiles();
  const TPlacementCase& c = GetParam();
  const TSource s = c.Bilevel ? BilevelSource() : GreySource();
  const double w = s.Width, h = s.Height;
  const int q = c.DrawnQuarters;
  for (bool mirrored : {false, true}) {
    for (int rotate : {0, 90, 180, 270}) {
      SCOPED_TRACE(std::string(mirrored ? "mirrored" : "upright") + ", /Rotate " +
                   std::to_string(rotate));
      // One point a pixel; the mirror shows the first row at the bottom.
      TMatrix m = mirrored ? TMatrix{w, 0, 0, -h, 0, h} : TMatrix{w, 0, 0, h, 0, 0};
      m = Multiply(m, {double(Cos(q)), double(Sin(q)), double(-Sin(q)), double(Cos(q)), 0, 0});
      // Moved so that the drawn rectangle starts at the origin.
      const double minX = std::min({m[4], m[0] + m[4], m[2] + m[4], m[0] + m[2] + m[4]});
      const double minY = std::min({m[5], m[1] + m[5], m[3] + m[5], m[1] + m[3] + m[5]});
      m[4] -= minX;
      m[5] -= minY;
      const double boxW = q % 2 ? h : w, boxH = q % 2 ? w : h;
      const std::string pdf = OnePagePdf(s, m, boxW, boxH, rotate);

      TDynImageDataArray pages;
      TMetadata facts;
      ASSERT_TRUE(FindFormatByExtension("pdf")->LoadFromMemory(
          pdf.data(), static_cast<int64_t>(pdf.size()), pages, false, &facts));
      ASSERT_EQ(pages.size(), 1u);
      const TMetaValue notScanned = facts.GetMetaByIdMulti(SMetaPageNotScanned, 0);
      ASSERT_FALSE(std::holds_alternative<std::string>(notScanned))
          << std::get<std::string>(notScanned);
      const TImageData& page = pages[0];
      ASSERT_EQ(page.Format, c.Bilevel ? fmtBinary : fmtGray8);
      // The page as shown: the box turned clockwise by /Rotate.
      const int r = rotate / 90;
      const double shownW = r % 2 ? boxH : boxW, shownH = r % 2 ? boxW : boxH;
      ASSERT_EQ(page.Width, static_cast<int32_t>(shownW));
      ASSERT_EQ(page.Height, static_cast<int32_t>(shownH));
      // The clockwise turn (x, y) -> (x cos + y sin, y cos - x sin) moves
      // the box by its smallest corner; taken back for each pixel's centre.
      const double cornersX[] = {0, boxW * Cos(r), boxH * Sin(r), boxW * Cos(r) + boxH * Sin(r)};
      const double cornersY[] = {0, -boxW * Sin(r), boxH * Cos(r), boxH * Cos(r) - boxW * Sin(r)};
      const double shiftX = *std::min_element(cornersX, cornersX + 4);
      const double shiftY = *std::min_element(cornersY, cornersY + 4);
      const double det = m[0] * m[3] - m[1] * m[2];
      int32_t wrong = 0;
      for (int32_t y = 0; y < page.Height; ++y)
        for (int32_t x = 0; x < page.Width; ++x) {
          const double tx = x + 0.5 + shiftX, ty = shownH - (y + 0.5) + shiftY;
          const double px = tx * Cos(r) - ty * Sin(r), py = tx * Sin(r) + ty * Cos(r);
          const double u = ((px - m[4]) * m[3] - (py - m[5]) * m[2]) / det;
          const double v = (m[0] * (py - m[5]) - m[1] * (px - m[4])) / det;
          const auto column = static_cast<int32_t>(std::floor(u * w));
          const auto row = static_cast<int32_t>(std::floor((1 - v) * h));
          ASSERT_TRUE(column >= 0 && column < s.Width && row >= 0 && row < s.Height);
          wrong += LoadedSample(page, x, y) != s.Sample(column, row);
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

const TPlacementCase PlacementCases[] = {
    {"GreyUpright", false, 0},       {"GreyQuarter", false, 1},         {"GreyHalf", false, 2},
    {"GreyThreeQuarters", false, 3}, {"BilevelUpright", true, 0},       {"BilevelQuarter", true, 1},
    {"BilevelHalf", true, 2},        {"BilevelThreeQuarters", true, 3},
};

INSTANTIATE_TEST_SUITE_P(Pdf, PdfPlacement, ::testing::ValuesIn(PlacementCases),
                         [](const auto& tc) { return std::string(tc.param.Name); });

}  // namespace
