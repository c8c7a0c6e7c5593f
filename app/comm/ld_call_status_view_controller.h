#pragma once
// The call screen for one number: while its view loads it asks the
// communications cloud's REST interface for a two-way callback call from the
// signed-in doctor's mobile number to what `phoneNumber` dials (the phone
// itself makes no call), and shows the number, a face picture and a red
// button that reads "正在拨号", or "拨号失败" when the cloud refuses. The
// request waits on a global queue and its answer changes the screen on the
// main queue, so the screen never freezes meanwhile. The button marks the
// call as hung up. One screen places one call.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

// The sub-account that places the callback calls (configuration of the build).
inline constexpr const char* kLDRestSubAccountSid = "b543434526ca099166888bf496879917";
inline constexpr const char* kLDRestSubAccountToken = "6beecd5db2d3560a46505b0e983456bb";
inline constexpr const char* kLDRestVoipAccount = "8127971353827434";
inline constexpr const char* kLDRestVoipPassword = "AcxIPQb7";

class LDCallStatusViewController : public pf::ViewController {
  public:
    LDCallStatusViewController() = default;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // As its opener writes it; the call goes to what it dials.
    void setPhoneNumber(std::string number) { phoneNumber_ = std::move(number); }
    const std::string& phoneNumber() const { return phoneNumber_; }
    // What a written number dials: its digits, and a "+" before them. The
    // spaces, hyphens, brackets and dots people write between the digits
    // go; none when anything else is in it, or no digit.
    static std::optional<std::string> dialledNumber(std::string_view written);
    // A call of the communications-cloud client to release on hang-up; empty
    // for the callback calls this screen places.
    void setCallID(std::string callID) { callID_ = std::move(callID); }
    const std::string& callID() const { return callID_; }

    // The red button's action.
    void closeCall(pf::Control* sender);

    std::shared_ptr<pf::Label> statusLabel;
    std::shared_ptr<pf::ImageView> headImage;
    // Whether the cloud has not answered the call's request yet.
    bool isPlacingCall() const { return placingCall_; }
    // The red button (none before the view loads).
    std::shared_ptr<pf::Button> callButton() const { return callButton_.lock(); }

  private:
    void placeCall();
    void releaseCall();

    std::string callID_;
    std::string phoneNumber_;
    bool placingCall_ = false;
    std::weak_ptr<pf::Button> callButton_;
};
