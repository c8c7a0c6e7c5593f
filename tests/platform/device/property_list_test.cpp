/*
 * Checks how deeply nested an input parsePropertyList accepts: 64 arrays inside one another parse,
 * 65 give an empty result.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/device/property_list.h"

namespace pf {
namespace {

std::string nested(const std::string& open, const std::string& inner, const std::string& close,
                   int depth) {
    std::string out = "<plist>";
    for (int i = 0; i < depth; ++i) out += open;
    out += inner;
    for (int i = 0; i < depth; ++i) out += close;
    return out + "</plist>";
}

TEST(PropertyListTest, NestingPastTheBoundIsNoPropertyList) {
    auto fits = parsePropertyList(nested("<array>", "<true/>", "</array>", 64));
    ASSERT_TRUE(fits);
    nlohmann::json inner = *fits;
    // fits already is the outermost of the 64 arrays, so 63 steps inward reach the innermost one,
    // which holds the single true.
    for (int i = 0; i < 63; ++i) inner = inner.at(0);
    EXPECT_EQ(inner, nlohmann::json::array({true}));
    EXPECT_FALSE(parsePropertyList(nested("<array>", "<true/>", "</array>", 65)));
    EXPECT_FALSE(parsePropertyList(nested("<array>", "", "</array>", 100000)));
    EXPECT_FALSE(parsePropertyList(nested("<dict><key>a</key>", "<true/>", "</dict>", 100000)));
}

}  // namespace
}  // namespace pf
