/*
 * Answers telephone and mail addresses with on-screen prompts. openURLsAsThePhoneDoes() installs a
 * handler that moves to the main thread if needed and passes the address to answer(), which picks
 * the call prompt or the mail sheet. Confirming the prompt appends the number to a mutex-guarded
 * list that PhoneCalls reads back. The prompt and the sheet are each tracked by a weak pointer,
 * and showing a new one first takes down the old one.
 */
#include "platform/device/url_opening.h"

#include <array>
#include <memory>
#include <mutex>

#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

// Guards gCalls, which PhoneCalls may touch from any thread.
std::mutex gCallsMu;
std::vector<std::string> gCalls;

// ---- the call prompt

class CallPrompt : public AlertViewDelegate {
  public:
    explicit CallPrompt(std::string number) : number_(std::move(number)) {}
    void alertViewClickedButton(AlertView& alert, int index) override {
        // Every index but the cancel one dials; the prompt has just one other button.
        if (index != alert.cancelButtonIndex()) PhoneCalls::dial(number_);
    }

  private:
    std::string number_;
};

// Owns the delegate until the next prompt replaces it, but only watches the alert, so lock() gives
// null once the alert is gone.
struct PromptState {
    std::shared_ptr<CallPrompt> delegate;
    std::weak_ptr<AlertView> alert;
};

PromptState& prompt() {
    static auto* s = new PromptState;
    return *s;
}

void showCallPrompt(const std::string& number) {
    PromptState& s = prompt();
    // The old alert goes first, while its delegate is still alive: the assignment below drops this
    // state's reference to it. Dismissing with the cancel index means that the delegate, if told,
    // places no call.
    if (auto old = s.alert.lock())
        old->dismissWithClickedButtonIndex(old->cancelButtonIndex(), false);
    s.delegate = std::make_shared<CallPrompt>(number);
    auto alert = AlertView::make(number, std::nullopt, s.delegate, "取消", {"呼叫"});
    s.alert = alert;
    alert->show();
}

// ---- the mail sheet

constexpr double kSheetTop = 40;
constexpr double kSheetBarHeight = 50;
constexpr double kSheetRowHeight = 44;

std::shared_ptr<Label> sheetLabel(const std::string& text, Font font, Color color) {
    auto l = std::make_shared<Label>();
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    return l;
}

// A new mail to the address, as the phone's mail sheet begins one: over the
// dimmed application, a card with "取消", the title and the recipient.
class MailSheetView : public View {
  public:
    explicit MailSheetView(const std::string& address) {
        setBackgroundColor(Color::black().withAlpha(0.4));
        card_ = std::make_shared<View>();
        card_->setBackgroundColor(Color::white());
        card_->layer().cornerRadius = 10;
        card_->setClipsToBounds(true);
        addSubview(card_);
        cancel_ = std::make_shared<Button>(ButtonType::System);
        cancel_->setTitle("取消");
        cancel_->titleLabel().setFont(Font::system(17));
        card_->addSubview(cancel_);
        title_ = sheetLabel("新邮件", Font::boldSystem(17), Color::black());
        title_->setTextAlignment(TextAlignment::Center);
        card_->addSubview(title_);
        to_ = sheetLabel("收件人：", Font::system(15), Color::rgb255(142, 142, 147));
        card_->addSubview(to_);
        address_ = sheetLabel(address, Font::system(15), Color::black());
        card_->addSubview(address_);
        subject_ = sheetLabel("主题：", Font::system(15), Color::rgb255(142, 142, 147));
        card_->addSubview(subject_);
        for (auto& line : lines_) {
            line = std::make_shared<View>();
            line->setBackgroundColor(Color::rgb255(200, 199, 204));
            card_->addSubview(line);
        }
    }

    Button& cancelButton() { return *cancel_; }

