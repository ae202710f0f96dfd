// One page's deskew: grey working copy, threshold, detection, rotation,
// each step told to whoever listens.
#include "engine/Deskew.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/Confidence.h"
#include "engine/FrameMask.h"
#include "engine/Orientation.h"
#include "engine/PaperColor.h"
#include "engine/Refinement.h"
#include "imaging/core/CenterCrop.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/QuarterTurn.h"
#include "imaging/core/Rotation.h"
#include "imaging/core/SmoothRotation.h"

namespace deskew {

namespace {

// Rows converted at a time when the grey copy is made band by band.
constexpr int32_t BandRows = 128;

// The grey working copy of a page. Conversion to grey works pixel by pixel,
// so for plain formats it is done a band of rows at a time: a colour page
// then needs no second full-size copy of itself beside the grey one.
void MakeGreyCopy(const imaging::TImageData& page, imaging::TImageData& grey) {
  const imaging::TImageFormatInfo* info = imaging::GetFormatInfo(page.Format);
  const bool banded =
      info != nullptr && !info->IsSpecial && info->BytesPerPixel > 0 &&
      page.Format != imaging::fmtGray8 &&
      static_cast<int64_t>(info->BytesPerPixel) * page.Width * page.Height == page.Size;
  if (!banded) {
    imaging::CopyImageData(page, grey);
    imaging::ConvertImageFormat(grey, imaging::fmtGray8);
    return;
  }
  imaging::TImageData result;
  imaging::NewImageData(page.Width, page.Height, imaging::fmtGray8, result);
  const int64_t rowBytes = static_cast<int64_t>(info->BytesPerPixel) * page.Width;
  for (int32_t top = 0; top < page.Height; top += BandRows) {
    const int32_t rows = std::min(BandRows, page.Height - top);
    imaging::TImageData band;
    imaging::NewImageData(page.Width, rows, page.Format, band);
    std::memcpy(band.Bits(), page.Bits() + top * rowBytes, static_cast<size_t>(rows * rowBytes));
    if (info->PaletteEntries > 0 && page.Palette() && band.Palette())
      std::memcpy(band.Palette(), page.Palette(),
                  sizeof(imaging::TColor32Rec) * static_cast<size_t>(info->PaletteEntries));
    imaging::ConvertImageFormat(band, imaging::fmtGray8);
    std::memcpy(result.Bits() + static_cast<int64_t>(top) * page.Width, band.Bits(),
                static_cast<size_t>(rows) * page.Width);
  }
  grey = std::move(result);
}

// The threshold of the grey copy, which it binarises when automatic, and
// the pixels whose votes the detector ignores (an empty image when the page
// has no frame). The frame's pixels stay out of Otsu's count too: a wide
// dark border or a light surround would otherwise pull the threshold off the
// page's own paper and ink.
int32_t PrepareForDetection(imaging::TImageData& grey, const TDeskewParams& params,
                            imaging::TImageData& ignore) {
  std::vector<uint8_t> frame = FindFrame(grey.Width, grey.Height, grey.Bits());
  // --precise counts every pixel: the prescribed histogram stops counting a
  // level at 2^24 pixels, and a large page's paper then passes for ink.
  const int32_t threshold =
      params.AutoThreshold
          ? OtsuThreshold(grey, frame.empty() ? nullptr : frame.data(), params.Precise)
          : params.Threshold;
  if (!frame.empty()) {
    imaging::NewImageData(grey.Width, grey.Height, imaging::fmtGray8, ignore);
    std::memcpy(ignore.Bits(), frame.data(), frame.size());
  }
  if (params.AutoThreshold) Binarise(grey, threshold);
  return threshold;
}

}  // namespace

TDeskewResult DeskewPage(imaging::TImageData& page, const TDeskewParams& params,
                         const TDeskewStepEvent& onStep) {
  TDeskewResult result;
  const auto tell = [&](TDeskewStep step) {
    if (onStep)
      onStep(TDeskewEvent{step, result.Angle, result.Threshold, result.Action, result.QuarterTurns,
                          result.OrientationConfidence, result.Oriented});
  };
  // With Orient, the turn is first guessed on the page as it is (the line
  // direction holds at any skew, up or down only on a level page); the skew
  // is measured on the copy turned by that guess, and up or down is read
  // again on a level copy. A half turn keeps the skew, and the angle is
  // measured again only when the turn found is not the one guessed.
  const auto guess = [&](const imaging::TImageData& grey, int32_t threshold,
                         const uint8_t* ignore) {
    return DetectOrientation(threshold, grey.Width, grey.Height, grey.Bits(), nullptr, ignore)
        .QuarterTurns;
  };
  const auto orient = [&](const imaging::TImageData& grey, int32_t threshold, const uint8_t* ignore,
                          int32_t measured, double angle, imaging::TImageData& owned) {
    const TOrientation level = DetectLevelledOrientation(threshold, grey.Width, grey.Height,
                                                         grey.Bits(), angle, nullptr, ignore);
    result.QuarterTurns = (measured + level.QuarterTurns) % 4;
    result.OrientationConfidence = level.Confidence;
    result.Oriented = result.QuarterTurns != 0 && level.Confidence >= params.MinConfidence;
    if (result.Oriented && !params.DetectOnly) imaging::TurnQuarter(owned, result.QuarterTurns);
    tell(TDeskewStep::OrientationFound);
    return result.Oriented ? result.QuarterTurns : 0;
  };
  // The page is ours from here on, whatever happens.
  imaging::TImageData owned = std::move(page);
  // Without a valid page there are no pixels to measure; reading the
  // record's sizes would run past its buffer.
  if (!imaging::IsImageValid(owned)) return result;

  const imaging::TImageFormat originalFormat = owned.Format;
  if (params.FixedAngle) {
    if (params.Orient) {
      tell(TDeskewStep::Preparing);
      imaging::TImageData grey;
      MakeGreyCopy(owned, grey);
      const int32_t threshold =
          params.AutoThreshold ? ComputeOtsuThreshold(grey) : params.Threshold;
      const int32_t measured = guess(grey, threshold, nullptr);
      if (measured) imaging::TurnQuarter(grey, measured);
      orient(grey, threshold, nullptr, measured, *params.FixedAngle, owned);
    }
    result.Angle = *params.FixedAngle;
    result.Action = TPageAction::FixedAngle;
    tell(TDeskewStep::AngleFound);
  } else {
    tell(TDeskewStep::Preparing);
    imaging::TImageData grey;
    MakeGreyCopy(owned, grey);
    imaging::TImageData ignore;
    result.Threshold = PrepareForDetection(grey, params, ignore);
    tell(TDeskewStep::ThresholdChosen);
    // The working copy's quarter turn, and the frame's with it.
    const int32_t measured = params.Orient ? guess(grey, result.Threshold, ignore.Bits()) : 0;
    const auto turnCopy = [&](int32_t turns) {
      imaging::TurnQuarter(grey, turns);
      if (imaging::IsImageValid(ignore)) imaging::TurnQuarter(ignore, turns);
    };
    if (measured) turnCopy(measured);

    tell(TDeskewStep::Measuring);
    TSkewDetails details;
    result.Angle = DetectSkewAngleDetailed(params.MaxAngle, result.Threshold, grey.Width,
                                           grey.Height, grey.Bits(), details, ignore.Bits());
    if (params.Orient) {
      const int32_t applied =
          orient(grey, result.Threshold, ignore.Bits(), measured, result.Angle, owned);
      // The angle is measured again on the copy as the page will be: the
      // same vote as for a page loaded that way, lower edges and all.
      if (applied != measured) {
        turnCopy((applied - measured + 4) % 4);
        details = TSkewDetails();
        result.Angle = DetectSkewAngleDetailed(params.MaxAngle, result.Threshold, grey.Width,
                                               grey.Height, grey.Bits(), details, ignore.Bits());
      }
    }
    // The refinement moves the angle within a degree or two of the vote,
    // never past the largest angle asked for; how sure the vote was stays
    // its confidence.
    if (params.Precise && details.VotingPixels > 0) {
      const double limit = std::clamp(params.MaxAngle, 1, 89);
      result.Angle = std::clamp(RefineSkewAngle(result.Angle, result.Threshold, grey.Width,
                                                grey.Height, grey.Bits(), ignore.Bits()),
                                -limit, limit);
    }
    ignore.Reset();
    result.VotingPixels = details.VotingPixels;
    result.Confidence = SkewConfidence(details);
    result.Lines = std::move(details.Lines);
    // The rotation needs only the page: the working copy goes before it.
    grey.Reset();
    if (result.Confidence < params.MinConfidence)
      result.Action = TPageAction::Unsure;
    else if (std::fabs(result.Angle) < params.MinAngle)
      result.Action = TPageAction::BelowMinAngle;
    else if (result.Confidence < RecommendedMinConfidence &&
             TurnedCanvasGrowth(owned.Width, owned.Height, result.Angle) > MaxUnsureCanvasGrowth)
      result.Action = TPageAction::UnsureLargeCanvas;
    tell(TDeskewStep::AngleFound);
  }
  if (params.DetectOnly) return result;
  const bool turn =
      result.Action == TPageAction::Rotate || result.Action == TPageAction::FixedAngle;
  if (turn) {
    tell(TDeskewStep::Rotating);
    const int32_t width = owned.Width, height = owned.Height;
    const uint32_t background = params.PaperBackground ? PaperColor(owned) : params.BackgroundColor;
    if (owned.Format == imaging::fmtIndex8)
      imaging::ConvertImageFormat(owned, imaging::fmtA8R8G8B8);
    const float angle = static_cast<float>(result.Angle);
    result.Rotated = params.Smooth && imaging::IsSmoothRotationFormat(originalFormat)
                         ? imaging::RotateSmoothly(owned, angle, background)
                         : imaging::RotateByAngle(owned, angle, background);
    if (params.KeepSize) imaging::CropAroundCenter(owned, width, height, background);
  } else {
    tell(TDeskewStep::LeftAlone);
  }
  result.Image = std::move(owned);
  return result;
}

double TurnedCanvasGrowth(int32_t width, int32_t height, double angle) {
  if (width <= 0 || height <= 0) return 1;
  const double radians = angle * 3.14159265358979323846 / 180;
  const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
  const double w = width * c + height * s, h = width * s + height * c;
  return w * h / (static_cast<double>(width) * height);
}

const char* PageActionText(TPageAction action) {
  switch (action) {
    case TPageAction::Rotate:
      return "rotate";
    case TPageAction::Unsure:
      return "unsure";
    case TPageAction::BelowMinAngle:
      return "below-min-angle";
    case TPageAction::FixedAngle:
      return "fixed-angle";
    case TPageAction::UnsureLargeCanvas:
      return "unsure-large-canvas";
  }
  return "rotate";
}

}  // namespace deskew
