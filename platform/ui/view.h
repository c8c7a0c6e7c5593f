#pragma once
// Views: rectangles in a tree, with colours, a layer picture, gestures and
// constraints. Views are owned by shared_ptr (a superview owns its
// subviews); the superview link is a plain pointer cleared when a view is
// removed or its superview goes away. Everything here is for the main
// thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/media/color.h"
#include "platform/media/geometry.h"
#include "platform/media/image.h"

namespace pf {

class Canvas;
class GestureRecognizer;
class View;
class ViewController;
namespace detail {
class Animator;
}
class Window;
struct LayoutConstraint;
enum class LayoutAttribute;
struct LayoutAnchor;

using ViewPtr = std::shared_ptr<View>;

// What the backing layer draws besides the view's own content.
struct Layer {
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    // A picture that fills the bounds (drawn below the view's own content).
    ImagePtr contents;
    // A soft shadow of the bounds, cast only when given a colour (whose
    // alpha is its opacity) and when the view does not clip to its bounds.
    std::optional<Color> shadowColor;
    double shadowRadius = 3;
    Size shadowOffset{0, -3};
};

enum AutoresizingMask : unsigned {
    kAutoresizingNone = 0,
    kAutoresizingFlexibleLeftMargin = 1u << 0,
    kAutoresizingFlexibleWidth = 1u << 1,
    kAutoresizingFlexibleRightMargin = 1u << 2,
    kAutoresizingFlexibleTopMargin = 1u << 3,
    kAutoresizingFlexibleHeight = 1u << 4,
    kAutoresizingFlexibleBottomMargin = 1u << 5,
};

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };

