// Services the window takes from the desktop: modal message boxes, opening
// links and documents, modal dialogs, the folder picker and program exit.
// Each goes through one replaceable function so tests can run headless.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QColor;
class QDialog;
class QWidget;

namespace gui {

// The window system's colour value, laid out as $00BBGGRR.
using TColor = uint32_t;
constexpr TColor clRed = 0x000000FF;
constexpr TColor clNavy = 0x00800000;
constexpr TColor clBlack = 0x00000000;

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

struct TDesktopHooks {
  // Modal message with an OK button.
  std::function<void(QWidget* parent, const QString& text)> MessageBox;
  // Opens a URL, a mailto: link or a local file with the user's default program.
  std::function<void(const QString& target)> OpenExternal;
  // Runs a dialog modally; returns its result code.
  std::function<int(QDialog& dialog)> ExecDialog;
  // Modal folder picker; empty text on cancel.
  std::function<QString(const QString& initial, const QString& caption, bool allowNewFolder)>
      PickFolder;
  // Ends the event loop of the program.
  std::function<void()> Terminate;
};

// The hooks in force; the defaults use the real desktop.
TDesktopHooks& Desktop();
TDesktopHooks DefaultDesktopHooks();

// Shortcuts through the hooks.
void ShowMessageBox(QWidget* parent, const QString& text);
void OpenExternal(const QString& target);
int ExecDialog(QDialog& dialog);

// Shows a modal folder picker and returns the chosen folder, or empty text
// on cancel. An empty caption becomes "Browse for folder"; the confirm
// button reads "Select"; the picker starts at the initial folder.
QString BrowseForFolder(const QString& initialFolder, const QString& caption, bool allowNewFolder);

}  // namespace gui
