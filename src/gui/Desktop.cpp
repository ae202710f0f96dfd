// Real desktop implementations of the services the window takes from it.
#include "gui/Desktop.h"

#include <QApplication>
#include <QColor>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace gui {

QColor ToQColor(TColor color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
  return TColor(color.red()) | TColor(color.green()) << 8 | TColor(color.blue()) << 16;
}

namespace {

void RealMessageBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

void RealOpenExternal(const QString& target) {
  // A local file becomes a file URL; anything else (http:, mailto:) is
  // handed over as written. A failure is not reported, like the shell's.
  QFileInfo file(target);
  if (file.isAbsolute() && file.exists()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(target));
  } else {
    QDesktopServices::openUrl(QUrl(target, QUrl::TolerantMode));
  }
}

// Two pickers, as on the desktop the program came from: the desktop's own
// folder dialog when new folders may be made, and Qt's classic one with the
// new-folder button hidden (read-only) when they may not.
QString RealPickFolder(const QString& initial, const QString& caption, bool allowNewFolder) {
  QFileDialog dialog(QApplication::activeWindow(), caption);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!allowNewFolder) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);
  }
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
  if (!initial.isEmpty()) {
    dialog.setDirectory(initial);
    dialog.selectFile(initial);
  }
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

}  // namespace

TDesktopHooks DefaultDesktopHooks() {
  TDesktopHooks hooks;
  hooks.MessageBox = RealMessageBox;
  hooks.OpenExternal = RealOpenExternal;
  hooks.ExecDialog = [](QDialog& dialog) { return dialog.exec(); };
  hooks.PickFolder = RealPickFolder;
  // Leaves the event loop without asking the windows to close: the run is
  // over, and a window that got no native window (no desktop to show it
  // on) would be asked again and again.
  hooks.Terminate = [] { QCoreApplication::exit(0); };
  return hooks;
}

// The hooks in force: written only by tests (through a guard that puts the
// defaults back), read by every handler that needs the desktop.
TDesktopHooks& Desktop() {
  static TDesktopHooks hooks = DefaultDesktopHooks();
  return hooks;
}

void ShowMessageBox(QWidget* parent, const QString& text) {
  Desktop().MessageBox(parent, text);
}

void OpenExternal(const QString& target) {
  Desktop().OpenExternal(target);
}

int ExecDialog(QDialog& dialog) {
  return Desktop().ExecDialog(dialog);
}

QString BrowseForFolder(const QString& initialFolder, const QString& caption, bool allowNewFolder) {
  const QString title = caption.isEmpty() ? QStringLiteral("Browse for folder") : caption;
  return Desktop().PickFolder(initialFolder, title, allowNewFolder);
}

}  // namespace gui
