#pragma once
// The practice's records: pet owners, pets, treatment records, schedule
// entries and work information. Note the naming: LDPetModel is a pet OWNER
// (its petId is the owner's id), LDPetDataModel is a pet.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/models/ld_image.h"
#include "app/core/models/ld_model_mapping.h"
#include "app/core/models/ld_text.h"

// A pet owner.
class LDPetModel : public std::enable_shared_from_this<LDPetModel> {
  public:
    // A new owner: `name` empty text, nothing in the other texts.
    LDPetModel();
    // Fill walk (a JSON null leaves the null placeholder in a text), "id" into
    // petId, then headImage becomes the picture "default_headimage".
    explicit LDPetModel(const nlohmann::json& dict);
    static std::shared_ptr<LDPetModel> initWithDictionary(const nlohmann::json& dict) {
        return std::make_shared<LDPetModel>(dict);
    }

    // Reads the address synchronously and decodes the picture; nothing on failure.
    static LDImage getImageFromURL(const std::string& url);

    // Sends the owner (owner/update); the completion receives "更新成功" or
    // "更新失败" on the main thread. On success this owner takes every field of
    // the server's copy.
    void uploadPetInformationWithBlock(std::function<void(const std::string&)> block);
    void resetDataWithOther(const LDPetModel& other);

    // The request of uploadPetInformationWithBlock: petId as "id", headImage
    // left out, the null placeholder as JSON null, a text holding nothing left out.
    nlohmann::json updateDictionary() const;

    static std::span<const ldmap::Field<LDPetModel>> fields();

    LDImage headImage;
    LDText address;
    LDText archives_number;
    LDText avatar;
    LDText bed_number;
    LDText cellphone;
    LDText contact;
    LDText contact_address;
    LDText contact_number;
    LDText createTime;
    int64_t customerid = 0;
    LDText diagTime;
    LDText gender;
    LDText hospitalized_number;
    int64_t petId = 0;
    LDText identification;
    LDText name;
    LDText occupation;
    LDText origin;
    LDText outpatient_number;
    LDText remark;
    LDText token;
    LDText wxId;
};

// A pet.
class LDPetDataModel : public std::enable_shared_from_this<LDPetDataModel> {
  public:
    // A pet made on screen: empty texts, 0, false.
    LDPetDataModel();
    // Starts with nothing in every text; a JSON null is skipped.
    explicit LDPetDataModel(const nlohmann::json& dict);
    static std::shared_ptr<LDPetDataModel> initWithDictionary(const nlohmann::json& dict) {
        return std::make_shared<LDPetDataModel>(dict);
    }

    // Send the pet (pet/update, pet/create); the completion receives
    // "success" or "failed" on the main thread. The pet itself is not changed.
    void updateWithBlock(std::function<void(const std::string&)> block);
    void createPetWithBlock(std::function<void(const std::string&)> block);

    // petId as "id", booleans as JSON booleans, a text holding nothing or the
    // null placeholder as empty text.
    nlohmann::json updateDictionary() const;

    static std::span<const ldmap::Field<LDPetDataModel>> fields();

    int32_t age = 0;
    LDText allergy;
    LDText avatar;
    LDText chiefText;
    LDText createTime;
    LDText description;
    bool deworming = false;
    int64_t diagId = 0;
    LDText diagText;
    LDText diagTime;
    LDText gender;
    int64_t petId = 0;
    LDText nickname;
    LDText other;
    int64_t ownerId = 0;
    LDText remark;
    bool vaccinated = false;
};

// One treatment record.
class LDTreatmentRecordModel {
  public:
    LDTreatmentRecordModel() = default;
    // A JSON null gives empty text or 0; then imgstr is split at "," into
    // imagesUrl, empty pieces dropped.
    explicit LDTreatmentRecordModel(const nlohmann::json& dict);
    static std::shared_ptr<LDTreatmentRecordModel> initWithDictionary(const nlohmann::json& dict) {
        return std::make_shared<LDTreatmentRecordModel>(dict);
    }

    static std::span<const ldmap::Field<LDTreatmentRecordModel>> fields();

    LDText createTime;
    int64_t docId = 0;
    int64_t treatmentRecordId = 0;
    LDText imgstr;
    int64_t ownerId = 0;
    int64_t petId = 0;
    LDText record;
    std::vector<std::string> imagesUrl;
};

// One schedule entry.
class LDScheduleListModel {
  public:
    // An entry made on screen: empty texts but `ownerId` (nothing), 0, false.
    LDScheduleListModel();
    // Starts with nothing in every text; a JSON null leaves the placeholder in
    // a text and keeps numbers and booleans.
    explicit LDScheduleListModel(const nlohmann::json& dict);
    static std::shared_ptr<LDScheduleListModel> initWithDictionary(const nlohmann::json& dict) {
        return std::make_shared<LDScheduleListModel>(dict);
    }

    static std::span<const ldmap::Field<LDScheduleListModel>> fields();

    LDText date;
    int64_t docId = 0;
    int64_t scheduleId = 0;
    LDText ownerId;
    int64_t petId = 0;
    LDText remark;
    bool remindme = false;
    bool remindowner = false;
    LDText time;
    LDText title;
};

// An owner with the owner's pets: the data of the pet-information operation.
class LDPetInformationModel {
  public:
    LDPetInformationModel();
    // `owner` from the member "owner" (absent, null or not an object: an empty
    // owner), `pets` from the list "pets" (elements that are not objects are
    // skipped).
    explicit LDPetInformationModel(const nlohmann::json& dict);
    static std::shared_ptr<LDPetInformationModel> initWithDictionary(const nlohmann::json& dict) {
        return std::make_shared<LDPetInformationModel>(dict);
    }

    std::shared_ptr<LDPetModel> owner;
    std::vector<std::shared_ptr<LDPetDataModel>> pets;
};

// The doctor's work information as edited on screen.
class LDWorkMessageModel {
  public:
    std::string province;
    std::string city;
    std::string hospital;
    std::string sections;
    std::string jobTitle;
};

class LDScheduleListItemModel {
  public:
    int64_t timestamp = 0;
    std::string title;
    std::string remark;
};

using LDPetModelList = std::vector<std::shared_ptr<LDPetModel>>;
using LDPetDataModelList = std::vector<std::shared_ptr<LDPetDataModel>>;
using LDTreatmentRecordList = std::vector<std::shared_ptr<LDTreatmentRecordModel>>;
using LDScheduleList = std::vector<std::shared_ptr<LDScheduleListModel>>;
