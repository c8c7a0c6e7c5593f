#pragma once
// Where the models send the changes they are asked to save. The application
// server's client puts itself here when it is made, so that the models need
// not know the layer above them; before that a save fails.
#include <nlohmann/json.hpp>

#include "app/core/models/ld_result_model.h"

class LDModelServer {
  public:
    virtual ~LDModelServer() = default;

    // The server set last, or one whose every operation fails (its block
    // runs later on the main queue with a fresh LDResultModel).
    static LDModelServer& shared();
    // The server must live as long as the program.
    static void setShared(LDModelServer* server);

    virtual void updateDoctorInformationWithDictionary(const nlohmann::json& dict,
                                                       LDResultBlock block) = 0;
    virtual void updatePetOwnerInformationWithData(const nlohmann::json& data,
                                                   LDResultBlock block) = 0;
    virtual void updatePetWithWithDictionary(const nlohmann::json& dict, LDResultBlock block) = 0;
    virtual void createPetWithWithDictionary(const nlohmann::json& dict, LDResultBlock block) = 0;
};
