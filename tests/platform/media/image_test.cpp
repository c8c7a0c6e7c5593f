#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
// jpeglib.h needs the size types declared first.
#include <jpeglib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "platform/media/image.h"
#include "platform/media/picture_intake.h"
#include "platform/media/resources.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

// A 4 x 3 picture: left half opaque red, right half half-transparent blue.
ImagePtr twoColourImage() {
    std::vector<uint32_t> px(12);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Premultiplied ARGB: blue at alpha 128 is (128, 0, 0, 128).
            px[static_cast<size_t>(y * 4 + x)] = x < 2 ? 0xFFFF0000u : 0x80000080u;
        }
    }
    return std::make_shared<Image>(4, 3, std::move(px));
}

void expectNear(Color c, Color want, double tol = 2.0 / 255) {
    EXPECT_NEAR(c.r, want.r, tol);
    EXPECT_NEAR(c.g, want.g, tol);
    EXPECT_NEAR(c.b, want.b, tol);
    EXPECT_NEAR(c.a, want.a, tol);
}

TEST(ImageTest, PngRoundTripKeepsEveryPixelAndTransparency) {
    ImagePtr img = twoColourImage();
    auto bytes = img->encodePNG();
    ASSERT_TRUE(bytes);
    ImagePtr back = Image::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->widthPixels(), 4);
    EXPECT_EQ(back->heightPixels(), 3);
    EXPECT_FALSE(back->isOpaque());
    expectNear(back->pixelAt(0, 0), Color::red());
    expectNear(back->pixelAt(3, 2), Color{0, 0, 1, 128 / 255.0});
}

TEST(ImageTest, PngsEncodedOneAfterAnotherInBuffersKeptBetweenThemKeepTheirOwnPixels) {
    // Large first, then small, then large again: a kept buffer never lends
    // the previous picture's bytes.
    struct Case {
        Size size;
        Color color;
    };
    const Case cases[] = {{{300, 200}, Color::red()},
                          {{3, 2}, Color{0, 0, 1, 128 / 255.0}},
                          {{300, 200}, Color::green()},
                          {{1, 1}, Color::white()}};
    for (const auto& c : cases) {
        auto bytes = Image::filled(c.size, c.color)->encodePNG(/*fast=*/true);
        ASSERT_TRUE(bytes);
        ImagePtr back = Image::decode(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->widthPixels(), c.size.width);
        EXPECT_EQ(back->heightPixels(), c.size.height);
        expectNear(back->pixelAt(0, 0), c.color);
        expectNear(back->pixelAt(back->widthPixels() - 1, back->heightPixels() - 1), c.color);
    }
}

// The bytes a PNG holds, as written: RGBA, not premultiplied.
std::vector<uint8_t> rgbaOf(const std::vector<uint8_t>& file) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) return {};
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) return {};
    return rgba;
}

TEST(ImageTest, PngHoldsEachPixelsColourUndoneFromPremultipliedWhereverItStands) {
    // Opaque pixels in long runs and alone, beside pixels of every other kind.
    struct Case {
        uint32_t premultiplied;
        std::array<uint8_t, 4> rgba;
    };
    const Case opaque[] = {{0xFF102030u, {0x10, 0x20, 0x30, 0xFF}},
                           {0xFFFE01A0u, {0xFE, 0x01, 0xA0, 0xFF}}};
    const Case other[] = {{0x00000000u, {0, 0, 0, 0}},
                          {0x80400000u, {0x80, 0x00, 0x00, 0x80}},
                          {0x01010101u, {0xFF, 0xFF, 0xFF, 0x01}},
                          {0x03010001u, {0x55, 0x00, 0x55, 0x03}},
                          {0xFE7F3F00u, {0x80, 0x3F, 0x00, 0xFE}},
                          {0x10FF0000u, {0xFF, 0x00, 0x00, 0x10}},  // channel above alpha
                          {0xFF0000FFu, {0x00, 0x00, 0xFF, 0xFF}},
                          {0x80808080u, {0xFF, 0xFF, 0xFF, 0x80}}};
    // 24 x 2: a row of opaque pixels; then the others, then opaque again.
    constexpr int kWidth = 24, kHeight = 2;
    std::vector<const Case*> at;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        int other_i = i - kWidth;
        at.push_back(other_i >= 0 && other_i < 8 ? &other[other_i] : &opaque[i % 2]);
    }
    std::vector<uint32_t> px;
    for (const Case* c : at) px.push_back(c->premultiplied);
    Image img(kWidth, kHeight, px);
    for (bool fast : {false, true}) {
        auto bytes = img.encodePNG(fast);
        ASSERT_TRUE(bytes);
        std::vector<uint8_t> rgba = rgbaOf(*bytes);
        ASSERT_EQ(rgba.size(), at.size() * 4);
        for (size_t i = 0; i < at.size(); ++i) {
            std::array<uint8_t, 4> got{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2],
                                       rgba[i * 4 + 3]};
            EXPECT_EQ(got, at[i]->rgba) << "pixel " << i << (fast ? " fast" : "");
        }
    }
}

TEST(ImageTest, JpegRoundTripKeepsSizeAndColoursAndQualityChangesTheSize) {
    ImagePtr img = Image::filled({64, 48}, Color::rgb255(13, 185, 252));
    auto good = img->encodeJPEG(0.95);
    auto poor = img->encodeJPEG(0.05);
    ASSERT_TRUE(good && poor);
    ImagePtr back = Image::decode(*good);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->widthPixels(), 64);
    EXPECT_EQ(back->heightPixels(), 48);
    EXPECT_TRUE(back->isOpaque());
    expectNear(back->pixelAt(30, 20), Color::rgb255(13, 185, 252), 6.0 / 255);

    // A detailed picture shows what quality does to the byte count.
    std::vector<uint32_t> noise(128 * 128);
    uint32_t seed = 7;
    for (auto& p : noise) {
        seed = seed * 1103515245u + 12345u;
        p = 0xFF000000u | (seed >> 8 & 0xFFFFFF);
    }
    Image busy(128, 128, std::move(noise), 1, true);
    auto big = busy.encodeJPEG(0.9), small = busy.encodeJPEG(0.1);
    ASSERT_TRUE(big && small);
    EXPECT_GT(big->size(), small->size());
}

