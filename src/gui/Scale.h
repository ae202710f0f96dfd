// The window layouts are drawn at 120 pixels per inch; Qt's logical pixels
// are 96 per inch, so every design measure is scaled by 96/120 = 0.8 and the
// windows come out at the same physical size on any screen.
#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>
#include <cmath>

namespace gui {

inline int Dip(int designPixels) { return int(std::lround(designPixels * 96.0 / 120.0)); }

inline void Place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(Dip(left), Dip(top), Dip(width), Dip(height));
}

// A font by family (with fallbacks present on Linux desktops) and design pixel height.
inline QFont DesignFont(const QStringList& families, int designPixels) {
  QFont f;
  f.setFamilies(families + QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  f.setPixelSize(Dip(designPixels));
  return f;
}

}  // namespace gui
