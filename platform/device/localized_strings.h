#pragma once
// Localized texts of the main bundle: strings tables "<table>.strings" at the
// top of the resources (see platform/media/resources.h), in the platform's
// text format:
//   /* comment */  "key" = "value";   // comment
// with the escapes \" \\ \n \t \r. Each table is read once, on first use.
#include <map>
#include <string>
#include <string_view>

namespace pf {

// A table in the format above; false when the text breaks it (what was read
// until then stays in `table`).
bool parseStringsTable(std::string_view text, std::map<std::string, std::string>& table);

// The text of `key` in `table`; when the table (or the file) lacks the key,
// `value`, or the key itself when `value` is empty.
std::string localizedString(const std::string& key, const std::string& table,
                            const std::string& value = "");

}  // namespace pf
