#pragma once
// The signed-in doctor: one shared account, read by most screens, kept across
// launches as an archive under the user default "UserAccount".
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/models/ld_image.h"
#include "app/core/models/ld_model_mapping.h"
#include "app/core/models/ld_text.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/text.h"

class LDAccountModel : public pf::Codable {
  public:
    // The one account of the process. Written on the main thread only.
    static LDAccountModel& sharedInstance();

    // A new account: every text empty, numbers 0, the picture "headImage.jpg".
    // Only decoding and tests make accounts besides the shared one.
    LDAccountModel();
    LDAccountModel(const LDAccountModel&) = default;
    LDAccountModel& operator=(const LDAccountModel&) = default;

    // Back to the values of a new account.
    void reset();

    // The picture at the "avatar" address of a reply's account (http or https
    // only). Blocks while it loads: call it on a global queue, before
    // setDataWithDictionary. Nothing when the reply names no avatar or the
    // picture cannot be read.
    static LDImage fetchPortrait(const nlohmann::json& dict);
    // The fill walk (a JSON null gives empty text), "id" into userId, then the
    // portrait: `portrait` (from fetchPortrait) when the reply named an avatar,
    // the picture "default_headimage.png" when the account has none; an
    // avatar kept from before keeps its picture. Reads nothing remote, and
    // `avatar` never becomes an address of this device.
    void setDataWithDictionary(const nlohmann::json& dict, LDImage portrait = nullptr);
    // Copies every field of `other`, in declaration order.
    void setWithObject(const LDAccountModel& other);
    // Sends the whole account (doctor/update); the completion receives
    // "success" or "failed" on the main thread.
    void updateWithBlock(std::function<void(const std::string&)> block);

    // The request of updateWithBlock: every field but headImage and the
    // sign-in secrets (pwd, salt, token), userId as "id", a text holding
    // nothing or the null placeholder as empty text. An avatar that names a
    // file of this device goes as empty text.
    nlohmann::json updateDictionary() const;

    // Keyed archive: one key per field name but the sign-in secrets;
    // headImage as PNG data.
    pf::Bytes archivedData() const;
    std::string archiveClassName() const override { return "LDAccountModel"; }
    void encodeWithCoder(pf::Coder& coder) const override;
    bool initWithCoder(const pf::Decoder& decoder) override;
    // Nothing when the data is not an archived account.
    static std::optional<LDAccountModel> unarchive(std::span<const uint8_t> data);
    // Archives the shared account under "UserAccount" and writes the defaults
    // out at once.
    static void storeSharedAccount();
    // The account stored under "UserAccount", when one is there and decodes.
    static std::optional<LDAccountModel> storedAccount();

    static std::span<const ldmap::Field<LDAccountModel>> fields();

    int64_t userId = 0;
    LDImage headImage;
    LDText address;
    LDText avatar;
    LDText birthdate;
    LDText cityId;
    LDText consultingTime;
    LDText createTime;
    LDText department;
    LDText email;
    LDText entryTime;
    LDText gender;
    LDText hospital;
    LDText introduction;
    LDText mobile;
    LDText nickname;
    int64_t organizationId = 0;
    LDText outpatient;
    LDText provinceId;
    LDText pwd;
    LDText registTime;
    LDText salt;
    LDText title;
    LDText token;
    LDText username;
};

inline constexpr const char* kLDUserAccountKey = "UserAccount";
