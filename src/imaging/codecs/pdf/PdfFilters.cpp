// The decoders of the specialised filters. DCT and CCITT go through this
// layer's own JPEG and TIFF codecs (CCITT data wrapped in a one-strip TIFF
// in memory, so libtiff's fax decoder and the TIFF codec's bounds apply);
// JBIG2 through jbig2dec with a bounded allocator, JPEG 2000 through
// OpenJPEG over a memory stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// After the standard headers: jbig2.h leaves macros behind that break them.
#include <jbig2.h>
// It also defines the keyword inline away (for old C compilers), which
// would make every inline function of the headers below a strong symbol.
#undef inline
#include <openjpeg.h>

#include "imaging/codecs/pdf/PdfPages.h"
#include "imaging/codecs/pdf/PdfReader.h"
#include "imaging/core/Errors.h"

namespace imaging::pdf {

namespace {

// Used for the CCITT parameters. A key that is missing or not an integer gives the fallback, and
// so does a dictionary that is not there at all, so a real such as 3.0 reads as the fallback.
int64_t IntKey(QPDFObjectHandle dict, const char* key, int64_t fallback) {
  if (!dict.isDictionary()) return fallback;
  QPDFObjectHandle v = dict.getKey(key);
  return v.isInteger() ? v.getIntValue() : fallback;
}

// A missing key, or a key that is not a boolean, reads as false.
bool BoolKey(QPDFObjectHandle dict, const char* key) {
  if (!dict.isDictionary()) return false;
  QPDFObjectHandle v = dict.getKey(key);
  return v.isBool() && v.getBoolValue();
}

// Writes the low byte first, to match the 'II' byte order of the header that WrapInTiff writes:
// 0x0102 goes out as 02 01.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A little-endian TIFF of one strip holding data.
std::vector<uint8_t> WrapInTiff(const std::vector<uint8_t>& data, uint32_t width, uint32_t height,
                                uint16_t compression, uint32_t options) {
  // Every entry holds one value (count 1), so it fits the entry's own 4-byte value field and needs
  // no offset elsewhere in the file.
  struct TTag {
    uint16_t Id, Type;
    uint32_t Value;
  };
  const uint16_t Short = 3, Long = 4;
  const std::vector<TTag> tags = {
      {256, Long, width},
      {257, Long, height},
      {258, Short, 1},
      {259, Short, compression},
      {262, Short, 0},  // MinIsWhite: the fax decoder's 1 bits are black
      {273, Long, 0},   // strip offset, set below
      {277, Short, 1},
      {278, Long, height},
      {279, Long, static_cast<uint32_t>(data.size())},
      {uint16_t(compression == 4 ? 293 : 292), Long, options},
  };
  // The directory is a 2-byte count, then 12 bytes per entry, then a 4-byte offset to the next
  // directory. With the ten tags that is 2 + 120 + 4 = 126 bytes, so the strip starts at 8 + 126 =
  // 134.
  const uint32_t ifdSize = 2 + 12 * uint32_t(tags.size()) + 4;
  const uint32_t dataOffset = 8 + ifdSize;
  // The byte order mark and 42 make up the TIFF header. The directory offset of 8 puts the
  // directory right after it.
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
  Put32(tiff, 8);
  Put16(tiff, static_cast<uint32_t>(tags.size()));
  for (const TTag& t : tags) {
    Put16(tiff, t.Id);
    Put16(tiff, t.Type);
    Put32(tiff, 1);
    // A SHORT goes in the first two bytes of the value field, padded with two zero bytes.
    if (t.Type == Short) {
      Put16(tiff, t.Value);
      Put16(tiff, 0);
    } else {
      // The strip offset is only known once the directory size is, so it is written here in place
      // of the 0 in the table.
      Put32(tiff, t.Id == 273 ? dataOffset : t.Value);
    }
  }
  // A next-directory offset of 0 ends the chain: the TIFF holds this one image.
  Put32(tiff, 0);
  tiff.insert(tiff.end(), data.begin(), data.end());
  return tiff;
}

// jbig2dec's memory, bounded: a forged page size cannot take more than the
// budget.
struct TBoundedAllocator {
  // Base must stay the first member. jbig2dec hands back the Jbig2Allocator pointer, and the
  // callbacks cast it to the whole struct.
  Jbig2Allocator Base;
  size_t Budget;
  size_t Used = 0;
};

void* BoundedAlloc(Jbig2Allocator* a, size_t size) {
  auto* self = reinterpret_cast<TBoundedAllocator*>(a);
  // Room left is Budget minus Used, floored at 0 so the subtraction cannot wrap. With a budget of
  // 100 and 120 used, every request is refused with nullptr.
  if (size > self->Budget - std::min(self->Budget, self->Used)) return nullptr;
  // A header of max_align_t size in front of each block records the size for BoundedFree. It also
  // keeps the returned pointer aligned for any type.
  auto* block = static_cast<size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!block) return nullptr;
  *block = size;
  self->Used += size;
  return reinterpret_cast<uint8_t*>(block) + sizeof(std::max_align_t);
}

// Reads the size back from the block's header and returns it to the budget.
void BoundedFree(Jbig2Allocator* a, void* p) {
  if (!p) return;
  auto* self = reinterpret_cast<TBoundedAllocator*>(a);
  auto* block = reinterpret_cast<size_t*>(static_cast<uint8_t*>(p) - sizeof(std::max_align_t));
  self->Used -= *block;
  std::free(block);
}

// The new block is allocated before the old one is freed, so for a moment both count against the
// budget. A 60-byte block in a 100-byte budget cannot grow to 50. On failure the old block stays
// as it was.
void* BoundedRealloc(Jbig2Allocator* a, void* p, size_t size) {
  if (!p) return BoundedAlloc(a, size);
  auto* block = reinterpret_cast<size_t*>(static_cast<uint8_t*>(p) - sizeof(std::max_align_t));
  void* fresh = BoundedAlloc(a, size);
  if (!fresh) return nullptr;
  std::memcpy(fresh, p, std::min(size, *block));
  BoundedFree(a, p);
  return fresh;
}

// Only fatal messages are kept, and a later one replaces an earlier one. data is the caller's
// error string.
void Jbig2Error(void* data, const char* message, Jbig2Severity severity, uint32_t) {
  if (severity == JBIG2_SEVERITY_FATAL && data) *static_cast<std::string*>(data) = message;
}

// Data points at the caller's bytes, which must outlive the stream.
struct TJpxSource {
  const std::vector<uint8_t>* Data;
  size_t Position = 0;
};

OPJ_SIZE_T JpxRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<TJpxSource*>(user);
  const size_t left = s->Data->size() - s->Position;
  // (OPJ_SIZE_T)-1 is how OpenJPEG is told the stream has ended.
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(count, left);
  std::memcpy(buffer, s->Data->data() + s->Position, n);
  s->Position += n;
  return n;
}

