// The format registry with stand-in codecs: masks, lookup by extension and
// name, the two detection passes, and loading and saving by file name
// (including the replace-on-success save).
#include <gtest/gtest.h>

#include <filesystem>

#include "FakeFormats.h"
#include "imaging/files/FilesDetail.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitImaging();
    InitIOFunctions();
    ReleaseFileFormats();
    RegisterFileFormatClass<fake::TFakeBmp>();
    RegisterFileFormatClass<fake::TFakeJpeg>();
    RegisterFileFormatClass<fake::TFakePng>();
    fake::NextWrite = fake::WriteOutcome::Succeed;
  }
  void TearDown() override { ReleaseFileFormats(); }

  std::vector<std::string> FolderContents() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::TempDir dir;
};

TEST(MaskMatching, Table) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.png", "scan.png", true},
      {"*.png", "SCAN.PNG", true},
      {"*.png", "scan.png.bak", false},
      {"*.png", ".png", true},
      {"*.jpg", "scan.jpeg", false},
      {"s?an.*", "scan.bmp", true},
      {"s?an.*", "sn.bmp", false},
      {"**a*", "banana", true},
      {"*a", "banana", true},
      {"*n", "banana", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcd", false},
      {"abc*", "abc", true},
      {"abc??", "abc", true},
      {"abc?d", "abc", false},
      {"", "anything", true},
      {"?", "", true},
      {"x", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::MatchesMask(c.name, c.mask), c.match) << c.mask << " vs " << c.name;
}

TEST_F(RegistryTest, MasksGiveExtensionsAndNamesAreTestedWithoutFolder) {
  TImageFileFormat* jpeg = FindFormatByExtension("jpg");
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->Masks(),
            (std::vector<std::string>{"*.jpg", "*.jpeg", "*.jfif", "*.jpe", "*.jif"}));
  EXPECT_EQ(jpeg->Extensions(), (std::vector<std::string>{"jpg", "jpeg", "jfif", "jpe", "jif"}));
  EXPECT_TRUE(jpeg->TestFileName("/some.png/dir/photo.JPEG"));
  EXPECT_FALSE(jpeg->TestFileName("/some/photo.jpg/readme"));
}

TEST_F(RegistryTest, FindByExtensionIgnoresDotsAndCase) {
  for (const char* ext : {".jpeg", "jpeg", "JPEG", "..jpg"})
    EXPECT_EQ(FindFormatByExtension(ext), FileFormatList()[1].get()) << ext;
  EXPECT_EQ(FindFormatByExtension("tif"), nullptr);
  EXPECT_EQ(FindFormatByExtension(""), nullptr);
}

TEST_F(RegistryTest, FindByFileNamePrefersTheLastRegistered) {
  EXPECT_EQ(FindFormatByFileName("out/OUT.PNG"), FileFormatList()[2].get());
  EXPECT_EQ(FindFormatByFileName(""), nullptr);
  EXPECT_EQ(FindFormatByFileName("out/x.tif"), nullptr);
  // A later format with the same mask takes the name.
  auto* second = RegisterFileFormatClass<fake::TFakeBmp>();
  EXPECT_EQ(FindFormatByFileName("a.dib"), second);
  EXPECT_EQ(FindFormatByExtension("bmp"), second);
}

TEST_F(RegistryTest, DetectionTriesNameAndContentThenContentAlone) {
  struct Case {
    const char* name;
    std::string content;
    const char* expected;
  };
  const Case cases[] = {
      {"scan.bmp", "\x89PNG....", "png"},  // pass 1 finds nothing, pass 2 PNG
      {"scan.jpg", "BM............", "bmp"}, {"scan.png", "\x89PNG....", "png"},
      {"note.txt", "just a note", ""},       {"empty.bmp", "", ""},
  };
  for (const auto& c : cases) {
    dir.WriteFile(c.name, c.content);
    EXPECT_EQ(DetectFileFormat(dir.File(c.name)), c.expected) << c.name;
  }
  EXPECT_THROW(DetectFileFormat(dir.File("missing.png")), EFOpenError);
}

