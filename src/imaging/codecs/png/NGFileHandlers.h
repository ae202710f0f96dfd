// The chunk reader and writer of the network-graphics formats: a handler
// owns the frames of one file for the length of one load or save.
#pragma once

#include <vector>

#include "imaging/codecs/png/NGChunks.h"
#include "imaging/codecs/png/PngFileFormat.h"
#include "imaging/io/IO.h"

namespace imaging {

enum TNGFileType { ngPNG, ngAPNG, ngMNG, ngJNG };

class TNGFileHandler {
 public:
  explicit TNGFileHandler(TNetworkGraphicsFileFormat& fileFormat) : FileFormat(fileFormat) {}
  virtual ~TNGFileHandler() { Clear(); }
  TNGFileHandler(const TNGFileHandler&) = delete;
  TNGFileHandler& operator=(const TNGFileHandler&) = delete;

  void Clear();
  TFrameInfo* GetLastFrame() { return Frames.empty() ? nullptr : &Frames.back(); }
  TFrameInfo& AddFrameInfo();
  // Writes what the load found into the format's metadata (load list).
  // imageIndexOfFrame maps frame i to its output image, -1 when left out.
  void LoadMetaData(const std::vector<int32_t>& imageIndexOfFrame, TMetadata& meta);

  TNetworkGraphicsFileFormat& FileFormat;
  TNGFileType FileType = ngPNG;
  std::vector<TFrameInfo> Frames;
  TacTL acTL;
  TMHDR MHDR;
  bool HasBackground = false;          // an MNG BACK chunk was read
  TColor32Rec Background{};            // its colour, opaque
  int64_t MNGLoops = -1;               // plays asked for by TERM (0 = for ever), -1 = none
  std::vector<uint8_t> GlobalPalette;  // PLTE met before any frame
  int32_t GlobalPaletteEntries = 0;
  std::vector<uint8_t> GlobalTransparency;
  int32_t GlobalTransparencySize = 0;
};

class TNGFileLoader : public TNGFileHandler {
 public:
  using TNGFileHandler::TNGFileHandler;

  // False when the signature is none of the family; raises on broken chunks.
  bool LoadFile(TSource& source);
  void LoadImageFromPNGFrame(const TFrameInfo& frame, TImageData& image);
  void ApplyFrameSettings(const TFrameInfo& frame, TImageData& image);
  // Decodes a JNG frame: its JPEG colour data and its alpha, if any.
  void LoadImageFromJNGFrame(const TFrameInfo& frame, TImageData& image);

 private:
  // Reads length bytes of chunk data (the first headBytes into head, the
  // rest appended to dest) and the CRC, verified when verify is set.
  void ReadChunkInto(const TChunkCode& type, uint32_t length, bool verify, uint8_t* head,
                     uint32_t headBytes, std::vector<uint8_t>& dest);
  void ReadChunk(const TChunkCode& type, uint32_t length, bool verify);
  void HandleChunk(const TChunkCode& type, uint32_t length);
  // The chunks only MNG and JNG streams have (NGFileLoaderMNG.cpp); false
  // when the common handling applies.
  bool HandleMNGOrJNGChunk(const TChunkCode& type, uint32_t length);
  void SkipChunk(const TChunkCode& type, uint32_t length);
  void StartMNGLayer(TFrameInfo& frame);
  TFrameInfo& RequireFrame(const TChunkCode& type);
  void CheckSequence(uint32_t number, const TChunkCode& type);

  TSource* FSource = nullptr;  // the read's, while LoadFile runs
  int64_t FInputSize = 0;
  std::vector<uint8_t> FData;  // data of the chunk being handled
  uint32_t FNextSequence = 0;
  bool FSeenIDAT = false;
  bool FSeenacTL = false;
  bool FInsideImage = false;  // MNG: between an IHDR or JHDR and its IEND
  bool FSeenJSEP = false;     // JNG: later JDAT chunks hold the 12-bit copy
  int32_t FDefiX = 0, FDefiY = 0;
  bool FDefiHidden = false;
  uint8_t FFramingMode = 1;
  uint32_t FDefaultDelay = 1;  // MNG ticks; FRAM may change it
  uint32_t FSubframeDelay = 1;
  bool FPendingSubframe = false;
};

class TNGFileSaver : public TNGFileHandler {
 public:
  using TNGFileHandler::TNGFileHandler;

  // The format's save options, those given in options taking precedence.
  void SetFileOptions(const TWriteOptions& options);
  void AddFrame(const TImageData& image, bool isJpegFrame = false);
  // facts: what the file should say of the frames (resolution, timing).
  void SaveFile(TTarget& target, const TMetadata& facts);

  int32_t PreFilter = 5;
  int32_t CompressLevel = 5;
  bool LossyAlpha = false;
  int32_t Quality = 90;
  bool Progressive = false;
  int32_t ZLibStrategy = 1;

 private:
  void StoreImageToPNGFrame(const TIHDR& ihdr, const uint8_t* bits, const TImageFormatInfo& info,
                            std::vector<uint8_t>& idat);
  // JPEG colour data into JDATMemory, alpha as JPEG (LossyAlpha) into
  // JDAAMemory or as PNG into IDATMemory; fills the frame's JHDR.
  void StoreImageToJNGFrame(const TImageData& image, TFrameInfo& frame);
  // One embedded image of an MNG stream, or the body of a JNG file.
  void WriteFrameChunks(TFrameInfo& frame);
  void WriteChunk(const TChunkCode& type, const uint8_t* data, uint32_t length);
  // pHYs when the save list carries a physical pixel size.
  void WritePhysicalSize();

  TTarget* FTarget = nullptr;  // the write's, while SaveFile runs
  const TMetadata* FFacts = nullptr;
};

// Lays the decoded layers of an MNG stream on its canvas by their DEFI
// positions and framing modes and returns one image per frame. A frame that
// is a single layer covering the canvas on a clear background is that layer
// as decoded, in its own pixel format; the others are fmtA8R8G8B8.
// layerOfFrame receives, per frame, the layer that completed it.
void ComposeMNG(const TNGFileHandler& handler, TDynImageDataArray& layers,
                TDynImageDataArray& frames, std::vector<int32_t>& layerOfFrame);

// Composes decoded APNG frames into full-canvas images by their fcTL
// regions, dispose and blend operations. Only the first used frames take
// part; they and images correspond one to one; images is replaced by the
// animation's images. imageIndexOfFrame receives, per frame of frames, its
// index in the result or -1.
void AnimateAPNG(const std::vector<TFrameInfo>& frames, size_t used, TDynImageDataArray& images,
                 std::vector<int32_t>& imageIndexOfFrame);

}  // namespace imaging
