// TIFF encoding through libtiff: one page per image, 1-bit pages as CCITT
// Group 4, other pages with the lossless compression of the options and the
// predictor that suits them (horizontal differencing for integer samples,
// the floating-point predictor for floats, none for palette indices).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/codecs/tiff/TiffFileFormat.h"
#include "imaging/codecs/tiff/TiffLib.h"
#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

// PNG and BMP store pixels per metre: 300 dpi arrives as 299.9994. Within
// 0.01 of a whole number of dots per inch, the whole number was meant.
double WholeDpi(double dpi) {
  // std::round sends 299.9994 to 300, and the gap of 0.0006 is within 0.01, so 300 is returned;
  // 72.5 rounds to 73, but its gap of 0.5 is too wide, so 72.5 is kept.
  const double whole = std::round(dpi);
  return std::fabs(dpi - whole) <= 0.01 ? whole : dpi;
}

using namespace tiff;

// Past this many pixel bytes a classic TIFF's 32-bit offsets could run out;
// such files are written as BigTIFF.
constexpr int64_t ClassicTiffLimit = int64_t{3} << 30;

// The tag values one pixel format is written with. Spp counts the alpha sample, and Bps is the
// width of each sample, so Bps / 8 * Spp bytes make a pixel for every format except fmtBinary.
struct TLayout {
  uint16_t Photometric, Spp, Bps, SampleFormat;
  bool Alpha;
  bool SwapRedBlue;  // our pixels hold B, G, R; TIFF wants R, G, B
};

// Only the formats listed here can be written, and any other format raises. ConvertForSaving and
// MakeCompatible are expected to bring pages to one of them first.
TLayout LayoutOf(TImageFormat format) {
  switch (format) {
    // 1-bit pages are written as min-is-white, so PrepareRows inverts every byte and
    // WriteDirectory gives them Group 4.
    case fmtBinary:
      return {PHOTOMETRIC_MINISWHITE, 1, 1, SAMPLEFORMAT_UINT, false, false};
    case fmtGray8:
      return {PHOTOMETRIC_MINISBLACK, 1, 8, SAMPLEFORMAT_UINT, false, false};
    case fmtA8Gray8:
      return {PHOTOMETRIC_MINISBLACK, 2, 8, SAMPLEFORMAT_UINT, true, false};
    case fmtGray16:
      return {PHOTOMETRIC_MINISBLACK, 1, 16, SAMPLEFORMAT_UINT, false, false};
    case fmtA16Gray16:
      return {PHOTOMETRIC_MINISBLACK, 2, 16, SAMPLEFORMAT_UINT, true, false};
    case fmtIndex8:
      return {PHOTOMETRIC_PALETTE, 1, 8, SAMPLEFORMAT_UINT, false, false};
    case fmtR8G8B8:
      return {PHOTOMETRIC_RGB, 3, 8, SAMPLEFORMAT_UINT, false, true};
    case fmtA8R8G8B8:
      return {PHOTOMETRIC_RGB, 4, 8, SAMPLEFORMAT_UINT, true, true};
    case fmtR16G16B16:
      return {PHOTOMETRIC_RGB, 3, 16, SAMPLEFORMAT_UINT, false, true};
    // A format ending in R holds red first in memory (matching the reader's order {0, 1, 2} for
    // 16-bit RGB), so it needs no swap. One ending in B holds blue first and is swapped.
    case fmtB16G16R16:
      return {PHOTOMETRIC_RGB, 3, 16, SAMPLEFORMAT_UINT, false, false};
    case fmtA16R16G16B16:
      return {PHOTOMETRIC_RGB, 4, 16, SAMPLEFORMAT_UINT, true, true};
    case fmtA16B16G16R16:
      return {PHOTOMETRIC_RGB, 4, 16, SAMPLEFORMAT_UINT, true, false};
    case fmtR32F:
      return {PHOTOMETRIC_MINISBLACK, 1, 32, SAMPLEFORMAT_IEEEFP, false, false};
    case fmtR32G32B32F:
      return {PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP, false, true};
    case fmtB32G32R32F:
      return {PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP, false, false};
    case fmtA32R32G32B32F:
      return {PHOTOMETRIC_RGB, 4, 32, SAMPLEFORMAT_IEEEFP, true, true};
    case fmtA32B32G32R32F:
      return {PHOTOMETRIC_RGB, 4, 32, SAMPLEFORMAT_IEEEFP, true, false};
    default:
      RaiseImageError("Pixel format %s cannot be written as TIFF.", {PixelFormatName(format)});
  }
}

