// TAboutBox: the modal About dialog with product name, version, copyright,
// the project's web page and e-mail links, and a Help button.
#pragma once

#include <QDialog>
#include <QStringList>

class QFrame;
class QLabel;
class QPushButton;

namespace gui {

class TURLLabel;

// Texts fixed by the build (CMake cache variables with neutral defaults).
QString MakerWebPage();
QString MakerEmail();
QString MakerCopyright();

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* owner = nullptr);

  QFrame* Panel1;
  QLabel* ProductName;
  QLabel* Version;
  QLabel* Copyright;
  QPushButton* OKButton;
  QPushButton* Button1;
  QLabel* Label1;
  TURLLabel* pagelabel;
  TURLLabel* emaillabel;

  // The Help button: opens the help page, or says that it is missing.
  void Button1Click();

  // Folders searched for the help page, in order.
  QStringList HelpFolders = {};
};

}  // namespace gui
