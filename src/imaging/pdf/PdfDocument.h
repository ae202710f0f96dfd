// A PDF parsed once and kept open over its source while its file is worked
// on: the reader decodes its pages from it and a PDF output copies the pages
// that pass through from the same parsed objects. The file is read where
// qpdf needs it, never held whole in memory.
#pragma once

#include <memory>
#include <string>

#include "imaging/files/PageReader.h"
#include "imaging/io/IO.h"

// By name only, as in PdfBasics.h.
class QPDF;

namespace imaging::pdf {

class TPdfDocument final : public TOpenDocument {
 public:
  // Parses the PDF in source, which it keeps; description names it in qpdf's
  // messages. qpdf's warnings are not printed and its exceptions pass through.
  TPdfDocument(std::unique_ptr<TSource> source, const std::string& description);
  ~TPdfDocument() override;
  // Only with Lock held.
  QPDF& Pdf() { return *FPdf; }

 private:
  std::unique_ptr<TSource> FSource;
  std::unique_ptr<QPDF> FPdf;
};

}  // namespace imaging::pdf
