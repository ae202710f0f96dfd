// The format registry with stand-in codecs: masks, lookup by extension and
// name, the two detection passes, loading by file name over one open of the
// file, and saving by file name (including the replace-on-success save and
// the compatible copies the base hands the writer).
#include <gtest/gtest.h>

#include <filesystem>

#include "FakeFormats.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

// Sets the save override for one scope.
class SaveOverrideScope {
 public:
  explicit SaveOverrideScope(TImageFormat format) : FOld(SaveOverrideFormat) {
    SaveOverrideFormat = format;
  }
  ~SaveOverrideScope() { SaveOverrideFormat = FOld; }
  SaveOverrideScope(const SaveOverrideScope&) = delete;
  SaveOverrideScope& operator=(const SaveOverrideScope&) = delete;

 private:
  int32_t FOld;
};

// The load must fail with the decoder's error wrapped in the file's name and
// its format, as the fake PNG decoder raises it for a cut file.
template <class Load>
void ExpectCutShort(const std::string& file, Load load) {
  try {
    load();
    FAIL() << "no exception";
  } catch (const EImagingError& e) {
    EXPECT_EQ(std::string(e.what()), "Error while loading images from file \"" + file +
                                         "\" (file format: png). Exception Message: "
                                         "pixels are cut short");
  }
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitImaging();
    ReleaseFileFormats();
    RegisterFileFormatClass<fake::TFakeBmp>();
    RegisterFileFormatClass<fake::TFakeJpeg>();
    RegisterFileFormatClass<fake::TFakePng>();
    fake::NextWrite = fake::WriteOutcome::Succeed;
    fake::LastWritten.clear();
    fake::WriteCalls = 0;
  }
  void TearDown() override { ReleaseFileFormats(); }

  fake::TFakeFormat* Registered(size_t i) const {
    return static_cast<fake::TFakeFormat*>(FileFormatList()[i].get());
  }

  std::vector<std::string> FolderContents() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::TempDir dir;
};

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
  ASSERT_TRUE(LoadImageFile(dir.File("multi.bmp"), image));
  EXPECT_EQ(image.Width, 3);
  EXPECT_EQ(image.Height, 2);
  EXPECT_EQ(image.Format, fmtGray8);
  EXPECT_EQ(image.Bits()[0], 'p');  // the first of three images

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
  ASSERT_TRUE(NewImageData(4, 4, fmtGray8, image));
  uint8_t* bits = image.Bits();
  EXPECT_FALSE(LoadImageFile(dir.File("note.png"), image));
  EXPECT_EQ(image.Bits(), bits);
  EXPECT_EQ(image.Width, 4);
}

TEST_F(RegistryTest, DecoderFailureIsWrappedWithFileAndFormat) {
  dir.WriteFile("cut.png", fake::FakeFile("\x89PNG", 4, 4, 1).substr(0, 10));
  TImageData image;
  ExpectCutShort(dir.File("cut.png"), [&] { LoadImageFile(dir.File("cut.png"), image); });
  EXPECT_EQ(image.Bits(), nullptr);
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
  ASSERT_TRUE(NewImageData(2, 2, fmtGray8, image, 0x404040));
  const uint8_t* const bitsBefore = image.Bits();
  ASSERT_TRUE(SaveImageFile(dir.File("OUT.PNG"), image));
  EXPECT_EQ(dir.ReadFile("OUT.PNG"), "\x89PNG" + std::string("\x02\x02\x01", 3) +
                                         std::string(4, static_cast<char>(image.Bits()[0])));
  EXPECT_EQ(image.Bits(), bitsBefore);
  EXPECT_EQ(image.Format, fmtGray8);

  EXPECT_FALSE(SaveImageFile(dir.File("x.xyz"), image));
  EXPECT_FALSE(SaveImageFile(dir.File("x.tif"), image));
  // A format that refuses the pixel format creates nothing either.
  TImageData colour;
  ASSERT_TRUE(NewImageData(2, 2, fmtR8G8B8, colour));
  EXPECT_FALSE(SaveImageFile(dir.File("c.png"), colour));
  EXPECT_EQ(FolderContents(), (std::vector<std::string>{"OUT.PNG"}));
}

