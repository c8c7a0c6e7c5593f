/*
 * Builds and runs the input bar of a chat: a text view that grows with its text, a hold-to-talk
 * button in the same place, the buttons around them and, for type 1, a menu bar that takes turns
 * with all of these. setInputBarType tears the contents down and builds them anew. Edits travel
 * from the text view through TextWatcher to changeInputViewFrame, which picks a height, and
 * setInputTextViewHeight applies it to text view, container and bar together. Touches, keyboard
 * moves and size changes are reported to a weakly held delegate.
 */
#include "messaging/kit/input/qv_chat_session_input_bar_control.h"

#include <array>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/foundation/text.h"
#include "platform/media/text.h"
#include "platform/ui/animation.h"
#include "platform/ui/visual_format.h"

namespace {

// The controls' order per style; the text view lies over the flexible
// record button, and a control of width 0 is there but not seen.
constexpr std::array<const char*, 9> kStyles{
    "H:|-10-[_switchButton(30)]-10-[_recordButton]-10-[_emojiButton(30)]-10-[_additionalButton(30)]"
    "-10-|",
    "H:|-10-[_additionalButton(30)]-10-[_recordButton]-10-[_emojiButton(30)]-10-[_switchButton(30)]"
    "-10-|",
    "H:|-10-[_recordButton]-10-[_emojiButton(30)]-10-[_switchButton(30)]-10-[_additionalButton(30)]"
    "-10-|",
    "H:|-10-[_recordButton]-10-[_emojiButton(30)]-10-[_additionalButton(30)]-10-[_switchButton(30)]"
    "-10-|",
    "H:|-10-[_switchButton(30)]-10-[_recordButton]-10-[_emojiButton(30)]-10-[_additionalButton(0)]-"
    "0-|",
    "H:|-10-[_recordButton]-10-[_emojiButton(30)]-10-[_switchButton(30)]-10-[_additionalButton(0)]-"
    "0-|",
    "H:|-10-[_additionalButton(30)]-10-[_recordButton]-10-[_emojiButton(30)]-10-[_switchButton(0)]-"
    "0-|",
    "H:|-10-[_recordButton]-10-[_emojiButton(30)]-10-[_additionalButton(30)]-10-[_switchButton(0)]-"
    "0-|",
    "H:|-0-[_switchButton(0)]-10-[_recordButton]-10-[_emojiButton(30)]-10-[_additionalButton(0)]-0-"
    "|",
};

// Each control hangs from the top edge with a fixed height, so it keeps its distance from that
// edge when the bar grows. At rest the controls sit in the middle of the 50 of kBarHeight: 10 + 30
// + 10 and 7 + 36 + 7.
constexpr std::array<const char*, 4> kVertical{
    "V:|-10-[_switchButton(30)]",
    "V:|-7-[_recordButton(36)]",
    "V:|-10-[_emojiButton(30)]",
    "V:|-10-[_additionalButton(30)]",
};

constexpr double kBarHeight = 50;
// Used both to draw the text and to measure it in changeInputViewFrame; if the two differed, the
// computed heights would not fit the text.
constexpr double kFontSize = 16;

}  // namespace

// Stands in for the bar wherever a weak reference to it is wanted, so that the
// constructor, where the bar has no owner yet, can hand one out.
class QVChatSessionInputBarControl::TextWatcher
    : public pf::TextViewDelegate,
      public QVPublicServicePopupMenuItemSelectedDelegate {
  public:
    explicit TextWatcher(QVChatSessionInputBarControl* bar) : bar_(bar) {}
    bool textViewShouldChangeText(pf::TextView&, pf::TextRange range,
                                  const std::string& replacement) override {
        return bar_ ? bar_->shouldChangeText(range, replacement) : true;
    }
    void textViewDidChange(pf::TextView&) override {
        if (bar_) bar_->textDidChange();
    }
    void onPublicServiceMenuItemSelected(const QVPublicServiceMenuItemPtr& item) override {
        if (bar_) bar_->onPublicServiceMenuItemSelected(item);
    }
    // Not owned. The bar's destructor sets it to null, after which edits are let through and the
    // other reports are dropped.
    QVChatSessionInputBarControl* bar_;
};

