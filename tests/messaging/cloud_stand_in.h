#pragma once
// The messaging-cloud stand-in and its file store as an end-to-end test
// program shares them: the engine exists once per process, so one cloud and
// one home serve every test of the program, and each test signs in users of
// its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "messaging/core/net/navigation.h"
#include "sandbox/msgcloud/file_store.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/support/test_support.h"
#include "tests/support/unique_names.h"

namespace cloudtest {

struct CloudStandIn {
    sandbox::msgcloud::MsgCloud cloud;
    sandbox::msgcloud::ObjectStore objects;
    std::filesystem::path home;
    bool started = false;

    // Starts both servers in a fresh home for `program`; the topics and
    // users are made beforehand.
    void start(const std::string& program) {
        home = pf::test::makeProgramFolder(program);
        started = !home.empty() && objects.Start() && cloud.Start();
        if (started) cloud.SetUploadServerText(objects.address());
    }

    // A user of the running test's own, "<base>-<n>", whom the cloud knows by
    // token(user): neither the cloud nor the engine's store holds anything of
    // another test's for it.
    std::string user(const std::string& base) {
        auto id = pf::test::uniqueName(base);
        cloud.AddUser(token(id), id);
        return id;
    }
    static std::string token(const std::string& user) { return "token-" + user; }

    // Each test's first step. The engine keeps the folders it started with:
    // one home for the program.
    void use() const {
        ASSERT_TRUE(started);
        pf::test::useHome(home);
        ASSERT_TRUE(SetNaviAddress(cloud.naviUrl()));
    }
};

}  // namespace cloudtest
