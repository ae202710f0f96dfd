// The JPEG codec: libjpeg decodes into grey, RGB or CMYK rows that become
// fmtGray8, fmtR8G8B8 (blue first) or fmtA8R8G8B8; grey and RGB images are
// written at the codec's quality, baseline unless progressive is asked for.
#include "imaging/codecs/jpeg/JpegFileFormat.h"

#include <cmath>
#include <utility>
#include <vector>

#include "imaging/codecs/InputBounds.h"
#include "imaging/codecs/jpeg/JpegLib.h"
#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

constexpr int32_t DefaultQuality = 90;
// TestFormat reads this many bytes; shorter files are not taken for JPEG.
constexpr int32_t SignatureProbeSize = 10;

// Adobe applications store CMYK inverted; undo that, then take the usual
// subtractive mix: R = 255 - (c + k - c*k/255) with integer division.
inline uint8_t CmykChannelToRgb(uint8_t stored, uint8_t storedK) {
  const int32_t c = 255 - stored;
  const int32_t k = 255 - storedK;
  return static_cast<uint8_t>(255 - (c + k - c * k / 255));
}

// libjpeg hands out R, G, B; the image layer keeps B, G, R.
void SwapRedBlue(uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x, row += 3) std::swap(row[0], row[2]);
}

// Rewrites a row of stored C, M, Y, K in place as B, G, R, A = 255.
void CmykRowToBgra(uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x, row += 4) {
    const uint8_t k = row[3];
    const uint8_t r = CmykChannelToRgb(row[0], k);
    const uint8_t g = CmykChannelToRgb(row[1], k);
    const uint8_t b = CmykChannelToRgb(row[2], k);
    row[0] = b;
    row[1] = g;
    row[2] = r;
    row[3] = 255;
  }
}

// Rounds a density for the 16-bit JFIF field (half to even, like the rest of
// the layer); sizes that do not fit are clamped rather than wrapped.
UINT16 DensityField(double value) {
  const double rounded = std::nearbyint(value);
  if (rounded < 1) return 1;
  if (rounded > 65535) return 65535;
  return static_cast<UINT16>(rounded);
}

}  // namespace

void TJpegFileFormat::InitFormat() {
  FName = "Joint Photographic Experts Group Image";
  FFeatures = {ffLoad, ffSave};
  FSupportedFormats.reset();
  FSupportedFormats.set(fmtGray8);
  FSupportedFormats.set(fmtR8G8B8);
  FQuality = DefaultQuality;
  FProgressive = OptionFalse;
  SetMasks("*.jpg,*.jpeg,*.jfif,*.jpe,*.jif");
  BindOption(JpegQualityOption, &FQuality);
  BindOption(JpegProgressiveOption, &FProgressive);
}

bool TJpegFileFormat::TestFormat(TSource& source) {
  uint8_t probe[SignatureProbeSize] = {};
  const int32_t got = source.Peek(probe, SignatureProbeSize);
  return got == SignatureProbeSize && probe[0] == 0xFF && probe[1] == 0xD8;
}

void TJpegFileFormat::CheckOptionsValidity() {
  if (FQuality < 1 || FQuality > 100) FQuality = DefaultQuality;
}

void TJpegFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) {
  ConvertImageFormat(image, info.HasGrayChannel ? fmtGray8 : fmtR8G8B8);
}

