// The QVTP codec and the connection road against their bare equivalents, each
// baseline measured beside it in this program:
// - encode+decode of a 1 KiB PUBLISH against one MD5 of 1 KiB (the digest the
//   packet needs anyway);
// - a request/answer round trip against a bare TCP echo of the same sizes with
//   the same thread hand-off (the answer read on another thread);
// - pipelined publishes (window 1000) to their acknowledgements through the
//   stand-in against a mosquitto broker and libmosquitto client doing the same
//   with QoS 1 (checked against a second, plainly written client), against
//   the floor of a loopback echo of the same sizes with batched sends both
//   ways, and (at 1 KiB) against the MD5 each message
//   needs; from 100 B to 1 MiB, so that the cost of a byte can be compared
//   across sizes (at most 256 MiB are in flight: the window shrinks for the
//   largest messages, on every road alike). The stand-in does not check request tags there (its MD5
//   is the server's cost); BM_PipelinedPublishTagsChecked is the same road with it.
//   "cpu_us_per_msg" is the CPU of every thread per message, steadier than
//   the time on a shared machine.
// Each figure is printed beside its baselines and floors at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ratios.h"
#include "bench/support/resident.h"
#include "messaging/core/net/channel.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/qvtp_codec.h"
#include "sandbox/msgcloud/msgcloud.h"

#if PEMO_HAVE_MOSQUITTO
#include <mosquitto.h>
#endif

namespace {

using namespace Vessiq;

constexpr size_t kPayload = 1024;

// ---- codec

void BM_EncodeDecodePublish1KiB(benchmark::State& state) {
    std::string payload(kPayload, 'p');
    ByteRing ring;
    size_t packetSize = 0;
    for (auto _ : state) {
        CQvtpPublish publish(42, payload.data(), payload.size(), "ppMsg", "user-2", 1, nullptr);
        packetSize = publish.Size();
        ring.Write(publish.Data(), publish.Size());
        // As the session decodes what it received.
        FrameView frame;
        uint16_t id;
        DecodeFrameInPlace(ring, frame, id);
        ScrambleBody(frame.body, frame.bodyLength);
        ByteReader reader(frame.body, frame.bodyLength);
        reader.Skip(8);
        auto topic = reader.ReadString();
        auto target = reader.ReadString();
        benchmark::DoNotOptimize(reader.ReadU16());
        benchmark::DoNotOptimize(topic);
        benchmark::DoNotOptimize(target);
        benchmark::DoNotOptimize(reader.Current());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packetSize));
}
BENCHMARK(BM_EncodeDecodePublish1KiB);

// Baseline: one MD5 of 1 KiB, the digest looked up once and its context reused.
void BM_Md5Of1KiB(benchmark::State& state) {
    std::string bytes(kPayload, 'p');
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex2(context, md5, nullptr);
        EVP_DigestUpdate(context, bytes.data(), bytes.size());
        EVP_DigestFinal_ex(context, digest, &size);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md5);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_Md5Of1KiB);

// ---- over loopback

class Waiter : public ICallback {
  public:
    int OnData(const char*, int32_t length) override { return length > 0; }
    void OnStatus(int32_t, const char*) override {
        std::lock_guard lock(mu_);
        ++done_;
        cv_.notify_all();
    }
    void WaitFor(int64_t count) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return done_ >= count; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int64_t done_ = 0;
};

