// The GIF codec through the format registry: identity, signature, frame
// reading and composition, metadata, the writer's exact output, files read
// back by giflib, and truncated input.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "GifTestSupport.h"
#include "GiflibReference.h"
#include "imaging/core/Errors.h"
#include "support/TestSupport.h"

namespace imaging {
namespace {

using gif_test::GifBuilder;
using gif_test::LoadGif;
using gif_test::Pixels;

// Colours are written as 0xRRGGBB. OR-ing in Opaque gives 0xAARRGGBB with alpha 255, and a colour
// without it has alpha 0. That is how the expected frames below mark transparent pixels while
// still checking their RGB.
constexpr uint32_t Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, White = 0xFFFFFF;
constexpr uint32_t Opaque = 0xFF000000;

// The destructor body clears Images before any member destructor runs, so the images are gone
// before Facts is destroyed.
struct Loaded {
  TDynImageDataArray Images;
  TMetadata Facts;
  ~Loaded() { Images.clear(); }
};

// Only fmtIndex8 may be saved directly. Loading animations is on by default. The lookup by
// "scan.GIF" shows that the extension matches regardless of case.
TEST(GifFormat, IdentityAndOption) {
  TImageFileFormat& gif = gif_test::GifFormat();
  EXPECT_EQ(gif.Name(), "Graphics Interchange Format");
  EXPECT_TRUE(gif.CanLoad());
  EXPECT_TRUE(gif.CanSave());
  EXPECT_TRUE(gif.IsMultiImageFormat());
  EXPECT_EQ(gif.Extensions(), std::vector<std::string>{"gif"});
  TImageFormats savable;
  savable.set(fmtIndex8);
  EXPECT_EQ(gif.SupportedFormats(), savable);
  EXPECT_EQ(QueryOption(GifLoadAnimatedOption), OptionTrue);
  EXPECT_EQ(FindFormatByFileName("scan.GIF"), &gif);
}

// GifFormat() is called only for its effect before detection; its result is dropped.
TEST(GifFormat, SignatureTest) {
  gif_test::GifFormat();
  // Detection needs the six-byte signature in exactly this case and version, plus the seven bytes
  // of the screen descriptor: 13 bytes in all, so 12 are refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string("GIF87a") + std::string(7, '\0'), "gif"},
      {std::string("GIF89a") + std::string(7, '\1'), "gif"},
      {std::string("GIF88a") + std::string(7, '\0'), ""},
      {std::string("GIF89a") + std::string(6, '\0'), ""},  // 12 bytes only
      {std::string("gif89a") + std::string(7, '\0'), ""},
  };
  // The bytes are streamed on failure to name the case, so the NULs pass into the message as they
  // are.
  for (const auto& [bytes, expected] : cases)
    EXPECT_EQ(DetectMemoryFormat(bytes.data(), int64_t(bytes.size())), expected) << bytes;
}

// File is a function so that each load builds its own fresh byte vector. Frames hold the expected
// pixels of each composed frame in row order, sized Width by Height.
struct TComposeCase {
  const char* Name;
  std::function<std::vector<uint8_t>()> File;
  int Width, Height;
  std::vector<std::vector<uint32_t>> Frames;  // every composed frame, 0xAARRGGBB
};

// PrintTo lets gtest print the case name instead of dumping the struct's bytes.
void PrintTo(const TComposeCase& c, std::ostream* os) {
  *os << c.Name;
}

class GifComposition : public testing::TestWithParam<TComposeCase> {};

// Every composed frame must be A8R8G8B8 at the case's canvas size. A second load with only the
// first image requested must give the same first frame.
TEST_P(GifComposition, FramesAreComposedAsShown) {
  const TComposeCase& c = GetParam();
  Loaded loaded;
  ASSERT_TRUE(LoadGif(c.File(), loaded.Images));
  ASSERT_EQ(loaded.Images.size(), c.Frames.size());
  for (size_t i = 0; i < c.Frames.size(); ++i) {
    const TImageData& image = loaded.Images[i];
    EXPECT_EQ(image.Format, fmtA8R8G8B8);
    EXPECT_EQ(image.Width, c.Width);
    EXPECT_EQ(image.Height, c.Height);
    EXPECT_EQ(Pixels(image), c.Frames[i]) << "frame " << i;
  }
  // One image asked for: the same first frame.
  Loaded first;
  ASSERT_TRUE(LoadGif(c.File(), first.Images, true));
  ASSERT_EQ(first.Images.size(), 1u);
  EXPECT_EQ(Pixels(first.Images[0]), c.Frames[0]);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, GifComposition, testing::Values(
    TComposeCase{"TransparentPixelsHaveAlphaZero", [] {
        // The third argument of Control marks index 1 transparent, so both Green pixels keep their
        // RGB but come back with alpha 0.
        return GifBuilder().Header(2, 2, {Red, Green}, 0).Control(0, 0, 1)
            .Image(0, 0, 2, 2, {0, 1, 1, 0}).Trailer().Bytes(); }, 2, 2,
        {{Opaque | Red, Green, Green, Opaque | Red}}},
    TComposeCase{"OffsetFrameOverBackgroundEntry", [] {
        // The background entry is 2 (Blue). The 2x1 frame at left 1 gives row 0 as Blue, Red,
        // Green. Row 1, which no frame covers, stays all Blue.
        return GifBuilder().Header(3, 2, {Red, Green, Blue, White}, 2)
            .Image(1, 0, 2, 1, {0, 1}).Trailer().Bytes(); }, 3, 2,
        {{Opaque | Blue, Opaque | Red, Opaque | Green,
          Opaque | Blue, Opaque | Blue, Opaque | Blue}}},
    TComposeCase{"LocalTableWinsOverGlobal", [] {
        // The local table {Blue, White} replaces the global one, so indices 0 and 1 give Blue and
        // White rather than Red and Green.
        return GifBuilder().Header(2, 1, {Red, Green}, 0)
            .Image(0, 0, 2, 1, {0, 1}, {Blue, White}).Trailer().Bytes(); }, 2, 1,
        {{Opaque | Blue, Opaque | White}}},
    // Without any table the indices take the 3-3-2 bit layout palette; with a
    // size field of 7 it has 256 entries: 0x20 is red level 2 of 7 (72).
    TComposeCase{"NoTableUsesBitLayoutPalette", [] {
        return GifBuilder().Header(3, 1, {}, 0).Image(0, 0, 3, 1, {0x00, 0xFF, 0x20})
            .Trailer().Bytes(); }, 3, 1,
        {{Opaque, Opaque | White, Opaque | 0x480000}}},
    // A size field of 0 gives two entries (1 is blue level 1 of 3); index 2 has no
    // colour and is transparent,
    // so the background entry (0, black) stays.
    TComposeCase{"ShortBitLayoutPalette", [] {
        return GifBuilder().Header(2, 1, {}, 0, "87a", 0).Image(0, 0, 2, 1, {1, 2})
            .Trailer().Bytes(); }, 2, 1,
        {{Opaque | 0x000055, Opaque}}},
    TComposeCase{"InterlacedRows", [] {
        // Palette entry k is the tiny colour k, so each row's colour names its index. The expected
        // colours 0 to 8 from top to bottom show that the interlaced rows end in display order.
        return GifBuilder().Header(1, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0)
            .Image(0, 0, 1, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, true).Trailer().Bytes(); }, 1, 9,
        {{Opaque | 0, Opaque | 1, Opaque | 2, Opaque | 3, Opaque | 4, Opaque | 5, Opaque | 6,
          Opaque | 7, Opaque | 8}}},
    TComposeCase{"RestoreBackgroundClearsTheLastRectangle", [] {
        // The background entry is 3 (White). Frame 2 draws Green at (1,1) with disposal 2. Before
        // frame 3 draws Blue at (0,0), that 1x1 rectangle is cleared to White. Row 1 therefore
        // ends Red, White, and the rest stays Red.
        return GifBuilder().Header(2, 2, {Red, Green, Blue, White}, 3)
            .Control(0, 10).Image(0, 0, 2, 2, {0, 0, 0, 0})
            .Control(2, 10).Image(1, 1, 1, 1, {1})
            .Control(0, 10).Image(0, 0, 1, 1, {2}).Trailer().Bytes(); }, 2, 2,
        {{Opaque | Red, Opaque | Red, Opaque | Red, Opaque | Red},
         {Opaque | Red, Opaque | Red, Opaque | Red, Opaque | Green},
         {Opaque | Blue, Opaque | Red, Opaque | Red, Opaque | White}}},
    TComposeCase{"RestorePreviousRebuildsWithoutTheFrame", [] {
        // Frame 2 draws Green at (0,0) with disposal 3. Before frame 3, the canvas returns to the
        // all-Red state that came before frame 2, and only Blue at (1,0) is added.
        return GifBuilder().Header(2, 2, {Red, Green, Blue, White}, 3)
            .Control(0, 10).Image(0, 0, 2, 2, {0, 0, 0, 0})
            .Control(3, 10).Image(0, 0, 1, 1, {1})
            .Control(0, 10).Image(1, 0, 1, 1, {2}).Trailer().Bytes(); }, 2, 2,
        {{Opaque | Red, Opaque | Red, Opaque | Red, Opaque | Red},
         {Opaque | Green, Opaque | Red, Opaque | Red, Opaque | Red},
         {Opaque | Red, Opaque | Blue, Opaque | Red, Opaque | Red}}},
    // A transparent first frame fills with its transparent entry; the next
    // frame only adds its opaque pixel.
    TComposeCase{"TransparentFirstFrameThenOverlay", [] {
        // The first frame's {1,0} gives a transparent Green and an opaque Red. The second frame's
        // opaque Red at x=0 replaces the transparent pixel, and its transparent pixel at x=1
        // leaves the earlier Red in place.
        return GifBuilder().Header(2, 1, {Red, Green}, 0)
            .Control(1, 10, 1).Image(0, 0, 2, 1, {1, 0})
            .Control(1, 10, 1).Image(0, 0, 2, 1, {0, 1}).Trailer().Bytes(); }, 2, 1,
        {{Green, Opaque | Red}, {Opaque | Red, Opaque | Red}}},
    // Left = screen width + 1 is still kept and widens the canvas; + 2 is dropped.
    TComposeCase{"FramesJustBeyondTheScreen", [] {
        // The background entry is 1 (Green). The canvas is 3 wide for both frames, including the
        // frame composed before the wide block appears. Green fills what no frame has drawn.
        return GifBuilder().Header(1, 1, {Red, Green}, 1).Image(0, 0, 1, 1, {0})
            .Image(2, 0, 1, 1, {0}).Image(3, 0, 1, 1, {0}).Trailer().Bytes(); }, 3, 1,
        {{Opaque | Red, Opaque | Green, Opaque | Green},
         {Opaque | Red, Opaque | Green, Opaque | Red}}},
    // Full 256-entry tables: a frame that covers the screen hides all below,
    // a smaller one keeps the rest.
    TComposeCase{"FullTablesOverPreviousFrames", [] {
        // Entry k is k*0x010203, so entry 3 is 0x030609 and entry 6 is 0x060C12.
        std::vector<uint32_t> table(256);
        for (int k = 0; k < 256; ++k) table[k] = uint32_t(k) * 0x010203u;
        // Trace: the first frame gives {1,2} and the second gives {1,3}. The third, with disposal
        // 3, covers it with {4,5}. The canvas then returns to {1,3} before the fourth frame draws
        // 6 at x=0, giving {6,3}. The background entry 9 never shows, because the first frame
        // covers the screen.
        return GifBuilder().Header(2, 1, table, 9).Control(0, 10).Image(0, 0, 2, 1, {1, 2})
            .Control(0, 10).Image(1, 0, 1, 1, {3}).Control(3, 10).Image(0, 0, 2, 1, {4, 5})
            .Control(0, 10).Image(0, 0, 1, 1, {6}).Trailer().Bytes(); }, 2, 1,
        {{Opaque | 0x010203, Opaque | 0x020406}, {Opaque | 0x010203, Opaque | 0x030609},
         {Opaque | 0x04080C, Opaque | 0x050A0F}, {Opaque | 0x060C12, Opaque | 0x030609}}},
    // Extensions of unknown kind, comments and application blocks are passed over.
    TComposeCase{"UnknownExtensionsAreSkipped", [] {
        // The application block's data holds 0xF9 bytes. The skipped sub-blocks must not be read
        // as graphic control labels.
        return GifBuilder().Header(1, 1, {Red, Green}, 0)
            .Raw({0x21, 0x99, 3, 0xF9, 0x01, 0xFE, 0})
            .Raw({0x21, 0xFE, 2, 'h', 'i', 0})
            .Raw({0x21, 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 1, 0xF9, 0})
            .Image(0, 0, 1, 1, {1}).Trailer().Bytes(); }, 1, 1,
        {{Opaque | Green}}},
    // A frame whose data cannot be decoded is left out; the next one is frame 0.
    TComposeCase{"UndecodableFrameIsDropped", [] {
        // The undecodable block comes before the good one. Green as the only frame shows that
        // dropping a block leaves no empty frame behind.
        return GifBuilder().Header(1, 1, {Red, Green}, 0)
            .Raw({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0xFF, 0})
            .Image(0, 0, 1, 1, {1}).Trailer().Bytes(); }, 1, 1,
        {{Opaque | Green}}}),
    [](const testing::TestParamInfo<TComposeCase>& tc) { return tc.param.Name; });
// clang-format on

TEST(GifReader, FilesWithoutAFrameGiveNoImage) {
  // A left of 4 on a 2-wide screen lies past width + 1, so that frame is dropped, as in the
  // composition case with left 3 on a 1-wide screen.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"no image", GifBuilder().Header(2, 2, {Red}, 0).Trailer().Bytes()},
      {"frame far beyond the screen",
       GifBuilder().Header(2, 2, {Red}, 0).Image(4, 0, 1, 1, {0}).Trailer().Bytes()},
      {"zero-size screen",
       GifBuilder().Header(0, 0, {Red}, 0).Image(0, 0, 0, 0, {}).Trailer().Bytes()},
  };
  for (const auto& [name, bytes] : cases) {
    Loaded loaded;
    EXPECT_FALSE(LoadGif(bytes, loaded.Images)) << name;
    EXPECT_TRUE(loaded.Images.empty()) << name;
  }
}

