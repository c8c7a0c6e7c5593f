// The chat row model, the sending-status notice and the history marker.
#include "messaging/kit/base/qv_message_model.h"
#include "messaging/kit/base/qv_old_message_notification_message.h"
#include "messaging/lib/content/qv_message_mapper.h"
#include "tests/messaging/kit/kit_fixture.h"

namespace kittest {
namespace {

TEST(MessageModelTest, CopiesTheMessageAndSharesItsContent) {
    // Nearly every field gets a value of its own, and the two times differ by 123 ms, so a copy
    // that mixes up two fields is caught.
    auto content = QVTextMessage::messageWithContent("hi");
    auto message =
        QVMessage::initWithType(1, std::string("bob"), QVMessageDirection_RECEIVE, 42, content);
    message->senderUserId = "bob";
    message->receivedStatus = 1;
    message->sentStatus = 30;
    message->receivedTime = 1700000000123;
    message->sentTime = 1700000000000;
    message->objectName = "QV:TxtMsg";
    message->extra = "x";

    auto model = QVMessageModel::initWithMessage(message);
    EXPECT_EQ(model->conversationType, 1u);
    EXPECT_EQ(model->targetId, "bob");
    EXPECT_EQ(model->messageId, 42);
    EXPECT_EQ(model->messageDirection, QVMessageDirection_RECEIVE);
    EXPECT_EQ(model->senderUserId, "bob");
    EXPECT_EQ(model->receivedStatus, 1u);
    EXPECT_EQ(model->sentStatus, 30u);
    EXPECT_EQ(model->receivedTime, 1700000000123);
    EXPECT_EQ(model->sentTime, 1700000000000);
    EXPECT_EQ(model->objectName, "QV:TxtMsg");
    // Compares the pointers, not the text: model and message must hold the same content object.
    EXPECT_EQ(model->content, content);
    EXPECT_EQ(model->extra, "x");
    // A message has no such display fields to copy, so a new model must start with them off and
    // without user info.
    EXPECT_FALSE(model->isDisplayMessageTime);
    EXPECT_FALSE(model->isDisplayNickname);
    EXPECT_EQ(model->userInfo, nullptr);

    // The model is the screen's: changing it changes no message.
    model->sentStatus = 20;
    EXPECT_EQ(message->sentStatus, 30u);

    // A null message gives a model with default values instead of a crash or a null model.
    auto empty = QVMessageModel::initWithMessage(nullptr);
    EXPECT_EQ(empty->messageId, 0);
    EXPECT_EQ(empty->targetId, std::nullopt);
    EXPECT_EQ(empty->content, nullptr);
}

TEST(MessageModelTest, TheHistoryMarkerRowLivesOnlyOnTheScreen) {
    auto marker = std::make_shared<QVOldMessageNotificationMessage>();
    EXPECT_EQ(QVOldMessageNotificationMessage::getObjectName(), "QV:OldMsgNtf");
    // A flag of 0, no encoded form and a decode that keeps nothing together leave the marker with
    // no data to store or send.
    EXPECT_EQ(marker->getClass().persistentFlag(), 0u);
    EXPECT_EQ(marker->encode(), std::nullopt);
    marker->decodeWithData(pf::toBytes("{\"anything\":1}"));
    EXPECT_EQ(marker->rawJSONData, std::nullopt);

    auto message =
        QVMessage::initWithType(1, std::string("bob"), QVMessageDirection_SEND, -1, marker);
    auto row = QVMessageModel::initWithMessage(message);
    // The message starts with id -1, and the row then takes a real message's id without losing the
    // marker as its content.
    row->messageId = 57;  // the message after the marker
    EXPECT_EQ(row->messageId, 57);
    EXPECT_EQ(row->content, marker);
}

TEST(SendingStatusNoticeTest, CarriesTheMessageIdAndTheAction) {
    Heard<std::string> heard;
    auto token = pf::NotificationCenter::defaultCenter().addObserver(
        kQVMessageCellUpdateSendingStatusNotification, nullptr, [&](const pf::Notification& n) {
            // The observer asks for the same shared_ptr type that is posted below; posting the
            // plain model would not match it.
            const auto* notice = n.objectAs<std::shared_ptr<QVMessageCellNotificationModel>>();
            // A failed ASSERT leaves only this lambda, so nothing is recorded and the comparison
            // after the post fails too.
            ASSERT_NE(notice, nullptr);
            heard.add(std::to_string((*notice)->messageId) + " " + (*notice)->actionName + " " +
                      std::to_string((*notice)->progress));
        });
    auto notice = std::make_shared<QVMessageCellNotificationModel>();
    notice->messageId = 9;
    notice->actionName = kQVCellStatusSendProgress;
    notice->progress = 40;
    pf::NotificationCenter::defaultCenter().post(kQVMessageCellUpdateSendingStatusNotification,
                                                 notice);
    // The observer holds `heard` by reference, so it is removed before that variable goes out of
    // scope.
    pf::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_THAT(heard.all(), ::testing::ElementsAre("9 CONVERSATION_CELL_STATUS_SEND_PROGRESS 40"));
    // The names are compared as text, since comparing the constants directly would compare
    // pointers.
    EXPECT_STREQ(kQVCellStatusSendBegin, "CONVERSATION_CELL_STATUS_SEND_BEGIN");
    EXPECT_STREQ(kQVCellStatusSendFailed, "CONVERSATION_CELL_STATUS_SEND_FAILED");
    EXPECT_STREQ(kQVCellStatusSendSuccess, "CONVERSATION_CELL_STATUS_SEND_SUCCESS");
}

}  // namespace
}  // namespace kittest
