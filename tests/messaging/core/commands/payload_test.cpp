/*
 * Checks the payload layer from the schema up to the message bytes. The embedded hex text is
 * decoded into an environment whose descriptors are compared field by field with a table. CPayload
 * then creates, fills, writes and parses messages by field name through that environment,
 * including absent fields, unlisted enum numbers and bytes that are no message. Last, the
 * hand-written encoders and parsers for the up-stream and down-stream messages are held against
 * the reflection-based path on the same input. Most tests share one environment; the lifetime test
 * makes its own so that it can let go of it.
 */
#include "messaging/core/commands/payload.h"

#include <google/protobuf/descriptor.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/messaging/core/commands/payload_writers.h"
#include "tests/support/test_support.h"

namespace gp = google::protobuf;

namespace {

// EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand in
// a function that returns one.
std::shared_ptr<CPayloadEnvironment> Env() {
    auto env = CPayloadEnvironment::Shared();
    EXPECT_NE(env, nullptr);
    return env;
}

// Lookups take full names only: "NotifyMsg" without its package is refused.
std::string Full(const char* name) {
    return std::string(kPayloadPackage) + "." + name;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: with a signed char, 0xff would be -1 and the shift would give a
    // negative index into digits. 0xac gives "ac".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// One line per field: "number label type name"; message and enum types by
// their short name.
struct MessageShape {
    const char* name;
    std::vector<std::string> fields;
};

// type_name() would say just "message" or "enum" for those kinds, so the name of the type they
// refer to is taken instead. The second field of DownStreamMessage comes out as "2 required
// ChannelType type".
std::string Describe(const gp::FieldDescriptor* f) {
    const char* label = f->is_required() ? "required" : f->is_repeated() ? "repeated" : "optional";
    std::string type;
    if (f->type() == gp::FieldDescriptor::TYPE_MESSAGE) {
        type = f->message_type()->name();
    } else if (f->type() == gp::FieldDescriptor::TYPE_ENUM) {
        type = f->enum_type()->name();
    } else {
        type = f->type_name();
    }
    return std::to_string(f->number()) + " " + label + " " + type + " " + f->name();
}

}  // namespace

// Compares names, numbers, labels and types in the order of the schema. Numbers and types decide
// the bytes on the wire, so a change to one of them would break the exchange with the server even
// though the code still compiled.
TEST(PayloadSchemaTest, EmbeddedSchemaIsTheMessageServersSchema) {
    auto env = Env();
    ASSERT_NE(env, nullptr);
    const gp::FileDescriptor* file = env->pool().FindFileByName("CSMsg.proto");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "com.qvnet.sdk");
    // Proto2 has required fields and keeps an unlisted enum number apart from the known fields.
    // Later tests here depend on both.
    EXPECT_EQ(file->syntax(), gp::FileDescriptor::SYNTAX_PROTO2);
    // Without imports, the one embedded file is enough to build the pool.
    EXPECT_EQ(file->dependency_count(), 0);

    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, int>>>> enums = {
        {"ChannelType",
         {{"PERSON", 1},
          {"PERSONS", 2},
          {"GROUP", 3},
          {"TEMPGROUP", 4},
          {"CUSTOMERSERVICE", 5},
          {"NOTIFY", 6},
          {"MC", 7},
          {"MP", 8}}},
        {"FileType", {{"image", 1}, {"audio", 2}, {"video", 3}}},
        {"GroupHashType", {{"group_success", 0}, {"group_failure", 1}}},
    };
    // Fatal, because the loop below indexes the table by the file's position. The same holds for
    // the count of values and the count of messages.
    ASSERT_EQ(file->enum_type_count(), 3);
    for (int i = 0; i < 3; ++i) {
        const gp::EnumDescriptor* e = file->enum_type(i);
        EXPECT_EQ(e->name(), enums[i].first);
        ASSERT_EQ(e->value_count(), static_cast<int>(enums[i].second.size())) << e->name();
        for (int v = 0; v < e->value_count(); ++v) {
            EXPECT_EQ(e->value(v)->name(), enums[i].second[v].first);
            EXPECT_EQ(e->value(v)->number(), enums[i].second[v].second);
        }
    }

