// An image XObject's data into an image: the filters (qpdf decodes the
// general ones; DCT, CCITT, JBIG2 and JPEG 2000 go to their own decoders),
// then the samples through the colour space and the decode array.
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/codecs/InputBounds.h"
#include "imaging/codecs/pdf/PdfPages.h"
#include "imaging/core/Errors.h"
#include "imaging/pdf/PdfBasics.h"

namespace imaging::pdf {

namespace {

// A 1-bit coding can spend a single bit on a blank row, so the bytes bound
// only the rows; rows of a scanned page stay below 8192 pixels (A3 at 600
// dpi is 7016), so 8 rows of 8192 pixels a byte is the best a real scan
// reaches. JBIG2 and JPEG 2000 code arithmetically and are held to it too.
constexpr double BilevelMaxPixelsPerByte = 8 * 8192;

enum class TSpace { Gray, Rgb, Cmyk, Indexed, Tint };

struct TColorSpace {
  TSpace Space = TSpace::Gray;
  int32_t Components = 1;
  TSpace Base = TSpace::Gray;  // Indexed: the space of the palette
  std::vector<uint8_t> Lookup;
  int32_t HighValue = 0;
};

std::string Name(QPDFObjectHandle o) {
  return o.isName() ? o.getName() : std::string();
}

TSpace DeviceSpace(const std::string& name, int32_t& components) {
  if (name == SpaceRgb || name == "/RGB" || name == "/CalRGB") {
    components = 3;
    return TSpace::Rgb;
  }
  if (name == SpaceCmyk || name == "/CMYK") {
    components = 4;
    return TSpace::Cmyk;
  }
  if (name == SpaceGray || name == "/G" || name == "/CalGray") {
    components = 1;
    return TSpace::Gray;
  }
  RaiseImageError("Colour space %s is not supported.", {name});
}

TColorSpace ReadColorSpace(QPDFObjectHandle cs, int32_t depth = 0) {
  TColorSpace result;
  if (cs.isName()) {
    result.Space = DeviceSpace(cs.getName(), result.Components);
    return result;
  }
  if (!cs.isArray() || cs.getArrayNItems() < 1 || depth > 2)
    RaiseImageError("The image's colour space is malformed.");
  const std::string family = Name(cs.getArrayItem(0));
  if (family == "/CalRGB" || family == "/CalGray") {
    result.Space = DeviceSpace(family, result.Components);
  } else if (family == "/ICCBased") {
    QPDFObjectHandle icc = cs.getArrayItem(1);
    QPDFObjectHandle n = icc.isStream() ? icc.getDict().getKey("/N") : QPDFObjectHandle();
    const int64_t count = n.isInteger() ? n.getIntValue() : 0;
    if (count != 1 && count != 3 && count != 4)
      RaiseImageError("ICC colour space with %d components is not supported.", {count});
    result.Components = static_cast<int32_t>(count);
    result.Space = count == 1 ? TSpace::Gray : count == 3 ? TSpace::Rgb : TSpace::Cmyk;
  } else if (family == "/Separation" || (family == "/DeviceN" && cs.getArrayItem(1).isArray() &&
                                         cs.getArrayItem(1).getArrayNItems() == 1)) {
    // One colourant: its tint is ink, so 1 is dark.
    result.Space = TSpace::Tint;
  } else if (family == SpaceIndexed || family == "/I") {
    const TColorSpace base = ReadColorSpace(cs.getArrayItem(1), depth + 1);
    if (base.Space == TSpace::Indexed || base.Space == TSpace::Tint)
      RaiseImageError("Indexed colours over this base space are not supported.");
    result.Space = TSpace::Indexed;
    result.Base = base.Space;
    QPDFObjectHandle hival = cs.getArrayItem(2);
    result.HighValue =
        hival.isInteger() ? static_cast<int32_t>(std::clamp<long long>(hival.getIntValue(), 0, 255))
                          : 0;
    QPDFObjectHandle lookup = cs.getArrayItem(3);
    std::string bytes;
    if (lookup.isString()) bytes = lookup.getStringValue();
    if (lookup.isStream()) {
      // The table has at most 256 entries of 4 components.
      const std::shared_ptr<Buffer> data = lookup.getStreamData(qpdf_dl_generalized);
      bytes.assign(reinterpret_cast<const char*>(data->getBuffer()),
                   std::min<size_t>(data->getSize(), 1024));
    }
    result.Lookup.assign(bytes.begin(), bytes.end());
    result.Lookup.resize(size_t(result.HighValue + 1) * base.Components, 0);
    result.Components = 1;
    result.Base = base.Space;
    if (base.Space == TSpace::Gray) result.Lookup.resize(size_t(result.HighValue + 1));
  } else {
    RaiseImageError("Colour space %s is not supported.", {family});
  }
  return result;
}

// Keeps up to Limit bytes of a decoded stream; the rest is counted only.
class TCappedSink : public Pipeline {
 public:
  explicit TCappedSink(size_t limit) : Pipeline("image", nullptr), FLimit(limit) {}
  void write(unsigned char const* data, size_t len) override {
    const size_t take = std::min(len, FLimit - std::min(FLimit, FData.size()));
    FData.insert(FData.end(), data, data + take);
  }
  void finish() override {}
  std::vector<uint8_t> FData;

