// Small stand-in codecs for the file-layer tests: each recognises its own
// signature and stores a grey image as signature, width, height, count and
// pixel bytes. Switches let a test make the writer fail midway; counters and
// a record of what the writer was handed let it see what the base did.
#pragma once

#include <cstring>
#include <string>

#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"

namespace fake {

using namespace imaging;

// What the next WriteImages does after writing its header.
enum class WriteOutcome { Succeed, ReturnFalse, Throw };
inline WriteOutcome NextWrite = WriteOutcome::Succeed;
// What the last WriteImages was handed, one entry per image it writes
// (which block, in which format, how wide), and the number of WriteImages
// calls.
struct TWritten {
  const uint8_t* Bits;
  TImageFormat Format;
  int32_t Width;
};
inline std::vector<TWritten> LastWritten;
inline int WriteCalls = 0;

class TFakeFormat : public TImageFileFormat {
 public:
  using TImageFileFormat::TImageFileFormat;

  bool TestFormat(TSource& source) override {
    ++TestCalls;
    char buf[8] = {};
    const int32_t n = source.Peek(buf, static_cast<int32_t>(FSignature.size()));
    return n == static_cast<int32_t>(FSignature.size()) &&
           std::memcmp(buf, FSignature.data(), FSignature.size()) == 0;
  }

  // One byte each for width, height and the number of images that follow.
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool, TMetadata&) override {
    ++ReadCalls;
    source.Seek(static_cast<int64_t>(FSignature.size()), smFromCurrent);
    uint8_t dims[3] = {};
    if (source.Read(dims, 3) != 3) RaiseImageError("header is cut short");
    for (int i = 0; i < dims[2]; ++i) {
      images.emplace_back();
      NewImageData(dims[0], dims[1], fmtGray8, images.back());
      if (source.Read(images.back().Bits(), images.back().Size) != images.back().Size)
        RaiseImageError("pixels are cut short");
    }
    return true;
  }

  bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions&,
                   const TMetadata&) override {
    ++WriteCalls;
    LastWritten.clear();
    for (const TImageData* written : images)
      LastWritten.push_back({written->Bits(), written->Format, written->Width});
    const TImageData& image = *images.front();
    target.Write(FSignature.data(), static_cast<int32_t>(FSignature.size()));
    const uint8_t dims[3] = {static_cast<uint8_t>(image.Width), static_cast<uint8_t>(image.Height),
                             1};
    target.Write(dims, 3);
    if (NextWrite == WriteOutcome::ReturnFalse) return false;
    if (NextWrite == WriteOutcome::Throw) RaiseImageError("device is full");
    target.Write(image.Bits(), image.Size);
    return true;
  }

  // Grey only; other formats are refused rather than converted.
  void ConvertForSaving(TImageData&, const TImageFormatInfo&) override {}

  // Calls of TestFormat and ReadImages on this object.
  int TestCalls = 0;
  int ReadCalls = 0;

 protected:
  void Configure(const char* name, const char* masks, std::string signature,
                 TFileFormatFeatures features) {
    FName = name;
    SetMasks(masks);
    FSignature = std::move(signature);
    FFeatures = features;
    FSupportedFormats.set(fmtGray8);
  }
  std::string FSignature;
};

class TFakeBmp : public TFakeFormat {
 public:
  using TFakeFormat::TFakeFormat;
  void InitFormat() override {
    Configure("Fake Bitmap", "*.bmp,*.dib", "BM", {ffLoad, ffSave});
    BindOption(BmpRleOption, &FUseRLE);
  }
  int32_t FUseRLE = OptionTrue;
};

class TFakeJpeg : public TFakeFormat {
 public:
  using TFakeFormat::TFakeFormat;
  void InitFormat() override {
    Configure("Fake JPEG", "*.jpg,*.jpeg,*.jfif,*.jpe,*.jif", "\xFF\xD8", {ffLoad, ffSave});
  }
};

class TFakePng : public TFakeFormat {
 public:
  using TFakeFormat::TFakeFormat;
  void InitFormat() override {
    Configure("Fake PNG", "*.png", "\x89PNG", {ffLoad, ffSave, ffMultiImage});
  }
};

// Multi-image and converting: any pixel format is saved as grey. Not among
// the formats every registry test registers.
class TFakeTiff : public TFakeFormat {
 public:
  using TFakeFormat::TFakeFormat;
  void InitFormat() override {
    Configure("Fake TIFF", "*.tif,*.tiff", "II*", {ffLoad, ffSave, ffMultiImage});
  }
  void ConvertForSaving(TImageData& image, const TImageFormatInfo&) override {
    ConvertImageFormat(image, fmtGray8);
  }
};

// Bytes of a fake file: signature, dimensions, count, then pixels.
inline std::string FakeFile(const std::string& signature, uint8_t w, uint8_t h, uint8_t count,
                            char fill = 'p') {
  std::string s = signature;
  s += static_cast<char>(w);
  s += static_cast<char>(h);
  s += static_cast<char>(count);
  for (int i = 0; i < count; ++i) s += std::string(static_cast<size_t>(w) * h, fill + i);
  return s;
}

}  // namespace fake
