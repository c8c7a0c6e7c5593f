#pragma once
// A stand-in is one local server started by the sandbox launcher or a test;
// it stops when destroyed. Its address is JSON, e.g. {"http": "http://127.0.0.1:41234"}.
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

namespace sandbox {

class StandIn {
  public:
    virtual ~StandIn() = default;
    virtual nlohmann::json address() const = 0;
};

// Starts a stand-in; null when it could not.
using StartFunction = std::function<std::unique_ptr<StandIn>()>;

// The smallest stand-in: GET /health answers "ok", POST /echo answers the
// request body with its content type.
std::unique_ptr<StandIn> startEcho();

}  // namespace sandbox