// With animation loading off, the frames come back as they are stored.
TEST(GifReader, UncomposedFramesWhenAnimationLoadingIsOff) {
  // This changes a global option, so other tests depend on it being set back.
  gif_test::GifFormat();
  ASSERT_TRUE(SetOption(GifLoadAnimatedOption, OptionFalse));
  struct TRestore {
    // The restore runs in a destructor, so the option returns to true even when an ASSERT below
    // leaves the test early.
    ~TRestore() { SetOption(GifLoadAnimatedOption, OptionTrue); }
  } restore;
  // A 2x1 frame at (1,1) on a 3x3 screen, with index 1 transparent.
  const auto bytes = GifBuilder()
                         .Header(3, 3, {Red, Green}, 0)
                         .Control(0, 0, 1)
                         .Image(1, 1, 2, 1, {1, 0})
                         .Trailer()
                         .Bytes();
  Loaded loaded;
  ASSERT_TRUE(LoadGif(bytes, loaded.Images));
  ASSERT_EQ(loaded.Images.size(), 1u);
  const TImageData& frame = loaded.Images[0];
  // Uncomposed, the frame keeps its stored 2x1 size, its raw indices and the palette. Only the
  // transparent entry loses its alpha.
  EXPECT_EQ(frame.Format, fmtIndex8);
  EXPECT_EQ(frame.Width, 2);
  EXPECT_EQ(frame.Height, 1);
  EXPECT_EQ(frame.Bits()[0], 1);
  EXPECT_EQ(frame.Bits()[1], 0);
  EXPECT_EQ(frame.Palette()[1].A, 0) << "the transparent entry";
  // TColor32Rec lists blue, green, red, alpha, so {0,0,255,255} is opaque Red, global entry 0.
  EXPECT_EQ(frame.Palette()[0].Color, (TColor32Rec{{0, 0, 255, 255}}).Color);
}

