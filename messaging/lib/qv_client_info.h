#pragma once
// The device description that the user-data model carries.
#include <optional>
#include <string>

class QVClientInfo {
  public:
    std::optional<std::string> network;
    std::optional<std::string> carrier;
    std::optional<std::string> systemVersion;
    std::optional<std::string> os;
    std::optional<std::string> device;
    std::optional<std::string> mobilePhoneManufacturers;
};
