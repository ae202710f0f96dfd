// The fixed registration order of the codecs. Each codec file defines its
// Register…FileFormat function; the list below is the only place that
// decides the order (content detection tries formats in this order).
#include "imaging/codecs/Codecs.h"
#include "imaging/core/ImageData.h"
#include "imaging/files/ImageFileFormat.h"
#include "imaging/io/IO.h"

namespace imaging {

void RegisterBitmapFileFormat();

void RegisterJpegFileFormat();

void RegisterPngFileFormat();

void RegisterGifFileFormat();

namespace {

// Formats 4, 5 and 7-18 of the registration table (MNG, JNG, DDS, Targa, the
// portable maps, HDR, TIFF, PSD, PCX, XPM) are not provided, so they are
// simply absent; TIFF in particular is never registered without its library.
void RegisterCodecs() {
  RegisterBitmapFileFormat();

  RegisterJpegFileFormat();

  RegisterPngFileFormat();

  RegisterGifFileFormat();
}

}  // namespace

void InitImageFiles() {
  InitImaging();
  InitIOFunctions();
  InitFileFormats();
  // The registry must not see a codec twice; after ReleaseFileFormats a new
  // call registers them again.
  if (FileFormatList().empty()) RegisterCodecs();
}

}  // namespace imaging
