// Numbers as the run's summary and the console's lines show them: grouped
// by the user's separators, with plurals, and angles with a decimal point.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// "0" for zero; otherwise the value with the locale's thousands separator
// every three integer digits and exactly `decimals` fraction digits after
// the locale's decimal separator (no digit forced before it).
std::string FormatNumber(double value, int32_t decimals);

// The singular for a count of 1; otherwise the plural, or the singular with
// an "s" when the plural is exactly "s" and the singular is not empty.
std::string Pluralize(int32_t count, const std::string& singular, const std::string& plural);

// An angle in degrees at the detector's resolution, for the console's
// lines: rounded to three decimals, trailing zeros dropped, a decimal point
// whatever the locale ("0.04", "-5.02", "3.705"). Anything that rounds to
// zero, -0 included, is "0"; "nan", "inf" and "-inf" otherwise.
std::string FormatConsoleAngle(double angle);

}  // namespace app
