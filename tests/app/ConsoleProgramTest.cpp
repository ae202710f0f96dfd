// Runs the built console program: its argument handling, printed lines,
// exit statuses, and a stop by SIGINT/SIGTERM (Ctrl+Break on Windows) in
// the middle of a run.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <locale.h>

#include <csignal>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ProgramRunner.h"
#include "app/Console.h"
#include "app/PageSet.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "platform/Platform.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Builds a white RGB page with one black horizontal stroke on the middle row, inset 4 pixels from
// each side, and saves it to path. For the default 40x30 page the stroke runs along row 15 from
// x=4 to x=35. Each pixel takes three bytes, so a byte sits at (row*width + x)*3 + channel. A
// failing ASSERT here returns only from this helper, not from the calling test.
void WritePage(const fs::path& path, int width = 40, int height = 30) {
  imaging::TImageData image;
  ASSERT_TRUE(imaging::NewImageData(width, height, imaging::fmtR8G8B8, image, 0xFFFFFFFF));
  for (int x = 4; x < width - 4; ++x)
    for (int c = 0; c < 3; ++c) image.Bits()[((height / 2) * width + x) * 3 + c] = 0;
  ASSERT_TRUE(imaging::SaveImageFile(path.string(), image));
}

class ConsoleProgramTest : public InputFolderTest {};

// Each case runs the program once, then checks the exit status and that the expected text appears
// somewhere in the chosen stream. The statuses used are 0 for help, version and a good run, 2 for
// argument and setup errors, and 1 when an input cannot be read. A plain file named "file" means
// no output folder can be made at that path or beneath it.
TEST_F(ConsoleProgramTest, ExitStatusesAndWhereTheTextsGo) {
  WritePage(In / "a.bmp");
  WritePage(In / "b.bmp");
  testing_support::WriteBytes(In / "broken.bmp", "BM but not really");
  testing_support::WriteBytes(Dir.Path() / "file", "x");
  const std::string in = In.string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string text;  // expected in stdout (o) or stderr (e)
    // 'o' selects r.out; any other value selects r.err.
    char stream;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: varndeskew-cli", 'o'},
      {{"a.bmp", "--version"}, 0, "varndeskew-cli v1.4", 'o'},
      {{}, 2, "Usage: varndeskew-cli", 'e'},
      {{"-o"}, 2, "varndeskew-cli: -o: a value is missing", 'e'},
      {{"--reprot", in + "/a.bmp", in + "/b.bmp"}, 2, "unknown option \"--reprot\"", 'e'},
      {{""}, 2, "Please specify an image filename or search pattern.", 'e'},
      {{"-c", "zz0000", in + "/a.bmp"}, 2, "not a valid hexadecimal representation", 'e'},
      {{"-c", "FFFF", in + "/a.bmp"}, 2, "not a valid hexadecimal representation", 'e'},
      {{in + "/*.gif"}, 2, "No files matching the file name or search pattern.", 'e'},
      // The folder and its cause on one line.
      {{"-o", (Dir.Path() / "file" / "sub").string(), in + "/a.bmp"},
       2,
       "Could not create output folder " + (Dir.Path() / "file" / "sub").string() + ": " +
           (Dir.Path() / "file").string() + " is a file\n",
       'e'},
      {{"-o", (Dir.Path() / "file").string(), in + "/a.bmp"},
       2,
       "Could not create output folder " + (Dir.Path() / "file").string() +
           ": a file of that name is there\n",
       'e'},
      {{in + "/broken.bmp"}, 1, "broken.bmp", 'e'},
      {{"-s", "-f", "bmp", "-a", "5", "-t", "a", in + "/a.bmp", in + "/b.bmp"},
       0,
       " Done! (2 files)",
       'o'},
  };
  for (const Case& c : cases) {
    // The first argument labels any failure. A case with no arguments gets a fixed label, so
    // front() is never called on an empty vector.
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args.front());
    const TProgramResult r = RunProgram(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // find rather than equality, so the expected text may be only part of a longer message.
    EXPECT_NE((c.stream == 'o' ? r.out : r.err).find(c.text), std::string::npos)
        << "out: " << r.out << "\nerr: " << r.err;
  }
}

