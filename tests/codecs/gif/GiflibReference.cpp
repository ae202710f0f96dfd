// Test-only wrapper of giflib's reader over a block of memory.
#include "GiflibReference.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace giflib_reference {

namespace {

struct TSource {
  // Data points at the caller's vector, which must outlive the decoding. Pos is the next byte to
  // hand to giflib.
  const std::vector<uint8_t>* Data;
  size_t Pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* src = static_cast<TSource*>(gif->UserData);
  // Copies at most the bytes left, so the count returned falls short, and finally reaches 0, once
  // the data runs out.
  const size_t n = std::min<size_t>(count, src->Data->size() - src->Pos);
  std::memcpy(buffer, src->Data->data() + src->Pos, n);
  src->Pos += n;
  return static_cast<int>(n);
}

}  // namespace

bool Decode(const std::vector<uint8_t>& file, TDecodedGif& out, std::string& error) {
  TSource source{&file, 0};
  int code = 0;
  // giflib calls ReadFromMemory with &source as UserData, so source must stay alive until the file
  // is closed.
  GifFileType* gif = DGifOpen(&source, ReadFromMemory, &code);
  if (!gif) {
    error = GifErrorString(code);
    return false;
  }
  auto closer = [](GifFileType* g) {
    int closeError = 0;
    DGifCloseFile(g, &closeError);
  };
  // From here on, every return closes the file through the guard, including the early return when
  // DGifSlurp fails.
  std::unique_ptr<GifFileType, decltype(closer)> guard(gif, closer);
  if (DGifSlurp(gif) != GIF_OK) {
    error = GifErrorString(gif->Error);
    return false;
  }
  out = TDecodedGif{};
  out.ScreenWidth = gif->SWidth;
  out.ScreenHeight = gif->SHeight;
  out.ImageCount = gif->ImageCount;
  // A file with no images still succeeds, with only the screen size and the count filled in.
  if (gif->ImageCount == 0) return true;
  const SavedImage& image = gif->SavedImages[0];
  out.Width = image.ImageDesc.Width;
  out.Height = image.ImageDesc.Height;
  out.Interlaced = image.ImageDesc.Interlace;
  out.Indices.assign(image.RasterBits, image.RasterBits + size_t(out.Width) * out.Height);
  // The first image's local colour map is preferred, with the global map used otherwise. Colours
  // are flattened to R, G, B bytes, so PaletteRgb holds three bytes per entry.
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  if (map) {
    for (int i = 0; i < map->ColorCount; ++i) {
      out.PaletteRgb.push_back(map->Colors[i].Red);
      out.PaletteRgb.push_back(map->Colors[i].Green);
      out.PaletteRgb.push_back(map->Colors[i].Blue);
    }
  }
  GraphicsControlBlock gcb;
  // The delay is set only when image 0 has a graphics control block. Otherwise it keeps the value
  // from the reset TDecodedGif.
  if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) out.DelayHundredths = gcb.DelayTime;
  return true;
}

}  // namespace giflib_reference
