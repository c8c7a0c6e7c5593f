#include "platform/web/html_document_bounds.h"

#include <litehtml/litehtml.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

namespace pf::detail {

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char lowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool among(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isVoid(std::string_view name) {
    return among(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen",
                        "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content the parser reads as text up to their end tag.
bool isRawText(std::string_view name) {
    return among(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                        "noframes", "noscript", "plaintext"});
}

bool isHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// Start tags before which an open paragraph ends.
bool endsParagraph(std::string_view name) {
    return isHeading(name) ||
           among(name, {"address",  "article",    "aside",  "blockquote", "center", "details",
                        "dialog",   "dir",        "div",    "dl",         "dd",     "dt",
                        "fieldset", "figcaption", "figure", "footer",     "form",   "header",
                        "hgroup",   "hr",         "li",     "main",       "menu",   "nav",
                        "ol",       "p",          "pre",    "section",    "table",  "ul"});
}

// Where the '>' that ends the tag opening at `from` stands; npos when the
// page ends first. Quoted attribute values may hold '>'.
size_t tagEnd(std::string_view html, size_t from) {
    char last = 0;
    for (size_t i = from; i < html.size(); ++i) {
        char c = html[i];
        if (c == '>') return i;
        if ((c == '"' || c == '\'') && last == '=') {
            i = html.find(c, i + 1);
            if (i == std::string_view::npos) return i;
            last = c;
            continue;
        }
        if (!isBlank(c)) last = c;
    }
    return std::string_view::npos;
}

// Where the end tag "</name" of a raw-text element stands, in any case.
size_t rawTextEnd(std::string_view html, size_t from, std::string_view name) {
    for (size_t i = html.find("</", from); i != std::string_view::npos;
         i = html.find("</", i + 2)) {
        if (html.size() - i - 2 < name.size()) break;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = lowerChar(html[i + 2 + k]) == name[k];
        if (same) return i;
    }
    return html.size();
}

// The parts (elements) the layout engine makes of a text: one a word, and
// one a character outside ASCII (Chinese text breaks between any two).
size_t textParts(std::string_view text) {
    size_t parts = 0;
    bool inWord = false;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0xC0) {
            ++parts;
            inWord = false;
        } else if (c >= 0x80) {
            // A continuation byte belongs to the character counted.
        } else if (isBlank(ch)) {
            inWord = false;
        } else if (!inWord) {
            ++parts;
            inWord = true;
        }
    }
    return parts;
}

class Bounder {
  public:
    Bounder(std::string_view html, size_t maxNesting, size_t maxParts)
        : html_(html), maxNesting_(maxNesting), maxParts_(maxParts) {
        out_.html.reserve(html.size());
    }

    BoundedHTML run() {
        while (i_ < html_.size()) {
            if (!step()) {
                out_.cut = true;
                break;
            }
        }
        return std::move(out_);
    }

  private:
    // A part costs more the deeper it stands: styles are matched against
    // every element above it.
    bool spend(size_t n) {
        parts_ += n * (1 + open_.size() / 32);
        return parts_ <= maxParts_;
    }

    void keep(size_t end) {
        out_.html.append(html_.substr(i_, end - i_));
        i_ = end;
    }

    // One text run, comment or tag; false once the part bound is reached.
    bool step() {
        char next = i_ + 1 < html_.size() ? html_[i_ + 1] : 0;
        bool markup =
            html_[i_] == '<' && (isLetter(next) || next == '/' || next == '!' || next == '?');
        if (!markup) {
            size_t end = html_.find('<', i_ + 1);
            if (end == std::string_view::npos) end = html_.size();
            if (!spend(textParts(html_.substr(i_, end - i_)))) return false;
            keep(end);
            return true;
        }
        if (html_.substr(i_, 4) == "<!--") {
            size_t end = html_.find("-->", i_ + 4);
            if (!spend(1)) return false;
            keep(end == std::string_view::npos ? html_.size() : end + 3);
            return true;
        }
        size_t end = tagEnd(html_, i_ + 1);
        // A tag the page never finishes: the parser drops it too.
        if (end == std::string_view::npos) return false;
        // Long attributes (inline styles) cost as text does; a tag left out costs nothing.
        size_t cost = 1 + (end - i_) / 256;
        bool closing = next == '/';
        size_t n = i_ + (closing ? 2 : 1);
        std::string name;
        while (n < end && !isBlank(html_[n]) && html_[n] != '/') name += lowerChar(html_[n++]);
        if (next == '!' || next == '?' || name.empty() || !isLetter(name[0])) {
            if (!spend(cost)) return false;
            keep(end + 1);
            return true;
        }
        return closing ? closeTag(name, end, cost) : startTag(name, end, cost);
    }

