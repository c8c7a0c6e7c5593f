// The chat screen on a library client over a scripted engine gate whose
// store pages through stored messages: rows, sizes, time labels, sending and
// resending, receiving, the unread indicators, drafts and a picture of it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "messaging/kit/base/qv_old_message_notification_message.h"
#include "messaging/kit/base/qv_public_service_web_view_controller.h"
#include "messaging/kit/cells/qv_cell_metrics.h"
#include "messaging/kit/cells/qv_image_message_cell.h"
#include "messaging/kit/cells/qv_location_rich_message_cells.h"
#include "messaging/kit/cells/qv_text_message_cell.h"
#include "messaging/kit/cells/qv_tip_message_cells.h"
#include "messaging/kit/cells/qv_voice_message_cell.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/device/url_opening.h"
#include "platform/foundation/application.h"
#include "platform/foundation/clock.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/dump.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "sandbox/web/web.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/support/closed_port.h"
#include "tests/support/snapshot.h"

namespace kittest {
namespace {

using ::testing::ElementsAre;

// Base of the fixture's timestamps, in milliseconds. Stored texts are placed at this value plus
// their id in minutes, and hand-made rows use it unchanged unless a test passes a time, so label
// tests can reason in differences alone.
constexpr int64_t kT0 = 1'700'000'000'000;

// A store that answers history pages from its records (oldest first), as
// the engine does: newest first, older than the given id.
class StoreCore : public FakeCore {
  public:
    // Answers one page out of the stored records. The target and the conversation type are passed
    // to the base but do not filter the rows, so every conversation a test opens over this store
    // sees the same history. That is what lets a group screen page through texts that are
    // addressed to bob.
    int32_t msgcore_store_get_history_messages(const char* targetId, int32_t conversationType,
                                               int64_t oldestMessageId, int32_t count,
                                               std::vector<CMessageInfo>& messages,
                                               int32_t& found) override {
        // The base implementation runs first and whatever rows it gives are thrown away by the
        // clear below; the page handed back comes from the stored records.
        FakeCore::msgcore_store_get_history_messages(targetId, conversationType, oldestMessageId,
                                                     count, messages, found);
        messages.clear();
        // Walks from the back of the records, so the newest come first, and stops at the asked
        // count. With 100 records and a count of 10 the first page is 100 down to 91, and asking
        // again with 91 gives 90 down to 81.
        for (auto it = stored.rbegin();
             it != stored.rend() && static_cast<int32_t>(messages.size()) < count; ++it) {
            // An id of -1 sets no upper bound and starts at the newest record. The comparison is
            // strict, so the row a page is asked from does not come back as the first row of the
            // next page.
            if (oldestMessageId == -1 || it->messageId < oldestMessageId) messages.push_back(*it);
        }
        found = static_cast<int32_t>(messages.size());
        return 1;
    }
    // A text from bob, `id` also its order and its minute.
    void addText(int64_t id, const std::string& words, bool received = true) {
        // The words go into the JSON content unescaped, so a caller must not pass a double quote
        // or a backslash. Records are appended at the end, and paging trusts that order, so texts
        // have to be added with rising ids.
        CMessageInfo r;
        r.targetId.Assign("bob");
        r.senderUserId.Assign(received ? "bob" : "doctor");
        r.objectName.Assign("QV:TxtMsg");
        r.content.Assign("{\"content\":\"" + words + "\"}");
        r.conversationType = 1;
        r.messageId = id;
        // Records count the direction as 0 for sent and 1 for received, one less than the message
        // models, where 1 is sent and 2 is received. Mixing the two scales puts a row on the wrong
        // side.
        r.messageDirection = received ? 1 : 0;
        r.sentStatus = 30;
        // One minute per id keeps neighbouring texts 60,000 ms apart, under the gap of more than
        // 60,999 ms that brings a time label. A run of consecutive stored texts therefore shows a
        // label on its first row and none between the others.
        r.sentTime = r.receivedTime = kT0 + id * 60'000;
        stored.push_back(r);
    }
    // The send listener of that call once the library's send queue has
    // reached the gate (waited for with a generous bound).
    PublishAckListener* ack(const std::string& prefix) {
        // Polls until a listener for the prefix turns up, because the send reaches the gate on
        // another thread. It gives null after ten seconds, so callers check the pointer before
        // answering. The main queue is not drained here: what an answer does to the screen shows
        // up once the caller drains it.
        PublishAckListener* listener = nullptr;
        auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(listener = take<PublishAckListener>(prefix)) &&
               std::chrono::steady_clock::now() < bound) {
            std::this_thread::yield();
        }
        return listener;
    }
    // Answers that call once it reached the gate; false when it never did.
    bool answer(const std::string& prefix, int32_t status) {
        auto* listener = ack(prefix);
        if (listener) listener->OnAnswer(status);
        return listener != nullptr;
    }
    // The whole history, oldest first. Tests also use it directly, for instance to clear it
    // between cases or to hand a record that is already listed back to the screen.
    std::vector<CMessageInfo> stored;
};

// Fixture for the chat screen. The store stands in as the engine gate of the client, and the kit
// is given that client. Tests then bring up a screen with one of three helpers: open drives the
// appearance calls by hand without a window, show puts the screen in a key window, and
// showInNavigation adds a navigation controller so that pushed pages can be counted.
class ChatScreenTest : public KitTest {
  protected:
    // The client is built over the store both before and after the base set-up, and the second one
    // is what the kit is told to use. Without that last step the kit would not be talking to the
    // store whose calls the tests count.
    void SetUp() override {
        client.reset();
        client = std::make_shared<QVIMClient>(store);
        KitTest::SetUp();
        client = std::make_shared<QVIMClient>(store);
        kit().useIMClient(client);
        // Most positions in the tests are worked out from this 375 by 667 screen. A test that
        // wants another size sets it before the view loads, since the layout starts from the
        // bounds at that moment.
        pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
    }
    // The root controller is taken off the window before window and screen are released. Interface
    // state, the alert log and the screen bounds are process-wide, so they are put back here;
    // otherwise a keyboard, an alert or a 320-point screen would leak into the next test.
    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        window.reset();
        screen.reset();
        pf::resetInterfaceState();
        pf::AlertLog::reset();
        pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
        KitTest::TearDown();
    }

    // Loads the view and calls the appearance methods by hand in the order a container would, then
    // drains the main queue so that work they queued has run. The screen is in no window
    // afterwards, so tests that go through window buttons or need a drawn picture put it in one
    // themselves.
    std::shared_ptr<QVConversationViewController> open(uint64_t type = 1,
                                                       const std::string& target = "bob") {
        screen = std::make_shared<QVConversationViewController>(type, target);
        screen->view();
        screen->viewWillAppear(false);
        screen->viewDidAppear(false);
        pf::drainMainQueue();
        return screen;
    }
    pf::CollectionView& list() { return *screen->conversationMessageCollectionView; }
    // Gives one string per row in list order: the text itself for text messages, the kit's summary
    // for other kinds, and the class name in brackets when there is no summary. A notice row can
    // thus be compared by its words beside ordinary texts.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (auto& m : screen->conversationDataRepository) {
            if (auto* t = dynamic_cast<QVTextMessage*>(m->content.get())) {
                out.push_back(t->content.value_or(""));
            } else {
                out.push_back(QVKitUtility::formatMessage(m->content)
                                  .value_or("[" + m->content->getClass().name() + "]"));
            }
        }
        return out;
    }
    // Builds a row that exists in memory only. It has the id -1 and names no conversation or
    // sender; the direction is on the model's scale, 2 for received and 1 for sent. Sent and
    // received time are equal, so a time label test does not depend on which of them a direction
    // uses.
    std::shared_ptr<QVMessageModel> row(const std::string& words, uint64_t direction = 2,
                                        int64_t time = kT0) {
        auto m = std::make_shared<QVMessageModel>();
        m->messageId = -1;
        m->messageDirection = direction;
        m->sentTime = m->receivedTime = time;
        m->content = QVTextMessage::messageWithContent(words);
        return m;
    }
    // Sends through the screen's own button handler. After the drain the row is listed, but the
    // send itself may still be on its way to the gate, so a test that wants to answer it has to
    // wait with the store's ack.
    void typeAndSend(const std::string& words) {
        screen->inputTextView->setText(words);
        screen->didSendButtonEvent();
        pf::drainMainQueue();
    }
    // Lays the list out before scrolling, so that the bottom is worked out from current row sizes,
    // and then fetches the cell of the last item. The list must hold at least one row. The result
    // is null when the last row's cell is not a message cell or is not in view.
    std::shared_ptr<QVMessageCell> lastCell() {
        list().layoutIfNeeded();
        screen->scrollToBottomAnimated(false);
        int n = list().numberOfItemsInSection(0);
        return std::dynamic_pointer_cast<QVMessageCell>(list().cellForItem({0, n - 1}));
    }

    // The screen in a shown window, as the person sees it.
    void show(std::shared_ptr<QVConversationViewController> s = nullptr) {
        // Without an argument this makes a plain chat with bob. A test passes its own screen when
        // it needs a subclass, or when options such as the unread count have to be set before the
        // view loads. Calling it again replaces both the screen and the window.
        screen = s ? s : std::make_shared<QVConversationViewController>(1, "bob");
        window = std::make_shared<pf::Window>(pf::Screen::bounds());
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        pf::drainMainQueue();
    }
    QVChatSessionInputBarControl& bar() { return *screen->chatSessionInputBarControl; }
    // The chat of bob in a navigation controller in a shown window, where
    // its pages are pushed.
    std::shared_ptr<pf::NavigationController> showInNavigation() {
        screen = std::make_shared<QVConversationViewController>(1, "bob");
        // The chat is the root of the stack, so a count of one view controller means that no page
        // was opened and a count of two means that one was pushed.
        auto nav = std::make_shared<pf::NavigationController>(screen);
        window = std::make_shared<pf::Window>(pf::Screen::bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        pf::drainMainQueue();
        return nav;
    }

    // A finger on the middle of the character after the first of `piece`
    // in the label's text; false when nothing answered the tap.
    static bool tapPiece(QVAttributedLabel& label, const std::string& piece) {
        // The search result is a byte offset into UTF-8 text. Moving one byte on lands on the
        // second character when the piece begins with an ASCII one, which keeps the tap away from
        // the very edge of a link.
        const std::string& text = label.text();
        size_t index = text.find(piece);
        if (index == std::string::npos) throw pf::ActError("no \"" + piece + "\" in " + text);
        ++index;
        pf::Rect r = label.textRect();
        pf::TextStyle style = label.textStyle();
        pf::Rect a = pf::caretRect(text, style, r.width() + 0.5, index);
        pf::Rect b = pf::caretRect(text, style, r.width() + 0.5, index + 1);
        // Aims midway between the carets on both sides of the character. If the line breaks
        // between them the second caret sits at the start of the next line, and their mean would
        // hit an unrelated place, so the tap goes two points to the right of the first caret
        // instead.
        double x = b.y() == a.y() ? (a.x() + b.x()) / 2 : a.x() + 2;
        // Caret rectangles are relative to the laid-out text, so the origin of the text within the
        // label is added to get a point in the label's own coordinates.
        return pf::act::tap(label, {r.x() + x, r.y() + a.midY()});
    }

    // Declared before the screen and the window, so it is destroyed after them; a screen that
    // still reaches for the gate while it goes away finds it alive.
    StoreCore store;
    std::shared_ptr<QVConversationViewController> screen;
    std::shared_ptr<pf::Window> window;
};

// ---- sizes

struct SizeCase {
    std::string name;
    double screenWidth;
    std::string text;
    bool time;
    bool received;
    // The full expected row height. At 320 points a one-line sent text expects 66, a time label
    // adds 30 to make 96, and being received with a name above the bubble adds 9 to make 75. An
    // empty text expects the same 66 as a single line.
    double height;
};

class RowSizeTest : public ChatScreenTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RowSizeTest, TextRowsAreAsHighAsTheirWrappedText) {
    const SizeCase& c = GetParam();
    // The width has to be in place before the screen opens, because the wrapping under test
    // follows from it: the same twelve characters take one line at 375 points and two at 320.
    pf::Screen::setBounds(pf::Rect(0, 0, c.screenWidth, 568));
    open();
    auto m = row(c.text, c.received ? 2 : 1);
    m->isDisplayMessageTime = c.time;
    screen->appendMessageModel(m);
    list().reloadData();
    // Asks the screen as the list's delegate instead of reading a laid-out frame, so the computed
    // size itself is checked. The row is at index 0 because the store holds no history in this
    // suite.
    pf::Size s = screen->sizeForItem(list(), {0, 0});
    EXPECT_EQ(s.width, c.screenWidth);
    EXPECT_EQ(s.height, c.height);
}