TEST_F(ConsoleProgramTest, PrintsOneLinePerFileAndNeverOverwritesInputs) {
  WritePage(In / "a.bmp");
  WritePage(In / "b.bmp");
  // The input's bytes are taken before the run, so the check below can prove the run left it
  // untouched.
  const std::string original = testing_support::ReadBytes(In / "a.bmp");
  // Output into the input folder: names get "_out", inputs stay as they were.
  const TProgramResult r = RunProgram({"-o", In.string(), "-f", "BMP", (In / "*.BMP").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testing_support::ReadBytes(In / "a.bmp"), original);
  EXPECT_TRUE(fs::exists(In / "a_out.bmp"));
  EXPECT_TRUE(fs::exists(In / "b_out.bmp"));
  // Position 0 means stdout opens with the a.bmp line. The pattern is upper case while the files
  // are lower case, so the test expects names to match regardless of case.
  EXPECT_EQ(r.out.find(" Processing: a.bmp  Skew angle found: "), 0u) << r.out;
  EXPECT_NE(r.out.find("\n Processing: b.bmp  Skew angle found: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n Done! (2 files)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");  // no terminal, so no progress bar
}

// A relative -o is a folder below the current one, as for any console
// program: "-o o1 'in/*'" once wrote in/o1, which the next run over in/*
// met as an input.
TEST_F(ConsoleProgramTest, ARelativeOutputFolderIsBelowTheCurrentFolder) {
  WritePage(In / "a.bmp");
  const fs::path work = Dir.Path() / "work";
  fs::create_directory(work);
  const fs::path before = fs::current_path();
  // The child inherits the changed current folder, so "o1" is resolved against work.
  fs::current_path(work);
  const TProgramResult r = RunProgram({"-o", "o1", (In / "*").string()});
  const TProgramResult again = RunProgram({"-o", "o1", (In / "*").string()});
  // The current folder is restored before any check, so later tests start from the original
  // folder.
  fs::current_path(before);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With no -f the output is written with an upper-case .PNG extension.
  EXPECT_TRUE(fs::exists(work / "o1" / "a.PNG"));
  EXPECT_FALSE(fs::exists(In / "o1"));
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.err, "");
}

// A JPEG cut short was deskewed as a good page with a grey lower half: it
// fails with the rows decoded, and -k goes on to the next file.
TEST_F(ConsoleProgramTest, AJpegCutShortFailsAndKeepGoingGoesOn) {
  // A 320-row page, so a JPEG cut in half leaves rows undecoded; the 320 reappears in the message
  // checked below.
  WritePage(Dir.Path() / "whole.jpg", 160, 320);
  const std::string whole = testing_support::ReadBytes(Dir.Path() / "whole.jpg");
  testing_support::WriteBytes(In / "a.jpg", whole.substr(0, whole.size() / 2));
  WritePage(In / "b.jpg", 160, 320);
  const fs::path out = Dir.Path() / "out";
  const TProgramResult r = RunProgram({"-k", "-o", out.string(), (In / "*.jpg").string()});
  // Status 1 even though b.jpg succeeded, because -k keeps going but still reports the failure.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(fs::exists(out / "a.PNG"));
  EXPECT_TRUE(fs::exists(out / "b.PNG"));
  EXPECT_NE(r.err.find("a.jpg"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("a.jpg: cannot be read: the JPEG data ends early: "), std::string::npos)
      << r.err;
  // Only the total row count is fixed; how many rows were decoded before the data ended is left
  // open.
  EXPECT_NE(r.err.find(" of 320 rows decoded\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed (1):"), std::string::npos) << r.err;
}

// Broken files as a new user meets them: every line of a failure begins
// with the file, names it once and says what is wrong in words; a class
// name or a library's text never comes first, the library's text stays a
// detail in brackets after the words. The list after -k holds the same lines.
TEST_F(ConsoleProgramTest, EachBrokenFileIsNamedOnceWithItsCauseInWords) {
  WritePage(Dir.Path() / "whole.jpg", 80, 60);
  WritePage(Dir.Path() / "whole.tif", 80, 60);
  WritePage(Dir.Path() / "whole.png", 80, 60);
  const std::string jpg = testing_support::ReadBytes(Dir.Path() / "whole.jpg");
  const std::string tif = testing_support::ReadBytes(Dir.Path() / "whole.tif");
  const std::string png = testing_support::ReadBytes(Dir.Path() / "whole.png");
  std::string farDirectory = tif;
  // Bytes 4 to 6 lie in the TIFF header's offset of the first directory. With 0x7F in three of its
  // four bytes, the offset exceeds 0x7F0000 in either byte order, far beyond this small file.
  farDirectory[4] = farDirectory[5] = farDirectory[6] = '\x7F';  // past the end
  const std::vector<std::pair<std::string, std::string>> files = {
      {"two-starts.jpg", "\xFF\xD8" + jpg},
      {"cut-jpeg.jpg", jpg.substr(0, jpg.size() / 2)},
      {"cut-tiff.tif", tif.substr(0, 40)},
      {"far-directory.tif", farDirectory},
      {"cut-png.png", png.substr(0, png.size() / 2)},
      {"text.png", "hello\n"},
      {"empty.bmp", ""},
      {"junk.pdf", "%PDF-1.4\n1 0 obj << >> endobj\nnothing\n"},
  };
  for (const auto& [name, bytes] : files) testing_support::WriteBytes(In / name, bytes);
  const TProgramResult r =
      RunProgram({"-k", "-o", (Dir.Path() / "out").string(), (In / "*").string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::vector<std::string> lines;
  // Splits stderr into lines; any text after the last newline is not kept.
  for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.err.substr(at, end - at));
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = (In / name).string();
    int seen = 0;
    // Each line is copied, so erasing the indent below leaves lines unchanged.
    for (std::string line : lines) {
      if (line.find(name) == std::string::npos) continue;
      ++seen;
      if (line.rfind("  ", 0) == 0) line.erase(0, 2);  // the list after -k
      // Every line naming the file must start with its full path and ": ". ASSERT ends this file's
      // checks at the first line that does not.
      ASSERT_EQ(line.rfind(path + ": ", 0), 0u) << line;
      // The path holds the name, so its first and last occurrence match only when the name appears
      // nowhere else in the line.
      EXPECT_EQ(line.find(name), line.rfind(name)) << line;
      const std::string words = line.substr(path.size() + 2);
      EXPECT_TRUE(words[0] >= 'a' && words[0] <= 'z') << line;
      // Only the words before the first '(' are checked for jargon, so the bracketed library
      // detail may contain it. With no '(', find gives npos and the whole text is checked.
      const std::string before = words.substr(0, words.find('('));
      for (const char* jargon : {"Error", "Exception", "libjpeg", "libtiff", "TIFFRead", "qpdf"})
        EXPECT_EQ(before.find(jargon), std::string::npos) << line;
    }
    // Exactly two lines per file: the failure itself and its entry in the list printed after -k.
    EXPECT_EQ(seen, 2) << r.err;
  }
}

TEST_F(ConsoleProgramTest, AngleHasAPointInEveryLocale) {
  // A page whose single line descends clearly, so the angle has decimals.
  imaging::TImageData image;
  ASSERT_TRUE(imaging::NewImageData(200, 120, imaging::fmtGray8, image, 0xFFFFFFFF));
  for (int x = 10; x < 190; ++x)
    for (int t = 0; t < 3; ++t) image.Bits()[(40 + x * 7 / 100 + t) * 200 + x] = 0;
  ASSERT_TRUE(imaging::SaveImageFile((In / "p.bmp").string(), image));
  const TProgramResult c =
      RunProgram({"-f", "BMP", "-o", (Dir.Path() / "o").string(), (In / "p.bmp").string()});
  const size_t at = c.out.find("Skew angle found: ");
  ASSERT_NE(at, std::string::npos) << c.out;
  // 18 is the length of "Skew angle found: ". The angle runs from there to the end of the line.
  const std::string angle = c.out.substr(at + 18, c.out.find('\n', at) - at - 18);
  EXPECT_EQ(angle.find(','), std::string::npos) << angle;
  ASSERT_NE(angle.find('.'), std::string::npos) << "the page should give a fractional angle";
#ifdef _WIN32
  GTEST_SKIP() << "a child's locale comes from the user's regional settings on Windows, not "
                  "from LC_ALL";
#else
  // Only probes whether the German locale exists, whose decimal separator is a comma, and frees it
  // at once.
  locale_t probe = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (!probe) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup.sh adds it)";
  freelocale(probe);
  const TProgramResult de = RunProgram(
      {"-f", "BMP", "-o", (Dir.Path() / "o").string(), (In / "p.bmp").string()}, {}, "de_DE.UTF-8");
  // The child runs with that locale name, and its angle must match the default run's text exactly,
  // point included.
  EXPECT_NE(de.out.find("Skew angle found: " + angle + "\n"), std::string::npos) << de.out;
#endif
}

// A white 1-bit page of eight lines of black words falling by slope per pixel.
void MakeBilevelPage(double slope, imaging::TImageData& page) {
  // As in WritePage, a failed ASSERT returns only from this helper.
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, testing_support::BilevelTextPage(slope)));
}

