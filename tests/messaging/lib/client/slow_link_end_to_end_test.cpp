// A receiver on a slow mobile link: the engine of this process reaches the
// cloud stand-in through a relay that passes the cloud's bytes at a fixed
// rate. A link that keeps delivering keeps its one connection, however long
// a message takes; a frame that stops arriving costs the connection.
//
// The rates run kScale times faster than named and the session's waits are
// shortened with them (each no shorter than a loaded machine needs), so the
// run stays short. PEMO_SLOW_LINK_SCALE=1 runs the named rates and the built
// waits; each case prints its figures.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "messaging/core/net/http_transfer.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/session.h"
#include "messaging/core/qvnet_client.h"
#include "tests/messaging/lib/client/cloud_environment.h"
#include "tests/support/throttling_relay.h"

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

using cloudtest::Scale;

std::string Json(const std::string& text) {
    return nlohmann::json{{"content", text}}.dump();
}

// A text of `length` bytes that begins with its name.
std::string Filled(const std::string& name, size_t length, char fill) {
    std::string text = name + " ";
    text.resize(length, fill);
    return text;
}

// When the texts of one sender were heard, from the start of the wait.
struct Arrival {
    std::vector<std::string> texts;
    double first = -1, last = -1;  // seconds, at the named rate
    // What the link had carried to this process when the first was heard.
    uint64_t bytesBeforeFirst = 0;
};