TEST(ImageTest, DamagedOrForeignBytesDecodeToNothing) {
    auto png = *twoColourImage()->encodePNG();
    auto jpeg = *Image::filled({32, 32}, Color::gray())->encodeJPEG(0.8);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"PNG cut short",
         std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
        {"JPEG header only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20)},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Image::decode(c.bytes), nullptr) << c.what;
    }
}

std::vector<uint8_t> seedPicture(const char* name) {
    std::ifstream in(test::sourceDir() / "tests/platform/media/fuzz/image" / name,
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// `image` is `width` x `height` pixels within `bound`, or none for a width of 0.
void expectDecodedTo(const ImagePtr& image, const DecodeBound& bound, int width, int height) {
    if (width == 0) {
        EXPECT_EQ(image, nullptr);
        return;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->widthPixels(), width);
    EXPECT_EQ(image->heightPixels(), height);
    EXPECT_LE(image->pixels().size() * 4, bound.bytes);
}

// Where pictures are shown: a message's thumbnail, the screen (a page's or
// the preview's picture), and what is left of a page's budget.
constexpr DecodeBound kThumbnail{360, 360, false, 360 * 360 * 4};
constexpr DecodeBound kScreen{375, 667, true, 375 * 667 * 4};
// A page's budget of 24 MiB, as the pictures of one page share it.
constexpr DecodeBound kPage{375, 667, true, size_t{24} << 20};

TEST(ImageTest, PicturesClaimingHugeSizesComeOutAtMostTheirUseOrNotAtAll) {
    struct Case {
        const char* what;
        const char* seed;
        DecodeBound bound;
        int width, height;  // 0: refused
    };
    const Case cases[] = {
        // An 8000 x 8000 one-bit PNG of 7.8 KB: 64 megapixels to walk.
        {"8000 square PNG, thumbnail", "seed_png_one_bit_8000", kThumbnail, 0, 0},
        {"8000 square PNG, screen", "seed_png_one_bit_8000", kScreen, 0, 0},
        {"8000 square PNG, no use given", "seed_png_one_bit_8000", {}, 0, 0},
        {"4000 x 400 PNG, thumbnail", "seed_png_one_bit_4000x400", kThumbnail, 360, 36},
        {"4000 x 400 PNG, screen", "seed_png_one_bit_4000x400", kScreen, 375, 38},
        {"interlaced 2000 square PNG, screen", "seed_png_interlaced_2000", kScreen, 0, 0},
        // Every pixel a JPEG claims is decoded, even read at 1/8.
        {"30000 square JPEG, screen", "seed_jpeg_30000", kScreen, 0, 0},
        {"30000 square JPEG, thumbnail", "seed_jpeg_30000", kThumbnail, 0, 0},
        {"30000 square JPEG, no use given", "seed_jpeg_30000", {}, 0, 0},
        {"32767 x 8 JPEG, thumbnail", "seed_jpeg_32767x8", kThumbnail, 360, 1},
        // Within a camera's size, but 1.7 KB code no 36 megapixels.
        {"6000 square JPEG, screen", "seed_jpeg_claims_6000", kScreen, 0, 0},
        {"6000 square JPEG, no use given", "seed_jpeg_claims_6000", {}, 0, 0},
        {"65500 square JPEG, screen", "seed_jpeg_huge", kScreen, 0, 0},
        // Small pictures come out whole, unless even that passes the bytes.
        {"small PNG, thumbnail", "seed_png", kThumbnail, 20, 20},
        {"small PNG, budget spent", "seed_png", {4096, 4096, false, 20 * 20 * 4 - 1}, 0, 0},
        {"small JPEG, screen", "seed_jpeg", kScreen, 80, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = seedPicture(c.seed);
        ASSERT_GT(bytes.size(), 8u);
        expectDecodedTo(Image::decode(bytes, c.bound), c.bound, c.width, c.height);
    }
}

// A 16 x 16 JPEG whose header then claims `width` x `height`.
std::vector<uint8_t> claimingJpeg(uint16_t width, uint16_t height, bool progressive) {
    std::vector<uint8_t> bytes = test::photoJpeg(16, 16, progressive);
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {  // height, width
            bytes[i + 5] = height >> 8, bytes[i + 6] = height & 0xFF;
            bytes[i + 7] = width >> 8, bytes[i + 8] = width & 0xFF;
            break;
        }
    }
    return bytes;
}

// A 4000 x 3000 progressive photo, made once for the tests that read it.
const std::vector<uint8_t>& progressivePhoto() {
    static const std::vector<uint8_t> bytes = test::photoJpeg(4000, 3000, true);
    return bytes;
}

TEST(ImageTest, AProgressiveJpegClaimingAHugeSizeIsRefusedBeforeItsCoefficientsAreHeld) {
    // Read scaled or not, a progressive picture keeps all its coefficients:
    // 30000 x 30000 would take gigabytes.
    ImagePtr huge = Image::decode(claimingJpeg(30000, 30000, true), kScreen);
    EXPECT_EQ(huge, nullptr);
    ImagePtr small = Image::decode(claimingJpeg(16, 16, true), kScreen);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->widthPixels(), 16);
}

TEST(ImageTest, AJpegClaimingMoreBlocksThanItsBytesCanCodeIsRefusedAndAFlatPhotoIsNot) {
    // Each block of 8 x 8 takes at least a bit: a 16 x 16 picture of a few
    // hundred bytes claiming 6000 x 6000 is no photo, baseline or not.
    EXPECT_EQ(Image::decode(claimingJpeg(6000, 6000, false), kScreen), nullptr);
    EXPECT_EQ(Image::decode(claimingJpeg(4000, 3000, true), kScreen), nullptr);
    // The flattest honest photo, one colour all over, as either scan script
    // writes it, comes close to that bit a block (8 blocks a byte) and is
    // shown.
    for (auto script : {test::JpegScript::LibjpegProgressive, test::JpegScript::MozjpegLike}) {
        for (bool fullColour : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(script) << " " << fullColour);
            auto flat = test::honestJpeg(2000, 1500, fullColour, script, /*flat=*/true);
            ImagePtr shown = Image::decode(flat, kScreen);
            ASSERT_NE(shown, nullptr) << flat.size() << " bytes";
            EXPECT_EQ(shown->widthPixels(), 375);
            expectNear(shown->pixelAt(200, 100), Color::rgb255(128, 128, 128), 3.0 / 255);
        }
    }
    // Of several scans, a picture holds every coefficient while it is read:
    // 48 megapixels of one grey, the flattest photo libjpeg's progression
    // (its DC in two scans) writes, come to 3.99 blocks a byte and are shown.
    for (bool fullColour : {false, true}) {
        SCOPED_TRACE(fullColour);
        auto flat = test::honestJpeg(8000, 6000, fullColour, test::JpegScript::LibjpegProgressive,
                                     /*flat=*/true);
        ImagePtr shown = Image::decode(flat, kThumbnail);
        ASSERT_NE(shown, nullptr) << flat.size() << " bytes";
        EXPECT_EQ(shown->widthPixels(), 360);
        EXPECT_EQ(shown->heightPixels(), 270);
        expectNear(shown->pixelAt(200, 100), Color::rgb255(128, 128, 128), 3.0 / 255);
    }
    // Past 64 megapixels a picture costs more to read than a photo.
    EXPECT_EQ(Image::decode(claimingJpeg(8200, 8200, false), kScreen), nullptr);
}

