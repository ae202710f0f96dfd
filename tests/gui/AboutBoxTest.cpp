// The About box: its controls, and where the Help button finds the help page.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "GuiTestEnv.h"
#include "gui/AboutBox.h"
#include "gui/HelpFile.h"
#include "gui/URLLabel.h"
#include "support/TestSupport.h"

namespace {

using gui::TAboutBox;

void WriteHelpPage(const std::filesystem::path& folder) {
  // Only the file's presence counts, so a minimal page is enough.
  std::ofstream(folder / gui::HelpFileName) << "<html></html>";
}

TEST(AboutBoxTest, ControlsAndCaptions) {
  // Widgets need the one QApplication, which App creates on first use.
  guitest::App();
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(box.OKButton->text(), QStringLiteral("&OK"));
  EXPECT_TRUE(box.OKButton->isDefault());
  EXPECT_EQ(box.Button1->text(), QStringLiteral("&Help"));
  EXPECT_EQ(box.ProductName->text(), QStringLiteral("Product Name"));
  EXPECT_EQ(box.pagelabel->URL(), gui::MakerWebPage());
  EXPECT_EQ(box.pagelabel->text(), gui::MakerWebPage());
  EXPECT_EQ(box.emaillabel->EmailAddress(), gui::MakerEmail());
  EXPECT_EQ(box.emaillabel->EmailSubject(), QStringLiteral("Varnel's Deskew"));
  EXPECT_TRUE(gui::TURLLabel::LooksLikeEmail(gui::MakerEmail()));
  EXPECT_FALSE(box.Label1->text().isEmpty());
  // Equal minimum and maximum sizes make the dialog fixed-size.
  EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "the box is not resizable";
}

TEST(AboutBoxTest, OkClosesWithTheOkResult) {
  guitest::App();
  TAboutBox box;
  box.show();
  // The click is delivered synchronously, so the result and the visibility can be checked right
  // after it.
  QTest::mouseClick(box.OKButton, Qt::LeftButton);
  EXPECT_EQ(box.result(), QDialog::Accepted);
  EXPECT_FALSE(box.isVisible());
}

TEST(AboutBoxTest, HelpOpensThePageOrSaysItIsMissing) {
  // Both cases run in one test, and each pass gets its own recorder, folder and box.
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    // The recorder also creates the application on first use, and it captures opened targets and
    // message boxes in place of the real desktop.
    guitest::DesktopRecorder desktop;
    testing_support::TempDir folder;
    if (present) WriteHelpPage(folder.Path());
    TAboutBox box;
    // The search is limited to the temporary folder, so a help page elsewhere on the machine
    // cannot be found.
    box.HelpFolders = {QString::fromStdString(folder.Path().string())};
    box.show();

    QTest::mouseClick(box.Button1, Qt::LeftButton);

    if (present) {
      EXPECT_EQ(desktop.Opened,
                QStringList{QString::fromStdString(folder.File(gui::HelpFileName))});
      EXPECT_TRUE(desktop.Messages.isEmpty());
    } else {
      EXPECT_TRUE(desktop.Opened.isEmpty());
      // With no page, nothing is opened and one message names the missing file.
      EXPECT_EQ(desktop.Messages, QStringList{QStringLiteral("varndeskew help.html not found.")});
    }
    EXPECT_TRUE(box.isVisible()) << "the Help button leaves the box open";
  }
}

TEST(AboutBoxTest, HelpPageIsTakenFromTheFirstFolderThatHasIt) {
  testing_support::TempDir a, b, c;
  WriteHelpPage(b.Path());
  WriteHelpPage(c.Path());
  const QString qa = QString::fromStdString(a.Path().string());
  const QString qb = QString::fromStdString(b.Path().string());
  const QString qc = QString::fromStdString(c.Path().string());
  // Folder a lacks the page, so the search falls through to b, which comes before c. In the
  // reversed list c comes first and wins.
  EXPECT_EQ(gui::FindHelpFile({qa, qb, qc}), QString::fromStdString(b.File(gui::HelpFileName)));
  EXPECT_EQ(gui::FindHelpFile({qc, qb}), QString::fromStdString(c.File(gui::HelpFileName)));
  // A list in which no folder has the page gives an empty string.
  EXPECT_TRUE(gui::FindHelpFile({qa}).isEmpty());
  // A folder of that name is not the page.
  std::filesystem::create_directory(a.Path() / gui::HelpFileName);
  // The check needs a regular file, not just a matching name.
  EXPECT_TRUE(gui::FindHelpFile({qa}).isEmpty());
}

TEST(AboutBoxTest, HelpPageBehindASymbolicLinkIsFound) {
  testing_support::TempDir real, linked;
  WriteHelpPage(real.Path());
  std::error_code error;
  // The error_code overload reports failure instead of throwing, so an unsupported system can skip
  // rather than fail.
  std::filesystem::create_symlink(real.Path() / gui::HelpFileName,
                                  linked.Path() / gui::HelpFileName, error);
  // Windows lets only administrators and developer mode make them.
  if (error)
    GTEST_SKIP() << "this system does not let the user make a symbolic link: " << error.message();
  // The page is found through the link, so the lookup follows symbolic links.
  EXPECT_FALSE(gui::FindHelpFile({QString::fromStdString(linked.Path().string())}).isEmpty());
}

TEST(AboutBoxTest, WorkingFolderComesFirstThenTheProgramFolder) {
  guitest::App();
  testing_support::TempDir work;
  const QString before = QDir::currentPath();
  // The working folder is switched to a known temporary folder and restored right after the call,
  // before any ASSERT that might leave the test early.
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(work.Path().string())));
  const QStringList folders = gui::DefaultHelpFolders();
  QDir::setCurrent(before);
  ASSERT_GE(folders.size(), 3);
  // Both sides are compared as canonical paths, because the temporary folder may be reached
  // through a link.
  EXPECT_EQ(QDir(folders[0]).canonicalPath(),
            QDir(QString::fromStdString(work.Path().string())).canonicalPath());
  EXPECT_EQ(folders[1], QCoreApplication::applicationDirPath());
  // The last folder searched ends in a varndeskew folder.
  EXPECT_TRUE(folders.last().endsWith(QStringLiteral("/varndeskew")));
}

}  // namespace
