// One page's deskew: grey working copy, threshold, detection, rotation;
// and the text of a detected angle.
#include "engine/Deskew.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/Confidence.h"
#include "imaging/core/CenterCrop.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/Rotation.h"
#include "imaging/core/SmoothRotation.h"

namespace deskew {

namespace {

// Significant digits of the angle text, as the general float format has.
constexpr int AngleDigits = 15;
// Below 1E-4 in magnitude the text turns scientific.
constexpr int SmallestFixedExponent = -4;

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
  imaging::ImageGuard resultGuard(result);
  imaging::NewImageData(page.Width, page.Height, imaging::fmtGray8, result);
  const int64_t rowBytes = static_cast<int64_t>(info->BytesPerPixel) * page.Width;
  for (int32_t top = 0; top < page.Height; top += BandRows) {
    const int32_t rows = std::min(BandRows, page.Height - top);
    imaging::TImageData band;
    imaging::ImageGuard bandGuard(band);
    imaging::NewImageData(page.Width, rows, page.Format, band);
    std::memcpy(band.Bits, page.Bits + top * rowBytes, static_cast<size_t>(rows * rowBytes));
    if (info->PaletteEntries > 0 && page.Palette && band.Palette)
      std::memcpy(band.Palette, page.Palette,
                  sizeof(imaging::TColor32Rec) * static_cast<size_t>(info->PaletteEntries));
    imaging::ConvertImageFormat(band, imaging::fmtGray8);
    std::memcpy(result.Bits + static_cast<int64_t>(top) * page.Width, band.Bits,
                static_cast<size_t>(rows) * page.Width);
  }
  imaging::FreeImageData(grey);
  grey = result;
  resultGuard.Release();
}

void Tell(const TProgressMessageEvent& onProgressMessage, const std::string& text) {
  if (onProgressMessage) onProgressMessage(text);
}

TDeskewResult Deskew(imaging::TImageData& page, const TDeskewParams& params,
                     const TProgressMessageEvent& onProgressMessage,
                     const TAngleFoundEvent& onAngleFound, imaging::TImageData* keptWorkingCopy) {
  TDeskewResult result;
  // The page is ours from here on, whatever happens.
  imaging::TImageData owned = std::exchange(page, imaging::TImageData());
  imaging::ImageGuard ownedGuard(owned);
  // Without a valid page there are no pixels to measure; reading the
  // record's sizes would run past its buffer.
  if (!imaging::IsImageValid(owned)) return result;

  const imaging::TImageFormat originalFormat = owned.Format;
  if (params.FixedAngle) {
    result.Angle = *params.FixedAngle;
    result.Action = TPageAction::FixedAngle;
    if (onAngleFound) onAngleFound(result.Angle);
  } else {
    Tell(onProgressMessage, "Preparing input image...");
    imaging::TImageData local;
    imaging::TImageData& grey = keptWorkingCopy ? *keptWorkingCopy : local;
    imaging::ImageGuard greyGuard(local);
    MakeGreyCopy(owned, grey);
    result.Threshold = params.AutoThreshold ? ComputeOtsuThreshold(grey) : params.Threshold;

    Tell(onProgressMessage, "Calculating skew angle...");
    TSkewDetails details;
    result.Angle = DetectSkewAngleDetailed(params.MaxAngle, result.Threshold, grey.Width,
                                           grey.Height, grey.Bits, details);
    result.VotingPixels = details.VotingPixels;
    result.Confidence = SkewConfidence(details);
    result.Lines = std::move(details.Lines);
    // The rotation needs only the page: the working copy goes before it.
    imaging::FreeImageData(local);
    if (onAngleFound)
      onAngleFound(result.Angle);
    else
      Tell(onProgressMessage, AngleFoundText(result.Angle));
    if (result.Confidence < params.MinConfidence)
      result.Action = TPageAction::Unsure;
    else if (std::fabs(result.Angle) < params.MinAngle)
      result.Action = TPageAction::BelowMinAngle;
  }
  if (params.DetectOnly) return result;
  const bool turn =
      result.Action == TPageAction::Rotate || result.Action == TPageAction::FixedAngle;
  if (turn) {
    Tell(onProgressMessage, "Rotating image...");
    const int32_t width = owned.Width, height = owned.Height;
    if (owned.Format == imaging::fmtIndex8)
      imaging::ConvertImageFormat(owned, imaging::fmtA8R8G8B8);
    const float angle = static_cast<float>(result.Angle);
    result.Rotated = params.Smooth && imaging::IsSmoothRotationFormat(originalFormat)
                         ? imaging::RotateSmoothly(owned, angle, params.BackgroundColor)
                         : imaging::RotateByAngle(owned, angle, params.BackgroundColor);
    if (params.KeepSize) imaging::CropAroundCenter(owned, width, height, params.BackgroundColor);
  }
  ownedGuard.Release();
  result.Image = owned;
  return result;
}

}  // namespace

TDeskewResult DeskewPage(imaging::TImageData& page, const TDeskewParams& params,
                         const TProgressMessageEvent& onProgressMessage,
                         const TAngleFoundEvent& onAngleFound) {
  return Deskew(page, params, onProgressMessage, onAngleFound, nullptr);
}

TDeskewResult DeskewPageKeepingWorkingCopy(imaging::TImageData& page, const TDeskewParams& params,
                                           const TProgressMessageEvent& onProgressMessage,
                                           imaging::TImageData& workingCopy) {
  return Deskew(page, params, onProgressMessage, {}, &workingCopy);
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
  }
  return "rotate";
}

std::string AngleFoundText(double angle) {
  return "Skew angle found: " + FormatAngleText(angle);
}

std::string FormatAngleText(double angle) {
  if (std::isnan(angle)) return "NAN";
  if (std::isinf(angle)) return angle > 0 ? "INF" : "-INF";
  if (angle == 0) return "0";

  // Rounded to 15 significant digits: "-d.dddddddddddddde-xx".
  char buffer[64];
  const auto converted = std::to_chars(buffer, buffer + sizeof(buffer), angle,
                                       std::chars_format::scientific, AngleDigits - 1);
  const std::string text(buffer, converted.ptr);
  const bool negative = text[0] == '-';
  const size_t ePos = text.find('e');
  std::string digits;
  for (size_t k = negative ? 1 : 0; k < ePos; ++k)
    if (text[k] != '.') digits += text[k];
  const int exponent = std::atoi(text.c_str() + ePos + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const std::string separator = imaging::GetNumberSeparators().Decimal;
  std::string out = negative ? "-" : "";
  if (exponent < SmallestFixedExponent) {
    out += digits[0];
    if (digits.size() > 1) out += separator + digits.substr(1);
    return out + "E" + std::to_string(exponent);
  }
  if (exponent < 0) return out + "0" + separator + std::string(-exponent - 1, '0') + digits;
  const size_t integerDigits = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= integerDigits)
    return out + digits + std::string(integerDigits - digits.size(), '0');
  return out + digits.substr(0, integerDigits) + separator + digits.substr(integerDigits);
}

}  // namespace deskew
