/*
 * Gives the picker tests a key window with a host controller, an unpresented picker and a
 * recording delegate. A test connects the delegate itself, calls present(), then picks or cancels;
 * the delegate stores the outcome and dismisses the picker, so the same picker can be presented
 * again.
 */
#pragma once
// A picker shown over a screen of a window, and a delegate that keeps what
// it hears and closes the picker.
#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"

namespace pf::test {

class Picks : public ImagePickerControllerDelegate {
  public:
    void imagePickerControllerDidFinishPicking(ImagePickerController& picker,
                                               const ImagePickerResult& r) override {
        results.push_back(r);
        picker.dismissViewController(true);
    }
    void imagePickerControllerDidCancel(ImagePickerController& picker) override {
        ++cancels;
        picker.dismissViewController(true);
    }
    std::vector<ImagePickerResult> results;
    int cancels = 0;
};

class PickerTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        host_ = std::make_shared<ViewController>();
        window_ = std::make_shared<Window>();
        window_->setRootViewController(host_);
        window_->makeKeyAndVisible();
        picker_ = std::make_shared<ImagePickerController>();
        picks_ = std::make_shared<Picks>();
    }
    void TearDown() override {
        // The window goes before the base fixture is torn down.
        window_.reset();
        UiTest::TearDown();
    }
    void present() {
        host_->presentViewController(picker_, true);
        // A failure here leaves only present(); the calling test runs on.
        ASSERT_EQ(host_->presentedViewController(), picker_.get());
    }
    std::shared_ptr<ViewController> host_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<ImagePickerController> picker_;
    std::shared_ptr<Picks> picks_;
};

}  // namespace pf::test
