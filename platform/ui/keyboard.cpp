/*
 * Shows an on-screen keyboard in the focused input's window and turns key taps into edits of that
 * input. A tap reaches KeyboardKey::touchUp, which hands the key to KeyboardView::press; that
 * either edits the focused input or changes shift or page and rebuilds the keys. Focus changes
 * arrive through updateKeyboardView, which creates, moves or hides the view, and text changes
 * through updateReturnKey. Rebuilding replaces every key object, so neither key pointers nor state
 * set on a single key outlast it.
 */
#include "platform/ui/keyboard.h"

#include <cctype>

#include "platform/media/canvas.h"
#include "platform/ui/detail/keyboard.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

const Color kBackground = Color::rgb255(210, 213, 219);
const Color kCharacterKey = Color::white();
const Color kFunctionKey = Color::rgb255(172, 179, 188);
const Color kKeyShadow = Color::rgb255(137, 139, 143);
const Color kReturnBlue = Color::rgb255(0, 122, 255);
const Color kDisabledInk = Color::rgb255(137, 139, 143);

// Key metrics of a phone 375 points wide: ten keys across a row with 6
// points between them and 3 at either edge; rows 54 points apart.
constexpr double kEdge = 3;
constexpr double kGap = 6;
constexpr double kKeyHeight = 42;
constexpr double kRowPitch = 54;
constexpr double kTop = 6;
constexpr double kFunctionWidth = 42;
constexpr double kBottomFunctionWidth = 87;

// Weak, because the window's tree owns the keyboard: when the tree lets go of it, this becomes
// empty and the next focus makes a new one.
std::weak_ptr<KeyboardView> gShown;

// The key is off just when the input demands text and has none. Anything other than a field or
// text view, null included, leaves it on.
bool returnKeyEnabledFor(const View* input) {
    if (auto* field = dynamic_cast<const TextField*>(input))
        return !field->returnKeyNeedsText() || !field->text().empty();
    if (auto* view = dynamic_cast<const TextView*>(input))
        return !view->returnKeyNeedsText() || !view->text().empty();
    return true;
}

// Joins consecutive points and does not close the shape; a closed outline repeats its first point
// at the end.
void strokePath(Canvas& canvas, std::initializer_list<Point> points, Color c, double width) {
    const Point* prev = nullptr;
    for (const Point& p : points) {
        if (prev) canvas.strokeLine(*prev, p, c, width);
        prev = &p;
    }
}

}  // namespace

// ---- KeyboardKey ----

KeyboardKey::KeyboardKey(Role role, std::string label) : role_(role), label_(std::move(label)) {}

void KeyboardKey::touchUp(bool inside) {
    // press may rebuild the keyboard, which drops this key from the key list and the tree. The two
    // holds keep key and keyboard alive until the call returns.
    auto self = shared_from_this();
    Control::touchUp(inside);
    if (!inside) return;
    // Looked up after the control's own handling, so a key that has lost its keyboard by then
    // types nothing.
    if (auto* keyboard = dynamic_cast<KeyboardView*>(superview())) {
        auto hold = keyboard->shared_from_this();
        keyboard->press(*this);
    }
}

void KeyboardKey::draw(Canvas& canvas) const {
    Rect b({0, 0}, bounds().size);
    auto* keyboard = dynamic_cast<const KeyboardView*>(superview());
    const bool disabled = !isEnabled();
    // Return turns blue for a type other than Default, and just while it is enabled.
    bool blueReturn = role_ == Role::Return && keyboard &&
                      keyboard->returnKeyType() != ReturnKeyType::Default && !disabled;
    bool shiftOn = role_ == Role::Shift && keyboard && keyboard->isShifted();
    // An active shift key takes the light face of a character key, which shows that the next
    // letter will be a capital.
    bool plain = role_ == Role::Character || role_ == Role::Space || shiftOn;
    Color face = blueReturn ? kReturnBlue : plain ? kCharacterKey : kFunctionKey;
    if (isHighlighted()) face = plain ? kFunctionKey : kCharacterKey;
    // The shadow is the same shape one point lower, painted first so that just its bottom edge
    // shows under the face.
    canvas.fillRect(b.offsetBy(0, 1), kKeyShadow, 5);
    canvas.fillRect(b, face, 5);

    const Color ink = disabled ? kDisabledInk : blueReturn ? Color::white() : Color::black();
    Point c = b.center();
    if (role_ == Role::Shift) {
        // An upward arrow: a head and a stem.
        strokePath(canvas,
                   {{c.x - 4, c.y + 8},
                    {c.x + 4, c.y + 8},
                    {c.x + 4, c.y},
                    {c.x + 9, c.y},
                    {c.x, c.y - 9},
                    {c.x - 9, c.y},
                    {c.x - 4, c.y},
                    {c.x - 4, c.y + 8}},
                   ink, 1.5);
        return;
    }
    if (role_ == Role::Delete) {
        // A tag pointing left with a cross in it.
        strokePath(canvas,
                   {{c.x - 11, c.y},
                    {c.x - 5, c.y - 7},
                    {c.x + 11, c.y - 7},
                    {c.x + 11, c.y + 7},
                    {c.x - 5, c.y + 7},
                    {c.x - 11, c.y}},
                   ink, 1.5);
        canvas.strokeLine({c.x - 1, c.y - 3}, {c.x + 5, c.y + 3}, ink, 1.5);
        canvas.strokeLine({c.x + 5, c.y - 3}, {c.x - 1, c.y + 3}, ink, 1.5);
        return;
    }
    TextStyle style;
    style.font = role_ == Role::Character ? Font::system(22) : Font::system(16);
    style.color = ink;
    style.alignment = TextAlignment::Center;
    style.numberOfLines = 1;
    double h = fontMetrics(style.font).lineHeight();
    // Letters sit a little high on their keys, as a phone draws them.
    double lift = role_ == Role::Character ? 2 : 0;
    canvas.drawText(label_, Rect(0, (b.height() - h) / 2 - lift, b.width(), h), style);
}

