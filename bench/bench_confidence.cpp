// The skew detector's confidence on every calibration page: synthetic text,
// table and text-with-picture pages turned by angles up to the maximum,
// blank pages with scanner noise and noise-only pages, then the image files
// named on the command line (files or folders; TIFF through libtiff). One
// line per page: confidence, angle, voters and the figures behind it.
//
//   bench_confidence [FILE|FOLDER]...
//   e.g. varn-make-samples /tmp/samples &&
//        bench_confidence /tmp/samples ../shared/realscans
#if VARN_BENCH_LIBTIFF
#include <tiffio.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/Confidence.h"
#include "engine/SkewDetection.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/Registry.h"

namespace {

// Detection searches angles from -MaxAngle to +MaxAngle degrees, and every synthetic angle below
// stays inside that.
constexpr int32_t MaxAngle = 10;  // the program's default search
constexpr double Pi = 3.141592653589793;

// Xorshift generator: the same seed always gives the same sequence, so every synthetic page is the
// same from run to run.
class Random {
 public:
  // A zero state would stay zero under xorshift forever, so zero is replaced by 1.
  explicit Random(uint32_t seed) : FState(seed ? seed : 1) {}
  uint32_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 17;
    FState ^= FState << 5;
    return FState;
  }
  // Inclusive on both ends: Range(0, 7) gives one of 8 values, so "== 0" happens about one time in
  // eight.
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % uint32_t(hi - lo + 1)); }
  // The low 24 bits divided by 2^24 give a value in [0, 1).
  double Unit() { return (Next() & 0xFFFFFF) / 16777216.0; }

 private:
  uint32_t FState;
};

// Ink of the upright page, 0..1 per pixel.
struct Layout {
  int32_t W, H;
  std::vector<float> Ink;
  Layout(int32_t w, int32_t h) : W(w), H(h), Ink(static_cast<size_t>(w) * h, 0.0f) {}
  // Fills the half-open box [x0, x1) x [y0, y1), clipped to the page, so callers may pass boxes
  // that stick out.
  void Fill(int x0, int y0, int x1, int y1, float ink = 1.0f) {
    for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(W, x1); ++x) Ink[size_t(y) * W + x] = ink;
  }
  // Outside the page it reads as paper (no ink), so a turned page samples blank paper beyond its
  // edges.
  float At(int x, int y) const {
    return x < 0 || y < 0 || x >= W || y >= H ? 0.0f : Ink[size_t(y) * W + x];
  }
};

// Lines of letter blocks with ascenders and descenders between x0 and x1,
// from y0 down to y1; scale 1 is about 100 dpi.
void AddText(Layout& page, Random& rnd, int x0, int y0, int x1, int y1, double scale) {
  // At scale 1.5 the x-height is 13 px and the line step 36 px.
  const int xHeight = int(9 * scale), lineStep = int(24 * scale);
  for (int y = y0 + lineStep; y < y1; y += lineStep) {
    // About one line in eight is a paragraph's short last line.
    const bool last = rnd.Range(0, 7) == 0;
    // A short line ends 30 to 80 percent of the way across.
    const int end = last ? x0 + (x1 - x0) * rnd.Range(30, 80) / 100 : x1;
    // One line in six starts with an indent of 30 * scale.
    int x = x0 + (rnd.Range(0, 5) == 0 ? int(30 * scale) : 0);
    // No new word starts within 30 * scale of the line end, though a word's letters may run up to
    // end.
    while (x < end - int(30 * scale)) {
      for (int i = rnd.Range(2, 9); i > 0 && x < end; --i) {
        // kind 0 or 1 makes an ascender 5 * scale taller, kind 9 a descender 4 * scale below the
        // baseline, and the rest sit on the x-height.
        const int w = int(rnd.Range(5, 8) * scale), kind = rnd.Range(0, 9);
        page.Fill(x, kind < 2 ? y - xHeight - int(5 * scale) : y - xHeight, x + w,
                  kind == 9 ? y + int(4 * scale) : y);
        x += w + int(2 * scale);
      }
      x += int(rnd.Range(7, 11) * scale);
    }
    // After a short last line one line step is skipped, which leaves a gap between paragraphs.
    if (last) y += lineStep;
  }
}

