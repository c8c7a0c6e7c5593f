/*
 * Turns JPEG or PNG bytes into premultiplied 32-bit ARGB buffers and back, with Cairo doing the
 * scaling. Decoding picks a decoder by signature, then wraps its pixels in an Image whose
 * constructor makes the buffer match the size. Lookups by name try several paths and share results
 * through a cache behind a mutex. PNG encoding and reusable frames borrow vectors from two
 * process-wide pools and hand them back afterwards. Scaling, cropping, naming and setting caps
 * leave the source picture as it was and answer a new one.
 */
#include "platform/media/image.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <new>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/regular_file.h"
#include "platform/media/detail/image_decode.h"
#include "platform/media/resources.h"

namespace pf {

namespace {

using detail::packPremultiplied;

// Undoes the premultiplication with rounding to the nearest value: a channel of 64 under alpha 128
// gives (64 * 255 + 64) / 128 = 128. Alpha 0 is answered before the division, since it would
// divide by zero and no colour survives it.
void unpack(uint32_t px, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) {
    a = px >> 24;
    uint32_t pr = (px >> 16) & 0xff, pg = (px >> 8) & 0xff, pb = px & 0xff;
    if (a == 255) {  // most of a screen: nothing to divide
        r = static_cast<uint8_t>(pr);
        g = static_cast<uint8_t>(pg);
        b = static_cast<uint8_t>(pb);
        return;
    }
    if (a == 0) {
        r = g = b = 0;
        return;
    }
    // The clamp matters for words that are not validly premultiplied: a channel of 200 under alpha
    // 100 comes to 510, which would wrap when cut to a byte.
    auto un = [a](uint32_t c) {
        return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    };
    r = un(pr);
    g = un(pg);
    b = un(pb);
}

// Premultiplied ARGB words to RGBA bytes. Opaque pixels, most of a screen,
// only trade red for blue: in runs of them a word is written at once, a loop
// the compiler makes wide.
void unpackAll(const std::vector<uint32_t>& pixels, uint8_t* rgba) {
    constexpr size_t kRun = 16;
    const size_t n = pixels.size();
    const uint32_t* src = pixels.data();
    size_t i = 0;
    // The swapped word lands in memory as R, G, B, A only when the low byte is stored first:
    // 0xff112233 becomes 0xff332211, stored as 11 22 33 ff.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + kRun <= n; i += kRun) {
            // The AND keeps all eight top bits only if the 16 pixels are all opaque; a single
            // translucent one sends its whole run through unpack.
            uint32_t alphas = 0xff000000u;
            for (size_t k = 0; k < kRun; ++k) alphas &= src[i + k];
            if (alphas != 0xff000000u) {
                for (size_t k = i; k < i + kRun; ++k)
                    unpack(src[k], rgba[k * 4], rgba[k * 4 + 1], rgba[k * 4 + 2], rgba[k * 4 + 3]);
                continue;
            }
            uint32_t words[kRun];
            for (size_t k = 0; k < kRun; ++k) {
                const uint32_t px = src[i + k];
                words[k] = (px & 0xff00ff00u) | ((px >> 16) & 0xffu) | ((px & 0xffu) << 16);
            }
            std::memcpy(rgba + i * 4, words, sizeof words);
        }
    }
    // Takes the last n % 16 pixels, or the whole picture on a big-endian machine.
    for (; i < n; ++i)
        unpack(src[i], rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]);
}

// A few large buffers kept warm between uses; beyond `kKept` they are freed.
template <typename T>
class BufferPool {
  public:
    // A kept buffer comes back with its old length and contents, and an empty pool gives an empty
    // vector, so the caller must size and overwrite what it gets.
    std::vector<T> take() {
        std::lock_guard lock(mu_);
        if (kept_.empty()) return {};
        std::vector<T> buffer = std::move(kept_.back());
        kept_.pop_back();
        return buffer;
    }
    // Capacity is judged, not length, because capacity is the memory that would stay held. At four
    // bytes a pixel, 2048 x 2048 is exactly 16 MiB and is still kept. A refused buffer is not
    // moved from, so it stays with the caller, whose destructor frees it.
    void give(std::vector<T>&& buffer) {
        if (buffer.capacity() * sizeof(T) > kMaxBytes) return;  // a photo, not a frame
        std::lock_guard lock(mu_);
        if (kept_.size() < kKept) kept_.push_back(std::move(buffer));
    }

