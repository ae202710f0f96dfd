// qpdf reading through one of our sources, so a kept document costs the
// objects qpdf has parsed, not the whole file.
#include "imaging/pdf/PdfDocument.h"

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace imaging::pdf {

namespace {

class TSourceInput final : public InputSource {
 public:
  TSourceInput(TSource& source, std::string name) : FSource(source), FName(std::move(name)) {}

  // As qpdf's file input does: the offset of the next line end, and the
  // position past every \r and \n that follow it.
  qpdf_offset_t findAndSkipNextEOL() override {
    char buf[4096];
    for (;;) {
      const qpdf_offset_t start = tell();
      const size_t len = read(buf, sizeof buf);
      if (len == 0) return tell();
      const char* cr = static_cast<const char*>(std::memchr(buf, '\r', len));
      const char* lf = static_cast<const char*>(std::memchr(buf, '\n', len));
      const char* eol = cr && lf ? std::min(cr, lf) : cr ? cr : lf;
      if (!eol) continue;
      const qpdf_offset_t result = start + (eol - buf);
      seek(result + 1, SEEK_SET);
      char ch;
      while (read(&ch, 1) == 1) {
        if (ch != '\r' && ch != '\n') {
          unreadCh(ch);
          break;
        }
      }
      return result;
    }
  }
  std::string const& getName() const override { return FName; }
  qpdf_offset_t tell() override { return FSource.Tell(); }
  void seek(qpdf_offset_t offset, int whence) override {
    const TSeekMode mode = whence == SEEK_SET   ? smFromBeginning
                           : whence == SEEK_CUR ? smFromCurrent
                                                : smFromEnd;
    FSource.Seek(offset, mode);
  }
  void rewind() override { seek(0, SEEK_SET); }
  size_t read(char* into, size_t length) override {
    last_offset = tell();
    size_t done = 0;
    while (done < length) {
      const int32_t chunk = static_cast<int32_t>(std::min<size_t>(length - done, INT_MAX));
      const int32_t got = FSource.Read(into + done, chunk);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }
  void unreadCh(char) override { seek(-1, SEEK_CUR); }

 private:
  TSource& FSource;
  std::string FName;
};

}  // namespace

TPdfDocument::TPdfDocument(std::unique_ptr<TSource> source, const std::string& description)
    : FSource(std::move(source)), FPdf(std::make_unique<QPDF>()) {
  FPdf->setSuppressWarnings(true);
  FPdf->processInputSource(std::make_shared<TSourceInput>(*FSource, description));
}

TPdfDocument::~TPdfDocument() = default;

}  // namespace imaging::pdf
