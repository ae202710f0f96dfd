// The hyperlink label: what a click opens, hover feedback, the URL setter.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include "GuiTestEnv.h"
#include "gui/URLLabel.h"

namespace {

using gui::TURLLabel;

// One row of the click table: the email, URL and subject handed to the label, and the single
// target the desktop recorder must see opened, or nullptr when the click must open nothing.
struct ClickCase {
  const char* Name;
  const char* Email;
  const char* Url;
  const char* Subject;
  const char* Opened;  // nullptr: nothing is opened
};

// Lets gtest name a parameterised case by its Name field alone in test names and failure output.
void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << c.Name;
}

class URLLabelClickTest : public ::testing::TestWithParam<ClickCase> {};

// Each case sets all three properties, then clicks once. The rows show the rule: an address opens
// as mailto only when it has a dot and starts with neither "@" nor "." ("jo@host" and
// ".jo@example" fall back to the URL). A URL holding an "@" is mailed like an address. A non-empty
// subject is appended raw as "?subject=".
TEST_P(URLLabelClickTest, OpensTheRightTarget) {
  const ClickCase& c = GetParam();
  guitest::DesktopRecorder desktop;
  TURLLabel label;
  label.SetEmailAddress(QString::fromUtf8(c.Email));
  label.SetURL(QString::fromUtf8(c.Url));
  label.SetEmailSubject(QString::fromUtf8(c.Subject));
  // QTest::mouseClick clicks the widget's centre by default, so the label is given a size for that
  // point to land inside it.
  label.resize(200, 20);
  QSignalSpy clicked(&label, &TURLLabel::OnClick);

  QTest::mouseClick(&label, Qt::LeftButton);

  // OnClick fires exactly once whatever is opened, including the case where nothing is.
  EXPECT_EQ(clicked.count(), 1);
  if (c.Opened) {
    // Comparing with a one-element list also proves that exactly one target was opened.
    EXPECT_EQ(desktop.Opened, QStringList{QString::fromUtf8(c.Opened)});
  } else {
    // On failure the stray targets are printed, joined by commas.
    EXPECT_TRUE(desktop.Opened.isEmpty()) << desktop.Opened.join(", ").toStdString();
  }
}

// clang-format off
const ClickCase ClickCases[] = {
  {"MailWithSubject", "jo@mail.example.org", "https://example.org/", "Report",
   "mailto:jo@mail.example.org?subject=Report"},
  {"SubjectNotEncoded", "jo@example.org", "", "Varnel's Deskew",
   "mailto:jo@example.org?subject=Varnel's Deskew"},
  {"MailWithoutSubject", "jo@example.org", "", "", "mailto:jo@example.org"},
  {"DotBeforeAt", "j.o@host", "", "", "mailto:j.o@host"},
  {"NoDotFallsBackToUrl", "jo@host", "https://example.org/", "Report", "https://example.org/"},
  {"LeadingAtFallsBackToUrl", "@example.org", "https://example.org/", "", "https://example.org/"},
  {"LeadingDotFallsBackToUrl", ".jo@example", "https://example.org/", "", "https://example.org/"},
  {"UrlLookingLikeMail", "", "help@example.org", "Hi", "mailto:help@example.org?subject=Hi"},
  {"PlainUrl", "", "https://example.org/deskew", "Hi", "https://example.org/deskew"},
  {"NothingToOpen", "", "", "Report", nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, URLLabelClickTest, ::testing::ValuesIn(ClickCases),
                         [](const auto& tc) { return std::string(tc.param.Name); });

// A new label inherits its parent's font (pixel size 21 carries over), starts with colour change
// on, red as its highlight and the pointing-hand cursor.
TEST(URLLabelTest, DefaultsOfANewLabel) {
  // Qt widgets can only be built once an application object exists, so this call comes first.
  guitest::App();
  QWidget parent;
  QFont big = parent.font();
  big.setPixelSize(21);
  parent.setFont(big);
  TURLLabel label(&parent);
  EXPECT_EQ(label.font().pixelSize(), 21);
  EXPECT_EQ(label.FontColor(), 0x00BE7938u);
  EXPECT_EQ(label.HighlightFontColor(), gui::clRed);
  EXPECT_TRUE(label.ColorChange());
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}

// Sends an enter event straight to the widget, so hover handling runs without a real mouse or a
// shown window.
void Enter(QWidget& w) {
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(&w, &enter);
}

// A plain QEvent::Leave is enough here because a leave event carries no position.
void Leave(QWidget& w) {
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&w, &leave);
}

// Runs once with colour change on and once with it off. Hover always underlines, but FontColor
// switches to the highlight only when colour change is on: with it off, FontColor stays 0x00123456
// on enter. Leaving restores both.
TEST(URLLabelTest, HoverUnderlinesAndHighlights) {
  for (bool colorChange : {true, false}) {
    SCOPED_TRACE(colorChange);
    guitest::App();
    // A new label on each pass, so nothing set in the first pass carries into the second.
    TURLLabel label;
    label.SetFontColor(0x00123456);
    label.SetHighlightFontColor(0x0000FF00);
    label.SetColorChange(colorChange);

    Enter(label);
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.FontColor(), colorChange ? 0x0000FF00u : 0x00123456u);

    Leave(label);
    EXPECT_FALSE(label.font().underline());
    EXPECT_EQ(label.FontColor(), 0x00123456u);
  }
}

// A font that was already underlined before any hover does not survive the first leave. Later
// enters still underline as usual.
TEST(URLLabelTest, UnderlinedLabelLosesUnderlineAfterFirstLeave) {
  guitest::App();
  TURLLabel label;
  QFont f = label.font();
  f.setUnderline(true);
  label.setFont(f);

  Enter(label);
  Leave(label);
  EXPECT_FALSE(label.font().underline());
  Enter(label);
  EXPECT_TRUE(label.font().underline());
}

// SetURL copies the URL into the caption only when the caption is empty or equals the object name.
// A caption of its own ("Our page") is kept. URL() returns the URL in all three cases.
TEST(URLLabelTest, UrlSetterTakesCaptionOnlyWhenItIsEmptyOrTheName) {
  guitest::App();
  struct Case {
    const char* Caption;
    const char* Expected;
  };
  const Case cases[] = {
      {"", "https://example.org/"},
      {"pagelabel", "https://example.org/"},
      {"Our page", "Our page"},
  };
  for (const Case& c : cases) {
    TURLLabel label;
    // The object name is set before the caption, so the second row can make the caption equal to
    // it.
    label.setObjectName(QStringLiteral("pagelabel"));
    label.setText(QString::fromUtf8(c.Caption));
    label.SetURL(QStringLiteral("https://example.org/"));
    EXPECT_EQ(label.text().toStdString(), c.Expected) << "caption " << c.Caption;
    EXPECT_EQ(label.URL(), QStringLiteral("https://example.org/"));
  }
}

// Handlers of OnClick run before the target is opened: the slot sees 0 opened targets, and after
// Click() returns there is 1.
TEST(URLLabelTest, ClickFiresOnClickBeforeOpening) {
  guitest::DesktopRecorder desktop;
  TURLLabel label;
  label.SetURL(QStringLiteral("https://example.org/"));
  int openedAtClick = -1;
  // Records the recorder's count at the moment the signal fires.
  QObject::connect(&label, &TURLLabel::OnClick, [&] { openedAtClick = desktop.Opened.size(); });
  label.Click();
  EXPECT_EQ(openedAtClick, 0);
  EXPECT_EQ(desktop.Opened.size(), 1);
}

}  // namespace
