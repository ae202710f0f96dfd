// The program's own look: the compiled-in style sheet applies, and link
// labels keep their colours under it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <string>
#include <utility>
#include <vector>

#include "GuiTestEnv.h"
#include "gui/MainForm.h"
#include "gui/MorePanel.h"
#include "gui/Theme.h"
#include "gui/URLLabel.h"

namespace {

// Whether any pixel of the label is drawn in a colour near the given one.
bool DrawsInColour(QWidget& w, QColor colour) {
  const QImage image = w.grab().toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
              std::abs(p.blue() - colour.blue()) <
          40) {
        return true;
      }
    }
  }
  return false;
}

TEST(ThemeTest, StyleSheetIsCompiledInAndApplies) {
  QApplication& app = guitest::App();
  const QString sheet = gui::ThemeStyleSheet();
  EXPECT_TRUE(sheet.contains(QStringLiteral("QPushButton")));
  ASSERT_TRUE(gui::ApplyTheme(app));
  EXPECT_EQ(app.styleSheet(), sheet);
  EXPECT_EQ(app.palette().color(QPalette::Window), QColor(0xEC, 0xE6, 0xF2)) << "purple face";
}

TEST(ThemeTest, LinkLabelKeepsItsColoursUnderTheTheme) {
  gui::ApplyTheme(guitest::App());
  gui::TURLLabel label;
  QFont f = label.font();
  f.setPixelSize(24);
  f.setBold(true);
  label.setFont(f);
  label.setText(QStringLiteral("WWWWW"));
  label.resize(200, 40);
  label.SetFontColor(0x00BE7938);
  EXPECT_TRUE(DrawsInColour(label, QColor(56, 121, 190)));
  label.SetFontColor(gui::clRed);
  EXPECT_TRUE(DrawsInColour(label, QColor(255, 0, 0)));
  EXPECT_FALSE(DrawsInColour(label, QColor(56, 121, 190)));
}

TEST(ThemeTest, ControlsInGroupBoxesTakeTheWindowsFont) {
  // Under a style sheet a control does not inherit its parent's font; on
  // Windows the desktop's font left the number boxes blank.
  gui::ApplyTheme(guitest::App());
  gui::TForm2 form(std::vector<std::string>{});
  const QFont window = form.font();
  const std::pair<const char*, QWidget*> controls[] = {
      {"skewanglespin", form.skewanglespin},
      {"thresholdspin", form.thresholdspin},
      {"coledit", form.coledit},
      {"autothresholdcb", form.autothresholdcb},
      {"first page option", form.morepanel->OptionChecks.front()},
      {"first page option's number", form.morepanel->OptionSpins.front()},
  };
  for (const auto& [name, control] : controls) {
    EXPECT_EQ(control->font().families(), window.families()) << name;
    EXPECT_EQ(control->font().pixelSize(), window.pixelSize()) << name;
  }
}

TEST(ThemeTest, IconHasTheUsualSizes) {
  guitest::App();
  const QIcon icon = gui::AppIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes().size(), 4);
}

}  // namespace
