// libjpeg glue of the JPEG codec: guarded calls, the error manager, and the
// source and destination managers over a read's source and a write's
// target, modelled on libjpeg's own
// stdio managers.
#include "imaging/codecs/jpeg/JpegLib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/core/Errors.h"

namespace imaging::detail {

namespace {

JpegErrorState& StateOf(j_common_ptr cinfo) {
  return *static_cast<JpegErrorState*>(cinfo->client_data);
}

// libjpeg's error_exit: keep the message, then jump back to RunGuarded.
void JpegErrorExit(j_common_ptr cinfo) {
  JpegErrorState& state = StateOf(cinfo);
  state.Code = cinfo->err->msg_code;
  (*cinfo->err->format_message)(cinfo, state.Text);
  if (state.Jump == nullptr) std::abort();  // a libjpeg call outside Call()
  std::longjmp(*state.Jump, 1);
}

// Warnings and trace messages are dropped: corrupt data libjpeg can skip
// is not an error for us. Data lacking after the file ended is noted: the
// rows after it are made up.
void JpegOutputMessage(j_common_ptr) {}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  ++cinfo->err->num_warnings;
  JpegErrorState& state = StateOf(cinfo);
  if (cinfo->err->msg_code == JWRN_HIT_MARKER && state.DataEnded) state.DataLacking = true;
}

// Sources and targets are C++ and may throw; these wrappers park the
// exception so that the callback can leave through libjpeg's error exit.
int32_t ReadParked(j_common_ptr cinfo, TSource& source, void* buffer, int32_t count) {
  try {
    return source.Read(buffer, count);
  } catch (...) {
    StateOf(cinfo).Pending = std::current_exception();
    return -1;
  }
}

bool WriteParked(j_common_ptr cinfo, TTarget& target, const void* buffer, int32_t count) {
  try {
    return target.Write(buffer, count) == count;
  } catch (...) {
    StateOf(cinfo).Pending = std::current_exception();
    return false;
  }
}

bool SeekParked(j_common_ptr cinfo, TSource& source, int64_t offset) {
  try {
    source.Seek(offset, smFromCurrent);
    return true;
  } catch (...) {
    StateOf(cinfo).Pending = std::current_exception();
    return false;
  }
}

// ---- source manager --------------------------------------------------------

struct JpegSource {
  jpeg_source_mgr Pub;
  TSource* Source;
  JOCTET* Buffer;
  bool InsertedEoi;  // the buffer holds our end-of-image marker, not file data
};

JpegSource& SourceOf(j_decompress_ptr cinfo) {
  return *reinterpret_cast<JpegSource*>(cinfo->src);
}

void InitSource(j_decompress_ptr cinfo) {
  SourceOf(cinfo).InsertedEoi = false;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  JpegSource& src = SourceOf(cinfo);
  int32_t got =
      ReadParked(reinterpret_cast<j_common_ptr>(cinfo), *src.Source, src.Buffer, JpegBufferSize);
  if (got < 0) ERREXIT(cinfo, JERR_FILE_READ);
  src.InsertedEoi = got == 0;
  JpegErrorState& state = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  if (got == 0 && !state.DataEnded) {
    state.DataEnded = true;
    // Between scans (or past the last) the row count stands at the total.
    if (cinfo->input_iMCU_row < cinfo->total_iMCU_rows) state.DataEndRow = cinfo->input_iMCU_row;
  }
  if (got == 0) {
    // Out of data: hand libjpeg an end-of-image marker, so that a truncated
    // file decodes as far as it goes (libjpeg warns and fills the rest).
    src.Buffer[0] = 0xFF;
    src.Buffer[1] = JPEG_EOI;
    got = 2;
  }
  src.Pub.next_input_byte = src.Buffer;
  src.Pub.bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  JpegSource& src = SourceOf(cinfo);
  while (count > static_cast<long>(src.Pub.bytes_in_buffer)) {
    count -= static_cast<long>(src.Pub.bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src.Pub.next_input_byte += count;
  src.Pub.bytes_in_buffer -= static_cast<size_t>(count);
}

// Leaves the source right after the bytes libjpeg consumed. The marker we
// inserted ourselves is not in the file, so it is not seeked over.
void TermSource(j_decompress_ptr cinfo) {
  JpegSource& src = SourceOf(cinfo);
  if (src.InsertedEoi || src.Pub.bytes_in_buffer == 0) return;
  if (!SeekParked(reinterpret_cast<j_common_ptr>(cinfo), *src.Source,
                  -static_cast<int64_t>(src.Pub.bytes_in_buffer)))
    ERREXIT(cinfo, JERR_FILE_READ);
  src.Pub.bytes_in_buffer = 0;
}

// ---- destination manager ---------------------------------------------------

struct JpegDestination {
  jpeg_destination_mgr Pub;
  TTarget* Target;
  JOCTET* Buffer;
};

JpegDestination& DestinationOf(j_compress_ptr cinfo) {
  return *reinterpret_cast<JpegDestination*>(cinfo->dest);
}

void InitDestination(j_compress_ptr cinfo) {
  JpegDestination& dest = DestinationOf(cinfo);
  dest.Buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, JpegBufferSize));
  dest.Pub.next_output_byte = dest.Buffer;
  dest.Pub.free_in_buffer = JpegBufferSize;
}

// A short write is an error: a JPEG cut short must not count as saved.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  JpegDestination& dest = DestinationOf(cinfo);
  if (!WriteParked(reinterpret_cast<j_common_ptr>(cinfo), *dest.Target, dest.Buffer,
                   JpegBufferSize))
    ERREXIT(cinfo, JERR_FILE_WRITE);
  dest.Pub.next_output_byte = dest.Buffer;
  dest.Pub.free_in_buffer = JpegBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  JpegDestination& dest = DestinationOf(cinfo);
  int32_t count = JpegBufferSize - static_cast<int32_t>(dest.Pub.free_in_buffer);
  if (count > 0 &&
      !WriteParked(reinterpret_cast<j_common_ptr>(cinfo), *dest.Target, dest.Buffer, count))
    ERREXIT(cinfo, JERR_FILE_WRITE);
}

