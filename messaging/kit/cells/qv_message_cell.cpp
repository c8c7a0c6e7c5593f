/*
 * Shows a person's message row: portrait, name, content area and sending state. setDataModel
 * stores the model, fills portrait and name from a public service profile or the user info loader,
 * then places the views; a move of the content area moves the status view through a frame
 * callback. Later changes come in two ways: status notices, matched by message id, rewrite the
 * model's status and redraw mark and spinner, while loader answers are queued to the main thread
 * and checked against the row then shown. Touches go to the weakly held delegate and are dropped
 * when it has gone.
 */
#include "messaging/kit/cells/qv_message_cell.h"

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/gesture.h"

QVMessageCell::QVMessageCell() : QVMessageCell(pf::Rect()) {}

QVMessageCell::QVMessageCell(pf::Rect frame) : QVMessageBaseCell(frame) {
    QVIM& kit = QVIM::sharedQVIM();
    portraitImageView_ = std::make_shared<pf::RemoteImageView>();
    portraitImageView_->setPlaceholderImage(QVKitUtility::imageNamed("default_portrait_msg"));
    portraitImageView_->setUserInteractionEnabled(true);
    baseContentView().addSubview(portraitImageView_);
    setPortraitStyle(kit.globalMessageAvatarStyle);

    nicknameLabel_ = std::make_shared<pf::Label>();
    nicknameLabel_->setBackgroundColor(pf::Color::clear());
    nicknameLabel_->setFont(pf::Font::system(12.5));
    nicknameLabel_->setTextColor(pf::Color::gray());
    baseContentView().addSubview(nicknameLabel_);

    messageContentView_ = std::make_shared<QVContentView>();
    baseContentView().addSubview(messageContentView_);

    statusContentView_ = std::make_shared<pf::View>(pf::Rect(0, 0, 25, 25));
    statusContentView_->setBackgroundColor(pf::Color::clear());
    baseContentView().addSubview(statusContentView_);
    // Keeps the status view left of a sent message: a content frame of (100, 10, 200, 60) gives x
    // 100 - 35 = 65 and y 10 + 17.5 - 10 = 17.5. The block reads the model, so a frame set before
    // one is stored leaves the status view where it was.
    messageContentView_->registerFrameChangedEvent([this](pf::Rect f) {
        if (!model_) return;
        if (model_->messageDirection == QVMessageDirection_SEND) {
            statusContentView_->setFrame(
                pf::Rect(f.x() - 10 - 25, f.y() + (f.height() - 25) / 2 - 10, 25, 25));
        } else {
            statusContentView_->setFrame(pf::Rect(0, 0, 0, 0));
        }
    });

    messageFailedStatusView_ = std::make_shared<pf::Button>(pf::Rect(0, 0, 25, 25));
    messageFailedStatusView_->setImage(QVKitUtility::imageNamed("message_send_fail_status"));
    messageFailedStatusView_->setHidden(true);
    messageFailedStatusView_->addTarget(pf::kTouchUpInside, [this](pf::Control&) {
        if (auto d = delegate()) d->didTapmessageFailedStatusViewForResend(model_);
    });
    statusContentView_->addSubview(messageFailedStatusView_);
    messageActivityIndicatorView_ =
        std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorStyle::Gray);
    messageActivityIndicatorView_->setFrame(pf::Rect(2.5, 2.5, 20, 20));
    messageActivityIndicatorView_->setHidden(true);
    statusContentView_->addSubview(messageActivityIndicatorView_);

    auto tap = std::make_shared<pf::TapGestureRecognizer>([this](pf::GestureRecognizer& g) {
        if (g.state() != pf::GestureState::Ended || !model_) return;
        if (auto d = delegate()) d->didTapCellPortrait(model_->senderUserId.value_or(""));
    });
    portraitImageView_->addGestureRecognizer(tap);
    auto press = std::make_shared<pf::LongPressGestureRecognizer>([this](pf::GestureRecognizer& g) {
        if (g.state() != pf::GestureState::Began || !model_) return;
        if (auto d = delegate()) d->didLongPressCellPortrait(model_->senderUserId.value_or(""));
    });
    portraitImageView_->addGestureRecognizer(press);
}

QVMessageCell::~QVMessageCell() {
    QVUserInfoLoader::sharedUserInfoLoader().removeObserver(this);
}

// After this the pointer stays null, which updateStatusContentView checks for before it touches
// the spinner; the failed mark goes on working.
void QVMessageCell::removeActivityIndicator() {
    if (messageActivityIndicatorView_) messageActivityIndicatorView_->removeFromSuperview();
    messageActivityIndicatorView_.reset();
}

// Cell and view are both captured without ownership, so `view` has to be part of this cell and go
// no later than it does.
void QVMessageCell::reportLongPress(pf::View& view) {
    view.addGestureRecognizer(
        std::make_shared<pf::LongPressGestureRecognizer>([this, &view](pf::GestureRecognizer& g) {
            if (g.state() != pf::GestureState::Began || !model_) return;
            if (auto d = delegate()) d->didLongTouchMessageCell(model_, view);
        }));
}

