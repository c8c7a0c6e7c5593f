// The sandbox: starts the stand-ins named on the command line (all when none
// is named), prints their addresses as one JSON line and stays up until
// SIGINT or SIGTERM. With the application server and the messaging cloud
// both up, each demo owner chats back from a process of its own.
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/paths.h"
#include "sandbox/appserver/appserver.h"
#include "sandbox/commcloud/commcloud.h"
#include "sandbox/common/stand_in.h"
#include "sandbox/commrest/commrest.h"
#include "sandbox/geocoder/geocoder.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "sandbox/web/web.h"
#include "sandbox/wechat/wechat.h"

namespace {

// One line per stand-in.
const std::map<std::string, sandbox::StartFunction>& standIns() {
    static const std::map<std::string, sandbox::StartFunction> table = {
        {"echo", sandbox::startEcho},
        {"appserver", sandbox::startAppServer},
        {"commcloud", sandbox::startStandIn<sandbox::commcloud::CommCloud>},
        {"commrest", sandbox::startStandIn<sandbox::commrest::CommRest>},
        {"geocoder", sandbox::startStandIn<sandbox::geocoder::GeocoderServer>},
        {"msgcloud", sandbox::msgcloud::startMsgCloud},
        {"wechat", sandbox::startStandIn<sandbox::wechat::WeChatServer>},
        {"web", sandbox::startStandIn<sandbox::web::WebServer>},
    };
    return table;
}

// The owner program installed beside this one, else the one of the build tree.
std::string ownerProgram() {
    std::filesystem::path dir = pf::executableDirectory();
    std::error_code ec;
    if (!dir.empty() && std::filesystem::is_regular_file(dir / "pemo_owner", ec))
        return (dir / "pemo_owner").string();
    return (dir / PEMO_OWNER).lexically_normal().string();
}

// Starts one owner program per owner of the demo doctor; their reports go to
// the log, never to the addresses line on standard output.
std::vector<pid_t> startOwners(sandbox::appserver::AppServer& server, const std::string& navi) {
    std::vector<pid_t> pids;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    // The stop signals are blocked here for the waiter; the owners must feel them.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string program = ownerProgram();
    auto owners = server.store().children(sandbox::appserver::Store::Kind::Owner,
                                          sandbox::appserver::kDemoDoctorId);
    for (const auto& owner : owners) {
        std::string id = std::to_string(owner["id"].get<int64_t>());
        std::string home = (pf::homeDirectory() / "owners" / id).string();
        std::vector<std::string> args = {program, home, url, navi, "pemo-owner", id};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ) == 0) {
            pids.push_back(pid);
        } else {
            std::fprintf(stderr, "sandbox: could not start the owner %s\n", id.c_str());
        }
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pids;
}

void stopOwners(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) kill(pid, SIGTERM);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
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
    std::vector<pid_t> owners;
    if (addresses.contains("appserver") && addresses.contains("msgcloud")) {
        for (auto& s : running) {
            if (auto* server = dynamic_cast<sandbox::appserver::AppServer*>(s.get())) {
                owners = startOwners(*server, addresses["msgcloud"].value("navi", ""));
            }
        }
    }
    std::cout << addresses.dump() << std::endl;

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        pf::stopMainLoop();
    });
    pf::runMainLoop();
    waiter.join();
    stopOwners(owners);
    while (!running.empty()) running.pop_back();  // last started, first stopped
    return 0;
}
