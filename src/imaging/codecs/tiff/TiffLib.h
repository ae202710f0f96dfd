// The meeting point of libtiff and the image layer: a TIFF handle opened
// over a read's source or a write's target, with libtiff's errors and warnings collected per
// handle instead of printed, and its allocations bounded.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/io/IO.h"

namespace imaging::tiff {

// What one open handle needs: the source or the target it works over, where
// the TIFF data starts in it, and the last error libtiff reported.
struct TClientData {
  TSource* Source = nullptr;  // one of the two
  TTarget* Target = nullptr;
  int64_t Base = 0;
  // While writing, the end of what was written: the data's size as libtiff
  // must see it (a memory block's capacity is not its size).
  bool Writing = false;
  int64_t WrittenEnd = 0;
  std::string LastError;
  // Inputs up to MaxBufferedInput are read whole and handed to libtiff as a
  // mapped block: many small directory and strip reads then cost nothing.
  std::vector<uint8_t> Buffer;
  bool Buffered = false;
  int64_t BufferPos = 0;
};

constexpr int64_t MaxBufferedInput = int64_t{256} << 20;

struct TTiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

// Opens libtiff over the source or target at its current position; mode is libtiff's
// ("r", "w", "w8"). Raises with libtiff's message when it refuses.
TTiffPtr OpenTiff(TClientData& client, const char* mode);

// Raises the layer's error: what failed, then libtiff's own message.
[[noreturn]] void RaiseTiffError(const TClientData& client, const std::string& what);

// Size of the data after Base.
int64_t ClientSize(const TClientData& client);

}  // namespace imaging::tiff
