#include "messaging/kit/media/qv_image_preview_controller.h"

#include <algorithm>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "platform/device/photo_library.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

void QVImagePreviewController::viewDidLoad() {
    std::weak_ptr<QVImagePreviewController> weak =
        std::static_pointer_cast<QVImagePreviewController>(shared_from_this());
    auto tint = QVIM::sharedQVIM().globalNavigationBarTintColor;
    auto cancel = pf::BarButtonItem::withTitle(QVKitLocalizedString("Cancel"),
                                               pf::BarButtonStyle::Plain, [weak] {
                                                   if (auto self = weak.lock())
                                                       self->leftBarButtonItemPressed();
                                               });
    cancel->setTintColor(tint);
    navigationItem().setLeftBarButtonItem(cancel);
    auto save = pf::BarButtonItem::withTitle(QVKitLocalizedString("Save"),
                                             pf::BarButtonStyle::Plain, [weak] {
                                                 if (auto self = weak.lock())
                                                     self->rightBarButtonItemPressed();
                                             });
    save->setTintColor(tint);
    navigationItem().setRightBarButtonItem(save);

    view()->setBackgroundColor(pf::Color::black());
    originalImageView = std::make_shared<pf::ImageView>(view()->bounds());
    view()->addSubview(originalImageView);
    qvImageProressView = std::make_shared<QVImageMessageProgressView>(pf::Rect(0, 0, 135, 135));
}

void QVImagePreviewController::viewDidAppear(bool) {
    view()->addSubview(qvImageProressView);
    qvImageProressView->setCenter(view()->bounds().center());
    qvImageProressView->startAnimating();
    startDownload(messageModel);
}

void QVImagePreviewController::startDownload(const std::shared_ptr<QVMessageModel>& model) {
    auto content = model ? std::dynamic_pointer_cast<QVImageMessage>(model->content) : nullptr;
    if (!content) {
        showNotice("exclamation", "图片已被删除");
        loadEnded();
        return;
    }
    auto url = content->imageUrl().value_or("");
    bool remote = model->messageDirection != 1 || url.starts_with("http");
    if (!remote) {
        pf::logLine("imageurl is " + url);
        auto image = pf::Image::fromFile(url, pf::Screen::pictureBound());
        if (image) {
            picturePath_ = url;
            showPicture(image);
        } else {
            showNotice("exclamation", "图片已被删除");
        }
        loadEnded();
        return;
    }
    std::weak_ptr<QVImagePreviewController> weak =
        std::static_pointer_cast<QVImagePreviewController>(shared_from_this());
    QVIM::sharedQVIM().imClient()->downloadMediaFile(
        static_cast<uint32_t>(model->conversationType), model->targetId.value_or(""), 1, url,
        [weak](int32_t percent) {
            pf::mainQueue().async([weak, percent] {
                if (auto self = weak.lock()) self->qvImageProressView->updateProgress(percent);
            });
        },
        [weak](const std::string& path) {
            pf::mainQueue().async([weak, path] {
                auto self = weak.lock();
                if (!self) return;
                if (auto image = pf::Image::fromFile(path, pf::Screen::pictureBound())) {
                    self->picturePath_ = path;
                    self->showPicture(image);
                } else {
                    self->showNotice("exclamation", "图片已被删除");
                }
                self->loadEnded();
            });
        },
        [weak](int32_t code) {
            pf::mainQueue().async([weak, code] {
                auto self = weak.lock();
                if (!self) return;
                if (code == 404) {
                    self->showNotice("exclamation", "图片已被删除");
                } else {
                    self->showNotice("broken", "图片加载失败");
                }
                self->loadEnded();
            });
        });
}

void QVImagePreviewController::showPicture(const pf::ImagePtr& image) {
    originalImageView->setImage(image);
    createScaleView(image);
}

void QVImagePreviewController::loadEnded() {
    qvImageProressView->stopAnimating();
    qvImageProressView->removeFromSuperview();
    imageDownloadDone();
    if (!savePending_) return;
    savePending_ = false;
    save();
}

