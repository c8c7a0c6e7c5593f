// The chat screen's media sources (album, camera, location picker, the
// record button), the two image send paths, and the screens a tapped image
// or location row opens.
#include <chrono>

#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/kit/media/qv_album_list_view_controller.h"
#include "messaging/kit/media/qv_asset_helper.h"
#include "messaging/kit/media/qv_image_preview_controller.h"
#include "messaging/kit/media/qv_location_picker_view_controller.h"
#include "messaging/kit/media/qv_location_view_controller.h"
#include "messaging/kit/media/qv_voice_capture_control.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

using namespace std::chrono_literals;

// The overlay and the pickers hold their delegates without ownership; this
// object is what they hold, and it passes each answer to the screen.
class QVConversationMediaDelegates : public QVVoiceCaptureControlDelegate,
                                     public QVAlbumListViewControllerDelegate,
                                     public QVLocationPickerViewControllerDelegate,
                                     public pf::ImagePickerControllerDelegate {
  public:
    // Held weakly because the screen owns this object through mediaDelegates_. A strong pointer
    // back would keep both alive for good.
    explicit QVConversationMediaDelegates(std::weak_ptr<QVConversationViewController> screen)
        : screen_(std::move(screen)) {}

    // If the screen has gone by the time the recording runs out, the audio is dropped and nothing
    // is sent.
    void QVVoiceCaptureControlTimeout(bool finished, double duration,
                                      const std::optional<pf::Bytes>& wavData) override {
        if (auto s = screen_.lock()) s->QVVoiceCaptureControlTimeout(finished, duration, wavData);
    }
    void albumListViewController(QVAlbumListViewController& list,
                                 const std::vector<pf::ImagePtr>& selectedImages) override {
        if (auto s = screen_.lock()) s->albumListViewController(list, selectedImages);
    }
    void locationPicker(QVLocationPickerViewController& picker, pf::Coordinate location,
                        const std::string& locationName, pf::ImagePtr mapScreenShot) override {
        if (auto s = screen_.lock()) {
            s->locationPicker(picker, location, locationName, std::move(mapScreenShot));
        }
    }
    // A picker that outlives its screen is closed here, since the screen's own handler, which
    // normally does it, can no longer run. Cancelling is treated the same way.
    void imagePickerControllerDidFinishPicking(pf::ImagePickerController& picker,
                                               const pf::ImagePickerResult& result) override {
        if (auto s = screen_.lock()) {
            s->imagePickerController(picker, result.originalImage, result);
        } else {
            picker.dismissViewController(true);
        }
    }
    void imagePickerControllerDidCancel(pf::ImagePickerController& picker) override {
        if (auto s = screen_.lock()) {
            s->imagePickerControllerDidCancel(picker);
        } else {
            picker.dismissViewController(true);
        }
    }

  private:
    std::weak_ptr<QVConversationViewController> screen_;
};

std::shared_ptr<QVConversationMediaDelegates> QVConversationViewController::mediaDelegates() {
    // Made on first use and then kept by the screen. One object serves the album, the camera, the
    // location picker and the recorder, and it has to be kept because they do not own their
    // delegate.
    if (!mediaDelegates_)
        mediaDelegates_ = std::make_shared<QVConversationMediaDelegates>(weakSelf());
    return mediaDelegates_;
}

// ---- image send paths

void QVConversationViewController::sendImageMessage(const std::shared_ptr<QVImageMessage>& original,
                                                    const std::optional<std::string>& pushContent) {
    // The sender's user info is attached before the hook runs, so willSendMessage sees the message
    // with it. A null picture gets past this step and is handed to the hook as it is.
    QVIM& kit = QVIM::sharedQVIM();
    if (kit.enableMessageAttachUserInfo && original)
        original->senderUserInfo = kit.currentUserInfo();
    // A hook that swaps the picture for another kind of content cancels it:
    // this path uploads pictures only.
    auto content = std::dynamic_pointer_cast<QVImageMessage>(willSendMessage(original));
    if (!content) return;
    sendImageThrough(content, pushContent, false);
}

