#pragma once
// The application's receiver of the communications-cloud client's events:
// it announces connection states under "notificationIdentifier_onConnected"
// (the notification's object a std::shared_ptr<pf::CommCloudError> whose code
// tells the state), releases a call the client reports as ended and logs
// incoming calls. Its handlers run on the client's thread.
#include <memory>

#include "platform/remote/comm_cloud.h"

inline constexpr const char* kLDConnectedNotification = "notificationIdentifier_onConnected";

class LDDeviceDelegateHelper : public pf::CommCloudDelegate {
  public:
    static std::shared_ptr<LDDeviceDelegateHelper> sharedInstance();

    void onConnectionStateChanged(int state, const pf::CommCloudError& error) override;
    void onIncomingCall(const std::string& callId, const std::string& callerAccount,
                        const std::string& callerPhone, const std::string& callerName,
                        int callType) override;
    void onCallEvent(const pf::CommCloudCall& call) override;

  private:
    LDDeviceDelegateHelper() = default;
};
