// The fill and reverse walks of every model, with the replies' own examples.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/models/ld_account_model.h"
#include "app/core/models/ld_record_models.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "tests/app/core/app_core_fixture.h"

using nlohmann::json;

namespace {

class ModelMappingTest : public ldtest::AppCoreTest {};

// -- Numbers: one rule for every model.

TEST(NumberRuleTest, ReplyValuesToIntegers) {
    // An empty expectation means that the value is no number at all, which callers can tell from a
    // real 0.
    struct Case {
        json value;
        std::optional<int64_t> expected;
    };
    // A fraction is cut off, so 3.9 gives 3. Text is read from its start, past blanks, up to the
    // first character that does not fit: "12abc" gives 12 and "abc" gives 0. What is too large
    // stops at INT64_MAX instead of wrapping round, as 18446744073709551615 would to -1. Lists and
    // objects give nothing.
    const std::vector<Case> cases = {
        {42, 42},
        {-7, -7},
        {3.9, 3},
        {true, 1},
        {false, 0},
        {"12abc", 12},
        {"  -5", -5},
        {"", 0},
        {"abc", 0},
        {"99999999999999999999", INT64_MAX},
        {18446744073709551615ull, INT64_MAX},
        {1e300, INT64_MAX},
        {json::array(), std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ldmap::int64From(c.value), c.expected) << c.value.dump();
    }
}

// -- The account.

TEST_F(ModelMappingTest, AccountFillTable) {
    struct Case {
        const char* name;
        json reply;
        std::function<void(const LDAccountModel&)> check;
    };
    // The id has rules of its own. Left out it becomes 0, but null or a text leaves the old value,
    // while "id" beats "userId" when both come. Other numbers follow the general rule: null is 0,
    // "12abc" is 12, and a list changes nothing. Null for a text becomes the empty text.
    const std::vector<Case> cases = {
        {"id number", {{"id", 42}}, [](auto& a) { EXPECT_EQ(a.userId, 42); }},
        {"no id gives 0", {{"mobile", "1"}}, [](auto& a) { EXPECT_EQ(a.userId, 0); }},
        {"null id keeps", {{"id", nullptr}}, [](auto& a) { EXPECT_EQ(a.userId, 7); }},
        {"text id keeps", {{"id", "42"}}, [](auto& a) { EXPECT_EQ(a.userId, 7); }},
        {"id wins over userId",
         {{"userId", 5}, {"id", 9}},
         [](auto& a) { EXPECT_EQ(a.userId, 9); }},
        {"null text is empty text",
         {{"nickname", nullptr}},
         [](auto& a) {
             EXPECT_TRUE(a.nickname.isText());
             EXPECT_EQ(a.nickname, "");
         }},
        {"null number is 0",
         {{"organizationId", nullptr}},
         [](auto& a) { EXPECT_EQ(a.organizationId, 0); }},
        {"text number",
         {{"organizationId", "12abc"}},
         [](auto& a) { EXPECT_EQ(a.organizationId, 12); }},
        {"number where text is declared stays a number",
         {{"mobile", 13800000000}},
         [](auto& a) {
             // The text member keeps the JSON number it was given: it reads as text through str(),
             // yet goes back to the server as a number.
             EXPECT_EQ(a.mobile.kind(), LDText::Kind::Other);
             EXPECT_EQ(a.mobile.str(), "13800000000");
             EXPECT_EQ(a.updateDictionary()["mobile"], json(13800000000));
         }},
        {"undeclared member ignored",
         {{"unknown", 1}, {"hospital", "仁爱"}},
         [](auto& a) { EXPECT_EQ(a.hospital, "仁爱"); }},
        {"list for a number is ignored",
         {{"organizationId", json::array({1})}},
         [](auto& a) { EXPECT_EQ(a.organizationId, 3); }},
    };
    for (const auto& c : cases) {
        // The checks run inside lambdas shared by one loop; the trace says which row failed.
        SCOPED_TRACE(c.name);
        LDAccountModel a;
        // Values other than 0 to begin with, so that "kept" (7 and 3) can be told from "set to 0".
        a.userId = 7;
        a.organizationId = 3;
        a.setDataWithDictionary(c.reply);
        c.check(a);
    }
}

TEST_F(ModelMappingTest, AccountWithoutAvatarShowsTheDefaultPictureAndSendsNoDeviceAddress) {
    auto url = ldResourceFileURL("default_headimage", "png");
    ASSERT_TRUE(url);
    // Null and the empty text must end alike: an empty avatar, the bundled picture on screen and
    // an empty text sent.
    for (json avatar : {json(nullptr), json("")}) {
        LDAccountModel a;
        a.setDataWithDictionary({{"id", 1}, {"avatar", avatar}});
        EXPECT_EQ(a.avatar, "");
        EXPECT_TRUE(hasColor(a.headImage, ldtest::kDefaultPortraitColor));
        EXPECT_EQ(a.updateDictionary()["avatar"], "");
    }
    // An account stored by an earlier version with the bundled picture's address.
    LDAccountModel stored;
    stored.avatar = *url;
    // The bundled picture's address means something on this device alone, so it is replaced by an
    // empty text on sending; the http address below passes unchanged.
    EXPECT_EQ(stored.updateDictionary()["avatar"], "");
    stored.avatar = "http://pictures.example/a.jpg";
    EXPECT_EQ(stored.updateDictionary()["avatar"], "http://pictures.example/a.jpg");
}

// Fetching and filling are two steps: fetchPortrait gets the picture, and the fill takes it as a
// second argument. The fill itself can then run without waiting for the network.
TEST_F(ModelMappingTest, FillingTheAccountReadsNoPortraitItself) {
    // A picture that the fill could read, were it to read anything.
    auto url = ldResourceFileURL("default_headimage", "png");
    ASSERT_TRUE(url);
    LDAccountModel a;
    a.setDataWithDictionary({{"avatar", "http://127.0.0.1:9/a.jpg"}});
    EXPECT_EQ(a.avatar, "http://127.0.0.1:9/a.jpg");
    // Null and not the default picture: this account does have an avatar, its picture is just not
    // there yet.
    EXPECT_EQ(a.headImage, nullptr);  // no picture came with the reply

    LDImage fetched = pf::Image::filled({4, 4}, pf::Color::green());
    a.setDataWithDictionary({{"avatar", "http://127.0.0.1:9/b.jpg"}}, fetched);
    EXPECT_EQ(a.headImage, fetched);
    // A reply without an avatar keeps the avatar and its picture.
    a.setDataWithDictionary({{"nickname", "王"}});
    EXPECT_EQ(a.avatar, "http://127.0.0.1:9/b.jpg");
    EXPECT_EQ(a.headImage, fetched);

    // Only http and https addresses are fetched: never a file of this device.
    EXPECT_EQ(LDAccountModel::fetchPortrait({{"avatar", *url}}), nullptr);
    // A null avatar has no address to fetch, and the result is null as well.
    EXPECT_EQ(LDAccountModel::fetchPortrait({{"avatar", nullptr}}), nullptr);
}

TEST_F(ModelMappingTest, AccountReverseWalkSendsEveryFieldButThePictureAndTheSecrets) {
    LDAccountModel a;
    a.userId = 42;
    a.pwd = "secret";
    a.salt = "s";
    a.token = "t";
    a.organizationId = 9;
    // A null and a value that was never set are different states in the model, but both are sent
    // as an empty text.
    a.introduction = LDText::null();
    a.address = LDText();
    json d = a.updateDictionary();
    EXPECT_FALSE(d.contains("headImage"));
    // The identifier travels under the server's name "id"; the member's own name must not appear
    // beside it.
    EXPECT_FALSE(d.contains("userId"));
    EXPECT_EQ(d["id"], 42);
    // The sign-in secrets never travel back.
    EXPECT_FALSE(d.contains("pwd"));
    EXPECT_FALSE(d.contains("salt"));
    EXPECT_FALSE(d.contains("token"));
    EXPECT_EQ(d["organizationId"], 9);
    EXPECT_EQ(d["introduction"], "");
    EXPECT_EQ(d["address"], "");
    // The 17 names in the loop below, plus id, organizationId, introduction and address. The count
    // comes before the loop because reading a missing key with [] would add it to the object.
    EXPECT_EQ(d.size(), 21u);
    for (const char* key :
         {"avatar", "birthdate", "cityId", "consultingTime", "createTime", "department", "email",
          "entryTime", "gender", "hospital", "mobile", "nickname", "outpatient", "provinceId",
          "registTime", "title", "username"}) {
        EXPECT_EQ(d[key], "") << key;
    }
}

TEST_F(ModelMappingTest, AccountArchiveRoundTripKeepsEveryFieldButTheSecrets) {
    LDAccountModel a;
    a.setDataWithDictionary({{"id", 77},
                             {"username", "李医生"},
                             {"pwd", "pwd-hash-0f3c"},
                             {"salt", "salt-5a1t"},
                             {"token", "token-tok"},
                             {"mobile", 138},
                             {"organizationId", 5},
                             {"hospital", "仁爱"}});
    // One null and one unset text, set after the fill, to see whether the archive keeps the two
    // apart.
    a.introduction = LDText::null();
    a.email = LDText();
    const pf::Bytes archive = a.archivedData();
    // The secrets are looked for in the raw bytes, not just in the restored account: a secret that
    // was written and then skipped on reading would also fail.
    const std::string bytes(archive.begin(), archive.end());
    for (const char* secret : {"pwd-hash-0f3c", "salt-5a1t", "token-tok"}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    }
    auto restored = LDAccountModel::unarchive(archive);
    ASSERT_TRUE(restored);
    LDAccountModel& shared = LDAccountModel::sharedInstance();
    // The restored account is copied into the shared one, which stays the same object, so
    // references to it remain good.
    shared.setWithObject(*restored);
    EXPECT_EQ(shared.userId, 77);
    EXPECT_EQ(shared.username, "李医生");
    // The secrets come back empty, so a restored account alone cannot supply them.
    EXPECT_EQ(shared.pwd, "");
    EXPECT_EQ(shared.salt, "");
    EXPECT_EQ(shared.token, "");
    // The mobile was filled with the number 138; comparing with the original shows that its kind
    // survives too.
    EXPECT_EQ(shared.mobile, a.mobile);
    EXPECT_EQ(shared.organizationId, 5);
    // Null is still null and unset still unset, although updateDictionary sends both as an empty
    // text.
    EXPECT_TRUE(shared.introduction.isNull());
    EXPECT_TRUE(shared.email.isNothing());
    EXPECT_EQ(shared.avatar, a.avatar);
    EXPECT_TRUE(hasColor(shared.headImage, ldtest::kDefaultPortraitColor));
    EXPECT_EQ(shared.updateDictionary(), a.updateDictionary());
}

TEST_F(ModelMappingTest, StoredAccountSurvivesARestartAndGarbageIsNoAccount) {
    // The account is stored from the shared instance, so that one has to be filled first.
    LDAccountModel::sharedInstance().setDataWithDictionary({{"id", 3}, {"username", "王"}});
    LDAccountModel::storeSharedAccount();
    pf::UserDefaults::resetStandard();  // as a new process would read it
    auto stored = LDAccountModel::storedAccount();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userId, 3);
    EXPECT_EQ(stored->username, "王");