// A 12-character Chinese line is 192 points at font 16: one line within the
// 203 points a 375-point screen leaves, two within the 148 of a 320 one.
INSTANTIATE_TEST_SUITE_P(
    Screens, RowSizeTest,
    ::testing::Values(
        SizeCase{"OneLineSent320", 320, "好", false, false, 66},
        SizeCase{"OneLineWithTime320", 320, "好", true, false, 96},
        SizeCase{"ReceivedWithName320", 320, "好", false, true, 75},
        SizeCase{"EmptyText375", 375, "", false, false, 66},
        SizeCase{"TwelveCharactersOneLine375", 375, "今天狗狗吃得很好谢谢医生", false, false, 66},
        SizeCase{"TwelveCharactersTwoLines320", 320, "今天狗狗吃得很好谢谢医生", false, false, 73}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// The three rows are pushed straight into the repository, so the sizes and cells come from the
// content class alone. The marker keeps its 40 points even with its time flag set, where an
// ordinary row would gain 30 for the label.
TEST_F(ChatScreenTest, MarkerTipAndUnknownRowsHaveTheirOwnSizes) {
    pf::Screen::setBounds(pf::Rect(0, 0, 320, 568));
    open();
    auto marker = row("");
    marker->content = std::make_shared<QVOldMessageNotificationMessage>();
    marker->isDisplayMessageTime = true;
    auto tip = row("");
    tip->content =
        QVInformationNotificationMessage::notificationWithMessage("你已不在该群组中", {});
    auto unknown = row("");
    unknown->content = std::make_shared<QVHandShakeMessage>();
    for (auto& m : {marker, tip, unknown}) screen->conversationDataRepository.push_back(m);
    list().reloadData();
    EXPECT_EQ(screen->sizeForItem(list(), {0, 0}).height, 40);
    // A tip's height follows its words: the text is measured at font 12.5 within 260 points,
    // rounded up, and then 5, 10 and 10 points of padding are added. The expected value is
    // computed the same way here so that it holds for whatever the font measures.
    double tipHeight = screen->sizeForItem(list(), {0, 1}).height;
    EXPECT_EQ(tipHeight,
              QVCeil(QVMeasureText("你已不在该群组中", 12.5, {260, kQVUnlimitedHeight}).height) +
                  5 + 10 + 10);
    EXPECT_EQ(list().frameForItem({0, 2}).height(), 65);
    list().layoutIfNeeded();
    EXPECT_TRUE(std::dynamic_pointer_cast<QVUnknownMessageCell>(list().cellForItem({0, 2})));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTipMessageCell>(list().cellForItem({0, 1})));
}

// A card shows three lines of title: a title of 100,000 characters makes
// the row no taller than one of 60.
// A subclass that brings its own list before the view loads keeps the list
// as it made it, and its rows still get the kit's cells and sizes; a row kind
// registered before the view loaded is there too.
class OwnCell : public QVMessageBaseCell {};

// Brings its own list, and a cell for a message kind that otherwise gets the unknown row. The kind
// is registered in the constructor, before any list exists, so the screen has to remember it and
// hand it to the list later.
class OwnListScreen : public QVConversationViewController {
  public:
    OwnListScreen() : QVConversationViewController(1, "bob") {
        registerClass(QVHandShakeMessage::contentClass(), "own",
                      [] { return std::make_shared<OwnCell>(); });
    }
    // The list and its layout must be assigned before the base method runs, since that is how the
    // base sees that a list is already there and leaves its settings alone. Calling the base first
    // would let it build its own list.
    void initializedSubViews() override {
        pf::Rect b = view()->bounds();
        customFlowLayout = std::make_shared<pf::CollectionViewFlowLayout>();
        // The list starts 20 points down and leaves 50 for the input bar. On a 667-point screen it
        // is 597 high and ends at 617, exactly where the resting bar begins.
        conversationMessageCollectionView = std::make_shared<pf::CollectionView>(
            pf::Rect(0, 20, b.width(), b.height() - 70), customFlowLayout);
        // The list takes shared pointers to its data source and delegate, so the screen must
        // already be owned by a shared pointer. That holds while the view loads but not yet in the
        // constructor. Each cast then picks one of the interfaces the screen implements.
        auto self = std::static_pointer_cast<OwnListScreen>(shared_from_this());
        conversationMessageCollectionView->setDataSource(
            std::static_pointer_cast<pf::CollectionViewDataSource>(self));
        conversationMessageCollectionView->setDelegate(
            std::static_pointer_cast<pf::CollectionViewDelegateFlowLayout>(self));
        conversationMessageCollectionView->setBackgroundColor(pf::Color::white());
        view()->addSubview(conversationMessageCollectionView);
        QVConversationViewController::initializedSubViews();
    }
};

TEST_F(ChatScreenTest, AListASubclassBroughtGetsTheKitsCellsAndSizes) {
    store.addText(1, "好");
    store.addText(2, "好");
    show(std::make_shared<OwnListScreen>());
    auto handShake = row("");
    handShake->sentTime = handShake->receivedTime = kT0 + 2 * 60'000;
    handShake->content = std::make_shared<QVHandShakeMessage>();
    // Put in behind the two stored texts without going through the append path, so the third row
    // tests that the list knows the registered cell, not whether such a message would be accepted
    // as a row.
    screen->conversationDataRepository.push_back(handShake);
    list().reloadData();
    list().layoutIfNeeded();
    EXPECT_EQ(list().backgroundColor(), pf::Color::white()) << "its own settings stay";
    EXPECT_FALSE(list().viewWithTag(1999)) << "and no pull indicator of the kit's";
    ASSERT_EQ(list().numberOfItemsInSection(0), 3);
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 0})));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 1})));
    EXPECT_TRUE(std::dynamic_pointer_cast<OwnCell>(list().cellForItem({0, 2})));
    // A received one-line text with its sender's name: 35 + 20, then the 20
    // of margins, and 30 more under a time label; the subclass's own kind
    // has the hook's 65.
    EXPECT_EQ(list().frameForItem({0, 0}).height(), 105);
    EXPECT_EQ(list().frameForItem({0, 1}).height(), 75);
    EXPECT_EQ(list().frameForItem({0, 2}).height(), 65);
}