// TIFFSetField takes its values through varargs, so each call site passes the exact type libtiff
// reads for that tag (uint16_t{}, uint32_t, int, double). A refused tag raises with the client's
// last libtiff error.
void Set(TIFF* tif, const TClientData& client, uint32_t tag, auto... values) {
  if (!TIFFSetField(tif, tag, values...))
    RaiseTiffError(client, FormatMessage("Cannot set TIFF tag %d.", {int64_t{tag}}));
}

// Copies rows into the strip buffer in the file's sample order.
void PrepareRows(const TImageData& image, const TLayout& l, int64_t firstRow, int64_t rows,
                 int64_t rowBytes, uint8_t* out) {
  // Image rows lie rowBytes apart with no gap, so rows firstRow to firstRow + rows - 1 are one
  // block. They are copied first and then changed in the strip buffer, leaving the image
  // untouched.
  std::memcpy(out, image.Bits() + firstRow * rowBytes, static_cast<size_t>(rows * rowBytes));
  const int64_t bytes = rows * rowBytes;
  if (l.Photometric == PHOTOMETRIC_MINISWHITE) {
    for (int64_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  } else if (l.SwapRedBlue) {
    // Sample 0 and sample 2 of each pixel trade places. For 16-bit RGBA, e = 2 and pixel = 8, so
    // bytes 0-1 swap with bytes 4-5. t holds up to one 32-bit sample.
    const int64_t e = l.Bps / 8, pixel = e * l.Spp;
    uint8_t t[4];
    for (int64_t i = 0; i < bytes; i += pixel) {
      std::memcpy(t, out + i, e);
      std::memcpy(out + i, out + i + 2 * e, e);
      std::memcpy(out + i + 2 * e, t, e);
    }
  }
}

}  // namespace

// Maps any format to the nearest one LayoutOf accepts. Float data goes to 32-bit float, grey goes
// to 8- or 16-bit grey, and the rest goes to 8- or 16-bit BGR, each with alpha when the source has
// it. Example: a 6-byte, 3-channel format gives 2 bytes per channel, so it is wide and becomes
// fmtB16G16R16.
void TTiffLibFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) {
  const bool alpha = info.HasAlphaChannel;
  const bool wide = !info.IsSpecial && !info.UsePixelFormat && info.ChannelCount > 0 &&
                    info.BytesPerPixel / info.ChannelCount > 1;
  TImageFormat target;
  if (info.IsFloatingPoint)
    target = info.ChannelCount == 1 ? fmtR32F : alpha ? fmtA32B32G32R32F : fmtB32G32R32F;
  else if (info.HasGrayChannel)
    target = wide ? (alpha ? fmtA16Gray16 : fmtGray16) : (alpha ? fmtA8Gray8 : fmtGray8);
  else if (wide)
    target = alpha ? fmtA16B16G16R16 : fmtB16G16R16;
  else
    target = alpha ? fmtA8R8G8B8 : fmtR8G8B8;
  ConvertImageFormat(image, target);
}

