// The numbered option table: each id points at an int32 variable (a codec's
// field or a core variable) that holds the option's value.
#include <algorithm>

#include "imaging/core/Conversion.h"
#include "imaging/files/FilesDetail.h"
#include "imaging/files/Options.h"

namespace imaging {

int32_t LoadOverrideFormat = 0;
int32_t SaveOverrideFormat = 0;

namespace {

// The table starts with this many ids and grows by it past the last one.
constexpr size_t OptionTableGrowth = 256;

// Written by BindOption/UnbindOption (codec InitFormat, format destruction and
// InitFileFormats). Each entry lists its bindings; the last one is in force,
// so a temporary format object hides the registered one only while it lives.
std::vector<std::vector<int32_t*>>& OptionTable() {
  static std::vector<std::vector<int32_t*>> table(OptionTableGrowth);
  return table;
}

int32_t* BoundVariable(int32_t id) {
  auto& table = OptionTable();
  if (id < 0 || static_cast<size_t>(id) >= table.size() || table[id].empty()) return nullptr;
  return table[id].back();
}

}  // namespace

bool BindOption(int32_t id, int32_t* variable) {
  ImagingAssert(variable != nullptr, "BindOption: variable is null");
  if (id < 0) return false;
  auto& table = OptionTable();
  if (static_cast<size_t>(id) >= table.size()) table.resize(id + OptionTableGrowth);
  auto& bindings = table[id];
  std::erase(bindings, variable);
  bindings.push_back(variable);
  return true;
}

void UnbindOption(int32_t id, int32_t* variable) {
  auto& table = OptionTable();
  if (id >= 0 && static_cast<size_t>(id) < table.size()) std::erase(table[id], variable);
}

// A format object that goes away must not leave the table pointing into
// freed memory.
void detail::UnbindOptionsIn(const void* begin, const void* end) {
  for (auto& bindings : OptionTable()) {
    std::erase_if(bindings, [&](int32_t* v) {
      const auto* p = reinterpret_cast<const char*>(v);
      return p >= static_cast<const char*>(begin) && p < static_cast<const char*>(end);
    });
  }
}

TWriteOptions& TWriteOptions::Set(int32_t id, int32_t value) {
  for (auto& [given, v] : FValues)
    if (given == id) {
      v = value;
      return *this;
    }
  FValues.emplace_back(id, value);
  return *this;
}

int32_t TWriteOptions::Get(int32_t id, int32_t tableValue) const {
  for (const auto& [given, v] : FValues)
    if (given == id) return v;
  return tableValue;
}

int32_t QueryOption(int32_t id) {
  const int32_t* v = BoundVariable(id);
  return v ? *v : InvalidOption;
}

bool SetOption(int32_t id, int32_t value) {
  int32_t* v = BoundVariable(id);
  if (!v) return false;
  *v = value;
  return true;
}

void InitFileFormats() {
  BindOption(ColorReductionMaskOption, &ColorReductionMaskOptionValue);
  BindOption(LoadFormatOverrideOption, &LoadOverrideFormat);
  BindOption(SaveFormatOverrideOption, &SaveOverrideFormat);
  BindOption(BinaryThresholdOption, &BinaryThresholdOptionValue);
}

bool TOptionStack::Push() {
  if (FPosition + 1 >= MaxLevels) return false;
  ++FPosition;
  auto& saved = FStack[FPosition];
  auto& table = OptionTable();
  saved.assign(table.size(), 0);
  for (size_t id = 0; id < table.size(); ++id)
    if (!table[id].empty()) saved[id] = *table[id].back();
  return true;
}

bool TOptionStack::Pop() {
  if (FPosition < 0) return false;
  const auto& saved = FStack[FPosition];
  auto& table = OptionTable();
  for (size_t id = 0; id < std::min(saved.size(), table.size()); ++id)
    if (!table[id].empty()) *table[id].back() = saved[id];
  --FPosition;
  return true;
}

}  // namespace imaging
