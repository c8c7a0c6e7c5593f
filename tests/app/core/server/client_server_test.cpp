// Every application-server operation against the stand-in server: what the
// client sends, what it makes of the replies, and the pictures it uploads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/core/common/ld_string_extension.h"
#include "app/core/http/ld_http.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/models/ld_record_models.h"
#include "platform/foundation/user_defaults.h"
#include "sandbox/common/http_server.h"
#include "tests/app/core/client_fixture.h"

using nlohmann::json;
using sandbox::appserver::kDemoDoctorId;
using sandbox::appserver::kDemoMobile;
using sandbox::appserver::kDemoPassword;
using sandbox::appserver::RecordedPart;

namespace {

// Shares its name with the base class in ldtest, which is why the base is written with its
// namespace. The helpers wrap the calls that many tests need and wait for their results; the tests
// then compare what the client returned with what the server recorded.
class ClientServerTest : public ldtest::ClientServerTest {
  protected:
    std::shared_ptr<LDResultModel> login(const std::string& mobile = kDemoMobile,
                                         const std::string& pwd = kDemoPassword) {
        return call([&](auto done) { client().loginWithPhoneNUmber(mobile, pwd, done); });
    }

    // A failed fetch or a result without a list becomes an empty list, so it shows up as a wrong
    // count in the test that asked.
    LDPetModelList owners() {
        auto r = call([](auto done) { client().getOwnerListsWithDoctorId(kDemoDoctorId, done); });
        auto list = r->dataAs<LDPetModelList>();
        return list ? *list : LDPetModelList{};
    }

    std::shared_ptr<LDPetInformationModel> petInfo(int64_t ownerId) {
        auto r = call([&](auto done) { client().getPetInformationWithOwnerId(ownerId, done); });
        // dataAs() gives a pointer to the stored value, and that value is itself a shared pointer,
        // hence the two steps. Null is returned when the reply brought no such data.
        auto info = r->dataAs<std::shared_ptr<LDPetInformationModel>>();
        return info ? *info : nullptr;
    }

    LDImage fetchPicture(const std::string& url) {
        auto bytes = ldReadAddress(url);
        // A read that fails and bytes that do not decode both need a check by the caller, who has
        // to assert the picture before using it.
        if (!bytes) return nullptr;
        return pf::Image::decode(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    }

    // The picture is decoded and its size compared, because JPEG bytes depend on the encoder. The
    // ASSERT on the decoded picture ends only this helper, so a test goes on with its next part.
    static void expectJpegPart(const RecordedPart& part, const std::string& name,
                               const std::string& fileName, int width, int height) {
        EXPECT_EQ(part.name, name);
        EXPECT_EQ(part.fileName, fileName);
        EXPECT_EQ(part.contentType, "image/jpeg");
        auto img =
            pf::Image::decode(reinterpret_cast<const uint8_t*>(part.data.data()), part.data.size());
        ASSERT_TRUE(img) << name;
        EXPECT_EQ(img->widthPixels(), width);
        EXPECT_EQ(img->heightPixels(), height);
    }

    static void expectField(const RecordedPart& part, const std::string& name,
                            const std::string& value) {
        EXPECT_EQ(part.name, name);
        // The empty file name is part of the check: with a file name the part would count as a
        // picture.
        EXPECT_EQ(part.fileName, "");
        EXPECT_EQ(part.data, value);
    }
};

TEST_F(ClientServerTest, SignInFillsTheSharedAccount) {
    auto r = login();
    EXPECT_EQ(r->resultType, 0);
    // Success without data: the sign-in result goes into the shared account, not into the result
    // object.
    EXPECT_FALSE(r->hasData());

    auto req = server_->lastRequest("action/login");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->contentType, "application/json");
    // Whole objects are compared, so an extra field in the request fails as well as a wrong one.
    EXPECT_EQ(req->json(), (json{{"username", kDemoMobile}, {"pwd", kDemoPassword}}));

