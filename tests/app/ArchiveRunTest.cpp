// Runs over archives through the built console program: folder trees
// walked into mirrored outputs, a stopped run resumed with --skip-existing,
// -k and --report going on past bad files, outputs two inputs would share,
// and -q.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "app/PageSet.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "platform/Platform.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A small skewed page; k varies its slope so that outputs differ.
void WritePage(const fs::path& path, int k, int width = 120, int height = 90) {
  testing_support::TSkewedPage page;
  page.Width = width;
  page.Height = height;
  page.Bars = height / 20;
  page.Slope = 0.01 * (k % 7 - 3);
  imaging::TImageData image;
  ASSERT_TRUE(testing_support::MakeSkewedPage(image, page));
  fs::create_directories(path.parent_path());
  if (path.extension().empty()) {
    // A name without a dot: written as PNG, recognised by its content.
    ASSERT_TRUE(imaging::SaveImageFile(path.string() + ".png", image));
    fs::rename(path.string() + ".png", path);
  } else {
    ASSERT_TRUE(imaging::SaveImageFile(path.string(), image));
  }
}

// Every regular file below root by its path relative to root, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).generic_string()] = testing_support::ReadBytes(e.path());
  return files;
}

int CountLines(const std::string& text, const std::string& start) {
  int count = 0;
  for (size_t at = 0; (at = text.find(start, at)) != std::string::npos; at += start.size())
    if (at == 0 || text[at - 1] == '\n') ++count;
  return count;
}

class ArchiveRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imaging::InitImageFiles();
    In = Dir.Path() / "scans";
  }
  std::string P(const fs::path& path) const { return path.string(); }
  testing_support::TempDir Dir;
  fs::path In;
};

