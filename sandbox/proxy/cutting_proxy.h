#pragma once
// A TCP proxy on 127.0.0.1 that forwards every connection to one target and
// cuts connections on purpose: after a number of bytes (at any byte, both
// directions counted together) or a time since the connection opened, with a
// reset (RST) or an orderly close (FIN). Plans for the connections are drawn
// from a seeded generator in the order they arrive, so a failing run can be
// repeated with its seed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sandbox::proxy {

enum class CutKind { Reset, Close };

// When one connection is cut; a plan with neither limit is never cut.
struct CutPlan {
    std::optional<uint64_t> afterBytes;
    std::optional<std::chrono::milliseconds> afterTime;
    CutKind kind = CutKind::Reset;
};

// How plans are drawn for connections that are not given one.
struct RandomCuts {
    uint64_t seed = 1;
    // Each connection is cut after a random time; this share of them (0 to
    // 1) also at a random byte, should that many bytes pass first.
    double byBytesShare = 0.5;
    uint64_t minBytes = 1;
    uint64_t maxBytes = 4096;
    std::chrono::milliseconds minTime{200};
    std::chrono::milliseconds maxTime{800};
    // The share of cuts made with a reset rather than a close.
    double resetShare = 0.5;
    // Connections after this many cuts are left alone (-1: no limit).
    int maxCuts = -1;
};

struct CutRecord {
    int connection = 0;  // serial, from 1
    uint64_t bytes = 0;  // bytes forwarded before the cut
    std::chrono::milliseconds after{0};
    CutKind kind = CutKind::Reset;
};

// Text of a cut for logs: "cut 3 rst after 120 bytes 431 ms".
std::string Describe(const CutRecord& cut);

class CuttingProxy {
  public:
    CuttingProxy() = default;
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    // Listens on 127.0.0.1 (port 0: chosen by the system) and forwards to
    // targetHost:targetPort. False when it could not listen.
    bool Start(const std::string& targetHost, int targetPort, int listenPort = 0);
    // Closes everything and waits for the forwarding threads. Idempotent.
    void Stop();
    int port() const { return port_; }

    // Plans for the next connections, one each, before random ones.
    void QueuePlans(std::vector<CutPlan> plans);
    // Random plans for connections without a queued plan (none: never cut).
    void SetRandomCuts(std::optional<RandomCuts> cuts);
    // Cuts every open connection now.
    void CutAll(CutKind kind);

    int connections() const;
    int openConnections() const;
    std::vector<CutRecord> cuts() const;
    size_t cutCount() const;
    // Waits (real time, bounded) until pred() holds; it is tried again on
    // every new connection and every cut, and may use the accessors above.
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds bound) const;

  private:
    struct Link {
        int serial = 0;
        int client = -1;
        int server = -1;
        int wake = -1;  // eventfd: an outside cut
        CutPlan plan;
        std::atomic<bool> cutNow{false};
        CutKind outsideKind = CutKind::Reset;
        std::atomic<bool> done{false};
        std::thread thread;
    };
    void AcceptLoop();
    void Forward(Link& link);
    CutPlan NextPlan();
    void Record(const CutRecord& cut);
    void Changed();

    std::string targetHost_;
    int targetPort_ = 0;
    int listenFd_ = -1;
    int stopFd_ = -1;
    int port_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mu_;
    std::list<Link> links_;
    std::vector<CutPlan> queued_;
    std::optional<RandomCuts> random_;
    std::mt19937_64 rng_;
    int serial_ = 0;
    std::vector<CutRecord> cuts_;

    mutable std::mutex eventMu_;
    mutable std::condition_variable eventCv_;
    uint64_t events_ = 0;
};

}  // namespace sandbox::proxy
