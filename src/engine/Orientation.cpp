// Orientation from strip projections. Cut into narrow strips across the
// lines, a page of text gives each strip a profile of ink per row that rises
// and falls with every line; along the lines the profiles stay flat. Within
// one line the ink bunches in the x-height band; in Latin text more letters
// reach above it (capitals, digits, b d f h k l t) than below (g j p q y),
// so the ink outside the band lies mostly on the side the letters' tops
// face. Text lines are pieces of about one height; a picture's shading,
// strings or a large headline give pieces many lines high, so only pieces
// of about the typical height count, and a page whose ink lies mostly
// elsewhere is unsure. Slanted lines smear the x-height bands, so the
// deskew reads up or down again on a copy turned level by the skew.
#include "engine/Orientation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace deskew {

namespace {

// Strips are a twelfth of the page's shorter side: narrow enough that a
// line tilted by a few degrees stays within its rows, wide enough for
// several letters.
constexpr int32_t StripDivisor = 12;
// On a level copy no tilt limits the strips; narrower ones give more line
// pieces and keep a curled page's lines in their rows. Measured on the
// tuning pages: a 24th of the shorter side called 122 of 130 upright at
// 0.15, a 12th 117, a 6th 107.
constexpr int32_t LevelStripDivisor = 24;
constexpr int32_t MinStrip = 32;
// A row belongs to a line's core (the x-height band) when its ink is at
// least this share of the line's fullest row.
constexpr double CoreShare = 0.4;
// A row of a strip at least this dark is solid, not text.
constexpr double SolidShare = 0.8;
// Pieces lower than this are specks, not lines.
constexpr int32_t MinLineRows = 6;
// On the level copy a piece higher than this part of its profile is no
// line either, however many like it there are: shading that ramps from a
// dark side of the paper gives one per strip there. The guess keeps tall
// pieces: a nearly empty sheet's few large hand-lettered lines still tell
// it which way is up, where on the level copy they are better unsure.
constexpr int32_t LevelMaxLinePart = 20;
// Line pieces at which the up/down evidence counts half.
constexpr double HalfEvidenceLines = 60;
// Asymmetry that counts as full evidence: level upright text scores 0.25
// and more in roman, blackletter and typewriter type alike.
constexpr double FullAsymmetry = 0.25;
// Bunching of the lines' direction that counts as full evidence: level text
// gives 0.2 and more, noise and grain below 0.1 (they have no rows).
constexpr double FullEnergy = 0.2;
// Share by which one direction's bunching must lead for full evidence: on
// a level copy clean text leads by 0.3 and more, faint, small or
// photographed text by 0.05 to 0.15, pictures and grain by less.
constexpr double FullDirectionLead = 0.15;
// Ink outside the cores per ink of the text-like pieces below which the
// letters reach nowhere and their fringe is only the pixels' raggedness, and
// at which it is full evidence: text gives 0.045 and more, solid bars 0.03
// and less.
constexpr double NoReach = 0.02;
constexpr double FullReach = 0.05;
// A piece higher than this many times the median piece is not a text line.
constexpr double MaxLineHeights = 2;
// Share of the pieces' ink in text-like ones that counts as full evidence:
// text pages with figures keep 0.25 and more, pictures 0.12 and less.
constexpr double FullTextShare = 0.3;

struct TLinePiece {
  int32_t Height = 0;
  double Ink = 0;
  double Above = 0;  // ink before the core
  double Below = 0;  // ink after it
};

struct TStripFigures {
  double Energy = 0;  // sum of (p - mean)^2 over the profile
  double Norm = 0;    // ink times strip width: the energy of fully dark rows
  std::vector<TLinePiece> Pieces;
};

// What the pieces of one direction say.
struct TPieceFigures {
  double Asymmetry = 0;  // (above - below) / (above + below) of text-like pieces
  double TextShare = 0;  // their share of all pieces' ink
  int64_t Lines = 0;     // their number
  double Reach = 0;      // their ink outside the cores per ink
};

// maxLine: the tallest piece that may be a line, 0 for any.
TPieceFigures SumPieces(std::vector<TLinePiece>& pieces, int32_t maxLine) {
  TPieceFigures r;
  if (pieces.empty()) return r;
  std::vector<int32_t> heights;
  heights.reserve(pieces.size());
  for (const TLinePiece& piece : pieces) heights.push_back(piece.Height);
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  double tallest = MaxLineHeights * heights[heights.size() / 2];
  if (maxLine > 0) tallest = std::min(tallest, static_cast<double>(maxLine));
  double above = 0, below = 0, ink = 0, textInk = 0;
  for (const TLinePiece& piece : pieces) {
    ink += piece.Ink;
    if (piece.Height > tallest) continue;
    textInk += piece.Ink;
    above += piece.Above;
    below += piece.Below;
    ++r.Lines;
  }
  r.Asymmetry = above + below > 0 ? (above - below) / (above + below) : 0;
  r.TextShare = ink > 0 ? textInk / ink : 0;
  r.Reach = textInk > 0 ? (above + below) / textInk : 0;
  return r;
}

// Figures of one profile of length n, ink per position, strip width w.
void AddProfile(const int32_t* p, int32_t n, int32_t w, TStripFigures& f) {
  // Solid runs (a scan edge, a black surround, a rule) would bunch in
  // whichever direction they lie; they count as no ink for the direction.
  const double solid = SolidShare * w;
  double sum = 0, squares = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (p[k] >= solid) continue;
    sum += p[k];
    squares += static_cast<double>(p[k]) * p[k];
  }
  if (sum <= 0) return;
  f.Energy += squares - sum * sum / n;
  f.Norm += sum * w;
  // Lines are runs of rows with ink; a run touching the strip's ends may be
  // cut and says nothing about its sides.
  int32_t k = 0;
  while (k < n) {
    if (p[k] == 0) {
      ++k;
      continue;
    }
    const int32_t start = k;
    int32_t peak = 0;
    while (k < n && p[k] > 0) peak = std::max(peak, p[k++]);
    const int32_t end = k;  // one past
    if (start == 0 || end == n || end - start < MinLineRows) continue;
    const double core = CoreShare * peak;
    int32_t top = start, bottom = end - 1;
    while (p[top] < core) ++top;
    while (p[bottom] < core) --bottom;
    TLinePiece piece;
    piece.Height = end - start;
    for (int32_t r = start; r < end; ++r) piece.Ink += p[r];
    for (int32_t r = start; r < top; ++r) piece.Above += p[r];
    for (int32_t r = bottom + 1; r < end; ++r) piece.Below += p[r];
    f.Pieces.push_back(piece);
  }
}

