#pragma once
// Pictures from outside the program that it keeps or sends on: handed over
// by the page, picked in the photo library, a local file uploaded again at a
// start, a save into the library. A decoder shows what it can of a picture
// cut short (mostly grey) and a header may claim any size, so a picture to
// keep is taken only whole, within the sizes a picture may have, and making
// the pixels it claims. Any thread; the decode may take long on a large
// photo, so not on the main thread.
#include <cstdint>
#include <span>
#include <string>

#include "platform/media/image.h"

namespace pf {

enum class PictureRefusal {
    None,
    NotAPicture,  // neither JPEG nor PNG
    TooLarge,     // more pixels, or a longer side, than any picture read
    CutShort,     // the file ends before its picture does
    Unreadable,   // damaged, or holds less than it claims
};

struct PictureIntake {
    // Decoded to fit the bound asked for; none when refused.
    ImagePtr image;
    PictureRefusal refusal = PictureRefusal::None;
    // Why it was refused, in a sentence naming the picture ("the JPEG is
    // cut short: ..."); empty when taken.
    std::string reason;
    bool taken() const { return refusal == PictureRefusal::None; }
};

// `bound` sizes the decoded picture (a check alone may ask for a small one:
// a JPEG is then read at a fraction of its size, every scan still weighed).
PictureIntake takePictureIn(std::span<const uint8_t> file, const DecodeBound& bound = {});

}  // namespace pf
