// Portable-map decoding: headers of P1-P7, Pf and PF, plain (decimal) and
// raw samples, any maxval up to 65535 scaled to 8 or 16 bits, and several
// images one after another. Header values are checked against the bytes
// left in the input before an image is allocated.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs/pnm/PnmFileFormat.h"
#include "imaging/codecs/pnm/PnmLayout.h"

namespace imaging {

namespace {

using pnm::TSampleLayout;

// Largest header number we keep exactly; anything beyond is refused anyway.
constexpr int64_t NumberCap = int64_t{1} << 40;

// This takes an int so that the end marker -1 from Peek counts as no blank.
bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Buffered reading over the source, knowing how many bytes are left.
class TPnmInput {
 public:
  // Large enough to make row reads cheap, small enough for tiny files.
  static constexpr int32_t BufferSize = 65536;

  explicit TPnmInput(TSource& source) : FSource(source) {
    // These are the bytes from the current position to the end; a source already past its size
    // yields 0.
    FLeftInFile = std::max<int64_t>(0, source.Size() - source.Tell());
    FBuffer.resize(BufferSize);
  }
  // Bytes still in the file plus those buffered but not yet read.
  int64_t Remaining() const { return FLeftInFile + (FEnd - FPos); }
  // Returns -1 at the end of the input without moving.
  int Peek() {
    if (FPos == FEnd && !Fill()) return -1;
    return FBuffer[FPos];
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++FPos;
    return c;
  }
  // Copies across buffer refills; if the input ends, the error reports how many bytes were still
  // missing.
  void ReadBlock(uint8_t* dst, int64_t count) {
    while (count > 0) {
      if (FPos == FEnd && !Fill())
        RaiseImageError("Pixel data is truncated (%d bytes missing).", {count});
      const int64_t n = std::min<int64_t>(count, FEnd - FPos);
      std::memcpy(dst, FBuffer.data() + FPos, static_cast<size_t>(n));
      FPos += static_cast<int32_t>(n);
      dst += n;
      count -= n;
    }
  }
  // A '#' comment runs to the line end, which is left for the next round to skip as a blank.
  void SkipSpaceAndComments() {
    for (;;) {
      const int c = Peek();
      if (c == '#') {
        while (c != -1 && Peek() != '\n' && Peek() != '\r' && Peek() != -1) Get();
      } else if (IsSpace(c)) {
        Get();
      } else {
        return;
      }
    }
  }
  // A decimal number after optional blanks and comments.
  int64_t Number(const char* what) {
    SkipSpaceAndComments();
    int c = Peek();
    if (c < '0' || c > '9') RaiseImageError("Invalid %s in the header.", {std::string(what)});
    int64_t value = 0;
    while (c >= '0' && c <= '9') {
      // Saturating at NumberCap keeps value * 10 far from overflow. A longer number ends up as
      // 2^40 and is refused by the later size or range checks.
      value = std::min(NumberCap, value * 10 + (c - '0'));
      Get();
      c = Peek();
    }
    return value;
  }
  // A run of non-blank characters, at most maxLength of them kept.
  std::string Token(size_t maxLength) {
    SkipSpaceAndComments();
    std::string t;
    while (Peek() != -1 && !IsSpace(Peek())) {
      const int c = Get();
      if (t.size() < maxLength) t.push_back(static_cast<char>(c));
    }
    return t;
  }
  // Raw data starts after exactly one blank.
  void EndOfHeader() {
    // Consumes exactly one character; at the end of the input Get yields -1, which is not a blank.
    if (!IsSpace(Get())) RaiseImageError("Header is not followed by a blank.");
  }