    void layoutSubviews() override {
        View::layoutSubviews();
        Rect b = bounds();
        double w = b.width();
        // The card runs past the bottom: only its top corners are round.
        card_->setFrame({0, kSheetTop, w, b.height() - kSheetTop + 10});
        cancel_->setFrame({8, 0, 56, kSheetBarHeight});
        // Equal margins of 72 keep the title centred and clear of the cancel button, which ends at
        // 64. At width 375 the title is 231 wide.
        title_->setFrame({72, 0, w - 144, kSheetBarHeight});
        double x = 16;
        double toWidth = to_->sizeThatFits({w, kSheetRowHeight}).width;
        to_->setFrame({x, kSheetBarHeight, toWidth, kSheetRowHeight});
        // The address takes what the measured caption leaves, with a gap of 4 and a right margin
        // of 16: with a caption 60 wide in 375, it starts at 80 and is 279 wide.
        address_->setFrame(
            {x + toWidth + 4, kSheetBarHeight, w - x - toWidth - 4 - 16, kSheetRowHeight});
        subject_->setFrame({x, kSheetBarHeight + kSheetRowHeight, w - 2 * x, kSheetRowHeight});
        // Hairlines at 50, 94 and 138: under the bar, under the recipient and under the subject.
        // The first spans the card; the others start at 16 and run to the right edge.
        for (size_t i = 0; i < lines_.size(); ++i) {
            double y = kSheetBarHeight + kSheetRowHeight * static_cast<double>(i);
            lines_[i]->setFrame({i == 0 ? 0 : x, y, i == 0 ? w : w - x, 0.5});
        }
    }

    std::string kind() const override { return "MailSheet"; }

  private:
    std::shared_ptr<View> card_;
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<Label> title_, to_, address_, subject_;
    std::array<std::shared_ptr<View>, 3> lines_;
};

// Holds no ownership, so a sheet released elsewhere simply reads as null here.
std::weak_ptr<MailSheetView>& mailSheet() {
    static auto* s = new std::weak_ptr<MailSheetView>;
    return *s;
}

void closeMailSheet() {
    if (auto sheet = mailSheet().lock()) sheet->removeFromSuperview();
    mailSheet().reset();
}

void showMailSheet(const std::string& address) {
    Window* w = Window::keyWindow();
    // Without a key window nothing changes, and a sheet already up stays.
    if (!w) return;
    closeMailSheet();
    auto sheet = std::make_shared<MailSheetView>(address);
    // The sheet goes under its own button: the rest of the touch runs after it.
    sheet->cancelButton().addTarget(
        kTouchUpInside, [](Control&) { DispatchQueue::main().async([] { closeMailSheet(); }); });
    w->addOverlay(sheet);
    mailSheet() = sheet;
}

void answer(const std::string& url) {
    auto target = systemURL(url);
    // An address that systemURL() does not recognise gets no prompt.
    if (!target) return;
    if (target->kind == SystemURL::Kind::Telephone) {
        showCallPrompt(target->party);
    } else {
        showMailSheet(target->party);
    }
}

}  // namespace

void PhoneCalls::dial(const std::string& number) {
    std::lock_guard g(gCallsMu);
    gCalls.push_back(number);
}

// Returns a copy made under the lock, so later calls do not alter it.
std::vector<std::string> PhoneCalls::dialled() {
    std::lock_guard g(gCallsMu);
    return gCalls;
}

void PhoneCalls::reset() {
    std::lock_guard g(gCallsMu);
    gCalls.clear();
}

View* MailSheet::shown() {
    auto sheet = mailSheet().lock();
    // A sheet that is still alive but already off its superview counts as not shown. The pointer
    // is non-owning and must not be kept beyond the sheet's life.
    return sheet && sheet->superview() ? sheet.get() : nullptr;
}

void openURLsAsThePhoneDoes() {
    Application::shared().setURLHandler([](const std::string& url) {
        if (isMainThread()) {
            answer(url);
        } else {
            // Captures the address by value, because the reference may be gone when the block
            // runs.
            DispatchQueue::main().async([url] { answer(url); });
        }
    });
}

}  // namespace pf
