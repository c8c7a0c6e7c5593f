#pragma once
// The bar at the bottom of a chat screen: a text view that grows with its
// text up to three lines, the voice/text switch, the hold-to-talk button and
// the emoji and additional buttons. In its public-service form (type 1) a
// switch at its left edge flips between the account's menu and those input
// controls. It owns no message logic and reports every action to its
// delegate, the keyboard's coming and going included.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/kit/input/qv_public_service_menu.h"
#include "messaging/kit/input/qv_text_view.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/control.h"
#include "platform/ui/layout.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

class QVChatSessionInputBarControl;

// Every operation has an empty default.
class QVChatSessionInputBarControlDelegate {
  public:
    virtual ~QVChatSessionInputBarControlDelegate() = default;
    // The keyboard's end frame, in screen coordinates; the bar itself stays.
    virtual void keyboardWillShowWithFrame(pf::Rect /*keyboardFrame*/) {}
    virtual void keyboardWillHide() {}
    virtual void chatSessionInputBarControlContentSizeChanged(pf::Rect /*frame*/) {}
    // Return was pressed with a text that is not blank (sent as typed).
    virtual void didTouchKeyboardReturnKey(QVChatSessionInputBarControl&, const std::string&) {}
    virtual void didTouchEmojiButton(pf::Button&) {}
    virtual void didTouchAddtionalButton(pf::Button&) {}
    // True when the text view is now hidden (voice mode).
    virtual void didTouchSwitchButton(bool /*textViewHidden*/) {}
    // True when the input controls are now hidden (the menu shows).
    virtual void didTouchPubSwitchButton(bool /*inputHidden*/) {}
    virtual void didTouchRecordButon(pf::Button&, unsigned /*event*/) {}
    virtual void inputTextViewShouldChangeTextInRange(pf::TextView&, pf::TextRange,
                                                      const std::string& /*replacement*/) {}
    // A public-service menu item (top-level or sub-item) was chosen.
    virtual void onPublicServiceMenuItemSelected(const QVPublicServiceMenuItemPtr& /*item*/) {}
};

class QVChatSessionInputBarControl : public pf::View,
                                     public QVPublicServicePopupMenuItemSelectedDelegate {
  public:
    static constexpr float kLineHeight = 36;
    static constexpr float kTwoLineHeight = 55;
    static constexpr float kMaxHeight = 70;

    static constexpr double kMenuSwitchWidth = 40;

    // `type` 0 is the plain bar, 1 the public-service bar; any other type
    // leaves the bar empty. `style` 0 to 8 orders the controls; other
    // styles fall back to 0.
    QVChatSessionInputBarControl(pf::Rect frame, std::weak_ptr<pf::View> contextView, int type,
                                 int style);
    ~QVChatSessionInputBarControl() override;

    // Rebuilds the bar with new, empty controls in text mode; type 1 starts
    // with its menu showing. The frame stays.
    void setInputBarType(int type, int style);
    void setDelegate(std::weak_ptr<QVChatSessionInputBarControlDelegate> d) {
        delegate_ = std::move(d);
    }
    // The view (the chat screen's root) that hosts the menu's popup; kept
    // weakly. Call it before adding the bar there, so the popup lies beneath.
    void setClientView(const pf::ViewPtr& view);
    std::shared_ptr<pf::View> clientView() const { return clientView_.lock(); }
    // Type 1: the account's menu, shown in the menu container.
    void setPublicServiceMenu(std::shared_ptr<QVPublicServiceMenu> menu);
    std::shared_ptr<QVPublicServiceMenu> publicServiceMenu() const;
    // Type 1: the sub-menu popup; none in other types.
    std::shared_ptr<QVPublicServicePopupMenuView> publicServicePopupMenu() const;
    void dismissPublicServiceMenuPopupView();
    // Forwards a chosen menu item to the delegate.
    void onPublicServiceMenuItemSelected(const QVPublicServiceMenuItemPtr& item) override;
    // The menu switch's touch: menu to input and back.
    void pubSwitchValueChanged();

    // The text's bounding box in the system font of that size, wrapped,
    // each side rounded up; the zero size for no text.
    static pf::Size TextViewAutoCalculateRectWith(const std::optional<std::string>& text,
                                                  double fontSize, pf::Size maxSize);

    // The text view `h` high, the bar grown upward by as much (its bottom
    // edge stays), and the delegate told of the bar's new frame.
    void setInputTextViewHeight(float h);
    // Scrolls the text view so that the caret shows, 7 points clear.
    void scrollCaretIntoView();

    float currentPositionY = 0;
    float originalPositionY = 0;
    float inputTextview_height = kLineHeight;

    pf::View* inputContainerView() const { return inputContainerView_.get(); }
    // Type 1 only.
    QVPublicServiceMenuBar* menuContainerView() const { return menuContainerView_.get(); }
    pf::Button* pubSwitchButton() const { return pubSwitchButton_.get(); }
    pf::Button* switchButton() const { return switchButton_.get(); }
    pf::Button* recordButton() const { return recordButton_.get(); }
    QVTextView* inputTextView() const { return inputTextView_.get(); }
    const std::shared_ptr<QVTextView>& sharedInputTextView() const { return inputTextView_; }
    pf::Button* emojiButton() const { return emojiButton_.get(); }
    pf::Button* additionalButton() const { return additionalButton_.get(); }
    std::shared_ptr<pf::View> contextView() const { return contextView_.lock(); }
    // What the last style layout installed on the input controls.
    const std::vector<pf::LayoutConstraint>& inputContainerSubViewConstraints() const {
        return constraints_;
    }
    // The hold-to-talk button in the text view's place, with the switch
    // showing the keyboard; the delegate is not told.
    void showVoiceInput();

  private:
    class TextWatcher;
    friend class TextWatcher;
    void resetInputBar();
    void configInputContainerView();
    void layoutInputContainer(int style);
    bool shouldChangeText(pf::TextRange range, const std::string& replacement);
    void textDidChange();
    void changeInputViewFrame(const std::string& text, pf::TextRange range);
    float contentHeight() const;
    void switchInputBoxOrRecord();
    void toTextMode();
    void showSwitchPicture();
    void observeKeyboard();
    void stopObservingKeyboard();

    std::weak_ptr<QVChatSessionInputBarControlDelegate> delegate_;
    std::weak_ptr<pf::View> contextView_;
    std::weak_ptr<pf::View> clientView_;
    std::shared_ptr<pf::Button> pubSwitchButton_;
    std::shared_ptr<pf::View> inputContainerView_;
    std::shared_ptr<QVPublicServiceMenuBar> menuContainerView_;
    std::shared_ptr<pf::Button> switchButton_;
    std::shared_ptr<pf::Button> recordButton_;
    std::shared_ptr<QVTextView> inputTextView_;
    std::shared_ptr<pf::Button> emojiButton_;
    std::shared_ptr<pf::Button> additionalButton_;
    std::shared_ptr<TextWatcher> watcher_;
    std::vector<pf::LayoutConstraint> constraints_;
    pf::ObserverToken keyboardShow_;
    pf::ObserverToken keyboardHide_;
};
