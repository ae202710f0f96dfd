// Documents of many pages through the built console program: the same
// bytes whatever the number of workers and on every run, memory for a few
// pages whatever their number, and a stop in the middle of a document that
// leaves nothing of it, which --skip-existing then finishes.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRunner.h"
#include "document/PdfWriter.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/PageFiles.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int DocumentPages = 40;

// Page p of the test documents: 1-bit text, each page its own slope.
imaging::TImageData DocumentPage(int p) {
  imaging::TImageData page;
  EXPECT_TRUE(testing_support::MakeSkewedPage(
      page, testing_support::BilevelTextPage(0.01 * ((p % 9) - 4))));
  return page;
}

// A 40-page G4 TIFF and a 40-page PDF of the same pages (every third one
// grey, stored as JPEG).
void WriteDocuments(const fs::path& folder) {
  imaging::TDynImageDataArray pages;
  for (int p = 0; p < DocumentPages; ++p) pages.push_back(DocumentPage(p));
  ASSERT_TRUE(
      imaging::FindFormatByExtension("tif")->SaveToFile((folder / "scan.tif").string(), pages));
  std::vector<document::TPdfPage> pdfPages;
  for (int p = 0; p < DocumentPages; ++p) {
    if (p % 3 == 0) {
      ASSERT_TRUE(imaging::ConvertImageFormat(pages[p], imaging::fmtGray8));
    }
    pdfPages.push_back({&pages[p], -1, 25400.0 / 150, 25400.0 / 150, p % 3 == 0});
  }
  document::WritePdf((folder / "book.pdf").string(), "", pdfPages);
}

class DocumentRunTest : public InputFolderTest {};

TEST_F(DocumentRunTest, SameBytesAtAnyWorkerCountAndOnEveryRun) {
  WriteDocuments(In);
  for (const char* format : {"pdf", "tif", "png"}) {
    SCOPED_TRACE(format);
    // Two runs with one worker, one with three.
    std::vector<fs::path> outs;
    std::vector<std::string> lines;
    for (const char* workers : {"1", "3", "1"}) {
      outs.push_back(Dir.Path() / (std::string(format) + std::to_string(outs.size())));
      const TProgramResult r = RunProgram(
          {"-j", workers, "-f", format, "-o", outs.back().string(), (In / "*").string()});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      lines.push_back(r.out);
    }
    EXPECT_EQ(lines[1], lines[0]);
    const std::vector<std::string> names = testing_support::FolderNames(outs[0]);
    // Page files: a page per file of each document, else a file per document.
    EXPECT_EQ(names.size(), std::string(format) == "png" ? 2u * DocumentPages : 2u);
    for (size_t run = 1; run < outs.size(); ++run) {
      EXPECT_EQ(testing_support::FolderNames(outs[run]), names);
      for (const std::string& name : names)
        EXPECT_EQ(testing_support::ReadBytes(outs[run] / name),
                  testing_support::ReadBytes(outs[0] / name))
            << name << " of run " << run;
    }
  }
}

#if !defined(_WIN32) && defined(VARN_CLI_PATH)
// Starts the program with args in a child, its standard output (and with
// quietErrors its standard error) going nowhere.
pid_t StartProgram(const std::vector<std::string>& args, bool quietErrors) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    if (quietErrors) dup2(devNull, 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {const_cast<char*>(VARN_CLI_PATH)};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(VARN_CLI_PATH, argv.data());
    _exit(127);
  }
  return pid;
}
#endif

#ifndef _WIN32
// Peak resident memory of the program run with args in a child, in KiB;
// -1 when it did not end well.
long PeakKiB(const std::vector<std::string>& args) {
#ifndef VARN_CLI_PATH
  (void)args;
  return -1;
#else
  const pid_t pid = StartProgram(args, true);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
#endif
}
#endif

#ifndef _WIN32
// A grey JPEG book of pages of 1700 x 2200 pixels (3.7 MB decoded).
void WriteGreyBook(const fs::path& file, int pages) {
  testing_support::TSkewedPage layout;
  layout.Width = 1700;
  layout.Height = 2200;
  layout.Slope = 0.02;
  layout.Bars = 60;
  layout.Spacing = 34;
  layout.Thickness = 10;
  layout.WordWidth = 40;
  imaging::TImageData page;
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, layout));
  document::TPdfPageWriter book(file.string(), nullptr);
  for (int p = 0; p < pages; ++p) book.AddPage({&page, -1, 25400.0 / 200, 25400.0 / 200, true});
  book.Finish();
}
#endif

