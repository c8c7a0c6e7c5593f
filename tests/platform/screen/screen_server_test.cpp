#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/address_book.h"
#include "platform/device/location.h"
#include "platform/device/photo_library.h"
#include "platform/device/shortcuts.h"
#include "platform/device/url_opening.h"
#include "platform/foundation/application.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/text.h"
#include "platform/media/image.h"
#include "platform/screen/screen_server.h"
#include "platform/screen/screen_server_http.h"
#include "platform/ui/control.h"
#include "platform/ui/dump.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"
#include "platform/ui/zoom_scroll_view.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Rows "0".."n-1" that can be deleted.
class Rows : public TableViewDataSource {
  public:
    std::vector<std::string> rows;
    int tableViewNumberOfRows(TableView&, int) override { return static_cast<int>(rows.size()); }
    TableViewCellPtr tableViewCellForRow(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        cell->textLabel().setText(rows.at(static_cast<size_t>(ip.row)));
        return cell;
    }
    bool tableViewCanEditRow(TableView&, IndexPath) override { return true; }
    void tableViewCommitEditing(TableView& t, TableViewCellEditingStyle, IndexPath ip) override {
        rows.erase(rows.begin() + ip.row);
        t.deleteRows({ip});
    }
};

// A test's own client of the server, which waits as long as the test does:
// a loaded machine may take seconds to answer.
void waitsLikeTheTest(httplib::Client& c) {
    c.set_connection_timeout(std::chrono::seconds(60));
    c.set_read_timeout(std::chrono::seconds(60));
    c.set_write_timeout(std::chrono::seconds(60));
}

// A connection on loopback that the test holds as an attacker would.
class RawConnection {
  public:
    // `window`: the bytes it holds unread at most, when not the system's choice.
    explicit RawConnection(int port, int window = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (window > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // All of `bytes`, however long the server takes to make room.
    void send(std::string_view bytes) {
        while (!closed_ && !bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    // Reads what has come, up to `most` bytes; true once the server closed
    // the connection.
    bool closedByServer(size_t most = SIZE_MAX) {
        char buf[4096];
        for (size_t read = 0; !closed_ && read < most;) {
            ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, most - read), MSG_DONTWAIT);
            if (n > 0) {
                heard_.append(buf, static_cast<size_t>(n));
                read += static_cast<size_t>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                closed_ = true;
            } else {
                break;
            }
        }
        return closed_;
    }
    const std::string& heard() const { return heard_; }

  private:
    int fd_;
    bool closed_ = false;
    std::string heard_;
};

// A screen with a button at the top, a text field below it and a table of
// rows under both; the server serves it. The server's limits run on the
// virtual clock: only the test moves it, so no request is dropped for the
// machine being slow.
class ScreenServerTest : public test::UiTest {
  protected:
    void SetUp() override {
        test::UiTest::SetUp();
        Application::shared().reset();
        window_ = std::make_shared<Window>(Screen::bounds());
        root_ = std::make_shared<ViewController>();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        auto& view = *root_->view();
        button_ = std::make_shared<Button>(Rect(0, 20, 375, 44));
        button_->setTitle("按钮");
        button_->addTarget(kTouchUpInside, [this](Control&) { ++pressed_; });
        view.addSubview(button_);
        field_ = std::make_shared<TextField>(Rect(0, 70, 375, 30));
        view.addSubview(field_);
        rows_ = std::make_shared<Rows>();
        for (int i = 0; i < 30; ++i) rows_->rows.push_back(std::to_string(i));
        table_ = std::make_shared<TableView>(Rect(0, 110, 375, 440));
        table_->setDataSource(rows_);
        view.addSubview(table_);
        held_ = std::make_shared<LongPressGestureRecognizer>([this](GestureRecognizer& g) {
            if (g.state() == GestureState::Began) ++longPresses_;
        });
        button_->addGestureRecognizer(held_);
        server_.setRequestTimeLimit(kLimit);
        ASSERT_TRUE(server_.start(0));
        server_.checkForChange();
    }
    void TearDown() override {
        server_.stop();
        HomeScreenShortcuts::reset();
        AddressBook::reset();
        PhoneCalls::reset();
        Application::shared().reset();
        test::UiTest::TearDown();
    }

    static constexpr std::chrono::milliseconds kLimit{1000};

    json input(const json& in) { return server_.handleInput(in); }

    // An HTTP request from another thread while this (main) thread pumps;
    // a path without a query gets the token.
    httplib::Result request(const std::string& method, std::string path, httplib::Headers headers,
                            const std::string& body = {}) {
        if (path.find('?') == std::string::npos) path = withToken(path);
        int port = server_.port();
        auto reply = std::async(std::launch::async, [=] {
            httplib::Client c("127.0.0.1", port);
            waitsLikeTheTest(c);
            return method == "POST" ? c.Post(path, headers, body, "application/json")
                                    : c.Get(path, headers);
        });
        EXPECT_TRUE(
            test::pumpUntil([&] { return ready(reply); }, std::chrono::seconds(60), "the reply"));
        return reply.get();
    }
    std::string own() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    std::string withToken(const std::string& path) const {
        return path + (path.find('?') == std::string::npos ? "?" : "&") +
               "token=" + server_.token();
    }
    httplib::Headers page() const { return {{"Host", own()}, {"Origin", "http://" + own()}}; }
    // The page's event stream, read on its own thread until `until` shows.
    std::future<std::string> listen(const std::string& until) {
        return std::async(std::launch::async, [port = server_.port(), host = own(),
                                               events = withToken("/events"), until] {
            httplib::Client c("127.0.0.1", port);
            waitsLikeTheTest(c);
            std::string seen;
            c.Get(events, httplib::Headers{{"Host", host}}, [&](const char* data, size_t n) {
                seen.append(data, n);
                return seen.find(until) == std::string::npos;
            });
            return seen;
        });
    }
    template <class T>
    static bool ready(std::future<T>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // Made before the server and gone after it.
    VirtualClock clock_;
    ScreenServer server_;
    std::shared_ptr<Window> window_;
    ViewControllerPtr root_;
    std::shared_ptr<Button> button_;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<TableView> table_;
    std::shared_ptr<Rows> rows_;
    std::shared_ptr<LongPressGestureRecognizer> held_;
    int pressed_ = 0;
    int longPresses_ = 0;
};

struct RequestCase {
    std::string name;
    std::string method;
    std::string host;       // "own": the server's own "127.0.0.1:PORT"
    std::string origin;     // empty: none; "own": the page's own origin
    std::string fetchSite;  // empty: none
    int status;
    std::string token = "own";  // "own": the server's; "none": no token at all
};

class ScreenServerRequests : public ScreenServerTest,
                             public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ScreenServerRequests, OnlyThePageItselfIsServed) {
    const RequestCase& c = GetParam();
    httplib::Headers headers;
    std::string port = std::to_string(server_.port());
    std::string host = c.host == "own" ? own() : c.host;
    headers.emplace("Host", host == "localhost" ? "localhost:" + port : host);
    if (!c.origin.empty())
        headers.emplace("Origin", c.origin == "own" ? "http://" + own() : c.origin);
    if (!c.fetchSite.empty()) headers.emplace("Sec-Fetch-Site", c.fetchSite);
    std::string path = c.method == "POST" ? "/input" : "/state";
    if (c.token != "own") path += c.token == "none" ? "?v=1" : "?token=" + c.token;
    auto r = request(c.method, path, headers, R"({"type":"background"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    // Only an accepted input moves the application.
    EXPECT_EQ(Application::shared().applicationState() == Application::State::Background,
              c.method == "POST" && c.status == 200);
}

INSTANTIATE_TEST_SUITE_P(
    , ScreenServerRequests,
    ::testing::Values(
        RequestCase{"PageReadsState", "GET", "own", "", "same-origin", 200},
        RequestCase{"AddressBarOpensPage", "GET", "own", "", "none", 200},
        RequestCase{"LocalhostName", "GET", "localhost", "", "", 200},
        RequestCase{"PageSendsInput", "POST", "own", "own", "same-origin", 200},
        RequestCase{"ForeignHostName", "GET", "evil.example", "", "", 403},
        RequestCase{"OtherPortAsHost", "GET", "127.0.0.1:1", "", "", 403},
        RequestCase{"ForeignOriginReads", "GET", "own", "http://evil.example", "cross-site", 403},
        RequestCase{"ForeignOriginInput", "POST", "own", "http://evil.example", "cross-site", 403},
        RequestCase{"OtherLocalPortInput", "POST", "own", "http://127.0.0.1:1", "same-site", 403},
        RequestCase{"OpaqueOriginInput", "POST", "own", "null", "cross-site", 403},
        RequestCase{"InputWithoutOrigin", "POST", "own", "", "", 403},
        RequestCase{"EmbeddedPictureElsewhere", "GET", "own", "", "cross-site", 403},
        RequestCase{"PageWithoutToken", "GET", "own", "", "same-origin", 403, "none"},
        RequestCase{"InputWithoutToken", "POST", "own", "own", "same-origin", 403, "none"},
        RequestCase{"InputWithWrongToken", "POST", "own", "own", "same-origin", 403,
                    "0123456789abcdef0123456789abcdef"},
        RequestCase{"InputWithEmptyToken", "POST", "own", "own", "same-origin", 403, ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScreenServerTest, DrawsOnlyWhenTheScreenChangedAndTellsTheStream) {
    auto heard = listen("\"version\":2");
    auto picture = [&] { return request("GET", "/frame.png", {{"Host", own()}}); };
    auto first = picture();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    auto image =
        Image::decode(reinterpret_cast<const uint8_t*>(first->body.data()), first->body.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{750, 1334}));
    EXPECT_EQ(server_.renderCount(), 1u);

    // Work that changes nothing: no new version, the same picture undrawn.
    for (int i = 0; i < 5; ++i) DispatchQueue::main().async([] {});
    drainMainQueue();
    server_.checkForChange();
    EXPECT_EQ(server_.version(), 1u);
    ASSERT_TRUE(picture());
    EXPECT_EQ(server_.renderCount(), 1u);

    // A change made by main-queue work is seen after that turn of the loop.
    DispatchQueue::main().async([this] { root_->view()->setBackgroundColor(Color::red()); });
    ASSERT_TRUE(test::pumpUntil([&] { return server_.version() == 2; }));
    auto second = picture();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->body == first->body) << "the picture did not change";
    EXPECT_EQ(server_.renderCount(), 2u);
    ASSERT_TRUE(test::pumpUntil([&] { return ready(heard); }));
    std::string stream = heard.get();
    EXPECT_THAT(stream, HasSubstr("event: screen\ndata: {\"version\":1}\n\n"));
    EXPECT_THAT(stream, HasSubstr("event: screen\ndata: {\"version\":2}\n\n"));
}

TEST_F(ScreenServerTest, TheViewTreeIsWrittenOnlyForThePageThatAsks) {
    auto state = request("GET", "/state", {{"Host", own()}});
    ASSERT_TRUE(state);
    ASSERT_EQ(state->status, 200);
    EXPECT_FALSE(json::parse(state->body).contains("tree")) << state->body;
    auto tree = request("GET", "/tree", {{"Host", own()}});
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->status, 200);
    EXPECT_EQ(tree->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_THAT(tree->body,
                HasSubstr("\n    TableView (0,110 375x440) \"1 sections, 30 rows, offset 0\"\n"));
    EXPECT_THAT(tree->body, HasSubstr("\n    Button (0,20 375x44) \"按钮\"\n"));
    auto refused =
        request("GET", "/tree?token=0123456789abcdef0123456789abcdef", {{"Host", own()}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
}

TEST_F(ScreenServerTest, TheNewestPageGetsItsStreamWhenManyAreOpen) {
    int port = server_.port();
    std::string host = own();
    std::string events = withToken("/events");
    std::atomic<int> listening{0};
    std::vector<std::future<void>> pages;
    // Pages that never let go of their streams.
    for (int i = 0; i < 4; ++i) {
        pages.push_back(std::async(std::launch::async, [&, port, host, events] {
            httplib::Client c("127.0.0.1", port);
            waitsLikeTheTest(c);
            bool counted = false;
            c.Get(events, httplib::Headers{{"Host", host}}, [&](const char*, size_t) {
                if (!counted) counted = true, ++listening;
                return true;
            });
        }));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return listening == 4; }));
    // A fifth page hears of the screen; the oldest stream ends for it.
    auto fifth = listen("event: screen");
    ASSERT_TRUE(test::pumpUntil([&] { return ready(fifth); }, std::chrono::seconds(20),
                                "the fifth page's event"));
    EXPECT_THAT(fifth.get(), HasSubstr("event: screen\ndata: {\"version\":1}"));
    ASSERT_TRUE(test::pumpUntil(
        [&] { return std::any_of(pages.begin(), pages.end(), [](auto& p) { return ready(p); }); },
        std::chrono::seconds(20), "the oldest stream's end"));
    auto state = request("GET", "/state", {{"Host", own()}});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    // Stopping ends the open streams.
    server_.stop();
    for (auto& p : pages) p.get();
}

TEST_F(ScreenServerTest, ClicksAreTapsHitTestedThroughTheTree) {
    EXPECT_EQ(input({{"type", "tap"}, {"x", 100}, {"y", 40}}), json({{"ok", true}}));
    EXPECT_EQ(pressed_, 1);
    // Row 2 of the table lies at 110 + 2 * 44 and a bit.
    EXPECT_EQ(input({{"type", "tap"}, {"x", 100}, {"y", 110 + 88 + 10}}), json({{"ok", true}}));
    EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 2}));
    // Below everything that takes touches: nothing answers, nothing breaks.
    auto none = input({{"type", "tap"}, {"x", 100}, {"y", 600}});
    EXPECT_EQ(none["ok"], false);
    EXPECT_EQ(pressed_, 1);
    // A held press reaches the long-press recogniser, not the button.
    EXPECT_EQ(input({{"type", "longpress"}, {"x", 50}, {"y", 40}})["ok"], true);
    EXPECT_EQ(longPresses_, 1);
    EXPECT_EQ(pressed_, 1);
}