void QVMessageCell::reportTap(pf::View& view) {
    view.addGestureRecognizer(
        std::make_shared<pf::TapGestureRecognizer>([this](pf::GestureRecognizer& g) {
            if (g.state() != pf::GestureState::Ended || !model_) return;
            if (auto d = delegate()) d->didTapMessageCell(model_);
        }));
}

// Keeps the right edge of a sent message fixed while its width changes. With a holder of 320 and a
// portrait of 46, a width of 120 starts at 320 - 186 = 134 and ends at 254, where the 200 wide
// area of setCellAutoLayout ends too. Going through setFrame moves the status view along.
void QVMessageCell::setMessageContentWidth(double width) {
    pf::Rect cf = messageContentView().frame();
    double x = cf.x();
    if (model_ && model_->messageDirection != QVMessageDirection_RECEIVE) {
        double Bw = baseContentView().bounds().width();
        double Pw = QVIM::sharedQVIM().globalMessagePortraitSize().width;
        x = Bw - (width + 10 + Pw + 10);
    }
    messageContentView().setFrame(pf::Rect(x, cf.y(), width, cf.height()));
}

// Style 0 takes the configured corner radius; style 1 takes half the portrait height, a circle
// when the portrait is square, so 46 gives 23. Another value is stored but leaves the radius as it
// was.
void QVMessageCell::setPortraitStyle(int32_t style) {
    portraitStyle_ = style;
    QVIM& kit = QVIM::sharedQVIM();
    if (style == 0) {
        portraitImageView_->layer().cornerRadius = kit.portraitImageViewCornerRadius;
    } else if (style == 1) {
        portraitImageView_->layer().cornerRadius = kit.globalMessagePortraitSize().height / 2;
    }
    portraitImageView_->setClipsToBounds(true);
}

// A null user clears both views, since a reused cell would otherwise go on showing the last
// sender.
void QVMessageCell::showUser(const std::shared_ptr<QVUserInfo>& user) {
    if (!user) {
        portraitImageView_->setImageURL(std::nullopt);
        nicknameLabel_->setText("");
        return;
    }
    portraitImageView_->setImageURL(user->portraitUri);
    nicknameLabel_->setText(user->storedName().value_or(""));
}

// The base runs first because it stores the model and sizes the holder whose bounds
// setCellAutoLayout reads. The ticket goes up even for a null model, so answers queued for the row
// before are dropped.
void QVMessageCell::setDataModel(std::shared_ptr<QVMessageModel> model) {
    ++modelTicket_;
    QVMessageBaseCell::setDataModel(model);
    if (!model_) return;
    isDisplayNickname_ = model_->isDisplayNickname;
    uint64_t type = model_->conversationType;
    if (type == 5) {
        portraitImageView_->setPlaceholderImage(QVKitUtility::imageNamed(
            model_->messageDirection == QVMessageDirection_RECEIVE ? "portrait_kefu"
                                                                   : "default_portrait_msg"));
    }
    std::string sender = model_->senderUserId.value_or("");
    auto client = QVIM::sharedQVIM().imClient();
    if (type == 7 || type == 8) {
        auto profile =
            client ? client->getPublicServiceProfile(static_cast<uint32_t>(type), sender) : nullptr;
        if (profile) {
            portraitImageView_->setImageURL(profile->portraitUrl);
            // A profile without a usable name falls back to the loader, and showUser then replaces
            // the profile's picture as well as the name.
            if (profile->name && !profile->name->empty()) {
                nicknameLabel_->setText(*profile->name);
            } else if (auto user =
                           QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo(sender, this)) {
                model_->userInfo = user;
                showUser(user);
            }
        }
    } else {
        auto& loader = QVUserInfoLoader::sharedUserInfoLoader();
        // Withdrawing first ends the wait for the sender of the row before. If the loader hands
        // back no user, showUser clears the views and the model keeps the user info it had.
        loader.removeObserver(this);
        auto user = loader.loadUserInfo(sender, this);
        if (user) model_->userInfo = user;
        showUser(user);
    }
    setCellAutoLayout();
}

// For a holder 320 wide and a portrait of 46, a received row has the portrait at x 10 and the
// content at 66; a sent one has the portrait at 264 and the content from 54 to 254. Either way 10
// stays between them.
void QVMessageCell::setCellAutoLayout() {
    pf::Size P = QVIM::sharedQVIM().globalMessagePortraitSize();
    pf::Rect B = baseContentView().bounds();
    messageContentViewWidth_ = 200;
    if (model_ && model_->messageDirection == QVMessageDirection_RECEIVE) {
        nicknameLabel_->setHidden(!isDisplayNickname_);
        portraitImageView_->setFrame(pf::Rect(10, 10, P.width, P.height));
        double pw = portraitImageView_->bounds().width();
        nicknameLabel_->setFrame(pf::Rect(pw + 20, 10, 200, 17));
        double top = isDisplayNickname_ ? 30 : 10;
        messageContentView_->setFrame(pf::Rect(pw + 20, top, 200, B.height() - top));
    } else {
        nicknameLabel_->setHidden(true);
        portraitImageView_->setFrame(pf::Rect(B.width() - (P.width + 10), 10, P.width, P.height));
        messageContentView_->setFrame(
            pf::Rect(B.width() - (200 + 10 + P.width + 10), 10, 200, B.height() - 10));
    }
    updateStatusContentView(model_);
}

