/*
 * Runs the screen that writes a treatment record and draws the row that shows one. On the screen,
 * picked images collect in _selectedImages and loadData rebuilds the grid from that list after
 * each pick; commitClick then copies the text, ids and images and sends them through
 * LDClientServer from a global queue. The row works the other way round: setTreatmentRecordData
 * drops the old pictures, makes one view per address and fills each from a background fetch. Views
 * are touched on the main thread alone, so both halves hop back to it before showing anything.
 */
#include "app/core/pets/ld_treatment_record.h"

#include <cmath>

#include "app/core/common/ld_common.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/pets/ld_pet_common.h"
#include "app/core/server/ld_client_server.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/window.h"

// ---- add-record screen ----

void LDAddTreatmentRecordViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    setTitle("添加记录");
    if (pf::NavigationController* nav = navigationController()) {
        nav->navigationBar().setTintColor(pf::Color::white());
    }
    // The button belongs to this screen, so a strong capture in its handler would be a cycle that
    // keeps the screen alive. shared_from_this needs the screen to be held by a shared_ptr
    // already.
    std::weak_ptr<LDAddTreatmentRecordViewController> weak =
        std::static_pointer_cast<LDAddTreatmentRecordViewController>(shared_from_this());
    _phoneIcon = std::make_shared<pf::Button>(pf::Rect(0, 0, 40, 40));
    _phoneIcon->setTitle("提交");
    _phoneIcon->setTitleColor(pf::Color::white());
    _phoneIcon->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->commitClick();
    });
    navigationItem().setRightBarButtonItem(pf::BarButtonItem::withCustomView(_phoneIcon));
    view()->setBackgroundColor(pf::Color::white());
    if (LDCommon::systemVersionNumber() >= 7) setAutomaticallyAdjustsScrollViewInsets(false);

    const double w = view()->bounds().width(), h = view()->bounds().height();
    _recordView = std::make_shared<pf::TextView>(pf::Rect(20, 84, w - 40, 80));
    _recordView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth);
    _recordView->setFont(pf::Font::system(18));
    _recordView->layer().cornerRadius = 5;
    _recordView->layer().borderWidth = 0.5;
    _recordView->setClipsToBounds(true);
    _recordView->setDelegate(as<pf::TextViewDelegate>());
    view()->addSubview(_recordView);

    // The grid starts 10 points below the text: 84 + 80 + 10 = 174.
    double top = _recordView->frame().maxY() + 10;
    _mainScrollview = std::make_shared<pf::ScrollView>(pf::Rect(20, top, w - 40, h - top));
    _mainScrollview->setAutoresizingMask(pf::kAutoresizingFlexibleWidth |
                                         pf::kAutoresizingFlexibleHeight);
    view()->addSubview(_mainScrollview);
    // One grid step, a quarter of the scroll view's width: a view 320 wide gives (320 - 40) * 0.25
    // = 70. It must be set before loadData, which places every tile by it.
    scrollViewItemsWidth = (w - 40) * 0.25;
    loadData();
}

void LDAddTreatmentRecordViewController::loadData() {
    // The old tiles leave the scroll view before the list is cleared; the scroll view would
    // otherwise keep showing them under the new ones.
    for (auto& v : _imageViews) v->removeFromSuperview();
    _imageViews.clear();
    addButton.reset();
    for (const LDImage& image : _selectedImages) {
        _imageViews.push_back(std::make_shared<pf::ImageView>(image));
    }
    // The add button is an extra tile after the images, so it takes the next free place. With
    // eight images it is not made and addButton stays null.
    if (_selectedImages.size() < kMaxImages) {
        addButton = std::make_shared<pf::Button>();
        addButton->setBackgroundImage(pf::Image::named("treatment_add"));
        std::weak_ptr<LDAddTreatmentRecordViewController> weak =
            std::static_pointer_cast<LDAddTreatmentRecordViewController>(shared_from_this());
        addButton->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
            if (auto self = weak.lock()) self->showImagePickerTapped();
        });
        _imageViews.push_back(addButton);
    }
    const double pitch = scrollViewItemsWidth;
    // Four tiles to a line, each 10 points smaller than the step. With a step of 70, tile 5 sits
    // at x 70, y 70 and measures 60 by 60.
    for (size_t i = 0; i < _imageViews.size(); ++i) {
        _imageViews[i]->setFrame(pf::Rect(static_cast<double>(i % 4) * pitch,
                                          static_cast<double>(i / 4) * pitch, pitch - 10,
                                          pitch - 10));
        _mainScrollview->addSubview(_imageViews[i]);
    }
    // Integer division plus one gives at least one line of height: three tiles make one line, five
    // make two. An exact multiple of four leaves an empty line at the bottom.
    _mainScrollview->setContentSize(
        {view()->bounds().width(), pitch * static_cast<double>(_imageViews.size() / 4 + 1)});
}