// The person goes back to a screen that loads again: the load holds touches
// off while it runs, but its report, "加载完成..." for a second and a half,
// does not: the page's tap right after the screen came back is taken.
TEST_F(ScreenServerTest, ATapRightAfterGoingBackIsTakenUnderTheLoadsReport) {
    auto back = std::make_shared<Button>(Rect(0, 560, 375, 44));
    int pressed = 0;
    back->addTarget(kTouchUpInside, [&pressed](Control&) { ++pressed; });
    root_->view()->addSubview(back);
    auto nav = std::make_shared<NavigationController>(root_);
    window_->setRootViewController(nav);
    nav->pushViewController(std::make_shared<ViewController>(), false);
    nav->popViewController(true);
    ProgressHUD::show("正在加载...");
    window_->layoutIfNeeded();
    Point at = back->convertPoint({100, 20}, nullptr);
    auto touch = [&](double ms) {
        input({{"type", "touch"}, {"phase", "down"}, {"x", at.x}, {"y", at.y}, {"time", ms}});
        return input(
            {{"type", "touch"}, {"phase", "up"}, {"x", at.x}, {"y", at.y}, {"time", ms + 60}});
    };
    EXPECT_EQ(touch(100)["ok"], false);
    EXPECT_EQ(pressed, 0);
    ProgressHUD::showSuccess("加载完成...");
    // The slide back is over; the report shows for a second more.
    test::advanceAndDrain(clock_, std::chrono::milliseconds(400));
    EXPECT_EQ(ProgressHUD::state(), ProgressHUDState::Success);
    EXPECT_EQ(touch(500)["ok"], true);
    EXPECT_EQ(pressed, 1);
    test::advanceAndDrain(clock_, std::chrono::milliseconds(600));
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(touch(1100)["ok"], true);
    EXPECT_EQ(pressed, 2);
    ProgressHUD::dismiss();
}

// One moment of a finger: a phase at a point, then time passing on the
// program's clock; `at`, when given, is when the finger did it on the
// page's clock (ms).
struct Step {
    const char* phase;
    double x = 0, y = 0;
    int thenMs = 0;
    std::optional<double> at = {};
};

json touchOf(const Step& step) {
    json in = {{"type", "touch"}, {"phase", step.phase}, {"x", step.x}, {"y", step.y}};
    if (step.at) in["time"] = *step.at;
    return in;
}
struct TouchCase {
    std::string name;
    std::vector<Step> steps;
    std::string held = {};  // what the held button heard, in order
    int pressed = 0;        // taps on the top button
    int longPresses = 0;
    double scrolled = 0;
    bool menuShows = false;  // the edit menu shows over the table at first
};

// The top button (y 20..64) takes taps and long presses; a button at the
// bottom (y 560..604) acts while it is held, as the hold-to-talk button does.
class LiveTouches : public ScreenServerTest, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(LiveTouches, FollowTheFingerAsItGoes) {
    auto held = std::make_shared<Button>(Rect(0, 560, 375, 44));
    std::string heard;
    for (auto [event, name] : {std::pair{kTouchDown, "down"},
                               {kTouchDragExit, "exit"},
                               {kTouchDragEnter, "enter"},
                               {kTouchUpInside, "up-inside"},
                               {kTouchUpOutside, "up-outside"},
                               {kTouchCancel, "cancel"}}) {
        held->addTarget(event, [&heard, name = std::string(name)](Control&) {
            heard += (heard.empty() ? "" : ",") + name;
        });
    }
    root_->view()->addSubview(held);
    auto& menu = MenuController::sharedMenuController();
    if (GetParam().menuShows) {
        menu.setMenuItems({{"复制", [] {}}});
        menu.setTargetRect(Rect(0, 300, 375, 44), window_.get());
        menu.setMenuVisible(true);
        ASSERT_TRUE(menu.isMenuVisible());
    }
    for (const Step& step : GetParam().steps) {
        auto answer = input(touchOf(step));
        EXPECT_FALSE(answer.contains("error") && !answer.contains("refused")) << answer;
        if (step.thenMs) test::advanceAndDrain(clock_, std::chrono::milliseconds(step.thenMs));
    }
    drainMainQueue();
    EXPECT_EQ(heard, GetParam().held);
    EXPECT_EQ(pressed_, GetParam().pressed);
    EXPECT_EQ(longPresses_, GetParam().longPresses);
    EXPECT_EQ(table_->contentOffset().y, GetParam().scrolled);
    EXPECT_FALSE(menu.isMenuVisible());
}

