// The rows that show a picture: image (with its upload overlay), location
// and rich content, each configured on its own at a 320-point row.
#include <gtest/gtest.h>

#include "messaging/kit/cells/qv_image_message_cell.h"
#include "messaging/kit/cells/qv_location_rich_message_cells.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/qv_utilities.h"
#include "platform/ui/act.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/support/hostile_pictures.h"

namespace kittest {
namespace {

// Configures single picture rows 320 points wide, without a chat around them, and compares their
// frames, upload overlay and reported touches with worked-out numbers. The shared fixture builds a
// model, gives it to a cell and makes a recorder the cell's delegate, so a test reads back in
// order what a touch reported. Sending notices go through the notification center, with the main
// queue drained before the next check. The thumbnail tests at the end instead open a whole
// conversation in a window, feed it a message live and then from history, and bound the memory
// decoding takes. There the decode counter must be reset before the screen opens.
struct Taps : QVMessageCellDelegate {
    std::vector<std::string> seen;
    bool didTapMessageCell(const std::shared_ptr<QVMessageModel>&) override {
        seen.push_back("row");
        return true;
    }
    bool didTapUrlInMessageCell(const std::string& url,
                                const std::shared_ptr<QVMessageModel>&) override {
        // Records the address itself, so a test can tell a link touch from a row touch, which
        // records "row".
        seen.push_back(url);
        return true;
    }
    bool didLongTouchMessageCell(const std::shared_ptr<QVMessageModel>&, pf::View&) override {
        seen.push_back("long");
        return true;
    }
};

class PictureRowsTest : public KitTest {
  protected:
    // Direction 2 makes the message bob's, another value the doctor's own. The default status 30
    // is that of a message already sent; the overlay tests pass 10 for one still being sent.
    std::shared_ptr<QVMessageModel> model(QVMessageContentPtr content, uint64_t direction,
                                          int64_t id = 5, uint64_t status = 30) {
        auto m = std::make_shared<QVMessageModel>();
        m->messageId = id;
        m->messageDirection = direction;
        m->sentStatus = status;
        m->senderUserId = direction == 2 ? "bob" : "doctor";
        m->content = std::move(content);
        return m;
    }
    // The picture is set on the message directly, so no JPEG is decoded here and just its size
    // matters to the layout.
    static QVMessageContentPtr image(double w, double h) {
        auto c = std::make_shared<QVImageMessage>();
        c->thumbnailImage = pf::Image::filled({w, h}, pf::Color::rgb255(120, 160, 200));
        return c;
    }
    template <class Cell>
    std::shared_ptr<Cell> configured(std::shared_ptr<QVMessageModel> m, double height = 200) {
        auto cell = std::make_shared<Cell>(pf::Rect(0, 0, 320, height));
        cell->setDataModel(std::move(m));
        cell->setDelegate(taps);
        return cell;
    }
    // Draining the main queue before returning lets work queued there by the notice finish, so the
    // caller can check the cell on its next line.
    void notify(int64_t id, const char* action, int64_t progress = 0) {
        auto note = std::make_shared<QVMessageCellNotificationModel>();
        note->messageId = id;
        note->actionName = action;
        note->progress = progress;
        pf::NotificationCenter::defaultCenter().post(kQVMessageCellUpdateSendingStatusNotification,
                                                     note);
        pf::drainMainQueue();
    }

