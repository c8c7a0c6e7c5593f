/*
 * Two kinds of call meet here: a callback request, started once at the end of viewDidLoad, and a
 * client call named by callID_, which this code only releases. The number must be set before the
 * view loads, because the label and the request both read it then and not again. The request runs
 * on a global queue with copies of its inputs, and its reply returns to the main queue to clear
 * the placing flag and, on failure, retitle the button. Hanging up and leaving both end in
 * releaseCall, which empties callID_ so that the second finds nothing to release.
 */
#include "app/comm/ld_call_status_view_controller.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "app/core/common/ld_app_configure.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/foundation/dispatch.h"
#include "platform/remote/comm_cloud.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "restclient/mxp_rest_sdk.h"
#include "restclient/mxp_rest_services.h"

void LDCallStatusViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(pf::Color::white());
    pf::Rect screen = pf::Screen::bounds();
    root->setFrame(pf::Rect(0, 0, screen.width(), screen.height()));
    setTitle("拨打号码");
    pf::CommCloudClient::sharedDevice().setLoudspeakerEnabled(false);

    statusLabel = std::make_shared<pf::Label>();
    root->addSubview(statusLabel);
    // The views hang in a chain, each placed from the bottom of the one before. With the root's
    // top at 0, the label spans 104 to 144, the picture 174 to 324 and the button 354 to 394.
    statusLabel->addConstraints(
        {statusLabel->left() == root->left(), statusLabel->right() == root->right(),
         statusLabel->top() == root->top() + 104, statusLabel->height() == 40});
    statusLabel->setText(phoneNumber_);
    statusLabel->setTextAlignment(pf::TextAlignment::Center);

    headImage = std::make_shared<pf::ImageView>();
    root->addSubview(headImage);
    headImage->addConstraints({headImage->top() == statusLabel->bottom() + 30,
                               headImage->centerX() == root->centerX(), headImage->width() == 150,
                               headImage->height() == 150});
    headImage->setImage(pf::Image::named("icon_face_03"));

    auto button = std::make_shared<pf::Button>();
    root->addSubview(button);
    button->addConstraints({button->left() == root->left() + 20,
                            button->top() == headImage->bottom() + 30,
                            button->right() == root->right() - 20, button->height() == 40});
    button->setTitle("正在拨号");
    button->setBackgroundColor(pf::Color::red());
    button->layer().cornerRadius = 5;
    button->setClipsToBounds(true);
    button->addTarget(pf::kTouchUpInside, [this](pf::Control& sender) { closeCall(&sender); });
    // The member is weak, so the view tree keeps the button alive after this function and later
    // uses must lock it first.
    callButton_ = button;

    // Last, because an undiallable number is refused at once and that path writes its title
    // through callButton_.
    placeCall();
}

namespace {

// The integer value of a reply's status code: a text reads like a decimal
// number, a missing or unreadable one as 0.
long long statusOf(const nlohmann::json& reply) {
    auto code = reply.find("statusCode");
    if (code == reply.end()) return 0;
    // strtoll stops at the first character it can't use and gives 0 when it reads no digit:
    // "000000" and "abc" both become 0, "112" becomes 112.
    if (code->is_string()) return std::strtoll(code->get<std::string>().c_str(), nullptr, 10);
    if (code->is_number()) return code->get<long long>();
    return 0;
}

// What people write between the digits of a number, as UTF-8: spaces,
// hyphens, brackets and dots, also in their no-break and full-width forms.
constexpr std::string_view kNumberSeparators[] = {
    " ", "\u00A0", "\u3000",            // spaces
    "-", "\u2010", "\u2011", "\uFF0D",  // hyphens
    "(", ")",      "\uFF08", "\uFF09",  // brackets
    ".", "\uFF0E",                      // dots
};

}  // namespace

// Scans left to right, keeping digits and dropping separators; the first thing that is neither
// ends the scan with none. "+1 (555) 01-23" gives "+15550123", while "555x1" gives none.
std::optional<std::string> LDCallStatusViewController::dialledNumber(std::string_view written) {
    std::string dialled;
    size_t at = 0;
    while (at < written.size()) {
        char c = written[at];
        if (c >= '0' && c <= '9') {
            dialled += c;
            ++at;
            continue;
        }
        // Tests what has been kept, not the position, so a space or bracket may stand before the
        // plus. In "12+3" the plus comes too late, matches no separator and refuses the whole
        // number.
        if (c == '+' && dialled.empty()) {
            dialled += c;
            ++at;
            continue;
        }
        // Separators can be several bytes long, so the match is by prefix and the scan advances by
        // the full length. No entry is a prefix of another, so their order in the table doesn't
        // matter.
        auto separator =
            std::find_if(std::begin(kNumberSeparators), std::end(kNumberSeparators),
                         [&](std::string_view s) { return written.substr(at).starts_with(s); });
        if (separator == std::end(kNumberSeparators)) return std::nullopt;
        at += separator->size();
    }
    if (dialled.empty() || dialled == "+") return std::nullopt;
    return dialled;
}

void LDCallStatusViewController::placeCall() {
    auto dialled = dialledNumber(phoneNumber_);
    if (!dialled) {
        // No cloud places a call to it: refused as the cloud would.
        if (auto button = callButton_.lock()) button->setTitle("拨号失败");
        return;
    }
    // Everything the request needs is read here, on the main thread; the REST
    // call then waits on a global queue, so the screen stays live meanwhile.
    std::string from = LDAccountModel::sharedInstance().mobile.str();
    std::string to = *dialled;
    std::string appId = LDAppKey::sharedInstance().getTindaroAppKey();
    std::string host = MXPRestServices::serverIP();
    int64_t port = MXPRestServices::serverPort();
    // Set before the request is queued, so that the reply's reset to false can't come first.
    placingCall_ = true;
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    // The copy capture takes the locals alone, since the block names no member. Using a member
    // here would capture the bare this, which may be gone by the time the request returns.
    pf::DispatchQueue::global().async([=] {
        MXPRestSDK rest(host, port);
        rest.setApp_ID(appId);
        rest.enableLog(true);
        rest.setSubAccountWithSubAccountSid(kLDRestSubAccountSid,
                                            std::string(kLDRestSubAccountToken), kLDRestVoipAccount,
                                            kLDRestVoipPassword);
        nlohmann::json reply =
            rest.callBackWithFrom(from, to, std::nullopt, std::nullopt, std::nullopt);
        pf::DispatchQueue::main().async([weak, reply = std::move(reply)] {
            auto self = std::static_pointer_cast<LDCallStatusViewController>(weak.lock());
            if (!self) return;
            self->placingCall_ = false;
            // Only a nonzero code changes the title; an object without a code counts as 0 and
            // leaves it alone.
            if (!reply.is_object() || statusOf(reply) == 0) return;
            if (auto button = self->callButton_.lock()) button->setTitle("拨号失败");
        });
    });
}

// Without a client call the screen stays open and only the label changes. With one, the release
// comes before the pop, so viewWillDisappear finds callID_ already empty.
void LDCallStatusViewController::closeCall(pf::Control*) {
    if (statusLabel) statusLabel->setText("电话已挂断");
    if (callID_.empty()) return;
    releaseCall();
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void LDCallStatusViewController::releaseCall() {
    std::string callID = std::move(callID_);
    // A moved-from string has no guaranteed content, and the emptiness of callID_ is what stops a
    // second release.
    callID_.clear();
    pf::CommCloudClient::sharedDevice().releaseCall(callID);
}

void LDCallStatusViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDCallStatusViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
    // Covers leaving by another way than the red button, while a client call is still held.
    if (!callID_.empty()) releaseCall();
}
