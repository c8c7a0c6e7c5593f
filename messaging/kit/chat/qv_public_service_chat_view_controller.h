#pragma once
// The chat screen of one public-service account (type 7 or 8, the target is
// the account id): the kit's chat screen with the account's menu in place of
// the text input, an "entry" command sent on every load, a command for every
// chosen menu item, and web pages for page items and tapped articles.
// Main thread only.
#include <memory>
#include <string>

#include "messaging/kit/cells/qv_public_service_article_cells.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"

class QVPublicServiceChatViewController : public QVConversationViewController,
                                          public QVPublicServiceMessageCellDelegate {
  public:
    QVPublicServiceChatViewController() = default;
    QVPublicServiceChatViewController(uint64_t conversationType, std::string targetId)
        : QVConversationViewController(conversationType, std::move(targetId)) {}

    // The chat screen's load; then the account's menu, when the store has
    // one, takes the input's place, and "entry" goes to the account.
    void viewDidLoad() override;
    // The chat screen's leave actions, then back.
    void leftBarButtonItemPressed() override;

    // A menu item was chosen: a page item opens its page, then the item's
    // command goes to the account without a row of its own.
    void onPublicServiceMenuItemSelected(const QVPublicServiceMenuItemPtr& item) override;
    void didTapUrlInPublicServiceMessageCell(const std::string& url,
                                             const std::shared_ptr<QVMessageModel>& model) override;
    // Shows an article's page. `url` is not read.
    void didTapImageTxtMsgCell(const std::string& url,
                               const std::shared_ptr<pf::ViewController>& webViewController);

  private:
    std::shared_ptr<QVPublicServiceChatViewController> self();
};
