// The list of registered formats, detection by content and by name, and the
// one-call loads and saves that pick the format.
#pragma once

#include <cstdint>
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
  return static_cast<T*>(RegisterFileFormat(CreateFileFormat<T>(nullptr)));
}
// Registered formats in registration order.
const std::vector<std::unique_ptr<TImageFileFormat>>& FileFormatList();
// The calling thread's store, used by formats created without their own.
TMetadata& SharedMetadata();
// Frees every format object and the shared metadata (shutdown; tests).
void ReleaseFileFormats();
// Binds the core options 128-132 to their variables. Safe to call again.
void InitFileFormats();

// Leading dots ignored; the last registered format wins.
TImageFileFormat* FindFormatByExtension(const std::string& ext);
TImageFileFormat* FindFormatByFileName(const std::string& fileName);
// Key extension of the format that recognises the content (name considered
// first), or empty. Opening errors pass through.
std::string DetectFileFormat(const std::string& fileName);
std::string DetectStreamFormat(TStream& stream);
std::string DetectMemoryFormat(const void* data, int64_t size);

// First image of the file into image (freed first). False, image untouched,
// when no format recognises the content.
bool LoadImageFile(const std::string& fileName, TImageData& image);
// Format chosen by the file name's extension; image is never modified.
bool SaveImageFile(const std::string& fileName, const TImageData& image);
bool LoadImageFromStream(TStream& stream, TImageData& image);
bool SaveImageToStream(const std::string& ext, TStream& stream, const TImageData& image);
bool LoadImageFromMemory(const void* data, int64_t size, TImageData& image);
// size: capacity in, bytes written out.
bool SaveImageToMemory(const std::string& ext, void* data, int64_t& size, const TImageData& image);

}  // namespace imaging
