// Portable-map encoding: PGM and PPM raw or plain (by their options), PAM
// with the tuple type that matches the pixel format, PFM little-endian with
// rows bottom-up as the format stores them.
#include <algorithm>
#include <cstring>
#include <string>

#include "imaging/codecs/pnm/PnmFileFormat.h"
#include "imaging/codecs/pnm/PnmLayout.h"

namespace imaging {

namespace {

// Plain files keep their lines within 70 characters, as readers may expect.
constexpr size_t PlainLineLimit = 70;
// Output is handed to the target in blocks of about this size.
constexpr size_t FlushSize = 65536;

class TPnmOutput {
 public:
  explicit TPnmOutput(TTarget& target) : FTarget(target) {}
  std::string& Text() { return FOut; }
  void Put(const void* data, size_t count) {
    FOut.append(static_cast<const char*>(data), count);
    if (FOut.size() >= FlushSize) Flush();
  }
  void Flush() {
    if (FOut.empty()) return;
    const int32_t n = static_cast<int32_t>(FOut.size());
    if (FTarget.Write(FOut.data(), n) != n)
      RaiseImageError("Cannot write %d bytes of image data.", {int64_t{n}});
    // The buffer is cut to int32_t because that is what Write takes; a short write raises, and the
    // bytes stay in FOut.
    FOut.clear();
  }

