/*
 * Helpers behind the pet screens: they turn row values and typed text into record properties and
 * build the small views those screens share. The two setters look a key up in the record's own
 * field table and let the type of the member found there decide whether and how the value is
 * taken. A property added to the table thus becomes settable without a change here, provided its
 * type is one the setter handles.
 */
#include "app/core/pets/ld_pet_common.h"

#include <algorithm>
#include <type_traits>

#include "app/core/common/ld_common.h"
#include "app/core/http/ld_http.h"
#include "app/core/models/ld_model_mapping.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

// The pointer leads into `value` itself: it is valid only while that value lives and keeps its
// text.
const std::string* ldCellText(const LDCellData& value) {
    return std::get_if<std::string>(&value);
}

LDImage ldImageFromURL(const std::string& url) {
    if (url.empty()) return nullptr;
    return ldImageAtAddress(url);
}

int32_t ldNumberFromTypedText(std::string_view text) {
    // Clamped as 64-bit before the cast: "3000000000" gives 2147483647, where a bare cast would
    // wrap to -1294967296.
    return static_cast<int32_t>(
        std::clamp<int64_t>(ldmap::leadingDecimal(text), INT32_MIN, INT32_MAX));
}

bool ldSetOwnerText(LDPetModel& owner, std::string_view key, const std::string& text) {
    for (const auto& f : LDPetModel::fields()) {
        if (f.name != key) continue;
        // Keys whose member is not a text, such as "customerid" or "headImage", are found but
        // refused with false.
        if (auto* member = std::get_if<LDText LDPetModel::*>(&f.member)) {
            // `member` points to the pointer-to-member inside the variant, hence the second
            // asterisk.
            owner.** member = LDText(text);
            return true;
        }
        return false;
    }
    return false;
}

bool ldSetPetValue(LDPetDataModel& pet, std::string_view key, const LDCellData& value) {
    for (const auto& f : LDPetDataModel::fields()) {
        if (f.name != key) continue;
        return std::visit(
            [&](auto member) -> bool {
                using T = std::remove_reference_t<decltype(pet.*member)>;
                T& field = pet.*member;
                const std::string* text = ldCellText(value);
                // The visitor is compiled once for each member type the table can hold, and `if
                // constexpr` keeps just the assignment that fits.
                if constexpr (std::is_same_v<T, LDText>) {
                    if (!text) return false;
                    field = LDText(*text);
                    return true;
                } else if constexpr (std::is_same_v<T, int32_t>) {
                    if (!text) return false;
                    // A text without a number still counts as set: "abc" stores 0 and returns
                    // true. For a 64-bit property the number is stored without the 32-bit limits.
                    field = ldNumberFromTypedText(*text);
                    return true;
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    if (!text) return false;
                    field = ldmap::leadingDecimal(*text);
                    return true;
                } else if constexpr (std::is_same_v<T, bool>) {
                    const bool* on = std::get_if<bool>(&value);
                    if (!on) return false;
                    field = *on;
                    return true;
                } else {
                    // Needed so that the visitor also compiles for member types a row value cannot
                    // fill.
                    return false;
                }
            },
            f.member);
    }
    return false;
}

std::shared_ptr<pf::View> ldSectionHeaderView(double width, double height,
                                              const std::string& title) {
    auto header = std::make_shared<pf::View>(pf::Rect(0, 0, width, height));
    header->setBackgroundColor(pf::Color::rgb255(229, 229, 229));
    // Centred vertically: a 40-pt header puts the 25-pt label at y 7.5.
    auto label = std::make_shared<pf::Label>(pf::Rect(10, (height - 25) / 2, width - 10, 25));
    label->setText(title);
    label->setTextColor(LDCommon::textColor());
    label->setFont(pf::Font::system(14));
    header->addSubview(label);
    auto line = std::make_shared<pf::ImageView>(pf::Rect(0, height - 0.5, width, 0.5));
    line->setImage(pf::Image::named("line.png"));
    // The flexible top margin keeps the line on the bottom edge when the header's height changes.
    line->setAutoresizingMask(pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleTopMargin);
    header->addSubview(line);
    return header;
}

pf::BarButtonItemPtr ldSaveBarButtonItem(std::function<void()> save) {
    auto button = std::make_shared<pf::Button>(pf::Rect(0, 0, 40, 40));
    button->setTitle("保存");
    button->setTitleColor(pf::Color::white());
    // `save` is called without a check, so it must hold a function; an empty one would throw
    // std::bad_function_call on the tap.
    button->addTarget(pf::kTouchUpInside, [save = std::move(save)](pf::Control&) { save(); });
    return pf::BarButtonItem::withCustomView(button);
}
