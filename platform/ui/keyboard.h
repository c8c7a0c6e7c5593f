#pragma once
// The keyboard the platform draws over the bottom of the screen while a text
// field or text view has the focus (Keyboard in text_input.h tells whether it
// shows). Two pages of keys: letters with shift, and digits with signs; on
// both, delete, space, the page key and a return key named after the
// focused input's return-key type, disabled while an input that asks for it
// holds no text. A key typed goes to whatever input has the focus, as a
// phone's keyboard does; the keyboard never takes the focus.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/text_input.h"

namespace pf {

class KeyboardView;

class KeyboardKey : public Control {
  public:
    enum class Role { Character, Shift, Delete, Space, Return, Page };

    KeyboardKey(Role role, std::string label);

    Role role() const { return role_; }
    // What the key shows (and types, for a character key).
    const std::string& label() const { return label_; }

    void touchUp(bool inside) override;
    void draw(Canvas& canvas) const override;
    std::string kind() const override { return "KeyboardKey"; }
    std::string dumpText() const override { return label_; }

  private:
    friend class KeyboardView;
    Role role_;
    std::string label_;
};

class KeyboardView : public View {
  public:
    KeyboardView();

    // The keyboard on screen; none while no text input has the focus or the
    // focused input lies in no window.
    static KeyboardView* shown();
    // The return key's title: "发送", "完成", "下一项", "前往", "搜索" or,
    // for the default type, "换行".
    static std::string returnKeyTitle(ReturnKeyType type);

    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType type);
    // A disabled return key is drawn grey and does nothing when pressed.
    bool isReturnKeyEnabled() const { return returnEnabled_; }
    void setReturnKeyEnabled(bool on);
    bool showsDigits() const { return digits_; }
    bool isShifted() const { return shifted_; }

    // The key of the page shown with that label ("q", "Q" while shifted,
    // "1", "空格", "delete", "shift", "123", "ABC" or the return key's
    // title); none when the page has no such key.
    KeyboardKey* key(const std::string& label) const;
    const std::vector<std::shared_ptr<KeyboardKey>>& keys() const { return keys_; }

    void draw(Canvas& canvas) const override;
    std::string kind() const override { return "Keyboard"; }

  protected:
    void boundsSizeChanged() override { rebuild(); }

  private:
    friend class KeyboardKey;
    void press(KeyboardKey& key);
    void rebuild();

    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    bool returnEnabled_ = true;
    bool digits_ = false;
    bool shifted_ = false;
    std::vector<std::shared_ptr<KeyboardKey>> keys_;
};

}  // namespace pf
