// TImageFileFormat: the base class of every codec, with the load and save
// entry points over files and memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/files/Metadata.h"
#include "imaging/files/Options.h"
#include "imaging/files/PageReader.h"
#include "imaging/files/PageWriter.h"
#include "imaging/io/IO.h"

namespace imaging {

// The images one write stores, in order; each is one the format accepts.
using TWriteList = std::vector<const TImageData*>;

enum TFileFormatFeature : uint8_t { ffLoad = 0, ffSave = 1, ffMultiImage = 2 };

// A set of features in one byte (bit n = feature n).
class TFileFormatFeatures {
 public:
  constexpr TFileFormatFeatures() = default;
  constexpr TFileFormatFeatures(std::initializer_list<TFileFormatFeature> features) {
    for (auto f : features) FBits = static_cast<uint8_t>(FBits | (1u << f));
  }
  constexpr bool Contains(TFileFormatFeature f) const { return (FBits >> f) & 1u; }
  constexpr uint8_t Bits() const { return FBits; }

 private:
  uint8_t FBits = 0;
};

// Base of every codec. A codec overrides InitFormat (identity, masks, option
// defaults and bindings) and the operations it supports. Objects are made by
// CreateFileFormat<T>, which calls InitFormat after construction. One object
// serves every thread: a read or a write is given its source or target, its
// options and its facts, and keeps its state in its own locals.
class TImageFileFormat {
 public:
  TImageFileFormat();
  virtual ~TImageFileFormat();
  TImageFileFormat(const TImageFileFormat&) = delete;
  TImageFileFormat& operator=(const TImageFileFormat&) = delete;

