#include "platform/media/detail/image_decode.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace pf::detail {

namespace {

// No side may pass what Cairo draws (a longer one put its drawing into an
// error state that lost everything drawn after it), and a row of the
// source is held whole while it is read.
constexpr uint64_t kMaxSourceSide = 32767;
// Reducing walks every pixel read: at most this many per pixel the bound
// holds (the factor of JPEG's smallest scaled decode, 1/8 a side), and never
// more than 24 megapixels (a phone camera's largest JPEG, read at 5/8, fits).
constexpr uint64_t kWalkedPerBoundPixel = 64;
constexpr uint64_t kMaxWalkedPixels = 24ull << 20;
// What libjpeg may hold besides the picture: enough for the coefficients of
// a progressive 12-megapixel photo.
constexpr long kMaxJpegWorkingBytes = 64l << 20;
// Every pixel a JPEG claims is decoded, whatever the scale it is read at (a
// 2 KB file can claim 30000 x 30000 and take seconds): at most a 64-megapixel
// camera's photo.
constexpr uint64_t kMaxJpegSourcePixels = 64ull << 20;
// Each scan of a progressive picture passes over all its coefficients, and a
// few bytes make a scan: a photo has about ten.
constexpr int kMaxJpegScans = 100;

void stopPastScanBound(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) cinfo->err->error_exit(cinfo);
}

uint64_t walkLimit(const DecodeBound& bound) {
    uint64_t area = static_cast<uint64_t>(std::max(bound.widthPx, 1)) *
                    static_cast<uint64_t>(std::max(bound.heightPx, 1));
    return std::min(kMaxWalkedPixels, area * kWalkedPerBoundPixel);
}