 private:
  // Reads at most the bytes left, so Remaining stays exact; a failed or empty read marks the file
  // as used up.
  bool Fill() {
    if (FLeftInFile <= 0) return false;
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(BufferSize, FLeftInFile));
    const int32_t n = FSource.Read(FBuffer.data(), want);
    if (n <= 0) {
      FLeftInFile = 0;
      return false;
    }
    FLeftInFile -= n;
    FPos = 0;
    FEnd = n;
    return true;
  }
  TSource& FSource;
  std::vector<uint8_t> FBuffer;
  int32_t FPos = 0, FEnd = 0;
  int64_t FLeftInFile = 0;
};

struct THeader {
  char Magic = 0;
  // Depth 1 and MaxVal 1 stay as they are for PBM headers, which state neither.
  int64_t Width = 0, Height = 0, Depth = 1, MaxVal = 1;
  std::string TupleType;
  double Scale = 1;  // PFM: negative means little-endian
};

// Keys may come in any order, and a repeated key keeps its last value. TUPLTYPE lines are joined
// with single spaces. All four numeric keys must appear before ENDHDR.
void ReadPamHeader(TPnmInput& in, THeader& h) {
  bool width = false, height = false, depth = false, maxVal = false;
  for (;;) {
    const std::string key = in.Token(16);
    // An empty key means the input ended before ENDHDR.
    if (key.empty()) RaiseImageError("PAM header has no ENDHDR line.");
    if (key == "ENDHDR") {
      while (in.Peek() != -1 && in.Peek() != '\n') in.Get();
      in.Get();
      break;
    }
    if (key == "WIDTH") {
      h.Width = in.Number("width");
      width = true;
    } else if (key == "HEIGHT") {
      h.Height = in.Number("height");
      height = true;
    } else if (key == "DEPTH") {
      h.Depth = in.Number("depth");
      depth = true;
    } else if (key == "MAXVAL") {
      h.MaxVal = in.Number("maximum value");
      maxVal = true;
    } else if (key == "TUPLTYPE") {
      const std::string t = in.Token(64);
      h.TupleType += (h.TupleType.empty() ? "" : " ") + t;
    } else {
      RaiseImageError("Unknown PAM header line \"%s\".", {key});
    }
  }
  if (!width || !height || !depth || !maxVal)
    RaiseImageError("PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL.");
  struct TType {
    const char* Name;
    int64_t Depth;
  };
  static const TType types[] = {
      {"BLACKANDWHITE", 1},       {"GRAYSCALE", 1},       {"RGB", 3},
      {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4}};
  // Known tuple types must match the depth; other tuple types pass with any depth from 1 to 4.
  for (const TType& t : types)
    if (h.TupleType == t.Name && h.Depth != t.Depth)
      RaiseImageError("Tuple type %s needs depth %d, not %d.", {h.TupleType, t.Depth, h.Depth});
  if (h.Depth < 1 || h.Depth > 4) RaiseImageError("Unsupported PAM depth %d.", {h.Depth});
  // This is a prefix test, so BLACKANDWHITE_ALPHA also needs maximum value 1.
  if (h.TupleType.rfind("BLACKANDWHITE", 0) == 0 && h.MaxVal != 1)
    RaiseImageError("Tuple type %s needs maximum value 1, not %d.", {h.TupleType, h.MaxVal});
}

THeader ReadHeader(TPnmInput& in, char magic) {
  THeader h;
  h.Magic = magic;
  if (magic == '7') {
    ReadPamHeader(in, h);
  } else {
    h.Width = in.Number("width");
    h.Height = in.Number("height");
    // PFM has no maximum value. Its scale token must parse completely as a finite non-zero number,
    // such as -1.0 for little-endian data.
    if (magic == 'f' || magic == 'F') {
      h.Depth = magic == 'F' ? 3 : 1;
      const std::string s = in.Token(40);
      const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), h.Scale);
      if (ec != std::errc() || end != s.data() + s.size() || h.Scale == 0 ||
          !std::isfinite(h.Scale))
        RaiseImageError("Invalid scale \"%s\" in the header.", {s});
    } else if (magic != '1' && magic != '4') {
      h.MaxVal = in.Number("maximum value");
      h.Depth = (magic == '3' || magic == '6') ? 3 : 1;
    }
  }
  // Sizes must fit int32 because the image is created with int32 dimensions.
  if (h.Width < 1 || h.Height < 1 || h.Width > INT32_MAX || h.Height > INT32_MAX)
    RaiseImageError("Invalid image size %d x %d.", {h.Width, h.Height});
  if (h.MaxVal < 1 || h.MaxVal > 65535)
    RaiseImageError("Invalid maximum value %d (allowed are 1 to 65535).", {h.MaxVal});
  // Plain files end their header at the first sample; raw ones need the blank.
  if (magic != '1' && magic != '2' && magic != '3' && magic != '7') in.EndOfHeader();
  return h;
}