// Ruled table: rows and columns of rules, a number in most cells.
void AddTable(Layout& page, Random& rnd, int x0, int y0, int x1, int y1, double scale) {
  // Rules are at least one pixel thick, even when scale is below 1.
  const int rowStep = int(28 * scale), cols = 6, rule = std::max(1, int(scale));
  // colStep is rounded down, so the right-hand rule at x0 + 6 * colStep can stop short of x1.
  const int colStep = (x1 - x0) / cols;
  // Horizontal rules run from y0 through y1, each row step apart.
  for (int y = y0; y <= y1; y += rowStep) page.Fill(x0, y, x1, y + rule);
  for (int c = 0; c <= cols; ++c) page.Fill(x0 + c * colStep, y0, x0 + c * colStep + rule, y1);
  for (int y = y0; y + rowStep <= y1; y += rowStep)
    for (int c = 0; c < cols; ++c) {
      // About one cell in six is left empty.
      if (rnd.Range(0, 5) == 0) continue;
      int x = x0 + c * colStep + int(8 * scale);
      // Each cell gets 2 to 6 digit blocks, 7 * scale wide and 9 * scale apart, resting 6 * scale
      // above the row's lower rule.
      for (int d = rnd.Range(2, 6); d > 0; --d, x += int(9 * scale))
        page.Fill(x, y + rowStep - int(17 * scale), x + int(7 * scale),
                  y + rowStep - int(6 * scale));
    }
}

// A photo-like block: smooth random shading in continuous tone.
void AddPicture(Layout& page, Random& rnd, int x0, int y0, int x1, int y1) {
  double fx[6], fy[6], ph[6];
  for (int k = 0; k < 6; ++k) {
    // Six plane waves with spatial frequencies within ±0.04 radians per pixel make shading that
    // changes slowly.
    fx[k] = (rnd.Unit() - 0.5) * 0.08;
    fy[k] = (rnd.Unit() - 0.5) * 0.08;
    ph[k] = rnd.Unit() * 2 * Pi;
  }
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      double v = 0;
      for (int k = 0; k < 6; ++k) v += std::sin(x * fx[k] + y * fy[k] + ph[k]);
      // The sum of six sines lies in -6..6, so the tone spans 0.5 ± 0.75 and is clamped; both
      // extremes saturate.
      const double tone = 0.5 + v / 8;  // darkness 0..1
      page.Fill(x, y, x + 1, y + 1, static_cast<float>(std::clamp(tone, 0.0, 1.0)));
    }
}

// Blotches: the same shading thresholded, dark where it is high.
void AddBlotches(Layout& page, Random& rnd) {
  double fx[6], fy[6], ph[6];
  for (int k = 0; k < 6; ++k) {
    // Lower frequencies than the picture (±0.025) give larger patches.
    fx[k] = (rnd.Unit() - 0.5) * 0.05;
    fy[k] = (rnd.Unit() - 0.5) * 0.05;
    ph[k] = rnd.Unit() * 2 * Pi;
  }
  for (int y = 0; y < page.H; ++y)
    for (int x = 0; x < page.W; ++x) {
      double v = 0;
      for (int k = 0; k < 6; ++k) v += std::sin(x * fx[k] + y * fy[k] + ph[k]);
      // Only where the six sines add to more than 1.5 is the pixel inked, which leaves separate
      // dark islands.
      if (v > 1.5) page.Fill(x, y, x + 1, y + 1);
    }
}

struct Scan {
  // Grey levels: paper 235, ink 30, and grain up to ±10 added to every pixel.
  double Paper = 235, InkLevel = 30, Grain = 10;
  double LightX = 0;  // darkening towards the left edge, grey levels
  double LightY = 0;  // darkening towards the bottom edge
  int Specks = 0;
  double Vignette = 0;  // darkening towards the corners
};

