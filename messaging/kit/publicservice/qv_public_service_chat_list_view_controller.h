#pragma once
// The list of public-service conversations (types 7 and 8), with an add
// button that opens the public-service search. A tap on a row opens nothing.
#include "messaging/kit/lists/qv_conversation_list_view_controller.h"

class QVPublicServiceChatListViewController : public QVConversationListViewController {
  public:
    QVPublicServiceChatListViewController();
    void setup();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void addPublicService();
    void onSelectedTableRow(uint32_t conversationModelType, const QVConversationModelPtr& model,
                            pf::IndexPath indexPath) override;
};