    LDAccountModel& a = LDAccountModel::sharedInstance();
    EXPECT_EQ(a.userId, kDemoDoctorId);
    EXPECT_EQ(a.username, kDemoMobile);
    EXPECT_EQ(a.hospital, "仁爱动物医院");
    EXPECT_EQ(a.organizationId, 1);
    ASSERT_TRUE(a.avatar.isText());
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix. The
    // rest of the address is up to the server.
    EXPECT_EQ(a.avatar.str().rfind(server_->baseUrl() + "pictures/", 0), 0u) << a.avatar.str();
    ASSERT_TRUE(a.headImage);  // the portrait was fetched from the server
    EXPECT_EQ(a.headImage->widthPixels(), 96);
    // The server keeps the password hash, its salt and its token to itself.
    EXPECT_EQ(a.pwd, "");
    EXPECT_EQ(a.salt, "");
    EXPECT_EQ(a.token, "");
    // Signing in does not store the account; the sign-in screen does.
    EXPECT_FALSE(LDAccountModel::storedAccount());
}

// A picture server whose answer waits until the test releases it (or, at the
// latest, a generous bound has passed).
class HeldPicture {
  public:
    // The route is registered before the server starts. A constructor cannot return a failure, so
    // the outcome is kept in `started` and the test has to check it.
    HeldPicture() {
        http_.server().Get(
            "/portrait.png", [this](const httplib::Request&, httplib::Response& res) {
                // Runs on a server thread. It counts the request and wakes waitUntilAsked(), then
                // waits; the wait gives the mutex up, and without that release() could never set
                // its flag.
                std::unique_lock lk(mu_);
                ++asked_;
                cv_.notify_all();
                cv_.wait_for(lk, std::chrono::seconds(10), [this] { return released_; });
                auto png = pf::Image::filled({12, 12}, pf::Color::green())->encodePNG();
                res.set_content(std::string(png->begin(), png->end()), "image/png");
            });
        started = http_.start();
    }
    ~HeldPicture() {
        // Released before stopping, so a handler that is still waiting can finish and the stop is
        // not held up by it.
        release();
        http_.stop();
    }
    std::string url() const { return http_.baseUrl() + "/portrait.png"; }
    // Waits (real time) until the picture was asked for, without pumping the
    // main queue.
    bool waitUntilAsked() {
        std::unique_lock lk(mu_);
        // The counter is checked before sleeping, so a request that came in earlier is not missed.
        // Returns false after ten seconds without one.
        return cv_.wait_for(lk, std::chrono::seconds(10), [this] { return asked_ > 0; });
    }
    void release() {
        // The flag changes under the mutex, so a handler that has just tested it cannot go to
        // sleep and miss the wake-up. Calling it twice does no harm, and the destructor relies on
        // that.
        std::lock_guard g(mu_);
        released_ = true;
        cv_.notify_all();
    }
    bool started = false;

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int asked_ = 0;
    bool released_ = false;
    // Declared last and so destroyed first: the handlers use the mutex, the condition and the
    // counters above, which must outlive the server.
    sandbox::HttpServer http_;
};

TEST_F(ClientServerTest, SignInFetchesThePortraitOffTheMainThreadBeforeItsCompletion) {
    HeldPicture picture;
    ASSERT_TRUE(picture.started);
    script("action/login", 200, "application/json",
           json{{"errorCode", 0}, {"result", {{"id", 5}, {"avatar", picture.url()}}}}.dump());
    // The client is called directly and not through login(), so that the test itself decides when
    // the main queue runs.
    auto result = std::make_shared<std::shared_ptr<LDResultModel>>();
    client().loginWithPhoneNUmber(kDemoMobile, kDemoPassword,
                                  [result](std::shared_ptr<LDResultModel> r) { *result = r; });
    // The main queue is not pumped: the picture is asked for all the same.
    ASSERT_TRUE(picture.waitUntilAsked());
    // A completion posted ahead of the portrait would be delivered here, and the check below would
    // see it.
    pf::drainMainQueue();
    EXPECT_FALSE(*result);  // the sign-in ends only with its portrait
    picture.release();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return *result != nullptr; }));
    EXPECT_EQ((*result)->resultType, 0);
    LDAccountModel& a = LDAccountModel::sharedInstance();
    EXPECT_EQ(a.userId, 5);
    EXPECT_EQ(a.avatar, picture.url());
    ASSERT_TRUE(a.headImage);
    EXPECT_EQ(a.headImage->widthPixels(), 12);
}

TEST_F(ClientServerTest, WrongPasswordIsRefusedAndLeavesTheAccount) {
    // A marker to show that the refused sign-in does not touch the account. The id stays at 0, as
    // nobody has signed in yet.
    LDAccountModel::sharedInstance().nickname = "before";
    auto r = login(kDemoMobile, "wrong");
    EXPECT_EQ(r->resultType, 1);
    EXPECT_EQ(LDAccountModel::sharedInstance().nickname, "before");
    EXPECT_EQ(LDAccountModel::sharedInstance().userId, 0);
}

TEST_F(ClientServerTest, SignInWithoutAnAccountObjectFails) {
    // Three ways to have no account behind an errorCode of 0: no "result", a null one, and a text
    // in place of an object. The script is set anew in each round because it serves only one
    // request.
    for (const char* body : {R"({"errorCode":0})", R"({"errorCode":0,"result":null})",
                             R"({"errorCode":0,"result":"1001"})"}) {
        script("action/login", 200, "application/json", body);
        LDAccountModel::sharedInstance().nickname = "kept";
        auto r = login();
        EXPECT_EQ(r->resultType, 1) << body;
        EXPECT_EQ(LDAccountModel::sharedInstance().userId, 0) << body;
        EXPECT_EQ(LDAccountModel::sharedInstance().nickname, "kept") << body;
    }
}