TEST(ImageTest, APictureWhoseScansCodeFewerBlocksThanItClaimsIsRefusedHoweverItIsPadded) {
    // 8000 x 8000 in colour in ten scans of 375 KB: eight blocks a byte of
    // scans, where the flattest photo's come to four. Comments make it
    // 640 KB, near the 750 KB of that photo; its coefficients would hold
    // 384 MB.
    const auto padded = test::paddedProgressiveJpeg(8000, 8000, 3, 10, 640 << 10);
    ASSERT_EQ(padded.size(), 640u << 10);
    // The same scans unpadded, and in grey at 5600 x 5600 padded to 100 KB.
    const auto unpadded = test::paddedProgressiveJpeg(8000, 8000, 3, 10, 0);
    ASSERT_LT(unpadded.size(), 380u << 10);
    const auto grey = seedPicture("seed_jpeg_progressive_10_scans_padded");
    ASSERT_EQ(grey.size(), 100u << 10);
    DecodeWork::resetPeak();
    for (const auto* bytes : {&padded, &unpadded, &grey}) {
        for (const DecodeBound& bound : {kThumbnail, kScreen, kPage, DecodeBound{}}) {
            SCOPED_TRACE(testing::Message() << bytes->size() << " bytes in " << bound.widthPx);
            EXPECT_EQ(Image::decode(*bytes, bound), nullptr);
        }
    }
    EXPECT_EQ(DecodeWork::peakBytes(), 0u);
    // Comments beside an honest progressive photo's scans change nothing.
    auto photo = test::honestJpeg(2000, 1500, true, test::JpegScript::LibjpegProgressive);
    std::vector<uint8_t> comment{0xFF, 0xFE, 0xFF, 0xFF};
    comment.resize(0xFFFF + 2, 'x');
    for (int i = 0; i < 10; ++i) photo.insert(photo.begin() + 2, comment.begin(), comment.end());
    ImagePtr shown = Image::decode(photo, kThumbnail);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->widthPixels(), 360);
}

// A small JPEG inside the application data of another, as a camera keeps
// its thumbnail, and where that data ends.
struct WithThumbnail {
    std::vector<uint8_t> bytes;
    size_t thumbnailEnd;
};

WithThumbnail withThumbnail(const std::vector<uint8_t>& photo) {
    auto thumbnail = test::photoJpeg(160, 120, false);
    std::vector<uint8_t> app1{'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), thumbnail.begin(), thumbnail.end());
    const size_t n = app1.size() + 2;
    std::vector<uint8_t> segment{0xFF, 0xE1, uint8_t(n >> 8), uint8_t(n & 0xFF)};
    segment.insert(segment.end(), app1.begin(), app1.end());
    std::vector<uint8_t> bytes(photo.begin(), photo.begin() + 2);
    bytes.insert(bytes.end(), segment.begin(), segment.end());
    bytes.insert(bytes.end(), photo.begin() + 2, photo.end());
    return {bytes, 2 + segment.size()};
}

// The JPEG up to (not with) its scan number `n`, counted from 1.
std::vector<uint8_t> beforeScan(const std::vector<uint8_t>& jpeg, int n) {
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && --n == 0)
            return std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(i));
    }
    ADD_FAILURE() << "too few scans";
    return {};
}

std::vector<uint8_t> firstBytes(const std::vector<uint8_t>& bytes, size_t n) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n));
}

TEST(ImageTest, AFileThatEndsBeforeItsPictureIsCutShortWhatADecoderMakesOfIt) {
    const auto baseline = test::photoJpeg(640, 480, false);
    const auto progressive = test::photoJpeg(640, 480, true);
    const auto png = test::photoPng(640, 480, false);
    const auto interlaced = test::photoPng(640, 480, true);
    const auto thumbnailed = withThumbnail(baseline);
    // One grey all over, its image data a thousand times smaller: expanded,
    // it comes out long after its last byte went in.
    const auto grey = test::rowsPng(
        2000, 2000, true, 9, [](int, uint8_t* row) { std::fill(row, row + 2000, uint8_t{90}); });
    auto after = [](std::vector<uint8_t> bytes, std::vector<uint8_t> more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes;
    };
    // A PNG whose image data is damaged from its start (its stream's head),
    // its chunks whole: the checksum is not what is weighed.
    auto damaged = png;
    for (size_t at = 8; at + 12 <= damaged.size();
         at += 12 + ((size_t{damaged[at]} << 24) | (size_t{damaged[at + 1]} << 16) |
                     (size_t{damaged[at + 2]} << 8) | damaged[at + 3])) {
        if (std::memcmp(&damaged[at + 4], "IDAT", 4) != 0) continue;
        damaged[at + 8] = damaged[at + 9] = 0xFF;
        break;
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool cutShort;
    };
    const Case cases[] = {
        {"JPEG", baseline, false},
        {"progressive JPEG", progressive, false},
        {"JPEG with bytes after its end", after(baseline, std::vector<uint8_t>(5000, 0)), false},
        {"JPEG followed by another", after(baseline, progressive), false},
        {"JPEG with a thumbnail", thumbnailed.bytes, false},
        {"JPEG cut at a half", firstBytes(baseline, baseline.size() / 2), true},
        {"JPEG cut at a tenth", firstBytes(baseline, baseline.size() / 10), true},
        {"JPEG without its end marker", firstBytes(baseline, baseline.size() - 2), true},
        {"JPEG cut after its thumbnail", firstBytes(thumbnailed.bytes, thumbnailed.thumbnailEnd),
         true},
        {"JPEG cut in its first segment", firstBytes(baseline, 10), true},
        {"JPEG cut after its signature", firstBytes(baseline, 3), true},
        {"progressive JPEG cut at a half", firstBytes(progressive, progressive.size() / 2), true},
        {"progressive JPEG cut at a tenth", firstBytes(progressive, progressive.size() / 10), true},
        {"progressive JPEG cut before a scan", beforeScan(progressive, 4), true},
        {"progressive JPEG without its end marker", firstBytes(progressive, progressive.size() - 2),
         true},
        {"PNG", png, false},
        {"PNG of one grey in one chunk", grey, false},
        {"interlaced PNG", interlaced, false},
        {"PNG with bytes after its end", after(png, std::vector<uint8_t>(100, 7)), false},
        {"PNG with damaged image data", damaged, false},
        {"PNG cut at a half", firstBytes(png, png.size() / 2), true},
        {"PNG without its last chunk", firstBytes(png, png.size() - 12), true},
        {"PNG cut in its last chunk", firstBytes(png, png.size() - 1), true},
        {"PNG whose image data stops half way", test::withImageDataCutAtAHalf(png), true},
        {"interlaced PNG whose image data stops half way",
         test::withImageDataCutAtAHalf(interlaced), true},
        {"PNG's signature alone", firstBytes(png, 8), true},
        {"nothing", {}, false},
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Image::isCutShort(c.bytes.data(), c.bytes.size()), c.cutShort);
    }
    // Whatever a decoder makes of them: a JPEG cut short in its scans shows
    // as far as it goes, as in a message.
    const std::vector<uint8_t> shownCut[] = {firstBytes(baseline, baseline.size() / 2),
                                             firstBytes(baseline, baseline.size() / 10),
                                             firstBytes(progressive, progressive.size() / 10)};
    for (const auto& cut : shownCut) {
        SCOPED_TRACE(cut.size());
        ImagePtr shown = Image::decode(cut, kThumbnail);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->widthPixels(), 360);
    }
}

