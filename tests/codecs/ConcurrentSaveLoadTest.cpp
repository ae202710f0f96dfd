// Loads and saves of every written format on several threads at once give
// the same files and pixels as one after the other.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

namespace {

using imaging::TImageData;

// A colourful page that differs per seed (GIF output reduces its colours).
void MakeImage(TImageData& image, int seed) {
  ASSERT_TRUE(imaging::NewImageData(96, 64, imaging::fmtR8G8B8, image));
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) {
      uint8_t* p = image.Bits() + (y * image.Width + x) * 3;
      p[0] = static_cast<uint8_t>(x * 3 + seed * 17);
      p[1] = static_cast<uint8_t>(y * 5 + seed * 29);
      p[2] = static_cast<uint8_t>((x ^ y) + seed * 7);
    }
}

// Saves the image as `name` and loads it back; returns the file's bytes
// followed by the loaded pixels.
std::string RoundTrip(const std::string& path, int seed) {
  TImageData image;
  MakeImage(image, seed);
  if (!imaging::SaveImageFile(path, image)) return "save failed";
  TImageData loaded;
  if (!imaging::LoadImageFile(path, loaded)) return "load failed";
  return testing_support::ReadBytes(path) +
         std::string(reinterpret_cast<const char*>(loaded.Bits()), loaded.Size);
}

TEST(ConcurrentSaveLoadTest, ThreadsGiveTheSequentialBytes) {
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  const std::vector<std::string> extensions = {"png", "jpg", "gif", "bmp"};
  constexpr int Rounds = 3;
  std::vector<std::string> alone, together;
  std::vector<std::string> names;
  for (int round = 0; round < Rounds; ++round)
    for (size_t k = 0; k < extensions.size(); ++k)
      names.push_back(std::to_string(round) + "_" + std::to_string(k) + "." + extensions[k]);
  for (size_t i = 0; i < names.size(); ++i)
    alone.push_back(RoundTrip(dir.File("a" + names[i]), static_cast<int>(i)));

  together.resize(names.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < names.size(); ++i)
    threads.emplace_back(
        [&, i] { together[i] = RoundTrip(dir.File("t" + names[i]), static_cast<int>(i)); });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_GT(alone[i].size(), 96u * 64u);
    EXPECT_TRUE(together[i] == alone[i]);
  }
}

}  // namespace