  private:
    // One frame encoded while the next is drawn; one encoding at a time.
    static constexpr size_t kKept = 2;
    static constexpr size_t kMaxBytes = 16u << 20;
    std::mutex mu_;
    std::vector<std::vector<T>> kept_;
};

BufferPool<uint32_t>& framePixels() {
    static BufferPool<uint32_t> pool;
    return pool;
}

BufferPool<uint8_t>& encodeBuffers() {
    static BufferPool<uint8_t> pool;
    return pool;
}

// jpeg_mem_dest allocates the bytes with malloc, so they are released with std::free and never
// with delete.
struct JpegBuf {
    unsigned char* data = nullptr;
    unsigned long size = 0;
};

// libjpeg reports a fatal error by jumping back to the setjmp below rather than by returning, so
// the calls after it need no checks of their own.
bool encodeJpeg(const Image& img, int quality, JpegBuf* out) {
    jpeg_compress_struct cinfo;
    detail::JpegErr err;
    cinfo.err = detail::jpegErrors(&err);
    // Set after setjmp and read after the jump, so without volatile its value there would be
    // indeterminate. It starts null because an error can come before the row exists, and freeing
    // null does nothing. A vector would not do, as longjmp must not skip a destructor.
    JSAMPLE* volatile row = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(row);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out->data, &out->size);
    cinfo.image_width = static_cast<JDIMENSION>(img.widthPixels());
    cinfo.image_height = static_cast<JDIMENSION>(img.heightPixels());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    int w = img.widthPixels();
    row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(w) * 3));
    const uint32_t* px = img.pixels().data();
    // jpeg_write_scanlines advances next_scanline, which both picks the source row and ends the
    // loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t* src = px + static_cast<size_t>(cinfo.next_scanline) * w;
        for (int x = 0; x < w; ++x) {
            // Premultiplied channels over black are the colour to write.
            row[x * 3] = (src[x] >> 16) & 0xff;
            row[x * 3 + 1] = (src[x] >> 8) & 0xff;
            row[x * 3 + 2] = src[x] & 0xff;
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(row);
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The surface borrows the pixels instead of copying them, so the image must outlive it. The stride
// is width * 4 because rows carry no padding.
cairo_surface_t* surfaceFor(const Image& img) {
    // Cairo only reads from this surface; the cast drops const for its API.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(img.pixels().data()));
    return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, img.widthPixels(),
                                               img.heightPixels(), img.widthPixels() * 4);
}

enum class PictureKind { None, Jpeg, Png };

// By the signature.
PictureKind pictureKind(const uint8_t* data, size_t size) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data) return PictureKind::None;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return PictureKind::Jpeg;
    return size >= 8 && std::memcmp(data, kPng, 8) == 0 ? PictureKind::Png : PictureKind::None;
}

}  // namespace

// Keeps the rule the other methods index by: pixels_ holds exactly width * height words. A short
// vector is filled up with transparent zeros and a long one is cut; negative sides become 0, and a
// scale that is not above 0 becomes 1, as size() divides by it.
Image::Image(int widthPx, int heightPx, std::vector<uint32_t> pixels, double scale, bool opaque)
    : width_(std::max(0, widthPx)),
      height_(std::max(0, heightPx)),
      scale_(scale > 0 ? scale : 1),
      opaque_(opaque),
      pixels_(std::move(pixels)) {
    pixels_.resize(static_cast<size_t>(width_) * height_);
}

