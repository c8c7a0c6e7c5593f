// The picture picker: the person picks a picture file or cancels; the
// delegate hears which, and a picker left alone dismisses itself.
#include <gmock/gmock.h>

#include <memory>

#include "platform/foundation/user_defaults.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/widgets/picks.h"
#include "tests/support/test_support.h"

namespace {

// Adds a real picture file to the window, picker and delegate of PickerTest. Each test connects
// picks_ itself, because one of them needs a picker without a delegate.
class ImagePickerTest : public pf::test::PickerTest {
  protected:
    void SetUp() override {
        PickerTest::SetUp();
        png_ = (pf::test::testHome() / "cat.png").string();
        // Wider than high, so a square edited picture cannot be mistaken for the original. If the
        // file cannot be written, the assertion keeps the test body from running.
        ASSERT_TRUE(pf::Image::filled({30, 20}, pf::Color::green())->writePNG(png_));
    }
    std::string png_;
};

TEST_F(ImagePickerTest, APickedFileReachesTheDelegateEditedWhenEditingIsAllowed) {
    picker_->setSourceType(pf::ImagePickerSourceType::SavedPhotosAlbum);
    picker_->setAllowsEditing(true);
    picker_->setDelegate(picks_);
    present();
    // The title goes with the source type: the saved album here, the default source in the next
    // test.
    EXPECT_TRUE(pf::showsText(*window_, "相机胶卷"));

    // A file that holds no picture cannot be picked.
    std::string text = (pf::test::testHome() / "notes.txt").string();
    ASSERT_TRUE(pf::writeFileAtomically(text, "not a picture"));
    // The file exists and can be read, so it is its content that is refused. The picker stays up
    // and the delegate hears nothing.
    EXPECT_FALSE(picker_->pickImageFile(text));
    EXPECT_TRUE(picks_->results.empty());
    EXPECT_EQ(host_->presentedViewController(), picker_.get());

    // True means the picture was accepted, not yet delivered: with editing allowed the framing
    // step comes between.
    EXPECT_TRUE(picker_->pickImageFile(png_));
    // Heard once the square is chosen (image_framing_test.cpp).
    EXPECT_TRUE(picks_->results.empty());
    picker_->chooseFraming();
    ASSERT_EQ(picks_->results.size(), 1u);
    const pf::ImagePickerResult& r = picks_->results[0];
    ASSERT_TRUE(r.originalImage);
    EXPECT_EQ(r.originalImage->size(), (pf::Size{30, 20}));
    ASSERT_TRUE(r.editedImage);
    // Only squareness matters here; the side's length is checked in the framing tests.
    EXPECT_EQ(r.editedImage->size().width, r.editedImage->size().height);
    EXPECT_EQ(r.path, png_);
    EXPECT_EQ(host_->presentedViewController(), nullptr);

    // Not showing: the person cannot pick.
    EXPECT_THROW(picker_->pickImageFile(png_), pf::ActError);
}

TEST_F(ImagePickerTest, WithoutEditingThereIsNoEditedPictureAndCancelIsHeard) {
    picker_->setDelegate(picks_);
    present();
    EXPECT_TRUE(pf::showsText(*window_, "照片"));
    // Without editing there is no framing step, so the result arrives within this call.
    picker_->pickImage(pf::Image::filled({4, 4}, pf::Color::red()));
    ASSERT_EQ(picks_->results.size(), 1u);
    EXPECT_TRUE(picks_->results[0].originalImage);
    EXPECT_FALSE(picks_->results[0].editedImage);

    // The same picker is presented again after its dismissal, now to be cancelled.
    present();
    picker_->cancel();
    EXPECT_EQ(picks_->cancels, 1);
    EXPECT_EQ(host_->presentedViewController(), nullptr);
}

// picks_ exists but is never connected, so only the picker itself can end the presentation, first
// after a cancel and then after a pick.
TEST_F(ImagePickerTest, APickerWithoutADelegateClosesItself) {
    present();
    EXPECT_TRUE(pf::act::tapButton(*window_, "取消"));
    EXPECT_EQ(host_->presentedViewController(), nullptr);
    present();
    EXPECT_TRUE(picker_->pickImageFile(png_));
    EXPECT_EQ(host_->presentedViewController(), nullptr);
}

}  // namespace