TOrientation Detect(int32_t threshold, int32_t width, int32_t height, const uint8_t* bits,
                    TOrientationDetails* details, const uint8_t* ignore, int32_t stripDivisor,
                    int32_t maxLinePart) {
  TOrientationDetails d;
  TOrientation result;
  if (width < 1 || height < 1 || bits == nullptr) {
    if (details) *details = d;
    return result;
  }
  const int32_t strip = std::max(MinStrip, std::min(width, height) / stripDivisor);
  const int32_t across = (width + strip - 1) / strip;     // strips side by side
  const int32_t downward = (height + strip - 1) / strip;  // strips one above the other
  // rows[s * height + y]: ink of row y in strip s; columns[s * width + x] likewise.
  std::vector<int32_t> rows(static_cast<size_t>(across) * height, 0);
  std::vector<int32_t> columns(static_cast<size_t>(downward) * width, 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = bits + static_cast<int64_t>(y) * width;
    const uint8_t* skip = ignore ? ignore + static_cast<int64_t>(y) * width : nullptr;
    int32_t* columnInk = columns.data() + static_cast<int64_t>(y / strip) * width;
    for (int32_t s = 0; s < across; ++s) {
      const int32_t x0 = s * strip, x1 = std::min(width, x0 + strip);
      int32_t ink = 0;
      for (int32_t x = x0; x < x1; ++x) {
        const int32_t dark = row[x] < threshold && !(skip && skip[x]) ? 1 : 0;
        ink += dark;
        columnInk[x] += dark;
      }
      rows[static_cast<size_t>(s) * height + y] = ink;
    }
  }
  TStripFigures h, v;
  for (int32_t s = 0; s < across; ++s)
    AddProfile(rows.data() + static_cast<size_t>(s) * height, height,
               std::min(strip, width - s * strip), h);
  for (int32_t s = 0; s < downward; ++s)
    AddProfile(columns.data() + static_cast<size_t>(s) * width, width,
               std::min(strip, height - s * strip), v);
  d.RowEnergy = h.Norm > 0 ? h.Energy / h.Norm : 0;
  d.ColumnEnergy = v.Norm > 0 ? v.Energy / v.Norm : 0;
  const TPieceFigures hp = SumPieces(h.Pieces, maxLinePart > 0 ? height / maxLinePart : 0),
                      vp = SumPieces(v.Pieces, maxLinePart > 0 ? width / maxLinePart : 0);
  d.RowAsymmetry = hp.Asymmetry;
  d.ColumnAsymmetry = vp.Asymmetry;
  d.RowLines = hp.Lines;
  d.ColumnLines = vp.Lines;
  d.RowTextShare = hp.TextShare;
  d.ColumnTextShare = vp.TextShare;
  d.RowReach = hp.Reach;
  d.ColumnReach = vp.Reach;
  const bool acrossLines = d.RowEnergy >= d.ColumnEnergy;
  const double a = acrossLines ? d.RowAsymmetry : d.ColumnAsymmetry;
  const double lines = static_cast<double>(acrossLines ? d.RowLines : d.ColumnLines);
  const double textShare = acrossLines ? d.RowTextShare : d.ColumnTextShare;
  // Lines across: tops up means upright, tops down a half turn. Lines down
  // the page: tops to the left (ink before the cores) came from a
  // counter-clockwise turn and need one clockwise quarter, tops to the right
  // three.
  if (acrossLines)
    result.QuarterTurns = a >= 0 ? 0 : 2;
  else
    result.QuarterTurns = a >= 0 ? 1 : 3;
  const double energySum = d.RowEnergy + d.ColumnEnergy;
  const double lead = energySum > 0 ? std::fabs(d.RowEnergy - d.ColumnEnergy) / energySum : 0;
  const double energy = std::max(d.RowEnergy, d.ColumnEnergy);
  const double reach = acrossLines ? d.RowReach : d.ColumnReach;
  result.Confidence =
      std::min(1.0, std::fabs(a) / FullAsymmetry) * std::min(1.0, lead / FullDirectionLead) *
      std::min(1.0, textShare / FullTextShare) * std::min(1.0, energy / FullEnergy) *
      std::clamp((reach - NoReach) / (FullReach - NoReach), 0.0, 1.0) * lines /
      (lines + HalfEvidenceLines);
  // Without any evidence the page is best left as it is.
  if (result.Confidence <= 0) result.QuarterTurns = 0;
  if (details) *details = d;
  return result;
}

}  // namespace