// ---- KeyboardView ----

KeyboardView::KeyboardView() {
    rebuild();
}

// A hidden keyboard still exists in its window but counts as not shown.
KeyboardView* KeyboardView::shown() {
    auto kb = gShown.lock();
    return kb && !kb->isHidden() ? kb.get() : nullptr;
}

std::string KeyboardView::returnKeyTitle(ReturnKeyType type) {
    switch (type) {
        case ReturnKeyType::Go:
            return "前往";
        case ReturnKeyType::Done:
            return "完成";
        case ReturnKeyType::Next:
            return "下一项";
        case ReturnKeyType::Search:
            return "搜索";
        case ReturnKeyType::Send:
            return "发送";
        case ReturnKeyType::Default:
            break;
    }
    return "换行";
}

void KeyboardView::setReturnKeyType(ReturnKeyType type) {
    // Leaving early spares the keys from being replaced when the focus moves between inputs with
    // the same return key.
    if (type == returnKey_) return;
    returnKey_ = type;
    rebuild();
}

void KeyboardView::setReturnKeyEnabled(bool on) {
    // Remembered as well as applied, because rebuild makes a new return key and needs the value.
    returnEnabled_ = on;
    for (auto& k : keys_) {
        if (k->role() == KeyboardKey::Role::Return) k->setEnabled(on);
    }
}

// Labels match exactly and follow the current state: with shift on, "A" is found and "a" is not.
// The pointer does not own the key, and the next rebuild replaces that key.
KeyboardKey* KeyboardView::key(const std::string& label) const {
    for (const auto& k : keys_) {
        if (k->label() == label) return k.get();
    }
    return nullptr;
}

