// Metadata found while loading and metadata to write when saving (the
// physical pixel size among them), kept per image and item name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace imaging {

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
// Pages of a document read from PDF. PageNotScanned (text: why) marks a page
// that is no single full-page image; its image is a 1 x 1 stand-in.
// PageCoding (text) names the coding a page's image came in: "DCT",
// "CCITTFax", "JBIG2", "JPX", "Flate", ...
inline constexpr const char* SMetaPageNotScanned = "PageNotScanned";
inline constexpr const char* SMetaPageCoding = "PageCoding";

}  // namespace imaging