void QVMessageCell::updateStatusContentView(const std::shared_ptr<QVMessageModel>& model) {
    if (!model) return;
    if (model->messageDirection == QVMessageDirection_RECEIVE) {
        statusContentView_->setHidden(true);
        return;
    }
    statusContentView_->setHidden(false);
    // The queued block may outlive the cell, hence the weak pointer. It keeps the model alive and
    // reads sentStatus when it runs, so a status changed in between is the one shown. Values other
    // than 10, 20 and 30 leave mark and spinner as they stand.
    std::weak_ptr<pf::View> weak = weak_from_this();
    auto apply = [weak, model] {
        auto self = std::static_pointer_cast<QVMessageCell>(weak.lock());
        if (!self) return;
        auto* spinner = self->messageActivityIndicatorView_.get();
        uint64_t status = model->sentStatus;
        if (status != 10 && status != 20 && status != 30) return;
        // Sending spins, failed shows the mark, sent shows neither.
        self->messageFailedStatusView_->setHidden(status != 20);
        if (spinner) {
            bool spin = status == 10;
            spinner->setHidden(!spin);
            if (spin && !spinner->isAnimating()) spinner->startAnimating();
            if (!spin && spinner->isAnimating()) spinner->stopAnimating();
        }
    };
    if (pf::isMainThread()) {
        apply();
    } else {
        pf::DispatchQueue::main().async(apply);
    }
}

// The new status is written to the model, not just to the views, so the row shows the same state
// when it is laid out again. A false result lets the caller try the action as progress.
bool QVMessageCell::takeSendingStatus(const std::string& action) {
    if (!model_) return false;
    if (action == kQVCellStatusSendBegin) {
        model_->sentStatus = 10;
    } else if (action == kQVCellStatusSendFailed) {
        model_->sentStatus = 20;
    } else if (action == kQVCellStatusSendSuccess) {
        model_->sentStatus = 30;
    } else {
        return false;
    }
    updateStatusContentView(model_);
    return true;
}

void QVMessageCell::messageCellUpdateSendingStatusEvent(const pf::Notification& notification) {
    auto* note = notification.objectAs<std::shared_ptr<QVMessageCellNotificationModel>>();
    if (!note || !*note || !model_ || (*note)->messageId != model_->messageId) return;
    // The model is changed before the hook runs, so a subclass reads the new status there.
    if (takeSendingStatus((*note)->actionName)) {
        sendingStatusChanged((*note)->actionName);
    } else if ((*note)->actionName == kQVCellStatusSendProgress) {
        imageMessageSendProgressing((*note)->progress);
    }
}

// The loader answers on the application's thread; the model is the main
// thread's, so the answer goes there and is dropped if the cell shows
// another row by then.
void QVMessageCell::takeUserInfo(const pf::Notification& notification) {
    auto* user = notification.objectAs<std::shared_ptr<QVUserInfo>>();
    if (!user || !*user) return;
    std::weak_ptr<pf::View> weak = weak_from_this();
    // The ticket is taken when the answer arrives, not when the user was asked for. It catches a
    // row change while the block waits in the queue; an answer that came late already carries the
    // current ticket, and the sender id check below is what drops it.
    pf::DispatchQueue::main().async([weak, info = *user, row = modelTicket_.load()] {
        auto self = std::static_pointer_cast<QVMessageCell>(weak.lock());
        if (!self || !self->model_ || self->modelTicket_.load() != row) return;
        // A failure carries the asked id only, and clears what shows.
        if (info->userId != self->model_->senderUserId) return;
        self->model_->userInfo = info;
        self->showUser(info);
    });
}

void QVMessageCell::userInfoDidLoad(const pf::Notification& notification) {
    takeUserInfo(notification);
}

void QVMessageCell::userInfoFailToLoad(const pf::Notification& notification) {
    takeUserInfo(notification);
}

pf::ImagePtr QVMessageCell::bubbleImage(bool received) {
    pf::ImagePtr image =
        QVKitUtility::imageNamed(received ? "chat_from_bg_normal" : "chat_to_bg_normal");
    if (!image) return image;
    // The tail's side of the picture keeps its width when the bubble stretches.
    pf::Size is = image->size();
    // A received picture of 40 by 30 gives the insets 24, 32, 6, 8; a sent one swaps the sides to
    // 24, 8, 6, 32.
    double tailSide = is.width * 0.8, otherSide = is.width * 0.2;
    return image->resizableImageWithCapInsets({is.height * 0.8, received ? tailSide : otherSide,
                                               is.height * 0.2, received ? otherSide : tailSide});
}