TEST(GifReader, LoopCountAndDelaysGoToTheMetadata) {
  // The loop count read from the file is stored plus one, and 0 stays 0. So 65535 becomes 65536,
  // which no longer fits the file's 16-bit field. The ANIMEXTS1.0 identifier counts the same as
  // NETSCAPE2.0.
  const std::vector<std::tuple<int, const char*, int64_t>> cases = {{0, "NETSCAPE2.0", 0},
                                                                    {2, "NETSCAPE2.0", 3},
                                                                    {5, "ANIMEXTS1.0", 6},
                                                                    {65535, "NETSCAPE2.0", 65536}};
  for (const auto& [count, identifier, expected] : cases) {
    const auto bytes = GifBuilder()
                           .Header(1, 1, {Red}, 0)
                           .Loops(count, identifier)
                           .Control(0, 7)
                           .Image(0, 0, 1, 1, {0})
                           .Control(0, 12)
                           .Image(0, 0, 1, 1, {0})
                           .Trailer()
                           .Bytes();
    Loaded loaded;
    ASSERT_TRUE(LoadGif(bytes, loaded.Images, false, &loaded.Facts));
    const TMetadata& meta = loaded.Facts;
    EXPECT_EQ(meta.GetMetaById("AnimationLoops"), TMetaValue{expected}) << count;
    // Delays are stored in hundredths and multiplied by ten in the metadata: 7 becomes 70 and 12
    // becomes 120.
    EXPECT_EQ(meta.GetMetaByIdMulti("FrameDelay", 0), TMetaValue{int64_t{70}});
    EXPECT_EQ(meta.GetMetaByIdMulti("FrameDelay", 1), TMetaValue{int64_t{120}});
  }
}

