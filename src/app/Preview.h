// One page as loaded and as a run writes it, for the window's before and
// after view: the same load and the same DeskewPage a run does, with the
// same parameters, so the "after" pixels are the ones the run saves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Deskew.h"
#include "imaging/core/ImageData.h"
#include "imaging/files/PageReader.h"

namespace app {

// Owns both images and frees them when it goes.
struct TPagePreview {
  imaging::TImageData Before;  // the page as loaded
  imaging::TImageData After;   // the page as the run saves it (before encoding)
  double Angle = 0;
  double Confidence = 0;
  deskew::TPageAction Action = deskew::TPageAction::Rotate;
  int32_t PageCount = 0;  // pages in the document
  std::string Error;      // why there is no preview, naming the file
  bool Cancelled = false;
};

// Loads page pageIndex (0-based) of fileName and deskews a copy with
// params (DetectOnly is ignored: the view shows what a run would write).
// cancelled is asked between the deskew's steps; when it says yes the
// work is left and Cancelled set.
// Only that page is decoded.
TPagePreview PreviewPage(const std::string& fileName, int32_t pageIndex,
                         const deskew::TDeskewParams& params,
                         const std::function<bool()>& cancelled = {});
// The same from a document already open (OpenPages): page pageIndex alone
// is read from it.
TPagePreview PreviewPage(imaging::TPageReader& pages, int32_t pageIndex,
                         const deskew::TDeskewParams& params,
                         const std::function<bool()>& cancelled = {});

}  // namespace app
