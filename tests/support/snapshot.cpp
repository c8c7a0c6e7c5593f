/*
 * Checks pictures against stored PNG references and reports the outcome as a gtest result. The
 * View overload of matchesSnapshot settles animations, renders and passes the picture to the Image
 * overload, which loads the reference, has compareSnapshots judge the pixels and writes the files
 * that show a mismatch. shoot stands apart: it renders a view to a file and compares nothing.
 */
#include "tests/support/snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/ui/animation.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"
#include "tests/support/test_support.h"

namespace pf::test {

namespace {

// Returned as int so that the difference of two channels can go below zero. For 0xFF102030, a
// shift of 16 gives 0x10, or 16.
int channel(uint32_t p, int shift) {
    return static_cast<int>((p >> shift) & 0xFF);
}

bool updating() {
    const char* v = std::getenv("PEMO_UPDATE_SNAPSHOTS");
    // Only the exact value "1" switches updating on; "true" does not.
    return v && std::string(v) == "1";
}

}  // namespace

// A pixel is judged by its worst channel, not by a sum: at tolerance 6, four channels each off by
// 6 pass, while one off by 7 counts as changed. With unequal sizes the counts stay 0 and
// `difference` stays null, so callers must look at sameSize first.
SnapshotComparison compareSnapshots(const Image& expected, const Image& actual, int tolerance) {
    SnapshotComparison c;
    c.sameSize = expected.widthPixels() == actual.widthPixels() &&
                 expected.heightPixels() == actual.heightPixels();
    if (!c.sameSize) return c;
    const auto& a = expected.pixels();
    const auto& b = actual.pixels();
    std::vector<uint32_t> diff(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        int worst = 0;
        for (int shift : {0, 8, 16, 24}) {
            worst = std::max(worst, std::abs(channel(a[i], shift) - channel(b[i], shift)));
        }
        // Taken before the tolerance test, so it can be above 0 while changedPixels is 0.
        c.largestDifference = std::max(c.largestDifference, worst);
        if (worst > tolerance) {
            ++c.changedPixels;
            diff[i] = 0xFFFF0000u;
        } else {
            // A faded grey copy of the picture, for orientation.
            int grey = (channel(b[i], 16) + channel(b[i], 8) + channel(b[i], 0)) / 3;
            // Squeezes grey into 192...255, so that the red pixels stand out: black gives 255 - 63
            // = 192, and white stays 255.
            uint32_t g = static_cast<uint32_t>(255 - (255 - grey) / 4);
            diff[i] = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    }
    c.difference = std::make_shared<Image>(expected.widthPixels(), expected.heightPixels(),
                                           std::move(diff), 1, true);
    return c;
}

std::filesystem::path snapshotDir() {
    return sourceDir() / "tests" / "snapshots";
}

::testing::AssertionResult matchesSnapshot(const Image& picture, const std::string& name) {
    std::filesystem::path dir = snapshotDir();
    std::filesystem::path reference = dir / (name + ".png");
    std::filesystem::path fresh = dir / (name + ".new.png");
    std::filesystem::path diffPath = dir / (name + ".diff.png");
    std::error_code ec;
    // Removed before comparing, so that a passing run does not keep pictures from an earlier
    // failure. A missing file is no error here.
    std::filesystem::remove(fresh, ec);
    std::filesystem::remove(diffPath, ec);
    ImagePtr expected = Image::fromFile(reference.string());
    std::string problem;
    if (!expected) {
        problem = "there is no reference " + reference.string();
    } else {
        SnapshotComparison c = compareSnapshots(*expected, picture);
        if (!c.sameSize) {
            problem = "the picture is " + std::to_string(picture.widthPixels()) + "x" +
                      std::to_string(picture.heightPixels()) + ", the reference " +
                      std::to_string(expected->widthPixels()) + "x" +
                      std::to_string(expected->heightPixels());
        } else if (c.changedPixels > 0) {
            problem = std::to_string(c.changedPixels) + " pixels differ from " +
                      reference.string() + " (by up to " + std::to_string(c.largestDifference) +
                      ")";
            c.difference->writePNG(diffPath.string());
        } else {
            // A match returns before updating() is asked, so a reference within tolerance is not
            // rewritten in update mode either.
            return ::testing::AssertionSuccess();
        }
    }
    std::filesystem::create_directories(dir, ec);
    if (updating()) {
        picture.writePNG(reference.string());
        // The comparison above may just have written a diff, which is out of date once the
        // reference is replaced.
        std::filesystem::remove(diffPath, ec);
        return ::testing::AssertionSuccess() << "wrote " << reference.string();
    }
    picture.writePNG(fresh.string());
    return ::testing::AssertionFailure()
           << name << ": " << problem << "; the new picture is " << fresh.string();
}

::testing::AssertionResult matchesSnapshot(View& view, const std::string& name) {
    // Done before rendering, so the picture does not depend on how far an animation had got.
    finishAnimations();
    ImagePtr picture = renderView(view, 1);
    if (!picture) return ::testing::AssertionFailure() << name << ": the view drew nothing";
    return matchesSnapshot(*picture, name);
}

std::string shoot(View& view, const std::string& name) {
    const char* dir = std::getenv("PEMO_SHOTS");
    std::filesystem::path folder = dir ? std::filesystem::path(dir) : testHome();
    std::error_code ec;
    // The error code is not looked at; the result of writeViewPNG decides whether a path is
    // returned.
    std::filesystem::create_directories(folder, ec);
    auto path = (folder / (name + ".png")).string();
    return writeViewPNG(view, path, 2) ? path : std::string();
}

}  // namespace pf::test
