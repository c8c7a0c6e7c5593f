/*
 * Checks how service addresses are read from an environment variable holding JSON and how one is
 * picked for a service and a protocol. The environment tests change a variable of the whole
 * process, so their fixture saves it before and restores it after. The lookup tests need no
 * environment: they pass parsed JSON straight in and expect an empty optional where there is no
 * usable address.
 */
#include "platform/foundation/services.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pf {
namespace {

// Sets PEMO_SERVICES for one test and puts back what was there.
class ServicesVariable : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text is copied because the pointer from getenv may go stale once setenv runs. When
        // the variable is not set, saved_ stays empty and TearDown unsets it again.
        if (const char* was = std::getenv("PEMO_SERVICES")) saved_ = was;
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("PEMO_SERVICES", saved_->c_str(), 1);
        } else {
            ::unsetenv("PEMO_SERVICES");
        }
    }
    std::optional<std::string> saved_;
};

TEST_F(ServicesVariable, NullWhenUnsetDiscardedWhenNotAnObject) {
    ::unsetenv("PEMO_SERVICES");
    EXPECT_TRUE(servicesFromEnvironment().is_null());
    ::setenv("PEMO_SERVICES", "", 1);
    EXPECT_TRUE(servicesFromEnvironment().is_null());
    // Mixes broken JSON with valid JSON of the wrong kind. The text "null" parses, yet it too
    // comes back as discarded, so it cannot be confused with an unset variable.
    for (const char* notAnObject : {"null", "[1]", "\"x\"", "{", "3", "{\"a\":}"}) {
        ::setenv("PEMO_SERVICES", notAnObject, 1);
        EXPECT_TRUE(servicesFromEnvironment().is_discarded()) << notAnObject;
    }
    ::setenv("PEMO_SERVICES", R"({"web": "http://127.0.0.1:1"})", 1);
    EXPECT_EQ(servicesFromEnvironment(), nlohmann::json({{"web", "http://127.0.0.1:1"}}));
}

TEST(ServiceAddress, TextOrTheProtocolsTextMember) {
    const auto services = nlohmann::json::parse(R"({
        "plain": "127.0.0.1:80",
        "byProtocol": {"http": "http://127.0.0.1:81", "tcp": "127.0.0.1:82", "n": 5},
        "empty": "",
        "number": 7,
        "list": ["127.0.0.1:83"]
    })");
    struct Case {
        const char* service;
        const char* protocol;
        std::optional<std::string> address;
    };
    // A text value answers for any protocol. An object answers only through a member named after
    // the protocol, and only if that member is text: "n" is 5, so it gives nothing, as do a
    // number, a list and a missing service.
    const Case cases[] = {
        {"plain", "http", "127.0.0.1:80"},
        {"plain", "tcp", "127.0.0.1:80"},
        {"byProtocol", "http", "http://127.0.0.1:81"},
        {"byProtocol", "tcp", "127.0.0.1:82"},
        {"byProtocol", "https", std::nullopt},
        {"byProtocol", "n", std::nullopt},
        {"empty", "http", ""},
        {"number", "http", std::nullopt},
        {"list", "http", std::nullopt},
        {"missing", "http", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serviceAddress(services, c.service, c.protocol), c.address)
            << c.service << " " << c.protocol;
    }
    // The services value may itself be null, discarded, a list or text. The lookup must return
    // nothing for these, even where the list or the text contains the service's name.
    for (const nlohmann::json& notAnObject :
         {nlohmann::json(), nlohmann::json(nlohmann::json::value_t::discarded),
          nlohmann::json::array({"plain"}), nlohmann::json("plain")}) {
        EXPECT_EQ(serviceAddress(notAnObject, "plain", "http"), std::nullopt);
    }
}

}  // namespace
}  // namespace pf
