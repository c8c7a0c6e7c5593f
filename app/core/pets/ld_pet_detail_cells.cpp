/*
 * Rows of the pet detail table and the screen that edits a text row. setTag stores the row's value
 * in `data` and refreshes the widgets; the picture and switch rows extend it and read `data` once
 * the base has stored it. From then on `data` is the row's current value: the switch handler and
 * the editor write to it directly, and a finished picture fetch is checked against it. Pictures
 * are read on a background queue and shown on the main one, with a generation number to sort out
 * late arrivals.
 */
#include "app/core/pets/ld_pet_detail_cells.h"

#include <algorithm>

#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/core/ui/ld_base_table_view_cell.h"
#include "platform/foundation/dispatch.h"

// ---- text row ----

LDPetDetailTableViewCell::LDPetDetailTableViewCell(pf::TableViewCellStyle style,
                                                   std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {
    cellHeight = 60;
    leftLabel = std::make_shared<pf::Label>();
    leftLabel->setFont(pf::Font::system(16));
    leftLabel->setText("昵称");
    contentView().addSubview(leftLabel);
    rightView = std::make_shared<pf::ImageView>(pf::Image::named("account_arrow"));
    contentView().addSubview(rightView);
    rightlabel = std::make_shared<pf::Label>();
    rightlabel->setFont(pf::Font::system(14));
    rightlabel->setTextAlignment(pf::TextAlignment::Right);
    // Stays until setTag is called with the kind "string"; a value that is no text then shows as
    // blank, not as this placeholder.
    rightlabel->setText("未填写");
    contentView().addSubview(rightlabel);
}

void LDPetDetailTableViewCell::layoutSubviews() {
    pf::TableViewCell::layoutSubviews();
    auto b = contentView().bounds();
    ldLayoutArrowRow(b.width(), b.height(), *leftLabel, *rightView, *rightlabel, 5);
}

void LDPetDetailTableViewCell::setTag(const std::string& title, const std::string& k,
                                      LDCellData value, const std::string& kind) {
    key = k;
    // `value` is moved away here, so everything below has to read `data`.
    data = std::move(value);
    cellType = k;
    leftLabel->setText(title);
    if (kind == "string") {
        const std::string* text = ldCellText(data);
        rightlabel->setText(text ? *text : "");
    }
    setNeedsLayout();
}

// ---- picture row ----

LDPetDetailHeadViewCell::LDPetDetailHeadViewCell(pf::TableViewCellStyle style,
                                                 std::string reuseIdentifier)
    : LDPetDetailTableViewCell(style, std::move(reuseIdentifier)) {
    cellHeight = 80;
    rightlabel->setHidden(true);
    headImageView = std::make_shared<pf::ImageView>(pf::Image::named("headImage.jpg"));
    contentView().addSubview(headImageView);
}

void LDPetDetailHeadViewCell::layoutSubviews() {
    LDPetDetailTableViewCell::layoutSubviews();
    const double h = contentView().bounds().height();
    // Placed from the arrow's frame, which the base layout has to set first. In an 80-pt row the
    // 60-pt picture starts at y 10.
    headImageView->setFrame(pf::Rect(rightView->frame().minX() - 60, (h - 60) / 2, 60, 60));
}

void LDPetDetailHeadViewCell::setTag(const std::string& title, const std::string& k,
                                     LDCellData value, const std::string& kind) {
    LDPetDetailTableViewCell::setTag(title, k, std::move(value), kind);
    // A null picture fails the second test and goes on to the address branch, where it counts as
    // an empty address.
    if (const LDImage* picture = std::get_if<LDImage>(&data); picture && *picture) {
        showPicture(*picture);
    } else if (kind == "headImage") {
        const std::string* address = ldCellText(data);
        downloadImage(address ? *address : "");
    }
}

LDImage LDPetDetailHeadViewCell::getImageFromURL(const std::string& url) {
    return ldImageFromURL(url);
}

void LDPetDetailHeadViewCell::showPicture(const LDImage& picture) {
    // Makes fetches still under way outdated, so that none of them replaces this picture later.
    ++shownGeneration_;
    headImageView->setImage(picture);
}

void LDPetDetailHeadViewCell::downloadImage(const std::string& url) {
    if (url.empty()) return;
    // Weak, so a slow fetch does not keep the cell alive. shared_from_this requires the cell to be
    // owned by a shared_ptr.
    std::weak_ptr<LDPetDetailHeadViewCell> weakSelf =
        std::static_pointer_cast<LDPetDetailHeadViewCell>(shared_from_this());
    // If address A takes number 5 and then B takes 6, a late A finds 6 in the cell and is dropped,
    // whichever read finishes first.
    uint64_t generation = ++shownGeneration_;
    pf::DispatchQueue::global().async([weakSelf, url, generation] {
        LDImage image = getImageFromURL(url);
        if (!image) return;
        // Views and shownGeneration_ are touched on the main queue; the background block handles
        // just its own copies.
        pf::DispatchQueue::main().async([weakSelf, url, image, generation] {
            auto self = weakSelf.lock();
            if (!self || self->shownGeneration_ != generation) return;
            // A later value (another upload) wins over an older fetch.
            const std::string* current = ldCellText(self->data);
            // The number alone is not enough: code that assigns `data` directly does not raise it,
            // so the address must still be the row's value as well.
            if (current && *current == url) self->headImageView->setImage(image);
        });
    });
}

// ---- switch row ----

LDPetDetailSwicthTableViewCell::LDPetDetailSwicthTableViewCell(pf::TableViewCellStyle style,
                                                               std::string reuseIdentifier)
    : LDPetDetailTableViewCell(style, std::move(reuseIdentifier)) {
    rightlabel->setHidden(true);
    rightView->setHidden(true);
    _switch = std::make_shared<pf::Switch>();
    _switch->addTarget(pf::kValueChanged, [this](pf::Control&) { switchChanged(); });
    contentView().addSubview(_switch);
}

void LDPetDetailSwicthTableViewCell::layoutSubviews() {
    LDPetDetailTableViewCell::layoutSubviews();
    const double w = contentView().bounds().width(), h = contentView().bounds().height();
    pf::Size s = _switch->frame().size;
    // Keeps the switch's own size, 10 pt from the right edge and centred: 50 pt wide in a 320-pt
    // row, it starts at x 260.
    _switch->setFrame(pf::Rect(w - 10 - s.width, (h - s.height) / 2, s.width, s.height));
}

void LDPetDetailSwicthTableViewCell::setTag(const std::string& title, const std::string& k,
                                            LDCellData value, const std::string& kind) {
    LDPetDetailTableViewCell::setTag(title, k, std::move(value), kind);
    if (kind == "BOOL") {
        const bool* on = std::get_if<bool>(&data);
        // Anything but a stored `true` shows as off, a missing value included.
        _switch->setOn(on && *on, true);
    }
}

void LDPetDetailSwicthTableViewCell::switchChanged() {
    // Nothing is sent from here; the new state waits in `data` as a boolean, the kind
    // ldSetPetValue expects for a boolean property.
    data = _switch->isOn();
}

// ---- field editor ----

void LDPetDetailEditorController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    view()->setBackgroundColor(pf::Color::white());
    setTitle("请输入文字");
    const double w = view()->bounds().width();
    _inputTextView = std::make_shared<pf::TextField>(pf::Rect(20, 84, w - 40, 44));
    _inputTextView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth);
    _inputTextView->layer().cornerRadius = 5;
    _inputTextView->layer().borderWidth = 0.5;
    _inputTextView->setClipsToBounds(true);
    const std::string* text =
        petDetailTableViewCell ? ldCellText(petDetailTableViewCell->data) : nullptr;
    // Starts from the row's stored value, not from its label, so the "未填写" placeholder never gets
    // into the field.
    _inputTextView->setText(text ? *text : "");
    view()->addSubview(_inputTextView);
}

void LDPetDetailEditorController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDPetDetailEditorController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
    // Comes after the tab bar is restored, so that happens even when there is no row to write to.
    if (!petDetailTableViewCell || !_inputTextView) return;
    std::string text = _inputTextView->text();
    // Written on every disappearance, edited or not: a row that held no text holds an empty one
    // afterwards. `data` and the label are set together because assigning `data` does not redraw
    // the row.
    petDetailTableViewCell->data = text;
    petDetailTableViewCell->rightlabel->setText(text);
}