// Sides are rounded to whole pixels, so 10.4 x 3.5 makes 10 x 4; one that rounds to 0 gives null.
ImagePtr Image::filled(Size size, Color color) {
    int w = static_cast<int>(std::lround(size.width)),
        h = static_cast<int>(std::lround(size.height));
    if (w <= 0 || h <= 0) return nullptr;
    uint32_t px = packPremultiplied(color.red8(), color.green8(), color.blue8(), color.alpha8());
    return std::make_shared<Image>(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, px), 1,
                                   color.alpha8() == 255);
}

std::shared_ptr<Image> Image::reusable(int widthPx, int heightPx, double scale) {
    if (widthPx <= 0 || heightPx <= 0) return nullptr;
    std::vector<uint32_t> pixels = framePixels().take();
    // assign clears what the last frame left while reusing the vector's capacity, so no allocation
    // happens when the next frame is no larger.
    pixels.assign(static_cast<size_t>(widthPx) * heightPx, 0);
    // The custom deleter is what returns the pixels to the pool. It must move them out before the
    // delete, which would otherwise free them with the image.
    return std::shared_ptr<Image>(new Image(widthPx, heightPx, std::move(pixels), scale, false),
                                  [](Image* image) {
                                      framePixels().give(std::move(image->pixels_));
                                      delete image;
                                  });
}

ImagePtr Image::decode(const std::vector<uint8_t>& bytes, const DecodeBound& bound) {
    return decode(bytes.data(), bytes.size(), bound);
}

namespace {
std::atomic<uint64_t> gLargeOnMainThread{0};
}  // namespace

uint64_t Image::largePicturesDecodedOnMainThread() {
    return gLargeOnMainThread.load();
}

ImagePtr Image::decode(const uint8_t* data, size_t size, const DecodeBound& bound) {
    const PictureKind kind = pictureKind(data, size);
    // Three bytes are enough for the JPEG signature, so the length is tested separately before a
    // decoder sees the data.
    if (kind == PictureKind::None || size < 8) return nullptr;
    const bool jpeg = kind == PictureKind::Jpeg;
    // Memory that cannot be had makes a failed decode, like damaged bytes.
    try {
        detail::DecodedPixels out;
        bool ok = jpeg ? detail::decodeJpeg(data, size, bound, &out)
                       : detail::decodePng(data, size, bound, &out);
        // Counts by the size of the source, not of the reduced result, and before the failure
        // check, so a decode that fails after its source size is filled in counts too. The sides
        // are widened first so that their product cannot overflow an int.
        if (isMainThread() && uint64_t(out.sourceWidth) * uint64_t(out.sourceHeight) >= 1u << 20)
            ++gLargeOnMainThread;
        if (!ok || out.width <= 0 || out.height <= 0) return nullptr;
        double scale = 1;
        // A source 4000 pixels wide that comes out at 1000 gets scale 0.25, so size() still
        // answers 1000 / 0.25 = 4000 points.
        if (bound.keepPointSize && out.width < out.sourceWidth)
            scale = static_cast<double>(out.width) / out.sourceWidth;
        return std::make_shared<Image>(out.width, out.height, std::move(out.pixels), scale,
                                       out.opaque);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool Image::isCutShort(const uint8_t* data, size_t size) {
    switch (pictureKind(data, size)) {
        case PictureKind::Jpeg:
            return detail::jpegCutShort(data, size);
        case PictureKind::Png:
            return detail::pngCutShort(data, size);
        case PictureKind::None:
            break;
    }
    return false;
}

ImagePtr Image::fromFile(const std::string& path, const DecodeBound& bound) {
    // A FIFO or a device named like a picture is refused, never waited on.
    auto bytes = readRegularFile(path);
    if (!bytes) return nullptr;
    return decode(*bytes, bound);
}

namespace {
// Guards the map alone. It is not held while a file is read, so a slow decode blocks no other
// lookup; two threads missing the same name may both decode it, and the later one's picture stays
// in the map.
std::mutex gNamedMu;
std::map<std::string, ImagePtr>& namedCache() {
    static std::map<std::string, ImagePtr> cache;
    return cache;
}
}  // namespace

ImagePtr Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    // The root is part of the key because it is asked for again on each call and can change with
    // the environment; a picture from one root is then not served for another.
    std::string key = resourcesRoot() + "\n" + name;
    {
        std::lock_guard<std::mutex> lk(gNamedMu);
        auto it = namedCache().find(key);
        if (it != namedCache().end()) return it->second;
    }
    struct Candidate {
        const char* suffix;
        double scale;
    };
    static const Candidate kSuffixes[] = {{"", 1},        {"@2x.png", 2}, {".png", 1},
                                          {"@3x.png", 3}, {".jpg", 1},    {".jpeg", 1}};
    for (const char* dir : {"images/", ""}) {
        for (const auto& c : kSuffixes) {
            auto path = resourcePath(dir + name + c.suffix);
            if (!path) continue;
            ImagePtr img = fromFile(*path);
            // A file that exists but does not decode is passed over like a missing one, and the
            // search goes on. A name that fails altogether is not remembered, so asking again
            // probes the paths again.
            if (!img) continue;
            double scale = c.scale;
            if (*c.suffix == 0 && name.find("@2x.") != std::string::npos) scale = 2;
            // The decoded picture is const and its scale is fixed at construction, so a new one is
            // built from its pixels.
            auto named = std::make_shared<Image>(img->widthPixels(), img->heightPixels(),
                                                 img->pixels(), scale, img->isOpaque());
            named->name_ = name;
            std::lock_guard<std::mutex> lk(gNamedMu);
            namedCache()[key] = named;
            return named;
        }
    }
    return nullptr;
}

// Drops only the cache's references; pictures already handed out live on with their holders.
void Image::clearNamedCache() {
    std::lock_guard<std::mutex> lk(gNamedMu);
    namedCache().clear();
}

Color Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    uint8_t r, g, b, a;
    unpack(pixels_[static_cast<size_t>(y) * width_ + x], r, g, b, a);
    return Color::rgb255(r, g, b, a / 255.0);
}

