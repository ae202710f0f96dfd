// TIFF decoding. Pages whose samples map onto one of our pixel formats are
// decoded strip by strip or tile by tile (1-bit as fmtBinary, 2/4/8-bit
// grey as fmtGray8, 16-bit grey and RGB, palette as fmtIndex8, float grey
// and RGB); everything else goes through libtiff's RGBA interface. Declared
// strip and tile extents are checked against the file before anything is
// allocated.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/codecs/tiff/TiffFileFormat.h"
#include "imaging/codecs/tiff/TiffPages.h"

namespace imaging {

namespace {

using namespace tiff;

struct TPage {
  uint32_t Width = 0, Height = 0;
  uint16_t Spp = 1, Bps = 1, SampleFormat = SAMPLEFORMAT_UINT, Photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t Planar = PLANARCONFIG_CONTIG, Orientation = ORIENTATION_TOPLEFT;
  uint16_t Compression = COMPRESSION_NONE;
  bool Alpha = false, AssocAlpha = false, Tiled = false;
};

TPage ReadPageInfo(TIFF* tif) {
  TPage p;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.Width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.Height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.Spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.Bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.SampleFormat);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.Photometric))
    p.Photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.Planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p.Orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.Compression);
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  const bool hasExtra =
      TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra;
  if (hasExtra) {
    p.AssocAlpha = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    p.Alpha = p.AssocAlpha || extra[0] == EXTRASAMPLE_UNASSALPHA;
  }
  // A fourth RGB sample that is unspecified or undeclared is taken as
  // premultiplied alpha, as libtiff's own RGBA reading does.
  if (p.Photometric == PHOTOMETRIC_RGB && p.Spp >= 4 &&
      (!hasExtra || extra[0] == EXTRASAMPLE_UNSPECIFIED))
    p.Alpha = p.AssocAlpha = true;
  p.Tiled = TIFFIsTiled(tif) != 0;
  return p;
}

// How a page's samples land in our image: the target format, the file
// samples it takes (colour, then alpha) and where each goes in the pixel.
struct TPixelTarget {
  TImageFormat Format = fmtUnknown;
  int32_t Channels = 0;     // samples taken from the file per pixel
  int32_t Order[4] = {};    // pixel position of each taken sample
  int32_t SampleBytes = 1;  // in memory
};

TPixelTarget Target(TImageFormat format, int32_t channels, std::initializer_list<int32_t> order,
                    int32_t sampleBytes) {
  TPixelTarget t;
  t.Format = format;
  t.Channels = channels;
  std::copy(order.begin(), order.end(), t.Order);
  t.SampleBytes = sampleBytes;
  return t;
}

// The native target of a page, or fmtUnknown when the RGBA interface must
// decode it.
TPixelTarget ChooseTarget(const TPage& p) {
  const bool grey =
      p.Photometric == PHOTOMETRIC_MINISBLACK || p.Photometric == PHOTOMETRIC_MINISWHITE;
  const bool integer = p.SampleFormat == SAMPLEFORMAT_UINT || p.SampleFormat == SAMPLEFORMAT_VOID;
  const bool ieee = p.SampleFormat == SAMPLEFORMAT_IEEEFP;
  const int32_t colour = p.Photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (p.Spp < colour || p.Compression == COMPRESSION_OJPEG) return {};
  const bool alpha = p.Alpha && p.Spp > colour;
  if (grey) {
    if (integer && p.Bps == 1 && p.Spp == 1) return Target(fmtBinary, 1, {0}, 1);
    if (integer && p.Bps <= 8 && (8 % p.Bps) == 0)
      return alpha ? Target(fmtA8Gray8, 2, {0, 1}, 1) : Target(fmtGray8, 1, {0}, 1);
    if (integer && p.Bps == 16)
      return alpha ? Target(fmtA16Gray16, 2, {0, 1}, 2) : Target(fmtGray16, 1, {0}, 2);
    if (ieee && p.Bps == 16) return Target(fmtR16F, 1, {0}, 2);
    if (ieee && (p.Bps == 32 || p.Bps == 64)) return Target(fmtR32F, 1, {0}, 4);
    return {};
  }
  if (p.Photometric == PHOTOMETRIC_RGB) {
    if (integer && p.Bps == 8)
      return alpha ? Target(fmtA8R8G8B8, 4, {2, 1, 0, 3}, 1) : Target(fmtR8G8B8, 3, {2, 1, 0}, 1);
    if (integer && p.Bps == 16)
      return alpha ? Target(fmtA16B16G16R16, 4, {0, 1, 2, 3}, 2)
                   : Target(fmtB16G16R16, 3, {0, 1, 2}, 2);
    if (ieee && p.Bps == 16) return Target(fmtA16B16G16R16F, alpha ? 4 : 3, {0, 1, 2, 3}, 2);
    if (ieee && (p.Bps == 32 || p.Bps == 64))
      return alpha ? Target(fmtA32B32G32R32F, 4, {0, 1, 2, 3}, 4)
                   : Target(fmtB32G32R32F, 3, {0, 1, 2}, 4);
    return {};
  }
  if (p.Photometric == PHOTOMETRIC_PALETTE && integer && p.Spp == 1 && p.Bps <= 8 &&
      (8 % p.Bps) == 0)
    return Target(fmtIndex8, 1, {0}, 1);
  return {};
}

