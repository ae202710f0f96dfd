// The window's lower part: the closed window as it always was, the page
// options reaching the run's job, the result table and its report against
// the console's, "Measure only", the before and after view against the
// console's output, and the window program's command line with page
// options against the console's files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "GuiTestEnv.h"
#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/PageSet.h"
#include "gui/Controls.h"
#include "gui/MainForm.h"
#include "gui/MorePanel.h"
#include "gui/PagePreview.h"
#include "gui/URLLabel.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/PageFiles.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using gui::TForm2;
using testing_support::FolderNames;

// The window, keeping the job of its last run.
class JobForm : public TForm2 {
 public:
  using TForm2::TForm2;
  // Copies the job the run begins with and notes whether measurebutton is enabled at that moment,
  // then calls the base so the run carries on as in the plain window.
  void RunBegins(const app::TBatchJob& job) override {
    LastJob = job;
    MeasureEnabledInRun = morepanel->measurebutton->isEnabled();
    TForm2::RunBegins(job);
  }
  // The most recent run's job; tests read it after the click has returned.
  app::TBatchJob LastJob;
  // Starts true, so a false value shows the override ran while the button was disabled.
  bool MeasureEnabledInRun = true;
};

// A colour page of text-like words falling by slope (rows per column).
void WriteTextPage(const fs::path& file, double slope) {
  testing_support::TSkewedPage layout;
  layout.Slope = slope;
  layout.WordWidth = 17;
  layout.Format = imaging::fmtR8G8B8;
  imaging::TImageData page;
  // An ASSERT in a void helper ends only the helper; the failure is still recorded for the calling
  // test.
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, layout));
  ASSERT_TRUE(imaging::SaveImageFile(file.string(), page));
}

// A TIFF document of pages with the given slopes.
void WriteTiffDocument(const fs::path& file, std::initializer_list<double> slopes) {
  imaging::TDynImageDataArray pages;
  for (double slope : slopes) {
    testing_support::TSkewedPage layout;
    layout.Slope = slope;
    layout.WordWidth = 13;
    imaging::TImageData page{};
    ASSERT_TRUE(testing_support::MakeSkewedPage(page, layout));
    pages.push_back(std::move(page));
  }
  // Both pages go into one file through app::SavePages, so the folder holds a single two-page
  // document.
  const bool saved = app::SavePages({file.string()}, pages);
  pages.clear();
  ASSERT_TRUE(saved);
}

// What the console prints and writes for args, run in this process the
// way varndeskew-cli runs it.
std::string Console(const std::vector<std::string>& args) {
  // Parsed with the console grammar; a non-empty Error means the test's own arguments are wrong,
  // which is flagged but does not stop the run.
  const app::TCommandLine line = app::ParseCommandLine(args, app::TGrammar::Console);
  EXPECT_EQ(line.Error, "");
  // Output goes to temporary files so it can be read back; only what reaches out is returned, and
  // err is discarded.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  app::RunConsole(line, out, err);
  std::string text;
  // After RunConsole the file position sits at the end of what was written, so it must return to
  // the start before reading.
  std::rewind(out);
  char buffer[4096];
  // Reads in 4096-byte chunks until fread returns 0 at end of file.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  std::fclose(out);
  std::fclose(err);
  return text;
}

// The image file as 32-bit ARGB rows.
QImage LoadArgb(const fs::path& file) {
  // Loads with the program's own reader and converts with gui::ToQImage, so the result can be
  // compared with the preview views' images by ==.
  imaging::TImageData image;
  EXPECT_TRUE(imaging::LoadImageFile(file.string(), image)) << file;
  return gui::ToQImage(image);
}

