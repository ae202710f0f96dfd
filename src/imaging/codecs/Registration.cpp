// The one place that decides which codecs exist and in which order they are
// registered. Content detection tries formats in this order, and the last
// format registered for an extension wins, so the order is part of the
// behaviour: keep every format in its slot below.
#include "imaging/codecs/Codecs.h"
#include "imaging/core/ImageData.h"
#include "imaging/files/ImageFileFormat.h"
#include "imaging/io/IO.h"

namespace imaging {

void RegisterBitmapFileFormat();
void RegisterJpegFileFormat();
void RegisterPngFileFormat();
void RegisterGifFileFormat();
void RegisterTargaFileFormat();
void RegisterHdrFileFormat();
void RegisterPSDFileFormat();
void RegisterPCXFileFormat();
void RegisterXPMFileFormat();

namespace {

// A slot without a call is a format this build does not provide; it is
// simply absent from the list.
void RegisterCodecs() {
  RegisterBitmapFileFormat();  // BMP, DIB
  RegisterJpegFileFormat();    // JPEG
  RegisterPngFileFormat();     // PNG and APNG
  // slot: MNG
  // slot: JNG
  RegisterGifFileFormat();  // GIF
  // slot: DDS
  RegisterTargaFileFormat();  // Targa
  // slot: PBM
  // slot: PGM
  // slot: PPM
  // slot: PAM
  // slot: PFM
  RegisterHdrFileFormat();  // Radiance HDR
  // slot: TIFF
  RegisterPSDFileFormat();  // PSD, PDD and PSB
  RegisterPCXFileFormat();  // PCX
  RegisterXPMFileFormat();  // XPM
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
