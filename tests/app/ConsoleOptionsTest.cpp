// The console program's page options, run through the built program:
// report mode, minimum confidence, kept size and resolution, a fixed
// angle, smooth rotation, and refused values.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "app/Console.h"
#include "engine/Confidence.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/QuarterTurn.h"
#include "imaging/files/ImageFileFormat.h"
#include "imaging/files/Registry.h"
#include "support/LatinPage.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A white grey page of seven lines of dark words descending by slope per pixel.
void MakeTextPage(imaging::TImageData& page, double slope) {
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, {.Slope = slope, .WordWidth = 19}));
}

void WriteTextPage(const fs::path& path, double slope, const imaging::TMetadata* facts = nullptr) {
  imaging::TImageData page;
  MakeTextPage(page, slope);
  ASSERT_TRUE(imaging::SaveImageFile(path.string(), page, {}, facts));
}

// The first image of a file, with what the file says of its images.
bool LoadWithFacts(const std::string& path, imaging::TImageData& image, imaging::TMetadata& facts) {
  imaging::TDynImageDataArray images;
  if (!imaging::LoadImagesFromFile(path, images, {}, &facts)) return false;
  image = std::move(images.front());
  return true;
}

// A blank grey page with scanner grain and a few specks.
void WriteNoisyBlankPage(const fs::path& path) {
  const int32_t w = 240, h = 180;
  imaging::TImageData page;
  ASSERT_TRUE(imaging::NewImageData(w, h, imaging::fmtGray8, page, 0xFFFFFFFF));
  std::mt19937 random(7);
  for (int32_t i = 0; i < w * h; ++i) page.Bits()[i] = static_cast<uint8_t>(215 + random() % 41);
  for (int32_t s = 0; s < 60; ++s) page.Bits()[random() % (w * h)] = 10;
  ASSERT_TRUE(imaging::SaveImageFile(path.string(), page));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// The angle texts of a run's " Processing: NAME  Skew angle found: A" lines.
std::vector<std::string> RunAngles(const std::string& out) {
  std::vector<std::string> angles;
  const std::string marker = "  Skew angle found: ";
  for (const std::string& line : Lines(out))
    if (line.find(marker) != std::string::npos)
      angles.push_back(line.substr(line.find(marker) + marker.size()));
  return angles;
}

class ConsoleOptionsTest : public InputFolderTest {
 protected:
  std::string Out(const std::string& name) const { return (Dir.Path() / name).string(); }
};

// Report mode measures what a run measures, page by page, and writes nothing.
TEST_F(ConsoleOptionsTest, ReportWritesNothingAndPrintsTheRunsAngles) {
  WriteTextPage(In / "a.png", 0.04);
  WriteTextPage(In / "b.png", -0.07);
  WriteNoisyBlankPage(In / "c.png");
  const std::string pattern = (In / "*.png").string();
  const TProgramResult report = RunProgram({"--report", "-o", Out("r"), pattern});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  EXPECT_FALSE(fs::exists(Out("r")));
  EXPECT_EQ(report.err, "");
  const TProgramResult run = RunProgram({"-o", Out("o"), pattern});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> angles = RunAngles(run.out);
  const std::vector<std::string> lines = Lines(report.out);
  ASSERT_EQ(lines.size(), 3u) << report.out;
  ASSERT_EQ(angles.size(), 3u) << run.out;
  const char* names[] = {"a.png", "b.png", "c.png"};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const std::vector<std::string> f = Fields(lines[i]);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], (In / names[i]).string());
    EXPECT_EQ(f[1], angles[i]);
    const double confidence = std::stod(f[2]);
    EXPECT_TRUE(confidence >= 0 && confidence <= 1);
    EXPECT_EQ(f[3], "rotate");
  }
  // -n is the short name; the noisy page is unsure at the recommended minimum.
  const std::string minimum = std::to_string(deskew::RecommendedMinConfidence);
  const TProgramResult unsure = RunProgram({"-n", "--min-confidence", minimum, pattern});
  ASSERT_EQ(unsure.exitCode, 0) << unsure.err;
  const std::vector<std::string> unsureLines = Lines(unsure.out);
  ASSERT_EQ(unsureLines.size(), 3u) << unsure.out;
  EXPECT_EQ(Fields(unsureLines[0])[3], "rotate");
  EXPECT_EQ(Fields(unsureLines[2])[3], "unsure");
  EXPECT_FALSE(fs::exists(In / "out"));
}

