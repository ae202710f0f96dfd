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
// pixels stays within 2.5 rows over 0.07 degrees); the fine stage sharpens
// around the coarse best (a blur of a row). The coarse best is the
// profile's over the whole range, not the peak nearest the vote: that is
// what stays put when the page turns. The blur makes the sum independent of
// where the rows fall between bins: without it, every voter sits on a whole
// row at exactly 0 degrees and level pages would be pulled there.
constexpr TStage Coarse{1, 5, 0.05, RefineRange};
constexpr TStage Fine{4, 8, 0.005, 0.06};

class TProfile {
 public:
  TProfile(const std::vector<TVoter>& voters, int32_t width, int32_t height)
      : FVoters(voters), FOffset(width + 8.0), FRows(static_cast<size_t>(width) + height + 16) {}

  // Sum of the squared blurred profile of the voters projected across
  // lines of the angle: highest where the lines' lower edges pile up.
  double Sharpness(double angle, const TStage& stage) {
    const double theta = angle * Pi / 180;
    const double s = std::sin(theta) * stage.Bins, c = std::cos(theta) * stage.Bins;
    const size_t size = FRows * static_cast<size_t>(stage.Bins);
    FCounts.assign(size, 0);
    const double offset = FOffset * stage.Bins + 0.5;
    for (const TVoter& v : FVoters) {
      const double d = v.Y * c - v.X * s + offset;
      if (d >= 0 && d < static_cast<double>(size)) ++FCounts[static_cast<size_t>(d)];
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

  // The best angle of the stage around centre, a parabola through the best
  // step and its neighbours placing it between the steps.
  double Search(double centre, const TStage& stage) {
    const int steps = static_cast<int>(std::lround(stage.Range / stage.Step));
    std::vector<double> values;
    int best = 0;
    for (int k = -steps; k <= steps; ++k) {
      values.push_back(Sharpness(centre + k * stage.Step, stage));
      if (values.back() > values[static_cast<size_t>(best)]) best = k + steps;
    }
    double angle = centre + (best - steps) * stage.Step;
    if (best > 0 && best < 2 * steps) {
      const double a = values[static_cast<size_t>(best - 1)], b = values[static_cast<size_t>(best)],
                   c = values[static_cast<size_t>(best + 1)];
      const double curve = a - 2 * b + c;
      if (curve < 0) angle += 0.5 * (a - c) / curve * stage.Step;
    }
    return angle;
  }

 private:
  const std::vector<TVoter>& FVoters;
  double FOffset;
  size_t FRows;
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
  const double coarse = profile.Search(found, Coarse);
  return profile.Search(coarse, Fine);
}

}  // namespace deskew