// Decoded bytes per stored byte beyond which a page is refused, and the
// size below which any page is believed (blank pages compress that well).
constexpr int64_t MaxExpansion = 4096;
constexpr int64_t ExpansionFloor = int64_t{64} << 20;

// Every strip or tile the page declares must lie inside the data.
// rawBytes: what the page decodes to; rgba: decoded as 8-bit RGBA, whatever
// the stored samples are.
void CheckExtents(TIFF* tif, const TClientData& client, const TPage& p, int64_t rawBytes,
                  bool rgba) {
  const int64_t fileSize = ClientSize(client);
  const uint32_t count = p.Tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (count == 0) RaiseImageError("TIFF page has no strips or tiles.");
  int64_t declared = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tif, i);
    const uint64_t size = TIFFGetStrileByteCount(tif, i);
    if (offset > static_cast<uint64_t>(fileSize) || size > static_cast<uint64_t>(fileSize) - offset)
      RaiseImageError("%s %d (%d bytes at offset %d) lies past the end of the data (%d bytes).",
                      {std::string(p.Tiled ? "Tile" : "Strip"), int64_t{i},
                       static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)),
                       static_cast<int64_t>(std::min<uint64_t>(offset, INT64_MAX)), fileSize});
    declared += static_cast<int64_t>(size);
  }
  // Uncompressed data cannot be larger than what the file holds for it.
  if (p.Compression == COMPRESSION_NONE && !rgba && declared < rawBytes)
    RaiseImageError("TIFF page needs %d bytes of samples but declares only %d.",
                    {rawBytes, declared});
  // No compression TIFF uses gets near MaxExpansion (Deflate stays below
  // 1:1033, a blank Group 4 row is one bit for the whole row), so a page
  // that claims more is a few bytes pretending to be a huge image.
  if (rawBytes > ExpansionFloor && rawBytes / MaxExpansion > declared)
    RaiseImageError("TIFF page of %d bytes cannot come from %d bytes of data.",
                    {rawBytes, declared});
}

// Decodes the rows of one sample plane (plane 0 for contiguous data) into
// dst, rowBytes apart.
void DecodePlane(TIFF* tif, TClientData& client, const TPage& p, uint16_t plane, uint8_t* dst,
                 int64_t rowBytes, int64_t bitsPerPixel) {
  const int64_t h = p.Height, w = p.Width;
  if (!p.Tiled) {
    uint32_t rps = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    if (rps == 0 || rps > h) rps = static_cast<uint32_t>(h);
    const int64_t stripsPerPlane = (h + rps - 1) / rps;
    for (int64_t k = 0; k < stripsPerPlane; ++k) {
      const int64_t rows = std::min<int64_t>(rps, h - k * rps);
      const tmsize_t want = static_cast<tmsize_t>(rows * rowBytes);
      const uint32_t strip = static_cast<uint32_t>(plane * stripsPerPlane + k);
      const tmsize_t got = TIFFReadEncodedStrip(tif, strip, dst + k * rps * rowBytes, want);
      // Some decoders report damage and still return data; damage is an error.
      if (got < 0 || !client.LastError.empty())
        RaiseTiffError(client, FormatMessage("Cannot decode strip %d.", {int64_t{strip}}));
      if (got < want)
        RaiseImageError("Strip %d holds %d of %d bytes.", {int64_t{strip}, int64_t{got}, want});
    }
    return;
  }
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
  const int64_t tileRow = TIFFTileRowSize64(tif), tileBytes = TIFFTileSize64(tif);
  if (tw == 0 || th == 0 || (tw * bitsPerPixel) % 8 != 0 || tileRow <= 0 ||
      tileBytes != tileRow * th || tileBytes > MaxImageDataSize)
    RaiseImageError("Unsupported tile layout %d x %d.", {int64_t{tw}, int64_t{th}});
  std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
  for (int64_t ty = 0; ty < h; ty += th)
    for (int64_t tx = 0; tx < w; tx += tw) {
      const uint32_t index =
          TIFFComputeTile(tif, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, plane);
      if (TIFFReadEncodedTile(tif, index, tile.data(), tileBytes) < 0 || !client.LastError.empty())
        RaiseTiffError(client, FormatMessage("Cannot decode tile %d.", {int64_t{index}}));
      const int64_t xByte = tx * bitsPerPixel / 8;
      const int64_t copy = std::min(tileRow, rowBytes - xByte);
      const int64_t rows = std::min<int64_t>(th, h - ty);
      for (int64_t r = 0; r < rows; ++r)
        std::memcpy(dst + (ty + r) * rowBytes + xByte, tile.data() + r * tileRow,
                    static_cast<size_t>(copy));
    }
}