TEST_F(ClientServerTest, ANewSignInStartsFromAFreshAccount) {
    ASSERT_EQ(login()->resultType, 0);
    // The second half proves something only if the first doctor did have an introduction to leave
    // behind.
    ASSERT_EQ(LDAccountModel::sharedInstance().introduction.empty(), false);
    // The reply names just an id and a username, so whatever else the account holds afterwards
    // would come from the previous sign-in.
    script("action/login", 200, "application/json",
           R"({"errorCode":0,"result":{"id":7,"username":"other"}})");
    ASSERT_EQ(login("other", "x")->resultType, 0);
    LDAccountModel& a = LDAccountModel::sharedInstance();
    EXPECT_EQ(a.userId, 7);
    EXPECT_EQ(a.username, "other");
    // Nothing of the first doctor is left to be sent under the second's id.
    EXPECT_EQ(a.introduction, "");
    EXPECT_EQ(a.hospital, "");
    EXPECT_EQ(a.pwd, "");
    EXPECT_EQ(a.organizationId, 0);
}

// One pair of credentials as typed. The name becomes the end of the test's name, so it may hold
// only letters, digits and underscores.
struct CredentialCase {
    const char* name;
    std::string mobile;
    std::string password;
};

class SignInCredentialTest : public ClientServerTest,
                             public ::testing::WithParamInterface<CredentialCase> {};

// Mobile number and password are no free text: they reach the server
// byte for byte, escapes and all.
TEST_P(SignInCredentialTest, CredentialsAreSentAsTyped) {
    const CredentialCase& c = GetParam();
    // The result is not looked at. What counts is the request, and that is recorded whether or not
    // the server accepts the pair.
    login(c.mobile, c.password);
    auto req = server_->lastRequest("action/login");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->json(), (json{{"username", c.mobile}, {"pwd", c.password}}));
}

INSTANTIATE_TEST_SUITE_P(
    Typed, SignInCredentialTest,
    ::testing::Values(CredentialCase{"UnicodeEscape", "13800138000", "pa\\u0041ss"},
                      CredentialCase{"EscapedMobile",
                                     "\\u0031"
                                     "3800138000",
                                     "secret"},
                      CredentialCase{"LineBreakEscape", "13800138000", "a\\r\\nb"},
                      CredentialCase{"QuoteAndBackslash", "13800138000", "x\"y\\z"},
                      CredentialCase{"TrailingBackslash", "13800138000", "pw\\"}),
    [](const ::testing::TestParamInfo<CredentialCase>& info) { return info.param.name; });

TEST_F(ClientServerTest, APasswordWithAnEscapeInItSignsIn) {
    const std::string password = "pa\\u0041ss";
    auto& store = server_->store();
    // The hash must be made with the salt already stored for this doctor, as only the hash is
    // replaced below.
    const std::string salt = store.doctorByMobile(kDemoMobile)->value("salt", "");
    ASSERT_TRUE(store.update(sandbox::appserver::Store::Kind::Doctor, kDemoDoctorId,
                             {{"pwd", sandbox::appserver::Store::passwordHash(password, salt)}}));
    EXPECT_EQ(login(kDemoMobile, password)->resultType, 0);
    // The unescaped spelling is refused, so neither the client nor the server treats the two as
    // the same password.
    EXPECT_EQ(login(kDemoMobile, "paAss")->resultType, 1);
}

TEST_F(ClientServerTest, FreeTextIsUnescapedOrSentAsTyped) {
    // Sends a record and returns the text that the server received, taken from the recorded
    // request and not from the reply.
    auto created = [&](const std::string& record) {
        call([&](auto done) {
            client().createTreatmentRecordtWithDoctorId(kDemoDoctorId, 2001, 3001, record, done);
        });
        return server_->lastRequest("diagnosis/create")->json()["record"];
    };
    // The two escapes are U+4F60 and U+597D. Free text goes through unescaping before it is sent,
    // which credentials do not.
    EXPECT_EQ(created("\\u4f60\\u597d"), "你好");
    // A text that does not unescape (a trailing backslash) is sent as typed.
    EXPECT_EQ(created("pw\\"), "pw\\");
}

