#include "studio_picture/encode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <map>
#include <optional>

#include "lazy_libs/library.h"
#include "media/neuquant.h"

namespace studio {

namespace {

// ----- PNG

struct PngWrite {
    std::string out;
    std::string error;
};

void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngWrite*>(png_get_io_ptr(png));
    sink->out.append(reinterpret_cast<const char*>(data), length);
}
void png_flush(png_structp) {}
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    static_cast<PngWrite*>(png_get_error_ptr(png))->error = message ? message : "unknown error";
    png_longjmp(png, 1);
}
void png_warn(png_structp, png_const_charp) {}

struct PngLayout {
    int colour_type = PNG_COLOR_TYPE_RGBA;
    std::size_t row_bytes = 0;
    const std::uint8_t* rows = nullptr;
    std::span<const std::uint8_t> palette;  // R, G, B triples
    std::span<const std::uint8_t> alphas;   // tRNS, empty for none
    int level = 9;
};

base::Result<std::string> write_png(std::uint32_t width, std::uint32_t height, const PngLayout& layout) {
    PngWrite sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_warn);
    if (!png) return base::fail("the PNG writer could not start");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return base::fail("the PNG writer could not start");
    }
    std::vector<png_bytep> rows(height);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return base::fail(sink.error);
    }
    png_set_write_fn(png, &sink, png_append, png_flush);
    png_set_compression_level(png, layout.level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, width, height, 8, layout.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    std::vector<png_color> plte;
    if (!layout.palette.empty()) {
        for (std::size_t i = 0; i + 2 < layout.palette.size(); i += 3)
            plte.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
        png_set_PLTE(png, info, plte.data(), int(plte.size()));
        if (!layout.alphas.empty()) png_set_tRNS(png, info, layout.alphas.data(), int(layout.alphas.size()), nullptr);
    }
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(layout.rows + std::size_t(y) * layout.row_bytes);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(sink.out);
}

base::Result<std::string> encode_png(const Picture& picture, bool palette) {
    if (!palette) {
        if (picture.opaque()) {
            const RgbPicture rgb = flatten_to_rgb(picture);
            return write_png(picture.width, picture.height,
                             {PNG_COLOR_TYPE_RGB, std::size_t(picture.width) * 3, rgb.pixels.data(), {}, {}, 9});
        }
        return write_png(picture.width, picture.height,
                         {PNG_COLOR_TYPE_RGBA, std::size_t(picture.width) * 4, picture.pixels.data(), {}, {}, 9});
    }
    const media::NeuQuant quantiser(picture.pixels, 10);
    const auto colours = quantiser.palette();
    const std::vector<std::uint8_t> indices = quantiser.map(picture.pixels);
    // The quantiser learns colour only, so each entry's alpha is the mean of
    // the pixels that map to it.
    std::array<std::uint64_t, 256> alpha_sum{}, alpha_count{};
    for (std::size_t i = 0; i < indices.size(); ++i) {
        alpha_sum[indices[i]] += picture.pixels[i * 4 + 3];
        ++alpha_count[indices[i]];
    }
    std::vector<std::uint8_t> alphas;
    if (!picture.opaque()) {
        alphas.resize(256);
        for (int i = 0; i < 256; ++i)
            alphas[i] = alpha_count[i] ? std::uint8_t((alpha_sum[i] + alpha_count[i] / 2) / alpha_count[i]) : 255;
    }
    auto written = write_png(picture.width, picture.height,
                             {PNG_COLOR_TYPE_PALETTE, picture.width, indices.data(), colours, alphas, 9});
    if (!written) return base::fail(std::move(written).error().context("writing the PNG"));
    return written;
}

// ----- JPEG

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

void jpeg_fail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

base::Result<std::string> encode_jpeg(const Picture& picture, std::uint8_t quality) {
    if (picture.width < 1 || picture.height < 1 || picture.width > 65535 || picture.height > 65535)
        return base::fail(fmt::format("a JPEG cannot be {} × {} pixels", picture.width, picture.height));
    QM_TRY(lazy_libs::load(lazy_libs::Library::Jpeg));
    // An opaque picture goes in as it is (the writer skips the fourth
    // byte); any other is flattened over white first.
    const bool opaque = picture.opaque();
    const RgbPicture rgb = opaque ? RgbPicture{} : flatten_to_rgb(picture);
    jpeg_compress_struct info{};
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return base::fail(std::string(error.message));
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = opaque ? 4 : 3;
    info.in_color_space = opaque ? JCS_EXT_RGBA : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp<int>(quality, 1, 100), TRUE);
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    info.density_unit = 0;
    info.X_density = 1;
    info.Y_density = 1;
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = std::size_t(picture.width) * (opaque ? 4 : 3);
    const std::uint8_t* rows = opaque ? picture.pixels.data() : rgb.pixels.data();
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// ----- WebP

