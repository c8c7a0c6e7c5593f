/*
 * Checks how the mapper turns a type name and body bytes into a content object, and how contents
 * decode and encode those bytes. The mapper is a single instance for the whole process, so a
 * binding made in one test is seen by the others; tests that read QV:TxtMsg therefore register it
 * themselves first. Bodies go in through `body`, and encoded results come back through `parsed` to
 * be compared as JSON values. Other tests cover class lookup by name, typed dictionary lookups and
 * the sender carried in the "user" member.
 */
#include <gtest/gtest.h>

#include <string>

#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/content/qv_message_mapper.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "messaging/lib/qv_json_values.h"

#include "content_bytes.h"

namespace {

using contenttest::body;
using contenttest::parsed;

// Types of the test's own, so that registrations do not disturb the
// library's types in the shared mapper.
class FirstNoteType : public QVTextMessage {
  public:
    // The mapper test compares the address of this descriptor with the one the mapper returns, so
    // repeated calls have to yield the same object.
    static const QVMessageContentClass& contentClass() {
        return QVMessageContentClass::of<FirstNoteType>("FirstNoteType");
    }
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "Test:Note"; }
};

// Competes with FirstNoteType for one name. It derives straight from the base content, so a cast
// to FirstNoteType fails if the mapper ever builds this type instead.
class SecondNoteType : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass() {
        return QVMessageContentClass::of<SecondNoteType>("SecondNoteType");
    }
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "Test:Note"; }
    static uint32_t persistentFlag() { return 0; }
};

TEST(QVMessageMapperTest, FirstRegistrationOfANameStays) {
    // The shared mapper keeps every binding for the process: a name of this
    // run's own, so that the test holds when it runs again.
    static int runs = 0;
    // The first run uses "Test:Note1", a repeated run in the same process "Test:Note2", and so on.
    const std::string name = "Test:Note" + std::to_string(++runs);
    auto& mapper = QVMessageMapper::sharedMapper();
    EXPECT_TRUE(mapper.registerMessageType(FirstNoteType::contentClass(), name));
    EXPECT_FALSE(mapper.registerMessageType(SecondNoteType::contentClass(), name));
    EXPECT_EQ(mapper.messageClassWithTypeIdenfifier(name), &FirstNoteType::contentClass());
    // On a second run `name` is "Test:Note2", yet the answer is still "Test:Note1": a class keeps
    // the first name it was bound to, while later names also lead to it.
    EXPECT_EQ(mapper.messageTypeIdentifierForClass(FirstNoteType::contentClass()), "Test:Note1");
    // A refused registration must leave no trace in the reverse lookup either.
    EXPECT_EQ(mapper.messageTypeIdentifierForClass(SecondNoteType::contentClass()), std::nullopt);
    EXPECT_FALSE(mapper.registerMessageType(SecondNoteType::contentClass(), std::nullopt));

    auto content = mapper.messageContentWithTypeIdentifier(name, body(R"({"content":"hi"})"));
    auto note = std::dynamic_pointer_cast<FirstNoteType>(content);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->content, "hi");
}

TEST(QVMessageMapperTest, UnknownNamesAndMissingData) {
    auto& mapper = QVMessageMapper::sharedMapper();
    // The result is not checked, because an earlier test may already have bound this name in the
    // shared mapper.
    mapper.registerMessageType(QVTextMessage::contentClass(), QVTextMessage::getObjectName());
    EXPECT_EQ(mapper.messageContentWithTypeIdentifier("QV:NobodyMsg", body("{}")), nullptr);
    EXPECT_EQ(mapper.messageContentWithTypeIdentifier(std::nullopt, body("{}")), nullptr);
    // A known name without data still gives an object, with its fields unset; null is the answer
    // for an unknown or absent name.
    auto empty = std::dynamic_pointer_cast<QVTextMessage>(
        mapper.messageContentWithTypeIdentifier("QV:TxtMsg", std::nullopt));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->content, std::nullopt);
    EXPECT_EQ(empty->extra, std::nullopt);
    EXPECT_EQ(empty->senderUserInfo, nullptr);
    EXPECT_EQ(mapper.messageContentWithClass(nullptr, body("{}")), nullptr);
}

// `{"content":"deep","user":` then `depth` objects inside each other.
std::string deepUserBody(int depth) {
    std::string text = R"({"content":"deep","user":)";
    for (int i = 0; i < depth; ++i) text += R"({"a":)";
    text += "1";
    // One brace closes each nested object and one more closes the body. Depth 2 gives
    // {"content":"deep","user":{"a":{"a":1}}}, with three closing braces.
    text.append(static_cast<size_t>(depth) + 1, '}');
    return text;
}

