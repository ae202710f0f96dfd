// The front door of the image layer for files: the base class of every codec,
// the registry of formats, detection by content and by name, loading and
// saving (file, stream, memory), the numbered option table and metadata.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/io/IO.h"

namespace imaging {

// ---- Options ---------------------------------------------------------------

constexpr int32_t JpegQualityOption = 10;
constexpr int32_t JpegProgressiveOption = 11;
constexpr int32_t BmpRleOption = 12;
constexpr int32_t PngPreFilterOption = 25;
constexpr int32_t PngCompressLevelOption = 26;
constexpr int32_t PngLoadAnimatedOption = 27;
constexpr int32_t PngZLibStrategyOption = 28;
constexpr int32_t GifLoadAnimatedOption = 56;
constexpr int32_t ColorReductionMaskOption = 128;
constexpr int32_t LoadFormatOverrideOption = 129;
constexpr int32_t SaveFormatOverrideOption = 130;
constexpr int32_t MipMapFilterOption = 131;
constexpr int32_t BinaryThresholdOption = 132;

// QueryOption's answer for an id out of range or not bound.
constexpr int32_t InvalidOption = static_cast<int32_t>(0x80000001u);
// Boolean options store true as -1 and false as 0.
constexpr int32_t OptionTrue = -1;
constexpr int32_t OptionFalse = 0;

// Points the option id at a variable (which must outlive the binding or be
// unbound with UnbindOption). A later binding of the same id hides an earlier
// one until it is unbound. False for a negative id.
bool BindOption(int32_t id, int32_t* variable);
void UnbindOption(int32_t id, int32_t* variable);
// The bound variable's value, or InvalidOption.
int32_t QueryOption(int32_t id);
// Sets the bound variable; false when the id is not bound.
bool SetOption(int32_t id, int32_t value);

// Core option variables read by loading and saving (owned by this layer; the
// others bound at start-up are declared in imaging/core/Conversion.h).
extern int32_t LoadOverrideFormat;  // LoadFormatOverrideOption, default 0 (none)
extern int32_t SaveOverrideFormat;  // SaveFormatOverrideOption, default 0 (none)
extern int32_t MipMapFilter;        // MipMapFilterOption, default 1

// Saves and restores the values of all bound options, 8 levels deep.
class TOptionStack {
 public:
  static constexpr int32_t MaxLevels = 8;
  bool Push();
  bool Pop();

 private:
  std::vector<int32_t> FStack[MaxLevels];
  int32_t FPosition = -1;
};

// ---- Metadata --------------------------------------------------------------

using TMetaValue = std::variant<std::monostate, int64_t, double, std::string>;

struct TMetadataItem {
  std::string Id;
  int32_t ImageIndex = 0;
  TMetaValue Value;
};

enum TResolutionUnit { ruSizeInMicroMeters, ruDpi, ruDpm, ruDpcm };

// Items found while loading (cleared before every load) and items to write
// when saving, each keyed by item name, compared ignoring case.
class TMetadata {
 public:
  void SetMetaItem(const std::string& id, const TMetaValue& value, int32_t imageIndex = 0);
  void SetMetaItemForSaving(const std::string& id, const TMetaValue& value, int32_t imageIndex = 0);
  bool HasMetaItem(const std::string& id, int32_t imageIndex = 0) const;
  bool HasMetaItemForSaving(const std::string& id, int32_t imageIndex = 0) const;
  void ClearMetaItems();
  void ClearMetaItemsForSaving();
  // id for image 0, "id/index" otherwise.
  static std::string GetMetaItemName(const std::string& id, int32_t imageIndex);
  void CopyLoadedMetaItemsForSaving();
  // Sizes in resUnit; -1 for both and false when neither item is present.
  bool GetPhysicalPixelSize(TResolutionUnit resUnit, double& xSize, double& ySize,
                            bool metaForSave = false, int32_t imageIndex = 0) const;
  void SetPhysicalPixelSize(TResolutionUnit resUnit, double xSize, double ySize,
                            bool metaForSave = false, int32_t imageIndex = 0);
  // Null variant (monostate) when absent.
  TMetaValue GetMetaById(const std::string& id) const;
  TMetaValue GetMetaByIdMulti(const std::string& id, int32_t imageIndex) const;
  TMetaValue GetSaveMetaById(const std::string& id) const;
  TMetaValue GetSaveMetaByIdMulti(const std::string& id, int32_t imageIndex) const;
  // Loaded items in name order.
  const TMetadataItem& GetMetaByIdx(int32_t index) const;
  int32_t MetaItemCount() const { return static_cast<int32_t>(FLoadMetaItems.size()); }

 private:
  struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using TItemList = std::map<std::string, TMetadataItem, NoCaseLess>;
  static TMetaValue Find(const TItemList& list, const std::string& name);
  TItemList FLoadMetaItems;
  TItemList FSaveMetaItems;
};

// Resolution item ids, values in micrometres per pixel.
inline constexpr const char* SMetaPhysicalPixelSizeX = "PhysicalPixelSizeX";
inline constexpr const char* SMetaPhysicalPixelSizeY = "PhysicalPixelSizeY";

// ---- File formats ----------------------------------------------------------

enum TFileFormatFeature : uint8_t {
  ffLoad = 0,
  ffSave = 1,
  ffMultiImage = 2,
  ffReadOnSave = 3,
  ffProgress = 4,
  ffReadScanlines = 5
};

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
// CreateFileFormat<T>, which calls InitFormat after construction.
class TImageFileFormat {
 public:
  explicit TImageFileFormat(TMetadata* metadata = nullptr);
  virtual ~TImageFileFormat();
  TImageFileFormat(const TImageFileFormat&) = delete;
  TImageFileFormat& operator=(const TImageFileFormat&) = delete;

