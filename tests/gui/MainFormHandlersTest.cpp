// The main window's small handlers: colour edit, status bar and clipboard,
// file drops, the browse buttons, the colour dialog, Auto and About.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include "GuiTestEnv.h"
#include "app/Paths.h"
#include "gui/AboutBox.h"
#include "gui/Controls.h"
#include "gui/MainForm.h"
#include "gui/URLLabel.h"
#include "imaging/files/Registry.h"
#include "support/TestSupport.h"

namespace {

using gui::TForm2;

// Each test gets a fresh main window that is shown and active, with the desktop services recorded.
class MainFormHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    form = std::make_unique<TForm2>();
    form->show();
    QApplication::setActiveWindow(form.get());
    // Focus changes and key clicks reach the widgets only in the active window, so the test waits
    // for activation before going on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  // The recorder is declared before the form, so it is built first and destroyed last. Its hooks
  // are therefore in place for the window's whole life and are reset only after the window is
  // gone.
  guitest::DesktopRecorder desktop;
  std::unique_ptr<TForm2> form;
};

TEST_F(MainFormHandlersTest, LeavingTheColourEditChecksItsText) {
  struct Case {
    const char* Text;
    bool Valid;
  };
  // Bad hex characters and five or seven digits are rejected. Six digits with surrounding spaces,
  // an empty text and four characters are accepted.
  const Case cases[] = {{"zz0000", false},  {"12345", false}, {"1234567", false},
                        {" ff8000 ", true}, {"", true},       {"ABCD", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // The recorder is shared by all cases, so each case starts with no messages.
    desktop.Messages.clear();
    form->coledit->setFocus();
    // setFocus may take effect only after events are processed, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->coledit->hasFocus(); }));
    form->coledit->setText(QString::fromUtf8(c.Text));
    // The Tab makes focus leave the edit, which is what triggers the check.
    QTest::keyClick(form->coledit, Qt::Key_Tab);  // focus leaves for the next control
    // This lets queued focus handling run, such as the edit taking focus back after a rejection.
    QCoreApplication::processEvents();
    if (c.Valid) {
      EXPECT_TRUE(desktop.Messages.isEmpty());
      EXPECT_FALSE(form->coledit->hasFocus());
    } else {
      EXPECT_EQ(
          desktop.Messages,
          QStringList{"The background color is not a valid hexadecimal representation of a color"});
      EXPECT_TRUE(form->coledit->hasFocus()) << "the focus goes back to the colour edit";
    }
    // The panel stays at its starting colour of 0 in every case, valid or not.
    EXPECT_EQ(form->colorpanel->Color(), 0u) << "typing never changes the panel";
  }
}

TEST_F(MainFormHandlersTest, WindowComesUpCentredOnTheScreen) {
  const QRect area = form->screen()->availableGeometry();
  // The window frame is known only once it is up; a few pixels of slack.
  const QRect placed = form->frameGeometry();
  // A window wider than the available area is expected at its left edge. Otherwise its centre must
  // be within 3 pixels of the area's centre. The vertical position is checked only when the window
  // fits in height.
  if (placed.width() <= area.width()) {
    EXPECT_LE(std::abs(placed.center().x() - area.center().x()), 3);
  } else {
    EXPECT_EQ(placed.left(), area.left());
  }
  if (placed.height() <= area.height()) {
    EXPECT_LE(std::abs(placed.center().y() - area.center().y()), 3);
  }
}

TEST_F(MainFormHandlersTest, StatusBarClickCopiesTheMessagePanel) {
  form->ShowStatusMessage("Error reading input image: /scans/bad.png");
  // The hint is the message, a carriage return, then the instruction on copying.
  EXPECT_EQ(form->StatusHint(),
            QStringLiteral("Error reading input image: /scans/bad.png\r(Click on error message to "
                           "copy it to the clipboard)"));
  // The clipboard is seeded with other text so that the copy can be seen.
  QApplication::clipboard()->setText(QStringLiteral("something else"));
  QTest::mouseClick(form->StatusBar1, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("Error reading input image: /scans/bad.png"));

  form->ShowStatusMessage("");
  // Clicking the empty first panel itself replaces the clipboard text with an empty string.
  QTest::mouseClick(form->StatusBar1->Panel(0), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), QString()) << "an empty panel empties the clipboard";
}

