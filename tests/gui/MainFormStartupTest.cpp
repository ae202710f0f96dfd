// The main window at start-up: controls, captions, hints, tab order, and
// how the command line fills the controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "GuiTestEnv.h"
#include "gui/Controls.h"
#include "gui/MainForm.h"
#include "gui/URLLabel.h"

namespace {

using gui::TForm2;

// Qt needs its application object before any widget is built, so guitest::App() runs first; args
// go straight to the form's constructor, which fills the controls from them.
std::unique_ptr<TForm2> MakeForm(const std::vector<std::string>& args) {
  guitest::App();
  return std::make_unique<TForm2>(args);
}

// No arguments are given here, so every control shows the values the form sets for itself.
TEST(MainFormStartupTest, ControlsCarryTheirNamesCaptionsAndHints) {
  auto form = MakeForm({});
  struct Named {
    const char* Name;
    QWidget* Widget;
  };
  // Each entry pairs a member with the object name it must carry; the loop checks both directions:
  // the member's name, and that a lookup by that name finds the same widget.
  const Named controls[] = {
      {"inputed", form->inputed},
      {"deskewbutton", form->deskewbutton},
      {"StatusBar1", form->StatusBar1},
      {"outputed", form->outputed},
      {"Label1", form->Label1},
      {"Label2", form->Label2},
      {"pb", form->pb},
      {"GroupBox1", form->GroupBox1},
      {"skewanglespin", form->skewanglespin},
      {"Label3", form->Label3},
      {"Label4", form->Label4},
      {"autothresholdcb", form->autothresholdcb},
      {"thresholdspin", form->thresholdspin},
      {"browsebutton", form->browsebutton},
      {"aboutbutton", form->aboutbutton},
      {"browseoutbutton", form->browseoutbutton},
      {"addlabel", form->addlabel},
      {"colorpanel", form->colorpanel},
      {"coledit", form->coledit},
      {"Label5", form->Label5},
      {"Label6", form->Label6},
      {"outputformatcb", form->outputformatcb},
  };
  for (const Named& c : controls) {
    ASSERT_NE(c.Widget, nullptr) << c.Name;
    EXPECT_EQ(c.Widget->objectName().toStdString(), c.Name);
    // findChild returns the first match, so another child with the same name found earlier would
    // make this fail.
    EXPECT_EQ(form->findChild<QWidget*>(QString::fromLatin1(c.Name)), c.Widget) << c.Name;
  }
  // Only these four are checked as direct children of GroupBox1; the group box's other controls
  // are not checked for their parent here.
  for (const Named& c : {Named{"Label3", form->Label3}, Named{"skewanglespin", form->skewanglespin},
                         Named{"coledit", form->coledit}, Named{"colorpanel", form->colorpanel}}) {
    EXPECT_EQ(c.Widget->parentWidget(), form->GroupBox1) << c.Name << " sits in the group box";
  }

  struct Caption {
    QString Actual;
    const char* Expected;
  };
  // The title depends on the build: where pointers are 8 bytes wide it gains the " (64 bit)"
  // suffix, otherwise it has none.
  const Caption captions[] = {
      {form->Label1->text(), "Image file name or search pattern (e.g., *.jpg):"},
      {form->Label2->text(),
       "Output folder (if left blank, output will go into a folder called \"out\")"},
      {form->Label3->text(), "Maximal skew angle:"},
      {form->Label4->text(), "Threshold value:"},
      {form->Label5->text(), "Background colour (Hex):"},
      {form->Label6->text(), "Output format:"},
      {form->browsebutton->text(), "Browse"},
      {form->browseoutbutton->text(), "Browse"},
      {form->deskewbutton->text(), "Deskew"},
      {form->aboutbutton->text(), "?"},
      {form->autothresholdcb->text(), "Auto"},
      {form->GroupBox1->title(), " Settings "},
      {form->browsebutton->toolTip(), "Browse for image file"},
      {form->browseoutbutton->toolTip(), "Browse for output folder"},
      {form->colorpanel->toolTip(), "Click to change background color of rotated image"},
      {form->windowTitle(), sizeof(void*) == 8 ? "Varnel's Deskew (64 bit)" : "Varnel's Deskew"},
  };
  for (const Caption& c : captions) EXPECT_EQ(c.Actual.toStdString(), c.Expected);

  // The list is read item by item, so order is checked as well as content; PNG is item 0, which is
  // also the format every start-up case without -f expects.
  QStringList formats;
  for (int i = 0; i < form->outputformatcb->count(); ++i)
    formats << form->outputformatcb->itemText(i);
  EXPECT_EQ(formats, (QStringList{"PNG", "JPG", "BMP", "GIF", "TIF", "PGM", "PPM", "PAM", "PDF"}));
  EXPECT_FALSE(form->outputformatcb->isEditable());
  // These ranges bound what the command line can set: in the cases below -a 200 ends at 89 and -t
  // 300 at 255.
  EXPECT_EQ(form->skewanglespin->minimum(), 1);
  EXPECT_EQ(form->skewanglespin->maximum(), 89);
  EXPECT_EQ(form->thresholdspin->minimum(), 0);
  EXPECT_EQ(form->thresholdspin->maximum(), 255);
  EXPECT_EQ(form->coledit->maxLength(), 8);
  EXPECT_EQ(form->pb->minimum(), 0);
  EXPECT_EQ(form->pb->maximum(), 100);
  EXPECT_TRUE(form->deskewbutton->isDefault());
  EXPECT_EQ(form->colorpanel->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form->addlabel->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(form->addlabel->font().underline());
  EXPECT_EQ(form->addlabel->FontColor(), gui::clNavy);
  EXPECT_EQ(form->addlabel->HighlightFontColor(), gui::clRed);
  EXPECT_FALSE(form->addlabel->URL().isEmpty());
  // Equal minimum and maximum sizes hold the window at one size, and without the maximize hint
  // there is no button to enlarge it.
  EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the window is not resizable";
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
}

// The expected list is the order a user tabs through, starting at the input field.
TEST(MainFormStartupTest, TabOrderFollowsTheForm) {
  auto form = MakeForm({});
  const QWidgetList expected{form->inputed,         form->browsebutton,  form->outputed,
                             form->browseoutbutton, form->deskewbutton,  form->skewanglespin,
                             form->autothresholdcb, form->thresholdspin, form->coledit,
                             form->aboutbutton,     form->outputformatcb};
  QWidgetList chain;
  // The walk follows nextInFocusChain around the chain until it comes back to inputed, keeping
  // only listed, enabled widgets that take Tab focus; the size cap also ends the loop if it keeps
  // collecting.
  QWidget* w = form->inputed;
  do {
    if (w->focusPolicy() & Qt::TabFocus && w->isEnabled() && expected.contains(w)) chain << w;
    w = w->nextInFocusChain();
  } while (w != form->inputed && chain.size() < 40);
  // The threshold spin edit is disabled at start; enable it to see it in the chain.
  QWidgetList want = expected;
  // The threshold spin box starts disabled because Auto is checked, so the walk above skips it and
  // it is dropped from the wanted order.
  want.removeAll(form->thresholdspin);
  EXPECT_EQ(chain, want);
  // This pass ignores the enabled state: nextInFocusChain still passes through disabled widgets,
  // so the threshold spin box must follow autothresholdcb here, and unlisted widgets in between
  // are skipped.
  for (int i = 0; i + 1 < expected.size(); ++i) {
    QWidget* next = expected[i]->nextInFocusChain();
    while (!expected.contains(next)) next = next->nextInFocusChain();
    EXPECT_EQ(next, expected[i + 1]) << expected[i]->objectName().toStdString();
  }
}

// One start-up scenario: the arguments and the control values the form must show once built.
struct StartCase {
  const char* Name;
  // Handed unchanged to the form's constructor.
  std::vector<std::string> Args;
  const char* Input;
  const char* Output;
  // The value after clamping to the spin's range: "-a 200" gives 89, and "-a x" gives 1, the
  // minimum.
  int Angle;
  int Threshold;
  // A numeric -t clears Auto; a later "-t a" checks it again, while the spin keeps the 90 from the
  // first -t.
  bool Auto;
  // Valid hex is shown in upper case; invalid text, and text the field admits but that names no
  // colour, falls back to 000000.
  const char* ColorText;
  // The numeric colour has red in the lowest byte: "ff8000" gives 0x000080FF and "0000FF" gives
  // 0x00FF0000.
  uint32_t Color;
  // -f matches the list regardless of case ("jpg" selects JPG); an unknown name such as "tiff"
  // keeps PNG.
  const char* Format;
  // In these cases it is true exactly when an input path is given.
  bool AutoRun;
};

// Google Test calls PrintTo to show a parameter, so failures name the case instead of dumping the
// struct's bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.Name;
}

class MainFormStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(MainFormStartTest, ControlsFollowTheCommandLine) {
  const StartCase& c = GetParam();
  auto form = MakeForm(c.Args);
  EXPECT_EQ(form->inputed->text().toStdString(), c.Input);
  EXPECT_EQ(form->outputed->text().toStdString(), c.Output);
  EXPECT_EQ(form->skewanglespin->value(), c.Angle);
  EXPECT_EQ(form->thresholdspin->value(), c.Threshold);
  EXPECT_EQ(form->autothresholdcb->isChecked(), c.Auto);
  // The threshold spin box is usable only while Auto is unchecked.
  EXPECT_EQ(form->thresholdspin->isEnabled(), !c.Auto);
  EXPECT_EQ(form->coledit->text().toStdString(), c.ColorText);
  EXPECT_EQ(form->colorpanel->Color(), c.Color);
  EXPECT_EQ(form->outputformatcb->currentText().toStdString(), c.Format);
  EXPECT_EQ(form->AutoRun(), c.AutoRun);
  // isVisibleTo asks about the form's own hierarchy, so it works though the form is never shown;
  // the bar stays hidden even in cases that will run by themselves.
  EXPECT_FALSE(form->pb->isVisibleTo(form.get()));
  EXPECT_TRUE(form->StatusBar1->Panel(0)->text().isEmpty());
}

// clang-format off
const StartCase StartCases[] = {
  {"NoArguments", {}, "", "", 10, 128, true, "000000", 0, "PNG", false},
  {"InputOnly", {"/scans/*.tif"}, "/scans/*.tif", "/scans/out", 10, 128, true, "000000", 0, "PNG", true},
  {"BareOutputBesideInput", {"-o", "out", "/scans/a.png"}, "/scans/a.png", "/scans/out", 10, 128, true,
   "000000", 0, "PNG", true},
  {"OutputKept", {"-o", "/result", "/scans/a.png"}, "/scans/a.png", "/result", 10, 128, true, "000000", 0,
   "PNG", true},
  {"BareOutputWithoutInput", {"-o", "out"}, "", "out", 10, 128, true, "000000", 0, "PNG", false},
  {"SilentAlone", {"-s"}, "", "out", 10, 128, true, "000000", 0, "PNG", false},
  {"FormatJpg", {"-f", "jpg"}, "", "out", 10, 128, true, "000000", 0, "JPG", false},
  {"FormatGif", {"-f", "GIF"}, "", "out", 10, 128, true, "000000", 0, "GIF", false},
  {"FormatUnknown", {"-f", "tiff"}, "", "out", 10, 128, true, "000000", 0, "PNG", false},
  {"ColourInvalid", {"-c", "zz0000"}, "", "out", 10, 128, true, "000000", 0, "PNG", false},
  {"ColourLowerCase", {"-c", "ff8000"}, "", "out", 10, 128, true, "FF8000", 0x000080FF, "PNG", false},
  {"ColourBlue", {"-c", "0000FF"}, "", "out", 10, 128, true, "0000FF", 0x00FF0000, "PNG", false},
  // Texts the check admits but that name no colour fall back like invalid ones.
  {"ColourFourDigits", {"-c", "ABCD"}, "", "out", 10, 128, true, "000000", 0, "PNG", false},
  {"ColourEmpty", {"-c", ""}, "", "out", 10, 128, true, "000000", 0, "PNG", false},
  {"ColourTooLong", {"-c", "1234567"}, "", "out", 10, 128, true, "000000", 0, "PNG", false},
  {"AngleTooLarge", {"-a", "200"}, "", "out", 89, 128, true, "000000", 0, "PNG", false},
  {"AngleNotANumber", {"-a", "x"}, "", "out", 1, 128, true, "000000", 0, "PNG", false},
  {"ThresholdSet", {"-t", "90"}, "", "out", 10, 90, false, "000000", 0, "PNG", false},
  {"ThresholdTooLarge", {"-t", "300"}, "", "out", 10, 255, false, "000000", 0, "PNG", false},
  {"ThresholdAutoAgain", {"-t", "90", "-t", "a"}, "", "out", 10, 90, true, "000000", 0, "PNG", false},
  {"Everything", {"-o", "/done", "-a", "5", "-t", "90", "-f", "gif", "-c", "FFFFFF", "/in/page.jpg"},
   "/in/page.jpg", "/done", 5, 90, false, "FFFFFF", 0x00FFFFFF, "GIF", true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLines, MainFormStartTest, ::testing::ValuesIn(StartCases),
                         [](const auto& tc) { return std::string(tc.param.Name); });

}  // namespace