void LDAddTreatmentRecordViewController::showImagePickerTapped() {
    if (_selectedImages.size() >= kMaxImages) return;
    LDCommon::presentEditingPicker(*this, _pickerController,
                                   pf::ImagePickerSourceType::SavedPhotosAlbum);
}

void LDAddTreatmentRecordViewController::imagePickerControllerDidFinishPicking(
    pf::ImagePickerController& picker, const pf::ImagePickerResult& result) {
    // The edited picture wins over the original. When the result holds neither, nothing is added
    // and the grid is simply rebuilt as it was.
    LDImage image = result.editedImage ? result.editedImage : result.originalImage;
    if (image && _selectedImages.size() < kMaxImages) _selectedImages.push_back(image);
    picker.dismissViewController(true);
    loadData();
}

void LDAddTreatmentRecordViewController::imagePickerControllerDidCancel(
    pf::ImagePickerController& picker) {
    picker.dismissViewController(true);
}

void LDAddTreatmentRecordViewController::commitClick() {
    if (!dateModel || dateModel->petId == 0) {
        // A record for pet 0 would belong to no pet.
        pf::ProgressHUD::showError(kLDUnsavedPetMessage);
        return;
    }
    pf::ProgressHUD::show("正在提交...");
    // Everything the request needs is read here on the main thread, since the work below runs on a
    // global queue and must not touch the text view or the screen's fields.
    std::string record = _recordView ? _recordView->text() : std::string();
    int64_t doctorId = LDAccountModel::sharedInstance().userId;
    int64_t ownerId = dateModel->ownerId;
    int64_t petId = dateModel->petId;
    std::vector<LDImage> images = _selectedImages;
    bool withImages = !images.empty();
    std::weak_ptr<LDAddTreatmentRecordViewController> weak =
        std::static_pointer_cast<LDAddTreatmentRecordViewController>(shared_from_this());
    // The client calls this on the main queue, so it may use the HUD and the navigation
    // controller. The weak pointer lets the screen close while the request runs; the outcome is
    // still announced then.
    auto done = [weak, withImages](std::shared_ptr<LDResultModel> result) {
        if (result->resultType != 0) {
            pf::ProgressHUD::showError("提交失败");
            return;
        }
        pf::ProgressHUD::showSuccess(withImages ? "提交成功..." : "提交成功");
        auto self = weak.lock();
        if (!self) return;
        if (pf::NavigationController* nav = self->navigationController()) {
            // Pops only while this screen is on top; otherwise the pop would close whichever
            // screen has since been opened over it.
            if (nav->topViewController() == self.get()) nav->popViewController(true);
        }
    };
    // Captures copies by value. The two overloads differ in the images argument: with images the
    // record goes as a multipart form, without them as a JSON body.
    pf::DispatchQueue::global().async([=] {
        if (withImages) {
            LDClientServer::sharedInstance().createTreatmentRecordtWithDoctorId(
                doctorId, ownerId, petId, record, images, done);
        } else {
            LDClientServer::sharedInstance().createTreatmentRecordtWithDoctorId(
                doctorId, ownerId, petId, record, done);
        }
    });
}

// Keeps the caret visible while typing by scrolling the text down just far enough, with 8 points
// to spare. A caret at y 150, 22 high, in a view 80 high gives 150 + 22 - 80 + 8 = 100. It never
// scrolls back up.
void LDAddTreatmentRecordViewController::textViewDidChangeSelection(pf::TextView& textView) {
    if (LDCommon::systemVersionNumber() < 7) return;
    const pf::TextRange selected = textView.selectedRange();
    pf::Rect caret = textView.caretRectForPosition(selected.location + selected.length);
    double target = caret.y() + caret.height() - textView.frame().height() + 8;
    if (target < 0) target = 0;
    // A caret rectangle without a finite position must not become a scroll offset.
    if (std::isfinite(caret.y()) && textView.contentOffset().y < target) {
        textView.setContentOffset({0, target});
    }
}