TEST_F(ClientServerTest, MessagingToken) {
    auto r = call([](auto done) { client().getIMTokenWithDoctorId(kDemoDoctorId, done); });
    EXPECT_EQ(r->resultType, 0);
    ASSERT_TRUE(r->dataAs<json>());
    // The data is a JSON value holding a text, so it is compared with the text directly.
    EXPECT_EQ(*r->dataAs<json>(), "imtoken-doctor-1001");
    EXPECT_EQ(server_->lastRequest("im/token")->json(), (json{{"doctorId", "1001"}}));

    // Here a reply without "result" is still a success, only without data, so a caller has to
    // check hasData() before reading the token.
    script("im/token", 200, "text/json", R"({"errorCode":0})");
    r = call([](auto done) { client().getIMTokenWithDoctorId(kDemoDoctorId, done); });
    EXPECT_EQ(r->resultType, 0);
    EXPECT_FALSE(r->hasData());
}

TEST_F(ClientServerTest, OwnersList) {
    LDPetModelList list = owners();
    EXPECT_EQ(server_->lastRequest("owner/doctor")->json(), (json{{"doctorId", "1001"}}));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0]->petId, 2001);
    EXPECT_EQ(list[0]->name, "张伟");
    EXPECT_EQ(list[0]->wxId, "owner_2001");
    // For an owner a JSON null is kept as a null text. PetInformation shows the other rule: there
    // a null in the reply leaves the member as it was.
    EXPECT_TRUE(list[0]->remark.isNull());
    EXPECT_TRUE(hasColor(list[0]->headImage, ldtest::kDefaultPortraitColor));
    EXPECT_EQ(list[4]->name, "赵磊");

    // The owner list takes an absent "result" as an empty list. The treatment list treats the same
    // reply as a failure, so the two must not be given one common rule.
    script("owner/doctor", 200, "application/json", R"({"errorCode":0})");
    auto r = call([](auto done) { client().getOwnerListsWithDoctorId(kDemoDoctorId, done); });
    EXPECT_EQ(r->resultType, 0);
    ASSERT_TRUE(r->dataAs<LDPetModelList>());
    EXPECT_TRUE(r->dataAs<LDPetModelList>()->empty());
}

TEST_F(ClientServerTest, PetInformation) {
    auto info = petInfo(2001);
    ASSERT_TRUE(info);
    EXPECT_EQ(server_->lastRequest("pet/info")->json(), (json{{"ownerId", "2001"}}));
    EXPECT_EQ(info->owner->name, "张伟");
    ASSERT_EQ(info->pets.size(), 2u);
    EXPECT_EQ(info->pets[0]->nickname, "豆豆");
    EXPECT_EQ(info->pets[0]->age, 3);
    EXPECT_TRUE(info->pets[0]->remark.isNothing());  // a JSON null is skipped

    // The server knows no owner with this id and reports an error, which the client passes on as a
    // failure.
    EXPECT_EQ(call([](auto done) { client().getPetInformationWithOwnerId(99, done); })->resultType,
              1);
    // The owner is there but "pets" is not: the information is still built, with an empty list of
    // pets.
    script("pet/info", 200, "application/json", R"({"errorCode":0,"result":{"owner":{"id":4}}})");
    info = petInfo(4);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->owner->petId, 4);
    EXPECT_TRUE(info->pets.empty());
}

TEST_F(ClientServerTest, OwnerSaveTakesTheServersCopy) {
    auto owner = owners().at(1);
    owner->name = "王芳芳";
    // A green portrait put in by hand. When the default colour is back after the save, the model
    // has really taken over the server's copy.
    owner->headImage = pf::Image::filled({3, 3}, pf::Color::green());
    EXPECT_EQ(save([&](auto done) { owner->uploadPetInformationWithBlock(done); }), "更新成功");

    json sent = server_->lastRequest("owner/update")->json();
    EXPECT_EQ(sent["id"], 2002);
    EXPECT_EQ(sent["name"], "王芳芳");
    // The null remark read from the server goes back as null and not as empty text. The local
    // picture is left out, and the id is sent under "id", not under the member's name petId.
    EXPECT_TRUE(sent["remark"].is_null());
    EXPECT_FALSE(sent.contains("headImage"));
    EXPECT_FALSE(sent.contains("petId"));
    EXPECT_TRUE(hasColor(owner->headImage, ldtest::kDefaultPortraitColor));
    EXPECT_EQ(owners().at(1)->name, "王芳芳");

    // An id the server does not know. The save fails and the model keeps its own values.
    auto stranger = std::make_shared<LDPetModel>(json{{"id", 999}, {"name", "无"}});
    EXPECT_EQ(save([&](auto done) { stranger->uploadPetInformationWithBlock(done); }), "更新失败");
    EXPECT_EQ(stranger->name, "无");
}