// The page turned by angle (lines descending to the right when positive)
// as a grey scan: paper, ink, grain, uneven light and dust specks.
std::vector<uint8_t> Render(const Layout& page, double angle, const Scan& scan, uint32_t seed) {
  // The seed fixes the grain and the specks, so renders with the same seed are identical.
  Random rnd(seed);
  const double a = angle * Pi / 180, c = std::cos(a), s = std::sin(a);
  const double cx = page.W / 2.0, cy = page.H / 2.0;
  std::vector<uint8_t> out(page.Ink.size());
  for (int y = 0; y < page.H; ++y)
    for (int x = 0; x < page.W; ++x) {
      // Each output pixel is turned back about the page centre to find where it falls on the
      // upright layout.
      const double u = cx + (x - cx) * c + (y - cy) * s, v = cy - (x - cx) * s + (y - cy) * c;
      const int iu = int(std::floor(u)), iv = int(std::floor(v));
      const double fu = u - iu, fv = v - iv;
      // Bilinear mix of the four layout pixels around (u, v), so ink edges come out with grey
      // steps as in a scan.
      const double ink = (page.At(iu, iv) * (1 - fu) + page.At(iu + 1, iv) * fu) * (1 - fv) +
                         (page.At(iu, iv + 1) * (1 - fu) + page.At(iu + 1, iv + 1) * fu) * fv;
      // rx and ry run from -1 to 1; the vignette term is 0 at the centre and reaches the full
      // Vignette value at the corners.
      const double rx = 2.0 * x / page.W - 1, ry = 2.0 * y / page.H - 1;
      // LightX is full at x = 0 and fades to 0 at the right edge; LightY is 0 at the top and full
      // at the bottom.
      const double light = scan.LightX * (1.0 - double(x) / page.W) +
                           scan.LightY * double(y) / page.H +
                           scan.Vignette * (rx * rx + ry * ry) / 2;
      const double grain = (rnd.Unit() - 0.5) * 2 * scan.Grain;
      // With the defaults, half ink gives 235 + (30 - 235) * 0.5 = 132.5 before light and grain.
      const double value = scan.Paper - light + (scan.InkLevel - scan.Paper) * ink + grain;
      out[size_t(y) * page.W + x] = uint8_t(std::clamp(value, 0.0, 255.0));
    }
  for (int k = 0; k < scan.Specks; ++k) {
    // Specks are discs of radius 1 to 4 px with a random level of 20 to 90, drawn after the light
    // so it does not lighten them.
    const int sx = rnd.Range(0, page.W - 1), sy = rnd.Range(0, page.H - 1), r = rnd.Range(1, 4);
    for (int y = sy - r; y <= sy + r; ++y)
      for (int x = sx - r; x <= sx + r; ++x)
        if (x >= 0 && y >= 0 && x < page.W && y < page.H &&
            (x - sx) * (x - sx) + (y - sy) * (y - sy) <= r * r)
          out[size_t(y) * page.W + x] = uint8_t(rnd.Range(20, 90));
  }
  return out;
}

struct Score {
  double Confidence = 0, Angle = 0;
  deskew::TSkewDetails Details;
};

// What the program does with a page: grey copy, Otsu's threshold, detection.
Score ScoreGrey(int32_t w, int32_t h, std::vector<uint8_t> grey, int32_t maxAngle = MaxAngle) {
  imaging::TImageData image;
  imaging::NewImageData(w, h, imaging::fmtGray8, image);
  std::memcpy(image.Bits(), grey.data(), grey.size());
  // The threshold comes from the image, while detection reads the same pixels from the vector.
  const int32_t threshold = deskew::ComputeOtsuThreshold(image);
  Score score;
  score.Angle =
      deskew::DetectSkewAngleDetailed(maxAngle, threshold, w, h, grey.data(), score.Details);
  // Confidence is worked out only from the details that detection filled in.
  score.Confidence = deskew::SkewConfidence(score.Details);
  return score;
}

// Confidence, angle, size, voters, the best angle's energy over the median
// one and over the higher of the two 3 degrees away, and the strongest
// cell's count.
void Print(const std::string& name, int32_t w, int32_t h, const Score& s) {
  // One energy value per tested angle; the peak is the largest and the median is the middle of the
  // sorted values.
  const std::vector<int64_t>& energy = s.Details.AngleEnergy;
  std::vector<int64_t> sorted = energy;
  std::sort(sorted.begin(), sorted.end());
  const double peak = sorted.empty() ? 0.0 : double(sorted.back());
  const double median = sorted.empty() ? 0.0 : double(sorted[sorted.size() / 2]);
  // With no energies best is 0, and the bound check below leaves near at 0.
  const long best = long(std::max_element(energy.begin(), energy.end()) - energy.begin());
  double near = 0;
  // Compares with the entries 30 places to either side of the best, keeping the larger; an index
  // outside the list is skipped.
  for (long step : {best - 30, best + 30})
    if (step >= 0 && step < long(energy.size())) near = std::max(near, double(energy[step]));
  // A ratio is printed as 0 when its denominator is 0.
  std::printf(
      "%-32s %5.3f  angle %7.3f  %5dx%-5d voters %7lld  peak/median %6.3f  peak/near %6.3f  top "
      "%5d\n",
      name.c_str(), s.Confidence, s.Angle, w, h, static_cast<long long>(s.Details.VotingPixels),
      median > 0 ? peak / median : 0.0, near > 0 ? peak / near : 0.0,
      s.Details.Lines.empty() ? 0 : s.Details.Lines[0].Count);
  // Flushed after every page, so lines appear as each page finishes.
  std::fflush(stdout);
}