class SlowLinkTest : public cloudtest::CloudTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(cloudtest::CloudTest::SetUp());
        built_ = Vessiq::CurrentSessionTimes();
        Vessiq::SessionTimes times = built_;
        const auto shorter = [&](pf::Duration d, pf::Duration floor) {
            return std::max<pf::Duration>(d / scale_, floor);
        };
        // A ping's round trip, or a pause in a frame, takes seconds on a
        // machine whose cores are all busy.
        times.frameStall = shorter(times.frameStall, 5s);
        times.pingAnswer = shorter(times.pingAnswer, 5s);
        times.requestAnswer = shorter(times.requestAnswer, 5s);
        times.pingEvery = times.pingEvery / scale_;
        times.slowestBytesPerSecond = built_.slowestBytesPerSecond * scale_;
        Vessiq::SetSessionTimes(times);
        SetTransferPace(std::max<pf::Duration>(kTransferIdle / scale_, 5s),
                        kSlowestTransfer * scale_);
    }

    void TearDown() override {
        cloudtest::CloudTest::TearDown();
        relay_.Stop();
        uploadRelay_.Stop();
        env_.cloud.SetServerText(std::nullopt);
        env_.cloud.SetUploadServerText(env_.objects.address());
        Vessiq::SetSessionTimes(built_);
        SetTransferPace(kTransferIdle, kSlowestTransfer);
    }

    // The engine's next connection, and its uploads, go through a buffering
    // hop whose uplink passes `upBytesPerSecond`; its downlink is fast.
    void ThroughBufferingHop(size_t upBytesPerSecond) {
        using Uplink = pf::test::ThrottlingRelay::Uplink;
        rate_ = upBytesPerSecond;
        constexpr size_t kDown = 64 * 1024;
        ASSERT_TRUE(relay_.Start(env_.cloud.qvtpPort(), kDown * scale_, rate_ * scale_,
                                 Uplink::BufferingHop));
        ASSERT_TRUE(uploadRelay_.Start(env_.objects.port(), kDown * scale_, rate_ * scale_,
                                       Uplink::BufferingHop));
        env_.cloud.SetServerText(relay_.address());
        env_.cloud.SetUploadServerText(uploadRelay_.address());
        DropNaviCache();
    }

    // Seconds at the named rate since `from`.
    double NamedSecondsSince(std::chrono::steady_clock::time_point from) const {
        return Seconds(std::chrono::steady_clock::now() - from).count() * scale_;
    }

    // What the link needs for `bytes` at its rate, three times over, and a
    // minute more: a bound for a wait, never a measure.
    std::chrono::milliseconds BoundFor(size_t bytes) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            Seconds(3.0 * static_cast<double>(bytes) / static_cast<double>(rate_ * scale_)) + 60s);
    }

    // The messages the cloud kept from `sender` for `receiver` of `classname`.
    std::vector<sandbox::msgcloud::CloudMessage> KeptFor(const std::string& sender,
                                                         const std::string& receiver,
                                                         const std::string& classname) const {
        std::vector<sandbox::msgcloud::CloudMessage> kept;
        for (const auto& m : env_.topics->Messages()) {
            if (m.fromUserId == sender && m.targetId == receiver && m.classname == classname) {
                kept.push_back(m);
            }
        }
        return kept;
    }

    // What one send was told. Its callbacks keep it, however late they come.
    struct SendOutcome {
        Heard<int64_t> sent;
        Heard<int32_t> failed;
        double after = -1;  // seconds at the named rate until the pumping ended
    };
    // Starts a send of about `bytes` with `send` and pumps until its outcome.
    std::shared_ptr<SendOutcome> SendAndWait(
        const std::function<QVMessagePtr(QVSendSuccessBlock, QVSendErrorBlock)>& send,
        size_t bytes) {
        auto outcome = std::make_shared<SendOutcome>();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NE(send([outcome](int64_t id) { outcome->sent.add(id); },
                       [outcome](int32_t code, int64_t) { outcome->failed.add(code); }),
                  nullptr);
        EXPECT_TRUE(
            pf::test::pumpUntil([&] { return outcome->sent.size() + outcome->failed.size() > 0; },
                                BoundFor(bytes), "the send's outcome"));
        outcome->after = NamedSecondsSince(start);
        return outcome;
    }
    std::shared_ptr<SendOutcome> SendTextAndWait(const std::string& receiver,
                                                 const std::string& text) {
        return SendAndWait(
            [&](QVSendSuccessBlock sent, QVSendErrorBlock failed) {
                return client.sendMessage(1, receiver, QVTextMessage::messageWithContent(text),
                                          std::nullopt, std::move(sent), std::move(failed));
            },
            text.size());
    }

    // Starts a text's send whose outcome `outcome` keeps.
    QVMessagePtr StartSend(const std::string& receiver, const std::string& text,
                           const std::shared_ptr<SendOutcome>& outcome) {
        return client.sendMessage(
            1, receiver, QVTextMessage::messageWithContent(text), std::nullopt,
            [outcome](int64_t id) { outcome->sent.add(id); },
            [outcome](int32_t code, int64_t) { outcome->failed.add(code); });
    }

    // The statuses a row of this process was seen with, looked at now and
    // then (at most every 100 ms) by Look.
    struct RowWatch {
        std::string receiver;
        int64_t messageId = 0;
        std::vector<uint32_t> shown;
        std::chrono::steady_clock::time_point lastLook{};
    };
    void Look(RowWatch& watch) {
        const auto now = std::chrono::steady_clock::now();
        if (now - watch.lastLook < 100ms) return;
        watch.lastLook = now;
        auto rows = client.getLatestMessages(1, watch.receiver, 1);
        if (rows && !rows->empty() && rows->front()->messageId == watch.messageId) {
            watch.shown.push_back(rows->front()->sentStatus);
        }
    }
    // The row's status now is sent, and it was never shown failed.
    void ExpectSentAndNeverFailed(RowWatch& watch) {
        watch.lastLook = {};
        Look(watch);
        ASSERT_FALSE(watch.shown.empty());
        EXPECT_EQ(watch.shown.back(), 30u) << "the row is sent";
        watch.shown.pop_back();
        EXPECT_EQ(std::count(watch.shown.begin(), watch.shown.end(), 20u), 0)
            << "the row was shown failed";
    }

    size_t PingsOf(const std::string& user) const {
        size_t pings = 0;
        for (const auto& packet : env_.cloud.received()) {
            pings += packet.type == Vessiq::QVTP_PINGREQ && packet.userId == user;
        }
        return pings;
    }

    // The engine's next connection goes through a link of `bytesPerSecond`.
    void Through(size_t bytesPerSecond) {
        rate_ = bytesPerSecond;
        ASSERT_TRUE(relay_.Start(env_.cloud.qvtpPort(), bytesPerSecond * scale_));
        env_.cloud.SetServerText(relay_.address());
        DropNaviCache();
    }

    size_t ConnectsOf(const std::string& user) const {
        size_t connects = 0;
        for (const auto& packet : env_.cloud.received()) {
            connects += packet.type == Vessiq::QVTP_CONNECT && packet.userId == user;
        }
        return connects;
    }

    std::vector<std::string> TextsFrom(const std::string& sender) const {
        std::vector<std::string> texts;
        for (const auto& h : receive->heard.all()) {
            if (h.message->senderUserId != sender) continue;
            auto text = std::dynamic_pointer_cast<QVTextMessage>(h.message->content);
            texts.push_back(text ? text->content.value_or("") : "(not a text)");
        }
        return texts;
    }

    // Pumps until `count` texts of `sender` were heard, for at most what the
    // link needs for `bytes` three times over and a minute more.
    Arrival WaitTexts(const std::string& sender, size_t count, size_t bytes,
                      std::chrono::steady_clock::time_point from) {
        Arrival arrival;
        const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(
            Seconds(3.0 * static_cast<double>(bytes) / static_cast<double>(rate_ * scale_)) + 60s);
        const auto seen = [&] {
            arrival.texts = TextsFrom(sender);
            const double now = Seconds(std::chrono::steady_clock::now() - from).count() * scale_;
            if (!arrival.texts.empty() && arrival.first < 0) {
                arrival.first = now;
                arrival.bytesBeforeFirst = relay_.bytesToClients();
            }
            if (arrival.texts.size() >= count && arrival.last < 0) arrival.last = now;
            return arrival.texts.size() >= count;
        };
        EXPECT_TRUE(pf::test::pumpUntil(seen, bound, "every text"))
            << arrival.texts.size() << " of " << count << " arrived";
        return arrival;
    }

    void ExpectWholeOnceInOrderOnOneConnection(const Arrival& arrival,
                                               const std::vector<std::string>& texts,
                                               const std::string& receiver) const {
        ASSERT_EQ(arrival.texts.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_TRUE(arrival.texts[i] == texts[i])
                << "text " << i << " starts " << arrival.texts[i].substr(0, 16);
        }
        EXPECT_EQ(ConnectsOf(receiver), 1u);
        EXPECT_EQ(relay_.connections(), 1);
        EXPECT_EQ(client.getConnectionStatus(), 0);
    }

    // One line for the record of the run.
    void Report(const std::string& name, const Arrival& arrival, size_t connects) const {
        printf(
            "slow link: %s at %zu B/s: %zu connection(s), first after %.1f s, last after "
            "%.1f s (scale %d: %.1f s and %.1f s of real time)\n",
            name.c_str(), rate_, connects, arrival.first, arrival.last, scale_,
            arrival.first / scale_, arrival.last / scale_);
    }

    cloudtest::Environment& env_ = cloudtest::environment();
    const int scale_ = Scale();
    size_t rate_ = 0;
    pf::test::ThrottlingRelay relay_;
    // In front of the object store, for uploads.
    pf::test::ThrottlingRelay uploadRelay_;
    Vessiq::SessionTimes built_;
    // The transfers' idle time and slowest rate as built.
    static constexpr pf::Duration kTransferIdle = 60s;
    static constexpr int64_t kSlowestTransfer = 2048;
};

