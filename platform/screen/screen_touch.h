#pragma once
// A finger on the screen as the page reports it, moment by moment: down,
// moves while held, up. A control that follows a held touch (the
// hold-to-talk button) hears its down, its drags out and back in and its
// release as they happen; a press held in place past a long-press
// recogniser's time is a long press while the finger is still down; a
// finger that leaves its place over a scroll view (a list) drags it, the
// content following each move and staying where the finger lets go. What
// is none of these becomes, at the release, the tap or the drag of act.h
// (a picker's wheel, a row swiped aside). A row a finger rests on shows
// pressed until the touch ends or turns into a drag. Main thread only.
#include <cstdint>
#include <memory>

#include "platform/media/geometry.h"

namespace pf {

class Control;
class ScrollView;
class TableView;
class View;
class Window;

// Held by shared_ptr: a pending long press outlives nothing.
class LiveTouch : public std::enable_shared_from_this<LiveTouch> {
  public:
    // False when nothing under the finger answered (at up: nothing did).
    // A down while a finger is already down ends that one as cancelled.
    bool down(Window& window, Point at);
    bool move(Point at);
    bool up(Point at);
    // The system took the touch away: a held control hears so.
    void cancel();

  private:
    // What a moving finger does, decided when it first leaves its place.
    enum class Drag { None, Scroll, AtRelease };

    void pressLong(uint64_t touch);
    void highlight(uint64_t touch);
    void unhighlight();
    void beginDrag(Point at);
    void endScroll();
    void layOut();

    uint64_t touch_ = 0;
    bool active_ = false;
    bool moved_ = false;
    bool pressed_ = false;
    bool inside_ = false;
    Drag drag_ = Drag::None;
    Point start_;
    // Where the finger was at the last move the content followed.
    Point last_;
    std::weak_ptr<Window> window_;
    std::weak_ptr<View> hit_;
    std::weak_ptr<Control> control_;
    std::weak_ptr<ScrollView> scroll_;
    // The table whose row shows pressed, at the touch's own doing.
    std::weak_ptr<TableView> highlighted_;
};

}  // namespace pf
