// One request to the screen server as the bytes a connection sends, with
// "{token}" and "{port}" standing for the server's own (so that the
// mutations reach past the refusal of strangers), while a picture picker
// that stays whatever is picked asks for a picture.
#include <memory>
#include <string>

#include "platform/device/address_book.h"
#include "platform/foundation/application.h"
#include "platform/foundation/dispatch.h"
#include "platform/screen/screen_server.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"
#include "tests/support/fuzz_target.h"

namespace {
class KeepAsking : public pf::ImagePickerControllerDelegate {
    void imagePickerControllerDidFinishPicking(pf::ImagePickerController&,
                                               const pf::ImagePickerResult&) override {}
    void imagePickerControllerDidCancel(pf::ImagePickerController&) override {}
};
}  // namespace

PEMO_FUZZ_TARGET(ScreenRequest, "tests/platform/screen/fuzz/screen_request") {
    // Not started: no socket, and the main thread is this one.
    static pf::ScreenServer* server = [] {
        pf::bindMainThread();
        return new pf::ScreenServer();
    }();
    auto window = std::make_shared<pf::Window>();
    auto root = std::make_shared<pf::ViewController>();
    auto picker = std::make_shared<pf::ImagePickerController>();
    auto delegate = std::make_shared<KeepAsking>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    picker->setDelegate(delegate);
    root->presentViewController(picker, false);
    std::string request(reinterpret_cast<const char*>(data), size);
    for (auto [mark, value] : {std::pair<std::string, std::string>{"{token}", server->token()},
                               {"{port}", std::to_string(server->port())}}) {
        for (size_t at = 0; (at = request.find(mark, at)) != std::string::npos; at += value.size())
            request.replace(at, mark.size(), value);
    }
    volatile size_t answered = server->reply(request).size();
    (void)answered;
    pf::AddressBook::reset();
    pf::Application::shared().reset();
    return 0;
}
