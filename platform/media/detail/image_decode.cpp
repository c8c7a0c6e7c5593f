#include "platform/media/detail/image_decode.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <optional>

namespace pf::detail {

namespace {

// A row of the source is held whole while it is read.
constexpr uint64_t kMaxSourceSide = kMostSourceSide;
constexpr uint64_t kMaxSourcePixels = kMostSourcePixels;
// What n bytes can honestly hold. A JPEG codes each block of 8 x 8 in at
// least one bit of its scans (its DC scan's shortest code; a one-colour
// photo with a DC scan of each component comes to 7.9 blocks a byte), so a
// few KB of scans claiming tens of megapixels are no photo, however many
// bytes of comments and application data come with them; half again is
// left for the blocks its edges round up to. Deflate expands a byte to at
// most 1032, and a PNG of eight bits a channel takes at least a byte a
// pixel: only a picture of fewer bits a pixel (a one-bit bomb of 8 KB
// claiming 64 megapixels) passes that, and up to a few megapixels it is
// read anyway, as it costs little.
constexpr uint64_t kBlocksPerDataByte = 12;
constexpr uint64_t kWalkedPerDataByte = 1032;
constexpr uint64_t kMinWalkedPixels = 4ull << 20;
// A picture of several scans holds every coefficient while it is read, so
// its blocks are tied closer to the bytes of its scans (a 62 KB one claiming
// 5600 x 5600 in grey held 73 MB and a worker for a second, and so did the
// same scans padded with a comment to 100 KB). libjpeg's progression
// (cjpeg -progressive) codes each block's DC in two scans of a bit or more:
// at 12 to 48 megapixels one grey all over comes to 3.99 blocks a byte, a
// smooth sky with or without a little grain to 3.8, photos to less. Up to
// 4096 x 4096 in grey (11 megapixels in colour) any is read, as a DC scan
// of a bit a block without a second (8 blocks a byte) writes flat ones.
constexpr uint64_t kScannedBlocksPerDataByte = 5;
constexpr uint64_t kMinScannedBlocks = 1ull << 18;
// Each scan of a progressive picture passes over every block of its
// components, whether data for them came or not, and a few bytes make a
// scan: encoders pass over a block five or six times (libjpeg's ten scans,
// a mozjpeg-like script's eight), a few small pictures of many scans up to
// a floor of block visits.
constexpr int kMaxJpegScans = 100;
constexpr uint64_t kVisitsPerBlock = 12;
constexpr uint64_t kMinJpegVisits = 4ull << 20;
// What libjpeg allocates for itself besides the coefficients (a row of
// MCUs, tables), at most, for a side within kMaxSourceSide.
constexpr uint64_t kJpegOwnBytes = 32ull << 20;

uint64_t bigEndian32(const uint8_t* at) {
    return (uint64_t{at[0]} << 24) | (uint64_t{at[1]} << 16) | (uint64_t{at[2]} << 8) | at[3];
}

// The decode gives up once its `stop` is set.
bool stopped(const DecodeBound& bound) {
    return bound.stop && bound.stop->load(std::memory_order_relaxed);
}

struct ProgressStop {
    int countedScans = 0;
    const std::atomic<bool>* stop = nullptr;
};

void stopPastCountedScans(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* progress = static_cast<const ProgressStop*>(d->client_data);
    if (d->input_scan_number > progress->countedScans ||
        (progress->stop && progress->stop->load(std::memory_order_relaxed)))
        cinfo->err->error_exit(cinfo);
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

// A JPEG's markers walked once over its bytes, as libjpeg reads them: bytes
// that are no marker are skipped, a segment by its length, a scan's
// entropy-coded data to the next marker that is neither a stuffed zero nor
// a restart. Every step moves on, so any bytes are walked in one pass.
struct JpegWalk {
    int scans = 0;
    // Entropy-coded data, all scans together: the bytes that make pixels.
    uint64_t scanBytes = 0;
    // The end marker came (what follows it is no part of the picture).
    bool ended = false;
};

// `onSegment(marker, body, length, dataEnd)` hears each segment, its body
// after its length; a scan's entropy-coded data follows its header up to
// `dataEnd`.
template <typename OnSegment>
JpegWalk walkJpegSegments(const uint8_t* data, size_t size, OnSegment onSegment) {
    auto nextFF = [&](size_t from) -> size_t {
        const void* at = from < size ? std::memchr(data + from, 0xFF, size - from) : nullptr;
        return at ? static_cast<size_t>(static_cast<const uint8_t*>(at) - data) : size;
    };
    JpegWalk walk;
    size_t i = 2;
    for (;;) {
        i = nextFF(i);
        while (i + 1 < size && data[i + 1] == 0xFF) ++i;  // fill bytes
        if (i + 1 >= size) return walk;
        const uint8_t marker = data[i + 1];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9) {
            walk.ended = true;
            return walk;
        }
        if (i + 4 > size) return walk;
        // libjpeg skips a length below its own two bytes as two.
        const size_t length = std::max<size_t>((size_t{data[i + 2]} << 8) | data[i + 3], 2);
        if (i + 2 + length > size) return walk;
        const size_t next = i + 2 + length;
        if (marker != 0xDA) {
            onSegment(marker, data + i + 4, length - 2, data + next);
            i = next;
            continue;
        }
        ++walk.scans;
        size_t at = next;
        for (;;) {
            at = nextFF(at);
            if (at + 1 >= size) break;
            const uint8_t b = data[at + 1];
            if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
                at += 2;
            } else if (b == 0xFF) {
                ++at;
            } else {
                break;
            }
        }
        at = std::min(at, size);
        onSegment(marker, data + i + 4, length - 2, data + at);
        walk.scanBytes += at - next;
        i = at;
    }
}

// `onScan(header, length)` hears each scan's header (after its length).
template <typename OnScan>
JpegWalk walkJpeg(const uint8_t* data, size_t size, OnScan onScan) {
    return walkJpegSegments(
        data, size, [&](uint8_t marker, const uint8_t* body, size_t length, const uint8_t*) {
            if (marker == 0xDA) onScan(body, length);
        });
}

// The scans of a JPEG counted from its markers, before any is decoded: the
// block visits they take (each scan visits every block of the components it
// names), how many they are and the bytes they hold.
struct JpegScans {
    int count = 0;
    uint64_t visits = 0;
    uint64_t bytes = 0;
};

JpegScans countScans(const uint8_t* data, size_t size, const jpeg_decompress_struct& cinfo) {
    auto blocksOf = [&cinfo](int id, bool interleaved) -> uint64_t {
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            if (comp.component_id != id) continue;
            uint64_t w = comp.width_in_blocks, h = comp.height_in_blocks;
            if (interleaved) {  // whole MCUs
                const uint64_t hs = std::max(comp.h_samp_factor, 1),
                               vs = std::max(comp.v_samp_factor, 1);
                w = (w + hs - 1) / hs * hs;
                h = (h + vs - 1) / vs * vs;
            }
            return w * h;
        }
        return 0;
    };
    JpegScans scans;
    const JpegWalk walk = walkJpeg(data, size, [&](const uint8_t* header, size_t length) {
        if (length < 1) return;
        const size_t n = std::min<size_t>(header[0], 4);
        for (size_t k = 0; k < n && 1 + 2 * k < length; ++k)
            scans.visits += blocksOf(header[1 + 2 * k], n > 1);
    });
    scans.count = walk.scans;
    scans.bytes = walk.scanBytes;
    return scans;
}