// Compares two cards that differ only in length. Sixty characters already fill more than the
// visible lines, so the row for 100,000 must come out equal to it; a height that grew with the
// text would fail the comparison, and the bound of 200 points catches both being too tall.
TEST_F(ChatScreenTest, AHugeRichMessageGetsAnOrdinaryRow) {
    pf::Screen::setBounds(pf::Rect(0, 0, 320, 568));
    open();
    for (size_t n : {60, 100'000}) {
        std::string title;
        for (size_t i = 0; i < n; ++i) title += "疫";
        auto m = row("");
        m->content = QVRichContentMessage::messageWithTitle(title, title, std::nullopt,
                                                            std::nullopt, std::nullopt);
        screen->conversationDataRepository.push_back(m);
    }
    list().reloadData();
    double ordinary = screen->sizeForItem(list(), {0, 0}).height;
    EXPECT_LT(ordinary, 200);
    EXPECT_EQ(screen->sizeForItem(list(), {0, 1}).height, ordinary);
}

// ---- the list

TEST_F(ChatScreenTest, TimeLabelsShowBetweenRowsMoreThan60999MillisecondsApart) {
    // Traces the threshold from both sides. The first row has a label, b is 60,999 ms after a and
    // has none, c is 61,000 ms after b and has one, and d lies 121,999 ms before c and has one
    // too, so the size of the gap counts and not its sign.
    open();
    auto a = row("a", 2, kT0), b = row("b", 2, kT0 + 60'999),
         c = row("c", 2, kT0 + 60'999 + 61'000);
    auto d = row("d", 2, kT0);  // earlier than c by more than a minute
    for (auto& m : {a, b, c, d}) screen->conversationDataRepository.push_back(m);
    screen->figureOutAllConversationDataRepository();
    EXPECT_TRUE(a->isDisplayMessageTime);
    EXPECT_FALSE(b->isDisplayMessageTime);
    EXPECT_TRUE(c->isDisplayMessageTime);
    EXPECT_TRUE(d->isDisplayMessageTime);
    // This row is not in the repository yet, so it is measured against the last one that is, d at
    // the base time. The gap of 60,999 ms gives no label, although c, further up, is much later.
    auto e = row("e", 2, kT0 + 60'999);
    screen->figureOutLatestModel(e);
    EXPECT_FALSE(e->isDisplayMessageTime);
}

// The history marker is a sent row made when the screen put it there: the
// row after it is a minute or more away from that time, or not.
TEST_F(ChatScreenTest, TheRowAfterAHistoryMarkerIsTimedAgainstTheMarker) {
    open();
    // The marker takes the current time as its sent time when it is made, while its received time
    // stays 0. Measuring the next row against the received time would put every gap at decades and
    // give each such row a label.
    auto marker = QVHistoryMarkerRow(1, "owner", 7);
    const int64_t at = marker->sentTime;
    ASSERT_GT(at, 0);
    struct Case {
        const char* name;
        uint64_t direction;
        int64_t time;
        bool shown;
    };
    for (const Case& c : {Case{"sent at the marker's time", 1, at, false},
                          Case{"received 60,999 ms later", 2, at + 60'999, false},
                          Case{"received 61,000 ms later", 2, at + 61'000, true},
                          Case{"sent a day earlier", 1, at - 86'400'000, true}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from two fresh rows, a message a day old and then the marker. The old
        // one makes sure that the marker stays without a label even when a whole day lies between
        // it and the row above.
        screen->conversationDataRepository = {row("before", 2, at - 86'400'000), marker};
        auto next = row("next", c.direction, c.time);
        screen->figureOutLatestModel(next);
        EXPECT_EQ(next->isDisplayMessageTime, c.shown);
        screen->conversationDataRepository.push_back(next);
        // The label is decided in two places, once for a row about to be appended and once for the
        // entire list. Both must agree, so the same expectation is checked again after the full
        // pass.
        screen->figureOutAllConversationDataRepository();
        EXPECT_EQ(next->isDisplayMessageTime, c.shown);
        EXPECT_FALSE(marker->isDisplayMessageTime);
    }
}

// Starts with the newest ten of a hundred messages and pages back to the first. It checks the pull
// threshold, the delay before a page loads, that one pull loads one page, and that the ids end up
// rising without gaps or repeats.
TEST_F(ChatScreenTest, PagesBackThroughAHundredMessagesWithoutDuplicates) {
    for (int64_t id = 1; id <= 100; ++id) store.addText(id, "m" + std::to_string(id));
    open();
    ASSERT_EQ(screen->conversationDataRepository.size(), 10u);
    EXPECT_EQ(screen->conversationDataRepository.front()->messageId, 91);
    // The drag distance is chosen so that the offset ends at exactly -15 wherever the list stood:
    // from an offset of 83 it would be -98. The threshold is exclusive, so this pull loads nothing
    // even after a second.
    pf::act::drag(list(), 0, -list().contentOffset().y - 15);  // exactly -15: nothing
    advance(std::chrono::seconds(1));
    EXPECT_EQ(screen->conversationDataRepository.size(), 10u);
    // The person's pull just beyond the threshold loads a page 0.4 s later.
    pf::act::drag(list(), 0, -list().contentOffset().y - 15.5);
    // Brackets the delay: after 399 ms the page is still pending, and the next millisecond brings
    // it.
    advance(std::chrono::milliseconds(399));
    EXPECT_EQ(screen->conversationDataRepository.size(), 10u);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(screen->conversationDataRepository.size(), 20u);
    while (screen->conversationDataRepository.size() < 100) {
        size_t before = screen->conversationDataRepository.size();
        // Held pulled down: a second release while the page is pending
        // schedules nothing.
        list().setContentOffset({0, -20});
        screen->scrollViewDidEndDragging(list(), false);
        screen->scrollViewDidEndDragging(list(), false);
        advance(std::chrono::milliseconds(400));
        ASSERT_EQ(screen->conversationDataRepository.size(), before + 10);
        list().setContentOffset({0, 0});
    }
    std::vector<int64_t> ids;
    for (auto& m : screen->conversationDataRepository) ids.push_back(m->messageId);
    ASSERT_EQ(ids.size(), 100u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()).size(), 100u);
    // The store answers a page it already gave: no second row.
    auto again = QVMessageModel::initWithMessage(QVMessage::messageWithRecord(store.stored[5], {}));
    screen->pushOldMessageModel(again);
    EXPECT_EQ(screen->conversationDataRepository.size(), 100u);
}

// ---- sending

TEST_F(ChatScreenTest, ASentTextGoesFromSendingToSent) {
    // Follows one row through its send. Status 10 is sending, 30 is sent and, in the refused case
    // further down, 20 is failed. The cell is fetched once and checked before and after the
    // answer, so the visible cell has to be updated in place.
    open();
    // The spaces around the words stay in the message that is sent. Trimming decides only whether
    // a text counts as blank.
    typeAndSend("  你好  ");
    ASSERT_THAT(texts(), ElementsAre("  你好  "));
    EXPECT_EQ(screen->inputTextView->text(), "");
    auto cell = lastCell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->model()->sentStatus, 10u);
    EXPECT_TRUE(cell->messageActivityIndicatorView()->isAnimating());
    auto* ack = store.ack("send|bob|1");
    ASSERT_TRUE(ack);
    ack->OnAnswer(0);
    // The answer is given on the test's thread but changes the row by way of the main queue, so
    // status and spinner are still the old ones until this drain.
    pf::drainMainQueue();
    EXPECT_EQ(screen->conversationDataRepository.back()->sentStatus, 30u);
    EXPECT_FALSE(cell->messageActivityIndicatorView()->isAnimating());
    EXPECT_TRUE(cell->messageFailedStatusView().isHidden());
}

// Answers the send and lets the answer reach the main queue before the
// row of the message is appended.
class EagerAnswerScreen : public QVConversationViewController {
  public:
    EagerAnswerScreen(StoreCore& store) : QVConversationViewController(1, "bob"), store_(store) {}
    // This hook runs after the message was handed to the library and before its row exists.
    // Waiting here for the send and answering it puts the acknowledgement ahead of the row, an
    // order that a fast engine could produce and that normal test timing would rarely hit.
    QVMessagePtr willAppendAndDisplayMessage(const QVMessagePtr& message) override {
        if (auto* ack = store_.ack("send|bob|1")) ack->OnAnswer(0);
        pf::drainMainQueue();
        return message;
    }

  private:
    StoreCore& store_;
};

TEST_F(ChatScreenTest, AnAnswerThatComesBeforeItsRowIsNotLost) {
    screen = std::make_shared<EagerAnswerScreen>(store);
    screen->view();
    screen->inputTextView->setText("快");
    screen->didSendButtonEvent();
    pf::drainMainQueue();
    ASSERT_THAT(texts(), ElementsAre("快"));
    // The update came when no row with that id was listed. The row must still be created as sent,
    // or it would show its spinner for good.
    EXPECT_EQ(screen->conversationDataRepository[0]->sentStatus, 30u);
}

TEST_F(ChatScreenTest, ABlankTextIsRefusedWithAnAlert) {
    open();
    typeAndSend(" \t ");
    EXPECT_TRUE(screen->conversationDataRepository.empty());
    auto shown = pf::AlertLog::visible();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, "不能发送空白消息");
    EXPECT_EQ(store.count("send|"), 0u);
}

// One refused send in a group, from the failed mark and the notice row to a resend that goes
// through. It relies on the mark appearing 0.1 s after the answer, so the row still reads as
// sending directly after the drain.
TEST_F(ChatScreenTest, ARefusedSendShowsTheFailedMarkAndANoticeAndItsResendSucceeds) {
    open(3, "g1");
    typeAndSend("大家好");
    auto* refused = store.ack("send|g1|3");
    ASSERT_TRUE(refused);
    refused->OnAnswer(22406);
    pf::drainMainQueue();
    EXPECT_EQ(screen->conversationDataRepository.front()->sentStatus, 10u);  // not yet: 0.1 s later
    advance(std::chrono::milliseconds(100));
    EXPECT_THAT(texts(), ElementsAre("大家好", "你已不在该群组中"));
    EXPECT_EQ(screen->conversationDataRepository[0]->sentStatus, 20u);
    EXPECT_EQ(store.count("insert|g1|3|QV:InfoNtf"), 1u);  // stored, so it shows again later

    list().layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<QVMessageCell>(list().cellForItem({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->messageFailedStatusView().isHidden());
    // Taken before the tap, because the resend deletes this message from the store and sends the
    // content again as a new one with an id of its own.
    int64_t failedId = cell->model()->messageId;
    ASSERT_TRUE(pf::act::tap(cell->messageFailedStatusView()));
    pf::drainMainQueue();
    EXPECT_EQ(store.count("delete|" + std::to_string(failedId)), 1u);
    // The resent text is a new row at the end, so it now stands below the notice that used to
    // follow it.
    EXPECT_THAT(texts(), ElementsAre("你已不在该群组中", "大家好"));
    auto* resent = store.ack("send|g1|3");
    ASSERT_TRUE(resent);
    resent->OnAnswer(0);
    pf::drainMainQueue();
    EXPECT_EQ(screen->conversationDataRepository.back()->sentStatus, 30u);
    EXPECT_NE(screen->conversationDataRepository.back()->messageId, failedId);
}

TEST_F(ChatScreenTest, ResendingARowThatIsNoLongerListedRemovesNothing) {
    open();
    typeAndSend("one");
    auto* sent = store.ack("send|bob|1");
    ASSERT_TRUE(sent);
    sent->OnAnswer(0);
    // A copy of the listed row under an id that no row has. The tap on the failed mark may arrive
    // for a row that has gone meanwhile; without the check for a listed row this would delete a
    // message and send the text a second time.
    auto gone = std::make_shared<QVMessageModel>(*screen->conversationDataRepository[0]);
    gone->messageId = 999;
    screen->didTapmessageFailedStatusViewForResend(gone);
    pf::drainMainQueue();
    EXPECT_THAT(texts(), ElementsAre("one"));
    EXPECT_EQ(store.count("delete|"), 0u);
    EXPECT_EQ(store.count("send|"), 1u);
}

// The push text names the group; the first ask fills the group cache.
TEST_F(ChatScreenTest, TheGroupPushTextNamesTheGroupOnceTheApplicationAnswered) {
    groups->groups["g1"] = QVGroup::initWithGroupId("g1", "Vets", std::nullopt);
    open(3, "g1");
    auto content = QVTextMessage::messageWithContent("你好");
    // The first call finds no name in the cache, asks the application and gives an empty text. The
    // second call finds the answer and puts the name before the words. The list of asked ids still
    // holds a single entry when it is read between the two.
    EXPECT_EQ(screen->getPushContent(content), "") << "not yet known";
    EXPECT_THAT(groups->asked.all(), ElementsAre("g1"));
    EXPECT_EQ(screen->getPushContent(content), "Vets:你好");
}

// ---- receiving and indicators

// A quick peer's reply reaches the main queue while the screen is still
// sending (its thread held up): the reply is queued before the sent row
// would be.
class QuickReplyScreen : public QVConversationViewController {
  public:
    QuickReplyScreen() : QVConversationViewController(1, "bob") {}
    // Posts the reply from inside the send, between handing the text to the library and appending
    // its row. If the sent row were appended by a later pass of the main queue, the reply would
    // already be ahead of it and the two would show in the wrong order.
    QVMessagePtr willAppendAndDisplayMessage(const QVMessagePtr& message) override {
        auto reply = text(1, "收到");
        reply->messageId = 77;
        pf::NotificationCenter::defaultCenter().post(kQVKitDispatchMessageNotification, reply);
        return message;
    }
};

TEST_F(ChatScreenTest, AReplyQueuedWhileTheTextIsSentComesBelowIt) {
    screen = std::make_shared<QuickReplyScreen>();
    screen->view();
    screen->displayConversationTypeArray = std::vector<uint32_t>{1};
    screen->inputTextView->setText("在吗");
    screen->didSendButtonEvent();
    pf::drainMainQueue();
    EXPECT_THAT(texts(), ElementsAre("在吗", "收到"));
}

TEST_F(ChatScreenTest, ReceivedTextsOfThisConversationBecomeRowsInOrder) {
    open();
    screen->displayConversationTypeArray = std::vector<uint32_t>{1};
    auto post = [](const QVMessagePtr& m) {
        pf::NotificationCenter::defaultCenter().post(kQVKitDispatchMessageNotification, m);
    };
    auto m1 = text(1, "第一条");
    m1->messageId = 11;
    auto m2 = text(1, "第二条");
    m2->messageId = 12;
    // Has bob as its target like the other two but is of type 3, so matching on the target alone
    // would let it in. It is posted between the two accepted messages to show that it is dropped
    // without disturbing their order.
    auto other = text(3, "群里的", "bob");  // same id, other type
    other->messageId = 13;
    // The base fixture has a gate of its own. Setting its count to 0 and the store's to 5 makes
    // sure that the number on the back button was read through the client the kit was given.
    core.unreadCount = 0;
    store.unreadCount = 5;
    post(m1);
    post(other);
    post(m2);
    pf::drainMainQueue();
    EXPECT_THAT(texts(), ElementsAre("第一条", "第二条"));
    auto back = screen->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back);
    EXPECT_TRUE(pf::act::tapText(*back->customView(), "返回(5)"));
}

// A long row's layout came back from its worker: the list measures the row
// again at its next layout pass. A message that arrives before that pass is
// still a row of its own, and the list at its end follows it down.
TEST_F(ChatScreenTest, AMessageArrivingBeforeARowIsMeasuredAgainIsFollowedDown) {
    for (int64_t id = 1; id <= 30; ++id) store.addText(id, "m" + std::to_string(id));
    open();
    screen->scrollToBottomAnimated(false);
    list().layoutIfNeeded();
    // The rest of the test means something only if the rows overflow the list; with a shorter
    // history the end would be in view wherever the list stood.
    ASSERT_GT(list().contentSize().height, list().bounds().height());
    const int rows = list().numberOfItemsInSection(0);
    // Leaves a reload and an invalidated layout pending, with no layout pass before the message
    // arrives. The list then has to take in an inserted row on top of unfinished changes without
    // losing count or its place at the bottom.
    list().reloadItems({{0, rows - 1}});
    list().collectionViewLayout().invalidateLayout();
    auto m = text(1, "最新的一条");
    m->messageId = 1000;
    pf::NotificationCenter::defaultCenter().post(kQVKitDispatchMessageNotification, m);
    pf::drainMainQueue();
    list().layoutIfNeeded();
    EXPECT_EQ(list().numberOfItemsInSection(0), rows + 1);
    EXPECT_NEAR(list().contentOffset().y + list().bounds().height(), list().contentSize().height,
                1);
    auto shown = list().indexPathsForVisibleItems();
    ASSERT_FALSE(shown.empty());
    // Row indexes start at 0, so the old row count is the index of the row that was just added.
    EXPECT_EQ(shown.back().item(), rows);
}

struct BackCase {
    std::string name;
    int32_t unread;
    std::string title;
};
class BackButtonTest : public ChatScreenTest, public ::testing::WithParamInterface<BackCase> {};

// The count is fetched and put on the button by way of the main queue, hence the drain before
// reading. Numbers up to 999 are written out and 1000 turns into dots, so the button keeps a
// bounded width.
TEST_P(BackButtonTest, CountsTheUnreadOfTheChosenTypes) {
    open();
    screen->displayConversationTypeArray = std::vector<uint32_t>{1};
    store.unreadCount = GetParam().unread;
    screen->notifyUpdateUnreadMessageCount();
    pf::drainMainQueue();
    auto back = screen->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back);
    // The words are in the last subview of the button's custom view, so adding a view after the
    // label there would break this lookup.
    auto* label = dynamic_cast<pf::Label*>(back->customView()->subviews().back().get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Counts, BackButtonTest,
                         ::testing::Values(BackCase{"None", 0, "返回"},
                                           BackCase{"One", 1, "返回(1)"},
                                           BackCase{"NineNineNine", 999, "返回(999)"},
                                           BackCase{"Thousand", 1000, "返回(...)"}),
                         [](const ::testing::TestParamInfo<BackCase>& i) { return i.param.name; });

TEST_F(ChatScreenTest, TheNewMessageIconCountsRowsBelowTheViewUpTo99Plus) {
    for (int64_t id = 1; id <= 30; ++id) store.addText(id, "m" + std::to_string(id));
    open();
    screen->enableNewComingMessageIcon = true;
    // At the very top of thirty rows the end of the chat is out of view. This matters because a
    // list standing at its end follows a new message down, and there would be nothing left to
    // count.
    list().setContentOffset({0, 0});  // reading further up
    for (int i = 0; i < 100; ++i) {
        auto m = text(1, "新" + std::to_string(i));
        m->messageId = 1000 + i;
        pf::NotificationCenter::defaultCenter().post(kQVKitDispatchMessageNotification, m);
        pf::drainMainQueue();
        // The loop index starts at 0, so 98 is the ninety-ninth message, the last count shown as a
        // number. The hundredth turns the label into 99+.
        if (i == 98) {
            EXPECT_EQ(screen->unReadNewMessageLabel->text(), "99");
        }
    }
    EXPECT_EQ(screen->unReadNewMessageLabel->text(), "99+");
    EXPECT_FALSE(screen->unreadRightBottomIcon->isHidden());
    ASSERT_TRUE(pf::act::tap(*screen->unreadRightBottomIcon));
    // The tap has to reset the counter behind the label as well as hide the icon; otherwise the
    // next message would go on counting from 100.
    EXPECT_EQ(screen->unreadNewMsgCount, 0);
    EXPECT_TRUE(screen->unreadRightBottomIcon->isHidden());
}

struct UnreadCase {
    std::string name;
    int64_t unread;
    bool shown;
};
class UnreadButtonTest : public ChatScreenTest, public ::testing::WithParamInterface<UnreadCase> {};

// Checks both edges of the range: 10 and 151 give no button, 11 and 150 do. The history of 160
// texts is longer than every tested count, so the store is not what limits it. The pointer itself
// tells, as the button is not created outside the range.
TEST_P(UnreadButtonTest, ShowsFrom11To150) {
    for (int64_t id = 1; id <= 160; ++id) store.addText(id, "m" + std::to_string(id));
    screen = std::make_shared<QVConversationViewController>(1, "bob");
    screen->enableUnreadMessageIcon = true;
    screen->unReadMessage = GetParam().unread;
    screen->view();
    screen->viewWillAppear(false);
    EXPECT_EQ(screen->unReadButton != nullptr, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, UnreadButtonTest,
    ::testing::Values(UnreadCase{"Ten", 10, false}, UnreadCase{"Eleven", 11, true},
                      UnreadCase{"OneFifty", 150, true}, UnreadCase{"OneFiftyOne", 151, false}),
    [](const ::testing::TestParamInfo<UnreadCase>& i) { return i.param.name; });

// A screen of that conversation over 40 stored texts, the last 25 unread.
std::shared_ptr<QVConversationViewController> unreadHistoryScreen(StoreCore& store, uint64_t type,
                                                                  const std::string& target) {
    // With ids 1 to 40 and 25 unread the oldest unread message is 16, a number the marker tests
    // rest on. The unread options are set before the view loads, because the button is decided
    // while the screen comes up. The caller has to keep the returned screen.
    for (int64_t id = 1; id <= 40; ++id) store.addText(id, "m" + std::to_string(id));
    auto screen = std::make_shared<QVConversationViewController>(type, target);
    screen->enableUnreadMessageIcon = true;
    screen->unReadMessage = 25;
    screen->view();
    screen->viewWillAppear(false);
    return screen;
}

TEST_F(ChatScreenTest, TappingTheUnreadButtonLoadsTheUnreadHistoryUnderAMarker) {
    screen = unreadHistoryScreen(store, 1, "bob");
    ASSERT_TRUE(screen->unReadButton);
    EXPECT_TRUE(pf::act::tapText(*screen->unReadButton, "25条新消息"));
    // The 25 unread messages, 16 to 40, plus the marker above them make 26 rows. Ten were loaded
    // when the screen opened, so the button fetches the fifteen that were missing.
    ASSERT_EQ(screen->conversationDataRepository.size(), 26u);
    EXPECT_TRUE(dynamic_cast<QVOldMessageNotificationMessage*>(
        screen->conversationDataRepository[0]->content.get()));
    EXPECT_EQ(screen->conversationDataRepository[1]->messageId, 16);
    EXPECT_FALSE(screen->unReadButton);
    EXPECT_EQ(screen->unReadMessage, 0);
}

// Both ways the marker goes in (the unread button, paging back past the
// unread messages) build the same row: a sent message of the screen's own
// conversation, not stored, carrying the id of the row below it, whose own
// time label stays.
struct MarkerCase {
    const char* name;
    bool byButton;
    // Index at which the marker is expected. The button loads just the unread rows, which puts the
    // marker at 0. Paging loads ten at a time, so read rows end up above it.
    size_t at;
};
class HistoryMarkerTest : public ChatScreenTest,
                          public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(HistoryMarkerTest, TheMarkerRowIsASentUnstoredMessageOfTheScreensConversation) {
    screen = unreadHistoryScreen(store, 3, "vets");
    ASSERT_TRUE(screen->unReadButton);
    // The marker takes the current time, which cannot be known beforehand. Reading the clock on
    // both sides of its creation gives a range that its sent time must fall into.
    const int64_t before = pf::Clock::nowMillisSince1970();
    if (GetParam().byButton) {
        ASSERT_TRUE(pf::act::tapText(*screen->unReadButton, "25条新消息"));
    } else {
        // The first page holds 31 to 40. The two loads add 21 to 30 and then 11 to 20, and the
        // marker goes in just above 16. Rows 11 to 15 take the indexes 0 to 4, so the marker is at
        // 5 and message 16 at 6.
        screen->loadMoreHistoryMessage();
        screen->loadMoreHistoryMessage();
    }
    const int64_t after = pf::Clock::nowMillisSince1970();
    const auto& rows = screen->conversationDataRepository;
    // Makes sure that the marker and the row below it both exist before they are read by index.
    ASSERT_GT(rows.size(), GetParam().at + 1);
    const QVMessageModel& marker = *rows[GetParam().at];
    ASSERT_TRUE(dynamic_cast<QVOldMessageNotificationMessage*>(marker.content.get()));
    EXPECT_EQ(marker.conversationType, 3u);
    EXPECT_EQ(marker.targetId, std::optional<std::string>("vets"));
    EXPECT_EQ(marker.messageDirection, 1u);
    EXPECT_EQ(marker.messageId, 16);
    EXPECT_EQ(rows[GetParam().at + 1]->messageId, 16);
    EXPECT_EQ(marker.objectName, std::optional<std::string>("QV:OldMsgNtf"));
    EXPECT_FALSE(marker.senderUserId.has_value());
    EXPECT_EQ(marker.sentStatus, 0u);
    EXPECT_EQ(marker.receivedStatus, 0u);
    EXPECT_EQ(marker.receivedTime, 0);
    EXPECT_GE(marker.sentTime, before);
    EXPECT_LE(marker.sentTime, after);
    EXPECT_FALSE(marker.extra.has_value());
    EXPECT_EQ(marker.userInfo, nullptr);
    EXPECT_FALSE(marker.isDisplayNickname);
    EXPECT_FALSE(marker.isDisplayMessageTime);
    // The marker carries today's time and the message below it an old one, so that message is far
    // beyond the label gap and keeps its own label.
    EXPECT_TRUE(rows[GetParam().at + 1]->isDisplayMessageTime);
    EXPECT_EQ(screen->sizeForItem(list(), {0, static_cast<int>(GetParam().at)}).height, 40);
}

INSTANTIATE_TEST_SUITE_P(Places, HistoryMarkerTest,
                         ::testing::Values(MarkerCase{"UnreadButton", true, 0},
                                           MarkerCase{"PagingBack", false, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The marker carries the id of the message below it; what the person does to
// that message reaches the message's row, and the marker stays.
TEST_F(ChatScreenTest, DeletingTheMessageBelowAHistoryMarkerDeletesThatRowAndKeepsTheMarker) {
    for (int64_t id = 1; id <= 40; ++id) store.addText(id, "m" + std::to_string(id));
    auto unread = std::make_shared<QVConversationViewController>(1, "bob");
    unread->enableUnreadMessageIcon = true;
    unread->unReadMessage = 25;
    show(unread);
    ASSERT_TRUE(screen->unReadButton);
    ASSERT_TRUE(pf::act::tapText(*screen->unReadButton, "25条新消息"));
    ASSERT_EQ(screen->conversationDataRepository.size(), 26u);
    // Marker and message share the id 16, so a lookup by id alone would find the marker first. The
    // pointer is kept to prove later that this very row survived the deletion.
    auto marker = screen->conversationDataRepository[0];
    ASSERT_TRUE(QVIsHistoryMarker(*marker));
    ASSERT_EQ(marker->messageId, 16);
    list().layoutIfNeeded();
    auto below = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 1}));
    ASSERT_TRUE(below);
    ASSERT_EQ(below->textLabel().text(), "m16");
    ASSERT_TRUE(pf::act::longPress(below->bubbleBackgroundView()));
    ASSERT_TRUE(pf::act::tapButton(*window, "删除"));
    EXPECT_EQ(store.count("delete|16"), 1u);
    // Of the 26 rows the marker and messages 17 to 40 remain, which makes 25. The list is asked
    // for its own count too, since it must have removed the same row as the repository.
    ASSERT_EQ(screen->conversationDataRepository.size(), 25u);
    EXPECT_EQ(screen->conversationDataRepository[0], marker);
    EXPECT_EQ(screen->conversationDataRepository[1]->messageId, 17);
    EXPECT_EQ(list().numberOfItemsInSection(0), 25);
    list().layoutIfNeeded();
    EXPECT_TRUE(
        std::dynamic_pointer_cast<QVOldMessageNotificationMessageCell>(list().cellForItem({0, 0})));

    // A marker deleted by a subclass takes no stored message with it.
    screen->deleteMessage(marker);
    // The count covers every delete call of the test, so staying at 1 means that removing the
    // marker row did not reach the store under the id it borrows from message 16.
    EXPECT_EQ(store.count("delete|"), 1u);
    EXPECT_EQ(screen->conversationDataRepository.size(), 24u);
}

TEST_F(ChatScreenTest, AVoiceRowBelowAHistoryMarkerIsTheOneMarkedListened) {
    show();
    auto voice = std::make_shared<QVMessageModel>();
    voice->conversationType = 1;
    voice->targetId = "bob";
    voice->messageId = 50;
    voice->messageDirection = 2;
    voice->senderUserId = "bob";
    voice->sentTime = voice->receivedTime = kT0;
    // No audio: the tap plays nothing but is reported all the same.
    voice->content = QVVoiceMessage::messageWithAudio(pf::Bytes{}, 3);
    // Gives the marker the id of the voice message and places it first. The tap on the voice row
    // must set the listened status, 2, on the second row, while the marker keeps 0, although both
    // answer to the id 50.
    auto marker = QVHistoryMarkerRow(1, "bob", 50);
    screen->conversationDataRepository = {marker, voice};
    list().reloadData();
    list().layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<QVVoiceMessageCell>(list().cellForItem({0, 1}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(pf::act::tap(*cell->bubbleBackgroundView));
    EXPECT_EQ(voice->receivedStatus, 2u);
    EXPECT_EQ(marker->receivedStatus, 0u);
    EXPECT_EQ(store.count("received_status|50|2"), 1u);
}

// Records the taps the rows report.
class TapRecordingScreen : public QVConversationViewController {
  public:
    // The overrides record the tap and do not call the base, so no page, dialler or mail sheet
    // opens and a single screen can be tapped many times. A tap that hits no link or number
    // arrives as the word message.
    TapRecordingScreen() : QVConversationViewController(1, "bob") {}
    bool didTapUrlInMessageCell(const std::string& url,
                                const std::shared_ptr<QVMessageModel>&) override {
        taps.push_back(url);
        return true;
    }
    bool didTapPhoneNumberInMessageCell(const std::string& number,
                                        const std::shared_ptr<QVMessageModel>&) override {
        taps.push_back(number);
        return true;
    }
    bool didTapMessageCell(const std::shared_ptr<QVMessageModel>&) override {
        taps.push_back("message");
        return true;
    }
    std::vector<std::string> taps;
};

TEST_F(ChatScreenTest, TapsOnATextRowReportTheLinkOrNumberUnderTheFinger) {
    const struct {
        std::string text;
        std::vector<std::string> pieces;  // tapped in their first character but one
        std::vector<std::string> taps;
    } cases[] = {
        {"看 pemo.cn 和 https://vet.cn 或 13812345678 吧",
         {"pemo.cn", "vet.cn", "1381", "吧"},
         {"http://pemo.cn", "https://vet.cn", "tel://13812345678", "message"}},
        // A mail address is one link wherever it is tapped; an area code in
        // brackets dials with its number; a dotted address dials nothing.
        {"写信 doctor.li@pemo.cn 或 (010) 6552 1234，网关 192.168.1.1",
         {"doctor", "pemo.cn", "(010)", "6552", "192.168"},
         {"mailto:doctor.li@pemo.cn", "mailto:doctor.li@pemo.cn", "tel://(010) 6552 1234",
          "tel://(010) 6552 1234", "message"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share one store, so the former text is dropped and a new screen is made for
        // each. The history is read while the view loads, which is why the text has to be stored
        // before that.
        store.stored.clear();
        store.addText(1, c.text);
        auto recording = std::make_shared<TapRecordingScreen>();
        screen = recording;
        screen->view();
        list().layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 0}));
        ASSERT_TRUE(cell);
        for (const auto& piece : c.pieces) ASSERT_TRUE(tapPiece(cell->textLabel(), piece)) << piece;
        EXPECT_EQ(recording->taps, c.taps);
    }
}

// What a tap on a number, a mail address or a web address in a row shows,
// with the system answering what the application opens as a phone does.
TEST_F(ChatScreenTest, ATappedNumberCallsAMailAddressWritesAndAPageThatFailsSaysWhy) {
    // Gives an address on this machine where nothing listens, so a connection is refused at once.
    // The other failing address uses the reserved top-level name invalid, which does not resolve.
    // Both failures come about without an outside server.
    pf::test::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    // Makes opened addresses behave as on a phone, with a call prompt and a mail sheet that can be
    // inspected. The record of calls is cleared after it, so that the check for no dialled number
    // starts from nothing.
    pf::openURLsAsThePhoneDoes();
    pf::PhoneCalls::reset();
    store.addText(
        1, "请拨 (010) 6552 1234 或写信 doctor.li@pemo.cn，新闻 http://pemo-clinic.invalid/news");
    store.addText(2, "首页 " + closed.url("/home"));
    auto nav = showInNavigation();
    list().layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 0}));
    ASSERT_TRUE(cell);
    QVAttributedLabel& label = cell->textLabel();

    // A number: the call prompt over the chat; "取消" closes it, "呼叫" calls.
    ASSERT_TRUE(tapPiece(label, "6552"));
    auto prompt = pf::AlertLog::visible();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, "(010) 6552 1234");
    ASSERT_EQ(prompt->buttons.size(), 2u);
    EXPECT_EQ(prompt->buttons[0].title, "取消");
    EXPECT_EQ(prompt->buttons[1].title, "呼叫");
    pf::test::shoot(*window, "chat-call-prompt");
    EXPECT_TRUE(pf::act::tapButton(*window, "取消"));
    EXPECT_FALSE(pf::AlertLog::visible());
    // Cancelling must leave the dialled list empty. Only the second prompt, answered with the call
    // button, adds the number.
    EXPECT_TRUE(pf::PhoneCalls::dialled().empty());
    ASSERT_TRUE(tapPiece(label, "(010)"));
    EXPECT_TRUE(pf::act::tapButton(*window, "呼叫"));
    EXPECT_FALSE(pf::AlertLog::visible());
    EXPECT_THAT(pf::PhoneCalls::dialled(), ElementsAre("(010) 6552 1234"));

    // A mail address: the mail sheet naming it, no web page.
    ASSERT_TRUE(tapPiece(label, "doctor"));
    pf::View* sheet = pf::MailSheet::shown();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(pf::findViewWithText(*sheet, "doctor.li@pemo.cn"));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    pf::test::shoot(*window, "chat-mail-sheet");
    EXPECT_TRUE(pf::act::tapButton(*window, "取消"));
    pf::drainMainQueue();
    EXPECT_FALSE(pf::MailSheet::shown());
    // The telephone address is listed twice because the record holds what the application asked to
    // open, whatever the person then chose; the first of the two prompts was cancelled.
    EXPECT_THAT(
        pf::Application::shared().openedURLs(),
        ElementsAre("tel://(010) 6552 1234", "tel://(010) 6552 1234", "mailto:doctor.li@pemo.cn"));

    // Web addresses open the page screen, which says why it has no page.
    const struct {
        int64_t row;
        std::string piece;
        std::string reason;
    } pages[] = {
        {0, "pemo-clinic", "找不到服务器“pemo-clinic.invalid”。"},
        {1, "127.0.0.1", "服务器“127.0.0.1”拒绝了连接。"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.reason);
        list().layoutIfNeeded();
        auto row = std::dynamic_pointer_cast<QVTextMessageCell>(
            list().cellForItem({0, static_cast<int>(p.row)}));
        ASSERT_TRUE(row);
        ASSERT_TRUE(tapPiece(row->textLabel(), p.piece));
        ASSERT_EQ(nav->viewControllers().size(), 2u);
        auto page = std::dynamic_pointer_cast<QVPublicServiceWebViewController>(
            nav->viewControllers().back());
        ASSERT_TRUE(page);
        // The page loads outside the main queue's immediate work, so the test pumps until a title
        // is set, for at most twenty seconds. The title arriving is the sign that the load has
        // ended and that the text and the progress bar can be read.
        ASSERT_TRUE(pf::test::pumpUntil([&] { return page->navigationItem().title().has_value(); },
                                        std::chrono::seconds(20), "the page's title"));
        EXPECT_EQ(page->navigationItem().title(), "无法打开网页");
        EXPECT_EQ(page->webView->pageText(), p.reason + "\n" + page->url);
        EXPECT_TRUE(page->progress->isHidden());
        if (p.row == 0) {
            pf::finishAnimations();
            pf::test::shoot(*window, "chat-web-page-failed");
        }
        // Goes back to the chat so that the next case again starts with one controller on the
        // stack and can expect two after its tap.
        nav->popViewController(false);
        pf::drainMainQueue();
    }
}

TEST_F(ChatScreenTest, AChatRoomJoinsInsteadOfLoadingAndLeavesWhenJoiningFails) {
    store.addText(1, "stored");
    // An empty controller lies beneath the chat room so that there is something to return to. When
    // joining fails the screen leaves by itself and the stack shrinks from two to one.
    auto nav = std::make_shared<pf::NavigationController>(std::make_shared<pf::ViewController>());
    screen = std::make_shared<QVConversationViewController>(4, "room");
    nav->pushViewController(screen, false);
    screen->view();
    EXPECT_EQ(store.count("history|"), 0u);
    EXPECT_TRUE(screen->conversationDataRepository.empty());
    ASSERT_TRUE(store.answer("join_chat_room|room|4|10", 30003));
    pf::drainMainQueue();
    auto shown = pf::AlertLog::visible();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "加入聊天室失败");
    // The alert stays up for a moment, and both its closing and the return to the previous screen
    // are timed. Moving the test clock one second on brings both about.
    advance(std::chrono::seconds(1));
    EXPECT_FALSE(pf::AlertLog::visible());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    screen->leftBarButtonItemPressed();
    EXPECT_TRUE(store.answer("quit_chat_room|room|4", 0));
}

TEST_F(ChatScreenTest, ACustomerServiceChatShakesHandsWithoutARowAndSuspendsOnLeaving) {
    open(5, "kefu");
    // The handshake is sent when the screen comes up and answered here as successful. It goes
    // through the ordinary send path, so the empty repository shows that a message kind that is
    // not for display gets no row; the same holds for the one sent on leaving.
    EXPECT_TRUE(store.answer("send|kefu|5|3|QV:HsMsg", 0));
    pf::drainMainQueue();
    EXPECT_TRUE(screen->conversationDataRepository.empty());
    screen->leftBarButtonItemPressed();
    EXPECT_TRUE(store.answer("send|kefu|5|3|QV:SpMsg", 0));
    pf::drainMainQueue();
    EXPECT_TRUE(screen->conversationDataRepository.empty());
}

// ---- drafts

TEST_F(ChatScreenTest, TheDraftIsRestoredOnAppearingAndSavedTrimmedOnLeaving) {
    // Has to be set before opening, since the draft is read as the screen appears. Showing it also
    // clears the saved copy, so the words live in the text view until the screen goes away.
    store.draft = "没写完的话";
    open();
    EXPECT_EQ(screen->inputTextView->text(), "没写完的话");
    EXPECT_EQ(store.count("save_draft|bob|1|"), 1u);  // cleared once shown
    // Spaces and the tab at the ends are cut when the draft is saved, unlike a sent text, which
    // keeps its spaces.
    screen->inputTextView->setText("  明天再说\t");
    screen->viewWillDisappear(false);
    EXPECT_THAT(store.calls("save_draft|"),
                ElementsAre("save_draft|bob|1|", "save_draft|bob|1|明天再说"));
}

// ---- rows

TEST_F(ChatScreenTest, TheMarkerRowKeepsTwoLinesHoweverOftenItIsConfigured) {
    auto cell = std::make_shared<QVOldMessageNotificationMessageCell>(pf::Rect(0, 0, 320, 40));
    auto marker = row("");
    marker->content = std::make_shared<QVOldMessageNotificationMessage>();
    // The count is taken after construction, when the cell already holds its lines. Cells are
    // reused and configured many times, so a setter that added new lines at each call would pile
    // them up.
    size_t before = cell->baseContentView().subviews().size();
    for (int i = 0; i < 3; ++i) cell->setDataModel(marker);
    EXPECT_EQ(cell->baseContentView().subviews().size(), before);
    pf::Rect label = cell->tipMessageLabel().frame();
    // The line starts 10 points in and is 17 shorter than the label's left edge, so it ends 7
    // points before the label. Half a point above the label's middle centres its one-point
    // thickness.
    EXPECT_EQ(cell->leftLine().frame(), pf::Rect(10, label.midY() - 0.5, label.minX() - 17, 1));
    EXPECT_EQ(cell->rightLine().frame().maxX(), 320 - 10);
    EXPECT_EQ(cell->tipMessageLabel().text(), "以下为新消息");
}

// Dark pixels of a picture within a rectangle of points.
int darkPixels(const pf::Image& img, pf::Rect r) {
    int n = 0;
    // Takes points as pixel positions, so the picture must have been rendered at scale 1. The
    // start is clamped to 0 and positions past the picture are skipped, so a rectangle that hangs
    // over an edge counts just the part that exists.
    for (int y = std::max(0, static_cast<int>(r.minY())); y < static_cast<int>(r.maxY()); ++y) {
        for (int x = std::max(0, static_cast<int>(r.minX())); x < static_cast<int>(r.maxX()); ++x) {
            if (x >= img.widthPixels() || y >= img.heightPixels()) continue;
            pf::Color c = img.pixelAt(x, y);
            // The three channels add up to 3 for white, so a sum under 1 picks out mostly black
            // pixels. The alpha test leaves out transparent ones, whose channels could be 0
            // without anything being drawn.
            if (c.a > 0.5 && c.r + c.g + c.b < 1) ++n;
        }
    }
    return n;
}

// A text of 20,000 characters makes a row as tall as all its lines (its
// first lines at once, all of them once it is laid out elsewhere): at the
// bottom of the list its last line is drawn, at the top its first; then a
// location whose place name holds 100,000 characters shows it in one line
// of its ordinary row. The pictures stay in PEMO_KEEP_PNG_DIR when set.
TEST_F(ChatScreenTest, ALongTextRowIsShownToItsLastLine) {
    std::string text;
    // The sentence has 14 characters, so 1,428 repeats give 19,992, and the eight characters added
    // below bring the text to 20,000. Those eight words appear nowhere else, which identifies the
    // end of the text.
    for (int i = 0; i < 1428; ++i) text += "今天狗狗吃得很好，谢谢医生。";
    text += "最后的八个字到此";  // 20,000 characters
    // Starts the ids given to later messages well above the stored 1 and 2, so the location
    // inserted further down does not collide with a row that is already listed.
    store.nextMessageId = 100;
    store.addText(1, "医生您好");
    store.addText(2, text);
    open();
    window = std::make_shared<pf::Window>(pf::Screen::bounds());
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    pf::drainMainQueue();
    std::shared_ptr<QVTextMessageCell> cell;
    // The full text is laid out away from the main thread, and until that is done the label holds
    // a shorter beginning of it. The cell is fetched again on every round, because the list may
    // replace it when the row is measured anew.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            list().layoutIfNeeded();
            cell = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 1}));
            return cell && cell->textLabel().text() == text;
        },
        std::chrono::seconds(120)));
    const double line = pf::fontMetrics(pf::Font::system(16)).lineHeight();
    // 12 characters at most to a line of 375 - 2 x 66 - 40 = 203 points.
    const pf::Rect label = cell->textLabel().convertRect(cell->textLabel().bounds(), window.get());
    // Bounds the number of lines instead of fixing it, as punctuation may not start a line and so
    // shortens some. The lower bound is 1,666 lines of twelve characters and the upper one 2,000
    // lines of ten.
    EXPECT_GT(label.height(), 20'000 / 12 * line);
    EXPECT_LT(label.height(), 20'000 / 10 * line);
    EXPECT_GE(cell->frame().height(), label.height() + 20);
    auto keep = [&](const pf::ImagePtr& img, const char* name) {
        // Pictures are written out just when the variable names a folder, so an ordinary run
        // leaves nothing behind.
        if (const char* dir = std::getenv("PEMO_KEEP_PNG_DIR")) {
            img->writePNG((std::filesystem::path(dir) / name).string());
        }
    };
    // The end: the list shows the row's last line, drawn.
    EXPECT_NEAR(list().contentOffset().y + list().bounds().height(), list().contentSize().height,
                1);
    auto end = pf::renderView(*window, 1);
    ASSERT_TRUE(end);
    keep(end, "long_text_end.png");
    // The text ends 2.5 points above the label's lower edge, and the last line begins one line
    // height above that.
    const double lastLine = label.maxY() - 2.5 - line;
    EXPECT_GT(darkPixels(*end, pf::Rect(label.x(), lastLine, 8 * 16, line)), 100);
    // A strip that starts 4 points after the eighth character must hold no ink. Together with the
    // check before it this shows that the last line consists of exactly the closing words and not
    // of some line from the middle.
    EXPECT_EQ(darkPixels(*end, pf::Rect(label.x() + 8 * 16 + 4, lastLine, 60, line)), 0);
    // The start: its first line.
    list().setContentOffset({0, cell->frame().y()});
    pf::drainMainQueue();
    auto start = pf::renderView(*window, 1);
    keep(start, "long_text_start.png");
    // Computed again after the scroll, since the rectangle taken earlier describes where the label
    // was in the window when the end was in view.
    const pf::Rect top = cell->textLabel().convertRect(cell->textLabel().bounds(), window.get());
    EXPECT_GT(darkPixels(*start, pf::Rect(top.x(), top.y() + 2.5, 12 * 16, line)), 300);

    std::string place;
    for (int i = 0; i < 25'000; ++i) place += "宠物医院";
    auto thumbnail =
        std::make_shared<pf::Image>(90, 52, std::vector<uint32_t>(90 * 52, 0xff80a0c0u));
    // Stores the message without sending it, so no acknowledgement has to be awaited. The place
    // name is four characters repeated 25,000 times, which makes 100,000.
    auto location = client->insertMessage(
        1, "bob", std::nullopt, 30,
        QVLocationMessage::messageWithLocationImage(thumbnail, {31.2304, 121.4737}, place));
    screen->appendAndDisplayMessage(location);
    // The person was reading the start: down to the new row.
    screen->scrollToBottomAnimated(false);
    pf::drainMainQueue();
    list().layoutIfNeeded();
    ASSERT_EQ(screen->conversationDataRepository.size(), 3u);
    auto row = std::dynamic_pointer_cast<QVLocationMessageCell>(list().cellForItem({0, 2}));
    ASSERT_TRUE(row) << list().contentOffset().y << " of " << list().contentSize().height << ", "
                     << list().indexPathsForVisibleItems().size() << " rows in view";
    EXPECT_EQ(row->locationNameLabel().text(), place);
    // The row is 103.5 points for the card plus 20 for margins. The message gets its time when it
    // is inserted, so whether a label adds 30 more is read from the model.
    EXPECT_EQ(screen->sizeForItem(list(), {0, 2}).height,
              103.5 + 20 + (row->model()->isDisplayMessageTime ? 30 : 0));
    auto shown = pf::renderView(*window, 1);
    keep(shown, "long_location.png");
    const pf::Rect name =
        row->locationNameLabel().convertRect(row->locationNameLabel().bounds(), window.get());
    EXPECT_EQ(name.height(), 20);
}

// Rows in both directions, each laid out in several pieces: an owner's
// Hebrew with Latin drug names, the doctor's English answer with Hebrew
// words and a number, and an Arabic message with doses. Every line of a
// right-to-left paragraph ends at the right of the text, every line of a
// left-to-right one starts at its left, as one layout of the whole text
// sets them. The picture stays in PEMO_KEEP_PNG_DIR when set.
TEST_F(ChatScreenTest, RowsOfBothDirectionsSetEveryLineOnItsParagraphsSide) {
    // Tall enough to have all three long rows in view at once, so a single picture serves for
    // every line that is checked.
    pf::Screen::setBounds(pf::Rect(0, 0, 375, 1500));
    std::string hebrew, english, arabic;
    for (int i = 0; i < 8; ++i) {
        hebrew += "הכלב קיבל Metronidazole " + std::to_string(250 + i) +
                  "mg פעמיים ביום ו-Cerenia לפני האוכל. ";
        english += "Give Rimadyl " + std::to_string(75 + i) +
                   " mg twice a day, שלום רב, and call 13812345678 if it vomits. ";
        arabic += "أعط الكلب " + std::to_string(i + 1) + ".5 مل كل 12 ساعة لمدة " +
                  std::to_string(i + 3) + " أيام مع Meloxicam. ";
    }
    store.nextMessageId = 100;
    store.addText(1, hebrew);
    store.addText(2, english, false);
    store.addText(3, arabic);
    open();
    window = std::make_shared<pf::Window>(pf::Screen::bounds());
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    pf::drainMainQueue();
    list().layoutIfNeeded();
    auto shown = pf::renderView(*window, 1);
    ASSERT_TRUE(shown);
    if (const char* dir = std::getenv("PEMO_KEEP_PNG_DIR")) {
        shown->writePNG((std::filesystem::path(dir) / "both_directions.png").string());
    }
    const double line = pf::fontMetrics(pf::Font::system(16)).lineHeight();
    const struct {
        int row;
        const std::string& text;
        bool rightToLeft;
    } rows[] = {{0, hebrew, true}, {1, english, false}, {2, arabic, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        ASSERT_GT(r.text.size(), 600u);
        auto cell = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, r.row}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel().text(), r.text);
        const pf::Rect label =
            cell->textLabel().convertRect(cell->textLabel().bounds(), window.get());
        const double width = cell->textLabel().textRect().maxX();
        // The label has 2.5 points above and below its text, so 5 are taken off before dividing by
        // the line height. Rounding absorbs the label's height being adjusted to whole points.
        const int lines = static_cast<int>(std::lround((label.height() - 5) / line));
        EXPECT_GT(lines, 8);
        for (int k = 0; k < lines; ++k) {
            SCOPED_TRACE(k);
            const double y = label.y() + 2.5 + k * line;
            // Two strips, each 12 points wide, at the left edge and at the right edge of the text.
            // A line of a right-to-left paragraph must have ink in the right one and a
            // left-to-right line in the left one, whatever mixture of scripts the line holds.
            const pf::Rect start(label.x(), y, 12, line), end(label.x() + width - 12, y, 12, line);
            const pf::Rect side = r.rightToLeft ? end : start;
            int ink = 0;  // black or link blue
            for (int py = static_cast<int>(side.minY()); py < static_cast<int>(side.maxY()); ++py) {
                for (int px = static_cast<int>(side.minX()); px < static_cast<int>(side.maxX());
                     ++px) {
                    pf::Color c = shown->pixelAt(px, py);
                    // The limit of 1.2 is higher than the 1 used for plain dark text, so that the
                    // blue of the telephone number, which is drawn as a link, counts as ink too.
                    ink += c.a > 0.5 && c.r + c.g + c.b < 1.2;
                }
            }
            EXPECT_GT(ink, 0);
        }
    }
}

TEST_F(ChatScreenTest, AChatScreenWithBubblesATimeLabelAndATipRow) {
    pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
    store.nextMessageId = 100;
    store.addText(1, "医生您好，我家狗狗今天不太想吃东西");
    store.addText(2, "请问它最近有没有呕吐？可以打 13812345678 或看 www.pemo.cn", false);
    store.addText(3, "没有呕吐，精神还可以");
    open();
    auto notice = QVInformationNotificationMessage::notificationWithMessage("对方已结束咨询", {});
    auto tip = client->insertMessage(1, "bob", std::nullopt, 30, notice);
    screen->appendAndDisplayMessage(tip);
    auto window = std::make_shared<pf::Window>(pf::Screen::bounds());
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    pf::drainMainQueue();
    auto path = pf::test::testHome() / "chat_screen.png";
    ASSERT_TRUE(pf::writeViewPNG(*window, path.string()));
    list().layoutIfNeeded();
    auto sent = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 1}));
    ASSERT_TRUE(sent);
    // The sent bubble keeps its right edge 46 + 20 from the row's.
    EXPECT_EQ(sent->messageContentView().frame().maxX(), 375 - 66);
    auto first = std::dynamic_pointer_cast<QVMessageBaseCell>(list().cellForItem({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->messageTimeLabel().isHidden());
    EXPECT_TRUE(sent->messageTimeLabel().isHidden());  // a minute later: no time line
    if (const char* keep = std::getenv("PEMO_KEEP_PNG")) {
        std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
    }
}

// ---- the bottom area

struct BottomStep {
    const char* name;
    std::function<void(QVConversationViewController&)> act;
    // The bar's state: 0 at rest, 1 with the keyboard, 2 with the plug-in board, 3 with the emoji
    // board and 4 with both boards hidden while the bar stays raised.
    int64_t status;
    // Tops of the bar and the two boards in window coordinates. A board at 667 is parked just
    // below the screen.
    double barY, pluginY, emojiY;
};

TEST_F(ChatScreenTest, TheBottomAreaMovesThroughItsFiveStates) {
    show();
    // The steps are one continuous session: each starts from the state the one before left, so
    // they cannot be reordered freely. The positions follow from the heights. The emoji board of
    // 220 starts at 447 with the bar at 397, the plug-in board of 190 at 477 with the bar at 427,
    // and the keyboard of 216 lifts the bar to 401.
    const std::vector<BottomStep> steps{
        {"Loaded", [](auto&) {}, 0, 617, 667, 667},
        {"EmojiButton", [](auto& s) { pf::act::tap(*s.chatSessionInputBarControl->emojiButton()); },
         3, 397, 667, 447},
        {"EmojiButtonAgain",
         [](auto& s) { pf::act::tap(*s.chatSessionInputBarControl->emojiButton()); }, 3, 397, 667,
         447},
        {"AdditionalButton",
         [](auto& s) { pf::act::tap(*s.chatSessionInputBarControl->additionalButton()); }, 2, 427,
         477, 667},
        {"KeyboardOverThePlugInBoard", [](auto& s) { pf::act::tap(*s.inputTextView); }, 1,
         667 - 216 - 50, 667, 667},
        {"DragOnTheList",
         [](auto& s) { pf::act::drag(*s.conversationMessageCollectionView, 0, 40); }, 0, 617, 667,
         667},
        {"PlugInAgain",
         [](auto& s) { pf::act::tap(*s.chatSessionInputBarControl->additionalButton()); }, 2, 427,
         477, 667},
        {"BoardsHidden", [](auto& s) { s.layoutBottomBarWithStatus(4); }, 4, 427, 667, 667},
        {"TapOnTheList", [](auto& s) { pf::act::tap(*s.conversationMessageCollectionView); }, 0,
         617, 667, 667},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(*screen);
        pf::drainMainQueue();
        EXPECT_EQ(screen->currentBottomBarStatus, step.status);
        EXPECT_EQ(bar().frame(), pf::Rect(0, step.barY, 375, 50));
        EXPECT_EQ(bar().currentPositionY, step.barY);
        EXPECT_EQ(screen->pluginBoardView->frame(), pf::Rect(0, step.pluginY, 375, 190));
        EXPECT_EQ(screen->emojiBoardView->frame(), pf::Rect(0, step.emojiY, 375, 220));
        // The list ends where the bar begins.
        EXPECT_EQ(list().frame(), pf::Rect(0, 20, 375, step.barY - 20));
        // The text view holds the focus in state 1 and in no other, so opening a board must take
        // the keyboard away.
        EXPECT_EQ(screen->inputTextView->isFirstResponder(), step.status == 1);
    }
    // How the two boards look under the bar.
    for (auto* button : {bar().emojiButton(), bar().additionalButton()}) {
        pf::act::tap(*button);
        pf::finishAnimations();
        std::string name = button == bar().emojiButton() ? "chat_emoji_board" : "chat_plugin_board";
        auto path = pf::test::testHome() / (name + ".png");
        ASSERT_TRUE(pf::writeViewPNG(*window, path.string()));
        if (const char* keep = std::getenv("PEMO_KEEP_BOARDS_PNG"))
            std::filesystem::copy_file(path, std::string(keep) + name + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(ChatScreenTest, TheBottomAreaSlidesIntoPlaceInAFifthOfASecondEasingIn) {
    show();
    // Reads where a view is drawn at this moment in the animation. The plain frame holds the
    // target from the start, which is why both are checked.
    auto drawnY = [](pf::View& v) { return v.presentation().frame.y(); };
    pf::act::tap(*bar().emojiButton());
    // Where everything goes is read at once; it is drawn where it was.
    EXPECT_EQ(bar().frame().y(), 397);
    EXPECT_EQ(drawnY(bar()), 617);
    EXPECT_EQ(drawnY(*screen->emojiBoardView), 667);
    // Half the time, easing in: 0.3153568 of the way.
    advance(std::chrono::milliseconds(100));
    // The bar travels 220 points, from 617 to 397. At half the time the easing curve has covered
    // about 31.5 percent of that, which puts it near 547.6. A linear movement would be at 507.
    EXPECT_NEAR(drawnY(bar()), 617 - 220 * 0.3153568, 1e-4);
    EXPECT_NEAR(drawnY(*screen->emojiBoardView), 667 - 220 * 0.3153568, 1e-4);
    if (const char* dir = std::getenv("PEMO_SCREENSHOTS"))
        pf::writeViewPNG(*window, std::string(dir) + "/bottom_area_middle.png");
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(drawnY(bar()), 397);
    EXPECT_EQ(drawnY(*screen->emojiBoardView), 447);
    EXPECT_FALSE(pf::animationsRunning());
}

TEST_F(ChatScreenTest, TheBarRisesWithTheKeyboardOverTheKeyboardsOwnTime) {
    show();
    pf::act::tap(*screen->inputTextView);
    ASSERT_EQ(screen->currentBottomBarStatus, 1);
    EXPECT_EQ(bar().frame().y(), 667 - 216 - 50);
    EXPECT_EQ(bar().presentation().frame.y(), 617);
    // Half of the keyboard's 250 ms. The bar is then halfway through its 216 points, at 617 - 108
    // = 509, and reaches 401 after the other half.
    advance(std::chrono::milliseconds(125));
    EXPECT_DOUBLE_EQ(bar().presentation().frame.y(), 509);
    advance(std::chrono::milliseconds(125));
    EXPECT_EQ(bar().presentation().frame.y(), 401);
}

TEST_F(ChatScreenTest, TheDefaultInputTypeHoldsWhenSetBeforeLoading) {
    auto voice = std::make_shared<QVConversationViewController>(1, "bob");
    // The value is set while there is no bar yet, so the screen has to keep it and apply it when
    // the view loads. Type 1 starts with the record button and type 2 with the plug-in board open.
    voice->setDefaultInputType(1);
    show(voice);
    EXPECT_TRUE(screen->inputTextView->isHidden());
    EXPECT_FALSE(bar().recordButton()->isHidden());
    // The switch offers the keyboard back, as after a tap on it.
    auto keyboard = QVKitUtility::imageNamed("chat_setmode_key_btn_normal", kQVKitBundle);
    ASSERT_TRUE(keyboard && bar().switchButton()->image());
    EXPECT_EQ(bar().switchButton()->image()->pixels(), keyboard->pixels());
    EXPECT_EQ(screen->currentBottomBarStatus, 0);
    auto plugIn = std::make_shared<QVConversationViewController>(1, "bob");
    plugIn->setDefaultInputType(2);
    show(plugIn);
    EXPECT_EQ(screen->currentBottomBarStatus, 2);
    EXPECT_EQ(screen->pluginBoardView->frame().y(), 667 - 190);
    // Set on a loaded screen it acts at once.
    show();
    screen->setDefaultInputType(2);
    EXPECT_EQ(screen->currentBottomBarStatus, 2);
}

TEST_F(ChatScreenTest, TheBarGrowsAboveTheKeyboardAndReturnSendsWhatIsNotBlank) {
    show();
    pf::act::type(*screen->inputTextView, "你好");
    ASSERT_EQ(screen->currentBottomBarStatus, 1);
    const double keyboardTop = 667 - 216;
    std::vector<double> heights{bar().frame().height()};
    // Types two characters at a time, 120 in all, far more than three lines hold. The bar's lower
    // edge must stay on the keyboard after every step while its top moves up and the list gives
    // way.
    for (int i = 0; i < 60; ++i) {
        pf::act::type(*screen->inputTextView, "狗狗");
        if (bar().frame().height() != heights.back()) heights.push_back(bar().frame().height());
        ASSERT_EQ(bar().frame().maxY(), keyboardTop) << i;
        ASSERT_EQ(list().frame().maxY(), bar().frame().y()) << i;
    }
    // Each height is noted once when it changes: one line, two lines, and then a last growth. The
    // list ending at 84 shows that more text scrolls inside the bar instead of raising it further.
    EXPECT_EQ(heights, (std::vector<double>{50, 69, 84}));
    pf::act::pressReturn(*screen->inputTextView);
    pf::drainMainQueue();
    ASSERT_EQ(screen->conversationDataRepository.size(), 1u);
    // Compares the first 12 bytes, which are four Chinese characters of three bytes each in UTF-8.
    EXPECT_EQ(texts()[0].substr(0, 12), "你好狗狗");
    EXPECT_EQ(bar().frame(), pf::Rect(0, keyboardTop - 50, 375, 50));
    EXPECT_EQ(list().frame().maxY(), keyboardTop - 50);
    // Blank: nothing goes, nothing is said, the text view is emptied.
    pf::act::type(*screen->inputTextView, "  \t ");
    // Return on a blank text behaves differently from the send buttons: the text view is emptied
    // without an alert. The count of one row and one send shows that nothing went out.
    pf::act::pressReturn(*screen->inputTextView);
    pf::drainMainQueue();
    EXPECT_EQ(screen->conversationDataRepository.size(), 1u);
    EXPECT_EQ(screen->inputTextView->text(), "");
    EXPECT_FALSE(pf::AlertLog::visible());
    // Sends reach the engine from the library's send queue.
    EXPECT_TRUE(pf::test::pumpUntil([&] { return store.count("send|") >= 1; }));
    EXPECT_EQ(store.count("send|"), 1u);
}

TEST_F(ChatScreenTest, EmojiKeysTypeWholeEmojiDeleteOneAndTheSendKeyRefusesBlank) {
    show();
    pf::act::tap(*bar().emojiButton());
    QVEmojiBoardView& board = *screen->emojiBoardView;
    // The send key with nothing typed: the alert, nothing sent.
    pf::act::tap(board.sendButton());
    auto shown = pf::AlertLog::visible();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, QVKitLocalizedString("whiteSpaceMessage"));
    // The alert has to be closed before the keys can be tapped again.
    pf::act::pressAlertButton(QVKitLocalizedString("OK"));
    pf::act::tap(*board.emojiKeys()[0]);
    // "❤️" is two code points: the heart and the emoji form selector.
    auto heart = std::find_if(board.emojiKeys().begin(), board.emojiKeys().end(),
                              [](const auto& k) { return k->currentTitle() == "❤️"; });
    ASSERT_NE(heart, board.emojiKeys().end());
    // Whole-number division of the key's index by the keys on a page gives its page. Each page is
    // 375 points wide, so the board is scrolled there before the key is tapped, and the same page
    // number picks that page's delete key.
    size_t page = static_cast<size_t>(heart - board.emojiKeys().begin()) /
                  static_cast<size_t>(board.emojiMaxCountPerPage());
    board.emojiBackgroundView().setContentOffset({375.0 * static_cast<double>(page), 0});
    pf::act::tap(**heart);
    EXPECT_EQ(screen->inputTextView->text(), "😀❤️");
    // The heart consists of two code points, and one tap must remove both. Deleting a single code
    // point would leave a bare heart behind the first emoji.
    pf::act::tap(*board.deleteKeys()[page]);
    EXPECT_EQ(screen->inputTextView->text(), "😀");
    // Many emoji: three lines at most, the bar resting on the board.
    board.emojiBackgroundView().setContentOffset({0, 0});
    // Stays with the first twenty keys, going round twice, so the board need not be scrolled in
    // between.
    for (int i = 0; i < 40; ++i) pf::act::tap(*board.emojiKeys()[static_cast<size_t>(i % 20)]);
    // The text view stops growing at 70 points, which makes the bar 84 high. With the board's 220
    // below it the bar's top is at 667 - 220 - 84 = 363.
    EXPECT_EQ(bar().inputTextview_height, 70);
    EXPECT_EQ(bar().frame(), pf::Rect(0, 667 - 220 - 84, 375, 84));
    EXPECT_EQ(list().frame().maxY(), bar().frame().y());
    EXPECT_EQ(screen->currentBottomBarStatus, 3);
    // The send key sends it all and brings the bar back to one line.
    pf::act::tap(board.sendButton());
    pf::drainMainQueue();
    ASSERT_EQ(screen->conversationDataRepository.size(), 1u);
    EXPECT_EQ(screen->inputTextView->text(), "");
    EXPECT_EQ(bar().frame(), pf::Rect(0, 667 - 220 - 50, 375, 50));
    // The send reaches the gate from the library's send queue: it must get
    // there before the test ends and the gate with it.
    EXPECT_TRUE(pf::test::pumpUntil([&] { return store.count("send|") == 1; }));
}

// Records what the media hooks and the row taps reach.
class HookRecordingScreen : public QVConversationViewController {
  public:
    // The three source hooks and the portrait hooks are recorded and go no further, so no album or
    // camera opens.
    HookRecordingScreen() : QVConversationViewController(1, "bob") {}
    void openSystemAlbum() override { calls.push_back("album"); }
    void openSystemCamera() override { calls.push_back("camera"); }
    void openLocationPicker() override { calls.push_back("location"); }
    bool didTapCellPortrait(const std::string& userId) override {
        calls.push_back("portrait " + userId);
        return true;
    }
    bool didLongPressCellPortrait(const std::string& userId) override {
        calls.push_back("long portrait " + userId);
        return true;
    }
    bool didTapMessageCell(const std::shared_ptr<QVMessageModel>& model) override {
        calls.push_back("row " + std::to_string(model->messageId));
        // Unlike the other hooks this one also runs the base behaviour, so a tap on a row still
        // does what it does in a plain screen after being recorded.
        return QVConversationViewController::didTapMessageCell(model);
    }
    std::vector<std::string> calls;
};

TEST_F(ChatScreenTest, PlugInItemsOpenTheirSourcesAndCanBeRemovedByTag) {
    auto hooks = std::make_shared<HookRecordingScreen>();
    show(hooks);
    pf::act::tap(*bar().additionalButton());
    QVPluginBoardView& board = *screen->pluginBoardView;
    ASSERT_EQ(board.allItems().size(), 3u);
    // Iterates over a copy of the items, so the loop does not depend on the board's own list
    // staying unchanged while the taps are handled.
    for (auto& item : std::vector(board.allItems())) pf::act::tap(*item);
    EXPECT_THAT(hooks->calls, ElementsAre("album", "camera", "location"));
    // Removes the camera, the second item, by its tag. What stays closes the gap: the location
    // moves to 50 + 145 / 3, about 98.3 points from the left, and keeps its own action.
    board.removeItemWithTag(1002);
    ASSERT_EQ(board.allItems().size(), 2u);
    // Album stays first, location moves up to the second place.
    EXPECT_NEAR(board.allItems()[1]->frame().x(), 50 + (375.0 - 230) / 3, 0.01);
    pf::act::tap(*board.allItems()[1]);
    EXPECT_EQ(hooks->calls.back(), "location");
    // A tag the screen does not know does nothing.
    board.insertItemWithImage(nullptr, "其他", 2001);
    pf::act::tap(*board.allItems()[2]);
    // Three taps at first and one on the moved location make four. The item with the unknown tag
    // must not add a fifth.
    EXPECT_EQ(hooks->calls.size(), 4u);
}

TEST_F(ChatScreenTest, RowAndPortraitTapsReachASubclass) {
    store.addText(1, "请打 13812345678");
    auto hooks = std::make_shared<HookRecordingScreen>();
    show(hooks);
    list().layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 0}));
    ASSERT_TRUE(cell);
    pf::act::tap(cell->portraitImageView());
    pf::act::longPress(cell->portraitImageView());
    // Two points from the left edge lies on the ordinary words before the number, so the tap
    // belongs to the row and not to a link.
    pf::act::tap(cell->textLabel(), {2, cell->textLabel().bounds().height() / 2});
    EXPECT_THAT(hooks->calls, ElementsAre("portrait bob", "long portrait bob", "row 1"));
    // A phone number goes to the system as a telephone address.
    QVAttributedLabel& label = cell->textLabel();
    pf::Rect r = label.textRect();
    // Two bytes past the start of the number is the caret before its third digit, and two points
    // further right is inside that digit. This screen does not override the number hook, so the
    // base passes the address on to the system.
    pf::Rect at = pf::caretRect(label.text(), label.textStyle(), r.width() + 0.5,
                                label.text().find("1381") + 2);
    pf::act::tap(label, {r.x() + at.x() + 2, r.y() + at.midY()});
    EXPECT_THAT(pf::Application::shared().openedURLs(), ElementsAre("tel://13812345678"));
}