  // The operations a codec overrides.
  virtual void InitFormat() {}
  virtual TImageFormats ListSupportedFormats() const { return FSupportedFormats; }
  // Appends the decoded images, and what the file says of each (its
  // resolution, ...) to facts, by image index; the base raises "does not
  // support loading".
  virtual bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                          TMetadata& facts);
  // Writes the images of one save, in order: one for a single-image format.
  // Each is one the format accepts: the base has put converted private
  // copies in place of those it does not (MakeCompatible).
  // options: the save's own writer options (see TWriteOptions); facts: what
  // the files should say of the images (the items for saving).
  virtual bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions& options,
                           const TMetadata& facts);
  // A file of pageCount pages written one at a time, for a format that holds
  // pages; null for one that does not (the base). Each page is made
  // compatible (MakeCompatible) as it comes; options as for a save.
  virtual std::unique_ptr<TPageWriter> CreatePageWriter(const std::string& fileName,
                                                        int32_t pageCount,
                                                        const TWriteOptions& options);
  // Converts a private copy into a savable format; info describes its format now.
  virtual void ConvertForSaving(TImageData& image, const TImageFormatInfo& info);
  virtual bool AcceptsImage(const TImageData& image) const;
  // Reads the signature and puts the source's position back.
  virtual bool TestFormat(TSource& source);
  // The file's pages to be read one at a time from source, positioned where
  // the content starts (the format tested it there); the reader keeps the
  // source. allPages: every page of a document, else its first alone. The
  // base gives one page, its first image, decoded when read; a document
  // format counts its pages here without decoding them. Raises when the
  // structure cannot be read.
  virtual std::unique_ptr<TPageReader> OpenPages(std::unique_ptr<TSource> source, bool allPages);
  // Resets out-of-range option fields to their defaults; called before saves.
  virtual void CheckOptionsValidity() {}

  // The loads: facts, when given, receives what the file says of each image.
  bool LoadFromFile(const std::string& fileName, TDynImageDataArray& images,
                    bool onlyFirstLevel = false, TMetadata* facts = nullptr);
  bool LoadFromMemory(const void* data, int64_t size, TDynImageDataArray& images,
                      bool onlyFirstLevel = false, TMetadata* facts = nullptr);
  // A load from a source the caller has opened (the registry opens a file
  // once, detects its format there and lets that format read from it): tests
  // the content unless contentTested, then reads, with the messages and
  // cleanup of LoadFromFile. False when this format cannot load.
  bool LoadFromSource(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                      TMetadata* facts = nullptr, bool contentTested = false);
  // The saves: facts, when given, holds what the files should say of the
  // images (its items for saving).
  // Writes into a temporary file beside fileName and renames it over fileName
  // only on success; on failure fileName is untouched.
  bool SaveToFile(const std::string& fileName, TImageSpan images, bool onlyFirstLevel = false,
                  const TWriteOptions& options = {}, const TMetadata* facts = nullptr);
  // Writes at most size bytes; size becomes the number written.
  bool SaveToMemory(void* data, int64_t& size, TImageSpan images, bool onlyFirstLevel = false,
                    const TWriteOptions& options = {}, const TMetadata* facts = nullptr);
  // Writes every image into target, one after the other for a single-image
  // format; committing a file target is the caller's.
  bool SaveToTarget(TTarget& target, TImageSpan images, bool onlyFirstLevel = false,
                    const TWriteOptions& options = {}, const TMetadata* facts = nullptr);
  // The same for one image.
  bool SaveToFile(const std::string& fileName, const TImageData& image,
                  const TWriteOptions& options = {}, const TMetadata* facts = nullptr) {
    return SaveToFile(fileName, TImageSpan(&image, 1), true, options, facts);
  }
  bool SaveToMemory(void* data, int64_t& size, const TImageData& image,
                    const TWriteOptions& options = {}, const TMetadata* facts = nullptr) {
    return SaveToMemory(data, size, TImageSpan(&image, 1), true, options, facts);
  }
  bool SaveToTarget(TTarget& target, const TImageData& image, const TWriteOptions& options = {},
                    const TMetadata* facts = nullptr) {
    return SaveToTarget(target, TImageSpan(&image, 1), true, options, facts);
  }

  // The image this format writes for image: image itself when the format
  // accepts it, else a copy converted into converted; null when no
  // conversion gives one it accepts. Every save applies it.
  const TImageData* MakeCompatible(const TImageData& image, TImageData& converted);
  // Name part of fileName matches one of the masks (ignoring case).
  bool TestFileName(const std::string& fileName) const;

  const std::string& Name() const { return FName; }
  bool CanLoad() const { return FFeatures.Contains(ffLoad); }
  bool CanSave() const { return FFeatures.Contains(ffSave); }
  bool IsMultiImageFormat() const { return FFeatures.Contains(ffMultiImage); }
  const std::vector<std::string>& Extensions() const { return FExtensions; }
  const std::vector<std::string>& Masks() const { return FMasks; }
  TImageFormats SupportedFormats() const { return ListSupportedFormats(); }

  // How a codec's options are unbound: a codec binds option ids to its own
  // fields (BindOption(id, &FField) in InitFormat) and never unbinds them
  // itself. CreateFileFormat records the full object's size here, and the
  // base destructor removes every binding whose variable lies inside
  // [this, this + size), so no option can outlive the object it points into.
  // A format object made without CreateFileFormat must call this itself
  // before binding anything.
  void SetObjectExtent(size_t size) { FObjectSize = size; }

 protected:
  void SetMasks(const std::string& text);
  static TImageFormatInfo FormatInfoOf(TImageFormat format);
  bool FinishLoad(TDynImageDataArray& images, bool loadResult);

  std::vector<std::string> FExtensions;
  std::vector<std::string> FMasks;
  std::string FName = "Unknown and unsupported format";
  TFileFormatFeatures FFeatures;
  TImageFormats FSupportedFormats;

 private:
  // Writes image index, or every image for index -1 (multi-image formats).
  bool SaveImage(TTarget& target, TImageSpan images, int32_t index, const TWriteOptions& options,
                 const TMetadata& facts);
  std::string KeyExtension() const;
  size_t FObjectSize = sizeof(TImageFileFormat);
};

// Constructs a format object of class T and lets it initialise itself.
template <class T>
std::unique_ptr<T> CreateFileFormat() {
  auto format = std::make_unique<T>();
  format->SetObjectExtent(sizeof(T));
  format->InitFormat();
  return format;
}

}  // namespace imaging