TEST_F(ClientServerTest, PetUpdateAndCreate) {
    auto pet = petInfo(2003)->pets.at(0);
    pet->vaccinated = false;
    pet->remark = LDText("复查");
    EXPECT_EQ(save([&](auto done) { pet->updateWithBlock(done); }), "success");
    json sent = server_->lastRequest("pet/update")->json();
    EXPECT_EQ(sent["id"], pet->petId);
    EXPECT_EQ(sent["vaccinated"], false);
    EXPECT_EQ(sent["remark"], "复查");
    // Fetched again, so this shows what the server stored and not what the local model holds.
    EXPECT_EQ(petInfo(2003)->pets.at(0)->remark, "复查");

    auto fresh = std::make_shared<LDPetDataModel>();
    fresh->ownerId = 2005;
    fresh->nickname = "小白";
    fresh->vaccinated = true;
    EXPECT_EQ(save([&](auto done) { fresh->createPetWithBlock(done); }), "success");
    EXPECT_EQ(server_->lastRequest("pet/create")->json()["vaccinated"], true);
    EXPECT_EQ(fresh->petId, 0);  // a created pet keeps its identifier
    // The new pet has to be looked up through its owner, because the local object did not learn
    // its id.
    auto pets = petInfo(2005)->pets;
    ASSERT_EQ(pets.size(), 1u);
    EXPECT_EQ(pets[0]->nickname, "小白");

    auto ghost = std::make_shared<LDPetDataModel>();
    ghost->petId = 12345;
    // No pet has this id. The block receives "failed" as a text; this layer reports in words, not
    // in result types.
    EXPECT_EQ(save([&](auto done) { ghost->updateWithBlock(done); }), "failed");
}

TEST_F(ClientServerTest, SavesStartedOffTheMainThreadReadTheModelOnIt) {
    auto pet = petInfo(2001)->pets.at(0);
    pet->nickname = "豆豆二号";
    auto calls = std::make_shared<int>(0);
    auto text = std::make_shared<std::string>();
    // The thread is joined before the main queue is pumped, so updateWithBlock() must return
    // without waiting for the main thread; otherwise this join would never end.
    std::thread([pet, calls, text] {
        pet->updateWithBlock([calls, text](const std::string& t) {
            ++*calls;
            *text = t;
        });
    }).join();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return *calls > 0; }));
    EXPECT_EQ(*text, "success");
    // The nickname was set before the thread started, so the request has to show it once the model
    // has been read.
    EXPECT_EQ(server_->lastRequest("pet/update")->json()["nickname"], "豆豆二号");
}

TEST_F(ClientServerTest, PetPortraitUploadAndFetchBack) {
    auto photo = pf::Image::filled({64, 48}, pf::Color::rgb255(10, 200, 30));
    auto r = call([&](auto done) { client().uploadPetHeadImageWithPetId("3001", photo, done); });
    ASSERT_EQ(r->resultType, 0);
    auto req = server_->lastRequest("pet/uploadAvatar");
    ASSERT_TRUE(req && req->multipart);
    EXPECT_EQ(req->contentType.rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(req->parts.size(), 2u);
    expectField(req->parts[0], "petId", "3001");
    // Both names are built from the pet's id. The picture keeps its 64 x 48, unlike the pictures
    // of treatment records, which are sent as 120 x 120.
    expectJpegPart(req->parts[1], "img3001", "img3001.jpg", 64, 48);

    ASSERT_TRUE(r->dataAs<json>());
    std::string url = r->dataAs<json>()->get<std::string>();
    auto back = fetchPicture(url);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->widthPixels(), 64);
    EXPECT_TRUE(hasColor(back, pf::Color::rgb255(10, 200, 30)));
    // The upload alone also changes the pet on the server: its avatar is now the returned address,
    // with no separate update.
    EXPECT_EQ(petInfo(2001)->pets.at(0)->avatar, url);

    // A picture that cannot be encoded fails without a request.
    server_->clearRequests();
    // The recorded requests were cleared just before, or the earlier upload would be found here
    // and hide that nothing was sent.
    r = call([&](auto done) { client().uploadPetHeadImageWithPetId("3001", nullptr, done); });
    EXPECT_EQ(r->resultType, 1);
    EXPECT_FALSE(server_->lastRequest("pet/uploadAvatar"));
}

TEST_F(ClientServerTest, TreatmentRecordsListAndPictures) {
    auto r =
        call([](auto done) { client().getTreatmentsListWithDoctorId(1001, 2001, 3001, done); });
    ASSERT_EQ(r->resultType, 0);
    EXPECT_EQ(server_->lastRequest("diagnosis/list")->json(),
              (json{{"doctorId", "1001"}, {"ownerId", "2001"}, {"petId", "3001"}}));
    auto list = r->dataAs<LDTreatmentRecordList>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->treatmentRecordId, 4001);
    ASSERT_EQ((*list)[0]->imagesUrl.size(), 2u);
    // The second address is read to show that the client's addresses lead to real pictures.
    EXPECT_TRUE(fetchPicture((*list)[0]->imagesUrl[1]));
    EXPECT_TRUE((*list)[1]->imagesUrl.empty());

    script("diagnosis/list", 200, "application/json", R"({"errorCode":0})");
    r = call([](auto done) { client().getTreatmentsListWithDoctorId(1001, 2001, 3001, done); });
    EXPECT_EQ(r->resultType, 1);
}

