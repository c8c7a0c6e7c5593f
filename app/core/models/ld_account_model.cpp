/*
 * Holds the doctor's account and moves it between reply dictionaries, update requests and a keyed
 * archive in the user defaults, with one field table driving reset, fill, copy, request and
 * coding. For a reply, fetchPortrait runs first because it may block, and its picture is then
 * handed to setDataWithDictionary. The shared account is the one that storeSharedAccount archives;
 * storedAccount gives back a separate account and leaves the shared one as it was.
 */
#include "app/core/models/ld_account_model.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "app/core/http/ld_http.h"
#include "app/core/models/ld_model_server.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/user_defaults.h"

using nlohmann::json;
using F = ldmap::Field<LDAccountModel>;
using A = LDAccountModel;

namespace {

// A member absent from this table is neither reset, filled, copied, sent nor archived. The names
// double as reply members and archive keys, so renaming one loses the value in existing archives.
// Keep the count equal to the entries: one too few would leave an entry with a null member
// pointer, which reset would write through.
const std::array<F, 25> kFields = {{
    {"userId", &A::userId},
    {"headImage", &A::headImage},
    {"address", &A::address},
    {"avatar", &A::avatar},
    {"birthdate", &A::birthdate},
    {"cityId", &A::cityId},
    {"consultingTime", &A::consultingTime},
    {"createTime", &A::createTime},
    {"department", &A::department},
    {"email", &A::email},
    {"entryTime", &A::entryTime},
    {"gender", &A::gender},
    {"hospital", &A::hospital},
    {"introduction", &A::introduction},
    {"mobile", &A::mobile},
    {"nickname", &A::nickname},
    {"organizationId", &A::organizationId},
    {"outpatient", &A::outpatient},
    {"provinceId", &A::provinceId},
    {"pwd", &A::pwd},
    {"registTime", &A::registTime},
    {"salt", &A::salt},
    {"title", &A::title},
    {"token", &A::token},
    {"username", &A::username},
}};

// What the sign-in reply may carry about the doctor's credentials: kept in
// memory at most, never written to disk nor sent back with the account.
constexpr std::array<std::string_view, 3> kSecrets = {"pwd", "salt", "token"};

bool isSecret(std::string_view name) {
    return std::find(kSecrets.begin(), kSecrets.end(), name) != kSecrets.end();
}

}  // namespace

std::span<const F> LDAccountModel::fields() {
    return kFields;
}

LDAccountModel& LDAccountModel::sharedInstance() {
    // Allocated once and never freed, so references stay valid even while the process is shutting
    // down.
    static auto* account = new LDAccountModel;
    return *account;
}

LDAccountModel::LDAccountModel() {
    reset();
}

void LDAccountModel::reset() {
    for (const F& f : kFields) {
        std::visit(
            [this](auto ptr) {
                using T = std::remove_reference_t<decltype(this->*ptr)>;
                // Texts need their own branch because a new account holds empty text, while a
                // default LDText is what initWithCoder uses for a text that holds nothing.
                if constexpr (std::is_same_v<T, LDText>) {
                    this->*ptr = LDText("");
                } else {
                    this->*ptr = T{};
                }
            },
            f.member);
    }
    // Must come after the loop, which has just set headImage to null along with the other fields.
    headImage = ldResourceImage("headImage", "jpg");
}

