/*
 * Fills, refreshes and lays out a row of the conversation list, with its unread badge, and also
 * lays out the bar that warns about the network. setDataModel wipes the row, shows what is already
 * known and asks the loaders or the client for the rest. Later answers arrive in the load handlers
 * or in client callbacks, move to the main queue and read model_ again before they touch the
 * views. A draft takes the place of the message digest in each of these paths. Titles set on the
 * way are also written back to the model.
 */
#include "messaging/kit/lists/qv_conversation_cell.h"

#include <algorithm>
#include <cmath>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/qv_group.h"
#include "platform/foundation/dispatch.h"
#include "platform/media/text.h"
#include "platform/ui/gesture.h"

namespace {

const pf::Color kDigestColor = pf::Color::rgb255(140, 140, 140);
const pf::Color kDraftColor = pf::Color::rgb255(204, 33, 33);

// Gives null when the notification carries no shared pointer of this type, which is why the
// handlers test the result.
template <class T>
std::shared_ptr<T> objectOf(const pf::Notification& notification) {
    const auto* object = notification.objectAs<std::shared_ptr<T>>();
    return object ? *object : nullptr;
}

// In types 2 and 3 a loaded user is the sender of the latest message, not the conversation itself,
// so it must not supply the title or picture.
bool isGroupLike(uint32_t type) {
    return type == 2 || type == 3;
}

}  // namespace

// ---- badge

std::string QVMessageBubbleTipView::textForNumber(int64_t number) {
    // 0 and below give an empty badge text, 99 still shows as a number, and 100 or more becomes
    // three dots.
    if (number <= 0) return "";
    if (number >= 100) return "\u00B7\u00B7\u00B7";
    return std::to_string(number);
}

void QVMessageBubbleTipView::setBubbleTipNumber(int64_t number) {
    setText(textForNumber(number));
}

// ---- cells