    const std::vector<MessageShape> messages = {
        {"NotifyMsg",
         {"1 required int32 type", "2 optional int64 time", "3 optional string chrmId"}},
        {"SyncRequestMsg", {"1 required int64 syncTime", "2 required bool ispolling"}},
        {"UpStreamMessage",
         {"1 required int32 sessionId", "2 required string classname", "3 required string content",
          "4 optional string pushText", "5 optional string appData",
          "6 optional int64 clientMsgId"}},
        {"DownStreamMessages", {"1 repeated DownStreamMessage list", "2 required int64 syncTime"}},
        {"DownStreamMessage",
         {"1 required string fromUserId", "2 required ChannelType type",
          "3 optional string groupId", "4 required string classname", "5 required string content",
          "6 required int64 dataTime", "7 required int64 status", "8 optional int64 msgId"}},
        {"ChannelInvitationInput", {"1 repeated string users"}},
        {"ChannelInfoOutput",
         {"1 required ChannelType type", "2 required string channelId",
          "3 required string channelName", "4 required string adminUserId",
          "5 repeated string firstTenUserIds", "6 required int32 openStatus"}},
        {"ChannelInfosInput", {"1 required int32 page", "2 optional int32 number"}},
        {"ChannelInfosOutput", {"1 repeated ChannelInfoOutput channels", "2 required int32 total"}},
        {"GetUserInfoOutput",
         {"1 required string userId", "2 required string userName",
          "3 optional string userPortrait"}},
        {"GetFileUrlInput", {"1 required FileType type", "2 optional string key"}},
        {"GetUploadTokenOutput", {"1 required int64 deadline", "2 required string token"}},
        {"GroupInput", {"1 repeated GetUserInfoOutput groupInfo"}},
        {"GroupHashOutput", {"1 required GroupHashType result"}},
        {"ChrmPullMsg", {"1 required int64 syncTime", "2 required int32 count"}},
        {"AddUnpushPeriodInput", {"1 required string startTime", "2 optional int32 period"}},
        {"QueryUnpushPeriodOutput",
         {"1 required int32 isUnpush", "2 optional string startTime", "3 optional int32 period"}},
        {"HistoryMessageInput",
         {"1 required string targetId", "2 required int64 dataTime", "3 required int32 size"}},
        {"HistoryMessagesOuput",
         {"1 repeated DownStreamMessage list", "2 required int64 syncTime",
          "3 required int32 hasMsg"}},
        {"MPFollowOutput", {"1 required int32 nothing", "2 optional MpInfo info"}},
        {"MpInfo",
         {"1 required string mpid", "2 required string name", "3 required string type",
          "4 required int64 time", "5 optional string portraitUrl", "6 optional string extra"}},
        {"PullMpOutput", {"1 required int32 status", "2 repeated MpInfo info"}},
        {"RelationsInput", {"1 required ChannelType type"}},
        {"DownUserExtendOutput", {"1 required int32 nothing", "2 optional string info"}},
    };
    ASSERT_EQ(file->message_type_count(), static_cast<int>(messages.size()));
    for (size_t i = 0; i < messages.size(); ++i) {
        const gp::Descriptor* d = file->message_type(static_cast<int>(i));
        EXPECT_EQ(d->name(), messages[i].name);
        std::vector<std::string> fields;
        for (int f = 0; f < d->field_count(); ++f) fields.push_back(Describe(d->field(f)));
        EXPECT_EQ(fields, messages[i].fields) << d->name();
        // Also looked up by full name, the way Create and Parse are given their message types.
        EXPECT_NE(env->Find(Full(messages[i].name)), nullptr) << messages[i].name;
    }
}