    // Empty data, text that is no JSON, JSON that is no object, and an object of another class:
    // each gives no account.
    for (std::string bad : {"", "not json", "[1,2]", "{\"$class\":\"Other\"}"}) {
        pf::UserDefaults::standard().setData(kLDUserAccountKey, pf::toBytes(bad));
        EXPECT_FALSE(LDAccountModel::storedAccount()) << bad;
    }
    // A value of the wrong type under the right key counts as no account too, and so does a
    // missing key.
    pf::UserDefaults::standard().setString(kLDUserAccountKey, "text, not data");
    EXPECT_FALSE(LDAccountModel::storedAccount());
    pf::UserDefaults::standard().removeObject(kLDUserAccountKey);
    EXPECT_FALSE(LDAccountModel::storedAccount());
}

// -- Owners.

TEST_F(ModelMappingTest, OwnerFillKeepsThePlaceholderAndLogsEachKey) {
    std::vector<std::string> lines;
    // The sink writes into a local vector, so it has to be taken away again before the test
    // returns.
    pf::setLogSink([&](const std::string& l) { lines.push_back(l); });
    LDPetModel owner({{"id", 12},
                      {"address", nullptr},
                      {"customerid", nullptr},
                      {"name", "张三"},
                      {"avatar", "http://x/a.png"},
                      {"contact_number", "13900000000"}});
    pf::setLogSink(nullptr);
    EXPECT_EQ(owner.petId, 12);
    // Unlike the account, an owner keeps a null text as null; a null number still becomes 0.
    EXPECT_TRUE(owner.address.isNull());
    EXPECT_EQ(owner.customerid, 0);
    EXPECT_EQ(owner.name, "张三");
    EXPECT_TRUE(owner.remark.isNothing());
    EXPECT_TRUE(hasColor(owner.headImage, ldtest::kDefaultPortraitColor));
    // One line for each declared field, in the order of fields(), whether the reply has it or not:
    // this reply has just six members.
    ASSERT_EQ(lines.size(), LDPetModel::fields().size());
    EXPECT_EQ(lines.front(), "key = headImage");
    EXPECT_EQ(lines[1], "key = address");
    EXPECT_EQ(lines.back(), "key = wxId");

    json d = owner.updateDictionary();
    EXPECT_EQ(d["id"], 12);
    // Null goes back as null and an unset text is left out, where the account would send an empty
    // text for both. Code that edits owners has to keep the two states apart.
    EXPECT_TRUE(d.contains("address") && d["address"].is_null());
    EXPECT_FALSE(d.contains("remark"));  // never filled: not sent
    EXPECT_FALSE(d.contains("headImage"));
    EXPECT_FALSE(d.contains("petId"));
    EXPECT_EQ(d["customerid"], 0);
    EXPECT_EQ(d["name"], "张三");
}

