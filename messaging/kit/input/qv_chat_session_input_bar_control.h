#pragma once
// The bar at the bottom of a chat screen: a text view that grows with its
// text up to three lines, the voice/text switch, the hold-to-talk button and
// the emoji and additional buttons. It owns no message logic and reports
// every action to its delegate.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

class QVChatSessionInputBarControl;

// Every operation has an empty default.
class QVChatSessionInputBarControlDelegate {
  public:
    virtual ~QVChatSessionInputBarControlDelegate() = default;
    virtual void chatSessionInputBarControlContentSizeChanged(pf::Rect /*frame*/) {}
    // Return was pressed with a text that is not blank (sent as typed).
    virtual void didTouchKeyboardReturnKey(QVChatSessionInputBarControl&, const std::string&) {}
    virtual void didTouchEmojiButton(pf::Button&) {}
    virtual void didTouchAddtionalButton(pf::Button&) {}
    // True when the text view is now hidden (voice mode).
    virtual void didTouchSwitchButton(bool /*textViewHidden*/) {}
    virtual void didTouchRecordButon(pf::Button&, unsigned /*event*/) {}
    virtual void inputTextViewShouldChangeTextInRange(pf::TextView&, pf::TextRange,
                                                      const std::string& /*replacement*/) {}
};

class QVChatSessionInputBarControl : public pf::View {
  public:
    static constexpr float kLineHeight = 36;
    static constexpr float kTwoLineHeight = 55;
    static constexpr float kMaxHeight = 70;

    // `type` 0 is the plain bar; any other type leaves the bar empty.
    // `style` 0 to 8 orders the controls; other styles fall back to 0.
    QVChatSessionInputBarControl(pf::Rect frame, std::weak_ptr<pf::View> contextView, int type,
                                 int style);
    ~QVChatSessionInputBarControl() override;

    // Rebuilds the bar with new, empty controls in text mode.
    void setInputBarType(int type, int style);
    void setDelegate(std::weak_ptr<QVChatSessionInputBarControlDelegate> d) {
        delegate_ = std::move(d);
    }

    // The text's bounding box in the system font of that size, wrapped,
    // each side rounded up; the zero size for no text.
    static pf::Size TextViewAutoCalculateRectWith(const std::optional<std::string>& text,
                                                  double fontSize, pf::Size maxSize);

    float currentPositionY = 0;
    float originalPositionY = 0;
    float inputTextview_height = kLineHeight;

    pf::View* inputContainerView() const { return inputContainerView_.get(); }
    pf::Button* switchButton() const { return switchButton_.get(); }
    pf::Button* recordButton() const { return recordButton_.get(); }
    pf::TextView* inputTextView() const { return inputTextView_.get(); }
    pf::Button* emojiButton() const { return emojiButton_.get(); }
    pf::Button* additionalButton() const { return additionalButton_.get(); }
    std::shared_ptr<pf::View> contextView() const { return contextView_.lock(); }

  private:
    class TextWatcher;
    friend class TextWatcher;
    void resetInputBar();
    void configInputContainerView();
    void layoutInputContainer(int style);
    bool shouldChangeText(pf::TextRange range, const std::string& replacement);
    void textDidChange();
    void changeInputViewFrame(const std::string& text, pf::TextRange range);
    void applyHeight(float h);
    float contentHeight() const;
    void switchInputBoxOrRecord();
    void toTextMode();

    std::weak_ptr<QVChatSessionInputBarControlDelegate> delegate_;
    std::weak_ptr<pf::View> contextView_;
    std::shared_ptr<pf::View> inputContainerView_;
    std::shared_ptr<pf::Button> switchButton_;
    std::shared_ptr<pf::Button> recordButton_;
    std::shared_ptr<pf::TextView> inputTextView_;
    std::shared_ptr<pf::Button> emojiButton_;
    std::shared_ptr<pf::Button> additionalButton_;
    std::shared_ptr<TextWatcher> watcher_;
};
