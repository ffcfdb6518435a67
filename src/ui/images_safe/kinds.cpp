/*
 * Tells picture formats apart by their first bytes and unpacks data links into raw bytes. The two
 * are independent steps: a caller can decode a link and then pass the result to picture_kind.
 * Neither checks that the data is a valid picture.
 */
#include "ui/images_safe/kinds.h"

#include "base/base64.h"
#include "base/text.h"
#include "base/utf8.h"

namespace ui {
namespace {

// The length is tested first, so data shorter than the signature gives false.
bool at(std::string_view bytes, std::size_t offset, std::string_view signature) {
    return bytes.size() >= offset + signature.size() && bytes.substr(offset, signature.size()) == signature;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<PictureKind> picture_kind(std::string_view b) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of a literal. Without it, a signature with a zero byte
    // would be cut there, and one that starts with zero would be empty and match everything.
    if (at(b, 0, "\x89PNG\r\n\x1A\n"sv)) return PictureKind::Png;
    if (at(b, 0, "\xFF\xD8\xFF"sv)) return PictureKind::Jpeg;
    if (at(b, 0, "GIF89a") || at(b, 0, "GIF87a")) return PictureKind::Gif;
    // RIFF is shared with other formats such as WAV. The four bytes after it hold a size, so the
    // format's name is at offset 8.
    if (at(b, 0, "RIFF") && at(b, 8, "WEBP")) return PictureKind::WebP;
    if (at(b, 0, "MM\x00\x2A"sv) || at(b, 0, "II\x2A\x00"sv)) return PictureKind::Tiff;
    if (at(b, 0, "DDS ")) return PictureKind::Dds;
    if (at(b, 0, "BM")) return PictureKind::Bmp;
    if (at(b, 0, "\x00\x00\x01\x00"sv)) return PictureKind::Ico;
    if (at(b, 0, "#?RADIANCE")) return PictureKind::Radiance;
    if (at(b, 0, "\x00\x00"sv) && at(b, 4, "ftypavif")) return PictureKind::Avif;
    if (at(b, 0, "\x76\x2F\x31\x01"sv)) return PictureKind::OpenExr;
    if (at(b, 0, "qoif")) return PictureKind::Qoi;
    if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return PictureKind::Pnm;
    if (at(b, 0, "farbfeld")) return PictureKind::Farbfeld;
    return std::nullopt;
}

std::optional<std::string> decode_data_uri(std::string_view uri) {
    // Schemes and the encoding's name are read in any letter case.
    if (!base::ascii_istarts_with(uri, "data:")) return std::nullopt;
    // The first comma ends the header; later ones belong to the data.
    const std::size_t comma = uri.find(',', 5);
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = uri.substr(0, comma);
    const std::string_view payload = uri.substr(comma + 1);
    if (base::ascii_lower(header).ends_with(";base64")) {
        std::string compact;
        compact.reserve(payload.size());
        // Steps by whole characters, so spaces of several bytes are dropped too and line-wrapped
        // Base64 still decodes.
        for (std::size_t i = 0; i < payload.size();) {
            const auto c = base::decode_utf8(payload, i);
            if (!base::is_unicode_space(c.code_point)) compact.append(payload.substr(i, c.length));
            i += c.length;
        }
        auto bytes = base::base64_decode(compact);
        return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
    }
    std::string out;
    out.reserve(payload.size());
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Both digits must be present and valid, otherwise the percent sign is kept as it is.
        // "%41" gives 4 x 16 + 1 = 65, the letter A, while "100%" stays unchanged.
        if (payload[i] == '%' && i + 2 < payload.size() && hex_value(payload[i + 1]) >= 0 &&
            hex_value(payload[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(payload[i + 1]) * 16 + hex_value(payload[i + 2])));
            i += 2;
        } else {
            out.push_back(payload[i]);
        }
    }
    return out;
}

}  // namespace ui