struct BacklogCase {
    const char* name;
    size_t bytesPerSecond;
};

class SlowLinkBacklogTest : public SlowLinkTest,
                            public ::testing::WithParamInterface<BacklogCase> {};

// A megabyte waiting, and a short text behind it: both arrive whole, once, in
// order, on the one connection, though the megabyte takes minutes.
TEST_P(SlowLinkBacklogTest, AMegabyteAndAShortTextWaitingArriveWholeOnceInOrder) {
    const std::string receiver = env_.user("slow-receiver");
    const std::string sender = env_.user("slow-sender");
    const std::vector<std::string> texts = {Filled("large", 1024 * 1024, 'L'),
                                            "short, after the large one"};
    for (const auto& text : texts) {
        ASSERT_GT(env_.topics->Inject(sender, receiver, 1, "QV:TxtMsg", Json(text)).seq, 0);
    }
    ASSERT_NO_FATAL_FAILURE(Through(GetParam().bytesPerSecond));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(connectAs(receiver));
    const Arrival arrival = WaitTexts(sender, texts.size(), 1024 * 1024 + 1024, start);
    Report(std::string("1 MiB and a short text waiting"), arrival, ConnectsOf(receiver));
    ExpectWholeOnceInOrderOnOneConnection(arrival, texts, receiver);
    auto stored = client.getLatestMessages(1, sender, 10);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), texts.size());
}

