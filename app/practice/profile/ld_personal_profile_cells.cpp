/*
 * Builds the rows of the profile editor in code and puts their values on show. Each constructor
 * lays its own view out against the inherited title label and arrow, so those must exist once the
 * base constructor has run. The setDataWithKey overrides hand key and value to the base first,
 * then show the value only if it has the type the row can draw. The portrait row alone works
 * asynchronously: it downloads its picture and uses a counter to decide whether the result may
 * still be shown.
 */
#include "app/practice/profile/ld_personal_profile_cells.h"

#include "app/core/models/ld_account_model.h"
#include "app/practice/profile/ld_profile_values.h"
#include "platform/ui/layout.h"

LDPersonalProfileBaseCell::LDPersonalProfileBaseCell(pf::TableViewCellStyle style,
                                                     std::string reuseIdentifier)
    : LDKeyedRowCell(style, std::move(reuseIdentifier)) {
    pf::View& content = contentView();
    separatorLine = std::make_shared<pf::View>();
    separatorLine->setBackgroundColor(pf::Color::rgb255(204, 204, 204));
    content.addSubview(separatorLine);
    // The line starts 15 in from the left and runs to the right edge. It belongs to the content
    // view's bottom, so it follows whatever height the row is given.
    separatorLine->addConstraints(
        {separatorLine->left() == content.left() + 15, separatorLine->right() == content.right(),
         separatorLine->bottom() == content.bottom(), separatorLine->height() == 0.5});
}

LDNicknameTableViewCell::LDNicknameTableViewCell(pf::TableViewCellStyle style,
                                                 std::string reuseIdentifier)
    : LDPersonalProfileBaseCell(style, std::move(reuseIdentifier)) {
    pf::View& content = contentView();
    leftLabel->setText("用户名");
    contentLabel = std::make_shared<pf::Label>();
    contentLabel->setTextAlignment(pf::TextAlignment::Right);
    contentLabel->setFont(pf::Font::system(14));
    // The account's name stands here from construction on, whatever the row is for, until
    // setDataWithKey brings a text.
    contentLabel->setText(LDAccountModel::sharedInstance().username.str());
    content.addSubview(contentLabel);
    // Tied to the title on one side and the arrow on the other, so a long value is confined to the
    // gap between them.
    contentLabel->addConstraints({contentLabel->left() == leftLabel->right() + 10,
                                  contentLabel->right() == rightView->left() - 5,
                                  contentLabel->centerY() == content.centerY(),
                                  contentLabel->height() == 30});
}

void LDNicknameTableViewCell::setDataWithKey(const std::optional<std::string>& k,
                                             const std::any& object) {
    LDPersonalProfileBaseCell::setDataWithKey(k, object);
    // An empty std::any or an LDText placeholder yields no text, and the label then keeps what it
    // showed before. An empty string is still a text and blanks the label.
    if (auto text = ldprofile::textOf(object)) contentLabel->setText(*text);
}

LDPersonalHeadViewCell::LDPersonalHeadViewCell(pf::TableViewCellStyle style,
                                               std::string reuseIdentifier)
    : LDPersonalProfileBaseCell(style, std::move(reuseIdentifier)) {
    // Leaves 10 above and below the 50 high portrait: (70 - 50) / 2.
    height = 70;
    leftLabel->setText("头像");
    // Hidden but not removed, because the portrait's right edge is constrained to the arrow's left
    // edge.
    rightView->setHidden(true);
    pf::View& content = contentView();
    headImageView = std::make_shared<pf::ImageView>(LDAccountModel::sharedInstance().headImage);
    content.addSubview(headImageView);
    headImageView->addConstraints({headImageView->right() == rightView->left(),
                                   headImageView->centerY() == content.centerY(),
                                   headImageView->width() == 50, headImageView->height() == 50});
}

void LDPersonalHeadViewCell::setDataWithKey(const std::optional<std::string>& k,
                                            const std::any& object) {
    LDPersonalProfileBaseCell::setDataWithKey(k, object);
    if (auto url = ldprofile::textOf(object)) getImageWithUrl(*url);
}

void LDPersonalHeadViewCell::showHeadImage(LDImage image) {
    // Makes the ticket of a running download stale. With a download holding ticket 1, the counter
    // goes to 2 here, and the late picture is dropped because 2 != 1.
    ++shown_;
    headImageView->setImage(std::move(image));
}

void LDPersonalHeadViewCell::getImageWithUrl(const std::string& url) {
    // Each request takes a new number. If two addresses are asked for in turn they get tickets 1
    // and 2; should the first arrive last, shown_ is 2 and it is ignored.
    unsigned ticket = ++shown_;
    // Weak, so that a slow download does not keep a discarded row alive. The row must already be
    // owned by a shared_ptr here, which rules out calling this from the constructor.
    std::weak_ptr<pf::View> weak = weak_from_this();
    ldprofile::getImageWithUrl(url, [weak, ticket](LDImage image) {
        auto self = std::static_pointer_cast<LDPersonalHeadViewCell>(weak.lock());
        // This runs on the main queue, where the download helper delivers. A failed download never
        // gets here, so the picture shown before stays.
        if (!self || self->shown_ != ticket) return;
        self->headImageView->setImage(std::move(image));
    });
}

LDQRCodeTableViewCell::LDQRCodeTableViewCell(pf::TableViewCellStyle style,
                                             std::string reuseIdentifier)
    : LDPersonalProfileBaseCell(style, std::move(reuseIdentifier)) {
    height = 50;
    leftLabel->setText("二维码");
    pf::View& content = contentView();
    _QRCodeImageView = std::make_shared<pf::ImageView>(pf::Image::named("ico_codebar_example"));
    content.addSubview(_QRCodeImageView);
    _QRCodeImageView->addConstraints({_QRCodeImageView->right() == rightView->left() - 5,
                                      _QRCodeImageView->centerY() == content.centerY(),
                                      _QRCodeImageView->width() == 20,
                                      _QRCodeImageView->height() == 20});
}

void LDQRCodeTableViewCell::setDataWithKey(const std::optional<std::string>& k,
                                           const std::any& object) {
    LDPersonalProfileBaseCell::setDataWithKey(k, object);
    // A value of another type and a null picture both leave the example icon in place.
    if (LDImage image = ldprofile::imageOf(object)) _QRCodeImageView->setImage(std::move(image));
}

LDPersonalProfileTableViewCell::LDPersonalProfileTableViewCell(pf::TableViewCellStyle style,
                                                               std::string reuseIdentifier)
    : LDBaseTableViewCell(style, std::move(reuseIdentifier)) {
    // This row sits on LDBaseTableViewCell, not on the keyed profile row, so its height goes into
    // cellHeight and it has no separatorLine member.
    cellHeight = 50;
    pf::View& content = contentView();
    contentLabel = std::make_shared<pf::Label>();
    contentLabel->setFont(pf::Font::system(14));
    contentLabel->setText("地瓜，地瓜，我是土豆");
    content.addSubview(contentLabel);
    contentLabel->addConstraints(
        {contentLabel->left() == content.left() + 15, contentLabel->right() == content.right() - 10,
         contentLabel->centerY() == content.centerY(), contentLabel->height() == 30});
}