TEST_F(MainFormHandlersTest, DropOfThreeFilesFillsTheFirst) {
  struct Case {
    Qt::DropActions Offered;
    bool Accepted;
  };
  // Copy and link are accepted, as is an offer that includes copy. Move alone is refused.
  const Case cases[] = {{Qt::CopyAction, true},
                        {Qt::LinkAction, true},
                        {Qt::CopyAction | Qt::MoveAction, true},
                        {Qt::MoveAction, false}};
  // On the window itself and on an edit, which takes drops of its own.
  for (QWidget* target :
       {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->inputed)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(target->objectName().toStdString());
      // The edit is reset for each case, so a refused drop leaves "before" in it.
      form->inputed->setText(QStringLiteral("before"));
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile("/scans/one.png"), QUrl::fromLocalFile("/scans/two.png"),
                    QUrl::fromLocalFile("/scans/three.png")});
      QDragEnterEvent enter(QPoint(10, 10), c.Offered, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(target, &enter);
      EXPECT_EQ(enter.isAccepted(), c.Accepted);
      // The drop is sent even after a refused enter event, to show that it then changes nothing.
      QDropEvent drop(QPointF(10, 10), c.Offered, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(target, &drop);
      // Only the first of the three dropped files is used.
      EXPECT_EQ(form->inputed->text(), c.Accepted ? QStringLiteral("/scans/one.png") : "before");
      if (c.Accepted) {
        // An accepted drop never reports a move, so the dragged files are left in place.
        EXPECT_NE(drop.dropAction(), Qt::MoveAction);
      }
    }
  }
  // No drop starts a run: the button still reads Deskew and the message panel stays empty.
  EXPECT_EQ(form->deskewbutton->text(), QStringLiteral("Deskew")) << "a drop starts no run";
  EXPECT_TRUE(form->StatusBar1->Panel(0)->text().isEmpty());
}

TEST_F(MainFormHandlersTest, DestroyingTheFormUnregistersTheDropTarget) {
  EXPECT_TRUE(form->acceptDrops());
  // FormDestroy is called directly while the window object still exists, which makes the effect on
  // drops observable.
  form->FormDestroy();
  EXPECT_FALSE(form->acceptDrops());
  EXPECT_EQ(form->DropFileTarget1->Target(), nullptr);
}

TEST_F(MainFormHandlersTest, AutoEnablesTheThresholdExactlyWhenUnticked) {
  // The checkbox starts ticked. Each click toggles it, and the threshold spin box is enabled only
  // while it is unticked.
  ASSERT_TRUE(form->autothresholdcb->isChecked());
  QTest::mouseClick(form->autothresholdcb, Qt::LeftButton);
  EXPECT_FALSE(form->autothresholdcb->isChecked());
  EXPECT_TRUE(form->thresholdspin->isEnabled());
  QTest::mouseClick(form->autothresholdcb, Qt::LeftButton);
  EXPECT_FALSE(form->thresholdspin->isEnabled());
}

TEST_F(MainFormHandlersTest, BrowseForImageFile) {
  testing_support::TempDir folder;
  // Only the file's existence matters, so a one-byte file is enough.
  guitest::WriteFile(folder, "page.png", "x");
  struct Case {
    std::string Chosen;
    bool Confirm;
    QString Input;
    QStringList Messages;
  };
  // An existing file that is confirmed fills the edit. A missing file that is confirmed keeps the
  // edit and reports an error. A cancel keeps the edit silently.
  const Case cases[] = {
      {folder.File("page.png"), true, QString::fromStdString(folder.File("page.png")), {}},
      {folder.File("missing.png"), true, "kept", {"File does not exist"}},
      {folder.File("page.png"), false, "kept", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Chosen);
    form->inputed->setText(QStringLiteral("kept"));
    desktop.Messages.clear();
    QString title;
    QStringList filters;
    QString selectedFilter;
    // The hook stands in for the modal run. It records the dialog's title and filters, switches to
    // Qt's own dialog so that selectFile works, and answers accept or reject.
    desktop.OnDialog = [&](QDialog& dialog) {
      auto& files = dynamic_cast<QFileDialog&>(dialog);
      title = files.windowTitle();
      filters = files.nameFilters();
      selectedFilter = files.selectedNameFilter();
      files.setOption(QFileDialog::DontUseNativeDialog);
      files.selectFile(QString::fromStdString(c.Chosen));
      return c.Confirm ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    QTest::mouseClick(form->browsebutton, Qt::LeftButton);
    EXPECT_EQ(title, QStringLiteral("Select file"));
    // "All images", a line per format read, "Any file" last and preselected.
    int readable = 0;
    // The list holds All images, one line per format that can load, and Any file.
    for (const auto& format : imaging::FileFormatList()) readable += format->CanLoad() ? 1 : 0;
    ASSERT_EQ(filters.size(), readable + 2) << filters.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(selectedFilter, filters.last());
    EXPECT_EQ(filters.last(), QStringLiteral("Any file (*.*)"));
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("All images (*.bmp *.BMP ")));
    for (const char* mask : {"*.png", "*.JPG", "*.jpeg", "*.pgm", "*.ppm", "*.pam", "*.tga"}) {
      EXPECT_TRUE(filters[0].contains(QLatin1String(mask))) << mask;
      // Each mask appears in exactly two lines: the All images line and its format's own line.
      EXPECT_EQ(filters.filter(QLatin1String(mask)).size(), 2) << mask << " in its own line";
    }
    // TIFF appears only when some format is registered for the tif extension.
    EXPECT_TRUE(imaging::FindFormatByExtension("tif") == nullptr ||
                filters.filter(QStringLiteral("*.tiff")).size() == 2);
    EXPECT_TRUE(filters.filter(QStringLiteral("jp2"), Qt::CaseInsensitive).isEmpty())
        << "nothing reads JPEG 2000";
    EXPECT_EQ(form->inputed->text(), c.Input);
    EXPECT_EQ(desktop.Messages, c.Messages);
  }
}