TEST(GifWriter, TwoByTwoOfIndexFiveIsWrittenExactly) {
  TDynImageDataArray images(1);
  ASSERT_TRUE(NewImageData(2, 2, fmtIndex8, images[0]));
  std::fill(images[0].Bits(), images[0].Bits() + 4, 5);
  // The first colour field is blue, so entry i is written as the RGB triple 1, 2, i in the table
  // below.
  for (int i = 0; i < 256; ++i) images[0].Palette()[i] = TColor32Rec{{uint8_t(i), 2, 1, 255}};
  const std::vector<uint8_t> file = gif_test::SaveGif(images);

  // The screen descriptor (0x70) has no global table. A graphic control block carries a delay of
  // 65 hundredths with no transparency. Then comes the 2x2 descriptor, whose 0x87 announces a
  // local table of 256 entries.
  std::vector<uint8_t> expected = {'G', 'I', 'F',  '8',  '9', 'a', 2,  0, 2,   0, 0x70,
                                   0,   0,   0x21, 0xF9, 4,   0,   65, 0, 0,   0, 0x2C,
                                   0,   0,   0,    0,    2,   0,   2,  0, 0x87};
  for (int i = 0; i < 256; ++i) expected.insert(expected.end(), {1, 2, uint8_t(i)});
  // Code size 8, then the 9-bit codes 256, 5, 258, 5, 257 packed from the low bit.
  expected.insert(expected.end(), {8, 6, 0x00, 0x0B, 0x08, 0x2C, 0x10, 0x10, 0, 0x3B});
  EXPECT_EQ(file, expected);
}

