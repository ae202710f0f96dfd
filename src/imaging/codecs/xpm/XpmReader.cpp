// XPM3 decoding. The file is C source: the quoted strings are taken out in
// order (comments skipped), then read as the values line, the colour table
// and one string per pixel row.
#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <string_view>
#include <unordered_map>
#include <vector>

#include "imaging/codecs/InputBytes.h"
#include "imaging/codecs/xpm/XpmColorNames.h"
#include "imaging/codecs/xpm/XpmFileFormat.h"

namespace imaging {

namespace {

// Characters per pixel beyond this would make the pixel rows absurdly long;
// the colours of any real file fit in far fewer.
constexpr int64_t MaxCharsPerPixel = 16;
constexpr int64_t MaxColors = 1 << 24;

// The quoted strings of the file, in order.
std::vector<std::string_view> QuotedStrings(const std::vector<uint8_t>& data) {
  std::vector<std::string_view> strings;
  const char* p = reinterpret_cast<const char*>(data.data());
  const char* end = p + data.size();
  while (p < end) {
    if (*p == '/' && p + 1 < end && p[1] == '*') {
      const char* close = std::search(p + 2, end, "*/", "*/" + 2);
      if (close == end) RaiseImageError("Comment is not closed.");
      p = close + 2;
    } else if (*p == '"') {
      const char* start = ++p;
      while (p < end && *p != '"' && *p != '\n') p += (*p == '\\' && p + 1 < end) ? 2 : 1;
      if (p >= end || *p != '"')
        RaiseImageError("String %d is not closed.", {static_cast<int64_t>(strings.size() + 1)});
      strings.emplace_back(start, static_cast<size_t>(p - start));
      ++p;
    } else {
      ++p;
    }
  }
  return strings;
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

int64_t Number(const std::string& word, const char* what) {
  char* end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  if (word.empty() || *end != '\0')
    RaiseImageError("The %s \"%s\" is not a number.", {std::string(what), word});
  return v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RGB", "#RRGGBB", "#RRRGGGBBB" or "#RRRRGGGGBBBB" (the top 8 bits of each
// channel kept; one digit is repeated), a colour name, or None.
TColor32Rec ParseColor(const std::string& value) {
  TColor32Rec c{{0, 0, 0, 255}};
  if (value.size() == 4 && strncasecmp(value.c_str(), "none", 4) == 0) {
    c.A = 0;
    return c;
  }
  if (!value.empty() && value[0] == '#') {
    const size_t digits = (value.size() - 1) / 3;
    bool ok = digits >= 1 && digits <= 4 && value.size() == 1 + digits * 3;
    uint32_t ch[3] = {};
    for (size_t i = 1; ok && i < value.size(); ++i) {
      const int d = HexDigit(value[i]);
      ok = d >= 0;
      ch[(i - 1) / digits] = (ch[(i - 1) / digits] << 4) | static_cast<uint32_t>(d);
    }
    if (!ok) RaiseImageError("Invalid colour value \"%s\".", {value});
    for (uint32_t& v : ch) v = digits == 1 ? v * 17 : v >> (4 * (digits - 2));
    c.R = static_cast<uint8_t>(ch[0]);
    c.G = static_cast<uint8_t>(ch[1]);
    c.B = static_cast<uint8_t>(ch[2]);
    return c;
  }
  if (!xpm::LookupColorName(value, c.R, c.G, c.B))
    RaiseImageError("Unknown colour name \"%s\".", {value});
  return c;
}

// The colour of one table line after its pixel characters: the value of the
// "c" key, else of "g", "g4" or "m". Values may be several words long.
TColor32Rec LineColor(std::string_view rest, int64_t line) {
  static const char* const Keys[] = {"c", "g", "g4", "m", "s"};
  std::string found[4];
  std::string* current = nullptr;
  for (const std::string& w : Words(rest)) {
    const auto key = std::find(std::begin(Keys), std::end(Keys), w);
    if (key != std::end(Keys)) {
      const size_t k = static_cast<size_t>(key - std::begin(Keys));
      current = k < 4 ? &found[k] : nullptr;  // symbolic names are not colours
      if (current) current->clear();
      continue;
    }
    if (current) *current += (current->empty() ? "" : " ") + w;
  }
  // The keys are alternatives for other displays: when the colour one
  // names no known colour, the next key that does is taken.
  const std::string* first = nullptr;
  for (const std::string& v : found) {
    if (v.empty()) continue;
    if (!first) first = &v;
    try {
      return ParseColor(v);
    } catch (const EImagingError&) {
    }
  }
  if (first) return ParseColor(*first);
  RaiseImageError("Colour line %d has no colour.", {line});
}

}  // namespace

bool TXPMFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool, TMetadata&) {
  const std::vector<uint8_t> data = codec_bytes::ReadRest(source);
  const std::vector<std::string_view> strings = QuotedStrings(data);
  if (strings.empty()) RaiseImageError("No values line.");
  const std::vector<std::string> values = Words(strings[0]);
  if (values.size() < 4)
    RaiseImageError("Values line \"%s\" has fewer than four numbers.", {std::string(strings[0])});
  const int64_t width = Number(values[0], "width"), height = Number(values[1], "height");
  const int64_t colors = Number(values[2], "colour count");
  const int64_t cpp = Number(values[3], "characters per pixel");
  if (cpp < 1 || cpp > MaxCharsPerPixel)
    RaiseImageError("Invalid number of characters per pixel %d.", {cpp});
  if (colors < 1 || colors > MaxColors) RaiseImageError("Invalid colour count %d.", {colors});
  const int64_t lines = static_cast<int64_t>(strings.size()) - 1;
  if (colors > lines) RaiseImageError("%d colours declared, %d lines present.", {colors, lines});
  const TImageFormat format = colors <= 256 ? fmtIndex8 : fmtA8R8G8B8;
  codec_bytes::CheckImageSize(format, width, height);
  if (height > lines - colors)
    RaiseImageError("%d pixel rows declared, %d present.", {height, lines - colors});

  std::vector<TColor32Rec> table(static_cast<size_t>(colors));
  std::unordered_map<std::string_view, int32_t> index;
  index.reserve(static_cast<size_t>(colors));
  for (int64_t i = 0; i < colors; ++i) {
    const std::string_view line = strings[1 + i];
    if (static_cast<int64_t>(line.size()) < cpp)
      RaiseImageError("Colour line %d is shorter than its pixel characters.", {i + 1});
    table[i] = LineColor(line.substr(cpp), i + 1);
    index[line.substr(0, cpp)] = static_cast<int32_t>(i);
  }

  images.clear();
  images.resize(1);
  TImageData& image = images[0];
  codec_bytes::NewImageOrRaise(static_cast<int32_t>(width), static_cast<int32_t>(height), format,
                               image);
  bool transparent = false;
  for (int64_t y = 0; y < height; ++y) {
    const std::string_view row = strings[1 + colors + y];
    if (static_cast<int64_t>(row.size()) < width * cpp)
      RaiseImageError("Pixel row %d has %d characters instead of %d.",
                      {y + 1, static_cast<int64_t>(row.size()), width * cpp});
    for (int64_t x = 0; x < width; ++x) {
      const auto it =
          index.find(row.substr(static_cast<size_t>(x * cpp), static_cast<size_t>(cpp)));
      if (it == index.end()) RaiseImageError("Pixel %d of row %d has no colour.", {x + 1, y + 1});
      const int64_t at = y * width + x;
      if (format == fmtIndex8) {
        image.Bits()[at] = static_cast<uint8_t>(it->second);
      } else {
        std::memcpy(image.Bits() + at * 4, &table[it->second], 4);
        transparent = transparent || table[it->second].A == 0;
      }
    }
  }
  if (format == fmtIndex8) {
    for (int32_t i = 0; i < 256; ++i) image.Palette()[i] = TColor32Rec{{0, 0, 0, 255}};
    std::copy(table.begin(), table.end(), image.Palette());
  } else if (!transparent) {
    image.Format = fmtX8R8G8B8;
  }
  return true;
}

}  // namespace imaging
