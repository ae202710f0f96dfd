// Lookup of the help page in the working, program and data folders.
#include "gui/HelpFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef VARN_INSTALL_DATADIR
#define VARN_INSTALL_DATADIR "/usr/local/share/varndeskew"
#endif

namespace gui {

QStringList DefaultHelpFolders() {
  QStringList folders{QDir::currentPath()};
  if (QCoreApplication::instance()) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    folders << exeDir << QDir::cleanPath(exeDir + QStringLiteral("/../share/varndeskew"));
  }
  folders << QStringLiteral(VARN_INSTALL_DATADIR);
  folders.removeDuplicates();
  return folders;
}

QString FindHelpFile(const QStringList& folders) {
  for (const QString& folder : folders) {
    const QFileInfo page(QDir(folder), QString::fromUtf8(HelpFileName));
    if (page.exists() && page.isFile()) return page.absoluteFilePath();
  }
  return QString();
}

}  // namespace gui