// Sample i of a row of packed samples of bps bits (1 to 16 bits, native order).
uint32_t IntSample(const uint8_t* row, int64_t i, int32_t bps) {
  switch (bps) {
    case 8:
      return row[i];
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + i * 2, 2);
      return v;
    }
    default: {
      const int64_t bit = i * bps;
      return (row[bit >> 3] >> (8 - bps - (bit & 7))) & ((1u << bps) - 1);
    }
  }
}

// Copies samples from the decoded planes into the image, widening short
// samples to 8 bits and narrowing doubles to floats.
void ConvertSamples(const TPage& p, const TPixelTarget& t,
                    const std::vector<std::vector<uint8_t>>& planes, int64_t rowBytes,
                    TImageData& image) {
  const bool contig = p.Planar == PLANARCONFIG_CONTIG;
  const bool ieee = p.SampleFormat == SAMPLEFORMAT_IEEEFP;
  const uint32_t max = p.Bps >= 32 ? 0 : (1u << p.Bps) - 1;
  const bool invert = p.Photometric == PHOTOMETRIC_MINISWHITE && !ieee;
  const int32_t colour = p.Photometric == PHOTOMETRIC_RGB ? 3 : 1;
  const int64_t pixelBytes = GetFormatInfo(t.Format)->BytesPerPixel;
  const bool halfWithoutAlpha = t.Format == fmtA16B16G16R16F && t.Channels == 3;
  for (int64_t y = 0; y < p.Height; ++y) {
    uint8_t* out = image.Bits() + y * p.Width * pixelBytes;
    for (int64_t x = 0; x < p.Width; ++x) {
      uint8_t* pixel = out + x * pixelBytes;
      for (int32_t c = 0; c < t.Channels; ++c) {
        // The alpha sample is the first one after the colour samples.
        const int32_t s = c < colour ? c : colour;
        const uint8_t* row = (contig ? planes[0].data() : planes[s].data()) + y * rowBytes;
        const int64_t i = contig ? x * p.Spp + s : x;
        uint8_t* dst = pixel + t.Order[c] * t.SampleBytes;
        if (ieee && p.Bps == 64) {
          double d;
          std::memcpy(&d, row + i * 8, 8);
          const float f = static_cast<float>(d);
          std::memcpy(dst, &f, 4);
        } else if (ieee) {
          std::memcpy(dst, row + i * (p.Bps / 8), p.Bps / 8);
        } else {
          uint32_t v = IntSample(row, i, p.Bps);
          if (invert && c < colour) v = max - v;
          if (t.Format == fmtIndex8 || t.SampleBytes == 2) {
            if (t.SampleBytes == 2) {
              const uint16_t v16 = static_cast<uint16_t>(v);
              std::memcpy(dst, &v16, 2);
            } else {
              *dst = static_cast<uint8_t>(v);
            }
          } else {
            *dst = static_cast<uint8_t>(p.Bps == 8 ? v : v * 255 / max);
          }
        }
      }
      if (halfWithoutAlpha) {
        const uint16_t one = 0x3C00;  // 1.0 in binary16
        std::memcpy(pixel + 6, &one, 2);
      }
    }
  }
}

