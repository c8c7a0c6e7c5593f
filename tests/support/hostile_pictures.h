#pragma once
// Pictures as peers and pages send them, for the decoding tests and
// benchmarks: the hostile ones of the image fuzzer's corpus grown to their
// full size, and honest pictures made here as cameras, drawing programs,
// phones and scanners write them.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// jpeglib.h needs the size types declared first.
#include <jpeglib.h>

namespace pf::test {

// A seed of the image fuzzer's corpus, under the source folder `root`.
inline std::vector<uint8_t> pictureSeed(const std::filesystem::path& root, const char* name) {
    std::ifstream in(root / "tests/platform/media/fuzz/image" / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The chunk that follows a PNG's header (the corpus's text seeds carry one,
// 7.9 MB expanded).
inline std::vector<uint8_t> chunkAfterHeader(const std::vector<uint8_t>& png) {
    constexpr size_t kAfterHeader = 8 + 12 + 13;
    if (png.size() < kAfterHeader + 12) return {};
    const uint8_t* at = png.data() + kAfterHeader;
    const size_t length =
        (size_t{at[0]} << 24) | (size_t{at[1]} << 16) | (size_t{at[2]} << 8) | at[3];
    if (png.size() < kAfterHeader + 12 + length) return {};
    return std::vector<uint8_t>(at, at + 12 + length);
}

// `png` with `count` copies of `chunk` after its header.
inline std::vector<uint8_t> withChunks(std::vector<uint8_t> png, const std::vector<uint8_t>& chunk,
                                       int count) {
    constexpr long kAfterHeader = 8 + 12 + 13;
    for (int i = 0; i < count; ++i)
        png.insert(png.begin() + kAfterHeader, chunk.begin(), chunk.end());
    return png;
}

// `png` with the chunk that follows its header repeated until there are
// `count` of it.
inline std::vector<uint8_t> withChunkRepeated(std::vector<uint8_t> png, int count) {
    std::vector<uint8_t> chunk = chunkAfterHeader(png);
    return withChunks(std::move(png), chunk, count - 1);
}

// `png` up to the chunk that holds its middle byte, then its last chunk:
// every chunk whole, but its image data stops half way.
inline std::vector<uint8_t> withImageDataCutAtAHalf(const std::vector<uint8_t>& png) {
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const size_t next = at + 12 +
                            ((size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) |
                             (size_t{png[at + 2]} << 8) | png[at + 3]);
        if (next > png.size() / 2) break;
        at = next;
    }
    std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<long>(at));
    cut.insert(cut.end(), png.end() - 12, png.end());
    return cut;
}

// A progressive JPEG of flat blocks with its colour whole (4:4:4) in
// `components` (1, grey, or 3), in `scans` scans: first the DC of every
// component at a bit a block (what no picture of that size does with less),
// then AC scans, each a few end-of-band runs that say nothing. Comments
// between its tables and its scans make it `fileBytes` long, as many as a
// flat photo of that size would take.
inline std::vector<uint8_t> paddedProgressiveJpeg(int width, int height, int components, int scans,
                                                  size_t fileBytes) {
    std::vector<uint8_t> head{0xFF, 0xD8}, tail;
    auto segment = [](std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
        const size_t n = body.size() + 2;
        out.insert(out.end(), {0xFF, marker, uint8_t(n >> 8), uint8_t(n & 0xFF)});
        out.insert(out.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> quant(65, 1);
    quant[0] = 0;
    segment(head, 0xDB, quant);
    std::vector<uint8_t> frame{8,
                               uint8_t(height >> 8),
                               uint8_t(height & 0xFF),
                               uint8_t(width >> 8),
                               uint8_t(width & 0xFF),
                               uint8_t(components)};
    for (int c = 1; c <= components; ++c) frame.insert(frame.end(), {uint8_t(c), 0x11, 0});
    segment(head, 0xC2, frame);
    // DC table 0: one code, "0", for a difference of 0; AC table 0: one
    // code, "0", for a run of end-of-bands told in 14 more bits.
    std::vector<uint8_t> dcTable(18, 0), acTable(18, 0);
    dcTable[1] = acTable[1] = 1;
    acTable[0] = 0x10;
    acTable[17] = 0xE0;
    segment(head, 0xC4, dcTable);
    segment(head, 0xC4, acTable);
    // Entropy-coded bits, most significant first, 0xFF stuffed.
    struct Bits {
        std::vector<uint8_t> out;
        uint32_t acc = 0;
        int n = 0;
        void put(uint32_t value, int length) {
            for (int i = length - 1; i >= 0; --i) {
                acc = (acc << 1) | ((value >> i) & 1);
                if (++n < 8) continue;
                out.push_back(static_cast<uint8_t>(acc));
                if (acc == 0xFF) out.push_back(0);
                acc = 0;
                n = 0;
            }
        }
        std::vector<uint8_t> done() {
            if (n) put((1u << (8 - n)) - 1, 8 - n);
            return out;
        }
    };
    const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
    std::vector<uint8_t> dcScan{uint8_t(components)};
    for (int c = 1; c <= components; ++c) dcScan.insert(dcScan.end(), {uint8_t(c), 0});
    dcScan.insert(dcScan.end(), {0, 0, 0});
    segment(tail, 0xDA, dcScan);
    Bits dc;
    for (uint64_t i = 0; i < blocks * static_cast<uint64_t>(components); ++i) dc.put(0, 1);
    auto dcData = dc.done();
    tail.insert(tail.end(), dcData.begin(), dcData.end());
    for (int s = 1; s < scans; ++s) {
        segment(tail, 0xDA, {1, uint8_t(1 + (s - 1) % components), 0, 1, 63, 0});
        Bits ac;
        for (int64_t left = static_cast<int64_t>(blocks); left > 0;) {
            const int64_t run = std::max<int64_t>(std::min<int64_t>(left, 32767), 1 << 14);
            ac.put(0, 1);
            ac.put(static_cast<uint32_t>(run - (1 << 14)), 14);
            left -= run;
        }
        auto acData = ac.done();
        tail.insert(tail.end(), acData.begin(), acData.end());
    }
    tail.insert(tail.end(), {0xFF, 0xD9});
    // Comments of at most 65,533 bytes each, four more for their marker
    // and length.
    for (size_t left = fileBytes - std::min(fileBytes, head.size() + tail.size()); left >= 4;) {
        size_t body = std::min<size_t>(left - 4, 65533);
        if (left - 4 - body > 0 && left - 4 - body < 4) body -= 4;
        segment(head, 0xFE, std::vector<uint8_t>(body, 'x'));
        left -= body + 4;
    }
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A photo-like RGB picture: soft gradients with grain, which compresses
// somewhat as a photograph does rather than to nothing.
inline std::vector<uint8_t> photoRow(int width, int y) {
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    uint32_t seed = 2166136261u ^ static_cast<uint32_t>(y);
    for (int x = 0; x < width; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int grain = static_cast<int>(seed >> 30) - 2;
        auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
        row[static_cast<size_t>(x) * 3] = clamp((x * 255) / width + grain);
        row[static_cast<size_t>(x) * 3 + 1] = clamp((y * 255) / (width * 3 / 4 + 1) + grain);
        row[static_cast<size_t>(x) * 3 + 2] = clamp(((x + y) % 512 < 256 ? 96 : 160) + grain);
    }
    return row;
}

// ---- honest pictures

// A smooth photo-like RGB row: red across, green down, blue in slow waves,
// with a little grain. Reduced any way it keeps its colours, so that a
// picture read at any size can be held against a reference read.
inline void smoothPhotoRow(int width, int height, int y, uint8_t* row) {
    uint32_t seed = 2166136261u ^ static_cast<uint32_t>(y * 7919);
    const int g = 20 + static_cast<int>((int64_t{y} * 200) / std::max(height, 1));
    // The waves' period: about an eighth of the picture's width; one period
    // of the columns' part is worked out once a row.
    const int period = std::max(width / 8, 16);
    const double k = 2 * 3.14159265358979 / period;
    const int wave = static_cast<int>(60 * std::sin(y * k));
    std::vector<int> columns(static_cast<size_t>(period));
    for (int i = 0; i < period; ++i)
        columns[static_cast<size_t>(i)] = static_cast<int>(40 * std::cos(i * k));
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int x = 0, i = 0; x < width; ++x, i = i + 1 == period ? 0 : i + 1) {
        seed = seed * 1103515245u + 12345u;
        const int grain = static_cast<int>(seed >> 30) - 2;
        const int r = 30 + static_cast<int>((int64_t{x} * 190) / width);
        const int b = 128 + wave / 2 + columns[static_cast<size_t>(i)];
        row[static_cast<size_t>(x) * 3] = clamp(r + grain);
        row[static_cast<size_t>(x) * 3 + 1] = clamp(g + grain);
        row[static_cast<size_t>(x) * 3 + 2] = clamp(b + grain);
    }
}

// A PNG whose rows `fill(y, row)` writes, RGB or grey, at zlib's `level`,
// interlaced (Adam7) or not.
inline std::vector<uint8_t> rowsPng(int width, int height, bool grey, int level,
                                    const std::function<void(int, uint8_t*)>& fill,
                                    bool interlaced = false) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    const size_t rowBytes = static_cast<size_t>(width) * (grey ? 1 : 3);
    if (interlaced) {
        // Each pass takes every row again: they are made once.
        std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height),
                                               std::vector<uint8_t>(rowBytes));
        for (int y = 0; y < height; ++y) fill(y, rows[static_cast<size_t>(y)].data());
        const int passes = png_set_interlace_handling(png);
        for (int pass = 0; pass < passes; ++pass) {
            for (auto& row : rows) png_write_row(png, row.data());
        }
    } else {
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; y < height; ++y) {
            fill(y, row.data());
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The photo as a PNG, interlaced (Adam7) or not.
inline std::vector<uint8_t> photoPng(int width, int height, bool interlaced) {
    return rowsPng(
        width, height, false, 1,
        [width](int y, uint8_t* row) {
            std::vector<uint8_t> made = photoRow(width, y);
            std::copy(made.begin(), made.end(), row);
        },
        interlaced);
}

enum class JpegScript {
    Baseline,
    // libjpeg's own progression: ten scans, DC and AC by successive
    // approximation.
    LibjpegProgressive,
    // As mozjpeg writes them: a DC scan of each component, the luma's first
    // two coefficients apart and the rest in two steps, colour in one.
    MozjpegLike,
};

// What else a writer may choose: grey, scans of its own (over `script`),
// a restart marker every `restartInterval` MCUs, inks (JCS_CMYK or JCS_YCCK)
// made of the rows as Adobe writes them, inverted.
struct JpegChoices {
    bool grey = false;
    std::vector<jpeg_scan_info> scans;
    unsigned restartInterval = 0;
    J_COLOR_SPACE inks = JCS_UNKNOWN;
};

// A JPEG whose RGB rows `fill(y, row)` writes, at `quality`, its colour
// halved both ways (4:2:0) or whole (4:4:4), in the scans of `script`.
inline std::vector<uint8_t> rowsJpeg(int width, int height, int quality, bool fullColour,
                                     JpegScript script,
                                     const std::function<void(int, uint8_t*)>& fill,
                                     const JpegChoices& choices = {}) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &data, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    const bool inks = choices.inks != JCS_UNKNOWN;
    cinfo.input_components = inks ? 4 : 3;
    cinfo.in_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (inks) jpeg_set_colorspace(&cinfo, choices.inks);
    if (fullColour) {
        for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = 1;
        for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].v_samp_factor = 1;
    }
    static const jpeg_scan_info kMozjpegLike[] = {
        {1, {0}, 0, 0, 0, 0},  {1, {1}, 0, 0, 0, 0},  {1, {2}, 0, 0, 0, 0},  {1, {0}, 1, 2, 0, 0},
        {1, {0}, 3, 63, 0, 1}, {1, {0}, 3, 63, 1, 0}, {1, {1}, 1, 63, 0, 0}, {1, {2}, 1, 63, 0, 0},
    };
    if (choices.grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    if (script == JpegScript::LibjpegProgressive) jpeg_simple_progression(&cinfo);
    if (script == JpegScript::MozjpegLike) {
        cinfo.scan_info = kMozjpegLike;
        cinfo.num_scans = static_cast<int>(std::size(kMozjpegLike));
    }
    if (!choices.scans.empty()) {
        cinfo.scan_info = choices.scans.data();
        cinfo.num_scans = static_cast<int>(choices.scans.size());
    }
    cinfo.restart_interval = choices.restartInterval;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3), inked;
    if (inks) inked.resize(static_cast<size_t>(width) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        fill(y, row.data());
        // Black (inverted: 255 is none) in bands across, the colours as inks.
        for (size_t x = 0; x < inked.size() / 4; ++x) {
            std::copy_n(&row[x * 3], 3, &inked[x * 4]);
            inked[x * 4 + 3] = static_cast<uint8_t>(255 - (x + static_cast<size_t>(y)) % 128);
        }
        JSAMPROW rows[1] = {inks ? inked.data() : row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
}

// The photo as a JPEG at quality 85 (4:2:0), progressive with libjpeg's
// usual ten scans or not.
inline std::vector<uint8_t> photoJpeg(int width, int height, bool progressive) {
    return rowsJpeg(width, height, 85, false,
                    progressive ? JpegScript::LibjpegProgressive : JpegScript::Baseline,
                    [width](int y, uint8_t* row) {
                        std::vector<uint8_t> made = photoRow(width, y);
                        std::copy(made.begin(), made.end(), row);
                    });
}

// A smooth photo as a camera or a web encoder writes it: 4:2:0 at quality
// 85, or 4:4:4 at 92 (encoders keep the colour whole from 90 up). `flat`:
// one grey all over instead, the fewest bytes a picture of that size takes.
inline std::vector<uint8_t> honestJpeg(int width, int height, bool fullColour, JpegScript script,
                                       bool flat = false) {
    return rowsJpeg(width, height, fullColour ? 92 : 85, fullColour, script,
                    [=](int y, uint8_t* row) {
                        if (flat) {
                            std::fill(row, row + static_cast<size_t>(width) * 3, uint8_t{128});
                        } else {
                            smoothPhotoRow(width, height, y, row);
                        }
                    });
}

// A flat diagram as a drawing program saves it: white, a grid of pale
// boxes with dark frames, joined by lines, each with a row of dark marks
// for its caption. 6000 x 4000 comes to some 160 KB.
inline std::vector<uint8_t> flatDiagramPng(int width, int height) {
    return rowsPng(width, height, false, 6, [width](int y, uint8_t* row) {
        std::fill(row, row + static_cast<size_t>(width) * 3, uint8_t{255});
        auto paint = [&](int x0, int x1, uint8_t r, uint8_t g, uint8_t b) {
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
                row[static_cast<size_t>(x) * 3] = r;
                row[static_cast<size_t>(x) * 3 + 1] = g;
                row[static_cast<size_t>(x) * 3 + 2] = b;
            }
        };
        const int cell = 500, boxW = 360, boxH = 240;
        const int by = y % cell, boxRow = y / cell;
        for (int bx = 70; bx + boxW < width; bx += cell) {
            const int boxCol = bx / cell;
            if (by >= 130 && by < 130 + boxH) {
                const bool frame = by < 134 || by >= 130 + boxH - 4;
                if (frame) {
                    paint(bx, bx + boxW, 40, 40, 60);
                } else {
                    const uint8_t tint =
                        static_cast<uint8_t>(200 + (boxRow * 7 + boxCol * 13) % 40);
                    paint(bx, bx + 4, 40, 40, 60);
                    paint(bx + 4, bx + boxW - 4, tint, 230, 255 - tint / 4);
                    paint(bx + boxW - 4, bx + boxW, 40, 40, 60);
                    // The caption: marks of varying width on two lines.
                    if ((by >= 200 && by < 214) || (by >= 230 && by < 244)) {
                        for (int m = 0; m < 12; ++m) {
                            const int mx = bx + 30 + m * 25,
                                      mw = 8 + (m * 5 + boxCol + by / 30) % 12;
                            paint(mx, mx + mw, 30, 30, 30);
                        }
                    }
                }
            } else if (by >= 248 && by < 251) {
                // A line to the next box on the right.
                paint(bx + boxW, bx + cell, 90, 90, 120);
            }
            if (by < 130 || by >= 130 + boxH) {
                // A line down to the box below.
                paint(bx + boxW / 2 - 1, bx + boxW / 2 + 2, 90, 90, 120);
            }
        }
    });
}

// A long screenshot of a chat: a bar on top, then bubbles left and right,
// each with lines of grey marks as text, on a light background.
inline std::vector<uint8_t> screenshotPng(int width, int height) {
    return rowsPng(width, height, false, 6, [width](int y, uint8_t* row) {
        auto paint = [&](int x0, int x1, uint8_t r, uint8_t g, uint8_t b) {
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
                row[static_cast<size_t>(x) * 3] = r;
                row[static_cast<size_t>(x) * 3 + 1] = g;
                row[static_cast<size_t>(x) * 3 + 2] = b;
            }
        };
        paint(0, width, 237, 237, 237);
        if (y < 180) {
            paint(0, width, 70, 158, 202);
            return;
        }
        const int bubble = 420, at = (y - 180) % bubble, n = (y - 180) / bubble;
        if (at < 40 || at >= bubble - 40) return;
        const bool mine = n % 2 == 1;
        const int w = width * (55 + (n * 17) % 30) / 100;
        const int x0 = mine ? width - 60 - w : 60;
        if (mine) {
            paint(x0, x0 + w, 159, 231, 99);
        } else {
            paint(x0, x0 + w, 255, 255, 255);
        }
        const int line = (at - 80) / 60, inLine = (at - 80) % 60;
        if (at >= 80 && inLine < 30 && line < 5) {
            for (int m = 0; m < w / 36 - 2; ++m) {
                const int mx = x0 + 30 + m * 36, mw = 14 + (m * 7 + n + line) % 16;
                paint(mx, mx + mw, 60, 60, 60);
            }
        }
    });
}

