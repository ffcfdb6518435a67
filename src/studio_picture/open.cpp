/*
 * Turns a picture file into shared RGBA pixels, a display copy and notes on what a save would
 * lose. Both ways in, by plain path or beneath a held root, hand their opened file or their
 * failure to one function. That function caps the file size, recognises the kind from the leading
 * bytes and looks for animation. It then sends the bytes either to Qt or to the project's own
 * readers. Both decoders return the same pair of pixels and a depth flag, from which the preview
 * and the loss note are made.
 */
#include "studio_picture/open.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <fcntl.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "base/errno_text.h"
#include "platform/beneath.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "studio_picture/raw_formats.h"

namespace studio {

namespace {

// Wider than Format: a kind may be readable without being writable, and Avif is recognised only so
// that it can be refused with a fitting cause.
enum class Kind { Png, Jpeg, Gif, Webp, Tiff, Dds, Bmp, Ico, Hdr, Avif, Exr, Qoi, Pnm, Farbfeld };

// -1 stands for a byte that is not compared.
struct Signature {
    Kind kind;
    std::initializer_list<int> bytes;
};

// Searched from the top, and the first match wins. In the WebP row the four skipped bytes hold the
// RIFF length, which differs from file to file.
const Signature signatures[] = {
    {Kind::Png, {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}},
    {Kind::Jpeg, {0xff, 0xd8, 0xff}},
    {Kind::Gif, {'G', 'I', 'F', '8', '9', 'a'}},
    {Kind::Gif, {'G', 'I', 'F', '8', '7', 'a'}},
    {Kind::Webp, {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'E', 'B', 'P'}},
    {Kind::Tiff, {0x4d, 0x4d, 0x00, 0x2a}},
    {Kind::Tiff, {0x49, 0x49, 0x2a, 0x00}},
    {Kind::Dds, {'D', 'D', 'S', ' '}},
    {Kind::Bmp, {'B', 'M'}},
    {Kind::Ico, {0x00, 0x00, 0x01, 0x00}},
    {Kind::Hdr, {'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E'}},
    {Kind::Avif, {0x00, 0x00, -1, -1, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}},
    {Kind::Exr, {0x76, 0x2f, 0x31, 0x01}},
    {Kind::Qoi, {'q', 'o', 'i', 'f'}},
    {Kind::Pnm, {'P', '1'}},
    {Kind::Pnm, {'P', '2'}},
    {Kind::Pnm, {'P', '3'}},
    {Kind::Pnm, {'P', '4'}},
    {Kind::Pnm, {'P', '5'}},
    {Kind::Pnm, {'P', '6'}},
    {Kind::Pnm, {'P', '7'}},
    {Kind::Farbfeld, {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'}},
};

std::optional<Kind> recognise(std::string_view head) {
    for (const Signature& s : signatures) {
        // A file shorter than a signature cannot match it, and the indexing below relies on this
        // check.
        if (head.size() < s.bytes.size()) continue;
        std::size_t i = 0;
        bool match = true;
        for (int b : s.bytes) {
            // The cast matters where char is signed: PNG's first byte 0x89 would otherwise compare
            // as -119 and never match.
            if (b >= 0 && static_cast<unsigned char>(head[i]) != b) match = false;
            ++i;
        }
        if (match) return s.kind;
    }
    return std::nullopt;
}

// Nothing is returned for the kinds that cannot be written back as they are; a save over such a
// file then has to go by its extension.
std::optional<Format> format_of(Kind kind) {
    switch (kind) {
        case Kind::Png:
            return Format::Png;
        case Kind::Jpeg:
            return Format::Jpeg;
        case Kind::Gif:
            return Format::Gif;
        case Kind::Webp:
            return Format::Webp;
        case Kind::Tiff:
            return Format::Tiff;
        case Kind::Bmp:
            return Format::Bmp;
        case Kind::Ico:
            return Format::Ico;
        default:
            return std::nullopt;
    }
}

// The kind as the footer names it; the netpbm family by the map its magic
// number says, as one kind serves them all.
std::string_view name_of(Kind kind, std::string_view bytes) {
    switch (kind) {
        case Kind::Png:
            return "PNG";
        case Kind::Jpeg:
            return "JPEG";
        case Kind::Gif:
            return "GIF";
        case Kind::Webp:
            return "WebP";
        case Kind::Tiff:
            return "TIFF";
        case Kind::Dds:
            return "DDS";
        case Kind::Bmp:
            return "BMP";
        case Kind::Ico:
            return "ICO";
        case Kind::Hdr:
            return "HDR";
        case Kind::Avif:
            return "AVIF";
        case Kind::Exr:
            return "EXR";
        case Kind::Qoi:
            return "QOI";
        case Kind::Farbfeld:
            return "Farbfeld";
        case Kind::Pnm:
            // The second byte exists, because a Pnm match has already compared two bytes. P3 and
            // P6 fall to the default.
            switch (bytes[1]) {
                case '1':
                case '4':
                    return "PBM";
                case '2':
                case '5':
                    return "PGM";
                case '7':
                    return "PAM";
                default:
                    return "PPM";
            }
    }
    return "";
}

const base::Error cannot_edit("this picture's format cannot be edited");

base::Error too_large(std::uint64_t width, std::uint64_t height) {
    return base::Error(fmt::format("this picture is too large to edit here ({} × {} pixels)", width, height));
}

// The sides are tested first, which keeps the product at or below 16384 × 16384 and so far from
// overflow. The pixel limit is the tighter one for large squares: 16384 × 6103 passes with
// 99,991,552 pixels, while 16384 × 6104 does not.
bool within_limits(std::uint64_t width, std::uint64_t height) {
    return width <= picture_most_side && height <= picture_most_side && width * height <= picture_most_pixels;
}

// Reads four bytes, most significant first; the caller must have checked that they are there.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// An animation control chunk before the first image data.
bool png_animated(std::string_view bytes) {
    // Chunks start after the 8-byte signature.
    std::size_t at = 8;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t length = be32(bytes, at);
        const std::string_view type = bytes.substr(at + 4, 4);
        if (type == "IDAT") return false;
        if (type == "acTL") return true;
        // Steps over the length, type and checksum fields, 12 bytes together, plus the data. An
        // IHDR of 13 bytes at 8 leads to the next chunk at 33.
        at += std::size_t(length) + 12;
    }
    return false;
}

bool webp_animated(std::string_view bytes) {
    // Only the extended header, VP8X, carries the animation bit, in the flags byte at offset 20;
    // the size test comes first so that both reads stay inside the bytes.
    return bytes.size() >= 21 && bytes.substr(12, 4) == "VP8X" && (static_cast<unsigned char>(bytes[20]) & 0x02);
}

// Decodes the first frame and asks whether another follows. If the first cannot be read the answer
// is false, and decode_with_qt is left to report the failure.
bool gif_animated(const QByteArray& data) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QImage first;
    if (!reader.read(&first)) return false;
    if (!reader.canRead()) return false;
    // A second frame that fails to read still tells of an animation.
    return true;
}

// The Qt decoder's pixels as straight 8-bit RGBA.
Picture from_qimage(QImage image) {
    if (image.format() != QImage::Format_RGBA8888) image = image.convertToFormat(QImage::Format_RGBA8888);
    Picture picture(std::uint32_t(image.width()), std::uint32_t(image.height()));
    // Copied row by row, because a Picture's rows are packed while a QImage keeps its own line
    // stride.
    const std::size_t row = std::size_t(picture.width) * 4;
    for (std::uint32_t y = 0; y < picture.height; ++y) std::memcpy(picture.at(0, y), image.constScanLine(int(y)), row);
    return picture;
}

// `deep` records that the source had more than 8 bits a channel, which the 8-bit picture beside it
// can no longer show.
struct Decoded {
    Picture picture;
    bool deep = false;
};

base::Result<Decoded> decode_with_qt(const QByteArray& data) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Qt counts this in megabytes and applies it to the whole process, not to this reader. The
    // 100,000,000 pixels allowed at 4 bytes each need about 381.
    QImageReader::setAllocationLimit(512);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return base::fail(base::Error(cannot_edit).with_cause(base::Error(reader.errorString().toStdString())));
    // The header's size may still have its sides the other way round from the turned image; the
    // limits treat both sides alike, so that does not matter. Some formats give no size here, so
    // the decoded image is checked again below.
    const QSize size = reader.size();
    if (size.isValid() && !within_limits(std::uint64_t(size.width()), std::uint64_t(size.height())))
        return base::fail(too_large(std::uint64_t(size.width()), std::uint64_t(size.height())));
    // Asked before the read, while the reader still stands at this image. The decoded image may
    // come out in another format, so both are tested for depth.
    const QImage::Format declared = reader.imageFormat();
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return base::fail(
            base::Error("could not read the picture").with_cause(base::Error(reader.errorString().toStdString())));
    if (!within_limits(std::uint64_t(image.width()), std::uint64_t(image.height())))
        return base::fail(too_large(std::uint64_t(image.width()), std::uint64_t(image.height())));
    const auto deep_format = [](QImage::Format f) {
        return f == QImage::Format_RGBA64 || f == QImage::Format_RGBX64 || f == QImage::Format_RGBA64_Premultiplied ||
               f == QImage::Format_Grayscale16 || f == QImage::Format_RGBA16FPx4 || f == QImage::Format_RGBA32FPx4 ||
               f == QImage::Format_RGBX16FPx4 || f == QImage::Format_RGBX32FPx4 ||
               f == QImage::Format_RGBA16FPx4_Premultiplied || f == QImage::Format_RGBA32FPx4_Premultiplied;
    };
    const bool deep = deep_format(declared) || deep_format(image.format());
    return Decoded{from_qimage(std::move(image)), deep};
}

// The limits in the form the raw readers take as a callback, so that the refusal is worded the
// same for them as for Qt.
base::Result<void> check_size(std::uint64_t width, std::uint64_t height) {
    if (!within_limits(width, height)) return base::fail(too_large(width, height));
    return {};
}

base::Result<Decoded> decode_raw(Kind kind, std::string_view bytes) {
    // The lambda is called on the spot, so that the readers' results share one error path below.
    base::Result<RawPicture> raw = [&]() -> base::Result<RawPicture> {
        switch (kind) {
            case Kind::Qoi:
                return read_qoi(bytes, check_size);
            case Kind::Farbfeld:
                return read_farbfeld(bytes, check_size);
            case Kind::Pnm:
                return read_pam(bytes, check_size);
            case Kind::Hdr:
                return read_radiance(bytes, check_size);
            case Kind::Dds:
                return read_dds(bytes, check_size);
            case Kind::Exr:
                return read_exr(bytes, check_size);
            default:
                return base::fail(base::Error(cannot_edit).with_cause(base::Error("there is no decoder for it")));
        }
    }();
    if (!raw) return base::fail(std::move(raw).error());
    return Decoded{std::move(raw->picture), raw->deep};
}

}  // namespace

