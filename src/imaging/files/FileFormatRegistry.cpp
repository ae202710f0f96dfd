// The list of registered formats, format lookup by name and by content, and
// the layer's load and save operations for one image.
#include <strings.h>

#include "imaging/files/Registry.h"

namespace imaging {

namespace {

// Written by RegisterFileFormat (codec start-up) and ReleaseFileFormats.
std::vector<std::unique_ptr<TImageFileFormat>>& Formats() {
  static std::vector<std::unique_ptr<TImageFileFormat>> list;
  return list;
}

// Pass 1 wants the name and the content to agree; pass 2 trusts the content
// alone. Both walk the formats in registration order.
std::string KeyExtensionOf(const TImageFileFormat& f) {
  return f.Extensions().empty() ? std::string() : f.Extensions().front();
}

TImageFileFormat* DetectByContent(TSource& source, const std::string* fileName) {
  if (fileName) {
    for (const auto& f : Formats())
      if (f->TestFileName(*fileName) && f->TestFormat(source)) return f.get();
  }
  for (const auto& f : Formats())
    if (f->TestFormat(source)) return f.get();
  return nullptr;
}

std::string KeyExtensionOrEmpty(const TImageFileFormat* format) {
  return format ? KeyExtensionOf(*format) : std::string();
}

// Moves the first image into image; the rest go with the array.
bool TakeFirstImage(TDynImageDataArray& images, bool loaded, TImageData& image) {
  if (!loaded || images.empty()) return false;
  image = std::move(images.front());
  return true;
}

// Detects the source's format and lets that format read from the same
// source: every image when allImages(format) says so, else the first alone.
// Null, nothing read, when no format recognises the content; otherwise the
// format, with loaded telling whether it read anything.
TImageFileFormat* DetectAndLoad(TSource& source, const std::string* fileName,
                                TDynImageDataArray& images, const TAllImagesWanted& allImages,
                                TMetadata* facts, bool& loaded) {
  loaded = false;
  TImageFileFormat* format = DetectByContent(source, fileName);
  if (!format) return nullptr;
  const bool all = allImages && allImages(*format);
  loaded = format->LoadFromSource(source, images, !all, facts, true);
  if (loaded && !all) {
    // Whatever a codec gives beyond the first image is dropped here.
    images.resize(1);
  }
  return format;
}

// The first image of a source into image, which is freed once a format is
// found and left alone when none is.
bool LoadFirstImage(TSource& source, const std::string* fileName, TImageData& image) {
  TDynImageDataArray images;
  bool loaded = false;
  if (!DetectAndLoad(source, fileName, images, {}, nullptr, loaded)) return false;
  image.Reset();
  return TakeFirstImage(images, loaded, image);
}

}  // namespace

TImageFileFormat* RegisterFileFormat(std::unique_ptr<TImageFileFormat> format) {
  Formats().push_back(std::move(format));
  return Formats().back().get();
}

const std::vector<std::unique_ptr<TImageFileFormat>>& FileFormatList() {
  return Formats();
}

void ReleaseFileFormats() {
  // Last registered first, the reverse of start-up.
  auto& list = Formats();
  while (!list.empty()) list.pop_back();
}

TImageFileFormat* FindFormatByExtension(const std::string& ext) {
  const size_t start = ext.find_first_not_of('.');
  const std::string bare = start == std::string::npos ? std::string() : ext.substr(start);
  const auto& list = Formats();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    for (const auto& e : (*it)->Extensions())
      if (strcasecmp(e.c_str(), bare.c_str()) == 0) return it->get();
  return nullptr;
}

TImageFileFormat* FindFormatByFileName(const std::string& fileName) {
  if (fileName.empty()) return nullptr;
  const auto& list = Formats();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->TestFileName(fileName)) return it->get();
  return nullptr;
}

TImageFileFormat* DetectFileFormatObject(const std::string& fileName) {
  ImagingAssert(!fileName.empty(), "DetectFileFormat: empty file name");
  TFileSource source(fileName);
  return DetectByContent(source, &fileName);
}

std::string DetectFileFormat(const std::string& fileName) {
  return KeyExtensionOrEmpty(DetectFileFormatObject(fileName));
}

std::string DetectMemoryFormat(const void* data, int64_t size) {
  TMemorySource source(data, size);
  return KeyExtensionOrEmpty(DetectByContent(source, nullptr));
}

TImageFileFormat* LoadImagesFromFile(const std::string& fileName, TDynImageDataArray& images,
                                     const TAllImagesWanted& allImages, TMetadata* facts) {
  ImagingAssert(!fileName.empty(), "LoadImagesFromFile: empty file name");
  images.clear();
  bool loaded = false;
  TFileSource source(fileName);
  TImageFileFormat* format = DetectAndLoad(source, &fileName, images, allImages, facts, loaded);
  return loaded ? format : nullptr;
}

std::unique_ptr<TPageReader> OpenPageReader(const std::string& fileName,
                                            const TAllImagesWanted& allPages) {
  ImagingAssert(!fileName.empty(), "OpenPageReader: empty file name");
  auto source = std::make_unique<TFileSource>(fileName);
  TImageFileFormat* format = DetectByContent(*source, &fileName);
  if (!format || !format->CanLoad()) return nullptr;
  const bool all = allPages && allPages(*format);
  try {
    return format->OpenPages(std::move(source), all);
  } catch (...) {
    RaisePageReadError(*format, fileName);
  }
}

bool LoadImageFile(const std::string& fileName, TImageData& image) {
  ImagingAssert(!fileName.empty(), "LoadImageFile: empty file name");
  TFileSource source(fileName);
  return LoadFirstImage(source, &fileName, image);
}

bool LoadImageFromMemory(const void* data, int64_t size, TImageData& image) {
  TMemorySource source(data, size);
  return LoadFirstImage(source, nullptr, image);
}

bool SaveImageFile(const std::string& fileName, const TImageData& image,
                   const TWriteOptions& options, const TMetadata* facts) {
  ImagingAssert(!fileName.empty(), "SaveImageFile: empty file name");
  TImageFileFormat* format = FindFormatByFileName(fileName);
  if (!format) return false;
  return format->SaveToFile(fileName, image, options, facts);
}

bool SaveImageToMemory(const std::string& ext, void* data, int64_t& size, const TImageData& image,
                       const TWriteOptions& options) {
  TImageFileFormat* format = FindFormatByExtension(ext);
  if (!format) return false;
  return format->SaveToMemory(data, size, image, options);
}

}  // namespace imaging