// A 3-page G4 document: every page its own line and angle; as TIF one
// 3-page 1-bit file, as PNG one file per page.
TEST_F(ConsoleProgramTest, DocumentPagesAreDeskewedOneByOne) {
  const double slopes[] = {0.02, 0.05, 0.08};
  imaging::TDynImageDataArray source(3);
  for (size_t i = 0; i < source.size(); ++i) MakeBilevelPage(slopes[i], source[i]);
  ASSERT_TRUE(imaging::FindFormatByExtension("tif")->SaveToFile((In / "doc.tif").string(), source));
  const std::string out = (Dir.Path() / "o").string();

  const TProgramResult tif = RunProgram({"-f", "TIF", "-o", out, (In / "doc.tif").string()});
  ASSERT_EQ(tif.exitCode, 0) << tif.err;
  for (int page = 1; page <= 3; ++page) {
    const std::string line =
        " Processing: doc.tif#" + std::to_string(page) + "  Skew angle found: ";
    const size_t at = tif.out.find(line);
    ASSERT_NE(at, std::string::npos) << tif.out;
    // stod reads the leading number after the prefix and ignores the rest of the line.
    const double angle = std::stod(tif.out.substr(at + line.size()));
    // The expected angle is atan(slope) in degrees, about 1.15, 2.86 and 4.57 for the three
    // slopes. Only the size is compared, so the sign convention stays open; the tolerance is 0.3
    // degrees.
    EXPECT_NEAR(std::fabs(angle), std::atan(slopes[page - 1]) * 180 / 3.14159265358979, 0.3);
  }
  imaging::TDynImageDataArray pages;
  ASSERT_TRUE(app::LoadPages(out + "/doc.tif", pages));
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].Format, imaging::fmtBinary) << i;
    // A rotated page is expected to come out wider than its source.
    EXPECT_GT(pages[i].Width, source[i].Width) << i;  // really rotated
  }

  // A report names every page and measures what the run measured.
  const TProgramResult report = RunProgram({"--report", (In / "doc.tif").string()});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  for (int page = 1; page <= 3; ++page) {
    const std::string name = (In / "doc.tif").string() + "#" + std::to_string(page) + "\t";
    const size_t at = report.out.find(name);
    ASSERT_NE(at, std::string::npos) << report.out;
    // The report line is the path with #page, a tab, the angle, then another tab. The angle text
    // must appear verbatim in the deskew run's output, so both print the same rounding.
    const std::string angle = report.out.substr(
        at + name.size(), report.out.find('\t', at + name.size()) - at - name.size());
    EXPECT_NE(
        tif.out.find("doc.tif#" + std::to_string(page) + "  Skew angle found: " + angle + "\n"),
        std::string::npos)
        << angle;
  }

  // Without -f the output is PNG, and a multi-page input is expected to give one file per page
  // (doc_p1 to doc_p3) rather than doc.PNG.
  const TProgramResult png = RunProgram({"-o", out, (In / "doc.tif").string()});
  ASSERT_EQ(png.exitCode, 0) << png.err;
  EXPECT_FALSE(fs::exists(out + "/doc.PNG"));
  for (int page = 1; page <= 3; ++page) {
    const std::string name = out + "/doc_p" + std::to_string(page) + ".PNG";
    imaging::TImageData image;
    ASSERT_TRUE(imaging::LoadImageFile(name, image)) << name;
    EXPECT_EQ(image.Format, imaging::fmtBinary) << name;
  }
}

