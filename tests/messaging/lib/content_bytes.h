#pragma once
// The JSON a content encodes to and decodes from, for the content tests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/foundation/text.h"

namespace contenttest {

inline std::optional<pf::Bytes> body(std::string_view json) {
    return pf::toBytes(json);
}

inline nlohmann::json parsed(const std::optional<pf::Bytes>& bytes) {
    EXPECT_TRUE(bytes);
    return bytes ? nlohmann::json::parse(pf::asText(*bytes)) : nlohmann::json();
}

}  // namespace contenttest
