/*
 * Converts pictures between encoded files, RGBA buffers and the shared BGRA images that frames
 * carry. Decoded or raw pixels end in share, which wraps a QImage with its byte count and a new
 * id; frame_rgba copies them back out with red and blue swapped. The stated size is checked
 * against the bytes held before pixels are read, and a mismatch gives one transparent pixel
 * instead of an error. Encoding goes through libpng, whose errors leave by longjmp and come back
 * as a Result.
 */
#include "media/frame.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "gui/images.h"

namespace media {

namespace {

// Four bytes a pixel, so 1920 by 1080 gives 8294400. Two 32-bit sides near their maximum overflow
// even 64 bits, and then there is no count.
std::optional<std::uint64_t> byte_count(std::uint64_t width, std::uint64_t height) {
    std::uint64_t row = 0, all = 0;
    if (__builtin_mul_overflow(width, std::uint64_t(4), &row) || __builtin_mul_overflow(row, height, &all))
        return std::nullopt;
    return all;
}

// Each call takes a new id, even for pixels already shared under another. An opaque of false
// promises nothing: it is also what callers get when they have not looked at the alpha.
SurfaceFrame share(QImage image, std::size_t bytes, std::uint32_t width, std::uint32_t height, bool opaque = false) {
    auto picture = std::make_shared<SurfacePicture>();
    picture->image = std::move(image);
    picture->byte_count = bytes;
    picture->id = gui::new_picture_id();
    picture->opaque = opaque;
    return {std::move(picture), width, height};
}

// Raster formats only: Qt's SVG reader would follow the file references of
// vector data a page supplies.
bool raster_format(const QByteArray& format) {
    static constexpr std::array<std::string_view, 14> known{"png",  "jpg", "jpeg", "gif", "bmp", "webp", "tif",
                                                            "tiff", "ico", "cur",  "pbm", "pgm", "ppm",  "jfif"};
    const std::string name = format.toLower().toStdString();
    return std::find(known.begin(), known.end(), name) != known.end();
}

// Reached by the callbacks through libpng's io and error pointers, so it must outlive the write.
// The error has to start empty, since write_png tests its first character.
struct PngOutput {
    std::vector<std::uint8_t>* bytes;
    char error[200];
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    out->bytes->insert(out->bytes->end(), data, data + length);
}

void png_flush_nothing(png_structp) {}

// libpng requires that an error handler never return, so this keeps the message and jumps to the
// setjmp in write_png.
void png_fail(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
    std::snprintf(out->error, sizeof out->error, "%s", message ? message : "unknown failure");
    png_longjmp(png, 1);
}

void png_note(png_structp, png_const_charp) {}

// Kept free of C++ objects with destructors: libpng leaves through longjmp.
bool write_png(PngOutput& out, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, bool bgr) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, png_fail, png_note);
    if (!png) {
        std::snprintf(out.error, sizeof out.error, "the PNG encoder could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Errors raised below land here a second time. png and info are not changed between the setjmp
    // and such a jump, so both still hold what must be destroyed.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (!out.error[0]) std::snprintf(out.error, sizeof out.error, "the PNG encoder could not start");
        return false;
    }
    png_set_write_fn(png, &out, png_write_bytes, png_flush_nothing);
    // The lowest compressing level, trading file size for speed.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Comes after the header is written, as libpng wants for transformations; the file still
    // declares RGBA and only the rows are swapped on their way out.
    if (bgr) png_set_bgr(png);
    const std::size_t stride = std::size_t(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + stride * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

base::Result<std::vector<std::uint8_t>> encode(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                               bool bgr) {
    std::vector<std::uint8_t> bytes;
    PngOutput out{&bytes, {}};
    if (!write_png(out, pixels, width, height, bgr)) return base::fail(std::string(out.error));
    return bytes;
}

}  // namespace

// Its own inverse, so it serves both directions. A tail short of a whole pixel stays as it is: of
// 10 bytes, 8 are handled.
void swap_red_blue(std::span<std::uint8_t> pixels) {
    const std::size_t whole = pixels.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) std::swap(pixels[i], pixels[i + 2]);
}

SurfaceFrame bgra_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
    const auto needed = byte_count(width, height);
    // Too few bytes for the stated size, or a size that overflows, becomes a single transparent
    // pixel. A zero side needs 0 bytes, so it passes here and gets a null image below with its
    // size kept.
    if (!needed || pixels.size() < *needed) {
        pixels.assign(4, 0);
        width = height = 1;
    }
    const std::size_t bytes = pixels.size();
    if (width == 0 || height == 0) return share(QImage(), 0, width, height);
    // QImage does not copy this memory. The vector lives on the heap and the cleanup function
    // deletes it when the last image sharing it goes.
    auto* held = new std::vector<std::uint8_t>(std::move(pixels));
    QImage image(
        held->data(), int(width), int(height), qsizetype(width) * 4, QImage::Format_ARGB32,
        [](void* buffer) { delete static_cast<std::vector<std::uint8_t>*>(buffer); }, held);
    if (image.isNull()) {
        // A null image never took over the buffer, so the cleanup function will not run and the
        // vector is freed by hand.
        delete held;
        return share(QImage(), 0, width, height);
    }
    return share(std::move(image), bytes, width, height);
}

SurfaceFrame rgba_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
    swap_red_blue(pixels);
    return bgra_image(width, height, std::move(pixels));
}

// Copies first, because the swap works in place and the caller's pixels are only borrowed.
SurfaceFrame rgba_slice_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
    std::vector<std::uint8_t> copy(pixels.begin(), pixels.end());
    swap_red_blue(copy);
    return bgra_image(width, height, std::move(copy));
}

