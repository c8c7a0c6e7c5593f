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

// A new stand-in of type T (one with start()), started; null when it could
// not start.
template <class T>
std::unique_ptr<StandIn> startStandIn() {
    auto standIn = std::make_unique<T>();
    if (!standIn->start()) return nullptr;
    return standIn;
}

// The smallest stand-in: GET /health answers "ok", POST /echo answers the
// request body with its content type.
std::unique_ptr<StandIn> startEcho();

}  // namespace sandbox
