#pragma once
// Messaging tokens that stand-ins of this process hand out, and the user each
// one signs in. The application server stand-in registers the token of every
// "im/token" answer here; the messaging cloud that the launcher starts accepts
// exactly these. Header only, so a stand-in needs no link to the cloud.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sandbox::msgcloud {

class TokenRegistry {
  public:
    // The one registry of the process.
    static TokenRegistry& Shared() {
        static TokenRegistry registry;
        return registry;
    }

    // A token handed out again for another user now signs in that user. An
    // empty token or user is never registered: it would let anyone in.
    void Register(const std::string& token, const std::string& userId) {
        if (token.empty() || userId.empty()) return;
        std::lock_guard hold(mu_);
        users_[token] = userId;
    }
    std::optional<std::string> UserOf(const std::string& token) const {
        std::lock_guard hold(mu_);
        auto it = users_.find(token);
        if (it == users_.end()) return std::nullopt;
        return it->second;
    }

  private:
    mutable std::mutex mu_;
    std::map<std::string, std::string> users_;
};

}  // namespace sandbox::msgcloud
