#pragma once
// Drawing a view tree into a picture (Cairo and Pango underneath): the
// snapshot of a view's current content, and screenshots for people.
#include <string>

#include "platform/media/image.h"

namespace pf {

class Canvas;
class View;

// A picture of the view and its subviews at the view's bounds size (`scale`
// pixels per point), as the person sees them: hidden and transparent views
// are left out (the view itself is drawn even when hidden). Lays the tree
// out first. None for an empty view.
ImagePtr renderView(View& view, double scale = 1);
// renderView written as a PNG file; false when nothing could be written.
bool writeViewPNG(View& view, const std::string& path, double scale = 1);
// Draws the tree into `canvas` at its current position.
void drawViewTree(const View& view, Canvas& canvas);

}  // namespace pf