bool TJpegFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool,
                                 TMetadata& facts) {
  detail::JpegDecompressor jpeg;
  jpeg_decompress_struct& info = jpeg.Info;
  jpeg.Call([&] {
    detail::InstallJpegSource(&info, source);
    jpeg_read_header(&info, TRUE);
  });

  info.scale_num = 1;
  info.scale_denom = 1;
  info.do_block_smoothing = TRUE;
  TImageFormat format;
  switch (info.out_color_space) {
    case JCS_GRAYSCALE:
      // Grey rows are taken as libjpeg decodes them. Its one-pass quantiser
      // asked for 256 grey levels does not keep them: its breakpoints map
      // value v to index v - 1 and Floyd-Steinberg dithering spreads the
      // error, so grey pixels would come out up to 1 off.
      format = fmtGray8;
      break;
    case JCS_RGB:
      format = fmtR8G8B8;
      break;
    case JCS_CMYK:
      format = fmtA8R8G8B8;
      break;
    default:
      return false;
  }

  const auto width = static_cast<int32_t>(info.image_width);
  const auto height = static_cast<int32_t>(info.image_height);
  // libjpeg fills whatever data is missing with grey, so the declared size
  // must be one the bytes after the header can describe. Huffman coding
  // spends at least one bit per 8 x 8 block of the full-size component;
  // arithmetic coding can go below that, so it gets a far looser bound.
  const int64_t dataBytes =
      source.Size() - source.Tell() + static_cast<int64_t>(info.src->bytes_in_buffer);
  RequireDataForImage(
      width, height, int64_t{width} * height, dataBytes,
      info.arith_code ? 64 * JpegHuffmanMaxPixelsPerByte : JpegHuffmanMaxPixelsPerByte, "JPEG");

  TImageData image;
  if (!NewImageData(width, height, format, image))
    RaiseImageError("Cannot make a %d x %d image for the JPEG data.",
                    {int64_t{width}, int64_t{height}});

  jpeg.Call([&] { jpeg_start_decompress(&info); });
  // libjpeg gives 4 bytes per CMYK pixel, exactly what fmtA8R8G8B8 holds.
  const int64_t rowSize = int64_t{width} * info.output_components;
  if (info.output_width != info.image_width || info.output_height != info.image_height ||
      rowSize * height != image.Size)
    RaiseImageError(
        "JPEG decoder output of %d x %d x %d does not fit the image.",
        {int64_t{info.output_width}, int64_t{info.output_height}, int64_t{info.output_components}});
  while (info.output_scanline < info.output_height) {
    uint8_t* row = image.Bits() + rowSize * info.output_scanline;
    JDIMENSION rows = 0;
    jpeg.Call([&] { rows = jpeg_read_scanlines(&info, &row, 1); });
    // Our source never suspends, so no row means libjpeg is stuck.
    if (rows == 0) RaiseImageError("JPEG decoder returned no data.");
    if (format == fmtR8G8B8)
      SwapRedBlue(row, width);
    else if (format == fmtA8R8G8B8)
      CmykRowToBgra(row, width);
  }

  if (info.saw_JFIF_marker && info.density_unit != 0 && info.X_density != 0 &&
      info.Y_density != 0) {
    facts.SetPhysicalPixelSize(info.density_unit == 2 ? ruDpcm : ruDpi, info.X_density,
                               info.Y_density, false, 0);
  }

  jpeg.Call([&] { jpeg_finish_decompress(&info); });
  // libjpeg makes up the rows past the end of a file cut short (grey, or
  // the coarse scans of a progressive file): the page is damaged, not good.
  const int64_t rows = detail::RowsBeforeDataEnd(jpeg.Error(), info);
  if (rows >= 0)
    RaiseImageError("The JPEG data ends early: %d of %d rows decoded.",
                    {rows, int64_t{info.image_height}});
  images.push_back(std::move(image));
  return true;
}

bool TJpegFileFormat::WriteImages(TTarget& target, const TWriteList& images,
                                  const TWriteOptions& options, const TMetadata& facts) {
  const TImageData& image = *images.front();

  const bool grayScale = image.Format == fmtGray8;
  const int32_t components = grayScale ? 1 : 3;
  const J_COLOR_SPACE colorSpace = grayScale ? JCS_GRAYSCALE : JCS_RGB;
  int32_t quality = options.Get(JpegQualityOption, FQuality);
  if (quality < 1 || quality > 100) quality = DefaultQuality;
  const bool progressive = options.Get(JpegProgressiveOption, FProgressive) != 0;
  double xSize = 0, ySize = 0;
  const bool hasResolution = facts.GetPhysicalPixelSize(ruDpcm, xSize, ySize, true, 0);
  // Dots per centimetre lose a whole-inch resolution to rounding (600 dpi
  // would come back as 599.44), so such a resolution is stored per inch.
  double xDpi = 0, yDpi = 0;
  const bool wholeDpi = hasResolution && facts.GetPhysicalPixelSize(ruDpi, xDpi, yDpi, true, 0) &&
                        std::abs(xDpi - std::nearbyint(xDpi)) < 0.01 &&
                        std::abs(yDpi - std::nearbyint(yDpi)) < 0.01;

  detail::JpegCompressor jpeg;
  jpeg_compress_struct& info = jpeg.Info;
  jpeg.Call([&] {
    detail::InstallJpegDestination(&info, target);
    info.in_color_space = colorSpace;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    info.image_width = static_cast<JDIMENSION>(image.Width);
    info.image_height = static_cast<JDIMENSION>(image.Height);
    info.input_components = components;
    info.in_color_space = colorSpace;
    if (wholeDpi) {
      info.density_unit = 1;
      info.X_density = DensityField(xDpi);
      info.Y_density = DensityField(yDpi);
    } else if (hasResolution) {
      info.density_unit = 2;
      info.X_density = DensityField(xSize);
      info.Y_density = DensityField(ySize);
    }
    jpeg_start_compress(&info, TRUE);
  });

  const int64_t rowSize = int64_t{image.Width} * components;
  std::vector<uint8_t> rgbRow(grayScale ? 0 : static_cast<size_t>(rowSize));
  while (info.next_scanline < info.image_height) {
    uint8_t* row = image.Bits() + rowSize * info.next_scanline;
    if (!grayScale) {
      const uint8_t* bgr = row;
      for (size_t i = 0; i < rgbRow.size(); i += 3) {
        rgbRow[i] = bgr[i + 2];
        rgbRow[i + 1] = bgr[i + 1];
        rgbRow[i + 2] = bgr[i];
      }
      row = rgbRow.data();
    }
    jpeg.Call([&] { jpeg_write_scanlines(&info, &row, 1); });
  }
  jpeg.Call([&] { jpeg_finish_compress(&info); });
  return true;
}

void RegisterJpegFileFormat() {
  RegisterFileFormatClass<TJpegFileFormat>();
}

}  // namespace imaging