// Three sizes, including a single pixel and a width of 1024, are written and then read by giflib
// and by our own loader.
TEST(GifWriter, GiflibReadsWhatWeWrite) {
  struct TSize {
    int Width, Height;
  };
  std::mt19937 rng(42);
  for (TSize size : {TSize{1, 1}, TSize{301, 203}, TSize{1024, 3}}) {
    TDynImageDataArray images(1);
    ASSERT_TRUE(NewImageData(size.Width, size.Height, fmtIndex8, images[0]));
    // Noise over a few colours, with runs, so that both long strings and
    // dictionary restarts occur.
    for (int i = 0; i < images[0].Size; ++i)
      images[0].Bits()[i] = uint8_t(i % 7 == 0 ? rng() : (i / 13) % 5);
    for (int i = 0; i < 256; ++i)
      images[0].Palette()[i] = TColor32Rec{{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255}};
    const std::vector<uint8_t> file = gif_test::SaveGif(images);

    giflib_reference::TDecodedGif decoded;
    std::string error;
    ASSERT_TRUE(giflib_reference::Decode(file, decoded, error)) << error;
    EXPECT_EQ(decoded.ScreenWidth, size.Width);
    EXPECT_EQ(decoded.ScreenHeight, size.Height);
    EXPECT_EQ(decoded.ImageCount, 1);
    // Without any metadata the writer gives each frame a delay of 65 hundredths, the same default
    // as in the exact-bytes test.
    EXPECT_EQ(decoded.DelayHundredths, 65);
    EXPECT_EQ(decoded.Indices,
              std::vector<uint8_t>(images[0].Bits(), images[0].Bits() + images[0].Size));
    ASSERT_EQ(decoded.PaletteRgb.size(), 768u);
    for (int i = 0; i < 256; ++i) {
      // Comparing the first and third byte of each triple shows that red and blue are not swapped.
      EXPECT_EQ(decoded.PaletteRgb[i * 3], images[0].Palette()[i].R);
      EXPECT_EQ(decoded.PaletteRgb[i * 3 + 2], images[0].Palette()[i].B);
    }

    Loaded back;
    ASSERT_TRUE(LoadGif(file, back.Images));
    ASSERT_EQ(back.Images.size(), 1u);
    // Every 97th pixel must come back as the opaque palette colour of its index.
    for (int i = 0; i < images[0].Size; i += 97) {
      const TColor32Rec expected = images[0].Palette()[images[0].Bits()[i]];
      EXPECT_EQ(reinterpret_cast<const TColor32Rec*>(back.Images[0].Bits())[i].Color,
                expected.Color);
    }
  }
}

