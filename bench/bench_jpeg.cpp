// JPEG load and save of a colour A4 page at 300 dpi (2480 x 3508) at quality
// 90 through the image layer (file source and target, our libjpeg managers, channel
// reordering), beside plain libjpeg doing the same coding in memory: median
// times and the ratio, so that the layer's own cost shows.
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t

#include <jpeglib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/ImageData.h"
#include "imaging/files/ImageFileFormat.h"

namespace {

using namespace imaging;

constexpr int32_t Width = 2480, Height = 3508;
constexpr int Quality = 90;
constexpr int Runs = 7;

// A scanned-looking colour page: cream paper, dark blue text lines, and a
// photo-like block of smooth colour in the upper half.
void MakeColourPage(TImageData& image) {
  const std::vector<uint8_t> grey = bench::MakeTextPage(Width, Height, 1.5);
  NewImageData(Width, Height, fmtR8G8B8, image);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const size_t i = size_t(y) * Width + x;
      uint8_t* p = image.Bits() + i * 3;  // B, G, R
      const int g = grey[i];
      p[0] = uint8_t(g * 225 / 255 + 5);
      p[1] = uint8_t(g * 240 / 255);
      p[2] = uint8_t(g < 128 ? g / 2 : g);
      if (y > 400 && y < 1400 && x > 600 && x < 1880) {
        p[0] = uint8_t((x - 600) * 255 / 1280);
        p[1] = uint8_t((y - 400) * 255 / 1000);
        p[2] = uint8_t(((x + y) / 9) % 256);
      }
    }
}

// Plain libjpeg encode of the same page from an RGB buffer into memory.
std::vector<uint8_t> EncodeDirect(const std::vector<uint8_t>& rgb) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = Width;
  cinfo.image_height = Height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, Quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(cinfo.next_scanline) * Width * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return bytes;
}

// Plain libjpeg decode from memory into a new RGB buffer (a load makes a new
// image every time, so the reference allocates too).
void DecodeDirect(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& rgb) {
  std::vector<uint8_t>().swap(rgb);
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  rgb.resize(size_t(cinfo.output_width) * cinfo.output_height * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace

int main() {
  InitImageFiles();
  TImageData page;
  MakeColourPage(page);
  std::vector<uint8_t> rgb(page.Bits(), page.Bits() + page.Size);
  for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_jpeg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "page.jpg").string();

  std::printf("JPEG, colour page %d x %d (fmtR8G8B8), quality %d, median of %d runs\n", Width,
              Height, Quality, Runs);
  bool ok = true;
  const double saveMs = bench::MedianMs(Runs, [&] { ok = SaveImageFile(path, page) && ok; });
  const auto fileSize = std::filesystem::file_size(path);
  TImageData loaded;
  const double loadMs = bench::MedianMs(Runs, [&] { ok = LoadImageFile(path, loaded) && ok; });
  ok = ok && loaded.Width == Width && loaded.Height == Height && loaded.Format == fmtR8G8B8;

  std::vector<uint8_t> encoded, decoded;
  const double directSaveMs = bench::MedianMs(Runs, [&] { encoded = EncodeDirect(rgb); });
  const double directLoadMs = bench::MedianMs(Runs, [&] { DecodeDirect(encoded, decoded); });

  std::printf("  %-34s %8.1f ms  (%.2f MB file)\n", "save (SaveImageFile)", saveMs,
              double(fileSize) / 1e6);
  std::printf("  %-34s %8.1f ms\n", "load (LoadImageFile)", loadMs);
  std::printf("  %-34s %8.1f ms  (%.2f MB)\n", "plain libjpeg encode, memory", directSaveMs,
              double(encoded.size()) / 1e6);
  std::printf("  %-34s %8.1f ms\n", "plain libjpeg decode, memory", directLoadMs);
  std::printf("  ratio ours / plain libjpeg: save %.2f, load %.2f\n", saveMs / directSaveMs,
              loadMs / directLoadMs);
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)), {});
  std::printf("  our file is byte-identical to plain libjpeg's: %s\n",
              written == encoded ? "yes" : "NO");
  std::filesystem::remove_all(dir);
  if (!ok) {
    std::printf("  FAILED: a load or save did not succeed\n");
    return 1;
  }
  return 0;
}
