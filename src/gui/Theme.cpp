// Loading and applying the purple look, and drawing the program icon.
#include "gui/Theme.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <cstdio>

#include "gui/Scale.h"

// Resources of a static library must be pulled in by name, outside any namespace.
static void InitGuiResources() {
  Q_INIT_RESOURCE(gui);
}

namespace gui {

QString ThemeStyleSheet() {
  InitGuiResources();
  QFile file(QStringLiteral(":/varndeskew/purple.qss"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

namespace {

QPalette PurplePalette() {
  QPalette p;
  const QColor face(0xEC, 0xE6, 0xF2);
  const QColor ink(0x2B, 0x16, 0x40);
  p.setColor(QPalette::Window, face);
  p.setColor(QPalette::WindowText, ink);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(0xF4, 0xEF, 0xF8));
  p.setColor(QPalette::Text, ink);
  p.setColor(QPalette::Button, QColor(0x8D, 0x62, 0xB5));
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::Highlight, QColor(0x7C, 0x4E, 0xA6));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0x4B, 0x2A, 0x6B));
  p.setColor(QPalette::ToolTipText, Qt::white);
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8C, 0x7D, 0x9C));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8C, 0x7D, 0x9C));
  return p;
}

}  // namespace

bool ApplyTheme(QApplication& app) {
  const QString sheet = ThemeStyleSheet();
  if (sheet.isEmpty()) {
    std::fprintf(stderr, "Could not apply the window style: its style sheet is missing.\n");
    return false;
  }
  // A control under a style sheet does not inherit its parent's font: the
  // window's font becomes everyone's, or controls in group boxes would take
  // the desktop's (on Windows, its message font at another size).
  app.setFont(WindowFont());
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  app.setPalette(PurplePalette());
  app.setStyleSheet(sheet);
  return true;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6A, 0x3F, 0x93));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(16, 10, 32, 44));
    p.setPen(QPen(QColor(0x6A, 0x3F, 0x93), 3, Qt::SolidLine, Qt::RoundCap));
    for (int y : {19, 26, 33}) p.drawLine(21, y, 43, y);
    p.drawLine(21, 40, 36, 40);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace gui
