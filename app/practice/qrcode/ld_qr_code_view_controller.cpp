#include "app/practice/qrcode/ld_qr_code_view_controller.h"

#include <nlohmann/json.hpp>

#include "app/core/common/ld_common.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"

namespace {

// Shown when the token or the ticket request fails; the picture request has no alert.
const char* const kFailed = "获取二维码失败";

pf::Color grey(double level) {
    return pf::Color::rgb255(level, level, level);
}

std::shared_ptr<pf::View> line() {
    auto v = std::make_shared<pf::View>();
    v->setBackgroundColor(grey(204));
    return v;
}

std::shared_ptr<pf::Label> centredText(const char* text) {
    auto label = std::make_shared<pf::Label>();
    label->setText(text);
    label->setTextAlignment(pf::TextAlignment::Center);
    return label;
}

}  // namespace

void LDQRCodeViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::white());
    setTitle("微信二维码");
    LDAccountModel& account = LDAccountModel::sharedInstance();

    _topView = std::make_shared<pf::View>();
    root.addSubview(_topView);
    // The band covers 64 to 164 from the top of the view. The fixed offsets further down count on
    // these two numbers.
    _topView->addConstraints({_topView->left() == root.left(), _topView->right() == root.right(),
                              _topView->top() == root.top() + 64, _topView->height() == 100});
    pf::View& band = *_topView;

    _titleLabel = std::make_shared<pf::Label>();
    _titleLabel->setFont(pf::Font::system(22));
    _titleLabel->setText(account.username.str());
    band.addSubview(_titleLabel);
    _titleLabel->addConstraints({_titleLabel->left() == band.left() + 20,
                                 _titleLabel->top() == band.top() + 20,
                                 _titleLabel->height() == 25});

    _hosptailLabel = std::make_shared<pf::Label>();
    _hosptailLabel->setFont(pf::Font::system(14));
    _hosptailLabel->setTextColor(grey(144));
    _hosptailLabel->setText(account.hospital.str());
    band.addSubview(_hosptailLabel);
    // Follows directly on the name: that label takes 20 to 45 within the band, this one 45 to 75.
    _hosptailLabel->addConstraints({_hosptailLabel->left() == band.left() + 20,
                                    _hosptailLabel->top() == _titleLabel->bottom(),
                                    _hosptailLabel->height() == 30});

    _headImageView = std::make_shared<pf::ImageView>(account.headImage);
    band.addSubview(_headImageView);
    _headImageView->addConstraints({_headImageView->right() == band.right() - 20,
                                    _headImageView->centerY() == band.centerY(),
                                    _headImageView->width() == 50, _headImageView->height() == 50});

    auto separator = line();
    band.addSubview(separator);
    separator->addConstraints({separator->left() == band.left() + 15,
                               separator->right() == band.right() - 15,
                               separator->bottom() == band.bottom() - 1, separator->height() == 1});

    // Below the band, in the view: the separator's bottom lies 1 above the
    // band's bottom (64 + 100 - 1).
    const double separatorBottom = 163;
    auto scan = centredText("宠物主微信扫一扫加您");
    root.addSubview(scan);
    // From here each element hangs on the one above. The caption takes 183 to 213, the code 223 to
    // 423, the note 433 to 463, and the closing line starts at 483, so moving one shifts all below
    // it.
    scan->addConstraints({scan->top() == root.top() + separatorBottom + 20,
                          scan->centerX() == root.centerX(), scan->height() == 30});

    // Stays on show until the last request delivers the real code, and for good if any step fails.
    imageView = std::make_shared<pf::ImageView>(pf::Image::named("zarv_icon_29"));
    root.addSubview(imageView);
    imageView->addConstraints({imageView->top() == scan->bottom() + 10,
                               imageView->centerX() == root.centerX(), imageView->width() == 200,
                               imageView->height() == 200});

    auto note = centredText("您的全新联系方式，不会泄露您的微信号码");
    note->setFont(pf::Font::system(14));
    note->setTextColor(grey(144));
    root.addSubview(note);
    note->addConstraints({note->top() == imageView->bottom() + 10,
                          note->centerX() == root.centerX(), note->height() == 30});

    auto bottomLine = line();
    root.addSubview(bottomLine);
    // The sides follow the band, to match the separator above, while the vertical position follows
    // the note.
    bottomLine->addConstraints(
        {bottomLine->left() == band.left() + 15, bottomLine->right() == band.right() - 15,
         bottomLine->top() == note->bottom() + 20, bottomLine->height() == 1});

    // Comes last because the chain ends by setting imageView, which has to exist by then.
    getWeChatAccessToken();
}

void LDQRCodeViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    // Undone in viewWillDisappear; the tab bar is shared, so the two calls must stay paired.
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDQRCodeViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

// Completions that arrive after the screen was left still update it: each
// step holds the screen until it has answered.
void LDQRCodeViewController::getWeChatAccessToken() {
    // shared_from_this needs a shared_ptr that already owns the screen. The scene factory provides
    // one by using make_shared.
    auto self = std::static_pointer_cast<LDQRCodeViewController>(shared_from_this());
    pf::DispatchQueue::global().async([self] {
        LDClientServer::sharedInstance().getWeChatAccessTokenWithBlock(
            [self](std::shared_ptr<LDResultModel> result) {
                if (result->resultType != 0) {
                    LDCommon::alertWithTag(self.get(), kFailed);
                    return;
                }
                const auto* data = result->dataAs<nlohmann::json>();
                // Only a JSON string counts as the token. Any other reply passes on an empty one,
                // and the ticket request still goes out.
                std::string token = data && data->is_string() ? data->get<std::string>() : "";
                // The user id serves as the scene id, and the next step reads the same id again as
                // the doctor's, so both arguments of the ticket request normally carry one value.
                self->getTicketWithToken(token, LDAccountModel::sharedInstance().userId);
            });
    });
}

void LDQRCodeViewController::getTicketWithToken(const std::string& token, int64_t sceneId) {
    auto self = std::static_pointer_cast<LDQRCodeViewController>(shared_from_this());
    // Read before the work is queued, so the request uses the account as it was when this step
    // began.
    int64_t doctorId = LDAccountModel::sharedInstance().userId;
    pf::DispatchQueue::global().async([self, token, doctorId, sceneId] {
        LDClientServer::sharedInstance().getWeChatTicketWithAccessToken(
            token, doctorId, sceneId, [self](std::shared_ptr<LDResultModel> result) {
                if (result->resultType != 0) {
                    LDCommon::alertWithTag(self.get(), kFailed);
                    return;
                }
                const auto* data = result->dataAs<nlohmann::json>();
                std::string ticket;
                if (data && data->is_object()) {
                    // Unlike the token, the ticket sits inside an object: {"ticket": "abc"} gives
                    // abc. find copes with a missing key, which operator[] on a const json object
                    // does not allow.
                    auto it = data->find("ticket");
                    if (it != data->end() && it->is_string()) ticket = it->get<std::string>();
                }
                self->getQRCodeWithTicket(ticket);
            });
    });
}

void LDQRCodeViewController::getQRCodeWithTicket(const std::string& ticket) {
    auto self = std::static_pointer_cast<LDQRCodeViewController>(shared_from_this());
    pf::DispatchQueue::global().async([self, ticket] {
        LDClientServer::sharedInstance().getQRCodeImageWithTicket(
            ticket, [self](std::shared_ptr<LDResultModel> result) {
                if (result->resultType != 0) return;
                // The payload here is a decoded picture, not JSON as in the two steps before. A
                // result without one changes nothing.
                if (const auto* image = result->dataAs<LDImage>())
                    self->imageView->setImage(*image);
            });
    });
}
