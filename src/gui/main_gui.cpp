// The window program: brings up the application, the look, the main window
// and the hidden About box, then runs the event loop.
#include <malloc.h>

#include <QApplication>
#include <string>
#include <vector>

#include "gui/AboutBox.h"
#include "gui/MainForm.h"
#include "gui/Theme.h"
#include "imaging/codecs/Codecs.h"

int main(int argc, char* argv[]) {
  // Page-sized blocks are mapped on their own and return to the system when
  // freed, so a run keeps no high-water mark of pixels.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  // The image layer and its codecs come up before anything else.
  imaging::InitImageFiles();
  QApplication application(argc, argv);
  QApplication::setWindowIcon(gui::AppIcon());
  gui::ApplyTheme(application);

  // The arguments as the system split them, without the program name.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  gui::TForm2 form(args);
  gui::TAboutBox aboutBox(&form);
  aboutBox.hide();
  form.show();
  return application.exec();
}
