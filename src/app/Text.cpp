// Trimming and ASCII upper case, the same whatever the locale.
#include "app/Text.h"

#include <algorithm>

namespace app {

namespace {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string TrimText(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string UpperCaseText(const std::string& text) {
  std::string result = text;
  std::transform(result.begin(), result.end(), result.begin(), UpperAscii);
  return result;
}

}  // namespace app
