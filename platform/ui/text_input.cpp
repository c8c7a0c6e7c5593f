/*
 * Carries text entry from a key press to the drawn caret, for a one-line field and a scrolling
 * multi-line view. Typed and deleted characters funnel into each class's replace, which clamps the
 * byte range, asks the delegate, edits the string and then announces the change. Gaining or losing
 * focus also asks the delegate and ends in keyboardFocusChanged, which compares the focused view
 * with one shared flag and posts keyboard notifications only when visibility flips. The multi-line
 * view keeps a cached layout that edits patch and that measuring, hit testing and drawing share.
 */
#include "platform/ui/text_input.h"

#include <algorithm>

#include "platform/foundation/notification_center.h"
#include "platform/media/canvas.h"
#include "platform/ui/detail/keyboard.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

// The visibility last announced. Only keyboardFocusChanged writes it, so moving the focus from one
// input to another posts nothing.
bool gKeyboardVisible = false;

// The keyboard also goes when a focused input leaves the screen or dies.
const bool kObserving = [] {
    // Runs during static initialization; the constant exists only to give this call a place to
    // happen.
    View::setFocusObserver(&detail::keyboardFocusChanged);
    return true;
}();

// Start of the character before `pos`.
size_t previousCharacter(const std::string& s, size_t pos) {
    // The position is unsigned, so subtracting one from zero would wrap to a huge index.
    if (pos == 0) return 0;
    // Steps back over UTF-8 continuation bytes to the character's first byte. In "aé", three bytes
    // long, position 3 starts at byte 2, a continuation byte, and ends at 1.
    size_t p = pos - 1;
    while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
    return p;
}

// A secure field's text as shown: a dot for each character.
std::string dotsFor(const std::string& s) {
    size_t n = 0;
    // Counts only bytes that start a character, so the three bytes of "aé" give two dots.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    std::string dots;
    // Each dot takes three bytes in UTF-8.
    dots.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) dots += "\xE2\x80\xA2";
    return dots;
}

}  // namespace

namespace detail {

void postKeyboardChange(bool visible, Rect frame) {
    // The end frame of a hiding keyboard lies below the screen.
    Rect s = Screen::bounds();
    // A hiding keyboard keeps its size but starts at the screen's bottom edge. The frame passed in
    // can't serve here, since Keyboard::frame() is already empty by then.
    Rect end = visible ? frame : Rect(0, s.height(), s.width(), Keyboard::kHeight);
    nlohmann::json info = {{"frameEnd", {end.x(), end.y(), end.width(), end.height()}},
                           {"animationDuration", 0.25}};
    auto& center = NotificationCenter::defaultCenter();
    // The "will" and "did" notifications go out in the same call with the same info; nothing here
    // waits for the animation's duration.
    center.post(visible ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, nullptr,
                info);
    center.post(visible ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, nullptr,
                info);
}

void postTextChange(View& input) {
    auto& center = NotificationCenter::defaultCenter();
    if (auto* f = dynamic_cast<TextField*>(&input)) {
        center.post(kTextFieldTextDidChangeNotification, f);
    } else if (auto* t = dynamic_cast<TextView*>(&input)) {
        center.post(kTextViewTextDidChangeNotification, t);
    }
}

Color caretColor(const View& input) {
    return input.tintColor().value_or(Color::rgb255(0, 122, 255));
}

void keyboardFocusChanged() {
    if (View::isMovingFocus()) return;  // the new view decides
    View* fr = View::currentFirstResponder();
    // Focus on any other kind of view counts as no keyboard, just like no focus at all.
    bool visible = fr && (dynamic_cast<TextField*>(fr) || dynamic_cast<TextView*>(fr));
    // Comes before the early return because the focus may have passed between two inputs, which
    // changes the keyboard's target but not its visibility.
    updateKeyboardView(visible ? fr : nullptr);
    if (visible == gKeyboardVisible) return;
    // Must be set before Keyboard::frame() is called below, which returns an empty rect while the
    // flag is false.
    gKeyboardVisible = visible;
    postKeyboardChange(visible, Keyboard::frame());
}

}  // namespace detail

bool Keyboard::isVisible() {
    return gKeyboardVisible;
}

Rect Keyboard::frame() {
    if (!gKeyboardVisible) return {};
    Rect s = Screen::bounds();
    // On a 320 by 568 screen this is (0, 352, 320, 216).
    return Rect(0, s.height() - kHeight, s.width(), kHeight);
}

// ---- TextField ----

TextField::TextField() = default;

TextField::TextField(Rect frame) : Control(frame) {}

void TextField::setText(std::string text) {
    text_ = std::move(text);
    detail::updateReturnKey(*this);
}

