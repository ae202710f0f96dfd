/*
 * Gives the PNG tests byte-level access to the PNG codec. Load and Save go through the format that
 * InitImageFiles registers under "png". ToRgba16 turns every pixel format that codec can produce
 * into one 16-bit R, G, B, A layout, so images can be compared. BuildPng, Ihdr and Zlib build
 * files by hand: Ihdr gives the header bytes, Zlib the compressed data, and BuildPng adds the
 * signature and frames each chunk. SplitChunks undoes that framing. Nothing is kept between calls.
 */
#include "PngTestSupport.h"

#include <zlib.h>

#include <cstring>
#include <fstream>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"

using namespace imaging;

namespace png_test {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Looks the format up again on each call, after making sure the formats are registered.
static TImageFileFormat& PngFormat() {
  InitImageFiles();
  TImageFileFormat* format = FindFormatByExtension("png");
  if (!format) throw std::runtime_error("PNG format not registered");
  return *format;
}

bool Load(const std::vector<uint8_t>& file, TDynImageDataArray& images, std::string& error,
          TMetadata* facts) {
  // Cleared on entry and again on failure, so a caller never sees images left from an earlier call
  // or a half-finished load.
  images.clear();
  try {
    if (PngFormat().LoadFromMemory(file.data(), int64_t(file.size()), images, false, facts))
      return true;
    // The loader gave false without throwing.
    error = "false";
  } catch (const EException& e) {
    error = e.what();
    // An exception with an empty message is still reported, by its class name.
    if (error.empty()) error = e.ClassName();
  }
  images.clear();
  return false;
}

std::vector<uint8_t> Save(const testing_support::SaveImages& images, const TMetadata* facts) {
  return suite_test::SaveInMemory(PngFormat(), images, false, facts);
}

// 8-bit samples are widened by multiplying by 257, which maps 0xFF to 0xFFFF and 0x80 to 0x8080.
std::vector<uint16_t> ToRgba16(const TImageData& img) {
  const size_t n = size_t(img.Width) * size_t(img.Height);
  std::vector<uint16_t> out(n * 4);
  auto px = [&](size_t i, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    out[i * 4] = r;
    out[i * 4 + 1] = g;
    out[i * 4 + 2] = b;
    out[i * 4 + 3] = a;
  };
  auto u16 = [&](size_t byte) {
    uint16_t v;
    std::memcpy(&v, img.Bits() + byte, 2);
    return v;
  };
  const uint8_t* b = img.Bits();
  for (size_t i = 0; i < n; ++i) {
    switch (img.Format) {
      case fmtBinary: {
        size_t x = i % size_t(img.Width), y = i / size_t(img.Width);
        // A 1-bit row takes whole bytes, with the first pixel in the top bit. With width 10 a row
        // is 2 bytes, and pixel x=9 is byte 1, mask 0x80>>1 = 0x40.
        bool set = b[y * ((size_t(img.Width) + 7) / 8) + x / 8] & (0x80 >> (x % 8));
        uint16_t v = set ? 0xFFFF : 0;
        px(i, v, v, v, 0xFFFF);
        break;
      }
      case fmtGray8:
        px(i, b[i] * 257, b[i] * 257, b[i] * 257, 0xFFFF);
        break;
      case fmtGray16:
        px(i, u16(i * 2), u16(i * 2), u16(i * 2), 0xFFFF);
        break;
      case fmtA8Gray8:
        px(i, b[i * 2] * 257, b[i * 2] * 257, b[i * 2] * 257, uint16_t(b[i * 2 + 1] * 257));
        break;
      case fmtA16Gray16:
        px(i, u16(i * 4), u16(i * 4), u16(i * 4), u16(i * 4 + 2));
        break;
      case fmtIndex8: {
        const TColor32Rec& c = img.Palette()[b[i]];
        px(i, c.R * 257, c.G * 257, c.B * 257, uint16_t(c.A * 257));
        break;
      }
      case fmtR8G8B8:
        // In memory these formats keep blue first, so red is read from the highest offset.
        px(i, b[i * 3 + 2] * 257, b[i * 3 + 1] * 257, b[i * 3] * 257, 0xFFFF);
        break;
      case fmtA8R8G8B8:
        px(i, b[i * 4 + 2] * 257, b[i * 4 + 1] * 257, b[i * 4] * 257, uint16_t(b[i * 4 + 3] * 257));
        break;
      case fmtR16G16B16:
        // 16-bit samples are read through memcpy in host byte order, which also copes with
        // unaligned offsets.
        px(i, u16(i * 6 + 4), u16(i * 6 + 2), u16(i * 6), 0xFFFF);
        break;
      case fmtA16R16G16B16:
        px(i, u16(i * 8 + 4), u16(i * 8 + 2), u16(i * 8), u16(i * 8 + 6));
        break;
      default:
        throw std::runtime_error("format not expected from PNG");
    }
  }
  return out;
}

std::vector<uint8_t> BuildPng(const std::vector<Chunk>& chunks) {
  // The fixed 8-byte PNG signature.
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Chunk& c : chunks) {
    // Each chunk is a 4-byte big-endian length, the 4-byte type, the data and a 4-byte CRC. An
    // empty chunk therefore takes 12 bytes.
    uint32_t len = uint32_t(c.Data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(len >> s));
    out.insert(out.end(), c.Type.begin(), c.Type.end());
    out.insert(out.end(), c.Data.begin(), c.Data.end());
    // The CRC covers the type and the data but not the length. It reads exactly 4 type bytes, so
    // Type must hold 4 characters.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.Type.data()), 4);
    // zlib's crc32 answers 0 for a null buffer, so empty data is left out.
    if (!c.Data.empty()) crc = crc32(crc, c.Data.data(), uInt(c.Data.size()));
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(crc >> s));
  }
  return out;
}

std::vector<Chunk> SplitChunks(const std::vector<uint8_t>& file) {
  std::vector<Chunk> chunks;
  // Skips the signature without checking it.
  size_t p = 8;
  // 12 is the length, type and CRC fields around the data. The CRC is neither checked nor kept.
  while (p + 12 <= file.size()) {
    uint32_t len = uint32_t(file[p]) << 24 | uint32_t(file[p + 1]) << 16 |
                   uint32_t(file[p + 2]) << 8 | file[p + 3];
    // A chunk whose claimed length runs past the end of the file ends the list, and nothing after
    // it is returned.
    if (p + 12 + len > file.size()) break;
    Chunk c;
    c.Type.assign(file.begin() + long(p) + 4, file.begin() + long(p) + 8);
    c.Data.assign(file.begin() + long(p) + 8, file.begin() + long(p + 8 + len));
    chunks.push_back(std::move(c));
    p += 12 + len;
  }
  return chunks;
}

std::vector<uint8_t> Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType,
                          uint8_t interlace) {
  // Width and height go in big-endian order. The two zeros are the compression and filter fields.
  return {uint8_t(w >> 24),
          uint8_t(w >> 16),
          uint8_t(w >> 8),
          uint8_t(w),
          uint8_t(h >> 24),
          uint8_t(h >> 16),
          uint8_t(h >> 8),
          uint8_t(h),
          depth,
          colorType,
          0,
          0,
          interlace};
}

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw) {
  // compressBound is zlib's worst-case size. The buffer is trimmed to the real length after
  // compressing at level 6.
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, raw.data(), uLong(raw.size()), 6);
  out.resize(size);
  return out;
}

}  // namespace png_test
