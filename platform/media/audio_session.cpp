/*
 * Keeps the state of one audio session for the whole process, along with a log of what was asked
 * of it. The request methods check their argument or the refusal flag, then change the state and
 * add the event under the same lock, so events stand in the order the changes happened.
 */
#include "platform/media/audio_session.h"

namespace pf {

AudioSession& AudioSession::sharedInstance() {
    // Created on first use, which the language makes thread-safe, and never deleted, so code that
    // runs during program exit can still use it.
    static auto* session = new AudioSession;
    return *session;
}

bool AudioSession::setCategory(const std::string& category) {
    if (category.empty()) return false;
    std::lock_guard hold(mu_);
    category_ = category;
    events_.push_back("category " + category);
    return true;
}

bool AudioSession::overrideOutputAudioPort(const std::string& port) {
    if (port != kAudioSessionPortOverrideSpeaker && port != kAudioSessionPortOverrideNone) {
        return false;
    }
    std::lock_guard hold(mu_);
    port_ = port;
    events_.push_back("port " + port);
    return true;
}

bool AudioSession::setActive(bool active, bool notifyOthers) {
    std::lock_guard hold(mu_);
    // Only activation can be refused; deactivation goes through even while the flag is set.
    if (active && refuseActivation_) {
        events_.push_back("refused active");
        return false;
    }
    active_ = active;
    events_.push_back(active ? "active" : notifyOthers ? "inactive notify-others" : "inactive");
    return true;
}

std::string AudioSession::category() const {
    std::lock_guard hold(mu_);
    return category_;
}

std::string AudioSession::outputPortOverride() const {
    std::lock_guard hold(mu_);
    return port_;
}

bool AudioSession::isActive() const {
    std::lock_guard hold(mu_);
    return active_;
}

std::vector<std::string> AudioSession::events() const {
    std::lock_guard hold(mu_);
    return events_;
}

// A session that is already active stays active.
void AudioSession::setActivationRefused(bool refused) {
    std::lock_guard hold(mu_);
    refuseActivation_ = refused;
}

void AudioSession::reset() {
    std::lock_guard hold(mu_);
    category_.clear();
    port_ = kAudioSessionPortOverrideNone;
    active_ = false;
    refuseActivation_ = false;
    events_.clear();
}

}  // namespace pf
