// Encoding a page image for PDF: JPEG through the registry's JPEG codec
// (quality as the run set it), Group 4 through libtiff's fax encoder into
// memory, Flate through zlib.
#include "document/PageCoding.h"

#include <tiffio.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/Conversion.h"
#include "imaging/core/Errors.h"
#include "imaging/files/Registry.h"
#include "imaging/io/IO.h"
#include "imaging/pdf/PdfBasics.h"

namespace document {

namespace {

using namespace imaging;

// A growable TIFF in memory for libtiff.
struct TMemoryTiff {
  // The bytes of the TIFF file libtiff builds; Position can sit past the end after a seek.
  std::vector<uint8_t> Data;
  uint64_t Position = 0;
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<TMemoryTiff*>(h);
  // A read at or beyond the end copies 0 bytes.
  const uint64_t left = m->Position < m->Data.size() ? m->Data.size() - m->Position : 0;
  const uint64_t n = std::min<uint64_t>(left, static_cast<uint64_t>(size));
  std::memcpy(buf, m->Data.data() + m->Position, n);
  m->Position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<TMemoryTiff*>(h);
  // Writing past the end zero-fills the gap, so a seek followed by a write behaves as it would on
  // a disk file.
  if (m->Position + size > m->Data.size()) m->Data.resize(m->Position + size);
  std::memcpy(m->Data.data() + m->Position, buf, static_cast<size_t>(size));
  m->Position += size;
  return size;
}

toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<TMemoryTiff*>(h);
  // SEEK_SET, and any other whence, counts from 0.
  const uint64_t base = whence == SEEK_CUR ? m->Position : whence == SEEK_END ? m->Data.size() : 0;
  m->Position = base + offset;
  return m->Position;
}

// Nothing to free: the buffer belongs to the TMemoryTiff on EncodeGroup4's stack, which outlives
// the handle.
int TiffClose(thandle_t) {
  return 0;
}

toff_t TiffSize(thandle_t h) {
  return static_cast<TMemoryTiff*>(h)->Data.size();
}

// fmtBinary (1 white) as a Group 4 stream of one strip.
std::string EncodeGroup4(const TImageData& image) {
  TMemoryTiff memory;
  TIFF* tif = TIFFClientOpen("page", "w", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose,
                             TiffSize, nullptr, nullptr);
  if (!tif) RaiseImageError("libtiff cannot start a Group 4 encoder.");
  // Rows are read as packed at this stride; for example, a width of 1700 gives 213 bytes per row.
  const int64_t rowBytes = (int64_t{image.Width} + 7) / 8;
  // The fax encoder codes 0 as white; fmtBinary has 1 for white.
  std::vector<uint8_t> bits(image.Bits(), image.Bits() + rowBytes * image.Height);
  for (uint8_t& b : bits) b = static_cast<uint8_t>(~b);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.Width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.Height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{1});
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t{PHOTOMETRIC_MINISWHITE});
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t{COMPRESSION_CCITTFAX4});
  // The whole page goes in one strip, so entry 0 of the strip offsets and byte counts is the
  // entire Group 4 stream.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(image.Height));
  const bool ok =
      TIFFWriteEncodedStrip(tif, 0, bits.data(), static_cast<tmsize_t>(bits.size())) >= 0 &&
      TIFFWriteDirectory(tif);
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  // The directory is read back to learn where libtiff placed the strip inside the memory file.
  const bool found = ok && TIFFSetDirectory(tif, 0) &&
                     TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
                     TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
  std::string data;
  // The bytes are copied before TIFFClose, because offsets and counts point into libtiff's own
  // storage.
  if (found && offsets[0] + counts[0] <= memory.Data.size())
    data.assign(reinterpret_cast<const char*>(memory.Data.data() + offsets[0]), counts[0]);
  TIFFClose(tif);
  // An empty result stands for any failed step: encoding, writing the directory, reading back the
  // tags or the bounds check.
  if (data.empty())
    RaiseImageError("Group 4 coding of a %d x %d page failed.",
                    {int64_t{image.Width}, int64_t{image.Height}});
  return data;
}