TEST_F(ChatScreenTest, ATappedLinkOpensItsPageEscaped) {
    std::vector<std::string> pages;
    // The factory is shared by the whole process and captures a local vector by reference. The
    // kit's own one must therefore be registered again before the test ends, or a later page would
    // write into a vector that is gone.
    QVIMClient::setPublicServiceWebViewControllerFactory([&pages](const std::string& url) {
        pages.push_back(url);
        return std::make_shared<pf::ViewController>();
    });
    auto nav = showInNavigation();
    // Mixes characters that need escaping with an escape that is already there. The Chinese words
    // and the space are turned into percent form, while the existing %20 stays as it is and does
    // not become %2520.
    screen->didTapUrlInMessageCell("http://127.0.0.1/宠物 医院?q=a%20b", row("x"));
    registerPublicServiceWebViewFactory();  // the kit's own again
    EXPECT_THAT(pages,
                ElementsAre("http://127.0.0.1/%E5%AE%A0%E7%89%A9%20%E5%8C%BB%E9%99%A2?q=a%20b"));
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// A card's link is opened as a link in a text is: an address without a
// scheme is a web page, which loads; one nothing opens shows nothing.
TEST_F(ChatScreenTest, ATappedCardOpensItsLinkAsATextsLinkOpens) {
    pf::openURLsAsThePhoneDoes();
    sandbox::web::WebServer web;
    ASSERT_TRUE(web.start());
    // Cuts off the leading scheme, leaving host, port and the closing slash, so the path can be
    // appended directly when the card is tapped below.
    const std::string unschemed = web.baseUrl().substr(std::string("http://").size());
    auto nav = showInNavigation();
    // Replaces all rows by one card with the given link and taps its picture. It gives false when
    // the row has no card cell or nothing took the tap, so the caller's assertion covers both.
    auto tapCard = [&](const std::string& link) {
        auto m = row("");
        m->content = QVRichContentMessage::messageWithTitle(std::string("春季驱虫指南"),
                                                            std::string("每三个月一次"),
                                                            std::nullopt, link, std::nullopt);
        screen->conversationDataRepository = {m};
        list().reloadData();
        list().layoutIfNeeded();
        auto card = std::dynamic_pointer_cast<QVRichContentMessageCell>(list().cellForItem({0, 0}));
        // The picture's top: the card shows no more of it than its digest's height.
        return card && pf::act::tap(card->richContentImageView(), {30, 2});
    };

    std::vector<std::string> pages;
    QVIMClient::setPublicServiceWebViewControllerFactory([&pages](const std::string& url) {
        pages.push_back(url);
        return std::make_shared<pf::ViewController>();
    });
    ASSERT_TRUE(tapCard("www.example.com"));
    ASSERT_TRUE(tapCard("ftp://127.0.0.1/a"));
    ASSERT_TRUE(tapCard("bridge://article/7"));
    registerPublicServiceWebViewFactory();  // the kit's own again
    // Of the three links just the web address opened a page, with its scheme added. The other two
    // schemes have nothing to open them and must pass silently: no page, no alert and no entry
    // among the opened addresses.
    EXPECT_THAT(pages, ElementsAre("http://www.example.com"));
    nav->popToRootViewController(false);
    pf::drainMainQueue();
    EXPECT_FALSE(pf::AlertLog::visible());
    EXPECT_TRUE(pf::Application::shared().openedURLs().empty());

    // The address is given without a scheme and the kit's own page screen is back in place, so
    // this goes all the way to a running server. The hit count of 1 shows that the page was
    // fetched once.
    ASSERT_TRUE(tapCard(unschemed + "App/aboutus"));
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto page =
        std::dynamic_pointer_cast<QVPublicServiceWebViewController>(nav->viewControllers().back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, web.baseUrl() + "App/aboutus");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return page->navigationItem().title().has_value(); },
                                    std::chrono::seconds(20), "the page's title"));
    EXPECT_EQ(page->navigationItem().title(), "关于我们");
    EXPECT_EQ(web.hits("/App/aboutus"), 1);
    nav->popViewController(false);
    pf::drainMainQueue();
    web.stop();
}

