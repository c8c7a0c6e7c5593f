/*
 * Puts a list controller on screen and lets a test read back what its rows hold. A test first
 * fills the scripted store with records from stored() and sets the connection status, because
 * show() starts the first load. show() then builds the window, waits until the load is counted and
 * calls settle() to bring the rows over. After that targets() reads the data source and cell() the
 * table itself.
 */
#pragma once
// A conversation list on display in a window, over the kit fixture's scripted
// engine gate, that counts its loads and unread notices; and stored
// conversations made from a few words.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "messaging/kit/lists/qv_conversation_list_view_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/support/snapshot.h"

namespace kittest {

class CountingList : public QVConversationListViewController {
  public:
    using QVConversationListViewController::QVConversationListViewController;
    std::vector<QVConversationModelPtr> willReloadTableData(
        std::vector<QVConversationModelPtr> rows) override {
        // The controller passes the rows of each load through this hook, so counting here counts
        // loads; the rows go back unchanged.
        ++loads;
        return rows;
    }
    void notifyUpdateUnreadMessageCount() override { ++unreadNotices; }
    void didDeleteConversationCell(const QVConversationModelPtr& model) override {
        deleted.push_back(model->targetId);
    }
    // Atomic, because tests poll this count while a load may be running on the refresh queue.
    std::atomic<int> loads{0};
    std::atomic<int> unreadNotices{0};
    std::vector<std::string> deleted;
};

inline CConversationInfo stored(int type, const std::string& target, uint32_t unread = 0,
                                bool top = false, const std::string& words = "hello",
                                int64_t sentTime = 1'700'000'000'000) {
    CConversationInfo c;
    c.targetId = CDataBuffer(target.c_str());
    c.conversationType = type;
    c.isTop = top ? 1 : 0;
    c.unreadMessageCount = unread;
    c.latestMessage.targetId = CDataBuffer(target.c_str());
    c.latestMessage.senderUserId = CDataBuffer("bob");
    c.latestMessage.conversationType = type;
    c.latestMessage.messageId = 1;
    c.latestMessage.messageDirection = 1;
    c.latestMessage.objectName = CDataBuffer("QV:TxtMsg");
    // The body is built by the JSON library so that quotes in the words are escaped; "hello"
    // becomes {"content":"hello"}.
    std::string body = nlohmann::json{{"content", words}}.dump();
    c.latestMessage.content = CDataBuffer(body.c_str());
    c.latestMessage.sentTime = sentTime;
    return c;
}

using pf::test::shoot;

// Lets the loads asked for so far hand their rows to the main queue.
inline void settle() {
    // The empty block waits its turn behind the loads queued earlier, and the drain then runs what
    // they posted. The other way round, rows posted after the drain would be missed.
    QVIM::sharedQVIM().refreshConversationListQueue().sync([] {});
    pf::drainMainQueue();
}

class ListTest : public KitTest {
  protected:
    void TearDown() override {
        // The window goes first, then the controllers, and all before the base class takes down
        // the engine they work with.
        window.reset();
        list.reset();
        nav.reset();
        KitTest::TearDown();
    }

    // Puts the list on display and waits for its first load.
    void show(std::shared_ptr<CountingList> screen) {
        list = std::move(screen);
        nav = std::make_shared<pf::NavigationController>(list);
        window = std::make_shared<pf::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ASSERT_TRUE(pf::test::pumpUntil([&] { return list->loads == 1; }, std::chrono::seconds(10),
                                        "the first load"));
        // The load is counted before its rows reach the table, so the wait alone is not enough.
        settle();
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& row : list->conversationListDataSource) out.push_back(row->targetId);
        return out;
    }

    std::shared_ptr<QVConversationCell> cell(int row) {
        // Rows get their cells during layout, so it is forced before the cell is asked for. The
        // result is null for a row without a cell or with one of another class.
        list->conversationListTableView->layoutIfNeeded();
        return std::dynamic_pointer_cast<QVConversationCell>(
            list->conversationListTableView->cellForRow({0, row}));
    }

    std::shared_ptr<CountingList> list;
    std::shared_ptr<pf::NavigationController> nav;
    std::shared_ptr<pf::Window> window;
};

}  // namespace kittest