// Counts answers and lets the sender keep at most `window` requests open.
// A sender that finds the window full waits for kAdmitBatch answers rather
// than one, and an answer wakes a waiter only once what it waits for holds;
// answers are counted without a lock, which is taken only to wait and to
// wake: the harness costs every road the same few wake-ups and no lock
// hand-offs per message.
constexpr int64_t kAdmitBatch = 32;
class Window : public ICallback {
  public:
    int OnData(const char*, int32_t length) override { return length > 0; }
    void OnStatus(int32_t status, const char*) override { Answered(status == 0); }
    void Answered(bool ok) {
        if (!ok) failed_.fetch_add(1);
        AnsweredMany(1);
    }
    void AnsweredMany(int64_t count) {
        // Sequentially consistent with the waiter's store of wakeAt_ and its
        // load of answered_: one of the two sees the other.
        int64_t answered = answered_.fetch_add(count) + count;
        if (answered >= wakeAt_.load()) {
            std::lock_guard lock(mu_);
            cv_.notify_all();
        }
    }
    // Blocks until fewer than `window` are open; returns how many more may go.
    int64_t Room(int64_t sent, int64_t window) {
        Admit(sent, window);
        return window - (sent - answered_.load());
    }
    // Blocks until fewer than `window` of `sent` are unanswered; when the
    // window is full, until kAdmitBatch of them are answered. The sender
    // reads the count again only once the room it last saw is used up.
    void Admit(int64_t sent, int64_t window) {
        if (sent < admitted_) return;
        admitted_ = answered_.load() + window;
        if (sent < admitted_) return;
        WaitUntil(sent - window + std::min(kAdmitBatch, window));
        admitted_ = answered_.load() + window;
    }
    void WaitAll(int64_t sent) { WaitUntil(sent); }
    int64_t failed() { return failed_.load(); }

  private:
    // Until `answered` answers came.
    void WaitUntil(int64_t answered) {
        std::unique_lock lock(mu_);
        wakeAt_.store(answered);
        cv_.wait(lock, [&] { return answered_.load() >= answered; });
        wakeAt_.store(INT64_MAX);
    }

    std::mutex mu_;
    std::condition_variable cv_;
    // Each on a line of its own: the answering thread writes the count, the
    // sender writes what it waits for and what it may send.
    alignas(64) std::atomic<int64_t> answered_{0};
    std::atomic<int64_t> failed_{0};
    alignas(64) std::atomic<int64_t> wakeAt_{INT64_MAX};  // one waiter at a time
    alignas(64) int64_t admitted_ = 0;                    // the sender's own
};

// One connected channel against the sandbox cloud for the whole run.
struct Road {
    Road() {
        cloud.Start();
        cloud.SetTopicHandler("q", [](const sandbox::msgcloud::ClientPacket&) {
            return sandbox::msgcloud::Answer{0, std::string(kPayload, 'a'), false};
        });
        // Checking each request's tag is the server's cost, not the client's;
        // BM_PipelinedPublishTagsChecked shows the road with it.
        cloud.SetCheckTags(false);
        folder =
            std::filesystem::temp_directory_path() / ("qvtp-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        SetNaviAddress(cloud.naviUrl());
        channel = OpenChannel("bench", folder.c_str(), "device", "appkey", "token", &connect);
        connect.WaitFor(1);
    }
    ~Road() {
        StopChannel(3);
        channel->WaitFinished(std::chrono::seconds(5));
        cloud.Stop();
        std::filesystem::remove_all(folder);
    }
    sandbox::msgcloud::MsgCloud cloud;
    std::filesystem::path folder;
    Waiter connect;
    std::shared_ptr<CChannel> channel;
};

std::unique_ptr<Road>& roadSlot() {
    static std::unique_ptr<Road> r;
    return r;
}
Road& road() {
    if (!roadSlot()) roadSlot() = std::make_unique<Road>();
    return *roadSlot();
}

void BM_QueryRoundTrip1KiB(benchmark::State& state) {
    Road& r = road();
    std::string payload(kPayload, 'q');
    Waiter answer;
    int64_t n = 0;
    for (auto _ : state) {
        // Distinct payloads: identical waiting queries would be joined.
        memcpy(payload.data(), &n, sizeof n);
        ChannelQuery(r.channel, "q", "", 1, false, payload.data(), payload.size(), &answer);
        answer.WaitFor(++n);
    }
}
BENCHMARK(BM_QueryRoundTrip1KiB)->UseRealTime();

// CPU time of all threads of this process.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Page faults of this process: memory taken fresh from the system for every
// message shows here, whatever the machine's load.
double MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

constexpr int64_t kWindow = 1000;
constexpr int64_t kPipelined = 20000;  // messages per iteration
// The window and the batch of a size: 1000 messages, but no more than
// 256 MiB, in flight; 20,000 messages, but no more than 512 MiB (and no
// fewer than two windows), a batch.
int64_t WindowFor(int64_t size) {
    return std::clamp<int64_t>((int64_t{256} << 20) / std::max<int64_t>(size, 1), 1, kWindow);
}
int64_t BatchFor(int64_t size) {
    return std::clamp<int64_t>((int64_t{512} << 20) / std::max<int64_t>(size, 1),
                               2 * WindowFor(size), kPipelined);
}
// Every road at every size.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t size : {100, 1024, 16 << 10, 256 << 10, 1 << 20}) b->Arg(size);
}
void PipelinedPublish(Road& r, benchmark::State& state);