    // One recorder serves every cell a test configures, so touches on two cells would land in one
    // list. GoogleTest makes a new fixture for each test, so the list starts empty.
    std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

struct ImageCase {
    // Becomes the end of the test's name, so GoogleTest needs it unique and made of letters,
    // digits and underscores.
    const char* name;
    double w, h;
    uint64_t direction;
    pf::Rect content;  // x and width; y and height from the base
    pf::Size shown;
};

class ImageRowTest : public PictureRowsTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageRowTest, ShowsTheThumbnailHalvedWhenWide) {
    const auto& c = GetParam();
    auto cell = configured<QVImageMessageCell>(model(image(c.w, c.h), c.direction));
    // Content of a sent row ends at x 254, which is 66 points from the right edge of 320: 134 +
    // 120 and 193 + 61 both give 254. Received content starts at 66 from the left, the mirror of
    // that.
    EXPECT_EQ(cell->messageContentView().frame().x(), c.content.x());
    EXPECT_EQ(cell->messageContentView().frame().width(), c.content.width());
    EXPECT_EQ(cell->pictureView().frame(), pf::Rect({0, 0}, c.shown));
    EXPECT_EQ(cell->messageActivityIndicatorView(), nullptr);
    EXPECT_FALSE(cell->isShowingProgress());
}

// A thumbnail 121 wide keeps its size, while one 122 wide is halved on both sides, 122 by 300
// becoming 61 by 150. The cases of 121 and 122 hold the limit in place from either side.
INSTANTIATE_TEST_SUITE_P(
    Thumbnails, ImageRowTest,
    ::testing::Values(ImageCase{"Sent120x90", 120, 90, 1, {134, 0, 120, 0}, {120, 90}},
                      ImageCase{"Sent240x180", 240, 180, 1, {134, 0, 120, 0}, {120, 90}},
                      ImageCase{"Sent122x300", 122, 300, 1, {193, 0, 61, 0}, {61, 150}},
                      ImageCase{"Received121x50", 121, 50, 2, {66, 0, 121, 0}, {121, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PictureRowsTest, TheUploadOverlayFollowsTheSendingNoticesOfItsMessageOnly) {
    auto cell = configured<QVImageMessageCell>(model(image(120, 90), 1, 5, 10));
    ASSERT_TRUE(cell->isShowingProgress());
    EXPECT_EQ(cell->progressView().frame(), pf::Rect(0, 0, 120, 90));
    // The label reads 0% before a notice has arrived; the status of 10 alone brings up the
    // overlay.
    EXPECT_EQ(cell->progressView().label().text(), "0%");
    EXPECT_TRUE(cell->progressView().indicatorView().isAnimating());
    // The picture takes no touches while the upload runs, and gets them back when the success
    // notice removes the overlay.
    EXPECT_FALSE(cell->pictureView().isUserInteractionEnabled());
    notify(5, kQVCellStatusSendProgress, 35);
    EXPECT_EQ(cell->progressView().label().text(), "35%");
    notify(6, kQVCellStatusSendProgress, 99);  // another message
    EXPECT_EQ(cell->progressView().label().text(), "35%");
    notify(5, kQVCellStatusSendProgress, 80);
    EXPECT_EQ(cell->progressView().label().text(), "80%");
    notify(5, kQVCellStatusSendSuccess);
    EXPECT_FALSE(cell->isShowingProgress());
    EXPECT_TRUE(cell->pictureView().isUserInteractionEnabled());
    // The model began with status 10, so the success notice must reach the model as well as the
    // view.
    EXPECT_EQ(cell->model()->sentStatus, 30u);
    // Now it takes touches.
    pf::act::tap(cell->pictureView());
    pf::act::longPress(cell->pictureView());
    // The whole list is compared, so a touch reported twice or in another order fails too.
    EXPECT_EQ(taps->seen, (std::vector<std::string>{"row", "long"}));

    // Sending again and failing: the overlay goes, the failed mark shows.
    notify(5, kQVCellStatusSendBegin);
    // A begin notice brings the overlay back on a row that had already finished, as when a message
    // is sent again.
    EXPECT_TRUE(cell->isShowingProgress());
    notify(5, kQVCellStatusSendFailed);
    EXPECT_FALSE(cell->isShowingProgress());
    EXPECT_FALSE(cell->messageFailedStatusView().isHidden());
}

TEST_F(PictureRowsTest, AReusedImageRowShowsNoOverlayOfItsPreviousMessage) {
    auto cell = configured<QVImageMessageCell>(model(image(120, 90), 1, 5, 10));
    // Leaves 80% on the cell, so that a value kept across reuse would show in the checks below.
    notify(5, kQVCellStatusSendProgress, 80);
    ASSERT_TRUE(cell->isShowingProgress());
    // Reused for a message already sent.
    cell->setDataModel(model(image(120, 90), 1, 6, 30));
    EXPECT_FALSE(cell->isShowingProgress());
    EXPECT_TRUE(cell->pictureView().isUserInteractionEnabled());
    // The spinner has to stop as well as disappear, since the cell keeps its progress view for the
    // next message.
    EXPECT_FALSE(cell->progressView().indicatorView().isAnimating());
    // Reused for another message being sent: its own percentage.
    cell->setDataModel(model(image(120, 90), 1, 7, 10));
    EXPECT_TRUE(cell->isShowingProgress());
    // Neither the 80% of message 5 nor the finished state of message 6 may carry over to message
    // 7.
    EXPECT_EQ(cell->progressView().label().text(), "0%");
}

TEST_F(PictureRowsTest, ALocationShowsItsMapWithTheNameOnAStrip) {
    auto place = QVLocationMessage::messageWithLocationImage(
        pf::Image::filled({360, 200}, pf::Color::rgb255(200, 220, 180)), {39.9, 116.4},
        std::string("朝阳区宠物医院"));
    auto sent = configured<QVLocationMessageCell>(model(place, 1));
    EXPECT_EQ(sent->messageContentView().frame().x(), 74);
    EXPECT_EQ(sent->messageContentView().frame().width(), 180);
    // The height is 103.5, not the 100 that halving a picture of 360 by 200 would give.
    EXPECT_EQ(sent->pictureView().frame(), pf::Rect(0, 0, 180, 103.5));
    // The strip is 20 high and lies along the bottom of the map: 83.5 + 20 = 103.5.
    EXPECT_EQ(sent->locationNameLabel().frame(), pf::Rect(0, 83.5, 180, 20));
    EXPECT_EQ(sent->locationNameLabel().text(), "朝阳区宠物医院");
    auto received = configured<QVLocationMessageCell>(model(place, 2));
    EXPECT_EQ(received->messageContentView().frame().x(), 66);
    pf::act::tap(received->pictureView());
    pf::act::longPress(received->pictureView());
    EXPECT_EQ(taps->seen, (std::vector<std::string>{"row", "long"}));
}

struct RichCase {
    const char* name;
    // An absent value and an empty one are different inputs here, and the cases use both.
    std::optional<std::string> title, digest, imageURL, url;
    std::string tapped;
};

class RichRowTest : public PictureRowsTest, public ::testing::WithParamInterface<RichCase> {};

TEST_P(RichRowTest, LaysOutTheCardAndReportsItsLink) {
    const auto& c = GetParam();
    auto rich =
        QVRichContentMessage::messageWithTitle(c.title, c.digest, c.imageURL, c.url, std::nullopt);
    auto cell = configured<QVRichContentMessageCell>(model(rich, 2));
    // The title's height depends on the font, so it is read from the cell and the rest is checked
    // relative to it. The test of an empty title below pins the numbers themselves.
    double t = cell->titleLabel().frame().height();
    double top = t + 8;
    EXPECT_EQ(cell->richContentImageView().frame(), pf::Rect(4, top, 60, 60));
    EXPECT_EQ(cell->digestLabel().frame().y(), top);
    EXPECT_LE(cell->digestLabel().frame().height(), 60);
    EXPECT_EQ(cell->bubbleBackgroundView().frame(), pf::Rect(0, 0, 200, top + 70));
    // The content follows the digest's real height, while the bubble is a fixed 70 below the top
    // of the picture. With a digest at its limit of 60 the content ends at top + 64, 6 points
    // short of the bubble.
    EXPECT_EQ(cell->messageContentView().frame().height(),
              top + cell->digestLabel().frame().height() + 4);
    pf::act::tap(cell->contentView(), {300, 20});
    // One entry is expected, so a card that reports its link must not report the row as well.
    EXPECT_EQ(taps->seen, std::vector<std::string>{c.tapped});
}

// The message's link comes first, then the address of its picture, and with neither the touch
// counts as one on the row.
INSTANTIATE_TEST_SUITE_P(
    Cards, RichRowTest,
    ::testing::Values(RichCase{"EmptyTitle", "", "春季驱虫", std::nullopt, "http://127.0.0.1/a",
                               "http://127.0.0.1/a"},
                      RichCase{"LongDigestCutTo60", "宠物疫苗须知", std::string(300, 'w'),
                               std::nullopt, "http://127.0.0.1/b", "http://127.0.0.1/b"},
                      RichCase{"ImageAddressWhenNoLink", "标题", "摘要", "http://127.0.0.1:1/p.png",
                               "", "http://127.0.0.1:1/p.png"},
                      RichCase{"RowWhenNoAddress", "标题", "摘要", std::nullopt, std::nullopt,
                               "row"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PictureRowsTest, AnEmptyTitleTakesNoHeightAndALongDigestIsCut) {
    auto rich = QVRichContentMessage::messageWithTitle(std::string(""), std::string(600, 'w'),
                                                       std::nullopt, std::nullopt, std::nullopt);
    auto cell = configured<QVRichContentMessageCell>(model(rich, 2));
    // With a title of height 0 the picture starts at 0 + 8, and the bubble is 8 + 70 = 78 high.
    EXPECT_EQ(cell->richContentImageView().frame().y(), 8);
    EXPECT_EQ(cell->bubbleBackgroundView().frame().height(), 78);
    EXPECT_EQ(cell->digestLabel().frame().height(), 60);
    EXPECT_EQ(cell->messageContentView().frame().height(), 8 + 64);
}

// A peer's image message as the chat shows it, received and again from the
// store: its thumbnail is decoded for its row, whatever size it claims.
struct ReceivedThumbnail {
    const char* name;
    // A plain function pointer, so the lambdas given for it can't capture. The picture is made
    // when its test runs, not when the cases are registered.
    std::vector<uint8_t> (*make)();
    int decodedPx;       // a side, square
    double shownPoints;  // a side in the row
    // What decoding held at most beside the pixels kept: the DC of each
    // block of a picture of several scans, two bytes a block.
    size_t mostWork;
};

class ReceivedThumbnailTest : public PictureRowsTest,
                              public ::testing::WithParamInterface<ReceivedThumbnail> {
  protected:
    // The controller is taken off the window before either is released, and both go before the
    // base fixture is torn down. The window is null if the test ended before opening the chat.
    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        window.reset();
        screen.reset();
        PictureRowsTest::TearDown();
    }
    CMessageInfo record(const std::vector<uint8_t>& thumbnail) {
        CMessageInfo r;
        r.targetId.Assign("bob");
        r.senderUserId.Assign("bob");
        r.objectName.Assign("QV:ImgMsg");
        r.content.Assign(
            nlohmann::json{{"content", QVUtilities::base64EncodedStringFrom(thumbnail)},
                           {"imageUri", "http://127.0.0.1:1/big.jpg"}}
                .dump());
        // The type and the target id match the conversation that open() shows; otherwise the
        // message would belong to another chat.
        r.conversationType = 1;
        r.messageId = 41;
        r.messageDirection = 1;
        r.sentStatus = 30;
        r.sentTime = r.receivedTime = 1'700'000'000'000;
        return r;
    }
    // The chat with bob, shown.
    void open() {
        if (!window) window = std::make_shared<pf::Window>(pf::Screen::bounds());
        // A second call makes a new controller in the same window, so the chat is built again and
        // not merely brought forward.
        screen = std::make_shared<QVConversationViewController>(1, "bob");
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        pf::drainMainQueue();
    }
    std::shared_ptr<QVImageMessageCell> lastRow() {
        auto& list = *screen->conversationMessageCollectionView;
        // Gives null when no item arrives in time, and the cast below gives null for a row of
        // another kind; expectShownWithin fails on either.
        if (!pf::test::pumpUntil([&] { return list.numberOfItemsInSection(0) > 0; })) return {};
        list.layoutIfNeeded();
        screen->scrollToBottomAnimated(false);
        return std::dynamic_pointer_cast<QVImageMessageCell>(
            list.cellForItem({0, list.numberOfItemsInSection(0) - 1}));
    }
    void expectShownWithin(const std::shared_ptr<QVImageMessageCell>& cell) {
        const auto& c = GetParam();
        ASSERT_TRUE(cell);
        auto picture = cell->pictureView().image();
        ASSERT_TRUE(picture);
        // Decoded sides are two pixels for each point shown: 360 for 180 points, 240 for 120.
        EXPECT_EQ(picture->widthPixels(), c.decodedPx);
        EXPECT_EQ(picture->heightPixels(), c.decodedPx);
        EXPECT_EQ(cell->pictureView().frame(), pf::Rect(0, 0, c.shownPoints, c.shownPoints));
        const pf::Color middle = picture->pixelAt(c.decodedPx / 2, c.decodedPx / 2);
        // JPEG is lossy, so the grey of 128 may come back up to 3 off.
        EXPECT_NEAR(middle.red8(), 128, 3);
        EXPECT_NEAR(middle.blue8(), 128, 3);
        // Covers the time since the last startCounting(), so that call has to come before the
        // decoding it measures.
        EXPECT_LE(pf::DecodeWork::peakBytes(), c.mostWork);
    }
    void startCounting() {
        // Work left from before would count beside this test's.
        ASSERT_TRUE(pf::test::pumpUntil([] { return pf::DecodeWork::bytesInUse() == 0; }));
        pf::DecodeWork::resetPeak();
    }

    std::shared_ptr<QVConversationViewController> screen;
    std::shared_ptr<pf::Window> window;
};

TEST_P(ReceivedThumbnailTest, IsDecodedAtTheSizeOfItsRow) {
    // The picture is encoded before counting starts, so making it stays out of the measured
    // stretch.
    const CMessageInfo received = record(GetParam().make());
    startCounting();
    open();
    client->qvListener()->OnAnswer(received, 0);
    expectShownWithin(lastRow());
    // Writes the window to a file for someone to look at when the variable is set; nothing is
    // compared with it.
    if (const char* dir = std::getenv("PEMO_KEEP_PNG_DIR")) {
        pf::writeViewPNG(*window, std::string(dir) + "/received_" + GetParam().name + ".png", 2);
    }

    // Opened again on the stored message.
    startCounting();
    // The same record now comes from history, and the new screen must meet the same size, colour
    // and memory limits. Counting was started afresh, so the first pass's peak doesn't enter.
    core.history = {received};
    open();
    expectShownWithin(lastRow());
}

INSTANTIATE_TEST_SUITE_P(
    Thumbnails, ReceivedThumbnailTest,
    ::testing::Values(
        // One grey all over, 751 KB: its coefficients alone would hold 384 MB.
        ReceivedThumbnail{"Flat8000x8000ProgressiveFullColour",
                          [] {
                              // Full colour has three planes of 1000 by 1000 blocks of 8 by 8
                              // pixels; at two bytes a block that allows 6,000,000 bytes.
                              return pf::test::honestJpeg(8000, 8000, true,
                                                          pf::test::JpegScript::LibjpegProgressive,
                                                          /*flat=*/true);
                          },
                          360, 180, 3 * 1000 * 1000 * 2},
        ReceivedThumbnail{"Flat8000x8000ProgressiveHalfColour",
                          [] {
                              // At half colour the two colour planes have 500 by 500 blocks each,
                              // so 1,500,000 blocks allow 3,000,000 bytes.
                              return pf::test::honestJpeg(8000, 8000, false,
                                                          pf::test::JpegScript::LibjpegProgressive,
                                                          /*flat=*/true);
                          },
                          360, 180, (1000 * 1000 + 2 * 500 * 500) * 2},
        // What a sender makes, read as it is.
        ReceivedThumbnail{"Sent240x240",
                          [] {
                              // A baseline picture needs no values kept between scans, so the
                              // bound is 0, and its 240 pixels are kept as they are.
                              return pf::test::honestJpeg(240, 240, false,
                                                          pf::test::JpegScript::Baseline,
                                                          /*flat=*/true);
                          },
                          240, 120, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kittest