class MorePanelTest : public ::testing::Test {
 protected:
  // Each test starts with four files and five pages: a.png and b.png tilted opposite ways, the
  // blank c.bmp, and the two-page d.tif; the tables and reports below count on those five rows in
  // that order.
  void SetUp() override {
    guitest::App();
    In = Dir.Path() / "in";
    fs::create_directory(In);
    WriteTextPage(In / "a.png", 0.05);
    WriteTextPage(In / "b.png", -0.03);
    // A blank page: nothing votes, so the detection is unsure.
    imaging::TImageData blank;
    ASSERT_TRUE(imaging::NewImageData(120, 90, imaging::fmtR8G8B8, blank, 0xFFFFFFFF));
    ASSERT_TRUE(imaging::SaveImageFile((In / "c.bmp").string(), blank));
    WriteTiffDocument(In / "d.tif", {0.02, -0.04});
    // "*.*" takes all four files in the folder.
    Pattern = (In / "*.*").string();
  }

  // The pattern is typed into inputed after construction, so args carry only options and -o, never
  // the input.
  std::unique_ptr<JobForm> Form(const std::vector<std::string>& args = {}) {
    auto form = std::make_unique<JobForm>(args);
    form->inputed->setText(QString::fromStdString(Pattern));
    return form;
  }

  // Ticks the page option of that check box name, with a value when it has one.
  static void Tick(TForm2& form, const char* name, double value = 0) {
    // Finds the name in gui::PageOptions; OptionChecks and OptionSpins share its index, and an
    // option without a number has a null spin, in which case value is ignored.
    for (size_t i = 0; i < gui::PageOptions.size(); ++i) {
      if (std::string(gui::PageOptions[i].Name) != name) continue;
      form.morepanel->OptionChecks[i]->setChecked(true);
      if (form.morepanel->OptionSpins[i]) form.morepanel->OptionSpins[i]->setValue(value);
      return;
    }
    // FAIL returns from this helper only, and the caller goes on without the option.
    FAIL() << "no page option " << name;
  }

  guitest::DesktopRecorder desktop;
  testing_support::TempDir Dir;
  // Folder of input files inside Dir.
  fs::path In;
  // Glob over every file in In, typed into each form.
  std::string Pattern;
};

