// Helpers shared by the JPEG codec tests: a JPEG format object of our own,
// loading and saving through it, and comparison against djpeg's decode.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/jpeg/JpegFileFormat.h"
#include "imaging/core/ImageData.h"
#include "support/ReferenceTools.h"
#include "support/TestSupport.h"

namespace jpeg_test {

// Brings the image layer up once and hands out a fresh JPEG format object.
std::unique_ptr<imaging::TJpegFileFormat> MakeJpegFormat();

// Result of one load: loaded, refused (false), or failed with an exception.
struct LoadOutcome {
  bool Loaded = false;
  bool Raised = false;
  std::string ExceptionClass;
  std::string Message;
};

// Loads the first image of a file with the given format into image.
LoadOutcome LoadWith(imaging::TImageFileFormat& format, const std::string& path,
                     imaging::TImageData& image);

// djpeg's default decode of a file (its exit status: 0 clean, 2 warnings,
// 1 fatal error; -1 when it did not run). Callers check for djpeg first.
struct DjpegResult {
  int Status = -1;
  testing_support::PnmImage Image;
};
DjpegResult DecodeWithDjpeg(const std::string& path, const std::string& scratchDir);

// Largest per-channel difference between our image and a PNM (RGB order
// there, B G R [A] in ours); -1 when sizes or channel counts do not match.
int MaxDifference(const imaging::TImageData& image, const testing_support::PnmImage& pnm);
// Mean absolute difference over all samples of a grey or RGB image (sizes
// must match).
double MeanDifference(const imaging::TImageData& image, const testing_support::PnmImage& pnm);

// Our fmtGray8 or fmtR8G8B8 image as a PNM (channels reordered to R G B).
testing_support::PnmImage ToPnm(const imaging::TImageData& image);

// A w x h test picture with gradients, edges and noise in the given format
// (fmtGray8 or fmtR8G8B8), the same for every call.
void MakePicture(int32_t width, int32_t height, imaging::TImageFormat format,
                 imaging::TImageData& image);

}  // namespace jpeg_test