// A page scanned in grey: paper with its grain, lines of text as dark
// marks with soft edges, margins all round.
inline std::vector<uint8_t> scanPng(int width, int height) {
    return rowsPng(width, height, true, 3, [width, height](int y, uint8_t* row) {
        uint32_t seed = 0x9E3779B9u ^ static_cast<uint32_t>(y * 40503);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = static_cast<uint8_t>(232 + ((seed >> 29) & 3));
        }
        const int margin = width / 10, lineH = 100, at = y % lineH;
        if (y < height / 12 || y > height - height / 12 || at < 40 || at >= 76) return;
        const int soft = std::min(at - 40, 75 - at);
        const uint8_t ink = static_cast<uint8_t>(soft < 3 ? 140 : 40);
        for (int x = margin, m = y / lineH; x < width - margin; ++m) {
            const int w = 20 + (m * 37) % 50;
            for (int k = x; k < std::min(x + w, width - margin); ++k) row[k] = ink;
            x += w + 18 + (m % 5 == 0 ? 30 : 0);
        }
    });
}

// The honest pictures the tests and benchmarks read: progressive photos of
// 12, 24 and 48 megapixels with their colour halved or whole, written with
// libjpeg's scan script and with a mozjpeg-like one, a 48-megapixel
// baseline photo, a flat diagram, a long screenshot and a page scanned at
// 600 dpi (made on demand: the largest take seconds).
struct HonestPicture {
    const char* name;  // also the file's name
    int width, height;
    std::function<std::vector<uint8_t>()> make;
};