  // Virtual operations, in their defined order.
  virtual void InitFormat() {}
  virtual TImageFormats ListSupportedFormats() const { return FSupportedFormats; }
  // Appends the decoded images; the base raises "does not support loading".
  virtual bool ReadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel);
  // Writes image index (multi-image formats: FFirstIdx..FLastIdx).
  virtual bool WriteImages(TImagingHandle handle, const TDynImageDataArray& images, int32_t index);
  // Converts a private copy into a savable format; info describes its format now.
  virtual void ConvertForSaving(TImageData& image, const TImageFormatInfo& info);
  virtual bool AcceptsImage(const TImageData& image) const;
  // Reads the signature through CopyActiveIO() and restores the position.
  virtual bool TestFormat(TImagingHandle handle);
  // Resets out-of-range option fields to their defaults; called before saves.
  virtual void CheckOptionsValidity() {}

  bool LoadFromFile(const std::string& fileName, TDynImageDataArray& images,
                    bool onlyFirstLevel = false);
  bool LoadFromStream(TStream& stream, TDynImageDataArray& images, bool onlyFirstLevel = false);
  bool LoadFromMemory(const void* data, int64_t size, TDynImageDataArray& images,
                      bool onlyFirstLevel = false);
  // Writes into a temporary file beside fileName and renames it over fileName
  // only on success; on failure fileName is untouched.
  bool SaveToFile(const std::string& fileName, const TDynImageDataArray& images,
                  bool onlyFirstLevel = false);
  bool SaveToStream(TStream& stream, const TDynImageDataArray& images, bool onlyFirstLevel = false);
  // Writes at most size bytes; size becomes the number written.
  bool SaveToMemory(void* data, int64_t& size, const TDynImageDataArray& images,
                    bool onlyFirstLevel = false);

  // An image this format can write: a plain copy of the record when it is
  // accepted as it is, else a converted copy (mustBeFreed = true).
  bool MakeCompatible(const TImageData& image, TImageData& compatible, bool& mustBeFreed);
  // Name part of fileName matches one of the masks (ignoring case).
  bool TestFileName(const std::string& fileName) const;

  const std::string& Name() const { return FName; }
  bool CanLoad() const { return FFeatures.Contains(ffLoad); }
  bool CanSave() const { return FFeatures.Contains(ffSave); }
  bool IsMultiImageFormat() const { return FFeatures.Contains(ffMultiImage); }
  const std::vector<std::string>& Extensions() const { return FExtensions; }
  const std::vector<std::string>& Masks() const { return FMasks; }
  TImageFormats SupportedFormats() const { return ListSupportedFormats(); }
  TMetadata& Metadata() const { return *FMetadata; }

  // Used by CreateFileFormat: the object's extent, so that options bound to
  // its fields are unbound when it is destroyed.
  void SetObjectExtent(size_t size) { FObjectSize = size; }

 protected:
  void SetMasks(const std::string& text);
  static TImageFormatInfo FormatInfoOf(TImageFormat format);
  bool BeginLoad(TImagingHandle handle, TDynImageDataArray& images);
  bool FinishLoad(TImagingHandle handle, TDynImageDataArray& images, bool loadResult);
  bool BeginSave(TImagingHandle handle, const TDynImageDataArray& images, int32_t& index);
  TOpenMode SaveOpenMode() const;

  std::vector<std::string> FExtensions;
  std::vector<std::string> FMasks;
  std::string FName = "Unknown and unsupported format";
  TFileFormatFeatures FFeatures;
  TImageFormats FSupportedFormats;
  int32_t FFirstIdx = 0;
  int32_t FLastIdx = 0;
  TMetadata* FMetadata;  // not owned

 private:
  bool LoadHandle(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel);
  bool SaveHandle(TImagingHandle handle, const TDynImageDataArray& images, int32_t index);
  bool SaveAllToHandle(TImagingHandle handle, const TDynImageDataArray& images,
                       bool onlyFirstLevel);
  std::string KeyExtension() const;
  size_t FObjectSize = sizeof(TImageFileFormat);
};

// Constructs a format object of class T and lets it initialise itself.
template <class T>
std::unique_ptr<T> CreateFileFormat(TMetadata* metadata = nullptr) {
  auto format = std::make_unique<T>(metadata);
  format->SetObjectExtent(sizeof(T));
  format->InitFormat();
  return format;
}

// ---- Registry --------------------------------------------------------------

// Appends a format object to the list (which owns it); returns it.
TImageFileFormat* RegisterFileFormat(std::unique_ptr<TImageFileFormat> format);
template <class T>
T* RegisterFileFormatClass() {
  return static_cast<T*>(RegisterFileFormat(CreateFileFormat<T>(nullptr)));
}
// Registered formats in registration order.
const std::vector<std::unique_ptr<TImageFileFormat>>& FileFormatList();
// The store given to formats created without their own.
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
