// The hyperlink label: hover feedback and the click that opens a link.
#include "gui/URLLabel.h"

#include <QMouseEvent>

namespace gui {

namespace {
// A medium blue (red 56, green 121, blue 190), the usual link colour of the labels.
constexpr TColor LinkColor = 0x00BE7938;
}  // namespace

TURLLabel::TURLLabel(QWidget* parent) : QLabel(parent) {
  if (parent) {
    QFont f = font();
    if (parent->font().pixelSize() > 0) {
      f.setPixelSize(parent->font().pixelSize());
    } else {
      f.setPointSizeF(parent->font().pointSizeF());
    }
    setFont(f);
  }
  SetFontColor(LinkColor);
  FhighlightFontcolor = clRed;
  Fcolorchange = true;
  setCursor(Qt::PointingHandCursor);
}

void TURLLabel::SetURL(const QString& value) {
  Furl = value;
  if (text().isEmpty() || text() == objectName()) setText(value);
}

TColor TURLLabel::FontColor() const {
  return FromQColor(palette().color(QPalette::WindowText));
}

void TURLLabel::SetFontColor(TColor color) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, ToQColor(color));
  setPalette(p);
}

bool TURLLabel::LooksLikeEmail(const QString& text) {
  return text.indexOf(QLatin1Char('@')) > 0 && text.indexOf(QLatin1Char('.')) > 0;
}

void TURLLabel::Click() {
  emit OnClick();
  // The subject goes in as written, blanks and apostrophes included.
  const QString subject =
      FEmailSubject.isEmpty() ? QString() : QStringLiteral("?subject=") + FEmailSubject;
  if (!Femail.isEmpty() && LooksLikeEmail(Femail)) {
    OpenExternal(QStringLiteral("mailto:") + Femail + subject);
  } else if (!Furl.isEmpty()) {
    OpenExternal(LooksLikeEmail(Furl) ? QStringLiteral("mailto:") + Furl + subject : Furl);
  }
}

void TURLLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  if (Fcolorchange) {
    FOrigFontColor = FontColor();
    SetFontColor(FhighlightFontcolor);
  }
}

void TURLLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  QFont f = font();
  f.setUnderline(false);
  setFont(f);
  if (Fcolorchange) SetFontColor(FOrigFontColor);
}

void TURLLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FPressed = true;
  QLabel::mousePressEvent(event);
}

void TURLLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A click is a press and a release of the left button over the label.
  const bool click =
      FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  FPressed = false;
  QLabel::mouseReleaseEvent(event);
  if (click) Click();
}

}  // namespace gui