INSTANTIATE_TEST_SUITE_P(
    , LiveTouches,
    ::testing::Values(
        TouchCase{"HeldButtonHearsTheDownAtOnce", {{"down", 100, 580, 2000}}, "down"},
        TouchCase{"HeldAndReleasedInside",
                  {{"down", 100, 580, 2000}, {"up", 100, 580}},
                  "down,up-inside"},
        TouchCase{"MovedOutAndBackIn",
                  {{"down", 100, 580},
                   {"move", 100, 520},
                   {"move", 100, 450},
                   {"move", 100, 590},
                   {"up", 100, 590}},
                  "down,exit,enter,up-inside"},
        TouchCase{"ReleasedOutside",
                  {{"down", 100, 580}, {"move", 100, 400}, {"up", 100, 400}},
                  "down,exit,up-outside"},
        TouchCase{"TakenAway", {{"down", 100, 580}, {"cancel"}}, "down,cancel"},
        TouchCase{"ANewDownEndsALostOne",
                  {{"down", 100, 580}, {"down", 100, 40}, {"up", 100, 40}},
                  "down,cancel",
                  1},
        TouchCase{"QuickPressIsATap", {{"down", 100, 40, 100}, {"up", 100, 40}}, "", 1},
        TouchCase{"HeldInPlaceIsALongPressBeforeTheRelease", {{"down", 100, 40, 600}}, "", 0, 1},
        TouchCase{"LongPressIsNotATapToo", {{"down", 100, 40, 600}, {"up", 102, 41}}, "", 0, 1},
        TouchCase{"MovedAwayIsNoLongPress",
                  {{"down", 100, 40}, {"move", 130, 40, 600}, {"up", 130, 40}}},
        TouchCase{"ReleasedWithoutADown", {{"up", 100, 40}}},
        TouchCase{"BesideTheMenuAHeldButtonOnlyClosesIt",
                  {{"down", 100, 580, 2000}, {"up", 100, 580}},
                  "",
                  0,
                  0,
                  0,
                  true},
        TouchCase{"BesideTheMenuATapOnlyClosesIt",
                  {{"down", 100, 40}, {"up", 100, 40}},
                  "",
                  0,
                  0,
                  0,
                  true},
        TouchCase{"DragScrollsTheTable",
                  {{"down", 100, 400}, {"move", 100, 350}, {"up", 100, 312}},
                  "",
                  0,
                  0,
                  88},
        TouchCase{"DragEndsWhereTheFingerLeft",
                  {{"down", 100, 500}, {"move", 100, 495}, {"move", 100, 300}, {"up", 90, 250}},
                  "",
                  0,
                  0,
                  250},
        TouchCase{"PulledPastTheTopAndTakenAwaySpringsBack",
                  {{"down", 100, 300}, {"move", 100, 450}, {"cancel"}}},
        TouchCase{"BesideTheMenuADragClosesItAndScrolls",
                  {{"down", 100, 400}, {"move", 100, 350}, {"up", 100, 312}},
                  "",
                  0,
                  0,
                  88,
                  true},
        TouchCase{"ADragFromAHeldButtonIsTheButtons",
                  {{"down", 100, 580}, {"move", 100, 300}, {"up", 100, 250}},
                  "down,exit,up-outside"},
        // Timed by the page: how long the finger rested is what the page
        // says, however late the program hears of it.
        TouchCase{"AQuickPressReleasedLateIsATap",
                  {{"down", 100, 40, 2000, 0}, {"up", 100, 40, 0, 120}},
                  "",
                  1},
        TouchCase{"AHoldAtThePressTimeIsALongPress",
                  {{"down", 100, 40, 0, 0}, {"hold", 0, 0, 0, 500}},
                  "",
                  0,
                  1},
        TouchCase{"AHoldBeforeThePressTimeIsNothingYet",
                  {{"down", 100, 40, 2000, 0}, {"hold", 0, 0, 2000, 300}, {"up", 101, 40, 0, 350}},
                  "",
                  1},
        TouchCase{"AReleaseAfterThePressTimeIsALongPressNotATap",
                  {{"down", 100, 40, 0, 0}, {"up", 101, 41, 0, 700}},
                  "",
                  0,
                  1},
        TouchCase{"AFingerStillInPlaceAfterThePressTimeIsALongPress",
                  {{"down", 100, 40, 0, 0}, {"move", 103, 42, 0, 600}, {"up", 103, 42, 0, 650}},
                  "",
                  0,
                  1},
        TouchCase{"MovedAwayBeforeTheHoldIsNoLongPress",
                  {{"down", 100, 40, 0, 0},
                   {"move", 130, 40, 0, 100},
                   {"hold", 0, 0, 0, 600},
                   {"up", 130, 40, 0, 700}}},
        TouchCase{"AHeldButtonTimedByThePageHearsItsRelease",
                  {{"down", 100, 580, 0, 0}, {"up", 100, 580, 0, 2000}},
                  "down,up-inside"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScreenServerTest, EachMoveOfADragIsANewPictureOfTheTableWhereTheFingerIs) {
    auto touch = [this](const char* phase, double x, double y) {
        auto a = input({{"type", "touch"}, {"phase", phase}, {"x", x}, {"y", y}});
        EXPECT_EQ(a["ok"], true) << phase << " " << y << ": " << a;
    };
    touch("down", 100, 500);
    // A finger that has not left its place moves nothing yet.
    touch("move", 100, 496);
    EXPECT_EQ(table_->contentOffset().y, 0);
    uint64_t before = server_.version();
    for (int y = 490; y >= 200; y -= 10) {
        touch("move", 100, y);
        EXPECT_EQ(table_->contentOffset().y, 500 - y);
        EXPECT_TRUE(table_->isDragging());
    }
    EXPECT_EQ(server_.version(), before + 30);
    // The rows that came in show before the release: row 6 at the top.
    table_->layoutIfNeeded();
    EXPECT_EQ(table_->indexPathsForVisibleRows().front(), (IndexPath{0, 6}));
    ASSERT_TRUE(table_->cellForRow({0, 6}));
    EXPECT_EQ(table_->cellForRow({0, 6})->textLabel().text(), "6");
    touch("up", 100, 200);
    EXPECT_FALSE(table_->isDragging());
    EXPECT_EQ(table_->contentOffset().y, 300);
    // A drag is no tap: nothing was selected.
    EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(pressed_, 0);
}

TEST_F(ScreenServerTest, ARowSwipedAsideShowsItsDeleteButtonAndTheTableStays) {
    auto touch = [this](const char* phase, double x, double y) {
        return input({{"type", "touch"}, {"phase", phase}, {"x", x}, {"y", y}});
    };
    // Row 2 lies at 110 + 88.
    touch("down", 300, 210);
    touch("move", 250, 212);
    EXPECT_EQ(table_->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(touch("up", 150, 214)["ok"], true);
    EXPECT_EQ(table_->contentOffset(), (Point{0, 0}));
    auto cell = table_->cellForRow({0, 2});
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->deleteConfirmation().has_value());
}

// A finger on row 2 (110 + 88 .. 110 + 132): the row it shows pressed after
// each step (-1: none), and the row selected at the end.
struct PressCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<int> pressed;
    std::optional<IndexPath> selected = {};
};

class RowPresses : public ScreenServerTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(RowPresses, ARowShowsPressedUntilTheTouchEndsOrDrags) {
    const PressCase& c = GetParam();
    ASSERT_EQ(c.steps.size(), c.pressed.size());
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        auto answer = input(touchOf(step));
        EXPECT_FALSE(answer.contains("error") && !answer.contains("refused")) << answer;
        if (step.thenMs) test::advanceAndDrain(clock_, std::chrono::milliseconds(step.thenMs));
        // What the page's view tree shows: one row marked, or none.
        std::string tree = server_.tree();
        size_t marked = tree.find("[highlighted]");
        std::optional<IndexPath> want;
        if (c.pressed[i] >= 0) want = IndexPath{0, c.pressed[i]};
        EXPECT_EQ(table_->indexPathForHighlightedRow(), want) << "after step " << i;
        EXPECT_EQ(marked != std::string::npos, want.has_value()) << "after step " << i << tree;
        if (want) {
            std::string row = "TableViewCell (0," + std::to_string(44 * c.pressed[i]) + " 375x44)";
            EXPECT_THAT(tree, HasSubstr(row + " \"[highlighted]\""));
            EXPECT_EQ(tree.find("[highlighted]", marked + 1), std::string::npos) << tree;
        }
    }
    EXPECT_EQ(table_->indexPathForSelectedRow(), c.selected);
}

INSTANTIATE_TEST_SUITE_P(
    , RowPresses,
    ::testing::Values(
        PressCase{"ARestingFingerPressesTheRowAndTheReleaseSelectsIt",
                  {{"down", 100, 220, 40}, {"move", 102, 221, 200}, {"up", 102, 221}},
                  {-1, 2, -1},
                  IndexPath{0, 2}},
        PressCase{"AQuickTapSelectsWithoutShowingPressed",
                  {{"down", 100, 220, 50}, {"up", 100, 220}},
                  {-1, -1},
                  IndexPath{0, 2}},
        PressCase{"APullTakesThePressBack",
                  {{"down", 100, 220, 200},
                   {"move", 100, 240, 100},
                   {"move", 100, 330, 2000},
                   {"up", 100, 330, 2000}},
                  {2, -1, -1, -1}},
        PressCase{"AScrollTakesThePressBack",
                  {{"down", 100, 400, 200}, {"move", 100, 300, 100}, {"up", 100, 200, 200}},
                  {6, -1, -1}},
        PressCase{"ADragBeforeTheRestNeverPresses",
                  {{"down", 100, 220}, {"move", 100, 260, 500}, {"up", 100, 300, 500}},
                  {-1, -1, -1}},
        PressCase{"ARowSwipedAsideIsNoLongerPressed",
                  {{"down", 300, 220, 200}, {"move", 250, 222, 100}, {"up", 150, 224}},
                  {2, -1, -1}},
        PressCase{
            "ATouchTakenAwayTakesItsPressBack", {{"down", 100, 220, 200}, {"cancel"}}, {2, -1}},
        // Timed by the page: the row shows pressed at the page's moment.
        PressCase{"ARowRestingByThePagesClockShowsPressed",
                  {{"down", 100, 220, 1000, 0}, {"hold", 0, 0, 0, 150}, {"up", 100, 220, 0, 900}},
                  {-1, 2, -1},
                  IndexPath{0, 2}},
        PressCase{"AQuickTapHeardLateNeverShowsPressed",
                  {{"down", 100, 220, 1000, 0}, {"up", 100, 220, 0, 60}},
                  {-1, -1},
                  IndexPath{0, 2}}),
    [](const auto& info) { return info.param.name; });

// A down the page gives its moment is answered with the moments after it
// at which a finger resting there does something, for the page to tell.
TEST_F(ScreenServerTest, ATimedDownTellsWhenHoldingMatters) {
    auto down = [this](double x, double y) {
        json a = input({{"type", "touch"}, {"phase", "down"}, {"x", x}, {"y", y}, {"time", 10}});
        input({{"type", "touch"}, {"phase", "cancel"}});
        return a;
    };
    // The top button's long-press recogniser; a row; none for the held
    // button, nor for a down given no moment.
    EXPECT_EQ(down(100, 40), json({{"ok", true}, {"holds", {500.0}}}));
    EXPECT_EQ(down(100, 220), json({{"ok", true}, {"holds", {150.0}}}));
    auto held = std::make_shared<Button>(Rect(0, 560, 375, 44));
    held->addTarget(kTouchDown, [](Control&) {});
    root_->view()->addSubview(held);
    EXPECT_EQ(down(100, 580), json({{"ok", true}}));
    EXPECT_EQ(input({{"type", "touch"}, {"phase", "down"}, {"x", 100}, {"y", 40}}),
              json({{"ok", true}}));
    // A hold says when; with no touch under way it reaches nothing.
    EXPECT_EQ(input({{"type", "touch"}, {"phase", "hold"}})["ok"], false);
    input({{"type", "touch"}, {"phase", "cancel"}});
    EXPECT_EQ(input({{"type", "touch"}, {"phase", "hold"}, {"time", 900}}), json({{"ok", false}}));
    EXPECT_EQ(longPresses_, 0);
}

