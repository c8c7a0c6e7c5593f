#pragma once
// Pictures as peers and pages send them, for the decoding tests and
// benchmarks: the hostile ones of the image fuzzer's corpus grown to their
// full size, and honest photos of a phone camera's size made here.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

}  // namespace pf::test