// A failed save leaves an existing file exactly as it was and no temporary
// file behind; a successful one replaces it.
TEST_F(RegistryTest, FailedSaveKeepsTheOldFile) {
  TImageData image;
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
  ASSERT_TRUE(NewImageData(1, 1, fmtGray8, image));
  EXPECT_THROW(SaveImageFile(dir.File("nowhere/x.png"), image), EFCreateError);
}

TEST_F(RegistryTest, SingleImageFormatWritesNumberedFiles) {
  TDynImageDataArray images(2);
  ASSERT_TRUE(NewImageData(1, 1, fmtGray8, images[0]));
  ASSERT_TRUE(NewImageData(2, 1, fmtGray8, images[1]));
  ASSERT_TRUE(FindFormatByExtension("bmp")->SaveToFile(dir.File("scan.bmp"), images, false));
  EXPECT_EQ(FolderContents(), (std::vector<std::string>{"scan000.bmp", "scan001.bmp"}));
  EXPECT_EQ(dir.ReadFile("scan001.bmp").substr(2, 1), "\x02");
}

TEST_F(RegistryTest, MemoryVariants) {
  const std::string bytes = fake::FakeFile("BM", 2, 1, 1, 'z');
  TImageData image;
  ASSERT_TRUE(LoadImageFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), image));
  EXPECT_EQ(image.Width, 2);
  EXPECT_EQ(image.Bits()[1], 'z');

  std::vector<uint8_t> out(64);
  int64_t size = static_cast<int64_t>(out.size());
  ASSERT_TRUE(SaveImageToMemory("bmp", out.data(), size, image));
  EXPECT_EQ(size, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(std::string(out.begin(), out.begin() + size), bytes);
  // A block too small for the file is a failed save, not a cut file.
  size = 4;
  EXPECT_FALSE(SaveImageToMemory("bmp", out.data(), size, image));
}

// Every load by content opens its source once: detection runs over that
// source, and the detected format object reads from it without testing the
// content again.
TEST_F(RegistryTest, LoadOpensTheSourceOnceAndTheDetectedFormatReads) {
  // A second object with the same extensions: lookup by extension now
  // finds it, while content detection finds the first one.
  auto* later = static_cast<fake::TFakeFormat*>(RegisterFileFormatClass<fake::TFakeBmp>());
  auto* bmp = Registered(0);
  ASSERT_EQ(FindFormatByExtension("bmp"), later);
  const std::string bytes = fake::FakeFile("BM", 2, 2, 1, 'q');
  dir.WriteFile("page.bmp", bytes);
  EXPECT_EQ(DetectFileFormatObject(dir.File("page.bmp")), bmp);
  EXPECT_EQ(DetectFileFormat(dir.File("page.bmp")), "bmp");

  auto reset = [&] {
    for (size_t i = 0; i < FileFormatList().size(); ++i) Registered(i)->TestCalls = 0;
    for (size_t i = 0; i < FileFormatList().size(); ++i) Registered(i)->ReadCalls = 0;
  };
  // The reader was tested once (by detection) and read once; no other
  // format read anything, and detection stopped at the reader.
  auto expectOneReadBy = [&](fake::TFakeFormat* reader, const char* what) {
    EXPECT_EQ(reader->TestCalls, 1) << what;
    EXPECT_EQ(reader->ReadCalls, 1) << what;
    for (size_t i = 0; i < FileFormatList().size(); ++i) {
      if (Registered(i) != reader) {
        EXPECT_EQ(Registered(i)->ReadCalls, 0) << what << " " << i;
      }
    }
    if (reader == bmp) {
      EXPECT_EQ(later->TestCalls, 0) << what;
    }
  };

  {
    reset();
    TDynImageDataArray images;
    const TImageFileFormat* seen = nullptr;
    EXPECT_EQ(LoadImagesFromFile(dir.File("page.bmp"), images,
                                 [&](const TImageFileFormat& f) {
                                   seen = &f;
                                   return false;
                                 }),
              bmp);
    EXPECT_EQ(seen, bmp);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Bits()[0], 'q');
    expectOneReadBy(bmp, "LoadImagesFromFile");
  }
  {
    reset();
    TImageData image;
    ASSERT_TRUE(LoadImageFile(dir.File("page.bmp"), image));
    expectOneReadBy(bmp, "LoadImageFile");
  }
  {
    reset();
    TImageData image;
    ASSERT_TRUE(LoadImageFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), image));
    expectOneReadBy(bmp, "LoadImageFromMemory");
  }
  {
    // Content alone decides when the formats the name suggests do not
    // recognise it.
    reset();
    dir.WriteFile("anim.bmp", fake::FakeFile("\x89PNG", 1, 1, 2));
    TDynImageDataArray images;
    EXPECT_EQ(LoadImagesFromFile(dir.File("anim.bmp"), images), Registered(2));
    expectOneReadBy(Registered(2), "content alone");
  }
}

