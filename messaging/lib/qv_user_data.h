#pragma once
// The signed-in user's extended profile, kept on the server as one JSON text.
#include <memory>
#include <optional>
#include <string>

#include "messaging/lib/qv_client_info.h"

class QVPersonalInfo {
  public:
    std::optional<std::string> realName;
    std::optional<std::string> sex;
    std::optional<std::string> birthday;
    std::optional<std::string> age;
    std::optional<std::string> job;
    std::optional<std::string> portraitUri;
    std::optional<std::string> comment;
};

class QVAccountInfo {
  public:
    std::optional<std::string> userName;
    std::optional<std::string> nickName;
    std::optional<std::string> appUserId;
};

class QVContactInfo {
  public:
    std::optional<std::string> tel;
    std::optional<std::string> email;
    std::optional<std::string> address;
    std::optional<std::string> qq;
    std::optional<std::string> weiBo;
    std::optional<std::string> weiXin;
};

class QVUserData {
  public:
    // Compact JSON: each part that is set under "personalInfo",
    // "accountInfo", "contactInfo", "clientInfo" (its set fields under their
    // own names; an empty part as {}), then "appVersion" and "extra" when set.
    std::string encode() const;
    // Never null: text that is none or not a JSON object gives an empty one.
    // A member that is not a text is kept as its JSON text.
    static std::shared_ptr<QVUserData> decodeWithJsonString(const std::optional<std::string>& text);

    std::shared_ptr<QVPersonalInfo> personalInfo;
    std::shared_ptr<QVAccountInfo> accountInfo;
    std::shared_ptr<QVContactInfo> contactInfo;
    std::shared_ptr<QVClientInfo> clientInfo;
    std::optional<std::string> appVersion;
    std::optional<std::string> extra;
};
