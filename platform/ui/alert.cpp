/*
 * Builds, shows and closes two kinds of alert and keeps a shared log of them, through which a
 * button can be pressed by title. Both kinds draw themselves with one overlay class whose buttons
 * report back by index; one uses it as its view, the other adds it to the key window. On showing,
 * an alert logs a record with two closures, one to press and one to close, and keeps the returned
 * id in record_, where -1 means no open entry. On closing, it marks that entry and resets record_.
 * The log has no lock, so calls belong on one thread.
 */
#include "platform/ui/alert.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace pf {

// ---- the log ----

namespace {

// One shown alert. The record outlives the alert as history, while the two closures last until
// markClosed empties them.
struct LogEntry {
    AlertRecord record;
    std::function<bool(const std::string&)> press;
    std::function<void()> close;
};

// Pointers and references to elements hold only until the next push_back or clear, so don't keep
// one across a call that may show an alert.
std::vector<LogEntry>& logEntries() {
    static std::vector<LogEntry> entries;
    return entries;
}

// Keeps counting across AlertLog::reset, so an alert still holding an id from before a reset can't
// mark a newer entry closed.
int gNextAlertId = 1;

LogEntry* findEntry(int id) {
    for (auto& e : logEntries()) {
        if (e.record.id == id) return &e;
    }
    return nullptr;
}

// The alert's look: a dimmed screen with a box of title, message, fields and
// buttons (an action sheet's box sits at the bottom).
class AlertOverlay : public View {
  public:
    AlertOverlay(const std::optional<std::string>& title, const std::optional<std::string>& message,
                 const std::vector<AlertButtonRecord>& buttons, AlertStyle style,
                 const std::vector<std::shared_ptr<TextField>>& fields,
                 std::function<void(size_t)> onPress)
        : style_(style) {
        // Covers the whole screen, so the dimming lies around the box as well; the box gets its
        // own frame in layoutSubviews.
        setFrame(Screen::bounds());
        setBackgroundColor(Color::black().withAlpha(0.4));
        box_ = std::make_shared<View>();
        box_->setBackgroundColor(Color::white(1, 0.97));
        box_->layer().cornerRadius = 13;
        box_->setClipsToBounds(true);
        addSubview(box_);
        // An empty title counts as none: no label is made, and layoutSubviews then leaves out its
        // space.
        if (title && !title->empty()) {
            title_ = std::make_shared<Label>();
            title_->setText(*title);
            title_->setFont(Font::boldSystem(17));
            title_->setNumberOfLines(0);
            title_->setTextAlignment(TextAlignment::Center);
            box_->addSubview(title_);
        }
        if (message && !message->empty()) {
            message_ = std::make_shared<Label>();
            message_->setText(*message);
            message_->setFont(Font::system(13));
            message_->setNumberOfLines(0);
            message_->setTextAlignment(TextAlignment::Center);
            box_->addSubview(message_);
        }
        // These are the caller's own field objects, not copies, so text typed here can be read
        // from the controller's textFields(). The border set here replaces one chosen in the
        // configure callback.
        for (auto& f : fields) {
            f->setBorderStyle(TextBorderStyle::Line);
            box_->addSubview(f);
            fields_.push_back(f);
        }
        for (size_t i = 0; i < buttons.size(); ++i) {
            auto b = std::make_shared<Button>(ButtonType::System);
            b->setTitle(buttons[i].title);
            b->titleLabel().setFont(buttons[i].style == AlertActionStyle::Cancel
                                        ? Font::boldSystem(17)
                                        : Font::system(17));
            if (buttons[i].style == AlertActionStyle::Destructive) b->setTitleColor(Color::red());
            // Both captures are copies because the closure outlives this constructor. The index is
            // the button's position in the list passed in, which the owner maps back to its action
            // or button.
            b->addTarget(kTouchUpInside, [onPress, i](Control&) { onPress(i); });
            box_->addSubview(b);
            buttons_.push_back(b);
        }
    }

