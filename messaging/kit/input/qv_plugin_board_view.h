#pragma once
// The board of extra actions that stands in for the keyboard: icon-and-title
// items, four across and two down per page, each known by its tag. It tells
// its delegate which tag was touched and knows nothing of what tags mean.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

// An item of the board: its record in the list and the view that shows it.
class QVPluginBoardItem : public pf::View {
  public:
    QVPluginBoardItem(std::string title, pf::ImagePtr image, int tag);

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    pf::ImagePtr image() const { return image_; }
    void setImage(pf::ImagePtr i) { image_ = std::move(i); }

    pf::ImageView& imageView() { return *imageView_; }
    pf::Label& label() { return *label_; }

    // Shows the current image and title: a 50 x 50 picture, a 5-point gap,
    // the title in the height left.
    void layoutSubviews() override;

  private:
    std::string title_;
    pf::ImagePtr image_;
    pf::ViewPtr container_;
    std::shared_ptr<pf::ImageView> imageView_;
    std::shared_ptr<pf::Label> label_;
    bool constrained_ = false;
};

using QVPluginBoardItemPtr = std::shared_ptr<QVPluginBoardItem>;

// Places eight items per page: four columns, two rows, gaps spread over what
// the items leave of the frame; positions are in content coordinates.
class QVPluginBoardHorizontalCollectionViewLayout {
  public:
    static constexpr pf::EdgeInsets kContentInset{14, 15, 14, 15};

    // Takes the count and the view's sizes for the frames asked next.
    void prepareLayout(int64_t count, pf::Size frameSize, pf::Size boundsSize);
    pf::Rect frameForItem(int64_t index) const;
    // Pages of the items that fit the bounds, each a bounds width.
    pf::Size collectionViewContentSize() const;

    int64_t cellCount = 0;
    pf::Size boundsSize;
    pf::Size frameSize;
    pf::Size itemSize{50, 70};
};

class QVPluginBoardView;

class QVPluginBoardViewDelegate {
  public:
    virtual ~QVPluginBoardViewDelegate() = default;
    virtual void pluginBoardViewClickedItemWithTag(QVPluginBoardView&, int tag) = 0;
};

class QVPluginBoardView : public pf::ScrollView {
  public:
    explicit QVPluginBoardView(pf::Rect frame);

    void setPluginBoardDelegate(std::weak_ptr<QVPluginBoardViewDelegate> d) {
        delegate_ = std::move(d);
    }

    const std::vector<QVPluginBoardItemPtr>& allItems() const { return allItems_; }
    QVPluginBoardHorizontalCollectionViewLayout& layout() { return layout_; }

    void insertItemWithImage(pf::ImagePtr image, const std::string& title, int64_t index, int tag);
    void insertItemWithImage(pf::ImagePtr image, const std::string& title, int tag);
    // An index past the end (a negative one too) appends; no item inserts
    // nothing. The grid is laid out again in every case.
    void insertItem(QVPluginBoardItemPtr item, int64_t index);
    // Present values replace, missing ones keep the old; bad indices are ignored.
    void updateItemAtIndex(int64_t index, pf::ImagePtr image, std::optional<std::string> title);
    void updateItemWithTag(int tag, pf::ImagePtr image, std::optional<std::string> title);
    // Removes every item with that tag.
    void removeItemWithTag(int tag);
    void removeItemAtIndex(int64_t index);
    void removeAllItems();

    // The person touches item `index`; false when there is none.
    bool tapItem(int64_t index);

    // Places the items anew after a change.
    void reloadData();

  private:
    std::vector<QVPluginBoardItemPtr> allItems_;
    std::weak_ptr<QVPluginBoardViewDelegate> delegate_;
    QVPluginBoardHorizontalCollectionViewLayout layout_;
};
