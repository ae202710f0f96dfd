// The XPM codec's identity, signature test and writer. Colours are written
// as #RRGGBB, transparent pixels (alpha below one half) as None; the pixel
// characters come from the printable ASCII range without '"' and '\', as
// few per pixel as the number of colours allows.
#include "imaging/codecs/xpm/XpmFileFormat.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "imaging/codecs/InputBytes.h"
#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

constexpr char Signature[] = "/* XPM */";

// Printable characters that need no escape inside a C string.
std::string PixelAlphabet() {
  std::string a;
  for (char c = ' '; c <= '~'; ++c)
    if (c != '"' && c != '\\') a += c;
  return a;
}

// The colour of a pixel as B, G, R, A with alpha cut to on or off.
uint32_t PixelKey(const TImageData& image, const TImageFormatInfo& info, int64_t i) {
  const uint8_t* p = image.Bits() + i * info.BytesPerPixel;
  TColor32Rec c{{0, 0, 0, 255}};
  if (info.IsIndexed) {
    c = image.Palette()[p[0]];
  } else {
    c.B = p[0];
    c.G = p[1];
    c.R = p[2];
    c.A = info.HasAlphaChannel ? p[3] : 255;
  }
  if (c.A < 128) return 0;  // every transparent pixel is one colour: None
  c.A = 255;
  return c.Color;
}

}  // namespace

void TXPMFileFormat::InitFormat() {
  FName = "X Window Pixmap";
  FFeatures = {ffLoad, ffSave};
  FSupportedFormats.reset();
  for (TImageFormat f : {fmtIndex8, fmtR8G8B8, fmtA8R8G8B8, fmtX8R8G8B8}) FSupportedFormats.set(f);
  SetMasks("*.xpm");
}

bool TXPMFileFormat::TestFormat(TSource& source) {
  const std::vector<uint8_t> head = codec_bytes::Peek(source, 64);
  size_t i = 0;
  while (i < head.size() &&
         (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
    ++i;
  const size_t n = sizeof Signature - 1;
  return head.size() >= i + n && std::memcmp(head.data() + i, Signature, n) == 0;
}

void TXPMFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) {
  ConvertImageFormat(image, info.HasAlphaChannel ? fmtA8R8G8B8 : fmtR8G8B8);
}

bool TXPMFileFormat::WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions&,
                                 const TMetadata&) {
  const TImageData& image = *images.front();

  const TImageFormatInfo info = FormatInfoOf(image.Format);
  const int64_t pixels = int64_t{image.Width} * image.Height;
  // Colour key -> number, numbered in colour order so that files come out
  // the same whatever the pixel order.
  std::map<uint32_t, int64_t> colors;
  std::vector<uint32_t> keys(static_cast<size_t>(pixels));
  for (int64_t i = 0; i < pixels; ++i) {
    keys[i] = PixelKey(image, info, i);
    if (i == 0 || keys[i] != keys[i - 1]) colors.emplace(keys[i], 0);
  }
  int64_t number = 0;
  for (auto& entry : colors) entry.second = number++;

  const std::string alphabet = PixelAlphabet();
  const int64_t base = static_cast<int64_t>(alphabet.size());
  int32_t cpp = 1;
  for (int64_t room = base; room < number; room *= base) ++cpp;
  auto code = [&](int64_t n) {
    std::string s(static_cast<size_t>(cpp), ' ');
    for (int32_t k = 0; k < cpp; ++k, n /= base) s[k] = alphabet[static_cast<size_t>(n % base)];
    return s;
  };

  std::string out = std::string(Signature) + "\nstatic char *image[] = {\n";
  out += "\"" + std::to_string(image.Width) + " " + std::to_string(image.Height) + " " +
         std::to_string(number) + " " + std::to_string(cpp) + "\",\n";
  std::vector<std::string> codes;
  for (const auto& [key, n] : colors) {
    codes.push_back(code(n));
    char value[16];
    if (key == 0) {
      std::snprintf(value, sizeof value, "None");
    } else {
      TColor32Rec c;
      c.Color = key;
      std::snprintf(value, sizeof value, "#%02X%02X%02X", c.R, c.G, c.B);
    }
    out += "\"" + codes.back() + " c " + value + "\",\n";
  }
  codec_bytes::WriteAll(target, out.data(), static_cast<int64_t>(out.size()));
  for (int32_t y = 0; y < image.Height; ++y) {
    out = "\"";
    // Neighbours often share a colour: the last one found is kept at hand.
    uint32_t last = 0;
    const std::string* pixelCode = nullptr;
    for (int64_t i = int64_t{y} * image.Width; i < int64_t{y + 1} * image.Width; ++i) {
      if (!pixelCode || keys[i] != last) {
        last = keys[i];
        pixelCode = &codes[static_cast<size_t>(colors.find(last)->second)];
      }
      out += *pixelCode;
    }
    out += y + 1 < image.Height ? "\",\n" : "\"\n};\n";
    codec_bytes::WriteAll(target, out.data(), static_cast<int64_t>(out.size()));
  }
  return true;
}

void RegisterXPMFileFormat() {
  RegisterFileFormatClass<TXPMFileFormat>();
}

}  // namespace imaging
