/*
 * Builds a paged emoji keyboard and reports its touches to a weakly held delegate. The constructor
 * first derives columns, page size and page count from the frame and the emoji list, since the
 * scroll view's content, the keys and the page dots are all laid out from those numbers. Emoji and
 * delete keys share one handler, told apart by their titles, while the send button has its own.
 * Scroll view and page dots keep each other in step, one callback for each direction. A free
 * function at the end removes the last user-visible character from a UTF-8 string.
 */
#include "messaging/kit/input/qv_emoji_board_view.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/device/property_list.h"
#include "platform/media/canvas.h"
#include "platform/ui/label.h"

namespace {
constexpr double kScrollHeight = 178;
constexpr double kKeySpan = 44;
}  // namespace

// ---- QVEmojiPageControl ----

QVEmojiPageControl::QVEmojiPageControl(pf::Rect frame)
    : pf::PageControl(frame),
      activeImage(QVKitUtility::imageNamed("emoji_pagecontrol_selected")),
      inactiveImage(QVKitUtility::imageNamed("emoji_pagecontrol_normol")) {
    // Starting values only; the board sets its own count and page after construction.
    setNumberOfPages(2);
    setCurrentPage(1);
}

void QVEmojiPageControl::setCurrentPage(int page) {
    // Drawing asks dotImage, so the dots follow the page.
    pf::PageControl::setCurrentPage(page);
}

// May give null when the image did not load; draw then paints a plain ellipse instead.
pf::ImagePtr QVEmojiPageControl::dotImage(int index) const {
    return index == currentPage() ? activeImage : inactiveImage;
}

void QVEmojiPageControl::draw(pf::Canvas& canvas) const {
    // The platform's control draws its dots itself, so the images go where
    // its dots would be.
    int pages = numberOfPages();
    if (pages <= 0 || (hidesForSinglePage() && pages == 1)) return;
    double total = sizeForNumberOfPages(pages).width;
    // Dots are 7 wide and start 16 apart, and subtracting 3.5 centres their height. The row is
    // centred by the platform's own size for that many pages.
    double x = (bounds().width() - total) / 2, y = bounds().height() / 2 - 3.5;
    for (int i = 0; i < pages; ++i) {
        pf::Rect dot(x + i * 16.0, y, 7, 7);
        if (auto img = dotImage(i))
            canvas.drawImage(*img, dot);
        else
            canvas.fillEllipse(dot,
                               i == currentPage() ? pf::Color::white(0.5) : pf::Color::white(0.8));
    }
}

// ---- QVEmojiBoardView ----

class QVEmojiBoardView::ScrollWatcher : public pf::ScrollViewDelegate {
  public:
    explicit ScrollWatcher(QVEmojiBoardView* board) : board_(board) {}
    void scrollViewDidEndDecelerating(pf::ScrollView&) override {
        if (board_) board_->scrollDidEndDecelerating();
    }
    // Not owned. The board's destructor sets it to null, so a late scroll callback does nothing.
    QVEmojiBoardView* board_;
};

// A missing or non-array list gives no emoji, hence no keys and no pages. Empty strings are
// dropped because an untitled key would report itself just as the delete key does. A list passed
// straight to the other constructor is not filtered.
std::vector<std::string> QVEmojiBoardView::loadEmojiList() {
    std::vector<std::string> out;
    auto list = pf::mainBundlePropertyList("Emoji", "plist");
    if (!list || !list->is_array()) return out;
    for (const auto& e : *list)
        if (e.is_string() && !e.get<std::string>().empty()) out.push_back(e.get<std::string>());
    return out;
}

QVEmojiBoardView::QVEmojiBoardView(pf::Rect frame) : QVEmojiBoardView(frame, loadEmojiList()) {}

