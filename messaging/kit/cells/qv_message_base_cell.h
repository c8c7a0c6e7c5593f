#pragma once
// The base of every chat row: the optional time line above the row and the
// view that holds the rest of it, and the subscription to the sending-status
// notice. QVContentView is the area of a message that tells of each change
// of its frame, so that the sending state can stay beside it.
#include <functional>
#include <memory>

#include "messaging/kit/base/qv_message_model.h"
#include "messaging/kit/cells/qv_tip_label.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/collection_view.h"

class QVContentView : public pf::View {
  public:
    using EventBlock = std::function<void(pf::Rect frame)>;
    void registerFrameChangedEvent(EventBlock block) { eventBlock_ = std::move(block); }
    void setFrame(pf::Rect frame) override;

  private:
    EventBlock eventBlock_;
};

class QVMessageBaseCell : public pf::CollectionViewCell {
  public:
    QVMessageBaseCell();
    explicit QVMessageBaseCell(pf::Rect frame);
    ~QVMessageBaseCell() override;

    // Stores the model, copies its direction and time decision, sets the time
    // text and places the time line and the content holder. Subclasses call
    // it first, then lay out their own views.
    virtual void setDataModel(std::shared_ptr<QVMessageModel> model);
    void setBaseAutoLayout();
    // Every cell hears every notice; the base does nothing with it.
    virtual void messageCellUpdateSendingStatusEvent(const pf::Notification& notification);

    std::shared_ptr<QVMessageModel> model() const { return model_; }
    uint64_t messageDirection() const { return messageDirection_; }
    bool isDisplayMessageTime() const { return isDisplayMessageTime_; }
    QVTipLabel& messageTimeLabel() { return *messageTimeLabel_; }
    pf::View& baseContentView() { return *baseContentView_; }

  protected:
    std::shared_ptr<QVMessageModel> model_;

  private:
    std::shared_ptr<QVTipLabel> messageTimeLabel_;
    pf::ViewPtr baseContentView_;
    uint64_t messageDirection_ = 0;
    bool isDisplayMessageTime_ = false;
    pf::ObserverToken statusObserver_;
};