std::string Deflate(const uint8_t* data, size_t size) {
  // compressBound is the worst-case size, so one compress2 call always fits. capacity then holds
  // the real length, and the string is cut to it.
  uLongf capacity = compressBound(static_cast<uLong>(size));
  std::string out(capacity, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &capacity, data, static_cast<uLong>(size),
                6) != Z_OK)
    RaiseImageError("Flate coding of a page failed.");
  out.resize(capacity);
  return out;
}

std::string EncodeJpeg(const TImageData& image, const TWriteOptions& options) {
  // The encoder is found in the registry by extension; a missing codec and a failed save both
  // raise.
  TImageFileFormat* jpeg = FindFormatByExtension("jpg");
  TBufferTarget coded;
  if (!jpeg || !jpeg->SaveToTarget(coded, image, options))
    RaiseImageError("JPEG coding of a page failed.");
  const std::vector<uint8_t>& bytes = coded.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// A private copy in format.
TImageData Converted(const TImageData& image, TImageFormat format) {
  TImageData copy;
  if (!CopyImageData(image, copy) || !ConvertImageFormat(copy, format))
    RaiseImageError("Cannot convert a page to %s.", {PixelFormatName(format)});
  return copy;
}

}  // namespace

TCodedImage EncodePageImage(const TImageData& image, bool jpeg, const TWriteOptions& options) {
  TCodedImage coded;
  // A binary page always becomes Group 4, even when jpeg is asked for.
  if (image.Format == fmtBinary) {
    coded.Data = EncodeGroup4(image);
    coded.Filter = pdf::FilterCcitt;
    coded.ColorSpace = pdf::SpaceGray;
    coded.BitsPerComponent = 1;
    return coded;
  }
  const TImageFormatInfo* info = GetFormatInfo(image.Format);
  // A format with no info counts as colour.
  const bool gray = info && info->HasGrayChannel;
  // Palette pages under Flate keep their raw indices plus 256 RGB palette entries (768 bytes).
  // With jpeg they are converted below instead.
  if (image.Format == fmtIndex8 && !jpeg) {
    coded.Filter = pdf::FilterFlate;
    coded.Data = Deflate(image.Bits(), static_cast<size_t>(image.Size));
    for (int32_t i = 0; i < 256; ++i) {
      const TColor32Rec& c = image.Palette()[i];
      coded.Palette += static_cast<char>(c.R);
      coded.Palette += static_cast<char>(c.G);
      coded.Palette += static_cast<char>(c.B);
    }
    return coded;
  }
  const TImageFormat target = gray ? fmtGray8 : fmtR8G8B8;
  coded.ColorSpace = gray ? pdf::SpaceGray : pdf::SpaceRgb;
  // A copy only where the pixels must change: another format, or colour
  // rows for Flate (fmtR8G8B8 keeps blue first; PDF wants red first).
  const bool copy = image.Format != target || (!jpeg && !gray);
  TImageData plain = copy ? Converted(image, target) : TImageData{};
  // pixels refers either to the private copy or straight to the caller's image, so the caller's
  // image is never changed.
  const TImageData& pixels = copy ? plain : image;
  if (jpeg) {
    coded.Data = EncodeJpeg(pixels, options);
    coded.Filter = pdf::FilterDct;
    return coded;
  }
  // Swaps bytes 0 and 2 of every triple in place. plain always holds a copy here, since colour
  // under Flate always takes one.
  if (!gray)
    for (int64_t i = 0; i + 2 < plain.Size; i += 3) std::swap(plain.Bits()[i], plain.Bits()[i + 2]);
  coded.Data = Deflate(pixels.Bits(), static_cast<size_t>(pixels.Size));
  coded.Filter = pdf::FilterFlate;
  return coded;
}

}  // namespace document
