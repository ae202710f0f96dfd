// --orient on pages skewed and turned: each text page is skewed by a range
// of angles (smooth rotation, white corners) and turned by each quarter
// turn, then deskewed with --orient (detection only). A page comes out
// upright when the turn found is the right one at 0.15 or more, or, when it
// was upright already, when it is not turned at 0.15 or more; it is turned
// the wrong way when a wrong turn reaches 0.15. Non-text pages give the
// highest confidence they reach. Prints per set a table per skew and turn
// and the misses.
//
// Usage: bench_orient_unseen [NAME=FOLDER ...]
//   FOLDER holds text/ and nontext/ (bench/make_orient_material.py writes
//   them); the name `realscans` takes ../shared/realscans with its
//   text pages and its engraving and tickets as non-text.
//   ORIENT_SKEWS="-10,-5,0,5,10" sets the skews (degrees).
//   ORIENT_DETAILS=1 prints instead what the level copy of each upright
//   page gives at each skew (for tuning the confidence).
//   Default: realscans=../shared/realscans.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Deskew.h"
#include "engine/FrameMask.h"
#include "engine/Orientation.h"
#include "engine/SkewDetection.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/QuarterTurn.h"
#include "imaging/core/SmoothRotation.h"
#include "imaging/files/Registry.h"

