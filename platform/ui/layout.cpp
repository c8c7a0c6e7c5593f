/*
 * Turns anchor expressions into constraint records and solves them for the subviews of one parent.
 * The solver keeps eight optional values per view: the parent's come from its bounds, those of
 * constrained subviews start open, and other views named by a constraint enter at their present
 * place. Equalities are spread until nothing new is learned, then gaps are filled from content
 * sizes, current frames and current positions, with the equalities spread again after each filled
 * value. Inequalities are applied between these stages by clamping. Frames are written only at the
 * end, because the earlier stages still read the old ones.
 */
#include "platform/ui/layout.h"

#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/ui/scroll_view.h"

namespace pf {

// Solves the relation for the first view's bare attribute, so the solver needs to handle just one
// form. For example, a.width() * 2 == b.width() + 10 becomes a's width = 0.5 * b's width + 5. A
// zero multiplier on the left counts as 1, which avoids dividing by zero.
LayoutConstraint makeConstraint(const LayoutAnchor& a, LayoutRelation rel, const LayoutAnchor& b) {
    LayoutConstraint c;
    c.first = a.view;
    c.firstAttribute = a.attribute;
    c.relation = rel;
    double am = a.multiplier != 0 ? a.multiplier : 1;
    if (b.view) {
        // The weak reference does not keep the other view alive. hasSecond stays true when that
        // view is gone, so the solver skips the constraint and does not mistake it for a constant
        // one.
        c.second = b.view->weak_from_this();
        c.hasSecond = true;
    }
    c.secondAttribute = b.attribute;
    c.multiplier = b.multiplier / am;
    c.constant = (b.constant - a.constant) / am;
    // Dividing by a negative multiplier turns the inequality round: -1 * a <= 10 becomes a >= -10.
    if (am < 0 && rel != LayoutRelation::Equal) {
        c.relation = rel == LayoutRelation::LessOrEqual ? LayoutRelation::GreaterOrEqual
                                                        : LayoutRelation::LessOrEqual;
    }
    return c;
}

LayoutConstraint makeConstraint(const LayoutAnchor& a, LayoutRelation rel, double constant) {
    LayoutAnchor none;
    none.view = nullptr;
    // With no second view, the shared path still moves the left side's own constant across:
    // width() + 10 == 50 is stored as width = 40.
    none.multiplier = 0;
    none.constant = constant;
    LayoutConstraint c = makeConstraint(a, rel, none);
    c.hasSecond = false;
    return c;
}

void pinEdges(View& view, View& to, EdgeInsets insets) {
    // The constraints are kept by the view, not by the target. Insets count inwards, hence the
    // minus signs: in a target 100 wide, insets of 10 give edges at 10 and 90.
    view.addConstraints(
        {view.left() == to.left() + insets.left, view.top() == to.top() + insets.top,
         view.right() == to.right() - insets.right, view.bottom() == to.bottom() - insets.bottom});
}

void pinSize(View& view, Size size) {
    view.addConstraints({view.width() == size.width, view.height() == size.height});
}

void centerIn(View& view, View& to) {
    view.addConstraints({view.centerX() == to.centerX(), view.centerY() == to.centerY()});
}

namespace detail {

namespace {

// Must match the number of LayoutAttribute enumerators, since idx uses their values as array
// positions.
constexpr int kAttrs = 8;
int idx(LayoutAttribute a) {
    return static_cast<int>(a);
}
bool isX(LayoutAttribute a) {
    return a == LayoutAttribute::Left || a == LayoutAttribute::Right ||
           a == LayoutAttribute::Width || a == LayoutAttribute::CenterX;
}

struct Vars {
    // An empty value is still unknown. Once set, it is replaced only by clamp; the other steps
    // fill nothing but gaps.
    std::optional<double> v[kAttrs];
    bool solved = false;  // a constrained view whose frame the solver sets
};

// The views' unknowns in the order the views were met: the parent, its
// constrained subviews in order, then the views the constraints name. The
// solver fills what is left open in this order, so a layout never depends on
// where the views happen to lie in memory. Entries stay put as more are added.
class ViewVars {
  public:
    Vars& operator[](View* v) {
        // The stored index is the position the new entry is about to take, so the map and the
        // deque must grow together and entries must not be removed. The deque also keeps
        // references valid while propagate holds one value and looks up another view.
        auto [at, added] = index_.try_emplace(v, entries_.size());
        if (added) entries_.emplace_back(v, Vars{});
        return entries_[at->second].second;
    }
    const Vars* find(View* v) const {
        auto at = index_.find(v);
        return at == index_.end() ? nullptr : &entries_[at->second].second;
    }
    size_t size() const { return entries_.size(); }
    std::pair<View*, Vars>& at(size_t i) { return entries_[i]; }

