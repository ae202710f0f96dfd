// Identities, signature tests and save conversions of the five portable-map
// formats. The shared reader is in PnmReader.cpp, the writer in
// PnmWriter.cpp.
#include "imaging/codecs/pnm/PnmFileFormat.h"

#include <cstring>

#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

// These are the six ASCII blanks; a magic number must be followed by one of them.
bool IsSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// More than eight bits in a channel: the image keeps 16-bit samples.
bool IsWide(const TImageFormatInfo& info) {
  // Special, indexed, pixel-format and channel-less formats never count as wide. A16R16G16B16 has
  // 8 / 4 = 2 bytes per channel and is wide; R8G8B8 has 3 / 3 = 1 and is not.
  if (info.IsSpecial || info.IsIndexed || info.UsePixelFormat || info.ChannelCount == 0)
    return false;
  return info.BytesPerPixel / info.ChannelCount > 1;
}

void SetFormats(TImageFormats& set, std::initializer_list<TImageFormat> formats) {
  // Clearing first leaves exactly the listed formats.
  set.reset();
  for (TImageFormat f : formats) set.set(f);
}

}  // namespace

bool TPortableMapFileFormat::TestFormat(TSource& source) {
  uint8_t magic[3];
  const int32_t n = source.Read(magic, sizeof magic);
  // Seeking back by the count actually read keeps the source position, even for a file shorter
  // than three bytes.
  if (n > 0) source.Seek(-n, smFromCurrent);
  // The zero test is needed because strchr also finds the string's terminating null.
  return n == 3 && magic[0] == 'P' && magic[1] != 0 &&
         std::strchr(FMagics, static_cast<char>(magic[1])) != nullptr && IsSpace(magic[2]);
}

// The target depends only on the file kind and the source's flags. Wide sources stay 16-bit for
// PGM, PPM and PAM, and PAM turns any indexed image into A8R8G8B8.
void TPortableMapFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) {
  const bool wide = IsWide(info);
  const bool grey = info.HasGrayChannel || info.Format == fmtBinary;
  // An indexed format's alpha flag is ignored here; such images take the indexed branch instead.
  const bool alpha = info.HasAlphaChannel && !info.IsIndexed;
  TImageFormat target = fmtR8G8B8;
  switch (FKind) {
    case TPnmKind::Graymap:
      target = wide ? fmtGray16 : fmtGray8;
      break;
    case TPnmKind::Pixmap:
      target = wide ? fmtR16G16B16 : fmtR8G8B8;
      break;
    case TPnmKind::Arbitrary:
      if (info.IsIndexed)
        target = fmtA8R8G8B8;
      else if (grey)
        target = alpha ? (wide ? fmtA16Gray16 : fmtA8Gray8) : (wide ? fmtGray16 : fmtGray8);
      else
        target = alpha ? (wide ? fmtA16R16G16B16 : fmtA8R8G8B8) : (wide ? fmtR16G16B16 : fmtR8G8B8);
      break;
    case TPnmKind::Float:
      // PFM holds one grey or three colour channels, so any alpha is dropped.
      target = grey ? fmtR32F : fmtR32G32B32F;
      break;
    case TPnmKind::Bitmap:
      target = fmtBinary;
      break;
  }
  ConvertImageFormat(image, target);
}

void TPBMFileFormat::InitFormat() {
  FName = "Portable Bit Map";
  // PBM can only be loaded; '1' is its plain magic and '4' its raw one.
  FFeatures = {ffLoad};
  FMagics = "14";
  FKind = TPnmKind::Bitmap;
  SetMasks("*.pbm");
}

void TPGMFileFormat::InitFormat() {
  FName = "Portable Gray Map";
  FFeatures = {ffLoad, ffSave};
  SetFormats(FSupportedFormats, {fmtGray8, fmtGray16});
  FMagics = "25";
  FKind = TPnmKind::Graymap;
  // Raw output is the default; the bound option can switch to plain text.
  FSaveBinary = OptionTrue;
  SetMasks("*.pgm");
  BindOption(PgmSaveBinaryOption, &FSaveBinary);
}

void TPGMFileFormat::CheckOptionsValidity() {
  // Any value other than the two flags falls back to raw output.
  if (FSaveBinary != OptionTrue && FSaveBinary != OptionFalse) FSaveBinary = OptionTrue;
}

void TPPMFileFormat::InitFormat() {
  FName = "Portable Pixel Map";
  FFeatures = {ffLoad, ffSave};
  // B16G16R16 is accepted as it is, since its sample order is known to the layout table.
  SetFormats(FSupportedFormats, {fmtR8G8B8, fmtR16G16B16, fmtB16G16R16});
  FMagics = "36";
  FKind = TPnmKind::Pixmap;
  FSaveBinary = OptionTrue;
  SetMasks("*.ppm");
  BindOption(PpmSaveBinaryOption, &FSaveBinary);
}

void TPPMFileFormat::CheckOptionsValidity() {
  if (FSaveBinary != OptionTrue && FSaveBinary != OptionFalse) FSaveBinary = OptionTrue;
}

void TPAMFileFormat::InitFormat() {
  FName = "Portable Arbitrary Map";
  FFeatures = {ffLoad, ffSave};
  SetFormats(FSupportedFormats,
             {fmtBinary, fmtGray8, fmtGray16, fmtA8Gray8, fmtA16Gray16, fmtR8G8B8, fmtR16G16B16,
              fmtB16G16R16, fmtA8R8G8B8, fmtA16R16G16B16, fmtA16B16G16R16});
  FMagics = "7";
  FKind = TPnmKind::Arbitrary;
  SetMasks("*.pam");
}

void TPFMFileFormat::InitFormat() {
  FName = "Portable Float Map";
  FFeatures = {ffLoad, ffSave};
  SetFormats(FSupportedFormats, {fmtR32F, fmtR32G32B32F, fmtB32G32R32F});
  // Lowercase f marks the grey map and uppercase F the colour map, as the reader decodes them.
  FMagics = "fF";
  FKind = TPnmKind::Float;
  SetMasks("*.pfm");
}

// There is one call per format, so each file type can be registered on its own.
void RegisterPBMFileFormat() {
  RegisterFileFormatClass<TPBMFileFormat>();
}
void RegisterPGMFileFormat() {
  RegisterFileFormatClass<TPGMFileFormat>();
}
void RegisterPPMFileFormat() {
  RegisterFileFormatClass<TPPMFileFormat>();
}
void RegisterPAMFileFormat() {
  RegisterFileFormatClass<TPAMFileFormat>();
}
void RegisterPFMFileFormat() {
  RegisterFileFormatClass<TPFMFileFormat>();
}

}  // namespace imaging
