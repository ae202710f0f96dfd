// The per-image deskew pipeline and the text of a detected angle.
#include "engine/Pipeline.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "engine/Settings.h"
#include "engine/SkewDetection.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/Rotation.h"

namespace deskew {

// Filled by the batch run per file; DeskewImage turns InputImage into the
// grey working copy and writes OutputImage; the batch run frees both.
imaging::TImageData InputImage;
imaging::TImageData OutputImage;

namespace {

// Significant digits of the angle text, as the general float format has.
constexpr int AngleDigits = 15;
// Below 1E-4 in magnitude the text turns scientific.
constexpr int SmallestFixedExponent = -4;

}  // namespace

std::string FormatAngleText(double angle) {
  if (std::isnan(angle)) return "NAN";
  if (std::isinf(angle)) return angle > 0 ? "INF" : "-INF";
  if (angle == 0) return "0";

  // Rounded to 15 significant digits: "-d.dddddddddddddde-xx".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), angle,
                                    std::chars_format::scientific, AngleDigits - 1);
  const std::string text(buffer, result.ptr);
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

bool DeskewImage(const TProgressMessageEvent& onProgressMessage, uint32_t backgroundColor) {
  // Without a loaded image there are no pixels to measure; reading the
  // record's sizes would run past its buffer.
  if (!imaging::IsImageValid(InputImage)) return false;

  if (onProgressMessage) onProgressMessage("Preparing input image...");
  imaging::CopyImageData(InputImage, OutputImage);
  imaging::ConvertImageFormat(InputImage, imaging::fmtGray8);
  if (AutoThreshold) Threshold = ComputeOtsuThreshold(InputImage);

  if (onProgressMessage) onProgressMessage("Calculating skew angle...");
  const double angle =
      DetectSkewAngle(MaxAngle, Threshold, InputImage.Width, InputImage.Height, InputImage.Bits);
  if (onProgressMessage) onProgressMessage("Skew angle found: " + FormatAngleText(angle));

  if (onProgressMessage) onProgressMessage("Rotating image...");
  if (OutputImage.Format == imaging::fmtIndex8)
    imaging::ConvertImageFormat(OutputImage, imaging::fmtA8R8G8B8);
  return imaging::RotateByAngle(OutputImage, static_cast<float>(angle), backgroundColor);
}

}  // namespace deskew
