#pragma once
// The client of the practice's application server and of the WeChat
// official-account interface. Every operation builds its request from the
// values it is given (callers read their models on the main thread and pass
// values), starts the exchange on a global queue and returns at once; its
// completion runs exactly once, on the main queue, with a fresh
// LDResultModel. Every exchange has a time-out.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/models/ld_image.h"
#include "app/core/models/ld_model_server.h"
#include "app/core/models/ld_result_model.h"

class LDClientServer final : public LDModelServer {
  public:
    static LDClientServer& sharedInstance();
    LDClientServer(const LDClientServer&) = delete;
    LDClientServer& operator=(const LDClientServer&) = delete;

    // The application server's base address, "http://<host>:1885/App/", or
    // the one PEMO_SERVICES gives "appserver".
    std::string host() const;

    // -- Application server. Ids are sent as decimal text; typed text goes
    // through replaceUnicode (the text as typed when that yields nothing).

    // "action/login". On success the shared account has been filled from the
    // reply's "result" object, starting from a fresh account; no data.
    void loginWithPhoneNUmber(const std::string& phoneNumber, const std::string& password,
                              LDResultBlock block);
    // "im/token". data: the token (nlohmann::json) when the reply has one.
    void getIMTokenWithDoctorId(int64_t doctorId, LDResultBlock block);
    // "owner/doctor". data: LDPetModelList (empty without "result").
    void getOwnerListsWithDoctorId(int64_t doctorId, LDResultBlock block);
    // "pet/info". data: std::shared_ptr<LDPetInformationModel>.
    void getPetInformationWithOwnerId(int64_t ownerId, LDResultBlock block);
    // "owner/update". data: std::shared_ptr<LDPetModel>, the server's copy.
    void updatePetOwnerInformationWithData(const nlohmann::json& data,
                                           LDResultBlock block) override;
    // "pet/update", "pet/create". No data.
    void updatePetWithWithDictionary(const nlohmann::json& dict, LDResultBlock block) override;
    void createPetWithWithDictionary(const nlohmann::json& dict, LDResultBlock block) override;
    // "pet/uploadAvatar" (multipart, JPEG quality 0.5). data: "result"
    // (nlohmann::json, the picture's address) when present.
    void uploadPetHeadImageWithPetId(const std::string& petId, const LDImage& image,
                                     LDResultBlock block);
    // "diagnosis/list". data: LDTreatmentRecordList.
    void getTreatmentsListWithDoctorId(int64_t doctorId, int64_t ownerId, int64_t petId,
                                       LDResultBlock block);
    // "diagnosis/upload" (multipart, each image scaled to 120 by 120). No data.
    void createTreatmentRecordtWithDoctorId(int64_t doctorId, int64_t ownerId, int64_t petId,
                                            const std::string& record,
                                            const std::vector<LDImage>& images,
                                            LDResultBlock block);
    // "diagnosis/create". No data.
    void createTreatmentRecordtWithDoctorId(int64_t doctorId, int64_t ownerId, int64_t petId,
                                            const std::string& record, LDResultBlock block);
    // "diagnosis/delete". A JSON reply with a non-zero "errorCode" fails;
    // any other accepted reply succeeds. No data.
    void deleteTreatmentRecordWithDiagnosisId(int64_t diagnosisId, LDResultBlock block);
    // "schedule/doctor". data: LDScheduleList (empty without "result").
    void getScheduleListWithDoctorId(int64_t doctorId, LDResultBlock block);
    // "schedule/create", "schedule/update". data: "result" as it came (the
    // entry as saved).
    void createScheduleWithDictionary(const nlohmann::json& dict, LDResultBlock block);
    void updateScheduleWithDictionary(const nlohmann::json& dict, LDResultBlock block);
    // "schedule/delete": as the treatment delete.
    void deleteScheduleWithScheduleId(int64_t scheduleId, LDResultBlock block);
    // "doctor/update". On success the shared account has been refilled from
    // the reply's "result" (JSON text) and stored under "UserAccount". No data.
    void updateDoctorInformationWithDictionary(const nlohmann::json& dict,
                                               LDResultBlock block) override;
    // "doctor/uploadAvatar" (multipart, JPEG quality 1.0). data: "result"
    // (nlohmann::json, the picture's address) when present.
    void updateDoctorHeadImageWithImage(const LDImage& image, int64_t doctorId,
                                        LDResultBlock block);
    // With images "activity/upload", without "activity/create".
    void publicMessageWithDoctorId(int64_t doctorId, const std::string& content,
                                   const std::vector<LDImage>& images, LDResultBlock block);
    // "activity/create". No data.
    void publicMessageWithDoctorId(int64_t doctorId, const std::string& content,
                                   LDResultBlock block);
    // "activity/upload" (multipart, each image scaled to 120 by 120). No data.
    void publicActiviryMessageWithDoctorId(int64_t doctorId, const std::string& content,
                                           const std::vector<LDImage>& images, LDResultBlock block);

    // -- WeChat official-account interface.

    // data: "access_token" (nlohmann::json). A reply without it fails.
    void getWeChatAccessTokenWithBlock(LDResultBlock block);
    // The scene is "doctor_<doctorId>"; sceneId is not sent. data: the whole
    // reply object (nlohmann::json). A reply without "ticket" fails.
    void getWeChatTicketWithAccessToken(const std::string& accessToken, int64_t doctorId,
                                        int64_t sceneId, LDResultBlock block);
    // Only "image/jpg" is accepted. data: LDImage.
    void getQRCodeImageWithTicket(const std::string& ticket, LDResultBlock block);

  private:
    // Becomes the models' server.
    LDClientServer() { LDModelServer::setShared(this); }
};
