// One file of many pages written a page at a time: each page is coded and
// written as it is handed over, so only coded bytes outlive it. The file
// appears under its name when Finish has written the last page; a writer
// that goes without it (a stop, a failure) removes what it wrote.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"
#include "imaging/files/Metadata.h"

namespace imaging {

class TPageWriter {
 public:
  virtual ~TPageWriter() = default;
  // Writes the next page. facts holds what the file should say of it, its
  // items for saving under index, its place in the file (0, 1, ...).
  virtual void WritePage(const TImageData& page, const TMetadata& facts, int32_t index) = 0;
  // Ends the file and puts it in place under its name.
  virtual void Finish() = 0;
};

}  // namespace imaging
