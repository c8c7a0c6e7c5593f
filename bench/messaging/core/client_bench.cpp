// N text (or image) messages from alice (this process) to bob (a peer process) through
// the sandbox messaging cloud: saved and sent by alice's client (each stored
// and committed before it leaves), pushed, stored by bob's client and handed
// to his listener. Beside it for scale: bare prepared INSERTs into the same
// table, committed in batches of 100 as the clients batch theirs (with the
// store's journal settings, so equally durable). Each message is inserted
// twice (alice's copy, bob's copy): one after the other that gives the serial
// estimate, on two cores at once the two-core one.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "bench/support/ratios.h"
#include "bench/support/resident.h"
#include "messaging/core/entry.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/qvtp_codec.h"
#include "messaging/core/qvnet_client.h"
#include "messaging/core/store/message_store.h"
#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/support/peer_process.h"

namespace {

constexpr char kAppKey[] = "pemo-bench";

// CPU seconds spent by this process (alice and the cloud), or by its
// children that have ended (bob).
double CpuSeconds(int who) {
    rusage use{};
    getrusage(who, &use);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

std::filesystem::path FreshFolder(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("pemo-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

struct Acks : PublishAckListener {
    void OnAnswer(int32_t status) override {
        std::lock_guard hold(mu);
        ++count;
        if (status != 0) ++failed;
        cv.notify_all();
    }
    void WaitFor(int64_t n) {
        std::unique_lock hold(mu);
        cv.wait(hold, [&] { return count >= n; });
    }
    std::mutex mu;
    std::condition_variable cv;
    int64_t count = 0;
    int64_t failed = 0;
};

struct Connected : ConnectAckListener {
    void OnAnswer(int32_t status, const char*) override {
        std::lock_guard hold(mu);
        code = status;
        done = true;
        cv.notify_all();
    }
    int Wait() {
        std::unique_lock hold(mu);
        cv.wait(hold, [&] { return done; });
        return code;
    }
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int code = -1;
};

// An image message's body, naming its picture as the library's does.
std::string ImageBody(const std::string& address) {
    return "{\"content\":\"\",\"imageUri\":\"" + address + "\"}";
}

// Texts, or images as the library saves and sends them once uploaded: the row
// stored naming its local file, then sent with the upload's address (the
// upload itself, and the file, are not the store's and send's work).
void SendReceiveStore(benchmark::State& state, bool images) {
    const int64_t n = state.range(0);
    auto home = FreshFolder("e2e");
    sandbox::msgcloud::MsgCloud cloud;
    if (!cloud.Start()) {
        state.SkipWithError("cloud did not start");
        return;
    }
    cloud.SetAppKey(kAppKey);
    sandbox::msgcloud::MessageTopics topics(cloud);
    topics.AddUser("token-alice", "alice");
    topics.AddUser("token-bob", "bob");
    SetNaviAddress(cloud.naviUrl());

    CMessageStore store;
    QVnetClient alice(&store);
    std::filesystem::create_directories(home / "Documents");
    alice.Init(kAppKey, "com.pemo.bench", "alice-device", home.c_str(),
               (home / "Documents").c_str());
    alice.RegisterMessageType("QV:TxtMsg", 3);
    alice.RegisterMessageType("QV:ImgMsg", 3);
    Connected connected;
    alice.Connect("token-alice", &connected);
    if (connected.Wait() != 0) {
        state.SkipWithError("alice could not connect");
        return;
    }

    // Bob connects last, so the cloud pushes to his session.
    const double childrenBefore = CpuSeconds(RUSAGE_CHILDREN);
    PeerProcess bob;
    std::string line;
    if (!bob.Start(PEMO_PEER)) {
        state.SkipWithError("peer did not start");
        return;
    }
    bob.Send(std::string("init ") + kAppKey + " " + (home / "bob").string() + " " +
             cloud.naviUrl());
    bob.Send("type QV:TxtMsg 3");
    bob.Send("type QV:ImgMsg 3");
    bob.Send("connect token-bob");
    if (!bob.Take("connected 0", line)) {
        state.SkipWithError("bob could not connect");
        return;
    }
    // Bob counts what his listener is handed rather than telling each
    // message: the harness's lines are no work of the clients.
    bob.Send("quiet");

    Acks acks;
    int64_t sent = 0;
    using Clock = std::chrono::steady_clock;
    double savedSeconds = 0, ackedSeconds = 0, receivedSeconds = 0;
    const double selfBefore = CpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int64_t i = 0; i < n; ++i) {
            const std::string number = std::to_string(sent + i);
            if (images) {
                const std::string local = home.string() + "/Image_";
                const std::string body = ImageBody(local + "pending-" + number);
                int64_t id = msgcore_store_save_outgoing_media_message(
                    "bob", 1, "QV:ImgMsg", nullptr, body.c_str(), nullptr, nullptr,
                    [&](int64_t id) -> std::optional<std::string> {
                        return ImageBody(local + std::to_string(id));
                    });
                const std::string wire = ImageBody("http://files.example/" + number + ".jpg");
                msgcore_send_message("bob", 1, 3, "QV:ImgMsg", wire.c_str(), nullptr, nullptr, id,
                                     &acks);
                continue;
            }
            std::string content = "{\"content\":\"message " + number + "\"}";
            // Saved and sent as the application does.
            int64_t id = msgcore_store_save_outgoing_message("bob", 1, "QV:TxtMsg", nullptr,
                                                             content.c_str(), nullptr, nullptr);
            msgcore_send_message("bob", 1, 3, "QV:TxtMsg", content.c_str(), nullptr, nullptr, id,
                                 &acks);
        }
        sent += n;
        const auto saved = Clock::now();
        acks.WaitFor(sent);
        const auto acked = Clock::now();
        const std::string reached = "reached " + std::to_string(sent);
        bob.Send("await " + std::to_string(sent));
        if (!bob.Take(reached, line, std::chrono::seconds(120)) || line != reached) {
            state.SkipWithError("bob did not receive everything");
            break;
        }
        const auto received = Clock::now();
        savedSeconds += std::chrono::duration<double>(saved - start).count();
        ackedSeconds += std::chrono::duration<double>(acked - start).count();
        receivedSeconds += std::chrono::duration<double>(received - start).count();
    }
    const double selfSeconds = CpuSeconds(RUSAGE_SELF) - selfBefore;
    state.SetItemsProcessed(sent);
    state.counters["failed"] = static_cast<double>(acks.failed);
    // Where an iteration's time goes: all saved and sent, all acknowledged,
    // all received (each from the iteration's start, per message).
    if (sent > 0) {
        state.counters["saved_us"] = savedSeconds * 1e6 / static_cast<double>(sent);
        state.counters["acked_us"] = ackedSeconds * 1e6 / static_cast<double>(sent);
        state.counters["received_us"] = receivedSeconds * 1e6 / static_cast<double>(sent);
    }
    // Each message reached his listener once.
    bob.Send("count");
    if (!bob.Take("count ", line) || line != "count " + std::to_string(sent)) {
        state.SkipWithError(("bob's listener was handed " + line).c_str());
    }
    bob.Stop();
    // Bob's whole life (his start and connect too, spread over the messages).
    const double bobSeconds = CpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
    if (sent > 0) {
        // All the work of both clients and the cloud per message, whatever
        // else the machine runs meanwhile.
        state.counters["cpu_us"] = (selfSeconds + bobSeconds) * 1e6 / static_cast<double>(sent);
    }
    alice.Disconnect(2);
    std::filesystem::remove_all(home);
}
void BM_SendReceiveStore(benchmark::State& state) {
    SendReceiveStore(state, false);
}
void BM_SendReceiveStoreImages(benchmark::State& state) {
    SendReceiveStore(state, true);
}

// Baseline: the same rows through one bare prepared INSERT, 100 to a commit,
// into a store file made by the store (same schema, indexes and journal).
void BM_StoreBareBatchInsert(benchmark::State& state) {
    constexpr int64_t kBatch = 100;
    const int64_t n = state.range(0);
    auto folder = FreshFolder("store");
    std::filesystem::create_directories(folder / "bob");
    {
        CMessageStore store;
        if (store.Open(folder.string(), "bob") != 1) {
            state.SkipWithError("store did not open");
            return;
        }
    }
    sqlite3* db = nullptr;
    sqlite3_open((folder / "bob" / "storage").c_str(), &db);
    // The store's own journal settings.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA mmap_size=268435456; "
                 "PRAGMA wal_autocheckpoint=4000",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO QVT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,"
                       "message_direction,read_status,send_status,receive_time,send_time,"
                       "extra_column1) VALUES('alice',1,'QV:TxtMsg','alice',?,1,0,30,?,?,0)",
                       -1, &insert, nullptr);
    int64_t done = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            if (i % kBatch == 0) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            std::string content = "{\"content\":\"message " + std::to_string(done + i) + "\"}";
            sqlite3_bind_text(insert, 1, content.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, 1700000000000LL + done + i);
            sqlite3_bind_int64(insert, 3, 1700000000000LL + done + i);
            if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
            sqlite3_reset(insert);
            if (i % kBatch == kBatch - 1 || i == n - 1) {
                if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                    state.SkipWithError("commit failed");
                }
            }
        }
        done += n;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(done);
    std::filesystem::remove_all(folder);
}

