#pragma once
// The outcome of one server operation. A new one is a failure without message
// and without data.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class LDResultModel {
  public:
    // 0 success, 1 failure.
    int32_t resultType = 1;
    // No operation sets it.
    std::string message;
    // The operation's payload on success; each operation says which type:
    // nlohmann::json for a reply member handed on as it came, LDPetModelList,
    // std::shared_ptr<LDPetInformationModel>, std::shared_ptr<LDPetModel>,
    // LDTreatmentRecordList, LDScheduleList, LDImage.
    std::any data;

    bool hasData() const { return data.has_value(); }
    // The payload when it is of type T, else nullptr.
    template <class T>
    const T* dataAs() const {
        return std::any_cast<T>(&data);
    }
};

using LDResultBlock = std::function<void(std::shared_ptr<LDResultModel>)>;
