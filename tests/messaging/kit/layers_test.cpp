// The kit's folders form layers (the order stands atop
// messaging/kit/CMakeLists.txt): a file includes from its own folder and
// from lower ones only. One build target holds the whole kit, so the
// compiler cannot see an include that runs up; this reads every source.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kittest {
namespace {

using ::testing::IsEmpty;

// Folders of one rank do not include each other either.
const std::map<std::string, int>& layers() {
    static const std::map<std::string, int> ranks{
        {"base", 0},  {"entry", 1}, {"media", 2}, {"cells", 3},
        {"input", 4}, {"lists", 4}, {"chat", 5},  {"publicservice", 6},
    };
    return ranks;
}

// Each include in `text` (a file of `folder`) that reaches a kit folder not
// below it, as "folder -> included path"; a folder missing from the table
// counts as a fault too, so a new one gets its place.
std::vector<std::string> upwardIncludes(const std::string& folder, const std::string& text) {
    std::vector<std::string> faults;
    auto own = layers().find(folder);
    static const std::regex include(R"(^\s*#\s*include\s*"messaging/kit/([^/"]+)/[^"]*")");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const std::string target = m[1];
        if (target == folder) continue;
        auto other = layers().find(target);
        if (own == layers().end() || other == layers().end() || other->second >= own->second)
            faults.push_back(folder + " -> " + line.substr(line.find('"')));
    }
    return faults;
}

struct LayerCase {
    const char* folder;
    const char* text;
    std::vector<std::string> faults;
};

class LayerCheck : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerCheck, ReportsExactlyTheIncludesThatDoNotRunDown) {
    EXPECT_EQ(upwardIncludes(GetParam().folder, GetParam().text), GetParam().faults);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerCheck,
    ::testing::Values(LayerCase{"chat", "#include \"messaging/kit/cells/qv_message_cell.h\"\n", {}},
                      LayerCase{"cells", "#include \"messaging/kit/cells/qv_tip_label.h\"\n", {}},
                      LayerCase{"cells",
                                "#include <memory>\n#include \"messaging/kit/chat/qv_x.h\"\n",
                                {"cells -> \"messaging/kit/chat/qv_x.h\""}},
                      LayerCase{"input",
                                "#include \"messaging/kit/lists/qv_x.h\"\n",
                                {"input -> \"messaging/kit/lists/qv_x.h\""}},
                      LayerCase{"base",
                                "  #  include \"messaging/kit/entry/qvim.h\"\n",
                                {"base -> \"messaging/kit/entry/qvim.h\""}},
                      LayerCase{"chat",
                                "#include \"messaging/kit/extra/qv_x.h\"\n",
                                {"chat -> \"messaging/kit/extra/qv_x.h\""}},
                      LayerCase{"extra",
                                "#include \"messaging/kit/base/qv_x.h\"\n",
                                {"extra -> \"messaging/kit/base/qv_x.h\""}},
                      LayerCase{"base",
                                "#include \"messaging/lib/qv_message.h\"\n// messaging/kit/chat/\n",
                                {}}));

TEST(KitLayers, EveryKitSourceIncludesOnlyDownwards) {
    const auto root = pf::test::sourceDir() / "messaging/kit";
    std::vector<std::string> faults;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const auto relative = entry.path().lexically_relative(root);
        const std::string folder = relative.begin()->string();
        if (relative.begin() == std::prev(relative.end())) {
            faults.push_back("outside any folder: " + relative.string());
            continue;
        }
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        for (auto& f : upwardIncludes(folder, text.str()))
            faults.push_back(relative.string() + ": " + f);
    }
    EXPECT_THAT(faults, IsEmpty());
}

}  // namespace
}  // namespace kittest
