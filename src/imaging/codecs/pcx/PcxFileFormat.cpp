// PCX decoding. After the 128-byte header, every scan line holds each plane
// in turn, bytesPerLine bytes per plane; the line data is run-length coded
// as one stream (a byte with its two top bits set gives a count for the
// byte after it). Files of 8 bits in one plane end with 0x0C and a
// 256-entry palette.
#include "imaging/codecs/pcx/PcxFileFormat.h"

#include <cstring>
#include <vector>

#include "imaging/codecs/InputBytes.h"

namespace imaging {

namespace {

using codec_bytes::TByteCursor;

constexpr int32_t HeaderSize = 128;
constexpr uint8_t Manufacturer = 0x0A;
// The trailing palette: a marker byte and 256 RGB triples.
constexpr uint8_t PaletteMarker = 0x0C;
constexpr int32_t TrailingPaletteSize = 1 + 768;

// The 16 colours of the EGA's default palette, for version-3 files that
// carry none.
// clang-format off
const uint8_t EgaDefault[16][3] = {
  {0, 0, 0}, {0, 0, 170}, {0, 170, 0}, {0, 170, 170}, {170, 0, 0}, {170, 0, 170},
  {170, 85, 0}, {170, 170, 170}, {85, 85, 85}, {85, 85, 255}, {85, 255, 85}, {85, 255, 255},
  {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
// clang-format on

struct THeader {
  uint8_t Manufacturer = 0, Version = 0, Encoding = 0, BitsPerPixel = 0;
  uint16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  uint8_t Palette[48] = {};
  uint8_t Planes = 0;
  uint16_t BytesPerLine = 0;

  void Parse(const uint8_t* b) {
    auto w = [b](int i) { return static_cast<uint16_t>(b[i] | (b[i + 1] << 8)); };
    Manufacturer = b[0];
    Version = b[1];
    Encoding = b[2];
    BitsPerPixel = b[3];
    XMin = w(4);
    YMin = w(6);
    XMax = w(8);
    YMax = w(10);
    std::memcpy(Palette, b + 16, sizeof Palette);
    Planes = b[65];
    BytesPerLine = w(66);
  }
};

bool IsKnownLayout(uint8_t bpp, uint8_t planes) {
  if (bpp == 8) return planes == 1 || planes == 3 || planes == 4;
  return (bpp == 1 || bpp == 2 || bpp == 4) && planes >= 1 && planes <= 4 && bpp * planes <= 8;
}

bool IsPlausible(const THeader& h) {
  return h.Manufacturer == Manufacturer && h.Version <= 5 && h.Version != 1 && h.Encoding <= 1 &&
         IsKnownLayout(h.BitsPerPixel, h.Planes) && h.XMax >= h.XMin && h.YMax >= h.YMin;
}

// Decodes count bytes of line data; a stream that ends early is an error.
void DecodeLines(TByteCursor& in, bool rle, uint8_t* dst, int64_t count) {
  if (!rle) {
    std::memcpy(dst, in.Take(count, "image data"), static_cast<size_t>(count));
    return;
  }
  int64_t done = 0;
  while (done < count) {
    uint8_t b = in.U8("image data");
    int64_t run = 1;
    if ((b & 0xC0) == 0xC0) {
      run = b & 0x3F;
      b = in.U8("image data");
    }
    // A run past the last line only pads it.
    run = std::min(run, count - done);
    std::memset(dst + done, b, static_cast<size_t>(run));
    done += run;
  }
}

}  // namespace

void TPCXFileFormat::InitFormat() {
  FName = "ZSoft Paintbrush Image";
  FFeatures = {ffLoad};
  SetMasks("*.pcx");
}

bool TPCXFileFormat::TestFormat(TSource& source) {
  const std::vector<uint8_t> head = codec_bytes::Peek(source, HeaderSize);
  if (head.size() != static_cast<size_t>(HeaderSize)) return false;
  THeader h;
  h.Parse(head.data());
  return IsPlausible(h);
}

bool TPCXFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool, TMetadata&) {
  const std::vector<uint8_t> data = codec_bytes::ReadRest(source);
  TByteCursor in(data);
  THeader h;
  h.Parse(in.Take(HeaderSize, "file header"));
  if (!IsPlausible(h))
    RaiseImageError(
        "Unsupported header: version %d, encoding %d, %d bits in %d planes.",
        {int64_t{h.Version}, int64_t{h.Encoding}, int64_t{h.BitsPerPixel}, int64_t{h.Planes}});
  const int32_t width = h.XMax - h.XMin + 1, height = h.YMax - h.YMin + 1;
  const int32_t bpp = h.BitsPerPixel, planes = h.Planes;
  const int64_t needed = (int64_t{width} * bpp + 7) / 8;
  if (h.BytesPerLine < needed)
    RaiseImageError("%d bytes per line cannot hold %d pixels of %d bits.",
                    {int64_t{h.BytesPerLine}, int64_t{width}, int64_t{bpp}});
  const bool direct = bpp == 8 && planes > 1;
  const TImageFormat format = direct ? (planes == 4 ? fmtA8R8G8B8 : fmtR8G8B8) : fmtIndex8;
  codec_bytes::CheckImageSize(format, width, height);
  const int64_t lineBytes = int64_t{h.BytesPerLine} * planes;
  const int64_t total = lineBytes * height;
  // At least one byte per 63 decoded ones must be there before allocating.
  const int64_t least = h.Encoding ? (total + 62) / 63 : total;
  if (least > in.Left())
    RaiseImageError("Image data is truncated: %d bytes present, at least %d needed.",
                    {in.Left(), least});

  images.clear();
  images.resize(1);
  TImageData& image = images[0];
  codec_bytes::NewImageOrRaise(width, height, format, image);
  std::vector<uint8_t> lines(static_cast<size_t>(total));
  DecodeLines(in, h.Encoding == 1, lines.data(), total);

  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* line = lines.data() + y * lineBytes;
    if (direct) {
      // Planes are R, G, B (and alpha); ours are B, G, R, A.
      static const int32_t Slot[4] = {2, 1, 0, 3};
      uint8_t* row = image.Bits() + int64_t{y} * width * planes;
      for (int32_t p = 0; p < planes; ++p)
        for (int32_t x = 0; x < width; ++x)
          row[int64_t{x} * planes + Slot[p]] = line[p * h.BytesPerLine + x];
      continue;
    }
    // Each plane gives the next bpp bits of the index, plane 0 the lowest.
    uint8_t* row = image.Bits() + int64_t{y} * width;
    const int32_t perByte = 8 / bpp, mask = (1 << bpp) - 1;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t index = 0;
      for (int32_t p = 0; p < planes; ++p) {
        const uint8_t byte = line[p * h.BytesPerLine + x / perByte];
        const int32_t shift = 8 - bpp * (x % perByte + 1);
        index |= ((byte >> shift) & mask) << (p * bpp);
      }
      row[x] = static_cast<uint8_t>(index);
    }
  }