  private:
    std::deque<std::pair<View*, Vars>> entries_;
    std::unordered_map<View*, size_t> index_;
};

class Solver {
  public:
    explicit Solver(View& parent) : parent_(parent) {
        scroll_ = dynamic_cast<ScrollView*>(&parent) != nullptr;
        Vars& p = vars_[&parent];
        Rect b = parent.bounds();
        p.v[idx(LayoutAttribute::Left)] = 0;
        p.v[idx(LayoutAttribute::Top)] = 0;
        p.v[idx(LayoutAttribute::Width)] = b.width();
        p.v[idx(LayoutAttribute::Height)] = b.height();
        // In a scroll view the right and bottom edges mean the end of the content, not of the
        // visible area, so they and the centres stay open to be learned.
        if (!scroll_) {
            p.v[idx(LayoutAttribute::Right)] = b.width();
            p.v[idx(LayoutAttribute::Bottom)] = b.height();
            p.v[idx(LayoutAttribute::CenterX)] = b.width() / 2;
            p.v[idx(LayoutAttribute::CenterY)] = b.height() / 2;
        }
        // The parent's relations to other views can place its subviews, as in parent.bottom() ==
        // child.bottom() + 10. Its constant constraints do not relate it to any view here and are
        // left out.
        for (const auto& c : parent.constraints()) {
            if (c.hasSecond) constraints_.push_back(c);
        }
        for (const auto& s : parent.subviews()) {
            for (const auto& c : s->constraints()) constraints_.push_back(c);
            if (!s->constraints().empty()) vars_[s.get()].solved = true;
        }
        // Runs after the constrained subviews were entered, because touch leaves known entries
        // alone. In the other order their current frames would be taken as fixed and nothing would
        // be left to solve.
        for (const auto& c : constraints_) {
            touch(c.first);
            if (c.hasSecond) {
                if (auto second = c.second.lock()) touch(second.get());
            }
        }
    }

    void run() {
        propagate();
        // Sizes from content, then from the current frames, then positions.
        fillSizes(true, true);
        // Widths are capped before heights are taken from content, so a wrapping text 300 wide
        // with a limit of 200 is measured at 200.
        clamp(true);
        fillSizes(false, true);
        fillSizes(true, false);
        clamp(false);
        fillSizes(false, false);
        fillPositions();
        // Limits whose sides were still unknown were passed over earlier; now that positions are
        // filled they can be checked.
        clamp(true);
        clamp(false);
        apply();
    }

  private:
    bool isSolved(View* v) const {
        const Vars* vars = vars_.find(v);
        return vars != nullptr && vars->solved;
    }

    void touch(View* v) {
        if (!v || vars_.find(v) != nullptr) return;
        Vars& vars = vars_[v];
        // Views outside the solved set are where they are (in the parent's
        // content coordinates).
        Rect f = v->superview() == &parent_ ? v->frame() : v->convertRect(v->bounds(), &parent_);
        setKnown(vars, f);
    }

    static void setKnown(Vars& vars, Rect f) {
        vars.v[idx(LayoutAttribute::Left)] = f.minX();
        vars.v[idx(LayoutAttribute::Right)] = f.maxX();
        vars.v[idx(LayoutAttribute::Width)] = f.width();
        vars.v[idx(LayoutAttribute::CenterX)] = f.midX();
        vars.v[idx(LayoutAttribute::Top)] = f.minY();
        vars.v[idx(LayoutAttribute::Bottom)] = f.maxY();
        vars.v[idx(LayoutAttribute::Height)] = f.height();
        vars.v[idx(LayoutAttribute::CenterY)] = f.midY();
    }

    std::optional<double>& var(View* v, LayoutAttribute a) { return vars_[v].v[idx(a)]; }

