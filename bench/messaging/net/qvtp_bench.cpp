// The QVTP codec and the connection road against their bare equivalents, each
// baseline measured beside it in this program:
// - encode+decode of a 1 KiB PUBLISH against one MD5 of 1 KiB (the digest the
//   packet needs anyway);
// - a request/answer round trip against a bare TCP echo of the same sizes with
//   the same thread hand-off (the answer read on another thread);
// - pipelined publishes (window 1000) to their acknowledgements through the
//   stand-in against a mosquitto broker and libmosquitto client doing the same
//   with QoS 1, and against a bare pipelined echo.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messaging/core/net/channel.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/qvtp_codec.h"
#include "sandbox/msgcloud/msgcloud.h"

#if PEMO_HAVE_MOSQUITTO
#include <mosquitto.h>
#endif

namespace {

using namespace Vessiq;

// The loopback benchmarks share one pattern: the benchmark thread sends, then blocks on a
// condition variable that a callback or reader thread signals. Waiter and Window hold running
// totals that are not reset, so callers must pass cumulative counts. The channel benchmarks share
// one Road, built on first use and kept until main resets its slot, and the mosquitto ones share
// one Broker. The echo baselines build a new Echo and ReplyReader for each run, sized from really
// encoded packets, so both sides of a comparison move equal byte counts.
constexpr size_t kPayload = 1024;

// ---- codec

void BM_EncodeDecodePublish1KiB(benchmark::State& state) {
    std::string payload(kPayload, 'p');
    // One ring serves all iterations, so constructing it is not part of the measured work.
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
        // This changes the body in place, and the reader below is laid over the same bytes, so it
        // has to come before any field is read.
        ScrambleBody(frame.body, frame.bodyLength);
        ByteReader reader(frame.body, frame.bodyLength);
        // The topic string begins eight bytes into the body; the reads that follow must keep the
        // wire order of topic, target, then a 16-bit value.
        reader.Skip(8);
        auto topic = reader.ReadString();
        auto target = reader.ReadString();
        // Nothing else uses the decoded values, so without these calls the compiler could drop the
        // reads being measured.
        benchmark::DoNotOptimize(reader.ReadU16());
        benchmark::DoNotOptimize(topic);
        benchmark::DoNotOptimize(target);
        benchmark::DoNotOptimize(reader.Current());
    }
    // The rate counts the whole encoded packet, while BM_Md5Of1KiB counts 1024 payload bytes, so
    // compare time per iteration rather than bytes per second.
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
        // Makes the compiler treat the digest bytes as observed, so the stores cannot be removed.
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
    // The data itself is dropped; completion is counted in OnStatus alone.
    int OnData(const char*, int32_t length) override { return length > 0; }
    void OnStatus(int32_t, const char*) override {
        // The notification is sent with the lock held, so a waiter cannot get past its wait, and
        // perhaps destroy this object, while cv_ is still in use. Failure statuses count as well,
        // so an error cannot leave the waiter blocked.
        std::lock_guard lock(mu_);
        ++done_;
        cv_.notify_all();
    }
    void WaitFor(int64_t count) {
        std::unique_lock lock(mu_);
        // The count is a total since construction: a caller making one request at a time passes 1,
        // then 2, then 3. It returns at once if the total is already reached.
        cv_.wait(lock, [&] { return done_ >= count; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int64_t done_ = 0;
};

// Counts answers and lets the sender keep at most `window` requests open.
class Window : public ICallback {
  public:
    int OnData(const char*, int32_t length) override { return length > 0; }
    // Status 0 is success. Any other status is still an answer and frees a place in the window, so
    // failed publishes do not stall the sender.
    void OnStatus(int32_t status, const char*) override { Answered(status == 0); }
    void Answered(bool ok) {
        std::lock_guard lock(mu_);
        ++answered_;
        if (!ok) ++failed_;
        cv_.notify_all();
    }
    // Blocks until fewer than `window` of `sent` are unanswered.
    void Admit(int64_t sent, int64_t window) {
        std::unique_lock lock(mu_);
        // `sent` excludes the message about to go out. With a window of 1000, sent 1000 and none
        // answered, 1000 < 1000 is false and the caller waits; one answer makes it 999 and lets
        // the next go, so at most 1000 are open after it.
        cv_.wait(lock, [&] { return sent - answered_ < window; });
    }
    void WaitAll(int64_t sent) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return answered_ >= sent; });
    }
    int64_t failed() {
        // Answers are counted on another thread, so even this plain read takes the lock.
        std::lock_guard lock(mu_);
        return failed_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int64_t answered_ = 0;
    int64_t failed_ = 0;
};

// One connected channel against the sandbox cloud for the whole run.
struct Road {
    Road() {
        cloud.Start();
        cloud.SetTopicHandler("q", [](const sandbox::msgcloud::ClientPacket&) {
            // The body matches the one QueryAckSize encodes, which keeps the echo baseline's reply
            // the same size.
            return sandbox::msgcloud::Answer{0, std::string(kPayload, 'a'), false};
        });
        // The process id keeps runs at the same time out of each other's folders.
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
    // Declared before `channel` and therefore destroyed after it, since OpenChannel was given its
    // address.
    Waiter connect;
    std::shared_ptr<CChannel> channel;
};

// Holding a pointer rather than the Road itself lets main destroy it at a chosen moment instead of
// during static destruction. Resetting an empty slot does nothing, as when a filter skips the
// channel benchmarks.
std::unique_ptr<Road>& roadSlot() {
    static std::unique_ptr<Road> r;
    return r;
}
Road& road() {
    if (!roadSlot()) roadSlot() = std::make_unique<Road>();
    return *roadSlot();
}

void BM_QueryRoundTrip1KiB(benchmark::State& state) {
    // The first call connects, and it happens before the timed loop, so the connection cost is not
    // measured.
    Road& r = road();
    std::string payload(kPayload, 'q');
    Waiter answer;
    int64_t n = 0;
    for (auto _ : state) {
        // Distinct payloads: identical waiting queries would be joined.
        memcpy(payload.data(), &n, sizeof n);
        ChannelQuery(r.channel, "q", "", 1, false, payload.data(), payload.size(), &answer);
        // The query carrying 0 waits for a total of 1, the one carrying 1 for a total of 2, so
        // only one is ever open.
        answer.WaitFor(++n);
    }
}
// The benchmark thread mostly sleeps while waiting, which CPU time would not show.
BENCHMARK(BM_QueryRoundTrip1KiB)->UseRealTime();

constexpr int64_t kWindow = 1000;
constexpr int64_t kPipelined = 20000;  // messages per iteration

// Publishes with QoS 1, at most kWindow unacknowledged, until all are answered.
void BM_PipelinedPublish(benchmark::State& state) {
    Road& r = road();
    std::string payload(static_cast<size_t>(state.range(0)), 'm');
    Window window;
    // Kept across iterations to match the window's running total: the first iteration waits for
    // 20,000 answers, the second for 40,000.
    int64_t sent = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kPipelined; ++i) {
            window.Admit(sent, kWindow);
            ChannelPublish(r.channel, "ppMsg", "u2", 1, false, payload.data(), payload.size(),
                           &window);
            ++sent;
        }
        // Draining inside the iteration puts the last acknowledgements into the measured time.
        window.WaitAll(sent);
    }
    state.SetItemsProcessed(sent);
    // Publishes that fail quickly would otherwise pass for high throughput.
    state.counters["failed"] = static_cast<double>(window.failed());
}
BENCHMARK(BM_PipelinedPublish)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory of this process (client and stand-in both live here).
double ResidentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        // The second field is the resident page count. A missing or unparsable file gives 0;
        // 25,600 pages of 4096 bytes give 100 MiB.
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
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
            if (i == 100'000) afterFirst = ResidentMiB();
        }
        // Everything is answered before the last sample, so messages in flight do not count as
        // growth.
        window.WaitAll(1'000'000);
        atEnd = ResidentMiB();
    }
    state.counters["MiB_after_100k"] = afterFirst;
    state.counters["MiB_growth_to_1M"] = atEnd - afterFirst;
    state.SetItemsProcessed(1'000'000);
}
// The single iteration is required: `i` serves as the cumulative sent count, and a second pass
// would restart it at 0 against a million answers, so Admit would no longer hold the sender back.
BENCHMARK(BM_MillionPublishesMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- mosquitto, for the pipelined publish

#if PEMO_HAVE_MOSQUITTO
int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    // The port is still 0 here, which asks the kernel to choose a free one; getsockname then reads
    // the choice, and the socket is closed so that the broker can bind it.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    close(fd);
    return ntohs(addr.sin_port);
}

