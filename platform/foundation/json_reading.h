#pragma once
// Reading JSON that came from outside the program. Values nest at most
// kMaxNestingDepth arrays and objects deep, so that a hostile reply can
// neither exhaust the stack of the code that later walks or prints it nor
// make that code slow.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pf {

inline constexpr int kMaxNestingDepth = 64;

// The parsed value; discarded when the text is not JSON or nests deeper
// than `maxDepth` (then `tooDeep`, when given, is set).
nlohmann::json parseJSONBounded(std::string_view text, bool* tooDeep = nullptr,
                                int maxDepth = kMaxNestingDepth);

// A JSON number of double precision as a 64-bit integer: cut towards zero,
// kept within range (a conversion out of range is undefined); 0 for NaN.
int64_t int64TowardZero(double d);

}  // namespace pf