SurfaceFrame frame_of_image(std::shared_ptr<const QImage> image) {
    if (!image || image->isNull()) return bgra_image(0, 0, {});
    const auto width = std::uint32_t(image->width()), height = std::uint32_t(image->height());
    // Copying a QImage shares its pixels, so this costs no pixel copy.
    if (image->format() == QImage::Format_ARGB32)
        return share(*image, std::size_t(image->sizeInBytes()), width, height);
    if (image->format() == QImage::Format_RGB32) {
        // The same bytes with an alpha of 255 in each pixel: read them as
        // they are, keeping the decoded picture alive underneath.
        auto* keep = new std::shared_ptr<const QImage>(image);
        QImage same((*keep)->constBits(), int(width), int(height), (*keep)->bytesPerLine(), QImage::Format_ARGB32,
                    [](void* held) { delete static_cast<std::shared_ptr<const QImage>*>(held); }, keep);
        return share(std::move(same), std::size_t(image->sizeInBytes()), width, height, true);
    }
    QImage converted = image->convertToFormat(QImage::Format_ARGB32);
    const auto bytes = std::size_t(converted.sizeInBytes());
    return share(std::move(converted), bytes, width, height);
}

base::Result<SurfaceFrame> decode_image(std::span<const std::uint8_t> bytes) {
    // Borrows the caller's bytes without copying; that holds because reading ends before this
    // returns.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The limit is in megabytes, and Qt keeps it for the whole process, not just this reader. A
    // picture needing more fails in read.
    reader.setAllocationLimit(512);
    // Found from the content and checked before read, so a refused format is never decoded.
    const QByteArray format = reader.format();
    if (format.isEmpty() || !raster_format(format))
        return base::fail(
            base::Error("decoding image").with_cause(base::Error("The data is no picture that is read here.")));
    QImage image = reader.read();
    if (image.isNull())
        return base::fail(base::Error("decoding image").with_cause(base::Error(reader.errorString().toStdString())));
    // Asked before the conversion, since an ARGB32 image reports an alpha channel whatever its
    // source had.
    const bool opaque = !image.hasAlphaChannel();
    if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
    const auto width = std::uint32_t(image.width()), height = std::uint32_t(image.height());
    const auto size = std::size_t(image.sizeInBytes());
    return share(std::move(image), size, width, height, opaque);
}

RgbaBuffer frame_rgba(const SurfaceFrame& frame) {
    RgbaBuffer out;
    if (frame.picture) {
        const auto source = frame.picture->bytes();
        out.pixels.assign(source.begin(), source.end());
    }
    swap_red_blue(out.pixels);
    const auto needed = byte_count(frame.width, frame.height);
    // A short or missing picture gives one transparent pixel, so the size in the result may differ
    // from the frame's. A frame with a zero side needs no bytes and keeps its size.
    if (!needed || *needed > out.pixels.size()) {
        out.pixels.assign(4, 0);
        out.width = out.height = 1;
        return out;
    }
    out.width = frame.width;
    out.height = frame.height;
    return out;
}

// 4000 by 3000 with max_side 1000 scales by 0.25 to 1000 by 750. A side that would vanish is held
// at 1: 5000 by 2 becomes 1000 by 1.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    const std::uint32_t longer = std::max(width, height);
    if (longer <= max_side) return {width, height};
    const float scale = float(max_side) / float(longer);
    auto side = [scale](std::uint32_t v) {
        const float scaled = std::trunc(float(v) * scale);
        // Clamped as a double, because the largest 32-bit value has no exact float and would round
        // up out of range.
        const double held = std::clamp(double(scaled), 0.0, double(std::numeric_limits<std::uint32_t>::max()));
        return std::max<std::uint32_t>(std::uint32_t(held), 1);
    };
    return {side(width), side(height)};
}

SurfaceFrame fit_frame(const SurfaceFrame& frame, std::uint32_t max_side) {
    // A frame that already fits comes back sharing the same picture, id included; a scaled one
    // gets a new id.
    if (std::max(frame.width, frame.height) <= max_side) return frame;
    const auto [width, height] = fitted_size(frame.width, frame.height, max_side);
    const auto needed = byte_count(frame.width, frame.height);
    const bool usable =
        frame.picture && !frame.picture->image.isNull() && needed && frame.picture->byte_count >= *needed;
    // An unusable picture is replaced by one transparent pixel stretched to the target, so the
    // result still has the fitted size.
    QImage source = usable ? frame.picture->image : QImage(1, 1, QImage::Format_ARGB32);
    if (!usable) source.fill(Qt::transparent);
    // The sides already carry the proportions, so Qt is told to ignore them. Smooth scaling may
    // answer in another format, hence the conversion back.
    QImage scaled = source.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
    const auto bytes = std::size_t(scaled.sizeInBytes());
    return share(std::move(scaled), bytes, width, height);
}

// Rows are read by width and height alone, so the pixels must hold width times height times 4
// bytes.
base::Result<std::vector<std::uint8_t>> encode_rgba(const RgbaBuffer& rgba) {
    return encode(rgba.pixels.data(), rgba.width, rgba.height, false);
}

base::Result<std::vector<std::uint8_t>> encode_frame(const SurfaceFrame& frame) {
    // The picture's own bytes when they hold the stated size: libpng swaps
    // red and blue as it writes, so no copy is made.
    const auto needed = byte_count(frame.width, frame.height);
    if (frame.picture && needed && *needed > 0 && frame.picture->bytes().size() >= *needed)
        return encode(frame.picture->bytes().data(), frame.width, frame.height, true);
    // A short picture is written as the single pixel from frame_rgba; a zero side is refused by
    // libpng and returned as an error.
    return encode_rgba(frame_rgba(frame));
}

}  // namespace media
