#pragma once
// What the pet records' screens share: the value a row holds, writing a row
// value into a record by the property's name, the grey section header,
// reading a typed number, fetching a picture by its address and the editors'
// save item.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/core/models/ld_image.h"
#include "app/core/models/ld_record_models.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

// A row's value: nothing, a text, a boolean (a switch) or a picture.
using LDCellData = std::variant<std::monostate, std::string, bool, LDImage>;

// The text a value holds, or nothing when it holds another kind.
const std::string* ldCellText(const LDCellData& value);

// Reads the whole content at an address synchronously and decodes it;
// nothing when it cannot be read or is no picture. Off the main thread.
LDImage ldImageFromURL(const std::string& url);

// A number the person typed: its leading decimal number (leading blanks and
// a sign allowed), 0 when there is none, held within the 32-bit range.
int32_t ldNumberFromTypedText(std::string_view text);

// Sets the owner's text property named `key`; false when there is none.
bool ldSetOwnerText(LDPetModel& owner, std::string_view key, const std::string& text);

// Sets the pet's property named `key` from a row value, by the property's
// type: a text property takes a text, a number the typed number of a text,
// a boolean a boolean. A value of another kind leaves the property as it
// is; false when the pet has no such property or nothing was set.
bool ldSetPetValue(LDPetDataModel& pet, std::string_view key, const LDCellData& value);

// A section header: grey 229 with its title 10 pt from the left in the
// theme's text colour, and the picture "line.png" as a 0.5-pt line along
// its bottom edge.
std::shared_ptr<pf::View> ldSectionHeaderView(double width, double height,
                                              const std::string& title);

// The editors' right bar item: a 40-point button titled "保存" in white.
pf::BarButtonItemPtr ldSaveBarButtonItem(std::function<void()> save);

// Shown instead of sending a picture or a record for a pet that the server
// has not given an identifier yet.
inline constexpr const char* kLDUnsavedPetMessage = "请先保存宠物信息";
