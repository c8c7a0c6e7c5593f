/*
 * Builds a pad of round keys from one table and reports taps by tag. The constructor sizes and
 * creates the keys, and the first layout pass places them by chaining each key to the one above
 * it. Table order matters throughout: the same index finds a key in the table, in keys_ and in the
 * layout arithmetic.
 */
#include "app/comm/ld_dialpad_view.h"

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/window.h"

namespace {

struct Key {
    const char* title;  // none: the contacts and call keys
    int tag;
};

// In the order the keys join the pad: rows of three, left to right.
constexpr Key kKeys[] = {{"1", 1},
                         {"2", 2},
                         {"3", 3},
                         {"4", 4},
                         {"5", 5},
                         {"6", 6},
                         {"7", 7},
                         {"8", 8},
                         {"9", 9},
                         {"*", 10},
                         {"0", 0},
                         {"#", 11},
                         {nullptr, kLDDialpadContactsTag},
                         {nullptr, kLDDialpadCallTag}};

constexpr double kRowGap = 10;

pf::Color keyGrey() {
    return pf::Color::rgb255(99, 99, 99);
}

}  // namespace

LDDialpadView::LDDialpadView() {
    // Sizes come from the screen width once, at construction. A width of 375 gives keys 64 across
    // and columns 109.75 apart (93.75 + 16), which leaves 45.75 between neighbours.
    float screenWidth = static_cast<float>(pf::Screen::bounds().width());
    float b = screenWidth * 0.17066666f;
    columnOffset_ = screenWidth * 0.25f + b * 0.25f;
    keyWidth_ = b;

    for (const Key& key : kKeys) {
        // The action holds the pad by plain pointer, because a shared one would form a cycle with
        // keys_. A key must therefore not be tapped after its pad is gone.
        auto button =
            createButtonWithTitle(key.title ? std::optional<std::string>(key.title) : std::nullopt,
                                  b, key.tag, [this](pf::Control& sender) { buttonClick(sender); });
        addSubview(button);
        keys_.push_back(button);
    }

    auto decorate = [b](pf::Button& key, pf::Color background, const char* image, pf::Size size) {
        key.setBackgroundColor(background);
        auto icon = std::make_shared<pf::ImageView>(pf::Image::named(image));
        // With interaction off, a touch on the icon goes to the key beneath it.
        icon->setUserInteractionEnabled(false);
        key.addSubview(icon);
        icon->setFrame(
            pf::Rect((b - size.width) / 2, (b - size.height) / 2, size.width, size.height));
        key.layer().borderWidth = 0;
    };
    // Indices 12 and 13 are the contacts and call rows of kKeys, so reordering the table means
    // changing these too.
    decorate(*keys_[12], pf::Color::rgb255(247, 147, 30), "icon_06", {36, 29});
    decorate(*keys_[13], pf::Color::rgb255(58, 221, 81), "icon_03", {33, 33});
}

// The keys are placed relative to the pad, which can be named in a
// constraint only once it is owned: so on its first layout.
void LDDialpadView::layoutSubviews() {
    // Layout can run many times; the flag keeps the constraints from being added again on later
    // passes.
    if (!placed_) {
        placed_ = true;
        // Columns: left, middle, right; the middle one ends at "0".
        const double offsets[3] = {-static_cast<double>(columnOffset_), 0,
                                   static_cast<double>(columnOffset_)};
        for (size_t i = 0; i < keys_.size(); ++i) {
            auto& key = keys_[i];
            key->addConstraints({key->width() == keyWidth_, key->height() == keyWidth_});
            // Only the top row gets a column offset; lower keys take their centre from the key
            // above. Index 4 (the "5") hangs from index 1 (the "2"), index 12 from 9 and index 13
            // from 11.
            if (i < 3) {
                key->addConstraints(
                    {key->top() == top(), key->centerX() == centerX() + offsets[i]});
                continue;
            }
            // The key above: same column, one row up; the last two keys sit
            // under "*" and "#".
            size_t above = i < 12 ? i - 3 : (i == 12 ? 9 : 11);
            key->addConstraints({key->top() == keys_[above]->bottom() + kRowGap,
                                 key->centerX() == keys_[above]->centerX()});
        }
    }
    pf::View::layoutSubviews();
}

std::shared_ptr<pf::Button> LDDialpadView::createButtonWithTitle(
    const std::optional<std::string>& title, float buttonWidth, int tag,
    pf::Control::Action action) {
    auto button = std::make_shared<pf::Button>();
    button->setTitle(title);
    button->setTitleColor(keyGrey());
    // Half the side makes a circle only while the key stays square at buttonWidth, which
    // layoutSubviews ensures.
    button->layer().cornerRadius = buttonWidth / 2;
    button->setClipsToBounds(true);
    button->layer().borderWidth = 1;
    button->layer().borderColor = keyGrey();
    button->addTarget(pf::kTouchUpInside, std::move(action));
    button->setTag(tag);
    button->titleLabel().setFont(pf::Font::system(28));
    return button;
}

void LDDialpadView::buttonClick(pf::Control& sender) {
    if (auto d = delegate_.lock()) d->dialpadWithTag(sender.tag());
}

// Looks at direct subviews only, so the icons inside keys are not considered. The pad keeps
// ownership of the returned key.
pf::Button* LDDialpadView::keyWithTag(int tag) const {
    for (const auto& sub : subviews()) {
        auto* button = dynamic_cast<pf::Button*>(sub.get());
        if (button && button->tag() == tag) return button;
    }
    return nullptr;
}

pf::Size LDDialpadView::intrinsicContentSize() const {
    // Five rows and four gaps: keys of 64 need 5 * 64 + 4 * 10 = 360.
    return {-1, 5.0 * keyWidth_ + 4 * kRowGap};
}
