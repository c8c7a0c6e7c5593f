/*
 * Converts LDText from and to JSON, keeping a value of an unexpected kind as its compact JSON text
 * so that toJSON can parse it back.
 */
#include "app/core/models/ld_text.h"

namespace {

std::string compactJSON(const nlohmann::json& value) {
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

LDText LDText::fromJSON(const nlohmann::json& value) {
    if (value.is_string()) return LDText(value.get_ref<const std::string&>());
    if (value.is_null()) return null();
    LDText t;
    t.kind_ = Kind::Other;
    t.text_ = compactJSON(value);
    return t;
}

LDText LDText::fromJSON(nlohmann::json&& value) {
    // Takes over the string's buffer; other kinds go through the copying overload.
    if (value.is_string()) return LDText(std::move(value.get_ref<std::string&>()));
    return fromJSON(static_cast<const nlohmann::json&>(value));
}

nlohmann::json LDText::toJSON() const {
    switch (kind_) {
        case Kind::Text:
            return text_;
        case Kind::Other: {
            auto v = nlohmann::json::parse(text_, nullptr, false);
            return v.is_discarded() ? nlohmann::json(text_) : v;
        }
        case Kind::Nothing:
        case Kind::Null:
            break;
    }
    return nullptr;
}
