// Small controls of the main window that Qt lacks as such: the two-panel
// status bar, the colour panel that paints its own colour, and the file
// drop target.
#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "gui/Desktop.h"

class QLabel;
class QMimeData;

namespace gui {

// A status bar of two text panels; a click anywhere on it is reported.
class TStatusBar : public QFrame {
  Q_OBJECT

 public:
  TStatusBar(QWidget* parent, int panel0Width, int panel1Width);
  QLabel* Panel(int index) const { return FPanels[index == 0 ? 0 : 1]; }

 signals:
  void Click();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLabel* FPanels[2];
};

// A panel showing a colour value; the theme touches only its border.
class TColorPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TColorPanel(QWidget* parent);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);

 signals:
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TColor FColor = clBlack;
};

// Accepts copy and link drops of files on a registered window and hands
// over the dropped files' full paths.
class TDropFileTarget : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  void Register(QWidget* target);
  void Unregister();
  QWidget* Target() const { return FTarget; }

  // The local files of a drop's data, in order.
  static QStringList DroppedFiles(const QMimeData* data);

 signals:
  void Drop(const QStringList& files);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> FTarget;
};

}  // namespace gui
