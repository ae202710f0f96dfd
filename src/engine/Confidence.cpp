// The detector's confidence from how its votes bunch up per angle.
#include "engine/Confidence.h"

#include <algorithm>

namespace deskew {

namespace {

// Voters at which the evidence counts half: a line of a few words casts
// several hundred, a blank page's stray pixels a few dozen.
constexpr double HalfEvidenceVoters = 200;

}  // namespace

// Every angle step receives each voter's vote once, so the steps differ only
// in how the votes bunch into cells; the energy E = sum of squared cell
// counts measures that. Text lines give one angle a far higher E than the
// rest, noise gives every angle about the same E. With P the highest E and
// M the median E over the searched angles, and V the voters:
//
//   confidence = (1 - M / P) * V / (V + 200)
//
// The first factor is the share of the best angle's bunching that a typical
// angle lacks; the second keeps a handful of stray voters, whose few cells
// can bunch by chance, from counting as evidence.
double SkewConfidence(const TSkewDetails& details) {
  if (details.VotingPixels <= 0 || details.AngleEnergy.empty()) return 0.0;
  std::vector<int64_t> energy = details.AngleEnergy;
  const auto middle = energy.begin() + static_cast<std::ptrdiff_t>(energy.size() / 2);
  std::nth_element(energy.begin(), middle, energy.end());
  const double median = static_cast<double>(*middle);
  const double peak = static_cast<double>(*std::max_element(energy.begin(), energy.end()));
  if (!(peak > 0)) return 0.0;
  const double voters = static_cast<double>(details.VotingPixels);
  return (1.0 - median / peak) * voters / (voters + HalfEvidenceVoters);
}

}  // namespace deskew
