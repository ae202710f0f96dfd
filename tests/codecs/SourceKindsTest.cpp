// A read from a file source and from a memory source of the same bytes
// gives the same pixels and the same facts, for every format that writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "imaging/files/Metadata.h"
#include "support/TestSupport.h"

namespace {

using namespace imaging;

// What a read gave: the images' geometry and pixels and the resolution of
// the first, as one string to compare.
std::string Outcome(const TDynImageDataArray& images, const TMetadata& facts) {
  std::string out;
  for (const TImageData& image : images)
    out += std::to_string(image.Width) + "x" + std::to_string(image.Height) + "/" +
           std::to_string(image.Format) + ":" +
           std::string(reinterpret_cast<const char*>(image.Bits()), image.Size);
  double x = 0, y = 0;
  if (facts.GetPhysicalPixelSize(ruDpi, x, y)) out += " " + std::to_string(x);
  return out;
}

TEST(SourceKinds, FileAndMemorySourcesGiveTheSamePixelsAndFacts) {
  InitImageFiles();
  testing_support::TempDir dir;
  TImageData picture;
  ASSERT_TRUE(NewImageData(37, 23, fmtR8G8B8, picture));
  for (int32_t i = 0; i < picture.Size; ++i)
    picture.Bits()[i] = static_cast<uint8_t>(i * 7 + i / 97);
  TMetadata given;
  given.SetPhysicalPixelSize(ruDpi, 300, 300, true);
  int tried = 0;
  for (const auto& format : FileFormatList()) {
    if (!format->CanSave() || !format->CanLoad()) continue;
    const std::string ext = format->Extensions().front();
    SCOPED_TRACE(ext);
    TBufferTarget written;
    ASSERT_TRUE(format->SaveToTarget(written, picture, {}, &given));
    const std::vector<uint8_t>& bytes = written.Bytes();
    const std::string path = dir.File("picture." + ext);
    testing_support::WriteBytes(path, std::string(bytes.begin(), bytes.end()));

    TDynImageDataArray fromFile, fromMemory;
    TMetadata fileFacts, memoryFacts;
    ASSERT_TRUE(format->LoadFromFile(path, fromFile, false, &fileFacts));
    ASSERT_TRUE(format->LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), fromMemory,
                                       false, &memoryFacts));
    ASSERT_FALSE(fromFile.empty());
    EXPECT_TRUE(Outcome(fromFile, fileFacts) == Outcome(fromMemory, memoryFacts));
    ++tried;
  }
  EXPECT_GE(tried, 10) << "the formats that write";
}

}  // namespace
