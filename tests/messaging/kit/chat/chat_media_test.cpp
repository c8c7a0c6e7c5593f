// The chat screen's media sending on a library client over the scripted
// engine gate: the two image paths with their progress and outcomes, the
// camera and its save hook, album pictures half a second apart, a picked
// place, the record button's touches, resending a picture from its file,
// and the screens a tapped image or location row opens.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "messaging/kit/cells/qv_voice_message_cell.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/media/qv_album_list_view_controller.h"
#include "messaging/kit/media/qv_image_picker_view_controller.h"
#include "messaging/kit/media/qv_image_preview_controller.h"
#include "messaging/kit/media/qv_location_picker_view_controller.h"
#include "messaging/kit/media/qv_location_view_controller.h"
#include "messaging/kit/media/qv_voice_capture_control.h"
#include "platform/device/photo_library.h"
#include "platform/foundation/log.h"
#include "platform/media/canvas.h"
#include "platform/ui/act.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/messaging/kit/media/media_fixture.h"

namespace kittest {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Records the hooks it is given; uploads itself when asked to.
class MediaScreen : public QVConversationViewController {
  public:
    using QVConversationViewController::QVConversationViewController;
    // Hands the content back unchanged so that the send goes on as it was; the count shows whether
    // a path asked this hook.
    QVMessageContentPtr willSendMessage(const QVMessageContentPtr& content) override {
        ++willSend;
        return content;
    }
    // Outcomes arrive through the engine's listeners, not necessarily on the main thread, so the
    // list is changed under the lock.
    void didSendMessage(int32_t status, const QVMessageContentPtr&) override {
        std::lock_guard hold(mu);
        statuses.push_back(status);
    }
    void saveNewPhotoToLocalSystemAfterSendingSuccess(const pf::ImagePtr& image) override {
        std::lock_guard hold(mu);
        saved.push_back(image);
    }
    // Without ownUpload the call falls through to the base class, which is how the missing
    // uploader is tested. With it, progress and success are both reported before this returns, so
    // the sending code must cope with an upload that ends inside the call.
    void uploadImage(const QVMessagePtr& message,
                     const std::shared_ptr<QVUploadImageStatusListener>& listener) override {
        if (!ownUpload) {
            QVConversationViewController::uploadImage(message, listener);
            return;
        }
        uploadedId = message->messageId;
        listener->updateBlock(40);
        listener->successBlock("http://app.example/pic.jpg");
    }
    // Returns a copy made under the lock, so a test can walk through it while later outcomes are
    // still being added.
    std::vector<int32_t> heardStatuses() {
        std::lock_guard hold(mu);
        return statuses;
    }
    std::vector<pf::ImagePtr> savedImages() {
        std::lock_guard hold(mu);
        return saved;
    }

    int willSend = 0;
    bool ownUpload = false;
    int64_t uploadedId = 0;
    // Guards the two vectors below, which the hooks fill and the tests read through the copying
    // getters.
    std::mutex mu;
    std::vector<int32_t> statuses;
    std::vector<pf::ImagePtr> saved;
};

// One plain colour per picture lets a test tell from a single pixel of a thumbnail which picture
// was sent.
pf::ImagePtr photo(pf::Color color, pf::Size size = {800, 600}) {
    return pf::Image::filled(size, color);
}

class ChatMediaTest : public KitTest {
  protected:
    // The screen's size is set before any controller exists, so the views are laid out for 375 x
    // 667. The last drain runs what showing the window queued, and tests start from a settled,
    // empty chat.
    void SetUp() override {
        KitTest::SetUp();
        media_test::resetMedia();
        ASSERT_TRUE(pf::AudioInput::setInputFile(media_test::voiceFixture()));
        pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
        screen = std::make_shared<MediaScreen>(1, "bob");
        nav = std::make_shared<pf::NavigationController>(screen);
        window = std::make_shared<pf::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        pf::drainMainQueue();
    }
    // Recording and playback stop first, as both live in shared objects that outlast the screen.
    // The window, navigation and screen are then let go before time moves on.
    void TearDown() override {
        QVVoiceRecorder::defaultVoiceRecorder().cancelRecord();
        QVVoicePlayer::defaultPlayer().stopPlayVoice();
        // A sink may hold references to a test's local variables, so it must not stay set after
        // the test.
        pf::setLogSink(nullptr);
        window.reset();
        nav.reset();
        screen.reset();
        // Lets delayed work come due while this test's fixture still stands, such as the 300 ms
        // failure mark or the one second removal of the too-short panel, instead of leaving it to
        // the next test.
        advance(2s);
        media_test::resetMedia();
        pf::PhotoLibrary::reset();
        KitTest::TearDown();
    }

