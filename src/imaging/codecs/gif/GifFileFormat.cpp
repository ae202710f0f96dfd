// The GIF codec's identity, signature test and writer. The reader and the
// composition of animation frames are in GifReader.cpp.
#include "imaging/codecs/gif/GifFileFormat.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "imaging/codecs/gif/GifLzw.h"
#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

constexpr int32_t GifSignatureSize = 13;    // header and logical screen descriptor
constexpr int32_t GifMaxDimension = 65535;  // sizes are 16-bit fields
// Shown for 0.65 s when the caller gives no delay.
constexpr int32_t DefaultDelayHundredths = 65;

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void PutText(std::vector<uint8_t>& out, const char* text) {
  out.insert(out.end(), text, text + std::strlen(text));
}

// An integer from a metadata value, or fallback when it holds none.
int64_t MetaInteger(const TMetaValue& value, int64_t fallback) {
  if (const int64_t* i = std::get_if<int64_t>(&value)) return *i;
  if (const double* d = std::get_if<double>(&value)) return static_cast<int64_t>(*d);
  return fallback;
}

void WriteBytes(TTarget& target, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int32_t chunk = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 30));
    if (target.Write(bytes.data() + done, chunk) != chunk)
      RaiseImageError("Error when writing GIF data: only part of %d bytes was accepted.",
                      {int64_t{chunk}});
    done += chunk;
  }
}

}  // namespace

void TGIFFileFormat::InitFormat() {
  FName = "Graphics Interchange Format";
  FFeatures = {ffLoad, ffSave, ffMultiImage};
  FSupportedFormats.reset();
  FSupportedFormats.set(fmtIndex8);
  FLoadAnimated = OptionTrue;
  SetMasks("*.gif");
  BindOption(GifLoadAnimatedOption, &FLoadAnimated);
}

bool TGIFFileFormat::TestFormat(TSource& source) {
  uint8_t header[GifSignatureSize];
  const int32_t count = source.Read(header, GifSignatureSize);
  if (count > 0) source.Seek(-count, smFromCurrent);
  return count == GifSignatureSize && std::memcmp(header, "GIF", 3) == 0 &&
         (std::memcmp(header + 3, "87a", 3) == 0 || std::memcmp(header + 3, "89a", 3) == 0);
}

void TGIFFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo&) {
  // Colour images go through colour reduction, grey ones get the grey ramp.
  ConvertImageFormat(image, fmtIndex8);
}

// Every image gets its own 256-entry table and a graphic control block, so
// that a multi-image file plays as an animation in any viewer.
bool TGIFFileFormat::WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions&,
                                 const TMetadata& facts) {
  int32_t screenWidth = 0, screenHeight = 0;
  for (int32_t i = 0; i < int32_t(images.size()); ++i) {
    const TImageData& image = *images[size_t(i)];
    // A wider image would be cut to 16 bits and come out as a broken file.
    if (image.Width > GifMaxDimension || image.Height > GifMaxDimension)
      RaiseImageError("Image of %d x %d pixels is larger than GIF allows (65535 x 65535).",
                      {int64_t{image.Width}, int64_t{image.Height}});
    screenWidth = std::max(screenWidth, image.Width);
    screenHeight = std::max(screenHeight, image.Height);
  }

  std::vector<uint8_t> out;
  PutText(out, "GIF89a");
  PutWord(out, screenWidth);
  PutWord(out, screenHeight);
  out.push_back(0x70);  // no global table, 8 bits of colour resolution
  out.push_back(0);     // background index
  out.push_back(0);     // aspect ratio
  if (facts.HasMetaItemForSaving("AnimationLoops", 0)) {
    // The file stores repeats after the first showing; 0 means endless.
    int64_t loops = MetaInteger(facts.GetSaveMetaById("AnimationLoops"), 0);
    if (loops != 0) loops -= 1;
    out.insert(out.end(), {0x21, 0xFF, 11});
    PutText(out, "NETSCAPE2.0");
    out.insert(out.end(), {3, 1});
    PutWord(out, static_cast<uint32_t>(loops));
    out.push_back(0);
  }
  WriteBytes(target, out);

  for (int32_t i = 0; i < int32_t(images.size()); ++i) {
    const TImageData& image = *images[size_t(i)];
    out.clear();
    const TMetaValue delayItem = facts.GetSaveMetaByIdMulti("FrameDelay", i);
    const int64_t delay = std::holds_alternative<std::monostate>(delayItem)
                              ? DefaultDelayHundredths
                              : MetaInteger(delayItem, 0) / 10;
    out.insert(out.end(), {0x21, 0xF9, 4, 0});
    PutWord(out, static_cast<uint32_t>(delay));
    out.insert(out.end(), {0, 0});

    out.push_back(0x2C);
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, image.Width);
    PutWord(out, image.Height);
    out.push_back(0x87);  // local table of 256 entries, not interlaced
    for (int32_t c = 0; c < 256; ++c) {
      const TColor32Rec entry = image.Palette() ? image.Palette()[c] : TColor32Rec{};
      out.insert(out.end(), {entry.R, entry.G, entry.B});
    }
    GifLzwEncode(image.Bits(), image.Width, image.Height, 8, false, out);
    WriteBytes(target, out);
  }

  out.assign(1, 0x3B);
  WriteBytes(target, out);
  return true;
}

void RegisterGifFileFormat() {
  RegisterFileFormatClass<TGIFFileFormat>();
}

}  // namespace imaging
