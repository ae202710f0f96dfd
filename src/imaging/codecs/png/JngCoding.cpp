// JNG frames: the JPEG colour data decoded and encoded in memory through
// libjpeg (the JPEG codec's guarded objects), and the alpha channel, which
// is either a PNG greyscale stream (IDAT) or a greyscale JPEG (JDAA).
#include <cstdlib>
#include <cstring>

#include "imaging/codecs/InputBounds.h"
#include "imaging/codecs/jpeg/JpegLib.h"
#include "imaging/codecs/png/NGFileHandlers.h"
#include "imaging/codecs/png/PngPixelCoding.h"
#include "imaging/core/Conversion.h"

namespace imaging {
namespace {

// Decodes a whole JPEG stream held in memory into fmtGray8 or fmtR8G8B8
// (blue first) of the expected size.
void DecodeJpeg(const std::vector<uint8_t>& data, bool grey, uint32_t width, uint32_t height,
                const char* what, TImageData& image) {
  // An empty buffer is refused here, before any libjpeg object is set up.
  if (data.empty()) RaiseImageError("JNG image has no %s data.", {std::string(what)});
  detail::JpegDecompressor jpeg;
  jpeg_decompress_struct& info = jpeg.Info;
  const unsigned char* bytes = data.data();
  const unsigned long size = static_cast<unsigned long>(data.size());
  // Every libjpeg call goes through jpeg.Call. The header must be read first because it fills
  // image_width, image_height, arith_code and the source's bytes_in_buffer, which the checks below
  // rely on.
  jpeg.Call([&] {
    jpeg_mem_src(&info, bytes, size);
    jpeg_read_header(&info, TRUE);
  });
  // The JPEG's own size must match the JHDR exactly. The output rows below are laid out for the
  // JHDR width, so a larger JPEG would write past the image buffer.
  if (info.image_width != width || info.image_height != height)
    RaiseImageError("JNG %s data is %dx%d where the JHDR says %dx%d.",
                    {std::string(what), int64_t(info.image_width), int64_t(info.image_height),
                     int64_t(width), int64_t(height)});
  // libjpeg fills missing data with grey: the size must be one the bytes
  // after the header can describe (arithmetic coding gets a looser bound).
  RequireDataForImage(
      width, height, int64_t(width) * height, int64_t(info.src->bytes_in_buffer),
      info.arith_code ? 64 * JpegHuffmanMaxPixelsPerByte : JpegHuffmanMaxPixelsPerByte, "JPEG");
  // libjpeg only honours out_color_space when it is set between jpeg_read_header and
  // jpeg_start_decompress.
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  if (!NewImageData(int32_t(width), int32_t(height), grey ? fmtGray8 : fmtR8G8B8, image))
    RaiseImageError("Cannot make a %dx%d image for the JNG data.",
                    {int64_t(width), int64_t(height)});
  // output_components is only known after start_decompress, so the component check has to come
  // after this call.
  jpeg.Call([&] { jpeg_start_decompress(&info); });
  const int64_t rowSize = int64_t(width) * (grey ? 1 : 3);
  // Each row in the image is width times 1 or 3 bytes. If the decoder produced any other number of
  // components per pixel, its scanlines would not fit the rows given to it.
  if (int64_t(info.output_components) * width != rowSize)
    RaiseImageError("JNG %s data has %d components.",
                    {std::string(what), int64_t(info.output_components)});
  while (info.output_scanline < info.output_height) {
    // Row y starts at rowSize * y. For example, a 10-pixel-wide colour image puts row 2 at byte
    // 60.
    uint8_t* row = image.Bits() + rowSize * info.output_scanline;
    JDIMENSION rows = 0;
    jpeg.Call([&] { rows = jpeg_read_scanlines(&info, &row, 1); });
    // A read that returns nothing leaves output_scanline unchanged, so without this check the loop
    // would never end.
    if (rows == 0) RaiseImageError("JPEG decoder returned no data.");
    // libjpeg hands back R, G, B. Swapping the first and third byte of each pixel gives the
    // blue-first order of fmtR8G8B8.
    if (!grey)
      for (int64_t x = 0; x < rowSize; x += 3) std::swap(row[x], row[x + 2]);
  }
  // finish_decompress makes libjpeg read through to the end of the stream, so errors in the
  // trailing data still come back through Call.
  jpeg.Call([&] { jpeg_finish_decompress(&info); });
}

// Encodes rows of 1 (grey) or 3 (R, G, B) bytes per pixel as one JPEG stream.
void EncodeJpeg(const uint8_t* pixels, int32_t width, int32_t height, bool grey, int32_t quality,
                bool progressive, std::vector<uint8_t>& out) {
  detail::JpegCompressor jpeg;
  jpeg_compress_struct& info = jpeg.Info;
  // With a null buffer and a size of zero, jpeg_mem_dest allocates the output buffer itself.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg grows the buffer with malloc; it is ours on every way out.
  struct FreeBuffer {
    unsigned char*& Buffer;
    ~FreeBuffer() { std::free(Buffer); }
  } freeBuffer{buffer};
  jpeg.Call([&] {
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults picks its settings from in_color_space, so the colour space has to be set
    // before it.
    jpeg_set_defaults(&info);
    // With TRUE, the quantisation tables are limited to baseline 8-bit values.
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
  });
  const int64_t rowSize = int64_t(width) * (grey ? 1 : 3);
  while (info.next_scanline < info.image_height) {
    // jpeg_write_scanlines takes non-const row pointers, which is why the const is cast away.
    uint8_t* row = const_cast<uint8_t*>(pixels) + rowSize * info.next_scanline;
    jpeg.Call([&] { jpeg_write_scanlines(&info, &row, 1); });
  }
  jpeg.Call([&] { jpeg_finish_compress(&info); });
  // The bytes are copied out before freeBuffer releases the libjpeg buffer on return.
  out.assign(buffer, buffer + size);
}

}  // namespace

void TNGFileLoader::LoadImageFromJNGFrame(const TFrameInfo& frame, TImageData& image) {
  const TJHDR& h = frame.JHDR;
  // Colour types 8 and 12 are grey; 10 and 14 are colour.
  const bool grey = h.ColorType == 8 || h.ColorType == 12;
  // Types 12 and 14 carry alpha.
  const bool alpha = h.ColorType >= 12;
  TImageData color;
  DecodeJpeg(frame.JDATMemory, grey, h.Width, h.Height, "JDAT", color);
  if (!alpha) {
    image = std::move(color);
    return;
  }

  // The alpha channel as 8-bit grey; opaque when the stream left it out.
  TImageData mask;
  // Any other combination, such as JPEG alpha with an empty JDAA, PNG alpha with no IDAT, or
  // another compression code, falls through to the fully opaque mask.
  if (h.AlphaCompression == 8 && !frame.JDAAMemory.empty()) {
    DecodeJpeg(frame.JDAAMemory, true, h.Width, h.Height, "JDAA", mask);
  } else if (h.AlphaCompression == 0 && !frame.IDATMemory.empty()) {
    TIHDR ihdr;
    ihdr.Width = h.Width;
    ihdr.Height = h.Height;
    // The alpha is decoded as a PNG greyscale image at the JHDR's alpha depth. Any depth that does
    // not come back as fmtGray8 is converted just below.
    ihdr.BitDepth = h.AlphaSampleDepth;
    ihdr.ColorType = 0;
    DecodePngPixels(int32_t(h.Width), int32_t(h.Height), ihdr, nullptr, 0, frame.IDATMemory, mask);
    if (mask.Format != fmtGray8 && !ConvertImageFormat(mask, fmtGray8))
      RaiseImageError("Cannot convert the JNG alpha channel.");
  } else if (!NewImageData(int32_t(h.Width), int32_t(h.Height), fmtGray8, mask, 0xFFFFFF)) {
    RaiseImageError("Cannot make a %dx%d alpha channel.", {int64_t(h.Width), int64_t(h.Height)});
  }

  // After this conversion the alpha byte is the last byte of each pixel, and the loop below
  // overwrites it.
  if (!ConvertImageFormat(color, grey ? fmtA8Gray8 : fmtA8R8G8B8))
    RaiseImageError("Cannot add an alpha channel to the JNG image.");
  const int32_t bpp = grey ? 2 : 4;
  const int64_t count = int64_t(h.Width) * h.Height;
  // The mask has one byte per pixel. For example, with grey (bpp 2), pixel 3 takes mask byte 3
  // into colour byte 7.
  for (int64_t i = 0; i < count; ++i) color.Bits()[i * bpp + bpp - 1] = mask.Bits()[i];
  image = std::move(color);
}

void TNGFileSaver::StoreImageToJNGFrame(const TImageData& image, TFrameInfo& frame) {
  const TImageFormatInfo* info = GetFormatInfo(image.Format);
  const bool grey = image.Format == fmtGray8 || image.Format == fmtA8Gray8;
  const bool alpha = image.Format == fmtA8Gray8 || image.Format == fmtA8R8G8B8;
  // Only four formats are accepted: grey, colour, and each of them with alpha.
  if (!info || (!grey && image.Format != fmtR8G8B8 && image.Format != fmtA8R8G8B8))
    RaiseImageError("Pixel format %s cannot be stored in JNG.", {PixelFormatName(image.Format)});
  TJHDR& h = frame.JHDR;
  h.Width = uint32_t(image.Width);
  h.Height = uint32_t(image.Height);
  // The check runs after the casts to uint32_t; an image wider or taller than 65535 pixels is
  // refused.
  if (h.Width > 65535 || h.Height > 65535)
    RaiseImageError("Image of %dx%d is too large for JNG (65535 at most).",
                    {int64_t(image.Width), int64_t(image.Height)});
  // The base is 8 for grey or 10 for colour, plus 4 for alpha. So grey with alpha is 12 and colour
  // with alpha is 14, matching what the loader tests.
  h.ColorType = uint8_t((grey ? 8 : 10) + (alpha ? 4 : 0));
  h.SampleDepth = 8;
  h.CompressionMethod = 8;
  h.InterlaceMethod = Progressive ? 8 : 0;
  h.AlphaSampleDepth = alpha ? 8 : 0;
  // JDAA (8) is used only when the image has alpha and LossyAlpha is set; otherwise the value is 0
  // (IDAT).
  h.AlphaCompression = alpha && LossyAlpha ? 8 : 0;
  h.AlphaFilter = h.AlphaInterlace = 0;
  frame.FrameWidth = h.Width;
  frame.FrameHeight = h.Height;

  // Split the pixels into JPEG input rows (R, G, B or grey) and alpha bytes.
  const int32_t bpp = info->BytesPerPixel;
  const int64_t count = int64_t(image.Width) * image.Height;
  // mask stays empty when there is no alpha, and the loop never writes to it in that case.
  std::vector<uint8_t> colour(size_t(count * (grey ? 1 : 3))), mask(alpha ? size_t(count) : 0);
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* p = image.Bits() + i * bpp;
    if (grey) {
      colour[size_t(i)] = p[0];
    } else {
      // The source pixels are blue first, so p[2] is red. The JPEG input rows are written as R, G,
      // B, as JCS_RGB expects.
      colour[size_t(i * 3)] = p[2];
      colour[size_t(i * 3 + 1)] = p[1];
      colour[size_t(i * 3 + 2)] = p[0];
    }
    // The alpha is the last byte of the pixel: p[1] for fmtA8Gray8 and p[3] for fmtA8R8G8B8.
    if (alpha) mask[size_t(i)] = p[bpp - 1];
  }
  EncodeJpeg(colour.data(), image.Width, image.Height, grey, Quality, Progressive,
             frame.JDATMemory);
  if (!alpha) return;
  if (LossyAlpha) {
    EncodeJpeg(mask.data(), image.Width, image.Height, true, Quality, Progressive,
               frame.JDAAMemory);
  } else {
    TIHDR ihdr;
    ihdr.Width = h.Width;
    ihdr.Height = h.Height;
    ihdr.BitDepth = 8;
    ihdr.ColorType = 0;
    // The alpha goes into the frame's IDAT as an 8-bit greyscale PNG stream, matching
    // AlphaSampleDepth 8 and AlphaCompression 0.
    StoreImageToPNGFrame(ihdr, mask.data(), *GetFormatInfo(fmtGray8), frame.IDATMemory);
  }
}

}  // namespace imaging
