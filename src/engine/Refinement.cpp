// Postl's projection-profile search around the Hough vote's angle.
#include "engine/Refinement.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/Voters.h"

namespace deskew {

namespace {

constexpr double Pi = 3.141592653589793;

struct TVoter {
  float X, Y;
};

// How one search stage looks at the profile: rows split into Bins bins,
// blurred by three running sums of Box bins each (close to a Gaussian of
// sqrt((Box^2 - 1) / 4) bins, at a cost that does not grow with it), angles
// Step degrees apart.
struct TStage {
  int Bins;
  int Box;
  double Step;
  double Range;  // either side of the centre, degrees
};

// The coarse stage spans the vote's whole neighbourhood with a blur wide
// enough that no line's peak falls between two steps (a line of 2000
// pixels stays within 2.5 rows over 0.07 degrees). Its answer is the
// profile's best over the whole range, not the peak nearest the vote, and
// the centroid of the top tenth of that peak rather than its highest step:
// both stay put when the page turns, where a curled page's broad peak or
// the neighbouring peaks of a page of several objects trade places. The
// fine stage sharpens around it (quarter rows, a blur of 1.25 rows), a
// tenth of a degree either side and again the centroid of its top tenth:
// on a broad coarse peak the fine one often lies further off than that,
// and its highest step jumps between the small bumps along it. The blur
// makes the sum independent of where the rows fall between bins: without
// it, every voter sits on a whole row at exactly 0 degrees and level pages
// would be pulled there.
constexpr TStage Coarse{1, 5, 0.05, RefineRange};
constexpr TStage Fine{4, 10, 0.005, 0.1};
constexpr double Top = 0.1;

class TProfile {
 public:
  TProfile(const std::vector<TVoter>& voters, int32_t width, int32_t height)
      : FVoters(voters), FOffset(width + 8.0), FRows(static_cast<size_t>(width) + height + 16) {
    for (const TVoter& v : voters) {
      FLeft = std::min(FLeft, v.X), FRight = std::max(FRight, v.X);
      FTop = std::min(FTop, v.Y), FBottom = std::max(FBottom, v.Y);
    }
  }

  // Sum of the squared blurred profile of the voters projected across
  // lines of the angle: highest where the lines' lower edges pile up.
  double Sharpness(double angle, const TStage& stage) {
    const double theta = angle * Pi / 180;
    const double s = std::sin(theta) * stage.Bins, c = std::cos(theta) * stage.Bins;
    const size_t size = FRows * static_cast<size_t>(stage.Bins);
    const double offset = FOffset * stage.Bins + 0.5;
    // Only the bins between the projections of the voters' bounding box
    // (and a bin either side for rounding) can be set: the blur and the sum
    // skip the empty rest of the page's diagonal.
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (const double y : {FTop, FBottom})
      for (const double x : {FLeft, FRight}) {
        low = std::min(low, y * c - x * s + offset);
        high = std::max(high, y * c - x * s + offset);
      }
    const double first = std::max(0.0, std::floor(low) - 1);
    const double last = std::min(static_cast<double>(size), std::floor(high) + 2);
    if (last <= first) return 0;
    const auto skip = static_cast<size_t>(first);
    FCounts.assign(static_cast<size_t>(last - first), 0);
    for (const TVoter& v : FVoters) {
      const double d = v.Y * c - v.X * s + offset;
      if (d >= first && d < last) ++FCounts[static_cast<size_t>(d) - skip];
    }
    // Each sum widens the profile by Box - 1 bins, so nothing falls off its
    // ends; the shift it adds changes no sum of squares.
    const auto box = static_cast<size_t>(stage.Box);
    BoxSum(FCounts, FBlurred, box);
    BoxSum(FBlurred, FCounts, box);
    BoxSum(FCounts, FBlurred, box);
    double sum = 0;
    for (int64_t b : FBlurred) sum += static_cast<double>(b) * static_cast<double>(b);
    return sum;
  }

  // The best angle of the stage around centre. With a top fraction, the
  // centroid of the peak's part above that fraction of its height over the
  // lowest value of the range; otherwise, or when that part is one step, a
  // parabola through the best step and its neighbours.
  double Search(double centre, const TStage& stage, double top = 0) {
    const int steps = static_cast<int>(std::lround(stage.Range / stage.Step));
    std::vector<double> values;
    size_t best = 0;
    for (int k = -steps; k <= steps; ++k) {
      values.push_back(Sharpness(centre + k * stage.Step, stage));
      if (values.back() > values[best]) best = values.size() - 1;
    }
    const double lowest = *std::min_element(values.begin(), values.end());
    const double level = values[best] - top * (values[best] - lowest);
    size_t first = best, last = best;
    while (first > 0 && values[first - 1] >= level) --first;
    while (last + 1 < values.size() && values[last + 1] >= level) ++last;
    double at = static_cast<double>(best);
    if (last > first) {
      double weights = 0, moment = 0;
      for (size_t k = first; k <= last; ++k) {
        weights += values[k] - level;
        moment += (values[k] - level) * static_cast<double>(k);
      }
      if (weights > 0) at = moment / weights;
    } else if (best > 0 && best + 1 < values.size()) {
      const double a = values[best - 1], b = values[best], c = values[best + 1];
      const double curve = a - 2 * b + c;
      if (curve < 0) at += 0.5 * (a - c) / curve;
    }
    return centre + (at - steps) * stage.Step;
  }

 private:
  const std::vector<TVoter>& FVoters;
  double FOffset;
  size_t FRows;
  float FLeft = 1e9f, FRight = -1e9f, FTop = 1e9f, FBottom = -1e9f;
  std::vector<int64_t> FCounts, FBlurred;

  // out[i] is the sum of in[i - box + 1 .. i], over in's length + box - 1.
  static void BoxSum(const std::vector<int64_t>& in, std::vector<int64_t>& out, size_t box) {
    out.resize(in.size() + box - 1);
    int64_t run = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (i < in.size()) run += in[i];
      if (i >= box) run -= in[i - box];
      out[i] = run;
    }
  }
};

}  // namespace

double RefineSkewAngle(double found, int32_t threshold, int32_t width, int32_t height,
                       const uint8_t* bits, const uint8_t* ignore) {
  if (width < 1 || height < 2 || bits == nullptr) return found;
  std::vector<TVoter> voters;
  detail::ForEachVoter(bits, width, height, threshold, ignore, [&](int32_t x, int32_t y) {
    voters.push_back({static_cast<float>(x), static_cast<float>(y)});
  });
  if (voters.empty()) return found;
  TProfile profile(voters, width, height);
  const double coarse = profile.Search(found, Coarse, Top);
  return profile.Search(coarse, Fine, Top);
}

}  // namespace deskew
