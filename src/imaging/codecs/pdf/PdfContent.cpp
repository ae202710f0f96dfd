// Whether a page is a scanned page: its content stream is walked once with
// the graphics state's matrix, and the page qualifies when exactly one image
// XObject is drawn, axis-parallel over the whole page box, and nothing else
// is painted (an invisible OCR text layer aside).
#include <qpdf/Pipeline.hh>

#include <array>
#include <cmath>

#include "imaging/codecs/pdf/PdfPages.h"
#include "imaging/core/Errors.h"

namespace imaging::pdf {

namespace {

using TMatrix = std::array<double, 6>;

// m x n in PDF's row-vector convention (a point is transformed by m first).
TMatrix Multiply(const TMatrix& m, const TMatrix& n) {
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
          m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
          m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Keeps the decoded content in memory up to MaxContentBytes.
class TBoundedBuffer : public Pipeline {
 public:
  TBoundedBuffer() : Pipeline("content", nullptr) {}
  void write(unsigned char const* data, size_t len) override {
    if (static_cast<int64_t>(FData.size() + len) > MaxContentBytes)
      RaiseImageError("The page's content is larger than %d bytes.", {MaxContentBytes});
    FData.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  std::string FData;
};

// Graphics state parts that matter here.
struct TState {
  TMatrix Ctm{1, 0, 0, 1, 0, 0};
  int32_t TextRender = 0;
};

constexpr size_t MaxStateDepth = 256;
constexpr size_t MaxOperands = 64;

class TContentWalk : public QPDFObjectHandle::ParserCallbacks {
 public:
  explicit TContentWalk(QPDFObjectHandle xobjects) : FXObjects(xobjects) {}

  void handleObject(QPDFObjectHandle object) override {
    if (!FReason.empty()) return;
    if (!object.isOperator()) {
      if (FOperands.size() < MaxOperands) FOperands.push_back(object);
      return;
    }
    Operator(object.getOperatorValue());
    FOperands.clear();
  }
  void handleEOF() override {}

  std::string FReason;  // why the page is not a scanned page
  int32_t FImages = 0;
  QPDFObjectHandle FImage;
  TMatrix FImageMatrix{};

 private:
  bool Numbers(size_t count, double* values) const {
    if (FOperands.size() < count) return false;
    for (size_t i = 0; i < count; ++i) {
      QPDFObjectHandle o = FOperands[FOperands.size() - count + i];
      if (!o.isNumber()) return false;
      values[i] = o.getNumericValue();
    }
    return true;
  }

  void Operator(const std::string& op) {
    if (op == "q") {
      if (FStack.size() >= MaxStateDepth) FReason = "graphics states nested too deep";
      FStack.push_back(FState);
    } else if (op == "Q") {
      if (!FStack.empty()) {
        FState = FStack.back();
        FStack.pop_back();
      }
    } else if (op == "cm") {
      double m[6];
      if (Numbers(6, m)) FState.Ctm = Multiply({m[0], m[1], m[2], m[3], m[4], m[5]}, FState.Ctm);
    } else if (op == "Tr") {
      double mode;
      if (Numbers(1, &mode)) FState.TextRender = static_cast<int32_t>(mode);
    } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
      // Render mode 3 draws nothing: the text layer of an OCR'd scan.
      if (FState.TextRender != 3) FReason = "visible text";
    } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" ||
               op == "B*" || op == "b" || op == "b*") {
      FReason = "vector drawing";
    } else if (op == "sh") {
      FReason = "a shading";
    } else if (op == "BI" || op == "ID" || op == "EI") {
      FReason = "an inline image";
    } else if (op == "Do") {
      Draw();
    }
  }

  void Draw() {
    if (FOperands.empty() || !FOperands.back().isName()) return;
    QPDFObjectHandle xobject = FXObjects.isDictionary()
                                   ? FXObjects.getKey(FOperands.back().getName())
                                   : QPDFObjectHandle();
    if (!xobject.isStream()) return;
    QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
    if (subtype.isNameAndEquals("/Form")) {
      FReason = "a form drawing";
    } else if (subtype.isNameAndEquals("/Image")) {
      if (++FImages > 1) FReason = "several images";
      FImage = xobject;
      FImageMatrix = FState.Ctm;
    }
  }

  QPDFObjectHandle FXObjects;
  std::vector<QPDFObjectHandle> FOperands;
  TState FState;
  std::vector<TState> FStack;
};

// The content of every stream of the page, decoded, as one stream.
QPDFObjectHandle PageContent(QPDFPageObjectHelper& page) {
  TBoundedBuffer buffer;
  QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) streams.push_back(contents);
  if (contents.isArray())
    for (int i = 0; i < contents.getArrayNItems(); ++i) streams.push_back(contents.getArrayItem(i));
  for (QPDFObjectHandle& s : streams) {
    if (!s.isStream()) continue;
    if (!s.pipeStreamData(&buffer, 0, qpdf_dl_generalized, true))
      RaiseImageError("A content stream of the page cannot be decoded.");
    buffer.write(reinterpret_cast<const unsigned char*>("\n"), 1);
  }
  return QPDFObjectHandle::newStream(page.getObjectHandle().getOwningQPDF(), buffer.FData);
}

}  // namespace

