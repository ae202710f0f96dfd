// Private glue between the JPEG codec and libjpeg (version 6 interface):
// the source and destination managers over a read's source and a write's
// target, and
// libjpeg objects whose errors come back to C++ as exceptions.
//
// How errors leave libjpeg: libjpeg is C, so no C++ exception may travel
// through its frames. Every libjpeg call runs through Call(), which sets a
// jump target in one small function with only trivial locals (RunGuarded).
// The error exit formats libjpeg's message and longjmps back there; only C
// frames and trivially destructible closures are skipped. Call() then raises
// the EImagingError in plain C++, and the owner's destructor always runs
// jpeg_destroy. Exceptions raised by the I/O functions inside our manager
// callbacks are caught there, parked in the error state, turned into a
// libjpeg error exit, and rethrown unchanged by Call().
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <type_traits>

// jpeglib.h first: jerror.h depends on its configuration.
#include <jpeglib.h>

#include <jerror.h>

#include "imaging/io/IO.h"

namespace imaging::detail {

// Size of the source and destination buffers: one block of the buffered
// file stream, so every refill is a single block transfer.
constexpr int32_t JpegBufferSize = 16384;

// Error state of one libjpeg object: the error manager with our exits, the
// active jump target, libjpeg's last error and an exception parked by one
// of our callbacks.
struct JpegErrorState {
  jpeg_error_mgr Manager{};
  std::jmp_buf* Jump = nullptr;
  int Code = 0;
  char Text[JMSG_LENGTH_MAX] = {};
  std::exception_ptr Pending;
  // Reading through InstallJpegSource: the file ended (an end-of-image
  // marker of ours took its place), inside a scan's coded data at this iMCU
  // row (-1: outside any scan), and libjpeg then lacked bits of that data.
  bool DataEnded = false;
  int64_t DataEndRow = -1;
  bool DataLacking = false;
};

// Runs fn(arg) with a jump target for libjpeg's error exit; false when
// libjpeg (or one of our callbacks) failed inside.
bool RunGuarded(JpegErrorState& state, void (*fn)(void*), void* arg);

// Raises the failure recorded in state: the parked exception when there is
// one, else EImagingError "The JPEG data cannot be decoded (libjpeg: <its
// message>)".
[[noreturn]] void RaiseJpegFailure(JpegErrorState& state);

// The rows decoded from data that was there, when the file ended inside the
// coded data (a file cut short); -1 when the data was whole. A file that
// lacks only its end-of-image marker is whole. Call after the last row.
int64_t RowsBeforeDataEnd(const JpegErrorState& state, const jpeg_decompress_struct& info);

// Points a fresh libjpeg object at state: our error manager and client data.
void AttachErrorState(j_common_ptr cinfo, JpegErrorState& state);

// Base of the two owners below: guarded calls on one libjpeg object.
class JpegObject {
 public:
  JpegObject(const JpegObject&) = delete;
  JpegObject& operator=(const JpegObject&) = delete;

  // Runs fn, which must only call libjpeg and touch plain data, so that an
  // error exit may skip its frame.
  const JpegErrorState& Error() const { return FError; }

  template <typename Fn>
  void Call(Fn&& fn) {
    using Closure = std::remove_reference_t<Fn>;
    static_assert(std::is_trivially_destructible_v<Closure>,
                  "a longjmp may skip this closure: it must own nothing");
    if (!RunGuarded(FError, &Invoke<Closure>, &fn)) RaiseJpegFailure(FError);
  }

 protected:
  JpegObject() = default;
  ~JpegObject() = default;
  JpegErrorState FError;

 private:
  template <typename Closure>
  static void Invoke(void* closure) {
    (*static_cast<Closure*>(closure))();
  }
};

// A decompression object, created on construction, destroyed on every exit.
class JpegDecompressor : public JpegObject {
 public:
  JpegDecompressor();
  ~JpegDecompressor();
  jpeg_decompress_struct Info{};
};

// A compression object, created on construction, destroyed on every exit.
class JpegCompressor : public JpegObject {
 public:
  JpegCompressor();
  ~JpegCompressor();
  jpeg_compress_struct Info{};
};

// Managers over a source and a target, which must outlive the libjpeg
// object; call inside Call() (they allocate from libjpeg's pools).
void InstallJpegSource(j_decompress_ptr cinfo, TSource& source);
void InstallJpegDestination(j_compress_ptr cinfo, TTarget& target);

}  // namespace imaging::detail