    bool closeTag(const std::string& name, size_t end, size_t cost) {
        // Tags left out are the deepest: their ends come first.
        if (auto it = left_.find(name); it != left_.end() && it->second > 0) {
            --it->second;
            i_ = end + 1;
            return true;
        }
        if (!spend(cost)) return false;
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k] == name) {
                open_.resize(k);
                break;
            }
        }
        keep(end + 1);
        return true;
    }

    bool startTag(const std::string& name, size_t end, size_t cost) {
        impliedEnds(name);
        bool foreign = std::any_of(open_.begin(), open_.end(),
                                   [](const std::string& e) { return e == "svg" || e == "math"; });
        bool selfClosing = html_[end - 1] == '/';
        if (isVoid(name) || (foreign && selfClosing)) {
            if (!spend(cost)) return false;
            keep(end + 1);
            return true;
        }
        bool raw = isRawText(name) && !foreign;
        if (open_.size() >= maxNesting_) {
            out_.flattened = true;
            i_ = end + 1;
            // A script or style past the bound goes whole: its text is no content.
            if (raw) {
                size_t close = rawTextEnd(html_, i_, name);
                size_t after = close == html_.size() ? close : tagEnd(html_, close + 2);
                i_ = after == std::string_view::npos ? html_.size()
                                                     : std::min(after + 1, html_.size());
            } else {
                ++left_[name];
            }
            return true;
        }
        if (!spend(cost)) return false;
        open_.push_back(name);
        keep(end + 1);
        if (!raw) return true;
        // A style sheet's rules are matched against every element.
        size_t close = rawTextEnd(html_, i_, name);
        if (!spend((close - i_) / 256)) return false;
        keep(close);
        return true;
    }

    // The start tags that close an open element before them, as the parser
    // does; only for counting the nesting (the page's bytes stay as they are).
    void impliedEnds(const std::string& name) {
        auto top = [this] {
            return open_.empty() ? std::string_view() : std::string_view(open_.back());
        };
        if (endsParagraph(name) && top() == "p") open_.pop_back();
        if (isHeading(name) && isHeading(top())) open_.pop_back();
        if (name == "option" && top() == "option") open_.pop_back();
        auto closeOpen = [this](std::initializer_list<std::string_view> which,
                                std::initializer_list<std::string_view> boundary) {
            for (size_t k = open_.size(); k-- > 0;) {
                if (among(open_[k], boundary)) return;
                if (among(open_[k], which)) {
                    open_.resize(k);
                    return;
                }
            }
        };
        if (name == "li") closeOpen({"li"}, {"ul", "ol", "table"});
        if (name == "dd" || name == "dt") closeOpen({"dd", "dt"}, {"dl", "table"});
        if (name == "td" || name == "th") closeOpen({"td", "th"}, {"tr", "table"});
        if (name == "tr") closeOpen({"tr"}, {"table"});
    }

    std::string_view html_;
    size_t maxNesting_;
    size_t maxParts_;
    size_t i_ = 0;
    size_t parts_ = 0;
    std::vector<std::string> open_;
    std::map<std::string, size_t> left_;
    BoundedHTML out_;
};

}  // namespace

BoundedHTML boundHTML(std::string_view html, size_t maxNesting, size_t maxParts) {
    return Bounder(html, maxNesting, maxParts).run();
}

namespace {

bool isTable(litehtml::style_display d) {
    return d == litehtml::display_table || d == litehtml::display_inline_table;
}

bool isTablePart(litehtml::style_display d) {
    return isTable(d) ||
           (d >= litehtml::display_table_caption && d <= litehtml::display_table_row_group);
}

// How many times a box has what it holds laid out for each time it is laid
// out itself: 1 for a box laid out once.
int passesWithin(const litehtml::element& el) {
    litehtml::style_display d = el.get_display();
    if (isTable(d)) {
        // A table whose columns are shared out by width has its cells
        // measured once more.
        return el.get_css_width().is_predefined() ? 3 : 4;
    }
    litehtml::element_position at = el.get_element_position();
    if (d == litehtml::display_inline_block || el.get_float() != litehtml::float_none ||
        at == litehtml::element_position_absolute || at == litehtml::element_position_fixed)
        return 2;
    return 1;
}

// Walks the page with the boxes past `nesting` levels taken as blocks and
// answers its work; with `flatten`, makes them blocks.
double walk(litehtml::document& doc, int nesting, bool flatten, bool* flattened) {
    litehtml::element::ptr root = doc.root();
    if (!root) return 0;
    struct Step {
        litehtml::element::ptr el;
        int boxes;      // boxes around it that repeat their content
        double passes;  // times it is laid out
        size_t depth;
    };
    double work = 0;
    // A page whose table columns are shared out is laid out twice.
    std::vector<Step> pending{{root, 0, 2, 0}};
    // Depth first without recursion: the tree may be as deep as the bound lets it.
    while (!pending.empty()) {
        Step step = std::move(pending.back());
        pending.pop_back();
        const litehtml::element::ptr& el = step.el;
        // Each part asks after the boxes above it as it is placed.
        work += step.passes * (1 + static_cast<double>(step.depth) / 32);
        int passes = passesWithin(*el);
        bool tablePart = isTablePart(el->get_display());
        int boxes = step.boxes + (passes > 1 ? 1 : 0);
        if (boxes > nesting && (passes > 1 || tablePart)) {
            if (flatten) {
                el->add_style(_t("display:block !important;float:none !important;"
                                 "position:static !important"),
                              _t(""));
                // Reads the element's own styles again (not its children's).
                el->parse_styles(true);
                *flattened = true;
            }
            passes = 1;
        }
        for (size_t i = 0; i < el->get_children_count(); ++i)
            pending.push_back(
                {el->get_child(static_cast<int>(i)), boxes, step.passes * passes, step.depth + 1});
    }
    return work;
}

}  // namespace

double layoutWork(litehtml::document& doc, int nesting) {
    return walk(doc, nesting, false, nullptr);
}

BoundedLayout boundLayoutWork(litehtml::document& doc, double maxWork, int maxNesting) {
    BoundedLayout out;
    out.nesting = std::max(0, maxNesting);
    while (out.nesting > 0 && layoutWork(doc, out.nesting) > maxWork) --out.nesting;
    walk(doc, out.nesting, true, &out.flattened);
    return out;
}

}  // namespace pf::detail
