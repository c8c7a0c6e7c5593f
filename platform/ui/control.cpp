/*
 * Turns touches into state changes and events, and builds a button, a switch and a page indicator
 * on that. A touch method sets the highlight through a virtual setter, then runs the matching
 * actions from the target list. The button keeps its texts, colours and images in maps keyed by
 * state bits; a change of title, title colour, image or state goes through refresh, which copies
 * the current values into label and image view and asks for layout. The switch and the page
 * indicator paint straight from their own fields.
 */
#include "platform/ui/control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/media/canvas.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace pf {

// ---- Control ----

Control::Control() = default;

Control::Control(Rect frame) : View(frame) {}

int Control::addTarget(unsigned events, Action action) {
    // Ids count up and are not reused, so a stale id can't remove a later target.
    int id = nextId_++;
    targets_.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeTarget(int id) {
    // An unknown id matches nothing and leaves the list as it was.
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                  [id](const Target& t) { return t.id == id; }),
                   targets_.end());
}

void Control::removeAllTargets() {
    targets_.clear();
}

bool Control::hasActions(unsigned events) const {
    return std::any_of(targets_.begin(), targets_.end(),
                       [events](const Target& t) { return (t.events & events) != 0; });
}

void Control::sendActions(unsigned events) {
    // An action may remove targets or release the control's owner.
    auto self = shared_from_this();
    // The loop runs over a copy because an action may add or remove targets, which would
    // invalidate iterators into targets_. So a target removed by an earlier action still runs in
    // this round, and one added waits for the next event.
    auto targets = targets_;
    for (auto& t : targets) {
        if ((t.events & events) && t.action) t.action(*this);
    }
}

// The bits combine: a control both disabled (2) and selected (4) answers 6.
unsigned Control::state() const {
    unsigned s = kStateNormal;
    if (highlighted_) s |= kStateHighlighted;
    if (!enabled_) s |= kStateDisabled;
    if (selected_) s |= kStateSelected;
    return s;
}

void Control::touchDown() {
    if (!enabled_) return;
    // The highlight changes before the actions run, so they see the new state. Sending comes last
    // since an action may drop the final owner, and sendActions keeps the control alive only until
    // it returns.
    setHighlighted(true);
    sendActions(kTouchDown);
}

void Control::touchUp(bool inside) {
    if (!enabled_) return;
    setHighlighted(false);
    sendActions(inside ? kTouchUpInside : kTouchUpOutside);
}

void Control::touchDragExit() {
    if (!enabled_) return;
    setHighlighted(false);
    sendActions(kTouchDragExit);
}

void Control::touchDragEnter() {
    if (!enabled_) return;
    setHighlighted(true);
    sendActions(kTouchDragEnter);
}

// Unlike the other touch methods this doesn't check enabled_, so a control disabled in mid-touch
// still loses its highlight.
void Control::touchCancel() {
    setHighlighted(false);
    sendActions(kTouchCancel);
}

// ---- Button ----

Button::Button(ButtonType type) : type_(type) {}

Button::Button(Rect frame, ButtonType type) : Control(frame), type_(type) {}

// Tries the exact state, then its single bits in the order disabled, selected, highlighted, then
// normal. With entries for 0 and 4, state 5 (selected and highlighted) finds no 5 and takes the
// one for 4. An entry counts as found even when it holds an empty value.
template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    if (auto it = m.find(state); it != m.end()) return it->second;
    for (unsigned s : {kStateDisabled, kStateSelected, kStateHighlighted}) {
        if (state & s) {
            if (auto it = m.find(s); it != m.end()) return it->second;
        }
    }
    if (auto it = m.find(kStateNormal); it != m.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    // An empty title is stored, not erased, so for that state it hides the normal title instead of
    // falling back to it.
    titles_[state] = std::move(title);
    refresh();
}

std::optional<std::string> Button::title(unsigned state) const {
    // The result is a nested optional: the outer one is empty when no entry applies, the inner one
    // when the entry holds no title.
    auto t = lookup(titles_, state);
    return t ? *t : std::nullopt;
}

std::string Button::currentTitle() const {
    return title(state()).value_or("");
}

void Button::setTitleColor(std::optional<Color> c, unsigned state) {
    if (c) {
        titleColors_[state] = *c;
    } else {
        // Erasing, rather than storing an empty value as setTitle does, lets the state fall back
        // to other entries or the default colour.
        titleColors_.erase(state);
    }
    refresh();
}