// A pixel of a JPEG's inks as libjpeg gives them: Adobe writes CMYK
// inverted, white is (255,255,255,255).
uint32_t pixelOfInk(int c, int m, int y, int k) {
    return packPremultiplied(static_cast<uint8_t>(c * k / 255), static_cast<uint8_t>(m * k / 255),
                             static_cast<uint8_t>(y * k / 255), 255);
}

// ---- JPEG read for its DC alone

// At an eighth of its size each pixel of a JPEG is its block's DC
// coefficient alone, so a picture of several scans read that small keeps
// two bytes a block instead of libjpeg's 128 (an 8000 x 8000 photo as a
// thumbnail: 6 MB, not 384), and its AC scans are skipped unread.
struct DcHuffman {
    bool defined = false;
    // Canonical codes by length (as libjpeg derives them), and the codes of
    // up to kLook bits looked up at once: (length << 8) | symbol.
    static constexpr int kLook = 9;
    int32_t maxCode[18] = {};
    // The largest symbol: a DC difference takes at most 15 bits.
    int largest = 0;
    int32_t valueOffset[18] = {};
    uint8_t values[256] = {};
    uint16_t look[1 << kLook] = {};

    bool define(const uint8_t* counts, const uint8_t* symbols, int total) {
        int sizes[257], codes[256];
        int p = 0;
        for (int l = 1; l <= 16; ++l)
            for (int i = 0; i < counts[l - 1]; ++i) sizes[p++] = l;
        sizes[p] = 0;
        int code = 0, si = sizes[0];
        for (p = 0; sizes[p];) {
            while (sizes[p] == si) codes[p++] = code++;
            if (code >= (1 << si)) return false;
            code <<= 1;
            ++si;
        }
        p = 0;
        for (int l = 1; l <= 16; ++l) {
            if (counts[l - 1] == 0) {
                maxCode[l] = -1;
                continue;
            }
            valueOffset[l] = p - codes[p];
            p += counts[l - 1];
            maxCode[l] = codes[p - 1];
        }
        maxCode[17] = 0xFFFFF;
        std::copy(symbols, symbols + total, values);
        std::fill(std::begin(look), std::end(look), 0);
        p = 0;
        for (int l = 1; l <= kLook; ++l) {
            for (int i = 0; i < counts[l - 1]; ++i, ++p) {
                const int first = codes[p] << (kLook - l);
                for (int k = 0; k < (1 << (kLook - l)); ++k)
                    look[first + k] = static_cast<uint16_t>((l << 8) | symbols[p]);
            }
        }
        largest = total ? *std::max_element(symbols, symbols + total) : 0;
        defined = true;
        return true;
    }
};

// Entropy-coded bits of one scan, stuffed zeros taken out. At a marker (a
// restart, or the scan's end) zeros follow, as in libjpeg, and a read past
// it marks the data short.
class ScanBits {
  public:
    ScanBits(const uint8_t* at, const uint8_t* end) : at_(at), end_(end) {}