void CreateDecompress(void* info) {
  jpeg_create_decompress(static_cast<j_decompress_ptr>(info));
}

void CreateCompress(void* info) {
  jpeg_create_compress(static_cast<j_compress_ptr>(info));
}

}  // namespace

// The only function with a jump target. Its locals are trivial and it calls
// nothing that owns resources between setjmp and longjmp, which keeps the
// jump well defined in C++.
bool RunGuarded(JpegErrorState& state, void (*fn)(void*), void* arg) {
  std::jmp_buf jump;
  std::jmp_buf* outer = state.Jump;
  if (setjmp(jump) != 0) {
    state.Jump = outer;
    return false;
  }
  state.Jump = &jump;
  fn(arg);
  state.Jump = outer;
  return true;
}

void RaiseJpegFailure(JpegErrorState& state) {
  if (state.Pending) {
    std::exception_ptr pending = state.Pending;
    state.Pending = nullptr;
    std::rethrow_exception(pending);
  }
  RaiseLibraryError("The JPEG data cannot be decoded", "libjpeg: " + std::string(state.Text));
}

int64_t RowsBeforeDataEnd(const JpegErrorState& state, const jpeg_decompress_struct& info) {
  if (state.DataEndRow < 0) return -1;
  // Ended in the last iMCU row: whole unless the decoder lacked bits there.
  if (state.DataEndRow + 1 >= int64_t{info.total_iMCU_rows} && !state.DataLacking) return -1;
  const int64_t rowsPerIMcuRow = int64_t{info.max_v_samp_factor} * DCTSIZE;
  return std::min<int64_t>(state.DataEndRow * rowsPerIMcuRow, info.image_height);
}

void AttachErrorState(j_common_ptr cinfo, JpegErrorState& state) {
  cinfo->err = jpeg_std_error(&state.Manager);
  state.Manager.error_exit = JpegErrorExit;
  state.Manager.output_message = JpegOutputMessage;
  state.Manager.emit_message = JpegEmitMessage;
  cinfo->client_data = &state;
}

JpegDecompressor::JpegDecompressor() {
  AttachErrorState(reinterpret_cast<j_common_ptr>(&Info), FError);
  // The destructor does not run when the constructor fails.
  if (!RunGuarded(FError, &CreateDecompress, &Info)) {
    jpeg_destroy_decompress(&Info);
    RaiseJpegFailure(FError);
  }
}

JpegDecompressor::~JpegDecompressor() {
  jpeg_destroy_decompress(&Info);
}

JpegCompressor::JpegCompressor() {
  AttachErrorState(reinterpret_cast<j_common_ptr>(&Info), FError);
  if (!RunGuarded(FError, &CreateCompress, &Info)) {
    jpeg_destroy_compress(&Info);
    RaiseJpegFailure(FError);
  }
}

JpegCompressor::~JpegCompressor() {
  jpeg_destroy_compress(&Info);
}

void InstallJpegSource(j_decompress_ptr cinfo, TSource& source) {
  auto common = reinterpret_cast<j_common_ptr>(cinfo);
  auto* src = static_cast<JpegSource*>(
      (*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(JpegSource)));
  std::memset(src, 0, sizeof(JpegSource));
  src->Buffer =
      static_cast<JOCTET*>((*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, JpegBufferSize));
  src->Source = &source;
  src->Pub.init_source = InitSource;
  src->Pub.fill_input_buffer = FillInputBuffer;
  src->Pub.skip_input_data = SkipInputData;
  src->Pub.resync_to_restart = jpeg_resync_to_restart;
  src->Pub.term_source = TermSource;
  cinfo->src = &src->Pub;
}

void InstallJpegDestination(j_compress_ptr cinfo, TTarget& target) {
  auto* dest = static_cast<JpegDestination*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegDestination)));
  std::memset(dest, 0, sizeof(JpegDestination));
  dest->Target = &target;
  dest->Pub.init_destination = InitDestination;
  dest->Pub.empty_output_buffer = EmptyOutputBuffer;
  dest->Pub.term_destination = TermDestination;
  cinfo->dest = &dest->Pub;
}

}  // namespace imaging::detail
