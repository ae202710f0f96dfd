// Colours as the text the user types and reads: RRGGBB in hexadecimal.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/Errors.h"

namespace app {

// Raised when a text cannot be converted (HexToColor).
class EConvertError : public imaging::EException {
 public:
  using EException::EException;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// Trimmed and upper-cased: at most 6 characters, an even count, all
// hexadecimal digits. The empty text and 2 or 4 digits are valid.
bool IsValidHexColor(const std::string& text);

// RRGGBB (not trimmed) to a colour value $00BBGGRR. Raises EConvertError
// when a byte's two characters are not a hexadecimal number.
uint32_t HexToColor(const std::string& text);

// "auto" in any letter case, trimmed: -c asks for the paper's own colour.
bool IsPaperColorText(const std::string& text);

// A colour value $00BBGGRR as RRGGBB in upper case; the top byte is ignored.
std::string ColorToHex(uint32_t color);

}  // namespace app
