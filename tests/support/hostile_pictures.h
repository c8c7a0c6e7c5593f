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
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// The photo as a PNG, interlaced (Adam7) or not.
inline std::vector<uint8_t> photoPng(int width, int height, bool interlaced) {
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
                 PNG_COLOR_TYPE_RGB, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // Each pass takes every row again: they are made once.
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < height; ++y) rows.push_back(photoRow(width, y));
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (auto& row : rows) png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The photo as a JPEG at quality 85 (4:2:0), progressive with libjpeg's
// usual ten scans or not.
inline std::vector<uint8_t> photoJpeg(int width, int height, bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &data, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        std::vector<uint8_t> row = photoRow(width, static_cast<int>(cinfo.next_scanline));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
}

// ---- honest pictures

// A smooth photo-like RGB row: red across, green down, blue in slow waves,
// with a little grain. Reduced any way it keeps its colours, so that a
// picture read at any size can be held against a reference read.
inline void smoothPhotoRow(int width, int height, int y, uint8_t* row) {
    uint32_t seed = 2166136261u ^ static_cast<uint32_t>(y * 7919);
    const int g = 20 + static_cast<int>((int64_t{y} * 200) / std::max(height, 1));
    // The waves' period: about an eighth of the picture's width.
    const double k = 2 * 3.14159265358979 / std::max(width / 8, 16);
    const int wave = static_cast<int>(60 * std::sin(y * k));
    for (int x = 0; x < width; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int grain = static_cast<int>(seed >> 30) - 2;
        auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
        const int r = 30 + static_cast<int>((int64_t{x} * 190) / width);
        // sin(a + b) from the row's and the column's parts, no sine a pixel.
        const int b = 128 + static_cast<int>(0.5 * wave + 40 * std::cos(x * k));
        row[static_cast<size_t>(x) * 3] = clamp(r + grain);
        row[static_cast<size_t>(x) * 3 + 1] = clamp(g + grain);
        row[static_cast<size_t>(x) * 3 + 2] = clamp(b + grain);
    }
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

// A smooth photo as a camera or a web encoder writes it: 4:2:0 at quality
// 85, or 4:4:4 at 92 (encoders keep the colour whole from 90 up). `flat`:
// one grey all over instead, the fewest bytes a picture of that size takes.
inline std::vector<uint8_t> honestJpeg(int width, int height, bool fullColour, JpegScript script,
                                       bool flat = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &data, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, fullColour ? 92 : 85, TRUE);
    if (fullColour) {
        for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = 1;
        for (int c = 0; c < 3; ++c) cinfo.comp_info[c].v_samp_factor = 1;
    }
    static const jpeg_scan_info kMozjpegLike[] = {
        {1, {0}, 0, 0, 0, 0},  {1, {1}, 0, 0, 0, 0},  {1, {2}, 0, 0, 0, 0},  {1, {0}, 1, 2, 0, 0},
        {1, {0}, 3, 63, 0, 1}, {1, {0}, 3, 63, 1, 0}, {1, {1}, 1, 63, 0, 0}, {1, {2}, 1, 63, 0, 0},
    };
    if (script == JpegScript::LibjpegProgressive) jpeg_simple_progression(&cinfo);
    if (script == JpegScript::MozjpegLike) {
        cinfo.scan_info = kMozjpegLike;
        cinfo.num_scans = static_cast<int>(std::size(kMozjpegLike));
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3, 128);
    while (cinfo.next_scanline < cinfo.image_height) {
        if (!flat) smoothPhotoRow(width, height, static_cast<int>(cinfo.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
}

// A PNG whose rows `fill(y, row)` writes, RGB or grey, at zlib's `level`.
inline std::vector<uint8_t> rowsPng(int width, int height, bool grey, int level,
                                    const std::function<void(int, uint8_t*)>& fill) {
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
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(width) * (grey ? 1 : 3));
    for (int y = 0; y < height; ++y) {
        fill(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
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

}  // namespace pf::test