// ---- record row ----

LDTreatmentRecordTableViewCell::LDTreatmentRecordTableViewCell(pf::TableViewCellStyle style,
                                                               std::string reuseIdentifier)
    : pf::TableViewCell(style, std::move(reuseIdentifier)) {
    // The line is added before the circle, so the circle is drawn over it.
    line_ = std::make_shared<pf::View>();
    line_->setBackgroundColor(pf::Color::rgb255(223, 223, 223));
    contentView().addSubview(line_);
    circle_ = std::make_shared<pf::ImageView>(pf::Image::named("icon_circle"));
    contentView().addSubview(circle_);
    timeLabel = std::make_shared<pf::Label>();
    contentView().addSubview(timeLabel);
    titleLabel = std::make_shared<pf::Label>();
    titleLabel->setNumberOfLines(1);
    contentView().addSubview(titleLabel);
    _imagesConents = std::make_shared<pf::ScrollView>();
    contentView().addSubview(_imagesConents);
}

void LDTreatmentRecordTableViewCell::layoutSubviews() {
    pf::TableViewCell::layoutSubviews();
    const double w = contentView().bounds().width(), h = contentView().bounds().height();
    line_->setFrame(pf::Rect(15, 0, 2, h));
    circle_->setFrame(pf::Rect(11, 15, 10, 10));
    // The line ends at 17, so the texts start at 32. The circle spans 11 to 21 and is centred on
    // the line at 16.
    double left = line_->frame().maxX() + 15;
    timeLabel->setFrame(pf::Rect(left, 5, std::max(0.0, w - left), 30));
    titleLabel->setFrame(pf::Rect(left, timeLabel->frame().maxY(), std::max(0.0, w - left), 30));
    // The strip covers 70 to 160 from the top, so a row needs at least 160 points of height to
    // show it whole.
    _imagesConents->setFrame(pf::Rect(25, 70, pf::Screen::bounds().width() - 30, 90));
}

void LDTreatmentRecordTableViewCell::setTreatmentRecordData(
    std::shared_ptr<LDTreatmentRecordModel> record) {
    // A reused row still holds the pictures of its former record, and they have to go before the
    // new ones are added.
    for (auto& v : imageViews) v->removeFromSuperview();
    imageViews.clear();
    treadmentRecord = std::move(record);
    if (!treadmentRecord) {
        timeLabel->setText("");
        titleLabel->setText("");
        _imagesConents->setContentSize({0, 80});
        return;
    }
    timeLabel->setText(treadmentRecord->createTime.str());
    titleLabel->setText(treadmentRecord->record.str());
    const auto& urls = treadmentRecord->imagesUrl;
    // Pictures are 80 wide at a step of 90, which leaves gaps of 10: the third starts at 180, and
    // three give a content width of 270.
    for (size_t i = 0; i < urls.size(); ++i) {
        auto v = std::make_shared<pf::ImageView>(
            pf::Rect(imageWidth * static_cast<double>(i), 0, 80, 80));
        _imagesConents->addSubview(v);
        imageViews.push_back(v);
        getImageWithUrl(urls[i], v);
    }
    // Without this a reused row would open scrolled to where its former record was left.
    _imagesConents->setContentOffset({0, 0});
    _imagesConents->setContentSize({imageWidth * static_cast<double>(urls.size()), 80});
}

LDImage LDTreatmentRecordTableViewCell::getImageFromURL(const std::string& url) {
    return ldImageFromURL(url);
}

void LDTreatmentRecordTableViewCell::getImageWithUrl(const std::string& url,
                                                     std::shared_ptr<pf::ImageView> imageView) {
    // Captures the picture view, not the row. If the row has moved on to another record, a late
    // picture lands in a view already taken off the strip and cannot appear under the wrong
    // record.
    pf::DispatchQueue::global().async([url, imageView]() mutable {
        LDImage image = getImageFromURL(url);
        // The view goes back to the main thread also when nothing came, so
        // that it is never released here.
        pf::DispatchQueue::main().async([imageView = std::move(imageView), image] {
            if (image) imageView->setImage(image);
        });
    });
}
