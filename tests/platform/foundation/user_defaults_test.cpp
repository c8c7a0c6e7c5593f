/*
 * Checks the stored defaults: typed values set on the standard instance, written to a file under
 * the test home and read back by a new instance. Dropping the instance with resetStandard stands
 * for a restart, so whatever is read afterwards came from disk. Other tests cover missing and
 * mismatched values, the state of the file after each write, and damaged files, which are put
 * aside with one logged line while the defaults start empty.
 */
#include "platform/foundation/user_defaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using nlohmann::json;

// Reads the raw bytes without changing line ends. A file that cannot be opened gives an empty
// string and no error.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects log lines while it lives. The sink points back at this object, so the destructor has to
// take it out before the list goes away.
class LogCapture {
  public:
    LogCapture() {
        setLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { setLogSink(nullptr); }
    std::vector<std::string> lines;
};

TEST(UserDefaults, LivesUnderTheHomeAndSurvivesARestart) {
    auto& d = UserDefaults::standard();
    EXPECT_EQ(d.file().parent_path(), preferencesDirectory());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // path begins with the test home.
    EXPECT_EQ(d.file().string().rfind(test::testHome().string(), 0), 0u);

    // Contains a zero byte and bytes that are not UTF-8, so it survives only if data is not stored
    // as plain text.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x00, 0xFF, 0x10};
    d.setString("UserAccountName", "王医生");
    // This is 2^53 + 1. Passing through a double would turn it into 9007199254740992.
    d.setInteger("userId", 9007199254740993);  // past a double's exact range
    d.setInteger("negative", -42);
    d.setDouble("ratio", 0.25);
    d.setBool("remember", true);
    d.setData("UserAccount", png);
    d.setObject("list", json::array({"a", 1, true}));
    // Bytes inside a dictionary have to be wrapped by dataValue on the way in and unwrapped by
    // dataFromValue on the way out.
    d.setObject("dict", json{{"nested", UserDefaults::dataValue({1, 2, 3})}, {"n", 7}});

    UserDefaults::resetStandard();  // what a new process would read
    auto& r = UserDefaults::standard();
    // A different address shows that this is a new instance, so the values below come from the
    // file and not from memory.
    ASSERT_NE(&r, &d);
    EXPECT_EQ(r.stringForKey("UserAccountName"), "王医生");
    EXPECT_EQ(r.integerForKey("userId"), 9007199254740993);
    EXPECT_EQ(r.integerForKey("negative"), -42);
    EXPECT_DOUBLE_EQ(r.doubleForKey("ratio"), 0.25);
    EXPECT_TRUE(r.boolForKey("remember"));
    EXPECT_EQ(r.dataForKey("UserAccount"), png);
    EXPECT_EQ(r.arrayForKey("list"), json::array({"a", 1, true}));
    auto dict = r.dictionaryForKey("dict");
    ASSERT_TRUE(dict);
    EXPECT_EQ(UserDefaults::dataFromValue((*dict)["nested"]), (Bytes{1, 2, 3}));
    EXPECT_EQ(r.dictionaryForKey("UserAccount"), std::nullopt) << "data is not a dictionary";
}

TEST(UserDefaults, AbsentAndMismatchedValues) {
    auto& d = UserDefaults::standard();
    EXPECT_EQ(d.objectForKey("none"), std::nullopt);
    EXPECT_EQ(d.stringForKey("none"), std::nullopt);
    // Numbers and booleans have no empty form: an absent key reads as 0 or false. Only
    // objectForKey and the getters that return an optional can tell it from a stored 0.
    EXPECT_EQ(d.integerForKey("none"), 0);
    EXPECT_FALSE(d.boolForKey("none"));
    EXPECT_EQ(d.dataForKey("none"), std::nullopt);
    d.setString("text", "12");
    // Text made of digits is converted when read as an integer, while "abc" below falls back to 0.
    // Data and arrays are not converted from text.
    EXPECT_EQ(d.integerForKey("text"), 12);
    EXPECT_EQ(d.dataForKey("text"), std::nullopt);
    EXPECT_EQ(d.arrayForKey("text"), std::nullopt);
    d.setString("word", "abc");
    EXPECT_EQ(d.integerForKey("word"), 0);
}

TEST(UserDefaults, RemovalIsWrittenOutToo) {
    auto& d = UserDefaults::standard();
    d.setString("UserAccount", "x");
    d.setString("keep", "y");
    d.removeObject("UserAccount");
    d.setObject("keep2", nullptr);  // null removes (absent key: nothing happens)
    EXPECT_TRUE(d.synchronize());
    UserDefaults::resetStandard();
    auto& r = UserDefaults::standard();
    EXPECT_EQ(r.objectForKey("UserAccount"), std::nullopt);
    EXPECT_EQ(r.stringForKey("keep"), "y");
}

TEST(UserDefaults, EveryWriteLeavesOneCompleteFile) {
    auto& d = UserDefaults::standard();
    for (int i = 0; i < 20; ++i) {
        d.setInteger("count", i);
        // The file is read right after the setter, with no synchronize, so each set must have
        // written it completely by the time it returns. Parsing with exceptions off turns a
        // half-written file into a discarded value.
        auto parsed = json::parse(readFile(d.file()), nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << "after write " << i;
        EXPECT_EQ(parsed["count"], i);
    }
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(d.file().parent_path())) {
        names.push_back(e.path().filename().string());
    }
    // Exactly one name is allowed, so a temporary file left by any of the 20 writes would show up
    // here.
    EXPECT_THAT(names, ::testing::ElementsAre(d.file().filename().string()))
        << "no temporary files are left behind";
}

TEST(UserDefaults, TextThatIsNotUtf8DoesNotStopTheWrite) {
    auto& d = UserDefaults::standard();
    // The literal is split so that "b" is not read as a third digit of the hex escape. The JSON
    // library throws by default when it writes such a byte, which would keep the good value from
    // being saved as well.
    d.setString("bad", std::string("a\xff") + "b");
    d.setString("good", "ok");
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().stringForKey("good"), "ok");
    // Only its presence is checked, since the bad byte may not come back unchanged.
    EXPECT_TRUE(UserDefaults::standard().stringForKey("bad").has_value());
}