TEST_F(MainFormHandlersTest, BrowseForOutputFolder) {
  testing_support::TempDir existing;
  const QString existingText = QString::fromStdString(existing.Path().string());
  struct Case {
    QString Typed;
    QString Picked;
    QString Initial;  // empty: the documents folder
    QString Result;
  };
  // A trailing slash is dropped, except on the root. A typed existing folder is trimmed and
  // offered as the starting folder. A typed folder that does not exist makes the picker start in
  // the documents folder. An empty pick counts as a cancel.
  const Case cases[] = {
      {"", "/work/", "", "/work"},
      {"", "/", "", "/"},
      {"  " + existingText + " ", "/data/pages", existingText, "/data/pages"},
      {"/no/such/folder", "", "", "/no/such/folder"},  // cancel changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Picked.toStdString());
    form->outputed->setText(c.Typed);
    desktop.FolderRequests.clear();
    desktop.PickedFolder = c.Picked;
    QTest::mouseClick(form->browseoutbutton, Qt::LeftButton);
    ASSERT_EQ(desktop.FolderRequests.size(), 1u);
    const auto& request = desktop.FolderRequests[0];
    EXPECT_EQ(request.Caption, QStringLiteral("Select output folder:"));
    EXPECT_TRUE(request.AllowNewFolder);
    EXPECT_EQ(request.Initial,
              c.Initial.isEmpty() ? QString::fromStdString(app::GetDocumentsFolder()) : c.Initial);
    // A cancelled pick leaves the typed text exactly as it was, spaces included.
    EXPECT_EQ(form->outputed->text(), c.Picked.isEmpty() ? c.Typed : c.Result);
  }
}

TEST_F(MainFormHandlersTest, FolderPickerCaptionDefault) {
  desktop.PickedFolder = QStringLiteral("/x");
  // An empty caption is replaced by the default caption. The start folder and the new-folder flag
  // are passed through unchanged.
  EXPECT_EQ(gui::BrowseForFolder(QStringLiteral("/start"), QString(), false), QStringLiteral("/x"));
  ASSERT_EQ(desktop.FolderRequests.size(), 1u);
  EXPECT_EQ(desktop.FolderRequests[0].Caption, QStringLiteral("Browse for folder"));
  EXPECT_EQ(desktop.FolderRequests[0].Initial, QStringLiteral("/start"));
  EXPECT_FALSE(desktop.FolderRequests[0].AllowNewFolder);
}

