/*
 * Turns a document's picture reference or a user's file into decoded frames. Each source is first
 * reduced to bytes in memory, then sorted by signature: GIFs go to decode_gif, other kinds are
 * wrapped as an EncodedPicture for decode_encoded, and data with no signature is taken for a
 * drawing in documents but refused for files. Size and link checks must come before
 * decode_encoded, which does neither. Refusals travel back as error values.
 */
#include "ui/images_safe/load.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include "base/errno_text.h"
#include "base/text.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"
#include "ui/error.h"
#include "ui/images_safe/checks.h"
#include "ui/images_safe/kinds.h"

namespace ui {
namespace {

// Drawings are drawn at their natural size, but never into a buffer larger
// than this on a side: a drawing that claims a huge size would otherwise ask
// for gigabytes.
constexpr int max_drawing_side = 8192;

// A null result means decode_encoded refuses the kind. GIFs are among those, since their frames go
// through decode_gif instead.
const char* reader_format(PictureKind kind) {
    switch (kind) {
        case PictureKind::Png:
            return "png";
        case PictureKind::Jpeg:
            return "jpeg";
        case PictureKind::WebP:
            return "webp";
        case PictureKind::Tiff:
            return "tiff";
        case PictureKind::Bmp:
            return "bmp";
        case PictureKind::Ico:
            return "ico";
        default:
            return nullptr;
    }
}

// Must list the same kinds as reader_format: a kind added to one alone would still be refused.
bool shown_in_documents(PictureKind kind) {
    return kind == PictureKind::Png || kind == PictureKind::Jpeg || kind == PictureKind::WebP ||
           kind == PictureKind::Tiff || kind == PictureKind::Bmp || kind == PictureKind::Ico;
}

// Reads at most one byte past the limit, so an oversized file is never read whole.
base::Result<std::string> read_limited(const std::filesystem::path& path) {
    auto file = platform::NamedFile::open(path);
    if (!file) return std::unexpected(picture_io_error(file.error().with_causes()));
    // The extra byte lets callers tell a file of exactly the limit from a larger one, so they must
    // compare the size before using the data.
    auto data = file->read_head(picture_size_limit + 1);
    if (!data) return std::unexpected(picture_io_error(data.error().with_causes()));
    return std::move(*data);
}

// Equal bytes give equal ids within one run of the program. GIFs take theirs from next_picture_id
// instead, so loading the same GIF twice gives two ids.
std::uint64_t hash_bytes(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// The cut flag is dropped here, so a GIF over the budget simply appears as a still picture.
PictureResult decode_gif_picture(std::string_view bytes) {
    auto gif = decode_gif(bytes);
    if (!gif) return std::unexpected(std::move(gif.error()));
    return gif->picture;
}

}  // namespace

// Drawings must have passed check_drawing first, since the renderer gets the bytes as they are.
PictureResult decode_encoded(const EncodedPicture& picture) {
    auto decoded = std::make_shared<DecodedPicture>();
    decoded->id = picture.id;
    if (picture.kind == PictureKind::Svg) {
        QSvgRenderer renderer(picture.bytes);
        if (!renderer.isValid()) return std::unexpected(picture_error("the drawing could not be read"));
        QSizeF size = renderer.defaultSize();
        // Falls back to the view box when the drawing states no usable size of its own.
        if (size.isEmpty()) size = renderer.viewBoxF().size();
        if (size.isEmpty()) return std::unexpected(picture_error("the drawing has no size"));
        if (size.width() > max_drawing_side || size.height() > max_drawing_side) {
            // Keeps the proportions: 16384 x 4096 becomes 8192 x 2048.
            size.scale(max_drawing_side, max_drawing_side, Qt::KeepAspectRatio);
        }
        // A very thin drawing can round to 0 on one side: 100000 x 4 scales to a height of about
        // 0.33. At least one pixel is kept, because an image with an empty side is null.
        QImage image(size.toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return std::unexpected(picture_error("the drawing is too large to draw"));
        // A new QImage holds undefined pixels, which would show wherever the drawing paints
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // The painter must let go of the image before it is moved into the frame.
        painter.end();
        decoded->frames.push_back({std::move(image), {}});
        return decoded;
    }
    const char* format = reader_format(picture.kind);
    if (!format) return std::unexpected(picture_error("this picture format is not shown"));
    // QBuffer needs a byte array it may modify, and the picture is const. The copy shares its
    // data, so it costs little.
    QByteArray bytes = picture.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return std::unexpected(
            picture_error("the picture could not be decoded: " + reader.errorString().toLower().toStdString()));
    }
    decoded->frames.push_back({image.convertToFormat(QImage::Format_ARGB32_Premultiplied), {}});
    return decoded;
}

PictureResult decode_document_bytes(std::string bytes) {
    // Covers all three sources at once, including a fetch function that sets no limit of its own.
    if (bytes.size() > picture_size_limit) return std::unexpected(picture_error("the picture is too large"));
    const auto kind = picture_kind(bytes);
    if (kind == PictureKind::Gif) return decode_gif_picture(bytes);
    if (kind && !shown_in_documents(*kind)) return std::unexpected(picture_error("this picture format is not shown"));
    if (!kind) {
        // No signature matched, so the data will be treated as a drawing; its links are checked
        // before the renderer sees it.
        if (auto refusal = check_drawing(bytes)) return std::unexpected(picture_error(std::move(*refusal)));
    }
    EncodedPicture encoded{.kind = kind.value_or(PictureKind::Svg),
                           .bytes = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                           .id = hash_bytes(bytes)};
    return decode_encoded(encoded);
}

PictureResult load_document_picture(const PictureResource& resource, const PictureFetch& fetch) {
    if (std::holds_alternative<PictureAsset>(resource)) {
        return std::unexpected(picture_error("not a document picture"));
    }
    if (const auto* path = std::get_if<PicturePath>(&resource)) {
        auto data = read_limited(path->path);
        if (!data) return std::unexpected(std::move(data.error()));
        return decode_document_bytes(std::move(*data));
    }
    // The asset and path cases have returned by now, so the variant must hold a link.
    const std::string& uri = std::get<PictureUri>(resource).text;
    // A data link is never a network address, whatever the case of its scheme.
    if (base::ascii_istarts_with(uri, "data:")) {
        auto data = decode_data_uri(uri);
        if (!data) return std::unexpected(picture_error("not a picture"));
        return decode_document_bytes(std::move(*data));
    }
    // An empty fetch function means the real network, with the default options.
    auto body = fetch ? fetch(uri) : http_fetch(uri);
    if (!body) return std::unexpected(picture_error(body.error().with_causes()));
    return decode_document_bytes(std::move(*body));
}

PictureResult load_file_picture(const std::filesystem::path& path) {
    const auto facts = platform::path_facts(path);
    // Tested before opening, because opening a named pipe could block and a device might have no
    // end.
    if (!facts || !S_ISREG(facts->st_mode)) return std::unexpected(picture_error("not a file"));
    auto data = read_limited(path);
    if (!data) return std::unexpected(std::move(data.error()));
    // Needed here because this route does not pass through decode_document_bytes.
    if (data->size() > picture_size_limit) return std::unexpected(picture_error("the picture is too large"));
    const auto kind = picture_kind(*data);
    if (kind == PictureKind::Gif) return decode_gif_picture(*data);
    // An empty kind differs from all three, so unrecognised data, drawings included, is refused
    // here and reading the kind below is valid.
    if (kind != PictureKind::Png && kind != PictureKind::Jpeg && kind != PictureKind::WebP) {
        return std::unexpected(picture_error("not a PNG, JPEG, GIF or WebP picture"));
    }
    EncodedPicture encoded{.kind = *kind,
                           .bytes = QByteArray(data->data(), static_cast<qsizetype>(data->size())),
                           .id = hash_bytes(*data)};
    return decode_encoded(encoded);
}

// Atomic because loads may run on several threads. Counting starts at 1, which leaves out 0, the
// id of a picture that has not been given one.
std::uint64_t next_picture_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1);
}

base::Error picture_error(std::string text) { return base::Error(UiErrorKind::Picture, std::move(text)); }

// Used when a file cannot be opened or read, so that callers can tell this from a refused picture
// by the error's kind.
base::Error picture_io_error(std::string text) { return base::Error(UiErrorKind::PictureIo, std::move(text)); }

}  // namespace ui
