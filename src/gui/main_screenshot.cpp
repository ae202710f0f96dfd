// Makes the picture of the window for the help page and the README: the
// real window, started with the given arguments, after its automatic run,
// with its lower part open, the page of the largest angle selected and
// its before and after view shown; then saved with QWidget::grab.
// Usage: varndeskew-screenshot OUTPUT.png [window arguments...]
#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/Controls.h"
#include "gui/MainForm.h"
#include "gui/MorePanel.h"
#include "gui/Theme.h"
#include "imaging/codecs/Codecs.h"

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: %s OUTPUT.png [window arguments...]\n", argv[0]);
    return 2;
  }
  imaging::InitImageFiles();
  QApplication application(argc, argv);
  gui::ApplyTheme(application);
  const QString output = QString::fromLocal8Bit(argv[1]);
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);

  gui::TForm2 form(args);
  form.SetMoreOpen(true);
  form.show();

  enum class TStage { Running, Previewing } stage = TStage::Running;
  int result = 1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QTableWidget* table = form.morepanel->resulttable;
    if (stage == TStage::Running) {
      if (form.Run().Running() || !form.StatusBar1->Panel(0)->text().startsWith(" Done")) return;
      int best = -1;
      double largest = -1;
      for (int r = 0; r < table->rowCount(); ++r) {
        const double angle = std::fabs(table->item(r, 1)->text().toDouble());
        if (angle > largest) largest = angle, best = r;
      }
      if (best < 0) {
        std::fprintf(stderr, "the run filled no row\n");
        application.exit(1);
        return;
      }
      table->selectRow(best);
      stage = TStage::Previewing;
      return;
    }
    if (!form.morepanel->PreviewIdle()) return;
    poll.stop();
    QApplication::processEvents();
    if (form.grab().save(output)) {
      std::printf("%s: %dx%d, before and after in %.0f ms\n", qPrintable(output), form.width(),
                  form.height(), form.morepanel->PreviewMilliseconds());
      result = 0;
    } else {
      std::fprintf(stderr, "could not write %s\n", qPrintable(output));
    }
    application.exit(result);
  });
  poll.start(100);
  const int code = application.exec();
  return code != 0 ? code : result;
}
