/*
 * Turns callbacks from the communications-cloud client into application events. Connection states
 * become notifications, a released call is handed back to the client, and an incoming call leaves
 * a log line. The helper holds no state of its own, so its handlers share nothing that would need
 * a lock.
 */
#include "app/comm/ld_device_delegate_helper.h"

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"

std::shared_ptr<LDDeviceDelegateHelper> LDDeviceDelegateHelper::sharedInstance() {
    static auto* helper = new std::shared_ptr<LDDeviceDelegateHelper>(new LDDeviceDelegateHelper);
    return *helper;
}

void LDDeviceDelegateHelper::onConnectionStateChanged(int state, const pf::CommCloudError& error) {
    std::shared_ptr<pf::CommCloudError> announced;
    // A failure carries the client's own error, while connecting and connected carry the fixed
    // codes 100 and 200 with an empty text. Other states return before the post, so observers
    // never get a null object.
    switch (state) {
        case pf::kCommCloudStateFailed:
            announced = std::make_shared<pf::CommCloudError>(error);
            break;
        case pf::kCommCloudStateConnecting:
            announced = std::make_shared<pf::CommCloudError>(pf::CommCloudError{100, ""});
            break;
        case pf::kCommCloudStateConnected:
            announced = std::make_shared<pf::CommCloudError>(pf::CommCloudError{200, ""});
            break;
        default:
            return;
    }
    pf::NotificationCenter::defaultCenter().post(kLDConnectedNotification, announced);
}

void LDDeviceDelegateHelper::onIncomingCall(const std::string&, const std::string&,
                                            const std::string&, const std::string&, int callType) {
    if (callType == pf::kCommCloudCallVideo) {
        pf::logLine("网络音频呼叫,调起视频呼叫的界面");
    } else if (callType == pf::kCommCloudCallAudio) {
        pf::logLine("网络音频呼叫,调起音频呼叫的界面");
    }
}

void LDDeviceDelegateHelper::onCallEvent(const pf::CommCloudCall& call) {
    if (call.status == pf::kCommCloudCallReleased) {
        pf::CommCloudClient::sharedDevice().releaseCall(call.callId);
    }
}
