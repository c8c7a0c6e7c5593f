// The sandbox: starts the stand-ins named on the command line (all when none
// is named), prints their addresses as one JSON line and stays up until
// SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/dispatch.h"
#include "sandbox/appserver/appserver.h"
#include "sandbox/commcloud/commcloud.h"
#include "sandbox/commrest/commrest.h"
#include "sandbox/common/stand_in.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "sandbox/web/web.h"
#include "sandbox/wechat/wechat.h"

namespace {

// One line per stand-in.
const std::map<std::string, sandbox::StartFunction>& standIns() {
    static const std::map<std::string, sandbox::StartFunction> table = {
        {"echo", sandbox::startEcho},
        {"appserver", sandbox::startAppServer},
        {"commcloud", sandbox::startCommCloud},
        {"commrest", sandbox::startCommRest},
        {"msgcloud", sandbox::msgcloud::startMsgCloud},
        {"wechat", sandbox::startWeChat},
        {"web", sandbox::startWeb},
    };
    return table;
}

int usage() {
    std::string names;
    for (auto& [name, start] : standIns()) names += " " + name;
    std::fprintf(stderr, "usage: sandbox [name...]\nstand-ins:%s\n", names.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") return usage();
        if (!standIns().count(a)) {
            std::fprintf(stderr, "sandbox: no stand-in named \"%s\"\n", a.c_str());
            return usage();
        }
        names.push_back(a);
    }
    if (names.empty()) {
        for (auto& [name, start] : standIns()) names.push_back(name);
    }

    // Blocked before any thread starts, so only the waiter below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    pf::bindMainThread();

    std::vector<std::unique_ptr<sandbox::StandIn>> running;
    nlohmann::json addresses = nlohmann::json::object();
    for (auto& name : names) {
        auto s = standIns().at(name)();
        if (!s) {
            std::fprintf(stderr, "sandbox: could not start \"%s\"\n", name.c_str());
            return 1;
        }
        addresses[name] = s->address();
        running.push_back(std::move(s));
    }
    std::cout << addresses.dump() << std::endl;

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        pf::stopMainLoop();
    });
    pf::runMainLoop();
    waiter.join();
    while (!running.empty()) running.pop_back();  // last started, first stopped
    return 0;
}
