#pragma once
// The full-size picture of an image message: downloaded through the
// library (own pictures read from their local file) with a progress ring,
// shown zoomable, and saved to the photo library on request.
#include <atomic>
#include <memory>
#include <optional>

#include "messaging/kit/base/qv_base_view_controller.h"
#include "messaging/kit/base/qv_message_model.h"
#include "messaging/kit/media/qv_image_message_progress_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/zoom_scroll_view.h"

class QVImagePreviewController : public QVBaseViewController,
                                 public pf::ScrollViewDelegate,
                                 public pf::ZoomScrollViewDelegate {
  public:
    QVImagePreviewController() = default;
    // A decode under way for a preview that has gone stops.
    ~QVImagePreviewController() override;

    std::shared_ptr<QVMessageModel> messageModel;
    std::shared_ptr<pf::ImageView> originalImageView;
    std::shared_ptr<QVImageMessageProgressView> qvImageProressView;
    unsigned progressStep = 0;
    std::shared_ptr<pf::ZoomScrollView> scrollView;
    std::shared_ptr<pf::ImageView> imageView;

    void startDownload(const std::shared_ptr<QVMessageModel>& model);
    void createScaleView(const pf::ImagePtr& image);
    std::shared_ptr<pf::ImageView> createUIImageView(const pf::ImagePtr& image, pf::View& parent);
    virtual void imageDownloadDone() {}
    void leftBarButtonItemPressed();
    // Saves the picture; pressed before it has loaded, the save waits for it.
    void rightBarButtonItemPressed();

    // Zooming (1 to 10, by a pinch or set): the picture grows and stays
    // centred, and is drawn from as many of the file's pixels as the zoom
    // shows (within kMostZoomBytes), decoded off the main thread: one decode
    // at a time, a newer zoom stopping the one under way and taking its
    // place.
    double minimumZoomScale = 1;
    double maximumZoomScale = 10;
    double zoomScale() const;
    void setZoomScale(double scale);
    // The most the pixels of a zoomed picture may take: a 16-megapixel
    // photo whole.
    static constexpr size_t kMostZoomBytes = size_t{64} << 20;
    // The screen is drawn for the person at two pixels a point.
    static constexpr double kPixelsPerPoint = 2;

    void scrollViewDidZoom(pf::ZoomScrollView& view) override;
    void scrollViewDidEndZooming(pf::ZoomScrollView& view, double scale) override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    // Decodes the picture at `path` for the screen off the main thread, then
    // shows it, or the deleted-image notice when it does not decode.
    void showFile(const std::string& path);
    void showPicture(const pf::ImagePtr& image);
    void showNotice(const char* imageName, const char* text);
    void loadEnded();
    void save();

    // Decodes the picture again at the pixels the zoom shows, unless the
    // one shown serves.
    void showPixelsForZoom();
    void startZoomDecode();

    bool savePending_ = false;
    bool loadFailed_ = false;
    // The file the shown picture came from: the screen holds it at the
    // pixels it shows, the album gets the file itself.
    std::string picturePath_;
    // The picture shown holds every pixel of the file.
    bool shownWhole_ = false;
    // The zoom decode under way, if any: set, its stop ends it; and the
    // bound the newest zoom asked for while it ran, decoded after it.
    std::shared_ptr<std::atomic<bool>> zoomStop_;
    std::optional<pf::DecodeBound> zoomWanted_;
    // Stops the first decode when the screen goes.
    std::shared_ptr<std::atomic<bool>> loadStop_;
};