TEST_F(ConsoleProgramTest, ProgressBarOnATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a pseudo terminal (forkpty); a Windows console cannot be captured here";
#elif defined(VARN_CLI_PATH)
  WritePage(In / "a.bmp");
  const std::string output = (Dir.Path() / "o").string();
  const std::string page = (In / "a.bmp").string();
  int master = -1;
  // forkpty gives the child a pseudo terminal for its standard streams, so the program sees a
  // terminal and draws its bar. master is the parent's end of that terminal.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Fixes the child's locale, so the texts searched for below are predictable.
    setenv("LC_ALL", "C", 1);
    execl(VARN_CLI_PATH, VARN_CLI_PATH, "-f", "BMP", "-o", output.c_str(), page.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves the forked copy of the test without running its
    // exit handlers.
    _exit(127);
  }
  std::string screen;
  char buf[4096];
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    // Waits up to 20 seconds for each chunk; a timeout or an error ends the capture.
    if (poll(&fd, 1, 20000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    screen.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  // Reaps the child only after the terminal is closed, so its exit status can be read.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // An empty bar at the start of the run, then a full one.
  EXPECT_NE(screen.find("[....."), std::string::npos) << screen;
  EXPECT_NE(screen.find("] 100%"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Done! (1 file)"), std::string::npos) << screen;
#else
  FAIL() << "VARN_CLI_PATH is not defined";
#endif
}

// The signal and the number of workers.
class ConsoleStopTest : public ConsoleProgramTest,
                        public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(ConsoleStopTest, SignalStopsTheRun) {
  // The signal to send and the number of workers.
  const auto [signal, workers] = GetParam();
  // 40 pages of 400x300, so pages should remain unprocessed when the signal lands; the final count
  // check relies on this.
  constexpr int Pages = 40;
  for (int i = 0; i < Pages; ++i)
    WritePage(In / ("p" + std::to_string(100 + i) + ".bmp"), 400, 300);
  const fs::path out = Dir.Path() / "out";
#ifdef _WIN32
  // Windows' counterpart of both is a console control event; closing the
  // console sends one too, but only Ctrl+Break can be sent to a child alone.
  if (signal == SIGTERM) GTEST_SKIP() << "Windows has no SIGTERM; Ctrl+Break stands for both";
  std::string sendError;
#endif
  bool sent = false;
  // signal is a structured binding, which a lambda cannot capture by name before C++20, so it is
  // copied into sig. sent makes the signal go out only once, on the p100 line.
  const TProgramResult r = RunProgram(
      {"-f", "BMP", "-j", std::to_string(workers), "-o", out.string(), (In / "*.bmp").string()},
      [&, sig = signal](TProcessId pid, const std::string& line) {
        if (!sent && line.rfind(" Processing: p100.bmp", 0) == 0) {
          sent = true;
#ifdef _WIN32
          (void)sig;
          // Sends Ctrl+Break to the child's process group. A failure is kept and turned into a
          // skip only after RunProgram has returned.
          if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid))
            sendError = "GenerateConsoleCtrlEvent failed (" + std::to_string(GetLastError()) +
                        "): the tests run without a console";
#else
          kill(pid, sig);
#endif
        }
      });
  ASSERT_TRUE(sent) << r.out;
#ifdef _WIN32
  if (!sendError.empty()) GTEST_SKIP() << sendError;
#endif
  // Both signals, and Ctrl+Break, must end the run with status 130.
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.out.find("\nStopped\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Done!"), std::string::npos);
  // Whatever was written is whole: no temporary file, every output loads.
  int written = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    // A name starting with '.' would be a temporary file left behind.
    EXPECT_NE(name[0], '.') << name;
    imaging::TImageData image;
    EXPECT_TRUE(imaging::LoadImageFile(e.path().string(), image)) << name;
    // Each output must load and be at least as wide as its 400-pixel source.
    EXPECT_GE(image.Width, 400) << name;
    written += e.is_regular_file() ? 1 : 0;
  }
  // Fewer outputs than pages shows the run stopped early.
  EXPECT_LT(written, Pages);
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleStopTest,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM),
                                            ::testing::Values(1, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& tc) {
                           // Four instances, named for example "SIGTERM_Workers3".
                           return std::string(std::get<0>(tc.param) == SIGINT ? "SIGINT"
                                                                              : "SIGTERM") +
                                  "_Workers" + std::to_string(std::get<1>(tc.param));
                         });