base::Result<std::string> encode_webp(const Picture& picture) {
    QM_TRY(lazy_libs::load(lazy_libs::Library::Webp));
    std::uint8_t* output = nullptr;
    std::size_t size = 0;
    const int w = int(picture.width), h = int(picture.height);
    if (picture.opaque()) {
        const RgbPicture rgb = flatten_to_rgb(picture);
        size = WebPEncodeLosslessRGB(rgb.pixels.data(), w, h, w * 3, &output);
    } else {
        size = WebPEncodeLosslessRGBA(picture.pixels.data(), w, h, w * 4, &output);
    }
    if (size == 0) {
        WebPFree(output);
        return base::fail("the WebP writer refused the picture");
    }
    std::string out(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return out;
}

// ----- GIF

std::uint8_t nearest(const std::vector<GifColorType>& colours, const std::uint8_t* p) {
    int best = 0, best_distance = 1 << 30;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int dr = colours[i].Red - p[0], dg = colours[i].Green - p[1], db = colours[i].Blue - p[2];
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = int(i);
        }
    }
    return std::uint8_t(best);
}

int gif_append(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), std::size_t(length));
    return length;
}

base::Error gif_error(int code) {
    const char* text = GifErrorString(code);
    return base::Error(fmt::format("the GIF writer failed: {}", text ? text : "unknown error"));
}

base::Result<std::string> encode_gif(const Picture& picture) {
    if (picture.width > 65535 || picture.height > 65535)
        return base::fail(fmt::format("a GIF cannot be {} × {} pixels", picture.width, picture.height));
    QM_TRY(lazy_libs::load(lazy_libs::Library::Gif));
    const std::size_t count = std::size_t(picture.width) * picture.height;
    // Pixels of alpha 0 take the transparent index; the rest count as opaque.
    std::map<std::uint32_t, std::uint8_t> exact;
    bool transparent = false;
    for (std::size_t i = 0; i < count && exact.size() <= 256; ++i) {
        const std::uint8_t* p = &picture.pixels[i * 4];
        if (p[3] == 0) {
            transparent = true;
            continue;
        }
        exact.emplace((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2], 0);
    }
    for (std::size_t i = 0; i < count && !transparent; ++i) transparent = picture.pixels[i * 4 + 3] == 0;
    const std::size_t room = transparent ? 255 : 256;
    std::vector<GifColorType> colours;
    std::vector<GifByteType> indices(count);
    if (exact.size() <= room) {
        for (auto& [rgb, index] : exact) {
            index = std::uint8_t(colours.size());
            colours.push_back({GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb)});
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = &picture.pixels[i * 4];
            if (p[3] != 0) indices[i] = exact[(std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]];
        }
    } else {
        const media::NeuQuant quantiser(picture.pixels, 10);
        const auto palette = quantiser.palette();
        for (std::size_t i = 0; i < room; ++i)
            colours.push_back({palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]});
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = &picture.pixels[i * 4];
            std::uint8_t index = quantiser.index_of(p[0], p[1], p[2]);
            // The last entry is given up for transparency when it is needed.
            if (index >= room) index = nearest(colours, p);
            indices[i] = index;
        }
    }
    int transparent_index = -1;
    if (transparent) {
        transparent_index = int(colours.size());
        colours.push_back({0, 0, 0});
        for (std::size_t i = 0; i < count; ++i)
            if (picture.pixels[i * 4 + 3] == 0) indices[i] = GifByteType(transparent_index);
    }
    int table = 2;
    while (table < int(colours.size())) table *= 2;
    colours.resize(std::size_t(table), GifColorType{0, 0, 0});

    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_append, &error);
    if (!gif) return base::fail(gif_error(error));
    auto failed = [&]() -> base::Result<std::string> {
        const base::Error cause = gif_error(gif->Error);
        EGifCloseFile(gif, nullptr);
        return base::fail(cause);
    };
    EGifSetGifVersion(gif, true);
    GifColorType black[2] = {{0, 0, 0}, {0, 0, 0}};
    ColorMapObject* screen = GifMakeMapObject(2, black);
    ColorMapObject* local = GifMakeMapObject(table, colours.data());
    const bool described = EGifPutScreenDesc(gif, int(picture.width), int(picture.height), 1, 0, screen) != GIF_ERROR;
    GifFreeMapObject(screen);
    if (!described) {
        GifFreeMapObject(local);
        return failed();
    }
    if (transparent_index >= 0) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = transparent_index;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_ERROR) {
            GifFreeMapObject(local);
            return failed();
        }
    }
    const bool placed = EGifPutImageDesc(gif, 0, 0, int(picture.width), int(picture.height), false, local) != GIF_ERROR;
    GifFreeMapObject(local);
    if (!placed) return failed();
    for (std::uint32_t y = 0; y < picture.height; ++y)
        if (EGifPutLine(gif, &indices[std::size_t(y) * picture.width], int(picture.width)) == GIF_ERROR)
            return failed();
    if (EGifCloseFile(gif, &error) == GIF_ERROR) return base::fail(gif_error(error));
    return out;
}