TEST_F(RegistryTest, TheDetectedFormatDecidesWhetherAllImagesAreKept) {
  dir.WriteFile("frames.png", fake::FakeFile("\x89PNG", 2, 1, 3));
  dir.WriteFile("single.bmp", fake::FakeFile("BM", 2, 1, 3));
  const auto onlyPng = [](const TImageFileFormat& f) { return f.Name() == "Fake PNG"; };
  TDynImageDataArray images;
  EXPECT_EQ(LoadImagesFromFile(dir.File("frames.png"), images, onlyPng), Registered(2));
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[2].Bits()[0], 'p' + 2);
  // The format's reader gives three images; only the first is kept.
  EXPECT_EQ(LoadImagesFromFile(dir.File("single.bmp"), images, onlyPng), Registered(0));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].Bits()[0], 'p');
  EXPECT_EQ(LoadImagesFromFile(dir.File("frames.png"), images), Registered(2));
  EXPECT_EQ(images.size(), 1u);
}

TEST_F(RegistryTest, LoadImagesFromFileFailsAsTheOtherLoadsDo) {
  TDynImageDataArray images(1);
  ASSERT_TRUE(NewImageData(1, 1, fmtGray8, images[0]));
  // Nothing recognises the content: no format, no images, nothing thrown.
  dir.WriteFile("note.png", "a short plain-text note");
  EXPECT_EQ(LoadImagesFromFile(dir.File("note.png"), images), nullptr);
  EXPECT_TRUE(images.empty());
  // Opening errors pass through as they are.
  EXPECT_THROW(LoadImagesFromFile(dir.File("gone.png"), images), EFOpenError);
  // Decoding errors name the file and the format, and leave no images.
  dir.WriteFile("cut.png", fake::FakeFile("\x89PNG", 4, 4, 1).substr(0, 10));
  ExpectCutShort(dir.File("cut.png"), [&] {
    LoadImagesFromFile(dir.File("cut.png"), images, [](const TImageFileFormat&) { return true; });
  });
  EXPECT_TRUE(images.empty());
}

// The base hands the writer images it can store: the caller's own records
// where the format takes them as they are (no copy), converted private
// copies in place of the others, and the caller's images stay as they were.
TEST_F(RegistryTest, WriterReceivesImagesItCanStore) {
  auto* tiff = RegisterFileFormatClass<fake::TFakeTiff>();
  TDynImageDataArray images(3);
  ASSERT_TRUE(NewImageData(2, 2, fmtGray8, images[0]));
  ASSERT_TRUE(NewImageData(3, 2, fmtR8G8B8, images[1]));
  ASSERT_TRUE(NewImageData(1, 2, fmtGray8, images[2]));
  struct TBefore {
    const uint8_t* Bits;
    TImageFormat Format;
  };
  std::vector<TBefore> before;
  for (const TImageData& image : images) before.push_back({image.Bits(), image.Format});
  std::vector<uint8_t> block(256);
  const auto save = [&](bool onlyFirst) {
    int64_t size = static_cast<int64_t>(block.size());
    return tiff->SaveToMemory(block.data(), size, images, onlyFirst);
  };
  ASSERT_TRUE(save(false));
  ASSERT_EQ(fake::LastWritten.size(), 3u);
  EXPECT_EQ(fake::LastWritten[0].Bits, before[0].Bits);
  EXPECT_EQ(fake::LastWritten[1].Format, fmtGray8);
  EXPECT_EQ(fake::LastWritten[1].Width, 3);
  EXPECT_NE(fake::LastWritten[1].Bits, before[1].Bits);
  EXPECT_EQ(fake::LastWritten[2].Bits, before[2].Bits);
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].Bits(), before[i].Bits) << i;
    EXPECT_EQ(images[i].Format, before[i].Format) << i;
  }

  // One image of a multi-image format: that image only.
  fake::LastWritten.clear();
  ASSERT_TRUE(save(true));
  ASSERT_EQ(fake::LastWritten.size(), 1u);
  EXPECT_EQ(fake::LastWritten[0].Bits, before[0].Bits);

  // The save override converts every image, accepted or not.
  SaveOverrideScope override(fmtGray8);
  fake::LastWritten.clear();
  ASSERT_TRUE(save(false));
  ASSERT_EQ(fake::LastWritten.size(), 3u);
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_NE(fake::LastWritten[i].Bits, before[i].Bits) << i;
    EXPECT_EQ(fake::LastWritten[i].Format, fmtGray8) << i;
  }
}