TEST_F(ChatScreenTest, ALongPressOffersCopyAndDeleteForTextsAndDeletesThroughTheLibrary) {
    store.addText(1, "第一条");
    store.addText(2, "第二条", false);
    show();
    list().layoutIfNeeded();
    auto first = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 0}));
    ASSERT_TRUE(first);
    auto& menu = pf::MenuController::sharedMenuController();
    ASSERT_TRUE(pf::act::longPress(first->bubbleBackgroundView()));
    ASSERT_TRUE(menu.isMenuVisible());
    std::vector<std::string> titles;
    for (auto& item : menu.menuItems()) titles.push_back(item.title);
    EXPECT_THAT(titles, ElementsAre("复制", "删除")) << "in the strings table, not the keys";
    // Over the pressed bubble, and the text view steps back meanwhile.
    pf::Rect bubble =
        first->bubbleBackgroundView().convertRect(first->bubbleBackgroundView().bounds(), nullptr);
    EXPECT_EQ(menu.targetRect(), bubble);
    EXPECT_TRUE(screen->inputTextView->disableActionMenu);
    ASSERT_TRUE(pf::act::tapButton(*window, "复制"));
    EXPECT_EQ(pf::Pasteboard::generalPasteboard().string(), "第一条");
    EXPECT_FALSE(screen->inputTextView->disableActionMenu);
    EXPECT_FALSE(menu.isMenuVisible());

    // Deleting a row while another row's voice plays leaves it playing.
    auto& player = QVVoicePlayer::defaultPlayer();
    // Fakes a playing voice by setting the shared player's state directly. The player names its
    // message by a string, so row 1 is the string 1. Deleting row 2 must leave it alone, and
    // deleting row 1 at the end must stop it.
    player.isPlaying = true;
    player.messageId = "1";
    auto second = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 1}));
    ASSERT_TRUE(pf::act::longPress(second->bubbleBackgroundView()));
    ASSERT_TRUE(pf::act::tapButton(*window, "删除"));
    EXPECT_TRUE(player.isPlaying);
    EXPECT_THAT(texts(), ElementsAre("第一条"));
    EXPECT_EQ(list().numberOfItemsInSection(0), 1);
    EXPECT_EQ(store.count("delete|2"), 1u);
    // A message that arrives closes an open menu.
    ASSERT_TRUE(pf::act::longPress(first->bubbleBackgroundView()));
    // Built by hand with the type and target of the open chat, since otherwise it would not be
    // taken in as a row. Its arrival changes the list below an open menu, whose target might move,
    // so the menu closes.
    auto arriving = std::make_shared<QVMessage>();
    arriving->conversationType = 1;
    arriving->targetId = "bob";
    arriving->messageId = 9;
    arriving->messageDirection = QVMessageDirection_RECEIVE;
    arriving->content = QVTextMessage::messageWithContent("第三条");
    pf::NotificationCenter::defaultCenter().post(kQVKitDispatchMessageNotification, arriving);
    pf::drainMainQueue();
    EXPECT_FALSE(menu.isMenuVisible());
    // The row whose voice plays: the voice stops first.
    list().layoutIfNeeded();
    // The cell is fetched again because the deletion and the arrival since have changed the list.
    first = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, 0}));
    ASSERT_TRUE(pf::act::longPress(first->bubbleBackgroundView()));
    ASSERT_TRUE(pf::act::tapButton(*window, "删除"));
    EXPECT_FALSE(player.isPlaying);
    EXPECT_THAT(texts(), ElementsAre("第三条"));
}