TEST_F(MorePanelTest, ClosedWindowKeepsItsLookAndTabOrder) {
  auto form = Form();
  form->show();
  // Rect is in the parent's coordinates, as geometry() reports it: skewanglespin's 214,26 lies
  // inside GroupBox1, not on the form.
  struct Where {
    QWidget* Widget;
    QRect Rect;
  };
  // Positions and sizes of the window's own controls (labels size
  // themselves to their captions; only their places are fixed).
  const Where places[] = {
      {form->inputed, {28, 46, 825, 28}},
      {form->browsebutton, {856, 45, 63, 29}},
      {form->deskewbutton, {941, 29, 99, 57}},
      {form->outputed, {28, 111, 531, 28}},
      {form->browseoutbutton, {561, 110, 63, 29}},
      {form->outputformatcb, {141, 156, 168, 28}},
      {form->pb, {28, 205, 611, 23}},
      {form->GroupBox1, {645, 93, 395, 135}},
      {form->skewanglespin, {214, 26, 47, 31}},
      {form->thresholdspin, {214, 60, 66, 31}},
      {form->coledit, {196, 98, 98, 28}},
      {form->colorpanel, {301, 95, 54, 31}},
      {form->addlabel, {396, 241, 308, 20}},
      {form->aboutbutton, {1013, 235, 27, 29}},
      {form->StatusBar1, {0, 269, 1070, 24}},
  };
  // Every widget outside the lower part keeps its place.
  std::map<QWidget*, QRect> before;
  // Snapshots every widget except morepanel and its descendants, so the check also covers controls
  // missing from places, such as the labels.
  for (QWidget* w : form->findChildren<QWidget*>())
    if (w != form->morepanel && !form->morepanel->isAncestorOf(w)) before[w] = w->geometry();
  // Run once as opened and once after closing; the before map turns any control moved by opening
  // into a failure.
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(form->size(), QSize(1070, 293));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    for (const Where& p : places)
      EXPECT_EQ(p.Widget->geometry(), p.Rect) << p.Widget->objectName().toStdString();
    EXPECT_EQ(form->Label1->pos(), QPoint(28, 26));
    EXPECT_EQ(form->Label6->pos(), QPoint(28, 160));
    EXPECT_FALSE(form->morepanel->isVisible());
    EXPECT_EQ(form->moretoggle->text(), gui::MoreCaption(false));
    for (const auto& [w, rect] : before)
      EXPECT_EQ(w->geometry(), rect) << w->objectName().toStdString();
  };
  check("as opened");
  // The toggle sits beside "?" and covers none of the window's controls.
  EXPECT_TRUE(form->moretoggle->isVisible());
  // Only direct children of the form are compared, since the others' rects are in group box
  // coordinates and cannot be set against the toggle's.
  for (const Where& p : places) {
    if (p.Widget->parentWidget() == form.get()) {
      EXPECT_FALSE(form->moretoggle->geometry().intersects(p.Rect))
          << p.Widget->objectName().toStdString();
    }
  }

  form->moretoggle->click();
  EXPECT_TRUE(form->morepanel->isVisible());
  // Opening adds exactly PanelHeight to the height and leaves the width at 1070; the window stays
  // fixed-size at its new height.
  EXPECT_EQ(form->size(), QSize(1070, 293 + gui::TMorePanel::PanelHeight));
  EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "still fixed-size";
  // The status bar moves down to the new bottom edge, and the panel begins at 269, where the
  // status bar began while closed.
  EXPECT_EQ(form->StatusBar1->geometry().bottom(), form->height() - 1);
  EXPECT_EQ(form->morepanel->geometry().top(), 269);
  EXPECT_EQ(form->moretoggle->text(), gui::MoreCaption(true));
  form->moretoggle->click();
  check("closed again");

  // The tab order runs through the window's controls as before, then the toggle.
  const QWidgetList order{form->inputed,         form->browsebutton,   form->outputed,
                          form->browseoutbutton, form->deskewbutton,   form->skewanglespin,
                          form->autothresholdcb, form->thresholdspin,  form->coledit,
                          form->aboutbutton,     form->outputformatcb, form->moretoggle};
  // The same skipping walk as the start-up test: unlisted widgets between two entries are passed
  // over, and the disabled threshold spin box still counts because nextInFocusChain does not skip
  // it.
  for (int i = 0; i + 1 < order.size(); ++i) {
    QWidget* next = order[i]->nextInFocusChain();
    while (!order.contains(next)) next = next->nextInFocusChain();
    EXPECT_EQ(next, order[i + 1]) << order[i]->objectName().toStdString();
  }
}

