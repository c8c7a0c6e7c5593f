/*
 * Walks a view tree depth first, parents before children, and either prints it or gathers the
 * views that match a predicate. The two walkers, dumpInto and collect, skip the same views, so a
 * search sees what a dump prints. Both dumpViewTree and findViews lay the tree out before walking
 * it. The label, button and text searches are built on findViews and differ in their predicate and
 * in what they make of the result.
 */
#include "platform/ui/dump.h"

#include <cmath>
#include <cstdio>

#include "platform/ui/alert.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

// Magnitudes below 1e-9 print as 0, which hides rounding noise and the sign of a negative zero.
// "%g" keeps six significant digits: 20.0 gives "20" and 33.3333333 gives "33.3333".
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::abs(v) < 1e-9 ? 0.0 : v);
    return buf;
}

void dumpInto(View& v, int depth, std::string& out) {
    // Returning here drops the whole subtree, so a visible child of a hidden parent is not printed
    // either. Keep the test equal to the one in collect.
    if (v.isHidden() || v.alpha() <= 0.01) return;
    Rect f = v.frame();
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += v.kind();
    // A screen's root view names its controller.
    if (ViewController* vc = v.owningViewController()) out += " <" + vc->className() + ">";
    out +=
        " (" + num(f.x()) + "," + num(f.y()) + " " + num(f.width()) + "x" + num(f.height()) + ")";
    std::string text = v.dumpText();
    if (!text.empty()) out += " \"" + text + "\"";
    out += "\n";
    for (auto& s : v.subviews()) dumpInto(*s, depth + 1, out);
}

void collect(View& v, const std::function<bool(View&)>& pred, std::vector<View*>& out) {
    if (v.isHidden() || v.alpha() <= 0.01) return;
    if (pred(v)) out.push_back(&v);
    for (auto& s : v.subviews()) collect(*s, pred, out);
}

}  // namespace

std::string dumpViewTree(View& root) {
    root.layoutIfNeeded();
    std::string out;
    dumpInto(root, 0, out);
    return out;
}

std::string dumpScreen(Window* window) {
    // There may be no key window either; the alerts and the progress indicator are still reported
    // then.
    if (!window) window = Window::keyWindow();
    std::string out = window ? dumpViewTree(*window) : std::string("(no window)\n");
    out += describeVisibleAlerts();
    if (ProgressHUD::isVisible()) {
        const char* state = ProgressHUD::state() == ProgressHUDState::Success ? "success"
                            : ProgressHUD::state() == ProgressHUDState::Error ? "error"
                                                                              : "progress";
        out += std::string("ProgressHUD ") + state;
        if (auto s = ProgressHUD::status()) out += " \"" + *s + "\"";
        out += "\n";
    }
    return out;
}

// The result holds plain pointers that do not own the views, in the order of the walk.
std::vector<View*> findViews(View& root, const std::function<bool(View&)>& pred) {
    root.layoutIfNeeded();
    std::vector<View*> out;
    collect(root, pred, out);
    return out;
}

Label* findLabel(View& root, const std::string& text) {
    auto found = findViews(root, [&text](View& v) {
        auto* l = dynamic_cast<Label*>(&v);
        return l && l->text() == text;
    });
    // The predicate accepted nothing but labels, so the static cast needs no second check.
    return found.empty() ? nullptr : static_cast<Label*>(found.front());
}

Button* findButton(View& root, const std::string& title) {
    auto found = findViews(root, [&title](View& v) {
        auto* b = dynamic_cast<Button*>(&v);
        return b && b->currentTitle() == title;
    });
    return found.empty() ? nullptr : static_cast<Button*>(found.front());
}

View* findViewWithText(View& root, const std::string& text) {
    auto found = findViews(root, [&text](View& v) { return v.dumpText() == text; });
    return found.empty() ? nullptr : found.front();
}

bool showsText(View& root, const std::string& text) {
    return !findViews(root, [&text](View& v) {
                return v.dumpText().find(text) != std::string::npos;
            }).empty();
}

}  // namespace pf