QVChatSessionInputBarControl::QVChatSessionInputBarControl(pf::Rect frame,
                                                           std::weak_ptr<pf::View> contextView,
                                                           int type, int style)
    : pf::View(frame), contextView_(std::move(contextView)) {
    // Made before setInputBarType, which installs it as the delegate of the text view and of the
    // menu bar.
    watcher_ = std::make_shared<TextWatcher>(this);
    setInputBarType(type, style);
    currentPositionY = static_cast<float>(frame.y());
    // The top edge of the bar with a single line of text; setInputTextViewHeight measures growth
    // from here.
    originalPositionY = static_cast<float>(frame.y());
    inputTextview_height = kLineHeight;
    layer().borderWidth = 0.5;
    layer().borderColor = pf::Color::white(191 / 255.0);
    setBackgroundColor(pf::Color::white(248 / 255.0));
}

QVChatSessionInputBarControl::~QVChatSessionInputBarControl() {
    // The keyboard observers hold a plain pointer to the bar and must not outlive it.
    stopObservingKeyboard();
    // The text view may outlive the bar in someone's hands.
    watcher_->bar_ = nullptr;
    // The popup is a child of the client view, not of the bar, so it would stay on screen if it
    // were not taken out here.
    if (menuContainerView_) menuContainerView_->publicServicePopupMenu()->removeFromSuperview();
}

pf::Size QVChatSessionInputBarControl::TextViewAutoCalculateRectWith(
    const std::optional<std::string>& text, double fontSize, pf::Size maxSize) {
    if (!text) return {};
    return pf::measureText(*text, pf::Font::system(fontSize), maxSize,
                           pf::kMeasureStandard | pf::kMeasureRoundUp);
}

void QVChatSessionInputBarControl::resetInputBar() {
    // The constraints go while the views they tie together still exist; the views then leave their
    // parents, and only after that are the references dropped.
    if (!constraints_.empty()) {
        pf::removeConstraints(constraints_);
        constraints_.clear();
    }
    // Taken out on its own because its parent is the client view, which the loop below does not
    // reach through the menu bar.
    if (menuContainerView_) menuContainerView_->publicServicePopupMenu()->removeFromSuperview();
    for (pf::ViewPtr v :
         {pf::ViewPtr(pubSwitchButton_), pf::ViewPtr(switchButton_), pf::ViewPtr(recordButton_),
          pf::ViewPtr(inputTextView_), pf::ViewPtr(emojiButton_), pf::ViewPtr(additionalButton_),
          pf::ViewPtr(inputContainerView_), pf::ViewPtr(menuContainerView_)})
        if (v) v->removeFromSuperview();
    pubSwitchButton_.reset();
    switchButton_.reset();
    recordButton_.reset();
    inputTextView_.reset();
    emojiButton_.reset();
    additionalButton_.reset();
    inputContainerView_.reset();
    menuContainerView_.reset();
}