class View : public std::enable_shared_from_this<View> {
  public:
    View();
    explicit View(Rect frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The same object as another interface it implements (a delegate).
    template <class I>
    std::shared_ptr<I> as() {
        return std::dynamic_pointer_cast<I>(shared_from_this());
    }

    // ---- geometry (frame in the superview's coordinates) ----
    Rect frame() const { return frame_; }
    virtual void setFrame(Rect frame);
    Rect bounds() const { return bounds_; }
    void setBounds(Rect bounds);
    Point center() const { return frame_.center(); }
    void setCenter(Point c);
    // Drawn about the view's centre; the frame does not follow it.
    Transform transform() const { return transform_; }
    void setTransform(Transform t);

    // What is drawn: the values above, except while an animation moves them
    // (animation.h).
    struct Presentation {
        Rect frame;
        Rect bounds;
        double alpha = 1;
        std::optional<Color> backgroundColor;
        Transform transform;
    };
    Presentation presentation() const;

    // ---- tree ----
    View* superview() const { return superview_; }
    const std::vector<ViewPtr>& subviews() const { return subviews_; }
    void addSubview(ViewPtr view);
    void insertSubview(ViewPtr view, size_t index);
    void insertSubviewAbove(ViewPtr view, const View* sibling);
    void insertSubviewBelow(ViewPtr view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendantOf(const View* ancestor) const;  // true for itself
    Window* window() const;
    // Depth-first, this view first; none when no view has the tag.
    View* viewWithTag(int tag);
    // The controller whose root view this is, if any.
    ViewController* owningViewController() const { return controller_; }

    // ---- appearance ----
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> c);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clip) { clipsToBounds_ = clip; }
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool on) { userInteraction_ = on; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // The name assistive tools and UI tests find the view by.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) { contentMode_ = m; }
    unsigned autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(unsigned mask) { autoresizing_ = mask; }
    // The view's own tint; none lets it take its superview's.
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> c);
    // The tint the view draws with: its own, else the nearest ancestor's.
    std::optional<Color> inheritedTintColor() const;
    // True when this view and every ancestor are shown and not transparent.
    bool isVisibleInTree() const;

    // ---- layout ----
    // Layout runs on demand: whoever reads the screen (dump, render, acting
    // as the person, a table asking for its cells) calls layoutIfNeeded().
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    // The default applies the constraints of the subviews.
    virtual void layoutSubviews();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    // Natural size for constraint layout; a negative side means none.
    virtual Size intrinsicContentSize() const { return {-1, -1}; }

    // Constraints are kept by the view named first in them.
    void addConstraint(const LayoutConstraint& c);
    void addConstraints(const std::vector<LayoutConstraint>& cs);
    const std::vector<LayoutConstraint>& constraints() const;
    void removeAllConstraints();
    // Removes the constraints kept here that equal `c` (same views,
    // attributes, relation, multiplier and constant).
    void removeConstraint(const LayoutConstraint& c);
    LayoutAnchor left();
    LayoutAnchor right();
    LayoutAnchor top();
    LayoutAnchor bottom();
    LayoutAnchor width();
    LayoutAnchor height();
    LayoutAnchor centerX();
    LayoutAnchor centerY();

    // ---- coordinates and touches ----
    // `to` none means window (root) coordinates.
    Point convertPoint(Point p, const View* to) const;
    Rect convertRect(Rect r, const View* to) const;
    // A point of the window (root) in this view's coordinates.
    Point convertFromWindow(Point windowPoint) const;
    virtual bool pointInside(Point p) const;
    // The deepest view under p (in this view's coordinates) that takes
    // touches, or none.
    virtual View* hitTest(Point p);

    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> g);
    void removeGestureRecognizer(const GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestures_;
    }

    // ---- keyboard focus ----
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Resigns the first responder when it is this view or inside it.
    bool endEditing();
    static View* currentFirstResponder();
    // True while the focus passes from one view to another (the old one is
    // resigning on behalf of the new one).
    static bool isMovingFocus();
    // Takes the focus away without asking anyone (the view is going).
    static void clearFirstResponder();
    // Called whenever the focus changes hands (set by the text inputs).
    static void setFocusObserver(void (*observer)());

    // ---- drawing and reading ----
    // Draws the view's own content in its bounds (0, 0, width, height), above
    // the background and layer picture, below the subviews.
    virtual void draw(Canvas& canvas) const;
    // What draw() shows changed in a way none of the view's properties tells
    // (a page or picture that came in): the screen draws the view again.
    void setNeedsDisplay() { ++displayVersion_; }
    uint64_t displayVersion() const { return displayVersion_; }
    // Name of the kind of view in dumps: the class name without namespace.
    virtual std::string kind() const;
    // What the view shows as text in dumps (empty when nothing).
    virtual std::string dumpText() const { return {}; }

  protected:
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    // The inherited tint may have changed (own tint set, or moved).
    virtual void tintColorDidChange() {}
    virtual void willResignFirstResponder() {}
    virtual void didBecomeFirstResponder() {}
    // Size changes of the bounds (after autoresizing of the subviews).
    virtual void boundsSizeChanged() {}
    virtual void hiddenChanged() {}

  private:
    friend class ViewController;
    friend class Window;
    friend class detail::Animator;
    // Lets an animation block see the value before it changes.
    void willChange(int property);
    void attach(View* parent);
    void detachFromParent();
    void notifyWindowChange();
    void notifyTintChange();
    void resizeSubviews(Size oldSize);

    Rect frame_;
    Rect bounds_;
    View* superview_ = nullptr;
    ViewController* controller_ = nullptr;
    std::vector<ViewPtr> subviews_;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    bool hidden_ = false;
    double alpha_ = 1;
    bool clipsToBounds_ = false;
    bool userInteraction_ = true;
    bool needsLayout_ = true;
    uint64_t displayVersion_ = 0;
    int tag_ = 0;
    std::string accessibilityLabel_;
    Layer layer_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    unsigned autoresizing_ = kAutoresizingNone;
    std::unique_ptr<std::vector<LayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    Window* window_ = nullptr;
    Transform transform_;
    // The animator keeps state for this view.
    bool animated_ = false;
};

// Unqualified name of an object's dynamic class ("Label", "LDPetTableViewCell").
std::string dynamicClassName(const std::type_info& type);

}  // namespace pf
