/*
 * Carries out a person's touches and key presses on the view tree, as calls that return once the
 * act is done. A touch is first checked by reach, which throws ActError when the spot is hidden,
 * clipped or covered, and the view it finds is then walked outward through its superviews until
 * something takes the touch. Key presses go to the focused input or, for arrows, to controls on
 * screen. The acts run on the main thread through onMain, so they may call one another freely.
 * ActError means the act could not be tried or did not take hold; where a bool is returned, false
 * means nothing took it.
 */
#include "platform/ui/act.h"

#include <cmath>
#include <exception>
#include <functional>

#include "platform/foundation/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/control.h"
#include "platform/ui/dump.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace pf::act {

namespace {

// Runs fn on the main thread and carries its exception back.
template <class R>
R onMain(const std::function<R()>& fn) {
    // An act that calls another act is already on the main thread here, so the inner one runs
    // straight away instead of being queued behind the outer one.
    if (isMainThread()) return fn();
    std::exception_ptr error;
    std::optional<R> result;
    // sync returns only after the block has run, so capturing fn, error and result by reference
    // holds.
    DispatchQueue::main().sync([&] {
        try {
            result = fn();
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
    // Without an error fn has returned, so result is filled.
    return *result;
}

View* rootOf(View& v) {
    View* r = &v;
    while (r->superview()) r = r->superview();
    return r;
}

std::string describe(const View& v) {
    std::string text = v.dumpText();
    return v.kind() + (text.empty() ? "" : " \"" + text + "\"");
}

// Lays out from the root, not from v, because v's own frame may depend on the layout of the views
// around it.
void layoutAll(View& v) {
    rootOf(v)->layoutIfNeeded();
}

// The view under the touch, after checking that the person can reach it.
View* reach(View& view, Point p) {
    layoutAll(view);
    if (!view.isVisibleInTree())
        throw ActError("cannot touch " + describe(view) + ": it is not shown");
    View* root = rootOf(view);
    // p is in the view's own coordinates, bounds origin included, so callers that count from the
    // visible corner must add that origin first.
    if (!view.bounds().contains(p)) {
        throw ActError("cannot touch " + describe(view) + " outside its bounds");
    }
    // A spot can lie inside the view and still be out of sight: the middle of a row scrolled above
    // its table's top is within the row but outside the table's bounds. Every ancestor is checked.
    for (View* a = view.superview(); a; a = a->superview()) {
        if (!a->bounds().contains(view.convertPoint(p, a))) {
            throw ActError("cannot touch " + describe(view) + ": it lies outside what " +
                           describe(*a) + " shows (scrolled away or clipped)");
        }
    }
    Point rp = view.convertPoint(p, root);
    View* hit = root->hitTest(rp);
    if (!hit) {
        throw ActError("cannot touch " + describe(view) +
                       ": it or a view around it takes no touches");
    }
    // The hit may be a part inside the view, such as a label in a button, or a view around it when
    // the view itself takes no touches. Callers get the hit, not the view they asked for, and
    // start their walk there.
    if (hit->isDescendantOf(&view) || view.isDescendantOf(hit)) return hit;
    throw ActError("cannot touch " + describe(view) + ": " + describe(*hit) + " covers it");
}

// Goes from the hit outward and stops at the first taker. On each view tap recognisers come before
// the control, the control before the table row, and the row before taking the focus.
bool deliverTap(View* hit, Point windowPoint) {
    for (View* v = hit; v; v = v->superview()) {
        // Works on a copy of the list, which also keeps the recognisers alive, since a handler may
        // change the view's own list while it runs.
        for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(v->gestureRecognizers())) {
            if (!dynamic_cast<TapGestureRecognizer*>(g.get()) || !g->isEnabled()) continue;
            if (g->deliver(GestureState::Ended, windowPoint, hit)) return true;
        }
        if (auto* c = dynamic_cast<Control*>(v)) {
            // A disabled control ends the walk, so a tap on a disabled button inside a row does
            // not select the row.
            if (!c->isEnabled()) return false;
            // The control's actions may remove it from the tree; this keeps it alive until touchUp
            // is done.
            auto hold = c->shared_from_this();
            Point at = c->convertFromWindow(windowPoint);
            // A tap is a drag of no length: a control that follows the finger may take it here,
            // and any other gets a down and an up inside.
            if (c->trackTouch(at, at)) return true;
            c->touchDown();
            c->touchUp(true);
            return true;
        }
        if (auto* cell = dynamic_cast<TableViewCell*>(v)) {
            if (auto* table = dynamic_cast<TableView*>(cell->superview())) {
                if (auto ip = table->indexPathForCell(*cell)) {
                    // The revealed delete button lies over the row's right end.
                    Point inCell = cell->convertFromWindow(windowPoint);
                    if (cell->deleteConfirmation() && cell->deleteButtonFrame().contains(inCell)) {
                        return table->pressDeleteConfirmation(*ip);
                    }
                    return table->tapRow(*ip);
                }
            }
        }
        // The first view able to hold the focus settles the tap, even if it then fails to get it.
        if (v->canBecomeFirstResponder()) return v->becomeFirstResponder();
    }
    return false;
}

}  // namespace

// The centre is reckoned from a zero origin because the overload below adds the bounds origin
// itself. A 200 by 100 view scrolled to (0, 300) passes (100, 50), which becomes (100, 350).
bool tap(View& view) {
    return onMain<bool>([&] {
        layoutAll(view);
        return tap(view, Rect({0, 0}, view.bounds().size).center());
    });
}

// p counts from the view's visible top left corner, whatever its scroll position.
bool tap(View& view, Point p) {
    return onMain<bool>([&] {
        auto hold = view.shared_from_this();
        Point local{p.x + view.bounds().x(), p.y + view.bounds().y()};
        View* hit = reach(view, {p.x + view.bounds().x(), p.y + view.bounds().y()});
        // A tap beside the open edit menu only closes it.
        if (MenuController::sharedMenuController().dismissForTouch(hit)) return true;
        return deliverTap(hit, view.convertPoint(local, nullptr));
    });
}

bool longPress(View& view) {
    return onMain<bool>([&] {
        layoutAll(view);
        return longPress(view, Rect({0, 0}, view.bounds().size).center());
    });
}

// Nothing waits for the recogniser's minimum duration: Began and Ended follow each other at once.
// A recogniser that declines Began leaves the press to the next one outward.
bool longPress(View& view, Point p) {
    return onMain<bool>([&] {
        auto hold = view.shared_from_this();
        layoutAll(view);
        Point local{p.x + view.bounds().x(), p.y + view.bounds().y()};
        View* hit = reach(view, local);
        // Beside the open edit menu the press closes it and goes on, so that
        // another message's press opens that one's menu.
        MenuController::sharedMenuController().dismissForTouch(hit);
        Point wp = view.convertPoint(local, nullptr);
        for (View* v = hit; v; v = v->superview()) {
            for (auto& g :
                 std::vector<std::shared_ptr<GestureRecognizer>>(v->gestureRecognizers())) {
                if (!dynamic_cast<LongPressGestureRecognizer*>(g.get()) || !g->isEnabled())
                    continue;
                if (g->deliver(GestureState::Began, wp, hit)) {
                    g->deliver(GestureState::Ended, wp, hit);
                    return true;
                }
            }
        }
        return false;
    });
}

bool tapButton(View& root, const std::string& title) {
    return onMain<bool>([&] {
        Button* b = findButton(root, title);
        if (!b) throw ActError("no button \"" + title + "\" on screen");
        return tap(*b);
    });
}

// The view showing the text need not take taps itself: the walk goes outward from it, so the text
// of a row's label selects the row.
bool tapText(View& root, const std::string& text) {
    return onMain<bool>([&] {
        View* v = findViewWithText(root, text);
        if (!v) throw ActError("nothing shows \"" + text + "\"");
        return tap(*v);
    });
}

void tapRow(TableView& table, IndexPath row) {
    onMain<bool>([&] {
        auto hold = table.shared_from_this();
        // The section is checked first, so the row count is asked only of a section that exists.
        if (row.section >= table.numberOfSections() || row.row >= table.numberOfRows(row.section)) {
            throw ActError("the table has no row " + std::to_string(row.row) + " in section " +
                           std::to_string(row.section));
        }
        // Scrolls without animation, because the cell is looked up and touched right after.
        table.scrollToRow(row, TableViewScrollPosition::None, false);
        auto cell = table.cellForRow(row);
        if (!cell) throw ActError("row " + std::to_string(row.row) + " is not on screen");
        if (!tap(*cell)) throw ActError("the row did not take the tap");
        return true;
    });
}

void tapBarButton(BarButtonItem& item) {
    onMain<bool>([&] {
        // The layout comes first so that the superview check sees the bars as they now stand.
        if (Window* w = Window::keyWindow()) w->layoutIfNeeded();
        ViewPtr v = item.view();
        if (!v->superview()) throw ActError("the bar button is not in a bar on screen");
        return tap(*v);
    });
}

void tapTab(TabBarController& tabs, size_t index) {
    onMain<bool>([&] {
        TabBar& bar = tabs.tabBar();
        layoutAll(bar);
        if (index >= bar.itemViews().size()) throw ActError("no tab " + std::to_string(index));
        return tap(*bar.itemViews()[index]);
    });
}

std::string swipeToDelete(TableView& table, IndexPath row) {
    return onMain<std::string>([&] {
        auto hold = table.shared_from_this();
        if (row.section >= table.numberOfSections() || row.row >= table.numberOfRows(row.section)) {
            throw ActError("the table has no row " + std::to_string(row.row));
        }
        table.scrollToRow(row, TableViewScrollPosition::None, false);
        auto cell = table.cellForRow(row);
        if (!cell) throw ActError("row " + std::to_string(row.row) + " is not on screen");
        // The row must be within reach of a finger even though swipeRow is called directly; reach
        // throws if it is covered. The centre is already in the cell's own coordinates, so no
        // origin is added.
        MenuController::sharedMenuController().dismissForTouch(
            reach(*cell, cell->bounds().center()));
        // The title is kept before the press, which may take the row and its button away.
        auto title = table.swipeRow(row);
        if (!title) throw ActError("row " + std::to_string(row.row) + " cannot be deleted");
        table.pressDeleteConfirmation(row);
        return *title;
    });
}

namespace {

// Taps the input for the focus, then enters the text one character at a time.
template <class Input>
void typeInto(Input& input, const char* what, const std::string& text) {
    onMain<bool>([&] {
        auto hold = input.shared_from_this();
        if (!input.isFirstResponder()) tap(input);
        // The focus itself is checked, not the tap's result: a tap that only closed the edit menu
        // returns true and leaves the input without focus.
        if (!input.isFirstResponder())
            throw ActError(std::string(what) + " does not take the focus");
        size_t i = 0;
        while (i < text.size()) {
            // Takes one UTF-8 character per step by adding the continuation bytes (10xxxxxx) that
            // follow. For "aé", bytes 61 C3 A9, the steps are 1 and 2 bytes long, so no character
            // is split.
            size_t n = 1;
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
                ++n;
            input.insertText(text.substr(i, n));
            i += n;
        }
        return true;
    });
}

}  // namespace

void type(TextField& field, const std::string& text) {
    typeInto(field, "the text field", text);
}

void type(TextView& view, const std::string& text) {
    typeInto(view, "the text view", text);
}

void clearText(TextField& field) {
    onMain<bool>([&] {
        if (!field.isFirstResponder()) tap(field);
        if (!field.isFirstResponder()) throw ActError("the text field does not take the focus");
        // Counts bytes, which is at least the number of characters, plus one. "abc" allows 4
        // deletions and needs 3; if the field refuses to delete, the loop still ends, with the
        // text left in place.
        size_t guard = field.text().size() + 1;
        while (!field.text().empty() && guard-- > 0) field.deleteBackward();
        return true;
    });
}

// Unlike type, this does not tap for the focus: the field must hold it already.
void pressReturn(TextField& field) {
    onMain<bool>([&] {
        if (!field.isFirstResponder()) throw ActError("the text field has no focus");
        return field.pressReturn();
    });
}

void pressReturn(TextView& view) {
    onMain<bool>([&] {
        if (!view.isFirstResponder()) throw ActError("the text view has no focus");
        return view.pressReturn();
    });
}

void dismissKeyboard() {
    onMain<bool>([] {
        if (View* fr = View::currentFirstResponder()) fr->resignFirstResponder();
        // onMain stores a result, so an act with nothing to report still returns a value.
        return true;
    });
}

void toggle(Switch& sw) {
    onMain<bool>([&] { return tap(sw); });
}

void pressAlertButton(const std::string& title) {
    onMain<bool>([&] {
        auto shown = AlertLog::visible();
        if (!shown) throw ActError("no alert shows (wanted to press \"" + title + "\")");
        if (!AlertLog::press(title)) {
            throw ActError("the alert has no button \"" + title + "\": " + describeVisibleAlerts());
        }
        return true;
    });
}

void goBack(NavigationController& nav) {
    onMain<bool>([&] {
        auto hold = nav.shared_from_this();
        nav.view()->layoutIfNeeded();
        ViewController* top = nav.topViewController();
        if (top) {
            // A left item on the top controller wins over the bar's back button, and is looked for
            // even when the bar is hidden; reach then decides whether it can be touched.
            if (auto item = top->navigationItem().leftBarButtonItem()) {
                tap(*item->view());
                return true;
            }
        }
        Button* back = nav.navigationBar().backButton();
        if (!back || nav.isNavigationBarHidden()) throw ActError("no back button shows");
        tap(*back);
        return true;
    });
}

// Descends through tab bar controllers to the selected tab until it meets a navigation controller;
// any other kind of controller on the way gives null. It does not switch threads itself, so call
// it on the main thread.
NavigationController* visibleNavigationController(Window* window) {
    if (!window) window = Window::keyWindow();
    if (!window) return nullptr;
    ViewController* vc = window->topmostViewController();
    while (vc) {
        if (auto* nav = dynamic_cast<NavigationController*>(vc)) return nav;
        if (auto* tabs = dynamic_cast<TabBarController*>(vc)) {
            vc = tabs->selectedViewController();
            continue;
        }
        return nullptr;
    }
    return nullptr;
}

void goBack() {
    onMain<bool>([] {
        NavigationController* nav = visibleNavigationController();
        if (!nav) throw ActError("no navigation controller shows");
        goBack(*nav);
        return true;
    });
}

// dx and dy reach simulateDrag unchanged, so they are opposite to the finger's movement that swipe
// takes: drag by (0, 100) moves the content as a finger going up 100 does.
void drag(ScrollView& view, double dx, double dy) {
    onMain<bool>([&] {
        auto hold = view.shared_from_this();
        MenuController::sharedMenuController().dismissForTouch(reach(view, view.bounds().center()));
        view.simulateDrag(dx, dy);
        layoutAll(view);
        return true;
    });
}

// Both points count from the view's visible corner, and only the start must be within reach; the
// end may lie outside the view. Controls are asked first, then a row's delete swipe, then
// scrolling.
bool swipe(View& view, Point from, Point to) {
    return onMain<bool>([&] {
        auto hold = view.shared_from_this();
        layoutAll(view);
        Point local{from.x + view.bounds().x(), from.y + view.bounds().y()};
        View* hit = reach(view, local);
        // A drag beside the open edit menu closes it and still moves what it drags.
        MenuController::sharedMenuController().dismissForTouch(hit);
        double dx = to.x - from.x, dy = to.y - from.y;
        // A control that follows the finger (a picker's wheel) takes it first.
        Point start = view.convertPoint(local, nullptr);
        Point end{start.x + dx, start.y + dy};
        for (View* v = hit; v; v = v->superview()) {
            auto* c = dynamic_cast<Control*>(v);
            // Unlike in a tap, a disabled control, or one that declines the drag, does not end the
            // walk, so a drag begun on a button can still scroll the list beneath it.
            if (!c || !c->isEnabled()) continue;
            auto hold = c->shared_from_this();
            if (c->trackTouch(c->convertFromWindow(start), c->convertFromWindow(end))) return true;
        }
        // Only a leftward drag more than twice as long as its vertical part counts: dx -50 with dy
        // 20 passes (50 > 40), with dy 30 it does not (50 < 60).
        if (dx < 0 && -dx > 2 * std::abs(dy)) {
            for (View* v = hit; v; v = v->superview()) {
                auto* cell = dynamic_cast<TableViewCell*>(v);
                auto* table = cell ? dynamic_cast<TableView*>(cell->superview()) : nullptr;
                if (!table) continue;
                auto ip = table->indexPathForCell(*cell);
                // Only the innermost table row is asked. If it reveals no delete button, the drag
                // goes on to the scroll views. A revealed button stays for a later tap, which
                // deliverTap sends to it.
                if (ip && table->swipeRow(*ip)) return true;
                break;
            }
        }
        for (View* v = hit; v; v = v->superview()) {
            auto* scroll = dynamic_cast<ScrollView*>(v);
            // A scroll view with scrolling turned off passes the drag to the next one outward.
            if (!scroll || !scroll->isScrollEnabled()) continue;
            // The content follows the finger: a finger moving down shows what is above.
            scroll->simulateDrag(-dx, -dy);
            layoutAll(*scroll);
            return true;
        }
        return false;
    });
}

namespace {

// On the main thread, the shared focus lookup.
template <class F>
bool withFocusedInputOnMain(F fn) {
    return onMain<bool>([&] { return withFocusedInput(fn); });
}

}  // namespace

bool typeIntoFocus(const std::string& text) {
    // The lambda is generic so that the focused input's own type picks the matching overload of
    // type, which enters the text character by character.
    return withFocusedInputOnMain([&](auto& input) { type(input, text); });
}

bool pasteIntoFocus(const std::string& text) {
    // Pasting hands over the whole text in a single insertText, so the input sees one change.
    return withFocusedInputOnMain([&](auto& input) { input.insertText(text); });
}

bool pressDeleteKey() {
    return withFocusedInputOnMain([](auto& input) { input.deleteBackward(); });
}

bool pressReturnKey() {
    return withFocusedInputOnMain([](auto& input) { input.pressReturn(); });
}

bool pressArrowKey(ArrowKey key) {
    return onMain<bool>([key] {
        Window* w = Window::keyWindow();
        if (!w) return false;
        // The frontmost control on screen that turns by the keys.
        std::vector<View*> controls = findViews(*w, [w](View& v) {
            if (!dynamic_cast<Control*>(&v)) return false;
            Rect f = v.convertRect(v.bounds(), nullptr);
            // The centre decides: in a window 320 wide, a control 100 wide starting at x 300 has
            // its centre at 350 and is left out.
            return w->bounds().contains(f.center());
        });
        for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
            // The filter above let through only Controls, which this cast relies on.
            auto* c = static_cast<Control*>(*it);
            if (!c->isEnabled()) continue;
            auto hold = c->shared_from_this();
            // A control that has no use for the key leaves it to the next one in the list.
            if (c->arrowKey(key)) return true;
        }
        return false;
    });
}

}  // namespace pf::act