inline const std::vector<HonestPicture>& honestPictures() {
    auto jpeg = [](int w, int h, bool full, JpegScript script) {
        return [=] { return honestJpeg(w, h, full, script); };
    };
    static const std::vector<HonestPicture> all = {
        {"Progressive12Mp420Libjpeg", 4000, 3000,
         jpeg(4000, 3000, false, JpegScript::LibjpegProgressive)},
        {"Progressive12Mp444Libjpeg", 4000, 3000,
         jpeg(4000, 3000, true, JpegScript::LibjpegProgressive)},
        {"Progressive12Mp420Mozjpeg", 4000, 3000, jpeg(4000, 3000, false, JpegScript::MozjpegLike)},
        {"Progressive12Mp444Mozjpeg", 4000, 3000, jpeg(4000, 3000, true, JpegScript::MozjpegLike)},
        {"Progressive24Mp420Libjpeg", 6000, 4000,
         jpeg(6000, 4000, false, JpegScript::LibjpegProgressive)},
        {"Progressive24Mp444Libjpeg", 6000, 4000,
         jpeg(6000, 4000, true, JpegScript::LibjpegProgressive)},
        {"Progressive24Mp420Mozjpeg", 6000, 4000, jpeg(6000, 4000, false, JpegScript::MozjpegLike)},
        {"Progressive24Mp444Mozjpeg", 6000, 4000, jpeg(6000, 4000, true, JpegScript::MozjpegLike)},
        {"Progressive48Mp420Libjpeg", 8000, 6000,
         jpeg(8000, 6000, false, JpegScript::LibjpegProgressive)},
        {"Progressive48Mp444Libjpeg", 8000, 6000,
         jpeg(8000, 6000, true, JpegScript::LibjpegProgressive)},
        {"Progressive48Mp420Mozjpeg", 8000, 6000, jpeg(8000, 6000, false, JpegScript::MozjpegLike)},
        {"Progressive48Mp444Mozjpeg", 8000, 6000, jpeg(8000, 6000, true, JpegScript::MozjpegLike)},
        {"Baseline48Mp420", 8000, 6000, jpeg(8000, 6000, false, JpegScript::Baseline)},
        {"FlatDiagram6000x4000", 6000, 4000, [] { return flatDiagramPng(6000, 4000); }},
        {"Screenshot1080x24000", 1080, 24000, [] { return screenshotPng(1080, 24000); }},
        {"Scan600DpiA4", 4960, 7016, [] { return scanPng(4960, 7016); }},
    };
    return all;
}