    // Stacks the content from the top with y as the running height, and places the box last
    // because its height is known only then. For example, an alert with a 20-point title, no
    // message and two buttons on a 320 by 480 view: y goes 19, 43, 58, the buttons sit side by
    // side at 58, each 135 wide, and y ends at 102. The box then lands at x 25, top 189.
    void layoutSubviews() override {
        View::layoutSubviews();
        Rect b = bounds();
        bool sheet = style_ == AlertStyle::ActionSheet;
        double w = sheet ? b.width() - 20 : 270;
        double y = 0;
        if (title_ || message_) y = 19;
        auto placeLabel = [&](const std::shared_ptr<Label>& l) {
            if (!l) return;
            Size s = l->sizeThatFits({w - 32, 0});
            l->setFrame(Rect(16, y, w - 32, s.height));
            y += s.height + 4;
        };
        placeLabel(title_);
        placeLabel(message_);
        if (title_ || message_) y += 15;
        for (auto& f : fields_) {
            f->setFrame(Rect(16, y, w - 32, 24));
            y += 30;
        }
        // Exactly two buttons of an alert share a row; one, three or more, and those of an action
        // sheet, are stacked.
        bool sideBySide = !sheet && buttons_.size() == 2;
        for (size_t i = 0; i < buttons_.size(); ++i) {
            if (sideBySide) {
                buttons_[i]->setFrame(Rect(w / 2 * static_cast<double>(i), y, w / 2, 44));
            } else {
                buttons_[i]->setFrame(Rect(0, y, w, 44));
                y += 44;
            }
        }
        // The shared row counts its height once, after the loop, so that both buttons get the same
        // y.
        if (sideBySide) y += 44;
        double x = (b.width() - w) / 2;
        // A sheet keeps 10 points below it, matching the 10 left on either side by its width; an
        // alert is centred.
        double top = sheet ? b.height() - y - 10 : (b.height() - y) / 2;
        box_->setFrame(Rect(x, top, w, y));
    }

    std::string kind() const override {
        return style_ == AlertStyle::ActionSheet ? "ActionSheet" : "Alert";
    }

