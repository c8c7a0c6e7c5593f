/*
 * Runs RemoteImageView and ImageCache against a real HTTP server on loopback. The server's request
 * counter is the main evidence: a count that stays at one shows that a later load was answered
 * from memory or from disk. Answers arrive asynchronously, so the tests set an address, pump until
 * the result shows, and only then compare pictures, files and counts.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/media/image.h"
#include "platform/ui/remote_image_view.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

// A picture server on loopback that counts its requests.
class PictureServer {
  public:
    PictureServer() {
        // The bytes are encoded once, before the server thread starts, so the handler only ever
        // reads them.
        png = *Image::filled({4, 3}, Color::rgb255(200, 10, 10))->encodePNG();
        server.Get("/p.png", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(std::string(png.begin(), png.end()), "image/png");
        });
        server.Get("/broken", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content("not a picture", "text/plain");
        });
        // Binding happens here and not on the new thread, so port is already known to url() when
        // the constructor returns.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~PictureServer() {
        // stop() makes listen_after_bind() return. Without it join() would wait forever, and
        // destroying a thread that is still joinable ends the program.
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    httplib::Server server;
    std::vector<uint8_t> png;
    // Atomic because the handlers count on the server's threads while the test reads on its own.
    std::atomic<int> requests{0};
    int port = 0;
    std::thread thread;
};

class RemoteImageViewTest : public test::UiTest {
  protected:
    PictureServer server;
    ImageCache cache{test::testHome() / "pictures"};
    ImagePtr placeholder = Image::filled({2, 2}, Color::white());
};

TEST_F(RemoteImageViewTest, ShowsThePlaceholderThenThePictureAndFetchesItOnce) {
    auto view = std::make_shared<RemoteImageView>(Rect(0, 0, 40, 40));
    view->setImageCache(&cache);
    view->setPlaceholderImage(placeholder);
    view->setImageURL(server.url("/p.png"));
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_TRUE(test::pumpUntil([&] { return view->image() != placeholder; }));
    // The placeholder is 2 by 2, so a size of 4 by 3 can only come from the served picture.
    EXPECT_EQ(view->image()->size(), (Size{4, 3}));

    auto second = std::make_shared<RemoteImageView>();
    second->setImageCache(&cache);
    second->setImageURL(server.url("/p.png"));
    EXPECT_EQ(second->image(), view->image());  // from memory, at once
    EXPECT_EQ(server.requests.load(), 1);
}

TEST_F(RemoteImageViewTest, ADiskCopyServesAfterMemoryIsCleared) {
    bool done = false;
    cache.loadImage(server.url("/p.png"), [&](const ImagePtr&) { done = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    EXPECT_TRUE(std::filesystem::exists(cache.fileForURL(server.url("/p.png"))));
    // With memory empty, only the file or a new request can supply the picture; the count below
    // rules out the request.
    cache.clearMemory();
    ImagePtr again;
    cache.loadImage(server.url("/p.png"), [&](const ImagePtr& image) { again = image; });
    ASSERT_TRUE(test::pumpUntil([&] { return again != nullptr; }));
    EXPECT_EQ(server.requests.load(), 1);
}

TEST_F(RemoteImageViewTest, BytesThatAreNoPictureAndALaterAddressKeepTheRightImage) {
    auto view = std::make_shared<RemoteImageView>();
    view->setImageCache(&cache);
    view->setPlaceholderImage(placeholder);
    view->setImageURL(server.url("/p.png"));
    view->setImageURL(server.url("/broken"));
    ASSERT_TRUE(test::pumpUntil([&] { return server.requests.load() == 2; }));
    while (drainMainQueue() > 0) {
    }
    // The first answer came for an address the view no longer shows.
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_FALSE(std::filesystem::exists(cache.fileForURL(server.url("/broken"))));
    // Taking the address away leaves the placeholder in place.
    view->setImageURL(std::nullopt);
    EXPECT_EQ(view->image(), placeholder);
}

}  // namespace
}  // namespace pf