// The canvas takes the larger extent of each image: width 3 from the first and height 4 from the
// second.
TEST(GifWriter, EveryImageOfTheRangeBecomesAFrame) {
  TDynImageDataArray images(2);
  ASSERT_TRUE(NewImageData(3, 2, fmtIndex8, images[0]));
  ASSERT_TRUE(NewImageData(2, 4, fmtIndex8, images[1]));
  images[0].Palette()[0] = TColor32Rec{{0, 0, 255, 255}};
  images[1].Palette()[0] = TColor32Rec{{255, 0, 0, 255}};
  Loaded back;
  ASSERT_TRUE(LoadGif(gif_test::SaveGif(images), back.Images));
  ASSERT_EQ(back.Images.size(), 2u);
  EXPECT_EQ(back.Images[0].Width, 3);
  EXPECT_EQ(back.Images[0].Height, 4);
  EXPECT_EQ(gif_test::Pixel(back.Images[1], 1, 3), Opaque | Blue);
  EXPECT_EQ(gif_test::Pixel(back.Images[1], 2, 0), Opaque | Red);
}

// Width and height are 16-bit fields in GIF, so 65536 must raise EImagingError with this text
// rather than return.
TEST(GifWriter, RefusesImagesBeyondSixteenBitSizes) {
  TDynImageDataArray images(1);
  ASSERT_TRUE(NewImageData(65536, 1, fmtIndex8, images[0]));
  std::vector<uint8_t> buffer(1 << 20);
  int64_t size = int64_t(buffer.size());
  try {
    gif_test::GifFormat().SaveToMemory(buffer.data(), size, images, false);
    ADD_FAILURE() << "a 65536-pixel-wide image was saved";
  } catch (const EImagingError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than GIF allows"), std::string::npos) << e.what();
  }
}

