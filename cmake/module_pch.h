// Headers that almost every unit of a module includes, parsed once per module.
#pragma once
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The JSON class is instantiated once (cmake/json_instance.cpp), not again in
// every unit that uses it: most of a unit's code generation was its members.
extern template class nlohmann::basic_json<>;