void QVChatSessionInputBarControl::setInputBarType(int type, int style) {
    // Starting from an empty bar lets this be called again to change the type or the style.
    resetInputBar();
    // The menu and the input share the area to the right of the switch button and take turns in
    // it; the menu is shown first.
    if (type == 1) {
        pf::Rect b = bounds();
        pf::Rect area(kMenuSwitchWidth, 0, b.width() - kMenuSwitchWidth, b.height());
        inputContainerView_ = std::make_shared<pf::View>(area);
        inputContainerView_->setHidden(true);
        addSubview(inputContainerView_);
        menuContainerView_ = std::make_shared<QVPublicServiceMenuBar>(area);
        menuContainerView_->setHidden(true);
        addSubview(menuContainerView_);
        menuContainerView_->delegate = watcher_;
        // The client view may be set later; setClientView then does the same wiring.
        if (auto client = clientView_.lock()) {
            menuContainerView_->setClientView(client.get());
            // Beneath the bar, from where it rises.
            if (superview() == client.get())
                client->insertSubviewBelow(menuContainerView_->publicServicePopupMenu(), this);
        }
        pubSwitchButton_ =
            std::make_shared<pf::Button>(pf::Rect(0, 0, kMenuSwitchWidth, kBarHeight));
        pubSwitchButton_->setImage(QVKitUtility::imageNamed("pub_menu"));
        pubSwitchButton_->addTarget(pf::kTouchUpInside,
                                    [this](pf::Control&) { pubSwitchValueChanged(); });
        menuContainerView_->setHidden(false);
        addSubview(pubSwitchButton_);
    } else if (type == 0) {
        inputContainerView_ = std::make_shared<pf::View>(pf::Rect({0, 0}, bounds().size));
        addSubview(inputContainerView_);
    } else {
        // Any other type leaves the bar without controls. The methods that use the text view
        // directly rely on a bar of type 0 or 1.
        return;
    }
    configInputContainerView();
    // Styles 0 to 8 index kStyles; anything else, such as -1 or 9, falls back to style 0.
    layoutInputContainer(style >= 0 && style < static_cast<int>(kStyles.size()) ? style : 0);
    // The old observers go first, since observeKeyboard overwrites their tokens and they could not
    // be removed afterwards.
    stopObservingKeyboard();
    observeKeyboard();
}

void QVChatSessionInputBarControl::observeKeyboard() {
    auto& center = pf::NotificationCenter::defaultCenter();
    keyboardShow_ = center.addObserver(
        pf::kKeyboardWillShowNotification, nullptr, [this](const pf::Notification& n) {
            auto d = delegate_.lock();
            if (!d) return;
            // Expected as an array of x, y, width and height. If it is absent or has another
            // length, the delegate gets a default rectangle.
            const auto& end = n.userInfo.is_object()
                                  ? n.userInfo.value("frameEnd", nlohmann::json())
                                  : nlohmann::json();
            pf::Rect frame;
            if (end.is_array() && end.size() == 4)
                frame = pf::Rect(end[0].get<double>(), end[1].get<double>(), end[2].get<double>(),
                                 end[3].get<double>());
            // Within the keyboard's own animation: the screen's moves follow it.
            const auto& duration = n.userInfo.is_object()
                                       ? n.userInfo.value("animationDuration", nlohmann::json())
                                       : nlohmann::json();
            double seconds = duration.is_number() ? duration.get<double>() : 0;
            pf::animate(seconds, [&] { d->keyboardWillShowWithFrame(frame); });
        });
    keyboardHide_ = center.addObserver(pf::kKeyboardWillHideNotification, nullptr,
                                       [this](const pf::Notification&) {
                                           if (auto d = delegate_.lock()) d->keyboardWillHide();
                                       });
}

void QVChatSessionInputBarControl::stopObservingKeyboard() {
    auto& center = pf::NotificationCenter::defaultCenter();
    if (keyboardShow_) center.removeObserver(keyboardShow_);
    if (keyboardHide_) center.removeObserver(keyboardHide_);
    // Cleared tokens make a second call, as from the destructor after a rebuild, skip what is
    // already removed.
    keyboardShow_ = {};
    keyboardHide_ = {};
}

void QVChatSessionInputBarControl::setClientView(const pf::ViewPtr& view) {
    clientView_ = view;
    if (!menuContainerView_) return;
    menuContainerView_->setClientView(view.get());
    // The popup can be placed beneath the bar only among the bar's siblings, so it is inserted
    // only when this view is already the bar's direct parent. A null view reaches the menu bar but
    // inserts nothing.
    if (view && superview() == view.get())
        view->insertSubviewBelow(menuContainerView_->publicServicePopupMenu(), this);
}