std::optional<std::vector<uint8_t>> Image::encodeJPEG(double quality) const {
    if (width_ <= 0 || height_ <= 0) return std::nullopt;
    // Maps 0...1 to libjpeg's 1...100: 0.8 becomes 80, and 0 is raised to 1.
    int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    q = std::max(q, 1);
    JpegBuf buf;
    bool ok = encodeJpeg(*this, q, &buf);
    std::optional<std::vector<uint8_t>> result;
    if (ok && buf.data) result.emplace(buf.data, buf.data + buf.size);
    std::free(buf.data);
    return result;
}

std::optional<std::vector<uint8_t>> Image::encodePNG(bool fast) const {
    if (width_ <= 0 || height_ <= 0) return std::nullopt;
    // The unpremultiplied copy and the room for the worst case come from
    // buffers kept warm: a frame encoded after a frame faults in no pages.
    std::vector<uint8_t> rgba = encodeBuffers().take();
    std::vector<uint8_t> out = encodeBuffers().take();
    // Call this only once the result has been copied out of the buffers, because it moves both of
    // them away. It also runs after a failed encoding, so the warm memory is not lost.
    auto keep = [&] {
        encodeBuffers().give(std::move(rgba));
        encodeBuffers().give(std::move(out));
    };
    png_image png;
    // libpng's simplified API expects a zeroed structure, with only the fields below filled in.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width_);
    png.height = static_cast<png_uint_32>(height_);
    png.format = PNG_FORMAT_RGBA;
    if (fast) png.flags |= PNG_IMAGE_FLAG_FAST;
    // Either buffer may serve either use next time: both get the larger room.
    const size_t room = PNG_IMAGE_PNG_SIZE_MAX(png);
    for (auto* buffer : {&rgba, &out}) {
        if (buffer->capacity() < room) buffer->reserve(room);
    }
    // Stays within the room reserved above, so nothing is reallocated. Stale bytes from an earlier
    // use are no matter: unpackAll writes four bytes for each of the width * height pixels.
    rgba.resize(static_cast<size_t>(width_) * height_ * 4);
    unpackAll(pixels_, rgba.data());
    // Compressed once, into room for the worst case (asking for the size
    // first would compress twice).
    out.resize(room);
    // Goes in as the room available and comes back as the bytes written, which is where the copy
    // below ends.
    png_alloc_size_t size = out.size();
    std::optional<std::vector<uint8_t>> result;
    if (png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
        result.emplace(out.begin(), out.begin() + static_cast<ptrdiff_t>(size));
    }
    keep();
    return result;
}

