#pragma once
// Presents a local notification at once for a message received in the
// background: the text, the kit's payload, the platform's default sound.
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/device/local_notifications.h"

class QVLocalNotification {
  public:
    static QVLocalNotification& defaultCenter();

    // `userInfo` null for none.
    void postLocalNotification(const std::string& text, const nlohmann::json& userInfo);

  private:
    QVLocalNotification() = default;
    std::mutex mu_;
    // Made at the first post and reused.
    std::optional<pf::LocalNotification> localNotification_;
};