    // The listener of a gate call once the library's queue reached it,
    // waited for with a generous bound.
    template <class L>
    L* gate(const std::string& prefix) {
        L* listener = nullptr;
        // Measured on the real clock, since the test's own time stands still unless it is
        // advanced. When ten seconds pass without the call, null comes back, which is why callers
        // assert the result before using it.
        auto bound = std::chrono::steady_clock::now() + 10s;
        while (!(listener = core.take<L>(prefix)) && std::chrono::steady_clock::now() < bound) {
            std::this_thread::yield();
        }
        return listener;
    }
    ImageListener* upload() { return gate<ImageListener>("upload|bob|1|1|"); }
    // The object name completes the prefix, so a test waiting for a picture's send does not pick
    // up the listener of a voice or location send.
    PublishAckListener* send(const std::string& objectName) {
        return gate<PublishAckListener>("send|bob|1|3|" + objectName);
    }

    // Keeps the notices of one message in the order they were posted. Progress is written with its
    // number, so 40 percent reads "progress 40"; other notices appear as their action name.
    std::vector<std::string> notices(const Posted& posted, int64_t id) {
        std::vector<std::string> out;
        for (const auto& n : posted.posts.all()) {
            auto note = *n.objectAs<std::shared_ptr<QVMessageCellNotificationModel>>();
            if (note->messageId != id) continue;
            out.push_back(note->actionName == kQVCellStatusSendProgress
                              ? "progress " + std::to_string(note->progress)
                              : note->actionName);
        }
        return out;
    }
    // Advances time, then runs what the work that came due queued in turn.
    void later(std::chrono::milliseconds d) {
        advance(d);
        // A drained block may queue another, so one pass can leave work behind; the loop ends with
        // the first pass that runs nothing.
        while (pf::drainMainQueue() > 0) {
        }
    }
    // Needs at least one row, as back() on an empty list is undefined; check rows() first.
    std::shared_ptr<QVMessageModel> lastRow() { return screen->conversationDataRepository.back(); }
    size_t rows() const { return screen->conversationDataRepository.size(); }

    std::shared_ptr<MediaScreen> screen;
    std::shared_ptr<pf::NavigationController> nav;
    std::shared_ptr<pf::Window> window;
};

// ---- the image paths

TEST_F(ChatMediaTest, AnImageRowShowsAtOnceThenFollowsItsUploadToSent) {
    // Starts listening before the send, so that no early progress notice is missed.
    Posted posted(kQVMessageCellUpdateSendingStatusNotification);
    screen->sendImageMessage(QVImageMessage::messageWithImage(photo(pf::Color::red())),
                             std::nullopt);
    pf::drainMainQueue();
    ASSERT_EQ(rows(), 1u);
    auto row = lastRow();
    auto content = std::dynamic_pointer_cast<QVImageMessage>(row->content);
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->originalImage) << "the full picture lives in its file";
    EXPECT_TRUE(content->thumbnailImage);
    EXPECT_TRUE(QVImageMessage::isLocalPath(content->imageUrl()));
    // The rows in these tests go through three states: 10 while sending, 20 once failed and 30
    // once sent.
    EXPECT_EQ(row->sentStatus, 10u);
    EXPECT_EQ(screen->willSend, 1);