TEST_F(ScreenServerTest, AMalformedTouchIsAnError) {
    for (const json& in :
         {json{{"type", "touch"}}, json{{"type", "touch"}, {"phase", "hover"}, {"x", 1}, {"y", 1}},
          json{{"type", "touch"}, {"phase", "down"}, {"x", "a"}, {"y", 1}},
          json{{"type", "touch"}, {"phase", "down"}, {"x", 1}, {"y", 1}, {"time", "now"}}}) {
        auto a = input(in);
        EXPECT_EQ(a["ok"], false) << in;
        EXPECT_FALSE(a.contains("refused")) << in;
        EXPECT_TRUE(a.contains("error")) << in;
    }
}

TEST_F(ScreenServerTest, APinchOfThePageZoomsTheViewUnderIt) {
    // A zooming view over the table's place, a picture-sized square in it.
    auto zoom = std::make_shared<ZoomScrollView>(Rect(0, 110, 375, 440));
    auto square = std::make_shared<View>(Rect(0, 0, 375, 440));
    zoom->addSubview(square);
    zoom->setZoomingView(square);
    zoom->setMaximumZoomScale(10);
    root_->view()->addSubview(zoom);

    EXPECT_EQ(input({{"type", "pinch"}, {"phase", "begin"}, {"x", 100}, {"y", 210}})["ok"], true);
    EXPECT_EQ(input({{"type", "pinch"}, {"phase", "change"}, {"scale", 1.5}})["ok"], true);
    EXPECT_EQ(
        input({{"type", "pinch"}, {"phase", "change"}, {"scale", 3}, {"x", 100}, {"y", 210}})["ok"],
        true);
    EXPECT_TRUE(zoom->isZooming());
    EXPECT_EQ(input({{"type", "pinch"}, {"phase", "end"}})["ok"], true);
    EXPECT_DOUBLE_EQ(zoom->zoomScale(), 3);
    EXPECT_FALSE(zoom->isZooming());
    // The content point (100, 100) stayed under the fingers.
    EXPECT_NEAR(zoom->contentOffset().x, 200, 1e-9);
    EXPECT_NEAR(zoom->contentOffset().y, 200, 1e-9);
    // Ended: a change goes nowhere; a finger put down ends a pinch under way.
    EXPECT_EQ(input({{"type", "pinch"}, {"phase", "change"}, {"scale", 2}})["ok"], false);
    EXPECT_EQ(input({{"type", "pinch"}, {"phase", "begin"}, {"x", 100}, {"y", 210}})["ok"], true);
    EXPECT_EQ(input({{"type", "touch"}, {"phase", "down"}, {"x", 100}, {"y", 40}})["ok"], true);
    EXPECT_EQ(input({{"type", "touch"}, {"phase", "up"}, {"x", 100}, {"y", 40}})["ok"], true);
    EXPECT_FALSE(zoom->isZooming());
    EXPECT_EQ(pressed_, 1);

    // Where nothing zooms, a pinch does nothing.
    EXPECT_EQ(input({{"type", "pinch"}, {"phase", "begin"}, {"x", 100}, {"y", 40}})["ok"], false);
    struct Bad {
        json in;
        std::string says;
    };
    for (const Bad& c :
         {Bad{{{"type", "pinch"}, {"phase", "change"}, {"scale", 0}}, "a number above 0"},
          Bad{{{"type", "pinch"}, {"phase", "change"}, {"scale", -2}}, "a number above 0"},
          Bad{{{"type", "pinch"}, {"phase", "change"}}, "no \"scale\""},
          Bad{{{"type", "pinch"}, {"phase", "twist"}}, "unknown pinch phase \"twist\""},
          Bad{{{"type", "pinch"}}, "no \"phase\""}}) {
        auto a = input(c.in);
        EXPECT_EQ(a["ok"], false) << c.in;
        EXPECT_THAT(a["error"].get<std::string>(), HasSubstr(c.says)) << c.in;
    }
}

TEST_F(ScreenServerTest, KeysTypeIntoTheFocusedField) {
    // No focus yet: the keys go nowhere.
    EXPECT_EQ(input({{"type", "text"}, {"text", "x"}})["ok"], false);
    input({{"type", "tap"}, {"x", 100}, {"y", 85}});
    ASSERT_TRUE(field_->isFirstResponder());
    for (const char* t : {"1", "3", "8", "宠"}) {
        // Each key's change is known by the time the key is answered.
        uint64_t before = server_.version();
        input({{"type", "text"}, {"text", t}});
        EXPECT_EQ(server_.version(), before + 1);
    }
    EXPECT_EQ(field_->text(), "138宠");
    EXPECT_EQ(input({{"type", "key"}, {"key", "delete"}})["ok"], true);
    EXPECT_EQ(field_->text(), "138");
    int returned = 0;
    field_->addTarget(kEditingDidEndOnExit, [&](Control&) { ++returned; });
    EXPECT_EQ(input({{"type", "key"}, {"key", "return"}})["ok"], true);
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(input({{"type", "key"}, {"key", "F5"}})["ok"], false);
    // What an input method composed comes whole, as typed text.
    EXPECT_EQ(input({{"type", "text"}, {"text", "你好"}})["ok"], true);
    EXPECT_EQ(field_->text(), "138你好");
    // Clicks on the drawn keyboard's keys type too: "q" at the left of its
    // top row, 451 points down; the space bar in the middle of the bottom one.
    EXPECT_EQ(input({{"type", "tap"}, {"x", 18}, {"y", 478}})["ok"], true);
    EXPECT_EQ(input({{"type", "tap"}, {"x", 187}, {"y", 640}})["ok"], true);
    EXPECT_EQ(field_->text(), "138你好q ");
    // A text too long to type at once is refused whole, saying so.
    auto longText = input({{"type", "text"}, {"text", std::string(9000, 'a')}});
    EXPECT_EQ(longText["ok"], false);
    EXPECT_THAT(longText["error"].get<std::string>(), HasSubstr("9000 bytes"));
    EXPECT_EQ(field_->text(), "138你好q ");
    // No picker on screen: the arrow keys turn nothing.
    EXPECT_EQ(input({{"type", "key"}, {"key", "up"}})["ok"], false);
}

// A return key that waits for text is grey in the page's picture, and a
// click on it does nothing until the field holds text.
TEST_F(ScreenServerTest, AReturnKeyWaitingForTextLooksAndActsDisabled) {
    field_->setReturnKeyType(ReturnKeyType::Send);
    field_->setReturnKeyNeedsText(true);
    int returned = 0;
    field_->addTarget(kEditingDidEndOnExit, [&](Control&) { ++returned; });
    input({{"type", "tap"}, {"x", 100}, {"y", 85}});
    ASSERT_TRUE(field_->isFirstResponder());
    // The return key's face beside its title: the bottom row's right key,
    // 285 to 372 points across and 619 to 661 down, two pixels a point.
    auto face = [&]() -> std::optional<Color> {
        auto r = request("GET", "/frame.png", {{"Host", own()}});
        if (!r || r->status != 200) return std::nullopt;
        auto image =
            Image::decode(reinterpret_cast<const uint8_t*>(r->body.data()), r->body.size());
        if (!image) return std::nullopt;
        return image->pixelAt(2 * (285 + 8), 2 * 640);
    };
    EXPECT_EQ(face(), Color::rgb255(172, 179, 188));
    input({{"type", "tap"}, {"x", 328}, {"y", 640}});
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(field_->text(), "");

    input({{"type", "text"}, {"text", "好"}});
    EXPECT_EQ(face(), Color::rgb255(0, 122, 255));
    input({{"type", "tap"}, {"x", 328}, {"y", 640}});
    EXPECT_EQ(returned, 1);
}

TEST_F(ScreenServerTest, DragsScrollPullAndSwipeRowsAway) {
    // A finger moving up by 88 points shows two rows further.
    input({{"type", "drag"}, {"x0", 100}, {"y0", 400}, {"x1", 100}, {"y1", 312}});
    EXPECT_EQ(table_->contentOffset().y, 88);
    // Pulled down past the top: springs back to the top.
    input({{"type", "drag"}, {"x0", 100}, {"y0", 200}, {"x1", 100}, {"y1", 400}});
    EXPECT_EQ(table_->contentOffset().y, 0);
    // Leftwards over row 1: its delete button shows; a tap on it deletes.
    input({{"type", "drag"}, {"x0", 300}, {"y0", 110 + 44 + 20}, {"x1", 150}, {"y1", 176}});
    auto cell = table_->cellForRow({0, 1});
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->deleteConfirmation(), std::optional<std::string>("Delete"));
    EXPECT_EQ(input({{"type", "tap"}, {"x", 360}, {"y", 110 + 44 + 20}})["ok"], true);
    EXPECT_EQ(rows_->rows.size(), 29u);
    EXPECT_EQ(rows_->rows[1], "2");
    EXPECT_FALSE(table_->indexPathForSelectedRow());
}

// A view whose own drawing changed (a page's picture came in) while none of
// its properties did is drawn again.
TEST_F(ScreenServerTest, AViewWhoseOwnDrawingChangedIsDrawnAgain) {
    server_.checkForChange();
    const uint64_t before = server_.version();
    DispatchQueue::main().async([this] { root_->view()->setNeedsDisplay(); });
    ASSERT_TRUE(test::pumpUntil([&] { return server_.version() == before + 1; }));
}

