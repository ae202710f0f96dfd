// The numbered option table: option ids, binding an id to a variable, and
// reading or setting an option's value.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace imaging {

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

// The writer options of one save, by option id (the ids above and those of
// the codecs' headers). A save hands them to its codec, so saves at once may
// differ; an id not given takes its value from the option table, which holds
// each codec's defaults.
class TWriteOptions {
 public:
  TWriteOptions() = default;
  TWriteOptions(std::initializer_list<std::pair<int32_t, int32_t>> values) : FValues(values) {}
  TWriteOptions& Set(int32_t id, int32_t value);
  // The value given for id, else tableValue (the codec's bound field).
  int32_t Get(int32_t id, int32_t tableValue) const;

 private:
  std::vector<std::pair<int32_t, int32_t>> FValues;
};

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

}  // namespace imaging
