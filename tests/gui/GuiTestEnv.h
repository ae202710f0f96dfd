// Helpers of the window tests: one application object for the whole test
// program, and a scope that replaces the desktop services (message boxes,
// dialogs, links, program exit) by recorders.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gui/Desktop.h"
#include "imaging/codecs/Codecs.h"

// Failures print Qt strings as text, not as UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace guitest {

// For starting the window program: offscreen where the tests run without
// a display (Linux). Windows always has a desktop, and a static Qt there
// carries only Windows' own platform plugin.
inline QProcessEnvironment ProgramEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifndef _WIN32
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
  return env;
}

// The application object, created on first use (offscreen in CI).
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    imaging::InitImageFiles();
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Records what the window asks of the desktop while it is in scope.
class DesktopRecorder {
 public:
  DesktopRecorder() {
    App();
    gui::TDesktopHooks& hooks = gui::Desktop();
    hooks.MessageBox = [this](QWidget*, const QString& text) { Messages << text; };
    hooks.OpenExternal = [this](const QString& target) { Opened << target; };
    hooks.ExecDialog = [this](QDialog& dialog) {
      ++DialogsShown;
      return OnDialog ? OnDialog(dialog) : int(QDialog::Rejected);
    };
    hooks.PickFolder = [this](const QString& initial, const QString& caption, bool allowNew) {
      FolderRequests.push_back({initial, caption, allowNew});
      return PickedFolder;
    };
    hooks.Terminate = [this] { ++Terminations; };
  }
  ~DesktopRecorder() { gui::Desktop() = gui::DefaultDesktopHooks(); }
  DesktopRecorder(const DesktopRecorder&) = delete;
  DesktopRecorder& operator=(const DesktopRecorder&) = delete;

  struct FolderRequest {
    QString Initial;
    QString Caption;
    bool AllowNewFolder;
  };

  QStringList Messages;
  QStringList Opened;
  int DialogsShown = 0;
  std::function<int(QDialog&)> OnDialog;  // decides each modal dialog; rejects when unset
  std::vector<FolderRequest> FolderRequests;
  QString PickedFolder;  // what the folder picker answers
  int Terminations = 0;
};

// Writes a file of the given bytes into a test folder.
template <class Folder>
void WriteFile(const Folder& folder, const std::string& name, const std::string& bytes) {
  std::ofstream(folder.Path() / name, std::ios::binary) << bytes;
}

}  // namespace guitest