// Clamps to the data and reports the distance actually moved. At position 10 of 15 bytes, a skip
// of 20 moves 5.
OPJ_OFF_T JpxSkip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<TJpxSource*>(user);
  const int64_t target =
      std::clamp<int64_t>(int64_t(s->Position) + count, 0, int64_t(s->Data->size()));
  const OPJ_OFF_T moved = target - int64_t(s->Position);
  s->Position = static_cast<size_t>(target);
  return moved;
}

OPJ_BOOL JpxSeek(OPJ_OFF_T position, void* user) {
  auto* s = static_cast<TJpxSource*>(user);
  // Seeking to exactly the end is allowed; beyond it, or before 0, fails.
  if (position < 0 || position > OPJ_OFF_T(s->Data->size())) return OPJ_FALSE;
  s->Position = static_cast<size_t>(position);
  return OPJ_TRUE;
}

// Keeps the first message, which is usually the cause; later ones follow from it.
void JpxMessage(const char* message, void* data) {
  if (data && static_cast<std::string*>(data)->empty()) *static_cast<std::string*>(data) = message;
}

}  // namespace

void DecodeDct(const std::vector<uint8_t>& data, TImageData& out) {
  LoadNested("jpg", data, out);
}

void DecodeCcitt(const std::vector<uint8_t>& data, QPDFObjectHandle parms, int32_t width,
                 int32_t height, TImageData& out) {
  // Columns defaults to 1728 and Rows to the image height. The data must be exactly as wide as the
  // image and at most as tall.
  const int64_t k = IntKey(parms, "/K", 0);
  const int64_t columns = IntKey(parms, "/Columns", 1728);
  const int64_t rows = IntKey(parms, "/Rows", height);
  if (columns != width || rows < 1 || rows > height)
    RaiseImageError("CCITT data of %d x %d pixels for an image of %d x %d.",
                    {columns, rows, int64_t{width}, int64_t{height}});
  // K < 0: Group 4; K = 0: one-dimensional Group 3; K > 0: two-dimensional.
  const uint16_t compression = k < 0 ? 4 : 3;
  // Bit 0 of the T4 options marks two-dimensional coding.
  const uint32_t options = k > 0 ? 1u : 0u;
  TImageData decoded;
  LoadNested("tif", WrapInTiff(data, uint32_t(width), uint32_t(rows), compression, options),
             decoded);
  // The decoded height is not checked here. Only whole bytes up to the smaller of the two sizes
  // are copied below.
  if (decoded.Format != fmtBinary || decoded.Width != width)
    RaiseImageError("The CCITT data did not decode to a 1-bit image.");
  // Rows the data lacks stay white.
  if (!NewImageData(width, height, fmtBinary, out))
    RaiseImageError("Cannot create an image of %d x %d pixels.", {int64_t{width}, int64_t{height}});
  // Both images are the same width and so have the same bytes per row. Whatever the decoded data
  // does not cover stays white.
  std::memset(out.Bits(), 0xFF, static_cast<size_t>(out.Size));
  std::memcpy(out.Bits(), decoded.Bits(), static_cast<size_t>(std::min(decoded.Size, out.Size)));
  // The codec gives coded black as 0 (fmtBinary's black); with BlackIs1 the
  // filter's samples are the other way round.
  if (BoolKey(parms, "/BlackIs1"))
    for (int64_t i = 0; i < out.Size; ++i) out.Bits()[i] = uint8_t(~out.Bits()[i]);
}