void ReadPalette(TIFF* tif, const TPage& p, TImageData& image) {
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
    RaiseImageError("Palette page has no colour map.");
  const int32_t entries = 1 << p.Bps;
  // Some writers store 8-bit values in the 16-bit map.
  bool eightBit = true;
  for (int32_t i = 0; i < entries; ++i)
    eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
  const int shift = eightBit ? 0 : 8;
  for (int32_t i = 0; i < entries; ++i) {
    image.Palette()[i].R = static_cast<uint8_t>(r[i] >> shift);
    image.Palette()[i].G = static_cast<uint8_t>(g[i] >> shift);
    image.Palette()[i].B = static_cast<uint8_t>(b[i] >> shift);
    image.Palette()[i].A = 255;
  }
}

void ReadNativePage(TIFF* tif, TClientData& client, const TPage& p, const TPixelTarget& t,
                    TImageData& image) {
  const bool contig = p.Planar == PLANARCONFIG_CONTIG;
  const int64_t bitsPerPixel = contig ? int64_t{p.Spp} * p.Bps : p.Bps;
  const int64_t rowBytes = (p.Width * bitsPerPixel + 7) / 8;
  const int32_t planesNeeded = contig ? 1 : t.Channels;
  const int64_t rawBytes = rowBytes * p.Height * planesNeeded;
  const int64_t imageBytes =
      PixelDataSize(t.Format, static_cast<int32_t>(p.Width), static_cast<int32_t>(p.Height));
  if (imageBytes <= 0 || imageBytes > MaxImageDataSize || rowBytes * p.Height > MaxImageDataSize)
    RaiseImageError("Image of %d x %d pixels is too large.", {int64_t{p.Width}, int64_t{p.Height}});
  CheckExtents(tif, client, p, rawBytes, false);
  if (contig && static_cast<int64_t>(TIFFScanlineSize64(tif)) != rowBytes)
    RaiseImageError("Unexpected TIFF row size %d.",
                    {static_cast<int64_t>(TIFFScanlineSize64(tif))});

  if (!NewImageData(static_cast<int32_t>(p.Width), static_cast<int32_t>(p.Height), t.Format, image))
    RaiseImageError("Cannot create an image of %d x %d pixels.",
                    {int64_t{p.Width}, int64_t{p.Height}});
  // Rows that already have our layout are decoded in place.
  const bool minIsWhite = p.Photometric == PHOTOMETRIC_MINISWHITE;
  const bool direct = contig && p.Spp == t.Channels && !(minIsWhite && t.Channels > 1) &&
                      (t.Format == fmtBinary || p.Bps == t.SampleBytes * 8) &&
                      !(t.Format == fmtA16B16G16R16F && t.Channels == 3);
  if (direct) {
    DecodePlane(tif, client, p, 0, image.Bits(), rowBytes, bitsPerPixel);
    const bool ieee = p.SampleFormat == SAMPLEFORMAT_IEEEFP;
    if (minIsWhite && !ieee) {
      if (t.SampleBytes == 2) {
        uint16_t* v = reinterpret_cast<uint16_t*>(image.Bits());
        for (int64_t i = 0; i < image.Size / 2; ++i) v[i] = static_cast<uint16_t>(~v[i]);
      } else {
        for (int32_t i = 0; i < image.Size; ++i)
          image.Bits()[i] = static_cast<uint8_t>(~image.Bits()[i]);
      }
      if (t.Format == fmtBinary && (p.Width & 7)) {
        // Keep the bits past the width clear.
        const uint8_t mask = static_cast<uint8_t>(0xFF00u >> (p.Width & 7));
        for (int64_t y = 0; y < p.Height; ++y) image.Bits()[y * rowBytes + rowBytes - 1] &= mask;
      }
    }
    if (t.Format == fmtR8G8B8 || t.Format == fmtA8R8G8B8) {
      const int64_t step = t.Channels, count = int64_t{p.Width} * p.Height;
      for (int64_t i = 0; i < count; ++i)
        std::swap(image.Bits()[i * step], image.Bits()[i * step + 2]);
    }
  } else {
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(planesNeeded));
    for (int32_t s = 0; s < planesNeeded; ++s) {
      planes[s].resize(static_cast<size_t>(rowBytes * p.Height));
      // Planar data: the alpha plane follows the colour planes.
      DecodePlane(tif, client, p, static_cast<uint16_t>(s), planes[s].data(), rowBytes,
                  bitsPerPixel);
    }
    ConvertSamples(p, t, planes, rowBytes, image);
  }
  if (t.Format == fmtIndex8) ReadPalette(tif, p, image);
  if (p.AssocAlpha && (t.Format == fmtA8R8G8B8 || t.Format == fmtA8Gray8))
    UnpremultiplyAlpha(image);
}

