#pragma once
// Pictures: immutable pixel buffers that decode from and encode to JPEG and
// PNG, scale and crop, and are looked up by name among the resources.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/color.h"
#include "platform/media/geometry.h"

namespace pf {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

// The largest source read at all: every pixel a picture claims is read,
// whatever the size it is shown at (at most a 64-megapixel camera's photo),
// and no side may pass what Cairo draws (a longer one put its drawing into
// an error state that lost everything drawn after it).
inline constexpr uint64_t kMostSourcePixels = 64ull << 20;
inline constexpr uint64_t kMostSourceSide = 32767;

// How large a decoded picture may come out, set by where it is shown: a
// peer or a page may claim any size in a header of a few bytes.
struct DecodeBound {
    // A picture larger than this many pixels comes out reduced to fit
    // (keeping its proportions).
    int widthPx = 4096;
    int heightPx = 4096;
    // A reduced picture keeps its size in points (its scale drops below 1),
    // as a page lays out pictures by their own size; otherwise it is a
    // smaller picture at scale 1.
    bool keepPointSize = false;
    // The most the decoded pixels may take, reduced or not.
    size_t bytes = size_t{64} << 20;
    // When set (from any thread), the decode gives up, also while it waits
    // for its share of DecodeWork: a newer request has made it stale. Not
    // owned; it outlives the decode.
    const std::atomic<bool>* stop = nullptr;
};

// What decoding holds beyond the pixels it keeps (a progressive JPEG keeps
// every coefficient of its picture until its last scan, an interlaced PNG
// read smaller the pixels of its first passes) comes from one budget for
// the whole process: a decode waits, in the order asked, until its share is
// free, so that decodes running at once never hold more than the budget.
class DecodeWork {
  public:
    // The largest picture read at all: a 64-megapixel progressive JPEG with
    // its colour at full resolution (128 bytes a block of 8 x 8, three
    // components) and the blocks its edges round up to.
    static constexpr size_t kBudgetBytes = size_t{400} << 20;

    // Holds `bytes` of the budget until destroyed, once they are free; holds
    // nothing when `bytes` pass the whole budget or `stop` is set first.
    explicit DecodeWork(size_t bytes, const std::atomic<bool>* stop = nullptr);
    ~DecodeWork();
    DecodeWork(const DecodeWork&) = delete;
    DecodeWork& operator=(const DecodeWork&) = delete;
    bool held() const { return held_; }

    static size_t bytesInUse();
    // The most held at once, as each share was taken, since the last reset
    // (what was held before it counts only beside a share taken after).
    static size_t peakBytes();
    static void resetPeak();

  private:
    size_t bytes_;
    bool held_ = false;
};

class Image {
  public:
    // Pixels are premultiplied 32-bit ARGB in native byte order, row by row
    // without padding (the layout Cairo draws from).
    Image(int widthPx, int heightPx, std::vector<uint32_t> pixels, double scale = 1,
          bool opaque = false);

    // A picture of `size` points at scale 1 filled with one colour.
    static ImagePtr filled(Size size, Color color);
    // A transparent picture to draw into whose pixel memory, once the last
    // reference goes, serves the next one: frames made again and again reuse
    // warm memory instead of faulting in megabytes of fresh pages each time.
    static std::shared_ptr<Image> reusable(int widthPx, int heightPx, double scale);
    // For drawing into a picture made by `reusable` before it is handed out.
    uint32_t* writablePixels() { return pixels_.data(); }