struct CorruptCase {
    const char* name;
    std::string contents;
};

class CorruptDefaults : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptDefaults, StartEmptyWithOneLoggedLineAndKeepTheFileAside) {
    // The damaged file has to be in place before standard() is first called in this test, as that
    // call is what loads it.
    auto file = preferencesDirectory() / "pemo.defaults.json";
    {
        std::ofstream out(file, std::ios::binary);
        out << GetParam().contents;
    }
    // Installed before the load, so that the line logged by the load is caught.
    LogCapture log;
    auto& d = UserDefaults::standard();
    EXPECT_EQ(d.dictionaryRepresentation(), json::object());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_THAT(log.lines[0], ::testing::HasSubstr("pemo.defaults.json"));
    auto aside = file;
    aside += ".corrupt";
    // The damaged bytes are kept exactly, under the same name with ".corrupt" added.
    EXPECT_EQ(readFile(aside), GetParam().contents);

    d.setString("UserAccount", "fresh");
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().stringForKey("UserAccount"), "fresh");
    // The second start finds a sound file and logs nothing, so the count is still the one line
    // from the first start.
    EXPECT_EQ(log.lines.size(), 1u);
}

// "Array" and "Null" are valid JSON but not objects, so they count as damaged too. The garbage
// needs an explicit length because it starts with a zero byte. In "BadUtf8" the lead byte C3 is
// followed by 28, which is no continuation byte.
INSTANTIATE_TEST_SUITE_P(
    Files, CorruptDefaults,
    ::testing::Values(CorruptCase{"Empty", ""}, CorruptCase{"Truncated", "{\"UserAccount\": \"a"},
                      CorruptCase{"Garbage", std::string("\x00\xff\xfe garbage", 12)},
                      CorruptCase{"Array", "[1, 2]"}, CorruptCase{"Null", "null"},
                      CorruptCase{"BadUtf8", "{\"k\": \"\xc3\x28\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pf