    auto* up = upload();
    ASSERT_TRUE(up);
    // The listener takes progress through OnAnswer and the end of the upload through OnError.
    // There code 0 means success and brings the file's address, while other codes, such as 405 or
    // 500, mean failure.
    up->OnAnswer(40);
    pf::drainMainQueue();
    up->OnError(0, "http://files.example/a.jpg");
    auto* ack = send("QV:ImgMsg");
    ASSERT_TRUE(ack);
    ack->OnAnswer(0);
    pf::drainMainQueue();
    EXPECT_EQ(row->sentStatus, 30u);
    const std::string ok = kQVCellStatusSendSuccess;
    EXPECT_THAT(notices(posted, row->messageId), ElementsAre("progress 40", ok));
    // The success notice is posted twice, once with the acknowledgement and again 300 ms later.
    // Code that listens for it must accept the repeat.
    advance(300ms);
    EXPECT_THAT(notices(posted, row->messageId), ElementsAre("progress 40", ok, ok));
    EXPECT_THAT(screen->heardStatuses(), ElementsAre(0));
    EXPECT_TRUE(screen->savedImages().empty()) << "not from the camera";
}

TEST_F(ChatMediaTest, AFailedImageIsMarkedAThirdOfASecondLaterAndAddsNoNoticeRow) {
    screen->sendImageMessage(QVImageMessage::messageWithImage(photo(pf::Color::red())),
                             std::nullopt);
    pf::drainMainQueue();
    auto* up = upload();
    ASSERT_TRUE(up);
    up->OnError(405, "");
    // The row still counts as sending at 299 ms and turns to failed at exactly 300 ms, although
    // the error came at once.
    advance(299ms);
    EXPECT_EQ(lastRow()->sentStatus, 10u);
    advance(1ms);
    EXPECT_EQ(lastRow()->sentStatus, 20u);
    EXPECT_EQ(rows(), 1u) << "no grey row for an image";
    EXPECT_THAT(screen->heardStatuses(), ElementsAre(405));
}

TEST_F(ChatMediaTest, AppUploadWithoutAnUploaderFailsWithMinusOneAndSaysSo) {
    // Must outlive the sink, which writes to it by reference; the sink is removed before the lines
    // are read.
    std::vector<std::string> lines;
    pf::setLogSink([&](const std::string& line) { lines.push_back(line); });
    // The last argument chooses the application's own upload. This screen has ownUpload off, so
    // the base class answers: it logs a line and fails the message with -1.
    screen->sendImageMessage(QVImageMessage::messageWithImage(photo(pf::Color::green())),
                             std::nullopt, true);
    advance(300ms);
    pf::setLogSink(nullptr);
    ASSERT_EQ(rows(), 1u);
    EXPECT_EQ(lastRow()->sentStatus, 20u);
    EXPECT_THAT(screen->heardStatuses(), ElementsAre(-1));
    EXPECT_EQ(screen->willSend, 0) << "path C asks no hook";
    EXPECT_EQ(core.count("upload|"), 0u);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "error, App应该实现uploadImage函数用来上传图片"),
        lines.end());
}

TEST_F(ChatMediaTest, AnAppUploadReportsProgressAndSendsTheAppsAddress) {
    // Set before sending, because the upload starts as part of the send.
    screen->ownUpload = true;
    Posted posted(kQVMessageCellUpdateSendingStatusNotification);
    screen->sendImageMessage(QVImageMessage::messageWithImage(photo(pf::Color::green())),
                             std::nullopt, true);
    pf::drainMainQueue();
    auto row = lastRow();
    EXPECT_EQ(screen->uploadedId, row->messageId);
    auto* ack = send("QV:ImgMsg");
    ASSERT_TRUE(ack);
    EXPECT_EQ(core.count("upload|"), 0u);
    // Indexing the first call is fine here: send() has returned a listener, so at least one
    // matching call was recorded.
    EXPECT_NE(core.calls("send|bob|1|3|QV:ImgMsg")[0].find("http://app.example/pic.jpg"),
              std::string::npos)
        << "the application's address goes out";
    ack->OnAnswer(0);
    pf::drainMainQueue();
    EXPECT_EQ(row->sentStatus, 30u);
    // One success notice, not two as with the library's upload above, because no time has been
    // advanced and a repeat 300 ms later would not be due yet.
    EXPECT_THAT(notices(posted, row->messageId),
                ElementsAre("progress 40", std::string(kQVCellStatusSendSuccess)));
}

