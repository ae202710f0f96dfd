// The console observer on its own: which texts reach which stream, each
// file's lines kept together in listing order, and the progress bar drawn
// only when asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Console.h"

namespace {

#ifdef _WIN32
// A pair of temporary files standing for stdout and stderr (Windows' C
// runtime has no memory streams).
struct Streams {
  // std::tmpfile opens each file in binary update mode, so what is read back is byte for byte what
  // was written.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ~Streams() {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
  }
  // Reads everything written so far. After the flush the position is at the end, so ftell gives
  // the length.
  static std::string Text(std::FILE* f) {
    std::fflush(f);
    const long end = std::ftell(f);
    std::string text(static_cast<size_t>(end), '\0');
    std::rewind(f);
    // Keeps only as many bytes as fread returned.
    text.resize(std::fread(text.data(), 1, text.size(), f));
    // Moves back to the end, so later writes append instead of overwriting the text just read.
    std::fseek(f, 0, SEEK_END);
    return text;
  }
  std::string Out() { return Text(out); }
  std::string Err() { return Text(err); }
};
#else
// A pair of in-memory streams standing for stdout and stderr.
struct Streams {
  // Declared before the streams so they are initialised before open_memstream takes their
  // addresses.
  char* outBuf = nullptr;
  char* errBuf = nullptr;
  size_t outLen = 0, errLen = 0;
  std::FILE* out = open_memstream(&outBuf, &outLen);
  std::FILE* err = open_memstream(&errBuf, &errLen);
  ~Streams() {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    // The buffers belong to the caller once the streams are closed, so they are freed after
    // fclose.
    std::free(outBuf);
    std::free(errBuf);
  }
  // The flush updates outBuf and outLen with everything written so far.
  std::string Out() {
    std::fflush(out);
    return std::string(outBuf, outLen);
  }
  std::string Err() {
    std::fflush(err);
    return std::string(errBuf, errLen);
  }
};
#endif

// Two files on two workers: b's events arrive while a is still at work.
void PlayTwoFileRun(app::TBatchObserver& o) {
  // b starts, fails and finishes while a is still working. The expected output checks that a's
  // line still comes first and whole, before b's.
  const app::TFileRef a{0, "/in/a.png", "a.png"}, b{1, "/in/b.png", "b.png"};
  o.EntrySkipped("/in/sub", "a folder");
  o.RunStarted(2);
  o.FileStarted(a);
  o.FileStarted(b);
  o.PageStep(a, {}, {deskew::TDeskewStep::Preparing});
  // The failure is written to the error stream under the full path, not the short name.
  o.FileFailed(b, {.File = "/in/b.png", .Cause = app::TFailureCause::NotAnImage});
  o.FileFinished(b);
  o.PageStep(a, {}, {deskew::TDeskewStep::AngleFound, 2.5});
  o.PageStep(a, {}, {deskew::TDeskewStep::Rotating, 2.5});
  o.FileSaved(a, "/out/a.png");
  o.FileFinished(a);
  // 1 of 2 draws the bar half full: 20 of its 40 cells.
  o.Progress(1, 2);
  o.Progress(2, 2);
  app::TRunSummary summary;
  summary.Result = app::TRunResult::FileFailed;
  summary.Saved = 1;
  o.RunFinished(summary);
}

TEST(ConsoleObserver, EachFileInListingOrderAndErrorsOnTheirStream) {
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "with bar" : "without bar");
    Streams io;
    {
      // The observer is destroyed within this scope, before the streams are read, so the checks
      // see everything it wrote.
      app::TConsoleObserver observer(io.out, io.err, bar);
      PlayTwoFileRun(observer);
      // The carriage return inside the message comes out as a line break, as the check below
      // shows.
      observer.RunRefused(std::string("Could not create output folder:\r/x"));
    }
    EXPECT_EQ(io.Out(),
              " Processing: a.png  Skew angle found: 2.5\n Processing: b.png\n Done! (1 file)\n");
    const std::string err = io.Err();
    EXPECT_NE(err.find("/in/b.png: not an image in a format the program reads\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Could not create output folder:\n/x\n"), std::string::npos) << err;
    if (bar) {
      EXPECT_NE(err.find("[####################....................]  50%"), std::string::npos);
      EXPECT_NE(err.find("] 100%"), std::string::npos);
      // The bar's line is cleared with a carriage return followed by the terminal sequence that
      // erases to the end of the line.
      EXPECT_NE(err.rfind("\r\033[K"), std::string::npos);
    } else {
      EXPECT_EQ(err.find('['), std::string::npos);
      // Without the bar, the error stream holds exactly the passed-over entry, the failed file and
      // the refusal, in that order.
      EXPECT_EQ(err,
                "Passed over /in/sub: a folder\n/in/b.png: not an image in a format the program "
                "reads\n"
                "Could not create output folder:\n/x\n");
    }
  }
}