QVEmojiBoardView::QVEmojiBoardView(pf::Rect frame, std::vector<std::string> emoji)
    : pf::View(frame), faceEmojiArray_(std::move(emoji)) {
    generateDefaultLayoutParameters();
    // Cut to a whole number to match the integer width used for placing keys; otherwise pages and
    // their keys would drift apart.
    const double w = static_cast<int>(frame.width());
    const double h = frame.height();
    setBackgroundColor(pf::Color::white(235 / 255.0));

    emojiBackgroundView_ = std::make_shared<pf::ScrollView>(pf::Rect(0, 0, w, kScrollHeight));
    emojiBackgroundView_->setBackgroundColor(pf::Color::white(250 / 255.0));
    emojiBackgroundView_->setPagingEnabled(true);
    emojiBackgroundView_->setContentSize({emojiTotalPage_ * w, kScrollHeight});
    emojiBackgroundView_->setShowsHorizontalScrollIndicator(false);
    emojiBackgroundView_->setShowsVerticalScrollIndicator(false);
    watcher_ = std::make_shared<ScrollWatcher>(this);
    emojiBackgroundView_->setDelegate(watcher_);
    addSubview(emojiBackgroundView_);

    auto top = std::make_shared<pf::View>(pf::Rect(0, 0, w, 1));
    top->setBackgroundColor(pf::Color::white(220 / 255.0));
    addSubview(top);

    loadEmojiView();

    // A sibling of the scroll view, added after it, so the dots stay still above the moving pages.
    // The third row of keys ends at 2 * 44 + 16 + 35 = 139, clear of the dots at 158.
    pageCtrl_ = std::make_shared<QVEmojiPageControl>(pf::Rect(0, 158, w, 5));
    pageCtrl_->setNumberOfPages(emojiTotalPage_);
    pageCtrl_->setCurrentPage(0);
    pageCtrl_->addTarget(pf::kValueChanged, [this](pf::Control&) { pageTurn(); });
    addSubview(pageCtrl_);

    auto bottom = std::make_shared<pf::View>(pf::Rect(0, kScrollHeight, w, 1));
    bottom->setBackgroundColor(pf::Color::white(191 / 255.0));
    addSubview(bottom);

    // Tied to the bottom right corner: a board 220 high puts the button at 178, just where the
    // scroll view ends.
    sendButton_ = std::make_shared<pf::Button>(pf::Rect(w - 80, h - 42, 80, 42));
    sendButton_->setBackgroundImage(QVKitUtility::imageNamed("emoji_btn_send_bg"));
    sendButton_->setTitle(QVKitLocalizedString("Send"));
    sendButton_->addTarget(pf::kTouchUpInside, [this](pf::Control&) { sendBtnHandle(); });
    addSubview(sendButton_);
}

QVEmojiBoardView::~QVEmojiBoardView() {
    // The scroll view may outlive the board in someone's hands.
    if (watcher_) watcher_->board_ = nullptr;
}

void QVEmojiBoardView::generateDefaultLayoutParameters() {
    const int w = static_cast<int>(frame().width());
    emojiSpanHorizontal_ = kKeySpan;
    emojiSpanVertial_ = kKeySpan;
    emojiRow_ = 3;
    emojiTotal_ = static_cast<int>(faceEmojiArray_.size());
    emojiColumn_ = w / static_cast<int>(emojiSpanVertial_);
    int rest = w % static_cast<int>(emojiSpanVertial_);
    // A remainder of 11 or less would leave margins of 5 at most, so one column is given up to
    // widen them. Width 360 gives 8 columns and rest 8, which becomes 7 columns, rest 52 and
    // margin 26. Width 320 keeps 7 columns with rest 12 and margin 6.
    if (rest <= 11) {
        emojiColumn_ -= 1;
        rest += 44;
    }
    // Too narrow for one column: no keys and no pages rather than a
    // division by a page of no emoji.
    if (emojiColumn_ < 1) {
        emojiColumn_ = 0;
        emojiMaxCountPerPage_ = 0;
        emojiMariginHorizontalMin_ = 0;
        emojiTotalPage_ = 0;
        return;
    }
    // One cell of each page is kept for the delete key: 7 columns by 3 rows hold 20 emoji.
    emojiMaxCountPerPage_ = emojiColumn_ * emojiRow_ - 1;
    emojiMariginHorizontalMin_ = rest / 2;
    // Rounds up, so 45 emoji at 20 a page take 3 pages.
    emojiTotalPage_ =
        emojiTotal_ / emojiMaxCountPerPage_ + (emojiTotal_ % emojiMaxCountPerPage_ != 0 ? 1 : 0);
}