// At the recommended minimum a noisy blank page is written as loaded while
// a text page turns exactly as without the option.
TEST_F(ConsoleOptionsTest, MinConfidenceLeavesOnlyTheUnsurePageUnturned) {
  WriteTextPage(In / "text.bmp", 0.05);
  WriteNoisyBlankPage(In / "blank.bmp");
  const std::string pattern = (In / "*.bmp").string();
  const std::string minimum = std::to_string(deskew::RecommendedMinConfidence);
  ASSERT_EQ(RunProgram({"-f", "BMP", "-o", Out("plain"), pattern}).exitCode, 0);
  const TProgramResult r =
      RunProgram({"-f", "BMP", "--min-confidence", minimum, "-o", Out("min"), pattern});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(testing_support::ReadBytes(Out("min") + "/text.bmp") ==
              testing_support::ReadBytes(Out("plain") + "/text.bmp"));
  imaging::TImageData input, output, turned;
  ASSERT_TRUE(imaging::LoadImageFile((In / "blank.bmp").string(), input));
  // Without the option the noise gives some angle and the page turns.
  ASSERT_TRUE(imaging::LoadImageFile(Out("plain") + "/blank.bmp", turned));
  EXPECT_NE(turned.Width, input.Width);
  ASSERT_TRUE(imaging::LoadImageFile(Out("min") + "/blank.bmp", output));
  ASSERT_EQ(output.Size, input.Size);
  EXPECT_EQ(output.Width, input.Width);
  EXPECT_EQ(std::vector<uint8_t>(output.Bits(), output.Bits() + output.Size),
            std::vector<uint8_t>(input.Bits(), input.Bits() + input.Size));
  // Each line says what became of its page: the unsure one was left alone,
  // and why; the same for a page below --min-angle.
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].rfind(" Processing: blank.bmp  Skew angle found: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("  left unturned: unsure (confidence 0."), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(", below --min-confidence 0.15)"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].find("left unturned"), std::string::npos) << lines[1];
  const TProgramResult small = RunProgram(
      {"-f", "BMP", "--min-angle", "30", "-o", Out("angle"), (In / "text.bmp").string()});
  ASSERT_EQ(small.exitCode, 0) << small.err;
  EXPECT_NE(small.out.find("  left unturned: below --min-angle 30\n"), std::string::npos)
      << small.out;
}

// --keep-size cuts the canvas back to the page; --smooth resamples onto the
// shears' canvas; --angle with the detected angle turns as a detected run;
// a lower JPG quality makes a smaller file.
TEST_F(ConsoleOptionsTest, SizeSmoothAndFixedAngle) {
  WriteTextPage(In / "p.png", 0.05);
  const std::string page = (In / "p.png").string();
  const TProgramResult plain = RunProgram({"-o", Out("plain"), page});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::vector<std::string> angles = RunAngles(plain.out);
  ASSERT_EQ(angles.size(), 1u) << plain.out;
  ASSERT_EQ(RunProgram({"--keep-size", "-o", Out("keep"), page}).exitCode, 0);
  ASSERT_EQ(RunProgram({"--smooth", "-o", Out("smooth"), page}).exitCode, 0);
  ASSERT_EQ(RunProgram({"--angle", angles[0], "-o", Out("fixed"), page}).exitCode, 0);
  ASSERT_EQ(RunProgram({"-f", "JPG", "-o", Out("q90"), page}).exitCode, 0);
  ASSERT_EQ(RunProgram({"-f", "JPG", "--jpeg-quality", "20", "-o", Out("q20"), page}).exitCode, 0);
  EXPECT_LT(fs::file_size(Out("q20") + "/p.JPG"), fs::file_size(Out("q90") + "/p.JPG"));

  imaging::TImageData input, rotated, kept, smooth;
  ASSERT_TRUE(imaging::LoadImageFile(page, input));
  ASSERT_TRUE(imaging::LoadImageFile(Out("plain") + "/p.png", rotated));
  ASSERT_TRUE(imaging::LoadImageFile(Out("keep") + "/p.png", kept));
  ASSERT_TRUE(imaging::LoadImageFile(Out("smooth") + "/p.png", smooth));
  EXPECT_GT(rotated.Width, input.Width);
  EXPECT_EQ(kept.Width, input.Width);
  EXPECT_EQ(kept.Height, input.Height);
  EXPECT_EQ(smooth.Width, rotated.Width);
  EXPECT_EQ(smooth.Height, rotated.Height);
  EXPECT_EQ(smooth.Format, imaging::fmtGray8);
  EXPECT_TRUE(testing_support::ReadBytes(Out("smooth") + "/p.png") !=
              testing_support::ReadBytes(Out("plain") + "/p.png"));
  EXPECT_TRUE(testing_support::ReadBytes(Out("fixed") + "/p.png") ==
              testing_support::ReadBytes(Out("plain") + "/p.png"));
}

