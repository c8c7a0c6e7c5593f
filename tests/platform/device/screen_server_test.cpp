/*
 * Runs a ScreenServer over a small live screen and checks what it answers, draws and passes on to
 * the controls. Most tests hand input straight to the server on the main thread; those about
 * headers, pictures and streams send real HTTP requests from worker threads while the main thread
 * keeps its queue moving. Effects are then read from the server's version, render count and state,
 * and from the controls themselves. Since application, address book and shortcuts are shared by
 * the whole process, each test puts them back when it ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/address_book.h"
#include "platform/device/location.h"
#include "platform/device/screen_server.h"
#include "platform/device/shortcuts.h"
#include "platform/foundation/application.h"
#include "platform/foundation/text.h"
#include "platform/media/image.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

// Rows "0".."n-1" that can be deleted.
class Rows : public TableViewDataSource {
  public:
    std::vector<std::string> rows;
    int tableViewNumberOfRows(TableView&, int) override { return static_cast<int>(rows.size()); }
    TableViewCellPtr tableViewCellForRow(TableView& t, IndexPath ip) override {
        // A recycled cell still carries the text of the row it showed before, so the text is set
        // below for new and recycled cells alike.
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        cell->textLabel().setText(rows.at(static_cast<size_t>(ip.row)));
        return cell;
    }
    bool tableViewCanEditRow(TableView&, IndexPath) override { return true; }
    void tableViewCommitEditing(TableView& t, TableViewCellEditingStyle, IndexPath ip) override {
        // The row leaves the data before the table hears of it, so a row count asked for from
        // deleteRows onwards is already the new one.
        rows.erase(rows.begin() + ip.row);
        t.deleteRows({ip});
    }
};

// A screen with a button at the top, a text field below it and a table of
// rows under both; the server serves it.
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
        // The tests aim by these frames: the button covers y 20 to 64, the field 70 to 100 and the
        // table 110 to 550. Moving one of them means changing the coordinates in the tap and drag
        // tests.
        button_ = std::make_shared<Button>(Rect(0, 20, 375, 44));
        button_->setTitle("按钮");
        button_->addTarget(kTouchUpInside, [this](Control&) { ++pressed_; });
        view.addSubview(button_);
        field_ = std::make_shared<TextField>(Rect(0, 70, 375, 30));
        view.addSubview(field_);
        rows_ = std::make_shared<Rows>();
        // Thirty rows of 44 points make 1320, three times the table's height of 440, so there is
        // something to scroll.
        for (int i = 0; i < 30; ++i) rows_->rows.push_back(std::to_string(i));
        table_ = std::make_shared<TableView>(Rect(0, 110, 375, 440));
        table_->setDataSource(rows_);
        view.addSubview(table_);
        held_ = std::make_shared<LongPressGestureRecognizer>(
            [this](GestureRecognizer& g) {
                // A recogniser reports several states during one press; counting only Began makes
                // one press one count.
                if (g.state() == GestureState::Began) ++longPresses_;
            });
        button_->addGestureRecognizer(held_);
        // Port 0 lets the system pick a free port, so tests have to ask server_.port() for the
        // real one.
        ASSERT_TRUE(server_.start(0));
        // Takes the finished screen as version 1, the number from which the drawing test counts.
        server_.checkForChange();
    }
    void TearDown() override {
        // The server stops before anything it reports on is reset, so no request is answered from
        // a half-cleared application.
        server_.stop();
        HomeScreenShortcuts::reset();
        AddressBook::reset();
        Application::shared().reset();
        test::UiTest::TearDown();
    }

    // Skips HTTP: the input is handled on the calling thread and no Host or Origin header plays a
    // part. Tests of those headers go through request() instead.
    json input(const json& in) { return server_.handleInput(in); }

    // An HTTP request from another thread while this (main) thread pumps.
    httplib::Result request(const std::string& method, const std::string& path,
                            httplib::Headers headers, const std::string& body = {}) {
        // Read into a local here, so that the worker's lambda, which captures by copy, needs
        // nothing from the fixture.
        int port = server_.port();
        auto reply = std::async(std::launch::async, [=] {
            httplib::Client c("127.0.0.1", port);
            return method == "POST" ? c.Post(path, headers, body, "application/json")
                                    : c.Get(path, headers);
        });
        // Waiting in reply.get() straight away would stop the main queue, and an answer that needs
        // the main thread would never come. The zero-second wait only asks whether the reply is
        // there. After 20 seconds the test is marked as failed, and get() still waits for the
        // client to finish.
        EXPECT_TRUE(test::pumpUntil(
            [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(20), "the reply"));
        return reply.get();
    }
    // The port changes from run to run, so the value expected in the Host header has to be built
    // while the server is running.
    std::string own() const { return "127.0.0.1:" + std::to_string(server_.port()); }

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

// One request and the status it must get. Host and origin may hold the word "own" because the port
// is not known yet when the cases are built; the test puts in the real address.
struct RequestCase {
    std::string name;
    std::string method;
    std::string host;  // "own": the server's own "127.0.0.1:PORT"
    std::string origin;  // empty: none; "own": the page's own origin
    std::string fetchSite;  // empty: none
    int status;
};

// Every case runs in a fixture of its own, so an accepted "background" input cannot leave the
// application in the background for the next case.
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
    // The body is passed for both methods, but request() sends it only with a POST.
    auto r = request(c.method, c.method == "POST" ? "/input" : "/state", headers,
                     R"({"type":"background"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    // Only an accepted input moves the application.
    EXPECT_EQ(Application::shared().applicationState() == Application::State::Background,
              c.method == "POST" && c.status == 200);
}

// The first four cases are accepted, the other eight refused. Reading needs the right Host and no
// Origin, as LocalhostName shows, while InputWithoutOrigin shows that a POST must name its origin.
// "none" is what browsers send as Sec-Fetch-Site for an address the user typed, and "null" is the
// Origin of a page that has no origin to name. EmbeddedPictureElsewhere has the right Host and is
// still refused, for "cross-site" alone.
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
        RequestCase{"EmbeddedPictureElsewhere", "GET", "own", "", "cross-site", 403}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScreenServerTest, DrawsOnlyWhenTheScreenChangedAndTellsTheStream) {
    int port = server_.port();
    std::string host = own();
    // The page's event stream, read on its own thread until version 2 shows.
    auto heard = std::async(std::launch::async, [port, host] {
        httplib::Client c("127.0.0.1", port);
        std::string seen;
        // The callback gets the stream in pieces that may cut an event in two, so it searches
        // everything gathered so far. Returning false ends the request, which otherwise stays
        // open.
        c.Get("/events", httplib::Headers{{"Host", host}}, [&](const char* data, size_t n) {
            seen.append(data, n);
            return seen.find("\"version\":2") == std::string::npos;
        });
        return seen;
    });
    auto picture = [&] {
        // Each call is a new request, so the render count tells whether the server drew again or
        // answered with the picture it had.
        return request("GET", "/frame.png", {{"Host", own()}});
    };
    auto first = picture();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    auto image = Image::decode(reinterpret_cast<const uint8_t*>(first->body.data()),
                               first->body.size());
    ASSERT_TRUE(image);
    // The picture has two pixels to a point: the 375 points the controls span become 750.
    EXPECT_EQ(image->size(), (Size{750, 1334}));
    EXPECT_EQ(server_.renderCount(), 1u);

    // Work that changes nothing: no new version, the same picture undrawn.
    for (int i = 0; i < 5; ++i) DispatchQueue::main().async([] {});
    drainMainQueue();
    // Checks explicitly, so that the unchanged version below comes from comparing the screen and
    // not from a check that has yet to run.
    server_.checkForChange();
    EXPECT_EQ(server_.version(), 1u);
    ASSERT_TRUE(picture());
    EXPECT_EQ(server_.renderCount(), 1u);

    // A change made by main-queue work is seen after that turn of the loop.
    DispatchQueue::main().async([this] { root_->view()->setBackgroundColor(Color::red()); });
    // checkForChange is not called here: pumping the main loop alone has to raise the version.
    ASSERT_TRUE(test::pumpUntil([&] { return server_.version() == 2; }));
    auto second = picture();
    ASSERT_TRUE(second);
    // Comparing inside EXPECT_FALSE keeps a failure from printing both binary pictures, as
    // EXPECT_NE would.
    EXPECT_FALSE(second->body == first->body) << "the picture did not change";
    EXPECT_EQ(server_.renderCount(), 2u);
    ASSERT_TRUE(test::pumpUntil([&] {
        return heard.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    std::string stream = heard.get();
    // Server-sent events end with a blank line, hence the double newline. Version 1 dates from
    // SetUp, before this stream was opened, so a new listener must be told the current version as
    // well as later ones.
    EXPECT_THAT(stream, HasSubstr("event: screen\ndata: {\"version\":1}\n\n"));
    EXPECT_THAT(stream, HasSubstr("event: screen\ndata: {\"version\":2}\n\n"));
}

TEST_F(ScreenServerTest, TooManyOpenPagesDoNotStarveTheServer) {
    int port = server_.port();
    std::string host = own();
    // Atomic because four reader threads raise it while the main thread reads it.
    std::atomic<int> listening{0};
    std::vector<std::future<void>> pages;
    for (int i = 0; i < 4; ++i) {
        pages.push_back(std::async(std::launch::async, [&, port, host] {
            httplib::Client c("127.0.0.1", port);
            bool counted = false;
            c.Get("/events", httplib::Headers{{"Host", host}}, [&](const char*, size_t) {
                // A page counts once, at its first bytes and not when it connects, so a count of 4
                // means that four streams are really being served.
                if (!counted) counted = true, ++listening;
                // These readers never hang up by themselves; their requests last until the server
                // ends them.
                return true;
            });
        }));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return listening == 4; }));
    auto fifth = request("GET", "/events", {{"Host", own()}});
    ASSERT_TRUE(fifth);
    // The fifth stream is turned away at once with 503 and not left waiting for one of the four to
    // close.
    EXPECT_EQ(fifth->status, 503);
    // Pictures and input still get through.
    auto state = request("GET", "/state", {{"Host", own()}});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    // Stopping ends the open streams.
    server_.stop();
    // Must come after stop(): before it, get() would wait for streams that do not end. TearDown
    // stops the server once more, so stop() has to bear a second call.
    for (auto& p : pages) p.get();
}

TEST_F(ScreenServerTest, ClicksAreTapsHitTestedThroughTheTree) {
    EXPECT_EQ(input({{"type", "tap"}, {"x", 100}, {"y", 40}}), json({{"ok", true}}));
    EXPECT_EQ(pressed_, 1);
    // Row 2 of the table lies at 110 + 2 * 44 and a bit.
    EXPECT_EQ(input({{"type", "tap"}, {"x", 100}, {"y", 110 + 88 + 10}}), json({{"ok", true}}));
    // The tap at y 208 is 98 points below the table's top, and 98 / 44 is a little over 2, hence
    // row 2.
    EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 2}));
    // Below everything that takes touches: nothing answers, nothing breaks.
    auto none = input({{"type", "tap"}, {"x", 100}, {"y", 600}});
    // y 600 is 50 points below the table's lower edge at 550.
    EXPECT_EQ(none["ok"], false);
    EXPECT_EQ(pressed_, 1);
    // A held press reaches the long-press recogniser, not the button.
    EXPECT_EQ(input({{"type", "longpress"}, {"x", 50}, {"y", 40}})["ok"], true);
    EXPECT_EQ(longPresses_, 1);
    // Still 1, from the first tap: the long press must not count as a press of the button as well.
    EXPECT_EQ(pressed_, 1);
}

TEST_F(ScreenServerTest, KeysTypeIntoTheFocusedField) {
    // No focus yet: the keys go nowhere.
    EXPECT_EQ(input({{"type", "text"}, {"text", "x"}})["ok"], false);
    // y 85 is the middle of the field, and the tap gives it the focus that the keys need.
    input({{"type", "tap"}, {"x", 100}, {"y", 85}});
    ASSERT_TRUE(field_->isFirstResponder());
    for (const char* t : {"1", "3", "8", "宠"}) {
        // Each key's change is known by the time the key is answered.
        uint64_t before = server_.version();
        input({{"type", "text"}, {"text", t}});
        // Nothing is pumped between the two readings, so handleInput itself must look for the
        // change, and one key must make exactly one new version.
        EXPECT_EQ(server_.version(), before + 1);
    }
    EXPECT_EQ(field_->text(), "138宠");
    EXPECT_EQ(input({{"type", "key"}, {"key", "delete"}})["ok"], true);
    // "宠" takes three bytes in UTF-8; delete removes the whole character and not just its last
    // byte.
    EXPECT_EQ(field_->text(), "138");
    int returned = 0;
    field_->addTarget(kEditingDidEndOnExit, [&](Control&) { ++returned; });
    EXPECT_EQ(input({{"type", "key"}, {"key", "return"}})["ok"], true);
    EXPECT_EQ(returned, 1);
    // A key name the server does not know is refused, even while a field has the focus.
    EXPECT_EQ(input({{"type", "key"}, {"key", "F5"}})["ok"], false);
}

TEST_F(ScreenServerTest, DragsScrollPullAndSwipeRowsAway) {
    // A finger moving up by 88 points shows two rows further.
    input({{"type", "drag"}, {"x0", 100}, {"y0", 400}, {"x1", 100}, {"y1", 312}});
    // 400 - 312 is 88, or two rows of 44.
    EXPECT_EQ(table_->contentOffset().y, 88);
    // Pulled down past the top: springs back to the top.
    input({{"type", "drag"}, {"x0", 100}, {"y0", 200}, {"x1", 100}, {"y1", 400}});
    // The table stood at 88 and the finger moved down 200, which would put it at -112; it must
    // come to rest at 0.
    EXPECT_EQ(table_->contentOffset().y, 0);
    // Leftwards over row 1: its delete button shows; a tap on it deletes.
    input({{"type", "drag"}, {"x0", 300}, {"y0", 110 + 44 + 20}, {"x1", 150}, {"y1", 176}});
    // Row 1 covers y 154 to 198. The drag goes 150 points left and only 2 down, so it counts as a
    // swipe over that row and not as scrolling.
    auto cell = table_->cellForRow({0, 1});
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->deleteConfirmation(), std::optional<std::string>("Delete"));
    EXPECT_EQ(input({{"type", "tap"}, {"x", 360}, {"y", 110 + 44 + 20}})["ok"], true);
    EXPECT_EQ(rows_->rows.size(), 29u);
    // With "1" gone, "2" has moved up to index 1, so the swiped row was deleted and not a
    // neighbour.
    EXPECT_EQ(rows_->rows[1], "2");
    // The delete button took the tap; had it reached the row as well, the row would be selected.
    EXPECT_FALSE(table_->indexPathForSelectedRow());
}

TEST_F(ScreenServerTest, WhatAPhoneHasBesideTheScreen) {
    EXPECT_EQ(input({{"type", "background"}})["ok"], true);
    EXPECT_EQ(server_.state()["application"], "background");
    EXPECT_EQ(input({{"type", "foreground"}})["ok"], true);
    EXPECT_EQ(server_.state()["application"], "active");

    HomeScreenShortcuts::setShortcutItems({{"two", "添加日程", std::nullopt, 3, nullptr}});
    std::vector<std::string> chosen;
    server_.setShortcutHandler([&](const ShortcutItem& item) { chosen.push_back(item.type); });
    // Only type and title are told to the page; the item's other fields stay out of the state.
    EXPECT_EQ(server_.state()["shortcuts"], json::parse(R"([{"type":"two","title":"添加日程"}])"));
    EXPECT_EQ(input({{"type", "shortcut"}, {"shortcut", "two"}})["ok"], true);
    EXPECT_EQ(input({{"type", "shortcut"}, {"shortcut", "nine"}})["ok"], false);
    // The unknown "nine" was refused without calling the handler, so only "two" is listed.
    EXPECT_EQ(chosen, std::vector<std::string>{"two"});
}

// Keeps the picked image for the test, then runs the base class's method too, so that the picker's
// default handling is not lost.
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
    // This is proper base64 of bytes that are no image, so the refusal comes from reading the
    // picture. The picker goes on asking afterwards, as the good picture is still accepted.
    auto bad = input({{"type", "picture"}, {"data", base64Encode(std::string("not a picture"))}});
    EXPECT_THAT(bad["error"].get<std::string>(), HasSubstr("no JPEG or PNG"));
    EXPECT_EQ(input(picture)["ok"], true);
    ASSERT_TRUE(delegate->picked);
    EXPECT_EQ(delegate->picked->size(), (Size{4, 3}));
}

// Notes each chosen person as name and first number. phones.at(0) throws for an entry without a
// number, so the people sent here need one.
class PickedPerson : public PeoplePickerDelegate {
  public:
    void peoplePickerDidSelectPerson(PeoplePickerNavigationController&,
                                     const AddressBookPerson& p) override {
        picked.push_back(p.displayName() + " " + p.phones.at(0));
    }
    std::vector<std::string> picked;
};

TEST_F(ScreenServerTest, AnAddressBookEntryIsAddedAndPickedWhereAsked) {
    json entry = {{"type", "person"}, {"firstName", "张"}, {"lastName", "三"},
                  {"phone", "13900001111"}};
    EXPECT_EQ(input(entry)["ok"], true);
    // The entry is added although no picker is open; a picker only decides whether it is also
    // picked.
    ASSERT_EQ(AddressBook::people().size(), 1u);

    auto picker = std::make_shared<PeoplePickerNavigationController>();
    auto delegate = std::make_shared<PickedPerson>();
    picker->setPeoplePickerDelegate(delegate);
    root_->presentViewController(picker, false);
    EXPECT_EQ(server_.state()["asks"], "person");
    entry["firstName"] = "李";
    EXPECT_EQ(input(entry)["ok"], true);
    EXPECT_EQ(AddressBook::people().size(), 2u);
    // "张 三" was sent before the picker opened, so only the second entry reaches the delegate,
    // although both are in the address book.
    EXPECT_EQ(delegate->picked, std::vector<std::string>{"李 三 13900001111"});
}

TEST_F(ScreenServerTest, ThePageMovesTheDeviceAndShowsWhereItIs) {
    // The fixture does not reset the location services, so this test clears them both before and
    // after.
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
    // The state shows the new position at once, while the delegate may hear of it only when the
    // main loop turns.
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
    // After a latitude beyond 90, a word for a number and a missing longitude, the last good
    // position still stands.
    EXPECT_EQ(LocationServices::currentLocation(), (Location{{39.9834, 116.3164}}));
    manager->stopUpdatingLocation();
    LocationServices::reset();
}

TEST_F(ScreenServerTest, MalformedInputIsAnErrorNotACrash) {
    // In turn: no coordinates, a word for a coordinate, an unknown type, a text input without its
    // text, and no type at all.
    for (const json& in : {json{{"type", "tap"}}, json{{"type", "tap"}, {"x", "a"}, {"y", 1}},
                           json{{"type", "warp"}}, json{{"type", "text"}}, json::object()}) {
        auto a = input(in);
        EXPECT_EQ(a["ok"], false) << in;
        EXPECT_TRUE(a.contains("error")) << in;
    }
    // Host and Origin are the page's own, so the request passes the header checks and its broken
    // JSON is what earns the 400, not a 403.
    auto r = request("POST", "/input", {{"Host", own()}, {"Origin", "http://" + own()}}, "[1,");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
}

}  // namespace
}  // namespace pf