TEST_F(ClientServerTest, TreatmentRecordWithPictures) {
    // One picture larger than 120 and one smaller, in different proportions. Both must arrive as
    // 120 x 120, so the first is reduced and the second is enlarged at least in its width.
    std::vector<LDImage> photos = {pf::Image::filled({400, 300}, pf::Color::red()),
                                   pf::Image::filled({30, 90}, pf::Color::blue())};
    auto r = call([&](auto done) {
        // Escapes and plain characters in one text: the first part is unescaped to 复诊 and the rest
        // stays as it is.
        client().createTreatmentRecordtWithDoctorId(1001, 2002, 3003, "\\u590d\\u8bca 良好", photos,
                                                    done);
    });
    ASSERT_EQ(r->resultType, 0);
    EXPECT_FALSE(r->hasData());
    auto req = server_->lastRequest("diagnosis/upload");
    ASSERT_TRUE(req && req->multipart);
    // Four text fields and then one part for each picture. The order is checked by index below,
    // and the pictures are numbered from 0 in the order given.
    ASSERT_EQ(req->parts.size(), 6u);
    expectField(req->parts[0], "doctorId", "1001");
    expectField(req->parts[1], "ownerId", "2002");
    expectField(req->parts[2], "petId", "3003");
    expectField(req->parts[3], "record", "复诊 良好");
    expectJpegPart(req->parts[4], "file0", "file0.jpeg", 120, 120);
    expectJpegPart(req->parts[5], "file1", "file1.jpeg", 120, 120);

    auto listed =
        call([](auto done) { client().getTreatmentsListWithDoctorId(1001, 2002, 3003, done); });
    auto list = listed->dataAs<LDTreatmentRecordList>();
    ASSERT_TRUE(list);
    // A new record stands at the end of the list. The reference points into the result held by
    // `listed`, so it is good only while that lives.
    auto& last = list->back();
    EXPECT_EQ(last->record, "复诊 良好");
    ASSERT_EQ(last->imagesUrl.size(), 2u);
    auto back = fetchPicture(last->imagesUrl[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->widthPixels(), 120);
    EXPECT_TRUE(hasColor(back, pf::Color::red()));
}

TEST_F(ClientServerTest, TreatmentRecordWithoutPictures) {
    auto r = call([](auto done) {
        client().createTreatmentRecordtWithDoctorId(1001, 2001, 3001, "口服药一周", done);
    });
    EXPECT_EQ(r->resultType, 0);
    auto req = server_->lastRequest("diagnosis/create");
    ASSERT_TRUE(req);
    EXPECT_FALSE(req->multipart);
    // Without pictures the request is plain JSON and the doctor is named "docId", where the upload
    // uses "doctorId".
    EXPECT_EQ(
        req->json(),
        (json{
            {"docId", "1001"}, {"ownerId", "2001"}, {"petId", "3001"}, {"record", "口服药一周"}}));
    // Success needs no "result".
    script("diagnosis/create", 200, "text/plain", R"({"errorCode":0})");
    // The reply comes as text/plain with nothing but the errorCode, and that is enough for this
    // operation.
    EXPECT_EQ(call([](auto done) {
                  client().createTreatmentRecordtWithDoctorId(1, 2, 3, "x", done);
              })->resultType,
              0);
}

TEST_F(ClientServerTest, DeletesReadTheReply) {
    // The id is copied into the inner lambda, and each call sends one delete and waits for its
    // result.
    auto del = [&](int64_t id) {
        return call([id](auto done) { client().deleteTreatmentRecordWithDiagnosisId(id, done); });
    };
    EXPECT_EQ(del(4001)->resultType, 0);
    EXPECT_EQ(server_->lastRequest("diagnosis/delete")->json(), (json{{"diagnosisId", "4001"}}));
    // The record is gone, so the server now reports an error: a failure.
    EXPECT_EQ(del(4001)->resultType, 1);
    // A reply that is not JSON still counts as done.
    script("diagnosis/delete", 200, "text/html", "<html>ok</html>");
    // The scripted page answers in place of the server, so record 4002 itself is not deleted by
    // this.
    EXPECT_EQ(del(4002)->resultType, 0);

    auto delSchedule = [&](int64_t id) {
        return call([id](auto done) { client().deleteScheduleWithScheduleId(id, done); });
    };
    EXPECT_EQ(delSchedule(5001)->resultType, 0);
    EXPECT_EQ(server_->lastRequest("schedule/delete")->json(), (json{{"scheduleId", "5001"}}));
    script("schedule/delete", 200, "application/json", R"({"errorCode":"3"})");
    // The errorCode is the text "3". It is read as a number, and being other than 0 it makes the
    // delete fail.
    EXPECT_EQ(delSchedule(5002)->resultType, 1);
}

TEST_F(ClientServerTest, Schedule) {
    // Asks the server anew on each call, so the lists before and after a change can be compared.
    auto list = [&] {
        auto r = call([](auto done) { client().getScheduleListWithDoctorId(1001, done); });
        EXPECT_EQ(r->resultType, 0);
        auto l = r->dataAs<LDScheduleList>();
        return l ? *l : LDScheduleList{};
    };
    LDScheduleList before = list();
    EXPECT_EQ(server_->lastRequest("schedule/doctor")->json(), (json{{"docId", "1001"}}));
    ASSERT_EQ(before.size(), 6u);
    EXPECT_EQ(before[0]->scheduleId, 5001);
    EXPECT_EQ(before[0]->title, "复诊：豆豆");
    EXPECT_EQ(before[0]->ownerId, "2001");

    json entry = {{"title", "术后拆线"}, {"docId", "1001"},  {"date", "2024-07-01"},
                  {"time", "09:00:00"},  {"remindme", true}, {"remark", ""}};
    auto r = call([&](auto done) { client().createScheduleWithDictionary(entry, done); });
    EXPECT_EQ(r->resultType, 0);
    // The dictionary is sent on unchanged, with the reminder as a boolean and the empty remark
    // included.
    EXPECT_EQ(server_->lastRequest("schedule/create")->json(), entry);
    LDScheduleList after = list();
    ASSERT_EQ(after.size(), 7u);
    // The answer is the entry as saved, with its new id.
    ASSERT_TRUE(r->dataAs<json>());
    // Ties the reply to the list: the id handed back must be that of the entry which now stands
    // last.
    EXPECT_EQ((*r->dataAs<json>())["id"], after.back()->scheduleId);
    EXPECT_EQ(after.back()->title, "术后拆线");
    EXPECT_TRUE(after.back()->remindme);

    json change = entry;
    // An update is the same dictionary with an "id" added, here as text, while the model holds it
    // as a number.
    change["id"] = std::to_string(after.back()->scheduleId);
    change["title"] = "拆线";
    EXPECT_EQ(
        call([&](auto done) { client().updateScheduleWithDictionary(change, done); })->resultType,
        0);
    EXPECT_EQ(list().back()->title, "拆线");
    // No entry has this id, so the update must report a failure and not create one.
    change["id"] = "999999";
    EXPECT_EQ(
        call([&](auto done) { client().updateScheduleWithDictionary(change, done); })->resultType,
        1);

    // For a new entry "result" only has to be there: the number 17 passes, and its absence below
    // is a failure.
    script("schedule/create", 200, "application/json", R"({"errorCode":0,"result":17})");
    EXPECT_EQ(
        call([&](auto done) { client().createScheduleWithDictionary(entry, done); })->resultType,
        0);
    script("schedule/create", 200, "application/json", R"({"errorCode":0})");
    EXPECT_EQ(
        call([&](auto done) { client().createScheduleWithDictionary(entry, done); })->resultType,
        1);
}

TEST_F(ClientServerTest, DoctorUpdateRefillsAndStoresTheAccount) {
    // Signs in first, so that the update starts from a complete account with the server's id.
    ASSERT_EQ(login()->resultType, 0);
    LDAccountModel& a = LDAccountModel::sharedInstance();
    a.nickname = "李明明";
    // A doctor's null text is sent as empty text, while an owner's null remark is sent as null.
    a.introduction = LDText::null();
    EXPECT_EQ(save([&](auto done) { a.updateWithBlock(done); }), "success");

    json sent = server_->lastRequest("doctor/update")->json();
    EXPECT_EQ(sent["id"], kDemoDoctorId);
    EXPECT_EQ(sent["nickname"], "李明明");
    EXPECT_EQ(sent["introduction"], "");
    // These members stay on the device: the password, its salt, the token and the decoded
    // portrait.
    for (const char* left : {"pwd", "salt", "token", "headImage"}) {
        EXPECT_FALSE(sent.contains(left)) << left;
    }

    // A successful update stores the account as well, which signing in alone does not do.
    auto stored = LDAccountModel::storedAccount();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->nickname, "李明明");
    EXPECT_EQ(stored->userId, kDemoDoctorId);

    // A refused update changes neither the account nor the stored archive.
    script("doctor/update", 200, "application/json", R"({"errorCode":1})");
    // The changed nickname stays in memory after the refusal. Only the stored copy still has the
    // earlier one, so the two differ until the next successful update.
    a.nickname = "unsaved";
    EXPECT_EQ(save([&](auto done) { a.updateWithBlock(done); }), "failed");
    EXPECT_EQ(LDAccountModel::storedAccount()->nickname, "李明明");
    EXPECT_EQ(a.nickname, "unsaved");

    // Without "result" the account is stored again as it stands.
    script("doctor/update", 200, "text/plain", R"({"errorCode":0})");
    EXPECT_EQ(save([&](auto done) { a.updateWithBlock(done); }), "success");
    EXPECT_EQ(LDAccountModel::storedAccount()->nickname, "unsaved");

    // A "result" that is not an account fails and stores nothing.
    script("doctor/update", 200, "text/plain", R"({"errorCode":0,"result":"not json"})");
    // A new nickname makes the outcome visible: had the account been stored, it would read "again"
    // and not "unsaved".
    a.nickname = "again";
    EXPECT_EQ(save([&](auto done) { a.updateWithBlock(done); }), "failed");
    EXPECT_EQ(LDAccountModel::storedAccount()->nickname, "unsaved");
}

