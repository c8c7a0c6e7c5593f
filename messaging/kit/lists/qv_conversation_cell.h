#pragma once
// The row of a conversation list: portrait with its unread badge, title,
// digest of the latest message (or the draft marker), time and the
// do-not-disturb icon; and the bar the list shows while there is no
// connection. Main thread only; loader and library answers are applied on
// the main queue.
#include <map>
#include <memory>
#include <string>

#include "messaging/kit/entry/qv_info_loaders.h"
#include "messaging/kit/lists/qv_conversation_model.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/badge_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/remote_image_view.h"
#include "platform/ui/table_view.h"

class QVDiscussion;

class QVConversationCellDelegate {
  public:
    virtual ~QVConversationCellDelegate() = default;
    virtual void didTapCellPortrait(const QVConversationModelPtr& model) { (void)model; }
    virtual void didLongPressCellPortrait(const QVConversationModelPtr& model) { (void)model; }
};

// The unread badge: 1 to 99 as the number, 100 and more "···", none hidden.
class QVMessageBubbleTipView : public pf::BadgeView {
  public:
    void setBubbleTipNumber(int64_t number);
    static std::string textForNumber(int64_t number);
};

class QVConversationBaseCell : public pf::TableViewCell {
  public:
    using pf::TableViewCell::TableViewCell;
    ~QVConversationBaseCell() override;
    virtual void setDataModel(const QVConversationModelPtr& model) { model_ = model; }
    const QVConversationModelPtr& model() const { return model_; }

  protected:
    QVConversationModelPtr model_;
};

class QVConversationCell : public QVConversationBaseCell,
                           public QVUserInfoLoaderObserver,
                           public QVGroupLoaderObserver {
  public:
    explicit QVConversationCell(const std::string& reuseIdentifier);
    ~QVConversationCell() override;

    void setDataModel(const QVConversationModelPtr& model) override;
    void setDiscussionData(const std::shared_ptr<QVDiscussion>& discussion,
                           const QVConversationModelPtr& model);
    void clearPreCellInfo();
    void setHeaderImagePortraitStyle(int64_t style);

    void userInfoDidLoad(const pf::Notification& notification) override;
    void userInfoFailToLoad(const pf::Notification& notification) override;
    void groupDidLoad(const pf::Notification& notification) override;
    void groupFailToLoad(const pf::Notification& notification) override;

    // The portrait's gestures.
    void tapUserPortaitEvent();
    void longPressUserPortaitEvent();

    void layoutSubviews() override;

    bool enableNotification = true;
    std::weak_ptr<QVConversationCellDelegate> delegate;
    int64_t portraitStyle = 0;
    pf::Color cellBackgroundColor = pf::Color::white();
    pf::Color topCellBackgroundColor = pf::Color::rgb255(242, 250, 255);

    std::shared_ptr<pf::View> headerImageViewBackgroundView;
    std::shared_ptr<pf::RemoteImageView> headerImageView;
    // The address of the portrait the row shows once fetched.
    std::string portraitUri;
    std::shared_ptr<pf::Label> conversationTitle;
    std::shared_ptr<pf::Label> messageContentLabel;
    std::shared_ptr<pf::Label> messageCreatedTimeLabel;
    std::shared_ptr<QVMessageBubbleTipView> bubbleTipView;
    std::shared_ptr<pf::ImageView> conversationStatusImageView;

  private:
    bool onMainQueue(const pf::Notification& notification,
                     void (QVConversationCell::*handler)(const pf::Notification&));
    void setTitle(const std::string& title);
    void setPlaceholder(const std::string& imageName);
    void setPortraitUri(const std::string& uri);
    void showDigest(const std::optional<std::string>& prefixName);
    void showTime();
    void applyUser(const std::shared_ptr<QVUserInfo>& user);

    // Lets answers that arrive after the cell has gone find nothing.
    std::shared_ptr<QVConversationCell*> alive_;
};

class QVNetworkIndicatorView : public pf::View {
  public:
    explicit QVNetworkIndicatorView(const std::string& text);
    void layoutSubviews() override;

    std::shared_ptr<pf::ImageView> networkUnreachableImageView;
    std::shared_ptr<pf::Label> networkUnreachableDescriptionLabel;
};
