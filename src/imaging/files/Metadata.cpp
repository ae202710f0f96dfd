// TMetadata: the load and save item lists shared by all formats, and the
// physical pixel size helpers (micrometres per pixel inside).
#include <strings.h>

#include "imaging/files/Metadata.h"

#include "imaging/core/Errors.h"

namespace imaging {

namespace {

// Micrometres per unit; converting is factor / value in both directions.
double UnitFactor(TResolutionUnit unit) {
  // Micrometres per inch, per metre and per centimetre; ruSizeInMicroMeters falls out of the
  // switch.
  switch (unit) {
    case ruDpi:
      return 25400.0;
    case ruDpm:
      return 1000000.0;
    case ruDpcm:
      return 10000.0;
    case ruSizeInMicroMeters:
      break;
  }
  // Zero tells ConvertUnit that the value is already in micrometres and passes through unchanged.
  return 0.0;
}

// Dots per unit and micrometres per pixel are reciprocals, so one formula serves both directions:
// 300 dpi gives 25400 / 300 ≈ 84.67 µm, and 25400 / 84.67 gives back 300 dpi.
double ConvertUnit(TResolutionUnit unit, double value) {
  const double factor = UnitFactor(unit);
  return factor != 0.0 ? factor / value : value;
}

// Integers are accepted, so a size stored as int64 still reads. A string or an absent item gives
// false and leaves out untouched.
bool AsDouble(const TMetaValue& v, double& out) {
  if (auto* d = std::get_if<double>(&v)) {
    out = *d;
    return true;
  }
  if (auto* i = std::get_if<int64_t>(&v)) {
    out = static_cast<double>(*i);
    return true;
  }
  return false;
}

}  // namespace

// Names that differ only in case are one key, so setting "physicalpixelsizex" replaces
// "PhysicalPixelSizeX".
bool TMetadata::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// ("PageCoding", 2) gives "PageCoding/2". Image 0 uses the bare id, so GetMetaById(id) and
// GetMetaByIdMulti(id, 0) find the same item.
std::string TMetadata::GetMetaItemName(const std::string& id, int32_t imageIndex) {
  if (imageIndex == 0) return id;
  return FormatMessage("%s/%d", {id, static_cast<int64_t>(imageIndex)});
}

// Absence is returned as monostate, which HasMetaItem tests for, so an item stored with a
// monostate value counts as absent.
TMetaValue TMetadata::Find(const TItemList& list, const std::string& name) {
  auto it = list.find(name);
  return it == list.end() ? TMetaValue{} : it->second.Value;
}

void TMetadata::SetMetaItem(const std::string& id, const TMetaValue& value, int32_t imageIndex) {
  FLoadMetaItems[GetMetaItemName(id, imageIndex)] = TMetadataItem{id, imageIndex, value};
}

void TMetadata::SetMetaItemForSaving(const std::string& id, const TMetaValue& value,
                                     int32_t imageIndex) {
  FSaveMetaItems[GetMetaItemName(id, imageIndex)] = TMetadataItem{id, imageIndex, value};
}

bool TMetadata::HasMetaItem(const std::string& id, int32_t imageIndex) const {
  return !std::holds_alternative<std::monostate>(GetMetaByIdMulti(id, imageIndex));
}

bool TMetadata::HasMetaItemForSaving(const std::string& id, int32_t imageIndex) const {
  return !std::holds_alternative<std::monostate>(GetSaveMetaByIdMulti(id, imageIndex));
}

void TMetadata::ClearMetaItems() {
  FLoadMetaItems.clear();
}
void TMetadata::ClearMetaItemsForSaving() {
  FSaveMetaItems.clear();
}

// The save list is replaced as a whole, so items set for saving beforehand are lost.
void TMetadata::CopyLoadedMetaItemsForSaving() {
  FSaveMetaItems = FLoadMetaItems;
}

TMetaValue TMetadata::GetMetaById(const std::string& id) const {
  return Find(FLoadMetaItems, id);
}

TMetaValue TMetadata::GetMetaByIdMulti(const std::string& id, int32_t imageIndex) const {
  return Find(FLoadMetaItems, GetMetaItemName(id, imageIndex));
}

TMetaValue TMetadata::GetSaveMetaById(const std::string& id) const {
  return Find(FSaveMetaItems, id);
}

TMetaValue TMetadata::GetSaveMetaByIdMulti(const std::string& id, int32_t imageIndex) const {
  return Find(FSaveMetaItems, GetMetaItemName(id, imageIndex));
}

// Walking the map is linear in index. The order is case-insensitive name order.
const TMetadataItem& TMetadata::GetMetaByIdx(int32_t index) const {
  ImagingAssert(index >= 0 && index < MetaItemCount(), "GetMetaByIdx: index out of range");
  auto it = FLoadMetaItems.begin();
  std::advance(it, index);
  return it->second;
}

bool TMetadata::GetPhysicalPixelSize(TResolutionUnit resUnit, double& xSize, double& ySize,
                                     bool metaForSave, int32_t imageIndex) const {
  const TItemList& list = metaForSave ? FSaveMetaItems : FLoadMetaItems;
  xSize = -1;
  ySize = -1;
  const bool hasX =
      AsDouble(Find(list, GetMetaItemName(SMetaPhysicalPixelSizeX, imageIndex)), xSize);
  const bool hasY =
      AsDouble(Find(list, GetMetaItemName(SMetaPhysicalPixelSizeY, imageIndex)), ySize);
  // With one axis present, that value serves both: only X = 84.67 µm yields 84.67 for X and Y.
  if (!hasX && !hasY) return false;
  if (!hasX) xSize = ySize;
  if (!hasY) ySize = xSize;
  // Stored micrometres are turned into resUnit, e.g. 84.67 µm in ruDpi gives 300.
  xSize = ConvertUnit(resUnit, xSize);
  ySize = ConvertUnit(resUnit, ySize);
  return true;
}

void TMetadata::SetPhysicalPixelSize(TResolutionUnit resUnit, double xSize, double ySize,
                                     bool metaForSave, int32_t imageIndex) {
  // Converted into micrometres before storing, so the items always hold micrometres per pixel
  // whatever unit the caller used.
  const double x = ConvertUnit(resUnit, xSize);
  const double y = ConvertUnit(resUnit, ySize);
  if (metaForSave) {
    SetMetaItemForSaving(SMetaPhysicalPixelSizeX, x, imageIndex);
    SetMetaItemForSaving(SMetaPhysicalPixelSizeY, y, imageIndex);
  } else {
    SetMetaItem(SMetaPhysicalPixelSizeX, x, imageIndex);
    SetMetaItem(SMetaPhysicalPixelSizeY, y, imageIndex);
  }
}

}  // namespace imaging