namespace {

namespace fs = std::filesystem;
// One confidence line serves twice: as MinConfidence for the engine, and as the line at which this
// benchmark counts a found turn as sure.
constexpr double Minimum = deskew::RecommendedMinOrientationConfidence;

// Only .tif, .png and .jpg files directly in the folder are taken; the error_code form makes a
// missing folder give an empty list instead of throwing, and sorting keeps the tables in name
// order.
std::vector<fs::path> ListImages(const fs::path& folder) {
  std::vector<fs::path> pages;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".tif" || ext == ".png" || ext == ".jpg") pages.push_back(entry.path());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// realscans: pages whose content is not mainly text, or that are sideways
// themselves (lyra.036), or at 45 dpi (binding-example.45).
const std::set<std::string> RealNonText = {"lept_cavalerie.11.jpg", "lept_tickets.tif"};
// Pages named here are left out of the realscans set entirely, neither text nor non-text.
const std::set<std::string> RealSkipped = {"lept_lyra.036.jpg", "lept_binding-example.45.jpg",
                                           "lept_pageseg2.tif", "lept_tel_3.tif",
                                           "tess_8071_093.3B.tif"};

// Counts for one skew and one turn; a miss whose turn was not sure adds to Total only, so Upright
// plus Wrong can be less than Total.
struct TCell {
  int Upright = 0, Wrong = 0, Total = 0;
};

struct TSet {
  std::string Name;
  std::vector<fs::path> Text, NonText;
};

// The load failure is printed here; the result of the grey conversion is returned so callers skip
// pages that cannot be made grey.
bool LoadGrey(const fs::path& path, imaging::TImageData& grey) {
  if (!imaging::LoadImageFile(path.string(), grey)) {
    std::printf("  %s cannot be loaded\n", path.filename().c_str());
    return false;
  }
  return imaging::ConvertImageFormat(grey, imaging::fmtGray8);
}

// Works on a copy so the loaded page stays level for every skew and turn; the skew is applied
// before the quarter turn, and skew 0 skips rotation.
deskew::TDeskewResult Detect(const imaging::TImageData& page, double skew, int32_t turn) {
  imaging::TImageData work;
  imaging::CopyImageData(page, work);
  if (skew != 0) imaging::RotateSmoothly(work, static_cast<float>(skew), 0xFFFFFF);
  imaging::TurnQuarter(work, turn);
  deskew::TDeskewParams params;
  params.Orient = true;
  params.DetectOnly = true;
  params.MinConfidence = Minimum;
  return deskew::DeskewPage(work, params);
}

// The level copy's figures of each upright page at each skew.
void PrintDetails(const TSet& set, const std::vector<double>& skews) {
  std::printf(
      "\n## %s\npage kind skew | turns confidence | rows columns lead | asymmetry "
      "lines text-share reach\n",
      set.Name.c_str());
  // Text pages come first, marked T, then non-text ones, marked N.
  for (const bool text : {true, false})
    for (const fs::path& path : text ? set.Text : set.NonText) {
      imaging::TImageData page;
      if (!LoadGrey(path, page)) continue;
      for (const double skew : skews) {
        imaging::TImageData work;
        imaging::CopyImageData(page, work);
        if (skew != 0) imaging::RotateSmoothly(work, static_cast<float>(skew), 0xFFFFFF);
        // An empty frame mask means none was found, and it is then passed on as a null ignore
        // mask.
        std::vector<uint8_t> frame = deskew::FindFrame(work.Width, work.Height, work.Bits());
        const uint8_t* ignore = frame.empty() ? nullptr : frame.data();
        // The threshold is taken on the skewed copy, the copy is binarised in place with it, and
        // the same threshold goes to both detections.
        const int32_t threshold = deskew::OtsuThreshold(work, ignore);
        deskew::Binarise(work, threshold);
        deskew::TSkewDetails sd;
        const double angle = deskew::DetectSkewAngleDetailed(10, threshold, work.Width, work.Height,
                                                             work.Bits(), sd, ignore);
        deskew::TOrientationDetails d;
        const deskew::TOrientation o = deskew::DetectLevelledOrientation(
            threshold, work.Width, work.Height, work.Bits(), angle, &d, ignore);
        // Lead is (rows - columns) / (rows + columns), from -1 to 1: row energy 3 and column
        // energy 1 give 0.5; a zero sum prints 0.
        const double sum = d.RowEnergy + d.ColumnEnergy;
        // The figures of the direction the lines were found in.
        const bool rows = d.RowEnergy >= d.ColumnEnergy;
        std::printf("%-44s %s %+5.1f | %d %.3f | %.3f %.3f %.3f | %+.3f %lld %.2f %.3f\n",
                    path.filename().c_str(), text ? "T" : "N", skew, o.QuarterTurns, o.Confidence,
                    d.RowEnergy, d.ColumnEnergy, sum > 0 ? (d.RowEnergy - d.ColumnEnergy) / sum : 0,
                    rows ? d.RowAsymmetry : d.ColumnAsymmetry,
                    static_cast<long long>(rows ? d.RowLines : d.ColumnLines),
                    rows ? d.RowTextShare : d.ColumnTextShare, rows ? d.RowReach : d.ColumnReach);
      }
    }
  std::fflush(stdout);
}

void RunSet(const TSet& set, const std::vector<double>& skews) {
  // One row of four cells per skew, one cell per quarter turn.
  std::vector<std::vector<TCell>> cells(skews.size(), std::vector<TCell>(4));
  std::vector<std::string> misses;
  std::vector<std::string> perPage;
  for (const fs::path& path : set.Text) {
    imaging::TImageData page;
    if (!LoadGrey(path, page)) continue;
    int pageUpright = 0, pageTotal = 0;
    for (size_t k = 0; k < skews.size(); ++k)
      for (int32_t turn = 0; turn < 4; ++turn) {
        const deskew::TDeskewResult r = Detect(page, skews[k], turn);
        // The turn back is the rest of a full turn: turned 1 expects 3, turned 2 expects 2, turned
        // 0 expects 0.
        const int32_t expected = (4 - turn) % 4;
        const bool sure = r.OrientationConfidence >= Minimum;
        // A level page also counts as upright when the turn found is not sure, since an unsure
        // turn is not counted as turning it.
        const bool upright = (r.QuarterTurns == expected && sure) ||
                             (expected == 0 && (r.QuarterTurns == 0 || !sure));
        // An unsure miss on a turned page is neither upright nor wrong; it only shows in the
        // misses list.
        const bool wrong = r.QuarterTurns != expected && sure;
        pageUpright += upright;
        ++pageTotal;
        TCell& c = cells[k][static_cast<size_t>(turn)];
        c.Upright += upright;
        c.Wrong += wrong;
        ++c.Total;
        if (!upright) {
          char line[256];
          std::snprintf(line, sizeof line, "  %-44s skew %+5.1f turned %3d: found %3d (%.3f)%s",
                        path.filename().c_str(), skews[k], 90 * turn, 90 * r.QuarterTurns,
                        r.OrientationConfidence, wrong ? " WRONG WAY" : "");
          misses.emplace_back(line);
        }
      }
    // Each page's upright count over all its skews times four turns, e.g. 36 cases for the nine
    // default skews.
    perPage.push_back("| " + path.filename().string() + " | " + std::to_string(pageUpright) + "/" +
                      std::to_string(pageTotal) + " |");
  }
  std::printf("\n## %s: %zu text pages, %zu non-text pages\n\n", set.Name.c_str(), set.Text.size(),
              set.NonText.size());
  std::printf("| skew | turned 0 | turned 90 | turned 180 | turned 270 |\n|---|---|---|---|---|\n");
  // Per-turn totals summed over all skews, for the closing row of the table.
  std::vector<TCell> perTurn(4);
  for (size_t k = 0; k < skews.size(); ++k) {
    std::printf("| %+.1f |", skews[k]);
    for (size_t t = 0; t < 4; ++t) {
      const TCell& c = cells[k][t];
      std::printf(" %d/%d%s |", c.Upright, c.Total,
                  c.Wrong ? (" (" + std::to_string(c.Wrong) + " wrong)").c_str() : "");
      perTurn[t].Upright += c.Upright;
      perTurn[t].Wrong += c.Wrong;
      perTurn[t].Total += c.Total;
    }
    std::printf("\n");
  }
  std::printf("| all |");
  for (const TCell& c : perTurn)
    std::printf(" %.1f %% (%d wrong) |", c.Total ? 100.0 * c.Upright / c.Total : 0.0, c.Wrong);
  std::printf("\n");

  // Stays "-" when no non-text page loads or none reaches a confidence above 0.
  double highest = 0;
  std::string highestName = "-";
  std::vector<std::string> nonText;
  for (const fs::path& path : set.NonText) {
    imaging::TImageData page;
    if (!LoadGrey(path, page)) continue;
    double pageHighest = 0;
    std::string where;
    // Non-text pages are tried only at skew 0 and at the first and last listed skews, which are
    // the extremes in the default ascending list.
    for (const double skew : {0.0, skews.front(), skews.back()})
      for (int32_t turn = 0; turn < 4; ++turn) {
        const deskew::TDeskewResult r = Detect(page, skew, turn);
        // Strictly greater keeps the first case on ties; a page that never exceeds 0 leaves where
        // empty.
        if (r.OrientationConfidence > pageHighest) {
          pageHighest = r.OrientationConfidence;
          char text[96];
          std::snprintf(text, sizeof text, "skew %+.1f turned %d: found %d", skew, 90 * turn,
                        90 * r.QuarterTurns);
          where = text;
        }
      }
    char line[256];
    std::snprintf(line, sizeof line, "  %-44s highest %.3f (%s)", path.filename().c_str(),
                  pageHighest, where.c_str());
    nonText.emplace_back(line);
    if (pageHighest > highest) {
      highest = pageHighest;
      highestName = path.filename().string();
    }
  }
  std::printf(
      "\nnon-text pages (skews 0 and the extremes, four turns): highest confidence %.3f (%s)\n",
      highest, highestName.c_str());
  for (const std::string& n : nonText) std::printf("%s\n", n.c_str());
  std::printf("\n| page | upright |\n|---|---|\n");
  for (const std::string& p : perPage) std::printf("%s\n", p.c_str());
  if (!misses.empty()) std::printf("\nnot upright:\n");
  for (const std::string& m : misses) std::printf("%s\n", m.c_str());
  std::fflush(stdout);
}

// ORIENT_SKEWS is split at commas and each item read with std::stod, which throws on an item that
// is not a number; the default is -10 to 10 in steps of 2.5.
std::vector<double> Skews() {
  std::vector<double> skews;
  const char* text = std::getenv("ORIENT_SKEWS");
  std::stringstream in(text ? text : "-10,-7.5,-5,-2.5,0,2.5,5,7.5,10");
  std::string item;
  while (std::getline(in, item, ',')) skews.push_back(std::stod(item));
  return skews;
}

}  // namespace

