#pragma once
// Typed reading of one JSON object, through which every content decoder reads
// its body.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

class QVDictionary {
  public:
    // None when the value is absent or not an object.
    static std::optional<QVDictionary> initWithDictionary(const nlohmann::json* value);
    static std::optional<QVDictionary> initWithDictionary(nlohmann::json&& value);

    // A text as it is; an object as its compact JSON text; none for any other
    // kind and for a missing member.
    std::optional<std::string> stringObjectForKey(std::string_view key) const;
    // A number (a boolean counts as 0 or 1) as it is; none for anything else.
    std::optional<nlohmann::json> numberObjectForKey(std::string_view key) const;
    // The value as it is; null when missing.
    const nlohmann::json* objectForKey(std::string_view key) const;

    const nlohmann::json& dictionary() const { return dictionary_; }

  private:
    explicit QVDictionary(nlohmann::json dictionary) : dictionary_(std::move(dictionary)) {}
    nlohmann::json dictionary_;
};