 private:
  size_t FLimit;
};

// The filters qpdf undoes for an image: the general ones and RunLength
// (ImageMagick's default for some pages), which qpdf counts as specialised.
// The lossy ones (DCT) are our codecs' work.
constexpr qpdf_stream_decode_level_e LosslessFilters = qpdf_dl_specialized;

// Counts a stream's bytes without keeping them.
class TCountingSink : public Pipeline {
 public:
  TCountingSink() : Pipeline("count", nullptr) {}
  void write(unsigned char const*, size_t len) override { FSize += len; }
  void finish() override {}
  size_t FSize = 0;
};

// The stream's bytes as stored, read once into place (qpdf's own accessor
// copies them twice more).
std::vector<uint8_t> RawData(QPDFObjectHandle stream) {
  TCappedSink sink(SIZE_MAX);
  QPDFObjectHandle length = stream.getDict().getKey("/Length");
  // The length is the file's word: trusted for a reservation of a size
  // scans have, no more.
  if (length.isInteger() && length.getIntValue() > 0)
    sink.FData.reserve(static_cast<size_t>(std::min<long long>(length.getIntValue(), 1 << 26)));
  bool filtered = false;
  if (!stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_none, true))
    RaiseImageError("The image's data cannot be read.");
  return std::move(sink.FData);
}

bool IsSpecialised(const std::string& filter) {
  return filter == FilterDct || filter == FilterDctShort || filter == FilterJpx ||
         filter == FilterCcitt || filter == FilterCcittShort || filter == FilterJbig2;
}

// Decode array: the low and high value each component's samples map to.
std::vector<double> DecodeArray(QPDFObjectHandle dict, int32_t components, double maxSample,
                                bool indexed) {
  std::vector<double> decode;
  for (int32_t c = 0; c < components; ++c) {
    decode.push_back(0);
    decode.push_back(indexed ? maxSample : 1);
  }
  QPDFObjectHandle d = dict.getKey("/Decode");
  if (d.isArray() && d.getArrayNItems() >= 2 * components)
    for (int32_t i = 0; i < 2 * components; ++i)
      if (d.getArrayItem(i).isNumber()) decode[i] = d.getArrayItem(i).getNumericValue();
  return decode;
}

uint32_t Sample(const uint8_t* row, int64_t index, int32_t bpc) {
  switch (bpc) {
    case 1:
      return (row[index >> 3] >> (7 - (index & 7))) & 1;
    case 2:
      return (row[index >> 2] >> (6 - 2 * (index & 3))) & 3;
    case 4:
      return (row[index >> 1] >> (4 - 4 * (index & 1))) & 15;
    case 8:
      return row[index];
    default:
      return row[2 * index];  // 16 bits: the high byte
  }
}

uint8_t ToByte(double v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

void NewImage(int32_t width, int32_t height, TImageFormat format, TImageData& out) {
  if (!NewImageData(width, height, format, out))
    RaiseImageError("Cannot create an image of %d x %d pixels.", {int64_t{width}, int64_t{height}});
}

// CMYK ink amounts (0..1) as the RGB a naive conversion gives.
void CmykToBgr(double c, double m, double y, double k, uint8_t* bgr) {
  bgr[2] = ToByte((1 - c) * (1 - k));
  bgr[1] = ToByte((1 - m) * (1 - k));
  bgr[0] = ToByte((1 - y) * (1 - k));
}

// Packed samples (rows padded to whole bytes) into an image.
void MapSamples(const uint8_t* data, size_t size, int32_t width, int32_t height, int32_t bpc,
                const TColorSpace& cs, const std::vector<double>& decode, TImageData& out) {
  const int32_t comps = cs.Components;
  const int64_t rowBytes = (int64_t{width} * comps * bpc + 7) / 8;
  if (static_cast<int64_t>(size) < rowBytes * height)
    RaiseImageError("Image data of %d bytes is shorter than its %d x %d pixels need.",
                    {static_cast<int64_t>(size), int64_t{width}, int64_t{height}});
  const double maxSample = bpc == 16 ? 255 : double((1u << bpc) - 1);
  // value of component c for sample s, 0..1 (the index itself when indexed)
  auto value = [&](int32_t c, uint32_t s) {
    return decode[2 * c] + s * (decode[2 * c + 1] - decode[2 * c]) / maxSample;
  };
  // Samples are at most 8 bits here (16-bit ones come as their high byte):
  // each component's values for every sample, once, rather than per pixel.
  const uint32_t sampleCount = static_cast<uint32_t>(maxSample) + 1;
  std::vector<double> values(size_t(comps) * sampleCount);
  for (int32_t c = 0; c < comps; ++c)
    for (uint32_t v = 0; v < sampleCount; ++v) values[size_t(c) * sampleCount + v] = value(c, v);
  const auto table = [&](int32_t c) { return values.data() + size_t(c) * sampleCount; };
  if (cs.Space == TSpace::Indexed) {
    NewImage(width, height, fmtIndex8, out);
    for (int32_t i = 0; i <= cs.HighValue; ++i) {
      const uint8_t* e = cs.Lookup.data() + size_t(i) * (cs.Base == TSpace::Gray  ? 1
                                                         : cs.Base == TSpace::Rgb ? 3
                                                                                  : 4);
      TColor32Rec& p = out.Palette()[i];
      p.A = 255;
      if (cs.Base == TSpace::Gray) {
        p.R = p.G = p.B = e[0];
      } else if (cs.Base == TSpace::Rgb) {
        p.R = e[0], p.G = e[1], p.B = e[2];
      } else {
        uint8_t bgr[3];
        CmykToBgr(e[0] / 255.0, e[1] / 255.0, e[2] / 255.0, e[3] / 255.0, bgr);
        p.B = bgr[0], p.G = bgr[1], p.R = bgr[2];
      }
    }
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = data + y * rowBytes;
      uint8_t* dst = out.Bits() + int64_t{y} * width;
      for (int32_t x = 0; x < width; ++x) {
        const long index = std::lround(table(0)[Sample(row, x, bpc)]);
        dst[x] = static_cast<uint8_t>(std::clamp<long>(index, 0, cs.HighValue));
      }
    }
    return;
  }
  const bool ink = cs.Space == TSpace::Tint;
  if (comps == 1 && bpc == 1) {
    // 1 is white in fmtBinary as in DeviceGray; ink and a reversed decode
    // each turn that round.
    NewImage(width, height, fmtBinary, out);
    const bool invert = (decode[0] > decode[1]) != ink;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = data + y * rowBytes;
      uint8_t* dst = out.Bits() + y * rowBytes;
      for (int64_t i = 0; i < rowBytes; ++i) dst[i] = invert ? uint8_t(~row[i]) : row[i];
    }
    return;
  }
  NewImage(width, height, comps == 1 ? fmtGray8 : fmtR8G8B8, out);
  // Grey and RGB components map straight to bytes.
  std::vector<uint8_t> bytes(size_t(comps) * sampleCount);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = ToByte(ink ? 1 - values[k] : values[k]);
  const uint8_t* b0 = bytes.data();
  const uint8_t* b1 = comps >= 3 ? b0 + sampleCount : b0;
  const uint8_t* b2 = comps >= 3 ? b1 + sampleCount : b0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = data + y * rowBytes;
    uint8_t* dst = out.Bits() + int64_t{y} * width * (comps == 1 ? 1 : 3);
    if (comps == 1) {
      for (int32_t x = 0; x < width; ++x) dst[x] = b0[Sample(row, x, bpc)];
    } else if (comps == 3) {
      for (int32_t x = 0; x < width; ++x) {
        const int64_t i = int64_t{x} * 3;
        dst[3 * x + 2] = b0[Sample(row, i, bpc)];
        dst[3 * x + 1] = b1[Sample(row, i + 1, bpc)];
        dst[3 * x + 0] = b2[Sample(row, i + 2, bpc)];
      }
    } else {
      for (int32_t x = 0; x < width; ++x) {
        const int64_t i = int64_t{x} * comps;
        CmykToBgr(table(0)[Sample(row, i, bpc)], table(1)[Sample(row, i + 1, bpc)],
                  table(2)[Sample(row, i + 2, bpc)], table(3)[Sample(row, i + 3, bpc)],
                  dst + 3 * x);
      }
    }
  }
}

