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
//
// How long a finger rested is judged by when it did things, as a phone
// judges it: a page gives each phase the moment it happened (milliseconds
// on the page's clock), and a down answered late or a release that arrives
// late under load does not turn a tap into a long press. The page then
// tells, with hold(), that the finger is still down at the moments
// holdMoments() names. Phases given no moment are timed by their arrival.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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
    bool down(Window& window, Point at, std::optional<double> atMs = std::nullopt);
    bool move(Point at, std::optional<double> atMs = std::nullopt);
    bool up(Point at, std::optional<double> atMs = std::nullopt);
    // The finger of a down given its moment is still down, where it was, at
    // `atMs`. False when no such touch is under way.
    bool hold(double atMs);
    // For the touch under way: how many ms after its down a finger resting
    // in place does something (shows its row pressed, presses long).
    std::vector<double> holdMoments() const;
    // The system took the touch away: a held control hears so.
    void cancel();

  private:
    // What a moving finger does, decided when it first leaves its place.
    enum class Drag { None, Scroll, AtRelease };

    // The finger has rested in place `ms` since its down.
    void rested(double ms);
    void pressLong();
    void highlight();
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
    // The down's moment on the page's clock, when the page gave one.
    std::optional<double> downAt_;
    // What resting this long still does for the touch under way.
    std::optional<double> highlightAfter_;
    std::optional<double> longPressAfter_;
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
