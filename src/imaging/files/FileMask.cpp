// Wildcard matching of file names.
#include "imaging/files/FileMask.h"

namespace imaging {

namespace {

// ASCII only: a locale's case rules (a Turkish dotless i) must not decide
// which files a mask takes.
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Wildcard match over bytes, letter case ignored; `*` takes any run of
// characters, `?` exactly one. A `*` of the mask is always a wildcard, even
// against a `*` in the name. Iterative with one backtrack point, so a mask
// with many stars cannot blow up.
bool GlobMatch(const std::string& name, const std::string& mask) {
  size_t n = 0, m = 0;
  // The mask position after the last run of stars and the name position it
  // was tried at, for backtracking.
  size_t starMask = std::string::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      while (m < mask.size() && mask[m] == '*') ++m;
      if (m == mask.size()) return true;
      starMask = m;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || UpperAscii(mask[m]) == UpperAscii(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string::npos) {
      m = starMask;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (GlobMatch(name, mask)) return true;
  // As the desktop platform does it, "x.*" also admits "x" without a dot.
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return GlobMatch(name, mask.substr(0, mask.size() - 2));
  return false;
}

}  // namespace imaging
