/*
 * Keeps the app key and the tokens of the one process-wide kit behind a single mutex, so that
 * threads can set, read and reset them; readers get copies.
 */
#include "messaging/kit/qvim.h"

#include "platform/foundation/dispatch.h"

QVIM& QVIM::sharedQVIM() {
    static auto* kit = new QVIM;
    return *kit;
}

void QVIM::initWithAppKey(const std::string& appKey) {
    std::lock_guard g(mu_);
    appKey_ = appKey;
}

void QVIM::connectWithToken(const std::string& token, SuccessBlock success, ErrorBlock error,
                            TokenIncorrectBlock tokenIncorrect) {
    {
        std::lock_guard g(mu_);
        tokens_.push_back(token);
    }
    (void)error;
    (void)tokenIncorrect;
    if (!success) return;
    // Queued after the lock is released, so success runs without it and may call back into the
    // kit.
    pf::DispatchQueue::global().async([success = std::move(success)] { success(""); });
}

std::optional<std::string> QVIM::appKey() const {
    std::lock_guard g(mu_);
    return appKey_;
}

std::vector<std::string> QVIM::connectTokens() const {
    std::lock_guard g(mu_);
    return tokens_;
}

void QVIM::reset() {
    std::lock_guard g(mu_);
    appKey_.reset();
    tokens_.clear();
}
