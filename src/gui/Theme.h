// The program's own purple look: Qt's Fusion style, a purple palette and a
// style sheet compiled into the program as a resource.
#pragma once

#include <QIcon>
#include <QString>

class QApplication;

namespace gui {

// The style sheet text, or empty text when the resource is missing.
QString ThemeStyleSheet();

// Applies the look. When it cannot be applied, says so on standard error and
// returns false; the program then goes on with the standard look.
bool ApplyTheme(QApplication& app);

// The program icon (a straightened page), drawn in code so that no image
// plugin is needed for it.
QIcon AppIcon();

}  // namespace gui
