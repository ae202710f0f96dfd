// An object of each thread's own, for state a routine keeps between calls.
#pragma once

namespace imaging {

namespace detail {
#ifdef _WIN32
// A fibre-local slot: destroy runs on a thread's value as the thread ends.
unsigned long NewThreadSlot(void (*destroy)(void*));
void* ThreadSlotValue(unsigned long slot);
void SetThreadSlotValue(unsigned long slot, void* value);
#endif
}  // namespace detail

// The calling thread's own T, value-initialised on first use and destroyed
// as the thread ends. On Windows, MinGW's runtime frees the storage of a
// thread_local object before it runs the object's destructor, so there the
// object lives on the heap under a slot whose callback destroys it.
template <class T>
T& ThreadObject() {
#ifdef _WIN32
  static const unsigned long slot =
      detail::NewThreadSlot([](void* object) { delete static_cast<T*>(object); });
  void* object = detail::ThreadSlotValue(slot);
  if (!object) {
    object = new T();
    detail::SetThreadSlotValue(slot, object);
  }
  return *static_cast<T*>(object);
#else
  thread_local T object{};
  return object;
#endif
}

}  // namespace imaging
