// libpng driven through its classic interface: expand everything to 16-bit
// RGBA (palette, small depths, tRNS), so one comparison covers every colour
// type. libpng reports errors by longjmp; each setjmp lives in a small
// function whose locals are trivial, and the C++ side checks its result.
#include "LibpngReference.h"

#include <png.h>

#include <cstring>

namespace libpng_reference {
namespace {

// Data is borrowed and must outlive the decode; Pos is the offset of the next unread byte.
struct MemoryReader {
  const std::vector<uint8_t>* Data;
  size_t Pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // A short read copies nothing and raises png_error, which reaches StoreError and jumps back to
  // the setjmp.
  if (r->Pos + count > r->Data->size()) png_error(png, "read past the end of the data");
  std::memcpy(out, r->Data->data() + r->Pos, count);
  r->Pos += count;
}

// Gets the std::string handed to png_create_read_struct or png_create_write_struct, keeps the
// message there, and never returns, since libpng needs the error handler to jump out.
void StoreError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Runs the whole decode; false when libpng jumped out with an error.
bool DecodeWithJump(png_structp png, png_infop info, MemoryReader* reader, Decoded* out,
                    std::vector<uint8_t>* pixels, std::vector<png_bytep>* rows, bool expand) {
  // A nonzero return means an error jumped back here. Everything with a destructor lives in the
  // caller and arrives by pointer, so the jump skips no cleanup.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, reader, ReadFromMemory);
  png_read_info(png, info);
  out->Width = png_get_image_width(png, info);
  out->Height = png_get_image_height(png, info);
  out->ColorType = png_get_color_type(png, info);
  out->BitDepth = png_get_bit_depth(png, info);
  if (expand) {
    // Palette and depths below 8 become 8-bit, then 16-bit. Grey becomes RGB, and an opaque 0xFFFF
    // alpha is added where there is none. Every pixel ends as 4 samples of 2 bytes, so a 100-pixel
    // row is 800 bytes.
    png_set_expand(png);
    png_set_expand_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_swap(png);  // native little-endian 16-bit samples
  }
  // png_read_image then runs every interlace pass, so each row comes out complete.
  png_set_interlace_handling(png);
  // Applies the transforms chosen above, so png_get_rowbytes reports the transformed row size.
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (expand && rowBytes != size_t(out->Width) * 8) png_error(png, "unexpected row size");
  pixels->resize(rowBytes * out->Height);
  rows->resize(out->Height);
  // Row pointers into one contiguous buffer, rowBytes apart.
  for (uint32_t y = 0; y < out->Height; ++y) (*rows)[y] = pixels->data() + y * rowBytes;
  png_read_image(png, rows->data());
  // Reads the chunks after the image data, so errors there still fail the decode.
  png_read_end(png, nullptr);
  return true;
}

struct MemoryWriter {
  std::vector<uint8_t> Data;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
  auto* w = static_cast<MemoryWriter*>(png_get_io_ptr(png));
  w->Data.insert(w->Data.end(), data, data + count);
}

void NoFlush(png_structp) {}

// rows holds 8-bit samples packed with no padding. Three channels write RGB; any other count
// writes grey with a stride of width × channels.
bool EncodeWithJump(png_structp png, png_infop info, MemoryWriter* writer, const uint8_t* rows,
                    uint32_t width, uint32_t height, int channels, int level, int filter) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, writer, WriteToMemory, NoFlush);
  png_set_IHDR(png, info, width, height, 8,
               channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_compression_strategy(png, 1);  // Z_FILTERED, as our saver
  static const int kFilterFlags[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                     PNG_FILTER_PAETH};
  // Index 0 to 4 picks one fixed filter, from none to Paeth, in place of libpng's own choice per
  // row.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilterFlags[filter]);
  png_write_info(png, info);
  const size_t stride = size_t(width) * size_t(channels);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rows + y * stride));
  png_write_end(png, info);
  return true;
}

}  // namespace

// On failure, error holds libpng's message. It stays empty when the read struct cannot be created.
bool Decode(const std::vector<uint8_t>& file, Decoded& out, std::string& error) {
  error.clear();
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, StoreError, IgnoreWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&file, 0};
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  bool ok = info && DecodeWithJump(png, info, &reader, &out, &pixels, &rows, true);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) return false;
  // Each Rgba element takes two bytes of the buffer, in the native order png_set_swap gave them.
  out.Rgba.resize(pixels.size() / 2);
  std::memcpy(out.Rgba.data(), pixels.data(), pixels.size());
  return true;
}

// No expansion: pixels keep the file's own depth and colour type, and the header and error text
// are dropped.
bool DecodePlain(const std::vector<uint8_t>& file, std::vector<uint8_t>& pixels) {
  std::string error;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, StoreError, IgnoreWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&file, 0};
  Decoded header;
  std::vector<png_bytep> rows;
  bool ok = info && DecodeWithJump(png, info, &reader, &header, &pixels, &rows, false);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return ok;
}

// Any failure, including a struct that cannot be created, gives an empty vector.
std::vector<uint8_t> Encode(const uint8_t* rows, uint32_t width, uint32_t height, int channels,
                            int level, int filter) {
  std::string error;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, StoreError, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  MemoryWriter writer;
  bool ok =
      info && EncodeWithJump(png, info, &writer, rows, width, height, channels, level, filter);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return ok ? writer.Data : std::vector<uint8_t>{};
}

}  // namespace libpng_reference
