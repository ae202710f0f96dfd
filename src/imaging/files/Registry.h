// The list of registered formats, detection by content and by name, and the
// one-call loads and saves that pick the format.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/files/FileFormat.h"
#include "imaging/files/Metadata.h"
#include "imaging/io/IO.h"

namespace imaging {

// Appends a format object to the list (which owns it); returns it.
TImageFileFormat* RegisterFileFormat(std::unique_ptr<TImageFileFormat> format);
template <class T>
T* RegisterFileFormatClass() {
  return static_cast<T*>(RegisterFileFormat(CreateFileFormat<T>()));
}
// Registered formats in registration order.
const std::vector<std::unique_ptr<TImageFileFormat>>& FileFormatList();
// Frees every format object (shutdown; tests).
void ReleaseFileFormats();
// Binds the core options 128-132 to their variables. Safe to call again.
void InitFileFormats();

// Leading dots ignored; the last registered format wins.
TImageFileFormat* FindFormatByExtension(const std::string& ext);
TImageFileFormat* FindFormatByFileName(const std::string& fileName);
// The format that recognises the content: the formats the name suggests
// first, then every format, in registration order; null when none does.
// Opening errors pass through.
TImageFileFormat* DetectFileFormatObject(const std::string& fileName);
// Key extension of that format, or empty.
std::string DetectFileFormat(const std::string& fileName);
std::string DetectMemoryFormat(const void* data, int64_t size);

// Asked once the format of the content is known: true to keep every image
// the format reads, false for the first only.
using TAllImagesWanted = std::function<bool(const TImageFileFormat& format)>;
// Images of the file into images (freed first), the file opened once: the
// format DetectFileFormatObject would find reads them from the source it
// was detected on; every image when allImages(format) says so, else (also
// when allImages is empty) the first alone; facts, when given, receives what
// the file says of each. Returns that format; null, and images empty, when
// no format recognises the content or it loads nothing. Opening errors pass
// through; decoding errors name the file and format.
TImageFileFormat* LoadImagesFromFile(const std::string& fileName, TDynImageDataArray& images,
                                     const TAllImagesWanted& allImages = {},
                                     TMetadata* facts = nullptr);
// The file's pages, to be read one at a time, the file opened once and kept
// open by the reader: the format found as LoadImagesFromFile finds it, every
// page when allPages(format) says so, else the first alone. Null when no
// format recognises the content. Opening errors pass through; errors of the
// document's structure name the file and format.
std::unique_ptr<TPageReader> OpenPageReader(const std::string& fileName,
                                            const TAllImagesWanted& allPages = {});
// First image of the file into image (freed first), the file opened once.
// False, image untouched, when no format recognises the content.
bool LoadImageFile(const std::string& fileName, TImageData& image);
// Format chosen by the file name's extension; image is never modified.
bool SaveImageFile(const std::string& fileName, const TImageData& image,
                   const TWriteOptions& options = {}, const TMetadata* facts = nullptr);

// Writes a file the way every save does, for writers outside the registry
// (a PDF document): write fills a file target (a temporary file beside
// fileName), committed only when write returned true; otherwise, or when
// write raises, it is removed and fileName is left as it was. Returns
// write's answer; raises EFCreateError when the temporary file cannot be
// made or put in place.
bool SaveFileSafely(const std::string& fileName, const std::function<bool(TTarget&)>& write);
bool LoadImageFromMemory(const void* data, int64_t size, TImageData& image);
// size: capacity in, bytes written out.
bool SaveImageToMemory(const std::string& ext, void* data, int64_t& size, const TImageData& image,
                       const TWriteOptions& options = {});

}  // namespace imaging