void QVChatSessionInputBarControl::setPublicServiceMenu(std::shared_ptr<QVPublicServiceMenu> menu) {
    // A bar of type 0 has no menu bar, so the menu is dropped here and the two getters below
    // answer null.
    if (menuContainerView_) menuContainerView_->setPublicServiceMenu(std::move(menu));
}

std::shared_ptr<QVPublicServiceMenu> QVChatSessionInputBarControl::publicServiceMenu() const {
    return menuContainerView_ ? menuContainerView_->publicServiceMenu : nullptr;
}

std::shared_ptr<QVPublicServicePopupMenuView> QVChatSessionInputBarControl::publicServicePopupMenu()
    const {
    return menuContainerView_ ? menuContainerView_->publicServicePopupMenu() : nullptr;
}

void QVChatSessionInputBarControl::dismissPublicServiceMenuPopupView() {
    if (menuContainerView_) menuContainerView_->dismissPublicServiceMenuPopupView();
}

void QVChatSessionInputBarControl::onPublicServiceMenuItemSelected(
    const QVPublicServiceMenuItemPtr& item) {
    if (auto d = delegate_.lock()) d->onPublicServiceMenuItemSelected(item);
}

void QVChatSessionInputBarControl::pubSwitchValueChanged() {
    if (!menuContainerView_ || !inputContainerView_) return;
    // Going back to the menu discards the typed text and shrinks the bar to one line; going to the
    // input only swaps the visibility.
    if (menuContainerView_->isHidden()) {
        menuContainerView_->setHidden(false);
        inputContainerView_->setHidden(true);
        inputTextView_->setText("");
        setInputTextViewHeight(kLineHeight);
    } else {
        menuContainerView_->setHidden(true);
        inputContainerView_->setHidden(false);
    }
    pubSwitchButton_->setImage(
        QVKitUtility::imageNamed(menuContainerView_->isHidden() ? "pub_menu" : "pub_input"));
    // True means that the menu now shows and the input is hidden. The popup is closed in both
    // directions.
    if (auto d = delegate_.lock()) d->didTouchPubSwitchButton(inputContainerView_->isHidden());
    dismissPublicServiceMenuPopupView();
}