void DecodeJbig2(const std::vector<uint8_t>& data, QPDFObjectHandle parms, int32_t width,
                 int32_t height, TImageData& out) {
  // The page and whatever regions it is composed of, with room to spare.
  const size_t pageBytes = size_t((int64_t{width} + 7) / 8) * size_t(height);
  // The budget is four pages' worth plus 16 MiB. A 2550 x 3300 page is 319 bytes x 3300 rows =
  // 1,052,700 bytes, which gives about 4.2 MB + 16 MiB.
  TBoundedAllocator allocator{{BoundedAlloc, BoundedFree, BoundedRealloc},
                              4 * pageBytes + (16u << 20)};
  std::string error;
  Jbig2GlobalCtx* globals = nullptr;
  QPDFObjectHandle globalStream =
      parms.isDictionary() ? parms.getKey("/JBIG2Globals") : QPDFObjectHandle();
  // The global segments are fed to a context of their own, which becomes the globals shared with
  // the page's context.
  if (globalStream.isStream()) {
    const std::shared_ptr<Buffer> g = globalStream.getStreamData(qpdf_dl_generalized);
    Jbig2Ctx* gctx =
        jbig2_ctx_new(&allocator.Base, JBIG2_OPTIONS_EMBEDDED, nullptr, Jbig2Error, &error);
    if (!gctx) RaiseImageError("jbig2dec cannot start.");
    jbig2_data_in(gctx, g->getBuffer(), g->getSize());
    globals = jbig2_make_global_ctx(gctx);
  }
  Jbig2Ctx* ctx =
      jbig2_ctx_new(&allocator.Base, JBIG2_OPTIONS_EMBEDDED, globals, Jbig2Error, &error);
  if (!ctx) {
    if (globals) jbig2_global_ctx_free(globals);
    RaiseImageError("jbig2dec cannot start.");
  }
  jbig2_data_in(ctx, data.data(), data.size());
  // Marks the page complete so that jbig2_page_out hands it out.
  jbig2_complete_page(ctx);
  Jbig2Image* page = jbig2_page_out(ctx);
  // The page's width must match, but its height may differ: only the smaller number of rows is
  // copied, and any rows left over stay white.
  bool ok = page && int64_t(page->width) == width && int64_t(page->height) >= 1 &&
            NewImageData(width, height, fmtBinary, out);
  if (ok) {
    // jbig2dec's 1 is black; fmtBinary's (and the filter's) 1 is white.
    const int64_t rowBytes = (int64_t{width} + 7) / 8;
    std::memset(out.Bits(), 0xFF, static_cast<size_t>(out.Size));
    const int64_t rows = std::min<int64_t>(height, page->height);
    for (int64_t y = 0; y < rows; ++y)
      for (int64_t i = 0; i < rowBytes; ++i)
        out.Bits()[y * rowBytes + i] = uint8_t(~page->data[y * page->stride + i]);
  }
  // Released in the order they were made inside out: page, then context, then globals.
  if (page) jbig2_release_page(ctx, page);
  jbig2_ctx_free(ctx);
  if (globals) jbig2_global_ctx_free(globals);
  // jbig2dec's fatal message is used when there is one; otherwise a plain error is raised.
  if (!ok && !error.empty())
    RaiseLibraryError("The JBIG2 data cannot be decoded", "jbig2dec: " + error);
  if (!ok) RaiseImageError("The JBIG2 data cannot be decoded.");
}

