/*
 * Turns the bytes of a picture file into a frame ready to draw, or into an error to show. Loading
 * checks the file's size, reads it whole and passes the bytes on; decoding finds the kind from the
 * content, asks for the dimensions and tests them against the limits before decoding the picture.
 * GIFs then go to their own decoder, pictures with a long side to a reduced decode, and the rest,
 * along with any whose reduced decode fails, to a full one.
 */
#include "ui/images_safe/picture_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include <QBuffer>
#include <QImageReader>

#include "platform/read_file.h"
#include "ui/images_safe/checks.h"
#include "ui/images_safe/kinds.h"

namespace ui {
namespace {

constexpr std::string_view too_large = "This image is too large to show here (try Open in Default App).";
constexpr std::string_view unreadable = "The image could not be read.";

// Qt's own default of 128 MiB refuses pictures the size limits let through;
// this holds the largest of them at four bytes a pixel.
constexpr int allocation_limit_mib = 384;

base::Error fail(std::string text) { return picture_error(std::move(text)); }

// Null means that Qt's reader is not used for the kind. SVG ends there through the default, so
// both decode functions turn it down.
const char* reader_format(PictureKind kind, std::string_view bytes) {
    switch (kind) {
        case PictureKind::Png:
            return "png";
        case PictureKind::Jpeg:
            return "jpeg";
        case PictureKind::Gif:
            return "gif";
        case PictureKind::WebP:
            return "webp";
        case PictureKind::Tiff:
            return "tiff";
        case PictureKind::Bmp:
            return "bmp";
        case PictureKind::Ico:
            return "ico";
        case PictureKind::Pnm: {
            // P1 to P6; the readers have no PAM (P7), which then fails to read.
            const char n = bytes.size() > 1 ? bytes[1] : '0';
            // P1 and P4 are bitmaps, P2 and P5 greymaps; P3 and P6 fall through to ppm, and so
            // does a one-byte input, for which n is '0'.
            if (n == '1' || n == '4') return "pbm";
            if (n == '2' || n == '5') return "pgm";
            return "ppm";
        }
        default:
            return nullptr;
    }
}

// The member order matters: the buffer points at data and the reader at the buffer, so data must
// be built first and destroyed last. Copying the QByteArray shares its storage instead of
// duplicating the file.
struct Reader {
    QByteArray data;
    QBuffer buffer;
    QImageReader reader;
    Reader(const QByteArray& bytes, const char* format) : data(bytes), buffer(&data) {
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setFormat(format);
        // In numbers: 100,000,000 pixels at four bytes are 400,000,000 bytes, and 384 MiB is
        // 402,653,184.
        reader.setAllocationLimit(allocation_limit_mib);
    }
};

std::shared_ptr<DecodedPicture> one_frame(QImage image) {
    auto picture = std::make_shared<DecodedPicture>();
    picture->id = next_picture_id();
    // An opaque picture's bytes are already those of the premultiplied
    // form; a copy of a 64 MiB frame would cost as much as its decoding.
    if (image.format() == QImage::Format_RGB32) {
        image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    picture->frames.push_back({std::move(image), {}});
    return picture;
}

}  // namespace

std::string_view picture_kind_name(PictureKind kind) {
    switch (kind) {
        case PictureKind::Png:
            return "PNG";
        case PictureKind::Jpeg:
            return "JPEG";
        case PictureKind::Gif:
            return "GIF";
        case PictureKind::WebP:
            return "WebP";
        case PictureKind::Pnm:
            return "PNM";
        case PictureKind::Tiff:
            return "TIFF";
        case PictureKind::Bmp:
            return "BMP";
        case PictureKind::Ico:
            return "ICO";
        case PictureKind::Svg:
            return "SVG";
        default:
            return "";
    }
}

// Null stands for a kind without a reader, an empty size or a failed read alike. A picture smaller
// than reduced_picture_side would be scaled up, so the caller compares the sides first.
SharedPicture decode_reduced(const QByteArray& bytes, PictureKind kind, QSize stored) {
    const char* format = reader_format(kind, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!format || stored.isEmpty()) return nullptr;
    Reader r(bytes, format);
    r.reader.setAutoTransform(true);
    // The scaled size is in the stored picture's axes; the turn comes after.
    const double scale = double(reduced_picture_side) / std::max(stored.width(), stored.height());
    // A picture of 8000 by 6000 has a scale of 0.512 and becomes 4096 by 3072. The floor of 1 is
    // for thin strips: 16384 by 1 would otherwise round to 4096 by 0.
    const QSize scaled(std::max(1, int(std::lround(stored.width() * scale))),
                       std::max(1, int(std::lround(stored.height() * scale))));
    r.reader.setScaledSize(scaled);
    QImage image;
    if (!r.reader.read(&image) || image.isNull()) return nullptr;
    return one_frame(std::move(image));
}

base::Result<PictureFile> decode_picture_file(std::string bytes) {
    const auto kind = picture_kind(bytes);
    const char* format = kind ? reader_format(*kind, bytes) : nullptr;
    if (!format) return std::unexpected(fail("This image format cannot be shown."));
    const QByteArray data(bytes.data(), qsizetype(bytes.size()));
    PictureFile out;
    out.kind = *kind;
    out.bytes = bytes.size();

    // Asked only for the size and the orientation; pixels are read through a new Reader, which
    // starts at the first byte again.
    Reader sizing(data, format);
    QSize stored = sizing.reader.size();
    // The reader tells a GIF's first frame; the limits are the screen's.
    if (kind == PictureKind::Gif && bytes.size() >= 10) {
        // Width and height lie at bytes 6 and 8, low byte first: 0x40 0x01 gives 64 + 256 = 320.
        // Without the casts to unsigned char, a byte of 0x80 or more could be sign-extended and
        // spoil the sum.
        const auto le16 = [&](std::size_t at) {
            return int(static_cast<unsigned char>(bytes[at])) | int(static_cast<unsigned char>(bytes[at + 1])) << 8;
        };
        stored = QSize(le16(6), le16(8));
    }
    if (!stored.isValid() || stored.isEmpty()) return std::unexpected(fail(std::string(unreadable)));
    const auto w = std::uint64_t(stored.width());
    const auto h = std::uint64_t(stored.height());
    // The area has its own limit because the sides alone allow too much: 16384 by 16384 is over
    // 268 million pixels, while 16384 by 6000, at 98,304,000, passes.
    if (w > picture_max_side || h > picture_max_side || w * h > picture_max_pixels ||
        (kind == PictureKind::Gif && std::max(w, h) > std::uint64_t(gif_max_side))) {
        return std::unexpected(fail(fmt::format("{} It is {} \u00D7 {} pixels.", too_large, w, h)));
    }
    // The 270 degree turn contains the Rotate90 bit too, so this catches quarter turns both ways,
    // mirrored or not. A half turn leaves the sides as they are.
    const bool turned = sizing.reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    out.size = turned ? QSizeF(double(h), double(w)) : QSizeF(double(w), double(h));

    if (kind == PictureKind::Gif) {
        auto gif = decode_gif(bytes);
        if (!gif) return std::unexpected(fail(std::string(unreadable)));
        out.picture = std::move(gif->picture);
        out.first_frame_only = gif->cut;
        return out;
    }
    if (std::max(w, h) > std::uint64_t(reduced_picture_side)) {
        // A failure here is not final: control falls to the full decode below, and only its
        // failure is reported.
        if (auto reduced = decode_reduced(data, *kind, stored)) {
            out.picture = std::move(reduced);
            return out;
        }
    }
    Reader full(data, format);
    full.reader.setAutoTransform(true);
    QImage image;
    if (!full.reader.read(&image) || image.isNull()) return std::unexpected(fail(std::string(unreadable)));
    out.picture = one_frame(std::move(image));
    return out;
}

base::Result<PictureFile> load_picture_file(const std::filesystem::path& path) {
    const auto cannot_read = [](const base::Error& error) {
        return std::unexpected(picture_io_error("Could not read the image: " + error.with_causes()));
    };
    auto file = platform::NamedFile::open(path);
    if (!file) return cannot_read(file.error());
    // Tested before reading, so an oversized file is refused without being loaded. The limit is
    // passed to read_all as well, since the file can grow between the two calls.
    if (file->size() > picture_file_limit) return std::unexpected(fail(std::string(too_large)));
    auto bytes = file->read_all(picture_file_limit);
    if (!bytes) return cannot_read(bytes.error());
    return decode_picture_file(std::move(*bytes));
}

}  // namespace ui