TEST_F(ModelMappingTest, OwnerIdentifierRules) {
    // Without "id" the identifier is 0, even if "petId" was given. With an "id" that is null or a
    // text, the value from "petId" stays: 5, not 8.
    EXPECT_EQ(LDPetModel(json{{"id", 5}}).petId, 5);
    EXPECT_EQ(LDPetModel(json{{"petId", 5}}).petId, 0);
    EXPECT_EQ(LDPetModel(json{{"petId", 5}, {"id", nullptr}}).petId, 5);
    EXPECT_EQ(LDPetModel(json{{"petId", 5}, {"id", "8"}}).petId, 5);
    // An owner made without a reply starts with empty texts, while one filled from an empty reply
    // has unset ones.
    EXPECT_EQ(LDPetModel().name, "");
    EXPECT_TRUE(LDPetModel(json::object()).name.isNothing());
}

TEST_F(ModelMappingTest, OwnerResetTakesEveryFieldOfTheOther) {
    LDPetModel mine({{"id", 1}, {"name", "old"}, {"remark", "r"}});
    // A picture of its own, so that the last check can tell whether the other's picture really
    // took its place.
    mine.headImage = pf::Image::filled({2, 2}, pf::Color::green());
    LDPetModel server({{"id", 1}, {"name", "new"}, {"remark", nullptr}});
    mine.resetDataWithOther(server);
    EXPECT_EQ(mine.name, "new");
    // A null of the other also replaces a value: the old remark "r" does not survive.
    EXPECT_TRUE(mine.remark.isNull());
    EXPECT_EQ(mine.headImage, server.headImage);
}