// An image the format can neither take nor convert fails the save before
// the writer runs, and a writer that throws leaves the caller's images be.
TEST_F(RegistryTest, SaveFailsWhenAnImageCannotBeMadeCompatible) {
  TDynImageDataArray images(2);
  ASSERT_TRUE(NewImageData(2, 2, fmtGray8, images[0]));
  ASSERT_TRUE(NewImageData(2, 2, fmtR8G8B8, images[1]));
  std::vector<uint8_t> block(256);
  int64_t size = static_cast<int64_t>(block.size());
  EXPECT_FALSE(FindFormatByExtension("png")->SaveToMemory(block.data(), size, images));
  EXPECT_EQ(fake::WriteCalls, 0);
  EXPECT_EQ(size, 0);

  auto* tiff = RegisterFileFormatClass<fake::TFakeTiff>();
  fake::NextWrite = fake::WriteOutcome::Throw;
  size = static_cast<int64_t>(block.size());
  EXPECT_THROW(tiff->SaveToMemory(block.data(), size, images), EImagingError);
  EXPECT_EQ(fake::WriteCalls, 1);
  EXPECT_EQ(images[1].Format, fmtR8G8B8);
}

// A program ended by a second Ctrl+C removes the temporary files of the
// saves in progress from its signal handler; those of finished saves are
// gone already.
TEST(SafeSave, PendingTemporaryFilesCanBeRemovedMidSave) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes a file open for writing only when its handle closes (as "
                  "the program ends after the second Ctrl+C), so its name stays visible here";
#endif
  testing_support::TempDir dir;
  const auto hidden = [&] {
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      count += e.path().filename().string()[0] == '.' ? 1 : 0;
    return count;
  };
  int during = -1, afterRemoval = -1;
  const bool saved = SaveFileSafely(dir.File("page.png"), [&](TTarget&) {
    during = hidden();
    RemovePendingTemporaryFiles();
    afterRemoval = hidden();
    return false;
  });
  EXPECT_FALSE(saved);
  EXPECT_EQ(during, 1);
  EXPECT_EQ(afterRemoval, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("page.png")));
  // Nothing pending any more: a removal touches nothing.
  testing_support::WriteBytes(dir.Path() / ".keep", "x");
  RemovePendingTemporaryFiles();
  EXPECT_EQ(hidden(), 1);
}

// A writer outside the registry (the PDF document) saves the same way: the
// target is replaced only when the writer says it succeeded, and no
// temporary file stays behind either way.
TEST(SafeSave, AWriterOutsideTheRegistryReplacesTheTargetOnlyOnSuccess) {
  testing_support::TempDir dir;
  const std::string target = dir.File("doc.pdf");
  testing_support::WriteBytes(target, "old");
  const auto writeNew = [](TTarget& out) { return out.Write("new", 3) == 3; };
  const auto entries = [&] {
    int count = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++count;
    return count;
  };
  EXPECT_FALSE(SaveFileSafely(target, [&](TTarget& out) {
    writeNew(out);
    return false;
  }));
  EXPECT_EQ(testing_support::ReadBytes(target), "old");
  EXPECT_EQ(entries(), 1);
  EXPECT_THROW(SaveFileSafely(target,
                              [&](TTarget& out) -> bool {
                                writeNew(out);
                                RaiseImageError("The writer failed.");
                              }),
               EImagingError);
  EXPECT_EQ(testing_support::ReadBytes(target), "old");
  EXPECT_EQ(entries(), 1);
  EXPECT_TRUE(SaveFileSafely(target, writeNew));
  EXPECT_EQ(testing_support::ReadBytes(target), "new");
  EXPECT_EQ(entries(), 1);
}

}  // namespace
