#pragma once
// Portraits as a person's phone gets them: pictures served over HTTP on
// loopback by the messaging cloud stand-in's object store, each a square of
// one colour under its own key.
#include <gtest/gtest.h>

#include <string>

#include "platform/media/image.h"
#include "sandbox/msgcloud/file_store.h"

namespace kittest {

class PortraitServer {
  public:
    PortraitServer() { EXPECT_TRUE(store_.Start()); }
    ~PortraitServer() { store_.Stop(); }

    // The address of a new `side` x `side` picture of `color`.
    std::string put(const std::string& key, pf::Color color, double side = 46) {
        auto png = pf::Image::filled({side, side}, color)->encodePNG();
        EXPECT_TRUE(png);
        if (png) store_.Put(key, std::string(png->begin(), png->end()));
        return store_.UrlOf(key);
    }
    // While held, pictures are asked for but not yet answered.
    void hold(bool on) { store_.SetHoldDownloads(on); }

  private:
    sandbox::msgcloud::ObjectStore store_;
};

// The picture shows `color` at its centre.
inline bool showsColor(const pf::ImagePtr& image, pf::Color color) {
    if (!image) return false;
    pf::Size s = image->size();
    return image->pixelAt(static_cast<int>(s.width / 2), static_cast<int>(s.height / 2)) ==
           pf::Image::filled({1, 1}, color)->pixelAt(0, 0);
}

}  // namespace kittest