TEST_F(ScreenServerTest, WhatAPhoneHasBesideTheScreen) {
    // The page hears of Home and of the return at once, the window unchanged.
    uint64_t before = server_.version();
    EXPECT_EQ(input({{"type", "background"}})["ok"], true);
    EXPECT_EQ(server_.version(), before + 1);
    EXPECT_EQ(server_.state()["application"], "background");
    EXPECT_EQ(input({{"type", "foreground"}})["ok"], true);
    EXPECT_EQ(server_.version(), before + 2);
    EXPECT_EQ(server_.state()["application"], "active");

    HomeScreenShortcuts::setShortcutItems({{"two", "添加日程", std::nullopt, 3, nullptr}});
    std::vector<std::string> chosen;
    server_.setShortcutHandler([&](const ShortcutItem& item) { chosen.push_back(item.type); });
    EXPECT_EQ(server_.state()["shortcuts"], json::parse(R"([{"type":"two","title":"添加日程"}])"));
    EXPECT_EQ(input({{"type", "shortcut"}, {"shortcut", "two"}})["ok"], true);
    EXPECT_EQ(input({{"type", "shortcut"}, {"shortcut", "nine"}})["ok"], false);
    EXPECT_EQ(chosen, std::vector<std::string>{"two"});

    // The call the person has the phone place from its prompt, tapped on the page.
    PhoneCalls::reset();
    openURLsAsThePhoneDoes();
    EXPECT_EQ(server_.state()["call"], nullptr);
    Application::shared().openURL("tel://(010) 6552 1234");
    server_.checkForChange();
    Button* call = findButton(*window_, "呼叫");
    ASSERT_TRUE(call);
    Point at = call->convertPoint(call->bounds().center(), window_.get());
    before = server_.version();
    EXPECT_EQ(input({{"type", "tap"}, {"x", at.x}, {"y", at.y}})["ok"], true);
    EXPECT_GT(server_.version(), before);
    EXPECT_EQ(server_.state()["call"], "(010) 6552 1234");
}

class PickedPicture : public ImagePickerControllerDelegate {
  public:
    void imagePickerControllerDidFinishPicking(ImagePickerController& picker,
                                               const ImagePickerResult& r) override {
        picked = r.originalImage;
        ImagePickerControllerDelegate::imagePickerControllerDidFinishPicking(picker, r);
    }
    ImagePtr picked;
};

TEST_F(ScreenServerTest, APictureGoesToThePickerThatAsks) {
    auto png = Image::filled({4, 3}, Color::red())->encodePNG();
    ASSERT_TRUE(png);
    json picture = {{"type", "picture"}, {"data", base64Encode(*png)}};
    // Nothing asks: refused.
    EXPECT_EQ(input(picture)["ok"], false);
    EXPECT_EQ(server_.state()["asks"], nullptr);

    auto picker = std::make_shared<ImagePickerController>();
    auto delegate = std::make_shared<PickedPicture>();
    picker->setDelegate(delegate);
    root_->presentViewController(picker, false);
    EXPECT_EQ(server_.state()["asks"], "picture");
    auto bad = input({{"type", "picture"}, {"data", base64Encode(std::string("not a picture"))}});
    EXPECT_THAT(bad["error"].get<std::string>(), HasSubstr("no JPEG or PNG"));
    EXPECT_EQ(input(picture)["ok"], true);
    ASSERT_TRUE(delegate->picked);
    EXPECT_EQ(delegate->picked->size(), (Size{4, 3}));
}

// A JPEG whose frame header says `width` x `height`: a small real one with
// its size written over, as a camera's file of that size begins.
std::vector<uint8_t> jpegClaiming(uint16_t width, uint16_t height) {
    auto jpeg = *Image::filled({16, 16}, Color::blue())->encodeJPEG(0.9);
    for (size_t at = 2; at + 9 <= jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
        if (jpeg[at + 1] != 0xC0 && jpeg[at + 1] != 0xC2) continue;
        jpeg[at + 5] = height >> 8, jpeg[at + 6] = height & 0xFF;
        jpeg[at + 7] = width >> 8, jpeg[at + 8] = width & 0xFF;
        return jpeg;
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

struct RefusedPictureCase {
    std::string name;
    std::vector<uint8_t> file;
    std::string error;
};

class ScreenServerRefusedPictures : public ScreenServerTest,
                                    public ::testing::WithParamInterface<RefusedPictureCase> {};

// Refused through the page's upload, the picture says why, and the phone
// still shows the picker waiting for one.
TEST_P(ScreenServerRefusedPictures, SayWhyAndLeaveThePickerWaiting) {
    auto picker = std::make_shared<ImagePickerController>();
    auto delegate = std::make_shared<PickedPicture>();
    picker->setDelegate(delegate);
    root_->presentViewController(picker, false);
    const auto& file = GetParam().file;
    auto r = request("POST", "/picture", page(), std::string(file.begin(), file.end()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    auto answer = json::parse(r->body);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["refused"], true);
    EXPECT_EQ(answer["error"], GetParam().error);
    EXPECT_FALSE(delegate->picked);
    EXPECT_EQ(root_->presentedViewController(), picker.get());
    EXPECT_EQ(server_.state()["asks"], "picture");
}

std::vector<uint8_t> cutShortPng() {
    auto png = *Image::filled({64, 64}, Color::green())->encodePNG();
    png.resize(png.size() - 30);
    return png;
}

std::vector<uint8_t> cutShortJpeg() {
    auto jpeg = *Image::filled({64, 64}, Color::green())->encodeJPEG(0.9);
    jpeg.resize(jpeg.size() / 2);
    return jpeg;
}

INSTANTIATE_TEST_SUITE_P(
    , ScreenServerRefusedPictures,
    ::testing::Values(
        RefusedPictureCase{"SeventyMegapixelJpeg", jpegClaiming(10000, 7000),
                           "the JPEG is too large: 10000 x 7000 is 70,000,000 pixels, where a "
                           "picture may have at most 67,108,864 pixels (64 MP) and 32,767 a side"},
        RefusedPictureCase{"JpegWiderThanASide", jpegClaiming(40000, 100),
                           "the JPEG is too large: 40000 x 100 is 4,000,000 pixels, where a "
                           "picture may have at most 67,108,864 pixels (64 MP) and 32,767 a side"},
        RefusedPictureCase{"NotAPicture",
                           {'G', 'I', 'F', '8', '9', 'a', 0, 0},
                           "the file holds no JPEG or PNG picture"},
        RefusedPictureCase{"CutShortPng", cutShortPng(),
                           "the PNG is cut short: the file ends before its picture does"},
        RefusedPictureCase{"CutShortJpeg", cutShortJpeg(),
                           "the JPEG is cut short: the file ends before its picture does"}),
    [](const auto& info) { return info.param.name; });

// Photos as a phone takes them, each made once for the cases that upload
// it: 12 megapixels in JPEG, baseline and progressive, and a PNG of 2
// megapixels (cut the same way; one of 12 takes seconds to make).
enum class Photo { BaselineJpeg, ProgressiveJpeg, Png };

const std::vector<uint8_t>& photoFile(Photo photo) {
    if (photo == Photo::BaselineJpeg) {
        static const auto bytes = test::photoJpeg(4000, 3000, false);
        return bytes;
    }
    if (photo == Photo::ProgressiveJpeg) {
        static const auto bytes = test::photoJpeg(4000, 3000, true);
        return bytes;
    }
    static const auto bytes = test::photoPng(1600, 1200, false);
    return bytes;
}

struct UploadedPhotoCase {
    std::string name;
    Photo photo;
    // What of the photo's file is uploaded.
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> cut;
    // Empty: taken whole.
    std::string error;
    friend void PrintTo(const UploadedPhotoCase& c, std::ostream* os) { *os << c.name; }
};

class ScreenServerUploadedPhotos : public ScreenServerTest,
                                   public ::testing::WithParamInterface<UploadedPhotoCase> {};

// A photo whose file ends before its picture does is refused, however much
// of a picture a decoder would make of its bytes; the whole photo is taken.
TEST_P(ScreenServerUploadedPhotos, AreTakenOnlyWhole) {
    const auto& c = GetParam();
    const auto& whole = photoFile(c.photo);
    auto file = c.cut(whole);
    auto picker = std::make_shared<ImagePickerController>();
    auto delegate = std::make_shared<PickedPicture>();
    picker->setDelegate(delegate);
    root_->presentViewController(picker, false);
    auto r = request("POST", "/picture", page(), std::string(file.begin(), file.end()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    auto answer = json::parse(r->body);
    if (c.error.empty()) {
        EXPECT_EQ(answer["ok"], true) << r->body;
        ASSERT_TRUE(delegate->picked);
        EXPECT_EQ(delegate->picked->size(),
                  c.photo == Photo::Png ? Size(1600, 1200) : Size(4000, 3000));
        return;
    }
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["refused"], true);
    EXPECT_EQ(answer["error"], c.error);
    EXPECT_FALSE(delegate->picked);
    EXPECT_EQ(server_.state()["asks"], "picture");
}

std::vector<uint8_t> firstShare(std::vector<uint8_t> file, size_t parts) {
    file.resize(file.size() / parts);
    return file;
}

const std::string kJpegCutShort = "the JPEG is cut short: the file ends before its picture does";
const std::string kPngCutShort = "the PNG is cut short: the file ends before its picture does";

INSTANTIATE_TEST_SUITE_P(
    , ScreenServerUploadedPhotos,
    ::testing::Values(
        UploadedPhotoCase{"BaselineJpegWhole", Photo::BaselineJpeg, [](auto f) { return f; }, ""},
        UploadedPhotoCase{"BaselineJpegCutAtAHalf", Photo::BaselineJpeg,
                          [](auto f) { return firstShare(f, 2); }, kJpegCutShort},
        UploadedPhotoCase{"BaselineJpegCutAtATenth", Photo::BaselineJpeg,
                          [](auto f) { return firstShare(f, 10); }, kJpegCutShort},
        UploadedPhotoCase{"ProgressiveJpegWhole", Photo::ProgressiveJpeg, [](auto f) { return f; },
                          ""},
        UploadedPhotoCase{"ProgressiveJpegCutAtAHalf", Photo::ProgressiveJpeg,
                          [](auto f) { return firstShare(f, 2); }, kJpegCutShort},
        UploadedPhotoCase{"ProgressiveJpegCutAtATenth", Photo::ProgressiveJpeg,
                          [](auto f) { return firstShare(f, 10); }, kJpegCutShort},
        // Only the end marker is missing: every scan is there.
        UploadedPhotoCase{"ProgressiveJpegWithoutItsEndMarker", Photo::ProgressiveJpeg,
                          [](auto f) {
                              f.resize(f.size() - 2);
                              return f;
                          },
                          kJpegCutShort},
        // Bytes after the end marker are no part of the picture.
        UploadedPhotoCase{"BaselineJpegWithBytesAfterItsEnd", Photo::BaselineJpeg,
                          [](auto f) {
                              f.insert(f.end(), 1000, 0);
                              return f;
                          },
                          ""},
        UploadedPhotoCase{"PngWhole", Photo::Png, [](auto f) { return f; }, ""},
        UploadedPhotoCase{"PngCutAtAHalf", Photo::Png, [](auto f) { return firstShare(f, 2); },
                          kPngCutShort},
        // Every chunk whole, the last put back: its image data stops half way.
        UploadedPhotoCase{"PngCutAtAHalfWithItsLastChunkPutBack", Photo::Png,
                          test::withImageDataCutAtAHalf, kPngCutShort}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScreenServerTest, ALargePictureUploadedOnABusyMachineIsTakenAndAStalledOneIsDropped) {
    // 20 MB of a photo's worth of noise, which deflate cannot shrink.
    const int w = 3000, h = 2000;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    uint32_t seed = 12345;
    for (auto& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = 0xFF000000u | (seed >> 8);
    }
    auto png = Image(w, h, std::move(pixels), 1, true).encodePNG(true);
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), 20000000u);
    auto picker = std::make_shared<ImagePickerController>();
    auto delegate = std::make_shared<PickedPicture>();
    picker->setDelegate(delegate);
    root_->presentViewController(picker, false);
    const std::string head = "POST " + withToken("/picture") + " HTTP/1.1\r\nHost: " + own() +
                             "\r\nOrigin: http://" + own() +
                             "\r\nContent-Length: " + std::to_string(png->size()) + "\r\n\r\n";
    const std::string_view file(reinterpret_cast<const char*>(png->data()), png->size());
    // One stops halfway; the other comes in twenty pieces, each nearly the
    // limit after the one before, as a machine too busy to send faster
    // would: twenty limits in all.
    RawConnection stalled(server_.port()), busy(server_.port());
    stalled.send(head);
    stalled.send(file.substr(0, file.size() / 2));
    busy.send(head);
    const size_t piece = file.size() / 20 + 1;
    for (size_t at = 0; at < file.size(); at += piece) {
        busy.send(file.substr(at, piece));
        clock_.advance(kLimit - std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return busy.closedByServer(); }, std::chrono::seconds(60),
                                "the busy upload's answer"));
    const std::string& answer = busy.heard();
    EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200 "));
    EXPECT_EQ(json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false)["ok"], true)
        << answer;
    ASSERT_TRUE(delegate->picked);
    EXPECT_EQ(delegate->picked->size(), (Size{w, h}));
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            clock_.advance(std::chrono::milliseconds(100));
            return stalled.closedByServer();
        },
        std::chrono::seconds(60), "the stalled upload's answer"));
    EXPECT_THAT(stalled.heard(), ::testing::StartsWith("HTTP/1.1 408 "));
}

