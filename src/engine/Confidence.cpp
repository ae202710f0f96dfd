// The detector's confidence from how its votes bunch up per angle.
#include "engine/Confidence.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace deskew {

namespace {

// Voters at which the evidence counts half: a line of a few words casts
// several hundred, a blank page's stray pixels a few dozen.
constexpr double HalfEvidenceVoters = 200;
// Angle steps (tenths of a degree) between the best angle and the angles
// it is held against: 3 degrees smear a text line of a few hundred pixels
// over more rows than lie between two lines.
constexpr std::ptrdiff_t NeighbourSteps = 30;

}  // namespace

// Every angle step receives each voter's vote once, so the steps differ only
// in how the votes bunch into cells; the energy E = sum of squared cell
// counts measures that. Text lines give one angle a far higher E than the
// rest, noise gives every angle about the same E, and smooth shading (an
// unevenly lit blank page) lets E drift slowly across the angles. With P
// the highest E, M the median E over the searched angles, N the higher E of
// the two angles 3 degrees either side of the best one (those searched), and
// V the voters:
//
//   confidence = (1 - max(M, N) / P) * V / (V + 200)
//
// The first factor is the share of the best angle's bunching that the
// typical angle, and the angles near it, lack: a drift has a high N, a
// narrow search a high M. The second keeps a handful of stray voters, whose
// few cells can bunch by chance, from counting as evidence.
double SkewConfidence(const TSkewDetails& details) {
  const std::vector<int64_t>& energy = details.AngleEnergy;
  if (details.VotingPixels <= 0 || energy.empty()) return 0.0;
  const auto best = std::max_element(energy.begin(), energy.end());
  const double peak = static_cast<double>(*best);
  if (!(peak > 0)) return 0.0;
  const std::ptrdiff_t at = best - energy.begin();
  double reference = 0;
  for (std::ptrdiff_t step : {at - NeighbourSteps, at + NeighbourSteps})
    if (step >= 0 && step < static_cast<std::ptrdiff_t>(energy.size()))
      reference = std::max(reference, static_cast<double>(energy[step]));

  std::vector<int64_t> sorted = energy;
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  reference = std::max(reference, static_cast<double>(*middle));

  const double voters = static_cast<double>(details.VotingPixels);
  return (1.0 - reference / peak) * voters / (voters + HalfEvidenceVoters);
}

}  // namespace deskew