TPageScan FindPageImage(QPDFPageObjectHelper& page, const double box[4]) {
  TPageScan scan;
  QPDFObjectHandle resources = page.getAttribute("/Resources", false);
  QPDFObjectHandle xobjects =
      resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle();
  TContentWalk walk(xobjects);
  QPDFObjectHandle::parseContentStream(PageContent(page), &walk);
  if (!walk.FReason.empty()) {
    scan.Reason = walk.FReason;
    return scan;
  }
  if (walk.FImages == 0) {
    scan.Reason = "no image";
    return scan;
  }
  // A mirroring matrix shows the rows upside down; undone first, what is
  // left is a turn and a scale.
  TMatrix m = walk.FImageMatrix;
  const bool flip = m[0] * m[3] - m[1] * m[2] < 0;
  if (flip) m = Multiply({1, 0, 0, -1, 0, 1}, m);
  const double width = std::hypot(m[0], m[1]), height = std::hypot(m[2], m[3]);
  if (width == 0 || height == 0 || std::fabs(m[0] * m[2] + m[1] * m[3]) > 1e-3 * width * height) {
    scan.Reason = "an image drawn slanted";
    return scan;
  }
  // M_PI is POSIX, not C++; this file builds as C++17 (no std::numbers).
  constexpr double Pi = 3.14159265358979323846;
  const double turn = std::atan2(m[1], m[0]) * 180 / Pi;
  // Drawn a quarter turn round, the image's width lies along the page's height.
  const bool sideways = std::lround(turn / 90) % 2 != 0;
  const double shownW = sideways ? height : width, shownH = sideways ? width : height;
  const double centreX = m[4] + (m[0] + m[2]) / 2, centreY = m[5] + (m[1] + m[3]) / 2;
  // The image's drawn rectangle against the page box; a point or 1% either
  // way is drawing noise.
  const double boxW = box[2] - box[0], boxH = box[3] - box[1];
  const double tolX = 1 + 0.01 * boxW, tolY = 1 + 0.01 * boxH;
  if (std::fabs(shownW - boxW) > 2 * tolX || std::fabs(shownH - boxH) > 2 * tolY ||
      std::fabs(centreX - (box[0] + box[2]) / 2) > tolX ||
      std::fabs(centreY - (box[1] + box[3]) / 2) > tolY) {
    scan.Reason = "an image that does not fill the page";
    return scan;
  }
  scan.Found = true;
  scan.Placement.Image = walk.FImage;
  scan.Placement.FlipY = flip;
  scan.Placement.TurnDegrees = turn;
  scan.Placement.WidthPt = width;
  scan.Placement.HeightPt = height;
  return scan;
}

}  // namespace imaging::pdf
