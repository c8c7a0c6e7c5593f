#pragma once
// How a reply of the application server is read once its transport checks
// passed: the body as UTF-8 text, parsed as JSON, and its "errorCode".
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/core/http/ld_http.h"

// The body parsed as JSON; discarded when it is not JSON or nests deeper than
// the models' walks may go (then `tooDeep` is set, where given).
nlohmann::json ldParseReplyBody(const LDHttpResponse& response, bool* tooDeep = nullptr);

// "errorCode": a JSON number or a decimal text gives its value, a missing
// member 0; any other kind is no readable code.
std::optional<int64_t> ldReadErrorCode(const nlohmann::json& reply);

// The reply object an operation's own rule reads: a JSON object whose
// "errorCode" is 0. Under the JSON setting a body that is not JSON fails;
// under the plain one it reads as an empty object. Nothing when it fails.
std::optional<nlohmann::json> ldAppServerReplyObject(const LDHttpResponse& response,
                                                     bool jsonSetting);
