// Internal: the one place pixel blocks are obtained. Blocks come from malloc
// because an image releases them with free.
#pragma once

#include <cstdint>

namespace imaging::detail {

// Allocates size bytes (zeroed when asked); throws std::bad_alloc on failure.
// Page-sized blocks get transparent huge pages: a page image is written from
// start to end right after it is allocated, and each small-page fault costs
// microseconds on virtual machines.
uint8_t* AllocatePixels(int64_t size, bool zeroed);

}  // namespace imaging::detail