// -- Pets.

TEST_F(ModelMappingTest, PetFillSkipsNullAndSendsItAsEmptyText) {
    // A null leaves the member unset here, where an owner would keep it as null. Values are
    // converted to the declared type: "3岁" gives 3, 1 gives true and "12" gives 12.
    LDPetDataModel pet({{"id", 31},
                        {"remark", nullptr},
                        {"age", "3岁"},
                        {"deworming", 1},
                        {"vaccinated", true},
                        {"nickname", "咪咪"},
                        {"ownerId", "12"}});
    EXPECT_EQ(pet.petId, 31);
    EXPECT_TRUE(pet.remark.isNothing());
    EXPECT_EQ(pet.age, 3);
    EXPECT_TRUE(pet.deworming);
    EXPECT_TRUE(pet.vaccinated);
    EXPECT_EQ(pet.ownerId, 12);
    EXPECT_TRUE(pet.allergy.isNothing());

    json d = pet.updateDictionary();
    EXPECT_EQ(d["id"], 31);
    EXPECT_FALSE(d.contains("petId"));
    EXPECT_EQ(d["remark"], "");
    EXPECT_EQ(d["allergy"], "");
    EXPECT_EQ(d["vaccinated"], true);
    EXPECT_EQ(d["deworming"], true);
    EXPECT_EQ(d["age"], 3);
    EXPECT_EQ(d["nickname"], "咪咪");
    // A pet sends each of its fields, filled or not; petId still counts, as it goes out under
    // "id".
    EXPECT_EQ(d.size(), LDPetDataModel::fields().size());
}

