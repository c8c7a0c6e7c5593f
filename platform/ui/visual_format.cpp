/*
 * Reads a one-line layout format from left to right in a single pass and turns it into
 * constraints. parse() walks the string while the helpers each take one gap, number or view,
 * moving the shared pos_ and appending to out_. Text that can't be read throws, so a caller gets
 * the complete list or nothing. Parsing changes no view: installConstraints() adds the list to the
 * views, and the same list goes to removeConstraints() later.
 */
#include "platform/ui/visual_format.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace pf {

namespace {

// Good for one parse() call: pos_ and out_ are not reset, and the two arguments are held by
// reference, so they must outlive it.
class Parser {
  public:
    Parser(const std::string& format, const ViewBindings& views) : f_(format), views_(views) {}

    // "H:|-10-[a(30)]-5-[b]|" gives a.width == 30, a.left == super.left + 10, b.left == a.right +
    // 5 and b.right == super.right - 0, in that order; a size comes first because view() appends
    // it while reading.
    std::vector<LayoutConstraint> parse() {
        if (f_.compare(0, 2, "H:") == 0) {
            pos_ = 2;
        } else if (f_.compare(0, 2, "V:") == 0) {
            horizontal_ = false;
            pos_ = 2;
        }
        // The gap last read and not yet used. Empty counts as 0 in a constraint but is still told
        // apart from a written 0: "[a]" may end a format, "[a]-0-" may not.
        std::optional<double> pendingGap;
        bool leadingEdge = false;
        if (peek() == '|') {
            ++pos_;
            leadingEdge = true;
            pendingGap = gap();
        }
        View* previous = nullptr;
        while (peek() == '[') {
            View* v = view();
            if (previous) {
                out_.push_back(lo(*v) == hi(*previous) + pendingGap.value_or(0));
            } else if (leadingEdge) {
                out_.push_back(lo(*v) == lo(superOf(*v)) + pendingGap.value_or(0));
            }
            previous = v;
            pendingGap = gap();
        }
        if (!previous) fail("no view");
        if (peek() == '|') {
            ++pos_;
            // Subtracted so that a positive gap moves the edge inwards: with the superview's right
            // at 320, "-10-|" puts the view's right at 310.
            out_.push_back(hi(*previous) == hi(superOf(*previous)) - pendingGap.value_or(0));
        } else if (pendingGap) {
            fail("a gap leads nowhere");
        }
        if (pos_ != f_.size()) fail("unexpected '" + std::string(1, f_[pos_]) + "'");
        return out_;
    }

  private:
    [[noreturn]] void fail(const std::string& why) const {
        throw VisualFormatError("visual format \"" + f_ + "\" at " + std::to_string(pos_) + ": " +
                                why);
    }
    char peek() const { return pos_ < f_.size() ? f_[pos_] : '\0'; }

    // Takes digits and dots, so a sign is refused. from_chars must use up the whole run: "1.2.3"
    // stops at the second dot and fails, with pos_ set back so the message points at the number's
    // start.
    double number() {
        size_t start = pos_;
        while (pos_ < f_.size() &&
               (std::isdigit(static_cast<unsigned char>(f_[pos_])) || f_[pos_] == '.'))
            ++pos_;
        if (start == pos_) fail("a number is missing");
        double value = 0;
        auto [end, error] = std::from_chars(f_.data() + start, f_.data() + pos_, value);
        if (error != std::errc() || end != f_.data() + pos_ || !std::isfinite(value)) {
            pos_ = start;
            fail("a bad number");
        }
        return value;
    }

    // "-N-" (a gap of N), or nothing (neighbours touch).
    std::optional<double> gap() {
        if (peek() != '-') return std::nullopt;
        ++pos_;
        double g = number();
        if (peek() != '-') fail("a gap must end with '-'");
        ++pos_;
        return g;
    }

    View* view() {
        ++pos_;  // '['
        size_t start = pos_;
        while (pos_ < f_.size() && f_[pos_] != '(' && f_[pos_] != ']') ++pos_;
        std::string name = f_.substr(start, pos_ - start);
        auto it = views_.find(name);
        if (name.empty() || it == views_.end() || !it->second)
            fail("no view named \"" + name + "\"");
        View* v = it->second.get();
        if (peek() == '(') {
            ++pos_;
            LayoutRelation rel = LayoutRelation::Equal;
            if (f_.compare(pos_, 2, ">=") == 0) {
                rel = LayoutRelation::GreaterOrEqual;
                pos_ += 2;
            } else if (f_.compare(pos_, 2, "<=") == 0) {
                rel = LayoutRelation::LessOrEqual;
                pos_ += 2;
            } else if (f_.compare(pos_, 2, "==") == 0) {
                pos_ += 2;
            }
            double size = number();
            if (peek() != ')') fail("a size must end with ')'");
            ++pos_;
            out_.push_back(makeConstraint(horizontal_ ? v->width() : v->height(), rel, size));
        }
        if (peek() != ']') fail("a view must end with ']'");
        ++pos_;
        return v;
    }

    // The expired check also catches a superview whose own constructor is still running, as no
    // shared_ptr owns it yet.
    View& superOf(View& v) {
        if (!v.superview()) fail("\"|\" needs views inside a superview");
        // Constraints hold their second view weakly.
        if (v.superview()->weak_from_this().expired()) fail("the superview is not shared yet");
        return *v.superview();
    }
    LayoutAnchor lo(View& v) const { return horizontal_ ? v.left() : v.top(); }
    LayoutAnchor hi(View& v) const { return horizontal_ ? v.right() : v.bottom(); }

    const std::string& f_;
    const ViewBindings& views_;
    size_t pos_ = 0;
    bool horizontal_ = true;
    std::vector<LayoutConstraint> out_;
};

}  // namespace

std::vector<LayoutConstraint> constraintsWithVisualFormat(const std::string& format,
                                                          const ViewBindings& views) {
    return Parser(format, views).parse();
}

void installConstraints(const std::vector<LayoutConstraint>& constraints) {
    for (const auto& c : constraints)
        if (c.first) c.first->addConstraint(c);
}

void removeConstraints(const std::vector<LayoutConstraint>& constraints) {
    for (const auto& c : constraints)
        if (c.first) c.first->removeConstraint(c);
}

}  // namespace pf
