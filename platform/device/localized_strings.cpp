/*
 * Looks up display texts in strings tables, reading a table's file when a key is first asked of it
 * and keeping the parsed result for the rest of the process. A lookup takes the lock, finds or
 * loads the table, then searches it; the parsing is done by a cursor that moves forward through
 * the text once. Absent files and unknown keys end in a fallback text, and a malformed table still
 * serves the entries before its break.
 */
#include "platform/device/localized_strings.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/foundation/log.h"
#include "platform/media/resources.h"

namespace pf {
namespace {

using Table = std::map<std::string, std::string>;

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // False when the text breaks the format; what was read until then stays.
    bool read(Table& table) {
        for (;;) {
            skipSpace();
            if (at_ >= text_.size()) return true;
            std::string key, value;
            if (!quoted(key)) return false;
            skipSpace();
            if (!take('=')) return false;
            skipSpace();
            if (!quoted(value)) return false;
            skipSpace();
            if (!take(';')) return false;
            // Stored only once the semicolon is seen, so a broken entry leaves nothing behind:
            // "a"="1"; "b"="2" without a final semicolon keeps a and returns false. A repeated key
            // takes the later value.
            table[std::move(key)] = std::move(value);
        }
    }

  private:
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void skipSpace() {
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++at_;
            } else if (text_.compare(at_, 2, "//") == 0) {
                size_t end = text_.find('\n', at_);
                at_ = end == std::string::npos ? text_.size() : end + 1;
            } else if (text_.compare(at_, 2, "/*") == 0) {
                // Searches past the two opening characters, so their star cannot also serve as the
                // closing one. A comment left open swallows the rest of the text.
                size_t end = text_.find("*/", at_ + 2);
                at_ = end == std::string::npos ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    bool quoted(std::string& out) {
        if (!take('"')) return false;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            char e = text_[at_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                default:
                    out += e;
                    break;  // \" \\ and anything else as itself
            }
        }
        return false;
    }

    std::string_view text_;
    size_t at_ = 0;
};

// A missing file gives an empty table, which the caller caches like any other, so a file added
// later under the same root goes unseen.
Table load(const std::string& table) {
    Table entries;
    auto path = resourcePath(table + ".strings");
    if (!path) return entries;
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!parseStringsTable(text.str(), entries)) {
        logLine("strings table \"" + table + "\" is malformed after " +
                std::to_string(entries.size()) + " entries");
    }
    return entries;
}

}  // namespace

bool parseStringsTable(std::string_view text, Table& table) {
    return Reader(text).read(table);
}

std::string localizedString(const std::string& key, const std::string& table,
                            const std::string& value) {
    static std::mutex mu;
    // By the file's full path, so a program (or test) that moves its
    // resources reads the tables found there.
    static std::map<std::string, Table> tables;
    std::string where = resourcesRoot() + "/" + table;
    // Held through the load as well, so two threads asking for a new table at once read the file
    // once; the text is copied out before the lock goes.
    std::lock_guard hold(mu);
    auto it = tables.find(where);
    if (it == tables.end()) it = tables.emplace(where, load(table)).first;
    auto found = it->second.find(key);
    if (found != it->second.end()) return found->second;
    return value.empty() ? key : value;
}

}  // namespace pf