  if (!direct) {
    const int32_t bits = bpp * planes;
    TColor32Rec* pal = image.Palette();
    for (int32_t i = 0; i < 256; ++i) pal[i] = TColor32Rec{{0, 0, 0, 255}};
    auto set = [pal](int32_t i, uint8_t r, uint8_t g, uint8_t b) {
      pal[i].R = r;
      pal[i].G = g;
      pal[i].B = b;
    };
    const int64_t size = static_cast<int64_t>(data.size());
    const bool trailing = size >= HeaderSize + TrailingPaletteSize &&
                          data[size - TrailingPaletteSize] == PaletteMarker;
    if (bits == 1) {
      // Monochrome is black and white whatever the header holds.
      set(1, 255, 255, 255);
    } else if (bits == 8 && trailing) {
      const uint8_t* p = data.data() + size - 768;
      for (int32_t i = 0; i < 256; ++i) set(i, p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
    } else if (bits == 8) {
      // No palette at the end: a grey ramp.
      for (int32_t i = 0; i < 256; ++i) set(i, i, i, i);
    } else if (h.Version == 3) {
      for (int32_t i = 0; i < 16; ++i) set(i, EgaDefault[i][0], EgaDefault[i][1], EgaDefault[i][2]);
    } else {
      for (int32_t i = 0; i < 16; ++i)
        set(i, h.Palette[i * 3], h.Palette[i * 3 + 1], h.Palette[i * 3 + 2]);
    }
  }
  return true;
}

void RegisterPCXFileFormat() {
  RegisterFileFormatClass<TPCXFileFormat>();
}

}  // namespace imaging
