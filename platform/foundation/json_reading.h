#pragma once
// Reading JSON that came from outside the program. Values nest at most
// kMaxNestingDepth arrays and objects deep, so that a hostile reply can
// neither exhaust the stack of the code that later walks or prints it nor
// make that code slow.
#include <string_view>

#include <nlohmann/json.hpp>

namespace pf {

inline constexpr int kMaxNestingDepth = 64;

// The parsed value; discarded when the text is not JSON or nests deeper
// than `maxDepth` (then `tooDeep`, when given, is set).
nlohmann::json parseJSONBounded(std::string_view text, bool* tooDeep = nullptr,
                                int maxDepth = kMaxNestingDepth);

}  // namespace pf