void TextField::setReturnKeyNeedsText(bool on) {
    returnKeyNeedsText_ = on;
    detail::updateReturnKey(*this);
}

// Only detaches the old view; the new one is attached by layoutSubviews, and only if its mode
// shows it.
void TextField::setLeftView(ViewPtr v) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode m) {
    leftViewMode_ = m;
    setNeedsLayout();
}

void TextField::setRightView(ViewPtr v) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(v);
    setNeedsLayout();
}

void TextField::setRightViewMode(TextFieldViewMode m) {
    rightViewMode_ = m;
    setNeedsLayout();
}

// The answer can change with the focus, which is why gaining or losing it requests a new layout.
bool TextField::showsSideView(TextFieldViewMode mode) const {
    switch (mode) {
        case TextFieldViewMode::Always:
            return true;
        case TextFieldViewMode::WhileEditing:
            return isEditing();
        case TextFieldViewMode::UnlessEditing:
            return !isEditing();
        default:
            return false;
    }
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!isEnabled()) return false;
    // Keeps the field alive if a delegate or action handler drops its last owner. The field must
    // therefore be owned by a shared_ptr.
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!View::becomeFirstResponder()) return false;
    setNeedsLayout();
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActions(kEditingDidBegin);
    // Looks up the current first responder afresh, so the keyboard stays right even if a callback
    // above moved the focus again.
    detail::keyboardFocusChanged();
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto self = shared_from_this();
    // A refusal leaves both the focus and the keyboard as they are.
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    View::resignFirstResponder();
    setNeedsLayout();
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActions(kEditingDidEnd);
    detail::keyboardFocusChanged();
    return true;
}

bool TextField::replace(TextRange range, const std::string& replacement) {
    if (!isEditing()) return false;
    // The location is clamped first so that the subtraction below can't wrap. With five bytes of
    // text, {3, 10} becomes {3, 2}, and the delegate is shown that clamped range.
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    if (auto d = delegate(); d && !d->textFieldShouldChangeCharacters(*this, range, replacement)) {
        return false;
    }
    text_.replace(range.location, range.length, replacement);
    detail::updateReturnKey(*this);
    sendActions(kEditingChanged);
    detail::postTextChange(*this);
    return true;
}

bool TextField::insertText(const std::string& text) {
    // The field has no selection, so typing goes to the end of the text.
    return replace({text_.size(), 0}, text);
}

bool TextField::deleteBackward() {
    // With nothing to delete, neither the delegate nor any listener hears of the key.
    if (text_.empty()) return isEditing();
    size_t p = previousCharacter(text_, text_.size());
    return replace({p, text_.size() - p}, "");
}

// Inserts nothing and leaves the focus alone; the delegate's answer only decides whether the exit
// action is sent. Without a delegate it is sent.
bool TextField::pressReturn() {
    if (!isEditing()) return false;
    auto self = shared_from_this();
    bool ok = true;
    if (auto d = delegate()) ok = d->textFieldShouldReturn(*this);
    if (ok) sendActions(kEditingDidEndOnExit);
    return ok;
}

bool TextField::pressClear() {
    if (!isEditing()) return false;
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
    text_.clear();
    sendActions(kEditingChanged);
    detail::postTextChange(*this);
    return true;
}

void TextField::touchUp(bool inside) {
    Control::touchUp(inside);
    if (inside) becomeFirstResponder();
}

void TextField::layoutSubviews() {
    Control::layoutSubviews();
    Rect b = bounds();
    auto place = [this, &b](const ViewPtr& v, TextFieldViewMode mode, bool left) {
        if (!v) return;
        if (!showsSideView(mode)) {
            // Removes the view only if it is still this field's child; it may have been placed
            // elsewhere since.
            if (v->superview() == this) v->removeFromSuperview();
            return;
        }
        if (v->superview() != this) addSubview(v);
        Rect f = v->frame();
        double x = left ? 0 : b.width() - f.width();
        // The side view keeps its own size and is centred vertically. In a 200 by 30 field, a 20
        // by 20 right view lands at (180, 5).
        v->setFrame(Rect(x, (b.height() - f.height()) / 2, f.width(), f.height()));
    };
    place(leftView_, leftViewMode_, true);
    place(rightView_, rightViewMode_, false);
}