TEST_F(RegistryTest, LoadKeepsTheFirstImageAndNamesTheMissingFile) {
  dir.WriteFile("multi.bmp", fake::FakeFile("\x89PNG", 3, 2, 3));
  TImageData image;
  ImageGuard guard(image);
  ASSERT_TRUE(LoadImageFile(dir.File("multi.bmp"), image));
  EXPECT_EQ(image.Width, 3);
  EXPECT_EQ(image.Height, 2);
  EXPECT_EQ(image.Format, fmtGray8);
  EXPECT_EQ(image.Bits[0], 'p');  // the first of three images

  try {
    LoadImageFile(dir.File("gone.png"), image);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.File("gone.png")), std::string::npos);
  }
}

TEST_F(RegistryTest, UnrecognisedContentLeavesTheImageAlone) {
  dir.WriteFile("note.png", "a short plain-text note");
  TImageData image;
  ImageGuard guard(image);
  ASSERT_TRUE(NewImageData(4, 4, fmtGray8, image));
  uint8_t* bits = image.Bits;
  EXPECT_FALSE(LoadImageFile(dir.File("note.png"), image));
  EXPECT_EQ(image.Bits, bits);
  EXPECT_EQ(image.Width, 4);
}

TEST_F(RegistryTest, DecoderFailureIsWrappedWithFileAndFormat) {
  dir.WriteFile("cut.png", fake::FakeFile("\x89PNG", 4, 4, 1).substr(0, 10));
  TImageData image;
  try {
    LoadImageFile(dir.File("cut.png"), image);
    FAIL() << "no exception";
  } catch (const EImagingError& e) {
    EXPECT_EQ(std::string(e.what()), "Error while loading images from file \"" +
                                         dir.File("cut.png") +
                                         "\" (file format: png). Exception Message: "
                                         "pixels are cut short");
  }
  EXPECT_EQ(image.Bits, nullptr);
}

