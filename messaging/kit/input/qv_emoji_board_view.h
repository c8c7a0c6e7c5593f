#pragma once
// The emoji board that stands in for the keyboard: pages of emoji keys from
// "Emoji.plist", a delete key on every page, page dots and a send button. It
// only reports touches; its delegate edits and sends the text.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

// Page dots drawn with the kit's two dot images.
class QVEmojiPageControl : public pf::PageControl {
  public:
    explicit QVEmojiPageControl(pf::Rect frame);

    // Sets the page and repaints the dots.
    void setCurrentPage(int page);
    // The image dot `index` shows now (active for the current page).
    pf::ImagePtr dotImage(int index) const;

    pf::ImagePtr activeImage;
    pf::ImagePtr inactiveImage;

    void draw(pf::Canvas& canvas) const override;
};

class QVEmojiBoardView;

// Both operations are optional.
class QVEmojiViewDelegate {
  public:
    virtual ~QVEmojiViewDelegate() = default;
    // An emoji key was touched; the delete key passes no emoji.
    virtual void didTouchEmojiView(QVEmojiBoardView&, const std::optional<std::string>& /*emoji*/) {
    }
    virtual void didSendButtonEvent(QVEmojiBoardView&, pf::Button& /*sendButton*/) {}
};

class QVEmojiBoardView : public pf::View {
  public:
    // Built once from the frame given; the emoji come from "Emoji.plist".
    explicit QVEmojiBoardView(pf::Rect frame);
    // The same board over the emoji given, in order.
    QVEmojiBoardView(pf::Rect frame, std::vector<std::string> emoji);
    ~QVEmojiBoardView() override;

    // Not owned.
    void setDelegate(std::weak_ptr<QVEmojiViewDelegate> d) { delegate_ = std::move(d); }

    // The emoji of "Emoji.plist" (strings only, in file order); empty when
    // the file is missing or not a list.
    static std::vector<std::string> loadEmojiList();

    int emojiTotal() const { return emojiTotal_; }
    int emojiTotalPage() const { return emojiTotalPage_; }
    int emojiColumn() const { return emojiColumn_; }
    int emojiRow() const { return emojiRow_; }
    int emojiMaxCountPerPage() const { return emojiMaxCountPerPage_; }
    double emojiMariginHorizontalMin() const { return emojiMariginHorizontalMin_; }
    const std::vector<std::string>& faceEmojiArray() const { return faceEmojiArray_; }

    pf::ScrollView& emojiBackgroundView() { return *emojiBackgroundView_; }
    QVEmojiPageControl& pageCtrl() { return *pageCtrl_; }
    pf::Button& sendButton() { return *sendButton_; }
    // The emoji keys and delete keys in the order they were made.
    const std::vector<std::shared_ptr<pf::Button>>& emojiKeys() const { return keys_; }
    const std::vector<std::shared_ptr<pf::Button>>& deleteKeys() const { return deleteKeys_; }

  private:
    class ScrollWatcher;
    void generateDefaultLayoutParameters();
    void loadEmojiView();
    void emojiBtnHandle(pf::Button& key);
    void sendBtnHandle();
    void pageTurn();
    void scrollDidEndDecelerating();

    std::shared_ptr<QVEmojiPageControl> pageCtrl_;
    int emojiTotal_ = 0;
    int emojiTotalPage_ = 0;
    int emojiColumn_ = 0;
    int emojiRow_ = 3;
    int emojiMaxCountPerPage_ = 0;
    std::shared_ptr<pf::ScrollView> emojiBackgroundView_;
    std::weak_ptr<QVEmojiViewDelegate> delegate_;
    double emojiMariginHorizontalMin_ = 6;
    double emojiSpanVertial_ = 44;
    double emojiSpanHorizontal_ = 44;
    std::vector<std::string> faceEmojiArray_;
    std::shared_ptr<pf::Button> sendButton_;
    std::vector<std::shared_ptr<pf::Button>> keys_;
    std::vector<std::shared_ptr<pf::Button>> deleteKeys_;
    std::shared_ptr<ScrollWatcher> watcher_;
};

// `text` without its last character as the person sees it (one whole emoji,
// flags, skin tones and joined sequences included); empty stays empty.
std::string QVRemoveLastCharacter(const std::string& text);