// ----- BMP and TIFF

void put16(std::string& out, std::uint32_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

base::Result<std::string> encode_bmp(const Picture& picture) {
    const std::uint64_t row = (std::uint64_t(picture.width) * 3 + 3) / 4 * 4;
    const std::uint64_t image = row * picture.height;
    if (image + 54 > 0xffffffffull) return base::fail("calculated BMP header size larger than 2^32");
    const RgbPicture rgb = flatten_to_rgb(picture);
    std::string out;
    out.reserve(std::size_t(image) + 54);
    out += "BM";
    put32(out, std::uint32_t(image + 54));
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, picture.width);
    put32(out, picture.height);
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, std::uint32_t(image));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (std::uint32_t y = picture.height; y-- > 0;) {
        const std::uint8_t* p = &rgb.pixels[std::size_t(y) * picture.width * 3];
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            out.push_back(char(p[x * 3 + 2]));
            out.push_back(char(p[x * 3 + 1]));
            out.push_back(char(p[x * 3]));
        }
        out.append(std::size_t(row - std::uint64_t(picture.width) * 3), '\0');
    }
    return out;
}

base::Result<std::string> encode_tiff(const Picture& picture) {
    const std::uint64_t row_bytes = std::uint64_t(picture.width) * 4;
    const std::uint64_t total = row_bytes * picture.height;
    if (total + 4096 > 0xffffffffull) return base::fail("the picture is too large for a TIFF");
    const std::uint32_t rows_per_strip = picture.width > 250'000
                                             ? 1
                                             : std::uint32_t((1'000'000 + 4 * std::uint64_t(picture.width) - 1) /
                                                             (4 * std::uint64_t(std::max(picture.width, 1u))));
    const std::uint32_t strips = (picture.height + rows_per_strip - 1) / std::max(rows_per_strip, 1u);

    // Layout: header, pixel data, then the extra values, then the directory.
    std::string out = std::string("II") + char(42) + char(0);
    put32(out, 0);  // the directory's offset, set below
    const std::uint32_t data_at = 8;
    out.append(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
    auto align = [&] {
        if (out.size() % 2) out.push_back('\0');
    };
    align();
    auto array_of = [&](std::span<const std::uint32_t> values, bool shorts) {
        const auto at = std::uint32_t(out.size());
        for (std::uint32_t v : values) shorts ? put16(out, v) : put32(out, v);
        align();
        return at;
    };
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t s = 0; s < strips; ++s) {
        const std::uint32_t first = s * rows_per_strip;
        const std::uint32_t n = std::min(rows_per_strip, picture.height - first);
        offsets.push_back(data_at + std::uint32_t(first * row_bytes));
        counts.push_back(std::uint32_t(n * row_bytes));
    }
    const std::uint32_t eights[4] = {8, 8, 8, 8};
    const std::uint32_t ones[4] = {1, 1, 1, 1};
    const std::uint32_t rational[2] = {1, 1};
    const std::uint32_t bits_at = array_of(eights, true);
    const std::uint32_t formats_at = array_of(ones, true);
    const std::uint32_t xres_at = array_of(rational, false);
    const std::uint32_t yres_at = array_of(rational, false);
    const std::uint32_t offsets_at = strips > 1 ? array_of(offsets, false) : offsets.empty() ? 0 : offsets[0];
    const std::uint32_t counts_at = strips > 1 ? array_of(counts, false) : counts.empty() ? 0 : counts[0];

    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    constexpr std::uint16_t SHORT = 3, LONG = 4, RATIONAL = 5;
    const Entry entries[] = {
        {256, LONG, 1, picture.width},
        {257, LONG, 1, picture.height},
        {258, SHORT, 4, bits_at},
        {259, SHORT, 1, 1},
        {262, SHORT, 1, 2},
        {273, LONG, std::max(strips, 1u), offsets_at},
        {277, SHORT, 1, 4},
        {278, LONG, 1, rows_per_strip},
        {279, LONG, std::max(strips, 1u), counts_at},
        {282, RATIONAL, 1, xres_at},
        {283, RATIONAL, 1, yres_at},
        {296, SHORT, 1, 1},
        {317, SHORT, 1, 1},
        {339, SHORT, 4, formats_at},
    };
    const auto directory = std::uint32_t(out.size());
    out[4] = char(directory & 0xff);
    out[5] = char((directory >> 8) & 0xff);
    out[6] = char((directory >> 16) & 0xff);
    out[7] = char(directory >> 24);
    put16(out, std::uint32_t(std::size(entries)));
    for (const Entry& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        if (e.type == SHORT && e.count == 1) {
            put16(out, e.value);
            put16(out, 0);
        } else {
            put32(out, e.value);
        }
    }
    put32(out, 0);
    return out;
}

}  // namespace