Rect TextField::textRect() const {
    Rect b({0, 0}, bounds().size);
    double left = border_ == TextBorderStyle::None ? 0 : 7;
    double right = left;
    // A visible side view's width replaces the border padding rather than adding to it. A bordered
    // field 200 wide with a left view of 30 leaves 200 - 30 - 7 = 163 for text.
    if (leftView_ && showsSideView(leftViewMode_)) left = leftView_->frame().width();
    if (rightView_ && showsSideView(rightViewMode_)) right = rightView_->frame().width();
    return Rect(left, 0, std::max(0.0, b.width() - left - right), b.height());
}

void TextField::draw(Canvas& canvas) const {
    Rect b({0, 0}, bounds().size);
    if (border_ == TextBorderStyle::RoundedRect) {
        canvas.fillRect(b, Color::white(), 5);
        canvas.strokeRect(b, Color::white(0.8), 0.5, 5);
    } else if (border_ == TextBorderStyle::Line || border_ == TextBorderStyle::Bezel) {
        canvas.strokeRect(b, Color::darkGray(), 1);
    }
    Rect r = textRect();
    TextStyle style;
    style.font = font_;
    style.alignment = alignment_;
    style.numberOfLines = 1;
    style.lineBreak = LineBreakMode::Clip;
    std::string shown = text_;
    if (shown.empty()) {
        shown = placeholder_;
        style.color = Color::white(0.7);
    } else {
        style.color = textColor_;
        if (secure_) shown = dotsFor(text_);
    }
    double h = fontMetrics(font_).lineHeight();
    Rect line(r.x(), (r.height() - h) / 2, r.width(), h);
    if (!isEditing()) {
        canvas.drawText(shown, line, style);
        return;
    }
    // While editing, the caret follows the text's end; a text too long for
    // the field shows its end, where the typing goes. Only the end that can
    // show is laid out.
    std::string_view end =
        text_.empty() ? std::string_view() : lineTail(shown, font_, line.width());
    double w = end.empty() ? 0 : measureText(end, font_, {1e7, h}).width;
    double caretX = line.x() + w;
    // Either the tail is wider than the line, or lineTail already dropped the beginning; both mean
    // the text doesn't fit.
    if (w > line.width() || end.size() < shown.size()) {
        canvas.save();
        canvas.clipToRect(line);
        style.alignment = TextAlignment::Left;
        // Places the tail by its right edge. With a line from 7 to 107 and a tail 130 wide, the
        // rect runs from -25 to 106, where the caret begins.
        canvas.drawText(end, Rect(line.maxX() - w - 2, line.y(), w + 1, h), style);
        canvas.restore();
        caretX = line.maxX() - 1;
    } else {
        if (alignment_ == TextAlignment::Center) caretX = line.x() + (line.width() + w) / 2;
        if (alignment_ == TextAlignment::Right) caretX = line.maxX() - 1;
        canvas.drawText(shown, line, style);
    }
    // Drawn outside the clip, since at the right edge the two-point caret reaches one point past
    // the line.
    canvas.fillRect(Rect(caretX, line.y() + 1, 2, h - 2), detail::caretColor(*this));
}

// A secure field yields dots here too, so its real text stays out of the dump. The brackets tell a
// placeholder from typed text.
std::string TextField::dumpText() const {
    if (text_.empty()) return placeholder_.empty() ? "" : "[placeholder: " + placeholder_ + "]";
    return secure_ ? dotsFor(text_) : text_;
}

// ---- TextView ----

TextView::TextView() = default;

TextView::TextView(Rect frame) : ScrollView(frame) {
    updateContentSize();
}

void TextView::setText(std::string text) {
    text_ = std::move(text);
    // Must precede updateContentSize, which may measure through the cached layout and would
    // otherwise use the old text.
    layoutStale_ = true;
    selection_ = {text_.size(), 0};
    updateContentSize();
    detail::updateReturnKey(*this);
}

void TextView::setReturnKeyNeedsText(bool on) {
    returnKeyNeedsText_ = on;
    detail::updateReturnKey(*this);
}

// Needs no stale mark, because layout() compares the font with the one it last used.
void TextView::setFont(Font f) {
    font_ = f;
    updateContentSize();
}

void TextView::setTextContainerInset(EdgeInsets i) {
    inset_ = i;
    updateContentSize();
}

void TextView::setSelectedRange(TextRange r) {
    r.location = std::min(r.location, text_.size());
    r.length = std::min(r.length, text_.size() - r.location);
    selection_ = r;
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
    delegate_ = d;
    // Scroll events go to the same delegate. ScrollViewDelegate is a virtual base, so converting
    // the pointer needs a live object; an expired delegate is passed on as null.
    std::shared_ptr<TextViewDelegate> strong = d.lock();
    ScrollView::setDelegate(std::shared_ptr<ScrollViewDelegate>(strong));
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!editable_) return false;
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!View::becomeFirstResponder()) return false;
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
    detail::keyboardFocusChanged();
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
    View::resignFirstResponder();
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    detail::keyboardFocusChanged();
    return true;
}

