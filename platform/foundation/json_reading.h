#pragma once
// Reading JSON that came from outside the program. Values nest at most
// kMaxNestingDepth arrays and objects deep, so that a hostile reply can
// neither exhaust the stack of the code that later walks or prints it nor
// make that code slow.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pf {

inline constexpr int kMaxNestingDepth = 64;

// The parsed value; discarded when the text is not JSON or nests deeper
// than `maxDepth` (then `tooDeep`, when given, is set).
nlohmann::json parseJSONBounded(std::string_view text, bool* tooDeep = nullptr,
                                int maxDepth = kMaxNestingDepth);
// The same, and when discarded `whyNot` says what is wrong with the text,
// for a refusal that names it ("the text " + whyNot): "is not valid UTF-8",
// "is not JSON: ..." (the parser's own words, with where), "nests deeper
// than N".
nlohmann::json parseJSONBounded(std::string_view text, std::string& whyNot,
                                int maxDepth = kMaxNestingDepth);

// What an exception of the JSON library says, without its tag
// ("[json.exception.type_error.302] "), which means nothing to a person.
std::string jsonExceptionWords(const std::exception& e);

// A JSON number of double precision as a 64-bit integer: cut towards zero,
// kept within range (a conversion out of range is undefined); 0 for NaN.
int64_t int64TowardZero(double d);

}  // namespace pf
