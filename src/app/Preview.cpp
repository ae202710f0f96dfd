// The before and after of one page, worked out off the window's thread.
#include "app/Preview.h"

#include <exception>
#include <utility>

#include "app/PageSet.h"
#include "imaging/core/Errors.h"

namespace app {

namespace {

// Thrown from the deskew's progress callback to unwind out of DeskewPage. It is caught only in
// PreviewPage and never leaves this file.
struct TCancel {};

}  // namespace

TPagePreview PreviewPage(const std::string& fileName, int32_t pageIndex,
                         const deskew::TDeskewParams& params,
                         const std::function<bool()>& cancelled) {
  std::unique_ptr<imaging::TPageReader> pages;
  try {
    // A throwing open and a null result are both turned into Error, with PageCount left at 0.
    pages = OpenPages(fileName);
  } catch (const std::exception& e) {
    TPagePreview preview;
    preview.Error = fileName + ": " + e.what();
    return preview;
  }
  if (!pages) {
    TPagePreview preview;
    preview.Error = "Error reading input image: " + fileName;
    return preview;
  }
  return PreviewPage(*pages, pageIndex, params, cancelled);
}

TPagePreview PreviewPage(imaging::TPageReader& pages, int32_t pageIndex,
                         const deskew::TDeskewParams& params,
                         const std::function<bool()>& cancelled) {
  const std::string& fileName = pages.FileName();
  TPagePreview preview;
  try {
    preview.PageCount = pages.PageCount();
    // pageIndex is 0-based but the message is 1-based: index 3 of a 3-page file reports "has no
    // page 4". PageCount is still filled in.
    if (pageIndex < 0 || pageIndex >= preview.PageCount) {
      preview.Error = fileName + " has no page " + std::to_string(pageIndex + 1);
      return preview;
    }
    imaging::TImageData page;
    imaging::TMetadata facts;
    if (!pages.ReadPage(pageIndex, page, facts)) {
      preview.Error = "Error reading input image: " + fileName;
      return preview;
    }
    // A non-empty NotScanned text refuses the page with that reason, before any pixels are copied.
    const std::string notScanned = PageFactsOf(facts, pageIndex).NotScanned;
    if (!notScanned.empty()) {
      preview.Error = fileName + " page " + std::to_string(pageIndex + 1) +
                      " is not a scanned page (" + notScanned + ")";
      return preview;
    }
    // Palette pages keep the plain rotation, as in a run.
    deskew::TDeskewParams run = params;
    if (IsPaletteFormat(FormatExtOf(pages))) run.Smooth = false;
    // Before is taken before DeskewPage works on page, so it shows the page as it was loaded.
    if (!imaging::CopyImageData(page, preview.Before)) {
      preview.Error = "Error reading input image: " + fileName;
      return preview;
    }
    // Forced off so that After always holds a rotated image, whatever params asked for.
    run.DetectOnly = false;
    deskew::TDeskewResult result = deskew::DeskewPage(page, run, [&](const deskew::TDeskewEvent&) {
      // The callback is consulted at every deskew event; an empty cancelled function never stops
      // the work.
      if (cancelled && cancelled()) throw TCancel();
    });
    preview.After = std::move(result.Image);
    preview.Angle = result.Angle;
    preview.Confidence = result.Confidence;
    preview.Action = result.Action;
  } catch (const TCancel&) {
    // Everything is reset, Before and PageCount included, so a cancelled preview carries no half
    // result.
    preview = TPagePreview();
    preview.Cancelled = true;
  } catch (const std::exception& e) {
    // After is dropped, but Before and PageCount stay, so the view can still show the page
    // alongside the error.
    preview.After.Reset();
    preview.Error = fileName + ": " + e.what();
  }
  return preview;
}

}  // namespace app
