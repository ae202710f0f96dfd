// Where the help page "varndeskew help.html" is looked for.
#pragma once

#include <QString>
#include <QStringList>

namespace gui {

inline constexpr char HelpFileName[] = "varndeskew help.html";

// The current working folder, the executable's folder, the data folder
// beside an installed executable, and the data folder of the installation.
// Looking only in the working folder fails whenever the program is started
// from anywhere else (a desktop menu, another shell folder).
QStringList DefaultHelpFolders();

// Absolute path of the help page in the first folder that has it (symbolic
// links followed), or empty text.
QString FindHelpFile(const QStringList& folders);

}  // namespace gui
