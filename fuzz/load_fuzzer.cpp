// A decoder target: the bytes go through the layer's memory load, so the
// detection by content and the registry take part. The format this target
// is about (VARN_FUZZ_FORMAT, an extension) is also asked for every image
// of the input, which reaches the multi-image and animation paths.
#include <string>

#include "FuzzTarget.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Errors.h"
#include "imaging/files/ImageFileFormat.h"

#ifndef VARN_FUZZ_FORMAT
#error "VARN_FUZZ_FORMAT names the format of the target"
#endif

using namespace imaging;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitImageFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t length = int64_t(size);
  // Errors of the layer are the expected way to refuse bad input; anything
  // else (a crash, a sanitizer report, a foreign exception) is a finding.
  try {
    TImageData image;
    LoadImageFromMemory(data, length, image);
  } catch (const EException&) {
  }
  try {
    if (DetectMemoryFormat(data, length) == VARN_FUZZ_FORMAT) {
      TDynImageDataArray images;
      FindFormatByExtension(VARN_FUZZ_FORMAT)->LoadFromMemory(data, length, images, false);
    }
  } catch (const EException&) {
  }
  return 0;
}