TEST_F(ChatMediaTest, ACameraPhotoIsSentAndHandedToTheSaveHookWhenEnabled) {
    screen->enableSaveNewPhotoToLocalSystem = true;
    screen->openSystemCamera();
    ASSERT_TRUE(screen->curPicker);
    EXPECT_EQ(screen->curPicker->sourceType(), pf::ImagePickerSourceType::Camera);
    ASSERT_TRUE(screen->curPicker->presentingViewController());
    // The checks below compare pointers, so the hook must receive this very picture and not a
    // scaled or re-read copy, even though the row itself keeps a thumbnail and a file.
    auto taken = photo(pf::Color::blue(), {1200, 900});
    screen->curPicker->pickImage(taken);
    pf::drainMainQueue();
    EXPECT_FALSE(screen->curPicker->presentingViewController()) << "dismissed";
    EXPECT_TRUE(screen->isTakeNewPhoto);
    ASSERT_EQ(rows(), 1u);
    auto* up = upload();
    ASSERT_TRUE(up);
    up->OnError(0, "http://files.example/cam.jpg");
    auto* ack = send("QV:ImgMsg");
    ASSERT_TRUE(ack);
    ack->OnAnswer(0);
    // Checked without draining the main queue: the save hook has to be called within the
    // acknowledgement.
    ASSERT_EQ(screen->savedImages().size(), 1u);
    EXPECT_EQ(screen->savedImages()[0], taken) << "the photo as it was taken";

    // Cancelling only closes the picker.
    screen->openSystemCamera();
    screen->curPicker->cancel();
    pf::drainMainQueue();
    EXPECT_FALSE(screen->curPicker->presentingViewController());
    EXPECT_EQ(rows(), 1u);
}

TEST_F(ChatMediaTest, AlbumPicturesGoOutHalfASecondApartEachWithItsOwnProgress) {
    auto root = pf::test::testHome() / "albums";
    std::filesystem::create_directories(root / "Camera Roll");
    ASSERT_TRUE(photo(pf::Color::red(), {40, 30})
                    ->writeJPEG((root / "Camera Roll" / "a.jpg").string(), 0.9));
    pf::PhotoLibrary::setRootFolder(root);
    // Set on purpose, so that the check after the album hands over its pictures proves the flag
    // was cleared. Left set, it would make album pictures pass for new camera photos.
    screen->isTakeNewPhoto = true;
    screen->openSystemAlbum();
    std::shared_ptr<QVAlbumListViewController> list;
    // The album list is presented some time after the call, so the test pumps until a navigation
    // controller with the list as its first screen is there.
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        auto* presented = dynamic_cast<pf::NavigationController*>(nav->presentedViewController());
        if (presented)
            list = std::dynamic_pointer_cast<QVAlbumListViewController>(
                presented->viewControllers()[0]);
        return list != nullptr;
    }));
    ASSERT_EQ(list->libraryList.size(), 1u);
    EXPECT_EQ(list->libraryList[0]->name(), "相机胶卷");

    Posted posted(kQVMessageCellUpdateSendingStatusNotification);
    // Calls the delegate method directly with three pictures of its own; the file in the folder
    // served only to fill the album list.
    screen->albumListViewController(
        *list, {photo(pf::Color::red()), photo(pf::Color::green()), photo(pf::Color::blue())});
    EXPECT_FALSE(screen->isTakeNewPhoto);
    // Rows appear at 0, 500 and 1000 ms. The steps of 0, 499, 1 and 500 ms land on both sides of
    // the second row's time and exactly on the third's.
    later(0ms);
    EXPECT_EQ(rows(), 1u);
    later(499ms);
    EXPECT_EQ(rows(), 1u);
    later(1ms);
    EXPECT_EQ(rows(), 2u);
    later(500ms);
    ASSERT_EQ(rows(), 3u);
    std::vector<ImageListener*> uploads;
    for (int i = 0; i < 3; ++i) {
        uploads.push_back(upload());
        ASSERT_TRUE(uploads.back());
        // The uploads report 10, 20 and 30 percent, different numbers so that progress sent to the
        // wrong row would show up below.
        uploads.back()->OnAnswer(10 * (i + 1));
    }
    pf::drainMainQueue();
    // The failures end the uploads, but their marking waits 300 ms and time stands still here, so
    // each row's notices hold just its own progress.
    for (auto* up : uploads) up->OnError(500, "");
    std::set<int64_t> ids;
    for (size_t i = 0; i < 3; ++i) {
        auto& row = *screen->conversationDataRepository[i];
        ids.insert(row.messageId);
        EXPECT_THAT(notices(posted, row.messageId),
                    ElementsAre("progress " + std::to_string(10 * (i + 1))));
    }
    EXPECT_EQ(ids.size(), 3u);
}

