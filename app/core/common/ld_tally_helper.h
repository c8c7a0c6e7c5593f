#pragma once
// Page statistics: every "LD" screen reports the begin and end of its page
// under its class name, and the screens of a fixed table also send the event
// "ControllerEventId" with {event id: page name} each time they are about to
// appear.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class LDTallyHelper {
  public:
    static LDTallyHelper& sharedInstance();
    LDTallyHelper(const LDTallyHelper&) = delete;
    LDTallyHelper& operator=(const LDTallyHelper&) = delete;

    // The {event id: page name} of a screen class, or nothing.
    std::optional<nlohmann::json> getDataWithKey(const std::string& className) const;
    // Sends "ControllerEventId" with the attributes, unless they are null.
    void eventWithAttributes(const nlohmann::json& attributes) const;

    const nlohmann::json& viewControllers() const { return viewControllers_; }
    void setViewControllers(nlohmann::json table) { viewControllers_ = std::move(table); }

    // Makes every screen report its appearing and disappearing; once per
    // process, before the first screen shows.
    static void installScreenHook();

  private:
    LDTallyHelper();
    nlohmann::json viewControllers_;
};