void QVChatSessionInputBarControl::configInputContainerView() {
    // The delegate is looked up at each touch, not while building, so one set later is found and
    // one already gone is skipped.
    auto delegate = [this] { return delegate_.lock(); };

    switchButton_ = std::make_shared<pf::Button>();
    switchButton_->setImage(QVKitUtility::imageNamed("chat_setmode_voice_btn_normal"));
    switchButton_->addTarget(pf::kTouchUpInside,
                             [this](pf::Control&) { switchInputBoxOrRecord(); });

    inputTextView_ = std::make_shared<QVTextView>();
    inputTextView_->setFont(pf::Font::system(kFontSize));
    inputTextView_->setTextColor(pf::Color::black());
    inputTextView_->setBackgroundColor(pf::Color::white(248 / 255.0));
    inputTextView_->layer().cornerRadius = 4;
    inputTextView_->layer().borderWidth = 0.3;
    inputTextView_->layer().borderColor = pf::Color::white(164 / 255.0);
    inputTextView_->setClipsToBounds(true);
    inputTextView_->setReturnKeyType(pf::ReturnKeyType::Send);
    inputTextView_->setReturnKeyNeedsText(true);
    inputTextView_->setDelegate(watcher_);
    inputTextView_->setAccessibilityLabel("chat_input_textView");

    recordButton_ = std::make_shared<pf::Button>();
    recordButton_->setBackgroundImage(QVKitUtility::imageNamed("press_for_audio"));
    recordButton_->setBackgroundImage(QVKitUtility::imageNamed("press_for_audio_down"),
                                      pf::kStateHighlighted);
    recordButton_->setTitle(QVKitLocalizedString("hold_to_talk_title"));
    recordButton_->setTitle(QVKitLocalizedString("release_to_send_title"), pf::kStateHighlighted);
    recordButton_->setTitleColor(pf::Color::black());
    // The bar starts in text mode. The record button and the text view are shown in turn, and
    // whether the text view is hidden serves as the mode flag in the methods below.
    recordButton_->setHidden(true);
    // The bar does no recording itself: each phase of the touch goes to the delegate with its
    // event code, so that the delegate can follow the press, the slide out and back, the release
    // and a cancel.
    for (unsigned event : {pf::kTouchDown, pf::kTouchDragEnter, pf::kTouchDragExit,
                           pf::kTouchUpInside, pf::kTouchUpOutside, pf::kTouchCancel})
        recordButton_->addTarget(event, [this, event, delegate](pf::Control&) {
            if (auto d = delegate()) d->didTouchRecordButon(*recordButton_, event);
        });

    emojiButton_ = std::make_shared<pf::Button>();
    emojiButton_->setImage(QVKitUtility::imageNamed("chatting_biaoqing_btn_normal"));
    emojiButton_->setImage(QVKitUtility::imageNamed("chatting_biaoqing_btn_selected"),
                           pf::kStateSelected);
    emojiButton_->addTarget(pf::kTouchUpInside, [this, delegate](pf::Control&) {
        // Voice mode is left first, so that the text view is visible when the delegate acts. The
        // delegate therefore hears didTouchSwitchButton before didTouchEmojiButton.
        if (inputTextView_->isHidden()) switchInputBoxOrRecord();
        if (auto d = delegate()) d->didTouchEmojiButton(*emojiButton_);
    });

    additionalButton_ = std::make_shared<pf::Button>();
    additionalButton_->setImage(QVKitUtility::imageNamed("chat_setmode_add_btn_normal"));
    additionalButton_->addTarget(pf::kTouchUpInside, [this, delegate](pf::Control&) {
        // As with the emoji button: back to text mode first, then the report.
        if (inputTextView_->isHidden()) switchInputBoxOrRecord();
        if (auto d = delegate()) d->didTouchAddtionalButton(*additionalButton_);
    });

    for (pf::ViewPtr v :
         {pf::ViewPtr(switchButton_), pf::ViewPtr(inputTextView_), pf::ViewPtr(recordButton_),
          pf::ViewPtr(emojiButton_), pf::ViewPtr(additionalButton_)})
        inputContainerView_->addSubview(v);
}

void QVChatSessionInputBarControl::layoutInputContainer(int style) {
    const pf::ViewBindings views{{"_switchButton", switchButton_},
                                 {"_inputTextView", inputTextView_},
                                 {"_recordButton", recordButton_},
                                 {"_emojiButton", emojiButton_},
                                 {"_additionalButton", additionalButton_}};
    // The record button takes the width the others leave. In a container 320 wide, style 0 has
    // five gaps of 10 and three buttons of 30, which leaves 180; style 4 has four gaps and two
    // visible buttons, which leaves 220.
    constraints_ = pf::constraintsWithVisualFormat(kStyles[static_cast<size_t>(style)], views);
    for (const char* format : kVertical) {
        auto more = pf::constraintsWithVisualFormat(format, views);
        constraints_.insert(constraints_.end(), more.begin(), more.end());
    }
    pf::installConstraints(constraints_);
    inputContainerView_->setNeedsLayout();
    // Forces the layout now, because the record button's frame is read in the next step and would
    // otherwise not yet follow the constraints.
    inputContainerView_->layoutIfNeeded();
    // The text view has no constraints of its own and copies the frame of the record button, whose
    // place it shares.
    inputTextView_->setFrame(recordButton_->frame());
}

float QVChatSessionInputBarControl::contentHeight() const {
    return static_cast<float>(inputTextView_->contentSize().height);
}