TEST_F(ChatMediaTest, AnAlbumPhotoThatDoesNotReadIsToldAsNotSentAndTheOthersGoOut) {
    auto album = pf::test::testHome() / "albums" / "Camera Roll";
    std::filesystem::create_directories(album);
    ASSERT_TRUE(photo(pf::Color::red(), {400, 300})->writeJPEG((album / "a.jpg").string(), 0.9));
    // A photo whose file was cut short: its bytes hold no picture.
    auto whole = *photo(pf::Color::blue(), {400, 300})->encodeJPEG(0.9);
    // Keeps the first 40 bytes of a valid JPEG: the file exists and starts like a picture, but
    // cannot be decoded.
    std::ofstream(album / "b.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), 40);
    // The album list hands the pictures to the chat screen, as its delegate does.
    struct ToChat : QVAlbumListViewControllerDelegate {
        // Held weakly, so the delegate does not keep the chat screen alive after the fixture lets
        // it go.
        std::weak_ptr<MediaScreen> chat;
        void albumListViewController(QVAlbumListViewController& list,
                                     const std::vector<pf::ImagePtr>& images) override {
            if (auto c = chat.lock()) c->albumListViewController(list, images);
        }
    };
    auto toChat = std::make_shared<ToChat>();
    toChat->chat = screen;
    auto list = std::make_shared<QVAlbumListViewController>();
    list->delegate = toChat;
    auto grid = QVImagePickerViewController::imagePickerViewController();
    grid->photos = {std::make_shared<pf::Asset>(album / "a.jpg", true),
                    std::make_shared<pf::Asset>(album / "b.jpg", true)};
    // The choice travels from the grid to the album list, from there to toChat and on to the
    // screen, the same chain as in use. The local toChat stays alive for the whole test.
    grid->delegate = list;
    auto picker = std::make_shared<pf::NavigationController>(list);
    nav->presentViewController(picker, false);
    picker->pushViewController(grid, false);
    // Its cell shows it broken, once the background has tried it.
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return grid->cellForItem(1)->imageView->image() != nullptr; }));
    EXPECT_EQ(grid->cellForItem(1)->imageView->image()->name(), "broken");
    grid->collectionViewDidSelectItem(0);
    // The broken photo can be picked like the other one; that it cannot be read is told when
    // sending.
    grid->collectionViewDidSelectItem(1);
    ASSERT_TRUE(media_test::writeShot(*window, "album_unreadable_photo"));

    grid->btnSendCliced();
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::AlertLog::visible().has_value(); }));
    later(0ms);
    // Read again after the queue has run empty, so the alert that is checked is the one that stays
    // on the screen.
    auto told = pf::AlertLog::visible();
    ASSERT_TRUE(told);
    EXPECT_FALSE(told->title);
    EXPECT_EQ(told->message, "有照片无法读取，未能发送");
    ASSERT_EQ(told->buttons.size(), 1u);
    EXPECT_EQ(told->buttons[0].title, "确定");
    ASSERT_TRUE(media_test::writeShot(*window, "album_unreadable_photo_told"));
    // Pictures leave half a second apart, so this wait would bring out a second row if the
    // unreadable photo had been given one.
    later(500ms);
    // The photo that reads is sent; the other makes no row.
    ASSERT_EQ(rows(), 1u);
    auto sent = std::dynamic_pointer_cast<QVImageMessage>(lastRow()->content);
    ASSERT_TRUE(sent && sent->thumbnailImage);
    // Red near 1 with green and blue near 0 proves that the row came from a.jpg, as b.jpg was
    // blue. The margin of 0.05 allows for JPEG loss.
    pf::Color shown = sent->thumbnailImage->pixelAt(10, 10);
    EXPECT_NEAR(shown.r, 1, 0.05);
    EXPECT_NEAR(shown.g + shown.b, 0, 0.05);
}