INSTANTIATE_TEST_SUITE_P(Rates, SlowLinkBacklogTest,
                         ::testing::Values(BacklogCase{"At8KiBPerSecond", 8 * 1024},
                                           BacklogCase{"At4KiBPerSecond", 4 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// Messages pushed to a receiver that is online, through its slow link.
struct LiveCase {
    const char* name;
    size_t bytesPerSecond;
    int messages;
    size_t length;
};

class SlowLinkLiveTest : public SlowLinkTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(SlowLinkLiveTest, PushedMessagesArriveOnceInOrderOnOneConnection) {
    const LiveCase& c = GetParam();
    const std::string receiver = env_.user("live-receiver");
    const std::string sender = env_.user("live-sender");
    ASSERT_NO_FATAL_FAILURE(Through(c.bytesPerSecond));
    ASSERT_TRUE(connectAs(receiver));
    // The first pull, with nothing waiting, is done: what comes now is pushed.
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        for (const auto& packet : env_.cloud.received()) {
            if (packet.topic == "pullMsg" && packet.userId == receiver) return true;
        }
        return false;
    }));
    std::vector<std::string> texts;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < c.messages; ++i) {
        texts.push_back(
            Filled("live " + std::to_string(i), c.length, static_cast<char>('a' + i % 26)));
        ASSERT_GT(env_.topics->Inject(sender, receiver, 1, "QV:TxtMsg", Json(texts.back())).seq, 0);
    }
    const Arrival arrival = WaitTexts(sender, texts.size(), c.length * texts.size(), start);
    Report(c.name, arrival, ConnectsOf(receiver));
    ExpectWholeOnceInOrderOnOneConnection(arrival, texts, receiver);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SlowLinkLiveTest,
    ::testing::Values(LiveCase{"OneOf150KBAt4KiBPerSecond", 4 * 1024, 1, 150 * 1000},
                      LiveCase{"SixtyOf20KBAt64KiBPerSecond", 64 * 1024, 60, 20 * 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// 300 KB of short texts waiting: the first is heard with the first slices
// of the backlog, while the rest still arrives (the whole at once would take
// the link 40 s before anything is shown).
TEST_F(SlowLinkTest, TheFirstOfABacklogOfShortTextsIsHeardFromItsFirstSlices) {
    const std::string receiver = env_.user("texts-receiver");
    const std::string sender = env_.user("texts-sender");
    std::vector<std::string> texts;
    for (int i = 0; i < 100; ++i) {
        texts.push_back(
            Filled("short " + std::to_string(i), 3000, static_cast<char>('a' + i % 26)));
        ASSERT_GT(env_.topics->Inject(sender, receiver, 1, "QV:TxtMsg", Json(texts.back())).seq, 0);
    }
    ASSERT_NO_FATAL_FAILURE(Through(8 * 1024));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(connectAs(receiver));
    const Arrival arrival = WaitTexts(sender, texts.size(), 300 * 1000, start);
    Report("100 texts of 3 KB waiting", arrival, ConnectsOf(receiver));
    EXPECT_GE(arrival.first, 0);
    // Counted in bytes rather than seconds, which load stretches: heard
    // from the first slices, long before the whole backlog came (a busy
    // machine may see it a slice or two late).
    EXPECT_LE(arrival.bytesBeforeFirst, 200u * 1000);
    EXPECT_TRUE(arrival.texts == texts) << "once each, in order";
    EXPECT_EQ(ConnectsOf(receiver), 1u);
}

// A frame that announces 4 MiB and stops after 10 bytes drops the connection
// once no byte came for the frame's bound; the client connects again and
// the message that came meanwhile arrives.
TEST_F(SlowLinkTest, AFrameThatStopsArrivingDropsTheConnectionAndTheNextMessageArrives) {
    const std::string receiver = env_.user("stall-receiver");
    const std::string sender = env_.user("stall-sender");
    ASSERT_NO_FATAL_FAILURE(Through(8 * 1024));
    ASSERT_TRUE(connectAs(receiver));
    const std::vector<int> before = env_.cloud.ConnectionsOf(receiver);
    ASSERT_EQ(before.size(), 1u);

    // PUBLISH, check byte, the length 4194304, then 10 bytes of the body.
    const std::vector<uint8_t> stall = {0x30, 0xB2, 0x80, 0x80, 0x80, 0x02, 1, 2,
                                        3,    4,    5,    6,    7,    8,    9, 10};
    const auto stalledAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(env_.cloud.SendRawTo(before[0], stall));
    const std::string text = "after the stall";
    ASSERT_GT(env_.topics->Inject(sender, receiver, 1, "QV:TxtMsg", Json(text)).seq, 0);

    const auto bound = Vessiq::FrameDeadline();
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return env_.cloud.ConnectionsOf(receiver) != before; },
                            std::chrono::duration_cast<std::chrono::milliseconds>(bound) + 30s,
                            "the stalled connection dropped"));
    const auto dropped = std::chrono::steady_clock::now() - stalledAt;
    const Arrival arrival = WaitTexts(sender, 1, 1024, stalledAt);
    Report("a message after a stalled frame", arrival, ConnectsOf(receiver));
    EXPECT_GE(dropped, bound) << "a frame is given its bound";
    EXPECT_EQ(arrival.texts, std::vector<std::string>{text});
    EXPECT_EQ(relay_.connections(), 2);
    // The engine's own reconnection may bring the text before the library's
    // retry, which says connecting meanwhile, hears its answer.
    EXPECT_TRUE(pf::test::pumpUntil([&] { return client.getConnectionStatus() == 0; }, 60s,
                                    "the client connected"))
        << "status " << client.getConnectionStatus();
}

}  // namespace

