/*
 * Decides whether GIF bytes and drawing text may become pictures. A GIF is decoded here in full,
 * because its frames stay in memory and must fit a byte budget. A drawing is scanned as text and
 * not rendered: check_drawing gives a refusal message or nothing, resting on svg_links_to_files,
 * which joins a scan of href attributes with a scan of style text. Both scans judge the values
 * they find through names_inside.
 */
#include "ui/images_safe/checks.h"

#include <fmt/format.h>

#include <QBuffer>
#include <QImageReader>

#include "base/text.h"
#include "base/utf8.h"

namespace ui {

base::Result<DecodedGif> decode_gif(std::string_view bytes, std::size_t budget) {
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    reader.setAutoTransform(false);
    // The size is checked before any frame is read, so a GIF with a huge screen is refused without
    // paying for its pixels.
    const QSize screen = reader.size();
    if (!reader.canRead() || !screen.isValid()) {
        std::string reason = reader.errorString().toStdString();
        return std::unexpected(picture_error(reason.empty() ? "the GIF could not be read" : reason));
    }
    if (screen.width() > gif_max_side || screen.height() > gif_max_side) {
        return std::unexpected(
            picture_error(fmt::format("the GIF is too large ({} \u00D7 {} pixels)", screen.width(), screen.height())));
    }
    // A 1000 x 1000 GIF costs 4,000,128 bytes a frame, so the default budget holds 67 frames. At
    // 8192 x 8192 one frame already exceeds it by 128 bytes, the division gives 0, and the max
    // below raises that to 1.
    const std::size_t frame_cost = std::size_t(screen.width()) * std::size_t(screen.height()) * 4 + 128;
    const std::size_t max_frames = std::max<std::size_t>(1, budget / frame_cost);
    auto picture = std::make_shared<DecodedPicture>();
    picture->id = next_picture_id();
    bool cut = false;
    while (reader.canRead()) {
        const int delay = reader.nextImageDelay();
        QImage frame;
        if (!reader.read(&frame) || frame.isNull()) break;
        // Tested after a successful read, so a GIF with exactly max_frames frames stays whole; one
        // more turns it into a still picture.
        if (picture->frames.size() >= max_frames) {
            picture->frames.resize(1);
            cut = true;
            break;
        }
        picture->frames.push_back({frame.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                   std::chrono::milliseconds(std::max(0, delay))});
    }
    if (picture->frames.empty()) return std::unexpected(picture_error("the GIF could not be decoded"));
    return DecodedGif{std::move(picture), cut};
}

std::optional<std::string> check_drawing(std::string_view bytes) {
    // These two bytes open gzip data. The link scan below works on plain text and would find
    // nothing in compressed data.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
        static_cast<unsigned char>(bytes[1]) == 0x8B) {
        return "compressed drawings are not shown";
    }
    if (svg_links_to_files(base::lossy_utf8(bytes))) return "the drawing links to files";
    return std::nullopt;
}

bool drawing_links_to_files(std::string_view text) {
    std::size_t from = 0;
    while (true) {
        const std::size_t found = text.find("href", from);
        if (found == std::string_view::npos) return false;
        from = found + 4;
        // The equals sign and the quote must follow directly; otherwise the search goes on after
        // this href.
        if (from + 1 >= text.size() || text[from] != '=' || (text[from + 1] != '"' && text[from + 1] != '\'')) continue;
        const char quote = text[from + 1];
        const std::size_t start = from + 2;
        std::size_t end = text.find(quote, start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view value = base::trim_unicode_space(text.substr(start, end - start));
        if (value.empty()) continue;
        const std::string lower = base::ascii_lower(value.substr(0, 8));
        if (lower.starts_with("data:") || lower.starts_with("http://") || lower.starts_with("https://") ||
            value.front() == '#') {
            continue;
        }
        return true;
    }
}

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True for an empty value, a fragment or a data link. Web addresses pass for href but not for
// url(), so the caller chooses.
bool names_inside(std::string_view value, bool web_allowed) {
    value = base::trim_unicode_space(value);
    if (value.empty() || value.front() == '#') return true;
    const std::string lower = base::ascii_lower(value.substr(0, 8));
    if (lower.starts_with("data:")) return true;
    return web_allowed && (lower.starts_with("http://") || lower.starts_with("https://"));
}

// Searching for the bare name also finds xlink:href. A value with no closing quote runs to the end
// of the text and is still judged.
bool href_outside(std::string_view text) {
    for (std::size_t from = 0;;) {
        const std::size_t found = text.find("href", from);
        if (found == std::string_view::npos) return false;
        std::size_t i = found + 4;
        from = i;
        while (i < text.size() && is_xml_space(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && is_xml_space(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
        const std::size_t end = std::min(text.find(text[i], i + 1), text.size());
        if (!names_inside(text.substr(i + 1, end - i - 1), true)) return true;
    }
}

bool style_outside(std::string_view text) {
    // Offsets found in this lowered copy are used on the original text below, so lowering must
    // keep the length.
    const std::string lower = base::ascii_lower(text);
    if (lower.find("@import") != std::string::npos) return true;
    for (std::size_t from = 0;;) {
        const std::size_t found = lower.find("url(", from);
        if (found == std::string::npos) return false;
        std::size_t i = found + 4;
        from = i;
        while (i < text.size() && is_xml_space(text[i])) ++i;
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
        // For url("a.png") the value is a.png, which counts as outside; url(#g) gives #g, which is
        // inside.
        const std::size_t end = std::min(text.find_first_of(")\"'", i), text.size());
        if (!names_inside(text.substr(i, end - i), false)) return true;
    }
}

}  // namespace

bool svg_links_to_files(std::string_view text) { return href_outside(text) || style_outside(text); }

}  // namespace ui