TEST_F(MainFormHandlersTest, ColourDialogSetsPanelAndEdit) {
  QColor offered;
  desktop.OnDialog = [&](QDialog& dialog) {
    auto& colors = dynamic_cast<QColorDialog&>(dialog);
    offered = colors.currentColor();
    colors.setCurrentColor(QColor(0xFF, 0x80, 0x00));
    return int(QDialog::Accepted);
  };
  form->coledit->setText(QStringLiteral("123456"));
  QTest::mouseClick(form->colorpanel, Qt::LeftButton);
  EXPECT_EQ(offered, QColor(Qt::black)) << "the dialog starts at black, not at the panel's colour";
  // The panel keeps red in the low byte, so FF8000 (red FF, green 80, blue 00) is stored as
  // 0x000080FF.
  EXPECT_EQ(form->colorpanel->Color(), 0x000080FFu);
  // The edit gets the chosen colour as six upper-case hex digits, replacing the typed text.
  EXPECT_EQ(form->coledit->text(), QStringLiteral("FF8000"));

  // Cancelled: nothing changes; the dialog keeps the colour it held last.
  desktop.OnDialog = [&](QDialog& dialog) {
    offered = dynamic_cast<QColorDialog&>(dialog).currentColor();
    return int(QDialog::Rejected);
  };
  QTest::mouseClick(form->colorpanel, Qt::LeftButton);
  // The second dialog offers FF8000, the colour chosen last time, rather than black.
  EXPECT_EQ(offered, QColor(0xFF, 0x80, 0x00));
  EXPECT_EQ(form->colorpanel->Color(), 0x000080FFu);
}

TEST_F(MainFormHandlersTest, AboutButtonShowsAFilledAboutBox) {
  QString product, version, copyright;
  QObject* parent = nullptr;
  // The fields are read inside the hook, because the box no longer exists once the click returns.
  desktop.OnDialog = [&](QDialog& dialog) {
    auto& box = dynamic_cast<gui::TAboutBox&>(dialog);
    product = box.ProductName->text();
    version = box.Version->text();
    copyright = box.Copyright->text();
    parent = box.parent();
    return int(QDialog::Accepted);
  };
  QTest::mouseClick(form->aboutbutton, Qt::LeftButton);
  EXPECT_EQ(desktop.DialogsShown, 1);
  EXPECT_EQ(product, QStringLiteral("Varnel's Deskew"));
  EXPECT_EQ(version, QStringLiteral("v1.4"));
  EXPECT_EQ(copyright, gui::MakerCopyright());
  // The box is a child of the main window.
  EXPECT_EQ(parent, form.get());
  EXPECT_TRUE(form->findChildren<gui::TAboutBox*>().isEmpty()) << "the box is gone after closing";
}

TEST_F(MainFormHandlersTest, AdvertLabelOpensItsPage) {
  QTest::mouseClick(form->addlabel, Qt::LeftButton);
  // The advert label opens the maker's web page through the desktop's open hook.
  EXPECT_EQ(desktop.Opened, QStringList{gui::MakerWebPage()});
}

TEST_F(MainFormHandlersTest, EnterInAnEditClicksDeskew) {
  form->inputed->clear();
  form->inputed->setFocus();
  // Return in an edit acts as a Deskew click. An empty input gives the prompt message and starts
  // no run.
  QTest::keyClick(form->inputed, Qt::Key_Return);
  EXPECT_EQ(desktop.Messages, QStringList{"Please specify an image filename or search pattern."});
}

}  // namespace

namespace {

// With focus in a bad colour edit, a Deskew click moves the focus away and triggers the colour
// check. The check rejects the colour and pulls the focus back, and the click itself must then not
// go on to the Deskew handler.
TEST_F(MainFormHandlersTest, ClickThatLeavesABadColourDoesNotClickToo) {
  form->inputed->setText(QStringLiteral("/scans/*.png"));
  form->coledit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->coledit->hasFocus(); }));
  form->coledit->setText(QStringLiteral("zz"));

  QTest::mouseClick(form->deskewbutton, Qt::LeftButton);
  // This lets the queued focus change and the check run before the results are examined.
  QCoreApplication::processEvents();

  EXPECT_EQ(
      desktop.Messages,
      QStringList{"The background color is not a valid hexadecimal representation of a color"})
      << "one complaint, not a second one from the Deskew button";
  EXPECT_TRUE(form->coledit->hasFocus());
  // The rejected click does not leave the button held down.
  EXPECT_FALSE(form->deskewbutton->isDown());

  // The next click is an ordinary one again.
  form->coledit->setText(QStringLiteral("FFFFFF"));
  form->inputed->clear();
  desktop.Messages.clear();
  QTest::mouseClick(form->deskewbutton, Qt::LeftButton);
  EXPECT_EQ(desktop.Messages, QStringList{"Please specify an image filename or search pattern."});
}

}  // namespace