// ---- location

TEST_F(ChatMediaTest, APickedPlaceGoesOutAsALocationAndThePickerCloses) {
    screen->openLocationPicker();
    pf::drainMainQueue();
    // The picker is pushed onto the chat's own navigation, not presented, so it is the last
    // controller there and closing it leaves the count at 1.
    auto picker =
        std::dynamic_pointer_cast<QVLocationPickerViewController>(nav->viewControllers().back());
    ASSERT_TRUE(picker);
    // The map's centre is what counts as the picked place; no place is chosen from a list.
    picker->dataSource()->setMapViewCenter({-34.6037, -58.3816}, false);
    picker->done();
    // Gives the map's picture and the closing of the picker time to finish before the row is
    // checked.
    advance(1s);
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "popped";
    ASSERT_EQ(rows(), 1u);
    auto content = std::dynamic_pointer_cast<QVLocationMessage>(lastRow()->content);
    ASSERT_TRUE(content);
    EXPECT_DOUBLE_EQ(content->location.latitude, -34.6037);
    EXPECT_DOUBLE_EQ(content->location.longitude, -58.3816);
    EXPECT_TRUE(content->thumbnailImage) << "the map's picture";
    auto* ack = send("QV:LBSMsg");
    ASSERT_TRUE(ack);
    ack->OnAnswer(0);
}

// ---- the screens a row opens

TEST_F(ChatMediaTest, ImageAndLocationRowsOpenTheirScreensInANavigationOfTheirOwn) {
    // Gives the bar a picture of its own. Without one, both backgrounds could be null and the
    // comparison below would pass with nothing carried over.
    nav->navigationBar().setBackgroundImage(photo(pf::Color::gray(), {10, 10}));
    auto model = QVMessageModel::initWithMessage(
        received(1, QVImageMessage::messageWithImageURI("http://files.example/b.jpg")));
    screen->presentImagePreviewController(model);
    auto* shown = dynamic_cast<pf::NavigationController*>(nav->presentedViewController());
    ASSERT_TRUE(shown);
    auto preview = std::dynamic_pointer_cast<QVImagePreviewController>(shown->viewControllers()[0]);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->messageModel, model);
    EXPECT_EQ(shown->navigationBar().backgroundImage(), nav->navigationBar().backgroundImage());
    // The first screen must be gone before the next is presented, or presentedViewController()
    // could still return the image preview.
    shown->dismissViewController(false);
    pf::drainMainQueue();

    auto place = QVLocationMessage::messageWithLocationImage(photo(pf::Color::white(), {20, 20}),
                                                             {-33.9, 151.2}, "Sydney");
    screen->presentLocationViewController(place);
    shown = dynamic_cast<pf::NavigationController*>(nav->presentedViewController());
    ASSERT_TRUE(shown);
    auto view = std::dynamic_pointer_cast<QVLocationViewController>(shown->viewControllers()[0]);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->location, (pf::Coordinate{-33.9, 151.2}));
    EXPECT_EQ(view->locationName, "Sydney");
}

// ---- voice

class RecordButtonTest : public ChatMediaTest {
  protected:
    // Holds the record button for `held`, releases it inside, and lets the
    // release take effect (0.4 s later).
    void hold(std::chrono::milliseconds held) {
        // The recording runs on until the release takes effect, so its length is the time held
        // plus 0.4 s: 600 ms gives 1.0 s and 700 ms gives 1.1 s.
        screen->didTouchRecordButon(button, pf::kTouchDown);
        advance(held);
        screen->didTouchRecordButon(button, pf::kTouchUpInside);
        later(400ms);
    }
    // Rows of other kinds are skipped, since their cast gives null. The lengths are whole seconds,
    // so a recording of 1.1 s is listed as 1.
    std::vector<int64_t> voiceDurations() {
        std::vector<int64_t> out;
        for (auto& m : screen->conversationDataRepository)
            if (auto v = std::dynamic_pointer_cast<QVVoiceMessage>(m->content))
                out.push_back(v->duration);
        return out;
    }
    pf::Button button;
};

