// The before and after view: a worker thread that loads and deskews one
// page as a run would (app::PreviewPage), and the widget that shows a page
// scaled to fit, or at 100 % around the point clicked.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/Deskew.h"
#include "imaging/core/ImageData.h"

namespace gui {

// An image of the image layer as a QImage of its own (32-bit ARGB; the
// bytes are the layer's blue, green, red, alpha). A null image when it
// cannot be converted.
QImage ToQImage(const imaging::TImageData& image);

// What the view shows of one page.
struct TPreviewResult {
  uint64_t Id = 0;  // the request it answers
  QImage Before, After;
  // Both scaled to fit the box of the request, made on the worker: smooth
  // scaling of a large page would hold up the window's thread.
  QImage BeforeFitted, AfterFitted;
  double Angle = 0;
  double Confidence = 0;
  deskew::TPageAction Action = deskew::TPageAction::Rotate;
  QString Error;
  double Milliseconds = 0;  // load, deskew and conversion
};

// Works out previews on a thread of its own, newest request first: a
// request that comes while another is being worked out cancels that one
// at its next step. Results arrive through Ready on the window's thread.
class TPreviewWorker : public QObject {
  Q_OBJECT

 public:
  explicit TPreviewWorker(QObject* parent = nullptr);
  ~TPreviewWorker() override;

  // Page pageIndex (0-based) of fileName with params, to be shown in a
  // view of size box; returns its id.
  uint64_t Request(const std::string& fileName, int32_t pageIndex,
                   const deskew::TDeskewParams& params, const QSize& box);
  // True when the newest request's result has been handed over.
  bool Idle() const { return FShown == FRequested; }

 signals:
  void Ready(const gui::TPreviewResult& result);

 private:
  struct TRequest {
    uint64_t Id;
    std::string FileName;
    int32_t Page;
    deskew::TDeskewParams Params;
    QSize Box;
  };
  void Loop();
  TPreviewResult Compute(const TRequest& request);

  std::mutex FLock;
  std::condition_variable FWake;
  std::optional<TRequest> FPending;
  bool FQuit = false;
  uint64_t FRequested = 0;  // window's thread only
  uint64_t FShown = 0;      // window's thread only
  std::thread FThread;
};

// A page scaled to fit its box, centred; a click shows it at 100 % around
// the point clicked, another click fits it again.
class TPageView : public QWidget {
  Q_OBJECT

 public:
  explicit TPageView(QWidget* parent = nullptr);
  // fitted: the image already scaled to FitSize for this view, if at hand.
  void SetImage(const QImage& image, const QImage& fitted = QImage());
  // The size an image of imageSize is shown at in a box: scaled to fit,
  // the aspect kept.
  static QSize FitSize(const QSize& imageSize, const QSize& box);
  const QImage& Image() const { return FImage; }
  bool Zoomed() const { return FZoomed; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRect FittedRect() const;

  QImage FImage;
  QImage FScaled;  // FImage scaled into FittedRect (rescaled when the size differs)
  bool FZoomed = false;
  QPointF FCenter;  // image point shown in the middle when zoomed
};

}  // namespace gui
