#pragma once
// JPEG and PNG decoding for image.cpp (not part of the interface): pictures
// come out no larger than their bound, read row by row and averaged down so
// that only the result and a row or two are ever held.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// jpeglib.h needs the size types declared first.
#include <jpeglib.h>

#include "platform/media/image.h"

namespace pf::detail {

struct DecodedPixels {
    int width = 0;
    int height = 0;
    // The picture's own size, before any reduction.
    int sourceWidth = 0;
    int sourceHeight = 0;
    bool opaque = true;
    std::vector<uint32_t> pixels;  // premultiplied ARGB, as Image holds them
};

// The size a `width` x `height` picture comes out at under `bound`; false
// when it passes the bound even so.
bool fittedSize(uint64_t width, uint64_t height, const DecodeBound& bound, int* outWidth,
                int* outHeight);

// False for damaged data or a picture past `bound`; a failed allocation
// ends the decode the same way (nothing is thrown).
bool decodeJpeg(const uint8_t* data, size_t size, const DecodeBound& bound, DecodedPixels* out);
bool decodePng(const uint8_t* data, size_t size, const DecodeBound& bound, DecodedPixels* out);

// Whether the file ends before its picture does: a JPEG's end marker never
// comes after its scans, a PNG's last chunk never comes or its image data
// stops short of its rows. Damaged bytes are not cut short.
bool jpegCutShort(const uint8_t* data, size_t size);
bool pngCutShort(const uint8_t* data, size_t size);

// libjpeg's errors jump back to `jump` (set by the caller) instead of ending
// the program, and its messages stay silent.
struct JpegErr {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
jpeg_error_mgr* jpegErrors(JpegErr* err);

inline uint32_t packPremultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Most pictures are opaque, and every pixel of them passes here.
    if (a == 255) return 0xff000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    auto pm = [a](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
    return (static_cast<uint32_t>(a) << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
}

}  // namespace pf::detail