TEST_F(RecordButtonTest, OneSecondIsTooShortAndOnePointOneIsSent) {
    // 0.6 s held and 0.4 s until the release takes effect: 1.0 s recorded.
    hold(600ms);
    auto overlay = screen->voiceCaptureControl;
    ASSERT_TRUE(overlay);
    // Exactly 1.0 s is still refused, so the limit itself counts as too short.
    EXPECT_EQ(overlay->duration(), 1.0);
    EXPECT_EQ(overlay->superview(), window.get()) << "the too-short panel shows";
    EXPECT_EQ(overlay->contentView->subviews().back()->subviews().size(), 2u);
    // The panel stays for one second: it is still there at 999 ms and gone at 1000 ms, when the
    // screen drops its overlay too.
    advance(999ms);
    EXPECT_TRUE(overlay->superview());
    advance(1ms);
    EXPECT_FALSE(overlay->superview());
    EXPECT_FALSE(screen->voiceCaptureControl);
    EXPECT_TRUE(voiceDurations().empty());

    hold(700ms);
    EXPECT_FALSE(screen->voiceCaptureControl);
    EXPECT_THAT(voiceDurations(), ElementsAre(1));
    auto* ack = send("QV:VcMsg");
    ASSERT_TRUE(ack);
    ack->OnAnswer(0);
}

TEST_F(RecordButtonTest, DraggingOutShowsCancelAndReleasingOutsideOrLosingTheTouchSendsNothing) {
    screen->didTouchRecordButon(button, pf::kTouchDown);
    advance(2s);
    auto overlay = screen->voiceCaptureControl;
    ASSERT_TRUE(overlay);
    screen->didTouchRecordButon(button, pf::kTouchDragExit);
    EXPECT_FALSE(overlay->recordCancelView->isHidden());
    screen->didTouchRecordButon(button, pf::kTouchDragEnter);
    EXPECT_TRUE(overlay->recordCancelView->isHidden());
    screen->didTouchRecordButon(button, pf::kTouchDragExit);
    // Released outside, the overlay goes at once, without the 0.4 s that a release inside waits;
    // no time is advanced before the check.
    screen->didTouchRecordButon(button, pf::kTouchUpOutside);
    EXPECT_FALSE(overlay->superview());
    EXPECT_FALSE(screen->voiceCaptureControl);

    screen->didTouchRecordButon(button, pf::kTouchDown);
    advance(2s);
    overlay = screen->voiceCaptureControl;
    // The system can take a touch away without any release, so this event has to end the recording
    // as well.
    screen->didTouchRecordButon(button, pf::kTouchCancel);
    EXPECT_FALSE(overlay->superview()) << "no overlay left recording";
    // Long enough for a delayed send to show itself if one of the two presses had started it.
    advance(1s);
    EXPECT_TRUE(voiceDurations().empty());
}

TEST_F(RecordButtonTest, TheSixtySecondLimitSendsOneMinuteAndTheLateReleaseNothingMore) {
    // Seventy seconds of sound, 8000 x 70 = 560000 samples, so the recording is ended by the sixty
    // second limit and not by running out of input.
    pf::AudioInput::setInput(pf::PcmAudio{8000, 1, std::vector<int16_t>(8000 * 70, 3000)});
    screen->didTouchRecordButon(button, pf::kTouchDown);
    later(61s);
    EXPECT_FALSE(screen->voiceCaptureControl);
    // The time-out mark is already cleared again by the time the message is sent, ready for the
    // next press.
    EXPECT_FALSE(screen->isAudioRecoderTimeOut);
    EXPECT_THAT(voiceDurations(), ElementsAre(60));
    // The finger is still down when the limit strikes, so this release arrives with no recording
    // left. The 2 s that follow cover its 0.4 s delay, and the list must still hold one message.
    screen->didTouchRecordButon(button, pf::kTouchUpInside);
    advance(2s);
    EXPECT_THAT(voiceDurations(), ElementsAre(60));
}

