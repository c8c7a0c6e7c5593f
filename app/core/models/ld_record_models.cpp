/*
 * Moves the practice's records between JSON and typed members and sends owners and pets to the
 * server. The four record types each keep one table of names and member pointers: the JSON
 * constructors hand it to ldmap::fill and both updateDictionary methods to ldmap::reverse, so one
 * entry serves both directions. An upload builds its request on the main thread, passes it to
 * LDModelServer and reports a short text to the caller's block. LDPetInformationModel has no
 * table; it picks its two members out by hand and builds an owner and a list of pets from them.
 */
#include "app/core/models/ld_record_models.h"

#include <array>

#include "app/core/http/ld_http.h"
#include "app/core/models/ld_model_server.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"

using nlohmann::json;

namespace {

// Builds the request on the main thread (models are only read there), then
// hands it to `send`.
void onMainThread(std::function<void()> work) {
    // On the main thread the work runs before the call returns. From another thread it is queued,
    // so changes made to the model before its turn still go into the request.
    if (pf::isMainThread()) {
        work();
    } else {
        pf::DispatchQueue::main().async(std::move(work));
    }
}

using PF = ldmap::Field<LDPetModel>;
using P = LDPetModel;
// The size must be kept in step with the list: one entry too many does not compile, while one too
// few leaves a value-initialised entry at the end that loops over the table would still visit.
const std::array<PF, 23> kOwnerFields = {{
    {"headImage", &P::headImage},
    {"address", &P::address},
    {"archives_number", &P::archives_number},
    {"avatar", &P::avatar},
    {"bed_number", &P::bed_number},
    {"cellphone", &P::cellphone},
    {"contact", &P::contact},
    {"contact_address", &P::contact_address},
    {"contact_number", &P::contact_number},
    {"createTime", &P::createTime},
    {"customerid", &P::customerid},
    {"diagTime", &P::diagTime},
    {"gender", &P::gender},
    {"hospitalized_number", &P::hospitalized_number},
    {"petId", &P::petId},
    {"identification", &P::identification},
    {"name", &P::name},
    {"occupation", &P::occupation},
    {"origin", &P::origin},
    {"outpatient_number", &P::outpatient_number},
    {"remark", &P::remark},
    {"token", &P::token},
    {"wxId", &P::wxId},
}};

using DF = ldmap::Field<LDPetDataModel>;
using D = LDPetDataModel;
// Besides the JSON mapping, this table drives the default constructor and ldSetPetValue. A text
// property left out here would start as nothing instead of empty text and could not be set by its
// name.
const std::array<DF, 17> kPetFields = {{
    {"age", &D::age},
    {"allergy", &D::allergy},
    {"avatar", &D::avatar},
    {"chiefText", &D::chiefText},
    {"createTime", &D::createTime},
    {"description", &D::description},
    {"deworming", &D::deworming},
    {"diagId", &D::diagId},
    {"diagText", &D::diagText},
    {"diagTime", &D::diagTime},
    {"gender", &D::gender},
    {"petId", &D::petId},
    {"nickname", &D::nickname},
    {"other", &D::other},
    {"ownerId", &D::ownerId},
    {"remark", &D::remark},
    {"vaccinated", &D::vaccinated},
}};

using TF = ldmap::Field<LDTreatmentRecordModel>;
using T = LDTreatmentRecordModel;
const std::array<TF, 8> kTreatmentFields = {{
    {"createTime", &T::createTime},
    {"docId", &T::docId},
    {"treatmentRecordId", &T::treatmentRecordId},
    {"imgstr", &T::imgstr},
    {"ownerId", &T::ownerId},
    {"petId", &T::petId},
    {"record", &T::record},
    {"imagesUrl", &T::imagesUrl},
}};

using SF = ldmap::Field<LDScheduleListModel>;
using S = LDScheduleListModel;
// ownerId is a text here, while pets and treatment records hold theirs as int64_t; convert before
// comparing them.
const std::array<SF, 10> kScheduleFields = {{
    {"date", &S::date},
    {"docId", &S::docId},
    {"scheduleId", &S::scheduleId},
    {"ownerId", &S::ownerId},
    {"petId", &S::petId},
    {"remark", &S::remark},
    {"remindme", &S::remindme},
    {"remindowner", &S::remindowner},
    {"time", &S::time},
    {"title", &S::title},
}};

LDImage defaultOwnerPicture() {
    return ldResourceImage("default_headimage", "png");
}

}  // namespace

