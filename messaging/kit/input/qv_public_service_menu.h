#pragma once
// A public-service account's menu in the chat's bottom bar: one touch area
// per top-level item, a popup list above an item that opens sub-items, and
// every chosen item reported to the delegate, which sends the command
// (sendPublicServiceMenuItem). The input bar's menu form hosts the bar.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messaging/lib/qv_public_service_profile.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view.h"

class QVIMClient;
namespace pf {
class NavigationController;
}

class QVPublicServicePopupMenuItemSelectedDelegate {
  public:
    virtual ~QVPublicServicePopupMenuItemSelectedDelegate() = default;
    virtual void onPublicServiceMenuItemSelected(const QVPublicServiceMenuItemPtr& item) = 0;
};

// The sub-menu list: open while it is the first responder, so that whatever
// takes the focus closes it; once closed its height is 0.
class QVPublicServicePopupMenuView : public pf::View {
  public:
    explicit QVPublicServicePopupMenuView(pf::Rect frame = {});
    void setFrame(pf::Rect frame) override;
    // Opens with `items` so that its bottom edge is 5 points above `point`.
    void displayMenuItems(const std::vector<QVPublicServiceMenuItemPtr>& items, pf::Point point,
                          double width);
    bool canBecomeFirstResponder() const override { return true; }
    // Closes it (it slides back behind the bar) and answers true.
    bool resignFirstResponder() override;
    void removeAllSubItems();
    bool isOpen() const { return isFirstResponder(); }
    // The person touches the sub-item button with that tag.
    void onMenuButtonPressed(int tag);

    std::weak_ptr<QVPublicServicePopupMenuItemSelectedDelegate> delegate;
    std::vector<QVPublicServiceMenuItemPtr> menuItems;
    std::vector<std::shared_ptr<pf::Button>> itemViews;
    std::shared_ptr<pf::ImageView> backgroudImageView;
};

class QVPublicServiceMenuBar : public pf::View,
                               public QVPublicServicePopupMenuItemSelectedDelegate {
  public:
    explicit QVPublicServiceMenuBar(pf::Rect frame);
    // Rebuilds the touch areas from the menu.
    void setPublicServiceMenu(std::shared_ptr<QVPublicServiceMenu> menu);
    // Also puts the popup into `view` (call before adding the bar there, so
    // the popup lies beneath it).
    void setClientView(pf::View* view);
    std::shared_ptr<QVPublicServicePopupMenuView> publicServicePopupMenu();
    void dismissPublicServiceMenuPopupView();
    // A touch on the top-level item with that tag.
    void onMenuGroupPushed(int tag);
    void onPublicServiceMenuItemSelected(const QVPublicServiceMenuItemPtr& item) override;

    pf::View& menuContainerView() { return *this; }
    std::shared_ptr<QVPublicServiceMenu> publicServiceMenu;
    pf::View* clientView = nullptr;
    std::weak_ptr<QVPublicServicePopupMenuItemSelectedDelegate> delegate;

  private:
    std::shared_ptr<QVPublicServicePopupMenuView> popup_;
};

// What choosing a menu item does in an account's chat: a page item (type 1)
// opens its web page on `nav`, then a page or click item (type 2) sends its
// command ("VIEW" with the url, "CLICK" with the id) to the account.
void sendPublicServiceMenuItem(QVIMClient& client, uint32_t conversationType,
                               const std::string& targetId, const QVPublicServiceMenuItem& item,
                               pf::NavigationController* nav);