class PickedPerson : public PeoplePickerDelegate {
  public:
    void peoplePickerDidSelectPerson(PeoplePickerNavigationController&,
                                     const AddressBookPerson& p) override {
        picked.push_back(p.displayName() + " " + p.phones.at(0));
    }
    std::vector<std::string> picked;
};

TEST_F(ScreenServerTest, AnAddressBookEntryIsAddedAndPickedWhereAsked) {
    json entry = {
        {"type", "person"}, {"firstName", "张"}, {"lastName", "三"}, {"phone", "13900001111"}};
    EXPECT_EQ(input(entry)["ok"], true);
    ASSERT_EQ(AddressBook::people().size(), 1u);

    auto picker = std::make_shared<PeoplePickerNavigationController>();
    auto delegate = std::make_shared<PickedPerson>();
    picker->setPeoplePickerDelegate(delegate);
    root_->presentViewController(picker, false);
    EXPECT_EQ(server_.state()["asks"], "person");
    entry["firstName"] = "李";
    EXPECT_EQ(input(entry)["ok"], true);
    EXPECT_EQ(AddressBook::people().size(), 2u);
    EXPECT_EQ(delegate->picked, std::vector<std::string>{"李 三 13900001111"});
}

// However a screen shows a picker, the page hears that it asks and hands
// it what the person adds or picks.
TEST_F(ScreenServerTest, APickerIsFoundWhereverItShows) {
    for (const std::string placement : {"presented", "pushed", "embedded"}) {
        SCOPED_TRACE(placement);
        auto show = [&](const ViewControllerPtr& vc) -> std::function<void()> {
            if (placement == "presented") {
                root_->presentViewController(vc, false);
                return [this] { root_->dismissViewController(false); };
            }
            auto host = std::make_shared<ViewController>();
            if (placement == "pushed") {
                auto nav = std::make_shared<NavigationController>(host);
                root_->presentViewController(nav, false);
                nav->pushViewController(vc, false);
            } else {
                // Inside another screen's view, below that screen's bar.
                root_->presentViewController(host, false);
                auto inner = vc->view();
                inner->setFrame({0, 64, 375, 603});
                host->view()->addSubview(inner);
            }
            return [this] { root_->dismissViewController(false); };
        };
        EXPECT_EQ(server_.state()["asks"], nullptr);

        auto people = std::make_shared<PeoplePickerNavigationController>();
        auto chosen = std::make_shared<PickedPerson>();
        people->setPeoplePickerDelegate(chosen);
        auto hide = show(people);
        EXPECT_EQ(server_.state()["asks"], "person");
        EXPECT_EQ(input({{"type", "person"}, {"firstName", "孙"}, {"phone", "13700007777"}})["ok"],
                  true);
        EXPECT_EQ(chosen->picked, std::vector<std::string>{"孙 13700007777"});
        EXPECT_TRUE(showsText(*window_, "孙"));
        hide();
        AddressBook::reset();

        auto pictures = std::make_shared<ImagePickerController>();
        auto picked = std::make_shared<PickedPicture>();
        pictures->setDelegate(picked);
        hide = show(pictures);
        EXPECT_EQ(server_.state()["asks"], "picture");
        auto png = Image::filled({4, 3}, Color::red())->encodePNG();
        auto r = request("POST", "/picture", page(), std::string(png->begin(), png->end()));
        ASSERT_TRUE(r);
        EXPECT_EQ(json::parse(r->body)["ok"], true) << r->body;
        ASSERT_TRUE(picked->picked);
        EXPECT_EQ(picked->picked->size(), (Size{4, 3}));
        hide();
    }
}

TEST_F(ScreenServerTest, TheAddressBookTakesOnlyAPhonesWorth) {
    json entry = {{"type", "person"}, {"firstName", "张"}, {"lastName", "三"}, {"phone", "1"}};
    for (const char* field : {"firstName", "lastName", "phone"}) {
        json tooLong = entry;
        tooLong[field] = std::string(257, 'a');
        auto a = input(tooLong);
        EXPECT_EQ(a["ok"], false) << field;
        EXPECT_THAT(a["error"].get<std::string>(), HasSubstr("256 bytes")) << field;
    }
    EXPECT_EQ(AddressBook::count(), 0u);
    AddressBook::setPeople(std::vector<AddressBookPerson>(999));
    EXPECT_EQ(input(entry)["ok"], true);
    auto full = input(entry);
    EXPECT_EQ(full["ok"], false);
    EXPECT_THAT(full["error"].get<std::string>(), HasSubstr("full (1000 entries)"));
    ASSERT_EQ(AddressBook::count(), 1000u);
    EXPECT_EQ(AddressBook::people().back().displayName(), "张 三");
}

// A screen over the photo library, as the album picker's are.
class LibraryScreen : public ViewController, public PhotoLibraryScreen {};

TEST_F(ScreenServerTest, APictureHandedToAScreenOfThePhotoLibraryGoesIntoTheCameraRoll) {
    auto roll = test::testHome() / "photos" / "Camera Roll";
    PhotoLibrary::setRootFolder(test::testHome() / "photos");
    std::vector<std::string> saved;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kPhotoLibraryChangedNotification, nullptr,
        [&](const Notification& n) { saved.push_back(n.userInfo.value("file", "")); });
    auto screen = std::make_shared<LibraryScreen>();
    root_->presentViewController(screen, false);
    EXPECT_EQ(server_.state()["asks"], "picture");

    // Uploaded: kept as it came, byte for byte, and the screen hears of it.
    auto jpeg = *Image::filled({40, 30}, Color::red())->encodeJPEG(0.9);
    auto r = request("POST", "/picture", page(), std::string(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["ok"], true) << r->body;
    ASSERT_TRUE(test::pumpUntil([&] { return saved.size() == 1; }));
    EXPECT_EQ(saved[0], (roll / "IMG_0001.jpg").string());
    EXPECT_EQ(readRegularFile(roll / "IMG_0001.jpg"), jpeg);

    // One cut short is refused as the pickers refuse it, and kept nowhere.
    auto cut = std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    r = request("POST", "/picture", page(), std::string(cut.begin(), cut.end()));
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["refused"], true) << r->body;
    EXPECT_NE(json::parse(r->body)["error"].get<std::string>().find("the JPEG is cut short"),
              std::string::npos)
        << r->body;

    // Handed over as an input, the same.
    auto png = *Image::filled({4, 3}, Color::green())->encodePNG();
    EXPECT_EQ(input({{"type", "picture"}, {"data", base64Encode(png)}})["ok"], true);
    ASSERT_TRUE(test::pumpUntil([&] { return saved.size() == 2; }));
    EXPECT_EQ(saved[1], (roll / "IMG_0002.png").string());
    EXPECT_EQ(readRegularFile(roll / "IMG_0002.png"), png);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(roll), {}), 2);

    // Weighed and written off the main thread: a photo holds no screen.
    const auto onMainBefore = Image::largePicturesDecodedOnMainThread();
    auto photo = *Image::filled({1024, 1024}, Color::blue())->encodeJPEG(0.9);
    r = request("POST", "/picture", page(), std::string(photo.begin(), photo.end()));
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["ok"], true) << r->body;
    ASSERT_TRUE(test::pumpUntil([&] { return saved.size() == 3; }));
    EXPECT_EQ(readRegularFile(roll / "IMG_0003.jpg"), photo);
    EXPECT_EQ(Image::largePicturesDecodedOnMainThread(), onMainBefore);

    // A save that fails is told to the page, never taken for kept.
    std::ofstream(test::testHome() / "not-a-folder") << "a file where the library would be";
    PhotoLibrary::setRootFolder(test::testHome() / "not-a-folder");
    auto failed = input({{"type", "picture"}, {"data", base64Encode(png)}});
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["refused"], true);
    EXPECT_TRUE(failed["error"].get<std::string>().starts_with(
        "the picture was not saved into the photo library (error -3301)"))
        << failed;
    r = request("POST", "/picture", page(), std::string(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["ok"], false) << r->body;
    PhotoLibrary::setRootFolder(test::testHome() / "photos");

    // A library closed to the program says so.
    PhotoLibrary::setAuthorization(PhotoAuthorization::Denied);
    auto closed = input({{"type", "picture"}, {"data", base64Encode(png)}});
    EXPECT_EQ(closed["ok"], false);
    EXPECT_EQ(closed["error"], "the photo library is closed to the program");

    root_->dismissViewController(false);
    EXPECT_EQ(server_.state()["asks"], nullptr);
    NotificationCenter::defaultCenter().removeObserver(token);
    PhotoLibrary::reset();
}

