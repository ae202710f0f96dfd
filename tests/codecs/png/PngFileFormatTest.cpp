// The PNG codec at file level: chunk handling (split and interleaved IDAT,
// missing IEND, CRC and length checks, pHYs), the exact chunks we write,
// bit-exact round trips of every savable format, files we write checked by
// libpng and pngcheck, and animated saving.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "LibpngReference.h"
#include "PngTestSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/png/PngFileFormat.h"
#include "imaging/codecs/png/ZLibBuffers.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ReferenceTools.h"
#include "support/TestSupport.h"

using namespace imaging;
using png_test::Chunk;

namespace {

// A 5 x 3 RGB image, rows filtered with None.
std::vector<uint8_t> RgbRaw() {
  // Tests the PNG codec on whole files. Streams built chunk by chunk with png_test::BuildPng check
  // how the reader treats split, interleaved, skipped, broken and missing chunks. Images saved by
  // the codec check the exact chunks written, bit-exact round trips, and agreement with libpng and
  // the external pngcheck tool. Animated saving and loading are covered as well, including a size
  // limit on composing many frames. Several tests change global codec options through SetOption
  // before saving or loading.
  std::vector<uint8_t> raw;
  for (int y = 0; y < 3; ++y) {
    // Filter type None for each row.
    raw.push_back(0);
    // Pixel (x, y) is R = x*50, G = y*100, B = 7. Three rows of 1 + 15 bytes make 48 bytes.
    for (int x = 0; x < 5; ++x) raw.insert(raw.end(), {uint8_t(x * 50), uint8_t(y * 100), 7});
  }
  return raw;
}

std::vector<uint8_t> SimplePng(std::vector<Chunk> extraBeforeIdat = {}) {
  std::vector<Chunk> chunks = {{"IHDR", png_test::Ihdr(5, 3, 8, 2)}};
  // Extra chunks go right after IHDR, which ends at offset 33. That is where the tEXt chunk of
  // SkippedChunksAreNotChecked begins.
  chunks.insert(chunks.end(), extraBeforeIdat.begin(), extraBeforeIdat.end());
  chunks.push_back({"IDAT", png_test::Zlib(RgbRaw())});
  chunks.push_back({"IEND", {}});
  return png_test::BuildPng(chunks);
}

std::vector<uint8_t> Pixels(const TImageData& img) {
  return std::vector<uint8_t>(img.Bits(), img.Bits() + img.Size);
}

std::vector<uint8_t> LoadOne(const std::vector<uint8_t>& file, TMetadata* facts = nullptr) {
  TDynImageDataArray images;
  std::string error;
  EXPECT_TRUE(png_test::Load(file, images, error, facts)) << error;
  // Any image count other than one gives an empty vector, so comparisons fail instead of indexing
  // past the end.
  if (images.size() != 1) return {};
  return Pixels(images[0]);
}

TEST(PngChunks, SplitAndInterleavedImageDataDecodeLikeOneChunk) {
  const std::vector<uint8_t> expected = LoadOne(SimplePng());
  // 5 * 3 pixels * 3 bytes. Pixels are stored B, G, R, so byte 0 is blue 7 and byte 2 is the red
  // of x = 0, which is 0.
  ASSERT_EQ(expected.size(), 45u);
  EXPECT_EQ(expected[0], 7);  // blue first
  EXPECT_EQ(expected[2], 0);

  const std::vector<uint8_t> data = png_test::Zlib(RgbRaw());
  std::vector<Chunk> oneByte = {{"IHDR", png_test::Ihdr(5, 3, 8, 2)}};
  std::vector<Chunk> interleaved = oneByte;
  // Every zlib byte gets its own IDAT, and the reader must join them into one stream.
  for (size_t i = 0; i < data.size(); ++i) {
    oneByte.push_back({"IDAT", {data[i]}});
    interleaved.push_back({"IDAT", {data[i]}});
    interleaved.push_back({"zzZz", {1, 2, 3}});  // unknown chunk between IDATs
  }
  oneByte.push_back({"IEND", {}});
  interleaved.push_back({"IEND", {}});
  EXPECT_EQ(LoadOne(png_test::BuildPng(oneByte)), expected);
  EXPECT_EQ(LoadOne(png_test::BuildPng(interleaved)), expected);

  // Without IEND the chunks read so far are used.
  std::vector<uint8_t> noEnd = SimplePng();
  // IEND is exactly 12 bytes: length, type and CRC with no data.
  noEnd.erase(noEnd.end() - 12, noEnd.end());
  EXPECT_EQ(LoadOne(noEnd), expected);
}

struct BrokenCase {
  const char* name;
  std::vector<uint8_t> file;
  const char* message;  // part of the error
};

std::vector<uint8_t> WithByteFlipped(std::vector<uint8_t> file, size_t at) {
  // XOR 0x40 always changes the byte, so the chunk's stored CRC no longer matches.
  file[at] ^= 0x40;
  return file;
}

TEST(PngChunks, BrokenFilesFailWithAClearMessage) {
  const std::vector<uint8_t> good = SimplePng();
  // IHDR data starts at 16, IDAT's length field at 33 and its data at 41.
  std::vector<uint8_t> longIdat = good;
  // The length field covers bytes 33..36. Setting byte 35 to 0x7F makes the length at least 0x7F00
  // (32512), far past a file of under 100 bytes.
  longIdat[35] = 0x7F;  // the IDAT claims far more bytes than the file has
  const BrokenCase cases[] = {
      {"IHDR CRC", WithByteFlipped(good, 17), "CRC error in IHDR chunk"},
      {"IDAT CRC", WithByteFlipped(good, 45), "CRC error in IDAT chunk"},
      {"IDAT past the end", longIdat, "Error when reading IDAT chunk data. File may be corrupted."},
      {"IDAT before IHDR", png_test::BuildPng({{"IDAT", png_test::Zlib(RgbRaw())}, {"IEND", {}}}),
       "IDAT chunk found before IHDR"},
      {"short IHDR", png_test::BuildPng({{"IHDR", {0, 0, 0, 5}}, {"IEND", {}}}), "IHDR chunk"},
      {"colour type 1",
       png_test::BuildPng({{"IHDR", png_test::Ihdr(5, 3, 8, 1)},
                           {"IDAT", png_test::Zlib(RgbRaw())},
                           {"IEND", {}}}),
       "Unsupported PNG colour type 1 with bit depth 8"},
      {"no image data", png_test::BuildPng({{"IHDR", png_test::Ihdr(5, 3, 8, 2)}, {"IEND", {}}}),
       "zlib: buffer error"},
      {"huge size",
       png_test::BuildPng({{"IHDR", png_test::Ihdr(50000, 50000, 8, 6)},
                           {"IDAT", png_test::Zlib(RgbRaw())},
                           {"IEND", {}}}),
       "too large"},
  };
  for (const BrokenCase& c : cases) {
    TDynImageDataArray images;
    std::string error;
    EXPECT_FALSE(png_test::Load(c.file, images, error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    // Each specific error must also carry the general memory-load message.
    EXPECT_NE(error.find("Error while loading images from memory"), std::string::npos) << error;
  }
}

TEST(PngChunks, SkippedChunksAreNotChecked) {
  // A broken CRC on a chunk we do not use (as other readers do for
  // ancillary chunks) does not stop the image.
  std::vector<uint8_t> file = SimplePng({{"tEXt", {'a', 0, 'b'}}});
  // The tEXt chunk starts at 33. After its 4-byte length, 4-byte type and 3 data bytes, its CRC
  // begins at 44.
  file[33 + 8 + 3] ^= 0xFF;  // the tEXt chunk's CRC
  EXPECT_EQ(LoadOne(file), LoadOne(SimplePng()));
}

TEST(PngChunks, PhysicalPixelSizeInDotsPerMetre) {
  struct Case {
    uint8_t unit;
    bool recorded;
  };
  for (Case c : {Case{1, true}, Case{0, false}}) {
    // Unit 1 is the metre. Unit 0 gives only an aspect ratio, so no physical size may be recorded.
    std::vector<uint8_t> phys = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, c.unit};  // 2835
    TMetadata facts;
    LoadOne(SimplePng({{"pHYs", phys}}), &facts);
    double x = 0, y = 0;
    EXPECT_EQ(facts.GetPhysicalPixelSize(ruDpm, x, y), c.recorded);
    if (c.recorded) {
      EXPECT_NEAR(x, 2835, 1e-6);
      EXPECT_NEAR(y, 2835, 1e-6);
    }
  }
}

TEST(PngFormat, IdentityOptionsAndSignatureTest) {
  InitImageFiles();
  TImageFileFormat* format = FindFormatByExtension("PNG");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Name(), "Portable Network Graphics");
  EXPECT_TRUE(format->CanLoad() && format->CanSave() && format->IsMultiImageFormat());
  EXPECT_EQ(QueryOption(PngPreFilterOption), 5);
  EXPECT_EQ(QueryOption(PngCompressLevelOption), 5);
  EXPECT_EQ(QueryOption(PngLoadAnimatedOption), -1);
  EXPECT_EQ(QueryOption(PngZLibStrategyOption), 1);

  std::vector<uint8_t> file = SimplePng();
  // A 5-byte source is shorter than the 8-byte signature and must be rejected. Either way
  // TestFormat must leave the source position at 0.
  for (int64_t size : {int64_t(5), int64_t(file.size())}) {
    TMemorySource source(file.data(), size);
    EXPECT_EQ(format->TestFormat(source), size >= 8) << size;
    EXPECT_EQ(source.Tell(), 0) << size;
  }

  // Out-of-range options fall back to their defaults before a save.
  ASSERT_TRUE(SetOption(PngPreFilterOption, 9));
  ASSERT_TRUE(SetOption(PngCompressLevelOption, -1));
  format->CheckOptionsValidity();
  EXPECT_EQ(QueryOption(PngPreFilterOption), 5);
  EXPECT_EQ(QueryOption(PngCompressLevelOption), 5);
}

imaging::TImageData* RandomImage(imaging::TImageData& img, TImageFormat format, int32_t w,
                                 int32_t h, uint32_t seed) {
  // The same seed always gives the same image. Palette entries are forced opaque.
  std::mt19937 rng(seed);
  EXPECT_TRUE(NewImageData(w, h, format, img));
  for (int32_t i = 0; i < img.Size; ++i) img.Bits()[i] = uint8_t(rng());
  if (img.Palette())
    for (int i = 0; i < 256; ++i) img.Palette()[i].Color = rng() | 0xFF000000u;
  return &img;
}

// These formats are expected to save without conversion and to load back bit for bit.
const TImageFormat Savable[] = {fmtIndex8,       fmtGray8,     fmtA8Gray8,      fmtGray16,
                                fmtA16Gray16,    fmtR8G8B8,    fmtA8R8G8B8,     fmtR16G16B16,
                                fmtA16R16G16B16, fmtB16G16R16, fmtA16B16G16R16, fmtBinary};

TEST(PngSave, EverySavableFormatRoundTripsAndLibpngAgrees) {
  for (TImageFormat format : Savable) {
    const TImageFormatInfo& info = *GetFormatInfo(format);
    imaging::TImageData src;
    // Seeding with the format's value gives each format different data.
    RandomImage(src, format, 37, 11, uint32_t(format));
    if (format == fmtBinary)  // padding bits of each row are not pixels
      for (int32_t y = 0; y < 11; ++y) src.Bits()[y * 5 + 4] &= 0xE0;
    std::vector<uint8_t> file = png_test::Save({src});
    ASSERT_FALSE(file.empty()) << info.Name;

    TDynImageDataArray back;
    std::string error;
    ASSERT_TRUE(png_test::Load(file, back, error)) << info.Name << ": " << error;
    ASSERT_EQ(back.size(), 1u);
    // Red-first formats come back as their blue-first twins.
    std::vector<uint8_t> expected = Pixels(src);
    if (info.IsRBSwapped)
      for (size_t p = 0; p < expected.size(); p += size_t(info.BytesPerPixel))
        for (int b = 0; b < 2; ++b) std::swap(expected[p + b], expected[p + 4 + b]);
    EXPECT_EQ(Pixels(back[0]), expected) << info.Name;
    if (format == fmtIndex8) {
      // 256 palette entries of 4 bytes each.
      EXPECT_EQ(0, std::memcmp(back[0].Palette(), src.Palette(), 1024));
    }

    libpng_reference::Decoded ref;
    ASSERT_TRUE(libpng_reference::Decode(file, ref, error)) << info.Name << ": " << error;
    // libpng's reading of the file must equal the codec's own, compared as 16-bit RGBA.
    EXPECT_EQ(ref.Rgba, png_test::ToRgba16(back[0])) << info.Name;
  }
}

std::vector<std::string> ChunkTypes(const std::vector<uint8_t>& file) {
  std::vector<std::string> types;
  for (const Chunk& c : png_test::SplitChunks(file)) types.push_back(c.Type);
  return types;
}

TEST(PngSave, WritesExactlyTheStatedChunks) {
  using Types = std::vector<std::string>;
  imaging::TImageData argb;
  RandomImage(argb, fmtA8R8G8B8, 4, 4, 1);
  std::vector<uint8_t> file = png_test::Save({argb});
  EXPECT_EQ(ChunkTypes(file), (Types{"IHDR", "IDAT", "IEND"}));
  std::vector<Chunk> chunks = png_test::SplitChunks(file);
  // Colour type 6 and depth 8 describe the ARGB image as 8-bit RGBA.
  EXPECT_EQ(chunks[0].Data, png_test::Ihdr(4, 4, 8, 6));
  // Default filter choice: Paeth on every row of a truecolour image.
  std::vector<uint8_t> raw;
  DecompressBuffer(chunks[1].Data.data(), int32_t(chunks[1].Data.size()), 0, raw);
  // Each row is a filter byte plus 4 pixels * 4 bytes, so 17 bytes; filter 4 is Paeth.
  ASSERT_EQ(raw.size(), 4u * 17);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(raw[size_t(y) * 17], 4);

  imaging::TImageData indexed;
  RandomImage(indexed, fmtIndex8, 3, 2, 2);
  file = png_test::Save({indexed});
  EXPECT_EQ(ChunkTypes(file), (Types{"IHDR", "PLTE", "IDAT", "IEND"}));
  // PLTE always holds all 256 entries, which is 768 RGB bytes.
  EXPECT_EQ(png_test::SplitChunks(file)[1].Data.size(), 768u);
  indexed.Palette()[17].A = 0;
  file = png_test::Save({indexed});
  // Once any palette alpha is below 255, a 256-entry tRNS is written, and index 17 carries its
  // alpha 0.
  EXPECT_EQ(ChunkTypes(file), (Types{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
  EXPECT_EQ(png_test::SplitChunks(file)[2].Data.size(), 256u);
  EXPECT_EQ(png_test::SplitChunks(file)[2].Data[17], 0);
}

// A memory block takes as many bytes as it has room for and refuses the
// rest, like a full disk.
TEST(PngSave, ABlockThatStopsTakingBytesFailsTheSave) {
  imaging::TImageData img;
  RandomImage(img, fmtR8G8B8, 40, 30, 11);
  const size_t whole = png_test::Save({img}).size();
  ASSERT_GT(whole, 60u);
  // Cut inside the signature, a chunk head, the pixel data and the last CRC.
  for (int64_t room : {int64_t(4), int64_t(20), int64_t(whole / 2), int64_t(whole - 1)}) {
    std::vector<uint8_t> block(static_cast<size_t>(room));
    int64_t size = room;
    bool saved = false;
    std::string message;
    try {
      InitImageFiles();
      saved = FindFormatByExtension("png")->SaveToMemory(block.data(), size, img);
    } catch (const EException& e) {
      message = e.Message();
    }
    EXPECT_FALSE(saved) << "room " << room;
    EXPECT_NE(message.find("only part of"), std::string::npos)
        << "room " << room << ": " << message;
  }
}

TEST(PngSave, OtherFormatsAreConvertedByTheTable) {
  struct Case {
    TImageFormat format;
    uint8_t colorType, depth;
  };
  // Each format outside Savable must be written with the listed IHDR depth and colour type. For
  // example, Gray32 is stored as 16-bit gray and float RGBA as 16-bit RGBA.
  const Case cases[] = {{fmtX8R8G8B8, 2, 8}, {fmtGray32, 0, 16},        {fmtA1R5G5B5, 6, 8},
                        {fmtR5G6B5, 2, 8},   {fmtA32R32G32B32F, 6, 16}, {fmtR32F, 2, 16}};
  for (const Case& c : cases) {
    imaging::TImageData img;
    RandomImage(img, c.format, 6, 2, 3);
    std::vector<uint8_t> file = png_test::Save({img});
    ASSERT_FALSE(file.empty()) << PixelFormatName(c.format);
    EXPECT_EQ(png_test::SplitChunks(file)[0].Data, png_test::Ihdr(6, 2, c.depth, c.colorType))
        << PixelFormatName(c.format);
    // The conversion works on a copy; the caller's image keeps its format.
    EXPECT_EQ(img.Format, c.format) << "the caller's image is not changed";
  }
}

TEST(PngSave, PngcheckAcceptsWhatWeWrite) {
  if (const std::string why = testing_support::MissingProgram("pngcheck"); !why.empty())
    GTEST_SKIP() << why;
  testing_support::TempDir dir;
  int n = 0;
  for (TImageFormat format : Savable) {
    imaging::TImageData img;
    RandomImage(img, format, 19, 9, 4);
    std::vector<uint8_t> file = png_test::Save({img});
    std::string path = dir.File("f" + std::to_string(n++) + ".png");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // pngcheck -q must exit with 0 for every file written.
    EXPECT_EQ(std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()), 0)
        << PixelFormatName(format);
  }
  // An animation too.
  imaging::TImageData a, b;
  RandomImage(a, fmtA8R8G8B8, 8, 8, 5);
  RandomImage(b, fmtA8R8G8B8, 8, 8, 6);
  std::vector<uint8_t> file = png_test::Save({a, b});
  std::string path = dir.File("anim.png");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  EXPECT_EQ(std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()), 0);
}

TEST(PngSave, TwoOrMoreImagesMakeAnAnimation) {
  imaging::TImageData small, big;
  RandomImage(small, fmtA8R8G8B8, 3, 2, 7);
  // Every fourth byte from index 3 is alpha, so the small frame is made fully opaque.
  for (int32_t i = 3; i < small.Size; i += 4) small.Bits()[i] = 255;  // opaque
  RandomImage(big, fmtR8G8B8, 5, 4, 8);
  TMetadata given;
  given.SetMetaItemForSaving("AnimationLoops", int64_t(3));
  given.SetMetaItemForSaving("FrameDelay", int64_t(250), 1);
  std::vector<uint8_t> file = png_test::Save({small, big}, &given);

  using Types = std::vector<std::string>;
  // The sequence is acTL after IHDR, then one fcTL per frame. The first frame's data goes in IDAT
  // and the second's in fdAT.
  EXPECT_EQ(ChunkTypes(file), (Types{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "IEND"}));
  std::vector<Chunk> chunks = png_test::SplitChunks(file);
  EXPECT_EQ(chunks[0].Data, png_test::Ihdr(5, 4, 8, 6));  // canvas of the largest size
  // acTL holds a frame count of 2 and a play count of 3.
  EXPECT_EQ(chunks[1].Data, (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 3}));
  // fcTL and fdAT share one running sequence: 0, 1, 2.
  EXPECT_EQ(ReadBE32(chunks[2].Data.data()), 0u);  // sequence numbers
  EXPECT_EQ(ReadBE32(chunks[4].Data.data()), 1u);
  EXPECT_EQ(ReadBE32(chunks[5].Data.data()), 2u);
  // In fcTL the delay numerator is at offset 20 and the denominator at 22.
  EXPECT_EQ(ReadBE16(chunks[4].Data.data() + 20), 250);  // 250 / 1000 s
  EXPECT_EQ(ReadBE16(chunks[4].Data.data() + 22), 1000);

  TDynImageDataArray back;
  std::string error;
  TMetadata found;
  ASSERT_TRUE(png_test::Load(file, back, error, &found)) << error;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(found.GetMetaById("AnimationLoops"), TMetaValue(int64_t(3)));
  EXPECT_EQ(found.GetMetaByIdMulti("FrameDelay", 1), TMetaValue(int64_t(250)));
  // The second frame replaced the whole canvas; converted to 32-bit colour.
  const std::vector<uint16_t> got = png_test::ToRgba16(back[1]);
  for (int32_t p = 0; p < 20; ++p) {
    // Byte 2 of each BGR source pixel is red. It must equal the high byte of the loaded red
    // sample.
    EXPECT_EQ(got[size_t(p) * 4] >> 8, big.Bits()[p * 3 + 2]);
    EXPECT_EQ(got[size_t(p) * 4 + 3] >> 8, 255);
  }
  // The first frame sits top left on the canvas.
  EXPECT_EQ(back[0].Bits()[0], small.Bits()[0]);
}

TEST(PngSave, LoadAnimatedOffGivesTheRawFrames) {
  imaging::TImageData big, small;
  RandomImage(big, fmtR8G8B8, 5, 4, 9);
  RandomImage(small, fmtR8G8B8, 3, 2, 10);
  const std::vector<uint8_t> file = png_test::Save({big, small});
  struct Case {
    int32_t option;
    int32_t secondWidth;
  };
  for (Case c : {Case{OptionFalse, 3}, Case{OptionTrue, 5}}) {
    // With the option off, frames come back at their own size (the second is 3 wide and identical
    // to the source). With it on, every frame is composed on the 5-wide canvas.
    ASSERT_TRUE(SetOption(PngLoadAnimatedOption, c.option));
    TDynImageDataArray back;
    std::string error;
    ASSERT_TRUE(png_test::Load(file, back, error)) << error;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].Width, c.secondWidth) << "LoadAnimated " << c.option;
    if (c.option == OptionFalse) {
      EXPECT_EQ(Pixels(back[1]), Pixels(small));
    }
  }
}

