/*
 * Lets a person move and zoom a picture under a fixed square and cuts out what lies there.
 * arrange() derives the square, the frames, the insets and the zoom limits from the bounds and the
 * picture, and starts the framing afresh. From then on the scroll view's zoom and offset are the
 * record of the framing: framedPixels() turns them back into the picture's pixels, and
 * framedImage() draws that part of the full picture.
 */
#include "platform/ui/widgets/image_framing_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/media/canvas.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "platform/ui/zoom_scroll_view.h"

namespace pf {

namespace {

constexpr double kTitleHeight = 44;
constexpr double kBarHeight = 64;
constexpr double kButtonWidth = 64;
// How many pixels the copy on display has for each screen pixel of the square at the least zoom.
// The framed result does not depend on it.
constexpr double kShownDetail = 2;

std::shared_ptr<View> dimming() {
    auto v = std::make_shared<View>();
    v->setBackgroundColor(Color::black().withAlpha(0.5));
    // The photo under it still takes the drag and the pinch.
    v->setUserInteractionEnabled(false);
    return v;
}

std::shared_ptr<Button> barButton(const char* title) {
    auto b = std::make_shared<Button>(ButtonType::System);
    b->setTitle(title);
    b->setTitleColor(Color::white());
    b->titleLabel().setFont(Font::system(17));
    return b;
}

}  // namespace

ImageFramingView::ImageFramingView(Rect frame) : View(frame) {
    setBackgroundColor(Color::black());
    scroll_ = std::make_shared<ZoomScrollView>(bounds());
    scroll_->setBackgroundColor(Color::black());
    scroll_->setShowsHorizontalScrollIndicator(false);
    scroll_->setShowsVerticalScrollIndicator(false);
    scroll_->setScrollsToTop(false);
    addSubview(scroll_);
    photo_ = std::make_shared<ImageView>(Rect{});
    scroll_->addSubview(photo_);
    // Added after the scroll view, so the strips lie over the photo.
    for (auto& d : dim_) {
        d = dimming();
        addSubview(d);
    }
    outline_ = std::make_shared<View>();
    outline_->layer().borderWidth = 1;
    outline_->layer().borderColor = Color::white(1, 0.8);
    outline_->setUserInteractionEnabled(false);
    addSubview(outline_);

    title_ = std::make_shared<Label>(Rect{});
    title_->setText("移动和缩放");
    title_->setTextColor(Color::white());
    title_->setFont(Font::system(17));
    title_->setTextAlignment(TextAlignment::Center);
    title_->setUserInteractionEnabled(false);
    addSubview(title_);

    bar_ = std::make_shared<View>();
    bar_->setBackgroundColor(Color::black().withAlpha(0.6));
    addSubview(bar_);
    cancel_ = barButton("取消");
    choose_ = barButton("选取");
    // The action may take this view away: it is held until the tap is done.
    cancel_->addTarget(kTouchUpInside, [this](Control&) {
        auto hold = shared_from_this();
        if (onCancel_) onCancel_();
    });
    choose_->addTarget(kTouchUpInside, [this](Control&) {
        auto hold = shared_from_this();
        if (onChoose_) onChoose_();
    });
    bar_->addSubview(cancel_);
    bar_->addSubview(choose_);
    arrange();
}

ImageFramingView::~ImageFramingView() = default;

void ImageFramingView::setActions(std::function<void()> cancel, std::function<void()> choose) {
    // Either action may be empty; the tap handlers test for that before the call.
    onCancel_ = std::move(cancel);
    onChoose_ = std::move(choose);
}

void ImageFramingView::setImage(ImagePtr image) {
    image_ = std::move(image);
    arrange();
}

void ImageFramingView::boundsSizeChanged() {
    // A new size loses the person's drag and zoom: the picture goes back to the least zoom,
    // centred.
    arrange();
}

void ImageFramingView::arrange() {
    const double W = bounds().width(), H = bounds().height();
    const double top = Screen::kStatusBarHeight + kTitleHeight;
    // With W 320, H 568 and a top of 64 the side is min(320, 440) = 320, and the square starts at
    // y 124. A view too low for the bars gives 0, never a negative side.
    const double side = std::max(0.0, std::min(W, H - top - kBarHeight));
    square_ = Rect(std::floor((W - side) / 2), std::floor((H - side) / 2), side, side);

    scroll_->setFrame(bounds());
    title_->setFrame({0, Screen::kStatusBarHeight, W, kTitleHeight});
    bar_->setFrame({0, H - kBarHeight, W, kBarHeight});
    cancel_->setFrame({8, 0, kButtonWidth, kBarHeight});
    choose_->setFrame({W - 8 - kButtonWidth, 0, kButtonWidth, kBarHeight});
    const Rect& s = square_;
    // The side strips are only as tall as the square, so no two strips overlap and darken a corner
    // twice.
    dim_[0]->setFrame({0, 0, W, s.y()});
    dim_[1]->setFrame({0, s.maxY(), W, H - s.maxY()});
    dim_[2]->setFrame({0, s.y(), s.x(), side});
    dim_[3]->setFrame({s.maxX(), s.y(), W - s.maxX(), side});
    outline_->setFrame(s);

    // Any part of the picture can be brought under the square, none of the
    // black around it.
    scroll_->setContentInset({s.y(), s.x(), H - s.maxY(), W - s.maxX()});
    // Without a picture or a square there is nothing to zoom, and the divisions below would meet a
    // zero size.
    if (!image_ || side <= 0 || image_->size().width <= 0 || image_->size().height <= 0) {
        photo_->setImage(nullptr);
        photo_->setFrame({});
        scroll_->setZoomingView(nullptr);
        scroll_->setContentSize({});
        scroll_->setContentOffset({-s.x(), -s.y()});
        return;
    }
    const Size natural = image_->size();
    // The shorter side just fills the square: 640 by 960 points over a side of 320 gives 0.5, so
    // the picture measures 320 by 480.
    const double least = side / std::min(natural.width, natural.height);
    // Drawn from a copy of twice the square's pixels at the least zoom: a
    // photo of many megapixels would be scaled down at every frame of a drag
    // (three times as long at 12 MP). Zoomed in further it shows softer;
    // the framed picture is made from the photo itself.
    const double shownPixels = std::ceil(side * kShownDetail * Screen::scale());
    const double shorter = std::min(image_->widthPixels(), image_->heightPixels());
    ImagePtr shown = image_;
    // Only ever scaled down. A side of 320 at screen scale 2 asks for 1280 pixels, so a 3000 by
    // 4000 photo is shown from a copy of 1280 by 1707.
    if (shorter > shownPixels) {
        double f = shownPixels / shorter;
        shown = image_->scaledToSize(
            {std::round(image_->widthPixels() * f), std::round(image_->heightPixels() * f)});
    }
    // If no copy could be made, the photo itself is shown.
    photo_->setImage(shown ? shown : image_);
    // The frame takes the original's size whichever copy is shown, so the zoom and framedPixels()
    // refer to the original.
    photo_->setFrame({0, 0, natural.width, natural.height});
    scroll_->setZoomingView(photo_);
    scroll_->setMinimumZoomScale(least);
    scroll_->setMaximumZoomScale(least * kMostZoom);
    scroll_->setZoomScale(least);
    // Read after the zoom is set, since the centring needs the zoomed size: for 320 by 480 over a
    // square of 320 at (0, 124) the offset is (0, 80 - 124) = (0, -44).
    Size content = scroll_->contentSize();
    scroll_->setContentOffset(
        {(content.width - side) / 2 - s.x(), (content.height - side) / 2 - s.y()});
}

Rect ImageFramingView::framedPixels() const {
    // An empty rectangle stands for "nothing framed"; framedImage() and dumpText() test its width.
    if (!image_ || square_.width() <= 0 || scroll_->zoomScale() <= 0) return {};
    const double zoom = scroll_->zoomScale();
    const Rect photo = photo_->frame();
    const Point offset = scroll_->contentOffset();
    const double perPoint = image_->scale();
    const double W = image_->widthPixels(), H = image_->heightPixels();
    // From view points to picture pixels: divided by the zoom, times the picture's scale. A square
    // of 320 at zoom 0.5 and scale 1 covers 640 pixels; with the square at y 124 and an offset of
    // -44, y is 80 / 0.5 = 160.
    double sideOf = square_.width() / zoom * perPoint;
    // Capped before the clamps below, whose upper bounds W - sideOf and H - sideOf must not fall
    // under 0.
    sideOf = std::min({sideOf, W, H});
    double x = (square_.x() + offset.x - photo.x()) / zoom * perPoint;
    double y = (square_.y() + offset.y - photo.y()) / zoom * perPoint;
    // Held past an edge (a drag not yet let go): the square stays on the picture.
    x = std::clamp(x, 0.0, W - sideOf);
    y = std::clamp(y, 0.0, H - sideOf);
    return {x, y, sideOf, sideOf};
}

ImagePtr ImageFramingView::framedImage() const {
    Rect from = framedPixels();
    if (from.width() <= 0) return nullptr;
    // A square of 320 points at screen scale 2 gives a least side of 640: a part 300 pixels wide
    // is enlarged to 640, one of 800 stays, one of 3000 shrinks to 1024. The inner min keeps the
    // lower bound from passing the upper one on large squares.
    const double least = std::round(square_.width() * Screen::scale());
    const int side = static_cast<int>(std::clamp(std::round(from.width()),
                                                 std::min(least, double{kMostFramedSide}),
                                                 double{kMostFramedSide}));
    const double k = side / from.width();
    Canvas canvas({double(side), double(side)}, 1);
    if (!canvas.isValid()) return nullptr;
    // The whole picture is drawn, scaled by k and shifted so that the framed corner lands on (0,
    // 0); the canvas edges cut off the rest.
    canvas.drawImage(*image_, {-from.x() * k, -from.y() * k, image_->widthPixels() * k,
                               image_->heightPixels() * k});
    return canvas.image();
}

std::string ImageFramingView::dumpText() const {
    Rect f = framedPixels();
    if (f.width() <= 0) return {};
    char buf[96];
    std::snprintf(buf, sizeof buf, "framing %g,%g %gx%g", std::round(f.x()), std::round(f.y()),
                  std::round(f.width()), std::round(f.height()));
    return buf;
}

}  // namespace pf
