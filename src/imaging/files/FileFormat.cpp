// TImageFileFormat: the base behaviour of every codec — masks, the load and
// save entry points over the three I/O sets, and the steps around the codec's
// own ReadImages/WriteImages.
#include "imaging/files/FileFormat.h"

#include <cctype>

#include "imaging/core/Conversion.h"
#include "imaging/files/FileMask.h"
#include "imaging/files/FilesDetail.h"
#include "imaging/files/Options.h"
#include "imaging/files/Registry.h"

namespace imaging {

TMetadata& TImageFileFormat::TMetadataRef::operator*() const {
  return FFixed ? *FFixed : SharedMetadata();
}

TImageFileFormat::TImageFileFormat(TMetadata* metadata) : FMetadata(metadata) {}

TImageFileFormat::~TImageFileFormat() {
  detail::UnbindOptionsIn(this, reinterpret_cast<const char*>(this) + FObjectSize);
}

bool TImageFileFormat::ReadImages(TImagingHandle, TDynImageDataArray&, bool) {
  RaiseImageError("Image Format \"%s\" does not support loading images.", {FName});
}

bool TImageFileFormat::WriteImages(TImagingHandle, const TWriteList&, const TWriteOptions&) {
  RaiseImageError("Image Format \"%s\" does not support saving images.", {FName});
}

void TImageFileFormat::ConvertForSaving(TImageData&, const TImageFormatInfo&) {}

bool TImageFileFormat::AcceptsImage(const TImageData& image) const {
  return ListSupportedFormats().test(image.Format);
}

bool TImageFileFormat::TestFormat(TImagingHandle) {
  return false;
}

std::string TImageFileFormat::KeyExtension() const {
  return FExtensions.empty() ? std::string() : FExtensions.front();
}

void TImageFileFormat::SetMasks(const std::string& text) {
  FExtensions.clear();
  FMasks.clear();
  // Split at commas, and at blanks outside double quotes (quotes dropped).
  std::string current;
  bool quoted = false;
  auto finish = [&] {
    size_t b = current.find_first_not_of(" \t");
    size_t e = current.find_last_not_of(" \t");
    if (b != std::string::npos) FMasks.push_back(current.substr(b, e - b + 1));
    current.clear();
  };
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' || ((c == ' ' || c == '\t') && !quoted)) {
      finish();
    } else {
      current += c;
    }
  }
  finish();
  for (const auto& mask : FMasks) {
    const size_t dot = mask.rfind('.');
    if (dot == std::string::npos) continue;
    std::string ext = mask.substr(dot);
    if (ext.size() > 1) ext.erase(0, 1);
    if (!ext.empty() && ext != "*") FExtensions.push_back(ext);
  }
}

bool TImageFileFormat::TestFileName(const std::string& fileName) const {
  const size_t slash = fileName.rfind('/');
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  for (const auto& mask : FMasks)
    if (MatchesMask(name, mask)) return true;
  return false;
}

TImageFormatInfo TImageFileFormat::FormatInfoOf(TImageFormat format) {
  TImageFormatInfo info;
  LookupFormatInfo(format, info);
  return info;
}

bool TImageFileFormat::BeginLoad(TImagingHandle handle, TDynImageDataArray& images) {
  FMetadata->ClearMetaItems();
  images.clear();
  return handle != nullptr;
}

bool TImageFileFormat::FinishLoad(TImagingHandle, TDynImageDataArray& images, bool loadResult) {
  bool result = loadResult && !images.empty() && AreImagesValid(images);
  if (result && LoadOverrideFormat != fmtUnknown) {
    for (auto& image : images)
      if (!ConvertImageFormat(image, static_cast<TImageFormat>(LoadOverrideFormat))) result = false;
  }
  // Whatever a failed decoder left behind is released here, not leaked.
  if (!result) images.clear();
  return result;
}

const TImageData* TImageFileFormat::MakeCompatible(const TImageData& image, TImageData& converted) {
  converted.Reset();
  if (SaveOverrideFormat == fmtUnknown && AcceptsImage(image)) return &image;
  CopyImageData(image, converted);
  if (SaveOverrideFormat != fmtUnknown) {
    ConvertImageFormat(converted, static_cast<TImageFormat>(SaveOverrideFormat));
    if (AcceptsImage(converted)) return &converted;
  }
  ConvertForSaving(converted, FormatInfoOf(converted.Format));
  return AcceptsImage(converted) ? &converted : nullptr;
}

bool TImageFileFormat::SaveHandle(TImagingHandle handle, TImageSpan images, int32_t index,
                                  const TWriteOptions& options) {
  CheckOptionsValidity();
  if (!CanSave()) return false;
  ImagingAssert(!images.empty(), "SaveHandle: no images to save");
  const int32_t count = static_cast<int32_t>(images.size());
  if (index >= count || (index < 0 && !IsMultiImageFormat())) index = 0;
  const int32_t first = index < 0 ? 0 : index;
  const int32_t last = index < 0 ? count - 1 : index;
  for (int32_t i = first; i <= last; ++i)
    if (!IsImageValid(images[i])) return false;
  // The converted private copies, reserved first so that no copy is made
  // before there is room to hold it and the list's pointers stay put.
  TDynImageDataArray copies(static_cast<size_t>(last - first + 1));
  TWriteList list;
  for (int32_t i = first; i <= last; ++i) {
    const TImageData* compatible = MakeCompatible(images[i], copies[i - first]);
    if (!compatible) return false;
    list.push_back(compatible);
  }
  return WriteImages(handle, list, options);
}

// ---- Loading ----------------------------------------------------------------