    // Completes one axis of one view from any two of its four values.
    bool derive(View* view, bool x) {
        // Values already known are never overwritten, so the order of the rules below decides
        // which pair supplies a missing one.
        Vars& vars = vars_[view];
        auto& lo = vars.v[idx(x ? LayoutAttribute::Left : LayoutAttribute::Top)];
        auto& hi = vars.v[idx(x ? LayoutAttribute::Right : LayoutAttribute::Bottom)];
        auto& size = vars.v[idx(x ? LayoutAttribute::Width : LayoutAttribute::Height)];
        auto& mid = vars.v[idx(x ? LayoutAttribute::CenterX : LayoutAttribute::CenterY)];
        bool changed = false;
        auto set = [&changed](std::optional<double>& o, double value) {
            if (!o) {
                o = value;
                changed = true;
            }
        };
        // The general rules would combine the known left edge and visible width into a right edge,
        // hiding the content's real end. The content starts at 0, so its centre is half its end.
        if (view == &parent_ && scroll_) {
            // The content's end: only its right/bottom edge can be learned.
            if (hi) set(mid, *hi / 2);
            if (mid) set(hi, *mid * 2);
            return changed;
        }
        // A second round lets a late result feed an earlier rule: centre 50 and right 80 give
        // width 60 in the first round, and left 20 only in the second.
        for (int round = 0; round < 2; ++round) {
            if (lo && size) set(hi, *lo + *size);
            if (lo && hi) set(size, *hi - *lo);
            if (hi && size) set(lo, *hi - *size);
            if (mid && size) set(lo, *mid - *size / 2);
            if (mid && lo) set(size, 2 * (*mid - *lo));
            if (mid && hi) set(size, 2 * (*hi - *mid));
            if (lo && size) set(mid, *lo + *size / 2);
        }
        return changed;
    }

    void propagate() {
        // Equalities work in both directions, and each pass may open the way for the next. If both
        // sides are already known the constraint is passed over, even when they disagree, so the
        // value found first stands.
        for (int guard = 0; guard < 64; ++guard) {
            bool changed = false;
            for (const auto& c : constraints_) {
                if (c.relation != LayoutRelation::Equal) continue;
                auto& lhs = var(c.first, c.firstAttribute);
                if (!c.hasSecond) {
                    if (!lhs) {
                        lhs = c.constant;
                        changed = true;
                    }
                    continue;
                }
                auto second = c.second.lock();
                if (!second) continue;
                auto& rhs = var(second.get(), c.secondAttribute);
                if (rhs && !lhs) {
                    lhs = c.multiplier * *rhs + c.constant;
                    changed = true;
                } else if (lhs && !rhs && c.multiplier != 0) {
                    rhs = (*lhs - c.constant) / c.multiplier;
                    changed = true;
                }
            }
            for (size_t i = 0; i < vars_.size(); ++i) {
                View* view = vars_.at(i).first;
                changed |= derive(view, true);
                changed |= derive(view, false);
            }
            if (!changed) return;
        }
    }

    // Gives solved views without a size on an axis their content size
    // (fromContent) or their current size.
    void fillSizes(bool x, bool fromContent) {
        for (size_t i = 0; i < vars_.size(); ++i) {
            auto& [view, vars] = vars_.at(i);
            if (!vars.solved) continue;
            auto& size = vars.v[idx(x ? LayoutAttribute::Width : LayoutAttribute::Height)];
            if (size) continue;
            if (fromContent) {
                Size natural = view->intrinsicContentSize();
                // A negative natural size means the content gives none on this axis; the later
                // pass over current frames fills it.
                if (x && natural.width >= 0) {
                    size = natural.width;
                } else if (!x && natural.height >= 0) {
                    auto w = vars.v[idx(LayoutAttribute::Width)];
                    double h = natural.height;
                    if (w) {
                        // A known width may wrap the content, so the height is asked for at that
                        // width with practically no height limit. A result of 0 keeps the natural
                        // height.
                        Size fit = view->sizeThatFits({*w, 1e7});
                        if (fit.height > 0) h = fit.height;
                    }
                    size = h;
                }
            } else {
                size = x ? view->frame().width() : view->frame().height();
            }
            // Spreading after each view lets its size settle others first: of two views tied to
            // equal widths, the first one's content decides both.
            propagate();
        }
    }