    uint32_t peek(int n) {
        fill();
        return static_cast<uint32_t>((have_ >= n ? acc_ >> (have_ - n) : acc_ << (n - have_)) &
                                     ((uint64_t{1} << n) - 1));
    }
    void drop(int n) {
        if (n > have_) {
            short_ = true;
            have_ = 0;
        } else {
            have_ -= n;
        }
        acc_ = have_ ? acc_ & (~uint64_t{0} >> (64 - have_)) : 0;
    }
    uint32_t take(int n) {
        const uint32_t v = peek(n);
        drop(n);
        return v;
    }
    // A symbol of `table` (0, as libjpeg takes it, for a code no table has).
    int decode(const DcHuffman& table) {
        const uint32_t ahead = peek(DcHuffman::kLook);
        if (const uint16_t hit = table.look[ahead]) {
            drop(hit >> 8);
            return hit & 0xFF;
        }
        int l = 1;
        int32_t code = static_cast<int32_t>(take(1));
        while (l <= 16 && code > table.maxCode[l]) {
            code = (code << 1) | static_cast<int32_t>(take(1));
            ++l;
        }
        if (l > 16) return 0;
        return table.values[(code + table.valueOffset[l]) & 0xFF];
    }
    // A difference of `s` bits, extended to its sign.
    int32_t extended(int s) {
        if (s == 0) return 0;
        const int32_t v = static_cast<int32_t>(take(s));
        return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
    }
    bool dataShort() const { return short_; }
    // At a restart: the bits left go, the restart marker is passed, and the
    // data is whole again unless another marker (the scan's end) is next.
    void restart() {
        acc_ = 0;
        have_ = 0;
        marker_ = false;
        while (at_ + 1 < end_ && !(at_[0] == 0xFF && at_[1] >= 0xD0 && at_[1] <= 0xD7)) ++at_;
        if (at_ + 1 < end_) at_ += 2;
        short_ = at_ >= end_;
    }

  private:
    void fill() {
        while (have_ <= 56 && !marker_) {
            if (at_ >= end_) {
                marker_ = true;
                break;
            }
            uint8_t b = *at_;
            if (b == 0xFF) {
                const uint8_t* next = at_ + 1;
                while (next < end_ && *next == 0xFF) ++next;
                if (next >= end_ || *next != 0x00) {
                    marker_ = true;
                    at_ = next - 1;
                    break;
                }
                at_ = next + 1;
            } else {
                ++at_;
            }
            acc_ = (acc_ << 8) | b;
            have_ += 8;
        }
    }

    const uint8_t* at_;
    const uint8_t* end_;
    uint64_t acc_ = 0;
    int have_ = 0;
    bool marker_ = false;
    bool short_ = false;
};

enum class DcRead { Done, Damaged, Unsupported };

// One component's DC coefficients, block by block, as its scans leave them.
struct DcPlane {
    int width = 0, height = 0;  // the component's own blocks
    int stride = 0, rows = 0;   // with those its MCUs round up to
    int hs = 1, vs = 1;
    int quantiser = 0;
    bool seen = false;
    std::vector<int16_t> dc;
};

// The planes of a JPEG whose header libjpeg has read, not yet filled, and
// the bytes they will take.
std::vector<DcPlane> dcPlanesOf(const jpeg_decompress_struct& cinfo, uint64_t* bytes) {
    const uint64_t maxH = std::max(cinfo.max_h_samp_factor, 1),
                   maxV = std::max(cinfo.max_v_samp_factor, 1);
    const uint64_t mcusPerRow = (cinfo.image_width + 8 * maxH - 1) / (8 * maxH),
                   mcuRows = (cinfo.image_height + 8 * maxV - 1) / (8 * maxV);
    std::vector<DcPlane> planes(static_cast<size_t>(cinfo.num_components));
    *bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        DcPlane& p = planes[static_cast<size_t>(c)];
        p.hs = std::max(comp.h_samp_factor, 1);
        p.vs = std::max(comp.v_samp_factor, 1);
        p.width = static_cast<int>(comp.width_in_blocks);
        p.height = static_cast<int>(comp.height_in_blocks);
        p.stride = static_cast<int>(std::max<uint64_t>(mcusPerRow * p.hs, comp.width_in_blocks));
        p.rows = static_cast<int>(std::max<uint64_t>(mcuRows * p.vs, comp.height_in_blocks));
        *bytes += uint64_t(p.stride) * uint64_t(p.rows) * sizeof(int16_t);
    }
    return planes;
}

