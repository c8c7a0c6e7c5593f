// `pemo --screen` as `scripts/run` starts it, against the sandbox's
// stand-ins, with the demo doctor signed in and the chat with the first
// owner open, while that owner's account, held by this process on the real
// engine, sends what a hostile peer would: twelve image messages whose
// thumbnail is an 8000 x 8000 one-bit PNG of 7.8 KB, a voice of "#!AMR\n"
// and 2 MiB of one-byte no-data frames, and a rich content whose title and
// digest hold 100,000 characters each; then, one at a time, texts of 40 KB
// and 1 MB without a break opportunity and a location whose place name holds
// 100,000 characters. Each must arrive as a row while the
// screen keeps answering; the program keeps its resident memory under
// 300 MB and, under a 2 GiB address-space limit, never ends.
//
// The limits only mean something for a program built without the
// sanitizers (whose shadow memory alone passes them): against such a build
// (PEMO_BIN and SANDBOX_BIN naming the release programs) they are applied
// and checked; otherwise the rest still runs and the figures are printed.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "messaging/core/net/navigation.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/qv_im_client.h"
#include "messaging/lib/qv_utilities.h"
#include "platform/media/image.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr uint64_t kAddressSpace = 2ull << 30;
constexpr long kMaxResidentKB = 300 * 1024;
// The longest the screen may take to answer while a hostile message
// arrives: a screen that stopped answering, not a slow answer. How long the
// main thread is held in one go is a timing, measured where load cannot
// break it (for the long texts, main_held_ms of
// messaging_kit_text_rows_bench's BM_FirstLayout); a loaded machine of two
// cores stretches that and the answer's own work many times over.
constexpr double kFrozenMs = 60000;

std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// A program built with AddressSanitizer or ThreadSanitizer carries its
// runtime's entry point (ThreadSanitizer cannot even start under the limit).
bool sanitized(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes.find("__asan_init") != std::string::npos ||
           bytes.find("__tsan_init") != std::string::npos;
}

// A child program with its standard output read line by line.
class Child {
  public:
    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env, uint64_t addressSpace) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            if (addressSpace) {
                rlimit limit{addressSpace, addressSpace};
                setrlimit(RLIMIT_AS, &limit);
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        return true;
    }
    // The first line starting with `prefix`, within `bound`.
    std::optional<std::string> line(const std::string& prefix, std::chrono::seconds bound) {
        auto until = Clock::now() + bound;
        while (Clock::now() < until) {
            size_t nl;
            while ((nl = buffer_.find('\n')) != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char chunk[4096];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        return std::nullopt;
    }
    bool alive() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }
    pid_t pid() const { return pid_; }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
    }
    ~Child() { stop(); }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

long residentKB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

json appCall(const std::string& server, const std::string& op, const json& body) {
    httplib::Client http(server);
    http.set_read_timeout(10);
    auto res = http.Post("/App/" + op, body.dump(), "application/json");
    if (!res || res->status != 200) return nullptr;
    auto reply = json::parse(res->body, nullptr, false);
    return reply.is_object() && reply.value("errorCode", -1) == 0 ? reply["result"] : nullptr;
}