namespace detail {

TLoadSource FileLoadSource(const std::string& fileName) {
  SelectFileIO();
  return {ActiveIO,
          fileName.c_str(),
          "File \"%s\" is not valid image in \"%s\" format.",
          "Error while loading images from file \"%s\" (file format: %s).",
          {fileName}};
}

TLoadSource MemoryLoadSource(TMemoryBlockRec& block) {
  SelectMemoryIO();
  return {ActiveIO,
          &block,
          "Memory %p (%d Bytes) does not contain valid image in \"%s\" format.",
          "Error while loading images from memory %p (%d Bytes) (file format: %s).",
          {static_cast<const void*>(block.Data), block.Size}};
}

}  // namespace detail

// The one load bracket of every entry point, after the source is open: test
// the content, read, close; on any error the images are freed, the handle
// closed and the error raised with the source named.
bool TImageFileFormat::LoadFromOpenSource(detail::TOpenSource& opened, TDynImageDataArray& images,
                                          bool onlyFirstLevel, bool contentTested) {
  if (!CanLoad()) return false;
  const detail::TLoadSource& source = opened.Source();
  auto withTail = [&](FormatArg tail) {
    std::vector<FormatArg> args = source.Subject;
    args.push_back(std::move(tail));
    return args;
  };
  try {
    if (!contentTested && !TestFormat(opened.Handle()))
      RaiseImageError(source.NotValidMessage, withTail(FName));
    const bool result = LoadHandle(opened.Handle(), images, onlyFirstLevel);
    opened.Close();
    return result;
  } catch (...) {
    images.clear();
    opened.CloseQuietly();
    RaiseImageError(source.ErrorMessage, withTail(KeyExtension()));
  }
}

bool TImageFileFormat::LoadFromFile(const std::string& fileName, TDynImageDataArray& images,
                                    bool onlyFirstLevel) {
  if (!CanLoad()) return false;
  detail::TOpenSource source(detail::FileLoadSource(fileName));
  return LoadFromOpenSource(source, images, onlyFirstLevel, false);
}

bool TImageFileFormat::LoadFromMemory(const void* data, int64_t size, TDynImageDataArray& images,
                                      bool onlyFirstLevel) {
  if (!CanLoad()) return false;
  TMemoryBlockRec block{static_cast<uint8_t*>(const_cast<void*>(data)), 0, size};
  detail::TOpenSource source(detail::MemoryLoadSource(block));
  return LoadFromOpenSource(source, images, onlyFirstLevel, false);
}

bool TImageFileFormat::LoadHandle(TImagingHandle handle, TDynImageDataArray& images,
                                  bool onlyFirstLevel) {
  bool result = BeginLoad(handle, images);
  if (result) result = ReadImages(handle, images, onlyFirstLevel);
  return FinishLoad(handle, images, result);
}

// ---- Saving -----------------------------------------------------------------

bool TImageFileFormat::SaveToFile(const std::string& fileName, TImageSpan images,
                                  bool onlyFirstLevel, const TWriteOptions& options) {
  if (!CanSave() || !AreImagesValid(images)) return false;
  SelectFileIO();
  const TIOFunctions io = ActiveIO;
  const int32_t count = static_cast<int32_t>(images.size());
  try {
    if (IsMultiImageFormat() || onlyFirstLevel || count == 1) {
      const int32_t index = onlyFirstLevel ? 0 : -1;
      return detail::SaveFileReplacing(
          io, fileName, [&](TImagingHandle h) { return SaveHandle(h, images, index, options); });
    }
    // A single-image format writes each image to its own numbered file.
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? fileName.substr(0, dot) : fileName;
    const std::string ext = hasExt ? fileName.substr(dot) : std::string();
    for (int32_t i = 0; i < count; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", i);
      const std::string name = stem + number + ext;
      if (!detail::SaveFileReplacing(
              io, name, [&](TImagingHandle h) { return SaveHandle(h, images, i, options); }))
        return false;
    }
    return true;
  } catch (...) {
    AnnotateException("Error while saving images to file \"%s\" (file format: %s).",
                      {fileName, KeyExtension()});
  }
}

// A memory block takes every image one after the other; a file
// of a single-image format takes one (the file variant numbers the rest).
bool TImageFileFormat::SaveAllToHandle(TImagingHandle handle, TImageSpan images,
                                       bool onlyFirstLevel, const TWriteOptions& options) {
  const int32_t count = static_cast<int32_t>(images.size());
  if (IsMultiImageFormat() || onlyFirstLevel || count == 1)
    return SaveHandle(handle, images, onlyFirstLevel ? 0 : -1, options);
  bool result = true;
  for (int32_t i = 0; i < count && result; ++i) result = SaveHandle(handle, images, i, options);
  return result;
}

bool TImageFileFormat::SaveToMemory(void* data, int64_t& size, TImageSpan images,
                                    bool onlyFirstLevel, const TWriteOptions& options) {
  if (!CanSave() || !AreImagesValid(images)) return false;
  SelectMemoryIO();
  const TIOFunctions io = ActiveIO;
  TMemoryBlockRec block{static_cast<uint8_t*>(data), 0, size};
  try {
    detail::HandleGuard handle(io, io.Open(&block, omCreate));
    const bool result = SaveAllToHandle(handle.Get(), images, onlyFirstLevel, options);
    handle.Close();
    size = block.Position;
    // A block too small holds a cut file: that is a failed save, not a success.
    return result && !block.Overflowed;
  } catch (...) {
    size = block.Position;
    AnnotateException("Error while saving images to memory %p (%d Bytes) (file format: %s).",
                      {static_cast<const void*>(data), block.Size, KeyExtension()});
  }
}

}  // namespace imaging