  private:
    AlertStyle style_;
    ViewPtr box_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<Label> message_;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace

std::vector<AlertRecord> AlertLog::entries() {
    std::vector<AlertRecord> out;
    for (auto& e : logEntries()) out.push_back(e.record);
    return out;
}

std::optional<AlertRecord> AlertLog::visible() {
    auto& es = logEntries();
    // Newest first: entries are appended as alerts show, so the last visible one is on top.
    for (auto it = es.rbegin(); it != es.rend(); ++it) {
        if (it->record.visible) return it->record;
    }
    return std::nullopt;
}

// Asks only the topmost visible alert. When that one has no such button the answer is false, and
// older alerts beneath it are not tried.
bool AlertLog::press(const std::string& buttonTitle) {
    auto& es = logEntries();
    for (auto it = es.rbegin(); it != es.rend(); ++it) {
        if (!it->record.visible) continue;
        // The copy also keeps the closure alive while it runs, since markClosed empties the
        // entry's own one during the press.
        auto fn = it->press;  // the entry may move while the alert closes
        return fn && fn(buttonTitle);
    }
    return false;
}

void AlertLog::reset() {
    // The closers are copied out before the first runs, because closing changes entries and a
    // delegate told of the dismissal may show another alert, which would upset a loop over the
    // log. They run newest first, so the alert on top goes before those beneath it.
    std::vector<std::function<void()>> closers;
    for (auto& e : logEntries()) {
        if (e.record.visible && e.close) closers.push_back(e.close);
    }
    for (auto it = closers.rbegin(); it != closers.rend(); ++it) (*it)();
    logEntries().clear();
}

int AlertLog::record(AlertRecord r, std::function<bool(const std::string&)> press,
                     std::function<void()> close) {
    // The id and the visible flag are set here, whatever the caller put in the record.
    r.id = gNextAlertId++;
    r.visible = true;
    logEntries().push_back({r, std::move(press), std::move(close)});
    return r.id;
}

// An unknown id is ignored, for instance after a reset. Passing nullopt leaves an already recorded
// button title as it is. Emptying the closures means a closed entry can no longer reach its alert.
void AlertLog::markClosed(int id, std::optional<std::string> pressed) {
    if (LogEntry* e = findEntry(id)) {
        e->record.visible = false;
        if (pressed) e->record.pressed = std::move(pressed);
        e->press = nullptr;
        e->close = nullptr;
    }
}

// Goes oldest first, so the alert on top is the last line. An alert titled Delete with buttons No
// and Yes gives: Alert "Delete" [No] [Yes].
std::string describeVisibleAlerts() {
    std::string out;
    for (auto& e : logEntries()) {
        if (!e.record.visible) continue;
        out += e.record.style == AlertStyle::ActionSheet ? "ActionSheet" : "Alert";
        if (e.record.title) out += " \"" + *e.record.title + "\"";
        if (e.record.message) out += " \"" + *e.record.message + "\"";
        for (auto& b : e.record.buttons) out += " [" + b.title + "]";
        out += "\n";
    }
    return out;
}

// ---- AlertAction / AlertController ----

std::shared_ptr<AlertAction> AlertAction::make(std::optional<std::string> title,
                                               AlertActionStyle style, Handler handler) {
    auto a = std::make_shared<AlertAction>();
    a->title_ = std::move(title);
    a->style_ = style;
    a->handler_ = std::move(handler);
    return a;
}

std::shared_ptr<AlertController> AlertController::make(std::optional<std::string> title,
                                                       std::optional<std::string> message,
                                                       AlertStyle style) {
    auto a = std::make_shared<AlertController>();
    a->alertTitle_ = std::move(title);
    a->message_ = std::move(message);
    a->style_ = style;
    return a;
}

AlertController::AlertController() {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

// Covers a controller destroyed while its entry is still open; otherwise the log would go on
// reporting it as visible.
AlertController::~AlertController() {
    if (record_ >= 0) AlertLog::markClosed(record_, std::nullopt);
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    if (action) actions_.push_back(std::move(action));
}

void AlertController::addAction(std::optional<std::string> title, AlertActionStyle style,
                                AlertAction::Handler handler) {
    addAction(AlertAction::make(std::move(title), style, std::move(handler)));
}

// The configure callback runs at once, before the alert is shown, and an empty one is allowed.
void AlertController::addTextField(std::function<void(TextField&)> configure) {
    auto f = std::make_shared<TextField>();
    if (configure) configure(*f);
    fields_.push_back(f);
}

// Takes the buttons as they are now: an action added after the view is loaded gets no button on
// screen. An action without a title gets an empty one.
void AlertController::loadView() {
    std::vector<AlertButtonRecord> buttons;
    for (auto& a : actions_) {
        buttons.push_back({a->title().value_or(""), a->style()});
    }
    // Held weakly because the controller owns the view, which owns this closure; a strong pointer
    // would keep the three alive for good.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto overlay = std::make_shared<AlertOverlay>(
        alertTitle_, message_, buttons, style_, fields_, [weak](size_t i) {
            auto self = std::static_pointer_cast<AlertController>(weak.lock());
            if (self && i < self->actions_.size()) self->pressAction(self->actions_[i]);
        });
    setView(overlay);
}

void AlertController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Appearing again while the entry is open must not log the same alert twice.
    if (record_ >= 0) return;
    AlertRecord r;
    r.style = style_;
    r.title = alertTitle_;
    r.message = message_;
    for (auto& a : actions_) r.buttons.push_back({a->title().value_or(""), a->style()});
    std::weak_ptr<ViewController> weak = weak_from_this();
    record_ = AlertLog::record(
        r,
        [weak](const std::string& title) {
            auto self = std::static_pointer_cast<AlertController>(weak.lock());
            return self && self->press(title);
        },
        [weak] {
            // Dismisses directly instead of through pressAction, so no action's handler runs.
            if (auto self = weak.lock()) self->dismissViewController(false);
        });
}

// Closes the entry of an alert that went away without a button press. After a press record_ is
// already -1, so the recorded title stays. Resetting it lets a later appearance log a new entry.
void AlertController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (record_ >= 0) AlertLog::markClosed(record_, std::nullopt);
    record_ = -1;
}

// The first enabled action with exactly that title wins, so a disabled one does not hide a later
// namesake. An action without a title can't be pressed this way, not even by the empty string the
// log shows for it.
bool AlertController::press(const std::string& buttonTitle) {
    for (auto& a : actions_) {
        if (a->title() && *a->title() == buttonTitle && a->isEnabled()) return pressAction(a);
    }
    return false;
}

bool AlertController::pressAction(const std::shared_ptr<AlertAction>& action) {
    // A negative record_ means the alert is not showing or was already pressed, which keeps a
    // second tap from running a handler again. pressing_ refuses presses that arrive while the
    // dismissal below is being started.
    if (pressing_ || record_ < 0 || !presentingViewController() || !action->isEnabled())
        return false;
    pressing_ = true;
    // Dismissing may drop the last other reference to the controller, and pressing_ is still
    // written afterwards.
    auto self = shared_from_this();
    // Marked before the dismissal, so viewDidDisappear finds no open entry and a handler that
    // reads the log sees this alert as closed.
    AlertLog::markClosed(record_, action->title().value_or(""));
    record_ = -1;
    // The parameter is only a reference, so the completion takes its own share of the action and
    // can run even when the controller is gone.
    std::shared_ptr<AlertAction> hold = action;
    dismissViewController(true, [hold] {
        if (hold->handler_) {
            auto h = hold->handler_;
            h(*hold);
        }
    });
    pressing_ = false;
    return true;
}