// A sender on a slow uplink: long texts take many times the request's and
// the ping's times to leave, with nothing coming back meanwhile. While the
// link keeps taking bytes the connection lives, every text is answered as
// sent, once, and pings sent during the upload are answered behind them.
TEST_F(SlowLinkTest, LongTextsLeavingASlowUplinkAreEachSentOnOneConnection) {
    Vessiq::SessionTimes times = Vessiq::CurrentSessionTimes();
    times.requestAnswer = 2s;
    times.pingAnswer = 2s;
    times.pingEvery = 1s;
    // The link runs at its named rate here.
    times.slowestBytesPerSecond = built_.slowestBytesPerSecond;
    Vessiq::SetSessionTimes(times);
    const std::string sender = env_.user("uplink-sender");
    const std::string receiver = env_.user("uplink-receiver");
    // Four texts of 20,000 Chinese characters (240 KB): about 15 s at 16 KiB/s.
    constexpr size_t kUplink = 16 * 1024;
    ASSERT_TRUE(relay_.Start(env_.cloud.qvtpPort(), 1024 * 1024, kUplink));
    env_.cloud.SetServerText(relay_.address());
    DropNaviCache();
    ASSERT_TRUE(connectAs(sender));
    std::string chinese;
    for (int i = 0; i < 20000; ++i) chinese += "狗";
    Heard<int64_t> sent;
    Heard<int32_t> failed;
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) {
        texts.push_back(std::to_string(i) + chinese);
        ASSERT_NE(client.sendMessage(
                      1, receiver, QVTextMessage::messageWithContent(texts.back()), std::nullopt,
                      [&](int64_t id) { sent.add(id); },
                      [&](int32_t code, int64_t) { failed.add(code); }),
                  nullptr);
    }
    EXPECT_TRUE(pf::test::pumpUntil([&] { return sent.size() + failed.size() == texts.size(); },
                                    120s, "every send's outcome"));
    EXPECT_EQ(sent.size(), texts.size());
    EXPECT_EQ(failed.all(), std::vector<int32_t>{});
    EXPECT_GE(relay_.bytesToServer(), 240'000u);
    EXPECT_EQ(ConnectsOf(sender), 1u);
    EXPECT_EQ(relay_.connections(), 1);
    EXPECT_EQ(client.getConnectionStatus(), 0);
}

namespace {

// A photo of the size the library sends (960 pixels a side) with the grain
// of a phone camera's: about 680 KB as the library encodes it.
pf::ImagePtr GrainyPhoto() {
    constexpr int kSide = 960;
    std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide);
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> grain(-128, 128), tint(-64, 64);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int g = grain(random);
            auto channel = [&](int v) {
                return static_cast<uint32_t>(std::clamp(v + g + tint(random), 0, 255));
            };
            pixels[static_cast<size_t>(y) * kSide + x] =
                0xFF000000u | channel(x * 255 / kSide) << 16 | channel(y * 255 / kSide) << 8 |
                channel((x + y) % 512 < 256 ? 96 : 160);
        }
    }
    return std::make_shared<pf::Image>(kSide, kSide, std::move(pixels), 1.0, true);
}

struct HopCase {
    const char* name;
    size_t upBytesPerSecond;
};

