// The status bar, colour panel and file drop target of the main window.
#include "gui/Controls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace gui {

TStatusBar::TStatusBar(QWidget* parent, int panel0Width, int panel1Width) : QFrame(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 0, 2, 0);
  row->setSpacing(2);
  const int widths[2] = {panel0Width, panel1Width};
  for (int i = 0; i < 2; ++i) {
    FPanels[i] = new QLabel(this);
    FPanels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
    FPanels[i]->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Plain text, so a status message containing markup characters is shown literally.
    FPanels[i]->setTextFormat(Qt::PlainText);
    // A zero minimum width keeps a long message from raising the panel's minimum size and
    // stretching the bar.
    FPanels[i]->setMinimumWidth(0);
    row->addWidget(FPanels[i], i == 0 ? 0 : 1);
  }
  // The first panel keeps its width; the last one takes what is left.
  FPanels[0]->setFixedWidth(widths[0]);
  // With 750 and 400 in the 1070-wide main window, the second panel gets 1070 − 4 (margins) − 2
  // (spacing) − 750 = 314, so this cap takes effect only on a wider bar.
  FPanels[1]->setMaximumWidth(widths[1]);
}

// The base handler runs first. Any left-button release on the bar emits Click, with no check that
// it ended inside.
void TStatusBar::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) emit Click();
}

TColorPanel::TColorPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setCursor(Qt::PointingHandCursor);
}

void TColorPanel::SetColor(TColor color) {
  // The top byte is masked off so only $BBGGRR is kept; for example, 0xFF0000FF is stored as
  // 0x000000FF (clRed).
  FColor = color & 0x00FFFFFF;
  update();
}

void TColorPanel::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    p.fillRect(rect(), ToQColor(FColor));
  }
  QFrame::paintEvent(event);
}

void TColorPanel::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // Click is emitted only when the release falls inside the panel, so dragging off the panel
  // cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit Click();
  }
}

void TDropFileTarget::Register(QWidget* target) {
  // Unregistering first means at most one window is watched. Only children that exist now and
  // accept drops get the filter; children added later do not.
  Unregister();
  FTarget = target;
  target->setAcceptDrops(true);
  target->installEventFilter(this);
  // Edits take drops of their own; files dropped on them go to the window.
  for (QWidget* child : target->findChildren<QWidget*>()) {
    if (child->acceptDrops()) child->installEventFilter(this);
  }
}

void TDropFileTarget::Unregister() {
  if (FTarget) {
    // Removing the filter from every child is harmless for children that never had it.
    for (QWidget* child : FTarget->findChildren<QWidget*>()) child->removeEventFilter(this);
    FTarget->removeEventFilter(this);
    FTarget->setAcceptDrops(false);
  }
  // FTarget is a QPointer and is already null if the window was deleted; in that case the cleanup
  // above is skipped.
  FTarget = nullptr;
}

QStringList TDropFileTarget::DroppedFiles(const QMimeData* data) {
  QStringList files;
  if (!data) return files;
  for (const QUrl& url : data->urls()) {
    // Non-local URLs, such as web links, are silently left out.
    if (url.isLocalFile()) files << url.toLocalFile();
  }
  return files;
}

bool TDropFileTarget::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (!FTarget || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)) {
    return QObject::eventFilter(watched, event);
  }
  // The static_cast is valid because DragEnter and DragMove events derive from QDropEvent.
  auto* drop = static_cast<QDropEvent*>(event);
  const QStringList files = DroppedFiles(drop->mimeData());
  // Anything but files (text dragged between edits) goes on as usual.
  if (files.isEmpty()) return QObject::eventFilter(watched, event);
  // Copy is preferred, link accepted; a move-only drop is refused.
  Qt::DropAction action = Qt::IgnoreAction;
  // For example, a drop offering only MoveAction ends as IgnoreAction: it is refused, yet still
  // consumed, so a child edit never receives it.
  if (drop->possibleActions() & Qt::CopyAction) {
    action = Qt::CopyAction;
  } else if (drop->possibleActions() & Qt::LinkAction) {
    action = Qt::LinkAction;
  }
  if (action == Qt::IgnoreAction) {
    drop->ignore();
    return true;
  }
  drop->setDropAction(action);
  drop->accept();
  // Enter and move only accept the drag. Files are handed over only on the drop itself, and
  // returning true keeps a child edit from inserting the paths as text.
  if (type == QEvent::Drop) emit Drop(files);
  return true;
}

}  // namespace gui