// Each option, ticked alone, must change its own job field and no other.
TEST_F(MorePanelTest, EachPageOptionReachesTheJob) {
  using Check = std::function<bool(const app::TBatchJob&)>;
  // Set tells whether a job shows this option's effect; Value is what the option's spin box is
  // given.
  struct Case {
    const char* Name;
    double Value;
    Check Set;
  };
  const Case cases[] = {
      {"unsurecb", 0.3, [](const app::TBatchJob& j) { return j.Params.MinConfidence == 0.3; }},
      {"minanglecb", 1.25, [](const app::TBatchJob& j) { return j.Params.MinAngle == 1.25; }},
      {"fixedanglecb", -2.5,
       [](const app::TBatchJob& j) { return j.Params.FixedAngle == std::optional<double>(-2.5); }},
      {"keepsizecb", 0, [](const app::TBatchJob& j) { return j.Params.KeepSize; }},
      {"keepdpicb", 0, [](const app::TBatchJob& j) { return j.KeepResolution; }},
      {"smoothcb", 0, [](const app::TBatchJob& j) { return j.Params.Smooth; }},
      {"papercolourcb", 0, [](const app::TBatchJob& j) { return j.Params.PaperBackground; }},
      {"orientcb", 0, [](const app::TBatchJob& j) { return j.Params.Orient; }},
      {"precisecb", 0, [](const app::TBatchJob& j) { return j.Params.Precise; }},
      {"jpegqualitycb", 55, [](const app::TBatchJob& j) { return j.JpegQuality == 55; }},
  };
  // Ties the table to gui::PageOptions, so a new option without a case fails here.
  ASSERT_EQ(std::size(cases), gui::PageOptions.size()) << "a case for every option";
  const fs::path out = Dir.Path() / "out";
  // A fresh form per run, with JPG output so the JPEG quality option is enabled; the status check
  // shows the run had finished before deskewbuttonClick returned and LastJob is read.
  const auto run = [&](const char* option, double value) {
    auto form = Form({"-o", out.string(), "-f", "jpg"});
    if (option) Tick(*form, option, value);
    form->deskewbuttonClick();
    EXPECT_TRUE(form->StatusBar1->Panel(0)->text().startsWith(" Done!"));
    return form->LastJob;
  };
  // Nothing ticked: the job is the closed window's job.
  const app::TBatchJob plain = run(nullptr, 0);
  for (const Case& c : cases) EXPECT_FALSE(c.Set(plain)) << c.Name;
  EXPECT_EQ(plain.JpegQuality, app::TBatchJob().JpegQuality);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const app::TBatchJob job = run(c.Name, c.Value);
    // Comparing addresses marks the ticked case: for "smoothcb" only Params.Smooth may hold, and
    // MinConfidence, for example, must differ from 0.3.
    for (const Case& other : cases) EXPECT_EQ(other.Set(job), &other == &c) << other.Name;
  }

  // A fixed angle turns the detection's settings off; JPEG quality is for JPG only.
  auto form = Form();
  Tick(*form, "fixedanglecb", 1);
  // A fixed angle replaces detection, so the maximal angle spin box and the unsure option are
  // disabled.
  EXPECT_FALSE(form->skewanglespin->isEnabled());
  EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("unsurecb"))->isEnabled());
  EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("jpegqualitycb"))->isEnabled());
  form->outputformatcb->setCurrentText(QStringLiteral("JPG"));
  EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("jpegqualitycb"))->isEnabled());
}

TEST_F(MorePanelTest, TableAndReportMatchTheConsoleAndMeasureOnlyWritesNothing) {
  // The console report is the reference: five newline-ended lines, as many as the table's rows
  // below, with one page marked unsure at this 0.15 threshold.
  const std::string report = Console({"-n", "--min-confidence", "0.15", Pattern});
  ASSERT_EQ(std::count(report.begin(), report.end(), '\n'), 5) << report;
  ASSERT_NE(report.find("\tunsure\n"), std::string::npos) << report;

  const fs::path out = Dir.Path() / "out";
  // The deskew run and the measure-only run must produce the same report and table.
  for (bool measure : {false, true}) {
    SCOPED_TRACE(measure ? "measure only" : "deskew");
    // Removed first, so the measuring pass's check that nothing exists is not fooled by the deskew
    // pass's files.
    fs::remove_all(out);
    auto form = Form({"-o", out.string()});
    // The same confidence the console got through --min-confidence, so the unsure verdict matches.
    Tick(*form, "unsurecb", 0.15);
    if (measure)
      form->morepanel->measurebutton->click();
    else
      form->deskewbuttonClick();
    EXPECT_EQ(form->morepanel->ReportText(), report);
    // The button was disabled for the whole run, so no second run could start from it; once the
    // run ends it is enabled again.
    EXPECT_FALSE(form->MeasureEnabledInRun) << "no second run from Measure only";
    EXPECT_TRUE(form->morepanel->measurebutton->isEnabled());
    QTableWidget* table = form->morepanel->resulttable;
    ASSERT_EQ(table->rowCount(), 5);
    // Rows follow file order, and each page of the TIFF gets its own row numbered from 1.
    EXPECT_EQ(table->item(3, 0)->text(), QStringLiteral("d.tif #1"));
    if (measure) {
      EXPECT_FALSE(fs::exists(out)) << "nothing written, no folder made";
      EXPECT_EQ(form->StatusBar1->Panel(0)->text(), QStringLiteral(" Done! (5 pages measured)"));
      // Column 5 holds the written file's path and stays empty when nothing was written.
      for (int r = 0; r < table->rowCount(); ++r) EXPECT_TRUE(table->item(r, 5)->text().isEmpty());
    } else {
      // A matching extension keeps its case; others are the format's name.
      EXPECT_EQ(FolderNames(out),
                (std::vector<std::string>{"a.png", "b.png", "c.PNG", "d_p1.PNG", "d_p2.PNG"}));
      EXPECT_EQ(table->item(4, 5)->text().toStdString(), (out / "d_p2.PNG").string());
    }
    // The saved report must be byte for byte the console's output.
    const fs::path saved = Dir.Path() / "report.tsv";
    ASSERT_TRUE(form->morepanel->SaveReport(QString::fromStdString(saved.string())));
    EXPECT_EQ(testing_support::ReadBytes(saved), report);
  }
}