TEST_F(RecordButtonTest, APressDuringTheTooShortPanelKeepsItsOwnOverlay) {
    // 300 ms held and 0.4 s of delay make 0.7 s, too short, so the panel shows and its removal is
    // due one second later.
    hold(300ms);
    auto first = screen->voiceCaptureControl;
    ASSERT_TRUE(first);
    screen->didTouchRecordButon(button, pf::kTouchDown);
    auto second = screen->voiceCaptureControl;
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->superview());
    // When that removal comes due, the screen already holds the second overlay. It must take away
    // its own panel and leave the new recording alone.
    advance(1s);  // the first panel's removal is due
    EXPECT_EQ(screen->voiceCaptureControl, second);
    EXPECT_EQ(second->superview(), window.get());
    advance(1s);
    screen->didTouchRecordButon(button, pf::kTouchUpInside);
    later(400ms);
    // The second press ran for 1 + 1 + 0.4 = 2.4 s, enough to be sent, and the first added
    // nothing.
    EXPECT_EQ(voiceDurations().size(), 1u);
}

TEST_F(ChatMediaTest, AReceivedVoiceRowPlaysIsMarkedListenedAndStopsWhenTheScreenGoes) {
    auto wav = pf::encodeWAV(*pf::AudioInput::input());
    auto message = received(1, QVVoiceMessage::messageWithAudio(wav, 2));
    message->messageId = 77;
    screen->appendAndDisplayMessage(message);
    auto& list = *screen->conversationMessageCollectionView;
    // The cell can be fetched once the list has been laid out, so this comes before cellForItem.
    list.layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<QVVoiceMessageCell>(list.cellForItem({0, 0}));
    ASSERT_TRUE(cell) << "voice rows have their own cell";
    EXPECT_EQ(list.frameForItem({0, 0}).height(),
              std::max(36.0 + 20, QVIM::sharedQVIM().globalMessagePortraitSize().height) + 30 + 20)
        << "bubble with the name line, the time line and margins";
    ASSERT_TRUE(cell->voiceUnreadTagView);
    // Taps the bubble view itself instead of calling the cell's handler, so the wiring of the
    // gesture is tested too.
    EXPECT_TRUE(pf::act::tap(*cell->bubbleBackgroundView));
    EXPECT_FALSE(cell->voiceUnreadTagView);
    EXPECT_EQ(core.count("received_status|77|2"), 1u);
    EXPECT_TRUE(QVVoicePlayer::defaultPlayer().isPlaying);
    EXPECT_EQ(QVVoicePlayer::defaultPlayer().messageId, "77");

    // Covered by another screen: the chat disappears and the voice stops.
    nav->pushViewController(std::make_shared<pf::ViewController>(), false);
    pf::drainMainQueue();
    EXPECT_FALSE(QVVoicePlayer::defaultPlayer().isPlaying);
    EXPECT_EQ(pf::describeImage(cell->playVoiceView->image()), "[from_voice_play]");
}

// ---- resending

TEST_F(ChatMediaTest, ResendingAFailedPictureUploadsItAgainFromItsFile) {
    screen->sendImageMessage(QVImageMessage::messageWithImage(photo(pf::Color::red())),
                             std::nullopt);
    pf::drainMainQueue();
    auto* up = upload();
    ASSERT_TRUE(up);
    up->OnError(500, "");
    // The row turns to failed 300 ms after the error, and the resend below starts from a row in
    // that state.
    advance(300ms);
    auto failed = lastRow();
    ASSERT_EQ(failed->sentStatus, 20u);
    // Forgets the first attempt, so the counts below speak of the resend alone.
    core.clearCalls();

    screen->didTapmessageFailedStatusViewForResend(failed);
    pf::drainMainQueue();
    EXPECT_EQ(core.count("delete|" + std::to_string(failed->messageId)), 1u);
    auto* again = upload();
    ASSERT_TRUE(again);
    again->OnError(500, "");
    auto calls = core.calls("upload|bob|1|1|");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].find("(null)"), std::string::npos) << "the picture was read again";
    // The resend replaces the row: the old message is deleted and a new one with another id takes
    // its place, so the count stays at 1. Code that keeps the old id would no longer find the row.
    ASSERT_EQ(rows(), 1u);
    EXPECT_NE(lastRow()->messageId, failed->messageId);
}

}  // namespace
}  // namespace kittest
