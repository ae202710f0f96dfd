// The MNG and JNG codecs over the network-graphics chunk reader and writer:
// JNG is one JPEG image with optional alpha; MNG (the LC and VLC profiles)
// is a stream of embedded PNG and JNG images composed into frames.
#pragma once

#include "imaging/codecs/png/PngFileFormat.h"

namespace imaging {

// MNG save options.
constexpr int32_t MNGLossyCompressionOption = 32;  // frames as JNG (JPEG) instead of PNG
constexpr int32_t MNGLossyAlphaOption = 33;        // JNG frames: alpha as JPEG too
constexpr int32_t MNGPreFilterOption = 34;         // PNG filter choice 0..6 of PNG data
constexpr int32_t MNGCompressLevelOption = 35;     // zlib level 0..9 of PNG data
constexpr int32_t MNGQualityOption = 36;           // JPEG quality 1..100
constexpr int32_t MNGProgressiveOption = 37;       // progressive JPEG data
// JNG save options.
constexpr int32_t JNGLossyAlphaOption = 40;          // alpha as JPEG (JDAA) instead of PNG (IDAT)
constexpr int32_t JNGAlphaPreFilterOption = 41;      // PNG filter choice 0..6 of the alpha
constexpr int32_t JNGAlphaCompressLevelOption = 42;  // zlib level 0..9 of the alpha
constexpr int32_t JNGQualityOption = 43;             // JPEG quality 1..100
constexpr int32_t JNGProgressiveOption = 44;         // progressive JPEG data

class TMNGFileFormat : public TNetworkGraphicsFileFormat {
 public:
  using TNetworkGraphicsFileFormat::TNetworkGraphicsFileFormat;

  void InitFormat() override;
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions& options,
                   const TMetadata& facts) override;
};

class TJNGFileFormat : public TNetworkGraphicsFileFormat {
 public:
  using TNetworkGraphicsFileFormat::TNetworkGraphicsFileFormat;

  void InitFormat() override;
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions& options,
                   const TMetadata& facts) override;
};

}  // namespace imaging
