// Batch runs driven through the real window: a run over a folder, a Stop
// click during a run, the automatic run on show with and without -s, and
// the installed program itself in silent mode.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "GuiTestEnv.h"
#include "gui/Controls.h"
#include "gui/MainForm.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using gui::TForm2;

void Put16(std::string& s, uint32_t v) {
  // Values are appended low byte first, as BMP files store them.
  s += char(v & 0xFF), s += char(v >> 8 & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF), Put16(s, v >> 16);
}

// A small 24-bit BMP page: white with dark text lines slanted by 3 degrees.
void WritePage(const fs::path& file) {
  const int w = 160, h = 120;
  // Rows are padded to a multiple of 4 bytes. For 160 pixels: (160 × 3 + 3) / 4 × 4 = 480, already
  // a multiple of 4.
  const int row = (w * 3 + 3) / 4 * 4;
  std::string bmp = "BM";
  // The file size is 54 + 480 × 120 = 57654. The pixels start at offset 54, after the 14-byte file
  // header and the 40-byte info header.
  Put32(bmp, 54 + row * h), Put32(bmp, 0), Put32(bmp, 54);
  // A positive height means the rows are stored bottom-up. The image has 1 plane and 24 bits per
  // pixel.
  Put32(bmp, 40), Put32(bmp, w), Put32(bmp, h), Put16(bmp, 1), Put16(bmp, 24);
  // No compression, the size of the pixel data, the two resolution fields, and zero for the
  // colours used and important.
  Put32(bmp, 0), Put32(bmp, row * h), Put32(bmp, 3780), Put32(bmp, 3780), Put32(bmp, 0),
      Put32(bmp, 0);
  const double slope = std::tan(3.0 * M_PI / 180.0);
  for (int y = h - 1; y >= 0; --y) {  // bottom row first
    std::string line(row, '\0');
    for (int x = 0; x < w; ++x) {
      const double lineY = y - x * slope;
      const bool ink = x > 10 && x < w - 10 && lineY > 15 && std::fmod(lineY, 20.0) < 3.0;
      const char v = ink ? char(20) : char(255);
      // The blue, green and red bytes are equal, so every pixel is grey.
      line[x * 3] = line[x * 3 + 1] = line[x * 3 + 2] = v;
    }
    bmp += line;
  }
  std::ofstream(file, std::ios::binary) << bmp;
}

// The names come back sorted so they compare with a fixed list. A missing folder gives an empty
// list.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The window, recording what the run shows in the status bar.
class RecordingForm : public TForm2 {
 public:
  using TForm2::TForm2;
  // Each override records the call and then passes it on, so the test sees every step of the run,
  // not only the final state.
  void SetStatusPanel(int32_t panel, const std::string& text) override {
    if (panel == 0) Panel0 << QString::fromStdString(text);
    TForm2::SetStatusPanel(panel, text);
  }
  void SetProgress(int32_t position) override {
    Progress << position;
    TForm2::SetProgress(position);
  }
  void SetScreenCursor(gui::TCursorId cursor) override {
    Cursors << cursor;
    TForm2::SetScreenCursor(cursor);
  }
  QStringList Panel0;
  QList<int> Progress;
  QList<int> Cursors;
};

class MainFormRunTest : public ::testing::Test {
 protected:
  void SetUp() override { guitest::App(); }

  // The arguments reach the window as its command line.
  std::unique_ptr<RecordingForm> Form(const std::vector<std::string>& args = {}) {
    auto form = std::make_unique<RecordingForm>(args);
    return form;
  }

  QString In(const std::string& name) const { return QString::fromStdString(input.File(name)); }

  guitest::DesktopRecorder desktop;
  testing_support::TempDir input;
  testing_support::TempDir output;
};

