#pragma once
// The dial pad's key pad: twelve round keys ("1" to "9", "*", "0", "#") in
// three columns, then a contacts key under "*" and a call key under "#".
// Every key tells the delegate its tag.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/view.h"

// Tags of the keys that are not digits.
inline constexpr int kLDDialpadStarTag = 10;
inline constexpr int kLDDialpadHashTag = 11;
inline constexpr int kLDDialpadContactsTag = 12;
inline constexpr int kLDDialpadCallTag = 13;

class LDDialpadDelegate {
  public:
    virtual ~LDDialpadDelegate() = default;
    virtual void dialpadWithTag(int tag) = 0;
};

class LDDialpadView : public pf::View {
  public:
    LDDialpadView();

    // Not owned.
    void setDelegate(std::weak_ptr<LDDialpadDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<LDDialpadDelegate> delegate() const { return delegate_.lock(); }

    std::shared_ptr<pf::Button> createButtonWithTitle(const std::optional<std::string>& title,
                                                      float buttonWidth, int tag,
                                                      pf::Control::Action action);
    void buttonClick(pf::Control& sender);

    // The key with that tag, none for an unknown tag.
    pf::Button* keyWithTag(int tag) const;
    // The key diameter.
    float keyWidth() const { return keyWidth_; }

    // The keys hang from the pad's top: this is the height they need.
    pf::Size intrinsicContentSize() const override;
    void layoutSubviews() override;

  private:
    std::weak_ptr<LDDialpadDelegate> delegate_;
    float keyWidth_ = 0;
    float columnOffset_ = 0;
    bool placed_ = false;
    // In the order of the key table.
    std::vector<std::shared_ptr<pf::Button>> keys_;
};
