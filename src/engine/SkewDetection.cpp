// Otsu's threshold and the Hough-transform skew detector.
#include "engine/SkewDetection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "engine/Voters.h"

namespace deskew {

namespace {

// A float counter stops growing at 2^24: adding 1 to it rounds back down.
constexpr uint32_t SingleCounterLimit = 1u << 24;
constexpr double Pi = 3.141592653589793;
constexpr int TopLineCount = 20;
// Angle steps per degree: the search moves in tenths of a degree.
constexpr int StepsPerDegree = 10;
// Voters gathered before their votes are cast: bounds the batch at 1 MB.
constexpr size_t VoterBatch = 65536;
// Angles voted together for a batch: their columns of counters stay in
// cache, and one voter's increments never wait on each other.
constexpr int32_t AngleBlock = 16;

// One step of a single-precision sum, computed in double and rounded back.
inline float AddSingle(float sum, double term) {
  return static_cast<float>(sum + term);
}

}  // namespace

// Otsu's method: the threshold t that maximises the between-class variance
// (mu*omega - mut)^2 / (omega*(1 - omega)). The histogram, the sums and the
// variance are single precision, each step rounded from double, so the
// result is reproducible; grey levels are weighted 1..256.
int32_t OtsuThreshold(const imaging::TImageData& image, const uint8_t* skip, bool exactCounts) {
  const int64_t pixels = static_cast<int64_t>(image.Width) * image.Height;
  if (pixels <= 0 || image.Bits() == nullptr) return 0;
  const uint8_t* bits = image.Bits();

  // Whole counts then the float limit: the same as counting in floats.
  int64_t counts[256] = {};
  int64_t count = 0;
  const int64_t limit = exactCounts ? pixels : SingleCounterLimit;
  for (int64_t k = 0; k < pixels; ++k) {
    if (skip && skip[k]) continue;
    int64_t& bin = counts[bits[k]];
    if (bin < limit) ++bin;
    ++count;
  }
  if (count == 0) return 0;
  float p[256];
  for (int k = 0; k < 256; ++k)
    p[k] = static_cast<float>(static_cast<double>(counts[k]) / static_cast<double>(count));

  float mu = 0;
  for (int k = 0; k < 256; ++k) mu = AddSingle(mu, (k + 1) * static_cast<double>(p[k]));

  // omega and mut for t are the sums over 0..t-1; carrying them from one
  // candidate to the next repeats exactly the same rounded steps.
  float best = 0;
  int32_t threshold = 0;
  float omega = 0;
  float mut = 0;
  for (int t = 0; t < 256; ++t) {
    if (t > 0) {
      omega = AddSingle(omega, p[t - 1]);
      mut = AddSingle(mut, t * static_cast<double>(p[t - 1]));
    }
    const double between = static_cast<double>(mu) * omega - mut;
    const float numerator = static_cast<float>(between * between);
    const float denominator = static_cast<float>(static_cast<double>(omega) * (1.0 - omega));
    const float sigma =
        denominator > 0 ? static_cast<float>(static_cast<double>(numerator) / denominator) : 0.0f;
    if (sigma > best) {
      best = sigma;
      threshold = t;
    }
  }
  return threshold;
}

void Binarise(imaging::TImageData& image, int32_t threshold) {
  const int64_t count = static_cast<int64_t>(image.Width) * image.Height;
  uint8_t* bits = image.Bits();
  if (count <= 0 || bits == nullptr) return;
  for (int64_t k = 0; k < count; ++k) bits[k] = bits[k] < threshold ? 0 : 255;
}

int32_t ComputeOtsuThreshold(imaging::TImageData& image) {
  const int32_t threshold = OtsuThreshold(image, nullptr);
  Binarise(image, threshold);
  return threshold;
}

// Hough transform over the bases of dark regions: every pixel on a lower
// edge votes, for each angle from -MaxAngle to just below +MaxAngle in
// tenths of a degree, for the line d = y*cos - x*sin through it. Along a
// text line descending by tan(angle) per pixel d is constant, so the bases
// of one line pile up in one cell. The mean angle of the 20 strongest cells
// is the result; averaging smooths the 0.1-degree grid and the cells that
// neighbour a strong line. DistanceRows = 2 * (Width + Height) covers every
// d + Width for |angle| < 90 with room to spare.
double DetectSkewAngleDetailed(int32_t maxAngle, int32_t threshold, int32_t width, int32_t height,
                               const uint8_t* bits, TSkewDetails& details, const uint8_t* ignore) {
  details = TSkewDetails();
  if (width < 1 || height < 1 || bits == nullptr) return 0.0;
  // Beyond 89 degrees a distance can fall below DistanceMin; 0 has no steps.
  maxAngle = std::clamp(maxAngle, 1, 89);

  const int32_t steps = 2 * StepsPerDegree * maxAngle;
  const double angleStart = -maxAngle;
  const double distanceMin = -static_cast<double>(width);
  const int64_t distanceRows = 2 * (static_cast<int64_t>(width) + height);
  const int64_t cells = distanceRows * steps;
  // TLine::Index is 32-bit; a larger accumulator is treated as out of memory.
  if (cells > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();

  std::vector<double> angles(steps), sines(steps), cosines(steps);
  for (int32_t i = 0; i < steps; ++i) {
    angles[i] = angleStart + i * 0.1;
    const double theta = angles[i] * Pi / 180;
    sines[i] = std::sin(theta);
    cosines[i] = std::cos(theta);
  }

  // The counters are stored angle-major (step i, then distance row r) while
  // voting, and a batch of voters is voted a block of angles at a time:
  // neighbouring voters hit neighbouring counters of the same few columns,
  // which stay in cache even at 1780 steps. The cell index that
  // ranks and reports cells stays r * Steps + i.
  std::vector<int32_t> accumulator(static_cast<size_t>(cells), 0);
  int32_t* acc = accumulator.data();
  std::vector<double> voterX, voterY;
  voterX.reserve(VoterBatch);
  voterY.reserve(VoterBatch);
  auto castVotes = [&] {
    const size_t count = voterX.size();
    const double* vx = voterX.data();
    const double* vy = voterY.data();
    for (int32_t first = 0; first < steps; first += AngleBlock) {
      const int32_t block = std::min(AngleBlock, steps - first);
      const double* blockSines = sines.data() + first;
      const double* blockCosines = cosines.data() + first;
      int32_t* blockColumns = acc + static_cast<int64_t>(first) * distanceRows;
      for (size_t k = 0; k < count; ++k) {
        const double x = vx[k], y = vy[k];
        int32_t cell[AngleBlock];
        // d = y*cos - x*sin exactly as the formula has it; truncation.
        for (int32_t b = 0; b < block; ++b)
          cell[b] = static_cast<int32_t>(y * blockCosines[b] - x * blockSines[b] - distanceMin) +
                    b * static_cast<int32_t>(distanceRows);
        for (int32_t b = 0; b < block; ++b) ++blockColumns[cell[b]];
      }
    }
    details.VotingPixels += static_cast<int64_t>(count);
    voterX.clear();
    voterY.clear();
  };

  detail::ForEachVoter(bits, width, height, threshold, ignore, [&](int32_t x, int32_t y) {
    voterX.push_back(x);
    voterY.push_back(y);
    if (voterX.size() == VoterBatch) castVotes();
  });
  castVotes();

  // The 20 strongest cells, largest first, equal counts in index order. A
  // scan in index order that lets a cell in only when strictly stronger than
  // the last entry keeps exactly these; scanning angle-major with the same
  // order as comparison gives the same array.
  auto ranksAbove = [](const TLine& a, const TLine& b) {
    return a.Count > b.Count || (a.Count == b.Count && a.Index < b.Index);
  };
  TLineArray& lines = details.Lines;
  lines.assign(TopLineCount, TLine());
  details.AngleEnergy.assign(steps, 0);
  for (int32_t i = 0; i < steps; ++i) {
    const int32_t* column = acc + static_cast<int64_t>(i) * distanceRows;
    int64_t& energy = details.AngleEnergy[i];
    for (int32_t r = 0; r < distanceRows; ++r) {
      const int32_t votes = column[r];
      energy += static_cast<int64_t>(votes) * votes;
      if (votes < lines[TopLineCount - 1].Count || votes == 0) continue;
      const TLine candidate{votes, r * steps + i, 0, 0};
      if (!ranksAbove(candidate, lines[TopLineCount - 1])) continue;
      int k = TopLineCount - 1;
      lines[k] = candidate;
      while (k > 0 && ranksAbove(lines[k], lines[k - 1])) {
        std::swap(lines[k], lines[k - 1]);
        --k;
      }
    }
  }

  // A blank page has no votes at all; its 20 empty entries would all say
  // -MaxAngle and turn every blank page of a batch. Leave it level.
  if (details.VotingPixels == 0) return 0.0;

  double sum = 0;
  for (TLine& line : lines) {
    line.Alpha = angles[line.Index % steps];
    line.D = line.Index / steps + distanceMin;
    sum += line.Alpha;
  }
  return sum / TopLineCount;
}

double DetectSkewAngle(int32_t maxAngle, int32_t threshold, int32_t width, int32_t height,
                       const uint8_t* bits) {
  TSkewDetails details;
  return DetectSkewAngleDetailed(maxAngle, threshold, width, height, bits, details);
}

}  // namespace deskew