Color Button::currentTitleColor() const {
    if (auto c = lookup(titleColors_, state())) return *c;
    if (type_ == ButtonType::System) {
        Color tint = inheritedTintColor().value_or(Color::rgb255(0, 122, 255));
        return isEnabled() ? tint : Color::gray();
    }
    return Color::white();
}

void Button::setImage(ImagePtr image, unsigned state) {
    // A null image is kept as an entry and so stops the fallback for that state.
    images_[state] = std::move(image);
    refresh();
}

ImagePtr Button::image(unsigned state) const {
    return lookup(images_, state).value_or(nullptr);
}

ImagePtr Button::currentImage() const {
    return image(state());
}

void Button::setBackgroundImage(ImagePtr image, unsigned state) {
    backgrounds_[state] = std::move(image);
}

ImagePtr Button::backgroundImage(unsigned state) const {
    return lookup(backgrounds_, state).value_or(nullptr);
}

ImagePtr Button::currentBackgroundImage() const {
    return backgroundImage(state());
}

Label& Button::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::system(15));
        titleLabel_->setTextAlignment(TextAlignment::Center);
        titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
        addSubview(titleLabel_);
        // titleLabel_ is already set here, so refresh fills the label and doesn't call back into
        // this method to make another.
        refresh();
    }
    return *titleLabel_;
}

ImageView& Button::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        // Index 0 puts the image behind the title label, whichever of the two was made first.
        insertSubview(imageView_, 0);
        refresh();
    }
    return *imageView_;
}

void Button::setContentEdgeInsets(EdgeInsets i) {
    contentInsets_ = i;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets i) {
    titleInsets_ = i;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets i) {
    imageInsets_ = i;
    setNeedsLayout();
}

// Title, colour and image depend on the state, so each state setter must refresh or the subviews
// would keep showing the old state's values.
void Button::setEnabled(bool on) {
    Control::setEnabled(on);
    refresh();
}

void Button::setSelected(bool on) {
    Control::setSelected(on);
    refresh();
}

void Button::setHighlighted(bool on) {
    Control::setHighlighted(on);
    refresh();
}

void Button::tintColorDidChange() {
    // Comparing first avoids a needless layout when the tint has no effect, as with a colour set
    // explicitly.
    if (titleLabel_ && titleLabel_->textColor() != currentTitleColor()) refresh();
}

void Button::refresh() {
    std::string t = currentTitle();
    // Making a subview runs a nested refresh that does the whole job, hence the returns. With
    // title and image set and neither view made, the first pass makes the label, the second the
    // image view, and the third fills both.
    if (!t.empty() && !titleLabel_) {
        titleLabel();  // makes it and refreshes again
        return;
    }
    ImagePtr img = currentImage();
    if (img && !imageView_) {
        imageView();
        return;
    }
    if (titleLabel_) {
        titleLabel_->setText(t);
        titleLabel_->setTextColor(currentTitleColor());
        titleLabel_->setHidden(t.empty());
    }
    if (imageView_) {
        imageView_->setImage(img);
        imageView_->setHidden(!img);
    }
    setNeedsLayout();
    // The button's fitting size may have changed, so the view around it has to lay out again too.
    if (superview()) superview()->setNeedsLayout();
}

// Image and title stand side by side: a 20 x 20 image and a 40 x 18 title give 60 x 20.
Size Button::contentSize() const {
    Size img = currentImage() ? currentImage()->size() : Size{0, 0};
    Size title{0, 0};
    if (titleLabel_ && !currentTitle().empty()) title = titleLabel_->sizeThatFits({0, 0});
    return {img.width + title.width, std::max(img.height, title.height)};
}

void Button::layoutSubviews() {
    Control::layoutSubviews();
    Rect content = insetRect(Rect({0, 0}, bounds().size), contentInsets_);
    Size img = currentImage() ? currentImage()->size() : Size{0, 0};
    Size title{0, 0};
    if (titleLabel_ && !currentTitle().empty()) title = titleLabel_->sizeThatFits({0, 0});
    // The image keeps its width and the title gives way. In 100 points without insets, a 20-point
    // image leaves a 100-point title 80, and the pair starts at 0. The inner max keeps the width
    // from going negative when the image alone is wider than the content.
    title.width = std::min(title.width, std::max(0.0, content.width() - img.width));
    double x = content.midX() - (img.width + title.width) / 2;
    if (imageView_) {
        // The image and title insets apply after both places are worked out, so adjusting one
        // doesn't move the other.
        imageView_->setFrame(insetRect(
            Rect(x, content.midY() - img.height / 2, img.width, img.height), imageInsets_));
    }
    if (titleLabel_) {
        titleLabel_->setFrame(insetRect(
            Rect(x + img.width, content.midY() - title.height / 2, title.width, title.height),
            titleInsets_));
    }
}