// An animation of a 512 x 512 RGBA canvas: a full opaque red first frame,
// then frames of one pixel each. Together they describe far more than
// 4 GiB of composed images.
std::vector<uint8_t> LongAnimation(uint32_t frames) {
  auto fctl = [](uint32_t seq, uint32_t w, uint32_t h) {
    // The x and y offsets stay zero, so every frame sits at the canvas origin; the dispose and
    // blend bytes also stay zero.
    std::vector<uint8_t> d(26, 0);
    WriteBE32(d.data(), seq);
    WriteBE32(d.data() + 4, w);
    WriteBE32(d.data() + 8, h);
    d[21] = 1;  // delay 0/1
    return d;
  };
  const uint32_t side = 512;
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < side; ++y) {
    raw.push_back(0);
    // Each 512 x 512 canvas is 1 MiB of RGBA, so 5000 composed frames come to about 5 GB.
    for (uint32_t x = 0; x < side; ++x) raw.insert(raw.end(), {255, 0, 0, 255});
  }
  std::vector<uint8_t> actl(8, 0);
  WriteBE32(actl.data(), frames);
  std::vector<Chunk> chunks = {{"IHDR", png_test::Ihdr(side, side, 8, 6)},
                               {"acTL", actl},
                               {"fcTL", fctl(0, side, side)},
                               {"IDAT", png_test::Zlib(raw)}};
  // Filter byte 0, then one opaque blue RGBA pixel.
  const std::vector<uint8_t> pixel = png_test::Zlib({0, 0, 0, 255, 255});
  uint32_t seq = 1;
  // fcTL and fdAT each take the next sequence number, so frame i uses 2i-1 and 2i.
  for (uint32_t i = 1; i < frames; ++i) {
    chunks.push_back({"fcTL", fctl(seq++, 1, 1)});
    std::vector<uint8_t> fdat(4);
    WriteBE32(fdat.data(), seq++);
    fdat.insert(fdat.end(), pixel.begin(), pixel.end());
    chunks.push_back({"fdAT", fdat});
  }
  chunks.push_back({"IEND", {}});
  return png_test::BuildPng(chunks);
}