TEST_F(ScreenServerTest, ThePageMovesTheDeviceAndShowsWhereItIs) {
    LocationServices::reset();
    EXPECT_EQ(server_.state()["position"], nullptr);
    auto manager = std::make_shared<LocationManager>();
    struct Heard : LocationManagerDelegate {
        std::vector<Coordinate> at;
        void locationManagerDidUpdateToLocation(LocationManager&, const Location& now,
                                                const std::optional<Location>&) override {
            at.push_back(now.coordinate);
        }
    };
    auto heard = std::make_shared<Heard>();
    manager->setDelegate(heard);
    manager->requestWhenInUseAuthorization();
    manager->startUpdatingLocation();

    EXPECT_EQ(input({{"type", "position"}, {"latitude", 39.9834}, {"longitude", 116.3164}})["ok"],
              true);
    EXPECT_EQ(server_.state()["position"], (json{{"latitude", 39.9834}, {"longitude", 116.3164}}));
    ASSERT_TRUE(test::pumpUntil([&] { return !heard->at.empty(); }));
    EXPECT_EQ(heard->at.back(), (Coordinate{39.9834, 116.3164}));
    // No such place: nothing moves.
    for (const json& in : {json{{"type", "position"}, {"latitude", 91}, {"longitude", 0}},
                           json{{"type", "position"}, {"latitude", "north"}, {"longitude", 0}},
                           json{{"type", "position"}, {"latitude", 10}}}) {
        auto a = input(in);
        EXPECT_EQ(a["ok"], false) << in;
        EXPECT_TRUE(a.contains("error")) << in;
    }
    EXPECT_EQ(LocationServices::currentLocation(), (Location{{39.9834, 116.3164}}));
    manager->stopUpdatingLocation();
    LocationServices::reset();
}

TEST_F(ScreenServerTest, MalformedInputIsAnErrorNotACrash) {
    for (const json& in :
         {json{{"type", "tap"}}, json{{"type", "tap"}, {"x", "a"}, {"y", 1}},
          json{{"type", "warp"}}, json{{"type", "text"}}, json::object(), json{{"type", nullptr}},
          json{{"type", 5}}, json{{"type", "person"}, {"firstName", json::array()}},
          json::array({1, 2})}) {
        auto a = input(in);
        EXPECT_EQ(a["ok"], false) << in;
        EXPECT_TRUE(a.contains("error")) << in;
    }
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string deepObject =
        R"({"type":"tap","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    struct Body {
        std::string body;
        int status;
        std::string says;
    };
    // Each refusal names what is wrong.
    for (const Body& c :
         {Body{"[1,", 400, "the input is not JSON: parse error at line 1, column 4"},
          Body{"", 400, "the input is empty"},
          Body{"{\"type\":\"text\",\"text\":\"caf\xe9\"}", 400, "the input is not valid UTF-8"},
          Body{"{\"type\":\"text\",\"text\":\"\xed\xa0\x80\"}", 400,
               "the input is not valid UTF-8"},
          Body{R"({"type":"text","text":"\udc00"})", 400, "the input is not JSON"},
          Body{R"([{"type":"tap"}])", 400, "the input is JSON but not an object"},
          Body{R"({"x":1})", 400, "the input has no \"type\""},
          Body{R"({"type":null})", 400, "malformed input: \"type\" is not a text"},
          Body{R"({"type":["tap"]})", 400, "malformed input: \"type\" is not a text"},
          Body{R"({"type":"tap","x":"a","y":1})", 400, "malformed input: \"x\" is not a number"},
          Body{R"({"type":"tap","x":1})", 400, "malformed input: no \"y\""},
          Body{R"({"type":"text","text":5})", 400, "malformed input: \"text\" is not a text"},
          Body{R"({"type":"tap","x":1e999,"y":1})", 400, "the input is not JSON: number overflow"},
          Body{deepObject.substr(0, 7000), 400, "the input nests deeper than 64"},
          Body{deep, 413, "too large: 200000 bytes, where this address takes at most 8192"},
          Body{std::string(9000, ' ') + "{}", 413, "too large: 9002 bytes"}}) {
        auto r = request("POST", "/input", page(), c.body);
        ASSERT_TRUE(r) << c.body.substr(0, 40);
        EXPECT_EQ(r->status, c.status) << c.body.substr(0, 40);
        // A refused input is answered in JSON, a refused request in text.
        auto answer = json::parse(r->body, nullptr, false);
        std::string said = answer.is_object() ? answer.value("error", "") : r->body;
        EXPECT_THAT(said, HasSubstr(c.says)) << c.body.substr(0, 40);
    }
    // A picture file that is not one, and one where nothing asks for it.
    auto picture = request("POST", "/picture", page(), "not a picture");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(json::parse(picture->body)["refused"], true);
}

struct RawRequestCase {
    std::string name;
    std::string request;  // "{token}" and "{port}" are filled in
    std::string status;   // the reply's first line begins with it
};

class ScreenServerRawRequests : public ScreenServerTest,
                                public ::testing::WithParamInterface<RawRequestCase> {};

// Requests as bytes, through reply() (as the fuzz target sends them) and
// through a socket.
TEST_P(ScreenServerRawRequests, AnsweredWithoutACrash) {
    std::string raw = GetParam().request;
    for (auto [mark, value] : {std::pair<std::string, std::string>{"{token}", server_.token()},
                               {"{port}", std::to_string(server_.port())}}) {
        for (size_t at; (at = raw.find(mark)) != std::string::npos;)
            raw.replace(at, mark.size(), value);
    }
    EXPECT_EQ(server_.reply(raw).substr(0, GetParam().status.size()), GetParam().status);
    const bool whole = !GetParam().status.empty();
    RawConnection c(server_.port());
    c.send(raw);
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            // Incomplete: the connection is dropped once its time is up.
            if (!whole) clock_.advance(std::chrono::milliseconds(100));
            return c.closedByServer();
        },
        std::chrono::seconds(60), "the reply"));
    const std::string& got = c.heard();
    if (!whole) {
        EXPECT_THAT(got, HasSubstr("HTTP/1.1 408 "));
    } else {
        EXPECT_EQ(got.substr(0, GetParam().status.size()), GetParam().status) << got;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ScreenServerRawRequests,
    ::testing::Values(
        RawRequestCase{"State",
                       "GET /state?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
                       "HTTP/1.1 200 OK\r\n"},
        RawRequestCase{"HeadOfState",
                       "HEAD /state?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
                       "HTTP/1.1 200 OK\r\n"},
        RawRequestCase{"NoToken", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
                       "HTTP/1.1 403 "},
        RawRequestCase{"NullType",
                       "POST /input?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                       "Origin: http://127.0.0.1:{port}\r\nContent-Length: 13\r\n\r\n"
                       R"({"type":null})",
                       "HTTP/1.1 400 "},
        RawRequestCase{"HugeBodyAnnounced",
                       "POST /input?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                       "Origin: http://127.0.0.1:{port}\r\nContent-Length: 1073741824\r\n\r\n{",
                       "HTTP/1.1 413 "},
        RawRequestCase{"BodyOnAGet",
                       "GET /state?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                       "Content-Length: 5\r\n\r\nhello",
                       "HTTP/1.1 413 "},
        RawRequestCase{"ChunkedBody",
                       "POST /input?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                       "Origin: http://127.0.0.1:{port}\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "2\r\n{}\r\n0\r\n\r\n",
                       "HTTP/1.1 501 "},
        RawRequestCase{"TwoLengths",
                       "POST /input?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                       "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
                       "HTTP/1.1 400 "},
        RawRequestCase{"TwoHosts",
                       "GET /state?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                       "Host: evil.example\r\n\r\n",
                       "HTTP/1.1 400 "},
        RawRequestCase{"TwoHostsBothOwn",
                       "GET /state?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                       "host: 127.0.0.1:{port}\r\n\r\n",
                       "HTTP/1.1 400 "},
        RawRequestCase{"LongHead", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n",
                       "HTTP/1.1 431 "},
        RawRequestCase{"NotHttp", "hello\r\n\r\n", "HTTP/1.1 400 "},
        RawRequestCase{"BadEscapeInQuery", "GET /?token=%zz HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
        RawRequestCase{"FoldedHeader", "GET / HTTP/1.1\r\n folded\r\n\r\n", "HTTP/1.1 400 "},
        RawRequestCase{"NoSuchPage",
                       "GET /etc/passwd?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
                       "HTTP/1.1 404 "},
        RawRequestCase{"InputByGet",
                       "GET /input?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
                       "HTTP/1.1 405 "},
        RawRequestCase{"HalfAHead", "GET /state?token={token} HTTP/1.1\r\nHost: 12", ""}),
    [](const auto& info) { return info.param.name; });

// What an attacker holds open: 500 connections that send nothing, four
// event streams never read and eight that send a header line now and then
// (step()) but never finish their request.
class Crowd {
  public:
    Crowd(int port, const std::string& host, const std::string& events, const std::string& state) {
        for (int i = 0; i < 500; ++i) idle.push_back(std::make_unique<RawConnection>(port));
        for (int i = 0; i < 4; ++i) {
            streams.push_back(std::make_unique<RawConnection>(port));
            streams.back()->send("GET " + events + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        }
        for (int i = 0; i < 8; ++i) {
            slow.push_back(std::make_unique<RawConnection>(port));
            slow.back()->send("GET " + state + " HTTP/1.1\r\nHost: " + host + "\r\n");
        }
    }
    // A header line from each slow one, then a tenth of a second on.
    void step(VirtualClock& clock) {
        for (auto& c : slow) c->send("X-Slow: 1\r\n");
        clock.advance(std::chrono::milliseconds(100));
    }
    std::vector<std::unique_ptr<RawConnection>> idle, slow, streams;
};

TEST_F(ScreenServerTest, ARealClientSlowToSendIsServedAmongTheCrowd) {
    // No time passes: what is tested is that newcomers never push it out.
    RawConnection real(server_.port());
    real.send("GET " + withToken("/state") + " HTTP/1.1\r\n");
    Crowd crowd(server_.port(), own(), withToken("/events"), withToken("/state"));
    // Answered once the server has taken in the whole crowd before it.
    auto state = request("GET", "/state", {{"Host", own()}});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    real.send("Host: " + own() + "\r\n\r\n");
    ASSERT_TRUE(test::pumpUntil([&] { return real.closedByServer(); }, std::chrono::seconds(60),
                                "the real client's answer"));
    EXPECT_THAT(real.heard(), ::testing::StartsWith("HTTP/1.1 200 "));
}

TEST_F(ScreenServerTest, SlowAndIdleClientsAreDroppedWhileThePageIsAnswered) {
    Crowd crowd(server_.port(), own(), withToken("/events"), withToken("/state"));
    auto& idle = crowd.idle;
    auto& slow = crowd.slow;

    // The page still reads the state and hears of the screen.
    for (int i = 0; i < 3; ++i) {
        auto state = request("GET", "/state", {{"Host", own()}});
        ASSERT_TRUE(state);
        EXPECT_EQ(state->status, 200);
    }
    auto heard = listen("event: screen");
    ASSERT_TRUE(test::pumpUntil([&] { return ready(heard); }, std::chrono::seconds(60),
                                "the page's event"));
    EXPECT_THAT(heard.get(), HasSubstr("event: screen"));

    // Those that never finish are dropped once their time is up, the slow
    // ones though they send now and then.
    auto ended = [](auto& connections) {
        return std::all_of(connections.begin(), connections.end(),
                           [](auto& c) { return c->closedByServer(); });
    };
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            crowd.step(clock_);
            return ended(slow) && ended(idle);
        },
        std::chrono::seconds(60), "the slow and idle clients' end"));
    for (auto& c : slow) EXPECT_THAT(c->heard(), ::testing::StartsWith("HTTP/1.1 408 "));
    // A tap still goes through.
    auto tap = request("POST", "/input", page(), R"({"type":"tap","x":100,"y":40})");
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->status, 200);
    EXPECT_EQ(pressed_, 1);
}

