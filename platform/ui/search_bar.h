#pragma once
// A search bar: a rounded field for a key word whose editing, changes and
// search key are told to a delegate.
#include <memory>
#include <string>

#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace pf {

class SearchBar;

// Optional operations.
class SearchBarDelegate {
  public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidChange(SearchBar&, const std::string& /*text*/) {}
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
};

class SearchBar : public View {
  public:
    explicit SearchBar(Rect frame = {0, 0, 320, 44});

    const std::string& text() const { return field_->text(); }
    void setText(std::string text);
    void setPlaceholder(std::string placeholder) { field_->setPlaceholder(std::move(placeholder)); }
    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
    // Where the person types.
    TextField& searchField() { return *field_; }

    Size sizeThatFits(Size size) const override { return {size.width, 44}; }
    void layoutSubviews() override;

  private:
    std::shared_ptr<TextField> field_;
    std::weak_ptr<SearchBarDelegate> delegate_;
};

}  // namespace pf