// --keep-dpi carries the input's resolution into the output; without it
// none is written, except the 72 dpi every BMP header holds.
TEST_F(ConsoleOptionsTest, KeepDpiCarriesTheResolution) {
  for (const char* format : {"PNG", "TIF", "JPG", "BMP"}) {
    for (const double dpi : {300.0, 600.0}) {
      SCOPED_TRACE(std::string(format) + " at " + std::to_string(dpi));
      const std::string stem = "p" + std::to_string(int(dpi));
      const fs::path input = In / (stem + "." + format);
      imaging::TMetadata given;
      given.SetPhysicalPixelSize(imaging::ruDpi, dpi, dpi, true);
      WriteTextPage(input, 0.05, &given);
      const bool bmp = std::string(format) == "BMP";
      for (bool keep : {true, false}) {
        const std::string out = Out(std::string(keep ? "keep" : "drop") + format + stem);
        std::vector<std::string> args = {"-f", format, "-o", out, input.string()};
        if (keep) args.insert(args.begin(), "--keep-dpi");
        const TProgramResult r = RunProgram(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        imaging::TImageData output;
        imaging::TMetadata found;
        ASSERT_TRUE(LoadWithFacts(out + "/" + stem + "." + format, output, found));
        double x = 0, y = 0;
        const bool has = found.GetPhysicalPixelSize(imaging::ruDpi, x, y);
        EXPECT_EQ(has, keep || bmp);
        if (keep || bmp) {
          const double expected = keep ? dpi : 2835 * 0.0254;
          EXPECT_NEAR(x, expected, 0.5);
          EXPECT_NEAR(y, expected, 0.5);
        }
      }
    }
  }
}

// Pixels per metre (PNG, BMP) bring 300 dpi as 299.9994: a TIFF is given
// the whole number that was meant.
TEST_F(ConsoleOptionsTest, KeepDpiIntoTiffWritesWholeDotsPerInch) {
  for (const char* format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    const fs::path input = In / (std::string("w.") + format);
    imaging::TMetadata given;
    given.SetPhysicalPixelSize(imaging::ruDpi, 300, 300, true);
    WriteTextPage(input, 0.05, &given);
    const std::string out = Out(std::string("whole") + format);
    const TProgramResult r = RunProgram({"--keep-dpi", "-f", "TIF", "-o", out, input.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    imaging::TImageData output;
    imaging::TMetadata found;
    ASSERT_TRUE(LoadWithFacts(out + "/w.TIF", output, found));
    double x = 0, y = 0;
    ASSERT_TRUE(found.GetPhysicalPixelSize(imaging::ruDpi, x, y));
    EXPECT_EQ(x, 300.0);
    EXPECT_EQ(y, 300.0);
  }
}

// Every colour of an image, as 32-bit values.
std::set<uint32_t> ColoursOf(const std::string& path) {
  std::set<uint32_t> colours;
  imaging::TImageData image;
  if (!imaging::LoadImageFile(path, image) ||
      !imaging::ConvertImageFormat(image, imaging::fmtA8R8G8B8))
    return colours;
  const auto* pixels = reinterpret_cast<const uint32_t*>(image.Bits());
  colours.insert(pixels, pixels + int64_t{image.Width} * image.Height);
  return colours;
}

// A GIF page is a palette page, whatever its reader composes it into:
// --smooth turns it plainly, so the output holds no colour it did not.
TEST_F(ConsoleOptionsTest, SmoothKeepsTheColoursOfAGifPage) {
  WriteTextPage(In / "g.gif", 0.05);
  const std::set<uint32_t> input = ColoursOf((In / "g.gif").string());
  ASSERT_GE(input.size(), 2u);
  const TProgramResult r = RunProgram({"--smooth", "-o", Out("gif"), (In / "g.gif").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(RunAngles(r.out).size(), 1u) << r.out;
  std::set<uint32_t> output = ColoursOf(Out("gif") + "/g.PNG");
  output.erase(0xFF000000);  // the uncovered corners
  ASSERT_FALSE(output.empty());
  for (uint32_t colour : output) EXPECT_EQ(input.count(colour), 1u) << std::hex << colour;
}

// Each page of a document keeps its own resolution, in one TIFF or in a
// file per page.
TEST_F(ConsoleOptionsTest, KeepDpiKeepsEachPagesResolution) {
  const double dpi[] = {300, 200};
  imaging::TDynImageDataArray pages(2);
  imaging::TMetadata metadata;
  for (int32_t i = 0; i < 2; ++i) {
    MakeTextPage(pages[i], 0.03 * (i + 1));
    metadata.SetPhysicalPixelSize(imaging::ruDpi, dpi[i], dpi[i], true, i);
  }
  const std::string doc = (In / "doc.tif").string();
  ASSERT_TRUE(imaging::FindFormatByExtension("tif")->SaveToFile(doc, pages, false, {}, &metadata));

  ASSERT_EQ(RunProgram({"--keep-dpi", "-f", "TIF", "-o", Out("tif"), doc}).exitCode, 0);
  ASSERT_EQ(RunProgram({"--keep-dpi", "-o", Out("png"), doc}).exitCode, 0);
  imaging::TDynImageDataArray tif;
  ASSERT_TRUE(imaging::FindFormatByExtension("tif")->LoadFromFile(Out("tif") + "/doc.tif", tif,
                                                                  false, &metadata));
  ASSERT_EQ(tif.size(), 2u);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    double x = 0, y = 0;
    ASSERT_TRUE(metadata.GetPhysicalPixelSize(imaging::ruDpi, x, y, false, i));
    EXPECT_NEAR(x, dpi[i], 0.5);
  }
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    imaging::TImageData png;
    ASSERT_TRUE(
        LoadWithFacts(Out("png") + "/doc_p" + std::to_string(i + 1) + ".PNG", png, metadata));
    double x = 0, y = 0;
    ASSERT_TRUE(metadata.GetPhysicalPixelSize(imaging::ruDpi, x, y));
    EXPECT_NEAR(x, dpi[i], 0.5);
    EXPECT_NEAR(y, dpi[i], 0.5);
  }
}

// A bad value or an unknown option is named, exits 2 and touches nothing.
TEST_F(ConsoleOptionsTest, BadValuesAreRefusedBeforeAnyFile) {
  WriteTextPage(In / "p.bmp", 0.05);
  const std::string page = (In / "p.bmp").string();
  struct Case {
    std::vector<std::string> Args;
    const char* Option;
  };
  const Case cases[] = {
      {{"--min-confidence", "abc"}, "--min-confidence"},
      {{"--min-confidence", "1.5"}, "--min-confidence"},
      {{"--min-confidence=-0.1"}, "--min-confidence"},
      {{"--min-angle", "-1"}, "--min-angle"},
      {{"--angle", "95"}, "--angle"},
      {{"--angle", "2,5"}, "--angle"},
      {{"--jpeg-quality", "0"}, "--jpeg-quality"},
      {{"--jpeg-quality", "90.5"}, "--jpeg-quality"},
      {{"--jpeg-quality", "101"}, "--jpeg-quality"},
      {{page, "--min-angle"}, "--min-angle"},
      {{"-a", "abc"}, "-a"},
      {{"-a", "0"}, "-a"},
      {{"-t", "x"}, "-t"},
      {{"-t", "999"}, "-t"},
      {{"-j", "abc"}, "-j"},
      {{"--reprot", page}, "--reprot"},
      {{"-f", "xyz"}, "-f: \"xyz\""},
      {{"-f", "jpg", "-f", "XYZ"}, "-f: \"XYZ\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", Out("o")};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    if (c.Args.front() != page) args.push_back(page);
    SCOPED_TRACE(c.Args.back());
    const TProgramResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.Option), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(Out("o")));
  }
}

// --orient turns a page fed sideways upright before deskewing it; with
// --keep-dpi its horizontal and vertical resolution swap with its sides, and
// the report names the turn in a fifth field.
TEST_F(ConsoleOptionsTest, OrientTurnsASidewaysPageWithItsResolution) {
  imaging::TImageData page;
  ASSERT_TRUE(testing_support::MakeLatinTextPage(page, 41));
  ASSERT_TRUE(imaging::TurnQuarter(page, 1));  // on its right side: 640 x 480
  imaging::TMetadata metadata;
  metadata.SetPhysicalPixelSize(imaging::ruDpi, 300, 150, true);
  const std::string input = (In / "side.tif").string();
  ASSERT_TRUE(imaging::SaveImageFile(input, page, {}, &metadata));

  const TProgramResult r =
      RunProgram({"--orient", "--keep-dpi", "-f", "TIF", "-o", Out("o"), input});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Turned: 270 ("), std::string::npos) << r.out;
  imaging::TImageData output;
  ASSERT_TRUE(LoadWithFacts(Out("o") + "/side.tif", output, metadata));
  EXPECT_GT(output.Height, output.Width);
  double x = 0, y = 0;
  ASSERT_TRUE(metadata.GetPhysicalPixelSize(imaging::ruDpi, x, y));
  EXPECT_NEAR(x, 150, 0.5);
  EXPECT_NEAR(y, 300, 0.5);

  const TProgramResult report = RunProgram({"--orient", "--report", input});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const std::vector<std::string> fields = Fields(Lines(report.out).at(0));
  ASSERT_EQ(fields.size(), 5u) << report.out;
  EXPECT_EQ(fields[4].substr(0, 4), "270:");
  EXPECT_EQ(Fields(Lines(RunProgram({"--report", input}).out).at(0)).size(), 4u);
}

}  // namespace
