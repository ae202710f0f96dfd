// libtiff over the image layer's sources and targets. Errors and warnings go to the
// handle's own handlers (so loads on several threads never share state);
// the process-wide handlers are silenced once so nothing reaches stderr.
#include "imaging/codecs/tiff/TiffLib.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "imaging/core/ImageData.h"

namespace imaging::tiff {

namespace {

// Reads and writes go through 32-bit counts; larger requests are split.
constexpr tmsize_t MaxTransfer = 1 << 30;

// The source is used when one is set. Otherwise the target is used, as during a write.
int32_t ClientRead(TClientData& c, void* buffer, int32_t count) {
  return c.Source ? c.Source->Read(buffer, count) : c.Target->Read(buffer, count);
}
int64_t ClientTell(const TClientData& c) {
  return c.Source ? c.Source->Tell() : c.Target->Tell();
}
int64_t ClientSeek(TClientData& c, int64_t position) {
  return c.Source ? c.Source->Seek(position, smFromBeginning)
                  : c.Target->Seek(position, smFromBeginning);
}

// Buffered reads copy from Buffer at BufferPos. The count is clamped to between zero and the bytes
// left, so a position past the end, which SeekProc allows, reads 0 bytes. With 100 bytes, position
// 90 and a request of 32, n is 10.
tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* c = static_cast<TClientData*>(h);
  if (c->Buffered) {
    const int64_t n =
        std::clamp<int64_t>(static_cast<int64_t>(c->Buffer.size()) - c->BufferPos, 0, size);
    if (n > 0) std::memcpy(buffer, c->Buffer.data() + c->BufferPos, static_cast<size_t>(n));
    c->BufferPos += n;
    return n;
  }
  // Unbuffered reads go in pieces of at most MaxTransfer because the source takes 32-bit counts.
  // The first empty or failed read ends the loop, and the short total tells libtiff the data
  // ended.
  tmsize_t done = 0;
  while (done < size) {
    const int32_t want = static_cast<int32_t>(std::min(size - done, MaxTransfer));
    const int32_t n = ClientRead(*c, static_cast<uint8_t*>(buffer) + done, want);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* c = static_cast<TClientData*>(h);
  tmsize_t done = 0;
  while (done < size) {
    const int32_t want = static_cast<int32_t>(std::min(size - done, MaxTransfer));
    const int32_t n = c->Target->Write(static_cast<const uint8_t*>(buffer) + done, want);
    if (n <= 0) break;
    done += n;
  }
  // WrittenEnd keeps the furthest position reached, relative to Base. ClientSize therefore still
  // reports the full extent after libtiff seeks back to patch earlier bytes.
  c->WrittenEnd = std::max(c->WrittenEnd, ClientTell(*c) - c->Base);
  // Any short write is reported as a failure with -1.
  return done == size ? size : -1;
}

// With a buffer, positions are counted from its start and may lie past its end. A negative offset
// or result is refused.
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* c = static_cast<TClientData*>(h);
  if (c->Buffered) {
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? c->BufferPos
                                              : static_cast<int64_t>(c->Buffer.size());
    const int64_t target = base + static_cast<int64_t>(offset);
    if (static_cast<int64_t>(offset) < 0 || target < 0) return static_cast<toff_t>(-1);
    c->BufferPos = target;
    return static_cast<toff_t>(target);
  }
  // Unbuffered offsets are relative to Base, and so is the returned position. With Base 1000,
  // SEEK_SET 8 seeks to 1008 and returns 8.
  int64_t target = static_cast<int64_t>(offset);
  if (whence == SEEK_SET)
    target += c->Base;
  else if (whence == SEEK_CUR)
    target += ClientTell(*c);
  else
    target += c->Base + ClientSize(*c);
  // Offsets from a broken file can be anything; refuse what cannot exist.
  if (target < c->Base || static_cast<int64_t>(offset) < 0) return static_cast<toff_t>(-1);
  const int64_t pos = ClientSeek(*c, target);
  return pos < c->Base ? static_cast<toff_t>(-1) : static_cast<toff_t>(pos - c->Base);
}

int CloseProc(thandle_t) {
  return 0;  // the layer closes its own handle
}

toff_t SizeProc(thandle_t h) {
  return static_cast<toff_t>(ClientSize(*static_cast<TClientData*>(h)));
}

// Mapping is offered only for buffered input; returning 0 tells libtiff to read through ReadProc.
int MapProc(thandle_t h, void** base, toff_t* size) {
  auto* c = static_cast<TClientData*>(h);
  if (!c->Buffered) return 0;
  *base = c->Buffer.data();
  *size = static_cast<toff_t>(c->Buffer.size());
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Messages are cut to 1024 bytes and prefixed with the module when there is one. Only the latest
// message is kept, in this handle's own client, for RaiseTiffError.
int ErrorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* c = static_cast<TClientData*>(user);
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  c->LastError = module && *module ? std::string(module) + ": " + text : std::string(text);
  return 1;
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list) {
  return 1;  // warnings are not errors and must not reach the terminal
}

struct TOptionsDeleter {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

// While writing, the size is what was written so far. Unbuffered input reports the source size
// past Base, never below 0.
int64_t ClientSize(const TClientData& client) {
  if (client.Writing) return client.WrittenEnd;
  if (client.Buffered) return static_cast<int64_t>(client.Buffer.size());
  return std::max<int64_t>(0, client.Source->Size() - client.Base);
}

TTiffPtr OpenTiff(TClientData& client, const char* mode) {
  // call_once clears the process-wide handlers a single time, even when several threads open files
  // at once.
  static std::once_flag silenced;
  std::call_once(silenced, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  // Base is the position where the TIFF data starts. All offsets libtiff sees are counted from it.
  client.Base = ClientTell(client);
  client.Writing = mode[0] == 'w';
  client.WrittenEnd = 0;
  client.Buffered = false;
  if (!client.Writing) {
    const int64_t size = ClientSize(client);
    // Inputs up to 256 MiB are read whole. A short read shrinks the buffer to what arrived, so
    // libtiff sees the true size.
    if (size <= MaxBufferedInput) {
      client.Buffer.resize(static_cast<size_t>(size));
      int64_t done = 0;
      while (done < size) {
        const int32_t n =
            client.Source->Read(client.Buffer.data() + done,
                                static_cast<int32_t>(std::min<int64_t>(size - done, MaxTransfer)));
        if (n <= 0) break;
        done += n;
      }
      client.Buffer.resize(static_cast<size_t>(done));
      client.Buffered = true;
      client.BufferPos = 0;
    }
  }
  std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) RaiseImageError("libtiff could not allocate its open options.");
  // No single libtiff buffer may exceed what one of our images may hold.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxImageDataSize);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorHandler, &client);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), WarningHandler, &client);
  // "m": no mapping unless the input is buffered (MapProc hands the buffer).
  const std::string fullMode = std::string(mode) + (client.Buffered ? "" : "m");
  TIFF* tif = TIFFClientOpenExt("TIFF", fullMode.c_str(), &client, ReadProc, WriteProc, SeekProc,
                                CloseProc, SizeProc, MapProc, UnmapProc, options.get());
  // The error carries whatever message libtiff left in this client.
  if (!tif) RaiseTiffError(client, "The TIFF data cannot be opened.");
  return TTiffPtr(tif);
}

void RaiseTiffError(const TClientData& client, const std::string& what) {
  // When libtiff left no message, only the plain description is raised.
  if (client.LastError.empty()) RaiseImageError("%s", {what});
  RaiseLibraryError(what, "libtiff: " + client.LastError);
}

}  // namespace imaging::tiff