TOrientation DetectOrientation(int32_t threshold, int32_t width, int32_t height,
                               const uint8_t* bits, TOrientationDetails* details,
                               const uint8_t* ignore) {
  return Detect(threshold, width, height, bits, details, ignore, StripDivisor, 0);
}

TOrientation DetectLevelledOrientation(int32_t threshold, int32_t width, int32_t height,
                                       const uint8_t* bits, double angle,
                                       TOrientationDetails* details, const uint8_t* ignore) {
  if (width < 1 || height < 1 || bits == nullptr)
    return DetectOrientation(threshold, width, height, bits, details, ignore);
  // Blocks of f x f pixels with at least a quarter of them dark are dark:
  // thin strokes survive, and the x-height band keeps its place.
  const int32_t f = std::max(1, std::min(width, height) / LevelledSide);
  const int32_t w = width / f, h = height / f;
  if (w < 1 || h < 1) return DetectOrientation(threshold, width, height, bits, details, ignore);
  std::vector<uint16_t> reduced(static_cast<size_t>(w) * h, 0);
  for (int32_t y = 0; y < h * f; ++y) {
    const uint8_t* row = bits + static_cast<int64_t>(y) * width;
    const uint8_t* skip = ignore ? ignore + static_cast<int64_t>(y) * width : nullptr;
    uint16_t* out = reduced.data() + static_cast<int64_t>(y / f) * w;
    for (int32_t x = 0, x0 = 0; x < w; ++x, x0 += f) {
      int32_t dark = 0;
      for (int32_t k = x0; k < x0 + f; ++k) dark += row[k] < threshold && !(skip && skip[k]);
      out[x] = static_cast<uint16_t>(out[x] + dark);
    }
  }
  const int32_t quarter = (f * f + 3) / 4;
  // Level copy: each pixel takes the reduced pixel it came from, so a page
  // turned by angle comes back; what lies outside is paper.
  constexpr uint8_t Dark = 0, Paper = 255;
  std::vector<uint8_t> level(reduced.size(), Paper);
  const double radians = angle * 3.14159265358979323846 / 180;
  const double c = std::cos(radians), s = std::sin(radians);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  for (int32_t y = 0; y < h; ++y) {
    // Source of (x, y), half a pixel on for rounding: steps of (c, s) along x.
    double sx = cx - c * cx - s * (y - cy) + 0.5, sy = cy - s * cx + c * (y - cy) + 0.5;
    uint8_t* out = level.data() + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x, sx += c, sy += s) {
      if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
      if (reduced[static_cast<size_t>(sy) * w + static_cast<size_t>(sx)] >= quarter) out[x] = Dark;
    }
  }
  return Detect(128, w, h, level.data(), details, nullptr, LevelStripDivisor, LevelMaxLinePart);
}

}  // namespace deskew
