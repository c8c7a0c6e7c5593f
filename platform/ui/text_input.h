#pragma once
// Text entry: the one-line text field and the multi-line text view, and the
// on-screen keyboard they raise. Text positions and ranges count bytes of
// the UTF-8 text and always fall on character boundaries.
#include <memory>
#include <optional>
#include <string>

#include "platform/media/text.h"
#include "platform/media/text_layout.h"
#include "platform/ui/control.h"
#include "platform/ui/scroll_view.h"

namespace pf {

class TextField;
class TextView;

struct TextRange {
    size_t location = 0;
    size_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Posted through the default notification centre when the keyboard comes
// and goes; userInfo: "frameEnd" [x, y, width, height] in screen
// coordinates and "animationDuration" (seconds).
inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHideNotification";
// Posted after typing changed a field's or text view's text; the sender is
// the TextField* or TextView*.
inline constexpr const char* kTextFieldTextDidChangeNotification =
    "TextFieldTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidChangeNotification =
    "TextViewTextDidChangeNotification";

// The keyboard shows while a text field or text view has the focus. It
// covers the bottom of the screen.
class Keyboard {
  public:
    static bool isVisible();
    // In screen coordinates; empty while hidden.
    static Rect frame();
    static constexpr double kHeight = 216;
};

// Optional operations; the defaults do what a missing delegate means.
class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool textFieldShouldChangeCharacters(TextField&, TextRange /*range*/,
                                                 const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class KeyboardType { Default, NumberPad, PhonePad, EmailAddress, DecimalPad, URL };
enum class ReturnKeyType { Default, Go, Done, Next, Search, Send };

class TextField : public Control {
  public:
    TextField();
    explicit TextField(Rect frame);

    const std::string& text() const { return text_; }
    // Set by code: no delegate question, no events.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
    Font font() const { return font_; }
    void setFont(Font f) { font_ = f; }
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool on) { secure_ = on; }
    ViewPtr leftView() const { return leftView_; }
    void setLeftView(ViewPtr v);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode m);
    ViewPtr rightView() const { return rightView_; }
    void setRightView(ViewPtr v);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode m);
    TextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(TextFieldViewMode m) { clearMode_ = m; }
    TextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(TextBorderStyle s) { border_ = s; }
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType k) { keyboard_ = k; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    // The keyboard's return key is disabled while the text is empty.
    bool returnKeyNeedsText() const { return returnKeyNeedsText_; }
    void setReturnKeyNeedsText(bool on);
    bool isEditing() const { return isFirstResponder(); }

    // Not owned.
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // What the keyboard does while the field has the focus; each answers
    // false when the field is not editing or the delegate refused.
    bool insertText(const std::string& text);
    bool deleteBackward();
    bool pressReturn();
    bool pressClear();

    // A tap gives the field the focus.
    void touchUp(bool inside) override;

    void layoutSubviews() override;
    Rect textRect() const;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override;

  private:
    bool replace(TextRange range, const std::string& replacement);
    bool showsSideView(TextFieldViewMode mode) const;

    std::string text_;
    std::string placeholder_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool secure_ = false;
    ViewPtr leftView_;
    ViewPtr rightView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
    TextBorderStyle border_ = TextBorderStyle::None;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    bool returnKeyNeedsText_ = false;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

class TextViewDelegate : public virtual ScrollViewDelegate {
  public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool textViewShouldChangeText(TextView&, TextRange /*range*/,
                                          const std::string& /*replacement*/) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public ScrollView {
  public:
    TextView();
    explicit TextView(Rect frame);

    const std::string& text() const { return text_; }
    // Set by code: no delegate question; the caret moves to the end.
    void setText(std::string text);
    Font font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool on) { editable_ = on; }
    EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(EdgeInsets i);
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    // The keyboard's return key is disabled while the text is empty.
    bool returnKeyNeedsText() const { return returnKeyNeedsText_; }
    void setReturnKeyNeedsText(bool on);
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange r);

    // Not owned.
    void setDelegate(std::weak_ptr<TextViewDelegate> d);
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // The keyboard's keys, at the selection; return types a line break.
    bool insertText(const std::string& text);
    bool deleteBackward();
    bool pressReturn() { return insertText("\n"); }

    // The caret at the selection's start, in content coordinates.
    Rect caretRect() const { return caretRectForPosition(selection_.location); }
    // The caret before the character at byte offset `index` (the end of
    // the text past it), in content coordinates.
    Rect caretRectForPosition(size_t index) const;
    // The byte offset of the character under `point` (content
    // coordinates), or none off the lines.
    std::optional<size_t> characterIndexAtPoint(Point point) const;
    // The text's height plus the insets, at the current width.
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override { return text_; }

  private:
    bool replace(TextRange range, const std::string& replacement);
    void updateContentSize();
    double textWidth(double boundsWidth) const;
    // The text laid out at the current width, kept between edits.
    const TextLayout& layout() const;

    std::string text_;
    Font font_ = Font::system(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool editable_ = true;
    EdgeInsets inset_{8, 0, 8, 0};
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    bool returnKeyNeedsText_ = false;
    TextRange selection_;
    std::weak_ptr<TextViewDelegate> delegate_;
    mutable TextLayout layout_;
    mutable bool layoutStale_ = true;
};

// Runs fn with the text field or text view that has the focus; false when
// neither has it.
template <class F>
bool withFocusedInput(F&& fn) {
    View* focus = View::currentFirstResponder();
    if (auto* field = dynamic_cast<TextField*>(focus)) return fn(*field), true;
    if (auto* view = dynamic_cast<TextView*>(focus)) return fn(*view), true;
    return false;
}

}  // namespace pf
