// Lookup of the help page in the working and program folders and the
// package's documentation folder, where Debian puts a package's manuals.
#include "gui/HelpFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef VARN_HELP_DIR
#define VARN_HELP_DIR "/usr/local/share/doc/varndeskew"
#endif

namespace gui {

QStringList DefaultHelpFolders() {
  QStringList folders{QDir::currentPath()};
  if (QCoreApplication::instance()) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    folders << exeDir << QDir::cleanPath(exeDir + QStringLiteral("/../share/doc/varndeskew"));
  }
  folders << QStringLiteral(VARN_HELP_DIR);
  folders.removeDuplicates();
  return folders;
}

QString FindHelpFile(const QStringList& folders) {
  for (const QString& folder : folders) {
    const QFileInfo page(QDir(folder), QString::fromUtf8(HelpFileName));
    if (page.exists() && page.isFile()) return QDir::toNativeSeparators(page.absoluteFilePath());
  }
  return QString();
}

}  // namespace gui