TEST(QVMessageMapperTest, ABodyNestedPastTheBoundReadsAsUnknownContent) {
    auto& mapper = QVMessageMapper::sharedMapper();
    mapper.registerMessageType(QVTextMessage::contentClass(), QVTextMessage::getObjectName());
    struct Case {
        const char* name;
        int depth;
        bool unknown;
    };
    // The body itself is one level: a user 63 deep makes 64, the deepest kept.
    for (const Case& c : {Case{"within the bound", 63, false}, Case{"one past it", 64, true},
                          Case{"far past it", 100000, true}}) {
        SCOPED_TRACE(c.name);
        const std::string text = deepUserBody(c.depth);
        EXPECT_EQ(qv::nestsTooDeep(text), c.unknown);
        // The parser has to refuse exactly the texts that the depth check reports; if the two
        // drift apart, a body could pass one and fail the other.
        EXPECT_EQ(qv::parseJson(text).has_value(), !c.unknown);
        auto content = mapper.messageContentWithTypeIdentifier("QV:TxtMsg", body(text));
        ASSERT_TRUE(content);
        if (c.unknown) {
            ASSERT_TRUE(std::dynamic_pointer_cast<QVUnknownMessage>(content));
            // The refused body is kept byte for byte in the unknown content, and no sender is read
            // from it.
            EXPECT_EQ(content->rawJSONData, body(text));
            EXPECT_EQ(content->senderUserInfo, nullptr);
        } else {
            auto read = std::dynamic_pointer_cast<QVTextMessage>(content);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->content, "deep");
            // The user member holds no "id", "name" or "icon": an empty sender.
            ASSERT_TRUE(read->senderUserInfo);
            EXPECT_EQ(read->senderUserInfo->userId, std::nullopt);
        }
    }
    // Deep arrays count as much as objects; brackets inside texts do not.
    EXPECT_TRUE(qv::nestsTooDeep(std::string(70, '[') + std::string(70, ']')));
    EXPECT_FALSE(qv::nestsTooDeep(R"({"content":")" + std::string(200, '{') + R"("})"));
    // Every content class reads such a body without harm.
    QVTextMessage direct;
    // Decoding directly goes round the mapper, so nothing swaps in an unknown content here; the
    // object has to refuse the body itself and leave its fields unset.
    direct.decodeWithData(body(deepUserBody(100000)));
    EXPECT_EQ(direct.content, std::nullopt);
    EXPECT_EQ(direct.senderUserInfo, nullptr);
}

TEST(QVMessageMapperTest, OnlyTheSharedInstanceMayExist) {
    try {
        QVMessageMapper refused;
        FAIL() << "constructed";
    } catch (const QVException& e) {
        // Name and reason are compared letter by letter, so rewording either text in the mapper
        // breaks this test.
        EXPECT_EQ(e.name(), "Illegal designated initialization method");
        EXPECT_EQ(e.reason(), "[QVMessageMapper init] is forbiden to use, use singleton!");
    }
    EXPECT_EQ(&QVMessageMapper::sharedMapper(), &QVMessageMapper::sharedMapper());
}

TEST(QVMessageContentTest, BaseBehaviourKeepsTheRawBody) {
    EXPECT_EQ(QVMessageContent::getObjectName(), "QV:UdfMsg");
    EXPECT_EQ(QVMessageContent::persistentFlag(), 3u);
    EXPECT_EQ(QVStatusMessage::contentClass().getObjectName(), "QV:UdfMsg");
    EXPECT_EQ(QVIsTypingStatusMessage::contentClass().persistentFlag(), 3u);
    QVMessageContent plain;
    EXPECT_EQ(plain.encode(), std::nullopt);
    // The base content does not parse its body: bytes that are not JSON are stored as they came,
    // and encoding still gives nothing.
    plain.decodeWithData(body("not json"));
    EXPECT_EQ(plain.rawJSONData, body("not json"));
    EXPECT_EQ(plain.conversationDigest(), std::nullopt);
}

TEST(QVMessageContentTest, ClassesAreKnownByName) {
    // The key is the class name, not the "QV:ImgMsg" that the class reports as its object name.
    const QVMessageContentClass* cls = QVMessageContentClass::classNamed("QVImageMessage");
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->getObjectName(), "QV:ImgMsg");
    EXPECT_TRUE(std::dynamic_pointer_cast<QVImageMessage>(cls->create()));
    EXPECT_EQ(QVMessageContentClass::classNamed("QVNoSuchMessage"), nullptr);
}