RgbPicture flatten_to_rgb(const Picture& picture) {
    RgbPicture rgb{picture.width, picture.height, {}};
    const std::size_t count = std::size_t(picture.width) * picture.height;
    rgb.pixels.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = &picture.pixels[i * 4];
        std::uint8_t* out = &rgb.pixels[i * 3];
        const std::uint32_t a = in[3];
        if (a == 255) {
            std::memcpy(out, in, 3);
            continue;
        }
        for (int c = 0; c < 3; ++c) out[c] = std::uint8_t((in[c] * a + (255 - a) * 255 + 127) / 255);
    }
    return rgb;
}

Picture square_canvas(const Picture& picture) {
    if (picture.width == picture.height) return picture;
    const std::uint32_t side = std::max(picture.width, picture.height);
    Picture square(side, side);
    const std::uint32_t left = (side - picture.width) / 2, top = (side - picture.height) / 2;
    // Over a fully transparent canvas source-over keeps every pixel as it is.
    for (std::uint32_t y = 0; y < picture.height; ++y)
        std::memcpy(square.at(left, top + y), picture.at(0, y), std::size_t(picture.width) * 4);
    return square;
}

base::Result<std::string> encode_rgba_png(const Picture& picture, PngCompression compression) {
    return write_png(picture.width, picture.height,
                     {PNG_COLOR_TYPE_RGBA,
                      std::size_t(picture.width) * 4,
                      picture.pixels.data(),
                      {},
                      {},
                      compression == PngCompression::Best ? 9 : 1});
}

base::Result<std::string> encode_ico(const Picture& picture, std::span<const std::uint32_t> sizes) {
    const Picture square = square_canvas(picture);
    const std::uint32_t side = square.width;
    std::vector<std::uint32_t> kept;
    for (std::uint32_t s : sizes)
        if (s <= side && s >= 1) kept.push_back(s);
    if (kept.empty()) kept.push_back(std::min(side, 256u));
    if (kept.size() > 65535) return base::fail("an icon holds at most 65535 images");
    std::vector<std::string> images;
    for (std::uint32_t s : kept) {
        if (s > 256) return base::fail(fmt::format("an icon image cannot be {} pixels", s));
        auto png = encode_rgba_png(resize_picture(square, s, s, Filter::Lanczos3), PngCompression::Fast);
        if (!png) return png;
        images.push_back(std::move(*png));
    }
    std::string out;
    put16(out, 0);
    put16(out, 1);
    put16(out, std::uint32_t(images.size()));
    std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const char edge = char(kept[i] >= 256 ? 0 : kept[i]);
        out.push_back(edge);
        out.push_back(edge);
        out.push_back('\0');
        out.push_back('\0');
        put16(out, 0);
        put16(out, 32);
        put32(out, std::uint32_t(images[i].size()));
        put32(out, offset);
        offset += std::uint32_t(images[i].size());
    }
    for (const std::string& image : images) out += image;
    return out;
}

base::Result<std::string> encode_picture(const Picture& picture, Format format, std::uint8_t quality, bool palette) {
    switch (format) {
        case Format::Png:
            return encode_png(picture, palette);
        case Format::Jpeg:
            return encode_jpeg(picture, quality);
        case Format::Webp:
            return encode_webp(picture);
        case Format::Gif:
            return encode_gif(picture);
        case Format::Bmp:
            return encode_bmp(picture);
        case Format::Tiff:
            return encode_tiff(picture);
        case Format::Ico:
            return encode_ico(picture, ICO_SIZES);
    }
    return base::fail("this format cannot be written");
}

}  // namespace studio