TEST_F(ConsoleProgramTest, SeveralWorkersWriteTheBytesOfOne) {
  // Grey, colour and paletted pages in three formats, skewed differently.
  const char* names[] = {"a.bmp", "b.png", "c.jpg", "d.gif", "e.bmp", "f.png", "g.jpg"};
  for (int k = 0; k < 7; ++k) {
    imaging::TImageData image;
    ASSERT_TRUE(imaging::NewImageData(160, 120, imaging::fmtR8G8B8, image, 0xFFFFFFFF));
    for (int x = 10; x < 150; ++x)
      for (int line = 0; line < 3; ++line) {
        const int y = 20 + line * 30 + x * (k - 3) / 60;
        for (int c = 0; c < 3; ++c)
          image.Bits()[(y * 160 + x) * 3 + c] = static_cast<uint8_t>(40 * c);
      }
    ASSERT_TRUE(imaging::SaveImageFile((In / names[k]).string(), image));
  }
  // Each format is run once with one worker and once with four, into separate folders, and the
  // results are compared byte for byte.
  for (const char* format : {"PNG", "JPG", "GIF"}) {
    SCOPED_TRACE(format);
    const fs::path one = Dir.Path() / (std::string("one") + format);
    const fs::path four = Dir.Path() / (std::string("four") + format);
    const TProgramResult r1 =
        RunProgram({"-j", "1", "-f", format, "-o", one.string(), (In / "*").string()});
    const TProgramResult r4 =
        RunProgram({"--jobs", "4", "-f", format, "-o", four.string(), (In / "*").string()});
    EXPECT_EQ(r1.exitCode, 0) << r1.err;
    EXPECT_EQ(r4.exitCode, 0) << r4.err;
    // The same lines in the same order, and the same bytes in every file.
    EXPECT_EQ(r4.out, r1.out);
    int compared = 0;
    for (const auto& e : fs::directory_iterator(one)) {
      const fs::path other = four / e.path().filename();
      EXPECT_EQ(testing_support::ReadBytes(other), testing_support::ReadBytes(e.path()))
          << e.path().filename();
      ++compared;
    }
    // Seven files compared, one per input.
    EXPECT_EQ(compared, 7);
  }
}

