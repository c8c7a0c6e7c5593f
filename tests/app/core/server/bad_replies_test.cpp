// Replies that the client must survive: each ends in one completion with
// the expected result, never an exception or a crash.
#include <gtest/gtest.h>

#include <functional>

#include "app/core/models/ld_record_models.h"
#include "platform/foundation/curl_transfer.h"
#include "tests/app/core/client_fixture.h"

namespace {

using Op = std::function<void(LDResultBlock)>;

// One row of the table: which operation to call, the reply it gets and the result it must end in,
// 0 for success and 1 for failure. The body is a C string and so ends at its first zero byte.
struct BadReply {
    const char* name;
    const char* path;
    int status;
    const char* contentType;
    const char* body;
    int expectedResultType;
};

// GoogleTest finds this overload by argument type and prints the row's name when a test fails,
// instead of the raw bytes of the struct.
void PrintTo(const BadReply& c, std::ostream* os) {
    *os << c.name;
}

// Turns a server path into the client call that requests it, with fixed arguments, so that a table
// row can name its operation as text. The completion block is left open for call() to supply. A
// path that is not handled gives an empty function, which EndsInOneCompletion checks before use.
Op opFor(const std::string& path) {
    auto& c = LDClientServer::sharedInstance();
    if (path == "owner/doctor")
        return [&c](LDResultBlock b) { c.getOwnerListsWithDoctorId(1001, b); };
    if (path == "pet/info")
        return [&c](LDResultBlock b) { c.getPetInformationWithOwnerId(2001, b); };
    if (path == "owner/update") {
        return [&c](LDResultBlock b) { c.updatePetOwnerInformationWithData({{"id", 2001}}, b); };
    }
    if (path == "diagnosis/list") {
        return [&c](LDResultBlock b) { c.getTreatmentsListWithDoctorId(1001, 2001, 3001, b); };
    }
    if (path == "schedule/doctor")
        return [&c](LDResultBlock b) { c.getScheduleListWithDoctorId(1001, b); };
    if (path == "pet/create")
        return [&c](LDResultBlock b) { c.createPetWithWithDictionary({{"ownerId", "2001"}}, b); };
    if (path == "pet/update")
        return [&c](LDResultBlock b) { c.updatePetWithWithDictionary({{"id", 3001}}, b); };
    if (path == "diagnosis/delete")
        return [&c](LDResultBlock b) { c.deleteTreatmentRecordWithDiagnosisId(4001, b); };
    if (path == "im/token") return [&c](LDResultBlock b) { c.getIMTokenWithDoctorId(1001, b); };
    // Passes no pictures, so this is the text-only form of the operation.
    if (path == "activity/create")
        return [&c](LDResultBlock b) { c.publicMessageWithDoctorId(1001, "x", b); };
    return nullptr;
}

class BadReplyTest : public ldtest::ClientServerTest,
                     public ::testing::WithParamInterface<BadReply> {};

// Runs one table row: the reply is scripted first, then the operation is started and its result
// awaited. A failed result must also carry no data, so a caller cannot pick up half-read models.
TEST_P(BadReplyTest, EndsInOneCompletion) {
    const BadReply& c = GetParam();
    Op op = opFor(c.path);
    ASSERT_TRUE(op);
    script(c.path, c.status, c.contentType, c.body);
    auto r = call(op);
    EXPECT_EQ(r->resultType, c.expectedResultType);
    if (r->resultType != 0) {
        EXPECT_FALSE(r->hasData());
    }
}

constexpr const char* kJSON = "application/json";

// The rows vary one thing at a time: body, content type, status, errorCode, then the shape of
// "result". An errorCode of "0" as text counts as zero, while true, null, 0.5 and "abc" fail.
// Accepted content types depend on the operation: pet/create refuses text/json, pet/update takes
// multipart/form-data. Row names become test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, BadReplyTest,
    ::testing::Values(
        BadReply{"NotJSON", "owner/doctor", 200, kJSON, "<html>oops</html>", 1},
        BadReply{"EmptyBody", "owner/doctor", 200, kJSON, "", 1},
        BadReply{"XmlContentType", "owner/doctor", 200, "application/xml",
                 R"({"errorCode":0,"result":[]})", 1},
        BadReply{"NoContentType", "owner/doctor", 200, "", R"({"errorCode":0,"result":[]})", 1},
        BadReply{"PetCreateTakesOnlyJsonType", "pet/create", 200, "text/json",
                 R"({"errorCode":0,"result":{}})", 1},
        BadReply{"PetUpdateTakesMultipartType", "pet/update", 200, "multipart/form-data",
                 R"({"errorCode":0,"result":{}})", 0},
        BadReply{"ServerError", "owner/doctor", 500, kJSON, R"({"errorCode":0,"result":[]})", 1},
        BadReply{"NotFound", "diagnosis/delete", 404, "text/html", "missing", 1},
        BadReply{"ErrorCodeTextZeroIsZero", "owner/doctor", 200, kJSON,
                 R"({"errorCode":"0","result":[]})", 0},
        BadReply{"ErrorCodeTextTwo", "owner/doctor", 200, kJSON, R"({"errorCode":"2","result":[]})",
                 1},
        BadReply{"ErrorCodeTwoWithResult", "pet/info", 200, kJSON,
                 R"({"errorCode":2,"result":{"owner":{},"pets":[]}})", 1},
        BadReply{"ErrorCodeNotANumber", "owner/doctor", 200, kJSON,
                 R"({"errorCode":"abc","result":[]})", 1},
        BadReply{"ErrorCodeBoolean", "owner/doctor", 200, kJSON,
                 R"({"errorCode":true,"result":[]})", 1},
        BadReply{"ErrorCodeNull", "owner/doctor", 200, kJSON, R"({"errorCode":null,"result":[]})",
                 1},
        BadReply{"ErrorCodeFraction", "owner/doctor", 200, kJSON,
                 R"({"errorCode":0.5,"result":[]})", 1},
        BadReply{"ReplyIsAList", "owner/doctor", 200, kJSON, "[1,2,3]", 1},
        BadReply{"ReplyIsABareValue", "im/token", 200, kJSON, "42", 1},
        BadReply{"MissingResultForList", "diagnosis/list", 200, kJSON, R"({"errorCode":0})", 1},
        BadReply{"MissingResultForPetInfo", "pet/info", 200, kJSON, R"({"errorCode":0})", 1},
        BadReply{"MissingResultForOwnerUpdate", "owner/update", 200, kJSON, R"({"errorCode":0})",
                 1},
        BadReply{"MissingResultForPetUpdate", "pet/update", 200, kJSON, R"({"errorCode":0})", 1},
        BadReply{"NumberWhereListExpected", "owner/doctor", 200, kJSON,
                 R"({"errorCode":0,"result":5})", 1},
        BadReply{"ObjectWhereListExpected", "schedule/doctor", 200, kJSON,
                 R"({"errorCode":0,"result":{"id":1}})", 1},
        BadReply{"ElementNotAnObject", "diagnosis/list", 200, kJSON,
                 R"({"errorCode":0,"result":[{"id":1},7]})", 1},
        BadReply{"NullElement", "owner/doctor", 200, kJSON, R"({"errorCode":0,"result":[null]})",
                 1},
        BadReply{"ListWhereObjectExpected", "pet/info", 200, kJSON,
                 R"({"errorCode":0,"result":[]})", 1},
        BadReply{"TextWhereOwnerExpected", "owner/update", 200, kJSON,
                 R"({"errorCode":0,"result":"ok"})", 1},
        BadReply{"WrongMemberKindsInsideAModel", "owner/doctor", 200, kJSON,
                 R"({"errorCode":0,"result":[{"id":[1],"name":{"a":1},"customerid":"x"}]})", 0},
        BadReply{"PlainReplyNotJSONIsDone", "activity/create", 200, "text/plain", "done", 0},
        BadReply{"PlainReplyErrorCode", "activity/create", 200, kJSON, R"({"errorCode":9})", 1},
        BadReply{"DeleteJsonErrorCode", "diagnosis/delete", 200, kJSON, R"({"errorCode":2})", 1},
        BadReply{"UnknownCharsetReadAsUtf8", "owner/doctor", 200,
                 "application/json; charset=x-unknown", R"({"errorCode":0,"result":[]})", 0},
        BadReply{"Gb18030Charset", "owner/doctor", 200, "application/json; charset=GB18030",
                 "{\"errorCode\":0,\"result\":[{\"id\":1,\"name\":\"\xD5\xC5\"}]}", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain test on the parameterised fixture; that works as long as it does not call GetParam(). It
// looks at the values behind the table's WrongMemberKindsInsideAModel row.
TEST_F(BadReplyTest, ModelsFromWrongKindsStayUsable) {
    script("owner/doctor", 200, "application/json",
           R"({"errorCode":0,"result":[{"id":[1],"name":{"a":1},"customerid":"x"}]})");
    auto r = call(opFor("owner/doctor"));
    ASSERT_TRUE(r->dataAs<LDPetModelList>());
    const auto& owner = r->dataAs<LDPetModelList>()->at(0);
    // A member of the wrong kind does not fail the whole reply. A number falls back to 0 for a
    // list or a text, and a text member keeps an object as its JSON source.
    EXPECT_EQ(owner->petId, 0);
    EXPECT_EQ(owner->name.str(), R"({"a":1})");
    EXPECT_EQ(owner->customerid, 0);
}

TEST_F(BadReplyTest, RepliesAreDecodedFromTheirCharacterSet) {
    // The bytes D5 C5 are one character in GB18030 and are not valid UTF-8, so the name comes out
    // right only if the charset in the content type is honoured.
    script("owner/doctor", 200, "application/json; charset=GB18030",
           "{\"errorCode\":0,\"result\":[{\"id\":1,\"name\":\"\xD5\xC5\"}]}");
    auto r = call(opFor("owner/doctor"));
    ASSERT_TRUE(r->dataAs<LDPetModelList>());
    EXPECT_EQ(r->dataAs<LDPetModelList>()->at(0)->name, "张");
}

TEST_F(BadReplyTest, NoServerAtAll) {
    // The port is read while the server still runs. Once it has stopped, the override points the
    // client at that same port, where the connection finds nobody.
    int port = server_->port();
    server_->stop();
    LDServices::setOverrides(
        nlohmann::json{{"appserver", "http://127.0.0.1:" + std::to_string(port) + "/"}});
    EXPECT_EQ(call(opFor("owner/doctor"))->resultType, 1);
}

class SilentServerTest : public ldtest::ClientServerTest {
  protected:
    // Time for the timeout comes from this clock, so the test can step through half a minute
    // without waiting for it.
    pf::VirtualClock clock_;
};

TEST_F(SilentServerTest, AServerThatNeverAnswersTimesOut) {
    server_->script("owner/doctor", {200, "", "", true});
    // The counter and the result are shared with the block, so they stay valid if the completion
    // runs after an ASSERT has already left the test.
    auto calls = std::make_shared<int>(0);
    auto result = std::make_shared<std::shared_ptr<LDResultModel>>();
    LDClientServer::sharedInstance().getOwnerListsWithDoctorId(
        1001, [calls, result](std::shared_ptr<LDResultModel> r) {
            ++*calls;
            *result = r;
        });
    // Moves the clock only after the request has reached the server, so the time counted is spent
    // waiting for the answer and not on connecting.
    ASSERT_TRUE(server_->waitForRequests("owner/doctor", 1));
    pf::drainMainQueue();
    EXPECT_EQ(*calls, 0);
    // At 29 seconds nothing may have completed; two seconds later, at 31, the call must have
    // failed. The limit therefore has to lie between the two.
    clock_.advance(std::chrono::seconds(29));
    pf::drainMainQueue();
    EXPECT_EQ(*calls, 0);
    clock_.advance(std::chrono::seconds(2));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return *calls > 0; }));
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ((*result)->resultType, 1);
}

}  // namespace

