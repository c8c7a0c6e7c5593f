#pragma once
// The two-label switch of the owner chat's navigation bar: "个人资料" (the
// owner's information page, index 0) and "宠主聊天" (the chat, index 1),
// with a rounded highlight under the chosen label.
#include <memory>

#include "platform/ui/control.h"
#include "platform/ui/view.h"

class LDConversationTapBarDelegate {
  public:
    virtual ~LDConversationTapBarDelegate() = default;
    virtual void selectedChangedWithIndex(int /*index*/) {}
};

class LDConversationTapBarView : public pf::View {
  public:
    // Laid out by frames; a new bar starts on "宠主聊天".
    explicit LDConversationTapBarView(pf::Rect frame);
    // Laid out by constraints.
    LDConversationTapBarView();

    void leftClick();
    void rightClick();

    void setDelegate(std::weak_ptr<LDConversationTapBarDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<pf::Button>& leftView() const { return leftView_; }
    const std::shared_ptr<pf::Button>& rightView() const { return rightView_; }
    const std::shared_ptr<pf::View>& maskView() const { return maskView_; }

  private:
    void makeParts();
    void moveMaskTo(const pf::Button& label, int index);

    std::shared_ptr<pf::View> maskView_;
    std::weak_ptr<LDConversationTapBarDelegate> delegate_;
    std::shared_ptr<pf::Button> leftView_;
    std::shared_ptr<pf::Button> rightView_;
};
