#pragma once
// The doctor's permanent WeChat QR code, which pet owners scan to reach the
// doctor, under a header with the doctor's name, hospital and photo. Each
// opening fetches a new access token, ticket and code picture, one after
// the other.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

class LDQRCodeViewController : public pf::ViewController {
  public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The steps of the loading chain.
    void getWeChatAccessToken();
    void getTicketWithToken(const std::string& token, int64_t sceneId);
    void getQRCodeWithTicket(const std::string& ticket);

    std::shared_ptr<pf::View> _topView;
    std::shared_ptr<pf::Label> _titleLabel;
    std::shared_ptr<pf::Label> _hosptailLabel;
    std::shared_ptr<pf::ImageView> _headImageView;
    // The code; the placeholder picture until it arrives.
    std::shared_ptr<pf::ImageView> imageView;
};
