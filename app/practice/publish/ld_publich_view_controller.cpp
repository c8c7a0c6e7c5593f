/*
 * Runs the screen on which a doctor writes a post and adds pictures. selectedImages is the source
 * of truth for the pictures: a pick appends to it, and loadData then rebuilds the tiles from it.
 * Submitting copies the text and pictures, sends them from a global queue and returns to the main
 * queue with the outcome. The screen closes only on success; after a failure it keeps its content
 * for another try.
 */
#include "app/practice/publish/ld_publich_view_controller.h"

#include "app/core/common/ld_common.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/server/ld_client_server.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"

void LDPublichViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    // The submit button and the tap recognizer belong to this screen and hold their actions, so a
    // strong pointer in them would keep the screen alive for good.
    std::weak_ptr<LDPublichViewController> weak = as<LDPublichViewController>();
    const bool modern = LDCommon::systemVersionNumber() >= 7;
    if (modern) setEdgesForExtendedLayout(pf::kRectEdgeBottom);

    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::white());
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    setTitle("发布动态");

    auto submit = std::make_shared<pf::Button>(pf::Rect(0, 0, 40, 40));
    submit->setTitle("提交");
    submit->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
        if (auto self = weak.lock()) self->saveClcik();
    });
    navigationItem().setRightBarButtonItem(pf::BarButtonItem::withCustomView(submit));

    selectedImages.clear();
    imageViews.clear();

    recordView = std::make_shared<pf::TextView>();
    recordView->setFont(pf::Font::system(16));
    recordView->setBackgroundColor(pf::Color::rgb255(233, 233, 233));
    recordView->layer().cornerRadius = 5;
    recordView->setClipsToBounds(true);
    root.addSubview(recordView);
    // Widths and heights rather than right and bottom edges: for a scroll
    // view (a text view is one) those edges stand for the end of its content.
    recordView->addConstraints({recordView->left() == root.left() + 20,
                                recordView->width() == root.width() - 40,
                                recordView->top() == root.top() + 84, recordView->height() == 120});
    if (modern) setAutomaticallyAdjustsScrollViewInsets(false);

    // A tap on the background ends text entry, which puts the keyboard away.
    root.addGestureRecognizer(pf::tapCalling(weak, &LDPublichViewController::tapped));

    mainScrollview = std::make_shared<pf::ScrollView>();
    root.addSubview(mainScrollview);
    // The pictures start at 84 + 120 + 20 = 224 below the top, and the height subtracts the same
    // sum so that the area ends at the bottom of the view. A change to the text field's position
    // or height must be made here too.
    mainScrollview->addConstraints({mainScrollview->left() == root.left() + 20,
                                    mainScrollview->width() == root.width() - 40,
                                    mainScrollview->top() == recordView->bottom() + 20,
                                    mainScrollview->height() == root.height() - 84 - 120 - 20});

    // Four tiles share a row. A view 320 wide gives (320 - 40) * 0.25 = 70 for each. This must be
    // set before loadData, which places the tiles by it.
    scrollViewItemsWidth = (root.frame().width() - 40) * 0.25;
    loadData();
}

void LDPublichViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    // Paired with viewWillDisappear, which brings the shared tab bar back for the next screen.
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDPublichViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDPublichViewController::loadData() {
    const double w = scrollViewItemsWidth;
    // Tiles must leave the scroll view before the list is cleared, or the old ones would stay on
    // screen beneath the new.
    for (const pf::ViewPtr& v : imageViews) v->removeFromSuperview();
    imageViews.clear();
    for (const LDImage& image : selectedImages) {
        imageViews.push_back(std::make_shared<pf::ImageView>(image));
    }
    // The add button takes the place after the last picture. With eight pictures there is no room
    // left, and the button is not made.
    if (imageViews.size() < kMaxImages) {
        auto add = std::make_shared<pf::Button>();
        add->setBackgroundImage(pf::Image::named("treatment_add"));
        std::weak_ptr<LDPublichViewController> weak = as<LDPublichViewController>();
        add->addTarget(pf::kTouchUpInside, [weak](pf::Control&) {
            if (auto self = weak.lock()) self->showImagePickerTapped();
        });
        imageViews.push_back(add);
    }
    for (size_t i = 0; i < imageViews.size(); ++i) {
        // Column is i % 4 and row is i / 4. With w = 70, tile 5 lands at (70, 70) and measures 60
        // by 60, which leaves a gap of 10 to its neighbours.
        imageViews[i]->setFrame(pf::Rect(static_cast<double>(i % 4) * w,
                                         static_cast<double>(i / 4) * w, w - 10, w - 10));
        mainScrollview->addSubview(imageViews[i]);
    }
    const double rows = static_cast<double>(imageViews.size() / 4 + 1);
    mainScrollview->setContentSize({view()->frame().width(), w * rows});
}

void LDPublichViewController::showImagePickerTapped() {
    LDCommon::presentEditingPicker(*this, pickerController,
                                   pf::ImagePickerSourceType::SavedPhotosAlbum);
}

void LDPublichViewController::imagePickerControllerDidFinishPicking(
    pf::ImagePickerController& picker, const pf::ImagePickerResult& result) {
    // A pick without an edited picture adds nothing.
    if (result.editedImage && selectedImages.size() < kMaxImages) {
        selectedImages.push_back(result.editedImage);
    }
    picker.dismissViewController(true);
    // Also runs when nothing was added; rebuilding from an unchanged list gives the same grid.
    loadData();
}

void LDPublichViewController::tapped() {
    recordView->resignFirstResponder();
}

void LDPublichViewController::saveClcik() {
    pf::ProgressHUD::show("正在发布...");
    const std::string text = recordView->text();
    if (text.empty()) {
        // The progress display is already up at this point and has to go before the alert asks for
        // a text.
        pf::ProgressHUD::dismiss();
        LDCommon::alertWithTag(this, "请填写内容");
        return;
    }
    // Everything the request needs is copied before leaving this thread, so the background work
    // never reads the text view or the list while the user goes on editing.
    const int64_t doctorId = LDAccountModel::sharedInstance().userId;
    const std::vector<LDImage> images = selectedImages;
    std::weak_ptr<LDPublichViewController> weak = as<LDPublichViewController>();
    pf::DispatchQueue::global().async([doctorId, text, images, weak] {
        LDClientServer::sharedInstance().publicMessageWithDoctorId(
            doctorId, text, images, [weak](std::shared_ptr<LDResultModel> result) {
                // The answer touches the interface, so it is moved to the main queue. A null
                // result counts as a failure, like a nonzero resultType.
                pf::DispatchQueue::main().async([weak, result] {
                    if (!result || result->resultType != 0) {
                        pf::ProgressHUD::showError("发布失败");
                        return;
                    }
                    pf::ProgressHUD::showSuccess("发布成功");
                    auto self = weak.lock();
                    if (!self) return;
                    auto* nav = self->navigationController();
                    // Pops only while this screen is on top. If the user has already gone back or
                    // another screen covers it, a pop would take away the wrong one.
                    if (nav && nav->topViewController() == self.get()) nav->popViewController(true);
                });
            });
    });
}
