/*
 * Turns notebook JSON into plain cells that can be drawn without going back to the JSON.
 * read_notebook limits the nesting depth, parses, takes the language from the metadata and walks
 * the cells; for code cells, read_output makes a text, an error or a picture of a saved output,
 * with picture_output decoding the Base64 and checking the image header. Members of the wrong
 * shape become empty text, a default or a dropped output. The read as a whole fails on too deep
 * nesting, text that does not parse, or a missing cell array.
 */
#include "documents/previews/notebook.h"

#include <QBuffer>
#include <QImageReader>

#include "base/base64.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "preview/ansi.h"
#include "preview/tree.h"
#include "ui/images_safe/picture_file.h"

namespace documents {
namespace {

using json = base::Json;

SharedText shared(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// Null stands for both a missing key and a parent that is no object, so lookups can be chained
// over malformed input. The pointer leads into the parsed tree and is valid only while that tree
// lives unchanged.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A string is itself; an array its strings run together; anything else empty.
std::string notebook_text(const json* value) {
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    std::string out;
    if (value->is_array())
        for (const json& part : *value)
            if (part.is_string()) out += part.get_ref<const std::string&>();
    return out;
}

// A language_info with a name wins even when that name is no string; the result is then python and
// kernelspec is not asked. The result ends up on a code fence's opening line, so it is cut at the
// first character outside the allowed set, or after 32: "C++ 17" gives "C++", and " R", with
// nothing left, gives "text".
std::string language_of(const json& root) {
    const json* found = nullptr;
    const json* info = member(root, "metadata");
    if (const json* language_info = info ? member(*info, "language_info") : nullptr;
        language_info && member(*language_info, "name")) {
        found = member(*language_info, "name");
    } else if (const json* kernel = info ? member(*info, "kernelspec") : nullptr) {
        found = member(*kernel, "language");
    }
    const std::string raw = found && found->is_string() ? found->get<std::string>() : "python";
    std::string out;
    for (const char c : raw) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                             c == '+' || c == '-' || c == '.' || c == '_';
        if (!allowed || out.size() == 32) break;
        out.push_back(c);
    }
    return out.empty() ? "text" : out;
}

// Empty data, Base64 that does not decode and bytes whose header gives no usable size drop the
// output. A picture over the limits becomes a text note instead, so its place still shows.
std::optional<CellOutput> picture_output(const json* data, ui::PictureKind kind) {
    std::string compact;
    const std::string written = notebook_text(data);
    // Notebooks may break Base64 over several lines, so white space is taken out before the strict
    // decoder sees it: "QUJD\nREVG" becomes "QUJDREVG".
    for (std::size_t i = 0; i < written.size();) {
        const auto c = base::decode_utf8(written, i);
        if (!base::is_unicode_space(c.code_point)) compact.append(written, i, c.length);
        i += c.length;
    }
    if (compact.empty()) return std::nullopt;
    // Qt's reader takes line breaks and stray characters; a notebook's
    // Base64 must be the canonical form.
    auto bytes = base::base64_decode(compact);
    if (!bytes) return std::nullopt;
    QByteArray encoded(bytes->data(), qsizetype(bytes->size()));
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    // Widened before multiplying, as the product of two sides may not fit an int: 70000 × 70000 is
    // 4900000000.
    const auto w = std::uint64_t(size.width());
    const auto h = std::uint64_t(size.height());
    if (w > ui::picture_max_side || h > ui::picture_max_side || w * h > ui::picture_max_pixels)
        return notebook_output::Text{shared(std::string(picture_too_large_text))};
    auto picture = std::make_shared<ui::EncodedPicture>();
    picture->kind = kind;
    // The id depends on the bytes alone, so an unchanged picture read again gets the same id. The
    // preview relies on this to tell which held pictures a newer text still has.
    picture->id = std::hash<std::string>{}(*bytes);
    // Moved only after the size was read, since the reader's buffer points at this array.
    picture->bytes = std::move(encoded);
    return notebook_output::Picture{QSizeF(double(w), double(h)), std::move(picture)};
}

std::optional<CellOutput> read_output(const json& output) {
    const json* type = member(output, "output_type");
    if (!type || !type->is_string()) return std::nullopt;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "stream") return notebook_output::Text{shared(notebook_text(member(output, "text")))};
    if (kind == "error") {
        if (const json* traceback = member(output, "traceback"); traceback && traceback->is_array()) {
            std::string text;
            // Tracks entries rather than testing the text for emptiness, so an empty first entry
            // still gets its line break.
            bool any = false;
            for (const json& entry : *traceback) {
                if (!entry.is_string()) continue;
                if (any) text.push_back('\n');
                any = true;
                // Only the plain text is kept: the colours of a traceback
                // would fight the error box's own.
                bool first = true;
                for (const preview::AnsiLine& line : preview::ansi_lines(entry.get_ref<const std::string&>())) {
                    if (!first) text.push_back('\n');
                    first = false;
                    text += line.text;
                }
            }
            if (any) return notebook_output::Error{shared(std::move(text))};
        }
        // Reached when the traceback is missing, no array or without strings: "ValueError" and
        // "bad" give "ValueError: bad", and with neither present the text is "Error: ".
        const json* name = member(output, "ename");
        const json* value = member(output, "evalue");
        return notebook_output::Error{shared((name && name->is_string() ? name->get<std::string>() : "Error") + ": " +
                                             (value && value->is_string() ? value->get<std::string>() : ""))};
    }
    if (kind == "display_data" || kind == "execute_result") {
        static const json empty = json::object();
        const json* data = member(output, "data");
        if (!data || !data->is_object()) data = &empty;
        // PNG goes before JPEG, and JPEG before plain text. The first picture entry that is not
        // blank decides the outcome: when it cannot be read the output is dropped, without trying
        // the next form.
        if (const json* png = member(*data, "image/png")) {
            if (!base::trim_unicode_space(notebook_text(png)).empty()) return picture_output(png, ui::PictureKind::Png);
        }
        if (const json* jpeg = member(*data, "image/jpeg")) {
            if (!base::trim_unicode_space(notebook_text(jpeg)).empty())
                return picture_output(jpeg, ui::PictureKind::Jpeg);
        }
        std::string plain = notebook_text(member(*data, "text/plain"));
        if (!plain.empty()) return notebook_output::Text{shared(std::move(plain))};
    }
    return std::nullopt;
}

// Unsigned values are taken first, so the signed read below is left with the other integers.
// Negative numbers, fractions, null and strings count as no execution.
std::optional<std::uint64_t> execution_count(const json* value) {
    if (value && value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value && value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return std::uint64_t(value->get<std::int64_t>());
    return std::nullopt;
}

}  // namespace

base::Result<Notebook> read_notebook(std::string_view text) {
    // Refused before the values are built, as the library itself would not.
    if (preview::json_bracket_depth(text) > preview::tree_depth_limit)
        return base::fail("nested more than 128 levels deep");
    auto read = base::parse_json(text, {.max_depth = preview::tree_depth_limit});
    if (!read) {
        // The strict tree reader names the fault and its place.
        auto strict = preview::read_json_strict(text);
        // Should the strict reader accept what the parser refused, it has no message to pass on,
        // so a general one is given.
        return base::fail(strict ? std::string("not JSON") : strict.error().message());
    }
    const json& root = *read;
    Notebook out;
    out.language = language_of(root);
    const json* cells = member(root, "cells");
    if (!cells || !cells->is_array()) return base::fail("This notebook has no cells.");
    for (const json& cell : *cells) {
        // A cell starts as Raw, so an unknown cell_type, or an entry that is no object, still
        // yields a cell and the order of the file is kept.
        NotebookCell made;
        made.source = shared(notebook_text(member(cell, "source")));
        const json* type = member(cell, "cell_type");
        const std::string_view kind =
            type && type->is_string() ? std::string_view(type->get_ref<const std::string&>()) : std::string_view();
        if (kind == "code") {
            made.kind = CellKind::Code;
            made.execution_count = execution_count(member(cell, "execution_count"));
            // Outputs that cannot be read are skipped, so an index into the result may differ from
            // the one in the file.
            if (const json* outputs = member(cell, "outputs"); outputs && outputs->is_array())
                for (const json& output : *outputs)
                    if (auto read = read_output(output)) made.outputs.push_back(std::move(*read));
        } else if (kind == "markdown") {
            made.kind = CellKind::Markdown;
        }
        out.cells.push_back(std::move(made));
    }
    return out;
}

std::vector<std::shared_ptr<const ui::EncodedPicture>> notebook_pictures(const NotebookCell& cell) {
    std::vector<std::shared_ptr<const ui::EncodedPicture>> out;
    for (const CellOutput& output : cell.outputs)
        if (const auto* picture = std::get_if<notebook_output::Picture>(&output)) out.push_back(picture->picture);
    return out;
}

}  // namespace documents
