// The window layouts are drawn in pixels of a 120 pixels-per-inch screen.
// Positions and sizes are used as Qt logical pixels (Qt scales them to the
// screen); fonts keep their point size, so a design pixel height becomes
// 96/120 of it in logical pixels. The wider Linux fonts then still fit.
#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>
#include <cmath>

namespace gui {

inline void Place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}

// A font by family (with fallbacks present on Linux desktops) and design pixel height.
inline QFont DesignFont(const QStringList& families, int designPixels) {
  QFont f;
  f.setFamilies(families +
                QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  f.setPixelSize(int(std::lround(designPixels * 96.0 / 120.0)));
  return f;
}

// The main window's font, which every control of it takes.
inline QFont WindowFont() {
  return DesignFont({QStringLiteral("Segoe UI")}, 15);
}

}  // namespace gui
