#pragma once
// Alerts and action sheets. Every alert shown is recorded in the alert log,
// so that tests and the demo can read what the person sees and press one of
// its buttons. A pressed button first closes the alert, then runs its
// handler, once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

namespace pf {

class TextField;

enum class AlertStyle { Alert, ActionSheet };
enum class AlertActionStyle { Default, Cancel, Destructive };

class AlertAction {
  public:
    using Handler = std::function<void(AlertAction&)>;
    static std::shared_ptr<AlertAction> make(std::optional<std::string> title,
                                             AlertActionStyle style = AlertActionStyle::Default,
                                             Handler handler = {});
    const std::optional<std::string>& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }

  private:
    friend class AlertController;
    std::optional<std::string> title_;
    AlertActionStyle style_ = AlertActionStyle::Default;
    Handler handler_;
    bool enabled_ = true;
};

// A screen-sized alert presented by a view controller (over it: the
// presenter does not disappear).
class AlertController : public ViewController {
  public:
    static std::shared_ptr<AlertController> make(std::optional<std::string> title,
                                                 std::optional<std::string> message,
                                                 AlertStyle style = AlertStyle::Alert);
    AlertController();
    ~AlertController() override;

    void addAction(std::shared_ptr<AlertAction> action);
    void addAction(std::optional<std::string> title,
                   AlertActionStyle style = AlertActionStyle::Default,
                   AlertAction::Handler handler = {});
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    void addTextField(std::function<void(TextField&)> configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return fields_; }
    const std::optional<std::string>& alertTitle() const { return alertTitle_; }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> m) { message_ = std::move(m); }
    AlertStyle preferredStyle() const { return style_; }

    // The person presses the button with that title: the alert closes, then
    // the handler runs. False when the alert is not shown or has no such
    // enabled button.
    bool press(const std::string& buttonTitle);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    bool pressAction(const std::shared_ptr<AlertAction>& action);

    std::optional<std::string> alertTitle_;
    std::optional<std::string> message_;
    AlertStyle style_ = AlertStyle::Alert;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> fields_;
    int record_ = -1;
    bool pressing_ = false;
};

class AlertView;

// Optional operations of a free-standing alert's delegate.
class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButton(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewWillDismiss(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewDidDismiss(AlertView&, int /*buttonIndex*/) {}
};

// A free-standing alert, shown over the key window without a presenting
// screen. Button indexes: the cancel button first (when there is one), then
// the others in order. A shown alert keeps itself alive until dismissed.
class AlertView : public std::enable_shared_from_this<AlertView> {
  public:
    static std::shared_ptr<AlertView> make(std::optional<std::string> title,
                                           std::optional<std::string> message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles);
    ~AlertView();

    void show();
    // Closes the alert as if that button was pressed, without telling the
    // delegate of a click (the delegate still hears of the dismissal).
    void dismissWithClickedButtonIndex(int index, bool animated);
    // The person presses a button: the delegate hears of the click, then
    // the alert closes. False when not shown or no such button.
    bool press(const std::string& buttonTitle);

    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitle(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    bool isVisible() const { return visible_; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

  private:
    void close(int index, bool clicked);

    std::optional<std::string> title_;
    std::optional<std::string> message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    bool visible_ = false;
    int tag_ = 0;
    int record_ = -1;
    ViewPtr overlay_;
};

// What alerts the person has been shown.
struct AlertButtonRecord {
    std::string title;
    AlertActionStyle style = AlertActionStyle::Default;
};

struct AlertRecord {
    int id = 0;
    AlertStyle style = AlertStyle::Alert;
    bool freeStanding = false;
    std::optional<std::string> title;
    std::optional<std::string> message;
    std::vector<AlertButtonRecord> buttons;
    bool visible = false;
    std::optional<std::string> pressed;
};

class AlertLog {
  public:
    // Every alert shown since the last clear, oldest first.
    static std::vector<AlertRecord> entries();
    // The alert on top, if one shows.
    static std::optional<AlertRecord> visible();
    // Presses a button of the alert on top (see AlertController::press).
    static bool press(const std::string& buttonTitle);
    // Closes what shows (without running handlers) and forgets the log.
    static void reset();

    // Internal bookkeeping of the alert classes.
    static int record(AlertRecord r, std::function<bool(const std::string&)> press,
                      std::function<void()> close);
    static void markClosed(int id, std::optional<std::string> pressed);
};

// A text block for dumps: one line per visible alert ("Alert ...").
std::string describeVisibleAlerts();

}  // namespace pf
