#pragma once
// A text property of a model. Models take reply members as they come, so
// besides a text the property can hold nothing (never filled), the null
// placeholder (a JSON null kept as such) or, when a reply sent another kind
// where a text was expected, that value unchanged.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

class LDText {
  public:
    enum class Kind : uint8_t { Nothing, Null, Text, Other };

    LDText() = default;
    LDText(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
    LDText(std::string_view text) : kind_(Kind::Text), text_(text) {}
    LDText(const char* text) : kind_(Kind::Text), text_(text) {}

    static LDText null() {
        LDText t;
        t.kind_ = Kind::Null;
        return t;
    }
    // A string gives a text, null the placeholder, any other value is kept as it came.
    static LDText fromJSON(const nlohmann::json& value);
    static LDText fromJSON(nlohmann::json&& value);

    Kind kind() const { return kind_; }
    bool isNothing() const { return kind_ == Kind::Nothing; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isText() const { return kind_ == Kind::Text; }
    // Nothing, the null placeholder or empty text: nothing to show.
    bool empty() const { return text_.empty(); }

    // The text to show: empty for nothing and the null placeholder, another
    // JSON value in its JSON form.
    const std::string& str() const { return text_; }
    // The value as a reply would carry it: a JSON string, null for the
    // placeholder and for nothing, another value as it came.
    nlohmann::json toJSON() const;

    bool operator==(const LDText&) const = default;
    friend bool operator==(const LDText& a, std::string_view b) {
        return a.kind_ == Kind::Text && a.text_ == b;
    }
    friend bool operator==(const LDText& a, const char* b) { return a == std::string_view(b); }
    friend bool operator==(const LDText& a, const std::string& b) {
        return a == std::string_view(b);
    }

  private:
    Kind kind_ = Kind::Nothing;
    // The text; for Kind::Other the value's compact JSON form.
    std::string text_;
};