// Source rows in order, premultiplied ARGB, averaged down to the target
// size: a target pixel is the mean of the source pixels that fall in it.
class RowReducer {
  public:
    bool start(int srcW, int srcH, int dstW, int dstH, std::vector<uint32_t>* out) noexcept {
        sw_ = srcW;
        sh_ = srcH;
        tw_ = dstW;
        th_ = dstH;
        out_ = out;
        y_ = 0;
        band_ = 0;
        bandRows_ = 0;
        try {
            out->assign(static_cast<size_t>(dstW) * dstH, 0);
            row_.assign(static_cast<size_t>(srcW), 0);
            if (identity()) return true;
            sums_.assign(static_cast<size_t>(dstW) * 4, 0);
            colStart_.resize(static_cast<size_t>(dstW) + 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Source column x lands in target column x * tw / sw.
        for (int tx = 0; tx <= tw_; ++tx)
            colStart_[tx] = static_cast<int>((static_cast<uint64_t>(tx) * sw_ + tw_ - 1) / tw_);
        return true;
    }

    // The row the next source row is written into before `push`.
    uint32_t* row() { return row_.data(); }

    void push() {
        if (y_ >= sh_) return;
        if (identity()) {
            std::copy(row_.begin(), row_.end(), out_->begin() + static_cast<ptrdiff_t>(y_) * sw_);
            ++y_;
            return;
        }
        int band = static_cast<int>(static_cast<uint64_t>(y_) * th_ / sh_);
        if (band != band_) flush();
        band_ = band;
        for (int tx = 0; tx < tw_; ++tx) {
            uint64_t* s = &sums_[static_cast<size_t>(tx) * 4];
            for (int x = colStart_[tx]; x < colStart_[tx + 1]; ++x) {
                uint32_t px = row_[static_cast<size_t>(x)];
                s[0] += px >> 24;
                s[1] += (px >> 16) & 0xff;
                s[2] += (px >> 8) & 0xff;
                s[3] += px & 0xff;
            }
        }
        ++bandRows_;
        if (++y_ == sh_) flush();
    }

    // Rows the source never gave stay transparent.
    bool complete() const { return y_ == sh_; }

  private:
    bool identity() const { return sw_ == tw_ && sh_ == th_; }

    void flush() {
        if (bandRows_ == 0) return;
        uint32_t* dst = out_->data() + static_cast<size_t>(band_) * tw_;
        for (int tx = 0; tx < tw_; ++tx) {
            uint64_t n = static_cast<uint64_t>(colStart_[tx + 1] - colStart_[tx]) * bandRows_;
            uint64_t* s = &sums_[static_cast<size_t>(tx) * 4];
            auto mean = [n](uint64_t v) { return static_cast<uint32_t>((v + n / 2) / n); };
            dst[tx] = (mean(s[0]) << 24) | (mean(s[1]) << 16) | (mean(s[2]) << 8) | mean(s[3]);
            std::fill(s, s + 4, 0);
        }
        bandRows_ = 0;
    }

    int sw_ = 0, sh_ = 0, tw_ = 0, th_ = 0;
    int y_ = 0;
    int band_ = 0;
    int bandRows_ = 0;
    std::vector<uint32_t>* out_ = nullptr;
    std::vector<uint32_t> row_;
    std::vector<uint64_t> sums_;
    std::vector<int> colStart_;
};

// ---- JPEG ----

// What outlives an error jump lives here, outside the frame that set it.
struct JpegState {
    RowReducer reducer;
    std::vector<JSAMPLE> samples;
};

bool readJpeg(const uint8_t* data, size_t size, const DecodeBound& bound, DecodedPixels* out,
              JpegState* state) {
    jpeg_decompress_struct cinfo;
    JpegErr err;
    cinfo.err = jpegErrors(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // A progressive picture keeps every coefficient of its claimed size
    // until its last scan: past this, libjpeg stops with an error.
    cinfo.mem->max_memory_to_use = kMaxJpegWorkingBytes;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = stopPastScanBound;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    int tw = 0, th = 0;
    if (cinfo.image_width > kMaxSourceSide || cinfo.image_height > kMaxSourceSide ||
        static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > kMaxJpegSourcePixels ||
        !fittedSize(cinfo.image_width, cinfo.image_height, bound, &tw, &th)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // The smallest of libjpeg's scaled decodes (1/8 ... 8/8) that still
    // covers the target: the rest of the way is averaged.
    for (unsigned m = 1; m <= 8; ++m) {
        cinfo.scale_num = m;
        cinfo.scale_denom = 8;
        jpeg_calc_output_dimensions(&cinfo);
        if (cinfo.output_width >= static_cast<unsigned>(tw) &&
            cinfo.output_height >= static_cast<unsigned>(th))
            break;
    }
    const uint64_t walked = static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height;
    if (walked > walkLimit(bound)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    const int comps = cinfo.output_components;
    tw = std::min(tw, w);
    th = std::min(th, h);
    bool ready = w > 0 && h > 0 && state->reducer.start(w, h, tw, th, &out->pixels);
    if (ready) {
        try {
            state->samples.resize(static_cast<size_t>(w) * comps);
        } catch (const std::bad_alloc&) {
            ready = false;
        }
    }
    if (!ready) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    out->width = tw;
    out->height = th;
    out->sourceWidth = static_cast<int>(cinfo.image_width);
    out->sourceHeight = static_cast<int>(cinfo.image_height);
    out->opaque = true;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {state->samples.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        uint32_t* dst = state->reducer.row();
        for (int x = 0; x < w; ++x) {
            const JSAMPLE* s = state->samples.data() + x * comps;
            uint8_t r, g, b;
            if (cmyk) {
                // Adobe writes CMYK inverted; white is (255,255,255,255).
                r = static_cast<uint8_t>(s[0] * s[3] / 255);
                g = static_cast<uint8_t>(s[1] * s[3] / 255);
                b = static_cast<uint8_t>(s[2] * s[3] / 255);
            } else if (comps == 1) {
                r = g = b = s[0];
            } else {
                r = s[0];
                g = s[1];
                b = s[2];
            }
            dst[x] = 0xff000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        }
        state->reducer.push();
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return state->reducer.complete();
}

// ---- PNG ----

// A picture that needs no reducing is read whole by libpng's simplified
// interface straight into the picture's own pixels (four bytes a pixel
// either way), then premultiplied in place.
bool readPngWhole(png_image& png, DecodedPixels* out) {
    try {
        out->pixels.resize(static_cast<size_t>(png.width) * png.height);
    } catch (const std::bad_alloc&) {
        png_image_free(&png);
        return false;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(out->pixels.data());
    if (!png_image_finish_read(&png, nullptr, bytes, 0, nullptr)) return false;
    for (size_t i = 0; i < out->pixels.size(); ++i) {
        const uint8_t* s = bytes + i * 4;
        out->pixels[i] = packPremultiplied(s[0], s[1], s[2], s[3]);
    }
    return true;
}

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void pngRead(png_structp png, png_bytep to, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->size - src->at) png_error(png, "truncated");
    std::memcpy(to, src->data + src->at, n);
    src->at += n;
}

void pngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

struct PngState {
    RowReducer reducer;
    std::vector<uint8_t> rgba;
    PngSource source;
};

// A picture to reduce is read a row at a time.
bool readPngRows(const DecodeBound& bound, DecodedPixels* out, PngState* state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxSourceSide, kMaxSourceSide);
    png_set_read_fn(png, &state->source, pngRead);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    int tw = 0, th = 0;
    // An interlaced picture is only whole after its last pass.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
        static_cast<uint64_t>(w) * h > walkLimit(bound) || !fittedSize(w, h, bound, &tw, &th)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    bool ready =
        png_get_rowbytes(png, info) == static_cast<size_t>(w) * 4 &&
        state->reducer.start(static_cast<int>(w), static_cast<int>(h), tw, th, &out->pixels);
    if (ready) {
        try {
            state->rgba.resize(static_cast<size_t>(w) * 4);
        } catch (const std::bad_alloc&) {
            ready = false;
        }
    }
    if (!ready) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    out->width = tw;
    out->height = th;
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, state->rgba.data(), nullptr);
        uint32_t* dst = state->reducer.row();
        const uint8_t* s = state->rgba.data();
        for (png_uint_32 x = 0; x < w; ++x, s += 4)
            dst[x] = packPremultiplied(s[0], s[1], s[2], s[3]);
        state->reducer.push();
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return state->reducer.complete();
}

}  // namespace

namespace {

void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void jpegSilent(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* jpegErrors(JpegErr* err) {
    jpeg_error_mgr* mgr = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = jpegErrorExit;
    err->mgr.output_message = jpegSilent;
    return mgr;
}

uint32_t packPremultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    auto pm = [a](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
    return (static_cast<uint32_t>(a) << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
}

bool fittedSize(uint64_t width, uint64_t height, const DecodeBound& bound, int* outWidth,
                int* outHeight) {
    if (width == 0 || height == 0 || bound.widthPx <= 0 || bound.heightPx <= 0) return false;
    double f = std::min({1.0, static_cast<double>(bound.widthPx) / static_cast<double>(width),
                         static_cast<double>(bound.heightPx) / static_cast<double>(height)});
    uint64_t w = std::clamp<uint64_t>(static_cast<uint64_t>(std::llround(width * f)), 1,
                                      static_cast<uint64_t>(bound.widthPx));
    uint64_t h = std::clamp<uint64_t>(static_cast<uint64_t>(std::llround(height * f)), 1,
                                      static_cast<uint64_t>(bound.heightPx));
    if (w * h * 4 > bound.bytes) return false;
    *outWidth = static_cast<int>(w);
    *outHeight = static_cast<int>(h);
    return true;
}

bool decodeJpeg(const uint8_t* data, size_t size, const DecodeBound& bound, DecodedPixels* out) {
    JpegState* state = new (std::nothrow) JpegState;
    if (!state) return false;
    bool ok = readJpeg(data, size, bound, out, state);
    delete state;
    return ok;
}

bool decodePng(const uint8_t* data, size_t size, const DecodeBound& bound, DecodedPixels* out) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) return false;
    const uint64_t w = png.width, h = png.height;
    int tw = 0, th = 0;
    if (w > kMaxSourceSide || h > kMaxSourceSide || !fittedSize(w, h, bound, &tw, &th)) {
        png_image_free(&png);
        return false;
    }
    out->opaque = (png.format & PNG_FORMAT_FLAG_ALPHA) == 0;
    out->sourceWidth = static_cast<int>(w);
    out->sourceHeight = static_cast<int>(h);
    if (static_cast<uint64_t>(tw) == w && static_cast<uint64_t>(th) == h) {
        png.format = PNG_FORMAT_RGBA;
        out->width = tw;
        out->height = th;
        return readPngWhole(png, out);
    }
    png_image_free(&png);
    PngState* state = new (std::nothrow) PngState;
    if (!state) return false;
    state->source = {data, size, 0};
    bool ok = readPngRows(bound, out, state);
    delete state;
    return ok;
}

}  // namespace pf::detail