// Fills `planes` (from dcPlanesOf) with the DC coefficient of every block
// from the scans of a Huffman-coded JPEG, progressive or sequential in
// several scans; its scans were weighed before (countScans). A scan's
// progression is checked as libjpeg checks it; its AC bands are passed over.
DcRead readJpegDc(const uint8_t* data, size_t size, const jpeg_decompress_struct& cinfo,
                  const DecodeBound& bound, std::vector<DcPlane>& planes) {
    if (cinfo.arith_code) return DcRead::Unsupported;
    const bool progressive = cinfo.progressive_mode;
    const int count = cinfo.num_components;
    const int maxH = std::max(cinfo.max_h_samp_factor, 1),
              maxV = std::max(cinfo.max_v_samp_factor, 1);
    const int mcusPerRow = static_cast<int>((cinfo.image_width + 8 * maxH - 1) / (8 * maxH));
    const int mcuRows = static_cast<int>((cinfo.image_height + 8 * maxV - 1) / (8 * maxV));
    try {
        for (DcPlane& p : planes) p.dc.assign(static_cast<size_t>(p.stride) * p.rows, 0);
    } catch (const std::bad_alloc&) {
        return DcRead::Damaged;
    }
    DcHuffman dcTables[4], acTables[4];
    int quantisers[4] = {-1, -1, -1, -1};
    int restartInterval = 0;
    DcRead result = DcRead::Done;
    auto scan = [&](const uint8_t* body, size_t length, const uint8_t* dataEnd) {
        if (length < 4 || body[0] == 0 || body[0] > 4 || length < 4 + 2 * size_t{body[0]})
            return DcRead::Damaged;
        const int ns = body[0];
        const uint8_t* tail = body + 1 + 2 * ns;
        const int ss = tail[0], se = tail[1], ah = tail[2] >> 4, al = tail[2] & 0x0F;
        if (progressive) {
            const bool bad = ss == 0 ? se != 0 : (ss > se || se > 63 || ns != 1);
            if (bad || (ah != 0 && al != ah - 1) || al > 13) return DcRead::Damaged;
        }
        const bool acBand = progressive && ss > 0;
        const bool refining = progressive && ah != 0;
        const int shift = progressive ? al : 0;
        struct InScan {
            DcPlane* plane;
            const DcHuffman* dc;
            const DcHuffman* ac;
            int64_t last;
        };
        InScan in[4];
        for (int k = 0; k < ns; ++k) {
            const int id = body[1 + 2 * k], tables = body[2 + 2 * k];
            int c = 0;
            while (c < count && cinfo.comp_info[c].component_id != id) ++c;
            if (c == count || (tables >> 4) > 3 || (tables & 0x0F) > 3) return DcRead::Damaged;
            DcPlane& plane = planes[static_cast<size_t>(c)];
            // The quantiser is the one defined when the component's first
            // scan starts.
            if (!plane.seen) {
                const int q = quantisers[cinfo.comp_info[c].quant_tbl_no & 3];
                if (q < 0) return DcRead::Damaged;
                plane.quantiser = q;
                plane.seen = true;
            }
            in[k] = {&plane, &dcTables[tables >> 4], &acTables[tables & 0x0F], 0};
            if (acBand) continue;
            // libjpeg puts in its standard tables where a file has none.
            if ((!refining && !in[k].dc->defined) || (!progressive && !in[k].ac->defined))
                return DcRead::Unsupported;
            if (!refining && in[k].dc->largest > 15) return DcRead::Damaged;
        }
        if (acBand) return DcRead::Done;  // nothing at this size
        ScanBits bits(tail + 3, dataEnd);
        bool overflowed = false;
        auto block = [&](InScan& s, int bx, int by) {
            int16_t& dc = s.plane->dc[static_cast<size_t>(by) * s.plane->stride + bx];
            if (refining) {
                if (bits.take(1)) dc = static_cast<int16_t>(dc | (1 << al));
                return;
            }
            s.last += bits.extended(bits.decode(*s.dc));
            // libjpeg refuses a DC past its integers.
            if (s.last > INT32_MAX || s.last < INT32_MIN) overflowed = true;
            dc = static_cast<int16_t>(static_cast<uint32_t>(s.last) << shift);
            if (progressive) return;
            for (int k = 1; k < 64; ++k) {
                const int rs = bits.decode(*s.ac), r = rs >> 4, sz = rs & 0x0F;
                if (sz) {
                    k += r;
                    bits.drop(sz);
                } else if (r == 15) {
                    k += 15;
                } else {
                    break;
                }
            }
        };
        int toRestart = restartInterval;
        // Whether the next unit is read: as in libjpeg, one the data ends
        // inside is read on from zeros, and those after it stay as they are.
        auto unit = [&] {
            if (restartInterval != 0) {
                if (toRestart == 0) {
                    bits.restart();
                    for (int k = 0; k < ns; ++k) in[k].last = 0;
                    toRestart = restartInterval;
                }
                --toRestart;
            }
            return !bits.dataShort();
        };
        if (ns == 1) {
            // A scan of one component goes over its own blocks, row by row.
            for (int by = 0; by < in[0].plane->height && !stopped(bound); ++by) {
                for (int bx = 0; bx < in[0].plane->width; ++bx) {
                    if (unit()) block(in[0], bx, by);
                }
            }
        } else {
            for (int my = 0; my < mcuRows && !stopped(bound); ++my) {
                for (int mx = 0; mx < mcusPerRow; ++mx) {
                    if (!unit()) continue;
                    for (int k = 0; k < ns; ++k) {
                        const int hs = in[k].plane->hs, vs = in[k].plane->vs;
                        for (int y = 0; y < vs; ++y)
                            for (int x = 0; x < hs; ++x) block(in[k], mx * hs + x, my * vs + y);
                    }
                }
            }
        }
        return stopped(bound) || overflowed ? DcRead::Damaged : DcRead::Done;
    };
    walkJpegSegments(
        data, size,
        [&](uint8_t marker, const uint8_t* body, size_t length, const uint8_t* dataEnd) {
            if (result != DcRead::Done) return;
            if (marker == 0xC4) {
                for (size_t at = 0; at + 17 <= length;) {
                    const int cls = body[at] >> 4, id = body[at] & 0x0F;
                    int total = 0;
                    for (int l = 0; l < 16; ++l) total += body[at + 1 + l];
                    if (cls > 1 || id > 3 || total > 256 || at + 17 + total > length ||
                        !(cls == 0 ? dcTables : acTables)[id].define(body + at + 1, body + at + 17,
                                                                     total)) {
                        result = DcRead::Damaged;
                        return;
                    }
                    at += 17 + static_cast<size_t>(total);
                }
            } else if (marker == 0xDB) {
                // Only a table's first entry, the DC's, counts here.
                for (size_t at = 0; at < length;) {
                    const int wide = body[at] >> 4, id = body[at] & 0x0F;
                    const size_t entries = wide ? 128 : 64;
                    if (id > 3 || at + 1 + entries > length) break;
                    quantisers[id] = wide ? (body[at + 1] << 8) | body[at + 2] : body[at + 1];
                    at += 1 + entries;
                }
            } else if (marker == 0xDD && length >= 2) {
                restartInterval = (body[0] << 8) | body[1];
            } else if (marker == 0xDA) {
                result = stopped(bound) ? DcRead::Damaged : scan(body, length, dataEnd);
            }
        });
    return result;
}

// Whether the DC read makes this JPEG at `tw` x `th`: its colours, and a
// block of each component for every pixel (colour kept at half the
// resolution of its light comes close to what libjpeg makes only so).
bool dcMakes(const jpeg_decompress_struct& cinfo, int tw, int th) {
    for (int c = 0; c < cinfo.num_components; ++c) {
        if (cinfo.comp_info[c].width_in_blocks < static_cast<JDIMENSION>(tw) ||
            cinfo.comp_info[c].height_in_blocks < static_cast<JDIMENSION>(th))
            return false;
    }
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            return cinfo.num_components == 1;
        case JCS_YCbCr:
        case JCS_RGB:
            return cinfo.num_components == 3;
        case JCS_CMYK:
        case JCS_YCCK:
            return cinfo.num_components == 4;
        default:
            return false;
    }
}