// At the end of a chat, the second-last row (a tall one) deleted: the last
// row comes down to the bottom edge and no empty band stays below it.
TEST_F(ChatScreenTest, DeletingTheSecondLastRowAtTheEndLeavesNoBandBelowTheLast) {
    for (int64_t id = 1; id <= 29; ++id) store.addText(id, "m" + std::to_string(id));
    std::string tall;
    // Eight repeats of 16 characters are 128, which is more than ten lines at twelve to a line.
    // The row must be tall, because its removal is what could leave the list scrolled beyond its
    // new end.
    for (int i = 0; i < 8; ++i) tall += "很长的一行字，写满了气泡的宽度。";
    store.addText(30, tall, false);
    store.addText(31, "最后");
    show();
    ASSERT_TRUE(lastCell());
    auto& cv = list();
    cv.setContentOffset(cv.maximumContentOffset());
    cv.layoutIfNeeded();
    const int n = cv.numberOfItemsInSection(0);
    const double tallHeight = cv.frameForItem({0, n - 2}).height();
    ASSERT_GT(tallHeight, 100);
    const double before = cv.contentSize().height;
    auto second = std::dynamic_pointer_cast<QVTextMessageCell>(cv.cellForItem({0, n - 2}));
    ASSERT_TRUE(second);
    ASSERT_TRUE(pf::act::longPress(second->bubbleBackgroundView()));
    ASSERT_TRUE(pf::act::tapButton(*window, "删除"));
    window->layoutIfNeeded();
    EXPECT_EQ(texts().back(), "最后");
    // The content must shrink by at least the height of the deleted row, and the offset must be
    // pulled back to the new maximum. The index n - 2 below is then that of the last row.
    EXPECT_LE(cv.contentSize().height, before - tallHeight);
    EXPECT_EQ(cv.contentOffset(), cv.maximumContentOffset());
    EXPECT_EQ(cv.contentOffset().y + cv.bounds().height(), cv.contentSize().height);
    EXPECT_TRUE(cv.cellForItem({0, n - 2})) << "the last row shows";
}

