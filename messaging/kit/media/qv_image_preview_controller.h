#pragma once
// The full-size picture of an image message: downloaded through the
// library (own pictures read from their local file) with a progress ring,
// shown zoomable, and saved to the photo library on request.
#include <memory>
#include <optional>

#include "messaging/kit/base/qv_base_view_controller.h"
#include "messaging/kit/base/qv_message_model.h"
#include "messaging/kit/media/qv_image_message_progress_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"

class QVImagePreviewController : public QVBaseViewController, public pf::ScrollViewDelegate {
  public:
    QVImagePreviewController() = default;

    std::shared_ptr<QVMessageModel> messageModel;
    std::shared_ptr<pf::ImageView> originalImageView;
    std::shared_ptr<QVImageMessageProgressView> qvImageProressView;
    unsigned progressStep = 0;
    std::shared_ptr<pf::ScrollView> scrollView;
    std::shared_ptr<pf::ImageView> imageView;

    void startDownload(const std::shared_ptr<QVMessageModel>& model);
    void createScaleView(const pf::ImagePtr& image);
    std::shared_ptr<pf::ImageView> createUIImageView(const pf::ImagePtr& image, pf::View& parent);
    virtual void imageDownloadDone() {}
    void leftBarButtonItemPressed();
    // Saves the picture; pressed before it has loaded, the save waits for it.
    void rightBarButtonItemPressed();

    // Zooming (1 to 10): the picture grows and stays centred.
    double minimumZoomScale = 1;
    double maximumZoomScale = 10;
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    void showPicture(const pf::ImagePtr& image);
    void showNotice(const char* imageName, const char* text);
    void loadEnded();
    void save();

    double zoomScale_ = 1;
    pf::Size baseImageSize_;
    bool savePending_ = false;
    bool loadFailed_ = false;
    // The file the shown picture came from: the screen holds it at the
    // screen's size, the album gets it whole.
    std::string picturePath_;
};
