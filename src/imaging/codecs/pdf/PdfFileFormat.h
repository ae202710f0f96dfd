// Scanned PDF pages as images: every page whose content is one image that
// fills it loads as that image at its own resolution, extracted rather than
// rendered and turned as the page's /Rotate shows it. Other pages load as a
// 1 x 1 stand-in marked with SMetaPageNotScanned, so that page numbers stay
// those of the document. Loading only; PDF output is a document operation of
// its own (src/document).
#pragma once

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

class TPdfFileFormat : public TImageFileFormat {
 public:
  using TImageFileFormat::TImageFileFormat;

  void InitFormat() override;
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool TestFormat(TSource& source) override;
  std::unique_ptr<TPageReader> OpenPages(std::unique_ptr<TSource> source, bool allPages) override;
};

}  // namespace imaging