// ---- AlertView ----

namespace {
// The strong pointers here keep a shown alert alive when its caller drops it; close() takes them
// out again.
std::vector<std::shared_ptr<AlertView>>& shownAlertViews() {
    static std::vector<std::shared_ptr<AlertView>> v;
    return v;
}
}  // namespace

std::shared_ptr<AlertView> AlertView::make(std::optional<std::string> title,
                                           std::optional<std::string> message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles) {
    auto a = std::shared_ptr<AlertView>(new AlertView());
    a->title_ = std::move(title);
    a->message_ = std::move(message);
    a->delegate_ = std::move(delegate);
    // With cancel "No" and others "Yes" and "Later" the indexes are 0, 1 and 2. Without a cancel
    // button the others start at 0 and cancelIndex_ stays -1.
    if (cancelButtonTitle) {
        a->cancelIndex_ = 0;
        a->buttons_.push_back(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) a->buttons_.push_back(std::move(t));
    return a;
}

AlertView::~AlertView() {
    if (record_ >= 0) AlertLog::markClosed(record_, std::nullopt);
}

// An index out of range, such as the -1 of a missing cancel button, gives an empty string.
std::string AlertView::buttonTitle(int index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<size_t>(index)] : "";
}

void AlertView::show() {
    if (visible_) return;
    visible_ = true;
    shownAlertViews().push_back(shared_from_this());
    AlertRecord r;
    r.freeStanding = true;
    r.title = title_;
    r.message = message_;
    std::vector<AlertButtonRecord> buttons;
    for (int i = 0; i < numberOfButtons(); ++i) {
        buttons.push_back({buttons_[static_cast<size_t>(i)], i == cancelIndex_
                                                                 ? AlertActionStyle::Cancel
                                                                 : AlertActionStyle::Default});
    }
    r.buttons = buttons;
    std::weak_ptr<AlertView> weak = weak_from_this();
    record_ = AlertLog::record(
        r,
        [weak](const std::string& title) {
            auto self = weak.lock();
            return self && self->press(title);
        },
        [weak] {
            // Closes as the cancel button but without a click; the index the delegate hears is -1
            // when there is no cancel button.
            if (auto self = weak.lock()) self->close(self->cancelIndex_, false);
        });
    overlay_ =
        std::make_shared<AlertOverlay>(title_, message_, buttons, AlertStyle::Alert,
                                       std::vector<std::shared_ptr<TextField>>{}, [weak](size_t i) {
                                           if (auto self = weak.lock()) {
                                               self->close(static_cast<int>(i), true);
                                           }
                                       });
    // Without a key window nothing is drawn, yet the alert counts as visible and can still be
    // pressed through the log.
    if (Window* w = Window::keyWindow()) w->addOverlay(overlay_);
}

bool AlertView::press(const std::string& buttonTitle) {
    if (!visible_) return false;
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (buttons_[static_cast<size_t>(i)] == buttonTitle) {
            close(i, true);
            return true;
        }
    }
    return false;
}

// The animated flag has no effect. As this is no click, the log keeps no pressed title.
void AlertView::dismissWithClickedButtonIndex(int index, bool) {
    close(index, false);
}

// The order matters to delegates: the click and the will-dismiss call come while the alert still
// counts as visible, the did-dismiss call after the overlay, log entry and list entry are gone. By
// then the state is reset, so the delegate may show the same alert again.
void AlertView::close(int index, bool clicked) {
    if (!visible_) return;
    // Erasing from the shown list may drop the last other reference, and members are still used
    // after that.
    auto self = shared_from_this();
    // Locked once, so the same delegate stays alive through the three calls; it may be null.
    auto d = delegate_.lock();
    if (clicked && d) d->alertViewClickedButton(*this, index);
    if (!visible_) return;  // the click handler dismissed it already
    if (d) d->alertViewWillDismiss(*this, index);
    visible_ = false;
    if (overlay_) overlay_->removeFromSuperview();
    overlay_.reset();
    AlertLog::markClosed(record_,
                         clicked ? std::optional<std::string>(buttonTitle(index)) : std::nullopt);
    record_ = -1;
    auto& shown = shownAlertViews();
    shown.erase(std::remove(shown.begin(), shown.end(), self), shown.end());
    if (d) d->alertViewDidDismiss(*this, index);
}

}  // namespace pf