bool IsPlain(char magic) {
  return magic == '1' || magic == '2' || magic == '3';
}

// Only PAM's BLACKANDWHITE goes here. BLACKANDWHITE_ALPHA is read as two 8-bit samples, with its 0
// and 1 scaled to 0 and 255.
bool IsBitmap(const THeader& h) {
  return h.Magic == '1' || h.Magic == '4' || (h.Magic == '7' && h.TupleType == "BLACKANDWHITE");
}

// This runs before the image is allocated, so a small file cannot claim a huge image.
void CheckDataPresent(TPnmInput& in, int64_t needed) {
  if (needed > in.Remaining())
    RaiseImageError("Pixel data is truncated: %d bytes present, %d expected.",
                    {in.Remaining(), needed});
}

void NewImage(const THeader& h, TImageFormat format, TImageData& image) {
  // The byte count is checked against MaxImageDataSize before anything is allocated.
  const int64_t bytes =
      PixelDataSize(format, static_cast<int32_t>(h.Width), static_cast<int32_t>(h.Height));
  if (bytes <= 0 || bytes > MaxImageDataSize)
    RaiseImageError("Image of %d x %d pixels is too large.", {h.Width, h.Height});
  if (!NewImageData(static_cast<int32_t>(h.Width), static_cast<int32_t>(h.Height), format, image))
    RaiseImageError("Cannot create an image of %d x %d pixels.", {h.Width, h.Height});
}

// 1-bit images: set bits are white in memory, black in PBM files.
void ReadBitmap(TPnmInput& in, const THeader& h, TImageData& image) {
  // Rows in memory are packed into whole bytes: width 10 gives rowBytes 2.
  const int64_t width = h.Width, rowBytes = (width + 7) / 8;
  const bool raw = h.Magic == '4';
  // This is the least the data can take: one byte per PAM sample, packed rows for P4, and one
  // character per pixel for P1.
  CheckDataPresent(in, h.Magic == '7' ? width * h.Height
                       : raw          ? rowBytes * h.Height
                                      : width * h.Height);
  NewImage(h, fmtBinary, image);
  std::vector<uint8_t> samples(static_cast<size_t>(width));
  for (int64_t y = 0; y < h.Height; ++y) {
    uint8_t* row = image.Bits() + y * rowBytes;
    if (raw) {
      in.ReadBlock(row, rowBytes);
      // Inverting turns the file's black bits into cleared bits.
      for (int64_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
      // Clears the padding bits the inversion set. Width 10 gives 0xFF00 >> 2 = 0x3FC0, whose low
      // byte 0xC0 keeps the first two pixels.
      if (width & 7) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width & 7));
      continue;
    }
    if (h.Magic == '7') {
      // PAM BLACKANDWHITE stores one byte per pixel, and any non-zero value counts as white.
      in.ReadBlock(samples.data(), width);
    } else {
      for (int64_t x = 0; x < width; ++x) {
        in.SkipSpaceAndComments();
        const int c = in.Get();
        if (c != '0' && c != '1') RaiseImageError("Invalid bit in row %d.", {y});
        samples[x] = c == '0';  // PBM: 0 is white
      }
    }
    // Bits are only set here, with the leftmost pixel in the high bit.
    for (int64_t x = 0; x < width; ++x)
      if (samples[x]) row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
  }
}

void ReadFloats(TPnmInput& in, const THeader& h, TImageData& image) {
  const int64_t rowBytes = h.Width * h.Depth * 4;
  CheckDataPresent(in, rowBytes * h.Height);
  // Colour goes into the format that keeps red first, as the file does.
  NewImage(h, h.Depth == 3 ? fmtB32G32R32F : fmtR32F, image);
  const bool swap = h.Scale > 0;  // big-endian data
  for (int64_t i = 0; i < h.Height; ++i) {
    // PFM stores rows bottom to top, so file row i fills image row Height - 1 - i.
    uint8_t* row = image.Bits() + (h.Height - 1 - i) * rowBytes;
    in.ReadBlock(row, rowBytes);
    // With a negative scale the floats are copied as they are; only a positive one has each 4-byte
    // value reversed.
    if (swap)
      for (int64_t k = 0; k < rowBytes; k += 4) {
        std::swap(row[k], row[k + 3]);
        std::swap(row[k + 1], row[k + 2]);
      }
  }
}

