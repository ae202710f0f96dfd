// The sources a read is given: a buffered file and a block of memory.
#include <cstring>

#include "imaging/io/IO.h"
#include "imaging/io/Positions.h"

namespace imaging {

int32_t TSource::Peek(void* buffer, int32_t count) {
  const int64_t position = Tell();
  const int32_t got = Read(buffer, count);
  Seek(position, smFromBeginning);
  return got;
}

const std::string& TSource::FileName() const {
  static const std::string none;
  return none;
}

TFileSource::TFileSource(const std::string& fileName)
    : FFile(fileName, omReadOnly), FBuffered(FFile) {}

// A source only reads, so the view has nothing to write back.
TFileSource::~TFileSource() = default;

int32_t TFileSource::Read(void* buffer, int32_t count) {
  return FBuffered.Read(buffer, count);
}
int64_t TFileSource::Seek(int64_t offset, TSeekMode mode) {
  return FBuffered.Seek(offset, mode);
}
int64_t TFileSource::Tell() const {
  return FBuffered.Position();
}
int64_t TFileSource::Size() const {
  return FBuffered.Size();
}

int32_t TMemorySource::Read(void* buffer, int32_t count) {
  count = detail::CountWithin(FPosition, FSize, count);
  if (count > 0) std::memcpy(buffer, FData + FPosition, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int64_t TMemorySource::Seek(int64_t offset, TSeekMode mode) {
  return detail::SeekWithin(FPosition, FSize, offset, mode);
}

}  // namespace imaging
