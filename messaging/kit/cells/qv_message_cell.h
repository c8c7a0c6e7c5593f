#pragma once
// The base of the rows that show a person's message (text, image, voice,
// location, rich content): the sender's portrait and name, the message's
// own area, the sending state beside it (spinner or failed mark), and the
// delegate through which every tap reaches the chat screen.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/kit/cells/qv_message_base_cell.h"
#include "messaging/kit/entry/qv_info_loaders.h"
#include "platform/ui/control.h"
#include "platform/ui/indicators.h"
#include "platform/ui/remote_image_view.h"

// Optional operations: each answers false when the delegate does not take it.
class QVMessageCellDelegate {
  public:
    virtual ~QVMessageCellDelegate() = default;
    virtual bool didTapMessageCell(const std::shared_ptr<QVMessageModel>& model) {
        (void)model;
        return false;
    }
    virtual bool didTapUrlInMessageCell(const std::string& url,
                                        const std::shared_ptr<QVMessageModel>& model) {
        (void)url;
        (void)model;
        return false;
    }
    virtual bool didTapPhoneNumberInMessageCell(const std::string& phoneNumber,
                                                const std::shared_ptr<QVMessageModel>& model) {
        (void)phoneNumber;
        (void)model;
        return false;
    }
    virtual bool didTapCellPortrait(const std::string& userId) {
        (void)userId;
        return false;
    }
    virtual bool didLongPressCellPortrait(const std::string& userId) {
        (void)userId;
        return false;
    }
    virtual bool didLongTouchMessageCell(const std::shared_ptr<QVMessageModel>& model,
                                         pf::View& view) {
        (void)model;
        (void)view;
        return false;
    }
    virtual bool didTapmessageFailedStatusViewForResend(
        const std::shared_ptr<QVMessageModel>& model) {
        (void)model;
        return false;
    }
};

class QVMessageCell : public QVMessageBaseCell, public QVUserInfoLoaderObserver {
  public:
    QVMessageCell();
    explicit QVMessageCell(pf::Rect frame);
    ~QVMessageCell() override;

    void setDataModel(std::shared_ptr<QVMessageModel> model) override;
    void setCellAutoLayout();
    void updateStatusContentView(const std::shared_ptr<QVMessageModel>& model);
    void setPortraitStyle(int32_t style);
    int32_t portraitStyle() const { return portraitStyle_; }
    // The speech bubble of a received or sent row, stretchable so that its
    // tail keeps its shape at any size.
    static pf::ImagePtr bubbleImage(bool received);
    // Upload progress of an image row; nothing here.
    virtual void imageMessageSendProgressing(int64_t progress) { (void)progress; }
    // A begin, failure or success notice moved this row's status; nothing here.
    virtual void sendingStatusChanged(const std::string& action) { (void)action; }
    void messageCellUpdateSendingStatusEvent(const pf::Notification& notification) override;

    void userInfoDidLoad(const pf::Notification& notification) override;
    void userInfoFailToLoad(const pf::Notification& notification) override;

    // Held without ownership.
    void setDelegate(std::weak_ptr<QVMessageCellDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<QVMessageCellDelegate> delegate() const { return delegate_.lock(); }

    bool isDisplayNickname() const { return isDisplayNickname_; }
    double messageContentViewWidth() const { return messageContentViewWidth_; }
    pf::RemoteImageView& portraitImageView() { return *portraitImageView_; }
    pf::Label& nicknameLabel() { return *nicknameLabel_; }
    QVContentView& messageContentView() { return *messageContentView_; }
    pf::View& statusContentView() { return *statusContentView_; }
    pf::Button& messageFailedStatusView() { return *messageFailedStatusView_; }
    // None for cells that show no spinner.
    pf::ActivityIndicatorView* messageActivityIndicatorView() {
        return messageActivityIndicatorView_.get();
    }

  protected:
    void removeActivityIndicator();
    // Touches on `view` told to the delegate: a long press once, as it
    // begins; a tap as it ends.
    void reportLongPress(pf::View& view);
    void reportTap(pf::View& view);
    // The content `width` wide: where it lies for a received message, ending
    // beside the portrait for a sent one.
    void setMessageContentWidth(double width);

  private:
    // A begin, failure or success notice for this row's message: the
    // model's status follows and the status view shows it. False for any
    // other action.
    bool takeSendingStatus(const std::string& action);
    void showUser(const std::shared_ptr<QVUserInfo>& user);
    void takeUserInfo(const pf::Notification& notification);

    // Counts the rows the cell was given; read off the main thread.
    std::atomic<uint64_t> modelTicket_{0};

    bool isDisplayNickname_ = false;
    std::weak_ptr<QVMessageCellDelegate> delegate_;
    std::shared_ptr<pf::RemoteImageView> portraitImageView_;
    std::shared_ptr<pf::Label> nicknameLabel_;
    std::shared_ptr<QVContentView> messageContentView_;
    pf::ViewPtr statusContentView_;
    std::shared_ptr<pf::Button> messageFailedStatusView_;
    std::shared_ptr<pf::ActivityIndicatorView> messageActivityIndicatorView_;
    double messageContentViewWidth_ = 200;
    int32_t portraitStyle_ = 0;
};