TEST(PngLoad, FirstImageOnlyComposesUpToTheFirstFrame) {
  InitImageFiles();
  ASSERT_TRUE(SetOption(PngLoadAnimatedOption, OptionTrue));
  const std::vector<uint8_t> file = LongAnimation(5000);
  TImageFileFormat* png = FindFormatByExtension("png");
  ASSERT_NE(png, nullptr);

  imaging::TImageData first;
  // Only the first frame is composed here, so the limit on the whole animation does not stop this
  // load.
  ASSERT_TRUE(LoadImageFromMemory(file.data(), int64_t(file.size()), first));
  EXPECT_EQ(first.Width, 512);
  EXPECT_EQ(first.Height, 512);
  const std::vector<uint16_t> rgba = png_test::ToRgba16(first);
  EXPECT_EQ(rgba[0] >> 8, 255);
  EXPECT_EQ(rgba[1] >> 8, 0);
  EXPECT_EQ(rgba[3] >> 8, 255);

  // Asking for every image still meets the limit of the whole animation:
  // 5001 canvases are more than its 67 KB of image data can describe.
  TDynImageDataArray all;
  std::string message;
  try {
    png->LoadFromMemory(file.data(), int64_t(file.size()), all, false);
  } catch (const EException& e) {
    message = e.Message();
  }
  EXPECT_NE(message.find("cannot come from"), std::string::npos) << message;
}

}  // namespace
