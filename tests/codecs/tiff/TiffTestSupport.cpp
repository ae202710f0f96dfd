// Our codec and libtiff as an independent reader, for the TIFF tests.
#include "codecs/tiff/TiffTestSupport.h"

#include <tiffio.h>

#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"

namespace tiff_test {

// Loads through the codec registered for the "tif" extension. When none is found it returns false
// and leaves error untouched. An EException from the codec is turned into false, with its message
// copied when error is non-null. The pages array is cleared in that case so no partly read pages
// are left behind. Other exception types are not caught here.
bool LoadPages(const std::filesystem::path& file, imaging::TDynImageDataArray& pages,
               bool firstOnly, std::string* error) {
  // Registers the file formats first so that the extension lookup below can find the TIFF codec.
  imaging::InitImageFiles();
  imaging::TImageFileFormat* format = imaging::FindFormatByExtension("tif");
  if (!format) return false;
  try {
    return format->LoadFromFile(file.string(), pages, firstOnly);
  } catch (const imaging::EException& e) {
    if (error) *error = e.what();
    pages.clear();
    return false;
  }
}

bool ReadReference(const std::filesystem::path& file, TReference& ref) {
  // Null handlers silence libtiff's own messages, so a refused file only shows up as a false
  // return.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(file.string().c_str(), "r");
  if (!tif) return false;
  bool ok = false;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  // Width and Height stay 0 when the tag is absent, which makes count 0 and the read below is
  // skipped.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &ref.Width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &ref.Height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &ref.Orientation);
  uint16_t photometric = 0, spp = 1;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0)
    ref.Alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
  // libtiff takes any fourth RGB sample as alpha.
  if (photometric == PHOTOMETRIC_RGB && spp >= 4) ref.Alpha = true;
  // The product is taken in 64 bits so that a 65536 x 65536 header gives 2^32 rather than wrapping
  // to 0. That value is then refused by the 2^28-pixel cap, which bounds the allocation at 1 GiB
  // of words.
  const uint64_t count = uint64_t{ref.Width} * ref.Height;
  if (count > 0 && count <= (uint64_t{1} << 28)) {
    ref.Pixels.resize(count);
    ok = TIFFReadRGBAImageOriented(tif, ref.Width, ref.Height, ref.Pixels.data(),
                                   ORIENTATION_TOPLEFT, 1) != 0;
  }
  TIFFClose(tif);
  // Pixels is emptied on any failure, including a failed read after resize, so that callers can
  // rely on empty meaning no reference.
  if (!ok) ref.Pixels.clear();
  return ok;
}

}  // namespace tiff_test
