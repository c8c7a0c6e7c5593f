#pragma once
// The link and phone-number detector written plainly, kept as the reference
// of the tests: it reads the text again from every place a match may start,
// which is slow on some texts but simple to read, and writes the ways a
// phone number is written as regular expressions.
#include <cstdint>
#include <string>
#include <vector>

#include "messaging/kit/cells/qv_data_detector.h"

namespace kittest {

std::vector<QVTextCheckingResult> plainMatches(const std::string& text, uint64_t types);

}  // namespace kittest