// A sender behind a buffering hop: the hop takes a quarter of a megabyte at
// once and passes it on at the uplink's rate, so the cloud answers long after
// the last byte left the sender. A long text and a photo are each answered as
// sent once and kept once, pings sent meanwhile are answered behind them, and
// the one connection lives throughout.
class SlowLinkHopTest : public SlowLinkTest, public ::testing::WithParamInterface<HopCase> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SlowLinkTest::SetUp());
        // Pings go out all along.
        Vessiq::SessionTimes times = Vessiq::CurrentSessionTimes();
        times.pingEvery = 1s;
        Vessiq::SetSessionTimes(times);
    }
};

TEST_P(SlowLinkHopTest, ALongTextIsSentOnceAndKeptOnce) {
    const std::string sender = env_.user("hop-sender");
    const std::string receiver = env_.user("hop-receiver");
    ASSERT_NO_FATAL_FAILURE(ThroughBufferingHop(GetParam().upBytesPerSecond));
    ASSERT_TRUE(connectAs(sender));
    const size_t pingsBefore = PingsOf(sender);
    const std::string text = Filled("through the hop", 200 * 1000, 'h');
    const auto outcome = SendTextAndWait(receiver, text);
    printf(
        "slow link: a 200 KB text through a buffering hop at %zu B/s up: answered after "
        "%.1f s, %d connection(s) (scale %d)\n",
        rate_, outcome->after, relay_.connections(), scale_);
    EXPECT_EQ(outcome->sent.size(), 1u);
    EXPECT_EQ(outcome->failed.all(), std::vector<int32_t>{});
    const auto kept = KeptFor(sender, receiver, "QV:TxtMsg");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].content == Json(text));
    // A ping behind the text reaches the cloud after it.
    EXPECT_TRUE(pf::test::pumpUntil([&] { return PingsOf(sender) > pingsBefore; }, 30s,
                                    "a ping sent during the send"));
    EXPECT_EQ(ConnectsOf(sender), 1u);
    EXPECT_EQ(relay_.connections(), 1);
    EXPECT_EQ(client.getConnectionStatus(), 0);
}