TEST_F(DocumentRunTest, MemoryHoldsAFewPagesWhateverTheirNumber) {
#ifdef _WIN32
  GTEST_SKIP() << "the peak of a child's memory is read with wait4";
#else
  WriteGreyBook(In / "one.pdf", 1);
  WriteGreyBook(In / "book.pdf", DocumentPages);
  const long pageKiB = 1700 * 2200 / 1024;
  struct Case {
    std::vector<std::string> Args;
    long Pages;  // decoded pages allowed beyond a one-page document's run
  };
  const std::string out = (Dir.Path() / "out").string();
  const Case cases[] = {
      // Measuring decodes each page once and keeps none.
      {{"-j", "1", "-n"}, 4},
      // Two pages per worker, each with the deskew's working copies.
      {{"-j", "3", "-f", "pdf", "-o", out}, 24},
      {{"-j", "1", "-f", "tif", "-o", out}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[1] + " " + c.Args[2]);
    std::vector<std::string> one = c.Args, book = c.Args;
    one.push_back((In / "one.pdf").string());
    book.push_back((In / "book.pdf").string());
    const long base = PeakKiB(one);
    const long peak = PeakKiB(book);
    ASSERT_GT(base, 0);
    ASSERT_GT(peak, 0);
    // Forty pages held at once would be 39 pages over the one-page run.
    EXPECT_LT(peak - base, c.Pages * pageKiB)
        << "peak " << peak / 1024 << " MB, one page " << base / 1024 << " MB";
  }
#endif
}

#ifndef _WIN32
// Runs the program with args and sends it SIGINT once something appears in
// folder; its exit status, or -1 when nothing appeared before it ended.
int StopWhenWriting(const std::vector<std::string>& args, const fs::path& folder) {
#ifndef VARN_CLI_PATH
  (void)args;
  (void)folder;
  return -1;
#else
  const pid_t pid = StartProgram(args, false);
  int status = 0;
  bool sent = false;
  for (int waited = 0; waited < 60000 && !sent; waited += 2) {
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    if (!fs::is_empty(folder)) {
      kill(pid, SIGINT);
      sent = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!sent) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return sent && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}
#endif

TEST_F(DocumentRunTest, AStopMidDocumentLeavesNothingAndSkipExistingFinishesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "the stop is sent as SIGINT once the output's temporary file appears";
#else
  WriteGreyBook(In / "book.pdf", DocumentPages);
  const fs::path out = Dir.Path() / "out", whole = Dir.Path() / "whole";
  fs::create_directory(out);
  for (const char* format : {"tif", "png", "pdf"}) {
    SCOPED_TRACE(format);
    fs::remove_all(out);
    fs::create_directory(out);
    // A TIFF's temporary file appears with its first page, a page file's
    // with its page, a PDF's coded pages' with the first of them: the run is
    // then in the middle of the document.
    const std::vector<std::string> args = {
        "-j", "2", "-f", format, "-o", out.string(), "--skip-existing", (In / "book.pdf").string()};
    EXPECT_EQ(StopWhenWriting(args, out), 130);
    EXPECT_EQ(testing_support::FolderNames(out), std::vector<std::string>{});
    const TProgramResult resumed = RunProgram(args);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    const TProgramResult again = RunProgram(args);
    EXPECT_NE(again.out.find(" Up to date: book.pdf"), std::string::npos) << again.out;
    // What the resumed run wrote is what an uninterrupted run writes.
    fs::remove_all(whole);
    const TProgramResult direct =
        RunProgram({"-j", "1", "-f", format, "-o", whole.string(), (In / "book.pdf").string()});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    const std::vector<std::string> names = testing_support::FolderNames(whole);
    EXPECT_EQ(names.size(), std::string(format) == "png" ? size_t{DocumentPages} : 1u);
    EXPECT_EQ(testing_support::FolderNames(out), names);
    for (const std::string& name : names)
      EXPECT_EQ(testing_support::ReadBytes(out / name), testing_support::ReadBytes(whole / name))
          << name;
  }
#endif
}

// Page 6 of 40 cannot be decoded: the pages before it are told, the file
// fails, the pages being worked on after it are dropped, and nothing of
// the document is written.
TEST_F(DocumentRunTest, APageThatCannotBeReadEndsItsDocumentAndLeavesNothing) {
  WriteDocuments(Dir.Path());
  {
    QPDF pdf;
    pdf.processFile((Dir.Path() / "book.pdf").string().c_str());
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(5);
    page.getObjectHandle()
        .getKey("/Resources")
        .getKey("/XObject")
        .getKey("/Im0")
        .replaceStreamData("no JPEG data", QPDFObjectHandle::newName("/DCTDecode"),
                           QPDFObjectHandle::newNull());
    QPDFWriter writer(pdf, (In / "book.pdf").string().c_str());
    writer.write();
  }
  const fs::path out = Dir.Path() / "out";
  for (const char* format : {"tif", "pdf", "png"}) {
    SCOPED_TRACE(format);
    fs::remove_all(out);
    const TProgramResult r =
        RunProgram({"-j", "3", "-f", format, "-o", out.string(), (In / "book.pdf").string()});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("book.pdf#5  Skew angle found"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("book.pdf#6  Skew angle found"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("book.pdf"), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::FolderNames(out), std::vector<std::string>{});
  }
}

}  // namespace