QVConversationBaseCell::~QVConversationBaseCell() {
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

// alive_ holds the cell's own address in a shared pointer that the closures see weakly. Once the
// cell is destroyed their lock fails, so a late answer cannot reach freed memory.
QVConversationCell::QVConversationCell(const std::string& reuseIdentifier)
    : QVConversationBaseCell(pf::TableViewCellStyle::Default, reuseIdentifier),
      alive_(std::make_shared<QVConversationCell*>(this)) {
    setSelectionStyle(pf::TableViewCellSelectionStyle::None);
    QVIM& kit = QVIM::sharedQVIM();
    pf::Size portrait = kit.globalConversationPortraitSize();

    headerImageViewBackgroundView = std::make_shared<pf::View>();
    headerImageViewBackgroundView->setBackgroundColor(pf::Color::clear());

    headerImageView =
        std::make_shared<pf::RemoteImageView>(pf::Rect{0, 0, portrait.width, portrait.height});
    headerImageView->setClipsToBounds(true);
    headerImageView->setContentMode(pf::ContentMode::ScaleAspectFill);
    headerImageView->setPlaceholderImage(QVKitUtility::imageNamed("default_portrait"));
    // The tap and long-press recognisers sit on the picture itself, so it has to accept touches.
    headerImageView->setUserInteractionEnabled(true);
    std::weak_ptr<QVConversationCell*> alive = alive_;
    headerImageView->addGestureRecognizer(
        std::make_shared<pf::TapGestureRecognizer>([alive](pf::GestureRecognizer&) {
            if (auto self = alive.lock()) (*self)->tapUserPortaitEvent();
        }));
    headerImageView->addGestureRecognizer(
        std::make_shared<pf::LongPressGestureRecognizer>([alive](pf::GestureRecognizer& g) {
            // A long press reports several states as it goes on; taking only the first one tells
            // the delegate once per press.
            if (g.state() != pf::GestureState::Began) return;
            if (auto self = alive.lock()) (*self)->longPressUserPortaitEvent();
        }));
    // Writes to the picture's layer, so it can run only after headerImageView has been created.
    setHeaderImagePortraitStyle(kit.globalConversationAvatarStyle);
    headerImageViewBackgroundView->addSubview(headerImageView);

    conversationTitle = std::make_shared<pf::Label>();
    conversationTitle->setFont(pf::Font::boldSystem(16));
    conversationTitle->setTextColor(pf::Color::rgb255(37, 37, 37));
    messageContentLabel = std::make_shared<pf::Label>();
    messageContentLabel->setFont(pf::Font::system(14));
    messageContentLabel->setTextColor(kDigestColor);
    messageCreatedTimeLabel = std::make_shared<pf::Label>();
    messageCreatedTimeLabel->setFont(pf::Font::system(14));
    messageCreatedTimeLabel->setTextColor(pf::Color::lightGray());
    messageCreatedTimeLabel->setTextAlignment(pf::TextAlignment::Right);
    conversationStatusImageView =
        std::make_shared<pf::ImageView>(QVKitUtility::imageNamed("block_notification"));

    for (const auto& v : std::vector<pf::ViewPtr>{headerImageViewBackgroundView, conversationTitle,
                                                  messageContentLabel, messageCreatedTimeLabel,
                                                  conversationStatusImageView})
        contentView().addSubview(v);
}

QVConversationCell::~QVConversationCell() {
    // setDataModel and the handlers pass this cell to both loaders as a plain pointer, so each has
    // to forget it before it goes.
    QVUserInfoLoader::sharedUserInfoLoader().removeObserver(this);
    QVGroupLoader::shareInstance().removeObserver(this);
}

// The loaders tell their observers on whatever thread the data source
// answers; the row's views change on the main queue only.
bool QVConversationCell::onMainQueue(const pf::Notification& notification,
                                     void (QVConversationCell::*handler)(const pf::Notification&)) {
    // True tells the handler to carry on. Otherwise the same handler is queued with a copy of the
    // notification and false makes the current run stop; on the main queue the second run then
    // passes this test.
    if (pf::isMainThread()) return true;
    std::weak_ptr<QVConversationCell*> alive = alive_;
    pf::mainQueue().async([alive, handler, notification] {
        if (auto self = alive.lock()) ((*self)->*handler)(notification);
    });
    return false;
}

// Style 1 makes a circle, for example radius 23 for a portrait 46 high, and style 0 uses the
// configured radius. Other values are stored but leave the corners as they are.
void QVConversationCell::setHeaderImagePortraitStyle(int64_t style) {
    portraitStyle = style;
    QVIM& kit = QVIM::sharedQVIM();
    if (style == 1)
        headerImageView->layer().cornerRadius = kit.globalConversationPortraitSize().height / 2;
    else if (style == 0)
        headerImageView->layer().cornerRadius = kit.portraitImageViewCornerRadius;
}

void QVConversationCell::clearPreCellInfo() {
    // Writes to the label directly and not through setTitle: setDataModel calls this while model_
    // is still the previous conversation, and setTitle would blank that model's title.
    conversationTitle->setText("");
    messageContentLabel->setText("");
    messageCreatedTimeLabel->setText("");
    headerImageView->setPlaceholderImage(QVKitUtility::imageNamed("default_portrait"));
    setPortraitUri("");
}

// A cell reused meanwhile has a new address, and the old one's picture,
// when it comes, is not shown.
void QVConversationCell::setPortraitUri(const std::string& uri) {
    portraitUri = uri;
    headerImageView->setImageURL(uri);
}

void QVConversationCell::setTitle(const std::string& title) {
    conversationTitle->setText(title);
    // The model keeps the title that the row shows, whichever source it came from.
    if (model_) model_->conversationTitle = conversationTitle->text();
}

void QVConversationCell::setPlaceholder(const std::string& imageName) {
    headerImageView->setPlaceholderImage(QVKitUtility::imageNamed(imageName));
}

// The draft marker, else the digest of the latest message, prefixed with a
// name when one is given.
void QVConversationCell::showDigest(const std::optional<std::string>& prefixName) {
    if (!model_) return;
    // A draft wins over any prefix, and the row shows the localized marker, not the text of the
    // draft.
    if (!model_->draft.empty()) {
        messageContentLabel->setText(QVKitLocalizedString("Draft"));
        return;
    }
    std::string digest = QVKitUtility::formatMessage(model_->lastestMessage).value_or("");
    // The prefix "Ann" with the digest "Hi" gives "Ann:Hi"; without a prefix the row shows just
    // "Hi".
    messageContentLabel->setText(prefixName ? *prefixName + ":" + digest : digest);
}

void QVConversationCell::showTime() {
    if (!model_) return;
    messageCreatedTimeLabel->setText(QVKitUtility::ConvertMessageTime(model_->sentTime / 1000));
}

// The user must not be null; the callers test it first.
void QVConversationCell::applyUser(const std::shared_ptr<QVUserInfo>& user) {
    setPortraitUri(user->portraitUri.value_or(""));
    setTitle(user->name());
}

// The order matters: the row is cleared while the old model is still in place, then the base class
// takes the new one. A null model leaves the row cleared.
void QVConversationCell::setDataModel(const QVConversationModelPtr& model) {
    clearPreCellInfo();
    QVConversationBaseCell::setDataModel(model);
    if (!model) return;
    // The icon marks blocked notifications, so it hides while they are enabled. The flag is read
    // at this moment and has to be set before the model.
    conversationStatusImageView->setHidden(enableNotification);
    contentView().setBackgroundColor(model->isTop ? topCellBackgroundColor : cellBackgroundColor);
    // showDigest changes only the text, so the colour that sets a draft apart is chosen here.
    messageContentLabel->setTextColor(model->draft.empty() ? kDigestColor : kDraftColor);

    auto& users = QVUserInfoLoader::sharedUserInfoLoader();
    auto& groups = QVGroupLoader::shareInstance();
    auto client = QVIM::sharedQVIM().imClient();
    const uint32_t type = model->conversationType;
    std::weak_ptr<QVConversationCell*> alive = alive_;

    switch (model->conversationModelType) {
        case QV_CONVERSATION_MODEL_TYPE_NORMAL:
            // For these types the target is a single user, who supplies both title and picture.
            if (type == 1 || type == 5 || type == 6) {
                setPlaceholder("default_portrait_msg");
                // A reused cell may still be registered for its former conversation; leaving the
                // loader first keeps that answer out of this row.
                users.removeObserver(this);
                // When the user is not at hand yet, title and picture stay empty until
                // userInfoDidLoad brings them.
                if (auto user = users.loadUserInfo(model->targetId, this)) applyUser(user);
                showDigest(std::nullopt);
                showTime();
            } else if (type == 3) {
                setPlaceholder("default_group_portrait");
                groups.removeObserver(this);
                if (auto group = groups.loadGroupByGroupId(model->targetId, this)) {
                    setPortraitUri(group->portraitUri.value_or(""));
                    setTitle(group->groupName.value_or(""));
                }
                std::optional<std::string> sender;
                // An unknown sender leaves the digest without a name for now; the cell is passed
                // along as observer, and userInfoDidLoad adds the name later.
                if (auto user = users.loadUserInfo(model->senderUserId, this))
                    sender = user->name();
                showDigest(sender);
                showTime();
            } else if (type == 2) {
                setPlaceholder("default_discussion_portrait");
                // Without a client the row keeps its placeholder and no text, but the badge below
                // is still updated.
                if (!client) break;
                // The digest and time of a discussion are not shown until this answer arrives,
                // since setDiscussionData fills them together with the title. On failure only a
                // general title appears.
                client->getDiscussion(
                    model->targetId,
                    [alive, model](const std::shared_ptr<QVDiscussion>& d) {
                        pf::mainQueue().async([alive, model, d] {
                            if (auto self = alive.lock()) (*self)->setDiscussionData(d, model);
                        });
                    },
                    [alive](int32_t) {
                        pf::mainQueue().async([alive] {
                            if (auto self = alive.lock())
                                (*self)->setTitle(QVKitLocalizedString("DISCUSSION"));
                        });
                    });
            }
            break;
        case QV_CONVERSATION_MODEL_TYPE_COLLECTION: {
            static const std::map<uint32_t, std::pair<const char*, const char*>> kCollections = {
                {1, {"default_portrait", "conversation_private_collection_title"}},
                {6, {"default_portrait", "conversation_systemMessage_collection_title"}},
                {5, {"portrait_kefu", "conversation_customer_collection_title"}},
                {2,
                 {"default_discussion_collection_portrait",
                  "conversation_discussion_collection_title"}},
                {3, {"default_collection_portrait", "conversation_group_collection_title"}},
            };
            auto it = kCollections.find(type);
            // A type that is not in the table keeps the default picture and an empty title.
            if (it != kCollections.end()) {
                setPlaceholder(it->second.first);
                setTitle(QVKitLocalizedString(it->second.second));
            }
            std::optional<std::string> prefix;
            // One row stands for many groups, so the digest is prefixed with the group's name.
            // With a draft the name would not be shown, so the lookup is skipped.
            if (model->draft.empty() && type == 3) {
                if (auto group = groups.loadGroupByGroupId(model->targetId, this))
                    prefix = group->groupName.value_or("");
            }
            // For a discussion this first digest has no name; the callback below draws it again
            // once the name is known.
            showDigest(prefix);
            if (model->draft.empty() && type == 2 && client) {
                client->getDiscussion(
                    model->targetId,
                    [alive, model](const std::shared_ptr<QVDiscussion>& d) {
                        pf::mainQueue().async([alive, model, d] {
                            auto self = alive.lock();
                            // The cell may show another conversation by now. Comparing the model
                            // keeps this discussion's name out of that row, and a null discussion
                            // leaves the first digest standing.
                            if (self && (*self)->model_ == model && d)
                                (*self)->showDigest(d->discussionName.value_or(""));
                        });
                    },
                    nullptr);
            }
            showTime();
            break;
        }
        case QV_CONVERSATION_MODEL_TYPE_PUBLIC_SERVICE:
            setPlaceholder("default_portrait");
            if (client) {
                // The profile is used as soon as the call returns; without one, title and picture
                // remain empty.
                if (auto profile = client->getPublicServiceProfile(type, model->targetId)) {
                    setPortraitUri(profile->portraitUrl.value_or(""));
                    setTitle(profile->name.value_or(""));
                }
            }
            showDigest(std::nullopt);
            showTime();
            break;
        default:
            break;
    }

    // Created with the first model and kept when the cell is reused. It goes into the background
    // view and not into the picture, which clips its content and would cut off the part that
    // sticks out past its edges.
    if (!bubbleTipView) {
        bubbleTipView = std::make_shared<QVMessageBubbleTipView>();
        headerImageViewBackgroundView->addSubview(bubbleTipView);
    }
    bubbleTipView->setBubbleTipNumber(model->unreadMessageCount);
    // Layout depends on the title's height and the badge's width, and both may have changed with
    // the new texts.
    setNeedsLayout();
}

void QVConversationCell::setDiscussionData(const std::shared_ptr<QVDiscussion>& discussion,
                                           const QVConversationModelPtr& model) {
    (void)model;
    if (!discussion || !model_) return;
    setTitle(discussion->discussionName.value_or(""));
    std::optional<std::string> sender;
    // showDigest ignores the name while there is a draft, so the sender is looked up only without
    // one.
    if (model_->draft.empty()) {
        if (auto user =
                QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo(model_->senderUserId, this))
            sender = user->name();
    }
    showDigest(sender);
    showTime();
}

void QVConversationCell::userInfoDidLoad(const pf::Notification& notification) {
    // The thread test comes first, so model_ is read on the main thread only. A row without a
    // model has nothing to refresh.
    if (!onMainQueue(notification, &QVConversationCell::userInfoDidLoad) || !model_) return;
    auto user = objectOf<QVUserInfo>(notification);
    if (user && !isGroupLike(model_->conversationType)) applyUser(user);
    // In group-like rows the loaded user becomes the prefix of the digest. In other rows the
    // digest does not depend on the user, so it is drawn again only for a draft.
    if (isGroupLike(model_->conversationType))
        showDigest(user && model_->draft.empty() ? std::optional<std::string>(user->name())
                                                 : std::nullopt);
    else if (!model_->draft.empty())
        showDigest(std::nullopt);
    showTime();
}

void QVConversationCell::userInfoFailToLoad(const pf::Notification& notification) {
    if (!onMainQueue(notification, &QVConversationCell::userInfoFailToLoad) || !model_) return;
    auto user = objectOf<QVUserInfo>(notification);
    if (user && !isGroupLike(model_->conversationType)) {
        setPortraitUri(user->portraitUri.value_or(""));
        // Takes the stored name, unlike the success path, which uses name(); a missing one gives
        // an empty title.
        setTitle(user->storedName().value_or(""));
    }
    // With no user loaded, the digest goes without a sender's name.
    showDigest(std::nullopt);
    showTime();
}

void QVConversationCell::groupDidLoad(const pf::Notification& notification) {
    if (!onMainQueue(notification, &QVConversationCell::groupDidLoad) || !model_) return;
    auto group = objectOf<QVGroup>(notification);
    bool collection = model_->conversationModelType == QV_CONVERSATION_MODEL_TYPE_COLLECTION;
    // A collection row stands for all its groups, so one group's name and picture must not replace
    // its own.
    if (group && !collection) {
        setPortraitUri(group->portraitUri.value_or(""));
        setTitle(group->groupName.value_or(""));
    }
    // Three cases: a draft shows its marker, a collection prefixes the group's name, and a single
    // group prefixes the sender's.
    if (!model_->draft.empty()) {
        showDigest(std::nullopt);
    } else if (collection) {
        showDigest(group ? std::optional<std::string>(group->groupName.value_or(""))
                         : std::nullopt);
    } else {
        // The sender may be unknown still; passing the cell as observer lets userInfoDidLoad add
        // the name afterwards.
        auto sender =
            QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo(model_->senderUserId, this);
        showDigest(sender ? std::optional<std::string>(sender->name()) : std::nullopt);
    }
    showTime();
}

void QVConversationCell::groupFailToLoad(const pf::Notification& notification) {
    if (!onMainQueue(notification, &QVConversationCell::groupFailToLoad) || !model_) return;
    // A collection row keeps its collection title.
    bool collection = model_->conversationModelType == QV_CONVERSATION_MODEL_TYPE_COLLECTION;
    auto group = objectOf<QVGroup>(notification);
    if (group && !collection) {
        setPortraitUri(group->portraitUri.value_or(""));
        setTitle(group->groupName.value_or(""));
    }
    // Drawn without a prefix, because neither a group name nor a sender is looked up after a
    // failure.
    showDigest(std::nullopt);
    showTime();
}

void QVConversationCell::tapUserPortaitEvent() {
    // The model is handed over as it stands, which is null if the row has none.
    if (auto d = delegate.lock()) d->didTapCellPortrait(model_);
}

void QVConversationCell::longPressUserPortaitEvent() {
    if (auto d = delegate.lock()) d->didLongPressCellPortrait(model_);
}

void QVConversationCell::layoutSubviews() {
    QVConversationBaseCell::layoutSubviews();
    const double w = contentView().bounds().width();
    const double h = contentView().bounds().height();
    pf::Size portrait = QVIM::sharedQVIM().globalConversationPortraitSize();
    // "H:|-13-[portrait(width)]-8-[title]-5-[time(==120)]-9-|", portrait 10 from
    // top and bottom; title and time 11 from the top; the digest under the
    // title, 58 from the right; the icon 10 from the right, 5 below the time.
    headerImageViewBackgroundView->setFrame({13, 10, portrait.width, std::max(0.0, h - 20)});
    headerImageView->setFrame({0, 0, portrait.width, portrait.height});
    // With a portrait 46 wide and a row 320 wide, the title starts at 67 and the time at 191. The
    // title is then 191 - 5 - 67 = 119 wide and the digest 320 - 58 - 67 = 195.
    const double titleX = 13 + portrait.width + 8;
    const double timeX = w - 9 - 120;
    double titleH = std::ceil(conversationTitle->sizeThatFits({1000, 1000}).height);
    // An empty title still reserves 20 points, so the digest does not sit at the top edge while
    // the name is loading.
    if (titleH <= 0) titleH = 20;
    conversationTitle->setFrame({titleX, 11, std::max(0.0, timeX - 5 - titleX), titleH});
    messageCreatedTimeLabel->setFrame({timeX, 11, 120, 30});
    // In a row 66 high with a title of 20, the digest starts at 31 and is 66 - 10 - 11 - 20 = 25
    // high. The lower bound of 0 keeps small rows from giving negative sizes.
    messageContentLabel->setFrame(
        {titleX, 11 + titleH, std::max(0.0, w - 58 - titleX), std::max(0.0, h - 10 - 11 - titleH)});
    if (auto image = conversationStatusImageView->image()) {
        pf::Size s = image->size();
        conversationStatusImageView->setFrame({w - 10 - s.width, 11 + 30 + 5, s.width, s.height});
    }
    if (bubbleTipView) {
        pf::Rect f = bubbleTipView->frame();
        // The right edge is fixed 8 points past the portrait, so a wider badge grows to the left.
        // At portrait width 46 a badge 18 wide starts at 54 - 18 = 36.
        double right = portrait.width + 8;
        bubbleTipView->setFrame({right - f.width(), -6, f.width(), f.height()});
    }
}

// ---- network bar

QVNetworkIndicatorView::QVNetworkIndicatorView(const std::string& text) {
    networkUnreachableImageView =
        std::make_shared<pf::ImageView>(QVKitUtility::imageNamed("network_status_warning"));
    networkUnreachableDescriptionLabel = std::make_shared<pf::Label>();
    networkUnreachableDescriptionLabel->setText(text);
    networkUnreachableDescriptionLabel->setFont(pf::Font::system(15));
    networkUnreachableDescriptionLabel->setTextColor(kDigestColor);
    networkUnreachableDescriptionLabel->setBackgroundColor(pf::Color::clear());
    addSubview(networkUnreachableImageView);
    addSubview(networkUnreachableDescriptionLabel);
}

void QVNetworkIndicatorView::layoutSubviews() {
    pf::View::layoutSubviews();
    // Without an image the icon counts as 0 wide and the label starts at 20; an icon 20 wide moves
    // it to 40.
    pf::Size icon{0, 0};
    if (auto image = networkUnreachableImageView->image()) icon = image->size();
    // "H:|-10-[icon(==width)]-10-[label]-5-|", both 5 from the top.
    networkUnreachableImageView->setFrame({10, 5, icon.width, icon.height});
    double labelX = 10 + icon.width + 10;
    // The label is at least as tall as the icon, so a short text still spans the icon's full
    // height.
    double labelH = std::max(icon.height,
                             networkUnreachableDescriptionLabel->sizeThatFits({1000, 1000}).height);
    // The label takes the width left up to 5 points from the right edge, 275 in a bar 320 wide
    // with an icon of 20, and never less than 0.
    networkUnreachableDescriptionLabel->setFrame(
        {labelX, 5, std::max(0.0, bounds().width() - 5 - labelX), labelH});
}