// With appUpload false this is the same as the overload above. With true the content goes straight
// to sendImageThrough, so neither the willSendMessage hook nor the attached user info applies to
// it.
void QVConversationViewController::sendImageMessage(const std::shared_ptr<QVImageMessage>& content,
                                                    const std::optional<std::string>& pushContent,
                                                    bool appUpload) {
    if (!appUpload) {
        sendImageMessage(content, pushContent);
        return;
    }
    if (!content) return;
    sendImageThrough(content, pushContent, true);
}

// Both image paths end here. They share the progress, success and error callbacks and differ only
// in the client call that takes them. Without a client the send ends before a row is made.
void QVConversationViewController::sendImageThrough(const std::shared_ptr<QVImageMessage>& content,
                                                    const std::optional<std::string>& pushContent,
                                                    bool appUpload) {
    auto c = client();
    if (!c) return;
    // The callbacks hold the screen weakly, since an upload can go on after the chat is closed.
    auto weak = weakSelf();
    // Whether this picture came from the camera is decided now: an album
    // send that starts before this upload ends does not change it.
    pf::ImagePtr taken = isTakeNewPhoto ? content->originalImage : nullptr;
    // Progress is posted under the message id alone, so it needs no screen. The hop to the main
    // queue is there because the callback may come on another thread.
    auto progress = [](int32_t percent, int64_t messageId) {
        pf::DispatchQueue::main().async([percent, messageId] {
            postSendingStatus(messageId, kQVCellStatusSendProgress, percent);
        });
    };
    // The callback keeps its own reference to the camera picture. The message's originalImage is
    // reset further down, so without this reference there would be nothing left to save when the
    // upload ends.
    auto success = [weak, content, taken](int64_t messageId) {
        pf::DispatchQueue::main().async(
            [weak, messageId] { answerSend(weak, messageId, 30, kQVCellStatusSendSuccess); });
        // A second success status for the same message, 300 ms after the first answer. It needs
        // only the id, so it is posted even if the screen has closed.
        pf::DispatchQueue::main().after(
            300ms, [messageId] { postSendingStatus(messageId, kQVCellStatusSendSuccess); });
        // The inner function captures by reference, so it must have run before this callback
        // returns. The 0 tells didSendMessage that the send succeeded; the error callback passes
        // its code instead.
        onScreenOffMain(weak, [&](QVConversationViewController& self) {
            self.didSendMessage(0, content);
            if (self.enableSaveNewPhotoToLocalSystem && taken)
                self.saveNewPhotoToLocalSystemAfterSendingSuccess(taken);
        });
    };
    // Here the status waits 300 ms, while on success the first answer is queued at once.
    // didSendMessage is not held back by that wait.
    auto error = [weak, content](int32_t code, int64_t messageId) {
        pf::DispatchQueue::main().after(
            300ms, [weak, messageId] { answerSend(weak, messageId, 20, kQVCellStatusSendFailed); });
        onScreenOffMain(weak, [&](auto& self) { self.didSendMessage(code, content); });
    };
    const auto type = static_cast<uint32_t>(conversationType());
    QVMessagePtr message;
    if (appUpload) {
        // The app does the uploading on this path: the client hands over a listener, and the
        // screen passes it to uploadImage. If the screen has gone, the listener is answered with
        // -1, so that the upload is not left without any answer.
        message = c->sendImageMessageWithUploadPrepare(
            type, targetId(), content, pushContent, std::nullopt,
            [weak](const std::shared_ptr<QVUploadImageStatusListener>& status) {
                if (auto self = weak.lock()) {
                    self->uploadImage(status->currentMessage, status);
                } else if (status->errorBlock) {
                    status->errorBlock(-1);
                }
            },
            progress, success, error);
    } else {
        message =
            c->sendImageMessage(type, targetId(), content, pushContent, progress, success, error);
    }
    // The library has written the full picture to its file; the row keeps
    // only the thumbnail.
    if (message) {
        if (auto image = std::dynamic_pointer_cast<QVImageMessage>(message->content))
            image->originalImage.reset();
    }
    // Comes last, so the row is made from a message that has already let go of its full picture.
    showSentMessage(message);
}