// ---- every row kind on one screen

// The bar over the pressed bubble, and what closes it: a tap on another row
// (which opens nothing), a drag of the list, another screen over the chat.
TEST_F(ChatScreenTest, TheEditMenuIsABarOverThePressedBubbleThatGoesWithATouchBesideIt) {
    for (int64_t id = 1; id <= 30; ++id) store.addText(id, "m" + std::to_string(id));
    auto hooks = std::make_shared<HookRecordingScreen>();
    screen = hooks;
    auto nav = std::make_shared<pf::NavigationController>(screen);
    window = std::make_shared<pf::Window>(pf::Screen::bounds());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    pf::drainMainQueue();
    auto& menu = pf::MenuController::sharedMenuController();
    std::shared_ptr<QVTextMessageCell> last, before;
    // Scrolls to the end and fetches both cells anew. It is called again after the swipe, because
    // scrolling may have given the earlier cells to other rows.
    auto lastTwo = [&] {
        last = std::dynamic_pointer_cast<QVTextMessageCell>(lastCell());
        int n = list().numberOfItemsInSection(0);
        before = std::dynamic_pointer_cast<QVTextMessageCell>(list().cellForItem({0, n - 2}));
    };
    lastTwo();
    ASSERT_TRUE(last && before);
    const size_t rows = texts().size();
    auto press = [&] {
        ASSERT_TRUE(pf::act::longPress(last->bubbleBackgroundView()));
        ASSERT_TRUE(menu.isMenuVisible());
    };

    press();
    window->layoutIfNeeded();
    pf::Rect bubble =
        last->bubbleBackgroundView().convertRect(last->bubbleBackgroundView().bounds(), nullptr);
    pf::Rect bar = menu.menuView()->convertRect(menu.menuView()->bounds(), nullptr);
    EXPECT_EQ(bar.height(), 36);
    EXPECT_LT(bar.width(), 160) << "as wide as \"复制\" and \"删除\", not the window";
    // The menu floats 6 points above the bubble and is centred on it, both measured in window
    // coordinates.
    EXPECT_EQ(bar.maxY(), bubble.minY() - 6) << "just above the bubble";
    EXPECT_EQ(bar.midX(), bubble.midX());

    // A tap on the row above only closes the menu; the next one reaches the row.
    pf::act::tap(before->bubbleBackgroundView());
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_TRUE(hooks->calls.empty());
    pf::act::tap(before->bubbleBackgroundView());
    EXPECT_THAT(hooks->calls, ElementsAre("row 29"));

    press();
    pf::Point from = list().bounds().center();
    ASSERT_TRUE(pf::act::swipe(list(), from, {from.x, from.y + 120}));
    EXPECT_FALSE(menu.isMenuVisible());
    // Shows that the swipe really scrolled. The drag that closes the menu must not be used up by
    // it, as a tap is.
    EXPECT_NE(list().contentOffset(), list().maximumContentOffset()) << "the list moved";

    lastTwo();
    press();
    nav->pushViewController(std::make_shared<pf::ViewController>(), true);
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_EQ(texts().size(), rows) << "nothing was deleted";
}

