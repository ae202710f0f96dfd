// Colour text: checking, reading and writing RRGGBB.
#include "app/ColorText.h"

#include <algorithm>

#include "app/Text.h"

namespace app {

namespace {

// Value of one hexadecimal digit in either letter case, or -1 so that callers can reject any other
// character.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsValidHexColor(const std::string& text) {
  const std::string t = TrimText(text);
  // Only the trimmed text is checked: 0, 2, 4 or 6 digits pass, while "ABC" fails on its odd
  // count.
  if (t.size() > 6 || t.size() % 2 != 0) return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

bool IsPaperColorText(const std::string& text) {
  return UpperCaseText(TrimText(text)) == "AUTO";
}

uint32_t HexToColor(const std::string& text) {
  uint32_t color = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t at = static_cast<size_t>(i) * 2;
    // A position past the end reads as -1, so a text of fewer than six characters raises.
    const int hi = at < text.size() ? HexDigitValue(text[at]) : -1;
    const int lo = at + 1 < text.size() ? HexDigitValue(text[at + 1]) : -1;
    if (hi < 0 || lo < 0)
      throw EConvertError("'" + text + "' is not a valid hexadecimal color (RRGGBB)");
    // Pair i goes 8*i bits up, so "112233" gives 0x00332211 with red lowest.
    color |= static_cast<uint32_t>(hi * 16 + lo) << (8 * i);
  }
  return color;
}

std::string ColorToHex(uint32_t color) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 3; ++i) {
    // The lowest byte is written first, so 0x00332211 reads back as "112233".
    const uint32_t byte = (color >> (8 * i)) & 0xFF;
    text += Digits[byte >> 4];
    text += Digits[byte & 0xF];
  }
  return text;
}

}  // namespace app
