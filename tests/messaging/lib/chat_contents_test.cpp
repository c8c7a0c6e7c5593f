/*
 * Checks how chat message contents become JSON bodies and come back from them, and which fields
 * survive being archived. The usual path is a factory call, encode, a look at the parsed JSON,
 * then decodeWithData on a default-built object that stands for the receiver. Several tests decode
 * a second, damaged body into an object that is already filled, so they also show which old values
 * a decode clears and which it leaves. Pictures add a second concern: the sizes thumbnails are
 * scaled to, whichever way they reach the object. The last test sends the same types through the
 * keyed archive, which keeps other fields than the body does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/qv_utilities.h"
#include "platform/foundation/keyed_archive.h"
#include "tests/support/test_support.h"

#include "content_bytes.h"

namespace {

using contenttest::body;
using contenttest::parsed;

pf::ImagePtr picture(double w, double h) {
    return pf::Image::filled({w, h}, pf::Color{0.9, 0.1, 0.1, 1});
}

// Objects of nlohmann::json iterate in sorted key order, so the lists compared with this result
// must be alphabetical, whatever order encode wrote the members in.
std::vector<std::string> keysOf(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(QVTextMessageTest, EncodesAndDecodes) {
    EXPECT_EQ(QVTextMessage::getObjectName(), "QV:TxtMsg");
    EXPECT_EQ(QVTextMessage::persistentFlag(), 3u);
    auto text = QVTextMessage::messageWithContent("你好");
    EXPECT_EQ(parsed(text->encode()), nlohmann::json::parse(R"({"content":"你好"})"));
    // An optional member appears in the body only once it is set, while content is written as an
    // empty text even on a message that never had one.
    text->extra = "e";
    EXPECT_EQ(parsed(text->encode()), nlohmann::json::parse(R"({"content":"你好","extra":"e"})"));
    EXPECT_EQ(parsed(QVTextMessage().encode()), nlohmann::json::parse(R"({"content":""})"));

    QVTextMessage back;
    back.decodeWithData(text->encode());
    EXPECT_EQ(back.content, "你好");
    EXPECT_EQ(back.extra, "e");
    // The object still holds "e" from the decode above. This body has no extra, so the empty
    // result shows that decoding replaces the old fields and does not merge into them.
    back.decodeWithData(body(R"({"content":5})"));
    EXPECT_EQ(back.content, std::nullopt);  // a member of the wrong kind reads as missing
    EXPECT_EQ(back.extra, std::nullopt);
}

TEST(QVImageMessageTest, KeepsTheOriginalOutOfTheBody) {
    // The longer side is brought to 240 pixels and the ratio kept: 480 x 240 is halved to 240 x
    // 120. The original stays at full size in memory only.
    auto image = QVImageMessage::messageWithImage(picture(480, 240));
    ASSERT_TRUE(image->thumbnailImage);
    EXPECT_EQ(image->thumbnailImage->widthPixels(), 240);
    EXPECT_EQ(image->thumbnailImage->heightPixels(), 120);
    EXPECT_EQ(image->originalImage->widthPixels(), 480);
    EXPECT_EQ(image->imageUrl(), std::nullopt);
    auto json = parsed(image->encode());
    // No address and no sender are set yet, so both members are absent here, not written empty.
    // They join the body once they are assigned below.
    EXPECT_EQ(keysOf(json), std::vector<std::string>{"content"});

    image->setImageUrl("http://files/1.jpg");
    image->senderUserInfo = QVUserInfo::initWithUserId("u1", "Ann", std::nullopt);
    json = parsed(image->encode());
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"content", "imageUri", "user"}));

    QVImageMessage received;
    received.decodeWithData(image->encode());
    EXPECT_EQ(received.imageUrl(), "http://files/1.jpg");
    // The body carries nothing but the thumbnail's picture data, so a receiver has no original and
    // must fetch it through the address.
    EXPECT_EQ(received.originalImage, nullptr);
    ASSERT_TRUE(received.thumbnailImage);
    EXPECT_EQ(received.thumbnailImage->widthPixels(), 240);
    EXPECT_EQ(received.thumbnailImage->heightPixels(), 120);
    ASSERT_TRUE(received.senderUserInfo);
    EXPECT_EQ(received.senderUserInfo->userId, "u1");

    // Without a thumbnail the member is written empty; bad Base64 leaves none.
    EXPECT_EQ(parsed(QVImageMessage().encode())["content"], "");
    // The object holds a good thumbnail from the decode above, so a null here means that a failed
    // decode drops the old picture.
    received.decodeWithData(body(R"({"content":"%%%"})"));
    EXPECT_EQ(received.thumbnailImage, nullptr);
    received.decodeWithData(body(R"({"content":"aGVsbG8="})"));  // bytes, but no picture
    EXPECT_EQ(received.thumbnailImage, nullptr);
}

TEST(QVImageMessageTest, ThumbnailFromAFile) {
    auto path = (pf::test::testHome() / "picked.png").string();
    // A tall picture is limited by its height: 400 becomes 240, a factor of 0.6, and the width
    // follows from 100 to 60.
    ASSERT_TRUE(picture(100, 400)->writePNG(path));
    auto image = QVImageMessage::messageWithImageURI(path);
    EXPECT_EQ(image->imageUrl(), path);
    ASSERT_TRUE(image->thumbnailImage);
    EXPECT_EQ(image->thumbnailImage->widthPixels(), 60);
    EXPECT_EQ(image->thumbnailImage->heightPixels(), 240);
    // The file is read for the thumbnail, but the full picture is not kept: the message holds the
    // path in its place.
    EXPECT_EQ(image->originalImage, nullptr);

    auto none = QVImageMessage::messageWithImageURI(std::nullopt);
    // A missing path turns into an empty text, unlike a message built from a picture, whose
    // address stays unset.
    EXPECT_EQ(none->imageUrl(), "");
    EXPECT_EQ(none->thumbnailImage, nullptr);
}

// Reads a whole picture from the image fuzzing seeds in the source tree. A file that cannot be
// opened gives an empty vector, so callers must check for that: otherwise the cases that expect no
// thumbnail would pass without any picture.
std::vector<uint8_t> seedPicture(const char* name) {
    std::ifstream in(pf::test::sourceDir() / "tests/platform/media/fuzz/image" / name,
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(QVImageMessageTest, ReceivedThumbnailsComeOutAtMostWhatACellShows) {
    // Thumbnails whose headers claim sizes far past a cell: refused, or
    // read scaled down to at most 360 pixels a side.
    struct Case {
        const char* seed;
        int width, height;  // 0: no thumbnail (the cell shows its placeholder)
    };
    // Scaling works on the longer side: 4000 x 400 shrinks by 360/4000 to 360 x 36. For 32767 x 8
    // the height would come to about 0.09, and it is held at 1 pixel. A picture within the limit,
    // such as 80 x 80, is not enlarged.
    const Case cases[] = {
        {"seed_png_one_bit_8000", 0, 0},  // 8000 x 8000 in 7.8 KB
        {"seed_jpeg_30000", 0, 0},        // 30000 x 30000
        {"seed_png_one_bit_4000x400", 360, 36},
        {"seed_jpeg_32767x8", 360, 1},
        {"seed_jpeg", 80, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        auto bytes = seedPicture(c.seed);
        ASSERT_FALSE(bytes.empty());
        // One body serves both types: the image message takes the picture from content, and the
        // location message takes the same member together with the coordinates.
        nlohmann::json sent = {{"content", QVUtilities::base64EncodedStringFrom(bytes)},
                               {"latitude", 39.9},
                               {"longitude", 116.4}};
        QVImageMessage image;
        image.decodeWithData(body(sent.dump()));
        QVLocationMessage place;
        place.decodeWithData(body(sent.dump()));
        // Kept in the store and read back the same way.
        QVImageMessage stored;
        // The picture is set directly here, past decodeWithData, so the third route tests the
        // archive and not the JSON body.
        stored.thumbnailImage = pf::Image::decode(bytes);
        auto restored = pf::unarchiveObject<QVImageMessage>(pf::archivedData(stored));
        ASSERT_TRUE(restored);
        for (const pf::ImagePtr& thumbnail :
             {image.thumbnailImage, place.thumbnailImage, restored->thumbnailImage}) {
            if (c.width == 0) {
                EXPECT_EQ(thumbnail, nullptr);
                // Moves on to the next of the three thumbnails and does not leave the case, so a
                // refusal is checked on each route.
                continue;
            }
            ASSERT_NE(thumbnail, nullptr);
            EXPECT_EQ(thumbnail->widthPixels(), c.width);
            EXPECT_EQ(thumbnail->heightPixels(), c.height);
        }
    }
}

TEST(QVImageMessageTest, LocalPathsFollowTheHome) {
    std::string home = pf::test::testHome().string();
    struct Case {
        std::string stored;
        std::string expected;
    };
    // A path below an earlier home is cut at its Documents part and put under the present home,
    // and a leading ~ is replaced by it. Absolute paths without such a part stay as they are. So
    // do web addresses, even where /Documents/ occurs in them, as in the http case.
    const Case cases[] = {
        {"/var/old-home/Documents/u1/Image_42", home + "/Documents/u1/Image_42"},
        {"~/Library/Caches/Vessiq/u1/QVImageCache/Image_7",
         home + "/Library/Caches/Vessiq/u1/QVImageCache/Image_7"},
        {home + "/Documents/a.jpg", home + "/Documents/a.jpg"},
        {"/elsewhere/a.jpg", "/elsewhere/a.jpg"},
        {"http://host/Documents/a.jpg", "http://host/Documents/a.jpg"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        QVImageMessage image;
        image.setImageUrl(c.stored);
        EXPECT_EQ(image.imageUrl(), c.expected);
        EXPECT_EQ(image.imageUrl(), c.expected);  // kept
    }
    // The start of the text decides: "/a" and "~/a" count as local, while "a/b" does not although
    // it holds a slash. Empty and missing paths are not local either.
    EXPECT_TRUE(QVImageMessage::isLocalPath("/a"));
    EXPECT_TRUE(QVImageMessage::isLocalPath("~/a"));
    EXPECT_FALSE(QVImageMessage::isLocalPath("a/b"));
    EXPECT_FALSE(QVImageMessage::isLocalPath(""));
    EXPECT_FALSE(QVImageMessage::isLocalPath(std::nullopt));
}

// Makes a sine tone as 16-bit samples, low byte first, two bytes each, so pcm(8000) is 16000
// bytes. The peak of 6000 stays well inside the int16_t range, and the high byte is taken from an
// unsigned copy so that negative samples shift as plain bits.
pf::Bytes pcm(size_t samples) {
    pf::Bytes out;
    for (size_t i = 0; i < samples; ++i) {
        auto s = static_cast<int16_t>(6000 * std::sin(i * 0.35));
        out.push_back(static_cast<uint8_t>(s));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return out;
}

TEST(QVVoiceMessageTest, TravelsAsAmrAndComesBackAsWav) {
    // The duration is the caller's number and is not worked out from the samples; the archive test
    // below pairs 3 bytes with a duration of 9.
    auto voice = QVVoiceMessage::messageWithAudio(pcm(8000), 1);
    auto json = parsed(voice->encode());
    EXPECT_EQ(json["duration"], 1);
    auto amr = QVUtilities::dataWithBase64EncodedString(json["content"].get<std::string>());
    ASSERT_TRUE(amr);
    // AMR narrowband runs at 8000 samples a second in frames of 160, so 8000 samples give 50
    // frames. With 32 bytes a frame after the 6-byte mark that makes 1606 bytes.
    EXPECT_EQ(amr->size(), 6u + 50 * 32);
    EXPECT_EQ(std::string(amr->begin(), amr->begin() + 6), "#!AMR\n");

    QVVoiceMessage received;
    received.decodeWithData(voice->encode());
    EXPECT_EQ(received.duration, 1);
    ASSERT_TRUE(received.wavAudioData);
    // Each frame unpacks to 160 samples of 2 bytes, hence 320. The remaining 48 bytes are what the
    // WAV form puts around the samples.
    EXPECT_EQ(received.wavAudioData->size(), 48u + 50 * 320);
    EXPECT_EQ(std::string(received.wavAudioData->begin(), received.wavAudioData->begin() + 4),
              "RIFF");

    // A duration given as text is not converted: "7" reads as 0, not 7. The audio of the previous
    // decode is cleared as well.
    received.decodeWithData(body(R"({"content":"","duration":"7"})"));
    EXPECT_EQ(received.duration, 0);
    EXPECT_EQ(received.wavAudioData, std::nullopt);
    EXPECT_EQ(parsed(QVVoiceMessage().encode()),
              nlohmann::json::parse(R"({"content":"","duration":0})"));
}

TEST(QVLocationMessageTest, NamesAnUnnamedPlaceByItsCoordinate) {
    auto place =
        QVLocationMessage::messageWithLocationImage(picture(720, 360), {39.9, 116.4}, std::nullopt);
    // The coordinate is built latitude first, but the name and the description print longitude
    // first, with six decimals. Swapping either order would put the place somewhere else without
    // any error.
    EXPECT_EQ(place->locationName, "116.400000 39.900000");
    EXPECT_EQ(place->description(), "location info (116.400000, 39.900000)");
    ASSERT_TRUE(place->thumbnailImage);
    // Map pictures are limited to 360 pixels on the longer side, not the 240 of image messages:
    // 720 x 360 is halved.
    EXPECT_EQ(place->thumbnailImage->widthPixels(), 360);
    EXPECT_EQ(place->thumbnailImage->heightPixels(), 180);

    auto json = parsed(place->encode());
    EXPECT_EQ(json["latitude"], 39.9);
    EXPECT_EQ(json["longitude"], 116.4);
    EXPECT_EQ(json["poi"], "116.400000 39.900000");

    QVLocationMessage received;
    received.decodeWithData(place->encode());
    EXPECT_EQ(received.location, (QVLocationCoordinate{39.9, 116.4}));
    EXPECT_EQ(received.locationName, "116.400000 39.900000");
    ASSERT_TRUE(received.thumbnailImage);
    EXPECT_EQ(received.thumbnailImage->widthPixels(), 360);

    // Coordinates that are not both numbers leave the location as it was.
    received.decodeWithData(body(R"({"latitude":"1","longitude":2,"poi":"Vet"})"));
    EXPECT_EQ(received.location, (QVLocationCoordinate{39.9, 116.4}));
    EXPECT_EQ(received.locationName, "Vet");
    // A body that is not a JSON object changes nothing, so the name from the decode before it
    // remains.
    received.decodeWithData(body("[]"));
    EXPECT_EQ(received.locationName, "Vet");
}

TEST(QVRichContentMessageTest, MissingArgumentsBecomeEmptyTexts) {
    // The factory fills each missing argument with an empty text, and so all five members are
    // written. A message that was decoded without a member keeps it unset, and encode leaves it
    // out again, as imageUri shows below.
    auto rich = QVRichContentMessage::messageWithTitle(std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt);
    EXPECT_EQ(
        parsed(rich->encode()),
        nlohmann::json::parse(R"({"title":"","content":"","imageUri":"","url":"","extra":""})"));
    auto noUrl = QVRichContentMessage::messageWithTitle("T", "D", "I", std::nullopt);
    EXPECT_EQ(noUrl->url, "");

    QVRichContentMessage received;
    received.decodeWithData(body(R"({"title":"T","content":"D","url":"U","extra":"E"})"));
    // The digest travels under the member name content, and imageURL under imageUri.
    EXPECT_EQ(received.digest, "D");
    EXPECT_EQ(received.imageURL, std::nullopt);
    EXPECT_EQ(keysOf(parsed(received.encode())),
              (std::vector<std::string>{"content", "extra", "title", "url"}));
}

TEST(QVChatContentsTest, TypesWithoutABody) {
    EXPECT_EQ(QVHandShakeMessage::getObjectName(), "QV:HsMsg");
    EXPECT_EQ(QVHandShakeMessage::persistentFlag(), 0u);
    EXPECT_EQ(QVSuspendMessage::getObjectName(), "QV:SpMsg");
    EXPECT_EQ(QVSuspendMessage::persistentFlag(), 0u);
    EXPECT_EQ(QVHandShakeMessage().encode(), std::nullopt);
    EXPECT_EQ(QVSuspendMessage().encode(), std::nullopt);
    QVSuspendMessage suspend;
    suspend.decodeWithData(body("{}"));
    // A body handed to this type is dropped, whereas the unknown type below keeps the bytes
    // exactly, so that a message of an unfamiliar type does not lose its content.
    EXPECT_EQ(suspend.rawJSONData, std::nullopt);

    EXPECT_EQ(QVUnknownMessage::getObjectName(), "QV:UnknownMsg");
    EXPECT_EQ(QVUnknownMessage::persistentFlag(), 3u);
    QVUnknownMessage unknown;
    unknown.decodeWithData(body("{}"));
    EXPECT_EQ(unknown.rawJSONData, body("{}"));
}

// The archive and the body keep different things: the archive holds the original picture and
// leaves out the sender, while the body does the reverse.
TEST(QVChatContentsTest, ArchivesRestoreTheirFields) {
    auto text = QVTextMessage::messageWithContent("hi");
    text->extra = "x";
    text->senderUserInfo = QVUserInfo::initWithUserId("u1", std::nullopt, std::nullopt);
    auto textBack = pf::unarchiveObject<QVTextMessage>(pf::archivedData(*text));
    ASSERT_TRUE(textBack);
    EXPECT_EQ(textBack->content, "hi");
    EXPECT_EQ(textBack->extra, "x");
    EXPECT_EQ(textBack->senderUserInfo, nullptr);  // the sender is not archived

    auto image = QVImageMessage::messageWithImage(picture(40, 20));
    image->setImageUrl("http://f/1");
    auto imageBack = pf::unarchiveObject<QVImageMessage>(pf::archivedData(*image));
    ASSERT_TRUE(imageBack && imageBack->thumbnailImage && imageBack->originalImage);
    EXPECT_EQ(imageBack->originalImage->widthPixels(), 40);
    // The two pictures are compared by one pixel, which is enough because the source is a single
    // flat colour.
    EXPECT_EQ(imageBack->thumbnailImage->pixelAt(5, 5), image->thumbnailImage->pixelAt(5, 5));
    EXPECT_EQ(imageBack->imageUrl(), "http://f/1");

    // These three bytes are no valid sound. They come back unchanged, so archiving stores the
    // audio as it is, without the conversion to AMR that encode makes.
    auto voice = QVVoiceMessage::messageWithAudio(pf::Bytes{1, 2, 3}, 9);
    auto voiceBack = pf::unarchiveObject<QVVoiceMessage>(pf::archivedData(*voice));
    ASSERT_TRUE(voiceBack);
    EXPECT_EQ(voiceBack->wavAudioData, (pf::Bytes{1, 2, 3}));
    EXPECT_EQ(voiceBack->duration, 9);

    // A location without a picture is allowed, and a given name is kept as it is, not replaced by
    // the coordinate text.
    auto place = QVLocationMessage::messageWithLocationImage(nullptr, {30.5, 120.25}, "Clinic");
    auto placeBack = pf::unarchiveObject<QVLocationMessage>(pf::archivedData(*place));
    ASSERT_TRUE(placeBack);
    EXPECT_EQ(placeBack->location, (QVLocationCoordinate{30.5, 120.25}));
    EXPECT_EQ(placeBack->locationName, "Clinic");
}

}  // namespace