TEST(ImageTest, APictureFromOutsideIsTakenInOnlyWholeWithinItsSizesAndMakingWhatItClaims) {
    const auto photo = test::photoJpeg(640, 480, false);
    const auto png = test::photoPng(64, 48, false);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        PictureRefusal refusal;
        const char* reason;
    };
    const Case cases[] = {
        {"JPEG", photo, PictureRefusal::None, ""},
        {"PNG", png, PictureRefusal::None, ""},
        {"text",
         {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'},
         PictureRefusal::NotAPicture,
         "the file holds no JPEG or PNG picture"},
        {"JPEG cut at a tenth", firstBytes(photo, photo.size() / 10), PictureRefusal::CutShort,
         "the JPEG is cut short: the file ends before its picture does"},
        {"PNG cut at a half", firstBytes(png, png.size() / 2), PictureRefusal::CutShort,
         "the PNG is cut short: the file ends before its picture does"},
        {"JPEG claiming 9000 x 9000", claimingJpeg(9000, 9000, false), PictureRefusal::TooLarge,
         "the JPEG is too large: 9000 x 9000 is 81,000,000 pixels, where a picture may have at "
         "most 67,108,864 pixels (64 MP) and 32,767 a side"},
        {"JPEG claiming more blocks than its bytes code", claimingJpeg(6000, 6000, false),
         PictureRefusal::Unreadable,
         "the JPEG of 6000 x 6000 pixels cannot be read: its bytes are damaged or hold less than "
         "it claims"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureIntake in = takePictureIn(c.bytes, kThumbnail);
        EXPECT_EQ(in.refusal, c.refusal);
        EXPECT_EQ(in.reason, c.reason);
        EXPECT_EQ(in.taken(), in.image != nullptr);
    }
    // Sized by the bound asked for, as any decode.
    PictureIntake small = takePictureIn(photo, DecodeBound{64, 64});
    ASSERT_TRUE(small.taken());
    EXPECT_EQ(small.image->widthPixels(), 64);
}

// `bytes` with its first scan (header and data, up to the next marker)
// repeated `times` more times.
std::vector<uint8_t> withFirstScanRepeated(std::vector<uint8_t> bytes, int times) {
    size_t start = 2;
    while (start + 1 < bytes.size() && !(bytes[start] == 0xFF && bytes[start + 1] == 0xDA)) ++start;
    size_t end = start + 2;
    while (end + 1 < bytes.size() &&
           !(bytes[end] == 0xFF && bytes[end + 1] != 0x00 && (bytes[end + 1] & 0xF8) != 0xD0))
        ++end;
    std::vector<uint8_t> scan(bytes.begin() + static_cast<long>(start),
                              bytes.begin() + static_cast<long>(end));
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.begin() + static_cast<long>(end), scan.begin(), scan.end());
    return bytes;
}

TEST(ImageTest, AProgressiveJpegOfEndlessScansIsRefused) {
    // Each repeated scan is another pass over every coefficient.
    auto photo = claimingJpeg(16, 16, true);
    ImagePtr few = Image::decode(withFirstScanRepeated(photo, 10), kScreen);
    ASSERT_NE(few, nullptr);
    EXPECT_EQ(few->widthPixels(), 16);
    EXPECT_EQ(Image::decode(withFirstScanRepeated(photo, 200), kScreen), nullptr);
}

