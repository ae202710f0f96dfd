// Helpers shared by the JPEG codec tests.
#include "codecs/jpeg/JpegTestSupport.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"

namespace jpeg_test {

using namespace imaging;
using testing_support::PnmImage;

std::unique_ptr<TJpegFileFormat> MakeJpegFormat() {
  InitImageFiles();
  return CreateFileFormat<TJpegFileFormat>();
}

// A false return from LoadFromFile with no exception leaves both Loaded and Raised false, which is
// the refused case. Only EException is caught; anything else reaches the test. Loaded also needs
// at least one image, so an empty success counts as refused.
LoadOutcome LoadWith(TImageFileFormat& format, const std::string& path, TImageData& image) {
  LoadOutcome outcome;
  TDynImageDataArray images;
  try {
    outcome.Loaded = format.LoadFromFile(path, images, true) && !images.empty();
  } catch (const EException& e) {
    outcome.Raised = true;
    outcome.ExceptionClass = e.ClassName();
    outcome.Message = e.Message();
  }
  if (outcome.Loaded) {
    image.Reset();
    // Only the first image is kept. The moved-from slot is erased, so the local array drops just
    // what remains.
    image = std::move(images[0]);
    images.erase(images.begin());
  }
  return outcome;
}

DjpegResult DecodeWithDjpeg(const std::string& path, const std::string& scratchDir) {
  DjpegResult result;
  const std::string out = scratchDir + "/djpeg.pnm";
  // Removing any earlier output first means a stale PNM from a previous call cannot pass for this
  // decode when djpeg writes nothing.
  std::remove(out.c_str());
  // Under a 1 GiB address-space limit: damaged files that declare gigapixel
  // progressive images then fail at once instead of paging for a minute.
  const std::string command = "ulimit -v 1048576; djpeg -pnm -outfile " +
                              testing_support::ShellQuote(out) + " " +
                              testing_support::ShellQuote(path) + " 2>/dev/null";
  result.Status = testing_support::RunCommand(command);
  // A fatal status (1) skips reading and leaves Image empty. Any other status, warnings (2)
  // included, must produce a readable PNM, or Status becomes -1.
  if (result.Status != 1 && !testing_support::ReadPnm(out, result.Image)) result.Status = -1;
  return result;
}

int MaxDifference(const TImageData& image, const PnmImage& pnm) {
  if (image.Width != pnm.Width || image.Height != pnm.Height) return -1;
  // Widened to 64 bits so large width times height cannot overflow int.
  const int64_t pixels = int64_t{image.Width} * image.Height;
  int worst = 0;
  if (image.Format == fmtGray8) {
    if (pnm.Channels != 1) return -1;
    for (int64_t i = 0; i < pixels; ++i)
      worst = std::max(worst, std::abs(image.Bits()[i] - pnm.Pixels[i]));
    return worst;
  }
  // Ours stores B G R (A), so ours[2 - c] meets the PNM's R G B channel c. For example, ours (12,
  // 20, 30) against theirs (30, 20, 10) gives a worst of 2. Formats other than these two return
  // -1.
  const int step = image.Format == fmtR8G8B8 ? 3 : image.Format == fmtA8R8G8B8 ? 4 : 0;
  if (step == 0 || pnm.Channels != 3) return -1;
  for (int64_t i = 0; i < pixels; ++i) {
    const uint8_t* ours = image.Bits() + i * step;
    const uint8_t* theirs = pnm.Pixels.data() + i * 3;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(ours[2 - c] - theirs[c]));
    // Any non-opaque alpha returns 256, above every possible channel difference, so no tolerance
    // can accept it.
    if (step == 4 && ours[3] != 255) return 256;
  }
  return worst;
}

double MeanDifference(const TImageData& image, const PnmImage& pnm) {
  const PnmImage ours = ToPnm(image);
  EXPECT_EQ(ours.Pixels.size(), pnm.Pixels.size());
  // 1e9 is a sentinel far above any real mean; the EXPECT_EQ above has already logged a size
  // mismatch.
  if (ours.Pixels.empty() || ours.Pixels.size() != pnm.Pixels.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < ours.Pixels.size(); ++i) sum += std::abs(ours.Pixels[i] - pnm.Pixels[i]);
  return sum / double(ours.Pixels.size());
}

PnmImage ToPnm(const TImageData& image) {
  // Every format except fmtGray8 is taken as 3 channels, and all Size bytes are copied as they
  // are.
  PnmImage pnm{image.Width, image.Height, image.Format == fmtGray8 ? 1 : 3, {}};
  pnm.Pixels.assign(image.Bits(), image.Bits() + image.Size);
  if (pnm.Channels == 3)
    for (size_t i = 0; i < pnm.Pixels.size(); i += 3) std::swap(pnm.Pixels[i], pnm.Pixels[i + 2]);
  return pnm;
}

void MakePicture(int32_t width, int32_t height, TImageFormat format, TImageData& image) {
  ASSERT_TRUE(NewImageData(width, height, format, image));
  const int channels = format == fmtGray8 ? 1 : 3;
  // A fixed seed makes every call produce the same picture. The top byte of each step, taken
  // modulo 9, adds 0 to 8.
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      uint8_t* p = image.Bits() + (int64_t{y} * width + x) * channels;
      // Smooth ramps, one per channel, with a checker edge and a little noise.
      const int edge = (x / 7 + y / 5) % 2 ? 30 : 0;
      // The ramps peak at 199, 199 and 99, so a sample is at most 199 + 30 + 8 = 237 and never
      // wraps in the uint8_t cast.
      const int ramps[3] = {x * 200 / width, y * 200 / height, (x + y) * 100 / (width + height)};
      for (int c = 0; c < channels; ++c)
        p[c] = static_cast<uint8_t>(ramps[c] + edge + static_cast<int>((noise >> 24) % 9));
    }
  }
}

}  // namespace jpeg_test