inline const HonestPicture& honestPicture(const std::string& name) {
    for (const auto& p : honestPictures()) {
        if (name == p.name) return p;
    }
    throw std::out_of_range(name);
}

// ---- reference reads

// A picture read by plain libjpeg or libpng, as RGB: a JPEG at
// 1/`jpegScale` of its size (libjpeg's own scaled read; at 8 each pixel is
// a block's mean), a PNG whole.
struct ReferencePicture {
    int width = 0, height = 0;
    // Source pixels a side per reference pixel.
    int step = 1;
    int sourceWidth = 0, sourceHeight = 0;
    std::vector<uint8_t> rgb;
};

inline ReferencePicture referenceRead(const std::vector<uint8_t>& bytes, int jpegScale = 8) {
    ReferencePicture ref;
    if (bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.scale_num = 1;
        cinfo.scale_denom = static_cast<unsigned>(jpegScale);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        ref.width = static_cast<int>(cinfo.output_width);
        ref.height = static_cast<int>(cinfo.output_height);
        ref.step = jpegScale;
        ref.sourceWidth = static_cast<int>(cinfo.image_width);
        ref.sourceHeight = static_cast<int>(cinfo.image_height);
        ref.rgb.resize(static_cast<size_t>(ref.width) * ref.height * 3);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row =
                ref.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * ref.width * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        return ref;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return ref;
    png.format = PNG_FORMAT_RGB;
    ref.width = ref.sourceWidth = static_cast<int>(png.width);
    ref.height = ref.sourceHeight = static_cast<int>(png.height);
    ref.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, ref.rgb.data(), 0, nullptr)) ref = {};
    return ref;
}