// Pictures already within preview_side keep their size. Otherwise both sides take the same factor:
// 6000 × 4000 becomes 2048 × 1365. For 16384 × 1 the short side comes to 0.125, rounds to 0 and is
// raised to 1.
std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t longer = std::max(width, height);
    if (longer <= preview_side) return {width, height};
    const float factor = float(preview_side) / float(longer);
    const auto side = [factor](std::uint32_t v) {
        const float r = std::round(float(v) * factor);
        // Converting a float outside the integer's range is undefined, so the ends are handled
        // before the cast.
        const std::uint32_t s = r >= 4294967295.0f ? 4294967295u : r > 0 ? std::uint32_t(r) : 0;
        return std::max(s, 1u);
    };
    return {side(width), side(height)};
}

namespace {

// Takes the open's result rather than an open file, so that a failed open is worded alike for both
// callers.
base::Result<LoadedPicture> picture_in(base::Result<platform::NamedFile> file, const std::filesystem::path& path) {
    if (!file) {
        // A refusal is passed on as it stands, without the "could not read" sentence around it.
        if (file.error().is(platform::PlatformErrorKind::Refused)) return base::fail(std::move(file).error());
        return base::fail(base::Error(fmt::format("could not read {}", path.string())).with_cause(file.error()));
    }
    if (file->size() > picture_most_file_bytes) return base::fail("this picture is too large to edit here");
    // The cap is given again because the file may have grown since its size was asked.
    auto read = file->read_all(picture_most_file_bytes);
    if (!read) return base::fail(base::Error(fmt::format("could not read {}", path.string())).with_cause(read.error()));
    const std::string bytes = std::move(*read);

    // Sixteen bytes cover the longest signature, which has twelve; a shorter file simply gives a
    // shorter view.
    const auto kind = recognise(std::string_view(bytes).substr(0, 16));
    if (!kind) return base::fail(base::Error(cannot_edit).with_cause(base::Error("the format is unrecognised")));
    if (*kind == Kind::Avif)
        return base::fail(base::Error(cannot_edit).with_cause(base::Error("there is no decoder for it")));

    bool animated = false;
    if (*kind == Kind::Png) animated = png_animated(bytes);
    if (*kind == Kind::Webp) animated = webp_animated(bytes);

    base::Result<Decoded> decoded = [&]() -> base::Result<Decoded> {
        switch (*kind) {
            case Kind::Qoi:
            case Kind::Farbfeld:
            case Kind::Hdr:
            case Kind::Exr:
            case Kind::Dds:
                return decode_raw(*kind, bytes);
            case Kind::Pnm:
                // Qt reads P1 to P6; the arbitrary map is ours.
                if (bytes[1] == '7') return decode_raw(*kind, bytes);
                [[fallthrough]];
            default: {
                // This wraps `bytes` without copying, so `bytes` must stay alive and unchanged
                // until Qt has finished; it is a const local of the enclosing function.
                const QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
                if (*kind == Kind::Gif) animated = gif_animated(data);
                return decode_with_qt(data);
            }
        }
    }();
    if (!decoded) return base::fail(std::move(decoded).error());

    LoadedPicture loaded;
    loaded.width = decoded->picture.width;
    loaded.height = decoded->picture.height;
    loaded.bytes = bytes.size();
    loaded.format = format_of(*kind);
    // Points at a literal, not into `bytes`, so the view remains valid after this function
    // returns.
    loaded.kind = name_of(*kind, bytes);
    // One loss is reported, and animation goes before depth when both apply.
    if (animated)
        loaded.loss = "its animation";
    else if (decoded->deep)
        loaded.loss = "its 16-bit colour";
    auto full = std::make_shared<const Picture>(std::move(decoded->picture));
    const auto [pw, ph] = preview_size(full->width, full->height);
    // A small picture serves as its own preview: both pointers then share one object and no second
    // copy is made.
    loaded.preview = (pw == full->width && ph == full->height)
                         ? full
                         : std::make_shared<const Picture>(resize_picture(*full, pw, ph, Filter::Area));
    loaded.image = media::rgba_image(loaded.preview->width, loaded.preview->height, loaded.preview->pixels);
    loaded.full = std::move(full);
    return loaded;
}

}  // namespace

base::Result<LoadedPicture> load_picture(const std::filesystem::path& path) {
    return picture_in(platform::NamedFile::open(path), path);
}

base::Result<LoadedPicture> load_picture_beneath(const platform::Root& root, const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a pipe with no writer, and O_NOCTTY keeps a
    // terminal from becoming the process's own.
    base::Result<platform::UniqueFd> opened =
        platform::open_beneath(root, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!opened) return picture_in(base::fail(std::move(opened).error()), path);
    return picture_in(platform::NamedFile::adopt(std::move(*opened), path), path);
}

}  // namespace studio
