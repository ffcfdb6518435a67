/*
 * Sets the picture encoder and renderer beside direct library calls on one synthetic 1920 × 1080
 * picture. PNG and JPEG encoding are paired with hand-driven libpng and libjpeg, and rendering an
 * empty edit with a plain copy and a QImage conversion. All of them read the same picture, built
 * on first use and never changed afterwards. The bare encoders strip alpha into an RGB buffer
 * before their loops start, so that step is not in their times.
 */
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <cstring>
#include <random>

#include "studio_picture/encode.h"
#include "studio_picture/render.h"

namespace {

// A screenshot-like picture: flat bands with some text-like noise.
const studio::Picture& full_hd() {
    static const studio::Picture picture = [] {
        studio::Picture p(1920, 1080);
        // The fixed seed gives the same noise on every run, so encoded sizes and times can be
        // compared between runs.
        std::mt19937 random(1);
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x) {
                std::uint8_t* px = p.at(x, y);
                // Rows go in groups of 18 and every third group holds ink: rows 18 to 35, then 72
                // to 89. About a quarter of the pixels there turn dark.
                const bool ink = (y / 18) % 3 == 1 && random() % 4 == 0;
                // Red falls by 4 every 60 rows, from 240 to 172 at the bottom, and blue by 3 every
                // 120 columns, from 245 to 200, so neither wraps in a byte.
                px[0] = ink ? 30 : std::uint8_t(240 - (y / 60) * 4);
                px[1] = ink ? 30 : 240;
                px[2] = ink ? 30 : std::uint8_t(245 - (x / 120) * 3);
                px[3] = 255;
            }
        return p;
    }();
    return picture;
}

void append(png_structp png, png_bytep data, png_size_t n) {
    // libpng hands over the output in pieces; the pointer given to png_set_write_fn is the string
    // that collects them in order.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

void BM_EncodePng(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(studio::encode_picture(full_hd(), studio::Format::Png, 85, false));
}

// What the encoder does for an opaque picture: RGB, level 9, every filter.
void BM_BareLibpng(benchmark::State& state) {
    const studio::Picture& p = full_hd();
    std::vector<std::uint8_t> rgb(std::size_t(p.width) * p.height * 3);
    // i steps over four-byte pixels and j over three-byte ones: pixel 2 copies bytes 8 to 10 into
    // 6 to 8. Nothing is lost, as every alpha is 255.
    for (std::size_t i = 0, j = 0; i < p.pixels.size(); i += 4, j += 3) std::memcpy(&rgb[j], &p.pixels[i], 3);
    for (auto _ : state) {
        std::string out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, append, nullptr);
        png_set_compression_level(png, 9);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < p.height; ++y) png_write_row(png, &rgb[std::size_t(y) * p.width * 3]);
        png_write_end(png, nullptr);
        // A write struct serves one image, so creating and freeing it belongs to each timed pass.
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out);
    }
}

void BM_EncodeJpeg(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(studio::encode_picture(full_hd(), studio::Format::Jpeg, 85, false));
}

void BM_BareJpegWriteScanlines(benchmark::State& state) {
    const studio::Picture& p = full_hd();
    std::vector<std::uint8_t> rgb(std::size_t(p.width) * p.height * 3);
    for (std::size_t i = 0, j = 0; i < p.pixels.size(); i += 4, j += 3) std::memcpy(&rgb[j], &p.pixels[i], 3);
    for (auto _ : state) {
        jpeg_compress_struct info{};
        jpeg_error_mgr error{};
        // The error manager has to be in place before jpeg_create_compress, which may already
        // report through it.
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        // A null buffer with size 0 makes jpeg_mem_dest allocate the output itself. It stays the
        // caller's to free, since jpeg_destroy_compress leaves it alone.
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = p.width;
        info.image_height = p.height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; quality and sampling come
        // after, or the defaults would overwrite them.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 85, TRUE);
        // Factors of 1 for every component keep colour at full resolution, where the defaults
        // would halve it both ways.
        for (int c = 0; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
        jpeg_start_compress(&info, TRUE);
        // jpeg_write_scanlines advances next_scanline itself, and jpeg_finish_compress needs every
        // row to have been written.
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = &rgb[std::size_t(info.next_scanline) * p.width * 3];
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
}

void BM_RenderEmptyEdit(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            studio::render_edit(full_hd(), 1920, 1080, studio::ImageEdit{}, studio::RenderQuality::Final));
}

void BM_BareCopyAndConversion(benchmark::State& state) {
    const studio::Picture& p = full_hd();
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(p.pixels.size());
        std::memcpy(copy.data(), p.pixels.data(), copy.size());
        // This QImage only wraps the vector's bytes, 7680 per row, so the vector must outlive it;
        // the conversion makes the new image.
        const QImage image(copy.data(), int(p.width), int(p.height), int(p.width) * 4, QImage::Format_RGBA8888);
        benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    }
}

BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareJpegWriteScanlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderEmptyEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCopyAndConversion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
