/*
 * Shows one message's picture full screen, lets the person zoom into it and saves it to the photo
 * library. Appearing on screen starts the load: a local file is decoded directly, anything else is
 * downloaded first, and both paths meet in showFile, which decodes in the background and ends in
 * loadEnded, as failures do. Views and members are touched on the main queue only; background work
 * holds the controller weakly and carries its own stop flag. The first picture stays in
 * originalImageView as the base, while imageView inside the scroll view is swapped for sharper
 * decodes of the same file as the zoom changes.
 */
#include "messaging/kit/media/qv_image_preview_controller.h"

#include <algorithm>
#include <cmath>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "platform/device/photo_library.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

QVImagePreviewController::~QVImagePreviewController() {
    // Decodes under way may outlast the controller. Each holds its flag by shared pointer, so
    // setting it here is valid whether or not the decode has ended.
    if (zoomStop_) zoomStop_->store(true);
    if (loadStop_) loadStop_->store(true);
}

void QVImagePreviewController::viewDidLoad() {
    // Weak, because the buttons belong to the controller's own navigation item: a strong capture
    // would keep the controller alive through itself. shared_from_this needs the controller to be
    // owned by a shared_ptr already.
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
    // No message, or one whose content is not an image: the load ends at once, which also takes
    // away the ring that viewDidAppear started.
    if (!content) {
        showNotice("exclamation", "图片已被删除");
        loadEnded();
        return;
    }
    auto url = content->imageUrl().value_or("");
    bool remote = model->messageDirection != 1 || url.starts_with("http");
    if (!remote) {
        pf::logLine("imageurl is " + url);
        showFile(url);
        return;
    }
    std::weak_ptr<QVImagePreviewController> weak =
        std::static_pointer_cast<QVImagePreviewController>(shared_from_this());
    QVIM::sharedQVIM().imClient()->downloadMediaFile(
        static_cast<uint32_t>(model->conversationType), model->targetId.value_or(""), 1, url,
        [weak](int32_t percent) {
            // Each callback hops to the main queue before touching views, and locks the controller
            // only there, so a download that ends after the screen has closed does nothing.
            pf::mainQueue().async([weak, percent] {
                if (auto self = weak.lock()) self->qvImageProressView->updateProgress(percent);
            });
        },
        [weak](const std::string& path) {
            pf::mainQueue().async([weak, path] {
                if (auto self = weak.lock()) self->showFile(path);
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

void QVImagePreviewController::showFile(const std::string& path) {
    // A photo of many megapixels takes a while: the screen keeps answering,
    // the progress ring turning, meanwhile.
    std::weak_ptr<QVImagePreviewController> weak =
        std::static_pointer_cast<QVImagePreviewController>(shared_from_this());
    loadStop_ = std::make_shared<std::atomic<bool>>(false);
    pf::DecodeBound bound = pf::Screen::pictureBound();
    pf::globalQueue().async([weak, path, bound, stop = loadStop_]() mutable {
        // The bound holds a bare pointer to the flag. The lambda's own copy of the shared pointer
        // keeps the flag alive until the decode returns, even if the controller has gone.
        bound.stop = stop.get();
        pf::ImagePtr image = pf::Image::fromFile(path, bound);
        pf::mainQueue().async([weak, path, image] {
            auto self = weak.lock();
            if (!self) return;
            if (image) {
                // Set only once the file has decoded, and before loadEnded, so that a waiting save
                // finds it. A non-empty path therefore means there is a picture to zoom and a file
                // to save.
                self->picturePath_ = path;
                self->showPicture(image);
            } else {
                self->showNotice("exclamation", "图片已被删除");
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
    // Cleared before saving, so one press made during the load gives one save.
    savePending_ = false;
    save();
}

void QVImagePreviewController::showNotice(const char* imageName, const char* text) {
    // From here on a press of Save no longer waits for a picture.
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
    // The scroll view and its image view exist only after a picture has been shown, so a load that
    // fails first finds neither.
    if (scrollView) scrollView->setBackgroundColor(pf::Color::white());
    if (imageView) imageView->setBackgroundColor(pf::Color::white());
    root->setBackgroundColor(pf::Color::white());
}

void QVImagePreviewController::createScaleView(const pf::ImagePtr& image) {
    scrollView = std::make_shared<pf::ZoomScrollView>(view()->bounds());
    scrollView->setBackgroundColor(pf::Color::black());
    scrollView->setDelegate(as<pf::ScrollViewDelegate>());
    scrollView->setZoomDelegate(as<pf::ZoomScrollViewDelegate>());
    scrollView->setShowsHorizontalScrollIndicator(false);
    scrollView->setShowsVerticalScrollIndicator(false);
    scrollView->setMaximumZoomScale(maximumZoomScale);
    imageView = createUIImageView(image, *scrollView);
    scrollView->setMinimumZoomScale(minimumZoomScale);
    scrollView->addSubview(imageView);
    scrollView->setZoomingView(imageView);
    scrollView->setZoomScale(minimumZoomScale);
    scrollView->setContentSize(view()->bounds().size);
    imageView->setCenter(scrollView->bounds().center());
    // Added last, so it lies over originalImageView, which keeps the base picture for the return
    // to the smallest zoom.
    view()->addSubview(scrollView);
    // Held with its size in points: a scale of 1 means no pixel was left out.
    shownWhole_ = image->scale() >= 1;
}

std::shared_ptr<pf::ImageView> QVImagePreviewController::createUIImageView(
    const pf::ImagePtr& image, pf::View& parent) {
    auto view = std::make_shared<pf::ImageView>(image);
    view->setContentMode(pf::ContentMode::ScaleAspectFill);
    double w = image->size().width, h = image->size().height;
    double W = parent.bounds().width(), H = parent.bounds().height();
    // The larger ratio decides, so the whole picture fits and keeps its shape. In a 400 x 800
    // parent, an 800 x 600 picture gives r = 2 and a frame of 400 x 300; a 100 x 100 one gives r
    // below 1 and keeps its size.
    double r = std::max(w / W, h / H);
    view->setFrame(r > 1 ? pf::Rect(0, 0, w / r, h / r) : pf::Rect(0, 0, w, h));
    return view;
}

double QVImagePreviewController::zoomScale() const {
    return scrollView ? scrollView->zoomScale() : minimumZoomScale;
}

void QVImagePreviewController::setZoomScale(double scale) {
    if (scrollView) scrollView->setZoomScale(scale);
}

void QVImagePreviewController::scrollViewDidZoom(pf::ZoomScrollView& view) {
    if (!imageView) return;
    pf::Rect frame = imageView->frame(), bounds = view.bounds();
    pf::Size content = view.contentSize();
    // Each axis is decided alone: a picture narrower than the screen stays in the middle of the
    // screen, a wider one in the middle of the content so that it can be scrolled. With bounds of
    // 400 x 800 and a frame and content of 600 x 450, the centre is (300, 400).
    double x = frame.width() > bounds.width() ? content.width / 2 : bounds.width() / 2;
    double y = frame.height() > bounds.height() ? content.height / 2 : bounds.height() / 2;
    imageView->setCenter({x, y});
}

void QVImagePreviewController::scrollViewDidEndZooming(pf::ZoomScrollView&, double) {
    showPixelsForZoom();
}

void QVImagePreviewController::showPixelsForZoom() {
    if (!imageView || !originalImageView || picturePath_.empty()) return;
    pf::ImagePtr base = originalImageView->image();
    if (zoomScale() <= minimumZoomScale) {
        // Back to the picture the screen held from the start; the large one
        // goes, and so does a decode for it.
        zoomWanted_.reset();
        if (zoomStop_) zoomStop_->store(true);
        if (base && imageView->image() != base) {
            imageView->setImage(base);
            shownWhole_ = base->scale() >= 1;
        }
        return;
    }
    pf::Size frame = imageView->frame().size;
    double w = frame.width * kPixelsPerPoint, h = frame.height * kPixelsPerPoint;
    double most = static_cast<double>(kMostZoomBytes / 4);
    if (w * h > most) {
        // Within the memory: a little less than the zoom shows.
        double k = std::sqrt(most / (w * h));
        w = std::floor(w * k), h = std::floor(h * k);
    } else {
        // Every pixel the zoom shows, the part of one at the edge included.
        w = std::ceil(w), h = std::ceil(h);
    }
    pf::DecodeBound bound{std::max(1, static_cast<int>(w)), std::max(1, static_cast<int>(h)), true,
                          kMostZoomBytes};
    pf::ImagePtr shown = imageView->image();
    bool served = false;
    if (shown) {
        double have = shown->widthPixels(), want = bound.widthPx;
        // Enough and not wastefully more, or all the file has.
        served = (have >= want * 0.9 && have <= want * 2) || (have < want && shownWhole_);
    }
    if (served) {
        // What is shown serves: a decode for an older zoom is stale.
        zoomWanted_.reset();
        if (zoomStop_) zoomStop_->store(true);
        return;
    }
    zoomWanted_ = bound;
    // One decode at a time: the one under way is stale; this one follows it.
    if (zoomStop_) {
        // zoomStop_ stays set until the stopped decode reports back, and that callback starts the
        // bound left in zoomWanted_. Several zooms meanwhile overwrite it, so only the latest is
        // decoded.
        zoomStop_->store(true);
        return;
    }
    startZoomDecode();
}

void QVImagePreviewController::startZoomDecode() {
    // Ends the chain: each finished decode calls this again, and with nothing wanted no new one
    // starts.
    if (!zoomWanted_) return;
    pf::DecodeBound bound = *zoomWanted_;
    zoomWanted_.reset();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    zoomStop_ = stop;
    std::weak_ptr<QVImagePreviewController> weak =
        std::static_pointer_cast<QVImagePreviewController>(shared_from_this());
    pf::globalQueue().async([weak, path = picturePath_, bound, stop]() mutable {
        bound.stop = stop.get();
        pf::ImagePtr image = pf::Image::fromFile(path, bound);
        pf::mainQueue().async([weak, image, stop] {
            auto self = weak.lock();
            if (!self) return;
            if (self->zoomStop_ == stop) self->zoomStop_.reset();
            // The flag is read again here because it may have been set after the decode finished
            // but before this ran; a stale picture would otherwise replace the one now wanted. A
            // failed decode leaves the shown picture as it is.
            if (image && !stop->load() && self->imageView) {
                self->imageView->setImage(image);
                self->shownWhole_ = image->scale() >= 1;
            }
            self->startZoomDecode();
        });
    });
}

void QVImagePreviewController::leftBarButtonItemPressed() {
    // Inside a navigation controller the whole stack is dismissed, not just this screen.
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
    // Captures nothing, so the result can be told even after this screen has closed. Any error
    // value means failure, 0 included; only an empty optional is success.
    auto told = [](std::optional<int> error) {
        pf::AlertView::make(std::nullopt,
                            QVKitLocalizedString(error ? "SavePhotoFailed" : "SavePhotoSuccess"),
                            {}, QVKitLocalizedString("OK"), {})
            ->show();
    };
    // The file itself, as it came: the picture on screen holds only what the screen shows.
    if (!picturePath_.empty()) {
        pf::PhotoLibrary::saveImageFileToSavedPhotosAlbum(picturePath_, told);
        return;
    }
    pf::PhotoLibrary::saveImageToSavedPhotosAlbum(
        originalImageView ? originalImageView->image() : nullptr, told);
}