// Ignores the offered size; only the content insets are added, not those of title or image.
Size Button::sizeThatFits(Size) const {
    Size c = contentSize();
    return {c.width + contentInsets_.left + contentInsets_.right,
            c.height + contentInsets_.top + contentInsets_.bottom};
}

Size Button::intrinsicContentSize() const {
    Size s = sizeThatFits({0, 0});
    // The background's size counts only when content and content insets add up to nothing in both
    // directions.
    if (ImagePtr bg = currentBackgroundImage(); bg && s.width == 0 && s.height == 0) {
        return bg->size();
    }
    return s;
}

void Button::draw(Canvas& canvas) const {
    if (ImagePtr bg = currentBackgroundImage()) {
        canvas.drawImage(*bg, Rect({0, 0}, bounds().size));
    }
}

std::string Button::dumpText() const {
    std::string t = currentTitle();
    if (!t.empty()) return t;
    return describeImage(currentBackgroundImage());
}

// ---- Switch ----

Switch::Switch() : Control(Rect(0, 0, 51, 31)) {}

// Keeps only the frame's origin; the size is fixed.
Switch::Switch(Rect frame) : Control(Rect(frame.origin, {51, 31})) {}

void Switch::setOn(bool on, bool) {
    on_ = on;
}

void Switch::touchUp(bool inside) {
    if (!isEnabled()) return;
    if (inside) {
        // The value flips before the actions run, so they read the new one. Both events go in one
        // call, so an action attached to both runs once.
        on_ = !on_;
        setHighlighted(false);
        sendActions(kTouchUpInside | kValueChanged);
        return;
    }
    Control::touchUp(false);
}

void Switch::draw(Canvas& canvas) const {
    Rect b({0, 0}, bounds().size);
    Color track = on_ ? onTint_.value_or(Color::rgb255(76, 217, 100)) : Color::white(0.9);
    canvas.fillRect(b, track, b.height() / 2);
    // The knob keeps a margin of 2: at 51 x 31 it is 27 across and sits at x = 2 when off, 22 when
    // on.
    double d = b.height() - 4;
    double x = on_ ? b.width() - d - 2 : 2;
    canvas.fillEllipse(Rect(x, 2, d, d), Color::white());
}

// ---- PageControl ----

PageControl::PageControl() = default;

PageControl::PageControl(Rect frame) : Control(frame) {}

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // Fewer pages pull the current page back to the last one. The inner max keeps the upper bound
    // at 0 with no pages, as clamp needs a range that isn't reversed.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
}

// Set the number of pages first: while it is 0, any page given here becomes 0.
void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
}

Size PageControl::sizeForNumberOfPages(int n) const {
    // Dots are 7 wide with gaps of 9, so three pages take 21 + 18 = 39.
    return {n <= 0 ? 0.0 : n * 7.0 + (n - 1) * 9.0, 37};
}

void PageControl::draw(Canvas& canvas) const {
    if (pages_ <= 0 || (hidesForSingle_ && pages_ == 1)) return;
    double total = sizeForNumberOfPages(pages_).width;
    double x = (bounds().width() - total) / 2, y = bounds().height() / 2 - 3.5;
    for (int i = 0; i < pages_; ++i) {
        Color c = i == current_ ? currentTint_.value_or(Color::white())
                                : tint_.value_or(Color::white(1, 0.2));
        // The step of 16 is one dot plus one gap. Three pages in a width of 100 start at 30.5,
        // 46.5 and 62.5.
        canvas.fillEllipse(Rect(x + i * 16.0, y, 7, 7), c);
    }
}

std::string PageControl::dumpText() const {
    char buf[48];
    // Pages count from 0 inside and from 1 in the text.
    std::snprintf(buf, sizeof buf, "page %d of %d", current_ + 1, pages_);
    return buf;
}

}  // namespace pf
