// TURLLabel: a label that behaves like a hyperlink. It underlines itself
// (and changes colour) while the mouse is over it; a click opens its e-mail
// address as a new message or its URL in the default program.
#pragma once

#include <QLabel>

#include "gui/Desktop.h"

namespace gui {

class TURLLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TURLLabel(QWidget* parent = nullptr);

  bool ColorChange() const { return Fcolorchange; }
  void SetColorChange(bool value) { Fcolorchange = value; }
  TColor HighlightFontColor() const { return FhighlightFontcolor; }
  void SetHighlightFontColor(TColor value) { FhighlightFontcolor = value; }
  QString URL() const { return Furl; }
  // Takes the caption too when the caption is empty or still the component name.
  void SetURL(const QString& value);
  QString EmailAddress() const { return Femail; }
  void SetEmailAddress(const QString& value) { Femail = value; }
  QString EmailSubject() const { return FEmailSubject; }
  void SetEmailSubject(const QString& value) { FEmailSubject = value; }

  // The font colour, as a colour value.
  TColor FontColor() const;
  void SetFontColor(TColor color);

  // What a click does after OnClick: opens the mail link or the URL.
  void Click();

  // Whether a text passes the e-mail test: "@" and "." both past the first character.
  static bool LooksLikeEmail(const QString& text);

 signals:
  void OnClick();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString Furl;
  QString Femail;
  QString FEmailSubject;
  TColor FhighlightFontcolor = clRed;
  bool Fcolorchange = true;
  TColor FOrigFontColor = 0;
  bool FPressed = false;
};

}  // namespace gui