TEST_F(ConsoleProgramTest, FoldersAndSpecialFilesArePassedOverWithANote) {
  WritePage(In / "a.bmp");
  fs::create_directory(In / "out");
  std::vector<std::string> args{"-f", "BMP", (In / "a.bmp").string(), (In / "out").string()};
  // Windows has no named pipes in a folder: there the folder is the only
  // special entry.
  const bool fifo = !platform::IsWindows;
#ifndef _WIN32
  // A named pipe with a .bmp name, so its extension alone would not rule it out.
  ASSERT_EQ(mkfifo((In / "pipe.bmp").c_str(), 0600), 0);
  args.push_back((In / "pipe.bmp").string());
#endif
  // As the shell expands "in/*" once in/out exists.
  const TProgramResult r = RunProgram(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With no -o the page is expected in an out folder beside the input, the same folder that is
  // also passed as an argument.
  EXPECT_TRUE(fs::exists(In / "out" / "a.bmp"));
  EXPECT_NE(r.err.find("Passed over " + (In / "out").string() + ": a folder\n"), std::string::npos)
      << r.err;
  // The pipe note must appear exactly when a pipe was made, so on Windows its absence is required.
  EXPECT_EQ(r.err.find("Passed over " + (In / "pipe.bmp").string() + ": not a regular file\n") !=
                std::string::npos,
            fifo)
      << r.err;
  EXPECT_NE(r.out.find(" Done! (1 file)"), std::string::npos) << r.out;
}

TEST_F(ConsoleProgramTest, TheLastFormatGivenIsTheOneWritten) {
  WritePage(In / "a.bmp");
  struct Case {
    std::vector<std::string> formats;
    const char* written;
  };
  const Case cases[] = {
      {{"gif", "jpg"}, "a.JPG"},
      {{"png", "bmp"}, "a.bmp"},
  };
  // The counter gives each case its own folder, o0 and o1.
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const fs::path out = Dir.Path() / ("o" + std::to_string(run++));
    std::vector<std::string> args{"-o", out.string()};
    for (const std::string& f : c.formats) {
      args.push_back("-f");
      args.push_back(f);
    }
    args.push_back((In / "a.bmp").string());
    const TProgramResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The expected name shows the extension's case for each format: upper for JPG, lower for BMP.
    EXPECT_TRUE(fs::exists(out / c.written));
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
