#pragma once
// Controls: views that turn touches into events with actions attached.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/text.h"
#include "platform/ui/view.h"

namespace pf {

class Label;
class ImageView;

enum ControlEvent : unsigned {
    kTouchDown = 1u << 0,
    kTouchDownRepeat = 1u << 1,
    kTouchDragInside = 1u << 2,
    kTouchDragOutside = 1u << 3,
    kTouchDragEnter = 1u << 4,
    kTouchDragExit = 1u << 5,
    kTouchUpInside = 1u << 6,
    kTouchUpOutside = 1u << 7,
    kTouchCancel = 1u << 8,
    kValueChanged = 1u << 12,
    kEditingDidBegin = 1u << 16,
    kEditingChanged = 1u << 17,
    kEditingDidEnd = 1u << 18,
    kEditingDidEndOnExit = 1u << 19,
    kAllTouchEvents = 0xFFFu,
    kAllEvents = 0xFFFFFFFFu,
};

enum ControlState : unsigned {
    kStateNormal = 0,
    kStateHighlighted = 1u << 0,
    kStateDisabled = 1u << 1,
    kStateSelected = 1u << 2,
};

enum class ArrowKey { Up, Down, Left, Right };

class Control : public View {
  public:
    using Action = std::function<void(Control&)>;

    Control();
    explicit Control(Rect frame);

    // Runs `action` on every event in `events`; answers an id for removal.
    int addTarget(unsigned events, Action action);
    void removeTarget(int id);
    void removeAllTargets();
    bool hasActions(unsigned events) const;
    // Runs the actions attached to any of `events`, in the order added.
    void sendActions(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool on) { enabled_ = on; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool on) { selected_ = on; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool on) { highlighted_ = on; }
    unsigned state() const;

    // A touch of the person (act.h): down, then up inside or outside.
    virtual void touchDown();
    virtual void touchUp(bool inside);
    void touchDragExit();
    void touchDragEnter();
    void touchCancel();
    // For controls that care where the finger goes (a picker's wheels): it
    // went down at `from` and was lifted at `to`, in the control's own
    // coordinates (the same point for a tap). True when the control took
    // the touch whole; the default leaves it to touchDown and touchUp.
    virtual bool trackTouch(Point /*from*/, Point /*to*/) { return false; }
    // True for a control that takes a drag through trackTouch: a drag that
    // starts on it is the control's, not the scroll of a view around it.
    virtual bool tracksDrags() const { return false; }
    // An arrow key of the keyboard beside the screen; true when the control
    // turned by it.
    virtual bool arrowKey(ArrowKey /*key*/) { return false; }

  private:
    struct Target {
        int id;
        unsigned events;
        Action action;
    };
    std::vector<Target> targets_;
    int nextId_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};

enum class ButtonType { Custom, System };

class Button : public Control {
  public:
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(Rect frame, ButtonType type = ButtonType::Custom);

    ButtonType buttonType() const { return type_; }

    // Per-state values fall back to the normal state's.
    void setTitle(std::optional<std::string> title, unsigned state = kStateNormal);
    std::optional<std::string> title(unsigned state = kStateNormal) const;
    std::string currentTitle() const;
    void setTitleColor(std::optional<Color> c, unsigned state = kStateNormal);
    Color currentTitleColor() const;
    void setImage(ImagePtr image, unsigned state = kStateNormal);
    ImagePtr image(unsigned state = kStateNormal) const;
    ImagePtr currentImage() const;
    void setBackgroundImage(ImagePtr image, unsigned state = kStateNormal);
    ImagePtr backgroundImage(unsigned state = kStateNormal) const;
    ImagePtr currentBackgroundImage() const;

    // The title's label (font, alignment) and the image's view, made on
    // first use.
    Label& titleLabel();
    ImageView& imageView();
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets i);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets i);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets i);

    void setEnabled(bool on) override;
    void setSelected(bool on) override;
    void setHighlighted(bool on) override;

    void layoutSubviews() override;
    void tintColorDidChange() override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override;

  private:
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);
    void refresh();
    Size contentSize() const;

    ButtonType type_;
    std::map<unsigned, std::optional<std::string>> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, ImagePtr> images_;
    std::map<unsigned, ImagePtr> backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_;
    EdgeInsets titleInsets_;
    EdgeInsets imageInsets_;
};

class Switch : public Control {
  public:
    Switch();
    explicit Switch(Rect frame);

    bool isOn() const { return on_; }
    // Sets the value without sending kValueChanged (as code does).
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> c) { onTint_ = c; }

    // The person's tap flips the value and sends kValueChanged.
    void touchUp(bool inside) override;

    Size sizeThatFits(Size) const override { return {51, 31}; }
    Size intrinsicContentSize() const override { return {51, 31}; }
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override { return on_ ? "on" : "off"; }

  private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

class PageControl : public Control {
  public:
    PageControl();
    explicit PageControl(Rect frame);

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSingle_; }
    void setHidesForSinglePage(bool on) { hidesForSingle_ = on; }
    std::optional<Color> pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(std::optional<Color> c) { tint_ = c; }
    std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> c) { currentTint_ = c; }

    Size sizeForNumberOfPages(int n) const;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override;

  private:
    int pages_ = 0;
    int current_ = 0;
    bool hidesForSingle_ = false;
    std::optional<Color> tint_;
    std::optional<Color> currentTint_;
};

}  // namespace pf
