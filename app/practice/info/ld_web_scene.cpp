/*
 * Gives web page screens their view in code.
 */
#include "app/practice/info/ld_web_scene.h"

std::shared_ptr<pf::WebView> ldLoadWebViewScene(pf::ViewController& screen) {
    // The qualified call runs the base version; a virtual call would enter the screen's own
    // loadView, which calls this function, and never end.
    screen.pf::ViewController::loadView();
    pf::View& root = *screen.view();
    auto web = std::make_shared<pf::WebView>(root.bounds());
    web->setAutoresizingMask(pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleHeight);
    root.addSubview(web);
    return web;
}