TEST(QVDictionaryTest, TypedLookups) {
    auto dict = QVDictionary::initWithDictionary(
        nlohmann::json::parse(R"({"s":"text","o":{"n":1},"n":5,"b":true,"a":[1],"z":null})"));
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->stringObjectForKey("s"), "text");
    // An object comes back as its JSON text, whereas numbers, arrays and null are not turned into
    // text.
    EXPECT_EQ(dict->stringObjectForKey("o"), R"({"n":1})");
    EXPECT_EQ(dict->stringObjectForKey("n"), std::nullopt);
    EXPECT_EQ(dict->stringObjectForKey("a"), std::nullopt);
    EXPECT_EQ(dict->stringObjectForKey("z"), std::nullopt);
    EXPECT_EQ(dict->stringObjectForKey("missing"), std::nullopt);
    EXPECT_EQ(dict->numberObjectForKey("n"), nlohmann::json(5));
    // A boolean counts as a number here: true reads as 1.
    EXPECT_EQ(dict->numberObjectForKey("b"), nlohmann::json(1));
    EXPECT_EQ(dict->numberObjectForKey("s"), std::nullopt);
    ASSERT_TRUE(dict->objectForKey("a"));
    EXPECT_TRUE(dict->objectForKey("a")->is_array());

    EXPECT_FALSE(QVDictionary::initWithDictionary(nlohmann::json::array()));
    // The cast selects the pointer overload; a bare nullptr could also convert to a JSON null
    // value.
    EXPECT_FALSE(QVDictionary::initWithDictionary(static_cast<const nlohmann::json*>(nullptr)));
}

TEST(QVMessageContentTest, SenderTravelsAsUser) {
    QVTextMessage text;
    text.content = "hello";
    text.decodeUserInfo(nullptr);
    EXPECT_EQ(text.senderUserInfo, nullptr);

    // A text instead of an object leaves the sender empty; {} gives an empty sender.
    text.decodeWithData(body(R"({"content":"x","user":"u1"})"));
    EXPECT_EQ(text.senderUserInfo, nullptr);
    text.decodeWithData(body(R"({"content":"x","user":{}})"));
    ASSERT_TRUE(text.senderUserInfo);
    EXPECT_EQ(text.senderUserInfo->userId, std::nullopt);
    EXPECT_EQ(text.senderUserInfo->storedName(), std::nullopt);
    EXPECT_EQ(text.senderUserInfo->portraitUri, std::nullopt);

    text.decodeWithData(
        body(R"({"content":"x","user":{"id":"u1","name":"Ann","icon":"http://p/1"}})"));
    ASSERT_TRUE(text.senderUserInfo);
    EXPECT_EQ(text.senderUserInfo->userId, "u1");
    EXPECT_EQ(text.senderUserInfo->name(), "Ann");
    EXPECT_EQ(text.senderUserInfo->portraitUri, "http://p/1");

    // An empty name is left out.
    text.senderUserInfo = QVUserInfo::initWithUserId("u2", "", "http://p/2");
    // Comparing parsed values makes the order of the keys irrelevant. An empty name and an absent
    // one both leave the key out, so a receiver cannot tell them apart.
    EXPECT_EQ(parsed(text.encode())["user"],
              nlohmann::json::parse(R"({"id":"u2","icon":"http://p/2"})"));
    text.senderUserInfo = QVUserInfo::initWithUserId("u2", std::nullopt, std::nullopt);
    EXPECT_EQ(parsed(text.encode())["user"], nlohmann::json::parse(R"({"id":"u2"})"));
}

TEST(QVMessageContentTest, BodiesThatAreNotObjectsSetNothing) {
    for (std::string_view bad : {"[1,2]", "\"text\"", "{broken", "42"}) {
        SCOPED_TRACE(bad);
        // A fresh content with a known text is made for every case, so a decode that cleared or
        // overwrote the field would show.
        auto text = QVTextMessage::messageWithContent("kept");
        text->decodeWithData(body(bad));
        EXPECT_EQ(text->content, "kept");
        // Unlike the base content, the text content does not keep a body that it could not read as
        // an object.
        EXPECT_EQ(text->rawJSONData, std::nullopt);
    }
}

}  // namespace