TEST_F(ClientServerTest, DoctorPortraitUpload) {
    auto photo = pf::Image::filled({50, 70}, pf::Color::rgb255(200, 100, 50));
    auto r = call([&](auto done) { client().updateDoctorHeadImageWithImage(photo, 1001, done); });
    ASSERT_EQ(r->resultType, 0);
    auto req = server_->lastRequest("doctor/uploadAvatar");
    ASSERT_TRUE(req && req->multipart);
    ASSERT_EQ(req->parts.size(), 2u);
    expectField(req->parts[0], "doctorId", "1001");
    // The part has a fixed name here, without the doctor's id, and the picture keeps its 50 x 70.
    expectJpegPart(req->parts[1], "file", "file.jpeg", 50, 70);
    ASSERT_TRUE(r->dataAs<json>());
    auto back = fetchPicture(r->dataAs<json>()->get<std::string>());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->heightPixels(), 70);
}

TEST_F(ClientServerTest, PostsWithAndWithoutPictures) {
    auto r = call([](auto done) {
        // The empty list selects the overload that takes pictures, and that one must then fall
        // back to the plain text operation by itself.
        client().publicMessageWithDoctorId(1001, "今日门诊暂停", std::vector<LDImage>{}, done);
    });
    EXPECT_EQ(r->resultType, 0);
    auto plain = server_->lastRequest("activity/create");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->multipart);
    EXPECT_EQ(plain->json(), (json{{"doctorId", "1001"}, {"content", "今日门诊暂停"}}));
    // Confirms that nothing was uploaded besides the plain request.
    EXPECT_FALSE(server_->lastRequest("activity/upload"));

    std::vector<LDImage> photos = {pf::Image::filled({10, 10}, pf::Color::green())};
    r = call(
        [&](auto done) { client().publicMessageWithDoctorId(1001, "新到疫苗", photos, done); });
    EXPECT_EQ(r->resultType, 0);
    auto upload = server_->lastRequest("activity/upload");
    ASSERT_TRUE(upload && upload->multipart);
    ASSERT_EQ(upload->parts.size(), 3u);
    expectField(upload->parts[0], "doctorId", "1001");
    expectField(upload->parts[1], "content", "新到疫苗");
    // Pictures of a post are scaled like those of a treatment record: 10 x 10 becomes 120 x 120.
    expectJpegPart(upload->parts[2], "file0", "file0.jpeg", 120, 120);
}

}  // namespace

namespace {

TEST_F(ClientServerTest, TheStandInKeepsItsRecordsAcrossRestarts) {
    auto r = call([](auto done) {
        client().createScheduleWithDictionary(
            {{"title", "年检"}, {"docId", "1001"}, {"date", "2024-08-01"}}, done);
    });
    ASSERT_EQ(r->resultType, 0);
    // Stopped before its successor is built, because the assignment below constructs the new
    // server before it destroys the old one and both use the same folder.
    server_->stop();
    server_ = std::make_unique<sandbox::appserver::AppServer>(pf::test::testHome() / "sandbox");
    ASSERT_TRUE(server_->start());
    // The new server may listen on another port, so the client has to be given its address before
    // the next call.
    LDServices::setOverrides(json{{"appserver", server_->address()}});
    auto listed = call([](auto done) { client().getScheduleListWithDoctorId(1001, done); });
    auto list = listed->dataAs<LDScheduleList>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 7u);  // seeded once, plus the new entry
    EXPECT_EQ(list->back()->title, "年检");
    EXPECT_TRUE(std::filesystem::exists(pf::test::testHome() / "sandbox" / "appserver.sqlite"));
}

}  // namespace