void QVConversationViewController::uploadImage(
    const QVMessagePtr& /*message*/,
    const std::shared_ptr<QVUploadImageStatusListener>& uploadListener) {
    // This default uploads nothing. It logs that the app has to provide the upload and answers the
    // listener with -1, the same code as when the screen is gone.
    pf::logLine("error, App应该实现uploadImage函数用来上传图片");
    if (uploadListener && uploadListener->errorBlock) uploadListener->errorBlock(-1);
}

// Does nothing by default. The success callback calls it only for a camera picture, and only while
// enableSaveNewPhotoToLocalSystem is on.
void QVConversationViewController::saveNewPhotoToLocalSystemAfterSendingSuccess(
    const pf::ImagePtr& /*image*/) {}

// ---- album

void QVConversationViewController::openSystemAlbum() {
    // The list is built and wrapped at once but shown only when all groups are in, so it opens
    // complete. The callback holds both objects until then.
    auto list = std::make_shared<QVAlbumListViewController>();
    list->delegate = mediaDelegates();
    auto nav = std::make_shared<pf::NavigationController>(list);
    auto weak = weakSelf();
    QVAssetHelper::shareAssetHelper().getGroupsWithALAssetsGroupType(
        pf::kAssetsGroupAll, [weak, list, nav](const pf::AssetsGroupPtr& group) {
            // Called once for each group and finally with null, which marks the end. Only that
            // last call goes on to present the list.
            if (group) {
                pf::logLine(group->name());
                // Inserting at the front reverses the order: groups that come as A, B, C are
                // listed as C, B, A.
                list->libraryList.insert(list->libraryList.begin(), group);
                return;
            }
            // Presenting belongs on the main queue, and the groups may arrive on another. If the
            // chat has closed meanwhile, nothing is shown.
            pf::DispatchQueue::main().async([weak, nav] {
                auto self = weak.lock();
                if (!self) return;
                pf::ViewController* from = self->navigationController();
                // A chat without a navigation controller presents the album itself.
                if (!from) from = self.get();
                from->presentViewController(nav, true);
            });
        });
}

void QVConversationViewController::albumListViewController(
    QVAlbumListViewController& /*list*/, const std::vector<pf::ImagePtr>& selectedImages) {
    // Tells sendImageThrough that the pictures now coming are not from the camera, so they are not
    // saved to the album a second time.
    isTakeNewPhoto = false;
    // One picture after another, half a second apart, on the main queue
    // where every send belongs: each row is the message its own send made.
    auto weak = weakSelf();
    auto delay = 0ms;
    bool unreadable = false;
    for (const auto& image : selectedImages) {
        if (!image) {
            // A photo whose file does not read: the doctor hears of it below.
            unreadable = true;
            // A skipped picture takes no slot, because the delay grows only after a send is
            // queued. Of three pictures with the second unreadable, the first goes at 0 ms and the
            // third at 500 ms.
            continue;
        }
        auto send = [weak, image] {
            // The sends are queued ahead, so closing the chat drops those that have not started.
            if (auto self = weak.lock())
                self->sendImageMessage(QVImageMessage::messageWithImage(image), std::nullopt);
        };
        pf::DispatchQueue::main().after(delay, send);
        delay += 500ms;
    }
    // One alert for the whole selection, however many photos failed. The readable ones are already
    // queued and still go out.
    if (unreadable) {
        pf::AlertView::make(std::nullopt, QVKitLocalizedString("PhotoCannotBeSent"), {},
                            QVKitLocalizedString("OK"), {})
            ->show();
    }
}

// ---- camera

void QVConversationViewController::openSystemCamera() {
    auto picker = std::make_shared<pf::ImagePickerController>();
    picker->setSourceType(pf::ImagePickerSourceType::Camera);
    picker->setDelegate(mediaDelegates());
    curPicker = picker;
    presentViewController(picker, true);
}