TEST_F(RegistryTest, ContentTestFailureOfAChosenFormatIsReported) {
  dir.WriteFile("x.jpg", "BM......");
  TDynImageDataArray images;
  try {
    FindFormatByExtension("jpg")->LoadFromFile(dir.File("x.jpg"), images);
    FAIL() << "no exception";
  } catch (const EImagingError& e) {
    EXPECT_NE(std::string(e.what()).find("File \"" + dir.File("x.jpg") +
                                         "\" is not valid image in \"Fake JPEG\" format."),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(images.empty());
}

TEST_F(RegistryTest, SaveChoosesByNameAndNeverTouchesTheImage) {
  TImageData image;
  ImageGuard guard(image);
  ASSERT_TRUE(NewImageData(2, 2, fmtGray8, image, 0x404040));
  const TImageData before = image;
  ASSERT_TRUE(SaveImageFile(dir.File("OUT.PNG"), image));
  EXPECT_EQ(dir.ReadFile("OUT.PNG"), "\x89PNG" + std::string("\x02\x02\x01", 3) +
                                         std::string(4, static_cast<char>(image.Bits[0])));
  EXPECT_EQ(image.Bits, before.Bits);
  EXPECT_EQ(image.Format, before.Format);

  EXPECT_FALSE(SaveImageFile(dir.File("x.xyz"), image));
  EXPECT_FALSE(SaveImageFile(dir.File("x.tif"), image));
  // A format that refuses the pixel format creates nothing either.
  TImageData colour;
  ImageGuard colourGuard(colour);
  ASSERT_TRUE(NewImageData(2, 2, fmtR8G8B8, colour));
  EXPECT_FALSE(SaveImageFile(dir.File("c.png"), colour));
  EXPECT_EQ(FolderContents(), (std::vector<std::string>{"OUT.PNG"}));
}

// A failed save leaves an existing file exactly as it was and no temporary
// file behind; a successful one replaces it.
TEST_F(RegistryTest, FailedSaveKeepsTheOldFile) {
  TImageData image;
  ImageGuard guard(image);
  ASSERT_TRUE(NewImageData(3, 3, fmtGray8, image));
  dir.WriteFile("page.bmp", "the good old file");
  for (auto outcome : {fake::WriteOutcome::ReturnFalse, fake::WriteOutcome::Throw}) {
    fake::NextWrite = outcome;
    if (outcome == fake::WriteOutcome::Throw) {
      try {
        SaveImageFile(dir.File("page.bmp"), image);
        FAIL() << "no exception";
      } catch (const EImagingError& e) {
        EXPECT_EQ(std::string(e.what()), "Error while saving images to file \"" +
                                             dir.File("page.bmp") +
                                             "\" (file format: bmp). Exception Message: "
                                             "device is full");
      }
    } else {
      EXPECT_FALSE(SaveImageFile(dir.File("page.bmp"), image));
    }
    EXPECT_EQ(dir.ReadFile("page.bmp"), "the good old file");
    EXPECT_EQ(FolderContents(), (std::vector<std::string>{"page.bmp"}));
  }
  fake::NextWrite = fake::WriteOutcome::Succeed;
  ASSERT_TRUE(SaveImageFile(dir.File("page.bmp"), image));
  EXPECT_EQ(dir.ReadFile("page.bmp").substr(0, 2), "BM");
  EXPECT_EQ(FolderContents(), (std::vector<std::string>{"page.bmp"}));
}

TEST_F(RegistryTest, SaveIntoMissingFolderRaisesCreateError) {
  TImageData image;
  ImageGuard guard(image);
  ASSERT_TRUE(NewImageData(1, 1, fmtGray8, image));
  EXPECT_THROW(SaveImageFile(dir.File("nowhere/x.png"), image), EFCreateError);
}

TEST_F(RegistryTest, SingleImageFormatWritesNumberedFiles) {
  TDynImageDataArray images(2);
  ImageArrayGuard guard(images);
  ASSERT_TRUE(NewImageData(1, 1, fmtGray8, images[0]));
  ASSERT_TRUE(NewImageData(2, 1, fmtGray8, images[1]));
  ASSERT_TRUE(FindFormatByExtension("bmp")->SaveToFile(dir.File("scan.bmp"), images, false));
  EXPECT_EQ(FolderContents(), (std::vector<std::string>{"scan000.bmp", "scan001.bmp"}));
  EXPECT_EQ(dir.ReadFile("scan001.bmp").substr(2, 1), "\x02");
}

TEST_F(RegistryTest, MemoryAndStreamVariants) {
  const std::string bytes = fake::FakeFile("BM", 2, 1, 1, 'z');
  TImageData image;
  ImageGuard guard(image);
  ASSERT_TRUE(LoadImageFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), image));
  EXPECT_EQ(image.Width, 2);
  EXPECT_EQ(image.Bits[1], 'z');

  std::vector<uint8_t> out(64);
  int64_t size = static_cast<int64_t>(out.size());
  ASSERT_TRUE(SaveImageToMemory("bmp", out.data(), size, image));
  EXPECT_EQ(size, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(std::string(out.begin(), out.begin() + size), bytes);
  // A block too small for the file is a failed save, not a cut file.
  size = 4;
  EXPECT_FALSE(SaveImageToMemory("bmp", out.data(), size, image));

  TMemoryStream stream;
  ASSERT_TRUE(SaveImageToStream(".bmp", stream, image));
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TImageData again;
  ImageGuard againGuard(again);
  ASSERT_TRUE(LoadImageFromStream(stream, again));
  EXPECT_EQ(again.Bits[0], 'z');

  // At the end of the stream there is nothing to load.
  TDynImageDataArray images;
  try {
    FindFormatByExtension("bmp")->LoadFromStream(stream, images);
    FAIL() << "no exception";
  } catch (const EImagingError& e) {
    EXPECT_STREQ(e.what(), "Input stream has no data. Check Position property.");
  }
  // A failed stream load puts the position back.
  TMemoryStream cut(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5));
  EXPECT_THROW(FindFormatByExtension("bmp")->LoadFromStream(cut, images), EImagingError);
  EXPECT_EQ(cut.Position(), 0);
}

}  // namespace
