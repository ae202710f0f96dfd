// The window program: brings up the application, the look, the main window
// and the hidden About box, then runs the event loop.
#include <QApplication>
#include <string>
#include <vector>

// After a C library header, which tells whether this is glibc.
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "gui/AboutBox.h"
#include "gui/MainForm.h"
#include "gui/Theme.h"
#include "imaging/codecs/Codecs.h"
#include "platform/Platform.h"

int main(int argc, char* argv[]) {
  // Page-sized blocks are mapped on their own and return to the system when
  // freed, so a run keeps no high-water mark of pixels.
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
  // The image layer and its codecs come up before anything else.
  imaging::InitImageFiles();
  QApplication application(argc, argv);
  QApplication::setWindowIcon(gui::AppIcon());
  gui::ApplyTheme(application);

  // The arguments as the system split them, without the program name, in
  // UTF-8 (Windows hands over its own code page in argv).
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);

  gui::TForm2 form(args);
  gui::TAboutBox aboutBox(&form);
  aboutBox.hide();
  form.show();
  return application.exec();
}