void ReadSamples(TPnmInput& in, const THeader& h, TImageData& image) {
  // Any maximum value above 255 loads into 16-bit samples, so 1023 with depth 1 gives Gray16
  // scaled up to 65535.
  const bool wide = h.MaxVal > 255;
  // This is never null: depth is 1 to 4 for PAM and 1 or 3 for the other formats.
  const TSampleLayout* layout = pnm::LayoutFor(static_cast<int32_t>(h.Depth), wide);
  const int64_t perRow = h.Width * h.Depth;
  const int64_t fileSample = wide ? 2 : 1;
  const bool plain = IsPlain(h.Magic);
  // A plain sample takes at least one character.
  CheckDataPresent(in, perRow * h.Height * (plain ? 1 : fileSample));
  NewImage(h, layout->Format, image);
  const uint32_t outMax = wide ? 65535 : 255, maxVal = static_cast<uint32_t>(h.MaxVal);
  std::vector<uint8_t> raw(plain ? 0 : static_cast<size_t>(perRow * fileSample));
  std::vector<uint32_t> samples(static_cast<size_t>(perRow));
  const int64_t pixelBytes = h.Depth * layout->SampleBytes;
  for (int64_t y = 0; y < h.Height; ++y) {
    if (plain) {
      for (int64_t i = 0; i < perRow; ++i)
        samples[i] = static_cast<uint32_t>(std::min<int64_t>(in.Number("sample"), maxVal));
    } else {
      in.ReadBlock(raw.data(), perRow * fileSample);
      for (int64_t i = 0; i < perRow; ++i) {
        // Two-byte file samples are big-endian, with the first byte the high one. Values above the
        // maximum are clipped to it.
        const uint32_t v = wide ? (raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i];
        samples[i] = std::min(v, maxVal);
      }
    }
    // Rescaling rounds: maxVal 15 and sample 7 give (7 * 255 + 7) / 15 = 119.
    if (maxVal != outMax)
      for (uint32_t& v : samples) v = (v * outMax + maxVal / 2) / maxVal;
    uint8_t* row = image.Bits() + y * h.Width * pixelBytes;
    for (int64_t x = 0; x < h.Width; ++x) {
      uint8_t* pixel = row + x * pixelBytes;
      for (int64_t c = 0; c < h.Depth; ++c) {
        const uint32_t v = samples[x * h.Depth + c];
        if (wide) {
          const uint16_t v16 = static_cast<uint16_t>(v);
          // 16-bit samples are stored in the machine's own byte order at slot Order[c].
          std::memcpy(pixel + layout->Order[c] * 2, &v16, 2);
        } else {
          // Order puts the file's red, green and blue at bytes 2, 1 and 0 for R8G8B8, so blue
          // comes first in memory.
          pixel[layout->Order[c]] = static_cast<uint8_t>(v);
        }
      }
    }
  }
}

}  // namespace

// Images are gathered in a local array and appended only after all have been read, so an error
// leaves images as it was.
bool TPortableMapFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool,
                                        TMetadata&) {
  TPnmInput in(source);
  TDynImageDataArray loaded;
  for (;;) {
    // Each image, the first included, must begin right at its signature.
    if (in.Get() != 'P') RaiseImageError("Missing portable-map signature.");
    const int magic = in.Get();
    if (magic < 0 || !std::strchr("1234567fF", magic))
      RaiseImageError("Unknown portable-map signature P%s.",
                      {std::string(1, static_cast<char>(std::max(magic, 0)))});
    const THeader h = ReadHeader(in, static_cast<char>(magic));
    loaded.emplace_back();
    TImageData& image = loaded.back();
    if (IsBitmap(h))
      ReadBitmap(in, h, image);
    else if (magic == 'f' || magic == 'F')
      ReadFloats(in, h, image);
    else
      ReadSamples(in, h, image);
    // Another image may follow; anything else after the data is ignored.
    while (IsSpace(in.Peek())) in.Get();
    // Reading stops at anything other than P, and such trailing bytes are not checked.
    if (in.Peek() != 'P') break;
  }
  images.insert(images.end(), std::make_move_iterator(loaded.begin()),
                std::make_move_iterator(loaded.end()));
  return true;
}

}  // namespace imaging