// Loop count and per-image delays are written only from the save list.
TEST(GifWriter, SaveListCarriesLoopsAndDelays) {
  // The loop count goes in at index 0 and a delay for image 1 only. Image 0 is left to the
  // default.
  TMetadata given;
  given.SetMetaItemForSaving("AnimationLoops", int64_t{3}, 0);
  given.SetMetaItemForSaving("FrameDelay", int64_t{250}, 1);
  TDynImageDataArray images(2);
  ASSERT_TRUE(NewImageData(2, 2, fmtIndex8, images[0]));
  ASSERT_TRUE(NewImageData(2, 2, fmtIndex8, images[1]));
  const std::vector<uint8_t> file = gif_test::SaveGif(images, &given);

  // The loop block follows the 13-byte header directly, since no global table is written. Its
  // count bytes 2, 0 are one less than the 3 given: the file counts repeats and the metadata
  // counts showings. Reading adds the one back.
  const std::vector<uint8_t> loopBlock = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                          'E',  '2',  '.', '0', 3,   1,   2,   0,   0};
  ASSERT_GT(file.size(), 13 + loopBlock.size());
  EXPECT_TRUE(std::equal(loopBlock.begin(), loopBlock.end(), file.begin() + 13));

  Loaded back;
  ASSERT_TRUE(LoadGif(file, back.Images, false, &back.Facts));
  EXPECT_EQ(back.Images.size(), 2u);
  const TMetadata& meta = back.Facts;
  EXPECT_EQ(meta.GetMetaById("AnimationLoops"), TMetaValue{int64_t{3}});
  // Image 0 had no delay in the save list, so it gets the default of 65 hundredths, read back as
  // 650.
  EXPECT_EQ(meta.GetMetaByIdMulti("FrameDelay", 0), TMetaValue{int64_t{650}});
  EXPECT_EQ(meta.GetMetaByIdMulti("FrameDelay", 1), TMetaValue{int64_t{250}});
}

TEST(GifFiles, SaveAndLoadByFileName) {
  gif_test::GifFormat();  // brings the image layer up
  testing_support::TempDir dir;
  TImageData image;
  ASSERT_TRUE(NewImageData(5, 3, fmtIndex8, image));
  for (int i = 0; i < 15; ++i) image.Bits()[i] = uint8_t(i % 3);
  image.Palette()[0] = TColor32Rec{{10, 20, 30, 255}};
  image.Palette()[1] = TColor32Rec{{40, 50, 60, 255}};
  image.Palette()[2] = TColor32Rec{{70, 80, 90, 255}};
  // The upper-case extension must still pick the GIF writer, and detection must then see the file
  // as GIF.
  const std::string name = dir.File("page.GIF");
  ASSERT_TRUE(SaveImageFile(name, image));
  EXPECT_EQ(DetectFileFormat(name), "gif");

  TImageData loaded;
  ASSERT_TRUE(LoadImageFile(name, loaded));
  ASSERT_EQ(loaded.Format, fmtA8R8G8B8);
  ASSERT_EQ(loaded.Width, 5);
  ASSERT_EQ(loaded.Height, 3);
  // Loading gives A8R8G8B8, and each pixel must equal the palette entry of its index, i % 3.
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(reinterpret_cast<const TColor32Rec*>(loaded.Bits())[i].Color,
              image.Palette()[i % 3].Color);
}