// What the window says of a page is that page's: the quarter turn has a
// column when pages are turned upright (and none otherwise), the status bar
// shows the selected row's angle rather than the run's last page's, and
// the before and after caption of a measuring run does not say "rotated".
TEST_F(MorePanelTest, TheWindowSpeaksOfTheSelectedPage) {
  // A measure-only run each time, once without and once with orientcb ticked.
  for (bool orient : {false, true}) {
    SCOPED_TRACE(orient ? "turning upright" : "not turning upright");
    auto form = Form({"-o", (Dir.Path() / "out").string()});
    if (orient) Tick(*form, "orientcb");
    form->morepanel->measurebutton->click();
    QTableWidget* table = form->morepanel->resulttable;
    ASSERT_EQ(table->rowCount(), 5);
    // Column 3 holds the quarter turn; its header is there either way, and the column is only
    // hidden without orientcb.
    const int turn = 3;
    EXPECT_EQ(table->horizontalHeaderItem(turn)->text(), QStringLiteral("Turn"));
    EXPECT_EQ(table->isColumnHidden(turn), !orient);
    if (orient) {
      // Upright text pages: no turn, and how sure that is.
      EXPECT_TRUE(table->item(0, turn)->text().startsWith(QStringLiteral("0 (0.")))
          << table->item(0, turn)->text().toStdString();
    }
    // After the run, panel 1 shows the last page's angle; it is kept to show that selecting a row
    // replaces it.
    const std::string last = form->StatusBar1->Panel(1)->text().toStdString();
    for (int r : {0, 1}) {
      table->selectRow(r);
      const QString status = form->StatusBar1->Panel(1)->text();
      const QString head = QStringLiteral("Skew angle found: ");
      ASSERT_TRUE(status.startsWith(head)) << status.toStdString();
      // The status angle is parsed and rounded to three decimals the way column 1 shows it, so a
      // different display precision does not matter.
      EXPECT_EQ(QString::number(status.mid(head.size()).toDouble(), 'f', 3),
                table->item(r, 1)->text());
      // The preview builds while the event loop runs; qWaitFor keeps the loop going until
      // PreviewIdle, for at most 20 seconds.
      ASSERT_TRUE(QTest::qWaitFor([&] { return form->morepanel->PreviewIdle(); }, 20000));
      const QString caption = form->morepanel->previewlabel->text();
      // A measuring run wrote nothing, so the caption speaks of the angle still to apply.
      EXPECT_TRUE(caption.endsWith(QStringLiteral("to rotate"))) << caption.toStdString();
    }
    // The last selected row is b.png, whose angle must differ from that of the last page, d.tif's
    // second.
    EXPECT_NE(form->StatusBar1->Panel(1)->text().toStdString(), last);
  }
}

