// TImageFileFormat: the base behaviour of every codec — masks, the load and
// save entry points over sources and targets, and the steps around the codec's
// own ReadImages/WriteImages.
#include "imaging/files/FileFormat.h"

#include <cctype>

#include "imaging/core/Conversion.h"
#include "imaging/files/FileMask.h"
#include "imaging/files/FilesDetail.h"
#include "imaging/files/Options.h"
#include "imaging/files/Registry.h"

namespace imaging {

TImageFileFormat::TImageFileFormat() = default;

TImageFileFormat::~TImageFileFormat() {
  detail::UnbindOptionsIn(this, reinterpret_cast<const char*>(this) + FObjectSize);
}

bool TImageFileFormat::ReadImages(TSource&, TDynImageDataArray&, bool, TMetadata&) {
  RaiseImageError("Image Format \"%s\" does not support loading images.", {FName});
}

bool TImageFileFormat::WriteImages(TTarget&, const TWriteList&, const TWriteOptions&,
                                   const TMetadata&) {
  RaiseImageError("Image Format \"%s\" does not support saving images.", {FName});
}

std::unique_ptr<TPageWriter> TImageFileFormat::CreatePageWriter(const std::string&, int32_t,
                                                                const TWriteOptions&) {
  return nullptr;
}

void TImageFileFormat::ConvertForSaving(TImageData&, const TImageFormatInfo&) {}

bool TImageFileFormat::AcceptsImage(const TImageData& image) const {
  return ListSupportedFormats().test(image.Format);
}

bool TImageFileFormat::TestFormat(TSource&) {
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

bool TImageFileFormat::FinishLoad(TDynImageDataArray& images, bool loadResult) {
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

bool TImageFileFormat::SaveImage(TTarget& target, TImageSpan images, int32_t index,
                                 const TWriteOptions& options, const TMetadata& facts) {
  CheckOptionsValidity();
  if (!CanSave()) return false;
  ImagingAssert(!images.empty(), "SaveImage: no images to save");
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
  return WriteImages(target, list, options, facts);
}

// ---- Loading ----------------------------------------------------------------

namespace {

// A load or save given no facts records them here and forgets them.
const TMetadata NoFacts;

// The words of a load's two messages for its source, and what fills their
// first places: the file's name, or the block's address and size.
struct TLoadWords {
  const char* NotValid;  // ends with the format's name
  const char* Error;     // ends with the format's key extension
  std::vector<FormatArg> Subject;
};

TLoadWords WordsFor(const TSource& source) {
  if (const auto* memory = dynamic_cast<const TMemorySource*>(&source))
    return {"Memory %p (%d Bytes) does not contain valid image in \"%s\" format.",
            "Error while loading images from memory %p (%d Bytes) (file format: %s).",
            {memory->Data(), memory->Size()}};
  return {"File \"%s\" is not valid image in \"%s\" format.",
          "Error while loading images from file \"%s\" (file format: %s).",
          {source.FileName()}};
}

}  // namespace

// The one load bracket of every entry point, once the source is open: test
// the content, read; on any error the images are freed and the error raised
// with the source named.
bool TImageFileFormat::LoadFromSource(TSource& source, TDynImageDataArray& images,
                                      bool onlyFirstLevel, TMetadata* facts, bool contentTested) {
  if (!CanLoad()) return false;
  TMetadata ownFacts;
  TMetadata& found = facts ? *facts : ownFacts;
  const TLoadWords words = WordsFor(source);
  auto withTail = [&](FormatArg tail) {
    std::vector<FormatArg> args = words.Subject;
    args.push_back(std::move(tail));
    return args;
  };
  try {
    if (!contentTested && !TestFormat(source)) RaiseImageError(words.NotValid, withTail(FName));
    found.ClearMetaItems();
    images.clear();
    return FinishLoad(images, ReadImages(source, images, onlyFirstLevel, found));
  } catch (...) {
    images.clear();
    RaiseImageError(words.Error, withTail(KeyExtension()));
  }
}

bool TImageFileFormat::LoadFromFile(const std::string& fileName, TDynImageDataArray& images,
                                    bool onlyFirstLevel, TMetadata* facts) {
  if (!CanLoad()) return false;
  TFileSource source(fileName);
  return LoadFromSource(source, images, onlyFirstLevel, facts);
}

bool TImageFileFormat::LoadFromMemory(const void* data, int64_t size, TDynImageDataArray& images,
                                      bool onlyFirstLevel, TMetadata* facts) {
  if (!CanLoad()) return false;
  TMemorySource source(data, size);
  return LoadFromSource(source, images, onlyFirstLevel, facts);
}

// ---- Saving -----------------------------------------------------------------

bool TImageFileFormat::SaveToFile(const std::string& fileName, TImageSpan images,
                                  bool onlyFirstLevel, const TWriteOptions& options,
                                  const TMetadata* facts) {
  if (!CanSave() || !AreImagesValid(images)) return false;
  const TMetadata& given = facts ? *facts : NoFacts;
  const int32_t count = static_cast<int32_t>(images.size());
  // Each file is put in place only once all of it is written.
  const auto saveFile = [&](const std::string& name, int32_t index) {
    TFileTarget target(name);
    if (!SaveImage(target, images, index, options, given)) return false;
    target.Commit();
    return true;
  };
  try {
    if (IsMultiImageFormat() || onlyFirstLevel || count == 1)
      return saveFile(fileName, onlyFirstLevel ? 0 : -1);
    // A single-image format writes each image to its own numbered file.
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? fileName.substr(0, dot) : fileName;
    const std::string ext = hasExt ? fileName.substr(dot) : std::string();
    for (int32_t i = 0; i < count; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", i);
      if (!saveFile(stem + number + ext, i)) return false;
    }
    return true;
  } catch (...) {
    AnnotateException("Error while saving images to file \"%s\" (file format: %s).",
                      {fileName, KeyExtension()});
  }
}

// A target takes every image one after the other; a file of a single-image
// format takes one (SaveToFile numbers the rest).
bool TImageFileFormat::SaveToTarget(TTarget& target, TImageSpan images, bool onlyFirstLevel,
                                    const TWriteOptions& options, const TMetadata* facts) {
  if (!CanSave() || !AreImagesValid(images)) return false;
  const TMetadata& given = facts ? *facts : NoFacts;
  const int32_t count = static_cast<int32_t>(images.size());
  if (IsMultiImageFormat() || onlyFirstLevel || count == 1)
    return SaveImage(target, images, onlyFirstLevel ? 0 : -1, options, given);
  bool result = true;
  for (int32_t i = 0; i < count && result; ++i)
    result = SaveImage(target, images, i, options, given);
  return result;
}

bool TImageFileFormat::SaveToMemory(void* data, int64_t& size, TImageSpan images,
                                    bool onlyFirstLevel, const TWriteOptions& options,
                                    const TMetadata* facts) {
  if (!CanSave() || !AreImagesValid(images)) return false;
  TBlockTarget target(data, size);
  try {
    const bool result = SaveToTarget(target, images, onlyFirstLevel, options, facts);
    size = target.Tell();
    // A block too small holds a cut file: that is a failed save, not a success.
    return result && !target.Overflowed();
  } catch (...) {
    const int64_t capacity = size;
    size = target.Tell();
    AnnotateException("Error while saving images to memory %p (%d Bytes) (file format: %s).",
                      {static_cast<const void*>(data), capacity, KeyExtension()});
  }
}

}  // namespace imaging