namespace {

// The avatar address a reply's account names, if any.
std::optional<std::string> namedAvatar(const json& dict) {
    if (!dict.is_object()) return std::nullopt;
    auto it = dict.find("avatar");
    // The type is tested before get_ref, which throws when the value is not a string.
    if (it == dict.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

bool isDeviceFileAddress(const LDText& address) {
    return address.isText() && address.str().rfind("file:", 0) == 0;
}

}  // namespace

// Null means either that no avatar was named or that loading failed; setDataWithDictionary tells
// these apart by asking namedAvatar again.
LDImage LDAccountModel::fetchPortrait(const json& dict) {
    auto address = namedAvatar(dict);
    return address ? ldImageAtAddress(*address) : nullptr;
}

void LDAccountModel::setDataWithDictionary(const json& dict, LDImage portrait) {
    if (!dict.is_object()) return;
    // The fill handles "id" after the table, so a reply with "userId" but no "id" still ends with
    // userId 0.
    ldmap::fill(*this, fields(), dict, &A::userId, {ldmap::NullRule::Empty, false});
    // Tests the avatar as it stands after the fill, not the reply. If the account has an avatar
    // and the reply omits it, neither branch runs and the picture stays. If the reply names one
    // but its picture failed to load, headImage becomes null.
    if (!avatar.isText() || avatar.empty()) {
        headImage = ldResourceImage("default_headimage", "png");
    } else if (namedAvatar(dict)) {
        headImage = std::move(portrait);
    }
}

void LDAccountModel::setWithObject(const LDAccountModel& other) {
    if (&other == this) return;
    ldmap::copyFields(*this, other, fields());
}

json LDAccountModel::updateDictionary() const {
    std::vector<std::string_view> leftOut = {"headImage"};
    leftOut.insert(leftOut.end(), kSecrets.begin(), kSecrets.end());
    json dict = ldmap::reverse(*this, fields(), &A::userId,
                               {std::move(leftOut), ldmap::EmptyTextRule::EmptyText});
    // An account stored by an earlier version may still hold the address of
    // the bundled default picture: a path of this device, not the server's.
    if (isDeviceFileAddress(avatar)) dict["avatar"] = "";
    return dict;
}

void LDAccountModel::updateWithBlock(std::function<void(const std::string&)> block) {
    // The account is read on the main thread only; from elsewhere the request
    // is built there first.
    auto send = [this, block = std::move(block)]() mutable {
        // The dictionary is built when send runs, so a request queued from another thread carries
        // the values of that later moment. The raw `this` means the account must still exist then.
        // The block is moved out, so send can run only once.
        LDModelServer::shared().updateDoctorInformationWithDictionary(
            updateDictionary(), [block = std::move(block)](std::shared_ptr<LDResultModel> r) {
                if (block) block(r->resultType == 0 ? "success" : "failed");
            });
    };
    if (pf::isMainThread()) {
        send();
    } else {
        pf::DispatchQueue::main().async(std::move(send));
    }
}

pf::Bytes LDAccountModel::archivedData() const {
    return pf::archivedData(*this);
}

void LDAccountModel::encodeWithCoder(pf::Coder& coder) const {
    for (const F& f : kFields) {
        // Skipped here as well as when decoding, so the stored archive holds none of these values.
        if (isSecret(f.name)) continue;
        std::string key(f.name);
        std::visit(
            [&](auto ptr) {
                using T = std::remove_cvref_t<decltype(this->*ptr)>;
                const T& v = this->*ptr;
                if constexpr (std::is_same_v<T, LDText>) {
                    // The null placeholder and other kinds are kept as they
                    // are, so that a restored account is the same account.
                    if (v.isText()) {
                        // A string and a JSON value use the same key through different calls, and
                        // initWithCoder tries them in this same order. A text holding nothing
                        // writes no key, and that absence is how it is restored.
                        coder.encodeString(key, v.str());
                    } else if (!v.isNothing()) {
                        coder.encodeJson(key, v.toJSON());
                    }
                } else if constexpr (std::is_same_v<T, LDImage>) {
                    if (v) {
                        // A picture that cannot be encoded writes no key and so comes back as
                        // null.
                        if (auto png = v->encodePNG()) coder.encodeData(key, *png);
                    }
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    coder.encodeInt64(key, v);
                }
            },
            f.member);
    }
}

// Returns true whatever keys are missing: an absent text becomes one holding nothing and an absent
// picture becomes null. The skipped secrets keep what the account held before the call, which is
// empty text in a new one.
bool LDAccountModel::initWithCoder(const pf::Decoder& decoder) {
    for (const F& f : kFields) {
        // An archive written before secrets were left out does not bring
        // them back.
        if (isSecret(f.name)) continue;
        std::string key(f.name);
        std::visit(
            [&](auto ptr) {
                using T = std::remove_cvref_t<decltype(this->*ptr)>;
                T& v = this->*ptr;
                if constexpr (std::is_same_v<T, LDText>) {
                    if (auto text = decoder.decodeString(key)) {
                        v = LDText(std::move(*text));
                    } else if (auto other = decoder.decodeJson(key)) {
                        v = LDText::fromJSON(*other);
                    } else {
                        v = LDText();
                    }
                } else if constexpr (std::is_same_v<T, LDImage>) {
                    auto png = decoder.decodeData(key);
                    v = png ? pf::Image::decode(*png) : nullptr;
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    v = decoder.decodeInt64(key);
                }
            },
            f.member);
    }
    return true;
}

std::optional<LDAccountModel> LDAccountModel::unarchive(std::span<const uint8_t> data) {
    auto account = pf::unarchiveObject<LDAccountModel>(data);
    if (!account) return std::nullopt;
    return *account;
}

void LDAccountModel::storeSharedAccount() {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    defaults.setData(kLDUserAccountKey, sharedInstance().archivedData());
    defaults.synchronize();
}

std::optional<LDAccountModel> LDAccountModel::storedAccount() {
    auto data = pf::UserDefaults::standard().dataForKey(kLDUserAccountKey);
    // No stored data and data that does not decode both give nothing, so a caller cannot tell them
    // apart.
    if (!data) return std::nullopt;
    return unarchive(*data);
}
