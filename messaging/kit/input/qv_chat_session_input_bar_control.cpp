#include "messaging/kit/input/qv_chat_session_input_bar_control.h"

#include <array>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/media/text.h"

namespace {

enum Slot { kSwitch, kRecord, kEmoji, kAdditional };

struct Placed {
    Slot slot;
    double width;  // < 0: takes what the others leave
    double gapBefore;
};

struct StyleLayout {
    std::array<Placed, 4> order;
    double trailing;
};

// Left to right per style; a control of width 0 is there but not seen.
constexpr std::array<StyleLayout, 9> kStyles{{
    {{{{kSwitch, 30, 10}, {kRecord, -1, 10}, {kEmoji, 30, 10}, {kAdditional, 30, 10}}}, 10},
    {{{{kAdditional, 30, 10}, {kRecord, -1, 10}, {kEmoji, 30, 10}, {kSwitch, 30, 10}}}, 10},
    {{{{kRecord, -1, 10}, {kEmoji, 30, 10}, {kSwitch, 30, 10}, {kAdditional, 30, 10}}}, 10},
    {{{{kRecord, -1, 10}, {kEmoji, 30, 10}, {kAdditional, 30, 10}, {kSwitch, 30, 10}}}, 10},
    {{{{kSwitch, 30, 10}, {kRecord, -1, 10}, {kEmoji, 30, 10}, {kAdditional, 0, 10}}}, 0},
    {{{{kRecord, -1, 10}, {kEmoji, 30, 10}, {kSwitch, 30, 10}, {kAdditional, 0, 10}}}, 0},
    {{{{kAdditional, 30, 10}, {kRecord, -1, 10}, {kEmoji, 30, 10}, {kSwitch, 0, 10}}}, 0},
    {{{{kRecord, -1, 10}, {kEmoji, 30, 10}, {kAdditional, 30, 10}, {kSwitch, 0, 10}}}, 0},
    {{{{kSwitch, 0, 0}, {kRecord, -1, 10}, {kEmoji, 30, 10}, {kAdditional, 0, 10}}}, 0},
}};

constexpr double kBarHeight = 50;
constexpr double kFontSize = 16;

pf::ImagePtr kitImage(const std::string& name) {
    return QVKitUtility::imageNamed(name, kQVKitBundle);
}

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

class QVChatSessionInputBarControl::TextWatcher : public pf::TextViewDelegate {
  public:
    explicit TextWatcher(QVChatSessionInputBarControl* bar) : bar_(bar) {}
    bool textViewShouldChangeText(pf::TextView&, pf::TextRange range,
                                  const std::string& replacement) override {
        return bar_ ? bar_->shouldChangeText(range, replacement) : true;
    }
    void textViewDidChange(pf::TextView&) override {
        if (bar_) bar_->textDidChange();
    }
    QVChatSessionInputBarControl* bar_;
};

QVChatSessionInputBarControl::QVChatSessionInputBarControl(pf::Rect frame,
                                                           std::weak_ptr<pf::View> contextView,
                                                           int type, int style)
    : pf::View(frame), contextView_(std::move(contextView)) {
    watcher_ = std::make_shared<TextWatcher>(this);
    setInputBarType(type, style);
    currentPositionY = static_cast<float>(frame.y());
    originalPositionY = static_cast<float>(frame.y());
    inputTextview_height = kLineHeight;
    layer().borderWidth = 0.5;
    layer().borderColor = pf::Color::white(191 / 255.0);
    setBackgroundColor(pf::Color::white(248 / 255.0));
}

QVChatSessionInputBarControl::~QVChatSessionInputBarControl() {
    // The text view may outlive the bar in someone's hands.
    watcher_->bar_ = nullptr;
}

pf::Size QVChatSessionInputBarControl::TextViewAutoCalculateRectWith(
    const std::optional<std::string>& text, double fontSize, pf::Size maxSize) {
    if (!text) return {};
    return pf::measureText(*text, pf::Font::system(fontSize), maxSize,
                           pf::kMeasureStandard | pf::kMeasureRoundUp);
}

void QVChatSessionInputBarControl::resetInputBar() {
    for (pf::ViewPtr v : {pf::ViewPtr(switchButton_), pf::ViewPtr(recordButton_),
                          pf::ViewPtr(inputTextView_), pf::ViewPtr(emojiButton_),
                          pf::ViewPtr(additionalButton_), pf::ViewPtr(inputContainerView_)})
        if (v) v->removeFromSuperview();
    switchButton_.reset();
    recordButton_.reset();
    inputTextView_.reset();
    emojiButton_.reset();
    additionalButton_.reset();
    inputContainerView_.reset();
}

void QVChatSessionInputBarControl::setInputBarType(int type, int style) {
    resetInputBar();
    if (type != 0) return;
    inputContainerView_ = std::make_shared<pf::View>(pf::Rect({0, 0}, bounds().size));
    addSubview(inputContainerView_);
    configInputContainerView();
    layoutInputContainer(style >= 0 && style < static_cast<int>(kStyles.size()) ? style : 0);
}

void QVChatSessionInputBarControl::configInputContainerView() {
    auto delegate = [this] { return delegate_.lock(); };

    switchButton_ = std::make_shared<pf::Button>();
    switchButton_->setImage(kitImage("chat_setmode_voice_btn_normal"));
    switchButton_->addTarget(pf::kTouchUpInside, [this](pf::Control&) { switchInputBoxOrRecord(); });

    inputTextView_ = std::make_shared<pf::TextView>();
    inputTextView_->setFont(pf::Font::system(kFontSize));
    inputTextView_->setTextColor(pf::Color::black());
    inputTextView_->setBackgroundColor(pf::Color::white(248 / 255.0));
    inputTextView_->layer().cornerRadius = 4;
    inputTextView_->layer().borderWidth = 0.3;
    inputTextView_->layer().borderColor = pf::Color::white(164 / 255.0);
    inputTextView_->setClipsToBounds(true);
    inputTextView_->setReturnKeyType(pf::ReturnKeyType::Send);
    inputTextView_->setDelegate(watcher_);

    recordButton_ = std::make_shared<pf::Button>();
    recordButton_->setBackgroundImage(kitImage("press_for_audio"));
    recordButton_->setBackgroundImage(kitImage("press_for_audio_down"), pf::kStateHighlighted);
    recordButton_->setTitle(QVKitLocalizedString("hold_to_talk_title"));
    recordButton_->setTitle(QVKitLocalizedString("release_to_send_title"), pf::kStateHighlighted);
    recordButton_->setTitleColor(pf::Color::black());
    recordButton_->setHidden(true);
    for (unsigned event : {pf::kTouchDown, pf::kTouchDragEnter, pf::kTouchDragExit,
                           pf::kTouchUpInside, pf::kTouchUpOutside, pf::kTouchCancel})
        recordButton_->addTarget(event, [this, event, delegate](pf::Control&) {
            if (auto d = delegate()) d->didTouchRecordButon(*recordButton_, event);
        });

    emojiButton_ = std::make_shared<pf::Button>();
    emojiButton_->setImage(kitImage("chatting_biaoqing_btn_normal"));
    emojiButton_->setImage(kitImage("chatting_biaoqing_btn_selected"), pf::kStateSelected);
    emojiButton_->addTarget(pf::kTouchUpInside, [this, delegate](pf::Control&) {
        if (inputTextView_->isHidden()) switchInputBoxOrRecord();
        if (auto d = delegate()) d->didTouchEmojiButton(*emojiButton_);
    });

    additionalButton_ = std::make_shared<pf::Button>();
    additionalButton_->setImage(kitImage("chat_setmode_add_btn_normal"));
    additionalButton_->addTarget(pf::kTouchUpInside, [this, delegate](pf::Control&) {
        if (inputTextView_->isHidden()) switchInputBoxOrRecord();
        if (auto d = delegate()) d->didTouchAddtionalButton(*additionalButton_);
    });

    for (pf::ViewPtr v : {pf::ViewPtr(switchButton_), pf::ViewPtr(inputTextView_),
                          pf::ViewPtr(recordButton_), pf::ViewPtr(emojiButton_),
                          pf::ViewPtr(additionalButton_)})
        inputContainerView_->addSubview(v);
}

void QVChatSessionInputBarControl::layoutInputContainer(int style) {
    const StyleLayout& s = kStyles[static_cast<size_t>(style)];
    double fixed = s.trailing;
    for (const auto& p : s.order) fixed += p.gapBefore + (p.width > 0 ? p.width : 0);
    double flexible = std::max(0.0, inputContainerView_->bounds().width() - fixed);
    double x = 0;
    for (const auto& p : s.order) {
        x += p.gapBefore;
        double w = p.width < 0 ? flexible : p.width;
        pf::Button* b = p.slot == kSwitch   ? switchButton_.get()
                        : p.slot == kRecord ? recordButton_.get()
                        : p.slot == kEmoji  ? emojiButton_.get()
                                            : additionalButton_.get();
        b->setFrame(p.slot == kRecord ? pf::Rect(x, 7, w, 36) : pf::Rect(x, 10, w, 30));
        x += w;
    }
    inputTextView_->setFrame(recordButton_->frame());
}

float QVChatSessionInputBarControl::contentHeight() const {
    return static_cast<float>(inputTextView_->contentSize().height);
}

void QVChatSessionInputBarControl::applyHeight(float h) {
    inputTextview_height = h;
    pf::Rect tv = inputTextView_->frame();
    inputTextView_->setFrame(pf::Rect(tv.x(), tv.y(), tv.width(), h));
    // A taller view may now show from the top what the caret scrolled away.
    pf::Point off = inputTextView_->contentOffset();
    pf::Point top = inputTextView_->maximumContentOffset();
    if (off.y > top.y) inputTextView_->setContentOffset({off.x, top.y});
    pf::Rect f = frame();
    float y = originalPositionY - (h - kLineHeight);
    float height = (h - kLineHeight) + static_cast<float>(kBarHeight);
    setFrame(pf::Rect(f.x(), y, f.width(), height));
    pf::Rect c = inputContainerView_->frame();
    inputContainerView_->setFrame(pf::Rect(c.x(), c.y(), c.width(), height));
    currentPositionY = y;
    if (auto d = delegate_.lock()) d->chatSessionInputBarControlContentSizeChanged(frame());
}

void QVChatSessionInputBarControl::changeInputViewFrame(const std::string& text,
                                                        pf::TextRange range) {
    const pf::Size limit(inputTextView_->frame().width(), kMaxHeight);
    auto bucket = [](double height) {
        return height <= kLineHeight ? kLineHeight
               : height <= kTwoLineHeight ? kTwoLineHeight
                                          : kMaxHeight;
    };
    auto fromContent = [this] {
        float c = contentHeight();
        return c >= kMaxHeight ? kMaxHeight : c > kLineHeight ? c : kLineHeight;
    };
    float h = fromContent();
    double a = TextViewAutoCalculateRectWith(text, kFontSize, limit).height;
    double b = TextViewAutoCalculateRectWith(inputTextView_->text(), kFontSize, limit).width;
    if (range.location == 0 && a <= kLineHeight)
        h = kLineHeight;
    else if (a > kLineHeight)
        h = bucket(a);
    if (range.location != 0 && text.empty()) {
        if (range.length == 1 && b >= inputTextView_->frame().width()) {
            h = fromContent();
        } else {
            const std::string& all = inputTextView_->text();
            size_t at = std::min(range.location, all.size());
            size_t end = std::min(all.size(), at + range.length);
            std::string rest = all.substr(0, at) + all.substr(end);
            h = bucket(TextViewAutoCalculateRectWith(rest, kFontSize, limit).height);
        }
    }
    applyHeight(h);
}

bool QVChatSessionInputBarControl::shouldChangeText(pf::TextRange range,
                                                    const std::string& replacement) {
    auto d = delegate_.lock();
    if (d) d->inputTextViewShouldChangeTextInRange(*inputTextView_, range, replacement);
    if (replacement == "\n") {
        std::string text = inputTextView_->text();
        if (d && !blank(text)) d->didTouchKeyboardReturnKey(*this, text);
        inputTextView_->setText("");
        applyHeight(kLineHeight);
        return false;
    }
    changeInputViewFrame(replacement, range);
    return true;
}

void QVChatSessionInputBarControl::textDidChange() {
    pf::TextView& tv = *inputTextView_;
    pf::Rect caret = tv.caretRect();
    pf::EdgeInsets in = tv.contentInset();
    double overflow =
        caret.maxY() - (tv.contentOffset().y + tv.bounds().height() - in.bottom - in.top);
    if (overflow > 0)
        tv.setContentOffset({tv.contentOffset().x, tv.contentOffset().y + overflow + 7}, true);
    changeInputViewFrame(tv.text(), {tv.text().size(), 0});
}

void QVChatSessionInputBarControl::toTextMode() {
    recordButton_->setHidden(true);
    inputTextView_->setHidden(false);
    float c = contentHeight();
    float h = c >= kMaxHeight ? kMaxHeight : c > kLineHeight ? c : kLineHeight;
    applyHeight(h);
}

void QVChatSessionInputBarControl::switchInputBoxOrRecord() {
    if (inputTextView_->isHidden()) {
        toTextMode();
    } else {
        inputTextView_->setHidden(true);
        recordButton_->setHidden(false);
        applyHeight(kLineHeight);
    }
    bool voice = inputTextView_->isHidden();
    switchButton_->setImage(kitImage(voice ? "chat_setmode_key_btn_normal" : "chat_setmode_voice_btn_normal"));
    switchButton_->setImage(
        kitImage(voice ? "chat_setmode_key_btn_selected" : "chat_setmode_voice_btn_selected"),
        pf::kStateHighlighted);
    if (auto d = delegate_.lock()) d->didTouchSwitchButton(voice);
}
