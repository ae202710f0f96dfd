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
void RegisterMNGFileFormat();
void RegisterJNGFileFormat();
void RegisterGifFileFormat();
void RegisterDDSFileFormat();
void RegisterPBMFileFormat();
void RegisterPGMFileFormat();
void RegisterPPMFileFormat();
void RegisterPAMFileFormat();
void RegisterPFMFileFormat();
void RegisterTiffLibFileFormat();
void RegisterTargaFileFormat();
void RegisterHdrFileFormat();
void RegisterPSDFileFormat();
void RegisterPCXFileFormat();
void RegisterXPMFileFormat();
void RegisterPdfFileFormat();

namespace {

// Every format this build provides, one line each, in detection order.
void RegisterCodecs() {
  RegisterBitmapFileFormat();   // BMP, DIB
  RegisterJpegFileFormat();     // JPEG
  RegisterPngFileFormat();      // PNG and APNG
  RegisterMNGFileFormat();      // MNG
  RegisterJNGFileFormat();      // JNG
  RegisterGifFileFormat();      // GIF
  RegisterDDSFileFormat();      // DDS
  RegisterTargaFileFormat();    // Targa
  RegisterPBMFileFormat();      // PBM
  RegisterPGMFileFormat();      // PGM
  RegisterPPMFileFormat();      // PPM
  RegisterPAMFileFormat();      // PAM
  RegisterPFMFileFormat();      // PFM
  RegisterHdrFileFormat();      // Radiance HDR
  RegisterTiffLibFileFormat();  // TIFF
  RegisterPSDFileFormat();      // PSD, PDD and PSB
  RegisterPCXFileFormat();      // PCX
  RegisterXPMFileFormat();      // XPM
  RegisterPdfFileFormat();      // PDF, scanned pages (loading only)
}

}  // namespace

void InitImageFiles() {
  InitImaging();
  InitFileFormats();
  // The registry must not see a codec twice; after ReleaseFileFormats a new
  // call registers them again.
  if (FileFormatList().empty()) RegisterCodecs();
}

}  // namespace imaging
