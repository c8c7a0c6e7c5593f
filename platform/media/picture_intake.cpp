/*
 * Decides whether a picture file may be kept, and words the reason when it may not. The head is
 * read first, without decoding, for the kind and the claimed size; the size limits, the test for a
 * cut-short file and the full decode follow in that order. The cheap checks thus spare the costly
 * ones, and the first to fail names the refusal.
 */
#include "platform/media/picture_intake.h"

#include <algorithm>
#include <optional>

namespace pf {
namespace {

// What a picture file's head claims, read without decoding it.
struct PictureHead {
    const char* kind;  // "JPEG" or "PNG"
    uint64_t width = 0;
    uint64_t height = 0;
};

// The caller must have checked that at + n lies within the span; nothing is checked here.
uint64_t bigEndianAt(std::span<const uint8_t> b, size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
    return v;
}

std::optional<PictureHead> readPictureHead(std::span<const uint8_t> f) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() >= 8 && std::equal(kPng, kPng + 8, f.begin())) {
        PictureHead h{"PNG"};
        static const uint8_t kIhdr[4] = {'I', 'H', 'D', 'R'};
        // The signature takes 8 bytes and the chunk's length 4, so its type stands at 12, the
        // width at 16 and the height at 20. Without IHDR there the sides stay 0, which passes the
        // size limits and leaves the verdict to the later checks.
        if (f.size() >= 24 && std::equal(kIhdr, kIhdr + 4, f.begin() + 12)) {
            h.width = bigEndianAt(f, 16, 4);
            h.height = bigEndianAt(f, 20, 4);
        }
        return h;
    }
    if (f.size() < 3 || f[0] != 0xFF || f[1] != 0xD8 || f[2] != 0xFF) return std::nullopt;
    PictureHead h{"JPEG"};
    // Segments up to the frame's header, which gives the size.
    for (size_t at = 2; at + 4 <= f.size() && f[at] == 0xFF;) {
        uint8_t marker = f[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers stand alone, with no length after them to skip by.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        // C4, C8 and CC lie in the range of frame headers but are not frames, so no size may be
        // read from them.
        bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && at + 9 <= f.size()) {
            h.height = bigEndianAt(f, at + 5, 2);
            h.width = bigEndianAt(f, at + 7, 2);
            break;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        // The length counts its own two bytes but not the marker's: 16 moves on by 18. Even a
        // length of 0 moves on by 2, so the loop ends.
        at += 2 + bigEndianAt(f, at + 2, 2);
    }
    return h;
}

// 70000000 as "70,000,000".
std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // For 70000000 the eight digits get a comma before index 2, with six left, and before
        // index 5, with three left.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

PictureIntake refused(PictureRefusal why, std::string reason) {
    return {nullptr, why, std::move(reason)};
}

}  // namespace

PictureIntake takePictureIn(std::span<const uint8_t> file, const DecodeBound& bound) {
    auto head = readPictureHead(file);
    if (!head) return refused(PictureRefusal::NotAPicture, "the file holds no JPEG or PNG picture");
    std::string kind = head->kind;
    std::string size = std::to_string(head->width) + " x " + std::to_string(head->height);
    // Both limits are inclusive: 8192 x 8192 is exactly 64 << 20 pixels and passes.
    if (head->width > kMostSourceSide || head->height > kMostSourceSide ||
        head->width * head->height > kMostSourcePixels) {
        // Sides of at most 32 bits: their product fits.
        return refused(PictureRefusal::TooLarge,
                       "the " + kind + " is too large: " + size + " is " +
                           grouped(head->width * head->height) + " pixels" +
                           ", where a picture may have at most " + grouped(kMostSourcePixels) +
                           " pixels (64 MP) and " + grouped(kMostSourceSide) + " a side");
    }
    if (Image::isCutShort(file.data(), file.size()))
        return refused(PictureRefusal::CutShort,
                       "the " + kind + " is cut short: the file ends before its picture does");
    if (ImagePtr image = Image::decode(file.data(), file.size(), bound))
        return {image, PictureRefusal::None, {}};
    return refused(PictureRefusal::Unreadable,
                   "the " + kind + (head->width ? " of " + size + " pixels" : "") +
                       " cannot be read: its bytes are damaged or hold less than it claims");
}

}  // namespace pf
