#pragma once
// Screens compared with reference pictures under tests/snapshots/. A missing
// or different reference fails the test and leaves NAME.new.png (the picture
// now) and NAME.diff.png (differing pixels in red over a faded copy) beside
// it for review; with PEMO_UPDATE_SNAPSHOTS=1 the new picture becomes the
// reference instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/media/image.h"

namespace pf {
class View;
}

namespace pf::test {

// Channels (0...255) may differ this much before a pixel counts as changed:
// enough for rounding in the renderer, far below any change of colour.
inline constexpr int kSnapshotTolerance = 6;

struct SnapshotComparison {
    bool sameSize = false;
    int changedPixels = 0;
    int largestDifference = 0;  // over all channels and pixels
    ImagePtr difference;        // none when the sizes differ
};

SnapshotComparison compareSnapshots(const Image& expected, const Image& actual,
                                    int tolerance = kSnapshotTolerance);

std::filesystem::path snapshotDir();

::testing::AssertionResult matchesSnapshot(const Image& picture, const std::string& name);
// Ends the motion under way, lays the view's tree out and renders it at one
// pixel per point.
::testing::AssertionResult matchesSnapshot(View& view, const std::string& name);

// Writes a picture of the view (two pixels per point) for people to look
// at: NAME.png in $PEMO_SHOTS when set, else in the test's home folder.
// Answers the path, or nothing when it could not be written.
std::string shoot(View& view, const std::string& name);

}  // namespace pf::test