bool TextView::replace(TextRange range, const std::string& replacement) {
    if (!isFirstResponder()) return false;
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldChangeText(*this, range, replacement)) {
        return false;
    }
    text_.replace(range.location, range.length, replacement);
    // Patches the cached layout with the edit instead of laying out everything again. A stale
    // layout doesn't match the old text, so it is left for layout() to rebuild.
    if (!layoutStale_) layout_.replace(text_, range.location, range.length, replacement.size());
    // The caret lands just after the new text: replacing {2, 3} with "ab" gives {4, 0}.
    selection_ = {range.location + replacement.size(), 0};
    updateContentSize();
    detail::updateReturnKey(*this);
    // The caret moved with the keys.
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
    if (auto d = delegate()) d->textViewDidChange(*this);
    detail::postTextChange(*this);
    return true;
}

bool TextView::insertText(const std::string& text) {
    return replace(selection_, text);
}

bool TextView::deleteBackward() {
    if (selection_.length > 0) return replace(selection_, "");
    // At the start of the text there is nothing to delete, so the answer is only whether the view
    // has the focus.
    if (selection_.location == 0) return isFirstResponder();
    size_t p = previousCharacter(text_, selection_.location);
    return replace({p, selection_.location - p}, "");
}

// With no side insets, a view 320 wide leaves 310 for text; very narrow views give zero, not a
// negative width.
double TextView::textWidth(double boundsWidth) const {
    // Five points of line padding on either side, as the phone lays out.
    return std::max(0.0, boundsWidth - inset_.left - inset_.right - 10);
}

// Rebuilds only when needed. Font, alignment and width are checked here, but a change to the text
// must either patch the layout or set layoutStale_, or the old lines would be returned.
const TextLayout& TextView::layout() const {
    double width = textWidth(bounds().width());
    if (layoutStale_ || !layout_.laysOutAs(font_, alignment_, width)) {
        layout_.reset(text_, font_, alignment_, width);
        layoutStale_ = false;
    }
    return layout_;
}

Rect TextView::caretRectForPosition(size_t index) const {
    // Shifts from layout to content coordinates; characterIndexAtPoint takes off the same offsets,
    // so the two must change together.
    return layout().caretRect(index).offsetBy(inset_.left + 5, inset_.top);
}

std::optional<size_t> TextView::characterIndexAtPoint(Point point) const {
    return layout().characterIndexAtPoint({point.x - inset_.left - 5, point.y - inset_.top});
}

Size TextView::sizeThatFits(Size size) const {
    double w = size.width > 0 ? size.width : bounds().width();
    double height = 0;
    // At the current text width the cached layout can answer; another width is measured separately
    // and leaves the cache alone.
    if (textWidth(w) == textWidth(bounds().width())) {
        const TextLayout& l = layout();
        // Adds the font's leading for each line, as the measuring branch does through its flag.
        height = l.height() + static_cast<double>(l.lineCount()) * fontMetrics(font_).leading;
    } else {
        // A space stands in for empty text so that the height is still that of one line.
        height = measureText(text_.empty() ? std::string_view(" ") : std::string_view(text_), font_,
                             {textWidth(w), 1e7}, kMeasureLineFragmentOrigin | kMeasureFontLeading)
                     .height;
    }
    return {w, ceilPoint(height + inset_.top + inset_.bottom)};
}

void TextView::updateContentSize() {
    Size fit = sizeThatFits({bounds().width(), 0});
    setContentSize({bounds().width(), fit.height});
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // A new width wraps the text differently, so the content height is worked out again on each
    // layout pass.
    updateContentSize();
}

void TextView::draw(Canvas& canvas) const {
    double width = textWidth(bounds().width());
    if (width > 0 && !text_.empty()) {
        // Glyphs may overhang their lines a little; clip only above.
        canvas.save();
        // Leaves a full text width spare on each side: with a text width of 310 and no left inset,
        // the clip runs from -305 to 625.
        canvas.clipToRect(Rect(inset_.left + 5 - width, inset_.top, width * 3, 1e6));
        layout().draw(canvas, {inset_.left + 5, inset_.top}, textColor_);
        canvas.restore();
    }
    // Outside the check for text, so an empty focused view still shows its caret; a selected range
    // hides it.
    if (isFirstResponder() && selection_.length == 0) {
        Rect c = caretRect();
        canvas.fillRect(Rect(c.x(), c.y(), 2, c.height()), detail::caretColor(*this));
    }
}

}  // namespace pf