// Publishes with QoS 1, at most kWindow unacknowledged, until all are answered.
void BM_PipelinedPublish(benchmark::State& state) {
    Road& r = road();
    PipelinedPublish(r, state);
}
BENCHMARK(BM_PipelinedPublish)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the stand-in checking every request's tag (one more MD5 a
// message, on the same two cores).
void BM_PipelinedPublishTagsChecked(benchmark::State& state) {
    Road& r = road();
    r.cloud.SetCheckTags(true);
    PipelinedPublish(r, state);
    r.cloud.SetCheckTags(false);
}
BENCHMARK(BM_PipelinedPublishTagsChecked)
    ->Arg(100)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PipelinedPublish(Road& r, benchmark::State& state) {
    std::string payload(static_cast<size_t>(state.range(0)), 'm');
    const int64_t inFlight = WindowFor(state.range(0)), batch = BatchFor(state.range(0));
    Window window;
    int64_t sent = 0;
    const double cpuBefore = ProcessCpuSeconds();
    const double faultsBefore = MinorFaults();
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) {
            window.Admit(sent, inFlight);
            ChannelPublish(r.channel, "ppMsg", "u2", 1, false, payload.data(), payload.size(),
                           &window);
            ++sent;
        }
        window.WaitAll(sent);
    }
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * state.range(0));
    state.counters["failed"] = static_cast<double>(window.failed());
    // Every thread of client and stand-in together: on a shared machine the
    // work a message costs is steadier than the time it takes.
    state.counters["cpu_us_per_msg"] =
        (ProcessCpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(std::max<int64_t>(sent, 1));
    state.counters["faults_per_msg"] =
        (MinorFaults() - faultsBefore) / static_cast<double>(std::max<int64_t>(sent, 1));
}