namespace {

// Writes image as directory index of pageCount.
void WriteDirectory(TIFF* tif, const TClientData& client, const TImageData& image, int32_t i,
                    int32_t pageCount, const TTiffCoding& coding, const TMetadata& facts) {
  const TLayout l = LayoutOf(image.Format);

  Set(tif, client, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.Width));
  Set(tif, client, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.Height));
  Set(tif, client, TIFFTAG_SAMPLESPERPIXEL, l.Spp);
  Set(tif, client, TIFFTAG_BITSPERSAMPLE, l.Bps);
  Set(tif, client, TIFFTAG_SAMPLEFORMAT, l.SampleFormat);
  Set(tif, client, TIFFTAG_PHOTOMETRIC, l.Photometric);
  Set(tif, client, TIFFTAG_PLANARCONFIG, uint16_t{PLANARCONFIG_CONTIG});
  Set(tif, client, TIFFTAG_ORIENTATION, uint16_t{ORIENTATION_TOPLEFT});
  if (l.Alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    Set(tif, client, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &extra);
  }
  // Bilevel pages take Group 4 whatever the options say, and they get no predictor.
  if (l.Photometric == PHOTOMETRIC_MINISWHITE) {
    Set(tif, client, TIFFTAG_COMPRESSION, uint16_t{COMPRESSION_CCITTFAX4});
  } else if (coding.Compression != tcNone) {
    Set(tif, client, TIFFTAG_COMPRESSION,
        uint16_t(coding.Compression == tcLzw ? COMPRESSION_LZW : COMPRESSION_ADOBE_DEFLATE));
    if (coding.Compression == tcDeflate)
      Set(tif, client, TIFFTAG_ZIPQUALITY, int{coding.DeflateLevel});
    // The predictor is set only together with a compression. Palette indices are not amounts, so
    // differencing them gains nothing.
    if (l.Photometric != PHOTOMETRIC_PALETTE)
      Set(tif, client, TIFFTAG_PREDICTOR,
          uint16_t(l.SampleFormat == SAMPLEFORMAT_IEEEFP ? PREDICTOR_FLOATINGPOINT
                                                         : PREDICTOR_HORIZONTAL));
  }
  // The map always has 256 entries, as Bps is 8 for fmtIndex8. Multiplying by 257 sends 255 to
  // 65535 and 0 to 0.
  if (l.Photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> r(256), g(256), b(256);
    for (int32_t c = 0; c < 256; ++c) {
      // 8-bit colours spread over the 16-bit range (x * 257).
      r[c] = static_cast<uint16_t>(image.Palette()[c].R * 257);
      g[c] = static_cast<uint16_t>(image.Palette()[c].G * 257);
      b[c] = static_cast<uint16_t>(image.Palette()[c].B * 257);
    }
    Set(tif, client, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  double xSize = 0, ySize = 0;
  if (facts.GetPhysicalPixelSize(ruDpi, xSize, ySize, true, i) && xSize > 0 && ySize > 0) {
    Set(tif, client, TIFFTAG_XRESOLUTION, static_cast<double>(static_cast<float>(WholeDpi(xSize))));
    Set(tif, client, TIFFTAG_YRESOLUTION, static_cast<double>(static_cast<float>(WholeDpi(ySize))));
    Set(tif, client, TIFFTAG_RESOLUTIONUNIT, uint16_t{RESUNIT_INCH});
  }
  // Page tags go only into files with several pages. PAGENUMBER holds the zero-based index and the
  // total.
  if (pageCount > 1) {
    Set(tif, client, TIFFTAG_SUBFILETYPE, uint32_t{FILETYPE_PAGE});
    Set(tif, client, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i),
        static_cast<uint16_t>(pageCount));
  }
  // libtiff derives the strip height from the scanline size, so this must come after the width,
  // sample and bit tags above.
  const uint32_t rps = TIFFDefaultStripSize(tif, 0);
  Set(tif, client, TIFFTAG_ROWSPERSTRIP, rps);

  const int64_t rowBytes = PixelDataSize(image.Format, image.Width, 1);
  // One buffer sized for a full strip is reused. The last strip may have fewer rows, and it is
  // written with only rows * rowBytes bytes.
  std::vector<uint8_t> strip(static_cast<size_t>(rowBytes * std::min<int64_t>(rps, image.Height)));
  for (int64_t row = 0, s = 0; row < image.Height; row += rps, ++s) {
    const int64_t rows = std::min<int64_t>(rps, image.Height - row);
    PrepareRows(image, l, row, rows, rowBytes, strip.data());
    if (TIFFWriteEncodedStrip(tif, static_cast<uint32_t>(s), strip.data(),
                              static_cast<tmsize_t>(rows * rowBytes)) < 0)
      RaiseTiffError(client, FormatMessage("Cannot write strip %d.", {s}));
  }
  // Closes this page's directory, so that the next WriteDirectory call starts a new one.
  if (!TIFFWriteDirectory(tif)) RaiseTiffError(client, "Cannot write the TIFF directory.");
}