 private:
  TTarget& FTarget;
  std::string FOut;
};

// Depth 1 to 4 maps to the names in order, so depth 2 gives GRAYSCALE_ALPHA; the index is depth -
// 1, so depth must lie in 1 to 4.
const char* TupleType(int32_t depth) {
  static const char* const names[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
  return names[depth - 1];
}

void WriteFloats(TPnmOutput& out, const TImageData& image) {
  // Every format other than fmtR32F is written as three floats a pixel.
  const bool colour = image.Format != fmtR32F;
  const bool swapped = image.Format == fmtB32G32R32F;  // already red first
  // PFM writes "PF" for colour and "Pf" for grey; the negative scale -1.0 marks the samples as
  // little-endian.
  out.Text() += (colour ? "PF\n" : "Pf\n") + std::to_string(image.Width) + " " +
                std::to_string(image.Height) + "\n-1.0\n";
  const int32_t depth = colour ? 3 : 1;
  const int64_t rowFloats = static_cast<int64_t>(image.Width) * depth;
  std::vector<float> row(static_cast<size_t>(rowFloats));
  // PFM stores the bottom row first, so y runs from Height - 1 down to 0; a 4 x 2 grey image
  // writes source row 1 and then row 0.
  for (int64_t y = image.Height - 1; y >= 0; --y) {
    std::memcpy(row.data(), image.Bits() + y * rowFloats * 4, static_cast<size_t>(rowFloats * 4));
    // Swaps the first and third float of each pixel to put red first, so B, G, R becomes R, G, B.
    if (colour && !swapped)
      for (int64_t x = 0; x < rowFloats; x += 3) std::swap(row[x], row[x + 2]);
    out.Put(row.data(), row.size() * 4);
  }
}

// PAM's BLACKANDWHITE: one byte per pixel, 1 for white.
void WriteBlackAndWhite(TPnmOutput& out, const TImageData& image) {
  out.Text() += "P7\nWIDTH " + std::to_string(image.Width) + "\nHEIGHT " +
                std::to_string(image.Height) +
                "\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n";
  // Source rows pack eight pixels a byte, rounded up, so a width of 10 takes 2 bytes a row.
  const int64_t rowBytes = (static_cast<int64_t>(image.Width) + 7) / 8;
  std::string row(static_cast<size_t>(image.Width), '\0');
  for (int64_t y = 0; y < image.Height; ++y) {
    const uint8_t* bits = image.Bits() + y * rowBytes;
    // The most significant bit comes first: x = 9 reads byte 1 (9 >> 3) at bit 6 (7 - 9 & 7).
    for (int64_t x = 0; x < image.Width; ++x) row[x] = (bits[x >> 3] >> (7 - (x & 7))) & 1;
    out.Put(row.data(), row.size());
  }
}

}  // namespace

bool TPortableMapFileFormat::WriteImages(TTarget& target, const TWriteList& images,
                                         const TWriteOptions& options, const TMetadata&) {
  const TImageData& image = *images.front();

  // Headers are added through Text without a flush; Put flushes once the buffer reaches FlushSize,
  // and the final Flush sends the rest.
  TPnmOutput out(target);
  // Float and black-and-white images are written before the sample layout is looked up, so
  // LayoutOf is never asked about them.
  if (FKind == TPnmKind::Float) {
    WriteFloats(out, image);
    out.Flush();
    return true;
  }
  if (image.Format == fmtBinary) {
    WriteBlackAndWhite(out, image);
    out.Flush();
    return true;
  }
  const pnm::TSampleLayout* layout = pnm::LayoutOf(image.Format);
  if (!layout) return false;
  const int32_t depth = layout->Depth;
  const bool wide = layout->SampleBytes == 2;
  const int32_t binaryOption = FKind == TPnmKind::Graymap  ? PgmSaveBinaryOption
                               : FKind == TPnmKind::Pixmap ? PpmSaveBinaryOption
                                                           : -1;
  // Any value other than OptionFalse, including FSaveBinary used as the default, selects the raw
  // form.
  const bool raw =
      options.Get(binaryOption, FSaveBinary) != OptionFalse || FKind == TPnmKind::Arbitrary;
  const std::string size = std::to_string(image.Width) + " " + std::to_string(image.Height);
  const char* maxVal = wide ? "65535" : "255";
  if (FKind == TPnmKind::Arbitrary)
    out.Text() += "P7\nWIDTH " + std::to_string(image.Width) + "\nHEIGHT " +
                  std::to_string(image.Height) + "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " +
                  maxVal + "\nTUPLTYPE " + TupleType(depth) + "\nENDHDR\n";
  else
    out.Text() +=
        std::string(FKind == TPnmKind::Graymap ? (raw ? "P5" : "P2") : (raw ? "P6" : "P3")) + "\n" +
        size + "\n" + maxVal + "\n";

  const int64_t pixelBytes = static_cast<int64_t>(depth) * layout->SampleBytes;
  std::string line;
  std::string rawRow;
  for (int64_t y = 0; y < image.Height; ++y) {
    // Source rows are taken as tightly packed, Width x pixelBytes apart.
    const uint8_t* row = image.Bits() + y * image.Width * pixelBytes;
    rawRow.clear();
    for (int64_t x = 0; x < image.Width; ++x)
      for (int32_t c = 0; c < depth; ++c) {
        // Order[c] gives the memory position of the file's channel c.
        const uint8_t* p = row + x * pixelBytes + layout->Order[c] * layout->SampleBytes;
        uint32_t v = *p;
        if (wide) {
          uint16_t v16;
          // memcpy reads the 16-bit sample without an alignment need; in raw form the high byte
          // goes first, so 0x1234 becomes 0x12 0x34.
          std::memcpy(&v16, p, 2);
          v = v16;
        }
        if (raw) {
          if (wide) rawRow.push_back(static_cast<char>(v >> 8));
          rawRow.push_back(static_cast<char>(v & 0xFF));
          continue;
        }
        const std::string text = std::to_string(v);
        // A value that would push the line past 70 characters starts a new line; the line carries
        // across pixels and ends at each image row.
        if (!line.empty() && line.size() + 1 + text.size() > PlainLineLimit) {
          line.push_back('\n');
          out.Put(line.data(), line.size());
          line.clear();
        }
        if (!line.empty()) line.push_back(' ');
        line += text;
      }
    if (raw) {
      out.Put(rawRow.data(), rawRow.size());
    } else {
      line.push_back('\n');
      out.Put(line.data(), line.size());
      line.clear();
    }
  }
  out.Flush();
  return true;
}

}  // namespace imaging
