// The entry points every fuzz target provides, in libFuzzer's names, so one
// source builds both as a libFuzzer target and as a replay program.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
