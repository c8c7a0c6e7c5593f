#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/media/image.h"
#include "platform/media/resources.h"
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
    if (old) {
        ::setenv("PEMO_SOURCE_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("PEMO_SOURCE_DIR");
    }
}

}  // namespace
}  // namespace pf