// -- LDPetModel

std::span<const PF> LDPetModel::fields() {
    return kOwnerFields;
}

LDPetModel::LDPetModel() {
    name = LDText("");
}

LDPetModel::LDPetModel(const json& dict) {
    ldmap::fill(*this, fields(), dict, &P::petId, {ldmap::NullRule::Placeholder, true});
    // Must follow the fill: headImage is in the table too, and setting it last makes the default
    // picture win over whatever the walk left there.
    headImage = defaultOwnerPicture();
}

LDImage LDPetModel::getImageFromURL(const std::string& url) {
    pf::log("执行图片下载函数");
    return ldImageAtAddress(url);
}

void LDPetModel::resetDataWithOther(const LDPetModel& other) {
    if (&other == this) return;
    // The table decides what is copied, so petId and headImage are replaced along with the texts.
    ldmap::copyFields(*this, other, fields());
}

json LDPetModel::updateDictionary() const {
    return ldmap::reverse(*this, fields(), &P::petId,
                          {{"headImage"}, ldmap::EmptyTextRule::NullAsNull});
}

void LDPetModel::uploadPetInformationWithBlock(std::function<void(const std::string&)> block) {
    // A shared owner is kept alive until its completion has run; an owner
    // held otherwise must outlive the call.
    std::shared_ptr<LDPetModel> keep = weak_from_this().lock();
    // `mutable` lets `block` be moved on into the completion; in a const lambda std::move would
    // quietly copy it.
    onMainThread([this, keep, block = std::move(block)]() mutable {
        LDModelServer::shared().updatePetOwnerInformationWithData(
            updateDictionary(),
            [this, keep, block = std::move(block)](std::shared_ptr<LDResultModel> r) {
                // dataAs gives a pointer to the stored shared_ptr, so two things can be null: the
                // outer pointer when the payload is absent or of another type, and the shared_ptr
                // itself. A resultType of 0 without an owner therefore still counts as "更新失败".
                auto server = r->dataAs<std::shared_ptr<LDPetModel>>();
                if (r->resultType != 0 || server == nullptr || !*server) {
                    if (block) block("更新失败");
                    return;
                }
                // Done before the block runs, so the block already sees the server's values in
                // this owner.
                resetDataWithOther(**server);
                if (block) block("更新成功");
            });
    });
}

// -- LDPetDataModel

std::span<const DF> LDPetDataModel::fields() {
    return kPetFields;
}

LDPetDataModel::LDPetDataModel() {
    for (const DF& f : kPetFields) {
        std::visit(
            [this](auto ptr) {
                // Member access through a pointer yields a reference type, hence
                // remove_reference_t: LDText& would never match LDText and no field would be set.
                // Numbers and booleans skip the branch and keep their in-class defaults, so
                // `allergy` becomes empty text while `age` stays 0.
                if constexpr (std::is_same_v<std::remove_reference_t<decltype(this->*ptr)>,
                                             LDText>) {
                    this->*ptr = LDText("");
                }
            },
            f.member);
    }
}

LDPetDataModel::LDPetDataModel(const json& dict) {
    ldmap::fill(*this, fields(), dict, &D::petId, {ldmap::NullRule::Skip, false});
}

json LDPetDataModel::updateDictionary() const {
    // Unlike the owner's request, null does not survive the round trip: a reply with "remark":
    // null leaves the text holding nothing, and it is sent back as "".
    return ldmap::reverse(*this, fields(), &D::petId, {{}, ldmap::EmptyTextRule::EmptyText});
}