TEST_P(SlowLinkHopTest, APhotoUploadsAndIsKeptOnce) {
    const std::string sender = env_.user("hop-photo-sender");
    const std::string receiver = env_.user("hop-photo-receiver");
    ASSERT_NO_FATAL_FAILURE(ThroughBufferingHop(GetParam().upBytesPerSecond));
    ASSERT_TRUE(connectAs(sender));
    const size_t pingsBefore = PingsOf(sender);
    const size_t uploadsBefore = env_.objects.uploads().size();
    const auto outcome = SendAndWait(
        [&](QVSendSuccessBlock sent, QVSendErrorBlock failed) {
            return client.sendImageMessage(
                1, receiver, QVImageMessage::messageWithImage(GrainyPhoto()), std::nullopt, nullptr,
                std::move(sent), std::move(failed));
        },
        800 * 1000);
    const auto uploads = env_.objects.uploads();
    const size_t bytes = uploads.size() > uploadsBefore ? uploads.back().bytes.size() : 0;
    printf(
        "slow link: a photo of %zu bytes through a buffering hop at %zu B/s up: sent after "
        "%.1f s, %d connection(s), %d upload connection(s) (scale %d)\n",
        bytes, rate_, outcome->after, relay_.connections(), uploadRelay_.connections(), scale_);
    EXPECT_EQ(outcome->sent.size(), 1u);
    EXPECT_EQ(outcome->failed.all(), std::vector<int32_t>{});
    ASSERT_EQ(uploads.size(), uploadsBefore + 1);
    EXPECT_GT(bytes, 600u * 1000) << "a photo as a phone sends it";
    const auto kept = KeptFor(sender, receiver, "QV:ImgMsg");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].content.find(uploads.back().key), std::string::npos)
        << "the message names the uploaded photo";
    EXPECT_TRUE(pf::test::pumpUntil([&] { return PingsOf(sender) > pingsBefore; }, 30s,
                                    "a ping sent during the upload"));
    EXPECT_EQ(ConnectsOf(sender), 1u);
    EXPECT_EQ(relay_.connections(), 1);
    EXPECT_EQ(uploadRelay_.connections(), 1);
    EXPECT_EQ(client.getConnectionStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Uplinks, SlowLinkHopTest,
                         ::testing::Values(HopCase{"At2KiBPerSecond", 2 * 1024},
                                           HopCase{"At4KiBPerSecond", 4 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A hop that takes a 200 KB text and passes on nothing: the request ends in
// 30003 once the text could have reached the cloud at 2 KiB a second and the
// answer's time has passed, not before. The hop may still pass the text on,
// so the row is never shown failed: the send is kept for a later connection.
// Once the hop passes bytes again the text arrives once and the row is sent.
TEST_F(SlowLinkTest, AHopThatDeliversNothingLeavesTheSendInDoubtUntilTheLinkHeals) {
    const std::string sender = env_.user("held-sender");
    const std::string receiver = env_.user("held-receiver");
    ASSERT_NO_FATAL_FAILURE(ThroughBufferingHop(2 * 1024));
    ASSERT_TRUE(connectAs(sender));
    QVnetClient* engine = QVnetClient::Instance();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->sendsInDoubt(), 0u);
    relay_.HoldUplink();
    const std::string text = Filled("held by the hop", 200 * 1000, 'x');
    auto outcome = std::make_shared<SendOutcome>();
    const auto start = std::chrono::steady_clock::now();
    const QVMessagePtr message = StartSend(receiver, text, outcome);
    ASSERT_NE(message, nullptr);
    // The row's status as the store has it, looked at now and then.
    RowWatch row{receiver, message->messageId, {}, {}};
    const auto look = [&] { Look(row); };

    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            look();
            return engine->sendsInDoubt() > 0;
        },
        BoundFor(text.size()), "the request's 30003"));
    const double inDoubtAfter = NamedSecondsSince(start);
    // The text's own time at 2 KiB a second; load only makes it later.
    EXPECT_GE(inDoubtAfter, 200.0 * 1000 / 2048);
    EXPECT_EQ(engine->sendsInDoubt(), 1u);
    EXPECT_EQ(outcome->failed.all(), std::vector<int32_t>{});
    EXPECT_EQ(outcome->sent.size(), 0u);
    EXPECT_TRUE(KeptFor(sender, receiver, "QV:TxtMsg").empty());

    relay_.ReleaseUplink();
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            look();
            return outcome->sent.size() + outcome->failed.size() > 0;
        },
        BoundFor(2 * text.size()), "the send's outcome once the hop passes bytes again"));
    printf(
        "slow link: a 200 KB text into a hop that delivers nothing: in doubt after %.1f s, sent "
        "after %.1f s once the hop passes bytes again, %d connection(s) (scale %d)\n",
        inDoubtAfter, NamedSecondsSince(start), relay_.connections(), scale_);
    EXPECT_EQ(outcome->sent.all(), std::vector<int64_t>{message->messageId});
    EXPECT_EQ(outcome->failed.all(), std::vector<int32_t>{});
    EXPECT_EQ(engine->sendsInDoubt(), 0u);
    const auto kept = KeptFor(sender, receiver, "QV:TxtMsg");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].content == Json(text));
    ExpectSentAndNeverFailed(row);
}

// A hop takes a 200 KB text and holds it 300 s before passing it on, also
// after the client's side of it has closed (as a split-connection proxy
// does). The send stays in doubt; the connection ends and the engine sends
// the text again on a new one, with its id. When the hop delivers its copy
// the cloud knows it: the receiver has one copy, and the row is sent.
TEST_F(SlowLinkTest, AHopThatHoldsATextForFiveMinutesAndThenDeliversItGivesOneCopy) {
    const std::string sender = env_.user("hop-300-sender");
    const std::string receiver = env_.user("hop-300-receiver");
    ASSERT_NO_FATAL_FAILURE(ThroughBufferingHop(2 * 1024));
    relay_.DeliverAfterClientCloses(true);
    ASSERT_TRUE(connectAs(sender));
    relay_.HoldUplinksOpenNow();
    const std::string text = Filled("held for five minutes", 200 * 1000, 'x');
    auto outcome = std::make_shared<SendOutcome>();
    const auto start = std::chrono::steady_clock::now();
    const QVMessagePtr message = StartSend(receiver, text, outcome);
    ASSERT_NE(message, nullptr);
    RowWatch row{receiver, message->messageId, {}, {}};
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            Look(row);
            return outcome->sent.size() + outcome->failed.size() > 0;
        },
        BoundFor(3 * text.size()), "the send told, sent again on a new connection"));
    const double toldAfter = NamedSecondsSince(start);
    EXPECT_EQ(outcome->sent.all(), std::vector<int64_t>{message->messageId});
    EXPECT_EQ(outcome->failed.all(), std::vector<int32_t>{});
    EXPECT_GE(relay_.connections(), 2);

    // The hop's five minutes end; what it holds reaches the cloud.
    const auto release = std::chrono::seconds(300) / scale_ + 0s;
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            Look(row);
            return std::chrono::steady_clock::now() - start >= release;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(release) + 60s));
    const auto sends = [&] {
        size_t n = 0;
        for (const auto& packet : env_.cloud.received()) {
            n += packet.type == Vessiq::QVTP_PUBLISH && packet.userId == sender &&
                 packet.topic == "ppMsgP";
        }
        return n;
    };
    const size_t sendsBefore = sends();
    relay_.ReleaseUplink();
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            Look(row);
            return sends() > sendsBefore;
        },
        BoundFor(2 * text.size()), "the held copy reaching the cloud"));
    printf(
        "slow link: a 200 KB text into a hop that holds it for 300 s: told sent after %.1f s on "
        "connection %d, the hop's copy delivered after %.1f s (scale %d)\n",
        toldAfter, relay_.connections(), NamedSecondsSince(start), scale_);
    const auto kept = KeptFor(sender, receiver, "QV:TxtMsg");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].content == Json(text));
    ExpectSentAndNeverFailed(row);
}

