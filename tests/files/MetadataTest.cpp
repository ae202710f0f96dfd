// TMetadata: item names, the two lists, case-insensitive lookup and the
// physical pixel size in every unit.
#include <gtest/gtest.h>

#include "FakeFormats.h"

using namespace imaging;

namespace {

// A nonzero image index is appended as "/N", while index 0 leaves the name bare, so image 0's
// items share the plain name.
TEST(Metadata, ItemNamesCarryTheImageIndex) {
  EXPECT_EQ(TMetadata::GetMetaItemName("PhysicalPixelSizeX", 2), "PhysicalPixelSizeX/2");
  EXPECT_EQ(TMetadata::GetMetaItemName("PhysicalPixelSizeX", 0), "PhysicalPixelSizeX");
}

TEST(Metadata, LoadAndSaveListsAreSeparateAndIgnoreCase) {
  TMetadata m;
  m.SetMetaItem("LoopCount", int64_t{3});
  m.SetMetaItem("LoopCount", int64_t{5});  // replaces
  m.SetMetaItem("Delay", int64_t{40}, 1);
  // Lookups ignore case: "loopcount" and "DELAY" find the items set as "LoopCount" and "Delay".
  EXPECT_EQ(std::get<int64_t>(m.GetMetaById("loopcount")), 5);
  EXPECT_EQ(std::get<int64_t>(m.GetMetaByIdMulti("DELAY", 1)), 40);
  EXPECT_TRUE(m.HasMetaItem("Delay", 1));
  EXPECT_FALSE(m.HasMetaItem("Delay", 0));
  // Items set for loading never show up in the save list.
  EXPECT_FALSE(m.HasMetaItemForSaving("LoopCount"));
  EXPECT_EQ(m.MetaItemCount(), 2);
  EXPECT_EQ(m.GetMetaByIdx(0).Id, "Delay");  // sorted by name
  EXPECT_EQ(m.GetMetaByIdx(0).ImageIndex, 1);

  // The save list keeps its own copies, so it still answers after the load list is cleared.
  m.CopyLoadedMetaItemsForSaving();
  m.ClearMetaItems();
  EXPECT_EQ(m.MetaItemCount(), 0);
  // A missing item comes back as monostate rather than raising.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(m.GetMetaById("LoopCount")));
  EXPECT_EQ(std::get<int64_t>(m.GetSaveMetaById("LoopCount")), 5);
  EXPECT_EQ(std::get<int64_t>(m.GetSaveMetaByIdMulti("Delay", 1)), 40);
  m.ClearMetaItemsForSaving();
  EXPECT_FALSE(m.HasMetaItemForSaving("LoopCount"));
}

TEST(Metadata, PhysicalPixelSizeConvertsUnits) {
  struct Case {
    TResolutionUnit unit;
    double value;
    double micrometres;
  };
  // Each unit's expected size in micrometres: 300 dpi gives 25400 / 300, about 84.67, since an
  // inch is 25400 micrometres; 10000 dots per metre gives 1000000 / 10000 = 100; 100 dots per cm
  // gives 10000 / 100 = 100.
  const Case cases[] = {
      {ruDpi, 300, 25400.0 / 300},
      {ruDpm, 10000, 100},
      {ruDpcm, 100, 100},
      {ruSizeInMicroMeters, 84.5, 84.5},
  };
  for (const auto& c : cases) {
    TMetadata m;
    // Y is twice X, so a mix-up of the two axes would show.
    m.SetPhysicalPixelSize(c.unit, c.value, c.value * 2, false, 0);
    EXPECT_DOUBLE_EQ(std::get<double>(m.GetMetaById(SMetaPhysicalPixelSizeX)), c.micrometres);
    double x = 0, y = 0;
    ASSERT_TRUE(m.GetPhysicalPixelSize(c.unit, x, y));
    EXPECT_DOUBLE_EQ(x, c.value);
    EXPECT_DOUBLE_EQ(y, c.value * 2);
    // With true the save list is read; it is empty here, so the call fails and sets both values to
    // -1.
    EXPECT_FALSE(m.GetPhysicalPixelSize(c.unit, x, y, true));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
  }
}

TEST(Metadata, MissingSizeIsCopiedFromTheOther) {
  TMetadata m;
  // 254 micrometres is 25400 / 254 = 100 dpi; X is absent, so it takes Y's value.
  m.SetMetaItemForSaving(SMetaPhysicalPixelSizeY, 254.0, 3);
  double x = 0, y = 0;
  ASSERT_TRUE(m.GetPhysicalPixelSize(ruDpi, x, y, true, 3));
  EXPECT_DOUBLE_EQ(x, 100);
  EXPECT_DOUBLE_EQ(y, 100);
  // Image 0 has no size in the save list, so the lookup fails.
  EXPECT_FALSE(m.GetPhysicalPixelSize(ruDpi, x, y, true, 0));
}

// A load's facts start empty: nothing of an earlier file's stays in them,
// while the items a later save is to write are left alone.
TEST(Metadata, LoadingClearsTheLoadListOfTheFactsItIsGiven) {
  // Only the fake bitmap is registered, so it alone reads the bytes.
  InitImaging();
  ReleaseFileFormats();
  auto* bmp = RegisterFileFormatClass<fake::TFakeBmp>();
  TMetadata facts;
  facts.SetMetaItem("Stale", int64_t{1});
  facts.SetMetaItemForSaving("Kept", int64_t{2});
  const std::string bytes = fake::FakeFile("BM", 1, 1, 1);
  TDynImageDataArray images;
  ASSERT_TRUE(
      bmp->LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), images, false, &facts));
  EXPECT_FALSE(facts.HasMetaItem("Stale"));
  EXPECT_TRUE(facts.HasMetaItemForSaving("Kept"));
  ReleaseFileFormats();
}

}  // namespace