// The decoder does not refuse bad text. 'G' is 71, minus 55 is 16, and 16 shifted by four is 256,
// which leaves 0 in a byte; '?' counts as 0, so "?1" is 01; the odd last digit of "123" is
// dropped, leaving 12.
TEST(PayloadSchemaTest, HexTextDecodesTwoCharactersPerByte) {
    struct Case {
        std::string hex;
        std::string bytes;
    } cases[] = {
        {"0A1F", std::string("\x0A\x1F", 2)},
        {"a1b2", std::string("\xA1\xB2", 2)},
        {"Ff", std::string("\xFF", 1)},
        // Letters past F still count (their code minus 55 or 87); others are 0.
        {"G0", std::string(1, static_cast<char>(16 << 4))},
        {"?1", std::string("\x01", 1)},
        {"123", std::string("\x12", 1)},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeSchemaHex(c.hex), c.bytes) << c.hex;

    // Since the decoder lets wrong characters and an odd length pass in silence, the embedded text
    // is checked here directly: whole pairs, and upper-case hex digits alone.
    std::string schema(kCSMsgSchemaHex);
    EXPECT_EQ(schema.size() % 2, 0u);
    EXPECT_EQ(schema.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

// Creation answers null instead of giving an environment without the schema. The empty text is a
// case of its own: as protobuf it parses, into a set with no files.
TEST(PayloadSchemaTest, EnvironmentRefusesWhatIsNoDescriptorSet) {
    EXPECT_EQ(CPayloadEnvironment::Create(""), nullptr);
    EXPECT_EQ(CPayloadEnvironment::Create("\xff\xff\xff"), nullptr);
    EXPECT_NE(CPayloadEnvironment::Create(DecodeSchemaHex(kCSMsgSchemaHex)), nullptr);
}

TEST(PayloadTest, WritesTheStandardWireFormat) {
    auto env = Env();
    CPayload sync = CPayload::Create(*env, Full("SyncRequestMsg"));
    ASSERT_TRUE(sync);
    EXPECT_TRUE(sync.SetInt("syncTime", 1));
    EXPECT_TRUE(sync.SetInt("ispolling", 0));
    // Each key is the field number times 8 plus the wire type: 08 is field 1 as a varint, 10 is
    // field 2. The 0 that was set is written too, since proto2 tells a field set to 0 from an
    // absent one.
    EXPECT_EQ(Hex(sync.Serialize()), "08011000");

    // The keys 08, 12 and 1a are fields 1, 2 and 3, the last two with wire type 2, so a length
    // follows: 09 for the nine bytes of the class name, 02 for "{}".
    CPayload up = CPayload::Create(*env, Full("UpStreamMessage"));
    up.SetInt("sessionId", 3);
    up.SetString("classname", "QV:TxtMsg");
    up.SetString("content", "{}");
    // Field 1 varint 3, field 2 "QV:TxtMsg", field 3 "{}"; no push text or data.
    EXPECT_EQ(Hex(up.Serialize()),
              "0803"
              "120951563a5478744d7367"
              "1a027b7d");
}

TEST(PayloadTest, RoundTripsEveryKindOfField) {
    auto env = Env();
    CPayload batch = CPayload::Create(*env, Full("DownStreamMessages"));
    batch.SetInt("syncTime", 1700000000123LL);
    for (int i = 0; i < 2; ++i) {
        // AddMessage gives a handle on the new element inside the batch, not a copy. What is set
        // through m afterwards is in the batch's bytes.
        CPayload m = batch.AddMessage("list");
        ASSERT_TRUE(m);
        m.SetString("fromUserId", "u" + std::to_string(i));
        m.SetInt("type", 3);
        m.SetString("groupId", "g1");
        m.SetString("classname", "QV:TxtMsg");
        m.SetString("content", "{\"content\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}");
        // Beyond 32 bits, so a value cut to an int on the way out or back would be noticed.
        m.SetInt("dataTime", (1LL << 40) + i);
        m.SetInt("status", 0x30);
    }
    std::string bytes = batch.Serialize();

    CPayload back = CPayload::Parse(*env, Full("DownStreamMessages"), bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back.TypeName(), "com.qvnet.sdk.DownStreamMessages");
    EXPECT_EQ(back.GetInt("syncTime"), 1700000000123LL);
    ASSERT_EQ(back.Count("list"), 2);
    for (int i = 0; i < 2; ++i) {
        CPayload m = back.Element("list", i);
        ASSERT_TRUE(m);
        EXPECT_EQ(m.GetString("fromUserId"), "u" + std::to_string(i));
        EXPECT_EQ(m.GetInt("type"), 3);
        EXPECT_EQ(m.GetString("content"), "{\"content\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}");
        EXPECT_EQ(m.GetInt("dataTime"), (1LL << 40) + i);
        EXPECT_EQ(m.GetInt("status"), 0x30);
        // msgId was not set, and Count gives 0 for an absent single field.
        EXPECT_EQ(m.Count("msgId"), 0);
    }
    // An index past the end or below 0 gives an invalid payload, which tests false, instead of
    // protobuf's out-of-range access. StringElement answers such an index with an empty text.
    EXPECT_FALSE(back.Element("list", 2));
    EXPECT_FALSE(back.Element("list", -1));

    CPayload users = CPayload::Create(*env, Full("ChannelInvitationInput"));
    users.AddString("users", "a");
    users.AddString("users", "b");
    std::string ub = users.Serialize();
    CPayload ub2 = CPayload::Parse(*env, Full("ChannelInvitationInput"), ub.data(), ub.size());
    ASSERT_EQ(ub2.Count("users"), 2);
    EXPECT_EQ(ub2.StringElement("users", 1), "b");
    EXPECT_EQ(ub2.StringElement("users", 2), "");

    CPayload follow = CPayload::Create(*env, Full("MPFollowOutput"));
    follow.SetInt("nothing", 0);
    // info is a single field, not a repeated one. AddMessage sets it, Count then gives 1, and
    // index 0 is the one Element accepts.
    follow.AddMessage("info").SetString("mpid", "mp1");
    std::string fb = follow.Serialize();
    CPayload fb2 = CPayload::Parse(*env, Full("MPFollowOutput"), fb.data(), fb.size());
    ASSERT_EQ(fb2.Count("info"), 1);
    EXPECT_EQ(fb2.Element("info", 0).GetString("mpid"), "mp1");
    EXPECT_FALSE(fb2.Element("info", 1));
}

TEST(PayloadTest, AbsentFieldsReadAsZeroAndEmptyAndAreCountedAbsent) {
    auto env = Env();
    // No required field at all: still parsed, every field absent.
    CPayload empty = CPayload::Parse(*env, Full("DownStreamMessage"), "", 0);
    ASSERT_TRUE(empty);
    // Protobuf's own getter would give PERSON, 1, the first value of ChannelType. GetInt gives 0,
    // which is no listed type and so cannot be mistaken for one.
    EXPECT_EQ(empty.GetInt("type"), 0) << "an absent enum is not its first value";
    EXPECT_EQ(empty.Count("type"), 0);
    EXPECT_EQ(empty.GetString("fromUserId"), "");
    EXPECT_EQ(empty.GetInt("dataTime"), 0);

    CPayload mp = CPayload::Create(*env, Full("MpInfo"));
    mp.SetString("mpid", "x");
    mp.SetString("extra", "");
    std::string b = mp.Serialize();
    CPayload back = CPayload::Parse(*env, Full("MpInfo"), b.data(), b.size());
    EXPECT_EQ(back.Count("portraitUrl"), 0);
    // GetString reads "" for an absent text and for an empty one alike; Count is what tells them
    // apart.
    EXPECT_EQ(back.Count("extra"), 1) << "an empty text that was set is present";
    EXPECT_EQ(back.GetString("portraitUrl"), "");
}

TEST(PayloadTest, EnumNumbersOutsideTheSchemaSurviveTheWire) {
    auto env = Env();
    CPayload rel = CPayload::Create(*env, Full("RelationsInput"));
    // ChannelType lists 1 to 8. The 9 is accepted and written as an ordinary field 1.
    EXPECT_TRUE(rel.SetInt("type", 9));
    std::string b = rel.Serialize();
    EXPECT_EQ(Hex(b), "0809");
    CPayload back = CPayload::Parse(*env, Full("RelationsInput"), b.data(), b.size());
    // When parsing, proto2 puts an unlisted enum number among the unknown fields, yet GetInt and
    // Count must find it there.
    EXPECT_EQ(back.GetInt("type"), 9);
    EXPECT_EQ(back.Count("type"), 1);

    // A later known value replaces the unknown one.
    rel.SetInt("type", 2);
    // Just one value may remain. If the unknown 9 were not removed, the bytes would hold field 1
    // twice, and a reader would take the last.
    EXPECT_EQ(Hex(rel.Serialize()), "0802");
}

// Protobuf's reflection ends the process when a field is used as the wrong kind. CPayload has to
// find the mismatch first and answer false, as it does for a name that does not exist.
TEST(PayloadTest, RefusesUnknownNamesWrongKindsAndBadBytes) {
    auto env = Env();
    EXPECT_FALSE(CPayload::Create(*env, "com.qvnet.sdk.NoSuchMessage"));
    EXPECT_FALSE(CPayload::Create(*env, "NotifyMsg")) << "only full names";
    CPayload n = CPayload::Create(*env, Full("NotifyMsg"));
    EXPECT_FALSE(n.SetString("nosuch", "x"));
    // type is an int32 and chrmId a text, so these calls name real fields of the wrong kind.
    EXPECT_FALSE(n.SetString("type", "x"));
    EXPECT_FALSE(n.SetInt("chrmId", 1));
    EXPECT_FALSE(n.AddMessage("type"));
    EXPECT_EQ(n.GetInt("nosuch"), 0);
    EXPECT_EQ(n.Count("nosuch"), 0);

    const char garbage[] = "\xff\xff\xff\xff";
    // Four bytes that all carry the continuation bit: a varint that does not end. The size is
    // given as 4 to leave out the literal's closing zero. A null pointer with a size is refused as
    // well.
    EXPECT_FALSE(CPayload::Parse(*env, Full("NotifyMsg"), garbage, 4));
    EXPECT_FALSE(CPayload::Parse(*env, Full("NotifyMsg"), nullptr, 3));

    // A payload made without a message type takes no values and reads as empty, so a failed Create
    // or Parse can be asked further without a crash.
    CPayload invalid;
    EXPECT_FALSE(invalid.SetInt("type", 1));
    EXPECT_EQ(invalid.Serialize(), "");
    EXPECT_EQ(invalid.GetString("x"), "");
}

TEST(PayloadTest, TextThatIsNotUtf8IsKeptAsSentAndLoggedOnce) {
    auto env = Env();
    // ff and fe cannot occur in UTF-8, and e9 opens a sequence that does not follow.
    const std::string bad = "\xff\xfe caf\xe9";
    CPayload down = CPayload::Create(*env, Full("DownStreamMessage"));
    down.SetString("fromUserId", bad);
    down.SetInt("type", 1);
    down.SetString("classname", bad);
    down.SetString("content", bad);
    // Written before the capture starts, so whatever the writing logs is not counted.
    const std::string wire = down.Serialize();

    testing::internal::CaptureStderr();
    // Three such texts in each of 50 parses: one line per text would make 150.
    for (int i = 0; i < 50; ++i) {
        CPayload read = CPayload::Parse(*env, Full("DownStreamMessage"), wire.data(), wire.size());
        ASSERT_TRUE(read);
        EXPECT_EQ(read.GetString("content"), bad);
        EXPECT_EQ(read.GetString("fromUserId"), bad);
    }
    std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = log.find("UTF-8"); at != std::string::npos; at = log.find("UTF-8", at + 1)) {
        ++lines;
    }
    // At most one and not exactly one, because the writing above or an earlier test may already
    // have used up the single line.
    EXPECT_LE(lines, 1u) << log;
}

// The message payloads written by hand come out as CPayload writes them.
TEST(PayloadTest, MessagePayloadsAreWrittenAsThePayloadWritesThem) {
    auto env = Env();
    const std::string longText(200, 'x');
    // 300 is written as ac 02 and 200 as c8 01: seven bits to a byte, lowest first, with the top
    // bit set when more follow. The 200 times 78 are the x's.
    std::string longHex = "08ac021201411ac801";
    for (int i = 0; i < 200; ++i) longHex += "78";
    // The id defaults to 0, for which no field 6 is written, as the cases without an id show.
    struct UpCase {
        const char* name;
        int32_t sessionId;
        std::string classname, content, pushText, appData;
        std::string hex;
        int64_t clientMsgId = 0;
    };
    // Empty required texts are written with length 0 (12 00), while an empty push text or data is
    // left out. A flag of -1 takes ten bytes, because protobuf extends a negative int32 to 64 bits
    // before writing it.
    const UpCase ups[] = {
        {"text", 3, "QV:TxtMsg", "{}", "", "", "0803120951563a5478744d73671a027b7d"},
        {"all empty", 0, "", "", "", "", "080012001a00"},
        {"negative flag, push text and data", -1, "A", "b", "p", "d",
         "08ffffffffffffffffff011201411a0162220170"
         "2a0164"},
        {"two-byte lengths", 300, "A", longText, "", "", longHex},
        // The message's own id follows the five fields, as field 6.
        {"with its id", 3, "QV:TxtMsg", "{}", "", "",
         "0803120951563a5478744d73671a027b7d"
         "30ef9bafcdf8acd19101",
         0x0123456789abcdef},
        {"with an id of the high bit, after push text", 3, "A", "b", "p", "",
         "08031201411a0162220170"
         "30feffffffffffffffff01",
         -2},
    };
    for (const UpCase& c : ups) {
        SCOPED_TRACE(c.name);
        const std::string bytes = EncodeUpStreamMessage(c.sessionId, c.classname, c.content,
                                                        c.pushText, c.appData, c.clientMsgId);
        EXPECT_EQ(Hex(bytes), c.hex);
        // Two checks with different uses: the fixed hex pins the bytes themselves, and the
        // comparison with reflection shows that both ways of writing agree.
        EXPECT_EQ(Hex(bytes), Hex(UpStreamByReflection(*env, c.sessionId, c.classname, c.content,
                                                       c.pushText, c.appData, c.clientMsgId)));
    }

    struct DownCase {
        const char* name;
        DownStreamFields fields;
        const char* hex;
    };
    // In this helper a null group and a msgId of 0 stand for absent fields. DownStreamFields
    // itself keeps separate flags, so the value alone does not say whether a field is present.
    auto down = [](const char* from, int64_t type, const char* group, int64_t msgId) {
        DownStreamFields f;
        f.fromUserId = from;
        f.type = type;
        f.hasGroupId = group != nullptr;
        f.groupId = group ? group : "";
        f.classname = "c";
        f.content = "x";
        f.dataTime = 1700000000000;
        f.status = 0x31;
        f.hasMsgId = msgId != 0;
        f.msgId = msgId;
        return f;
    };
    // Only the type set, every other field empty or 0.
    auto empty = [](int64_t type) {
        DownStreamFields f;
        f.type = type;
        return f;
    };
    // Unlisted types come last because protobuf keeps them among the unknown fields, written after
    // the known ones. The large types are cut to 32 bits first: 4294967297 becomes 1 and goes in
    // its place, 4294967296 becomes 0 and goes last, -4294967288 becomes 8, which is listed, and
    // 8589934591 becomes -1, ten bytes at the end.
    const DownCase downs[] = {
        {"person", down("a", 1, nullptr, 7), "0a016110012201632a01783080d095ffbc3138314007"},
        {"group", down("a", 3, "g", 0),
         "0a016110031a0167220163"
         "2a01783080d095ffbc313831"},
        {"unlisted type last", down("", 9, nullptr, 7),
         "0a00220163"
         "2a01783080d095ffbc31383140071009"},
        {"negative type last", down("a", -1, nullptr, 0),
         "0a0161220163"
         "2a01783080d095ffbc313831"
         "10ffffffffffffffffff01"},
        // An enum is an int32: a type beyond it whose cut is listed goes in
        // its place, one whose cut is not goes last as the cut.
        {"type beyond int32, listed cut", empty(4294967297), "0a00100122002a0030003800"},
        {"type beyond int32, unlisted cut", empty(4294967296), "0a0022002a00300038001000"},
        {"type below int32, listed cut", empty(-4294967288), "0a00100822002a0030003800"},
        {"type beyond int32, negative cut", empty(8589934591),
         "0a0022002a003000380010ffffffffffffffffff01"},
    };
    for (const DownCase& c : downs) {
        SCOPED_TRACE(c.name);
        const std::string bytes = EncodeDownStreamMessage(c.fields);
        EXPECT_EQ(Hex(bytes), c.hex);
        EXPECT_EQ(Hex(bytes), Hex(DownStreamByReflection(*env, c.fields)));
    }
}

// Reads the bytes (hex) with a hand-written reader and with CPayload, and
// expects the same: whether they are the message, and each field.
template <class Fields>
bool ReadsAsPayload(const char* hex, const char* message,
                    bool (*parse)(const CPayloadEnvironment&, const void*, size_t, Fields&),
                    Fields& fast) {
    // The fields are compared only when the bytes were read, and the result is returned so that a
    // caller can leave fast alone after a refusal.
    auto env = Env();
    // The schema's hex decoder serves for the test bytes too; it takes lower-case digits as well.
    const std::string bytes = DecodeSchemaHex(hex);
    const bool read = parse(*env, bytes.data(), bytes.size(), fast);
    CPayload slow = CPayload::Parse(*env, Full(message), bytes.data(), bytes.size());
    EXPECT_EQ(read, static_cast<bool>(slow));
    if (read) {
        EXPECT_TRUE(fast == Fields::Of(slow));
    }
    return read;
}

// The message payloads read by hand read as CPayload reads them, whatever
// the bytes: what they do not read themselves they leave to it.
TEST(PayloadTest, MessagePayloadsAreReadAsThePayloadReadsThem) {
    struct Case {
        const char* name;
        const char* hex;
        bool valid;
        const char* content;
        int64_t type;
        int64_t dataTime;
    };
    // A known field with the wrong wire type, such as the type sent as text (12 01 78), counts as
    // unknown and leaves the value 0. A varint may have ten bytes: nine ff and 01 give -1, while
    // an eleventh byte makes the message invalid. The padded key aa 80 80 80 00 is still 2a, field
    // 5 as text.
    const Case cases[] = {
        {"common", "0a016110012201632a01783080d095ffbc3138314007", true, "x", 1, 1700000000000},
        {"unlisted type", "0a016110092201632a0178", true, "x", 9, 0},
        {"type as text", "0a0161120178220163", true, "", 0, 0},
        {"unknown field", "0a01612a01787801", true, "x", 0, 0},
        {"text repeated: the last", "2a01782a0279793001", true, "yy", 0, 1},
        {"not UTF-8", "2a02ff61", true,
         "\xff"
         "a",
         0, 0},
        {"empty", "", true, "", 0, 0},
        {"cut short", "2a0578", false, "", 0, 0},
        {"garbage", "ffffffff", false, "", 0, 0},
        {"eleven-byte varint", "30ffffffffffffffffffff01", false, "", 0, 0},
        {"ten bytes, top bit", "30ffffffffffffffffff01", true, "", 0, -1},
        // Keys and lengths longer than they need be: five bytes at the most.
        {"key in five bytes", "aa808080000178", true, "x", 0, 0},
        {"key in six bytes", "aa80808080000178", false, "", 0, 0},
        {"length in five bytes", "2a818080800078", true, "x", 0, 0},
        {"length in six bytes", "2a81808080800078", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so no value is carried over from the one before.
        DownStreamFields fast;
        const bool read = ReadsAsPayload(c.hex, "DownStreamMessage", &ParseDownStreamMessage, fast);
        EXPECT_EQ(read, c.valid);
        // Refused bytes have no fields to compare; the empty values in those rows just fill the
        // table.
        if (!read) continue;
        EXPECT_EQ(fast.content, c.content);
        EXPECT_EQ(fast.type, c.type);
        EXPECT_EQ(fast.dataTime, c.dataTime);
    }
}

TEST(PayloadTest, UpStreamPayloadsAreReadAsThePayloadReadsThem) {
    struct Case {
        const char* name;
        const char* hex;
        bool valid;
        int64_t sessionId;
        const char* content;
        const char* pushText;
        int64_t clientMsgId = 0;
    };
    // The flag 81 80 80 80 10 is 2^32 + 1 and reads as 1, cut to the int32 of the schema. A flag
    // or id sent as text is skipped as unknown and reads 0, while the fields after it are still
    // read.
    const Case cases[] = {
        {"common", "0803120951563a5478744d73671a027b7d", true, 3, "{}", ""},
        {"with its id", "0803120951563a5478744d73671a027b7d30ef9bafcdf8acd19101", true, 3, "{}", "",
         0x0123456789abcdef},
        {"id as text", "1a0162320178", true, 0, "b", ""},
        {"negative flag, push text", "08ffffffffffffffffff011201411a0162220170", true, -1, "b",
         "p"},
        {"flag beyond 32 bits", "0881808080101a0162", true, 1, "b", ""},
        {"unknown field", "1a01627801", true, 0, "b", ""},
        {"not UTF-8", "1a02ff61", true, 0,
         "\xff"
         "a",
         ""},
        {"flag as text", "0a01781a0162", true, 0, "b", ""},
        {"cut short", "1a0578", false, 0, "", ""},
        {"key in six bytes", "9a80808080000162", false, 0, "", ""},
        {"empty", "", true, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpStreamFields fast;
        const bool read = ReadsAsPayload(c.hex, "UpStreamMessage", &ParseUpStreamMessage, fast);
        EXPECT_EQ(read, c.valid);
        if (!read) continue;
        EXPECT_EQ(fast.sessionId, c.sessionId);
        EXPECT_EQ(fast.content, c.content);
        EXPECT_EQ(fast.pushText, c.pushText);
        // 0 in the rows that carry no id, or carry it with the wrong wire type.
        EXPECT_EQ(fast.clientMsgId, c.clientMsgId);
    }
}

TEST(PayloadTest, PayloadKeepsItsEnvironmentAlive) {
    // Made for this test instead of taken from Shared(), so the reset below gives up the test's
    // own handle on it.
    auto env = CPayloadEnvironment::Create(DecodeSchemaHex(kCSMsgSchemaHex));
    ASSERT_NE(env, nullptr);
    CPayload p = CPayload::Create(*env, Full("NotifyMsg"));
    CPayload child;
    {
        CPayload batch = CPayload::Create(*env, Full("DownStreamMessages"));
        // The element lives inside the batch's message, and batch ends with this block. child
        // therefore has to keep the whole message alive, not just the environment.
        child = batch.AddMessage("list");
    }
    env.reset();
    // Setting and reading need the descriptors as well as the message, so both payloads are used
    // in earnest after the environment's handle is gone.
    p.SetInt("type", 1);
    child.SetString("content", "still here");
    EXPECT_EQ(child.GetString("content"), "still here");
    EXPECT_EQ(p.GetInt("type"), 1);
}
