// Number text: grouped numbers, plurals and the console's angles.
#include "app/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "imaging/core/Errors.h"

namespace app {

std::string FormatNumber(double value, int32_t decimals) {
  if (value == 0) return "0";
  // The user's separators, as every number text of the program uses them.
  const imaging::TNumberSeparators separators = imaging::GetNumberSeparators();
  const std::string& decimal = separators.Decimal;
  const std::string& thousands = separators.Thousands;
  decimals = std::clamp(decimals, 0, 18);

  // Round half away from zero at the requested digit, as the pattern does.
  const double scale = std::pow(10.0, decimals);
  const double scaled = std::round(std::fabs(value) * scale);
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", scaled);
  std::string all = digits;
  if (all.size() <= static_cast<size_t>(decimals)) all.insert(0, decimals - all.size(), '0');
  std::string intPart = all.substr(0, all.size() - decimals);
  const std::string fracPart = all.substr(all.size() - decimals);
  if (intPart == "0") intPart.clear();  // the pattern forces no integer digit

  std::string grouped;
  for (size_t i = 0; i < intPart.size(); ++i) {
    if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += thousands;
    grouped += intPart[i];
  }
  std::string result = (value < 0 && scaled != 0) ? "-" : "";
  result += grouped;
  if (decimals > 0) result += decimal + fracPart;
  if (result.empty() || result == "-") result = "0";
  return result;
}

std::string Pluralize(int32_t count, const std::string& singular, const std::string& plural) {
  if (count == 1) return singular;
  if (!singular.empty() && plural == "s") return singular + "s";
  return plural;
}

std::string FormatConsoleAngle(double angle) {
  if (std::isnan(angle)) return "nan";
  if (std::isinf(angle)) return angle > 0 ? "inf" : "-inf";
  // The detector averages twenty angles on a 0.1-degree grid, so three
  // decimals carry all it knows; to_chars ignores the locale.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), angle, std::chars_format::fixed, 3);
  std::string text(buffer, result.ptr);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

}  // namespace app
