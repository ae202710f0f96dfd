// The before and after view's worker and page widget.
#include "gui/PagePreview.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <chrono>
#include <cstring>

#include "app/Preview.h"
#include "imaging/core/Conversion.h"

namespace gui {

// Converts through a copy, so the caller's image keeps its format, and copies the converted pixels
// row by row into the QImage's own buffer, so the result does not depend on argb once this
// returns.
QImage ToQImage(const imaging::TImageData& image) {
  if (!imaging::IsImageValid(image)) return {};
  imaging::TImageData argb;
  if (!imaging::CopyImageData(image, argb)) return {};
  QImage result;
  if (imaging::ConvertImageFormat(argb, imaging::fmtA8R8G8B8)) {
    result = QImage(argb.Width, argb.Height, QImage::Format_ARGB32);
    const size_t rowBytes = static_cast<size_t>(argb.Width) * 4;
    const auto* bits = static_cast<const uint8_t*>(argb.Bits());
    // A QImage that could not be allocated is null, so the loop stops before writing to a missing
    // scan line.
    for (int32_t y = 0; y < argb.Height && !result.isNull(); ++y)
      std::memcpy(result.scanLine(y), bits + rowBytes * static_cast<size_t>(y), rowBytes);
  }
  // When validation, copying or conversion fails, this is a default QImage, which is null.
  return result;
}

TPreviewWorker::TPreviewWorker(QObject* parent) : QObject(parent) {
  // The thread starts in the body, after every member that Loop uses (the lock, the condition and
  // the pending slot) has been constructed.
  FThread = std::thread([this] { Loop(); });
}

TPreviewWorker::~TPreviewWorker() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // FQuit is set under the lock so that Loop's wait predicate and Compute's superseded check
    // both see it; join then waits only as long as the current PreviewPage step takes.
    FQuit = true;
  }
  FWake.notify_one();
  FThread.join();
}

uint64_t TPreviewWorker::Request(const std::string& fileName, int32_t pageIndex,
                                 const deskew::TDeskewParams& params, const QSize& box) {
  // FRequested is used only on the window's thread, so it is incremented outside the lock; ids
  // start at 1, leaving 0 to mean "no result".
  const uint64_t id = ++FRequested;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Overwrites a request the thread has not picked up yet, so only the newest one waits. For
    // example, if requests 1, 2 and 3 come while 1 is running, request 2 never gets a result.
    FPending = TRequest{id, fileName, pageIndex, params, box};
  }
  FWake.notify_one();
  return id;
}

void TPreviewWorker::Loop() {
  for (;;) {
    TRequest request;
    {
      std::unique_lock<std::mutex> lock(FLock);
      // The predicate covers spurious wakeups and a notify that came before the wait began.
      FWake.wait(lock, [this] { return FQuit || FPending.has_value(); });
      if (FQuit) return;
      // Moving the request out and resetting the slot makes superseded() false again until a newer
      // Request arrives.
      request = std::move(*FPending);
      FPending.reset();
    }
    TPreviewResult result = Compute(request);
    if (result.Id == 0) continue;  // cancelled by a newer request
    // Queued to the window's thread; dropped if this object is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
          // FShown changes only here, on the window's thread. In the example of requests 1, 2 and
          // 3, FShown becomes 3 when result 3 arrives, so Idle() is true.
          if (result.Id > FShown) FShown = result.Id;
          emit Ready(result);
        },
        Qt::QueuedConnection);
  }
}

TPreviewResult TPreviewWorker::Compute(const TRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  const auto superseded = [this] {
    std::lock_guard<std::mutex> lock(FLock);
    return FQuit || FPending.has_value();
  };
  app::TPagePreview page =
      app::PreviewPage(request.FileName, request.Page, request.Params, superseded);
  TPreviewResult result;
  // Checked again after PreviewPage in case a request arrived after its last poll; the result with
  // Id 0 is then dropped by Loop.
  if (page.Cancelled || superseded()) return result;
  result.Id = request.Id;
  result.Error = QString::fromStdString(page.Error);
  result.Before = ToQImage(page.Before);
  result.After = ToQImage(page.After);
  const auto fitted = [&](const QImage& image) {
    if (image.isNull()) return QImage();
    // IgnoreAspectRatio is harmless because FitSize has already kept the aspect. paintEvent uses
    // the same call, so when the box equals the view's size it finds FScaled already at the right
    // size.
    return image.scaled(TPageView::FitSize(image.size(), request.Box), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
  };
  result.BeforeFitted = fitted(result.Before);
  result.AfterFitted = fitted(result.After);
  result.Angle = page.Angle;
  result.Confidence = page.Confidence;
  result.Action = page.Action;
  result.Milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return result;
}

TPageView::TPageView(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
}

// Example: a 2000x3000 page in a 400x400 box becomes 267x400.
QSize TPageView::FitSize(const QSize& imageSize, const QSize& box) {
  return imageSize.scaled(box, Qt::KeepAspectRatio);
}

void TPageView::SetImage(const QImage& image, const QImage& fitted) {
  FImage = image;
  FScaled = fitted;
  FZoomed = false;
  update();
}

QRect TPageView::FittedRect() const {
  if (FImage.isNull()) return {};
  // Centred in the widget: with a 500x400 view and a 267x400 fit, the left edge is (500-267)/2 =
  // 116.
  const QSize size = FitSize(FImage.size(), this->size());
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TPageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Mid));
  if (FImage.isNull()) return;
  if (FZoomed) {
    // FCenter is in image pixels; shifting the image by it puts that point in the middle of the
    // view at 100 %.
    const QPointF origin = QPointF(width() / 2.0, height() / 2.0) - FCenter;
    painter.drawImage(origin, FImage);
    return;
  }
  const QRect fitted = FittedRect();
  // Rescales on the window's thread when the view was resized or no fitted image came with
  // SetImage.
  if (FScaled.size() != fitted.size())
    FScaled = FImage.scaled(fitted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  painter.drawImage(fitted.topLeft(), FScaled);
}

void TPageView::mouseReleaseEvent(QMouseEvent* event) {
  if (FImage.isNull() || event->button() != Qt::LeftButton) return;
  if (!FZoomed) {
    const QRect fitted = FittedRect();
    // The rect is empty when the widget has no size; returning here avoids dividing by zero below.
    if (fitted.isEmpty()) return;
    const QPointF inside = event->position() - QPointF(fitted.topLeft());
    // Maps the click from view pixels to image pixels. Example: 133 pixels into a fit 267 wide of
    // a 2000-pixel image gives 133*2000/267, about 996.
    FCenter = QPointF(inside.x() * FImage.width() / fitted.width(),
                      inside.y() * FImage.height() / fitted.height());
  }
  FZoomed = !FZoomed;
  update();
}

}  // namespace gui
