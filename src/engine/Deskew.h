// The deskew of one page as a plain function: a parameter record in, a
// result record out, no module-wide state read or written. Several pages
// may be deskewed at once on different threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/SkewDetection.h"
#include "imaging/core/ImageData.h"

namespace deskew {

// What a deskew of one page is asked to do. Later options join here with
// defaults that keep today's behaviour.
struct TDeskewParams {
  int32_t MaxAngle = 10;         // largest angle searched, 1..89 degrees
  bool AutoThreshold = true;     // Otsu's threshold per page
  int32_t Threshold = 128;       // dark below this when not automatic
  uint32_t BackgroundColor = 0;  // uncovered corners, $00BBGGRR
  // The corners take the page's paper colour (PaperColor) instead.
  bool PaperBackground = false;
  // Rotate by this angle (same sign as a detected one) without detecting.
  std::optional<double> FixedAngle;
  double MinAngle = 0;       // a smaller |angle| leaves the page unturned
  double MinConfidence = 0;  // a less sure detection leaves the page unturned
  bool Smooth = false;       // grey and colour pages resampled, not sheared
  bool KeepSize = false;     // the rotated canvas cut back to the page's size
  bool DetectOnly = false;   // only detect: no rotation and no image
  // First turn the page upright by a quarter turn (MinConfidence applies).
  bool Orient = false;
  // Refine the detected angle to about 0.01 degree (RefineSkewAngle).
  bool Precise = false;
};

// What was done with a page.
enum class TPageAction {
  Rotate,         // turned by the detected angle
  Unsure,         // the detection's confidence was below the minimum
  BelowMinAngle,  // the angle was below the minimum
  FixedAngle,     // turned by the fixed angle
  // An unsure detection (below RecommendedMinConfidence) whose turned
  // canvas would hold more than MaxUnsureCanvasGrowth times the page's
  // pixels: only thin strips get there, and the turn could take gigabytes.
  UnsureLargeCanvas,
};

inline constexpr double MaxUnsureCanvasGrowth = 16;

// How many times the page's pixels the canvas of its turn by angle holds.
double TurnedCanvasGrowth(int32_t width, int32_t height, double angle);

// "rotate", "unsure", "below-min-angle", "fixed-angle", "unsure-large-canvas".
const char* PageActionText(TPageAction action);

// What the deskew found and made.
struct TDeskewResult {
  double Angle = 0;          // detected (or fixed) angle, degrees
  int32_t Threshold = 0;     // the threshold the detection used
  int64_t VotingPixels = 0;  // lower-edge pixels that voted
  TLineArray Lines;          // the 20 strongest cells, largest first
  double Confidence = 0;     // SkewConfidence of the detection; 0 for a fixed angle
  // What was (or, when only detecting, would be) done.
  TPageAction Action = TPageAction::Rotate;
  bool Rotated = false;  // the rotation's result; false when the page was not turned
  // With Orient: the clockwise quarter turns found (0..3), how sure the
  // detector was, and whether the page was turned by them.
  int32_t QuarterTurns = 0;
  double OrientationConfidence = 0;
  bool Oriented = false;
  // The rotated page, or the page as loaded when it was not turned; empty
  // when only detecting. The caller frees it.
  imaging::TImageData Image;
};

// The steps of a page's deskew, in the order they happen. The engine names
// them; each front end decides what, if anything, it shows for them.
enum class TDeskewStep {
  Preparing,         // the grey working copy is being made
  ThresholdChosen,   // Threshold holds the threshold the detection uses
  OrientationFound,  // with Orient: QuarterTurns, OrientationConfidence, Oriented
  Measuring,         // the vote over the dark pixels is running
  AngleFound,        // Angle holds the detected (or fixed) angle
  Rotating,          // the page is being turned by Angle
  LeftAlone,         // Action says why the page stays as loaded
};

struct TDeskewEvent {
  TDeskewStep Step = TDeskewStep::Preparing;
  double Angle = 0;       // from AngleFound on
  int32_t Threshold = 0;  // from ThresholdChosen on; 0 for a fixed angle
  TPageAction Action = TPageAction::Rotate;
  int32_t QuarterTurns = 0;  // from OrientationFound on
  double OrientationConfidence = 0;
  bool Oriented = false;  // the page was turned by QuarterTurns
};

// Receives the steps of one page; empty means nobody listens.
using TDeskewStepEvent = std::function<void(const TDeskewEvent& event)>;

// Deskews `page`, taking it over: on return (or when an error leaves) the
// record is empty and its pixels are either freed or in the result's
// Image. Only the page and a grey working copy are alive at once. Image
// layer errors are not caught. An invalid page gives an empty result and
// no step. With Orient, OrientationFound follows Measuring (Preparing for a
// fixed angle): the turn is guessed first, the angle measured on the copy
// turned by the guess, and up or down read on a reduced copy turned level
// (alive for a moment beside the other two); the angle told is the one
// measured on the page turned as it comes out. Otherwise a fixed angle goes
// straight to AngleFound; when only detecting, AngleFound is the last step.
TDeskewResult DeskewPage(imaging::TImageData& page, const TDeskewParams& params,
                         const TDeskewStepEvent& onStep = {});

}  // namespace deskew