TEST_F(ModelMappingTest, PetMadeOnScreen) {
    LDPetDataModel pet;
    EXPECT_EQ(pet.nickname, "");
    EXPECT_EQ(pet.age, 0);
    EXPECT_FALSE(pet.vaccinated);
    // The age is a 32-bit number: 1e12 stops at 2147483647 rather than losing its upper bits.
    EXPECT_EQ(LDPetDataModel(json{{"age", 1e12}}).age, INT32_MAX);
}

// -- Treatment records.

TEST_F(ModelMappingTest, TreatmentRecordImageAddresses) {
    struct Case {
        json imgstr;
        std::vector<std::string> expected;
    };
    // The addresses come as one text, split at commas, and empty pieces are dropped: the first row
    // has four pieces, of which two remain. Null gives an empty list, as the empty text does.
    const std::vector<Case> cases = {
        {"http://a/1.jpg,,http://a/2.jpg,", {"http://a/1.jpg", "http://a/2.jpg"}},
        {"one", {"one"}},
        {"", {}},
        {",", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        LDTreatmentRecordModel r(json{{"imgstr", c.imgstr}});
        EXPECT_EQ(r.imagesUrl, c.expected) << c.imgstr.dump();
    }
    LDTreatmentRecordModel r(
        json{{"id", 8}, {"record", nullptr}, {"docId", nullptr}, {"petId", "4"}});
    EXPECT_EQ(r.treatmentRecordId, 8);
    // A treatment record turns null into an empty text, like the account and unlike the owner.
    EXPECT_TRUE(r.record.isText());
    EXPECT_EQ(r.record, "");
    EXPECT_EQ(r.docId, 0);
    // The "petId" of a record is the pet it belongs to, apart from the record's own "id", and may
    // come as a text.
    EXPECT_EQ(r.petId, 4);
    EXPECT_EQ(LDTreatmentRecordModel(json::object()).treatmentRecordId, 0);
}

// -- Schedule entries.

TEST_F(ModelMappingTest, ScheduleFillKeepsThePlaceholder) {
    // Schedule entries treat null like owners do: a text stays null, and a flag becomes false.
    LDScheduleListModel s({{"id", 3},
                           {"title", nullptr},
                           {"remindme", nullptr},
                           {"remindowner", true},
                           {"ownerId", 12},
                           {"date", "2024-05-01"}});
    EXPECT_EQ(s.scheduleId, 3);
    EXPECT_TRUE(s.title.isNull());
    EXPECT_FALSE(s.remindme);
    EXPECT_TRUE(s.remindowner);
    // Declared as a text but sent as a number; str() gives its digits.
    EXPECT_EQ(s.ownerId.str(), "12");
    EXPECT_EQ(s.date, "2024-05-01");
    EXPECT_TRUE(s.remark.isNothing());

    LDScheduleListModel made;
    EXPECT_EQ(made.title, "");
    // Not all texts of a new entry start empty: the title does, but the owner stays unset until
    // one is chosen.
    EXPECT_TRUE(made.ownerId.isNothing());
}

// -- Owner with pets.

TEST_F(ModelMappingTest, PetInformationTable) {
    // A reply without "pets" gives an empty list, so the list can be walked without a check.
    LDPetInformationModel noPets(json{{"owner", {{"id", 2}, {"name", "赵"}}}});
    EXPECT_EQ(noPets.owner->petId, 2);
    EXPECT_TRUE(noPets.pets.empty());

    LDPetInformationModel nullOwner(json{{"owner", nullptr}, {"pets", nullptr}});
    // A null owner still gives an owner object, with identifier 0, unset texts and the default
    // picture. The assertion comes first because the next lines dereference it.
    ASSERT_TRUE(nullOwner.owner);
    EXPECT_EQ(nullOwner.owner->petId, 0);
    EXPECT_TRUE(nullOwner.owner->name.isNothing());
    EXPECT_TRUE(hasColor(nullOwner.owner->headImage, ldtest::kDefaultPortraitColor));

    LDPetInformationModel mixed(
        json{{"pets", json::array({{{"id", 1}}, 5, nullptr, "x", {{"id", 2}}})}});
    // Elements that are not objects are skipped: of the five, 5, null and "x" fall out and the two
    // pets keep their order. Positions here may therefore differ from those in the reply.
    ASSERT_EQ(mixed.pets.size(), 2u);
    EXPECT_EQ(mixed.pets[0]->petId, 1);
    EXPECT_EQ(mixed.pets[1]->petId, 2);
}

}  // namespace
