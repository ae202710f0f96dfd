// The Windows bitmap codec: identity, signature test and registration; the
// reader and writer live in BmpReader.cpp and BmpWriter.cpp.
#include "imaging/codecs/bmp/BmpFileFormat.h"

namespace imaging {

void TBitmapFileFormat::InitFormat() {
  FName = "Windows Bitmap Image";
  FFeatures = {ffLoad, ffSave};
  FSupportedFormats.reset();
  for (TImageFormat f : {fmtIndex8, fmtR5G6B5, fmtA1R5G5B5, fmtA4R4G4B4, fmtX1R5G5B5, fmtX4R4G4B4,
                         fmtR8G8B8, fmtA8R8G8B8, fmtX8R8G8B8})
    FSupportedFormats.set(f);
  FUseRLE = OptionTrue;
  SetMasks("*.bmp,*.dib");
  BindOption(BmpRleOption, &FUseRLE);
}

bool TBitmapFileFormat::TestFormat(TSource& source) {
  uint8_t header[14];
  const int32_t n = source.Read(header, sizeof header);
  source.Seek(-n, smFromCurrent);
  return n == static_cast<int32_t>(sizeof header) && header[0] == 'B' && header[1] == 'M';
}

void RegisterBitmapFileFormat() {
  RegisterFileFormatClass<TBitmapFileFormat>();
}

}  // namespace imaging
