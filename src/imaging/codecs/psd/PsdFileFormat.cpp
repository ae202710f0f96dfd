// The Photoshop codec's identity, signature test and writer. A saved file
// has no image resources and no layers: just the composite, planar, raw or
// PackBits, which is what every reader of the format shows.
#include "imaging/codecs/psd/PsdFileFormat.h"

#include <cstring>
#include <vector>

#include "imaging/codecs/InputBytes.h"
#include "imaging/codecs/psd/PsdPackBits.h"
#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

constexpr int32_t MaxSide = 30000;
// Resource number for the transparent palette entry; it must match the one the reader looks for.
constexpr uint16_t TransparencyIndexResource = 1047;

// Big-endian writers; Put16 keeps only the low 16 bits of v, and Put32 writes the high half first.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

}  // namespace

void TPSDFileFormat::InitFormat() {
  FName = "Photoshop Image";
  FFeatures = {ffLoad, ffSave};
  FSupportedFormats.reset();
  for (TImageFormat f : {fmtIndex8, fmtGray8, fmtA8Gray8, fmtGray16, fmtA16Gray16, fmtR8G8B8,
                         fmtA8R8G8B8, fmtR16G16B16, fmtA16R16G16B16})
    FSupportedFormats.set(f);
  // Packing is on by default; CheckOptionsValidity turns any value other than OptionTrue or
  // OptionFalse back into OptionTrue.
  FPackBits = OptionTrue;
  SetMasks("*.psd,*.pdd");
  BindOption(PSDPackBitsOption, &FPackBits);
}

void TPSDFileFormat::CheckOptionsValidity() {
  if (FPackBits != OptionTrue && FPackBits != OptionFalse) FPackBits = OptionTrue;
}

bool TPSDFileFormat::TestFormat(TSource& source) {
  // Tests for the signature and a big-endian version of 1 or 2 (00 01 or 00 02); a source shorter
  // than 6 bytes fails.
  const std::vector<uint8_t> head = codec_bytes::Peek(source, 6);
  return head.size() == 6 && std::memcmp(head.data(), "8BPS", 4) == 0 && head[4] == 0 &&
         (head[5] == 1 || head[5] == 2);
}

void TPSDFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) {
  // Sample width is bytes per pixel over channels, with at least one channel: 8 bytes over 4
  // channels gives 2, which selects a 16-bit target. Grey stays grey, all else becomes RGB, and
  // alpha is kept.
  const bool wide = info.BytesPerPixel / std::max(info.ChannelCount, 1) >= 2;
  TImageFormat target;
  if (info.HasGrayChannel)
    target = wide ? (info.HasAlphaChannel ? fmtA16Gray16 : fmtGray16)
                  : (info.HasAlphaChannel ? fmtA8Gray8 : fmtGray8);
  else
    target = wide ? (info.HasAlphaChannel ? fmtA16R16G16B16 : fmtR16G16B16)
                  : (info.HasAlphaChannel ? fmtA8R8G8B8 : fmtR8G8B8);
  ConvertImageFormat(image, target);
}