// A broker of its own on a free loopback port, for the whole run.
struct Broker {
    Broker() {
        const char* binary = "/usr/sbin/mosquitto";
        // Leaves `ready` false, `pid` at -1 and `config` empty, so the benchmark is skipped and
        // the destructor has nothing to undo.
        if (access(binary, X_OK) != 0) return;
        port = FreeLoopbackPort();
        config = std::filesystem::temp_directory_path() /
                 ("pemo-bench-mosquitto-" + std::to_string(getpid()) + ".conf");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the fork.
        std::ofstream(config) << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                              << "max_queued_messages 100000\nlog_dest none\n";
        pid = fork();
        if (pid == 0) {
            execl(binary, binary, "-c", config.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails; _exit keeps the child from running the parent's exit
            // handlers and flushing its copied buffers.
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
            // With 200 attempts 10 ms apart the wait is about two seconds, after which `ready`
            // stays false.
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Broker() {
        // The guard matters because kill with -1 would signal every process this user may signal.
        // The waitpid after it reaps the child.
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

void BM_MosquittoPipelinedPublish(benchmark::State& state) {
#if !PEMO_HAVE_MOSQUITTO
    state.SkipWithError(
        "built without libmosquitto (install libmosquitto-dev): comparison skipped");
    return;
#else
    Broker& b = broker();
    if (!b.ready) {
        state.SkipWithError("no mosquitto broker (install mosquitto): comparison skipped");
        return;
    }
    mosquitto_lib_init();
    Window window;
    mosquitto* client = mosquitto_new("pemo-bench", true, &window);
    // Raises the library's own in-flight limit to the same 1000, so that Window sets the pipeline
    // depth.
    mosquitto_int_option(client, MOSQ_OPT_SEND_MAXIMUM, static_cast<int>(kWindow));
    // For QoS 1 this callback runs when the broker's acknowledgement arrives; `self` is the window
    // given to mosquitto_new.
    mosquitto_publish_callback_set(
        client, [](mosquitto*, void* self, int) { static_cast<Window*>(self)->Answered(true); });
    if (mosquitto_connect(client, "127.0.0.1", b.port, 60) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS) {
        state.SkipWithError("could not connect to mosquitto");
        mosquitto_destroy(client);
        return;
    }
    std::string payload(static_cast<size_t>(state.range(0)), 'm');
    int64_t sent = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kPipelined; ++i) {
            window.Admit(sent, kWindow);
            mosquitto_publish(client, nullptr, "bench/ppMsg", static_cast<int>(payload.size()),
                              payload.data(), 1, false);
            ++sent;
        }
        window.WaitAll(sent);
    }
    state.SetItemsProcessed(sent);
    // The disconnect comes first because an unforced loop_stop joins the network thread, which
    // ends only after it. The client is destroyed while `window` still exists.
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();
#endif
}
BENCHMARK(BM_MosquittoPipelinedPublish)
    ->Arg(100)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- bare echo baselines

// A bare echo: reads `in` bytes, writes `out` bytes back, per message.
struct Echo {
    Echo(size_t in, size_t out) : in(in), out(out) {
        listenFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // Listening before the client connects lets the connection complete in the backlog even if
        // the thread has not reached accept.
        listen(listenFd, 1);
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &size);
        server = std::thread([this] {
            int fd = accept(listenFd, nullptr, nullptr);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // `this->` is needed because the plain names would mean the constructor's parameters,
            // which the lambda does not capture.
            std::vector<char> buffer(this->in), reply(this->out, 'e');
            while (ReadAll(fd, buffer.data(), buffer.size())) {
                if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) <= 0) break;
            }
            close(fd);
        });
        client = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~Echo() {
        // Shutting down the client ends the server's ReadAll, without which the join would not
        // return. The listening socket is closed only once its thread is gone.
        shutdown(client, SHUT_RDWR);
        close(client);
        server.join();
        close(listenFd);
    }
    static bool ReadAll(int fd, char* data, size_t length) {
        size_t got = 0;
        while (got < length) {
            // TCP keeps no message boundaries, so one message may arrive in several pieces. An end
            // of stream or error part way through gives false.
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
    // The join does not itself end the read: the socket must be shut down beforehand, and the Echo
    // must outlive this object.
    ~ReplyReader() { thread.join(); }
    Window window;
    std::thread thread;
};

size_t QuerySize() {
    std::string payload(kPayload, 'q');
    // The size comes from an encoded packet, so the baseline follows any change in the framing.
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
        // Must happen here: `reader` is destroyed before `echo`, so its join would wait forever
        // for the shutdown in Echo's destructor.
        shutdown(echo.client, SHUT_RDWR);
    }
}
BENCHMARK(BM_BareEchoRoundTripSameSizes)->UseRealTime();

void BM_BareEchoPipelinedSameSizes(benchmark::State& state) {
    const size_t in = PublishSize(static_cast<size_t>(state.range(0)));
    int64_t sent = 0;
    {
        Echo echo(in, sandbox::msgcloud::MsgCloud::PubAckBytes(1, 1, 0, 5).size());
        ReplyReader reader(echo, echo.out);
        std::vector<char> request(echo.in, 'm');
        for (auto _ : state) {
            for (int64_t i = 0; i < kPipelined; ++i) {
                reader.window.Admit(sent, kWindow);
                // This blocks if the socket buffers fill; the reply thread keeps draining answers
                // meanwhile, so the echo can go on.
                send(echo.client, request.data(), request.size(), MSG_NOSIGNAL);
                ++sent;
            }
            reader.window.WaitAll(sent);
        }
        shutdown(echo.client, SHUT_RDWR);
    }
    state.SetItemsProcessed(sent);
}
BENCHMARK(BM_BareEchoPipelinedSameSizes)
    ->Arg(100)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, so anything left is a mistyped argument and ends the
    // program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The road and its folder go before the program does.
    roadSlot().reset();
    return 0;
}
