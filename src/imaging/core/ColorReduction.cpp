// Colour reduction by box cutting.
//
// Every masked colour is counted in a 32768-bucket hash table. Building puts
// all counted colours into one box and keeps cutting the box with the widest
// weighted range (alpha 1024, red 612, green 1202, blue 234: green matters
// most to the eye, alpha is kept apart at all costs) at the midpoint of that
// range, until there are enough boxes or every box holds one colour. Each box
// contributes the pixel-weighted mean of its colours; boxes are sorted by
// pixel count so that mapping, which takes the first box holding a colour,
// finds the frequent colours first.
#include "imaging/core/ColorReduction.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "imaging/core/PerThread.h"
#include "imaging/core/PixelAccess.h"

namespace imaging {
namespace {

constexpr int32_t TableSize = 32768;
constexpr int32_t MaxBoxes = 4096;
constexpr int64_t ChannelWeights[4] = {1024, 612, 1202, 234};  // A, R, G, B

struct TColorEntry {
  TColor32Rec Color;
  uint32_t Count;
  int32_t Next;  // index + 1 of the next entry, 0 ends the list
};

// A box's members are the entries at [Begin, End) of the entry pool: every
// counted colour sits in exactly one box, and a cut partitions the box's
// range in place, so cutting scans memory in order.
struct TColorBox {
  int32_t Min[4];  // channels in the order A, R, G, B
  int32_t Max[4];
  int64_t Total;
  int32_t Begin, End;
  TColor32Rec Color;
};

// The reducer's tables, written only by QuantizeColors and kept between
// calls (counting several runs, mapping after a build). Entries live in one
// pool and link by index; the pool is emptied when a palette is built.
struct TReductionTables {
  int32_t Buckets[TableSize];  // index + 1 of the first entry, 0 = empty
  std::vector<TColorEntry> Entries;
  TColorBox Boxes[MaxBoxes];
  int32_t BoxCount;
};
// One set per thread: reductions on different threads never meet.
TReductionTables& ThreadTables() {
  return ThreadObject<TReductionTables>();
}

inline int32_t Channel(const TColor32Rec& c, int k) {
  return c.Channels[3 - k];
}

inline uint32_t Bucket(const TColor32Rec& c) {
  return (c.A + 11u * c.B + 59u * c.R + 119u * c.G) % TableSize;
}

// Sets the box to the entries [begin, end) and computes its ranges and total.
void FillBox(TColorBox& box, int32_t begin, int32_t end) {
  TReductionTables& tables = ThreadTables();
  for (int k = 0; k < 4; ++k) {
    box.Min[k] = 256;
    box.Max[k] = -1;
  }
  box.Total = 0;
  box.Begin = begin;
  box.End = end;
  for (int32_t i = begin; i < end; ++i) {
    const TColorEntry& e = tables.Entries[i];
    for (int k = 0; k < 4; ++k) {
      const int32_t v = Channel(e.Color, k);
      box.Min[k] = std::min(box.Min[k], v);
      box.Max[k] = std::max(box.Max[k], v);
    }
    box.Total += e.Count;
  }
}

int64_t BoxScore(const TColorBox& box) {
  int64_t score = 0;
  for (int k = 0; k < 4; ++k)
    score = std::max(score, static_cast<int64_t>(box.Max[k] - box.Min[k]) * ChannelWeights[k]);
  return score;
}

TColor32Rec OpaqueBlack() {
  TColor32Rec c;
  c.Color = 0xFF000000u;
  return c;
}

// Runs body(color) for every source pixel, with the common 24/32-bit layouts
// read inline and everything else through the generic 32-bit read.
template <typename Body>
void ForEachSourceColor(int32_t numPixels, const uint8_t* src, const TImageFormatInfo& info,
                        Body body) {
  const int32_t bpp = info.BytesPerPixel;
  TColor32Rec c;
  if (info.Format == fmtR8G8B8 || info.Format == fmtX8R8G8B8) {
    for (int32_t i = 0; i < numPixels; ++i, src += bpp) {
      c.Color = 0xFF000000u | src[0] | (src[1] << 8) | (static_cast<uint32_t>(src[2]) << 16);
      body(c);
    }
  } else if (info.Format == fmtA8R8G8B8) {
    for (int32_t i = 0; i < numPixels; ++i, src += 4) {
      std::memcpy(&c.Color, src, 4);
      body(c);
    }
  } else {
    for (int32_t i = 0; i < numPixels; ++i, src += bpp)
      body(GenericGetPixel32(src, &info, nullptr));
  }
}

void CountColors(int32_t numPixels, const uint8_t* src, const TImageFormatInfo& info,
                 uint8_t mask) {
  TReductionTables& tables = ThreadTables();
  const uint32_t mask4 = mask * 0x01010101u;
  // Neighbouring pixels mostly share a colour: remember the last entry.
  uint32_t lastColor = 0;
  int32_t lastEntry = -1;
  ForEachSourceColor(numPixels, src, info, [&](TColor32Rec c) {
    c.Color &= mask4;
    if (lastEntry >= 0 && c.Color == lastColor) {
      ++tables.Entries[lastEntry].Count;
      return;
    }
    int32_t& head = tables.Buckets[Bucket(c)];
    int32_t found = -1;
    for (int32_t previous = 0, link = head; link != 0;
         previous = link, link = tables.Entries[link - 1].Next) {
      TColorEntry& e = tables.Entries[link - 1];
      if (e.Color.Color == c.Color) {
        found = link - 1;
        // Move a found colour to the front of its list: the frequent
        // colours of a page (paper, ink) are then found at once. The order
        // of a list has no effect on the result.
        if (previous != 0) {
          tables.Entries[previous - 1].Next = e.Next;
          e.Next = head;
          head = link;
        }
        break;
      }
    }
    if (found >= 0) {
      ++tables.Entries[found].Count;
    } else {
      tables.Entries.push_back(TColorEntry{c, 1, head});
      found = static_cast<int32_t>(tables.Entries.size()) - 1;
      head = found + 1;
    }
    lastColor = c.Color;
    lastEntry = found;
  });
}

void CutBoxes(int32_t maxColors) {
  TReductionTables& tables = ThreadTables();
  int64_t scores[MaxBoxes];
  scores[0] = BoxScore(tables.Boxes[0]);
  while (tables.BoxCount < maxColors) {
    int32_t chosen = 0;
    for (int32_t i = 1; i < tables.BoxCount; ++i)
      if (scores[i] > scores[chosen]) chosen = i;
    const int64_t best = scores[chosen];
    if (best <= 0) break;  // every box holds a single colour
    TColorBox& box = tables.Boxes[chosen];
    int k = 0;
    while (static_cast<int64_t>(box.Max[k] - box.Min[k]) * ChannelWeights[k] != best) ++k;
    const int32_t cutValue = (box.Min[k] + box.Max[k]) / 2;
    const int32_t newIndex = tables.BoxCount;
    TColorBox& other = tables.Boxes[newIndex];
    const auto first = tables.Entries.begin() + box.Begin, last = tables.Entries.begin() + box.End;
    const int32_t middle = static_cast<int32_t>(
        std::partition(first, last,
                       [&](const TColorEntry& e) { return Channel(e.Color, k) <= cutValue; }) -
        tables.Entries.begin());
    const int32_t end = box.End;
    FillBox(other, middle, end);
    FillBox(box, box.Begin, middle);
    scores[chosen] = BoxScore(box);
    scores[newIndex] = BoxScore(other);
    ++tables.BoxCount;
  }
}

void BuildPalette(int32_t maxColors, uint8_t mask, TColor32Rec* palette) {
  TReductionTables& tables = ThreadTables();
  // Every pooled entry belongs to the table, so box 0 is the whole pool.
  std::fill(std::begin(tables.Buckets), std::end(tables.Buckets), 0);
  tables.BoxCount = 1;
  TColorBox& first = tables.Boxes[0];
  FillBox(first, 0, static_cast<int32_t>(tables.Entries.size()));
  first.Color = OpaqueBlack();
  if (first.Total > 0) {
    CutBoxes(maxColors);
    for (int32_t i = 0; i < tables.BoxCount; ++i) {
      TColorBox& box = tables.Boxes[i];
      int64_t sums[4] = {0, 0, 0, 0};
      for (int32_t m = box.Begin; m < box.End; ++m) {
        const TColorEntry& e = tables.Entries[m];
        for (int k = 0; k < 4; ++k) sums[k] += static_cast<int64_t>(Channel(e.Color, k)) * e.Count;
      }
      for (int k = 0; k < 4; ++k)
        box.Color.Channels[3 - k] = static_cast<uint8_t>(sums[k] / box.Total);
      box.Begin = box.End = 0;
      // A coarser mask merged colours; let the box cover all they stand for.
      for (int k = 0; k < 4; ++k) {
        box.Min[k] &= mask;
        box.Max[k] = (box.Max[k] & mask) + (255 - mask);
      }
    }
    // Selection sort, largest total first; the first of equal totals wins.
    for (int32_t i = 0; i + 1 < tables.BoxCount; ++i) {
      int32_t best = i;
      for (int32_t j = i + 1; j < tables.BoxCount; ++j)
        if (tables.Boxes[j].Total > tables.Boxes[best].Total) best = j;
      if (best != i) std::swap(tables.Boxes[i], tables.Boxes[best]);
    }
  }
  std::vector<TColorEntry>().swap(tables.Entries);

  for (int32_t i = 0; i < maxColors; ++i)
    palette[i] = i < tables.BoxCount ? tables.Boxes[i].Color : OpaqueBlack();
}

int32_t FindBox(const TColor32Rec& c) {
  TReductionTables& tables = ThreadTables();
  for (int32_t i = 0; i < tables.BoxCount; ++i) {
    const TColorBox& box = tables.Boxes[i];
    bool inside = true;
    for (int k = 0; k < 4 && inside; ++k) {
      const int32_t v = Channel(c, k);
      inside = v >= box.Min[k] && v <= box.Max[k];
    }
    if (inside) return i;
  }
  return 0;
}

void MapPixels(int32_t numPixels, const uint8_t* src, uint8_t* dst, const TImageFormatInfo& srcInfo,
               int32_t indexBytes) {
  // A colour always maps to the same box, so remember recent answers in a
  // small direct-mapped cache instead of scanning the boxes again.
  struct TCacheSlot {
    uint32_t Color;
    int32_t Index;  // -1 = empty
  };
  constexpr int CacheBits = 16;
  std::vector<TCacheSlot> cache(size_t{1} << CacheBits, TCacheSlot{0, -1});
  ForEachSourceColor(numPixels, src, srcInfo, [&](TColor32Rec c) {
    // Fibonacci hashing: 2654435761 is 2^32 divided by the golden ratio.
    TCacheSlot& slot = cache[(c.Color * 2654435761u) >> (32 - CacheBits)];
    if (slot.Index < 0 || slot.Color != c.Color) {
      slot.Color = c.Color;
      slot.Index = FindBox(c);
    }
    const uint32_t index = static_cast<uint32_t>(slot.Index);
    switch (indexBytes) {
      case 1:
        dst[0] = static_cast<uint8_t>(index);
        break;
      case 2:
        StoreWord(dst, static_cast<uint16_t>(index));
        break;
      default:
        std::memcpy(dst, &index, 4);
    }
    dst += indexBytes;
  });
}

}  // namespace

void QuantizeColors(int32_t numPixels, const void* src, void* dst, const TImageFormatInfo& srcInfo,
                    const TImageFormatInfo& dstInfo, int32_t maxColors, uint8_t channelMask,
                    TColor32Rec* palette, uint32_t actions) {
  TReductionTables& tables = ThreadTables();
  maxColors = std::clamp(maxColors, 2, MaxBoxes);
  const bool readsPixels = (actions & (raCountColors | raMapPixels)) != 0;
  if (readsPixels)
    ImagingAssert(!srcInfo.IsSpecial && !srcInfo.IsIndexed,
                  "colour reduction source is neither block nor indexed");
  if (actions & raMapPixels)
    ImagingAssert(
        dstInfo.BytesPerPixel == 1 || dstInfo.BytesPerPixel == 2 || dstInfo.BytesPerPixel == 4,
        "colour reduction index size is 1, 2 or 4 bytes");
  if (actions & raBuildPalette) ImagingAssert(palette != nullptr, "colour reduction palette");

  if (actions & raClearTable) {
    std::fill(std::begin(tables.Buckets), std::end(tables.Buckets), 0);
    std::vector<TColorEntry>().swap(tables.Entries);
  }
  if (actions & raCountColors)
    CountColors(numPixels, static_cast<const uint8_t*>(src), srcInfo, channelMask);
  if (actions & raBuildPalette) BuildPalette(maxColors, channelMask, palette);
  if (actions & raMapPixels)
    MapPixels(numPixels, static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), srcInfo,
              dstInfo.BytesPerPixel);
}

}  // namespace imaging
