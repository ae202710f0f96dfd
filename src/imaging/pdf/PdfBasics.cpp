// qpdf set up for the reader and the writer alike.
#include "imaging/pdf/PdfBasics.h"

#include <qpdf/QPDF.hh>

namespace imaging::pdf {

void OpenPdf(QPDF& pdf, const std::string& description, const char* data, size_t size) {
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile(description.c_str(), data, size);
}

void NewPdf(QPDF& pdf) {
  pdf.setSuppressWarnings(true);
  pdf.emptyPDF();
}

}  // namespace imaging::pdf
