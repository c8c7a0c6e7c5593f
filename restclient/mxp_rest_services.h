#pragma once
// Where the communications cloud's REST server is. The host and port are
// constants of the build; the environment variable PEMO_SERVICES (a JSON
// object, read once on first use) moves the server elsewhere under the key
// "commrest", as the sandbox launcher prints it:
//
//   "commrest": "https://127.0.0.1:41234"            (or "127.0.0.1:41234")
//   "commrest": {"https": "https://127.0.0.1:41234", "caFile": "/path/cert.pem"}
//
// "caFile" names the certificates that the server's must chain to, for a
// server whose certificate no public authority signed.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class MXPRestServices {
  public:
    static constexpr const char* kBuildServerIP = "rest.commcloud.pemo.example";
    static constexpr int64_t kBuildServerPort = 8883;

    static std::string serverIP();
    static int64_t serverPort();
    // The certificates new clients trust; none: the system's store.
    static std::optional<std::string> caBundle();

    // Replaces what was read from PEMO_SERVICES (the whole services object;
    // nothing: no override at all). Tests point clients at their stand-in.
    static void setOverrides(std::optional<nlohmann::json> services);
};
