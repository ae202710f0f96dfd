/*
 * Obtains pixel blocks with calloc or malloc and throws std::bad_alloc when that fails. Where
 * MADV_HUGEPAGE exists, a block of at least 4 MiB has the whole pages inside it advised to use
 * huge pages.
 */
#include "imaging/core/PixelMemory.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <new>

namespace imaging::detail {

namespace {

void AdviseLargeBlock(void* block, int64_t size) {
#ifdef MADV_HUGEPAGE
  constexpr int64_t HugePage = int64_t{2} << 20;
  if (size < 2 * HugePage) return;
  const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + pageSize - 1) & ~(pageSize - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(pageSize - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace

uint8_t* AllocatePixels(int64_t size, bool zeroed) {
  // A size of zero or less still requests one byte, so a successful call never returns null.
  const size_t bytes = static_cast<size_t>(size > 0 ? size : 1);
  void* p = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (!p) throw std::bad_alloc();
  AdviseLargeBlock(p, size);
  return static_cast<uint8_t*>(p);
}

}  // namespace imaging::detail