// A decoded bilevel image (fmtBinary, 1 white) under the dictionary's
// decode array: [1 0] swaps the colours.
void ApplyBilevelDecode(QPDFObjectHandle dict, TImageData& image) {
  const std::vector<double> decode = DecodeArray(dict, 1, 1, false);
  if (decode[0] <= decode[1]) return;
  for (int64_t i = 0; i < image.Size; ++i) image.Bits()[i] = uint8_t(~image.Bits()[i]);
}

}  // namespace

void DecodeImage(QPDFObjectHandle image, TImageData& out, std::string& coding,
                 const TOutsideLock& outsideLock) {
  QPDFObjectHandle dict = image.getDict();
  QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
  if (!w.isInteger() || !h.isInteger() || w.getIntValue() < 1 || h.getIntValue() < 1 ||
      w.getIntValue() > INT32_MAX || h.getIntValue() > INT32_MAX)
    RaiseImageError("The image's width or height is missing or out of range.");
  const int32_t width = static_cast<int32_t>(w.getIntValue());
  const int32_t height = static_cast<int32_t>(h.getIntValue());
  const bool mask = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();

  std::vector<std::string> filters;
  QPDFObjectHandle f = dict.getKey("/Filter");
  if (f.isName()) filters.push_back(f.getName());
  if (f.isArray())
    for (int i = 0; i < f.getArrayNItems(); ++i) filters.push_back(Name(f.getArrayItem(i)));
  QPDFObjectHandle allParms = dict.getKey("/DecodeParms");
  QPDFObjectHandle parms = allParms;
  if (parms.isArray())
    parms = parms.getArrayNItems() > 0 ? parms.getArrayItem(parms.getArrayNItems() - 1)
                                       : QPDFObjectHandle::newNull();
  const std::string last = filters.empty() ? std::string() : filters.back();
  coding = last.empty() ? "none" : last.substr(1);
  if (coding.size() > 6 && coding.compare(coding.size() - 6, 6, "Decode") == 0)
    coding.erase(coding.size() - 6);
  if (coding == "DCT" || coding == "CCF") coding = coding == "CCF" ? "CCITTFax" : "DCT";

  if (IsSpecialised(last)) {
    std::vector<uint8_t> raw = RawData(image);
    if (filters.size() > 1) {
      // General filters before the last one (Flate over DCT, say) are undone
      // by qpdf on a copy that names only them.
      QPDFObjectHandle prefix = QPDFObjectHandle::newArray();
      QPDFObjectHandle prefixParms = QPDFObjectHandle::newArray();
      for (size_t i = 0; i + 1 < filters.size(); ++i) {
        if (IsSpecialised(filters[i]))
          RaiseImageError("The filter chain ending in %s is not supported.", {last});
        prefix.appendItem(QPDFObjectHandle::newName(filters[i].empty() ? "/None" : filters[i]));
        prefixParms.appendItem(allParms.isArray() && int(i) < allParms.getArrayNItems()
                                   ? allParms.getArrayItem(int(i))
                                   : QPDFObjectHandle::newNull());
      }
      QPDFObjectHandle copy = QPDFObjectHandle::newStream(image.getOwningQPDF());
      copy.replaceStreamData(std::string(raw.begin(), raw.end()), prefix, prefixParms);
      TCappedSink sink(static_cast<size_t>(std::min<int64_t>(
          MaxImageDataSize, static_cast<int64_t>(raw.size()) * DeflateMaxBytesPerByte)));
      if (!copy.pipeStreamData(&sink, 0, LosslessFilters, true))
        RaiseImageError("The filters before %s cannot be undone.", {last});
      raw = std::move(sink.FData);
    }
    const int64_t rawBytes = static_cast<int64_t>(raw.size());
    if (coding == "CCITTFax" || coding == "JBIG2") {
      RequireDataForImage(width, height, int64_t{width} * height, rawBytes, BilevelMaxPixelsPerByte,
                          coding);
      if (coding == "JBIG2")
        DecodeJbig2(raw, parms, width, height, out);
      else
        DecodeCcitt(raw, parms, width, height, out);
      ApplyBilevelDecode(dict, out);
      return;
    }
    TImageData decoded;
    if (coding == "JPX") {
      RequireDataForImage(width, height, int64_t{width} * height, rawBytes, BilevelMaxPixelsPerByte,
                          "JPEG 2000");
      DecodeJpx(raw, width, height, decoded);
    } else if (outsideLock) {
      outsideLock([&] { DecodeDct(raw, decoded); });
    } else {
      DecodeDct(raw, decoded);
    }
    if (decoded.Width != width || decoded.Height != height)
      RaiseImageError("The %s data holds %d x %d pixels, the image says %d x %d.",
                      {coding, int64_t{decoded.Width}, int64_t{decoded.Height}, int64_t{width},
                       int64_t{height}});
    // Grey or RGB samples stand as decoded unless the decode array reverses
    // them; CMYK (4 bytes a pixel as libjpeg gives them) goes through it.
    const int32_t comps = decoded.Format == fmtGray8 ? 1 : decoded.Format == fmtR8G8B8 ? 3 : 4;
    TColorSpace cs;
    cs.Components = comps;
    cs.Space = comps == 1 ? TSpace::Gray : comps == 3 ? TSpace::Rgb : TSpace::Cmyk;
    const std::vector<double> decode = DecodeArray(dict, comps, 255, false);
    if (comps == 3 || (comps == 1 && decode[0] <= decode[1])) {
      out = std::move(decoded);
      return;
    }
    MapSamples(decoded.Bits(), static_cast<size_t>(decoded.Size), width, height, 8, cs, decode,
               out);
    return;
  }

  const int32_t bpc =
      mask ? 1
           : static_cast<int32_t>(dict.getKey("/BitsPerComponent").isInteger()
                                      ? dict.getKey("/BitsPerComponent").getIntValue()
                                      : 0);
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
    RaiseImageError("%d bits per component are not supported.", {int64_t{bpc}});
  const TColorSpace cs = mask ? TColorSpace{} : ReadColorSpace(dict.getKey("/ColorSpace"));
  const int64_t rowBytes = (int64_t{width} * cs.Components * bpc + 7) / 8;
  const int64_t decodedBytes = rowBytes * height;
  if (!filters.empty()) {
    TCountingSink raw;
    bool filtered = false;
    if (!image.pipeStreamData(&raw, &filtered, 0, qpdf_dl_none, true))
      RaiseImageError("The image's data cannot be read.");
    RequireDataForImage(width, height, decodedBytes, static_cast<int64_t>(raw.FSize),
                        DeflateMaxBytesPerByte, coding);
  }
  if (decodedBytes > MaxImageDataSize)
    RaiseImageError("Image data of %d bytes is too large.", {decodedBytes});
  TCappedSink sink(static_cast<size_t>(decodedBytes));
  // Filtered data was bounded by its stored size above.
  if (!filters.empty()) sink.FData.reserve(static_cast<size_t>(decodedBytes));
  if (!image.pipeStreamData(&sink, 0, LosslessFilters, true))
    RaiseImageError("The image's %s data cannot be decoded.", {coding});
  const double maxSample = bpc == 16 ? 255 : double((1u << bpc) - 1);
  MapSamples(sink.FData.data(), sink.FData.size(), width, height, bpc, cs,
             DecodeArray(dict, cs.Components, maxSample, cs.Space == TSpace::Indexed), out);
}

}  // namespace imaging::pdf