// The picture at an eighth of its size, row by row: each block's DC as
// libjpeg's 1 x 1 inverse transform makes it, its colour converted as
// libjpeg converts it. A component of fewer blocks (colour at half the
// resolution) is spread over the pixels it covers as libjpeg's fancy
// upsampling spreads its samples: each pixel weighs the two nearest.
class DcPicture {
  public:
    DcPicture(const std::vector<DcPlane>& planes, const jpeg_decompress_struct& cinfo, int width)
        : planes_(planes), space_(cinfo.jpeg_color_space), width_(width) {
        maxH_ = std::max(cinfo.max_h_samp_factor, 1);
        maxV_ = std::max(cinfo.max_v_samp_factor, 1);
        for (const DcPlane& p : planes_) {
            Spread& spread = columns_.emplace_back();
            for (int x = 0; x < width; ++x)
                spread.push_back(placed(x, maxH_ / std::max(p.hs, 1), p.width));
        }
    }

    void row(int y, uint32_t* out) const {
        const size_t n = planes_.size();
        struct Rows {
            const int16_t* near;
            const int16_t* far;
            int farWeight;
        } rows[4];
        for (size_t c = 0; c < n; ++c) {
            const DcPlane& p = planes_[c];
            const Place at = placed(y, maxV_ / std::max(p.vs, 1), p.height);
            rows[c] = {p.dc.data() + static_cast<size_t>(at.near) * p.stride,
                       p.dc.data() + static_cast<size_t>(at.far) * p.stride, at.farWeight};
        }
        auto sample = [&](size_t c, int x) {
            const DcPlane& p = planes_[c];
            const Place at = columns_[c][static_cast<size_t>(x)];
            auto level = [&](int16_t dc) {
                return std::clamp(((dc * p.quantiser + 4) >> 3) + 128, 0, 255);
            };
            auto across = [&](const int16_t* r) {
                return level(r[at.near]) * (256 - at.farWeight) + level(r[at.far]) * at.farWeight;
            };
            const Rows& r = rows[c];
            return (across(r.near) * (256 - r.farWeight) + across(r.far) * r.farWeight +
                    (1 << 15)) >>
                   16;
        };
        for (int x = 0; x < width_; ++x) {
            int rgb[3];
            switch (space_) {
                case JCS_GRAYSCALE:
                    rgb[0] = rgb[1] = rgb[2] = sample(0, x);
                    break;
                case JCS_RGB:
                    for (size_t c = 0; c < 3; ++c) rgb[c] = sample(c, x);
                    break;
                case JCS_YCbCr:
                    rgbOf(sample(0, x), sample(1, x), sample(2, x), rgb);
                    break;
                default: {
                    int cmy[3];
                    if (space_ == JCS_YCCK) {
                        rgbOf(sample(0, x), sample(1, x), sample(2, x), cmy);
                        for (int& v : cmy) v = 255 - v;
                    } else {
                        for (size_t c = 0; c < 3; ++c) cmy[c] = sample(c, x);
                    }
                    out[x] = pixelOfInk(cmy[0], cmy[1], cmy[2], sample(3, x));
                    continue;
                }
            }
            out[x] = packPremultiplied(static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                                       static_cast<uint8_t>(rgb[2]), 255);
        }
    }

  private:
    // Where pixel `i` falls among a component's `count` samples, each
    // spread over `ratio` pixels: the nearest sample and the next one
    // towards the pixel, weighed out of 256.
    struct Place {
        int near, far, farWeight;
    };
    using Spread = std::vector<Place>;
    static Place placed(int i, int ratio, int count) {
        const int last = std::max(count - 1, 0);
        if (ratio <= 1) {
            const int at = std::min(i, last);
            return {at, at, 0};
        }
        // The pixel's centre in samples: (i + 1/2) / ratio - 1/2.
        const int twice = 2 * i + 1 - ratio;  // in units of 1 / (2 ratio)
        const int near = std::min((2 * i + 1) / (2 * ratio), last);
        const int towards = twice < 2 * ratio * near ? near - 1 : near + 1;
        const int far = std::clamp(towards, 0, last);
        const int weight = std::min(std::abs(twice - 2 * ratio * near) * 256 / (2 * ratio), 256);
        return {near, far, weight};
    }
    static void rgbOf(int y, int cb, int cr, int* rgb) {
        constexpr int kOneHalf = 1 << 15;
        constexpr int kCrR = 91881, kCbB = 116130, kCrG = 46802, kCbG = 22554;  // FIX(...)
        cb -= 128;
        cr -= 128;
        rgb[0] = std::clamp(y + ((kCrR * cr + kOneHalf) >> 16), 0, 255);
        rgb[1] = std::clamp(y + ((-kCbG * cb + kOneHalf - kCrG * cr) >> 16), 0, 255);
        rgb[2] = std::clamp(y + ((kCbB * cb + kOneHalf) >> 16), 0, 255);
    }

    const std::vector<DcPlane>& planes_;
    J_COLOR_SPACE space_;
    int width_;
    int maxH_ = 1, maxV_ = 1;
    std::vector<Spread> columns_;
};

// What outlives an error jump lives here, outside the frame that set it.
struct JpegState {
    RowReducer reducer;
    std::vector<JSAMPLE> samples;
    ProgressStop progress;
    std::optional<DecodeWork> work;
};

