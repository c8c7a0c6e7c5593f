/*
 * Runs a hold-to-talk recording behind a dark panel in the key window. startRecord shows the view,
 * starts a 20 ms timer and passes itself to the shared recorder as delegate. Each tick advances
 * the clock, the countdown and the level picture, and past 60 seconds calls stopRecord. stopRecord
 * stores the bytes and the length, and the recorder's finish callback uses those stored values to
 * report a timeout. cancelRecord, which also serves the move to the background, drops the
 * recording and takes the view down.
 */
#include "messaging/kit/media/qv_voice_capture_control.h"

#include <cmath>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/foundation/application.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/audio.h"
#include "platform/ui/alert.h"
#include "platform/ui/window.h"

namespace {

std::shared_ptr<pf::Label> panelLabel(pf::Rect frame, const std::string& key) {
    auto label = std::make_shared<pf::Label>(frame);
    label->setBackgroundColor(pf::Color::clear());
    label->setTextColor(pf::Color::white());
    label->setTextAlignment(pf::TextAlignment::Center);
    label->setFont(pf::Font::system(13.5));
    label->setText(QVKitLocalizedString(key));
    return label;
}

}  // namespace

QVVoiceCaptureControl::QVVoiceCaptureControl(pf::Rect frame)
    : pf::View(frame), myRecorder_(QVVoiceRecorder::defaultVoiceRecorder()) {
    setBackgroundColor(pf::Color::clear());
    contentView = std::make_shared<pf::View>(pf::Rect(0, 0, 160, 160));
    contentView->setCenter(bounds().center());
    contentView->setBackgroundColor(pf::Color::black());
    contentView->setAlpha(0.7);
    contentView->layer().cornerRadius = 4;
    contentView->setClipsToBounds(true);
    addSubview(contentView);

    microPhoneView = std::make_shared<pf::ImageView>(pf::Rect(50, 10, 60, 60));
    microPhoneView->setImage(QVKitUtility::imageNamed("voice_volume0"));
    contentView->addSubview(microPhoneView);

    escapeTimeLabel = std::make_shared<pf::Label>(pf::Rect(0, 75, 160, 30));
    escapeTimeLabel->setBackgroundColor(pf::Color::clear());
    escapeTimeLabel->setTextColor(pf::Color::white());
    escapeTimeLabel->setTextAlignment(pf::TextAlignment::Center);
    escapeTimeLabel->setHidden(true);
    contentView->addSubview(escapeTimeLabel);

    TextLabel = panelLabel({5, 110, 150, 30}, "slide_up_to_cancel_title");
    contentView->addSubview(TextLabel);

    // The handler holds a bare this, so the registration is made under this as owner and the
    // destructor removes it by the same owner.
    pf::NotificationCenter::defaultCenter().addObserver(
        pf::kApplicationDidEnterBackgroundNotification, nullptr,
        [this](const pf::Notification&) { handleAppSuspend(); }, this);

    // This view fills the panel in solid black, so unhiding it covers microphone, countdown and
    // hint in one step. Its image and label use the same frames as the microphone and the hint
    // beneath.
    recordCancelView = std::make_shared<pf::View>(contentView->bounds());
    recordCancelView->setBackgroundColor(pf::Color::black());
    recordCancelView->setHidden(true);
    auto cancelImage = std::make_shared<pf::ImageView>(pf::Rect(50, 10, 60, 60));
    cancelImage->setImage(QVKitUtility::imageNamed("voice_record_cancel"));
    recordCancelView->addSubview(cancelImage);
    auto cancelLabel = panelLabel({5, 110, 150, 30}, "release_to_cancel_title");
    cancelLabel->setBackgroundColor(pf::Color::red());
    cancelLabel->layer().cornerRadius = 4;
    cancelLabel->setClipsToBounds(true);
    recordCancelView->addSubview(cancelLabel);
    contentView->addSubview(recordCancelView);
}

QVVoiceCaptureControl::~QVVoiceCaptureControl() {
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    if (timer_) timer_->invalidate();
}

void QVVoiceCaptureControl::startRecord() {
    // Read as soon as the request returns: an answer that comes later (the
    // person was asked) only counts for the next press.
    auto granted = std::make_shared<bool>(false);
    // The flag is shared because the answer can come after startRecord has returned, when a
    // reference to a local would dangle.
    pf::RecordPermissions::request([granted](bool ok) {
        *granted = ok;
        if (ok) return;
        pf::mainQueue().async([] {
            pf::AlertView::make(QVKitLocalizedString("AccessRightTitle"),
                                QVKitLocalizedString("speakerAccessRight"), {},
                                QVKitLocalizedString("OK"), {})
                ->show();
        });
    });
    if (!*granted) return;
    // shared_from_this needs the control to be owned by a shared_ptr already, so it cannot be
    // started as a plain local object.
    if (auto* window = pf::Window::keyWindow()) window->addSubview(shared_from_this());
    // Ends a timer left from an earlier start; two of them ticking together would advance the
    // clock at double speed.
    stopTimer();
    // The control owns the timer, so a strong capture would form a cycle and keep both alive.
    std::weak_ptr<QVVoiceCaptureControl> weak =
        std::static_pointer_cast<QVVoiceCaptureControl>(shared_from_this());
    timer_ = pf::Timer::schedule(std::chrono::milliseconds(20), true, pf::mainQueue(), [weak] {
        if (auto self = weak.lock()) self->scheduleOperarion();
    });
    myRecorder_.startRecordWithObserver(as<QVVoiceRecorderDelegate>());
    // Ticks once without waiting for the first 20 ms. The recorder is started before this so that
    // the tick has a level to read.
    timer_->fire();
}