// A TIFF page through libtiff, as grey.
bool ReadTiffGrey(const std::string& path, int32_t& w, int32_t& h, std::vector<uint8_t>& grey) {
#if !VARN_BENCH_LIBTIFF
  (void)path, (void)w, (void)h, (void)grey;
  // Without libtiff every TIFF is reported as unreadable.
  return false;  // built without libtiff
#else
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &th);
  std::vector<uint32_t> rgba(size_t(tw) * th);
  // libtiff turns the page into RGBA with the top row first, whatever its bit depth; only the
  // first page is read.
  const bool ok = TIFFReadRGBAImageOriented(tif, tw, th, rgba.data(), ORIENTATION_TOPLEFT, 0) != 0;
  TIFFClose(tif);
  if (!ok) return false;
  w = int32_t(tw);
  h = int32_t(th);
  grey.resize(rgba.size());
  for (size_t k = 0; k < rgba.size(); ++k)
    grey[k] =
        uint8_t((TIFFGetR(rgba[k]) * 77 + TIFFGetG(rgba[k]) * 150 + TIFFGetB(rgba[k]) * 29) >> 8);
  return true;
#endif
}

bool ReadGrey(const std::string& path, int32_t& w, int32_t& h, std::vector<uint8_t>& grey) {
  std::string ext = std::filesystem::path(path).extension().string();
  // Lowercased so that ".TIF" also goes to libtiff.
  for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (ext == ".tif" || ext == ".tiff") return ReadTiffGrey(path, w, h, grey);
  imaging::TImageData image;
  if (!imaging::LoadImageFile(path, image)) return false;
  imaging::ConvertImageFormat(image, imaging::fmtGray8);
  w = image.Width;
  h = image.Height;
  // Copies the image's Size bytes as the grey page.
  grey.assign(image.Bits(), image.Bits() + image.Size);
  return true;
}

void ScoreFile(const std::string& path) {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> grey;
  if (!ReadGrey(path, w, h, grey)) {
    std::printf("%-34s cannot be read\n", path.c_str());
    return;
  }
  // Only the file name is printed, so the table columns stay short.
  Print(std::filesystem::path(path).filename().string(), w, h, ScoreGrey(w, h, std::move(grey)));
}