TEST(ImageTest, TextChunksAPeerAddsAreSkippedWithoutBeingExpanded) {
    // Each text chunk expands to 7.9 MB; three hundred of them took seconds.
    auto plain = seedPicture("seed_png_gray");
    ImagePtr want = Image::decode(seedPicture("seed_png_ztxt"), {64, 64, false, 1 << 20});
    ASSERT_NE(want, nullptr);
    struct Case {
        const char* what;
        const char* seed;
        DecodeBound bound;
        int width, height;
    };
    const Case cases[] = {
        {"compressed text, read whole", "seed_png_ztxt", {}, 64, 48},
        {"compressed text, thumbnail of 32", "seed_png_ztxt", {32, 32, false, 32 * 32 * 4}, 32, 24},
        {"international text, read whole", "seed_png_itxt", kThumbnail, 64, 48},
        {"international text, on a page", "seed_png_itxt", {16, 16, true, 1 << 20}, 16, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = test::withChunkRepeated(seedPicture(c.seed), 300);
        ASSERT_GT(bytes.size(), 2u << 20);
        ImagePtr image = Image::decode(bytes, c.bound);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->widthPixels(), c.width);
        EXPECT_EQ(image->heightPixels(), c.height);
        if (c.width == 64) {
            EXPECT_EQ(image->pixels(), want->pixels());
        }
    }
    // The chunks that colour the pixels stay: grey 0x00 made transparent,
    // beside a text chunk, before the data and after it.
    auto crc = [](const std::vector<uint8_t>& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (uint8_t b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return ~c;
    };
    auto chunk = [&](const char* type, std::vector<uint8_t> data) {
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        const uint32_t n = static_cast<uint32_t>(data.size()), c = crc(body);
        std::vector<uint8_t> out{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        out.insert(out.end(), body.begin(), body.end());
        out.insert(out.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        return out;
    };
    std::vector<uint8_t> gray = plain;
    auto text = chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'});
    auto trns = chunk("tRNS", {0, 0});
    gray.insert(gray.end() - 12, text.begin(), text.end());  // before IEND
    gray.insert(gray.begin() + 33, trns.begin(), trns.end());
    gray.insert(gray.begin() + 33, text.begin(), text.end());
    ImagePtr transparent = Image::decode(gray);
    ASSERT_NE(transparent, nullptr);
    EXPECT_FALSE(transparent->isOpaque());
    EXPECT_EQ(transparent->pixelAt(0, 0).a, 0);  // grey 0x00
    expectNear(transparent->pixelAt(1, 0), Color::white());
}

TEST(ImageTest, AnInterlacedPictureIsReducedFromThePassesThatCoverItsSize) {
    // 256 x 192 in 8 x 8 blocks of red x and green y, blue 255 on the lines
    // every 64 pixels, else 64. Reduced four times a side, it comes out of
    // the first three passes: every fourth pixel of every fourth row.
    auto bytes = seedPicture("seed_png_interlaced_photo");
    ImagePtr small = Image::decode(bytes, {64, 64, false, 64 * 64 * 4});
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(small->widthPixels(), 64);
    ASSERT_EQ(small->heightPixels(), 48);
    struct Case {
        int x, y;
        Color want;
    };
    const Case cases[] = {
        {0, 0, Color::rgb255(0, 0, 255)},       // from (0, 0), on both lines
        {10, 7, Color::rgb255(40, 24, 64)},     // from (40, 28)
        {16, 5, Color::rgb255(64, 16, 255)},    // from (64, 20), on an upright line
        {63, 47, Color::rgb255(248, 184, 64)},  // from (252, 188)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        expectNear(small->pixelAt(c.x, c.y), c.want);
    }
    // Read whole, and reduced by half a side (the first five passes).
    ImagePtr whole = Image::decode(bytes);
    ImagePtr half = Image::decode(bytes, {128, 128, false, 128 * 128 * 4});
    ASSERT_TRUE(whole && half);
    EXPECT_EQ(whole->widthPixels(), 256);
    expectNear(whole->pixelAt(130, 1), Color::rgb255(128, 0, 255));
    EXPECT_EQ(half->widthPixels(), 128);
    expectNear(half->pixelAt(65, 3), Color::rgb255(128, 0, 64));
}

TEST(ImageTest, AnInterlacedPhotoOfAPhonesSizeIsShownReducedWhereverItIsShown) {
    auto photo = test::photoPng(4000, 3000, true);
    // Its colours are the photo's, as the same photo not interlaced comes out
    // in a thumbnail (grain aside), wherever it is shown.
    ImagePtr same = Image::decode(test::photoPng(4000, 3000, false), kThumbnail);
    ASSERT_NE(same, nullptr);
    struct Case {
        const char* what;
        DecodeBound bound;
        int width, height;
    };
    const Case cases[] = {
        {"thumbnail", kThumbnail, 360, 270},
        {"screen", kScreen, 375, 281},
        {"page", kPage, 375, 281},
        {"zoomed preview", {2048, 2048, false, 2048 * 2048 * 4}, 2048, 1536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePtr image = Image::decode(photo, c.bound);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->widthPixels(), c.width);
        EXPECT_EQ(image->heightPixels(), c.height);
        for (int i = 1; i < 8; ++i) {
            expectNear(image->pixelAt(c.width * i / 8, c.height * i / 8),
                       same->pixelAt(360 * i / 8, 270 * i / 8), 12.0 / 255);
        }
    }
}

TEST(ImageTest, AJpegsScansAndCoefficientsAreWeighedBeforeAnyIsDecoded) {
    // 5600 x 5600 grey in 66 KB: a hundred scans over 490,000 blocks each.
    auto scans = seedPicture("seed_jpeg_progressive_100_scans");
    ASSERT_EQ(scans.size(), 66439u);
    auto ten = seedPicture("seed_jpeg_progressive_10_scans");
    ASSERT_EQ(ten.size(), 61849u);
    // A 12-megapixel progressive photo takes libjpeg's usual ten scans and
    // 36 MB of coefficients; one of 8 megapixels 24 MB.
    const auto& twelve = progressivePhoto();
    auto eight = test::photoJpeg(3264, 2448, true);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        DecodeBound bound;
        int width, height;  // 0: refused
    };
    const Case cases[] = {
        {"a hundred scans, thumbnail", scans, kThumbnail, 0, 0},
        {"a hundred scans, no use given", scans, {}, 0, 0},
        {"a hundred scans, screen", scans, kScreen, 0, 0},
        // 5600 x 5600 grey in 62 KB and ten scans: a bit a block, as a flat
        // picture's DC scan, but twice the blocks a byte of any photo.
        {"ten scans, thumbnail", ten, kThumbnail, 0, 0},
        {"ten scans, page", ten, kPage, 0, 0},
        {"ten scans, no use given", ten, {}, 0, 0},
        // The same scans with a comment that makes them 100 KB: bytes that
        // hold no picture.
        {"ten scans padded, thumbnail", seedPicture("seed_jpeg_progressive_10_scans_padded"),
         kThumbnail, 0, 0},
        {"ten scans padded, page", seedPicture("seed_jpeg_progressive_10_scans_padded"), kPage, 0,
         0},
        // 2048 x 2048 grey in 60 scans: within the budget, as ten scans of a
        // 22-megapixel photo.
        {"sixty scans, thumbnail", seedPicture("seed_jpeg_progressive_60_scans"), kThumbnail, 360,
         360},
        {"sixty scans, page", seedPicture("seed_jpeg_progressive_60_scans"), kPage, 375, 375},
        {"12-megapixel photo, thumbnail", twelve, kThumbnail, 360, 270},
        {"12-megapixel photo, thumbnail of 64", twelve, {64, 64, false, 64 * 64 * 4}, 64, 48},
        {"12-megapixel photo, screen", twelve, kScreen, 375, 281},
        {"12-megapixel photo, page", twelve, kPage, 375, 281},
        {"8-megapixel photo, page", eight, kPage, 375, 281},
        // Its coefficients come from the shared working budget, not from
        // what is left of the page's pixels.
        {"12-megapixel photo, 4 MiB of a page left", twelve,
         DecodeBound{375, 667, true, size_t{4} << 20}, 375, 281},
        {"8-megapixel photo, 4 MiB of a page left", eight,
         DecodeBound{375, 667, true, size_t{4} << 20}, 375, 281},
        {"8-megapixel photo, no use given", eight, {}, 3264, 2448},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectDecodedTo(Image::decode(c.bytes, c.bound), c.bound, c.width, c.height);
    }
}

TEST(ImageTest, ADecodeWaitsForItsShareOfTheWorkingBudgetAndAStopEndsTheWait) {
    // A progressive photo's coefficients come from the budget; a hostile
    // picture is refused before it waits for any.
    auto photo = test::photoJpeg(640, 480, true);
    auto all = std::make_unique<DecodeWork>(DecodeWork::kBudgetBytes);
    ASSERT_TRUE(all->held());
    EXPECT_EQ(Image::decode(seedPicture("seed_jpeg_progressive_100_scans"), kScreen), nullptr);
    EXPECT_EQ(Image::decode(claimingJpeg(6000, 6000, true), kScreen), nullptr);

    std::atomic<bool> stop{false};
    DecodeBound stoppable = kScreen;
    stoppable.stop = &stop;
    auto stopped = std::async(std::launch::async, [&] { return Image::decode(photo, stoppable); });
    auto waiting = std::async(std::launch::async, [&] { return Image::decode(photo, kScreen); });
    // Neither can end while the budget is held.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    stop = true;
    EXPECT_EQ(stopped.get(), nullptr);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    all.reset();
    ImagePtr shown = waiting.get();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->widthPixels(), 375);
    EXPECT_EQ(DecodeWork::bytesInUse(), 0u);
    // More than the whole budget is never held.
    EXPECT_FALSE(DecodeWork(DecodeWork::kBudgetBytes + 1).held());
}

TEST(ImageTest, AProgressivePhotoOfAPhonesSizeComesOutWithItsColours) {
    const auto& progressive = progressivePhoto();
    auto baseline = test::photoJpeg(4000, 3000, false);
    for (const DecodeBound& bound : {kThumbnail, kScreen}) {
        ImagePtr image = Image::decode(progressive, bound);
        ImagePtr same = Image::decode(baseline, bound);
        ASSERT_TRUE(image && same);
        EXPECT_EQ(image->widthPixels(), same->widthPixels());
        EXPECT_EQ(image->heightPixels(), same->heightPixels());
        for (int i = 1; i < 8; ++i) {
            const int x = image->widthPixels() * i / 8, y = image->heightPixels() * i / 8;
            expectNear(image->pixelAt(x, y), same->pixelAt(x, y), 4.0 / 255);
        }
    }
}

// A smooth photo as a JPEG, its colour whole, progressive unless `choices`
// give its scans.
std::vector<uint8_t> smoothJpeg(int width, int height, const test::JpegChoices& choices) {
    return test::rowsJpeg(
        width, height, 90, true, test::JpegScript::LibjpegProgressive,
        [=](int y, uint8_t* row) { test::smoothPhotoRow(width, height, y, row); }, choices);
}

TEST(ImageTest, APictureOfSeveralScansShownAtAnEighthIsReadFromItsBlocksDcAlone) {
    // 1600 x 1200 at 200 x 150: each pixel one block's DC, as libjpeg reads
    // it at that size, from two bytes a block instead of libjpeg's 128.
    const int w = 1600, h = 1200;
    const size_t blocks = (w / 8) * (h / 8);
    const std::vector<jpeg_scan_info> sequential = {
        {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    const std::vector<jpeg_scan_info> dcInTwoSteps = {
        {3, {0, 1, 2}, 0, 0, 0, 2}, {1, {0}, 1, 63, 0, 0},      {3, {0, 1, 2}, 0, 0, 2, 1},
        {1, {1}, 1, 63, 0, 0},      {3, {0, 1, 2}, 0, 0, 1, 0}, {1, {2}, 1, 63, 0, 0}};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t components;
    };
    const std::vector<jpeg_scan_info> twoInOne = {{2, {0, 1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    const auto progressive = smoothJpeg(w, h, {});
    const auto interleaved =
        smoothJpeg(w, h, {.grey = false, .scans = twoInOne, .restartInterval = 0});
    auto firstPart = [](const std::vector<uint8_t>& bytes, double share) {
        return std::vector<uint8_t>(bytes.begin(),
                                    bytes.begin() + static_cast<long>(bytes.size() * share));
    };
    const Case cases[] = {
        {"libjpeg's progression", progressive, 3},
        {"a mozjpeg-like progression, colour whole",
         test::honestJpeg(w, h, true, test::JpegScript::MozjpegLike), 3},
        {"the DC refined in two steps between AC scans",
         smoothJpeg(w, h, {.grey = false, .scans = dcInTwoSteps, .restartInterval = 0}), 3},
        {"grey", smoothJpeg(w, h, {.grey = true, .scans = {}, .restartInterval = 0}), 1},
        {"restart markers every 7 MCUs",
         smoothJpeg(w, h, {.grey = false, .scans = {}, .restartInterval = 7}), 3},
        {"sequential, a scan a component, restarts every 5",
         smoothJpeg(w, h, {.grey = false, .scans = sequential, .restartInterval = 5}), 3},
        // Cut in its first AC scans: the DC is all there.
        {"cut short after its DC", firstPart(progressive, 0.5), 3},
        // Cut inside a block of two components' scan: as libjpeg, the rest
        // of that unit is read from zeros, the units after it left alone.
        {"two components in a scan, cut at a third", firstPart(interleaved, 0.33), 3},
        {"two components in a scan, cut at a half", firstPart(interleaved, 0.5), 3},
        {"two components in a scan, cut at two thirds", firstPart(interleaved, 0.67), 3},
    };
    const DecodeBound eighth{w / 8, h / 8, false, size_t{w / 8} * (h / 8) * 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeWork::resetPeak();
        ImagePtr image = Image::decode(c.bytes, eighth);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(DecodeWork::peakBytes(), blocks * c.components * 2);
        const test::ReferencePicture ref = test::referenceRead(c.bytes, 8);
        ASSERT_EQ(image->widthPixels(), ref.width);
        ASSERT_EQ(image->heightPixels(), ref.height);
        int worst = 0;
        for (int y = 0; y < ref.height; ++y) {
            for (int x = 0; x < ref.width; ++x) {
                const Color got = image->pixelAt(x, y);
                const uint8_t* want = ref.rgb.data() + (static_cast<size_t>(y) * ref.width + x) * 3;
                worst =
                    std::max({worst, std::abs(got.red8() - want[0]),
                              std::abs(got.green8() - want[1]), std::abs(got.blue8() - want[2])});
            }
        }
        EXPECT_EQ(worst, 0);
    }
    // Cut in its first scan, it shows as far as its bytes go, the blocks
    // past the cut grey, as libjpeg leaves them. (Where no AC came libjpeg
    // smooths the DC between blocks; what is read here is the DC as sent.)
    const std::vector<uint8_t> cut(
        progressive.begin(), progressive.begin() + static_cast<long>(progressive.size() / 20));
    ImagePtr whole = Image::decode(progressive, eighth), part = Image::decode(cut, eighth);
    ASSERT_TRUE(whole && part);
    for (int x = 0; x < w / 8; x += 10) {
        expectNear(part->pixelAt(x, 0), whole->pixelAt(x, 0), 3.0 / 255);
        expectNear(part->pixelAt(x, h / 8 - 1), Color::rgb255(128, 128, 128), 1.0 / 255);
    }
    // Shown at a quarter, libjpeg reads it as before, its AC and all.
    DecodeWork::resetPeak();
    ASSERT_NE(Image::decode(progressive, {w / 4, h / 4, false, size_t{w / 4} * (h / 4) * 4}),
              nullptr);
    EXPECT_EQ(DecodeWork::peakBytes(), blocks * 3 * 128);
}

TEST(ImageTest, InksOfSeveralScansReadFromTheirDcComeOutAsLibjpegMakesThemFromOneScan) {
    // Progressive or not, a JPEG holds the same coefficients: the one of a
    // single scan is read by libjpeg, the other from its DC alone.
    const int w = 800, h = 600;
    for (const J_COLOR_SPACE inks : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(inks == JCS_CMYK ? "CMYK" : "YCCK");
        auto written = [&](test::JpegScript script) {
            return test::rowsJpeg(w, h, 90, true, script,
                                  [=](int y, uint8_t* row) { test::smoothPhotoRow(w, h, y, row); },
                                  {.grey = false, .scans = {}, .restartInterval = 0, .inks = inks});
        };
        const DecodeBound eighth{w / 8, h / 8, false, size_t{w / 8} * (h / 8) * 4};
        DecodeWork::resetPeak();
        ImagePtr fromDc = Image::decode(written(test::JpegScript::LibjpegProgressive), eighth);
        ASSERT_NE(fromDc, nullptr);
        EXPECT_EQ(DecodeWork::peakBytes(), size_t{w / 8} * (h / 8) * 4 * 2);
        ImagePtr byLibjpeg = Image::decode(written(test::JpegScript::Baseline), eighth);
        ASSERT_NE(byLibjpeg, nullptr);
        ASSERT_EQ(fromDc->widthPixels(), byLibjpeg->widthPixels());
        ASSERT_EQ(fromDc->heightPixels(), byLibjpeg->heightPixels());
        int off = 0;
        for (int y = 0; y < h / 8; ++y)
            for (int x = 0; x < w / 8; ++x)
                off += fromDc->pixelAt(x, y) != byLibjpeg->pixelAt(x, y);
        EXPECT_EQ(off, 0);
    }
}

TEST(ImageTest, ColourAtHalfItsResolutionIsReadFromTheDcOnlyWhereEachPixelHasABlockOfIt) {
    // 4:2:0, colour a block for each 16 x 16: at a sixteenth its DC covers
    // every pixel; at a tenth libjpeg reads its colour finer, AC and all.
    const auto photo = test::honestJpeg(3200, 2400, false, test::JpegScript::LibjpegProgressive);
    const size_t lightBlocks = 400 * 300, colourBlocks = 200 * 150;
    DecodeWork::resetPeak();
    ImagePtr sixteenth = Image::decode(photo, {200, 150, false, 200 * 150 * 4});
    ASSERT_NE(sixteenth, nullptr);
    EXPECT_EQ(DecodeWork::peakBytes(), (lightBlocks + 2 * colourBlocks) * 2);
    const auto check = test::checkAgainstReference(sixteenth->pixels().data(), 200, 150,
                                                   test::referenceRead(photo, 8), 3);
    EXPECT_EQ(check.off, 0u) << check.firstOff;
    DecodeWork::resetPeak();
    ASSERT_NE(Image::decode(photo, {320, 240, false, 320 * 240 * 4}), nullptr);
    EXPECT_EQ(DecodeWork::peakBytes(), (lightBlocks + 2 * colourBlocks) * 128);
}

TEST(ImageTest, AReducedPictureKeepsItsSizeInPointsOnlyWhenItsUseAsks) {
    auto bytes = seedPicture("seed_png_one_bit_4000x400");
    ImagePtr onPage = Image::decode(bytes, kScreen);
    ImagePtr inCell = Image::decode(bytes, kThumbnail);
    ASSERT_TRUE(onPage && inCell);
    EXPECT_DOUBLE_EQ(onPage->size().width, 4000);
    EXPECT_NEAR(onPage->size().height, 400, 1 / onPage->scale());
    EXPECT_EQ(inCell->scale(), 1);
    EXPECT_EQ(inCell->size().width, 360);
}

TEST(ImageTest, ReducingAveragesThePixelsThatFallInEachOne) {
    // 4 x 4: left half opaque red, right half blue at alpha 128; and a
    // black and white checkerboard, which averages to middle grey.
    std::vector<uint32_t> left(16), checker(16);
    for (int i = 0; i < 16; ++i) {
        left[i] = i % 4 < 2 ? 0xFFFF0000u : 0x80000080u;
        checker[i] = (i + i / 4) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    }
    ImagePtr halves = std::make_shared<Image>(4, 4, left);
    ImagePtr board = std::make_shared<Image>(4, 4, checker, 1, true);
    struct Case {
        const char* what;
        ImagePtr image;
        DecodeBound bound;
        std::vector<Color> want;  // row by row
    };
    const Case cases[] = {
        {"halves to 2 x 2",
         halves,
         {2, 2, false, 16},
         {Color::red(), Color{0, 0, 1, 128 / 255.0}, Color::red(), Color{0, 0, 1, 128 / 255.0}}},
        {"checkerboard to 1 x 1", board, {1, 1, false, 4}, {Color::rgb255(128, 128, 128)}},
        {"checkerboard to 2 x 2",
         board,
         {2, 2, false, 16},
         {Color::rgb255(128, 128, 128), Color::rgb255(128, 128, 128), Color::rgb255(128, 128, 128),
          Color::rgb255(128, 128, 128)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePtr small = Image::decode(*c.image->encodePNG(), c.bound);
        ASSERT_NE(small, nullptr);
        ASSERT_EQ(small->pixels().size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            expectNear(small->pixelAt(static_cast<int>(i) % small->widthPixels(),
                                      static_cast<int>(i) / small->widthPixels()),
                       c.want[i]);
        }
    }
    // A JPEG is read at the smallest scale that still covers the bound.
    auto jpeg = Image::filled({640, 480}, Color::rgb255(13, 185, 252))->encodeJPEG(0.9);
    ImagePtr thumb = Image::decode(*jpeg, {64, 64, false, 64 * 64 * 4});
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->widthPixels(), 64);
    EXPECT_EQ(thumb->heightPixels(), 48);
    expectNear(thumb->pixelAt(32, 24), Color::rgb255(13, 185, 252), 6.0 / 255);
    // Bytes cut short while reducing are damaged, as when read whole.
    auto png = *Image::filled({400, 300}, Color::green())->encodePNG();
    png.resize(png.size() / 2);
    EXPECT_EQ(Image::decode(png, {40, 30, false, 40 * 30 * 4}), nullptr);
}

TEST(ImageTest, ScalingStretchesToExactlyTheAskedSize) {
    // A 4:3 photograph made square, as the upload pictures are.
    ImagePtr photo = Image::filled({400, 300}, Color::green());
    ImagePtr square = photo->scaledToSize({120, 120});
    ASSERT_TRUE(square);
    EXPECT_EQ(square->widthPixels(), 120);
    EXPECT_EQ(square->heightPixels(), 120);
    EXPECT_EQ(square->scale(), 1);
    expectNear(square->pixelAt(0, 0), Color::green());
    expectNear(square->pixelAt(119, 119), Color::green());

    // The left half stays red after stretching: no colour bleeds across.
    ImagePtr wide = twoColourImage()->scaledToSize({40, 30});
    ASSERT_TRUE(wide);
    expectNear(wide->pixelAt(5, 15), Color::red());

    EXPECT_EQ(photo->scaledToSize({0, 120}), nullptr);
    EXPECT_EQ(photo->scaledToSize({120, -1}), nullptr);
}

TEST(ImageTest, CroppingKeepsThePixelsInsideAndClipsTheRest) {
    ImagePtr img = twoColourImage();
    ImagePtr right = img->cropped(Rect(2, 0, 10, 10));
    ASSERT_TRUE(right);
    EXPECT_EQ(right->widthPixels(), 2);
    EXPECT_EQ(right->heightPixels(), 3);
    expectNear(right->pixelAt(0, 0), Color{0, 0, 1, 128 / 255.0});
    EXPECT_EQ(img->cropped(Rect(10, 10, 5, 5)), nullptr);
}

class NamedImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = test::testHome() / "resources";
        std::filesystem::create_directories(root_ / "images");
        ::setenv("PEMO_RESOURCES", root_.c_str(), 1);
        Image::clearNamedCache();
    }
    void TearDown() override {
        ::unsetenv("PEMO_RESOURCES");
        Image::clearNamedCache();
    }
    std::filesystem::path root_;
};

TEST_F(NamedImageTest, FindsPicturesByNameWithOrWithoutExtensionAndScale) {
    ASSERT_TRUE(
        Image::filled({10, 10}, Color::red())->writePNG((root_ / "images/tab_home.png").string()));
    ASSERT_TRUE(
        Image::filled({40, 20}, Color::blue())->writePNG((root_ / "images/arrow@2x.png").string()));
    ASSERT_TRUE(
        Image::filled({8, 8}, Color::green())->writeJPEG((root_ / "bg_home.jpg").string(), 0.9));

    ImagePtr tab = Image::named("tab_home");
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->size(), (Size{10, 10}));
    EXPECT_EQ(tab->name(), "tab_home");

    ImagePtr arrow = Image::named("arrow");
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->scale(), 2);
    EXPECT_EQ(arrow->size(), (Size{20, 10}));

    EXPECT_TRUE(Image::named("bg_home.jpg"));
    EXPECT_TRUE(Image::named("bg_home"));
}

TEST_F(NamedImageTest, MissingOrUnreadableNamesYieldNoPicture) {
    std::ofstream(root_ / "images/broken.png") << "not a picture";
    EXPECT_EQ(Image::named("nothing_here"), nullptr);
    EXPECT_EQ(Image::named("broken"), nullptr);
    EXPECT_EQ(Image::named(""), nullptr);
    // A picture added later is found (misses are not remembered).
    ASSERT_TRUE(Image::filled({2, 2}, Color::red())
                    ->writePNG((root_ / "images/nothing_here.png").string()));
    EXPECT_TRUE(Image::named("nothing_here"));
}

TEST(ResourcesTest, RootFollowsTheEnvironment) {
    const char* old = std::getenv("PEMO_SOURCE_DIR");
    std::string saved = old ? old : "";
    ::setenv("PEMO_RESOURCES", "/somewhere/res", 1);
    EXPECT_EQ(resourcesRoot(), "/somewhere/res");
    ::unsetenv("PEMO_RESOURCES");
    ::setenv("PEMO_SOURCE_DIR", "/src/tree", 1);
    EXPECT_EQ(resourcesRoot(), "/src/tree/resources");
    // Neither set: a program of the build tree finds the checkout above it.
    ::unsetenv("PEMO_SOURCE_DIR");
    EXPECT_TRUE(std::filesystem::equivalent(resourcesRoot(), test::sourceDir() / "resources"));
    if (old) {
        ::setenv("PEMO_SOURCE_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("PEMO_SOURCE_DIR");
    }
}

}  // namespace
}  // namespace pf