// A directory per page as it comes, into a temporary file beside the name.
// Whether the file is a BigTIFF is settled at the first page, from its size
// times the pages to come (a whole save sums the pages it has).
class TTiffPageWriter final : public TPageWriter {
 public:
  TTiffPageWriter(TTiffLibFileFormat& format, const std::string& fileName, int32_t pageCount,
                  const TTiffCoding& coding)
      : FFormat(format), FTarget(fileName), FPageCount(pageCount), FCoding(coding) {
    FClient.Target = &FTarget;
  }
  // Annotate never returns. Every failure leaves through it, carrying the file name.
  void WritePage(const TImageData& page, const TMetadata& facts, int32_t index) override {
    try {
      TImageData converted;
      const TImageData* image = FFormat.MakeCompatible(page, converted);
      if (!IsImageValid(page) || !image)
        RaiseImageError("Page %d cannot be written as TIFF.", {int64_t{index} + 1});
      // The file is opened at the first page. If that page is 1 GiB and four pages are to come, 4
      // GiB exceeds ClassicTiffLimit and the file becomes a BigTIFF. Pages written later are not
      // counted again.
      if (!FFile)
        FFile =
            OpenTiff(FClient, image->Size * int64_t{FPageCount} > ClassicTiffLimit ? "w8" : "w");
      WriteDirectory(FFile.get(), FClient, *image, index, FPageCount, FCoding, facts);
    } catch (...) {
      Annotate();
    }
  }
  // Closing the handle lets libtiff finish the file before Commit. The target is committed only
  // once the data is complete, and never when no page came.
  void Finish() override {
    try {
      if (!FFile) RaiseImageError("No page was written.");
      FFile.reset();
      FTarget.Commit();
    } catch (...) {
      Annotate();
    }
  }

 private:
  [[noreturn]] void Annotate() {
    AnnotateException("Error while saving images to file \"%s\" (file format: %s).",
                      {FTarget.FileName(), std::string("tif")});
  }
  TTiffLibFileFormat& FFormat;
  TFileTarget FTarget;
  TClientData FClient;
  TTiffPtr FFile;
  int32_t FPageCount;
  TTiffCoding FCoding;
};

}  // namespace

bool TTiffLibFileFormat::WriteImages(TTarget& target, const TWriteList& images,
                                     const TWriteOptions& options, const TMetadata& facts) {
  const TTiffCoding coding = CodingOf(options);
  TClientData client;
  client.Target = &target;
  // Sums the pixel bytes of all pages to choose between classic TIFF and BigTIFF before anything
  // is written.
  int64_t total = 0;
  for (int32_t i = 0; i < int32_t(images.size()); ++i) total += images[size_t(i)]->Size;
  TTiffPtr file = OpenTiff(client, total > ClassicTiffLimit ? "w8" : "w");
  const int32_t pageCount = int32_t(images.size());
  for (int32_t i = 0; i < pageCount; ++i)
    WriteDirectory(file.get(), client, *images[size_t(i)], i, pageCount, coding, facts);
  // Resetting closes the handle and writes the last directory links, which must happen before the
  // seek below.
  file.reset();
  // libtiff ends by patching the header; the caller measures a memory save
  // by where the handle stands, so it must stand at the end of the data.
  target.Seek(client.Base + client.WrittenEnd, smFromBeginning);
  return true;
}

std::unique_ptr<TPageWriter> TTiffLibFileFormat::CreatePageWriter(const std::string& fileName,
                                                                  int32_t pageCount,
                                                                  const TWriteOptions& options) {
  // The format's own settings are checked before any file is touched.
  CheckOptionsValidity();
  return std::make_unique<TTiffPageWriter>(*this, fileName, pageCount, CodingOf(options));
}

TTiffCoding TTiffLibFileFormat::CodingOf(const TWriteOptions& options) const {
  TTiffCoding coding;
  // An unknown compression value falls back to Deflate rather than failing.
  coding.Compression = options.Get(TiffCompressionOption, FCompression);
  if (coding.Compression < tcNone || coding.Compression > tcDeflate) coding.Compression = tcDeflate;
  coding.DeflateLevel = options.Get(TiffDeflateLevelOption, FDeflateLevel);
  // A level outside 1 to 9 (0, for example) falls back to TiffDefaultDeflateLevel.
  if (coding.DeflateLevel < 1 || coding.DeflateLevel > 9)
    coding.DeflateLevel = TiffDefaultDeflateLevel;
  return coding;
}

}  // namespace imaging
