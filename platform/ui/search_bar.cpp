/*
 * Puts a text field inside a bar and passes the field's editing events to a delegate. The delegate
 * is held weakly and locked at each event, so events go nowhere once it is gone.
 */
#include "platform/ui/search_bar.h"

#include <algorithm>

namespace pf {

SearchBar::SearchBar(Rect frame) : View(frame) {
    setBackgroundColor(Color::rgb255(201, 201, 206));
    field_ = std::make_shared<TextField>();
    field_->setBackgroundColor(Color::white());
    field_->layer().cornerRadius = 5;
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->addTarget(kEditingDidBegin, [this](Control&) {
        if (auto d = delegate_.lock()) d->searchBarTextDidBeginEditing(*this);
    });
    field_->addTarget(kEditingChanged, [this](Control&) {
        if (auto d = delegate_.lock()) d->searchBarTextDidChange(*this, field_->text());
    });
    field_->addTarget(kEditingDidEndOnExit, [this](Control&) {
        if (auto d = delegate_.lock()) d->searchBarSearchButtonClicked(*this);
    });
    addSubview(field_);
}

void SearchBar::setText(std::string text) {
    field_->setText(std::move(text));
}

void SearchBar::layoutSubviews() {
    View::layoutSubviews();
    // Leaves 8 points on each side: a bar of 320 by 44 gives a field of 304 by 28. Below 16 points
    // the size stops at zero instead of going negative.
    field_->setFrame(
        {8, 8, std::max(0.0, bounds().width() - 16), std::max(0.0, bounds().height() - 16)});
}

}  // namespace pf