// How a picture shown whole (at any size) holds against its reference: a
// shown pixel is a mean of the source pixels under it, so its colour lies
// within what the reference has around that place (the place widened by
// half its size, for filters that reach past it), give or take `tolerance`.
struct ReferenceCheck {
    size_t checked = 0;
    size_t off = 0;
    std::string firstOff;
};

// `argb`: premultiplied pixels, `width` x `height`, row by row.
inline ReferenceCheck checkAgainstReference(const uint32_t* argb, int width, int height,
                                            const ReferencePicture& ref, int tolerance) {
    ReferenceCheck out;
    if (width <= 0 || height <= 0 || ref.width <= 0) {
        out.off = 1;
        out.firstOff = "nothing to compare";
        return out;
    }
    // At most about a million pixels looked at.
    const int stride = std::max(1, static_cast<int>(std::sqrt(double(width) * height / 1e6)));
    const double fx = double(ref.sourceWidth) / width, fy = double(ref.sourceHeight) / height;
    for (int y = 0; y < height; y += stride) {
        const double sy0 = y * fy, sy1 = (y + 1) * fy, my = std::max(fy / 2, 1.0);
        const int cy0 = std::max(0, static_cast<int>(std::floor((sy0 - my) / ref.step)));
        const int cy1 =
            std::min(ref.height - 1, static_cast<int>(std::ceil((sy1 + my) / ref.step)));
        for (int x = 0; x < width; x += stride) {
            const double sx0 = x * fx, sx1 = (x + 1) * fx, mx = std::max(fx / 2, 1.0);
            const int cx0 = std::max(0, static_cast<int>(std::floor((sx0 - mx) / ref.step)));
            const int cx1 =
                std::min(ref.width - 1, static_cast<int>(std::ceil((sx1 + mx) / ref.step)));
            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
            for (int cy = cy0; cy <= cy1; ++cy) {
                const uint8_t* p = ref.rgb.data() + (static_cast<size_t>(cy) * ref.width + cx0) * 3;
                for (int cx = cx0; cx <= cx1; ++cx, p += 3) {
                    for (int c = 0; c < 3; ++c) {
                        lo[c] = std::min<int>(lo[c], p[c]);
                        hi[c] = std::max<int>(hi[c], p[c]);
                    }
                }
            }
            // A pixel an edge covers in part is held as its colour.
            const uint32_t px = argb[static_cast<size_t>(y) * width + x];
            const int alpha = std::max(1, int(px >> 24));
            auto un = [alpha](uint32_t c) { return int((c * 255 + alpha / 2) / alpha); };
            const int got[3] = {un((px >> 16) & 0xff), un((px >> 8) & 0xff), un(px & 0xff)};
            ++out.checked;
            bool bad = false;
            for (int c = 0; c < 3; ++c)
                bad = bad || got[c] < lo[c] - tolerance || got[c] > hi[c] + tolerance;
            if (!bad) continue;
            if (out.off++ == 0) {
                out.firstOff = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                               std::to_string(got[0]) + " " + std::to_string(got[1]) + " " +
                               std::to_string(got[2]) + ", reference " + std::to_string(lo[0]) +
                               "-" + std::to_string(hi[0]) + " " + std::to_string(lo[1]) + "-" +
                               std::to_string(hi[1]) + " " + std::to_string(lo[2]) + "-" +
                               std::to_string(hi[2]);
            }
        }
    }
    return out;
}

}  // namespace pf::test
