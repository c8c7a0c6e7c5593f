#pragma once
// A user as the chat shows them; also the sender attached to message contents.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/keyed_archive.h"

class QVUserInfo : public pf::Codable {
  public:
    QVUserInfo() = default;
    QVUserInfo(std::optional<std::string> userId, std::optional<std::string> name,
               std::optional<std::string> portraitUri)
        : userId(std::move(userId)), portraitUri(std::move(portraitUri)), name_(std::move(name)) {}
    static std::shared_ptr<QVUserInfo> initWithUserId(std::optional<std::string> userId,
                                                      std::optional<std::string> name,
                                                      std::optional<std::string> portrait) {
        return std::make_shared<QVUserInfo>(std::move(userId), std::move(name),
                                            std::move(portrait));
    }

    // The stored name, or "user<id>" when none is stored.
    std::string name() const;
    const std::optional<std::string>& storedName() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }

    // Keys "userId", "name" (as read, so an unset name is archived as its
    // fallback) and "portraitUri".
    std::string archiveClassName() const override { return "QVUserInfo"; }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;

    std::optional<std::string> userId;
    std::optional<std::string> portraitUri;

  private:
    std::optional<std::string> name_;
};
