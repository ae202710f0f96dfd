// Windows' fibre-local storage behind ThreadObject; POSIX needs nothing here.
#include "imaging/core/PerThread.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <new>

namespace imaging::detail {

// destroy becomes the slot's fibre-local callback; running out of indexes surfaces as
// std::bad_alloc.
unsigned long NewThreadSlot(void (*destroy)(void*)) {
  const DWORD slot = FlsAlloc(destroy);
  if (slot == FLS_OUT_OF_INDEXES) throw std::bad_alloc();
  return slot;
}

// Null until the calling thread stores a value, which ThreadObject treats as first use.
void* ThreadSlotValue(unsigned long slot) {
  return FlsGetValue(slot);
}

void SetThreadSlotValue(unsigned long slot, void* value) {
  if (!FlsSetValue(slot, value)) throw std::bad_alloc();
}

}  // namespace imaging::detail
#endif