TEST_F(ChatScreenTest, EveryRowKindOnOneScreen) {
    // Tall enough for every row at once.
    pf::Screen::setBounds(pf::Rect(0, 0, 375, 1000));
    auto hooks = std::make_shared<HookRecordingScreen>();
    show(hooks);
    int64_t id = 100;
    // Adds one row with rising ids, so marker, text, photo, location, card and tip get 100 to 105.
    // The later checks use 102 for the photo and 103 for the location. Rows are two minutes apart,
    // which is beyond the label gap.
    auto add = [&](QVMessageContentPtr content, uint64_t direction, uint64_t status = 30) {
        auto m = std::make_shared<QVMessageModel>();
        m->messageId = id++;
        m->messageDirection = direction;
        m->senderUserId = direction == 2 ? "bob" : "doctor";
        m->sentStatus = status;
        m->sentTime = m->receivedTime = kT0 + id * 120'000;
        m->content = std::move(content);
        // The marker is not a stored message: it goes in as paging puts it.
        if (m->content->getClass().persistentFlag() & 1)
            ASSERT_TRUE(screen->appendMessageModel(m));
        else
            screen->conversationDataRepository.push_back(m);
    };
    add(std::make_shared<QVOldMessageNotificationMessage>(), 2);
    add(QVTextMessage::messageWithContent("医生您好，这是它今天的照片"), 2);
    auto photo = std::make_shared<QVImageMessage>();
    photo->thumbnailImage = pf::Image::filled({200, 150}, pf::Color::rgb255(150, 190, 230));
    add(photo, 1, 10);  // being uploaded
    add(QVLocationMessage::messageWithLocationImage(
            pf::Image::filled({360, 206}, pf::Color::rgb255(205, 225, 190)), {39.9, 116.4},
            std::string("朝阳区宠物医院")),
        2);
    add(QVRichContentMessage::messageWithTitle(std::string("春季驱虫指南"),
                                               std::string("每三个月一次体内驱虫，外出多的狗狗"
                                                           "每月一次体外驱虫。"),
                                               std::nullopt, std::string("http://127.0.0.1/a"),
                                               std::nullopt),
        1);
    add(QVInformationNotificationMessage::notificationWithMessage("对方已结束咨询", {}), 2);
    // A content no row is made for: the unknown row.
    auto odd = std::make_shared<QVMessageModel>();
    // Has the id -1 and a content kind without a cell of its own, yet it is accepted by the append
    // path and gets the unknown row.
    odd->messageId = -1;
    odd->messageDirection = 2;
    odd->sentTime = odd->receivedTime = kT0 + id * 120'000;
    odd->content = std::make_shared<QVHandShakeMessage>();
    screen->appendMessageModel(odd);
    screen->figureOutAllConversationDataRepository();
    list().reloadData();
    pf::drainMainQueue();
    list().layoutIfNeeded();
    // Scrolls each row to the top and lays the list out before asking for its cell, because a row
    // outside the view has none. The class name is taken from the cell object itself, so it is the
    // actual type and not the declared one.
    auto kinds = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < list().numberOfItemsInSection(0); ++i) {
            list().scrollToItem({0, i}, pf::CollectionViewScrollPosition::Top, false);
            list().layoutIfNeeded();
            auto cell = list().cellForItem({0, i});
            const pf::CollectionViewCell& shown = *cell;
            out.push_back(pf::dynamicClassName(typeid(shown)));
        }
        return out;
    };
    EXPECT_THAT(kinds(), ElementsAre("QVOldMessageNotificationMessageCell", "QVTextMessageCell",
                                     "QVImageMessageCell", "QVLocationMessageCell",
                                     "QVRichContentMessageCell", "QVTipMessageCell",
                                     "QVUnknownMessageCell"));
    list().scrollToItem({0, 2}, pf::CollectionViewScrollPosition::Top, false);
    list().layoutIfNeeded();
    auto image = std::dynamic_pointer_cast<QVImageMessageCell>(list().cellForItem({0, 2}));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isShowingProgress());
    auto note = std::make_shared<QVMessageCellNotificationModel>();
    // The progress note finds its row by message id; 102 is the photo that is being uploaded. The
    // cell takes the note from the notification centre, and the percentage can be read once the
    // main queue has run.
    note->messageId = 102;
    note->actionName = kQVCellStatusSendProgress;
    note->progress = 42;
    pf::NotificationCenter::defaultCenter().post(kQVMessageCellUpdateSendingStatusNotification,
                                                 note);
    pf::drainMainQueue();
    EXPECT_EQ(image->progressView().label().text(), "42%");

    // The picture of it all, from the top.
    list().setContentOffset({0, 0});
    auto path = pf::test::testHome() / "chat_rows.png";
    ASSERT_TRUE(pf::writeViewPNG(*window, path.string()));
    if (const char* keep = std::getenv("PEMO_KEEP_ROWS_PNG"))
        std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);

    // A long press on a picture offers only "Delete"; a tap on a place
    // reaches the subclass.
    list().scrollToItem({0, 3}, pf::CollectionViewScrollPosition::Top, false);
    list().layoutIfNeeded();
    auto place = std::dynamic_pointer_cast<QVLocationMessageCell>(list().cellForItem({0, 3}));
    ASSERT_TRUE(place);
    ASSERT_TRUE(pf::act::longPress(place->pictureView()));
    auto& menu = pf::MenuController::sharedMenuController();
    ASSERT_EQ(menu.menuItems().size(), 1u);
    EXPECT_EQ(menu.menuItems()[0].title, "删除");
    // The menu is closed by hand first. While it is open a tap beside it would just close it and
    // not reach the row.
    menu.setMenuVisible(false);
    pf::act::tap(place->pictureView());
    EXPECT_EQ(hooks->calls.back(), "row 103");
}

}  // namespace
}  // namespace kittest
