// A document read a page at a time: how many pages it has is known when it
// is opened, and a page is decoded only when it is asked for, so a book of
// any length costs one page's pixels per reader (and a viewer of page 30
// decodes page 30 alone).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "imaging/core/ImageData.h"
#include "imaging/files/Metadata.h"

namespace imaging {

class TImageFileFormat;

// A parsed document a reader keeps open, which a writer may copy parts of
// (a PDF output's pass-through pages come from its source's parsed input).
// Everyone who touches it holds Lock.
class TOpenDocument {
 public:
  virtual ~TOpenDocument() = default;
  std::mutex Lock;
};

// The pages of one open file. ReadPage may be called from several threads
// at once; a reader serialises what its decoder shares.
class TPageReader {
 public:
  TPageReader(const TImageFileFormat& format, std::string fileName);
  virtual ~TPageReader() = default;
  TPageReader(const TPageReader&) = delete;
  TPageReader& operator=(const TPageReader&) = delete;

  // Pages in the document, counted without decoding any.
  virtual int32_t PageCount() const = 0;
  // What the file says of page index that needs no decoding (a PDF page
  // that is no scan: SMetaPageNotScanned), into facts under index.
  virtual void PeekPage(int32_t /*index*/, TMetadata& /*facts*/) {}
  // Decodes page index into image (freed first) and records what the file
  // says of it into facts under index. False when the decoder gave no valid
  // image; errors raise naming the file and the format, as a load does.
  bool ReadPage(int32_t index, TImageData& image, TMetadata& facts);
  // The parsed document, for a writer that copies from it; null when the
  // format has none to share.
  virtual std::shared_ptr<TOpenDocument> Document() const { return nullptr; }

  const TImageFileFormat& Format() const { return FFormat; }
  const std::string& FileName() const { return FFileName; }

 protected:
  virtual void DecodePage(int32_t index, TImageData& image, TMetadata& facts) = 0;

 private:
  const TImageFileFormat& FFormat;
  std::string FFileName;
};

// Raises a failure to open a document the way a failed load names it:
// "Error while loading images from file ..." with the exception being
// handled as its cause. Call inside a catch block.
[[noreturn]] void RaisePageReadError(const TImageFileFormat& format, const std::string& fileName);

}  // namespace imaging