void QVImagePreviewController::showNotice(const char* imageName, const char* text) {
    loadFailed_ = true;
    auto root = view();
    double W = root->bounds().width(), H = root->bounds().height();
    auto icon = std::make_shared<pf::ImageView>(QVKitUtility::imageNamed(imageName));
    icon->sizeToFit();
    icon->setCenter({W / 2, H / 2 - 50});
    root->addSubview(icon);
    auto label = std::make_shared<pf::Label>(pf::Rect(W / 2 - 75, H / 2, 150, 30));
    label->setTextAlignment(pf::TextAlignment::Center);
    label->setText(text);
    root->addSubview(label);
    if (scrollView) scrollView->setBackgroundColor(pf::Color::white());
    if (imageView) imageView->setBackgroundColor(pf::Color::white());
    root->setBackgroundColor(pf::Color::white());
}

void QVImagePreviewController::createScaleView(const pf::ImagePtr& image) {
    scrollView = std::make_shared<pf::ScrollView>(view()->bounds());
    scrollView->setBackgroundColor(pf::Color::black());
    scrollView->setDelegate(as<pf::ScrollViewDelegate>());
    scrollView->setShowsHorizontalScrollIndicator(false);
    scrollView->setShowsVerticalScrollIndicator(false);
    imageView = createUIImageView(image, *scrollView);
    baseImageSize_ = imageView->frame().size;
    scrollView->setContentSize(view()->bounds().size);
    zoomScale_ = minimumZoomScale;
    scrollView->addSubview(imageView);
    imageView->setCenter(scrollView->bounds().center());
    view()->addSubview(scrollView);
}

std::shared_ptr<pf::ImageView> QVImagePreviewController::createUIImageView(
    const pf::ImagePtr& image, pf::View& parent) {
    auto view = std::make_shared<pf::ImageView>(image);
    view->setContentMode(pf::ContentMode::ScaleAspectFill);
    double w = image->size().width, h = image->size().height;
    double W = parent.bounds().width(), H = parent.bounds().height();
    double r = std::max(w / W, h / H);
    view->setFrame(r > 1 ? pf::Rect(0, 0, w / r, h / r) : pf::Rect(0, 0, w, h));
    return view;
}

void QVImagePreviewController::setZoomScale(double scale) {
    if (!scrollView || !imageView) return;
    zoomScale_ = std::clamp(scale, minimumZoomScale, maximumZoomScale);
    pf::Size size{baseImageSize_.width * zoomScale_, baseImageSize_.height * zoomScale_};
    pf::Rect bounds = scrollView->bounds();
    scrollView->setContentSize(
        {std::max(size.width, bounds.width()), std::max(size.height, bounds.height())});
    imageView->setFrame({0, 0, size.width, size.height});
    pf::Size content = scrollView->contentSize();
    double x = size.width > bounds.width() ? content.width / 2 : bounds.width() / 2;
    double y = size.height > bounds.height() ? content.height / 2 : bounds.height() / 2;
    imageView->setCenter({x, y});
}

void QVImagePreviewController::leftBarButtonItemPressed() {
    if (auto* nav = navigationController()) {
        nav->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}

void QVImagePreviewController::rightBarButtonItemPressed() {
    if (!originalImageView || !originalImageView->image()) {
        // Still loading: save once the picture is there.
        if (!loadFailed_) {
            savePending_ = true;
            return;
        }
    }
    save();
}

void QVImagePreviewController::save() {
    pf::ImagePtr image = picturePath_.empty() ? nullptr : pf::Image::fromFile(picturePath_);
    if (!image && originalImageView) image = originalImageView->image();
    pf::PhotoLibrary::saveImageToSavedPhotosAlbum(image, [](std::optional<int> error) {
        pf::AlertView::make(std::nullopt,
                            QVKitLocalizedString(error ? "SavePhotoFailed" : "SavePhotoSuccess"),
                            {}, QVKitLocalizedString("OK"), {})
            ->show();
    });
}
