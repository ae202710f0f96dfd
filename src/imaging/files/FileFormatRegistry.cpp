// The list of registered formats, format lookup by name and by content, and
// the layer's load and save operations for one image.
#include <strings.h>

#include "imaging/core/PerThread.h"
#include "imaging/files/FilesDetail.h"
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

TImageFileFormat* DetectByContent(TImagingHandle handle, const std::string* fileName) {
  if (fileName) {
    for (const auto& f : Formats())
      if (f->TestFileName(*fileName) && f->TestFormat(handle)) return f.get();
  }
  for (const auto& f : Formats())
    if (f->TestFormat(handle)) return f.get();
  return nullptr;
}

// Opens the source, detects and closes it again.
TImageFileFormat* DetectIn(detail::TLoadSource source, const std::string* fileName) {
  detail::TOpenSource opened(std::move(source));
  TImageFileFormat* format = DetectByContent(opened.Handle(), fileName);
  opened.Close();
  return format;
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

// Opens the source once, detects its format there and lets that format read
// from the same handle: every image when allImages(format) says so, else the
// first alone. Null, nothing read, when no format recognises the content;
// otherwise the format, with loaded telling whether it read anything.
TImageFileFormat* DetectAndLoad(detail::TLoadSource source, const std::string* fileName,
                                TDynImageDataArray& images, const TAllImagesWanted& allImages,
                                bool& loaded) {
  loaded = false;
  detail::TOpenSource opened(std::move(source));
  TImageFileFormat* format = DetectByContent(opened.Handle(), fileName);
  if (!format) {
    opened.Close();
    return nullptr;
  }
  const bool all = allImages && allImages(*format);
  loaded = format->LoadFromOpenSource(opened, images, !all);
  if (loaded && !all) {
    // Whatever a codec gives beyond the first image is dropped here.
    images.resize(1);
  }
  return format;
}

// The first image of a source into image, which is freed once a format is
// found and left alone when none is.
bool LoadFirstImage(detail::TLoadSource source, const std::string* fileName, TImageData& image) {
  TDynImageDataArray images;
  bool loaded = false;
  if (!DetectAndLoad(std::move(source), fileName, images, {}, loaded)) return false;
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

TMetadata& SharedMetadata() {
  // Lives as long as its thread, so that no format used there outlives it;
  // loads and saves on different threads keep their items apart.
  return ThreadObject<TMetadata>();
}

void ReleaseFileFormats() {
  // Last registered first, the reverse of start-up.
  auto& list = Formats();
  while (!list.empty()) list.pop_back();
  SharedMetadata().ClearMetaItems();
  SharedMetadata().ClearMetaItemsForSaving();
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
  return DetectIn(detail::FileLoadSource(fileName), &fileName);
}

std::string DetectFileFormat(const std::string& fileName) {
  return KeyExtensionOrEmpty(DetectFileFormatObject(fileName));
}

std::string DetectMemoryFormat(const void* data, int64_t size) {
  TMemoryBlockRec block{static_cast<uint8_t*>(const_cast<void*>(data)), 0, size};
  return KeyExtensionOrEmpty(DetectIn(detail::MemoryLoadSource(block), nullptr));
}

TImageFileFormat* LoadImagesFromFile(const std::string& fileName, TDynImageDataArray& images,
                                     const TAllImagesWanted& allImages) {
  ImagingAssert(!fileName.empty(), "LoadImagesFromFile: empty file name");
  images.clear();
  bool loaded = false;
  TImageFileFormat* format =
      DetectAndLoad(detail::FileLoadSource(fileName), &fileName, images, allImages, loaded);
  return loaded ? format : nullptr;
}

bool LoadImageFile(const std::string& fileName, TImageData& image) {
  ImagingAssert(!fileName.empty(), "LoadImageFile: empty file name");
  return LoadFirstImage(detail::FileLoadSource(fileName), &fileName, image);
}

bool LoadImageFromMemory(const void* data, int64_t size, TImageData& image) {
  TMemoryBlockRec block{static_cast<uint8_t*>(const_cast<void*>(data)), 0, size};
  return LoadFirstImage(detail::MemoryLoadSource(block), nullptr, image);
}

bool SaveImageFile(const std::string& fileName, const TImageData& image,
                   const TWriteOptions& options) {
  ImagingAssert(!fileName.empty(), "SaveImageFile: empty file name");
  TImageFileFormat* format = FindFormatByFileName(fileName);
  if (!format) return false;
  return format->SaveToFile(fileName, image, options);
}

bool SaveImageToMemory(const std::string& ext, void* data, int64_t& size, const TImageData& image,
                       const TWriteOptions& options) {
  TImageFileFormat* format = FindFormatByExtension(ext);
  if (!format) return false;
  return format->SaveToMemory(data, size, image, options);
}

}  // namespace imaging