TEST_F(ArchiveRunTest, TreeGoesIntoMirroredFoldersWithTheBytesOfFlatRuns) {
  // Twelve pages in three levels, a name without a dot, a text file no
  // format recognises, and a link back up the tree that must not loop.
  const std::vector<std::string> pages = {"a1.png",     "a2.bmp",     "noext",      "x/b1.png",
                                          "x/b2.png",   "x/b3.bmp",   "x/y/c1.png", "x/y/c2.png",
                                          "x/y/c3.bmp", "x/y/c4.png", "z/d1.png",   "z/d2.bmp"};
  for (size_t k = 0; k < pages.size(); ++k) WritePage(In / pages[k], static_cast<int>(k));
  testing_support::WriteBytes(In / "x" / "notes.txt", "not a page");
  std::error_code linked;
  fs::create_directory_symlink("..", In / "x" / "y" / "up", linked);
  // Windows lets only some users make links; the walk is the same without.
  if (!platform::IsWindows) {
    ASSERT_FALSE(linked) << linked.message();
  }

  const fs::path tree = Dir.Path() / "tree";
  const TProgramResult r = RunProgram({"-r", "-j", "2", "-o", P(tree), P(In)});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(CountLines(r.out, " Processing: "), 12) << r.out;

  // The same files folder by folder, flat.
  const fs::path flat = Dir.Path() / "flat";
  for (const char* folder : {"", "x", "x/y", "z"}) {
    std::vector<std::string> args = {"-o", P(flat / folder)};
    for (const std::string& page : pages)
      if (fs::path(page).parent_path() == fs::path(folder)) args.push_back(P(In / page));
    const TProgramResult f = RunProgram(args);
    ASSERT_EQ(f.exitCode, 0) << folder << f.err;
  }
  const auto mirrored = FilesBelow(tree);
  EXPECT_EQ(mirrored.size(), pages.size());
  EXPECT_EQ(mirrored.count("noext.PNG"), 1u);
  EXPECT_EQ(mirrored.count("x/y/c3.PNG"), 1u);
  EXPECT_TRUE(mirrored == FilesBelow(flat));

  // Without -o every folder gets its own "out", which a second run does not
  // walk into: only a pattern picks the files, and nothing is new.
  const TProgramResult own = RunProgram({"-r", P(In), "*.png"});
  ASSERT_EQ(own.exitCode, 0) << own.err;
  EXPECT_EQ(testing_support::ReadBytes(In / "x" / "y" / "out" / "c1.png"),
            mirrored.at("x/y/c1.png"));
  EXPECT_FALSE(fs::exists(In / "x" / "y" / "out" / "c3.PNG"));
  const TProgramResult again = RunProgram({"-r", "--skip-existing", P(In), "*.png"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(CountLines(again.out, " Processing: "), 0) << again.out;
  EXPECT_EQ(CountLines(again.out, " Up to date: "), 7) << again.out;
  EXPECT_NE(again.out.find(" Done! (0 files, 7 up to date)"), std::string::npos) << again.out;
}

// Links inside a walked tree are not followed, as with grep -r: a link to a
// folder elsewhere once got "out" folders written there, and a link back up
// looped. A note names each link; a link given as the input is followed.
// Lines name the walked files below the walked folder, so two pages of
// one name can be told apart.
TEST_F(ArchiveRunTest, LinksInsideTheTreeAreNotFollowedAndLinesShowTheFolders) {
  WritePage(In / "a" / "p.png", 1);
  WritePage(In / "b" / "p.png", 2);
  const fs::path outside = Dir.Path() / "outside";
  WritePage(outside / "o.png", 3);
  std::error_code linked;
  fs::create_directory_symlink(outside, In / "elsewhere", linked);
  if (linked && platform::IsWindows) GTEST_SKIP() << "this user cannot make links";
  ASSERT_FALSE(linked) << linked.message();
  fs::create_directory_symlink("..", In / "a" / "loop", linked);
  ASSERT_FALSE(linked) << linked.message();
  fs::create_symlink(outside / "o.png", In / "b" / "o.png", linked);
  ASSERT_FALSE(linked) << linked.message();
  const fs::path root = Dir.Path() / "root";
  fs::create_directory_symlink(In, root, linked);
  ASSERT_FALSE(linked) << linked.message();

  const fs::path out = Dir.Path() / "out";
  const TProgramResult given = RunProgram({"-r", "-o", P(out), P(root)});
  ASSERT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(FilesBelow(out).size(), 2u);
  EXPECT_TRUE(fs::exists(out / "a" / "p.png"));
  EXPECT_TRUE(fs::exists(out / "b" / "p.png"));

  const TProgramResult r = RunProgram({"-r", P(In)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* page : {"a/p.png", "b/p.png"})
    EXPECT_EQ(CountLines(r.out, " Processing: " + fs::path(page).make_preferred().string() +
                                    "  Skew angle found: "),
              1)
        << r.out;
  for (const fs::path& link : {In / "elsewhere", In / "a" / "loop", In / "b" / "o.png"})
    EXPECT_NE(r.err.find("Passed over " + P(link) + ": a symbolic link, not followed\n"),
              std::string::npos)
        << r.err;
  EXPECT_EQ(FilesBelow(outside).size(), 1u) << "nothing is written outside the tree";
  EXPECT_FALSE(fs::exists(In / "a" / "out" / "loop"));
  EXPECT_EQ(CountLines(r.out, " Processing: "), 2) << r.out;
}

TEST_F(ArchiveRunTest, StoppedRunResumedWithSkipExistingEndsAsAnUninterruptedOne) {
  constexpr int Pages = 16;
  for (int i = 0; i < Pages; ++i)
    WritePage(In / ("p" + std::to_string(10 + i) + ".png"), i, 600, 450);
  const fs::path whole = Dir.Path() / "whole";
  ASSERT_EQ(RunProgram({"-j", "1", "-o", P(whole), P(In / "*.png")}).exitCode, 0);

  const fs::path out = Dir.Path() / "out";
  int seen = 0;
  std::string sendError;
  const TProgramResult stopped = RunProgram({"-j", "1", "-o", P(out), P(In / "*.png")},
                                            [&](TProcessId pid, const std::string& l) {
                                              if (l.rfind(" Processing: ", 0) == 0 && ++seen == 3)
                                                sendError = AskToStop(pid);
                                            });
  if (!sendError.empty()) GTEST_SKIP() << sendError;
  ASSERT_EQ(stopped.exitCode, 130) << stopped.out << stopped.err;
  const size_t first = FilesBelow(out).size();
  ASSERT_GE(first, 3u);
  ASSERT_LT(first, static_cast<size_t>(Pages));

  const TProgramResult resumed =
      RunProgram({"-j", "2", "--skip-existing", "-o", P(out), P(In / "*.png")});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(CountLines(resumed.out, " Up to date: "), static_cast<int>(first)) << resumed.out;
  EXPECT_EQ(CountLines(resumed.out, " Processing: "), Pages - static_cast<int>(first));
  EXPECT_TRUE(FilesBelow(out) == FilesBelow(whole));
}

TEST_F(ArchiveRunTest, KeepGoingAndReportPassBadFilesAndListThem) {
  for (int i = 0; i < 4; ++i) WritePage(In / ("p" + std::to_string(i) + ".png"), i);
  const std::string good = testing_support::ReadBytes(In / "p1.png");
  testing_support::WriteBytes(In / "p1.png", good.substr(0, good.size() / 2));  // truncated
  testing_support::WriteBytes(In / "p2.png", "");                               // empty
  const std::string pngs = P(In / "*.png");
  const std::string gifs = P(In / "*.gif");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    size_t outputs;
    const char* out;  // expected on stdout
    const char* err;  // expected on stderr
  };
  const Case cases[] = {
      // Without -k the first failure ends the run.
      {{pngs}, 1, 1, " Done! (1 file)", "p1.png"},
      {{"-k", pngs}, 1, 2, " Done! (2 files)", "Failed (2):\n  "},
      {{"-k", "-j", "3", pngs}, 1, 2, " Done! (2 files)", "p2.png: the file is empty"},
      {{"-k", gifs, pngs},
       1,
       2,
       " Done! (2 files)",
       "No files matching the file name or search pattern. ("},
      {{gifs, pngs}, 2, 0, "", "No files matching the file name or search pattern. ("},
      {{"--report", pngs}, 1, 0, "p1.png\t\t\tfailed\n", "p1.png: cannot be read: "},
      {{"--report", "-q", pngs}, 1, 0, "p3.png\t", "p2.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const fs::path out = Dir.Path() / "out";
    fs::remove_all(out);
    std::vector<std::string> args = {"-o", P(out)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TProgramResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(FilesBelow(out).size(), c.outputs);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.exitCode == 2) {
      EXPECT_NE(r.err.find(gifs), std::string::npos) << r.err;
    }
  }
  // A report names every file, the bad ones too.
  const TProgramResult report = RunProgram({"--report", pngs});
  EXPECT_EQ(CountLines(report.out, P(In)), 4) << report.out;
}

TEST_F(ArchiveRunTest, TwoInputsWithOneOutputGiveOneOutputAndOneFailure) {
  // A document of two pages takes x_p1 and x_p2; the later x_p1.png fails.
  imaging::TDynImageDataArray doc(2);
  for (imaging::TImageData& page : doc)
    ASSERT_TRUE(testing_support::MakeSkewedPage(page, testing_support::TSkewedPage{}));
  fs::create_directories(In);
  ASSERT_TRUE(app::SavePages({P(In / "x.tif")}, doc));
  doc.clear();
  struct Case {
    std::vector<const char*> inputs;  // the first keeps the output
    const char* output;               // the first input's
    const char* lostOutput;           // the later input's name for it
  };
  const Case cases[] = {
      {{"page.dds", "page.tga"}, "page.PNG", "page.PNG"},
      {{"scan.JPG", "scan.jpg"}, "scan.PNG", "scan.PNG"},
      // A kept extension keeps its case: one name where case is ignored.
      {{"x.tif", "x_p1.png"}, "x_p1.PNG", "x_p1.png"},
  };
  int k = 0;
  for (const Case& c : cases) {
    for (const char* name : c.inputs)
      if (!fs::exists(In / name)) WritePage(In / name, ++k);
    // Alone, the first input writes what the shared run must keep.
    const fs::path alone = Dir.Path() / "alone";
    ASSERT_EQ(RunProgram({"-o", P(alone), P(In / c.inputs[0])}).exitCode, 0);
    for (const char* workers : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.output) + " -j " + workers);
      const fs::path out = Dir.Path() / "out";
      fs::remove_all(out);
      std::vector<std::string> args = {"-j", workers, "-o", P(out)};
      for (const char* name : c.inputs) args.push_back(P(In / name));
      const TProgramResult r = RunProgram(args);
      EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
      // The output is named as the first input writes it.
      const std::string line = P(In / c.inputs[1]) + ": passed over: its output would be " +
                               P(out / c.output) + ", the output of " + P(In / c.inputs[0]) + "\n";
      EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
      if (std::string(c.output) != c.lostOutput) {
        EXPECT_EQ(r.err.find(P(out / c.lostOutput)), std::string::npos) << r.err;
      }
      EXPECT_EQ(testing_support::ReadBytes(out / c.output),
                testing_support::ReadBytes(alone / c.output));
    }
    fs::remove_all(alone);
  }
}

TEST_F(ArchiveRunTest, QuietPrintsNothingAndAnExactNameNamesOneFile) {
  WritePage(In / "page.png", 1);
  // Names that differ in case only are one file on Windows: there the
  // second page differs in its extension, which the output name drops.
  WritePage(In / (platform::IsWindows ? "page.bmp" : "PAGE.png"), 2);
  const fs::path out = Dir.Path() / "out";
  const TProgramResult quiet = RunProgram({"-q", "-o", P(out), P(In / "*")});
  EXPECT_EQ(quiet.exitCode, 1);  // both would write page.PNG
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(quiet.err.find(", the output of "), std::string::npos) << quiet.err;

  fs::remove_all(out);
  const TProgramResult exact = RunProgram({"-q", "-o", P(out), P(In / "page.png")});
  EXPECT_EQ(exact.exitCode, 0) << exact.err;
  EXPECT_EQ(exact.out, "");
  EXPECT_EQ(exact.err, "");
  EXPECT_EQ(FilesBelow(out).size(), 1u);
}

}  // namespace