// Five million messages kept by the stand-in's message topics: what it keeps
// and what each costs must stay flat. Reported: the memory after the first
// million and its growth to the fifth, and the rate of the first million
// beside that of the fifth.
void BM_StandInFiveMillionMessages(benchmark::State& state) {
    constexpr int64_t kMillion = 1'000'000;
    sandbox::msgcloud::MsgCloud cloud;
    sandbox::msgcloud::MessageTopics topics(cloud);
    topics.SetDelivery(sandbox::msgcloud::MessageTopics::Delivery::None);
    double afterFirst = 0, atEnd = 0, firstRate = 0, lastRate = 0;
    for (auto _ : state) {
        for (int64_t million = 0; million < 5; ++million) {
            auto start = std::chrono::steady_clock::now();
            for (int64_t i = 0; i < kMillion; ++i) {
                topics.Inject("alice", "bob", 1, "QV:TxtMsg",
                              "{\"content\":\"message " + std::to_string(i) + "\"}");
            }
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (million == 0) {
                firstRate = kMillion / seconds;
                afterFirst = bench_support::ResidentMiB();
            }
            if (million == 4) lastRate = kMillion / seconds;
        }
        atEnd = bench_support::ResidentMiB();
    }
    state.counters["MiB_after_1M"] = afterFirst;
    state.counters["MiB_growth_to_5M"] = atEnd - afterFirst;
    state.counters["first_1M_per_s"] = firstRate;
    state.counters["fifth_1M_per_s"] = lastRate;
    state.SetItemsProcessed(5 * kMillion);
}
BENCHMARK(BM_StandInFiveMillionMessages)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The threads of this process (/proc/self/status).
double Threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stod(line.substr(8));
    }
    return 0;
}