// Twenty library clients start at once, each with a cached navigation answer
// that names a server since gone, and connect through a relay whose uplink
// passes 2 KiB a second: each first connect is answered once, as connected,
// with its user's store open (a text sent then is stored), and no other
// answer or failed status follows.
TEST_F(SlowLinkTest, FirstConnectsThroughASlowUplinkAreAnsweredConnected) {
    constexpr int kClients = 20;
    const std::string receiver = env_.user("first-connect-receiver");
    pf::test::ThrottlingRelay gone;
    ASSERT_TRUE(gone.Start(env_.cloud.qvtpPort(), 0));
    env_.cloud.SetServerText(gone.address());
    std::vector<std::unique_ptr<PeerProcess>> peers;
    std::vector<std::string> users, homes;
    std::string line;
    for (int i = 0; i < kClients; ++i) {
        users.push_back(env_.user("first-connect-" + std::to_string(i)));
        homes.push_back((env_.home / ("first-connect-" + users.back())).string());
    }
    // A run before leaves the navigation cache behind. Twenty programs
    // starting at once on a loaded machine are slow to say they are ready:
    // each is given as long as a connect.
    const auto start = [&](int i) {
        peers[i] = std::make_unique<PeerProcess>();
        ASSERT_TRUE(peers[i]->Start(PEMO_LIB_PEER));
        peers[i]->Send("init " + homes[i] + " " + env_.cloud.naviUrl() + " " + cloudtest::kAppKey);
    };
    peers.resize(kClients);
    for (int i = 0; i < kClients; ++i) ASSERT_NO_FATAL_FAILURE(start(i));
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(peers[i]->Take("ready", line, 120s));
        peers[i]->Send("connect " + token(users[i]));
    }
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(peers[i]->Take("connected", line, 60s)) << users[i];
        peers[i]->Stop();
    }
    gone.Stop();

    ASSERT_TRUE(relay_.Start(env_.cloud.qvtpPort(), 1024 * 1024, 2 * 1024));
    env_.cloud.SetServerText(relay_.address());
    for (int i = 0; i < kClients; ++i) ASSERT_NO_FATAL_FAILURE(start(i));
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(peers[i]->Take("ready", line, 120s));
        peers[i]->Send("connect " + token(users[i]));
    }
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(users[i]);
        EXPECT_TRUE(peers[i]->Take("connected", line, 120s));
        EXPECT_EQ(line, "connected " + users[i]);
        peers[i]->Send("send " + receiver + " stored after connecting");
        ASSERT_TRUE(peers[i]->Take("sent", line, 120s));
        peers[i]->Send("stored " + receiver + " 1");
        ASSERT_TRUE(peers[i]->Take("stored_end", line));
        EXPECT_EQ(peers[i]->Lines("stored ").size(), 1u) << "the user's store is open";
        EXPECT_EQ(peers[i]->Lines("error"), std::vector<std::string>{});
        // Connecting (10) and connected (0), nothing after.
        const auto statuses = peers[i]->Lines("status ");
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), "status 0");
        for (const auto& status : statuses) {
            EXPECT_TRUE(status == "status 10" || status == "status 0") << status;
        }
    }
    EXPECT_EQ(relay_.connections(), kClients);
    for (auto& peer : peers) peer->Stop();
}