// Encoding comes first, so a picture that cannot be encoded leaves a file already at the path
// untouched.
bool Image::writePNG(const std::string& path) const {
    auto bytes = encodePNG();
    return bytes && writeFile(path, *bytes);
}

bool Image::writeJPEG(const std::string& path, double quality) const {
    auto bytes = encodeJPEG(quality);
    return bytes && writeFile(path, *bytes);
}

ImagePtr Image::scaledToSize(Size size) const {
    int w = static_cast<int>(std::lround(size.width)),
        h = static_cast<int>(std::lround(size.height));
    if (w <= 0 || h <= 0 || width_ <= 0 || height_ <= 0) return nullptr;
    // Cairo draws straight into this vector, so it must stay in place and keep its length until
    // the surface over it is destroyed.
    std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
    cairo_surface_t* dst = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(out.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_surface_t* src = surfaceFor(*this);
    cairo_t* cr = cairo_create(dst);
    // Maps source pixels onto the target, each axis by itself: 100 x 100 into 50 x 200 scales by
    // 0.5 and 2.
    cairo_scale(cr, static_cast<double>(w) / width_, static_cast<double>(h) / height_);
    cairo_set_source_surface(cr, src, 0, 0);
    // The pattern belongs to the context and is not destroyed here. Filter and extend are set on
    // it after the source is, since setting a source makes a new pattern.
    cairo_pattern_t* pat = cairo_get_source(cr);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_GOOD);
    // Padding keeps the edge pixels from fading into transparency.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    // Replaces the target's pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(src);
    cairo_surface_flush(dst);
    cairo_surface_destroy(dst);
    return std::make_shared<Image>(w, h, std::move(out), 1, opaque_);
}

// The result carries over neither the scale nor the name nor the cap insets, only the opaque flag.
ImagePtr Image::cropped(Rect pixelRect) const {
    Rect r = pixelRect.intersection(Rect(0, 0, width_, height_));
    int x0 = static_cast<int>(std::lround(r.x())), y0 = static_cast<int>(std::lround(r.y()));
    int w = static_cast<int>(std::lround(r.width())), h = static_cast<int>(std::lround(r.height()));
    // Position and size are rounded apart and can overshoot together: in a picture 10 wide, x 2.5
    // and width 7.5 round to 3 and 8, so the width is cut to 7. Without this the copy would run
    // into the next row.
    w = std::min(w, width_ - x0);
    h = std::min(h, height_ - y0);
    if (w <= 0 || h <= 0) return nullptr;
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint32_t* src = pixels_.data() + static_cast<size_t>(y0 + y) * width_ + x0;
        std::copy(src, src + w, out.data() + static_cast<size_t>(y) * w);
    }
    return std::make_shared<Image>(w, h, std::move(out), 1, opaque_);
}

// Copies the whole pixel buffer along with scale and caps, since a shared picture is const and
// cannot be renamed in place.
ImagePtr Image::withName(std::string name) const {
    auto copy = std::make_shared<Image>(*this);
    copy->name_ = std::move(name);
    return copy;
}

ImagePtr Image::resizableImageWithCapInsets(EdgeInsets capInsets) const {
    auto copy = std::make_shared<Image>(*this);
    copy->capInsets_ = capInsets;
    return copy;
}

}  // namespace pf