void KeyboardView::rebuild() {
    for (auto& k : keys_) k->removeFromSuperview();
    keys_.clear();
    using Role = KeyboardKey::Role;
    auto add = [this](Role role, std::string label, Rect frame) {
        auto k = std::make_shared<KeyboardKey>(role, std::move(label));
        k->setFrame(frame);
        keys_.push_back(k);
        addSubview(k);
    };
    // A row of character keys of one width, centred.
    auto row = [&](int index, const std::vector<std::string>& labels, double width) {
        // Ten keys of 31.5 take 10 * 37.5 - 6 = 369 points and start at x = 3; nine take 331.5 and
        // start at 21.75.
        double total = static_cast<double>(labels.size()) * (width + kGap) - kGap;
        double x = (375 - total) / 2;
        double y = kTop + kRowPitch * index;
        for (const auto& l : labels) {
            std::string shown = l;
            // Limited to labels of one byte. The cast to unsigned char is needed because toupper
            // is undefined for negative values other than EOF.
            if (shifted_ && shown.size() == 1) {
                shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
            }
            add(Role::Character, shown, Rect(x, y, width, kKeyHeight));
            x += width + kGap;
        }
    };
    // (375 - 6 - 54) / 10 = 31.5 points.
    const double letter = (375 - 2 * kEdge - 9 * kGap) / 10;
    if (!digits_) {
        row(0, {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"}, letter);
        row(1, {"a", "s", "d", "f", "g", "h", "j", "k", "l"}, letter);
        row(2, {"z", "x", "c", "v", "b", "n", "m"}, letter);
        add(Role::Shift, "shift", Rect(kEdge, kTop + 2 * kRowPitch, kFunctionWidth, kKeyHeight));
    } else {
        row(0, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}, letter);
        row(1, {"-", "/", ":", ";", "(", ")", "$", "&", "@", "\""}, letter);
        // Five wider keys take 5 * 52 - 6 = 254 points, from 60.5 to 314.5, which stays clear of
        // the delete key at 330.
        row(2, {".", ",", "?", "!", "'"}, 46);
    }
    add(Role::Delete, "delete",
        Rect(375 - kEdge - kFunctionWidth, kTop + 2 * kRowPitch, kFunctionWidth, kKeyHeight));
    const double bottom = kTop + 3 * kRowPitch;
    add(Role::Page, digits_ ? "ABC" : "123", Rect(kEdge, bottom, kBottomFunctionWidth, kKeyHeight));
    // Space starts at 96 and is 183 wide, so it ends at 279, one gap before the return key at 285.
    const double spaceX = kEdge + kBottomFunctionWidth + kGap;
    add(Role::Space, "空格", Rect(spaceX, bottom, 375 - 2 * spaceX, kKeyHeight));
    add(Role::Return, returnKeyTitle(returnKey_),
        Rect(375 - kEdge - kBottomFunctionWidth, bottom, kBottomFunctionWidth, kKeyHeight));
    // Relies on the return key being the last one added; a key added after it would get this state
    // instead.
    keys_.back()->setEnabled(returnEnabled_);
    // The layout above is for a 375-point screen; a wider or narrower one
    // stretches it.
    double sx = bounds().width() > 0 ? bounds().width() / 375 : 1;
    if (sx != 1) {
        for (auto& k : keys_) {
            Rect f = k->frame();
            k->setFrame(Rect(f.x() * sx, f.y(), f.width() * sx, f.height()));
        }
    }
}

void KeyboardView::press(KeyboardKey& key) {
    using Role = KeyboardKey::Role;
    switch (key.role()) {
        case Role::Character: {
            // Copied before the rebuild: the label already carries the capital, and the rebuild
            // replaces this key. Shift lasts for one character.
            std::string text = key.label();
            if (shifted_) {
                shifted_ = false;
                rebuild();
            }
            withFocusedInput([&text](auto& input) { input.insertText(text); });
            break;
        }
        case Role::Space:
            withFocusedInput([](auto& input) { input.insertText(" "); });
            break;
        case Role::Delete:
            withFocusedInput([](auto& input) { input.deleteBackward(); });
            break;
        case Role::Return:
            // Checked here too, so a direct call to press obeys the disabled state as well.
            if (returnEnabled_) withFocusedInput([](auto& input) { input.pressReturn(); });
            break;
        case Role::Shift:
            shifted_ = !shifted_;
            rebuild();
            break;
        case Role::Page:
            digits_ = !digits_;
            // Shift does not carry over from one page to the other.
            shifted_ = false;
            rebuild();
            break;
    }
}

void KeyboardView::draw(Canvas& canvas) const {
    canvas.fillRect(Rect({0, 0}, bounds().size), kBackground);
}

namespace detail {

void updateKeyboardView(View* focused) {
    std::shared_ptr<KeyboardView> kb = gShown.lock();
    // An input outside a window is treated like no focus at all.
    Window* window = focused ? focused->window() : nullptr;
    if (!window) {
        // Hidden, not removed: the focus also goes while a window takes its
        // tree apart, and the tree must not change under it then.
        if (kb) kb->setHidden(true);
        return;
    }
    // A keyboard in another window is replaced rather than moved, so the new one starts on the
    // letters page with shift off.
    bool fresh = !kb || kb->superview() != window;
    if (fresh) {
        if (kb) kb->removeFromSuperview();
        kb = std::make_shared<KeyboardView>();
        gShown = kb;
    }
    kb->setHidden(false);
    Rect b = window->bounds();
    Rect frame(0, b.height() - Keyboard::kHeight, b.width(), Keyboard::kHeight);
    if (kb->frame() != frame) kb->setFrame(frame);
    // An input that is neither a field nor a text view keeps the default return key.
    ReturnKeyType type = ReturnKeyType::Default;
    if (auto* field = dynamic_cast<TextField*>(focused)) type = field->returnKeyType();
    if (auto* view = dynamic_cast<TextView*>(focused)) type = view->returnKeyType();
    kb->setReturnKeyType(type);
    kb->setReturnKeyEnabled(returnKeyEnabledFor(focused));
    if (fresh) {
        window->addSubview(kb);
    } else if (window->subviews().back() != kb) {
        window->bringSubviewToFront(kb.get());
    }
}

void updateReturnKey(View& input) {
    std::shared_ptr<KeyboardView> kb = gShown.lock();
    // Text may also change in an input without the focus; that must not alter the key, which
    // reflects the focused one.
    if (kb && input.isFirstResponder()) kb->setReturnKeyEnabled(returnKeyEnabledFor(&input));
}

}  // namespace detail

}  // namespace pf