// A picture of several scans read at an eighth of its size from its DC
// coefficients alone, within their share of the budget.
DcRead readJpegDcPicture(const uint8_t* data, size_t size, const jpeg_decompress_struct& cinfo,
                         const DecodeBound& bound, int tw, int th, DecodedPixels* out,
                         JpegState* state) {
    uint64_t bytes = 0;
    std::vector<DcPlane> planes = dcPlanesOf(cinfo, &bytes);
    state->work.emplace(static_cast<size_t>(bytes), bound.stop);
    if (!state->work->held()) return DcRead::Damaged;
    const DcRead read = readJpegDc(data, size, cinfo, bound, planes);
    if (read != DcRead::Done) {
        state->work.reset();
        return read;
    }
    const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    tw = std::min(tw, w);
    th = std::min(th, h);
    if (w <= 0 || h <= 0 || !state->reducer.start(w, h, tw, th, &out->pixels))
        return DcRead::Damaged;
    out->width = tw;
    out->height = th;
    const DcPicture picture(planes, cinfo, w);
    for (int y = 0; y < h; ++y) {
        if (stopped(bound)) return DcRead::Damaged;
        picture.row(y, state->reducer.row());
        state->reducer.push();
    }
    return state->reducer.complete() ? DcRead::Done : DcRead::Damaged;
}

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
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    int tw = 0, th = 0;
    if (cinfo.image_width > kMaxSourceSide || cinfo.image_height > kMaxSourceSide ||
        static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > kMaxSourcePixels ||
        !fittedSize(cinfo.image_width, cinfo.image_height, bound, &tw, &th)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // A picture of several scans keeps every coefficient until its last one,
    // and each scan is a pass over them: both are known from the header and
    // the markers, before any of that work is done.
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const uint64_t hs = std::max(comp.h_samp_factor, 1), vs = std::max(comp.v_samp_factor, 1);
        blocks += (comp.width_in_blocks + hs - 1) / hs * hs *
                  ((comp.height_in_blocks + vs - 1) / vs * vs);
    }
    const bool multiScan = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
    const uint64_t working = multiScan ? blocks * sizeof(JBLOCK) : 0;
    const JpegScans scans = countScans(data, size, cinfo);
    const uint64_t visitBudget = std::max(kMinJpegVisits, blocks * kVisitsPerBlock);
    const uint64_t heldBlocks =
        multiScan ? std::max(kMinScannedBlocks, scans.bytes * kScannedBlocksPerDataByte) : blocks;
    if (blocks > scans.bytes * kBlocksPerDataByte || blocks > heldBlocks ||
        scans.count > kMaxJpegScans || scans.visits + (multiScan ? blocks : 0) > visitBudget ||
        stopped(bound)) {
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
    out->sourceWidth = static_cast<int>(cinfo.image_width);
    out->sourceHeight = static_cast<int>(cinfo.image_height);
    out->opaque = true;
    if (multiScan && cinfo.scale_num == 1 && dcMakes(cinfo, tw, th)) {
        const DcRead read = readJpegDcPicture(data, size, cinfo, bound, tw, th, out, state);
        if (read != DcRead::Unsupported) {
            jpeg_destroy_decompress(&cinfo);
            return read == DcRead::Done;
        }
    }
    // The coefficients wait for their share of the budget.
    if (working > 0) {
        state->work.emplace(static_cast<size_t>(working), bound.stop);
        if (!state->work->held()) {
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
    }
    // What libjpeg holds stays within that and its own buffers (0 would
    // mean no limit).
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(
        working + kJpegOwnBytes, static_cast<uint64_t>(std::numeric_limits<long>::max())));
    state->progress.countedScans = std::max(scans.count, 1);
    state->progress.stop = bound.stop;
    cinfo.client_data = &state->progress;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = stopPastCountedScans;
    cinfo.progress = &progress;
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
    while (cinfo.output_scanline < cinfo.output_height) {
        if (stopped(bound)) {
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        JSAMPROW rows[1] = {state->samples.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        uint32_t* dst = state->reducer.row();
        for (int x = 0; x < w; ++x) {
            const JSAMPLE* s = state->samples.data() + x * comps;
            if (cmyk)
                dst[x] = pixelOfInk(s[0], s[1], s[2], s[3]);
            else if (comps == 1)
                dst[x] = packPremultiplied(s[0], s[0], s[0], 255);
            else
                dst[x] = packPremultiplied(s[0], s[1], s[2], 255);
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
    std::vector<uint32_t> grid;
    PngSource source;
    std::optional<DecodeWork> work;
};

// The pixels a PNG of `dataBytes` may have walked (see kWalkedPerDataByte).
uint64_t pngWalkLimit(uint64_t dataBytes) {
    return std::max(kMinWalkedPixels, dataBytes * kWalkedPerDataByte);
}

// Adam7's seven passes, each a sparser grid of the picture: the first n
// together hold every `columns`-th pixel of every `rows`-th row.
struct PassGrid {
    uint32_t columns, rows;
};
constexpr PassGrid kPassGrids[7] = {{8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}, {1, 1}};

// A picture to reduce is read a row at a time; an interlaced one only as far
// as the passes whose grid covers the target, into that grid, which is then
// reduced like any picture.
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
    if (!fittedSize(w, h, bound, &tw, &th)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    int passes = 1;
    PassGrid step{1, 1};
    if (interlaced) {
        while (passes < 7) {
            step = kPassGrids[passes - 1];
            if ((w + step.columns - 1) / step.columns >= static_cast<png_uint_32>(tw) &&
                (h + step.rows - 1) / step.rows >= static_cast<png_uint_32>(th))
                break;
            ++passes;
        }
        step = kPassGrids[passes - 1];
    }
    const png_uint_32 gw = (w + step.columns - 1) / step.columns,
                      gh = (h + step.rows - 1) / step.rows;
    const uint64_t gridBytes = interlaced ? static_cast<uint64_t>(gw) * gh * 4 : 0;
    if (static_cast<uint64_t>(gw) * gh > pngWalkLimit(state->source.size) || stopped(bound)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The first passes' grid waits for its share of the budget.
    if (gridBytes > 0) {
        state->work.emplace(static_cast<size_t>(gridBytes), bound.stop);
        if (!state->work->held()) {
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
    }
    png_set_expand(png);
    png_set_strip_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    bool ready =
        png_get_rowbytes(png, info) == static_cast<size_t>(w) * 4 &&
        state->reducer.start(static_cast<int>(gw), static_cast<int>(gh), tw, th, &out->pixels);
    if (ready) {
        try {
            state->rgba.resize(static_cast<size_t>(w) * 4);
            if (interlaced) state->grid.assign(static_cast<size_t>(gw) * gh, 0);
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
    if (!interlaced) {
        for (png_uint_32 y = 0; y < h; ++y) {
            if (stopped(bound)) {
                png_destroy_read_struct(&png, &info, nullptr);
                return false;
            }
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
    // Without libpng's interlace handling each row read is the next row of
    // the current pass, passes that hold no pixel skipped.
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 cols = PNG_PASS_COLS(w, pass), rows = PNG_PASS_ROWS(h, pass);
        if (cols == 0 || rows == 0) continue;
        const png_uint_32 x0 = PNG_PASS_START_COL(pass), dx = PNG_PASS_COL_OFFSET(pass);
        const png_uint_32 y0 = PNG_PASS_START_ROW(pass), dy = PNG_PASS_ROW_OFFSET(pass);
        for (png_uint_32 r = 0; r < rows; ++r) {
            if (stopped(bound)) {
                png_destroy_read_struct(&png, &info, nullptr);
                return false;
            }
            png_read_row(png, state->rgba.data(), nullptr);
            uint32_t* dst =
                state->grid.data() + static_cast<size_t>((y0 + r * dy) / step.rows) * gw;
            const uint8_t* s = state->rgba.data();
            for (png_uint_32 c = 0; c < cols; ++c, s += 4)
                dst[(x0 + c * dx) / step.columns] = packPremultiplied(s[0], s[1], s[2], s[3]);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    for (png_uint_32 y = 0; y < gh; ++y) {
        const uint32_t* src = state->grid.data() + static_cast<size_t>(y) * gw;
        std::copy(src, src + gw, state->reducer.row());
        state->reducer.push();
    }
    return state->reducer.complete();
}

// Chunks that make or colour the pixels: the critical ones (their name's
// first letter is upper case), transparency, gamma, chromaticities, sRGB
// intent, significant bits and background. libpng expands every compressed
// text and profile it meets (each up to 8 MB, however few bytes hold it),
// though nothing shows them: they, and every other chunk, are dropped first.
bool makesPixels(const uint8_t* type) {
    if ((type[0] & 0x20) == 0) return true;
    static const char* const kKept[] = {"tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD"};
    for (const char* name : kKept) {
        if (std::memcmp(type, name, 4) == 0) return true;
    }
    return false;
}

// Calls `keep(from, to)` for each run of bytes to keep, in order; false
// when every chunk is kept. Bytes past a chunk that runs off the end are
// kept as they are, for libpng to judge.
template <typename Keep>
bool forShownChunks(const uint8_t* data, size_t size, Keep keep) {
    bool dropped = false;
    size_t runStart = 0, at = 8;
    while (at + 8 <= size) {
        const uint64_t length = bigEndian32(data + at);
        const uint64_t end = at + 12 + length;
        if (end > size) break;
        if (!makesPixels(data + at + 4)) {
            dropped = true;
            if (at > runStart) keep(runStart, at);
            runStart = static_cast<size_t>(end);
        }
        at = static_cast<size_t>(end);
    }
    if (dropped && size > runStart) keep(runStart, size);
    return dropped;
}

// The bytes of image data a PNG's header asks for: each row of each pass
// (Adam7 has seven) its filter byte and its pixels; none for a header
// that is no PNG's or claims more than is ever read.
uint64_t pngDataBytes(const uint8_t* ihdr) {
    const uint64_t w = bigEndian32(ihdr), h = bigEndian32(ihdr + 4);
    const int depth = ihdr[8], colorType = ihdr[9], interlace = ihdr[12];
    // Channels by colour type: grey, -, RGB, palette, grey and alpha, -, RGBA.
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = colorType < 7 ? kChannels[colorType] : 0;
    const bool knownDepth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    const bool depthFits =
        depth < 8 ? colorType == 0 || colorType == 3 : depth == 8 || colorType != 3;
    if (channels == 0 || !knownDepth || !depthFits || interlace > 1 || w == 0 || h == 0 ||
        w > kMaxSourceSide || h > kMaxSourceSide || w * h > kMaxSourcePixels)
        return 0;
    const uint64_t bits = static_cast<uint64_t>(channels) * depth;
    auto rowBytes = [bits](uint64_t pixels) { return 1 + (pixels * bits + 7) / 8; };
    if (interlace == 0) return h * rowBytes(w);
    uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const uint64_t x0 = PNG_PASS_START_COL(pass), dx = PNG_PASS_COL_OFFSET(pass);
        const uint64_t y0 = PNG_PASS_START_ROW(pass), dy = PNG_PASS_ROW_OFFSET(pass);
        if (w <= x0 || h <= y0) continue;
        total += (h - y0 + dy - 1) / dy * rowBytes((w - x0 + dx - 1) / dx);
    }
    return total;
}

// A PNG's compressed image data expanded into nothing, as far as its header
// asks: how much came and whether it was damaged.
class PngDataCount {
  public:
    explicit PngDataCount(uint64_t wanted) : wanted_(wanted) {
        if (wanted_ == 0) return;
        started_ = inflateInit(&z_) == Z_OK;
        damaged_ = !started_;
    }
    ~PngDataCount() {
        if (started_) inflateEnd(&z_);
    }
    PngDataCount(const PngDataCount&) = delete;
    PngDataCount& operator=(const PngDataCount&) = delete;

    void add(const uint8_t* data, size_t size) {
        if (!started_ || ended_ || damaged_ || got_ >= wanted_) return;
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        // Until this chunk is spent and nothing waits to come out.
        while (got_ < wanted_) {
            z_.next_out = sink_;
            z_.avail_out = sizeof sink_;
            const int r = inflate(&z_, Z_NO_FLUSH);
            got_ += sizeof sink_ - z_.avail_out;
            if (r == Z_STREAM_END) {
                ended_ = true;
                return;
            }
            if (r != Z_OK && r != Z_BUF_ERROR) {
                damaged_ = true;
                return;
            }
            if (r == Z_BUF_ERROR || (z_.avail_in == 0 && z_.avail_out > 0)) return;
        }
    }
    // The stream ended, or its bytes ran out, before the picture's rows.
    bool cameShort() const { return started_ && !damaged_ && got_ < wanted_; }

  private:
    uint64_t wanted_;
    uint64_t got_ = 0;
    bool started_ = false, ended_ = false, damaged_ = false;
    z_stream z_{};
    Bytef sink_[16384];
};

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
    std::vector<uint8_t> shown;
    if (forShownChunks(data, size, [](size_t, size_t) {})) {
        shown.reserve(size);
        forShownChunks(data, size, [&](size_t from, size_t to) {
            shown.insert(shown.end(), data + from, data + to);
        });
        data = shown.data();
        size = shown.size();
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) return false;
    const uint64_t w = png.width, h = png.height;
    int tw = 0, th = 0;
    if (w > kMaxSourceSide || h > kMaxSourceSide || w * h > kMaxSourcePixels ||
        !fittedSize(w, h, bound, &tw, &th) || stopped(bound)) {
        png_image_free(&png);
        return false;
    }
    out->opaque = (png.format & PNG_FORMAT_FLAG_ALPHA) == 0;
    out->sourceWidth = static_cast<int>(w);
    out->sourceHeight = static_cast<int>(h);
    if (static_cast<uint64_t>(tw) == w && static_cast<uint64_t>(th) == h) {
        if (w * h > pngWalkLimit(size)) {
            png_image_free(&png);
            return false;
        }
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

bool jpegCutShort(const uint8_t* data, size_t size) {
    return !walkJpeg(data, size, [](const uint8_t*, size_t) {}).ended;
}

bool pngCutShort(const uint8_t* data, size_t size) {
    if (size < 8) return false;
    // The header is the first chunk, or the picture is damaged.
    PngDataCount count(
        size >= 8 + 8 + 13 && std::memcmp(data + 12, "IHDR", 4) == 0 ? pngDataBytes(data + 16) : 0);
    for (size_t at = 8;;) {
        if (size - at < 12) return true;
        const uint64_t length = bigEndian32(data + at);
        // Longer than a chunk may be: damaged, not cut.
        if (length > 0x7FFFFFFFu) return false;
        if (length > size - at - 12) return true;
        const uint8_t* type = data + at + 4;
        if (std::memcmp(type, "IEND", 4) == 0) return count.cameShort();
        if (std::memcmp(type, "IDAT", 4) == 0)
            count.add(data + at + 8, static_cast<size_t>(length));
        at += 12 + length;
    }
}

}  // namespace pf::detail

namespace pf {

namespace {

struct WorkBudget {
    std::mutex mu;
    std::condition_variable freed;
    size_t inUse = 0;
    size_t peak = 0;
    // Those waiting, first asked first: a large share is not passed over
    // for ever by smaller ones.
    std::deque<const DecodeWork*> waiting;
};

WorkBudget& workBudget() {
    static WorkBudget budget;
    return budget;
}

}  // namespace

DecodeWork::DecodeWork(size_t bytes, const std::atomic<bool>* stop) : bytes_(bytes) {
    if (bytes > kBudgetBytes) return;
    WorkBudget& b = workBudget();
    std::unique_lock lock(b.mu);
    b.waiting.push_back(this);
    auto isStopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    // A stop is set from another thread without a word to this one: the
    // wait looks again now and then.
    while (!isStopped() && !(b.waiting.front() == this && b.inUse + bytes <= kBudgetBytes))
        b.freed.wait_for(lock, std::chrono::milliseconds(20));
    std::erase(b.waiting, this);
    if (!isStopped()) {
        held_ = true;
        b.inUse += bytes;
        b.peak = std::max(b.peak, b.inUse);
    }
    lock.unlock();
    // The next in line may fit beside this one, or be first now.
    b.freed.notify_all();
}

DecodeWork::~DecodeWork() {
    if (!held_) return;
    WorkBudget& b = workBudget();
    {
        std::lock_guard lock(b.mu);
        b.inUse -= bytes_;
    }
    b.freed.notify_all();
}

size_t DecodeWork::bytesInUse() {
    std::lock_guard lock(workBudget().mu);
    return workBudget().inUse;
}

size_t DecodeWork::peakBytes() {
    std::lock_guard lock(workBudget().mu);
    return workBudget().peak;
}

void DecodeWork::resetPeak() {
    std::lock_guard lock(workBudget().mu);
    workBudget().peak = 0;
}

}  // namespace pf