int main(int argc, char** argv) {
  imaging::InitImageFiles();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) args.emplace_back("realscans=../shared/realscans");
  const std::vector<double> skews = Skews();
  for (const std::string& arg : args) {
    // The argument is split at its first '='; without one, the whole argument is both the set's
    // name and its folder.
    const size_t eq = arg.find('=');
    TSet set;
    set.Name = eq == std::string::npos ? arg : arg.substr(0, eq);
    const fs::path folder = eq == std::string::npos ? fs::path(arg) : fs::path(arg.substr(eq + 1));
    // realscans is one flat folder, sorted into text and non-text by the name lists; other sets
    // use text/ and nontext/ subfolders.
    if (set.Name == "realscans") {
      for (const fs::path& p : ListImages(folder)) {
        const std::string name = p.filename().string();
        if (RealSkipped.count(name)) continue;
        (RealNonText.count(name) ? set.NonText : set.Text).push_back(p);
      }
    } else {
      set.Text = ListImages(folder / "text");
      set.NonText = ListImages(folder / "nontext");
    }
    if (set.Text.empty() && set.NonText.empty()) {
      std::printf("%s: no pages in %s\n", set.Name.c_str(), folder.c_str());
      continue;
    }
    // Any value of ORIENT_DETAILS, even an empty one, selects the details instead of the tables.
    if (std::getenv("ORIENT_DETAILS"))
      PrintDetails(set, skews);
    else
      RunSet(set, skews);
  }
  return 0;
}