// Colour images are reduced to a palette on the way out; with no more than
// 256 colours every colour survives exactly and the caller's image is untouched.
TEST(GifFiles, ColourImageIsReducedWhenSaved) {
  gif_test::GifFormat();
  testing_support::TempDir dir;
  TImageData image;
  ASSERT_TRUE(NewImageData(16, 8, fmtA8R8G8B8, image));
  auto* px = reinterpret_cast<TColor32Rec*>(image.Bits());
  // There are 128 distinct colours, well under 256, so none must be merged. Blue i*2, green 255-i
  // and red 7 stay apart from one another.
  for (int i = 0; i < 128; ++i) px[i] = TColor32Rec{{uint8_t(i * 2), uint8_t(255 - i), 7, 255}};
  const std::string name = dir.File("colour.gif");
  ASSERT_TRUE(SaveImageFile(name, image));
  // Saving must leave the caller's image in its colour format.
  EXPECT_EQ(image.Format, fmtA8R8G8B8);

  giflib_reference::TDecodedGif decoded;
  std::string error;
  ASSERT_TRUE(giflib_reference::Decode(gif_test::ReadFileBytes(name), decoded, error)) << error;
  EXPECT_EQ(decoded.ScreenWidth, 16);
  EXPECT_EQ(decoded.ScreenHeight, 8);
  ASSERT_EQ(decoded.PaletteRgb.size(), 768u);
  for (int i = 0; i < 128; ++i) {
    // giflib gives triples in R, G, B order, so red 7 is byte 0 and blue i*2 is byte 2.
    const uint8_t* rgb = &decoded.PaletteRgb[decoded.Indices[i] * 3];
    EXPECT_EQ(rgb[0], 7);
    EXPECT_EQ(rgb[1], 255 - i);
    EXPECT_EQ(rgb[2], i * 2);
  }
}

// Cutting a file anywhere must either fail cleanly or give a first frame
// that starts with the original pixels and then holds palette entry 0.
TEST(GifReader, TruncatedCopiesFailCleanlyOrKeepWhatWasRead) {
  std::mt19937 rng(3);
  std::vector<uint8_t> pixels(40 * 30);
  // Indices run from 1 to 200 and never reach 0. Entry 0, opaque black, can then only appear where
  // pixels were not read.
  for (auto& p : pixels) p = uint8_t(1 + rng() % 200);
  std::vector<uint32_t> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = uint32_t(i) * 0x010101u;
  const std::vector<uint8_t> file = GifBuilder()
                                        .Header(40, 30, palette, 0)
                                        .Control(0, 5)
                                        .Image(0, 0, 40, 30, pixels)
                                        .Trailer()
                                        .Bytes();
  Loaded full;
  ASSERT_TRUE(LoadGif(file, full.Images));
  const std::vector<uint32_t> fullPixels = Pixels(full.Images[0]);
  // This is the offset of the LZW code-size byte: 13 header bytes, a 768-byte table, an 8-byte
  // graphic control block and a 10-byte image descriptor, 799 in all.
  const size_t dataStart = 13 + 768 + 8 + 10;
  // Every cut is tried up to 8 bytes into the image data, then one in every 37 bytes, to keep the
  // run short.
  for (size_t length = 0; length < file.size(); length += (length < dataStart + 8 ? 1 : 37)) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + length);
    Loaded loaded;
    bool ok = false;
    try {
      ok = LoadGif(cut, loaded.Images);
    } catch (const EImagingError& e) {
      EXPECT_LT(length, 13u) << "only a cut header may raise: " << e.what();
      continue;
    }
    // Up to and including the code-size offset there is no image data, so the load must return
    // false.
    if (length <= dataStart) {
      EXPECT_FALSE(ok) << length;
      continue;
    }
    ASSERT_TRUE(ok) << length;
    const std::vector<uint32_t> got = Pixels(loaded.Images[0]);
    ASSERT_EQ(got.size(), fullPixels.size());
    size_t same = 0;
    while (same < got.size() && got[same] == fullPixels[same]) ++same;
    for (size_t i = same; i < got.size(); ++i) ASSERT_EQ(got[i], Opaque) << length << " at " << i;
  }
}

}  // namespace
}  // namespace imaging