TEST_F(MainFormRunTest, RunOverAFolderWritesEveryPage) {
  WritePage(input.Path() / "a.bmp");
  WritePage(input.Path() / "b.bmp");
  guitest::WriteFile(input, "README", "no dot: counted, passed over");
  fs::create_directory(input.Path() / "folder.bmp");
  auto form = Form();
  // The pattern "*" also matches README and the folder named folder.bmp.
  form->inputed->setText(In("*"));
  form->outputed->setText(QString::fromStdString(output.Path().string()));
  form->outputformatcb->setCurrentText(QStringLiteral("BMP"));

  QTest::mouseClick(form->deskewbutton, Qt::LeftButton);

  // Only the two pages are written. README is shown as processed but gives no output, and the
  // directory is skipped entirely.
  EXPECT_EQ(Names(output.Path()), (std::vector<std::string>{"a.bmp", "b.bmp"}));
  EXPECT_TRUE(desktop.Messages.isEmpty()) << desktop.Messages.join("|").toStdString();
  EXPECT_EQ(form->StatusBar1->Panel(0)->text(), QStringLiteral(" Done! (2 files)"));
  EXPECT_EQ(form->StatusBar1->Panel(1)->text(), QString());
  EXPECT_TRUE(form->Panel0.contains(QStringLiteral(" Processing: a.bmp")));
  EXPECT_TRUE(form->Panel0.contains(QStringLiteral(" Processing: README")));
  EXPECT_FALSE(form->Panel0.contains(QStringLiteral(" Processing: folder.bmp")));
  EXPECT_EQ(form->Progress.last(), 100);
  EXPECT_FALSE(form->pb->isVisibleTo(form.get()));
  EXPECT_EQ(form->deskewbutton->text(), QStringLiteral("Deskew"));
  // The hourglass is set once for the run and the default cursor once at its end.
  EXPECT_EQ(form->Cursors, (QList<int>{gui::crHourGlass, gui::crDefault}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormRunTest, SameFolderGetsOutSuffixAndFormatExtension) {
  WritePage(input.Path() / "page.bmp");
  auto form = Form();
  form->inputed->setText(In("page.bmp"));
  form->outputed->setText(QString::fromStdString(input.Path().string() + "/"));
  form->outputformatcb->setCurrentText(QStringLiteral("BMP"));
  QTest::mouseClick(form->deskewbutton, Qt::LeftButton);
  // Writing into the input folder adds an _out suffix plus the format's extension.
  EXPECT_EQ(Names(input.Path()), (std::vector<std::string>{"page.bmp", "page_out.bmp"}));
  EXPECT_EQ(form->StatusBar1->Panel(0)->text(), QStringLiteral(" Done! (1 file)"));
}

TEST_F(MainFormRunTest, ReadErrorEndsTheRunAndCanBeCopied) {
  guitest::WriteFile(input, "a.bmp", "this is text, not an image");
  WritePage(input.Path() / "b.bmp");
  auto form = Form();
  form->inputed->setText(In("*.bmp"));
  form->outputed->setText(QString::fromStdString(output.Path().string()));
  QTest::mouseClick(form->deskewbutton, Qt::LeftButton);
  const QString error =
      In("a.bmp") + QStringLiteral(": not an image in a format the program reads");
  EXPECT_EQ(form->StatusBar1->Panel(1)->text(), error);
  EXPECT_EQ(form->StatusBar1->Panel(0)->text(), QStringLiteral(" Done! (0 files)"));
  // The read error ends the run at a.bmp, so the count is 0 and b.bmp is never read.
  EXPECT_TRUE(Names(output.Path()).empty()) << "b.bmp is not tried";
  QTest::mouseClick(form->StatusBar1, Qt::LeftButton, {}, QPoint(3, 3));
  // Clicking the status bar copies the error text from the second panel.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), error);
}

TEST_F(MainFormRunTest, StopClickOrCloseDuringARun) {
  // A user who clicks Stop, or closes the window, as soon as the first page
  // has been written.
  for (bool closeWindow : {false, true}) {
    SCOPED_TRACE(closeWindow);
    testing_support::TempDir out;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) WritePage(input.Path() / name);
    auto form = Form();
    // One file at a time, so that the click finds exactly one page written.
    form->Workers = 1;
    form->show();
    form->inputed->setText(In("*.bmp"));
    form->outputed->setText(QString::fromStdString(out.Path().string()));
    form->outputformatcb->setCurrentText(QStringLiteral("BMP"));

    int acts = 0;
    // A zero-interval timer fires whenever events are processed during the run. The click below is
    // expected to return only after the run ends.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      // The act happens once, as soon as exactly one page exists and the button reads Stop.
      if (acts == 0 && Names(out.Path()).size() == 1 &&
          form->deskewbutton->text() == QStringLiteral("Stop")) {
        ++acts;
        if (closeWindow) {
          form->close();
        } else {
          QTest::mouseClick(form->deskewbutton, Qt::LeftButton);
        }
      }
    });
    user.start(0);
    QTest::mouseClick(form->deskewbutton, Qt::LeftButton);
    user.stop();

    EXPECT_EQ(acts, 1);
    // Stopping after the first page leaves exactly one output file.
    EXPECT_EQ(Names(out.Path()).size(), 1u);
    EXPECT_EQ(form->StatusBar1->Panel(0)->text(), QStringLiteral("Stopped"));
    EXPECT_EQ(form->StatusBar1->Panel(1)->text(), QString());
    EXPECT_EQ(form->deskewbutton->text(), QStringLiteral("Deskew"));
    EXPECT_TRUE(desktop.Messages.isEmpty());
  }
}

TEST_F(MainFormRunTest, CommandLineInputRunsOnShow) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    WritePage(input.Path() / "scan.bmp");
    // Each pass writes to its own folder, so the second pass does not see the first pass's output.
    const fs::path out = output.Path() / (silent ? "silent" : "shown");
    std::vector<std::string> args{input.File("scan.bmp"), "-o", out.string(), "-f", "bmp"};
    if (silent) args.push_back("-s");
    auto form = Form(args);
    // An input given on the command line makes the window run by itself, but only once it is
    // shown.
    ASSERT_TRUE(form->AutoRun());
    EXPECT_TRUE(form->StatusBar1->Panel(0)->text().isEmpty()) << "nothing runs before the show";

    form->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->StatusBar1->Panel(0)->text().startsWith(" Done!"); }, 20000));
    // A short wait lets the steps after the run finish, such as the exit request in silent mode.
    QTest::qWait(20);
    EXPECT_EQ(Names(out), std::vector<std::string>{"scan.bmp"});
    // In silent mode the run asks once for the program to end; the recorder counts the request
    // instead of exiting.
    EXPECT_EQ(desktop.Terminations, silent ? 1 : 0);
    desktop.Terminations = 0;
  }
}

TEST_F(MainFormRunTest, SilentProgramEndsAfterItsRun) {
  const QString program = QStringLiteral(VARN_GUI_PATH);
  if (!QFileInfo::exists(program)) GTEST_SKIP() << "the window program is not built";
  WritePage(input.Path() / "one.bmp");
  WritePage(input.Path() / "two.bmp");
  QProcess process;
  // Outside Windows the program is started offscreen, so it needs no display.
  process.setProcessEnvironment(guitest::ProgramEnvironment());
  process.start(program,
                {In("*.bmp"), QStringLiteral("-f"), QStringLiteral("bmp"), QStringLiteral("-s")});
  ASSERT_TRUE(process.waitForFinished(60000)) << "the program did not end by itself";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  // Without -o, the output goes to an "out" folder inside the input folder.
  EXPECT_EQ(Names(input.Path() / "out"), (std::vector<std::string>{"one.bmp", "two.bmp"}));
}

}  // namespace
