// The TIFF format's identity, options and signature test. Reading is in
// TiffReader.cpp, writing in TiffWriter.cpp.
#include "imaging/codecs/tiff/TiffFileFormat.h"

#include <cstring>

namespace imaging {

// Saving defaults to Deflate at level 6. ffMultiImage lets several images go into one file.
void TTiffLibFileFormat::InitFormat() {
  FName = "Tagged Image File Format";
  FFeatures = {ffLoad, ffSave, ffMultiImage};
  FSupportedFormats.reset();
  for (TImageFormat f :
       {fmtBinary, fmtGray8, fmtA8Gray8, fmtGray16, fmtA16Gray16, fmtIndex8, fmtR8G8B8, fmtA8R8G8B8,
        fmtR16G16B16, fmtB16G16R16, fmtA16R16G16B16, fmtA16B16G16R16, fmtR32F, fmtR32G32B32F,
        fmtB32G32R32F, fmtA32R32G32B32F, fmtA32B32G32R32F})
    FSupportedFormats.set(f);
  FCompression = tcDeflate;
  FDeflateLevel = TiffDefaultDeflateLevel;
  SetMasks("*.tif,*.tiff");
  BindOption(TiffCompressionOption, &FCompression);
  BindOption(TiffDeflateLevelOption, &FDeflateLevel);
}

void TTiffLibFileFormat::CheckOptionsValidity() {
  // A compression outside none to Deflate falls back to Deflate. A level outside 1 to 9 falls back
  // to 6.
  if (FCompression < tcNone || FCompression > tcDeflate) FCompression = tcDeflate;
  if (FDeflateLevel < 1 || FDeflateLevel > 9) FDeflateLevel = TiffDefaultDeflateLevel;
}

// "II" or "MM", then 42 (classic) or 43 (BigTIFF) in that byte order.
bool TTiffLibFileFormat::TestFormat(TSource& source) {
  uint8_t header[4];
  const int32_t n = source.Read(header, sizeof header);
  // Seeking back by the count actually read leaves the source where it started for the reader that
  // follows.
  if (n > 0) source.Seek(-n, smFromCurrent);
  // Fewer than four bytes cannot hold a TIFF signature.
  if (n != 4) return false;
  // In little-endian files the 42 or 43 is in the first byte of the pair, as in 2A 00. Big-endian
  // files have it reversed.
  if (header[0] == 'I' && header[1] == 'I')
    return header[3] == 0 && (header[2] == 42 || header[2] == 43);
  if (header[0] == 'M' && header[1] == 'M')
    return header[2] == 0 && (header[3] == 42 || header[3] == 43);
  return false;
}

void RegisterTiffLibFileFormat() {
  RegisterFileFormatClass<TTiffLibFileFormat>();
}

}  // namespace imaging
