// The position arithmetic of the memory sources and targets.
#pragma once

#include <cstdint>

#include "imaging/io/IO.h"

namespace imaging::detail {

// Moves position as a seek does; not clamped, like a file's.
inline int64_t SeekWithin(int64_t& position, int64_t size, int64_t offset, TSeekMode mode) {
  switch (mode) {
    case smFromBeginning:
      position = offset;
      break;
    case smFromCurrent:
      position += offset;
      break;
    case smFromEnd:
      position = size + offset;
      break;
  }
  return position;
}

// Bytes that may move at position in a block of size: none outside it.
inline int32_t CountWithin(int64_t position, int64_t size, int32_t count) {
  if (count <= 0 || position < 0 || position >= size) return 0;
  return static_cast<int32_t>(count < size - position ? count : size - position);
}

}  // namespace imaging::detail
