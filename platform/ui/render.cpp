#include "platform/ui/render.h"

#include "platform/media/canvas.h"
#include "platform/ui/view.h"

namespace pf {

namespace {

ImageFit fitFor(ContentMode m) {
    switch (m) {
        case ContentMode::ScaleAspectFit:
            return ImageFit::AspectFit;
        case ContentMode::ScaleAspectFill:
            return ImageFit::AspectFill;
        case ContentMode::Center:
            return ImageFit::Center;
        default:
            return ImageFit::Stretch;
    }
}

void drawTree(const View& v, Canvas& c, bool root) {
    if (!root && (v.isHidden() || v.alpha() <= 0.01)) return;
    c.save();
    if (!root) c.translate(v.frame().x(), v.frame().y());
    bool group = v.alpha() < 1;
    if (group) c.beginGroup();
    Rect local({0, 0}, v.bounds().size);
    const Layer& layer = v.layer();
    if (v.clipsToBounds()) c.clipToRect(local, layer.cornerRadius);
    if (auto bg = v.backgroundColor()) c.fillRect(local, *bg, layer.cornerRadius);
    if (layer.contents) c.drawImage(*layer.contents, local, fitFor(v.contentMode()));
    c.translate(-v.bounds().x(), -v.bounds().y());
    v.draw(c);
    for (const auto& s : v.subviews()) drawTree(*s, c, false);
    c.translate(v.bounds().x(), v.bounds().y());
    if (layer.borderWidth > 0)
        c.strokeRect(local, layer.borderColor, layer.borderWidth, layer.cornerRadius);
    if (group) c.endGroup(v.alpha());
    c.restore();
}

}  // namespace

void drawViewTree(const View& view, Canvas& canvas) {
    drawTree(view, canvas, true);
}

ImagePtr renderView(View& view, double scale) {
    view.layoutIfNeeded();
    // Frames are drawn again and again: into pixel memory kept warm.
    Canvas canvas(view.bounds().size, scale, Canvas::Reused{});
    if (!canvas.isValid()) return nullptr;
    drawTree(view, canvas, true);
    return canvas.image();
}

bool writeViewPNG(View& view, const std::string& path, double scale) {
    ImagePtr img = renderView(view, scale);
    return img && img->writePNG(path);
}

}  // namespace pf