void QVConversationViewController::imagePickerController(
    pf::ImagePickerController& picker, const pf::ImagePtr& image,
    const pf::ImagePickerResult& /*editingInfo*/) {
    // Closes the camera first, so that it also goes away when no picture came back.
    picker.dismissViewController(true);
    if (!image) return;
    // Must be set before the send: sendImageThrough reads it during this call to decide whether to
    // keep the picture for saving.
    isTakeNewPhoto = true;
    sendImageMessage(QVImageMessage::messageWithImage(image), std::nullopt);
}

void QVConversationViewController::imagePickerControllerDidCancel(
    pf::ImagePickerController& picker) {
    picker.dismissViewController(true);
}

// ---- location

void QVConversationViewController::openLocationPicker() {
    auto picker = QVLocationPickerViewController::make();
    picker->delegate = mediaDelegates();
    // The picker is pushed if the chat has a navigation controller and otherwise presented in a
    // new one. locationPicker relies on this difference to close it the right way.
    if (auto* nav = navigationController()) {
        nav->pushViewController(picker, true);
    } else {
        presentViewController(std::make_shared<pf::NavigationController>(picker), true);
    }
}

void QVConversationViewController::locationPicker(QVLocationPickerViewController& picker,
                                                  pf::Coordinate location,
                                                  const std::string& locationName,
                                                  pf::ImagePtr mapScreenShot) {
    // The location is sent first, and the picker is then closed whatever became of the message.
    sendMessage(QVLocationMessage::messageWithLocationImage(
                    mapScreenShot, {location.latitude, location.longitude}, locationName),
                std::nullopt);
    auto* nav = picker.navigationController();
    // The same navigation controller means that the picker was pushed onto the chat's stack, so it
    // is popped. One presented in a controller of its own fails this test and is dismissed.
    if (nav && nav == navigationController()) {
        nav->popViewController(true);
    } else {
        picker.dismissViewController(true);
    }
}

// ---- the screens a tapped row opens

namespace {

// Presents `screen` from `chat` in a navigation controller of its own,
// whose bar looks like the chat's.
void presentWrapped(pf::ViewController& chat, const pf::ViewControllerPtr& screen) {
    auto nav = std::make_shared<pf::NavigationController>(screen);
    // A chat outside any navigation controller has no bar to copy, and the new one keeps its
    // default look.
    if (auto* own = chat.navigationController())
        nav->navigationBar().setBackgroundImage(own->navigationBar().backgroundImage());
    chat.presentViewController(nav, true);
}

}  // namespace

void QVConversationViewController::presentImagePreviewController(
    const std::shared_ptr<QVMessageModel>& model) {
    auto preview = std::make_shared<QVImagePreviewController>();
    preview->messageModel = model;
    presentWrapped(*this, preview);
}

void QVConversationViewController::presentLocationViewController(
    const std::shared_ptr<QVLocationMessage>& content) {
    // A location row without content opens nothing.
    if (!content) return;
    auto view = std::make_shared<QVLocationViewController>();
    view->location = {content->location.latitude, content->location.longitude};
    view->locationName = content->locationName;
    presentWrapped(*this, view);
}

// ---- voice

void QVConversationViewController::didTouchRecordButon(pf::Button& /*button*/, unsigned event) {
    // A press starts recording, dragging out and back in only changes the hint on the overlay, and
    // the release decides: inside the button ends and sends, outside cancels.
    switch (event) {
        case pf::kTouchDown:
            onBeginRecordEvent();
            break;
        case pf::kTouchDragEnter:
            dragEnterRecordEvent();
            break;
        case pf::kTouchDragExit:
            dragExitRecordEvent();
            break;
        case pf::kTouchUpInside: {
            // The last words still reach the microphone before it stops.
            auto weak = weakSelf();
            // Remembers which overlay was released. If a new press, a cancel or the timeout has
            // replaced or dropped it within the 400 ms, the late call does nothing, so it cannot
            // stop a newer recording.
            auto overlay = voiceCaptureControl;
            pf::DispatchQueue::main().after(400ms, [weak, overlay] {
                auto self = weak.lock();
                if (self && overlay && self->voiceCaptureControl == overlay)
                    self->onEndRecordEvent();
            });
            break;
        }
        // A touch the system takes away ends like a release outside: no
        // overlay is left recording.
        case pf::kTouchUpOutside:
        case pf::kTouchCancel:
            onCancelRecordEvent();
            break;
        default:
            break;
    }
}

