// The QVTP codec and the connection road against their bare equivalents:
// encode+decode of 1 KiB PUBLISH packets against a plain copy of the same
// bytes; request/answer round trips and pipelined publishes over loopback
// against a bare TCP echo moving the same sizes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messaging/core/net/channel.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/qvtp_codec.h"
#include "sandbox/msgcloud/msgcloud.h"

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
        std::unique_ptr<QvtpFrame> frame;
        uint16_t id;
        DecodeFrame(ring, frame, id);
        ScrambleBody(frame->body.get(), frame->bodyLength);
        ByteReader reader(frame->body.get(), frame->bodyLength);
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

void BM_PlainCopy1KiBPacket(benchmark::State& state) {
    std::string payload(kPayload, 'p');
    CQvtpPublish publish(42, payload.data(), payload.size(), "ppMsg", "user-2", 1, nullptr);
    std::vector<uint8_t> source(publish.Data(), publish.Data() + publish.Size());
    for (auto _ : state) {
        // Into a buffer and out again, as the packet goes into the ring and out.
        std::vector<uint8_t> staged(source.size());
        memcpy(staged.data(), source.data(), source.size());
        std::unique_ptr<uint8_t[]> out(new uint8_t[source.size()]);
        memcpy(out.get(), staged.data(), staged.size());
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_PlainCopy1KiBPacket);

// ---- over loopback

class Waiter : public ICallback {
  public:
    int OnData(const char*, int32_t length) override { return length > 0; }
    void OnStatus(int32_t, const char*) override {
        std::lock_guard lock(mu_);
        ++done_;
        cv_.notify_all();
    }
    void WaitFor(int count) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return done_ >= count; });
    }
    void Reset() {
        std::lock_guard lock(mu_);
        done_ = 0;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int done_ = 0;
};

// One connected channel against the sandbox cloud for the whole run.
struct Road {
    Road() {
        cloud.Start();
        cloud.SetTopicHandler("q", [](const sandbox::msgcloud::ClientPacket&) {
            return sandbox::msgcloud::Answer{0, std::string(kPayload, 'a'), false};
        });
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

Road& road() {
    static Road* r = new Road;  // lives for the run
    return *r;
}

void BM_QueryRoundTrip1KiB(benchmark::State& state) {
    Road& r = road();
    std::string payload(kPayload, 'q');
    Waiter answer;
    int n = 0;
    for (auto _ : state) {
        // Distinct payloads: identical waiting queries would be joined.
        memcpy(payload.data(), &n, sizeof n);
        ChannelQuery(r.channel, "q", "", 1, false, payload.data(), payload.size(), &answer);
        answer.WaitFor(++n);
    }
}
BENCHMARK(BM_QueryRoundTrip1KiB)->UseRealTime();

void BM_PipelinedPublish1KiB(benchmark::State& state) {
    Road& r = road();
    const int batch = static_cast<int>(state.range(0));
    std::string payload(kPayload, 'm');
    std::vector<Waiter> waiters(static_cast<size_t>(batch));
    for (auto _ : state) {
        for (auto& w : waiters) {
            w.Reset();
            ChannelPublish(r.channel, "ppMsg", "u2", 1, false, payload.data(), payload.size(), &w);
        }
        for (auto& w : waiters) w.WaitFor(1);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PipelinedPublish1KiB)->Arg(100)->UseRealTime();

// A bare echo: reads `in` bytes, writes `out` bytes back, per message.
struct Echo {
    Echo(size_t in, size_t out) : in(in), out(out) {
        listenFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listenFd, 1);
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &size);
        server = std::thread([this] {
            int fd = accept(listenFd, nullptr, nullptr);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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

size_t QuerySize() {
    std::string payload(kPayload, 'q');
    return CQvtpQuery(1, payload.data(), payload.size(), "q", "", 1, nullptr).Size();
}
size_t QueryAckSize() {
    return sandbox::msgcloud::MsgCloud::QueryAckBytes(1, 1, 0, std::string(kPayload, 'a')).size();
}
size_t PublishSize() {
    std::string payload(kPayload, 'm');
    return CQvtpPublish(1, payload.data(), payload.size(), "ppMsg", "u2", 1, nullptr).Size();
}

void BM_BareEchoRoundTripSameSizes(benchmark::State& state) {
    Echo echo(QuerySize(), QueryAckSize());
    std::vector<char> request(echo.in, 'q'), reply(echo.out);
    for (auto _ : state) {
        send(echo.client, request.data(), request.size(), MSG_NOSIGNAL);
        Echo::ReadAll(echo.client, reply.data(), reply.size());
    }
}
BENCHMARK(BM_BareEchoRoundTripSameSizes)->UseRealTime();

void BM_BareEchoPipelinedSameSizes(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    Echo echo(PublishSize(), sandbox::msgcloud::MsgCloud::PubAckBytes(1, 1, 0, 5).size());
    std::vector<char> request(echo.in, 'm'), reply(echo.out);
    for (auto _ : state) {
        std::thread writer([&] {
            for (int i = 0; i < batch; ++i) {
                send(echo.client, request.data(), request.size(), MSG_NOSIGNAL);
            }
        });
        for (int i = 0; i < batch; ++i) Echo::ReadAll(echo.client, reply.data(), reply.size());
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_BareEchoPipelinedSameSizes)->Arg(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
