// The option table: binding, querying, growth, the core options, bindings
// to format objects that go away, and the option stack.
#include <gtest/gtest.h>

#include "FakeFormats.h"
#include "imaging/core/Conversion.h"

using namespace imaging;

namespace {

// InitFileFormats binds the core options, so each case first reads the default through QueryOption
// and then checks that SetOption writes through the bound pointer into the variable itself.
TEST(Options, CoreOptionsAreBoundToTheirVariables) {
  InitFileFormats();
  struct Case {
    int32_t id;
    int32_t* variable;
    int32_t defaultValue;
  };
  const Case cases[] = {
      {ColorReductionMaskOption, &ColorReductionMaskOptionValue, 255},
      {LoadFormatOverrideOption, &LoadOverrideFormat, 0},
      {SaveFormatOverrideOption, &SaveOverrideFormat, 0},
      {BinaryThresholdOption, &BinaryThresholdOptionValue, 128},
  };
  // Each case puts its variable back to the default at the end, so later tests still see the
  // starting values.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(QueryOption(c.id), c.defaultValue);
    ASSERT_TRUE(SetOption(c.id, 77));
    EXPECT_EQ(*c.variable, 77);
    *c.variable = c.defaultValue;
  }
}

TEST(Options, UnboundAndOutOfRangeIdsGiveTheInvalidValue) {
  // Id 9 is not an out-of-range id but has nothing bound to it, so it answers the same invalid
  // value as the ids outside the table below.
  EXPECT_EQ(QueryOption(9), static_cast<int32_t>(0x80000001u));
  EXPECT_EQ(QueryOption(-1), InvalidOption);
  EXPECT_EQ(QueryOption(100000), InvalidOption);
  EXPECT_FALSE(SetOption(9, 1));
  int32_t v = 5;
  EXPECT_FALSE(BindOption(-3, &v));
  // A null variable is refused with an EAssertionFailed exception, unlike a negative id, which
  // only makes BindOption return false.
  EXPECT_THROW(BindOption(3, nullptr), EAssertionFailed);
}

TEST(Options, TableGrowsForLargeIds) {
  int32_t v = 42;
  ASSERT_TRUE(BindOption(1000, &v));
  EXPECT_EQ(QueryOption(1000), 42);
  // Unbinding takes the same pointer that was bound; afterwards the id answers the invalid value
  // again.
  UnbindOption(1000, &v);
  EXPECT_EQ(QueryOption(1000), InvalidOption);
}

// A temporary format object binds its own field over the registered one's
// and gives the id back when it is destroyed.
TEST(Options, DestroyedFormatReleasesItsBindings) {
  // Releasing first means the BMP RLE option starts unbound, so the binding seen next comes from
  // this registration alone.
  ReleaseFileFormats();
  auto* registered = RegisterFileFormatClass<fake::TFakeBmp>();
  EXPECT_EQ(QueryOption(BmpRleOption), OptionTrue);
  {
    auto temporary = CreateFileFormat<fake::TFakeBmp>();
    temporary->FUseRLE = 0;
    EXPECT_EQ(QueryOption(BmpRleOption), 0);
  }
  // Once the temporary object is gone, the id reads the registered object's field again; writing 3
  // there proves the query follows that field.
  registered->FUseRLE = 3;
  EXPECT_EQ(QueryOption(BmpRleOption), 3);
  ReleaseFileFormats();
  EXPECT_EQ(QueryOption(BmpRleOption), InvalidOption);
}

TEST(Options, StackSavesEightLevels) {
  int32_t a = 1, b = 2;
  BindOption(200, &a);
  BindOption(201, &b);
  TOptionStack stack;
  // An empty stack has nothing to restore, so Pop fails.
  EXPECT_FALSE(stack.Pop());
  for (int level = 0; level < 8; ++level) {
    ASSERT_TRUE(stack.Push()) << level;
    a = 10 + level;
    b = 20 + level;
  }
  // The stack holds eight levels, so a ninth Push fails.
  EXPECT_FALSE(stack.Push());
  for (int level = 7; level >= 0; --level) {
    ASSERT_TRUE(stack.Pop());
    // Each Pop restores the values held at its matching Push: the first pop (level 7) gives back
    // 16 and 26, set after push 6, and the last pop gives back the original 1 and 2.
    EXPECT_EQ(a, level == 0 ? 1 : 10 + level - 1);
    EXPECT_EQ(b, level == 0 ? 2 : 20 + level - 1);
  }
  EXPECT_FALSE(stack.Pop());
  UnbindOption(200, &a);
  UnbindOption(201, &b);
}

}  // namespace