// The server's own limits, small, with a worker (or the reading loop, which
// weighs heads) that can be held; its time runs on the virtual clock.
class HttpServerLimits : public ::testing::Test {
  protected:
    void start(detail::LoopbackHttpServer::Options options) {
        server_ = std::make_unique<detail::LoopbackHttpServer>(
            options,
            [this](const detail::HttpRequest& head, size_t& maxBody) {
                maxBody = head.path == "/upload" ? 8u << 20 : 0;
                if (head.path == "/upload") {
                    std::lock_guard g(mu_);
                    ++uploads_;
                }
                if (head.path == "/hold-reading") hold();
                return std::optional<detail::HttpResponse>();
            },
            [this](detail::HttpRequest& r) {
                if (r.path == "/hold") hold();
                if (r.path == "/large") return detail::HttpResponse::text(200, largeBody_);
                return detail::HttpResponse::text(200, "ok\n");
            });
        auto port = server_->start(0);
        ASSERT_TRUE(port);
        port_ = *port;
    }
    void TearDown() override {
        release();
        if (server_) server_->stop();
    }
    void hold() {
        std::unique_lock lk(mu_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lk, std::chrono::seconds(60), [&] { return !holding_; });
    }
    void release() {
        std::lock_guard g(mu_);
        holding_ = false;
        changed_.notify_all();
    }
    bool held() {
        std::lock_guard g(mu_);
        return held_;
    }
    // Upload heads the server has read.
    int uploads() {
        std::lock_guard g(mu_);
        return uploads_;
    }
    static constexpr const char* kHead = "GET /x HTTP/1.1\r\n";
    static constexpr const char* kRest = "Host: here\r\n\r\n";
    // Waits for the server to close `c` and answers the first line it sent.
    static std::string answer(RawConnection& c) {
        EXPECT_TRUE(test::pumpUntil([&] { return c.closedByServer(); }, std::chrono::seconds(60),
                                    "the server's answer"));
        return c.heard().substr(0, c.heard().find("\r\n"));
    }

    VirtualClock clock_;
    std::unique_ptr<detail::LoopbackHttpServer> server_;
    int port_ = 0;
    std::mutex mu_;
    std::condition_variable changed_;
    bool held_ = false;
    bool holding_ = true;
    int uploads_ = 0;
    std::string largeBody_;
};

TEST_F(HttpServerLimits, ABodyThatKeepsArrivingLivesPastTheLimitAndOneThatStopsIsDropped) {
    start({.requestTimeLimit = std::chrono::seconds(3), .slowestBytesPerSecond = 4096});
    // A piece every 150 ms for 4.5 s: the limit one and a half times over,
    // each piece earning far more time than the pause after it.
    const size_t piece = 16 * 1024, pieces = 30;
    const std::string head =
        "POST /upload HTTP/1.1\r\nHost: here\r\nContent-Length: " + std::to_string(piece * pieces) +
        "\r\n\r\n";
    RawConnection steady(port_), stalled(port_);
    steady.send(head);
    stalled.send(head + std::string(piece, 'x'));
    for (size_t sent = 0; sent < pieces; ++sent) {
        steady.send(std::string(piece, 'x'));
        clock_.advance(std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            if (steady.closedByServer()) clock_.advance(std::chrono::milliseconds(150));
            return steady.closedByServer() && stalled.closedByServer();
        },
        std::chrono::seconds(60), "both answers"));
    EXPECT_THAT(steady.heard(), ::testing::StartsWith("HTTP/1.1 200 "));
    EXPECT_THAT(stalled.heard(), ::testing::StartsWith("HTTP/1.1 408 "));
}

// As on a machine too busy to run the server for a while: what came in
// that while is the client's progress, though the server reads it late.
TEST_F(HttpServerLimits, BytesThatWaitedForAHeldServerKeepTheirClient) {
    start({.requestTimeLimit = std::chrono::seconds(1)});
    RawConnection upload(port_);
    upload.send("POST /upload HTTP/1.1\r\nHost: here\r\nContent-Length: 4\r\n\r\nab");
    ASSERT_TRUE(test::pumpUntil([&] { return uploads() == 1; }));
    RawConnection holder(port_);
    holder.send("GET /hold-reading HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::pumpUntil([&] { return held(); }));
    upload.send("cd");
    clock_.advance(std::chrono::seconds(3));
    release();
    EXPECT_EQ(answer(upload), "HTTP/1.1 200 OK");
    EXPECT_EQ(answer(holder), "HTTP/1.1 200 OK");
}

// A client that takes a large reply slowly gets all of it, however long it
// takes in all.
TEST_F(HttpServerLimits, AReplyTakenSlowlyIsSentWhole) {
    // More than the server's side of the connection can hold: bytes beyond
    // it were sent after the test last moved the clock.
    size_t held = 4u << 20;
    std::ifstream("/proc/sys/net/ipv4/tcp_wmem") >> held >> held >> held;
    const size_t step = held + (1u << 20);
    largeBody_.assign(8 * step, 'x');
    start({});
    RawConnection slow(port_, 64 * 1024);
    slow.send("GET /large HTTP/1.1\r\n\r\n");
    size_t taken = 0;
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            bool closed = slow.closedByServer(step);
            // A second for each step: eight seconds, past the limit on a reply.
            if (slow.heard().size() >= taken + step) {
                taken = slow.heard().size();
                clock_.advance(std::chrono::seconds(1));
            }
            return closed;
        },
        std::chrono::seconds(60), "the whole reply"));
    const std::string& heard = slow.heard();
    EXPECT_THAT(heard, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(heard.size() - (heard.find("\r\n\r\n") + 4), largeBody_.size());
}

TEST_F(HttpServerLimits, ANewcomerHearsTheServerIsFullWhileThoseSendingKeepTheirTime) {
    start({.requestTimeLimit = std::chrono::seconds(20),
           .maxReading = 2,
           .maxWaiting = 8,
           .workers = 1});
    RawConnection first(port_), second(port_);
    first.send(kHead);
    second.send(kHead);
    // The server has both once a third is turned away.
    RawConnection third(port_);
    EXPECT_EQ(answer(third), "HTTP/1.1 503 Service Unavailable");
    first.send(kRest);
    second.send(kRest);
    EXPECT_EQ(answer(first), "HTTP/1.1 200 OK");
    EXPECT_EQ(answer(second), "HTTP/1.1 200 OK");
}

TEST_F(HttpServerLimits, AWholeRequestPastTheQueueHearsTheServerIsBusy) {
    start({.requestTimeLimit = std::chrono::seconds(20),
           .maxReading = 8,
           .maxWaiting = 1,
           .workers = 1});
    RawConnection working(port_);
    working.send("GET /hold HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::pumpUntil([&] { return held(); }));
    RawConnection waiting(port_);
    waiting.send(std::string(kHead) + kRest);
    RawConnection turnedAway(port_);
    turnedAway.send(std::string(kHead) + kRest);
    EXPECT_EQ(answer(turnedAway), "HTTP/1.1 503 Service Unavailable");
    release();
    EXPECT_EQ(answer(working), "HTTP/1.1 200 OK");
    EXPECT_EQ(answer(waiting), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace pf