// -c auto on the window's command line ticks the paper colour option and
// shows the lower part; the colour field keeps its black.
TEST_F(MorePanelTest, PaperColourFromTheCommandLine) {
  // On this command line "auto" is not an invalid colour: it ticks papercolourcb and opens the
  // lower part, and the run's job has PaperBackground set.
  auto form = Form({"-c", "auto", "-o", (Dir.Path() / "out").string()});
  EXPECT_TRUE(form->MoreOpen());
  EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("papercolourcb"))->isChecked());
  EXPECT_EQ(form->coledit->text(), QStringLiteral("000000"));
  form->deskewbuttonClick();
  EXPECT_TRUE(form->LastJob.Params.PaperBackground);
}

TEST_F(MorePanelTest, BeforeAndAfterShowWhatTheConsoleWrites) {
  // The console writes into console; the form, given the same options on its own command line,
  // writes into window.
  const fs::path console = Dir.Path() / "console";
  Console({"--smooth", "--keep-size", "-o", console.string(), Pattern});
  auto form = Form({"--smooth", "--keep-size", "-o", (Dir.Path() / "window").string()});
  EXPECT_TRUE(form->MoreOpen()) << "page options on the command line show the lower part";
  form->deskewbuttonClick();
  struct Row {
    int Index;
    const char* Input;
    const char* Output;
  };
  // Row 0 is a.png, whose input and output can both be loaded; row 4 is the TIFF's second page,
  // which has no single input file to compare, so only its output is checked.
  for (const Row& row : {Row{0, "a.png", "a.png"}, Row{4, nullptr, "d_p2.PNG"}}) {
    SCOPED_TRACE(row.Output);
    form->morepanel->resulttable->selectRow(row.Index);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->morepanel->PreviewIdle(); }, 20000));
    const QImage after = form->morepanel->afterview->Image();
    // A null image means the preview produced nothing; the caption text is printed to show why.
    ASSERT_FALSE(after.isNull()) << form->morepanel->previewlabel->text().toStdString();
    // The after view must match, pixel for pixel, the file the console wrote, loaded through
    // LoadArgb.
    EXPECT_EQ(after, LoadArgb(console / row.Output));
    if (row.Input) {
      EXPECT_EQ(form->morepanel->beforeview->Image(), LoadArgb(In / row.Input));
    }
  }
}

TEST_F(MorePanelTest, WindowProgramWithPageOptionsWritesWhatTheConsoleWrites) {
  // VARN_GUI_PATH is a macro giving the window program's path; without that executable the test is
  // skipped, not failed.
  const QString program = QStringLiteral(VARN_GUI_PATH);
  if (!QFileInfo::exists(program)) GTEST_SKIP() << "the window program is not built";
  const std::vector<std::string> options{"--min-confidence", "0.15", "--smooth",
                                         "--keep-size",      "-f",   "tif"};
  const fs::path console = Dir.Path() / "console", window = Dir.Path() / "window";
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-o", console.string(), Pattern});
  Console(args);

  // -s goes first, then the options the console got, then -o and the pattern; the program must
  // then process the pattern and exit on its own, and waitForFinished fails if it is still running
  // after 60 seconds.
  QStringList windowArgs{QStringLiteral("-s")};
  for (const std::string& o : options) windowArgs << QString::fromStdString(o);
  windowArgs << QStringLiteral("-o") << QString::fromStdString(window.string())
             << QString::fromStdString(Pattern);
  QProcess process;
  process.setProcessEnvironment(guitest::ProgramEnvironment());
  process.start(program, windowArgs);
  ASSERT_TRUE(process.waitForFinished(60000)) << "the program did not end by itself";
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

  const std::vector<std::string> names = FolderNames(console);
  // With tif chosen, files end in TIF except d.tif, whose own extension matches and keeps its
  // case; its two pages stay in one file.
  EXPECT_EQ(names, (std::vector<std::string>{"a.TIF", "b.TIF", "c.TIF", "d.tif"}));
  EXPECT_EQ(FolderNames(window), names);
  // Files are compared byte for byte, not only by pixels.
  for (const std::string& name : names)
    EXPECT_TRUE(testing_support::ReadBytes(window / name) ==
                testing_support::ReadBytes(console / name))
        << name << " differs";
}

}  // namespace