// A million pipelined publishes: the memory of client and stand-in must
// stay flat (what they keep of the messages seen is bounded). The growth
// from the first 100,000 to the end is reported.
void BM_MillionPublishesMemory(benchmark::State& state) {
    Road& r = road();
    std::string payload(100, 'm');
    Window window;
    double afterFirst = 0, atEnd = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < 1'000'000; ++i) {
            window.Admit(i, kWindow);
            ChannelPublish(r.channel, "ppMsg", "u2", 1, false, payload.data(), payload.size(),
                           &window);
            if (i == 100'000) afterFirst = bench_support::ResidentMiB();
        }
        window.WaitAll(1'000'000);
        atEnd = bench_support::ResidentMiB();
    }
    state.counters["MiB_after_100k"] = afterFirst;
    state.counters["MiB_growth_to_1M"] = atEnd - afterFirst;
    state.SetItemsProcessed(1'000'000);
}
BENCHMARK(BM_MillionPublishesMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Peak resident memory of client and stand-in together while 1,000 messages
// of 256 KiB are in flight: the stand-in holds its acknowledgements until it
// has read them all, then lets them go. Sampled every millisecond on a
// thread of its own, beside the memory before and the bytes in flight: each
// message should be held at most twice (the client's queue, the stand-in's
// read), and what the stand-in records of them is bounded.
void BM_LargeInFlightMemory(benchmark::State& state) {
    Road& r = road();
    const auto size = static_cast<size_t>(state.range(0));
    std::string payload(size, 'm');
    Window window;
    const double before = bench_support::ResidentMiB();
    double peak = before;
    std::atomic<bool> running{true};
    std::thread sampler([&] {
        while (running.load()) {
            peak = std::max(peak, bench_support::ResidentMiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int64_t sent = 0;
    bool allRead = true;
    for (auto _ : state) {
        r.cloud.SetHoldAnswers(true);
        const size_t readBefore = r.cloud.CountReceived(QVTP_PUBLISH);
        for (int64_t i = 0; i < kWindow; ++i, ++sent) {
            ChannelPublish(r.channel, "ppMsg", "u2", 1, false, payload.data(), payload.size(),
                           &window);
        }
        allRead = allRead && r.cloud.WaitFor(
                                 [&] {
                                     return r.cloud.CountReceived(QVTP_PUBLISH) - readBefore >=
                                            static_cast<size_t>(kWindow);
                                 },
                                 std::chrono::minutes(5));
        r.cloud.SetHoldAnswers(false);
        r.cloud.ReleaseAnswers();
        window.WaitAll(sent);
    }
    running = false;
    sampler.join();
    if (!allRead) state.SkipWithError("the stand-in did not read every message");
    const double inFlight = static_cast<double>(kWindow) * static_cast<double>(size) / (1 << 20);
    state.counters["MiB_before"] = before;
    state.counters["MiB_peak"] = peak;
    state.counters["MiB_in_flight"] = inFlight;
    state.counters["copies_held"] = (peak - before) / inFlight;
    state.counters["failed"] = static_cast<double>(window.failed());
    state.SetItemsProcessed(sent);
}
BENCHMARK(BM_LargeInFlightMemory)
    ->Arg(256 << 10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- mosquitto, for the pipelined publish

#if PEMO_HAVE_MOSQUITTO
int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    close(fd);
    return ntohs(addr.sin_port);
}

// CPU time of another process (the broker), from /proc; 0 when unknown.
double ProcessCpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the name (which may hold spaces) in parentheses:
    // utime and stime are the 12th and 13th of them.
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A broker of its own on a free loopback port, for the whole run.
struct Broker {
    Broker() {
        const char* binary = "/usr/sbin/mosquitto";
        if (access(binary, X_OK) != 0) return;
        port = FreeLoopbackPort();
        config = std::filesystem::temp_directory_path() /
                 ("pemo-bench-mosquitto-" + std::to_string(getpid()) + ".conf");
        std::ofstream(config) << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                              << "max_queued_messages 100000\nlog_dest none\n"
                              // No Nagle, as on the road's stand-in.
                              << "set_tcp_nodelay true\n";
        pid = fork();
        if (pid == 0) {
            execl(binary, binary, "-c", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it accepts; bounded.
        for (int i = 0; i < 200 && !ready; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ready = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            close(fd);
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ready) mosquitto_lib_init();
    }
    ~Broker() {
        if (ready) mosquitto_lib_cleanup();
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!config.empty()) std::filesystem::remove(config);
    }
    int port = 0;
    pid_t pid = -1;
    bool ready = false;
    std::filesystem::path config;
};

Broker& broker() {
    static Broker b;
    return b;
}
#endif

// Whether the mosquitto comparison can run; else the benchmark is skipped
// with the reason.
bool MosquittoReady(benchmark::State& state) {
#if PEMO_HAVE_MOSQUITTO
    if (broker().ready) return true;
    state.SkipWithError("no mosquitto broker (install mosquitto): comparison skipped");
#else
    state.SkipWithError(
        "built without libmosquitto (install libmosquitto-dev): comparison skipped");
#endif
    return false;
}

#if PEMO_HAVE_MOSQUITTO
// A client connected to the broker with the road's in-flight window and, as
// the road's sockets, without Nagle; none, the benchmark skipped, when it
// cannot connect.
mosquitto* MosquittoClient(benchmark::State& state, const char* id, void* self, int64_t window) {
    mosquitto* client = mosquitto_new(id, true, self);
    if (client != nullptr) {
        mosquitto_int_option(client, MOSQ_OPT_SEND_MAXIMUM, static_cast<int>(window));
        mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
        if (mosquitto_connect(client, "127.0.0.1", broker().port, 60) == MOSQ_ERR_SUCCESS) {
            return client;
        }
        mosquitto_destroy(client);
    }
    state.SkipWithError("could not connect to mosquitto");
    return nullptr;
}

void Publish(mosquitto* client, const std::string& payload) {
    mosquitto_publish(client, nullptr, "bench/ppMsg", static_cast<int>(payload.size()),
                      payload.data(), 1, false);
}

// The baseline's client, as fast as libmosquitto goes: one thread in the
// loop its manual recommends (mosquitto_loop_forever), every publish made
// from the callbacks on that thread, so none waits on another thread and
// the library writes them together. The connection opens the window, each
// acknowledgement refills it, and the last one of a batch disconnects,
// which ends the loop.
struct CallbackPublisher {
    mosquitto* client = nullptr;
    std::string payload;
    int64_t window = kWindow;
    int64_t sent = 0, acknowledged = 0, batchEnd = 0;

    void Refill() {
        for (; sent < std::min(acknowledged + window, batchEnd); ++sent) Publish(client, payload);
    }
    static void Connected(mosquitto*, void* self, int) {
        static_cast<CallbackPublisher*>(self)->Refill();
    }
    static void Acknowledged(mosquitto* client, void* self, int) {
        auto* p = static_cast<CallbackPublisher*>(self);
        if (++p->acknowledged == p->batchEnd) {
            mosquitto_disconnect(client);
        } else {
            p->Refill();
        }
    }
};
#endif

void BM_MosquittoPipelinedPublish(benchmark::State& state) {
    if (!MosquittoReady(state)) return;
#if PEMO_HAVE_MOSQUITTO
    CallbackPublisher publisher;
    publisher.payload.assign(static_cast<size_t>(state.range(0)), 'm');
    publisher.window = WindowFor(state.range(0));
    publisher.client = MosquittoClient(state, "pemo-bench", &publisher, publisher.window);
    if (publisher.client == nullptr) return;
    mosquitto_connect_callback_set(publisher.client, &CallbackPublisher::Connected);
    mosquitto_publish_callback_set(publisher.client, &CallbackPublisher::Acknowledged);
    bool connected = true;
    const double cpuBefore = ProcessCpuSeconds() + ProcessCpuSecondsOf(broker().pid);
    for (auto _ : state) {
        publisher.batchEnd = publisher.sent + BatchFor(state.range(0));
        if (!connected) mosquitto_reconnect(publisher.client);
        mosquitto_loop_forever(publisher.client, -1, 1);
        connected = false;
    }
    state.SetItemsProcessed(publisher.acknowledged);
    state.SetBytesProcessed(publisher.acknowledged * state.range(0));
    // Client and broker, as the road's figure counts client and stand-in.
    state.counters["cpu_us_per_msg"] =
        (ProcessCpuSeconds() + ProcessCpuSecondsOf(broker().pid) - cpuBefore) * 1e6 /
        static_cast<double>(std::max<int64_t>(publisher.acknowledged, 1));
    if (publisher.acknowledged != publisher.sent) state.SkipWithError("acknowledgements missing");
    mosquitto_destroy(publisher.client);
#endif
}
BENCHMARK(BM_MosquittoPipelinedPublish)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// A second client written plainly, to check the baseline's against: it
// publishes from its own loop while the window has room, one write each,
// and otherwise calls mosquitto_loop for the acknowledgements.
void BM_MosquittoPlainClient(benchmark::State& state) {
    if (!MosquittoReady(state)) return;
#if PEMO_HAVE_MOSQUITTO
    int64_t acknowledged = 0;
    const int64_t window = WindowFor(state.range(0)), batch = BatchFor(state.range(0));
    mosquitto* client = MosquittoClient(state, "pemo-bench-plain", &acknowledged, window);
    if (client == nullptr) return;
    mosquitto_publish_callback_set(
        client, [](mosquitto*, void* count, int) { ++*static_cast<int64_t*>(count); });
    std::string payload(static_cast<size_t>(state.range(0)), 'm');
    int64_t sent = 0;
    bool ok = true;
    for (auto _ : state) {
        const int64_t end = sent + batch;
        while (ok && acknowledged < end) {
            for (; sent < end && sent - acknowledged < window; ++sent) Publish(client, payload);
            ok = mosquitto_loop(client, -1, 1) == MOSQ_ERR_SUCCESS;
        }
    }
    state.SetItemsProcessed(acknowledged);
    state.SetBytesProcessed(acknowledged * state.range(0));
    if (!ok) state.SkipWithError("the connection to mosquitto broke");
    mosquitto_disconnect(client);
    mosquitto_destroy(client);
#endif
}
BENCHMARK(BM_MosquittoPlainClient)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- bare echo baselines

// As the road's sockets do: requests and answers go at once, never held for
// the peer's delayed acknowledgement.
void NoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A listening socket on a free loopback port, its address in `addr`.
int ListenOnLoopback(sockaddr_in& addr) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 1);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    return fd;
}

// A bare echo: reads `in` bytes, writes `out` bytes back, per message.
struct Echo {
    Echo(size_t in, size_t out) : in(in), out(out) {
        sockaddr_in addr{};
        listenFd = ListenOnLoopback(addr);
        server = std::thread([this] {
            int fd = accept(listenFd, nullptr, nullptr);
            NoDelay(fd);
            std::vector<char> buffer(this->in), reply(this->out, 'e');
            while (ReadAll(fd, buffer.data(), buffer.size())) {
                if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) <= 0) break;
            }
            close(fd);
        });
        client = socket(AF_INET, SOCK_STREAM, 0);
        NoDelay(client);
        connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~Echo() {
        shutdown(client, SHUT_RDWR);
        close(client);
        server.join();
        close(listenFd);
    }
    static bool ReadAll(int fd, char* data, size_t length) {
        size_t got = 0;
        while (got < length) {
            ssize_t n = recv(fd, data + got, length - got, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }
    size_t in, out;
    int listenFd = -1;
    int client = -1;
    std::thread server;
};

// Reads replies of `size` bytes on a thread of its own and hands each to the
// waiting caller, as the client's connection thread hands answers over.
struct ReplyReader {
    ReplyReader(Echo& echo, size_t size) {
        thread = std::thread([this, &echo, size] {
            std::vector<char> reply(size);
            while (Echo::ReadAll(echo.client, reply.data(), reply.size())) window.Answered(true);
        });
    }
    ~ReplyReader() { thread.join(); }
    Window window;
    std::thread thread;
};

size_t QuerySize() {
    std::string payload(kPayload, 'q');
    return CQvtpQuery(1, payload.data(), payload.size(), "q", "", 1, nullptr).Size();
}
size_t QueryAckSize() {
    return sandbox::msgcloud::MsgCloud::QueryAckBytes(1, 1, 0, std::string(kPayload, 'a')).size();
}
size_t PublishSize(size_t payloadSize) {
    std::string payload(payloadSize, 'm');
    return CQvtpPublish(1, payload.data(), payload.size(), "ppMsg", "u2", 1, nullptr).Size();
}

void BM_BareEchoRoundTripSameSizes(benchmark::State& state) {
    int64_t n = 0;
    {
        Echo echo(QuerySize(), QueryAckSize());
        ReplyReader reader(echo, echo.out);
        std::vector<char> request(echo.in, 'q');
        for (auto _ : state) {
            send(echo.client, request.data(), request.size(), MSG_NOSIGNAL);
            reader.window.WaitAll(++n);
        }
        shutdown(echo.client, SHUT_RDWR);
    }
}
BENCHMARK(BM_BareEchoRoundTripSameSizes)->UseRealTime();

// The floor of the pipelined publish: a loopback echo of the same sizes in
// which both sides send in batches, everything that may go in one send (the
// window open on the client's side, all the answers to what one receive
// brought on the echo's side), and answers are read on a thread of their own.
void BM_BatchedEchoPipelinedSameSizes(benchmark::State& state) {
    const size_t in = PublishSize(static_cast<size_t>(state.range(0)));
    const size_t out = sandbox::msgcloud::MsgCloud::PubAckBytes(1, 1, 0, 5).size();
    const int64_t window = WindowFor(state.range(0)), batch = BatchFor(state.range(0));
    sockaddr_in addr{};
    int listenFd = ListenOnLoopback(addr);
    std::thread server([&] {
        int fd = accept(listenFd, nullptr, nullptr);
        NoDelay(fd);
        std::vector<char> buffer(1 << 20), replies(static_cast<size_t>(window) * out, 'e');
        size_t partial = 0;
        for (;;) {
            ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            partial += static_cast<size_t>(n);
            size_t whole = partial / in;
            partial %= in;
            if (whole > 0 && send(fd, replies.data(), whole * out, MSG_NOSIGNAL) <= 0) break;
        }
        close(fd);
    });
    int client = socket(AF_INET, SOCK_STREAM, 0);
    NoDelay(client);
    connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    Window answers;
    std::thread reader([&] {
        std::vector<char> buffer(1 << 20);
        size_t partial = 0;
        for (;;) {
            ssize_t n = recv(client, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            partial += static_cast<size_t>(n);
            answers.AnsweredMany(static_cast<int64_t>(partial / out));
            partial %= out;
        }
    });
    // The open window's requests go in sends of at most 16 MiB.
    std::vector<char> requests(std::min<size_t>(static_cast<size_t>(window) * in, 16 << 20), 'm');
    int64_t sent = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch;) {
            int64_t room = std::min(answers.Room(sent, window), batch - i);
            size_t bytes = static_cast<size_t>(room) * in, done = 0;
            while (done < bytes) {
                ssize_t n = send(client, requests.data(), std::min(bytes - done, requests.size()),
                                 MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            sent += room;
            i += room;
        }
        answers.WaitAll(sent);
    }
    shutdown(client, SHUT_RDWR);
    reader.join();
    server.join();
    close(client);
    close(listenFd);
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * state.range(0));
}
BENCHMARK(BM_BatchedEchoPipelinedSameSizes)
    ->Apply(Sizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::vector<bench_support::Comparison> Comparisons() {
    std::vector<bench_support::Comparison> list = {
        {"BM_EncodeDecodePublish1KiB", "BM_Md5Of1KiB", "codec / one MD5 of 1 KiB"},
        {"BM_QueryRoundTrip1KiB/real_time", "BM_BareEchoRoundTripSameSizes/real_time",
         "round trip / bare echo"}};
    auto run = [](const char* name, int64_t size) {
        return std::string(name) + "/" + std::to_string(size) + "/real_time";
    };
    for (int64_t size : {100, 1024, 16 << 10, 256 << 10, 1 << 20}) {
        list.push_back({run("BM_PipelinedPublish", size), run("BM_MosquittoPipelinedPublish", size),
                        "per message / mosquitto"});
        list.push_back({run("BM_PipelinedPublish", size),
                        run("BM_BatchedEchoPipelinedSameSizes", size),
                        "per message / batched echo floor"});
    }
    // A byte of a large message costs what a byte of a 16 KiB one does.
    for (int64_t size : {256 << 10, 1 << 20}) {
        list.push_back({run("BM_PipelinedPublish", size), run("BM_PipelinedPublish", 16 << 10),
                        "per byte / per byte at 16 KiB", static_cast<double>(size >> 14)});
        list.push_back({run("BM_BatchedEchoPipelinedSameSizes", size),
                        run("BM_BatchedEchoPipelinedSameSizes", 16 << 10),
                        "echo floor: per byte / per byte at 16 KiB",
                        static_cast<double>(size >> 14)});
    }
    for (int64_t size : {100, 1024, 16 << 10, 256 << 10, 1 << 20}) {
        list.push_back({run("BM_MosquittoPipelinedPublish", size),
                        run("BM_MosquittoPlainClient", size),
                        "mosquitto baseline / a plain libmosquitto client (check)"});
    }
    list.push_back({run("BM_PipelinedPublish", 1024), "BM_Md5Of1KiB",
                    "per message / the MD5 of 1 KiB it needs (bound)"});
    list.push_back({run("BM_PipelinedPublishTagsChecked", 1024), "BM_Md5Of1KiB",
                    "per message, server checking tags / one MD5 of 1 KiB (two needed)"});
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    int status = bench_support::RunWithRatios(argc, argv, Comparisons());
    // The road and its folder go before the program does.
    roadSlot().reset();
    return status;
}