bool TPSDFileFormat::WriteImages(TTarget& target, const TWriteList& images,
                                 const TWriteOptions& options, const TMetadata&) {
  const TImageData& image = *images.front();
  if (image.Width > MaxSide || image.Height > MaxSide)
    RaiseImageError("Image of %d x %d pixels is larger than PSD allows (30000 x 30000).",
                    {int64_t{image.Width}, int64_t{image.Height}});

  const TImageFormatInfo info = FormatInfoOf(image.Format);
  const int32_t channels = info.ChannelCount;
  const int32_t sampleBytes = info.BytesPerPixel / channels;
  // Colour channels leave out alpha, except in indexed images; one colour channel gives grey mode
  // 1, more give RGB mode 3, and indexed gives mode 2.
  const int32_t colors = info.HasAlphaChannel && !info.IsIndexed ? channels - 1 : channels;
  const uint16_t mode = info.IsIndexed ? 2 : (colors == 1 ? 1 : 3);

  // Signature, version 1, then six zero reserved bytes.
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  // An indexed image is written as one channel, whatever its format's channel count.
  Put16(out, info.IsIndexed ? 1 : channels);
  Put32(out, image.Height);
  Put32(out, image.Width);
  Put16(out, sampleBytes * 8);
  Put16(out, mode);
  if (info.IsIndexed) {
    // The colour table is 768 bytes: 256 reds, then greens, then blues; c = 2, 1, 0 picks R, G, B
    // from palette entries stored as B, G, R.
    Put32(out, 768);
    for (int32_t c : {2, 1, 0})
      for (int32_t i = 0; i < 256; ++i) out.push_back(image.Palette()[i].Channels[c]);
  } else {
    Put32(out, 0);
  }
  // An indexed image's first transparent entry is named by a resource;
  // the format has no place for partial transparency of a palette.
  int32_t transparent = -1;
  for (int32_t i = 0; info.IsIndexed && i < 256 && transparent < 0; ++i)
    if (image.Palette()[i].A == 0) transparent = i;
  if (transparent >= 0) {
    // Resource block of 14 bytes: 4 for "8BIM", 2 for the id, 2 for the padded name, 4 for the
    // size and 2 for the index.
    Put32(out, 14);
    out.insert(out.end(), {'8', 'B', 'I', 'M'});
    Put16(out, TransparencyIndexResource);
    Put16(out, 0);  // empty name, padded to an even length
    Put32(out, 2);
    Put16(out, static_cast<uint32_t>(transparent));
  } else {
    Put32(out, 0);  // no image resources
  }
  Put32(out, 0);  // layers and masks
  // The write option overrides FPackBits; only OptionFalse gives raw data.
  const bool packBits = options.Get(PSDPackBitsOption, FPackBits) != OptionFalse;
  Put16(out, packBits ? 1 : 0);

  // Planes in the file's order: R, G, B (or grey), then alpha; samples big-endian.
  static const int32_t RgbSlot[4] = {2, 1, 0, 3};
  const int32_t planes = info.IsIndexed ? 1 : channels;
  const int64_t rowBytes = int64_t{image.Width} * sampleBytes;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  std::vector<std::vector<uint8_t>> packed;
  std::vector<uint8_t> body;
  for (int32_t p = 0; p < planes; ++p) {
    // Grey planes take the sample slots in order (grey, then alpha); RGB planes map through
    // RgbSlot, so file plane 0, red, reads memory slot 2.
    const int32_t slot = colors == 1 ? p : RgbSlot[p];
    for (int32_t y = 0; y < image.Height; ++y) {
      const uint8_t* src = image.Bits() + int64_t{y} * image.Width * info.BytesPerPixel;
      for (int32_t x = 0; x < image.Width; ++x) {
        const uint8_t* s = src + int64_t{x} * info.BytesPerPixel + slot * sampleBytes;
        if (sampleBytes == 1) {
          row[x] = s[0];
        } else {
          // 16-bit samples are written with s[1] first, which gives big-endian output from samples
          // stored low byte first.
          row[x * 2] = s[1];
          row[x * 2 + 1] = s[0];
        }
      }
      if (packBits) {
        packed.emplace_back();
        psd::PackBitsRow(row.data(), rowBytes, packed.back());
        // In version 1 each row's packed length is stored in 16 bits, so a longer packed row is
        // refused.
        if (packed.back().size() > 0xFFFF)
          RaiseImageError("Packed row of %d bytes does not fit its length field.",
                          {static_cast<int64_t>(packed.back().size())});
      } else {
        body.insert(body.end(), row.begin(), row.end());
      }
    }
  }
  // The header and the row-length table are written first, then every packed row plane by plane;
  // body stays empty when packing.
  for (const auto& r : packed) Put16(out, static_cast<uint32_t>(r.size()));
  codec_bytes::WriteAll(target, out);
  for (const auto& r : packed) codec_bytes::WriteAll(target, r);
  codec_bytes::WriteAll(target, body);
  return true;
}

void RegisterPSDFileFormat() {
  RegisterFileFormatClass<TPSDFileFormat>();
}

}  // namespace imaging
