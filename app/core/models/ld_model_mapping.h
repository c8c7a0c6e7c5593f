#pragma once
// The two walks that move models to and from reply dictionaries. Each model
// declares its own properties once, in order, as a table of fields; the fill
// walk sets them from the members of the same names and the reverse walk
// builds a request from them. The per-model differences (what a JSON null
// does, which field "id" feeds, what is left out of a request, how an empty
// text is sent) are parameters of the walks.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/models/ld_image.h"
#include "app/core/models/ld_text.h"
#include "platform/foundation/log.h"

namespace ldmap {

template <class M>
using Member = std::variant<LDText M::*, int64_t M::*, int32_t M::*, bool M::*, LDImage M::*,
                            std::vector<std::string> M::*>;

template <class M>
struct Field {
    std::string_view name;
    Member<M> member;
};

// What a member holding JSON null does to a property.
enum class NullRule {
    // A text becomes empty text, a number 0, a boolean false, a list empty.
    Empty,
    // The property keeps its value.
    Skip,
    // A text holds the null placeholder; numbers and booleans keep their value.
    Placeholder,
};

// How the reverse walk sends a text that holds nothing or the null placeholder.
enum class EmptyTextRule {
    // Both as empty text.
    EmptyText,
    // The placeholder as JSON null; a text holding nothing is left out.
    NullAsNull,
};

// Number rules shared by both walks: a JSON number (clamped to the field's
// width), a boolean as 0 or 1, a text as the decimal number it starts with.
// Any other kind gives nothing and the property keeps its value.
std::optional<int64_t> int64From(const nlohmann::json& value);
int64_t leadingDecimal(std::string_view text);

namespace detail {
void setText(LDText& field, const nlohmann::json& value);
void setTextList(std::vector<std::string>& field, const nlohmann::json& value);
void logKey(std::string_view name);
}  // namespace detail

struct FillOptions {
    NullRule nullRule = NullRule::Empty;
    // Writes "key = <name>" to the console for each declared property walked.
    bool logKeys = false;
};

// The fill walk. A value that is not an object is no dictionary: nothing
// happens. Otherwise each declared property takes the member of its name, in
// declaration order, then "id" sets the identifier: a JSON number gives its
// value, an absent "id" gives 0, anything else leaves it. Members that name no
// property are ignored; images are never taken from a reply.
template <class M>
void fill(M& model, std::span<const Field<M>> fields, const nlohmann::json& dict,
          int64_t M::*identifier, FillOptions options) {
    if (!dict.is_object()) return;
    // The model's "key = ..." lines leave in one write.
    std::optional<pf::LogBatch> lines;
    if (options.logKeys) lines.emplace();
    for (const Field<M>& f : fields) {
        if (options.logKeys) detail::logKey(f.name);
        auto it = dict.find(f.name);
        if (it == dict.end()) continue;
        const nlohmann::json& v = *it;
        std::visit(
            [&](auto ptr) {
                using T = std::remove_reference_t<decltype(model.*ptr)>;
                T& field = model.*ptr;
                if (v.is_null()) {
                    if (options.nullRule == NullRule::Skip) return;
                    if constexpr (std::is_same_v<T, LDText>) {
                        field = options.nullRule == NullRule::Empty ? LDText("") : LDText::null();
                    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                        if (options.nullRule == NullRule::Empty) field.clear();
                    } else if constexpr (std::is_arithmetic_v<T>) {
                        if (options.nullRule == NullRule::Empty) field = T{};
                    }
                    return;
                }
                if constexpr (std::is_same_v<T, LDText>) {
                    detail::setText(field, v);
                } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                    detail::setTextList(field, v);
                } else if constexpr (std::is_same_v<T, bool>) {
                    if (auto n = int64From(v)) field = *n != 0;
                } else if constexpr (std::is_same_v<T, int32_t>) {
                    if (auto n = int64From(v)) {
                        field = static_cast<int32_t>(std::clamp<int64_t>(*n, INT32_MIN, INT32_MAX));
                    }
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    if (auto n = int64From(v)) field = *n;
                }
                // Images: a reply carries addresses, never pictures.
            },
            f.member);
    }
    auto id = dict.find("id");
    if (id == dict.end()) {
        model.*identifier = 0;
    } else if (id->is_number()) {
        model.*identifier = *int64From(*id);
    }
}

struct ReverseOptions {
    // Properties that the request leaves out.
    std::vector<std::string_view> leftOut;
    EmptyTextRule emptyText = EmptyTextRule::EmptyText;
};

// The reverse walk: the identifier under "id" as a number, every other
// declared property under its own name; numbers as numbers, booleans as
// booleans, texts as texts, a value of another kind as it came. Pictures are
// never sent.
template <class M>
nlohmann::json reverse(const M& model, std::span<const Field<M>> fields, int64_t M::*identifier,
                       const ReverseOptions& options) {
    nlohmann::json out = nlohmann::json::object();
    for (const Field<M>& f : fields) {
        if (std::find(options.leftOut.begin(), options.leftOut.end(), f.name) !=
            options.leftOut.end()) {
            continue;
        }
        std::visit(
            [&](auto ptr) {
                using T = std::remove_cvref_t<decltype(model.*ptr)>;
                const T& field = model.*ptr;
                if constexpr (std::is_same_v<T, int64_t>) {
                    if (ptr == identifier) {
                        out["id"] = field;
                    } else {
                        out[std::string(f.name)] = field;
                    }
                } else if constexpr (std::is_same_v<T, LDText>) {
                    if (field.isText() || field.kind() == LDText::Kind::Other) {
                        out[std::string(f.name)] = field.toJSON();
                    } else if (options.emptyText == EmptyTextRule::EmptyText) {
                        out[std::string(f.name)] = "";
                    } else if (field.isNull()) {
                        out[std::string(f.name)] = nullptr;
                    }
                } else if constexpr (std::is_same_v<T, LDImage>) {
                    // not sendable
                } else {
                    out[std::string(f.name)] = field;
                }
            },
            f.member);
    }
    return out;
}

// Copies every declared property of `from` into `to`, pictures included.
template <class M>
void copyFields(M& to, const M& from, std::span<const Field<M>> fields) {
    for (const Field<M>& f : fields) {
        std::visit([&](auto ptr) { to.*ptr = from.*ptr; }, f.member);
    }
}

}  // namespace ldmap
