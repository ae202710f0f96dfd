// The console surface on its own: which texts reach which stream, the
// per-file line, and the progress bar drawn only when asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Console.h"

namespace {

// A pair of in-memory streams standing for stdout and stderr.
struct Streams {
  char* outBuf = nullptr;
  char* errBuf = nullptr;
  size_t outLen = 0, errLen = 0;
  // Members are initialized in declaration order, so the buffer pointers and lengths exist before
  // the memory streams that write them.
  std::FILE* out = open_memstream(&outBuf, &outLen);
  std::FILE* err = open_memstream(&errBuf, &errLen);
  // The streams are closed before the buffers are freed, because closing may still update the
  // buffer pointer and length.
  ~Streams() {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    std::free(outBuf);
    std::free(errBuf);
  }
  std::string Out() {
    // The buffer pointer and length are brought up to date only on a flush or close.
    std::fflush(out);
    return std::string(outBuf, outLen);
  }
  std::string Err() {
    std::fflush(err);
    return std::string(errBuf, errLen);
  }
};

// Plays a two-file run: a.png succeeds and b.png fails. Panel 0 holds the per-file line and panel
// 1 the step text. Of the steps, only the angle joins the file's line, and the read error reaches
// stderr.
void PlayOneFileRun(app::TBatchSurface& s) {
  s.SetProgress(0);
  s.SetProgressVisible(true);
  s.SetStatusPanel(0, " Processing: a.png");
  for (const char* step : {"Preparing input image...", "Calculating skew angle...",
                           "Skew angle found: 2.5", "Rotating image...", ""})
    s.SetStatusPanel(1, step);
  s.SetProgress(50);
  s.SetStatusPanel(0, " Processing: b.png");
  s.SetStatusPanel(1, "Error reading input image: /in/b.png");
  s.SetProgress(100);
  s.SetProgressVisible(false);
  s.SetStatusPanel(0, " Done! (1 file)");
}

TEST(ConsoleSurface, LinesAndErrorsGoToTheirStreams) {
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "with bar" : "without bar");
    Streams io;
    // The last argument turns the progress bar on or off.
    app::TConsoleSurface surface(app::TConsoleOptions{}, 0, io.out, io.err, bar);
    PlayOneFileRun(surface);
    surface.ShowMessageBox(std::string("aCould not create output folder:\r/x"));
    EXPECT_EQ(io.Out(),
              " Processing: a.png  Skew angle found: 2.5\n Processing: b.png\n Done! (1 file)\n");
    const std::string err = io.Err();
    EXPECT_NE(err.find("Error reading input image: /in/b.png\n"), std::string::npos) << err;
    // The '\r' inside the message arrives on stderr as a line break.
    EXPECT_NE(err.find("aCould not create output folder:\n/x\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Preparing"), std::string::npos);
    if (bar) {
      // At 50% the 40-cell bar has 20 cells filled.
      EXPECT_NE(err.find("[####################....................]  50%"), std::string::npos);
      EXPECT_NE(err.find("] 100%"), std::string::npos);
      // The bar is removed by a carriage return followed by the ANSI erase-to-end-of-line
      // sequence.
      EXPECT_NE(err.rfind("\r\033[K"), std::string::npos);
    } else {
      EXPECT_EQ(err.find('['), std::string::npos);
      // Without the bar, stderr holds exactly the two messages and nothing else.
      EXPECT_EQ(err,
                "Error reading input image: /in/b.png\naCould not create output folder:\n/x\n");
    }
  }
}

}  // namespace
