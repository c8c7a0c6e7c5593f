// A message row learns its sender's name late from the application, whose
// answer may come on any thread: the row's model changes on the main thread
// only, and an answer for a row the cell no longer shows is dropped.
#include <gtest/gtest.h>

#include <thread>

#include "messaging/kit/cells/qv_text_message_cell.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "tests/messaging/kit/kit_fixture.h"

namespace kittest {
namespace {

class SenderInfoTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        users->add("carl", "Carl");
        users->add("dora", "Dora");
        users->holdAnswers = true;
    }
    static std::shared_ptr<QVMessageModel> receivedFrom(const std::string& sender) {
        auto message = QVMessage::initWithType(1, sender, QVMessageDirection_RECEIVE, 5,
                                               QVTextMessage::messageWithContent("汪"));
        message->senderUserId = sender;
        auto model = QVMessageModel::initWithMessage(message);
        model->isDisplayNickname = true;
        return model;
    }
    // The application answers on a thread of its own.
    void answerOffMain(const std::string& userId) {
        std::thread([this, userId] { users->answer(userId); }).join();
    }
    std::shared_ptr<QVTextMessageCell> cell =
        std::make_shared<QVTextMessageCell>(pf::Rect(0, 0, 375, 80));
};

TEST_F(SenderInfoTest, AnAnswerFromAnotherThreadReachesTheModelOnTheMainThread) {
    auto row = receivedFrom("carl");
    cell->setDataModel(row);
    EXPECT_EQ(cell->nicknameLabel().text(), "");
    answerOffMain("carl");
    EXPECT_EQ(row->userInfo, nullptr) << "not written off the main thread";
    pf::drainMainQueue();
    ASSERT_NE(row->userInfo, nullptr);
    EXPECT_EQ(row->userInfo->name(), "Carl");
    EXPECT_EQ(cell->nicknameLabel().text(), "Carl");
}

TEST_F(SenderInfoTest, AnAnswerForARowTheCellNoLongerShowsIsDropped) {
    auto first = receivedFrom("carl"), second = receivedFrom("dora");
    cell->setDataModel(first);
    answerOffMain("carl");
    // Reused for dora's row before the main queue took carl's answer.
    cell->setDataModel(second);
    pf::drainMainQueue();
    EXPECT_EQ(second->userInfo, nullptr);
    EXPECT_EQ(cell->nicknameLabel().text(), "");
    // Dora's own failure clears what shows; a failure carries the asked id.
    users->users.erase("dora");
    answerOffMain("dora");
    pf::drainMainQueue();
    ASSERT_NE(second->userInfo, nullptr);
    EXPECT_EQ(second->userInfo->userId, std::optional<std::string>("dora"));
    EXPECT_EQ(cell->nicknameLabel().text(), "");
}

}  // namespace
}  // namespace kittest
