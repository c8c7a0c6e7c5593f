#pragma once
// XML read into nested dictionaries: the document becomes {root name: root},
// and each element an object holding its attributes (name -> text), its child
// elements by name (children of the same name gathered into an array, in
// document order) and its text, trimmed, under "text" (absent when blank).
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Nothing when the text is not well-formed XML with a root element, or its
// elements nest deeper than pf::kMaxNestingDepth; `error` then describes why.
std::optional<nlohmann::json> MXPXmlDictionary(std::string_view xml, std::string* error = nullptr);
