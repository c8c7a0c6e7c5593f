/*
 * Archives sample objects into bytes, reads them back and checks which input yields an object and
 * which yields a null pointer. The classes write their fields by key into a Coder and fill
 * themselves from a Decoder, where a missing field gives an empty or zero value and a false return
 * refuses the whole object. Damaged archives are made by editing a valid one as text, which ties
 * these tests to the exact spelling of the stored JSON. Deeply nested archives are written by
 * hand, to test the bound on depth from both sides.
 */
#include "platform/foundation/keyed_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/user_defaults.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

struct Hospital : Codable {
    std::string name;
    int32_t level = 0;
    std::string archiveClassName() const override { return "Hospital"; }
    void encodeWithCoder(Coder& c) const override {
        c.encodeString("name", name);
        c.encodeInt32("level", level);
    }
    bool initWithCoder(const Decoder& d) override {
        // A missing name becomes an empty string, so Hospital accepts an archive that lacks its
        // fields.
        name = d.decodeString("name").value_or("");
        level = d.decodeInt32("level");
        return true;
    }
};

struct Account : Codable {
    int64_t userId = 0;
    std::optional<std::string> username;
    std::optional<std::string> mobile;
    bool verified = false;
    double score = 0;
    std::optional<Bytes> headImage;
    nlohmann::json tags;
    Hospital hospital;
    // Not archived itself: it records whether decoding found a nested object, which an empty
    // Hospital could not show.
    bool hasHospital = false;

    std::string archiveClassName() const override { return "Account"; }
    void encodeWithCoder(Coder& c) const override {
        c.encodeInt64("userId", userId);
        c.encodeString("username", username);
        c.encodeString("mobile", mobile);
        c.encodeBool("verified", verified);
        c.encodeDouble("score", score);
        if (headImage) c.encodeData("headImage", *headImage);
        c.encodeJson("tags", tags);
        c.encodeObject("hospital", hospital);
    }
    bool initWithCoder(const Decoder& d) override {
        // The one field that must be there. Without it the class refuses, which the case with
        // empty fields below relies on.
        if (!d.containsValueForKey("userId")) return false;
        userId = d.decodeInt64("userId");
        username = d.decodeString("username");
        mobile = d.decodeString("mobile");
        verified = d.decodeBool("verified");
        score = d.decodeDouble("score");
        headImage = d.decodeData("headImage");
        tags = d.decodeJson("tags").value_or(nullptr);
        hasHospital = d.decodeObject("hospital", hospital);
        return true;
    }
};

Account sample() {
    Account a;
    // This is 2^62 + 1. A double holds 53 significant bits and would round it to 2^62, so the
    // value shows whether numbers pass through floating point on the way.
    a.userId = 4611686018427387905;
    a.username = "李医生";
    a.verified = true;
    a.score = 4.75;
    // The bytes include a zero and values above 127, so they survive only if treated as raw data
    // and not as text.
    a.headImage = Bytes{0x89, 'P', 'N', 'G', 0, 1, 2, 255};
    a.tags = {"猫", "狗"};
    a.hospital.name = "宠物医院";
    a.hospital.level = 3;
    return a;
}

TEST(KeyedArchive, RoundTripThroughUserDefaults) {
    UserDefaults::standard().setData("UserAccount", archivedData(sample()));
    // Sits between the write and the read so that the read asks standard() afresh and does not use
    // the object written to.
    UserDefaults::resetStandard();
    auto data = UserDefaults::standard().dataForKey("UserAccount");
    ASSERT_TRUE(data);
    auto back = unarchiveObject<Account>(*data);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->userId, 4611686018427387905);
    EXPECT_EQ(back->username, "李医生");
    EXPECT_EQ(back->mobile, std::nullopt) << "an absent text stays absent";
    EXPECT_TRUE(back->verified);
    EXPECT_DOUBLE_EQ(back->score, 4.75);
    EXPECT_EQ(back->headImage, sample().headImage);
    EXPECT_EQ(back->tags, sample().tags);
    EXPECT_TRUE(back->hasHospital);
    EXPECT_EQ(back->hospital.name, "宠物医院");
    EXPECT_EQ(back->hospital.level, 3);
}