    // JPEG or PNG bytes, recognised by their signature, decoded to fit
    // `bound`; none for anything else, for damaged data, for a picture
    // whose pixels would pass `bound.bytes`, for one of more than 64
    // megapixels or with a side longer than 32,767 pixels, for one claiming
    // more pixels than the bytes that make them can hold (a JPEG codes
    // every block of 8 x 8 in at least a bit of its scans, whatever comments
    // and application data come with them; deflate expands a byte to at
    // most 1032), for a JPEG whose scans pass over its blocks far more often
    // than an encoder's, for a decode stopped by `bound.stop`, and when the
    // memory for it cannot be had. Chunks of a PNG that no pixel comes from
    // (texts, compressed or not, and the like) are skipped unread. What the
    // decode holds beyond its pixels is waited for from DecodeWork: a JPEG of
    // several scans shown at an eighth of its size or less (each component
    // a block a pixel) is read from its blocks' DC alone, two bytes a block
    // instead of every coefficient. A JPEG cut short in its scans shows as
    // far as its bytes go.
    static ImagePtr decode(const std::vector<uint8_t>& bytes, const DecodeBound& bound = {});
    static ImagePtr decode(const uint8_t* data, size_t size, const DecodeBound& bound = {});
    // Only a regular file is read, opened without waiting (see
    // regular_file.h).
    static ImagePtr fromFile(const std::string& path, const DecodeBound& bound = {});
    // Whether JPEG or PNG bytes end before their picture does: a JPEG whose
    // end marker does not follow its last scan, a PNG without its last chunk
    // or whose image data stops before its last row. A file taken to keep is
    // refused so, whatever a decode would make of it. False for damaged
    // bytes that are whole and for anything else; any bytes are read in one
    // pass, a PNG's image data expanded as far as its rows go.
    static bool isCutShort(const uint8_t* data, size_t size);

    // Pictures of a megapixel or more decoded on the main thread since the
    // program began: each held the screen while it decoded, where a photo
    // belongs in the background (tests read this).
    static uint64_t largePicturesDecodedOnMainThread();

    // Looks the name up below the resources folder (see resources.h): as
    // given, then with "@2x.png" (scale 2), ".png", ".jpg" and ".jpeg"
    // appended, first in "images/" and then at the top. A name that matches
    // no file yields none. Found pictures are kept for later calls.
    static ImagePtr named(const std::string& name);
    static void clearNamedCache();

    int widthPixels() const { return width_; }
    int heightPixels() const { return height_; }
    double scale() const { return scale_; }
    // Size in points: pixels divided by the scale.
    Size size() const { return {width_ / scale_, height_ / scale_}; }
    bool isOpaque() const { return opaque_; }
    // The resource name the picture was loaded under; empty otherwise.
    const std::string& name() const { return name_; }

    const std::vector<uint32_t>& pixels() const { return pixels_; }
    // Unpremultiplied colour of one pixel; transparent outside the picture.
    Color pixelAt(int x, int y) const;

    // Encoders answer none when the picture is empty or encoding fails.
    // JPEG quality is 0...1 (clamped); transparency becomes black.
    std::optional<std::vector<uint8_t>> encodeJPEG(double quality) const;
    // `fast`: less time, larger bytes (for pictures that go once over loopback).
    std::optional<std::vector<uint8_t>> encodePNG(bool fast = false) const;
    bool writePNG(const std::string& path) const;
    bool writeJPEG(const std::string& path, double quality) const;

    // A new picture of exactly `size` points at scale 1, stretched without
    // keeping the aspect ratio; none for an empty size.
    ImagePtr scaledToSize(Size size) const;
    // The pixels inside `pixelRect` (clipped to the picture), at scale 1.
    ImagePtr cropped(Rect pixelRect) const;

    // A copy that carries a name (used by the resource lookup).
    ImagePtr withName(std::string name) const;
    // A copy that stretches only between the caps (in points): corners keep
    // their size, edges stretch along themselves, the middle both ways.
    ImagePtr resizableImageWithCapInsets(EdgeInsets capInsets) const;
    const EdgeInsets& capInsets() const { return capInsets_; }

  private:
    int width_;
    int height_;
    double scale_;
    bool opaque_;
    std::string name_;
    std::vector<uint32_t> pixels_;
    EdgeInsets capInsets_;
};

}  // namespace pf