// The bands apply to the recorder's linear scale: 0.7 is -48 dB, 0.75 is -40 dB, 0.8 is -32 dB and
// 0.9 is -16 dB. The lowest picture thus spans about -144 to -48 dB. A level of 0.1 or less
// matches no band.
std::optional<std::string> QVVoiceCaptureControl::volumeImageName(float level) {
    if (level > 0.1f && level < 0.7f) return "voice_volume0";
    if (level >= 0.7f && level < 0.75f) return "voice_volume1";
    if (level >= 0.75f && level < 0.8f) return "voice_volume2";
    if (level >= 0.8f && level < 0.9f) return "voice_volume3";
    if (level >= 0.9f && level <= 1.0f) return "voice_volume4";
    return std::nullopt;
}

void QVVoiceCaptureControl::scheduleOperarion() {
    // The clock adds up ticks of 0.02 s instead of reading a time. The length handed out later
    // comes from the recorder, not from this sum.
    seconds = static_cast<float>(static_cast<double>(seconds) + 0.02);
    setEscapeTime(static_cast<int>(seconds));
    auto level = static_cast<float>(myRecorder_.updateMeters());
    // With about 50 ticks a second, the picture is loaded again just when the level moves into
    // another band.
    if (auto name = volumeImageName(level); name && *name != microphoneImage_) {
        microphoneImage_ = *name;
        microPhoneView->setImage(QVKitUtility::imageNamed(*name));
    }
    if (seconds > 60.0f) {
        // stopRecord also ends the timer, so the limit is handled once per run.
        stopRecord();
        isCalled = true;
    }
}

void QVVoiceCaptureControl::setEscapeTime(int t) {
    if (t < 50) {
        escapeTimeLabel->setHidden(true);
        return;
    }
    // At 50 whole seconds the label reads 10, at 59 it reads 1.
    escapeTimeLabel->setText(std::to_string(60 - t));
    escapeTimeLabel->setHidden(false);
}

void QVVoiceCaptureControl::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// Leaves the overlay on screen, since taking it down is cancelRecord's part. With no recording
// under way the recorder skips the completion, so the result is none, the duration 0, and both
// replace what an earlier stop had stored.
std::optional<pf::Bytes> QVVoiceCaptureControl::stopRecord() {
    stopTimer();
    std::optional<pf::Bytes> caught;
    double caughtSeconds = 0;
    // Capturing locals by reference works because the recorder runs the completion before its
    // stopRecord returns.
    myRecorder_.stopRecord([&](const pf::Bytes& data, double s) {
        caught = data;
        caughtSeconds = s;
    });
    duration_ = caughtSeconds;
    wavAudioData_ = caught;
    return caught;
}

void QVVoiceCaptureControl::cancelRecord() {
    // The recorder lets go of its delegate before it stops, so a cancelled recording brings no
    // finish callback and no timeout report.
    myRecorder_.cancelRecord();
    stopTimer();
    removeFromSuperview();
}

void QVVoiceCaptureControl::showCancelView() {
    recordCancelView->setHidden(false);
    // Panels added by showMsgShortView lie above this view, so unhiding alone might not make it
    // visible.
    contentView->bringSubviewToFront(recordCancelView.get());
}

void QVVoiceCaptureControl::hideCancelView() {
    recordCancelView->setHidden(true);
}

void QVVoiceCaptureControl::showMsgShortView() {
    auto panel = std::make_shared<pf::View>(contentView->bounds());
    panel->setBackgroundColor(pf::Color::black());
    auto image = QVKitUtility::imageNamed("audio_press_short");
    auto imageView = std::make_shared<pf::ImageView>(image);
    double w = image ? image->size().width : 0, h = image ? image->size().height : 0;
    double W = panel->bounds().width(), H = panel->bounds().height();
    imageView->setFrame({0, 0, w, h});
    imageView->setCenter({(W - w) / 2 + 10, (H - h) / 2 + 10});
    panel->addSubview(imageView);
    auto label = panelLabel({5, 110, 150, 30}, "message_too_short");
    label->layer().cornerRadius = 4;
    label->setClipsToBounds(true);
    panel->addSubview(label);
    contentView->addSubview(panel);
}

void QVVoiceCaptureControl::QVVoiceAudioRecorderDidFinishRecording(bool successfully) {
    auto d = delegate.lock();
    // Rounding up lets a length just under the limit count as the limit: 59.3 becomes 60 and is
    // reported, 59.0 is not. The delegate gets a flat 60.0, not the measured length. Shorter
    // recordings reach the caller through stopRecord's return value.
    if (std::ceil(duration_) >= 60 && d) {
        d->QVVoiceCaptureControlTimeout(successfully, 60.0, wavAudioData_);
    }
}
