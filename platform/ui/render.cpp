/*
 * Draws a view and then its subviews, depth first, onto a canvas, and can return the result as a
 * picture or write it as a PNG. Each view draws between a save and a restore, so its position,
 * transform and clip reach its subviews but not its siblings. The root's own frame position,
 * transform and hidden flag are ignored.
 */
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
    // Where the view is drawn, which differs from its values while it moves.
    const View::Presentation p = v.presentation();
    if (!root && (v.isHidden() || p.alpha <= 0.01)) return;
    const Transform& t = p.transform;
    // A transform that flattens the view leaves nothing to see.
    if (!root && t.a * t.d - t.b * t.c == 0) return;
    c.save();
    if (!root) c.translate(p.frame.x(), p.frame.y());
    Rect local({0, 0}, p.bounds.size);
    if (!root && !t.isIdentity()) {
        // Moves the origin to the middle so the transform leaves the centre in place: at scale 2,
        // a view 100 wide covers -50 to 150.
        c.translate(local.midX(), local.midY());
        c.concat(t);
        c.translate(-local.midX(), -local.midY());
    }
    // The view and its subviews fade as one picture; faded singly, overlapping ones would show
    // through each other.
    bool group = p.alpha < 1;
    if (group) c.beginGroup();
    const Layer& layer = v.layer();
    if (layer.shadowColor && !v.clipsToBounds()) {
        c.fillShadow(local.offsetBy(layer.shadowOffset.width, layer.shadowOffset.height),
                     *layer.shadowColor, layer.shadowRadius, local);
    }
    if (v.clipsToBounds()) c.clipToRect(local, layer.cornerRadius);
    if (auto bg = p.backgroundColor) c.fillRect(local, *bg, layer.cornerRadius);
    if (layer.contents) c.drawImage(*layer.contents, local, fitFor(v.contentMode()));
    // Content scrolls by the bounds origin: with origin y 100, a subview at 120 is drawn at 20.
    // This is undone after the subviews so that the border stays on the view's edge.
    c.translate(-p.bounds.x(), -p.bounds.y());
    v.draw(c);
    for (const auto& s : v.subviews()) drawTree(*s, c, false);
    c.translate(p.bounds.x(), p.bounds.y());
    if (layer.borderWidth > 0)
        c.strokeRect(local, layer.borderColor, layer.borderWidth, layer.cornerRadius);
    if (group) c.endGroup(p.alpha);
    c.restore();
}

}  // namespace

void drawViewTree(const View& view, Canvas& canvas) {
    drawTree(view, canvas, true);
}

ImagePtr renderView(View& view, double scale) {
    // Comes first because drawing takes the tree as const and does no layout.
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
