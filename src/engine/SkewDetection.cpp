// Otsu's threshold and the Hough-transform skew detector.
#include "engine/SkewDetection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace deskew {

namespace {

// A float counter stops growing at 2^24: adding 1 to it rounds back down.
constexpr uint32_t SingleCounterLimit = 1u << 24;
constexpr double Pi = 3.141592653589793;
constexpr int TopLineCount = 20;
// Angle steps per degree: the search moves in tenths of a degree.
constexpr int StepsPerDegree = 10;

// One step of a single-precision sum, computed in double and rounded back.
inline float AddSingle(float sum, double term) { return static_cast<float>(sum + term); }

}  // namespace

// Otsu's method: the threshold t that maximises the between-class variance
// (mu*omega - mut)^2 / (omega*(1 - omega)). The histogram, the sums and the
// variance are single precision, each step rounded from double, so the
// result is reproducible; grey levels are weighted 1..256.
int32_t ComputeOtsuThreshold(imaging::TImageData& image) {
  const int64_t count = static_cast<int64_t>(image.Width) * image.Height;
  if (count <= 0 || image.Bits == nullptr) return 0;
  uint8_t* bits = image.Bits;

  // Whole counts then the float limit: the same as counting in floats.
  uint32_t counts[256] = {};
  for (int64_t k = 0; k < count; ++k) {
    uint32_t& bin = counts[bits[k]];
    if (bin < SingleCounterLimit) ++bin;
  }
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

  for (int64_t k = 0; k < count; ++k) bits[k] = bits[k] < threshold ? 0 : 255;
  return threshold;
}

double DetectSkewAngleDetailed(int32_t maxAngle, int32_t threshold, int32_t width, int32_t height,
                               const uint8_t* bits, TSkewDetails& details) {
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

  std::vector<int32_t> accumulator(static_cast<size_t>(cells), 0);
  std::vector<double> rowCos(steps);
  std::vector<int32_t> cellOf(steps);
  int32_t* acc = accumulator.data();

  // A pixel votes when dark with a light pixel below it: the base of a
  // character. The bottom row has no pixel below and does not vote, so the
  // image border never passes for a level text line.
  for (int32_t y = 0; y + 1 < height; ++y) {
    const uint8_t* row = bits + static_cast<int64_t>(y) * width;
    const uint8_t* below = row + width;
    bool rowPrepared = false;
    for (int32_t x = 0; x < width; ++x) {
      if (!(row[x] < threshold) || below[x] < threshold) continue;
      if (!rowPrepared) {
        for (int32_t i = 0; i < steps; ++i) rowCos[i] = y * cosines[i];
        rowPrepared = true;
      }
      ++details.VotingPixels;
      const double xd = x;
      // Two loops: the first (vectorisable) finds the cells, the second
      // scatters the votes. d = y*cos - x*sin exactly as the formula has it.
      for (int32_t i = 0; i < steps; ++i) {
        const double d = rowCos[i] - xd * sines[i];
        cellOf[i] = static_cast<int32_t>(d - distanceMin) * steps + i;
      }
      for (int32_t i = 0; i < steps; ++i) ++acc[cellOf[i]];
    }
  }

  // The 20 strongest cells, largest first; equal counts keep index order.
  TLineArray& lines = details.Lines;
  lines.assign(TopLineCount, TLine());
  for (int64_t index = 0; index < cells; ++index) {
    const int32_t votes = acc[index];
    if (votes <= lines[TopLineCount - 1].Count) continue;
    int k = TopLineCount - 1;
    lines[k].Count = votes;
    lines[k].Index = static_cast<int32_t>(index);
    while (k > 0 && lines[k].Count > lines[k - 1].Count) {
      std::swap(lines[k], lines[k - 1]);
      --k;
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
