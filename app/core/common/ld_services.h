#pragma once
// Where the remote services are. Every address is a build-time constant; the
// environment variable PEMO_SERVICES (a JSON object of service name -> base
// address, or -> {"http": base address}, as the sandbox launcher prints it)
// moves a service elsewhere, for
// the sandbox and for tests. It is read once, on first use.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

class LDServices {
  public:
    // Service names: "appserver", "wechat", "web".
    // `buildTimeAddress` as it is, or, when PEMO_SERVICES names `service`,
    // with its scheme, host and port replaced by that base address (the
    // path and query stay).
    static std::string address(std::string_view service, std::string_view buildTimeAddress);
    // The base address that PEMO_SERVICES gives `service`, if any.
    static std::optional<std::string> baseAddress(std::string_view service);

    // Replaces what was read from PEMO_SERVICES (nothing: no override at all).
    // Tests point the client at their in-process sandbox with it.
    static void setOverrides(std::optional<nlohmann::json> services);
};