void ScoreSynthetic() {
  std::printf("recommended minimum confidence %.2f; maximal angle %d\n",
              deskew::RecommendedMinConfidence, MaxAngle);
  // A4 at 150 dpi; scale 1.5 letters.
  const int32_t W = 1240, H = 1754;
  const double scale = 1.5;
  for (double angle : {0.0, 0.3, -1.7, 4.2, -7.5, 9.9}) {
    Layout text(W, H);
    // Reseeded for each angle, so every angle turns the same four pages.
    Random rnd(7);
    AddText(text, rnd, 150, 150, W - 150, H - 150, scale);
    char name[64];
    std::snprintf(name, sizeof name, "synthetic text %+.1f", angle);
    Print(name, W, H, ScoreGrey(W, H, Render(text, angle, Scan{}, 1)));

    Layout table(W, H);
    AddTable(table, rnd, 150, 250, W - 150, H - 300, scale);
    std::snprintf(name, sizeof name, "synthetic table %+.1f", angle);
    Print(name, W, H, ScoreGrey(W, H, Render(table, angle, Scan{}, 2)));

    Layout mixed(W, H);
    AddText(mixed, rnd, 150, 150, W - 150, 600, scale);
    AddPicture(mixed, rnd, 150, 650, W - 150, 1250);
    AddText(mixed, rnd, 150, 1250, W - 150, H - 150, scale);
    std::snprintf(name, sizeof name, "synthetic text+picture %+.1f", angle);
    Print(name, W, H, ScoreGrey(W, H, Render(mixed, angle, Scan{}, 3)));

    Layout sparse(W, H);
    AddText(sparse, rnd, 150, 150, W - 150, 330, scale);
    std::snprintf(name, sizeof name, "synthetic short memo %+.1f", angle);
    Print(name, W, H, ScoreGrey(W, H, Render(sparse, angle, Scan{}, 4)));
  }
  // 300 dpi A4 text, the size of most scans.
  for (double angle : {0.7, -3.2}) {
    Layout text(2480, 3508);
    Random rnd(9);
    AddText(text, rnd, 300, 300, 2480 - 300, 3508 - 300, 3.0);
    char name[64];
    std::snprintf(name, sizeof name, "synthetic text 300dpi %+.1f", angle);
    Print(name, 2480, 3508, ScoreGrey(2480, 3508, Render(text, angle, Scan{}, 5)));
  }

  const Layout blank(W, H);
  struct Noisy {
    const char* name;
    Scan scan;
  };
  // Values in Scan's field order: paper, ink, grain, light from the side, light from the top,
  // specks, vignette.
  const Noisy blanks[] = {
      {"blank, grain", {235, 30, 12, 0, 0, 0, 0}},
      {"blank, grain + specks", {235, 30, 12, 0, 0, 40, 0}},
      {"blank, light from the side", {235, 30, 3, 40, 0, 0, 0}},
      {"blank, light from the top", {235, 30, 3, 0, 40, 0, 0}},
      {"blank, light top, grain, specks", {230, 30, 10, 0, 30, 25, 0}},
      {"blank, light corner, specks", {235, 30, 6, 45, 45, 60, 0}},
      {"blank, vignette, specks", {235, 30, 5, 0, 0, 30, 50}},
      {"blank, faint grain", {240, 30, 2, 0, 0, 5, 0}},
  };
  // Every blank page uses render seed 11, so the lines differ only in their noise settings.
  for (const Noisy& n : blanks) Print(n.name, W, H, ScoreGrey(W, H, Render(blank, 0, n.scan, 11)));

  // Noise only: uniform grey, salt and pepper, and smooth blotches.
  Random rnd(13);
  std::vector<uint8_t> noise(size_t(W) * H);
  // The cast keeps only the low byte of each random value.
  for (uint8_t& v : noise) v = uint8_t(rnd.Next());
  Print("noise, uniform", W, H, ScoreGrey(W, H, noise));
  // One pixel in 20 becomes 20; the rest are 230.
  for (uint8_t& v : noise) v = rnd.Range(0, 19) == 0 ? 20 : 230;
  Print("noise, 5% pepper", W, H, ScoreGrey(W, H, noise));
  Layout blotches(W, H);
  AddBlotches(blotches, rnd);
  Print("noise, blotches", W, H, ScoreGrey(W, H, Render(blotches, 0, Scan{}, 14)));

  // Other search limits: the median angle lies nearer to or farther from
  // the best one.
  for (int32_t limit : {2, 30}) {
    Layout text(W, H);
    Random textRnd(21);
    AddText(text, textRnd, 150, 150, W - 150, H - 150, scale);
    // Each angle lies inside its limit: -1.9 within 2 and 27.5 within 30.
    const double angle = limit == 2 ? -1.9 : 27.5;
    char name[64];
    std::snprintf(name, sizeof name, "limit %d: text %+.1f", limit, angle);
    Print(name, W, H, ScoreGrey(W, H, Render(text, angle, Scan{}, 22), limit));
    std::snprintf(name, sizeof name, "limit %d: blank, light corner", limit);
    // blanks[5] is the page lit from a corner with specks.
    Print(name, W, H, ScoreGrey(W, H, Render(blank, 0, blanks[5].scan, 11), limit));
    std::snprintf(name, sizeof name, "limit %d: noise, blotches", limit);
    Print(name, W, H, ScoreGrey(W, H, Render(blotches, 0, Scan{}, 14), limit));
  }
}

}  // namespace

// The synthetic pages always come first, then each argument in order.
int main(int argc, char** argv) {
  imaging::InitImageFiles();
  ScoreSynthetic();
  for (int k = 1; k < argc; ++k) {
    const std::filesystem::path arg = argv[k];
    if (!std::filesystem::is_directory(arg)) {
      ScoreFile(arg.string());
      continue;
    }
    std::vector<std::string> files;
    // Only the folder's own files are read; subfolders are not entered.
    for (const auto& entry : std::filesystem::directory_iterator(arg)) {
      const std::string ext = entry.path().extension().string();
      // Skips text notes, files with no extension and the checksum list.
      if (entry.is_regular_file() && ext != ".md" && ext != ".txt" && ext != "" &&
          entry.path().filename() != "SHA256SUMS")
        files.push_back(entry.path().string());
    }
    // Sorted so that the output order is the same on every run.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) ScoreFile(file);
  }
  return 0;
}
