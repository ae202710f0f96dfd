// The DDS codec: third-party files (which load, which must fail, pixels
// against the sources' expected pictures, truncated copies), round trips of
// every format it stores, and textures of several surfaces.
#include "imaging/codecs/dds/DdsFileFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/dds/DdsHeader.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/PixelAccess.h"
#include "support/TestSupport.h"

namespace imaging {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// VARN_TESTDATA_DIR is supplied at build time; the DDS files live in its dds folder.
fs::path DdsData() {
  return fs::path(VARN_TESTDATA_DIR) / "dds";
}

// Reads the whole file in binary. A file that cannot be opened yields an empty vector, which the
// loader then refuses.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Registers the codecs before each lookup and throws when the extension has no codec.
TImageFileFormat& Format(const char* ext) {
  InitImageFiles();
  TImageFileFormat* format = FindFormatByExtension(ext);
  if (!format) throw std::runtime_error(std::string(ext) + " not registered");
  return *format;
}

// The static_cast relies on the format registered under "dds" being a TDDSFileFormat.
TDDSFileFormat& Dds() {
  return static_cast<TDDSFileFormat&>(Format("dds"));
}

// Images loaded by one call, plus the failure message when the load did not succeed. The
// destructor clears the images explicitly.
struct Loaded {
  TDynImageDataArray Images;
  std::string Error;
  ~Loaded() { Images.clear(); }
};

// True when the bytes load; otherwise Error holds the message.
bool Load(TImageFileFormat& format, const Bytes& bytes, Loaded& out, bool onlyFirst = false) {
  // Clears earlier results, so that images from a previous call are never counted. The message
  // "false" marks a plain false return, as distinct from an exception's text.
  out.Images.clear();
  try {
    if (format.LoadFromMemory(bytes.data(), int64_t(bytes.size()), out.Images, onlyFirst))
      return true;
    out.Error = "false";
  } catch (const EException& e) {
    out.Error = e.what();
  }
  return false;
}

// Saves through the DDS codec in memory; the tests below treat an empty result as a refused save.
Bytes Save(const testing_support::SaveImages& images) {
  return suite_test::SaveInMemory(Dds(), images, false);
}

// B, G, R, A bytes of any image (blocks decoded, palettes resolved).
Bytes ToBgra(const TImageData& image) {
  // Converts a copy to A8R8G8B8, giving 4 bytes per pixel in B, G, R, A order; the source image is
  // left as it is.
  TImageData copy;
  EXPECT_TRUE(CopyImageData(image, copy));
  EXPECT_TRUE(ConvertImageFormat(copy, fmtA8R8G8B8));
  return Bytes(copy.Bits(), copy.Bits() + copy.Size);
}

// ---- third-party files --------------------------------------------------------

#define SKIP_WITHOUT_TESTDATA()     \
  if (!fs::is_directory(DdsData())) \
  GTEST_SKIP() << "no DDS conformance data at " << DdsData().string()

// The listed files must fail to load; every other .dds file under the data folder may either load
// or fail.
const suite_test::TFileSuite Suite{
    "dds",
    {".dds"},
    {
        "oiio/broken/dds_8bytes.dds",
        "oiio/broken/dds_bc3_no_full_header.dds",
        "oiio/broken/dds_bc3_just_header.dds",
        "oiio/broken/dds_bc7_just_header.dds",
        "oiio/broken/dds_bc7_not_enough_data.dds",
        "oiio/testsuite/crash-1634.dds",
        "oiio/testsuite/crash-1635.dds",
        "oiio/testsuite/crash-bpp.dds",
        "oiio/testsuite/crash-bomb-32768.dds",
        "pillow/timeout-041dd17dfde800360a47a172269df127af138c6b.dds",
        "pillow/timeout-52d106579505547091ef69b58341351a37c23e31.dds",
        "pillow/timeout-755a4d204f4208e3597ac3391edebee196462bd0.dds",
        "pillow/timeout-c60a3d7314213624607bfb3e38d551a8b24a7435.dds",
        "pillow/unimplemented_pixel_format.dds",
        "pillow/unsupported_bitcount.dds",
        "pillow/unimplemented_pfflags.dds",
    }};

class DdsSuite : public suite_test::SuiteFileTest {};

// The must-fail files fail; the rest load or fail saying why.
TEST_P(DdsSuite, LoadsOrFailsWithAReason) {
  // Forces the DDS codec rather than choosing a codec by content.
  const suite_test::TLoaded r =
      suite_test::LoadOrFailCleanly(GetParam(), suite_test::LoadWithFormat("dds"));
  // Must-fail files and loaded files are checked by LoadOrFailCleanly itself; only the other
  // failures must carry a message.
  if (GetParam().MustFail() || r.Loaded) return;
  EXPECT_FALSE(r.Error.empty()) << "failed without saying why";
}

// Cut points: 4 lands in the header, 127 is one byte short of the 4-byte magic plus 124-byte
// header, 128 is the bare header, and 147 is one byte short of the 20-byte DX10 extension. Half
// the file and all but its last byte follow.
TEST_P(DdsSuite, TruncatedCopiesNeverCrash) {
  const std::string& name = GetParam().Name;
  const Bytes whole = ReadFile(GetParam().Path());
  Loaded full;
  // A file that fails whole counts as 0 images, so any load of a cut copy that returns images then
  // fails the check.
  const size_t wholeCount = Load(Dds(), whole, full) ? full.Images.size() : 0;
  for (size_t cut :
       {size_t(4), size_t(127), size_t(128), size_t(147), whole.size() / 2, whole.size() - 1}) {
    // Cuts not shorter than the file are skipped; a 100-byte file, for example, is tested only at
    // 4, 50 and 99.
    if (cut >= whole.size()) continue;
    const Bytes part(whole.begin(), whole.begin() + ptrdiff_t(cut));
    Loaded out;
    // Refused with a reason, or (cut only from unused trailing bytes)
    // the whole texture.
    if (Load(Dds(), part, out))
      EXPECT_EQ(out.Images.size(), wholeCount) << name << " cut at " << cut;
    else
      EXPECT_NE(out.Error, "false") << name << " cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DdsSuite, ::testing::ValuesIn(suite_test::SuiteCases(Suite)),
                         suite_test::SuiteCaseName);

// A reader that refuses most files "with a reason" would pass every case.
TEST(DdsFiles, MostFilesLoad) {
  // Counts loads over every suite file, the must-fail ones included, and requires at least 75 of
  // them to load.
  SKIP_WITHOUT_TESTDATA();
  int loadedCount = 0;
  for (const std::string& name : Suite.Files()) {
    Loaded out;
    if (Load(Dds(), ReadFile(DdsData() / name), out)) ++loadedCount;
  }
  EXPECT_GE(loadedCount, 75);
}

// The expected shape of a known file: the size and format of its first image, and how many images
// the whole file gives.
struct TFileCase {
  const char* Name;
  int32_t Width, Height;  // of the first image
  TImageFormat Format;
  size_t Images;
};

// Lets gtest print a case by its file name instead of raw bytes.
void PrintTo(const TFileCase& c, std::ostream* os) {
  *os << c.Name;
}

class DdsKnownFile : public ::testing::TestWithParam<TFileCase> {};

TEST_P(DdsKnownFile, LoadsWithItsShapeAndFormat) {
  SKIP_WITHOUT_TESTDATA();
  const TFileCase& c = GetParam();
  Loaded out;
  // The file is loaded twice: once for every image, and once with onlyFirst set, which must give
  // exactly one image.
  ASSERT_TRUE(Load(Dds(), ReadFile(DdsData() / c.Name), out)) << out.Error;
  ASSERT_EQ(out.Images.size(), c.Images);
  EXPECT_EQ(out.Images[0].Width, c.Width);
  EXPECT_EQ(out.Images[0].Height, c.Height);
  EXPECT_EQ(out.Images[0].Format, c.Format) << PixelFormatName(out.Images[0].Format);
  Loaded first;
  ASSERT_TRUE(Load(Dds(), ReadFile(DdsData() / c.Name), first, true));
  EXPECT_EQ(first.Images.size(), 1u);
}

// Block images keep whole blocks, so their sizes are rounded up to 4.
INSTANTIATE_TEST_SUITE_P(
    Files, DdsKnownFile,
    ::testing::Values(TFileCase{"oiio/sample-DXT1.dds", 124, 456, fmtDXT1, 1},
                      TFileCase{"oiio/dds_bc2.dds", 16, 8, fmtDXT3, 1},
                      TFileCase{"oiio/dds_npot_bc3_mips.dds", 16, 8, fmtDXT5, 4},
                      TFileCase{"oiio/dds_bc4.dds", 16, 8, fmtATI1N, 1},
                      TFileCase{"oiio/dds_bc5.dds", 16, 8, fmtATI2N, 1},
                      TFileCase{"oiio/dds_rgba8_mips.dds", 16, 8, fmtA8R8G8B8, 5},
                      TFileCase{"oiio/dds_npot_rgba8_mips.dds", 13, 7, fmtA8R8G8B8, 4},
                      TFileCase{"oiio/dds_rgb8.dds", 16, 8, fmtR8G8B8, 1},
                      TFileCase{"oiio/dds_r5g6b5.dds", 16, 8, fmtR5G6B5, 1},
                      TFileCase{"oiio/dds_rgb332.dds", 24, 20, fmtR3G3B2, 1},
                      TFileCase{"oiio/dds_l8a8.dds", 24, 20, fmtA8Gray8, 1},
                      TFileCase{"oiio/dds_a8.dds", 24, 20, fmtA8Gray8, 1},
                      TFileCase{"oiio/dds_rgb10a2.dds", 24, 20, fmtA16B16G16R16, 1},
                      TFileCase{"qtimageformats/A16B16G16R16F.dds", 64, 64, fmtA16B16G16R16F, 1},
                      TFileCase{"qtimageformats/A32B32G32R32F.dds", 64, 64, fmtA32B32G32R32F, 1},
                      TFileCase{"qtimageformats/L16.dds", 64, 64, fmtGray16, 1},
                      TFileCase{"qtimageformats/mipmaps.dds", 64, 64, fmtA8R8G8B8, 7},
                      TFileCase{"kimageformats/earth-cubemap.dds", 512, 512, fmtDXT1, 6},
                      TFileCase{"kimageformats/r16dx10.dds", 96, 96, fmtR16F, 1},
                      TFileCase{"kimageformats/rg16dx10.dds", 96, 96, fmtA16B16G16R16, 1},
                      TFileCase{"qtimageformats/P8.dds", 64, 64, fmtIndex8, 1}),
    [](const ::testing::TestParamInfo<TFileCase>& p) {
      // Test names may hold only letters, digits and underscores, so each other character of the
      // stem becomes '_'.
      std::string name = fs::path(p.param.Name).stem().string();
      for (char& ch : name)
        if (!isalnum(uint8_t(ch))) ch = '_';
      return name;
    });

struct TPictureCase {
  const char* Dds;
  const char* Png;
  int32_t Tolerance;  // per channel
};

void PrintTo(const TPictureCase& c, std::ostream* os) {
  *os << c.Dds;
}

class DdsPicture : public ::testing::TestWithParam<TPictureCase> {};

// Compares the first DDS image with its PNG channel by channel and reports the largest difference
// and where it first occurs.
TEST_P(DdsPicture, MatchesTheExpectedPicture) {
  SKIP_WITHOUT_TESTDATA();
  const TPictureCase& c = GetParam();
  Loaded dds, png;
  ASSERT_TRUE(Load(Dds(), ReadFile(DdsData() / c.Dds), dds, true)) << dds.Error;
  ASSERT_TRUE(Load(Format("png"), ReadFile(DdsData() / c.Png), png, true)) << png.Error;
  const TImageData& got = dds.Images[0];
  const TImageData& want = png.Images[0];
  // The DDS image may be larger because blocks are kept whole. Only the PNG's area is compared,
  // and got.Width is the stride into the DDS bytes.
  ASSERT_GE(got.Width, want.Width);
  ASSERT_GE(got.Height, want.Height);
  const Bytes a = ToBgra(got), b = ToBgra(want);
  int32_t worst = 0, worstX = 0, worstY = 0;
  for (int32_t y = 0; y < want.Height; ++y)
    for (int32_t x = 0; x < want.Width; ++x) {
      // Both buffers hold 4 bytes per pixel from ToBgra; each is indexed with its own image's
      // width.
      const uint8_t* p = &a[(size_t(y) * got.Width + x) * 4];
      const uint8_t* q = &b[(size_t(y) * want.Width + x) * 4];
      // The colour of a wholly transparent pixel is not part of the picture.
      for (int k = q[3] == 0 ? 3 : 0; k < 4; ++k)
        if (std::abs(p[k] - q[k]) > worst) {
          worst = std::abs(p[k] - q[k]);
          worstX = x, worstY = y;
        }
    }
  // The tolerance is per channel; a worst difference of 0 means exact pixels.
  EXPECT_LE(worst, c.Tolerance) << "at " << worstX << "," << worstY;
}

// kimageformats/rgba102.dds is left out: its masks put red in the low bits
// and we follow the masks, while its picture shows red and blue exchanged
// (the mask swap of an old Direct3D helper library).
INSTANTIATE_TEST_SUITE_P(
    Files, DdsPicture,
    ::testing::Values(TPictureCase{"pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds",
                                   "pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.png", 2},
                      TPictureCase{"pillow/dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds",
                                   "pillow/dxt3-argb-8bbp-explicitalpha_MipMaps-1.png", 2},
                      TPictureCase{"pillow/dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds",
                                   "pillow/dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.png", 2},
                      TPictureCase{"pillow/uncompressed_l.dds", "pillow/uncompressed_l.png", 0},
                      TPictureCase{"pillow/uncompressed_la.dds", "pillow/uncompressed_la.png", 0},
                      TPictureCase{"pillow/bgr15.dds", "pillow/bgr15.png", 1},
                      TPictureCase{"pillow/DXGI_FORMAT_R8G8B8A8_UNORM_SRGB.dds",
                                   "pillow/DXGI_FORMAT_R8G8B8A8_UNORM_SRGB.png", 0},
                      TPictureCase{"pillow/bc4_unorm.dds", "pillow/bc4_unorm.png", 1},
                      TPictureCase{"pillow/ati1.dds", "pillow/ati1.png", 1},
                      TPictureCase{"kimageformats/gray8.dds", "kimageformats/gray8.png", 0},
                      TPictureCase{"kimageformats/indexed.dds", "kimageformats/indexed.png", 0},
                      TPictureCase{"kimageformats/r16dx10.dds", "kimageformats/r16dx10.png", 1},
                      TPictureCase{"kimageformats/rgba16dx10.dds", "kimageformats/rgba16dx10.png",
                                   1}),
    [](const ::testing::TestParamInfo<TPictureCase>& p) {
      std::string name = fs::path(p.param.Dds).stem().string();
      for (char& ch : name)
        if (!isalnum(uint8_t(ch))) ch = '_';
      return name;
    });

// ---- round trips ----------------------------------------------------------------

// An image of the format whose bytes vary (blocks encoded from a pattern).
void MakePattern(TImageFormat format, int32_t w, int32_t h, TImageData& image) {
  // Block (special) formats are made by encoding an A8R8G8B8 pattern; other formats get a byte
  // counter written into their own bytes.
  const TImageFormatInfo* info = GetFormatInfo(format);
  if (info->IsSpecial) {
    ASSERT_TRUE(NewImageData(w, h, fmtA8R8G8B8, image));
    for (int32_t i = 0; i < image.Size; ++i) image.Bits()[i] = uint8_t(i * 37 + (i >> 5) * 11);
    ASSERT_TRUE(ConvertImageFormat(image, format));
    return;
  }
  ASSERT_TRUE(NewImageData(w, h, format, image));
  for (int32_t i = 0; i < image.Size; ++i) image.Bits()[i] = uint8_t(i * 37 + (i >> 4));
  if (info->IsFloatingPoint) {
    // Finite values only: float bit patterns from a counter may be NaN.
    const int32_t channelBytes = format == fmtR16F || format == fmtA16B16G16R16F ? 2 : 4;
    // i counts channels, not bytes: a 12x7 R16F image has 168 bytes, which is 84 halves, each set
    // to (i % 97) / 96 in 0..1.
    for (int32_t i = 0; i < image.Size / channelBytes; ++i) {
      const float v = float(i % 97) / 96.0f;
      if (channelBytes == 2)
        StoreWord(image.Bits() + i * 2, FloatToHalf(v));
      else
        StoreFloat(image.Bits() + i * 4, v);
    }
  }
}

// The format wrapped, so that listings show its name.
struct TFormatCase {
  // Wraps the format so that PrintTo and the test name can show it.
  TImageFormat Format;
};

void PrintTo(const TFormatCase& c, std::ostream* os) {
  *os << PixelFormatName(c.Format);
}

class DdsRoundTrip : public ::testing::TestWithParam<TFormatCase> {};

// Saves a 12x7 pattern and requires the same format, size and bytes back, so nothing may be
// converted or lost in between.
TEST_P(DdsRoundTrip, KeepsFormatAndBytes) {
  TImageData image;
  MakePattern(GetParam().Format, 12, 7, image);
  const Bytes file = Save({image});
  ASSERT_FALSE(file.empty());
  Loaded out;
  ASSERT_TRUE(Load(Dds(), file, out)) << out.Error;
  ASSERT_EQ(out.Images.size(), 1u);
  const TImageData& back = out.Images[0];
  EXPECT_EQ(back.Format, image.Format);
  EXPECT_EQ(back.Width, image.Width);
  EXPECT_EQ(back.Height, image.Height);
  ASSERT_EQ(back.Size, image.Size);
  EXPECT_EQ(std::memcmp(back.Bits(), image.Bits(), size_t(image.Size)), 0);
}

// Walks all 256 bits of the codec's supported set; each set bit becomes one round-trip case.
std::vector<TFormatCase> StoredFormats() {
  std::vector<TFormatCase> formats;
  const TImageFormats set = Dds().SupportedFormats();
  for (int i = 0; i < 256; ++i)
    if (set.test(size_t(i))) formats.push_back({TImageFormat(i)});
  return formats;
}

INSTANTIATE_TEST_SUITE_P(Formats, DdsRoundTrip, ::testing::ValuesIn(StoredFormats()),
                         [](const ::testing::TestParamInfo<TFormatCase>& p) {
                           return PixelFormatName(p.param.Format);
                         });

// Formats the codec cannot store must still save, and must load back as the listed stored format.
TEST(DdsSave, OtherFormatsAreConvertedToTheNearestStoredOne) {
  const struct {
    TImageFormat From, To;
  } cases[] = {{fmtIndex8, fmtA8R8G8B8},        {fmtA16Gray16, fmtA8Gray8},
               {fmtR16G16B16, fmtA16B16G16R16}, {fmtA32R32G32B32F, fmtA32B32G32R32F},
               {fmtBTC, fmtA8R8G8B8},           {fmtBinary, fmtGray8}};
  for (const auto& c : cases) {
    TImageData image;
    ASSERT_TRUE(NewImageData(8, 4, c.From, image));
    Loaded out;
    ASSERT_TRUE(Load(Dds(), Save({image}), out)) << PixelFormatName(c.From) << ": " << out.Error;
    EXPECT_EQ(out.Images[0].Format, c.To) << PixelFormatName(c.From);
  }
}

// Textures of several surfaces, saved through the options and loaded back.
struct TShapeCase {
  // Sizes lists the images in the order they are saved and loaded. Valid false means the save must
  // throw and write nothing.
  const char* Name;
  int32_t CubeMap, Volume, MipMaps, Depth;  // save options
  std::vector<std::pair<int32_t, int32_t>> Sizes;
  bool Valid;
};

void PrintTo(const TShapeCase& c, std::ostream* os) {
  *os << c.Name;
}

// The save options are global, so they go back to their defaults after every case, passed or
// failed.
class DdsShape : public ::testing::TestWithParam<TShapeCase> {
 protected:
  void TearDown() override {
    SetOption(DDSSaveCubeMapOption, OptionFalse);
    SetOption(DDSSaveVolumeOption, OptionFalse);
    SetOption(DDSSaveMipMapCountOption, 0);
    SetOption(DDSSaveDepthOption, 0);
  }
};

TEST_P(DdsShape, SavesAndLoadsInFileOrder) {
  const TShapeCase& c = GetParam();
  // Registers the codecs first, so that the option ids below are bound when SetOption is called.
  Dds();
  SetOption(DDSSaveCubeMapOption, c.CubeMap);
  SetOption(DDSSaveVolumeOption, c.Volume);
  SetOption(DDSSaveMipMapCountOption, c.MipMaps);
  SetOption(DDSSaveDepthOption, c.Depth);
  TDynImageDataArray images;
  for (size_t i = 0; i < c.Sizes.size(); ++i) {
    images.emplace_back();
    // Each image gets its own fill, 0x102030 * (i + 1), so i = 1 fills with 0x204060 and any swap
    // of images shows in the memcmp.
    ASSERT_TRUE(NewImageData(c.Sizes[i].first, c.Sizes[i].second, fmtA8R8G8B8, images.back(),
                             uint32_t(0x102030 * (i + 1))));
  }
  Bytes file;
  std::string error;
  try {
    file = Save(images);
  } catch (const EException& e) {
    error = e.what();
  }
  // An invalid shape must raise an exception with a message and produce no bytes.
  if (!c.Valid) {
    EXPECT_TRUE(file.empty());
    EXPECT_NE(error, "");
    return;
  }
  ASSERT_FALSE(file.empty()) << error;
  Loaded out;
  ASSERT_TRUE(Load(Dds(), file, out)) << out.Error;
  ASSERT_EQ(out.Images.size(), images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    ASSERT_EQ(out.Images[i].Size, images[i].Size);
    EXPECT_EQ(std::memcmp(out.Images[i].Bits(), images[i].Bits(), size_t(images[i].Size)), 0) << i;
  }
  // The loaded-options must describe the file just read: a nonzero save option such as -1 is
  // expected back as OptionTrue.
  EXPECT_EQ(QueryOption(DDSLoadedCubeMapOption), c.CubeMap ? OptionTrue : OptionFalse);
  EXPECT_EQ(QueryOption(DDSLoadedVolumeOption), c.Volume ? OptionTrue : OptionFalse);
}

// Cube faces are stored face after face, each with its two levels, giving 6 * 2 = 12 images. The
// volume has 4 slices at 4x4 and then 2 slices at 2x2. WrongLevelSize fails because 3x4 is not a
// level of 8x8. CountDoesNotFit fails because 3 images cannot make six faces of two levels.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DdsShape,
    ::testing::Values(TShapeCase{"MipChain", 0, 0, 0, 0, {{8, 6}, {4, 3}, {2, 1}, {1, 1}}, true},
                      TShapeCase{"CubeOfTwoLevels",
                                 -1,
                                 0,
                                 2,
                                 0,
                                 {{4, 4},
                                  {2, 2},
                                  {4, 4},
                                  {2, 2},
                                  {4, 4},
                                  {2, 2},
                                  {4, 4},
                                  {2, 2},
                                  {4, 4},
                                  {2, 2},
                                  {4, 4},
                                  {2, 2}},
                                 true},
                      TShapeCase{"VolumeWithLevels",
                                 0,
                                 -1,
                                 2,
                                 4,
                                 {{4, 4}, {4, 4}, {4, 4}, {4, 4}, {2, 2}, {2, 2}},
                                 true},
                      TShapeCase{"WrongLevelSize", 0, 0, 0, 0, {{8, 8}, {3, 4}}, false},
                      TShapeCase{"CountDoesNotFit", -1, 0, 2, 0, {{4, 4}, {2, 2}, {4, 4}}, false}),
    [](const ::testing::TestParamInfo<TShapeCase>& p) { return p.param.Name; });

// ---- hand-made headers -------------------------------------------------------------

Bytes Header(uint32_t w, uint32_t h, uint32_t flags, uint32_t fourCC, uint32_t bits, uint32_t r = 0,
             uint32_t g = 0, uint32_t b = 0, uint32_t a = 0, uint32_t mipMaps = 0) {
  // A 128-byte file: the "DDS " magic, then the 124-byte header. Flags 0x1007 mark caps, height,
  // width and pixel format as present; 0x20000 adds the mipmap count. 76 is the pixel-format size,
  // 80 its flags (4 FourCC, 0x40 RGB, 0x41 RGB with alpha), 88 the bit count, 108 the texture
  // caps.
  Bytes out(128, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = uint8_t(v >> (8 * k));
  };
  std::memcpy(out.data(), "DDS ", 4);
  put(4, 124);
  put(8, 0x1007 | (mipMaps ? 0x20000 : 0));
  put(12, h);
  put(16, w);
  put(28, mipMaps);
  put(76, 32);
  put(80, flags);
  put(84, fourCC);
  put(88, bits);
  // Red, green, blue and alpha masks, written in that order.
  put(92, r), put(96, g), put(100, b), put(104, a);
  put(108, 0x1000);
  return out;
}

// A DX10 header naming a DXGI format number.
Bytes Dx10Header(uint32_t dxgi) {
  // A 4x4 header with the FourCC flag, followed by the 20-byte DX10 extension: DXGI format, 2D
  // texture, no flags, array size 1, and a final 0.
  Bytes out = Header(4, 4, 4, dds::FourCC('D', 'X', '1', '0'), 0);
  const uint32_t extension[5] = {dxgi, 3, 0, 1, 0};  // format, 2D texture, flags, 1 item
  for (uint32_t v : extension)
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
  return out;
}

TEST(DdsHeaders, BrokenHeadersFailNamingTheCause) {
  const struct {
    const char* Name;
    Bytes File;
    const char* Cause;
  } cases[] = {
      {"HugeBlocksInTinyFile", Header(1u << 20, 1u << 20, 4, dds::FourCC('D', 'X', 'T', '5'), 0),
       "truncated"},
      {"ZeroWidth", Header(0, 4, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF), "size"},
      {"MaskWiderThanPixel", Header(1, 1, 0x40, 0, 8, 0xF00, 0xF0, 0xF), "mask"},
      {"OddBitCount", Header(1, 1, 0x40, 0, 12, 0xF00, 0xF0, 0xF), "bit count"},
      {"TooManyLevels", Header(4, 4, 0x40, 0, 8, 0xE0, 0x1C, 0x3, 0, 9), "mipmap"},
      {"UnknownFourCC", Header(4, 4, 4, dds::FourCC('B', 'C', '7', 'X'), 0), "FourCC"},
      {"Bc7", Dx10Header(98), "Unsupported DXGI format BC7 (98)"},
  };
  for (const auto& c : cases) {
    Loaded out;
    Bytes file = c.File;
    // 64 filler bytes follow each header, so the header checks themselves must refuse it. Only the
    // 1M x 1M DXT5 case still lacks data and must report truncation.
    file.resize(file.size() + 64, 0x55);
    EXPECT_FALSE(Load(Dds(), file, out)) << c.Name;
    // Each message only has to contain the listed cause.
    EXPECT_NE(out.Error.find(c.Cause), std::string::npos) << c.Name << ": " << out.Error;
  }
}

TEST(DdsHeaders, UnusualMasksAreUnpackedToChannels) {
  // 16-bit pixels with blue in the top bits and red at the bottom.
  Bytes file = Header(2, 1, 0x41, 0, 16, 0x001F, 0x07E0, 0x0000, 0xF800);
  // Two little-endian pixels, 0x001F and 0xFFE0. The first sets every red bit and clears the alpha
  // bits, giving R 255 and A 0. The second clears red but sets all green and alpha bits, giving G
  // 255 and A 255. Blue has no mask, so it is 0 in both.
  file.insert(file.end(), {0x1F, 0x00, 0xE0, 0xFF});
  Loaded out;
  ASSERT_TRUE(Load(Dds(), file, out)) << out.Error;
  // A mask layout no stored format matches is unpacked to 8-bit channels.
  ASSERT_EQ(out.Images[0].Format, fmtA8R8G8B8);
  const Bytes want = {0, 0, 255, 0, 0, 255, 0, 255};  // B, G, R, A
  EXPECT_EQ(Bytes(out.Images[0].Bits(), out.Images[0].Bits() + 8), want);
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

TEST(DdsOptions, AreBoundAndReportTheLastLoad) {
  Dds();
  // Every id from DDSLoadedCubeMapOption through DDSSaveDepthOption must be bound, so the ids are
  // walked as one contiguous range.
  for (int32_t id = DDSLoadedCubeMapOption; id <= DDSSaveDepthOption; ++id)
    EXPECT_NE(QueryOption(id), InvalidOption) << id;
  // Reads 0 while the save mipmap-count option is at its default.
  EXPECT_EQ(QueryOption(DDSSaveMipMapCountOption), 0);
  TImageData image;
  ASSERT_TRUE(NewImageData(8, 8, fmtR8G8B8, image));
  Loaded out;
  ASSERT_TRUE(Load(Dds(), Save({image}), out));
  EXPECT_EQ(QueryOption(DDSLoadedCubeMapOption), OptionFalse);
  EXPECT_EQ(QueryOption(DDSLoadedVolumeOption), OptionFalse);
  // Loading one flat 8x8 image reports a single level and a depth of 1.
  EXPECT_EQ(QueryOption(DDSLoadedMipMapCountOption), 1);
  EXPECT_EQ(QueryOption(DDSLoadedDepthOption), 1);
}

}  // namespace
}  // namespace imaging