void QVConversationViewController::onBeginRecordEvent() {
    // A press while the last overlay still shows its too-short panel
    // replaces that overlay.
    if (voiceCaptureControl) voiceCaptureControl->removeFromSuperview();
    // The overlay starts 20 points down but keeps the full screen height, so its lower edge lies
    // 20 points below the screen's.
    pf::Rect screen = pf::Screen::bounds();
    voiceCaptureControl =
        std::make_shared<QVVoiceCaptureControl>(pf::Rect(0, 20, screen.width(), screen.height()));
    // Set before recording starts, so that a timeout has someone to report to.
    voiceCaptureControl->delegate = mediaDelegates();
    voiceCaptureControl->startRecord();
}

void QVConversationViewController::onEndRecordEvent() {
    // The local copy keeps the overlay alive after destoryVoiceCaptureControl drops the screen's
    // own. With no overlay there is nothing to end, as when the timeout has already sent the
    // recording.
    auto overlay = voiceCaptureControl;
    if (!overlay) return;
    std::optional<pf::Bytes> audio = overlay->stopRecord();
    double duration = overlay->duration();
    // Exactly one second is still too short. The length is cut to whole seconds for the message,
    // so a recording of 2.9 s is sent as 2.
    if (audio && duration > 1.0) {
        destoryVoiceCaptureControl();
        sendMessage(
            QVVoiceMessage::messageWithAudio(std::move(audio), static_cast<int64_t>(duration)),
            std::nullopt);
        return;
    }
    if (isAudioRecoderTimeOut) return;
    overlay->showMsgShortView();
    auto weak = weakSelf();
    // Leaves the too-short panel up for a second. The overlay is captured strongly, so it can
    // still be taken off the screen after a new press has replaced it or the chat has gone.
    pf::DispatchQueue::main().after(1s, [weak, overlay] {
        // Only this overlay goes: a new press meanwhile has its own.
        auto self = weak.lock();
        if (self && self->voiceCaptureControl == overlay) {
            self->destoryVoiceCaptureControl();
        } else {
            overlay->removeFromSuperview();
        }
    });
}

void QVConversationViewController::onCancelRecordEvent() {
    if (!voiceCaptureControl) return;
    // The recording is given up before the overlay is let go, and no message is made. A cancel
    // with no overlay has already returned above.
    voiceCaptureControl->cancelRecord();
    voiceCaptureControl.reset();
}

void QVConversationViewController::dragEnterRecordEvent() {
    // Back over the button the cancel hint goes away. Recording went on all the while, so the
    // finger can leave and return without losing anything.
    if (voiceCaptureControl) voiceCaptureControl->hideCancelView();
}

void QVConversationViewController::dragExitRecordEvent() {
    // Leaving the button only shows the hint; it is the release out there that cancels.
    if (voiceCaptureControl) voiceCaptureControl->showCancelView();
}

// Can be called with no overlay: it then only resets the flag. It stops no recording itself, so
// onEndRecordEvent calls stopRecord before it.
void QVConversationViewController::destoryVoiceCaptureControl() {
    if (voiceCaptureControl) voiceCaptureControl->removeFromSuperview();
    voiceCaptureControl.reset();
    isAudioRecoderTimeOut = false;
}

void QVConversationViewController::QVVoiceCaptureControlTimeout(
    bool /*finished*/, double duration, const std::optional<pf::Bytes>& wavData) {
    isAudioRecoderTimeOut = true;
    // The overlay goes before the message is sent, so the release that still follows finds none
    // and does not send the same recording again.
    destoryVoiceCaptureControl();
    // There is no minimum length on this path, and the duration is cut to whole seconds: 59.8
    // becomes 59.
    sendMessage(QVVoiceMessage::messageWithAudio(wavData, static_cast<int64_t>(duration)),
                std::nullopt);
}