// With --orient the quarter turn and its confidence join the page's line
// (a turn too unsure to apply is named as such) and the report's last
// column; without it neither says anything of turns.
TEST(ConsoleObserver, QuarterTurnsOnlyWithOrient) {
  const app::TFileRef a{0, "/in/a.png", "a.png"}, b{1, "/in/b.tif", "b.tif"};
  deskew::TDeskewEvent turned{deskew::TDeskewStep::OrientationFound};
  // One quarter turn prints as 90. The confidence 0.874 shows as 0.87 on the page's line and as
  // 0.874 in the report.
  turned.QuarterTurns = 1;
  turned.OrientationConfidence = 0.874;
  turned.Oriented = true;
  deskew::TDeskewEvent unsure = turned;
  unsure.QuarterTurns = 2;
  unsure.OrientationConfidence = 0.05;
  // Not applied, so the line reads "Turned: 0 (0.05; 180 unsure)" while the report still names
  // 180.
  unsure.Oriented = false;
  const auto play = [&](app::TBatchObserver& o) {
    o.RunStarted(2);
    o.FileStarted(a);
    o.PageStep(a, {}, turned);
    o.PageStep(a, {}, {deskew::TDeskewStep::AngleFound, 1.5});
    // The fields by position are angle 1.5, confidence 0.5 (printed 0.500), the action, the
    // quarter turns, their confidence, and whether the turn was applied.
    o.PageFinished(a, {{}, 1.5, 0.5, deskew::TPageAction::Rotate, 1, 0.874, true});
    o.FileFinished(a);
    o.FileStarted(b);
    // Page 0 of 2 is shown as b.tif#1.
    o.PageStep(b, {0, 2}, unsure);
    o.PageStep(b, {0, 2}, {deskew::TDeskewStep::AngleFound, -0.5});
    o.PageFinished(b, {{0, 2}, -0.5, 0.25, deskew::TPageAction::Rotate, 2, 0.05, false});
    o.PageStep(b, {1, 2}, turned);
    o.PageStep(b, {1, 2}, {deskew::TDeskewStep::AngleFound, 0.2});
    o.PageFinished(b, {{1, 2}, 0.2, 0.75, deskew::TPageAction::Rotate, 1, 0.874, true});
    o.FileFinished(b);
    app::TRunSummary summary;
    summary.Saved = 2;
    o.RunFinished(summary);
  };
  struct Case {
    bool report, orient;
    const char* out;
  };
  // Report mode prints one tab-separated line per page and no Processing or Done lines; the turn
  // column appears only with Orient.
  const Case cases[] = {
      {false, true,
       " Processing: a.png  Turned: 90 (0.87)  Skew angle found: 1.5\n"
       " Processing: b.tif#1  Turned: 0 (0.05; 180 unsure)  Skew angle found: -0.5\n"
       " Processing: b.tif#2  Turned: 90 (0.87)  Skew angle found: 0.2\n Done! (2 files)\n"},
      {true, true,
       "/in/a.png\t1.5\t0.500\trotate\t90:0.874\n/in/b.tif#1\t-0.5\t0.250\trotate\t180:0.050\n"
       "/in/b.tif#2\t0.2\t0.750\trotate\t90:0.874\n"},
      {true, false,
       "/in/a.png\t1.5\t0.500\trotate\n/in/b.tif#1\t-0.5\t0.250\trotate\n"
       "/in/b.tif#2\t0.2\t0.750\trotate\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.report ? "report" : "lines") + (c.orient ? " with orient" : ""));
    Streams io;
    {
      // No bar in any case, so only standard output is compared.
      app::TConsoleObserver observer(io.out, io.err, false,
                                     {.Report = c.report, .Orient = c.orient});
      play(observer);
    }
    EXPECT_EQ(io.Out(), c.out);
  }
}

}  // namespace