TEST(KeyedArchive, FieldsOfAnotherKindReadAsAbsent) {
    Coder c;
    c.encodeString("userId", "12");
    c.encodeInt64("username", 5);
    c.encodeString("headImage", "not data");
    c.encodeString("hospital", "not an object");
    c.encodeInt64("big", int64_t{1} << 40);
    // Reads the coder's fields directly, without the archive's outer document, so the lookups by
    // kind are tested alone.
    Decoder d(c.fields());
    EXPECT_EQ(d.decodeInt64("userId"), 0);
    EXPECT_EQ(d.decodeString("username"), std::nullopt);
    EXPECT_EQ(d.decodeData("headImage"), std::nullopt);
    Hospital h;
    EXPECT_FALSE(d.decodeObject("hospital", h));
    EXPECT_EQ(d.decodeInt32("big"), 0) << "does not fit: not cut to 32 bits";
}

struct BadArchive {
    const char* name;
    std::string bytes;
};

class BadArchives : public ::testing::TestWithParam<BadArchive> {};

// Each input breaks the archive in a way of its own, and all must end in a null pointer, not in a
// partly filled account.
TEST_P(BadArchives, GiveNothing) {
    EXPECT_EQ(unarchiveObject<Account>(toBytes(GetParam().bytes)), nullptr);
}

std::string validText() {
    auto b = archivedData(sample());
    return std::string(b.begin(), b.end());
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    auto at = s.find(from);
    // Changes the first match only. If the text is not found, the archive stays valid and decodes,
    // so a change in the stored spelling makes the test fail and not pass unnoticed.
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadArchives,
    ::testing::Values(
        BadArchive{"Empty", ""}, BadArchive{"Garbage", "\x01\x02\xff plist"},
        BadArchive{"PlainJson", R"({"userId": 1})"}, BadArchive{"JsonArray", "[1,2,3]"},
        BadArchive{"Truncated", validText().substr(0, validText().size() / 2)},
        BadArchive{"OtherClass", replaced(validText(), "\"Account\"", "\"Hospital\"")},
        BadArchive{"OtherVersion", replaced(validText(), "\"$version\":1", "\"$version\":2")},
        BadArchive{"OtherArchiver", replaced(validText(), "pemo.KeyedArchive", "x")},
        BadArchive{"FieldsNotObject", R"({"$archiver":"pemo.KeyedArchive","$version":1,)"
                                      R"("$root":{"$class":"Account","$fields":[1]}})"},
        BadArchive{"RefusedByTheClass", R"({"$archiver":"pemo.KeyedArchive","$version":1,)"
                                        R"("$root":{"$class":"Account","$fields":{}}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// A class that holds one of its own, as lists and trees do.
struct Folder : Codable {
    std::shared_ptr<Folder> child;
    std::string archiveClassName() const override { return "Folder"; }
    void encodeWithCoder(Coder& c) const override {
        if (child) c.encodeObject("child", *child);
    }
    bool initWithCoder(const Decoder& d) override {
        // A folder without a child is the innermost one and a valid end of the chain.
        if (!d.containsValueForKey("child")) return true;
        child = std::make_shared<Folder>();
        // A child that fails makes its parent fail as well, up to the root. The caller gets
        // nothing and never a shortened chain.
        return d.decodeObject("child", *child);
    }
    int depth() const { return child ? child->depth() + 1 : 1; }
};

// An archive of `folders` folders inside each other, as a stored file holds it.
std::string nestedFolders(int folders) {
    std::string text = R"({"$archiver":"pemo.KeyedArchive","$version":1,"$root":)";
    // Opens every folder but the innermost, which the next line adds whole. For 2 folders this
    // runs once, and one pair of closing braces matches it.
    for (int i = 1; i < folders; ++i) text += R"({"$class":"Folder","$fields":{"child":)";
    text += R"({"$class":"Folder","$fields":{}})";
    for (int i = 1; i < folders; ++i) text += "}}";
    return text + "}";
}

TEST(KeyedArchive, ArchivesNestedPastTheBoundGiveNothing) {
    // Each folder is two levels under the document's one: 31 folders make 63, the most kept.
    auto kept = unarchiveObject<Folder>(toBytes(nestedFolders(31)));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->depth(), 31);
    // Archiving the deepest accepted chain again must give a document that the reader still takes.
    auto again = unarchiveObject<Folder>(archivedData(*kept));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->depth(), 31);
    // 32 folders make 2 * 32 + 1 = 65 levels, just past the bound. 50000 make 100001, enough to
    // threaten the stack if they were followed recursively before being refused.
    for (int folders : {32, 50000}) {
        EXPECT_EQ(unarchiveObject<Folder>(toBytes(nestedFolders(folders))), nullptr) << folders;
    }
}

}  // namespace
}  // namespace pf