void DecodeJpx(const std::vector<uint8_t>& data, int32_t width, int32_t height, TImageData& out) {
  static const uint8_t Jp2Signature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
  // Data that starts with the 12-byte signature box is a JP2 file; anything else is taken as a
  // bare codestream.
  const bool jp2 = data.size() >= 8 && std::memcmp(data.data(), Jp2Signature, 8) == 0;
  TJpxSource source{&data};
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_image_t* image = nullptr;
  std::string error;
  // Frees whatever was created. It is called once, before any error is raised.
  auto release = [&] {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  };
  opj_stream_set_read_function(stream, JpxRead);
  opj_stream_set_skip_function(stream, JpxSkip);
  opj_stream_set_seek_function(stream, JpxSeek);
  opj_stream_set_user_data(stream, &source, nullptr);
  opj_stream_set_user_data_length(stream, data.size());
  opj_set_error_handler(codec, JpxMessage, &error);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  // The header's size must match the image dictionary's. Two components are refused, and beyond
  // three only the first three are used.
  bool ok = opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) &&
            image && int64_t(image->x1) - image->x0 == width &&
            int64_t(image->y1) - image->y0 == height &&
            (image->numcomps == 1 || image->numcomps >= 3) && opj_decode(codec, stream, image) &&
            opj_end_decompress(codec, stream);
  if (ok) {
    const uint32_t comps = image->numcomps == 1 ? 1 : 3;
    // Each used component must have data, cover every pixel (no subsampling) and have a precision
    // of 1 to 16 bits.
    for (uint32_t c = 0; c < comps; ++c)
      ok = ok && image->comps[c].data && image->comps[c].w == uint32_t(width) &&
           image->comps[c].h == uint32_t(height) && image->comps[c].prec >= 1 &&
           image->comps[c].prec <= 16;
    if (ok && NewImageData(width, height, comps == 1 ? fmtGray8 : fmtR8G8B8, out)) {
      const int64_t pixels = int64_t{width} * height;
      for (uint32_t c = 0; c < comps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        // Scales each precision to 8 bits. At 12 bits the shift is 4, so 4095 becomes 255; at 1
        // bit it shifts left by 7, so 1 becomes 128. Signed samples are offset first: signed 8-bit
        // -128 becomes 0.
        const int32_t shift = int32_t(comp.prec) - 8;
        const int32_t offset = comp.sgnd ? 1 << (comp.prec - 1) : 0;
        for (int64_t i = 0; i < pixels; ++i) {
          int32_t v = comp.data[i] + offset;
          v = shift > 0 ? v >> shift : v << -shift;
          // fmtR8G8B8 keeps blue first.
          out.Bits()[i * comps + (comps == 1 ? 0 : 2 - c)] = uint8_t(std::clamp(v, 0, 255));
        }
      }
    } else {
      ok = false;
    }
  }
  // Released before the raise below, which would otherwise skip it.
  release();
  if (!ok && !error.empty())
    RaiseLibraryError("The JPEG 2000 data cannot be decoded", "OpenJPEG: " + error);
  if (!ok) RaiseImageError("The JPEG 2000 data cannot be decoded.");
}

}  // namespace imaging::pdf
