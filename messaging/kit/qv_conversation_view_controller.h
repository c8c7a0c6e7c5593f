#pragma once
// The kit's chat screen with one conversation, known by its target and
// conversation type. So far only the base that the application's chat
// screen builds on: it keeps the conversation it is opened for.
#include <cstdint>
#include <string>

#include "platform/ui/view_controller.h"

class QVConversationViewController : public pf::ViewController {
  public:
    QVConversationViewController() = default;

    void setTargetId(std::string targetId) { targetId_ = std::move(targetId); }
    const std::string& targetId() const { return targetId_; }
    // 1 private, 2 discussion, 3 group, 4 chat room, 5 customer service,
    // 6 system, 7 and 8 public services.
    void setConversationType(int32_t type) { conversationType_ = type; }
    int32_t conversationType() const { return conversationType_; }

  private:
    std::string targetId_;
    int32_t conversationType_ = 0;
};
