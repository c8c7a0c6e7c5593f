#pragma once
// The messaging-cloud stand-in and its file store as an end-to-end test
// program shares them: the engine exists once per process, so one cloud and
// one home serve every test of the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "messaging/core/net/navigation.h"
#include "sandbox/msgcloud/file_store.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/support/test_support.h"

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

    // Each test's first step. The engine keeps the folders it started with:
    // one home for the program.
    void use() const {
        ASSERT_TRUE(started);
        pf::test::useHome(home);
        ASSERT_TRUE(SetNaviAddress(cloud.naviUrl()));
    }
};

}  // namespace cloudtest
