// A JPEG or PNG picture as a peer or a page sends it, decoded and drawn small.
#include "platform/media/canvas.h"
#include "platform/media/image.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(Picture, "tests/platform/media/fuzz/image") {
    pf::ImagePtr image = pf::Image::decode(data, size);
    if (image) {
        pf::Canvas canvas({16, 16});
        canvas.drawImage(*image, {0, 0, 16, 16});
    }
    return 0;
}
