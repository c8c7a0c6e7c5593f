/*
 * Exercises the messaging helpers: Base64, DES, image scaling and compression, device and network
 * facts, folders, time and lenient JSON reading. Most tests call a static function with a fixed
 * input and compare the exact result; where the machine or the clock decides the value, only its
 * shape is checked. The text ciphering combines two of the helpers, DES under a key from the
 * bundle identifier and then Base64. Environment variables, the network status and the log sink
 * outlive a single test, so whoever changes them puts them back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "messaging/lib/qv_json_converter.h"
#include "messaging/lib/qv_json_values.h"
#include "messaging/lib/qv_utilities.h"
#include "platform/foundation/log.h"
#include "platform/foundation/reachability.h"
#include "platform/foundation/text.h"
#include "platform/media/image.h"
#include "tests/support/test_support.h"

namespace {

pf::Bytes bytesOf(std::string_view text) {
    return pf::toBytes(text);
}

TEST(QVUtilitiesBase64, EncodesWithPaddingAndNothingAsEmptyText) {
    EXPECT_EQ(QVUtilities::base64EncodedStringFrom(bytesOf("")), "");
    EXPECT_EQ(QVUtilities::base64EncodedStringFrom(std::optional<pf::Bytes>()), "");
    // Three bytes fill four symbols. One byte needs two symbols and two "=", two bytes need three
    // symbols and one "=".
    EXPECT_EQ(QVUtilities::base64EncodedStringFrom(bytesOf("f")), "Zg==");
    EXPECT_EQ(QVUtilities::base64EncodedStringFrom(bytesOf("fo")), "Zm8=");
    EXPECT_EQ(QVUtilities::base64EncodedStringFrom(bytesOf("foo")), "Zm9v");
    EXPECT_EQ(QVUtilities::base64EncodedStringFrom(bytesOf("foobar")), "Zm9vYmFy");
    // The 24 bits split into the groups 62, 63, 62 and 63, which reaches the last two symbols of
    // the alphabet, "+" and "/".
    pf::Bytes high = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(QVUtilities::base64EncodedStringFrom(high), "+/+/");
}

TEST(QVUtilitiesBase64, DecodesLeniently) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> bytes;  // none: the result is none
    };
    // Missing text gives no result, while empty text gives empty bytes, so the two stay apart here
    // although the encoder maps both to "". A symbol carries 6 bits: two leftover symbols hold one
    // byte and three hold two, but a single one cannot fill a byte and the whole text is refused.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", ""},
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\nYm Fy", "foobar"},       // white space inside
        {"Zm=9vYm\tFy==", "foobar"},     // "=" anywhere is skipped
        {"Zm8", "fo"},                   // three symbols, no padding: two bytes
        {"Zg", "f"},                     // two symbols: one byte
        {"Zm9vY", std::nullopt},         // one symbol left over
        {"Zm9v*mFy", std::nullopt},      // outside the alphabet
        {"Zm9v\xC3\xA9", std::nullopt},  // not ASCII
        {"-_", std::nullopt},            // URL alphabet is not the standard one
    };
    for (const auto& c : cases) {
        auto got = QVUtilities::dataWithBase64EncodedString(c.text);
        SCOPED_TRACE(c.text.value_or("<none>"));
        if (!c.bytes) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(std::string(pf::asText(*got)), *c.bytes);
        }
    }
}

TEST(QVUtilitiesDes, MatchesTheStandardCipherWithZeroPaddedKeys) {
    // The key "key" is padded to 8 bytes with zeros.
    auto enciphered = QVUtilities::desEncrypt(bytesOf("hello"), "key");
    ASSERT_TRUE(enciphered);
    // The 5 bytes of text and 3 of padding make one block of 8 bytes, hence 16 hex digits.
    EXPECT_EQ(pf::hexLower(*enciphered), "6abeb7e4dfcbaa66");
    auto back = QVUtilities::desDecrypt(*enciphered, "key");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(pf::asText(*back)), "hello");

    // Only the first 8 key bytes count, and whole blocks gain a padding block.
    auto a = QVUtilities::desEncrypt(bytesOf("12345678"), "abcdefgh-one");
    // Both keys begin with "abcdefgh" and differ only after that, so the results must be equal.
    auto b = QVUtilities::desEncrypt(bytesOf("12345678"), "abcdefgh-two");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->size(), 16u);
}

TEST(QVUtilitiesDes, RefusesDamagedCipherText) {
    auto enciphered = QVUtilities::desEncrypt(bytesOf("hello"), "key");
    ASSERT_TRUE(enciphered);
    // Seven bytes are not a whole block. Empty input is refused as well, since padding makes even
    // the shortest cipher text one block long.
    pf::Bytes shortened(enciphered->begin(), enciphered->end() - 1);
    EXPECT_FALSE(QVUtilities::desDecrypt(shortened, "key"));
    EXPECT_FALSE(QVUtilities::desDecrypt(pf::Bytes{}, "key"));
    // Under another key the padding does not check out.
    EXPECT_FALSE(QVUtilities::desDecrypt(*enciphered, "other"));
}

// Points the resources at a folder whose information list names the bundle.
class BundleKeyTest : public ::testing::Test {
  protected:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change to the environment.
    void SetUp() override {
        const char* old = std::getenv("PEMO_RESOURCES");
        if (old) saved_ = old;
        auto folder = pf::test::testHome() / "resources";
        std::filesystem::create_directories(folder);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the variable points to its folder.
        std::ofstream(folder / "Info.json") << R"({"CFBundleIdentifier": "com.pemo.doctor"})";
        ::setenv("PEMO_RESOURCES", folder.c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("PEMO_RESOURCES", saved_->c_str(), 1);
        } else {
            ::unsetenv("PEMO_RESOURCES");
        }
    }
    // No value means the variable was not set before, so TearDown removes it instead of setting it
    // to an empty string.
    std::optional<std::string> saved_;
};

TEST_F(BundleKeyTest, TextCipheringUsesTheBundleIdentifier) {
    // Single DES under "com.pemo" (the first 8 bytes of the identifier).
    EXPECT_EQ(QVUtilities::base64StringFromText("你好, vet"), "BBFAO6zgyNPwJJKqA4JGXg==");
    EXPECT_EQ(QVUtilities::textFromBase64String("BBFAO6zgyNPwJJKqA4JGXg=="), "你好, vet");
    EXPECT_EQ(QVUtilities::base64StringFromText(std::nullopt), "");
    EXPECT_EQ(QVUtilities::base64StringFromText(""), "");
    // Missing or empty input gives "", while damaged input gives nullopt, so a caller can tell
    // nothing from broken.
    EXPECT_EQ(QVUtilities::textFromBase64String(std::nullopt), "");
    EXPECT_EQ(QVUtilities::textFromBase64String(""), "");
    // Not Base64, and Base64 of bytes that do not decipher.
    EXPECT_EQ(QVUtilities::textFromBase64String("*"), std::nullopt);
    EXPECT_EQ(QVUtilities::textFromBase64String("AAAAAAAAAAA="), std::nullopt);
}

// The fill is fully opaque, so any transparent pixel found later must be a margin added by the
// scaling.
pf::ImagePtr solid(double w, double h) {
    return pf::Image::filled({w, h}, pf::Color{0.2, 0.4, 0.6, 1});
}

TEST(QVUtilitiesImages, ScalingKeepsProportionsWithoutMargins) {
    // The smaller of the two side ratios is used. For 480 x 240 they are 0.5 and 1, giving 240 x
    // 120. For 60 x 120 they are 4 and 2, giving 120 x 240, so small pictures are enlarged.
    // Despite the name, nothing is cut off.
    auto wide = QVUtilities::imageByScalingAndCropSize(solid(480, 240), {240, 240});
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->widthPixels(), 240);
    EXPECT_EQ(wide->heightPixels(), 120);
    auto small = QVUtilities::imageByScalingAndCropSize(solid(60, 120), {240, 240});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->widthPixels(), 120);
    EXPECT_EQ(small->heightPixels(), 240);
    EXPECT_FALSE(QVUtilities::imageByScalingAndCropSize(nullptr, {240, 240}));

    auto half = QVUtilities::scaleImage(solid(100, 50), 0.5f);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->widthPixels(), 50);
    EXPECT_EQ(half->heightPixels(), 25);
}

TEST(QVUtilitiesImages, ScaleToSizeCentresAndLeavesMarginsTransparent) {
    // Here the result has the full target size, unlike the function above. The picture covers y
    // from 25 to 75, so the samples at 10 and 90 fall into the margins.
    auto boxed = QVUtilities::scaleToSize({100, 100}, solid(200, 100));
    ASSERT_TRUE(boxed);
    EXPECT_EQ(boxed->widthPixels(), 100);
    EXPECT_EQ(boxed->heightPixels(), 100);
    // 100 x 50 drawn at y = 25.
    EXPECT_EQ(boxed->pixelAt(50, 10).a, 0);
    EXPECT_GT(boxed->pixelAt(50, 50).a, 0.9);
    EXPECT_EQ(boxed->pixelAt(50, 90).a, 0);
}

TEST(QVUtilitiesImages, CompressionScalesOnlyWhatIsNotSmallerThanTheTarget) {
    auto exactWidth =
        QVUtilities::compressedImageAndScalingSizePercent(solid(960, 100), {960, 960}, 0.85);
    ASSERT_TRUE(exactWidth);
    auto decoded = pf::Image::decode(*exactWidth);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->widthPixels(), 960);  // scaled by a factor of 1, not skipped

    // The ratios are 960/1920 = 0.5 and 960/960 = 1, and the smaller one gives 960 x 480. The
    // function returns encoded bytes, so the size can be read only after decoding.
    auto big =
        QVUtilities::compressedImageAndScalingSizePercent(solid(1920, 960), {960, 960}, 0.85);
    ASSERT_TRUE(big);
    decoded = pf::Image::decode(*big);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->widthPixels(), 960);
    EXPECT_EQ(decoded->heightPixels(), 480);

    EXPECT_FALSE(QVUtilities::compressedImageAndScalingSizePercent(nullptr, {960, 960}, 0.85));
}

TEST(QVUtilitiesImages, MaxDataLengthRecompressesOnlyWhenTooLong) {
    // A noisy picture does not compress to nothing.
    std::vector<uint32_t> pixels(200 * 200);
    // A fixed seed makes the same picture on each run. The multiplication is meant to overflow,
    // which is well defined for unsigned values.
    uint32_t seed = 7;
    for (auto& p : pixels) {
        seed = seed * 1103515245 + 12345;
        // The shift leaves 24 bits, so the top byte stays 0xFF, and it drops the lowest bits,
        // which are the least random in a generator of this kind.
        p = 0xFF000000u | (seed >> 8);
    }
    auto noisy = std::make_shared<pf::Image>(200, 200, pixels, 1, true);
    auto full = noisy->encodeJPEG(1.0);
    ASSERT_TRUE(full);
    // A limit equal to the full size still counts as fitting, so the result must be the plain
    // encoding at quality 1.0, byte for byte.
    auto same = QVUtilities::compressedImageWithMaxDataLength(noisy, full->size());
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, *full);
    // With a quarter of the size as the limit, the check asks only for fewer bytes than the full
    // encoding, not for a result within the limit.
    auto smaller = QVUtilities::compressedImageWithMaxDataLength(noisy, full->size() / 4);
    ASSERT_TRUE(smaller);
    EXPECT_LT(smaller->size(), full->size());
}

TEST(QVUtilitiesDevice, ModelNamesFromTheTable) {
    EXPECT_EQ(QVUtilities::deviceModelName("iPhone7,2"), "iPhone 6 (A1549/A1586)");
    EXPECT_EQ(QVUtilities::deviceModelName("iPhone3,2"), "iPhone 4 (A1332)");
    EXPECT_EQ(QVUtilities::deviceModelName("x86_64"), "iPhone Simulator");
    EXPECT_EQ(QVUtilities::deviceModelName("iPad4,6"), "iPad Mini 2G (A1491)");
    // An identifier that is not in the table comes back unchanged.
    EXPECT_EQ(QVUtilities::deviceModelName("iPhone9,9"), "iPhone9,9");
    EXPECT_EQ(QVUtilities::deviceModelName("iphone7,2"), "iphone7,2");  // exact texts only
    // This result depends on the machine running the test, so it only has to be non-empty.
    EXPECT_FALSE(QVUtilities::currentDeviceModel().empty());
    EXPECT_EQ(QVUtilities::currentCarrier(), "");
}

// The network the device reports goes with the platform's: Wi-Fi names
// itself; cellular kinds name no radio technology here.
struct NetworkCase {
    // The name becomes part of the generated test name, so it must be unique and made of letters
    // and digits only.
    const char* name;
    pf::NetworkStatus status;
    const char* reported;
};

class QVUtilitiesNetwork : public ::testing::TestWithParam<NetworkCase> {
  protected:
    // The status is set through a static function and would carry over into later tests, so Wi-Fi
    // is put back after each case.
    void TearDown() override { pf::Reachability::setNetworkStatus(pf::ReachableViaWiFi); }
};

TEST_P(QVUtilitiesNetwork, FollowsThePlatformsNetwork) {
    pf::Reachability::setNetworkStatus(GetParam().status);
    EXPECT_EQ(QVUtilities::currentNetWork(), GetParam().reported);
    EXPECT_EQ(QVUtilities::currentCarrier(), "") << "no telephony";
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, QVUtilitiesNetwork,
    ::testing::Values(NetworkCase{"WiFi", pf::ReachableViaWiFi, "WIFI"},
                      NetworkCase{"None", pf::NotReachable, ""},
                      NetworkCase{"Cellular", pf::ReachableViaWWAN, ""},
                      NetworkCase{"FastCellular", pf::ReachableViaWWANFast, ""},
                      NetworkCase{"CellularToConnect", pf::ReachableViaWWANNeedsConnection, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QVUtilitiesFolders, LiveUnderTheHome) {
    std::string home = pf::test::testHome().string();
    EXPECT_EQ(QVUtilities::applicationDocumentsDirectory(), home + "/Documents");
    EXPECT_EQ(QVUtilities::vessDocumentsDirectory(), home + "/Documents/io.vessiq");
    std::vector<std::string> lines;
    // The cache folder function logs as it works, and the line names the parent folder, before
    // "Vessiq" is appended. The sink refers to the local vector and is therefore cleared before
    // the test ends.
    pf::setLogSink([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(QVUtilities::vessImageCacheDirectory(), home + "/Library/Caches/Vessiq");
    pf::setLogSink(nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"cacheDirectory=" + home + "/Library/Caches"});
}

TEST(QVUtilitiesTime, CurrentSystemTimeHasTheDocumentedShape) {
    std::string now = QVUtilities::currentSystemTime();
    // A date of 10 characters, a space and a time of 8 make 19. Only the length and some
    // separators are checked, because the digits change with the clock.
    ASSERT_EQ(now.size(), 19u);
    EXPECT_EQ(now[4], '-');
    EXPECT_EQ(now[10], ' ');
    EXPECT_EQ(now[16], ':');
}

TEST(QVJSONConverterTest, ReadsObjectsAndArraysOnlyAndWritesCompactly) {
    EXPECT_EQ(QVJSONConverter::dictionaryWithJSONString(std::nullopt), std::nullopt);
    // A bare string is valid JSON, but it is refused because the root must be an object or an
    // array.
    EXPECT_EQ(QVJSONConverter::dictionaryWithJSONString("\"text\""), std::nullopt);
    EXPECT_EQ(QVJSONConverter::dictionaryWithJSONString("{bad"), std::nullopt);
    EXPECT_EQ(QVJSONConverter::dictionaryWithJSONString(R"({"a": [1, 2]})"),
              nlohmann::json::parse(R"({"a":[1,2]})"));
    EXPECT_EQ(QVJSONConverter::jsonStringWithDictionary(nlohmann::json{{"a", 1}, {"b", "x"}}),
              R"({"a":1,"b":"x"})");
    EXPECT_EQ(QVJSONConverter::jsonStringWithArray(std::nullopt), std::nullopt);
    // Bytes, not text; nothing for a text that is not UTF-8.
    auto bytes = JSONCategories::jsonString(nlohmann::json{{"k", "v"}});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(pf::asText(*bytes)), R"({"k":"v"})");
    // The byte 0xFF cannot occur in UTF-8. nlohmann::json throws by default when it writes such a
    // string, yet the caller sees only an empty result.
    EXPECT_FALSE(JSONCategories::jsonString(nlohmann::json{{"k", "\xFF"}}));
}

TEST(QVJsonValues, LooseReadingAsThePlatformDid) {
    using nlohmann::json;
    EXPECT_EQ(qv::integerValue(json(42)), 42);
    EXPECT_EQ(qv::integerValue(json(3.9)), 3);
    // Leading space is skipped, then a sign and digits are read up to the first other character.
    // Without digits the result is 0.
    EXPECT_EQ(qv::integerValue(json(" -12abc")), -12);
    EXPECT_EQ(qv::integerValue(json("abc")), 0);
    EXPECT_EQ(qv::integerValue(json(true)), 1);
    // Values beyond the range stop at the largest 64-bit integer; converting such a double
    // directly would be undefined behaviour in C++.
    EXPECT_EQ(qv::integerValue(json(1e300)), INT64_MAX);
    EXPECT_EQ(qv::integerValue(json("99999999999999999999")), INT64_MAX);
    EXPECT_EQ(qv::integerValue(nullptr), 0);
    EXPECT_TRUE(qv::boolValue(json("true")));
    // For text, leading spaces and zeros are passed over and the next character decides: the 7
    // makes this true, while "000" has nothing left and is false.
    EXPECT_TRUE(qv::boolValue(json(" 007")));
    EXPECT_FALSE(qv::boolValue(json("no")));
    EXPECT_FALSE(qv::boolValue(json("000")));
    EXPECT_TRUE(qv::boolValue(json(2)));
    EXPECT_FALSE(qv::boolValue(json::array()));
    EXPECT_DOUBLE_EQ(qv::doubleValue(json("30.5x")), 30.5);
    auto n = json(12);
    // A number turns into its digits, but an object has no text form and gives nullopt.
    EXPECT_EQ(qv::textValue(&n), "12");
    auto o = json::object();
    EXPECT_EQ(qv::textValue(&o), std::nullopt);
}

}  // namespace