// The live screen: the view tree and the person's input, each answer timed.
class Screen {
  public:
    explicit Screen(const std::string& address) {
        auto at = address.find("/?token=");
        base_ = address.substr(0, at);
        token_ = address.substr(at + 8);
    }
    // The view tree, none when the screen did not answer.
    std::optional<std::string> tree() {
        auto res = timed([&](httplib::Client& c) { return c.Get("/tree?token=" + token_); });
        if (!res || res->status != 200) return std::nullopt;
        return res->body;
    }
    bool input(const json& what) {
        httplib::Headers origin{{"Origin", base_}};
        auto res = timed([&](httplib::Client& c) {
            return c.Post("/input?token=" + token_, origin, what.dump(), "application/json");
        });
        return res && res->status == 200;
    }
    bool tap(double x, double y) { return input({{"type", "tap"}, {"x", x}, {"y", y}}); }
    bool type(const std::string& text) { return input({{"type", "text"}, {"text", text}}); }
    bool waitFor(const std::string& text, std::chrono::seconds bound = std::chrono::seconds(60)) {
        auto until = Clock::now() + bound;
        while (Clock::now() < until) {
            if (auto t = tree(); t && t->find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    double worstMs() const { return worst_; }
    void resetWorst() { worst_ = 0; }

  private:
    template <class F>
    httplib::Result timed(F f) {
        httplib::Client c(base_);
        c.set_read_timeout(std::chrono::milliseconds(static_cast<int64_t>(kFrozenMs)));
        auto t0 = Clock::now();
        auto res = f(c);
        worst_ =
            std::max(worst_, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        return res;
    }
    std::string base_, token_;
    double worst_ = 0;
};

// Contents whose bodies are what a hostile peer writes, under the object
// names of the real ones.
class RawImage : public QVImageMessage {
  public:
    explicit RawImage(pf::Bytes body) : body_(std::move(body)) {}
    std::optional<pf::Bytes> encode() const override { return body_; }

  private:
    pf::Bytes body_;
};

class RawVoice : public QVVoiceMessage {
  public:
    explicit RawVoice(pf::Bytes body) : body_(std::move(body)) {}
    std::optional<pf::Bytes> encode() const override { return body_; }

  private:
    pf::Bytes body_;
};

pf::Bytes bytesOf(const std::string& s) {
    return pf::Bytes(s.begin(), s.end());
}

TEST(HostileMessagesTest, ReachTheScreenAsRowsWithinBoundsOfMemoryAndTime) {
    const std::string pemo = envOr("PEMO_BIN", besideThisProgram(PEMO_BIN).c_str());
    const std::string sandboxBin = envOr("SANDBOX_BIN", besideThisProgram(SANDBOX_BIN).c_str());
    const bool limited = !sanitized(pemo);
    auto work = pf::test::makeProgramFolder("pemo-hostile");
    ASSERT_FALSE(work.empty());
    pf::test::useHome(work / "peer");

    Child sandbox;
    ASSERT_TRUE(sandbox.start(sandboxBin, {}, {{"PEMO_HOME", (work / "sandbox").string()}}, 0));
    auto servicesLine = sandbox.line("{", std::chrono::seconds(60));
    ASSERT_TRUE(servicesLine);
    json services = json::parse("{" + *servicesLine);
    std::string appServer = services["appserver"]["http"];
    std::string navi = services["msgcloud"]["navi"];

    // The first owner of the demo doctor chats from this process: its
    // messaging account moves to a name of its own, so that the owner's demo
    // program (signed in under the old one) stays out of the way.
    json doctor =
        appCall(appServer, "action/login", {{"username", "13800138000"}, {"pwd", "pemo2024"}});
    ASSERT_TRUE(doctor.is_object());
    std::string doctorId = std::to_string(doctor["id"].get<int64_t>());
    json owners = appCall(appServer, "owner/doctor", {{"doctorId", doctor["id"]}});
    ASSERT_TRUE(owners.is_array() && !owners.empty());
    json owner = owners[0];
    ASSERT_TRUE(appCall(appServer, "owner/update", {{"id", owner["id"]}, {"wxId", "hostile-peer"}})
                    .is_object());
    json token = appCall(appServer, "im/ownerToken", {{"ownerId", owner["id"]}});
    ASSERT_TRUE(token.is_string());

    Child app;
    ASSERT_TRUE(app.start(pemo, {"--screen", "0"},
                          {{"PEMO_HOME", (work / "app").string()},
                           {"PEMO_SERVICES", services.dump()},
                           {"PEMO_RESOURCES", (pf::test::sourceDir() / "resources").string()}},
                          limited ? kAddressSpace : 0));
    auto address = app.line("screen: ", std::chrono::seconds(120));
    ASSERT_TRUE(address);
    Screen screen(*address);

    // The doctor signs in and opens the first owner's chat.
    ASSERT_TRUE(screen.waitFor("LDLoginViewController"));
    ASSERT_TRUE(screen.tap(187, 145) && screen.type("13800138000"));
    ASSERT_TRUE(screen.tap(187, 195) && screen.type("pemo2024"));
    ASSERT_TRUE(screen.tap(187, 260));
    ASSERT_TRUE(screen.waitFor("LDTabBarController"));
    ASSERT_TRUE(screen.tap(140, 642));
    ASSERT_TRUE(screen.waitFor("\"" + owner.value("name", "") + "\""));
    ASSERT_TRUE(screen.tap(200, 94));
    ASSERT_TRUE(screen.waitFor("LDConversationViewController"));

    // The owner's account, on this process's engine.
    SetNaviAddress(navi);
    // The engine lives as long as the process; this run's sandbox is new.
    DropNaviCache();
    QVIMClient& client = QVIMClient::sharedQVIMClient();
    client.init(std::string("pemo-owner"));
    std::atomic<bool> connected{false};  // told on a global queue
    client.connectWithToken(
        token.get<std::string>(), [&](const std::string&) { connected = true; }, [](int32_t) {},
        [] {});
    ASSERT_TRUE(pf::test::pumpUntil([&] { return connected.load(); }, std::chrono::seconds(30)));

    std::ifstream seed(
        pf::test::sourceDir() / "tests/platform/media/fuzz/image/seed_png_one_bit_8000",
        std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(seed)), {});
    ASSERT_EQ(png.size(), 7852u);
    std::string amr = "#!AMR\n" + std::string(2u << 20, '\x7c');  // NO_DATA frames
    std::string longText(100000, 'x');
    std::vector<QVMessageContentPtr> contents;
    for (int i = 0; i < 12; ++i) {
        json body = {
            {"content", QVUtilities::base64EncodedStringFrom(pf::Bytes(png.begin(), png.end()))},
            {"imageUri", "http://127.0.0.1:1/hostile-" + std::to_string(i) + ".png"}};
        contents.push_back(std::make_shared<RawImage>(bytesOf(body.dump())));
    }
    json voice = {{"content", QVUtilities::base64EncodedStringFrom(bytesOf(amr))},
                  {"duration", 60}};
    contents.push_back(std::make_shared<RawVoice>(bytesOf(voice.dump())));
    contents.push_back(QVRichContentMessage::messageWithTitle(longText, longText, "", "", ""));

    screen.resetWorst();
    long peakKB = 0;
    std::atomic<int> sent{0};
    for (const auto& content : contents) {
        client.sendMessage(
            1, doctorId, content, std::nullopt, [&](int64_t) { ++sent; },
            [&](int32_t, int64_t) { ++sent; });
    }
    // Throughout: the screen answers, the program lives, its memory stays low.
    auto watch = [&] {
        peakKB = std::max(peakKB, residentKB(app.pid()));
        return app.alive() && screen.tree().has_value();
    };
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return !watch() || sent == static_cast<int>(contents.size()); },
                            std::chrono::seconds(120)));
    ASSERT_TRUE(app.alive());
    // The last rows: the voice and the rich content, after the pictures.
    auto until = Clock::now() + std::chrono::seconds(120);
    std::string tree;
    while (Clock::now() < until && app.alive()) {
        peakKB = std::max(peakKB, residentKB(app.pid()));
        tree = screen.tree().value_or("");
        if (tree.find("QVRichContentMessageCell") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int i = 0; i < 10; ++i) {  // a little longer, while it settles
        peakKB = std::max(peakKB, residentKB(app.pid()));
        ASSERT_TRUE(screen.tree().has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("worst screen answer %.0f ms, peak resident memory %ld MB (%s)\n", screen.worstMs(),
                peakKB / 1024,
                limited ? "under a 2 GiB address-space limit" : "sanitized build, no limit");
    EXPECT_TRUE(app.alive());
    EXPECT_NE(tree.find("QVRichContentMessageCell"), std::string::npos) << tree;
    EXPECT_NE(tree.find("QVVoiceMessageCell"), std::string::npos) << tree;
    if (limited) {
        EXPECT_LT(peakKB, kMaxResidentKB);
    }

    // A picture whose thumbnail PNG of 64 x 48 carries 300 compressed texts
    // (2.3 MB, 7.9 MB each expanded): it arrives as a row showing its
    // thumbnail while the screen keeps answering.
    {
        auto texts = pf::test::withChunkRepeated(
            pf::test::pictureSeed(pf::test::sourceDir(), "seed_png_ztxt"), 300);
        json body = {{"content", QVUtilities::base64EncodedStringFrom(texts)},
                     {"imageUri", "http://127.0.0.1:1/texts.png"}};
        screen.resetWorst();
        client.sendMessage(
            1, doctorId, std::make_shared<RawImage>(bytesOf(body.dump())), std::nullopt,
            [](int64_t) {}, [](int32_t, int64_t) {});
        bool shown = false;
        auto bound = Clock::now() + std::chrono::seconds(60);
        while (!shown && Clock::now() < bound && app.alive()) {
            peakKB = std::max(peakKB, residentKB(app.pid()));
            shown = screen.tree().value_or("").find("[image 64x48]") != std::string::npos;
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::printf("picture with texts: shown %d, worst screen answer %.0f ms\n", shown,
                    screen.worstMs());
        EXPECT_TRUE(shown);
        if (limited) {
            EXPECT_LT(screen.worstMs(), kFrozenMs);
            EXPECT_LT(peakKB, kMaxResidentKB);
        }
    }

    // ---- long texts: 40 KB and 1 MB without a break opportunity, and a
    // place name of 100,000 characters (with ordinary coordinates and
    // thumbnail). One at a time, each arrives as a row, shown whole, while
    // the screen keeps answering (a long text is laid out off the main
    // thread).
    {
        std::string place;
        for (int i = 0; i < 25'000; ++i) place += "宠物医院";
        auto thumbnail =
            std::make_shared<pf::Image>(64, 64, std::vector<uint32_t>(64 * 64, 0xff80a0c0u));
        struct LongText {
            const char* name;
            QVMessageContentPtr content;
            std::string cell, mark;  // what the view tree shows of its row
        };
        // A text row shows the whole text (its label holds it once it is
        // laid out); the place name shows its head.
        const std::string unbroken40(40 * 1024, 'k'), unbroken1M(1u << 20, 'm');
        const LongText texts[] = {
            {"40 KB unbroken", QVTextMessage::messageWithContent(unbroken40), "QVTextMessageCell",
             "\"" + unbroken40 + "\""},
            {"100,000-character place name",
             QVLocationMessage::messageWithLocationImage(thumbnail, {31.2304, 121.4737}, place),
             "QVLocationMessageCell", place.substr(0, 96)},
            {"1 MB unbroken", QVTextMessage::messageWithContent(unbroken1M), "QVTextMessageCell",
             "\"" + unbroken1M + "\""},
        };
        screen.resetWorst();
        for (const LongText& t : texts) {
            SCOPED_TRACE(t.name);
            std::atomic<bool> done{false};  // told on a global queue
            client.sendMessage(
                1, doctorId, t.content, std::nullopt, [&](int64_t) { done = true; },
                [&](int32_t, int64_t) { done = true; });
            std::string shown;
            auto arrived = [&] {
                peakKB = std::max(peakKB, residentKB(app.pid()));
                auto tree = screen.tree();
                if (!app.alive() || !tree) return true;
                shown = std::move(*tree);
                return done && shown.find(t.cell) != std::string::npos &&
                       shown.find(t.mark) != std::string::npos;
            };
            ASSERT_TRUE(pf::test::pumpUntil(arrived, std::chrono::seconds(120)));
            ASSERT_TRUE(app.alive());
            EXPECT_NE(shown.find(t.mark), std::string::npos) << t.name;
        }
        for (int i = 0; i < 10; ++i) {  // the tall row on screen, a little longer
            peakKB = std::max(peakKB, residentKB(app.pid()));
            ASSERT_TRUE(screen.tree().has_value());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::printf("long texts: worst screen answer %.0f ms, peak resident memory %ld MB\n",
                    screen.worstMs(), peakKB / 1024);
        if (limited) {
            EXPECT_LT(screen.worstMs(), kFrozenMs);
            EXPECT_LT(peakKB, kMaxResidentKB);
        }
    }

    client.logout();
    app.stop();
    sandbox.stop();
}

}  // namespace
