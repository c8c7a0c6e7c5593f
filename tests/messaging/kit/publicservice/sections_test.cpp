// Initials of names and the letter sections of the public-service list.
#include <gtest/gtest.h>

#include <string>

#include "messaging/kit/publicservice/hanzi_initial.h"
#include "messaging/kit/publicservice/qv_public_service_sections.h"

namespace {

struct Reading {
    unsigned short codeUnit;
    char initial;
};

// The cases sit on both sides of the table's ends, 0x4E00 and 0x9FA5, because a slip of one in the
// range check or in the index shows there first.
class InitialTableTest : public ::testing::TestWithParam<Reading> {};

TEST_P(InitialTableTest, GivesTheFirstLetterOfTheReading) {
    EXPECT_EQ(hanzi_initial_letter(GetParam().codeUnit), GetParam().initial);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, InitialTableTest,
    ::testing::Values(Reading{0x4E00, 'y'}, Reading{0x4E01, 'd'}, Reading{0x4E02, 'k'},
                      Reading{0x4E03, 'q'}, Reading{0x4E2D, 'z'}, Reading{0x56FD, 'g'},
                      Reading{0x5F20, 'z'}, Reading{0x674E, 'l'}, Reading{0x738B, 'w'},
                      Reading{0x9648, 'c'}, Reading{0x9F99, 'l'}, Reading{0x9FA5, 'y'},
                      // Outside the table only the low eight bits count.
                      Reading{0x9FA6, static_cast<char>(0xA6)}, Reading{0x0141, 'A'},
                      Reading{0x4DFF, static_cast<char>(0xFF)}, Reading{'q', 'q'}),
    [](const auto& info) {
        char name[16];
        // gtest accepts only letters, digits and underscores in these names and wants each one
        // unique, so the code unit in hex serves: 0x4E2D gives "U4E2D".
        std::snprintf(name, sizeof name, "U%04X", info.param.codeUnit);
        return std::string(name);
    });

TEST(InitialTable, HoldsOnlyTheLettersOfPinyinInitials) {
    // The array holds one entry more than its stated size, a closing NUL that the loop below
    // leaves out.
    EXPECT_EQ(hanzi_initial_table[kHanziInitialTableSize], '\0');
    for (std::size_t i = 0; i < kHanziInitialTableSize; ++i) {
        char c = hanzi_initial_table[i];
        // No pinyin syllable starts with i, u or v, so one of these means a wrong entry. The
        // ASSERT ends the test at the first one instead of reporting thousands.
        ASSERT_TRUE(c >= 'a' && c <= 'z' && c != 'i' && c != 'u' && c != 'v')
            << "entry " << i << " is '" << c << "'";
    }
}

TEST(HanZiToPinYin, UpperCasesTheInitialOfEveryCodeUnit) {
    EXPECT_EQ(hanZiToPinYinWithString(std::nullopt), std::nullopt);
    EXPECT_EQ(hanZiToPinYinWithString(std::string()), "");
    EXPECT_EQ(hanZiToPinYinWithString(std::string("中国")), "ZG");
    EXPECT_EQ(hanZiToPinYinWithString(std::string("Apple 1#")), "APPLE 1#");
    EXPECT_EQ(hanZiToPinYinWithString(std::string("张a")), "ZA");
    // Upper-casing comes after the low byte is taken: ź is U+017A, which becomes 0x7A, 'z', and
    // then 'Z'. It reaches past ASCII too, as ó turns into Ó.
    EXPECT_EQ(hanZiToPinYinWithString(std::string("Łódź")), "AÓDZ")
        << "Ł and ź keep only their low bytes (0x41, 0x7A); ó is Latin-1";
}

std::shared_ptr<QVPublicServiceProfile> account(const std::optional<std::string>& name) {
    auto p = std::make_shared<QVPublicServiceProfile>();
    p->name = name;
    return p;
}

std::vector<std::string> names(const std::vector<QVPublicServiceProfilePtr>& accounts) {
    std::vector<std::string> out;
    // An absent name gets a text of its own, so that the "#" section below can tell it from an
    // empty one.
    for (const auto& a : accounts) out.push_back(a->name.value_or("(none)"));
    return out;
}

TEST(PublicServiceSections, SortsNamesIntoLetterSectionsWithHashFirst) {
    auto sections =
        groupPublicServices({account("中国"), account("Apple"), account("apple"), account("123"),
                             account("#tag"), account(std::nullopt), account("一二"), account(""),
                             account("Łaska"), account("\u9FA6x")});
    // Only sections with members are listed. U+9FA6 lies just past the table and its low byte 0xA6
    // is no letter, so that name goes to "#"; Łaska lands in "A" through 0x41.
    EXPECT_EQ(sections.allKeys, (std::vector<std::string>{"#", "A", "Y", "Z"}));
    EXPECT_EQ(names(sections.allFriends["Z"]), (std::vector<std::string>{"中国"}));
    EXPECT_EQ(names(sections.allFriends["A"]),
              (std::vector<std::string>{"Apple", "apple", "Łaska"}))
        << "the library's order within a section";
    EXPECT_EQ(names(sections.allFriends["Y"]), (std::vector<std::string>{"一二"}));
    // Members keep the order in which they were passed in, here as in "A".
    EXPECT_EQ(names(sections.allFriends["#"]),
              (std::vector<std::string>{"123", "#tag", "(none)", "", "\u9FA6x"}));
    EXPECT_EQ(names(sections.tempOtherArr), names(sections.allFriends["#"]));
}

TEST(PublicServiceSections, AMixedNameGoesByItsFirstCharacter) {
    EXPECT_EQ(publicServiceSectionTitle(std::string("王Apple")), "W");
    EXPECT_EQ(publicServiceSectionTitle(std::string("b王")), "B");
    // 26 letters and "#". The full list ends with "#", while the keys of a grouped result begin
    // with it.
    EXPECT_EQ(publicServiceSectionKeys().size(), 27u);
    EXPECT_EQ(publicServiceSectionKeys().back(), "#");
}

}  // namespace