// `depth` arrays, one inside the other, around `inner`.
static std::string nested(size_t depth, const std::string& inner = "1") {
    // For example nested(2) gives [[1]]. The brackets always balance, so depth is the only thing
    // unusual about the text.
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST_F(BadReplyTest, RepliesNestedTooDeepFailAndTheClientGoesOn) {
    // Holds its body as a std::string because the bodies are put together at run time.
    struct Case {
        const char* name;
        const char* path;
        std::string body;
        int expectedResultType;
    };
    const std::string deep = nested(40000);
    // In the doctor update the result is a text that itself holds JSON, so the outer parse sees no
    // depth at all and the inner one has to refuse it. The last row goes the other way: 60 levels
    // inside a model must still succeed, so a lower limit would show here.
    const Case cases[] = {
        {"text member of an owner", "owner/doctor",
         R"({"errorCode":0,"result":[{"id":1,"name":)" + deep + "}]}", 1},
        {"text member of a pet", "pet/info",
         R"({"errorCode":0,"result":{"owner":{"id":1},"pets":[{"id":2,"name":)" + deep + "}]}}", 1},
        {"account of a sign-in", "action/login",
         R"({"errorCode":0,"result":{"id":1,"nickname":)" + deep + "}}", 1},
        {"account text of a doctor update", "doctor/update",
         R"({"errorCode":0,"result":"{\"nickname\":)" + nested(40000) + "}\"}", 1},
        {"plain reply", "activity/create", deep, 1},
        {"nested as deep as a model may read", "owner/doctor",
         R"({"errorCode":0,"result":[{"id":1,"name":)" + nested(60) + "}]}", 0},
    };
    auto& c = LDClientServer::sharedInstance();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        script(k.path, 200, "application/json", k.body);
        Op op = opFor(k.path);
        // opFor() does not know these two paths and returns an empty function for them, so their
        // calls are made here.
        if (std::string(k.path) == "action/login") {
            op = [&c](LDResultBlock b) { c.loginWithPhoneNUmber("13800138000", "x", b); };
        } else if (std::string(k.path) == "doctor/update") {
            op = [&c](LDResultBlock b) { c.updateDoctorInformationWithDictionary({{"id", 1}}, b); };
        }
        auto r = call(op);
        // The script served one request, so the owner list asked for next gets the server's normal
        // reply. It must succeed after each refused body.
        EXPECT_EQ(r->resultType, k.expectedResultType);
        // The next reply is read as always.
        EXPECT_EQ(call(opFor("owner/doctor"))->resultType, 0);
    }
}

TEST_F(BadReplyTest, AReplyPastTheBodyBoundFails) {
    // The name alone is as long as the bound, so with the JSON around it the body is certain to
    // exceed it. Apart from its size the reply is valid.
    std::string huge = R"({"errorCode":0,"result":[{"id":1,"name":")" +
                       std::string(pf::kMaxBodyBytes, 'x') + "\"}]}";
    script("owner/doctor", 200, "application/json", huge);
    EXPECT_EQ(call(opFor("owner/doctor"))->resultType, 1);
    EXPECT_EQ(call(opFor("owner/doctor"))->resultType, 0);
}
