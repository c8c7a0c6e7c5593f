// Texts from alice to bob, each user a library client in a process of its
// own, bob's connection running through the cutting proxy. The messages go
// in rounds: some as bob's connection opens, the rest once it has been cut,
// so they meet him live, half-delivered and while he is away. At the end
// bob's store must hold every text the cloud acknowledged to alice exactly
// once and in order, and his listener must have been told of each exactly
// once.
//
//   message_chaos [--messages 300] [--cuts 12] [--delivery push|notify]
//                 [--seed 1] [--bound 400]
//
// Prints the counts; exits 0 only when nothing was lost or repeated.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "sandbox/proxy/cutting_proxy.h"
#include "tests/support/peer_process.h"

namespace {

using namespace std::chrono_literals;
using sandbox::msgcloud::MessageTopics;

struct Options {
    int messages = 300;
    int cuts = 12;
    MessageTopics::Delivery delivery = MessageTopics::Delivery::Push;
    uint64_t seed = 1;
    std::chrono::seconds bound{400};
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        try {
            if (key == "--messages") {
                o.messages = std::stoi(value);
            } else if (key == "--cuts") {
                o.cuts = std::stoi(value);
            } else if (key == "--seed") {
                o.seed = std::stoull(value);
            } else if (key == "--bound") {
                o.bound = std::chrono::seconds(std::stoi(value));
            } else if (key == "--delivery" && (value == "push" || value == "notify")) {
                o.delivery = value == "push" ? MessageTopics::Delivery::Push
                                             : MessageTopics::Delivery::Notify;
            } else {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
    return o.messages > 0 && o.cuts > 0 && (argc % 2) == 1;
}

std::string Tail(const std::string& line, size_t words) {
    size_t at = 0;
    for (size_t i = 0; i < words && at != std::string::npos; ++i) {
        at = line.find(' ', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? std::string() : line.substr(at);
}

bool StartPeer(PeerProcess& peer, const std::filesystem::path& home, const std::string& navi,
               const std::string& token, const std::string& user) {
    std::string line;
    if (!peer.Start(PEMO_LIB_PEER)) return false;
    peer.Send("init " + home.string() + " " + navi + " pemo-chaos");
    if (!peer.Take("ready", line)) return false;
    peer.Send("connect " + token);
    return peer.Take("connected", line, 60s) && line == "connected " + user;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: message_chaos [--messages N] [--cuts N] [--delivery push|notify]"
                     " [--seed N] [--bound SECONDS]\n");
        return 2;
    }
    std::error_code ec;
    std::string pattern = std::filesystem::temp_directory_path(ec) / "pemo-chaos-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path home = pattern;
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{home};

    sandbox::msgcloud::MsgCloud cloud;
    MessageTopics topics(cloud);
    topics.AddUser("token-alice", "alice");
    topics.AddUser("token-bob", "bob");
    topics.SetDelivery(o.delivery);
    sandbox::proxy::CuttingProxy proxy;
    // Bob finds the server through a navigation service of his own that
    // names the proxy; alice goes straight to the cloud.
    sandbox::msgcloud::MsgCloud bobsNavi;
    bobsNavi.AddUser("token-bob", "bob");
    if (!cloud.Start() || !proxy.Start("127.0.0.1", cloud.qvtpPort()) || !bobsNavi.Start()) {
        std::fprintf(stderr, "message_chaos: servers did not start\n");
        return 1;
    }
    bobsNavi.SetServerText("127.0.0.1:" + std::to_string(proxy.port()));

    PeerProcess alice, bob;
    if (!StartPeer(alice, home / "alice", cloud.naviUrl(), "token-alice", "alice") ||
        !StartPeer(bob, home / "bob", bobsNavi.naviUrl(), "token-bob", "bob")) {
        std::fprintf(stderr, "message_chaos: clients did not connect\n");
        return 1;
    }
    // Cuts start once bob is in: a first connect cut short would only wait
    // for the library's retry.
    sandbox::proxy::RandomCuts plan;
    plan.seed = o.seed;
    plan.byBytesShare = 0.5;
    plan.minBytes = 1;
    plan.maxBytes = 3000;
    plan.minTime = 200ms;
    plan.maxTime = 800ms;
    plan.resetShare = 0.5;
    // The first cut ends the connection that came in without a plan.
    plan.maxCuts = o.cuts + 1;
    proxy.SetRandomCuts(plan);
    proxy.CutAll(sandbox::proxy::CutKind::Reset);
    const int opened = proxy.connections();

    std::printf("seed %llu, %d messages, %d cuts, %s delivery\n",
                static_cast<unsigned long long>(o.seed), o.messages, o.cuts,
                o.delivery == MessageTopics::Delivery::Push ? "push" : "notify");
    std::fflush(stdout);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> texts;
    int next = 0;
    auto sendUpTo = [&](int upTo) {
        for (; next < std::min(upTo, o.messages); ++next) {
            char text[32];
            std::snprintf(text, sizeof text, "m%05d", next);
            texts.push_back(text);
            alice.Send(std::string("post bob ") + text);
            // One at a time, so the texts keep their order at the cloud.
            if (!alice.WaitCount("post", static_cast<size_t>(next) + 1, 30s)) return false;
        }
        return true;
    };
    bool ok = true;
    const int perRound = (o.messages + o.cuts - 1) / o.cuts;
    for (int round = 0; round < o.cuts && ok; ++round) {
        // Half as bob's new connection opens, half after it was cut.
        const int connection = opened + round + 1;
        ok = proxy.WaitFor([&] { return proxy.connections() >= connection; }, o.bound);
        ok = ok && sendUpTo(round * perRound + perRound / 2);
        ok = ok && proxy.WaitFor(
                       [&] {
                           return proxy.cutCount() > static_cast<size_t>(round + 1) ||
                                  proxy.connections() > connection;
                       },
                       o.bound);
        ok = ok && sendUpTo((round + 1) * perRound);
    }
    ok = ok && sendUpTo(o.messages);
    if (!ok) std::fprintf(stderr, "message_chaos: the rounds did not run through\n");

    std::vector<std::string> acknowledged;
    for (const auto& line : alice.Lines("posted ")) acknowledged.push_back(Tail(line, 1));
    // Bob catches up once the cuts are over.
    auto told = [&] {
        std::map<std::string, int> n;
        for (const auto& line : bob.Lines("recv ")) ++n[Tail(line, 4)];
        return n;
    };
    bob.WaitCount("recv ", acknowledged.size(), o.bound);
    bob.Send("stored alice " + std::to_string(o.messages * 2 + 10));
    std::string line;
    bob.Take("stored_end", line, 60s);
    std::vector<std::string> stored;
    for (const auto& l : bob.Lines("stored ")) stored.push_back(Tail(l, 2));
    auto heard = told();

    std::map<std::string, int> inStore;
    for (const auto& t : stored) ++inStore[t];
    int lost = 0, duplicated = 0, toldOnce = 0, toldTwice = 0, untold = 0;
    for (const auto& t : acknowledged) {
        if (inStore[t] == 0) ++lost;
    }
    for (const auto& [t, n] : inStore) {
        if (n > 1) duplicated += n - 1;
        int h = heard.count(t) ? heard[t] : 0;
        if (h == 1) ++toldOnce;
        if (h > 1) ++toldTwice;
        if (h == 0) ++untold;
    }
    // The store lists by send time: alice's order is the order bob sees.
    std::vector<std::string> expected = acknowledged;
    bool inOrder = stored == expected;
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::printf(
        "cuts %zu, connections %d, acknowledged %zu of %zu, in bob's store %zu, lost %d, "
        "duplicated %d, told to the listener once %d, more than once %d, never %d, "
        "in order %s, %lld s\n",
        proxy.cutCount(), proxy.connections(), acknowledged.size(), texts.size(), stored.size(),
        lost, duplicated, toldOnce, toldTwice, untold, inOrder ? "yes" : "no",
        static_cast<long long>(seconds));
    for (const auto& cut : proxy.cuts())
        std::printf("  %s\n", sandbox::proxy::Describe(cut).c_str());

    alice.Stop();
    bob.Stop();
    bool good = ok && lost == 0 && duplicated == 0 && toldTwice == 0 && untold == 0 && inOrder &&
                acknowledged.size() == texts.size() &&
                proxy.cutCount() > static_cast<size_t>(o.cuts);
    std::printf("%s\n", good ? "PASS" : "FAIL");
    return good ? 0 : 1;
}