// The one place where a new height takes effect. It changes no text and works in either mode;
// callers choose h, and nothing here limits it to kMaxHeight.
void QVChatSessionInputBarControl::setInputTextViewHeight(float h) {
    inputTextview_height = h;
    pf::Rect tv = inputTextView_->frame();
    inputTextView_->setFrame(pf::Rect(tv.x(), tv.y(), tv.width(), h));
    // A taller view may now show from the top what the caret scrolled away.
    pf::Point off = inputTextView_->contentOffset();
    pf::Point top = inputTextView_->maximumContentOffset();
    if (off.y > top.y) inputTextView_->setContentOffset({off.x, top.y});
    pf::Rect f = frame();
    // The bar grows upwards: the top rises by as much as the height increases, so the bottom edge
    // stays put. With originalPositionY 500 and h 20 above kLineHeight, y becomes 480 and the
    // height 70, and the bottom remains at 550.
    float y = originalPositionY - (h - kLineHeight);
    float height = (h - kLineHeight) + static_cast<float>(kBarHeight);
    setFrame(pf::Rect(f.x(), y, f.width(), height));
    pf::Rect c = inputContainerView_->frame();
    inputContainerView_->setFrame(pf::Rect(c.x(), c.y(), c.width(), height));
    currentPositionY = y;
    // Reported last, when the frame and currentPositionY already hold the new values, and on each
    // call, even if the height is the same as before.
    if (auto d = delegate_.lock()) d->chatSessionInputBarControlContentSizeChanged(frame());
}

// Picks the height for an edit and animates to it. shouldChangeText calls it before the edit with
// the inserted text and the range it replaces; textDidChange calls it afterwards with the whole
// text and an empty range at its end. Later rules override earlier ones: first the height of the
// present content, then that of the given text, then the deletion case.
void QVChatSessionInputBarControl::changeInputViewFrame(const std::string& text,
                                                        pf::TextRange range) {
    const pf::Size limit{inputTextView_->frame().width(), kMaxHeight};
    // Rounds a measured height up to one of three steps: one line, two lines or the maximum.
    // Anything taller than two lines gets the full height at once.
    auto bucket = [](double height) {
        return height <= kLineHeight      ? kLineHeight
               : height <= kTwoLineHeight ? kTwoLineHeight
                                          : kMaxHeight;
    };
    // Unlike bucket, this keeps heights between one line and the maximum as they are and only
    // clamps at both ends.
    auto fromContent = [this] {
        float c = contentHeight();
        return c >= kMaxHeight ? kMaxHeight : c > kLineHeight ? c : kLineHeight;
    };
    float h = fromContent();
    double a = TextViewAutoCalculateRectWith(text, kFontSize, limit).height;
    double b = TextViewAutoCalculateRectWith(inputTextView_->text(), kFontSize, limit).width;
    // Short text at the very start gives one line, and text taller than a line sets the height by
    // its own measure. A short insertion further on matches neither rule and keeps the height
    // taken from the content.
    if (range.location == 0 && a <= kLineHeight)
        h = kLineHeight;
    else if (a > kLineHeight)
        h = bucket(a);
    // Empty text away from the start is a deletion about to happen. It cannot come from
    // textDidChange, where empty text always goes with location 0.
    if (range.location != 0 && text.empty()) {
        // For a single character removed from text that fills the width, the present content
        // height is kept; the call after the edit measures again.
        if (range.length == 1 && b >= inputTextView_->frame().width()) {
            h = fromContent();
        } else {
            const std::string& all = inputTextView_->text();
            // Both ends are clamped to the text, as substr throws on a start past the end. For
            // "hello" with location 3 and length 5, at is 3, end is 5 and the rest is "hel".
            size_t at = std::min(range.location, all.size());
            size_t end = std::min(all.size(), at + range.length);
            std::string rest = all.substr(0, at) + all.substr(end);
            h = bucket(TextViewAutoCalculateRectWith(rest, kFontSize, limit).height);
        }
    }
    pf::animate(0.5, [this, h] { setInputTextViewHeight(h); });
}