namespace {

// Shared by update and create. The result is reduced to its resultType, 0 giving "success" and
// anything else "failed"; its payload is not read, so a pet just created keeps the petId it had.
void sendPet(json request, bool create, std::function<void(const std::string&)> block) {
    auto done = [block = std::move(block)](std::shared_ptr<LDResultModel> r) {
        if (block) block(r->resultType == 0 ? "success" : "failed");
    };
    if (create) {
        LDModelServer::shared().createPetWithWithDictionary(request, std::move(done));
    } else {
        LDModelServer::shared().updatePetWithWithDictionary(request, std::move(done));
    }
}

}  // namespace

void LDPetDataModel::updateWithBlock(std::function<void(const std::string&)> block) {
    // `keep` holds a shared pet until the queued work has built the request. The completion needs
    // `block` but not the pet, so it is not held for the server's answer. A pet not owned by a
    // shared_ptr leaves `keep` empty and must itself live until the work has run.
    onMainThread([this, keep = weak_from_this().lock(), block = std::move(block)]() mutable {
        sendPet(updateDictionary(), false, std::move(block));
    });
}

void LDPetDataModel::createPetWithBlock(std::function<void(const std::string&)> block) {
    // Same lifetime rule as updateWithBlock; the flag alone selects the create operation.
    onMainThread([this, keep = weak_from_this().lock(), block = std::move(block)]() mutable {
        sendPet(updateDictionary(), true, std::move(block));
    });
}

// -- LDTreatmentRecordModel

std::span<const TF> LDTreatmentRecordModel::fields() {
    return kTreatmentFields;
}

LDTreatmentRecordModel::LDTreatmentRecordModel(const json& dict) {
    ldmap::fill(*this, fields(), dict, &T::treatmentRecordId, {ldmap::NullRule::Empty, false});
    // An absent imgstr holds nothing and another JSON kind is not a text; neither is split.
    if (!imgstr.isText()) return;
    std::string_view s = imgstr.str();
    size_t pos = 0;
    // With "a,,b" (size 4), pos 0 gives "a", pos 2 finds a comma at once and drops the empty
    // piece, pos 3 finds none and takes "b" up to the end, and pos 5 ends the loop. The view
    // points into imgstr, which must not change meanwhile.
    while (pos <= s.size()) {
        size_t comma = s.find(',', pos);
        if (comma == std::string_view::npos) comma = s.size();
        if (comma > pos) imagesUrl.emplace_back(s.substr(pos, comma - pos));
        pos = comma + 1;
    }
}

// -- LDScheduleListModel

std::span<const SF> LDScheduleListModel::fields() {
    return kScheduleFields;
}

LDScheduleListModel::LDScheduleListModel() {
    date = LDText("");
    remark = LDText("");
    time = LDText("");
    title = LDText("");
}

LDScheduleListModel::LDScheduleListModel(const json& dict) {
    ldmap::fill(*this, fields(), dict, &S::scheduleId, {ldmap::NullRule::Placeholder, false});
}

// -- LDPetInformationModel

LDPetInformationModel::LDPetInformationModel() : owner(std::make_shared<LDPetModel>()) {}

LDPetInformationModel::LDPetInformationModel(const json& dict) {
    auto ownerIt = dict.is_object() ? dict.find("owner") : dict.end();
    // Set before the early returns below, so `owner` is never null after construction. An empty
    // object still runs the JSON constructor, so that owner has the default picture but a name
    // holding nothing, whereas the default constructor gives an empty name and sets no picture.
    owner = std::make_shared<LDPetModel>(
        ownerIt != dict.end() && ownerIt->is_object() ? *ownerIt : json::object());
    if (!dict.is_object()) return;
    auto petsIt = dict.find("pets");
    if (petsIt == dict.end() || !petsIt->is_array()) return;
    for (const json& e : *petsIt) {
        // `pets` can be shorter than the list, so positions need not match: [null, {}] gives one
        // pet, at index 0.
        if (e.is_object()) pets.push_back(std::make_shared<LDPetDataModel>(e));
    }
}
