// A JPEG or PNG picture as a peer or a page sends it, weighed for whether
// its file ends before it does, decoded for each use (no use given, a
// message's thumbnail, the screen, a page's spent budget, a page's whole
// budget) and drawn small; what comes out never passes its use.
#include <cstdlib>

#include "platform/media/canvas.h"
#include "platform/media/image.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(Picture, "tests/platform/media/fuzz/image") {
    static const pf::DecodeBound kUses[] = {
        {},
        {360, 360, false, 360 * 360 * 4},
        {375, 667, true, 375 * 667 * 4},
        {4096, 4096, false, 64 * 1024},
        {375, 667, true, size_t{24} << 20},
    };
    (void)pf::Image::isCutShort(data, size);
    for (const pf::DecodeBound& use : kUses) {
        pf::ImagePtr image = pf::Image::decode(data, size, use);
        if (!image) continue;
        if (image->widthPixels() > use.widthPx || image->heightPixels() > use.heightPx ||
            image->pixels().size() * 4 > use.bytes)
            std::abort();
        pf::Canvas canvas({16, 16});
        canvas.drawImage(*image, {0, 0, 16, 16});
    }
    return 0;
}