void QVEmojiBoardView::loadEmojiView() {
    if (emojiTotal_ == 0 || emojiMaxCountPerPage_ <= 0) return;
    const int w = static_cast<int>(frame().width());
    const int p = emojiMaxCountPerPage_, c = emojiColumn_;
    const float m = static_cast<float>(emojiMariginHorizontalMin_);
    for (int i = 0; i < emojiTotal_; ++i) {
        int page = i / p, slot = i % p;
        int column = slot % c, row = slot / c;
        // With width 320 and 20 emoji a page, index 27 is page 1, slot 7, so column 0, row 1: x =
        // 6 + 0 + 4 + 320 = 330 and y = 60.
        float x = m + static_cast<float>(column) * 44.0f + 4.0f + static_cast<float>(page * w);
        double y = row * kKeySpan + 16;
        auto key = std::make_shared<pf::Button>(pf::Rect(x, y, 35, 35));
        key->setTitle(faceEmojiArray_[static_cast<size_t>(i)]);
        key->titleLabel().setFont(pf::Font::system(32));
        // A glyph a little wider than its key is clipped, not shown as "...".
        key->titleLabel().setLineBreakMode(pf::LineBreakMode::Clip);
        key->setBackgroundColor(pf::Color::clear());
        key->addTarget(pf::kTouchUpInside,
                       [this](pf::Control& c) { emojiBtnHandle(static_cast<pf::Button&>(c)); });
        emojiBackgroundView_->addSubview(key);
        keys_.push_back(key);
        // The last emoji of a page, or of the whole list, brings that page's delete key. With 45
        // emoji at 20 a page this happens at indexes 19, 39 and 44.
        if ((i + 1) % p == 0 || i + 1 == emojiTotal_) {
            auto del = std::make_shared<pf::Button>(
                pf::Rect(w - emojiMariginHorizontalMin_ - 44 + page * w, y + 6, 35, 23));
            del->setBackgroundImage(QVKitUtility::imageNamed("emoji_btn_delete"));
            del->titleLabel().setFont(pf::Font::system(32));
            del->setBackgroundColor(pf::Color::clear());
            del->addTarget(pf::kTouchUpInside,
                           [this](pf::Control& c) { emojiBtnHandle(static_cast<pf::Button&>(c)); });
            emojiBackgroundView_->addSubview(del);
            deleteKeys_.push_back(del);
        }
    }
}

void QVEmojiBoardView::emojiBtnHandle(pf::Button& key) {
    auto d = delegate_.lock();
    if (!d) return;
    // The delete key has no title and so passes no emoji.
    d->didTouchEmojiView(*this, key.title());
}

void QVEmojiBoardView::sendBtnHandle() {
    if (auto d = delegate_.lock()) d->didSendButtonEvent(*this, *sendButton_);
}

// Dots to scroll view: page 2 at width 320 scrolls to x = 640, animated.
void QVEmojiBoardView::pageTurn() {
    auto& s = *emojiBackgroundView_;
    double sw = s.frame().width(), sh = s.frame().height();
    s.scrollRectToVisible(pf::Rect(sw * pageCtrl_->currentPage(), 0, sw, sh), true);
}

// Scroll view to dots, once a swipe has come to rest: offset 640 over width 320 selects page 2.
// The width check avoids dividing by zero.
void QVEmojiBoardView::scrollDidEndDecelerating() {
    auto& s = *emojiBackgroundView_;
    if (s.frame().width() <= 0) return;
    pageCtrl_->setCurrentPage(static_cast<int>(s.contentOffset().x / s.frame().width()));
}

// Removes a whole grapheme cluster, so a letter goes together with its combining accent, and a
// flag made of two code points goes at once. Empty text comes back unchanged.
std::string QVRemoveLastCharacter(const std::string& text) {
    if (text.empty()) return text;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t cut;
    if (U_SUCCESS(status)) {
        it->setText(u);
        // Called to move the iterator to the end, from where previous() finds the start of the
        // last character: for "hi" 2, then 1, leaving "h". Offsets count UTF-16 units, as the
        // substring call below expects.
        cut = it->last();
        cut = it->previous();
        if (cut == icu::BreakIterator::DONE) cut = 0;
    } else {
        // Without break rules, at least never split a code point.
        cut = u.moveIndex32(u.length(), -1);
    }
    std::string out;
    u.tempSubString(0, cut).toUTF8String(out);
    return out;
}