bool QVChatSessionInputBarControl::shouldChangeText(pf::TextRange range,
                                                    const std::string& replacement) {
    auto d = delegate_.lock();
    // The delegate sees each edit before the bar acts on it, the Return key included, but has no
    // say in whether it goes through.
    if (d) d->inputTextViewShouldChangeTextInRange(*inputTextView_, range, replacement);
    // A replacement of exactly one newline is the Return key; pasted text that merely contains one
    // is inserted as usual. The text is handed over untrimmed, and only if more than spaces and
    // tabs is left. The field is emptied in either case, and returning false keeps the newline out
    // of it.
    if (replacement == "\n") {
        // A copy, so it stays valid if the delegate changes the text view during the call.
        std::string text = inputTextView_->text();
        if (d && !pf::trimmed(text, " \t").empty()) d->didTouchKeyboardReturnKey(*this, text);
        inputTextView_->setText("");
        setInputTextViewHeight(kLineHeight);
        return false;
    }
    changeInputViewFrame(replacement, range);
    return true;
}

void QVChatSessionInputBarControl::scrollCaretIntoView() {
    pf::TextView& tv = *inputTextView_;
    pf::Rect caret = tv.caretRect();
    pf::EdgeInsets in = tv.contentInset();
    // How far the lower edge of the caret lies beneath the visible part. With the caret ending at
    // 120, an offset of 40, a height of 72 and no insets, that is 120 - 112 = 8, and the offset
    // moves to 40 + 8 + 7 = 55, which leaves 7 below the caret.
    double overflow =
        caret.maxY() - (tv.contentOffset().y + tv.bounds().height() - in.bottom - in.top);
    if (overflow > 0) {
        pf::Point to{tv.contentOffset().x, tv.contentOffset().y + overflow + 7};
        pf::animate(0.2, [&tv, to] { tv.setContentOffset(to, true); });
    }
}

void QVChatSessionInputBarControl::textDidChange() {
    scrollCaretIntoView();
    // Corrects the estimate made before the edit, now that the whole text is known. The empty
    // range at the end makes it count as an insertion; the location is 0 only for an empty text,
    // which gives one line.
    changeInputViewFrame(inputTextView_->text(), {inputTextView_->text().size(), 0});
}

void QVChatSessionInputBarControl::toTextMode() {
    recordButton_->setHidden(true);
    inputTextView_->setHidden(false);
    // The text was kept during voice mode while the bar shrank to one line, so the height is
    // worked out again from the content, between one line and the maximum.
    float c = contentHeight();
    float h = c >= kMaxHeight ? kMaxHeight : c > kLineHeight ? c : kLineHeight;
    setInputTextViewHeight(h);
}

// Changes only what is visible: the text is kept, the height is left to the caller and the
// delegate is not told.
void QVChatSessionInputBarControl::showVoiceInput() {
    inputTextView_->setHidden(true);
    recordButton_->setHidden(false);
    // Comes after the visibility change, because showSwitchPicture reads the mode from the text
    // view.
    showSwitchPicture();
}

void QVChatSessionInputBarControl::showSwitchPicture() {
    // The picture stands for the mode a tap leads to: the keyboard in voice mode, the voice in
    // text mode.
    bool voice = inputTextView_->isHidden();
    switchButton_->setImage(QVKitUtility::imageNamed(voice ? "chat_setmode_key_btn_normal"
                                                           : "chat_setmode_voice_btn_normal"));
    switchButton_->setImage(QVKitUtility::imageNamed(voice ? "chat_setmode_key_btn_selected"
                                                           : "chat_setmode_voice_btn_selected"),
                            pf::kStateHighlighted);
}

void QVChatSessionInputBarControl::switchInputBoxOrRecord() {
    if (inputTextView_->isHidden()) {
        toTextMode();
        showSwitchPicture();
    } else {
        showVoiceInput();
        // The record button needs only one line, so a bar that had grown with its text goes back
        // to its resting size.
        setInputTextViewHeight(kLineHeight);
    }
    // Read after the switch: true means that the bar is now in voice mode.
    if (auto d = delegate_.lock()) d->didTouchSwitchButton(inputTextView_->isHidden());
}