// One session that signs in to the stand-in and goes; false when it was not
// accepted.
bool SignInAndLeave(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool accepted = false;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        Vessiq::CQvtpConnect hello("com.pemo.bench", "client", "appkey", "token-bench", 2, true);
        Vessiq::ByteRing ring;
        std::unique_ptr<Vessiq::QvtpFrame> frame;
        uint16_t ackId = 0;
        if (send(fd, hello.Data(), hello.Size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(hello.Size())) {
            uint8_t bytes[256];
            ssize_t n;
            while (!frame && (n = recv(fd, bytes, sizeof bytes, 0)) > 0) {
                ring.Write(bytes, static_cast<size_t>(n));
                Vessiq::DecodeFrame(ring, frame, ackId);
            }
        }
        if (frame) Vessiq::ScrambleBody(frame->body.get(), frame->bodyLength);
        accepted = frame && frame->type == Vessiq::QVTP_CONNACK && frame->bodyLength >= 2 &&
                   frame->body[0] == 0 && frame->body[1] == 0;
    }
    if (fd >= 0) close(fd);
    return accepted;
}

// Ten thousand sessions opened, signed in and closed one after another: the
// stand-in lets go of each connection's thread and record, so its memory
// and threads stay flat. Reported: resident memory after the first thousand
// (the record of the newest packets fills up to its bound by the fifth) and
// its growth to the fifth and the tenth, and the threads once the first
// thousand and once all ten thousand have been let go.
void BM_StandInTenThousandConnections(benchmark::State& state) {
    sandbox::msgcloud::MsgCloud cloud;
    sandbox::msgcloud::MessageTopics topics(cloud);
    topics.AddUser("token-bench", "bench");
    if (!cloud.Start()) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    auto letGo = [&](double threads) {
        cloud.WaitFor([&] { return cloud.openConnections() == 0; });
        // A thread that has just let go of its connection is joined soon after.
        cloud.WaitFor([&] { return Threads() <= threads; }, std::chrono::seconds(5));
        return Threads();
    };
    double at1k = 0, at5k = 0, at10k = 0, threads1k = 0, threads10k = 0;
    int refused = 0;
    for (auto _ : state) {
        for (int i = 1; i <= 10'000; ++i) {
            refused += !SignInAndLeave(cloud.qvtpPort());
            if (i == 1'000) {
                threads1k = letGo(0);  // as low as it gets within the bound
                at1k = bench_support::ResidentMiB();
            }
            if (i == 5'000) at5k = bench_support::ResidentMiB();
        }
        threads10k = letGo(threads1k);
        at10k = bench_support::ResidentMiB();
    }
    if (refused > 0) state.SkipWithError("a session was not accepted");
    state.counters["MiB_after_1k"] = at1k;
    state.counters["MiB_growth_to_5k"] = at5k - at1k;
    state.counters["MiB_growth_to_10k"] = at10k - at1k;
    state.counters["threads_after_1k"] = threads1k;
    state.counters["threads_after_10k"] = threads10k;
    state.SetItemsProcessed(10'000);
}
BENCHMARK(BM_StandInTenThousandConnections)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The baseline first, then the figure, then the baseline again.
void BM_StoreBareBatchInsertBefore(benchmark::State& state) {
    BM_StoreBareBatchInsert(state);
}
void BM_StoreBareBatchInsertAfter(benchmark::State& state) {
    BM_StoreBareBatchInsert(state);
}
BENCHMARK(BM_StoreBareBatchInsertBefore)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendReceiveStore)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendReceiveStoreImages)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreBareBatchInsertAfter)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<bench_support::Comparison> comparisons;
    for (const char* baseline : {"BM_StoreBareBatchInsertBefore/2000/real_time",
                                 "BM_StoreBareBatchInsertAfter/2000/real_time"}) {
        comparisons.push_back({"BM_SendReceiveStore/2000/real_time", baseline,
                               "per message / serial estimate (two inserts; goal <= 2)", 2});
        comparisons.push_back({"BM_SendReceiveStore/2000/real_time", baseline,
                               "per message / two-core estimate (goal <= 2)", 1});
    }
    return bench_support::RunWithRatios(argc, argv, std::move(comparisons));
}
