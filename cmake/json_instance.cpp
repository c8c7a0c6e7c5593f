// The one instantiation of the JSON class that module_pch.h declares extern.
#include <nlohmann/json.hpp>

template class nlohmann::basic_json<>;