    void fillPositions() {
        for (size_t i = 0; i < vars_.size(); ++i) {
            auto& [view, vars] = vars_.at(i);
            if (!vars.solved) continue;
            // All sizes are known by now, so an open left edge means that nothing fixes the
            // position on this axis. Had the right edge or centre been known, derive would have
            // found it.
            if (!vars.v[idx(LayoutAttribute::Left)]) {
                vars.v[idx(LayoutAttribute::Left)] = view->frame().x();
                propagate();
            }
            if (!vars.v[idx(LayoutAttribute::Top)]) {
                vars.v[idx(LayoutAttribute::Top)] = view->frame().y();
                propagate();
            }
        }
    }

    // Applies "at most" and "at least" bounds by moving the far edge.
    void clamp(bool x) {
        for (const auto& c : constraints_) {
            // Only constrained subviews are adjusted here, one axis at a time; a limit on the
            // parent or on an outside view changes nothing.
            if (c.relation == LayoutRelation::Equal || isX(c.firstAttribute) != x) continue;
            if (!isSolved(c.first)) continue;
            double limit = c.constant;
            if (c.hasSecond) {
                auto second = c.second.lock();
                if (!second) continue;
                auto rhs = var(second.get(), c.secondAttribute);
                if (!rhs) continue;
                limit = c.multiplier * *rhs + c.constant;
            }
            Vars& vars = vars_[c.first];
            auto& value = vars.v[idx(c.firstAttribute)];
            if (!value) continue;
            // The small tolerance keeps rounding in the arithmetic from counting as a violation.
            bool violated = c.relation == LayoutRelation::LessOrEqual ? *value > limit + 1e-9
                                                                      : *value < limit - 1e-9;
            if (!violated) continue;
            auto lo = x ? LayoutAttribute::Left : LayoutAttribute::Top;
            auto hi = x ? LayoutAttribute::Right : LayoutAttribute::Bottom;
            auto size = x ? LayoutAttribute::Width : LayoutAttribute::Height;
            auto mid = x ? LayoutAttribute::CenterX : LayoutAttribute::CenterY;
            double l = vars.v[idx(lo)].value_or(0);
            double s;
            // The attribute that is limited decides what gives way. A view at left 10 and 300 wide
            // with width <= 200 keeps its left edge and ends at 210. A limited left edge keeps the
            // right one and changes the width, while a limited centre moves the view at its
            // present size.
            if (c.firstAttribute == hi) {
                s = limit - l;
            } else if (c.firstAttribute == size) {
                s = limit;
            } else if (c.firstAttribute == lo) {
                double r = vars.v[idx(hi)].value_or(limit);
                l = limit;
                s = r - l;
            } else {
                s = vars.v[idx(size)].value_or(0);
                l = limit - s / 2;
            }
            // A limit lying before the left edge gives an empty view, not a negative size. All
            // four values are then written together so that they still agree with each other.
            s = std::max(0.0, s);
            vars.v[idx(lo)] = l;
            vars.v[idx(size)] = s;
            vars.v[idx(hi)] = l + s;
            vars.v[idx(mid)] = l + s / 2;
        }
    }

    void apply() {
        for (size_t i = 0; i < vars_.size(); ++i) {
            const auto& entry = vars_.at(i);
            View* view = entry.first;
            const Vars& vars = entry.second;
            // Outside views took part only as fixed references, so their frames are left alone.
            if (!vars.solved || view == &parent_) continue;
            auto get = [&vars](LayoutAttribute a) { return vars.v[idx(a)].value_or(0); };
            view->setFrame(Rect(get(LayoutAttribute::Left), get(LayoutAttribute::Top),
                                std::max(0.0, get(LayoutAttribute::Width)),
                                std::max(0.0, get(LayoutAttribute::Height))));
        }
        if (scroll_) {
            Vars& p = vars_[&parent_];
            auto* sv = static_cast<ScrollView*>(&parent_);
            Size content = sv->contentSize();
            // Only an axis whose end was learned changes; the other keeps its content size. A last
            // view with bottom 780 tied to the scroll view's bottom - 20 gives a content height of
            // 800.
            if (auto r = p.v[idx(LayoutAttribute::Right)]) content.width = *r;
            if (auto b = p.v[idx(LayoutAttribute::Bottom)]) content.height = *b;
            sv->setContentSize(content);
        }
    }

    View& parent_;
    bool scroll_ = false;
    std::vector<LayoutConstraint> constraints_;
    ViewVars vars_;
};

}  // namespace

void solveConstraints(View& parent) {
    // Nothing is carried over between calls: each one starts from the current bounds, frames and
    // constraints.
    Solver(parent).run();
}

}  // namespace detail

}  // namespace pf