void RecordResolution(TIFF* tif, TMetadata& meta, int32_t index) {
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y))
    return;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Without a unit the values are only an aspect ratio.
  if (!(x > 0) || !(y > 0) || (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER)) return;
  meta.SetPhysicalPixelSize(unit == RESUNIT_INCH ? ruDpi : ruDpcm, x, y, false, index);
}

// Decodes the page the handle stands on; its facts go under index.
void ReadCurrentPage(TIFF* tif, TClientData& client, int32_t index, TImageData& image,
                     TMetadata& facts) {
  const TPage p = ReadPageInfo(tif);
  if (p.Width == 0 || p.Height == 0 || p.Width > INT32_MAX || p.Height > INT32_MAX)
    RaiseImageError("Invalid image size %d x %d.", {int64_t{p.Width}, int64_t{p.Height}});
  // Only errors met while decoding this page count against it.
  client.LastError.clear();
  const TPixelTarget target = ChooseTarget(p);
  if (target.Format != fmtUnknown) {
    ReadNativePage(tif, client, p, target, image);
  } else {
    CheckExtents(tif, client, p, int64_t{p.Width} * p.Height * 4, true);
    ReadRgbaPage(tif, client, p.Width, p.Height, image);
  }
  ApplyOrientation(image, p.Orientation);
  RecordResolution(tif, facts, index);
}

// One libtiff handle over the kept source; pages are its directories, counted
// when opened by reading each in turn (as far as a whole load would get) and
// decoded one at a time under a lock, as the handle has one current page.
class TTiffPageReader final : public TPageReader {
 public:
  TTiffPageReader(const TImageFileFormat& format, std::unique_ptr<TSource> source, bool allPages)
      : TPageReader(format, source->FileName()), FSource(std::move(source)) {
    FClient.Source = FSource.get();
    FTif = OpenTiff(FClient, "r");
    if (allPages)
      while (TIFFReadDirectory(FTif.get())) ++FCount;
    FCurrent = FCount - 1;
  }
  int32_t PageCount() const override { return FCount; }

 protected:
  void DecodePage(int32_t index, TImageData& image, TMetadata& facts) override {
    ImagingAssert(index >= 0 && index < FCount, "TTiffPageReader: no such page");
    std::lock_guard<std::mutex> lock(FLock);
    const bool next = index == FCurrent + 1;
    if (index != FCurrent && !(next ? TIFFReadDirectory(FTif.get())
                                    : TIFFSetDirectory(FTif.get(), static_cast<tdir_t>(index))))
      RaiseTiffError(FClient, FormatMessage("Cannot read TIFF page %d.", {int64_t{index} + 1}));
    FCurrent = index;
    ReadCurrentPage(FTif.get(), FClient, index, image, facts);
  }

 private:
  std::unique_ptr<TSource> FSource;
  TClientData FClient;
  TTiffPtr FTif;
  int32_t FCount = 1;
  int32_t FCurrent = 0;
  std::mutex FLock;
};

}  // namespace

bool TTiffLibFileFormat::ReadImages(TSource& source, TDynImageDataArray& images,
                                    bool onlyFirstLevel, TMetadata& facts) {
  TClientData client;
  client.Source = &source;
  TTiffPtr tif = OpenTiff(client, "r");
  TDynImageDataArray pages;
  do {
    pages.emplace_back();
    ReadCurrentPage(tif.get(), client, static_cast<int32_t>(pages.size() - 1), pages.back(), facts);
  } while (!onlyFirstLevel && TIFFReadDirectory(tif.get()));
  images.insert(images.end(), std::make_move_iterator(pages.begin()),
                std::make_move_iterator(pages.end()));
  return true;
}

std::unique_ptr<TPageReader> TTiffLibFileFormat::OpenPages(std::unique_ptr<TSource> source,
                                                           bool allPages) {
  return std::make_unique<TTiffPageReader>(*this, std::move(source), allPages);
}

}  // namespace imaging
