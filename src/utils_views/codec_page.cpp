/*
 * Converts between plain text and one of four encodings: Base64, percent-encoding, hex or HTML
 * entities. There are two panes, numbered 0 for plain and 1 for encoded, and source says which of
 * them drives the other. User edits, pastes, files and option changes all set source and then call
 * recompute, which rewrites the opposite pane. Since writing a pane also raises a change event,
 * last_text marks the page's own writes so that they do not start another conversion. Bytes that
 * cannot be shown as text, and opened files, are held in bytes_result and drawn as a card in place
 * of the text pane.
 */
#include <algorithm>
#include <cmath>

#include <QByteArray>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/text.h"
#include "kit/copy_button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "utils/url_parts.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"

namespace utils {

namespace {

// The views point at string literals, so they stay valid after the function returns.
struct Placeholders {
    std::string_view plain;
    std::string_view encoded;
};

// Base64 leaves the switch and takes the final return, so every path returns a value without a
// default label. That lets a compiler warn when a new kind is not handled; decode and
// encoded_label are built the same way.
Placeholders placeholders(CodecKind kind) {
    switch (kind) {
        case CodecKind::Url:
            return {"Text or a URL", "Percent-encoded text to decode (%20…)"};
        case CodecKind::Hex:
            return {"Text to encode", "Hex to decode (68 69, 0x6869, 68:69)"};
        case CodecKind::Html:
            return {"Text to escape", "HTML with entities to read (&lt; &#65; &copy;)"};
        case CodecKind::Base64:
            break;
    }
    return {"Text to encode", "Base64 or a data: URI to decode"};
}

// Which pane a handed-in text reads as: 1 the encoded one.
std::size_t side_of(CodecKind kind, const std::string& text) {
    switch (kind) {
        case CodecKind::Base64:
            // Text with a space is taken as plain even if the decoder would accept it, since
            // ordinary words can look like Base64.
            return base64_decode(text) && text.find(' ') == std::string::npos ? 1 : 0;
        case CodecKind::Url:
            return text.find('%') != std::string::npos && text.find("://") == std::string::npos;
        case CodecKind::Hex:
            return hex_decode(text) ? 1 : 0;
        case CodecKind::Html:
            // Both characters are needed: &lt; gives 1, while a&b has no semicolon and gives 0.
            return text.find('&') != std::string::npos && text.find(';') != std::string::npos;
    }
    return 0;
}

// Brings the four decoders to one result type. Only Base64 can supply a media type, from a data:
// URI; the others leave it empty. Reading HTML entities has no failure path here, so that kind
// always yields a value.
base::Result<Base64Decoded> decode(CodecKind kind, const std::string& text) {
    switch (kind) {
        case CodecKind::Base64:
            return base64_decode(text);
        case CodecKind::Url:
            return Base64Decoded{QM_TRY(url_decode(text)), std::nullopt};
        case CodecKind::Hex:
            return Base64Decoded{QM_TRY(hex_decode(text)), std::nullopt};
        case CodecKind::Html:
            break;
    }
    return Base64Decoded{html_unescape(text), std::nullopt};
}

std::string_view encoded_label(CodecKind kind) {
    switch (kind) {
        case CodecKind::Url:
            return "Encoded";
        case CodecKind::Hex:
            return "Hex";
        case CodecKind::Html:
            return "With entities";
        case CodecKind::Base64:
            break;
    }
    return "Base64";
}

// Decides whether the text side offers the button for opening a file.
bool takes_files(CodecKind kind) { return kind == CodecKind::Base64 || kind == CodecKind::Hex; }

}  // namespace

// Uses decimal units: 999 gives "999 bytes", 1500 gives "1.5 KB" and 2500000 gives "2.5 MB".
std::string byte_size_text(std::uintmax_t count) {
    if (count < 1000) return fmt::format("{} bytes", count);
    if (count < 1000000) return fmt::format("{:.1f} KB", static_cast<double>(count) / 1000);
    return fmt::format("{:.1f} MB", static_cast<double>(count) / 1000000);
}

// The media type has to match an entry exactly; a missing or unlisted one gives decoded.bin.
std::string decoded_file_name(const std::optional<std::string>& media_type) {
    static constexpr std::pair<std::string_view, std::string_view> extensions[] = {
        {"image/png", "png"},   {"image/gif", "gif"},       {"image/bmp", "bmp"},       {"image/jpeg", "jpg"},
        {"image/webp", "webp"}, {"application/pdf", "pdf"}, {"application/zip", "zip"}, {"application/gzip", "gz"},
    };
    std::string_view extension = "bin";
    if (media_type)
        for (const auto& [type, ext] : extensions)
            if (*media_type == type) extension = ext;
    return fmt::format("decoded.{}", extension);
}

// Fits a picture into 220 by 160 and keeps its proportions. A 440 by 160 picture has the scales
// 0.5 and 1, takes the smaller, and is shown at 220 by 80.
QSizeF picture_preview_size(PictureSize size) {
    const double w = size.width;
    const double h = size.height;
    const double by_width = 220 / w;
    const double by_height = 160 / h;
    // A quotient of a zero side is no bound: the other one decides.
    double s = std::isnan(by_width) ? by_height : (std::isnan(by_height) ? by_width : std::min(by_width, by_height));
    // Small pictures are not enlarged: 100 by 50 could grow 2.2 times but stays as it is. The cap
    // also turns the infinite scale of a 0 by 0 picture into 1, so the result is 0 by 0 and not
    // NaN.
    s = std::min(s, 1.0);
    return {w * s, h * s};
}

// The placeholders depend on kind, and kind on context. Members are initialised in the order they
// are declared in the class, so context must be declared before kind, and kind before the two
// inputs.
Codec::Codec(UtilityContext context_, runtime::WeakEntity<Codec> self_)
    : context(std::move(context_)),
      kind(codec_kind(context.id)),
      plain_input(new_input(std::string(placeholders(kind).plain))),
      encoded_input(new_input(std::string(placeholders(kind).encoded))),
      self(std::move(self_)) {
    // Both panes share one handler, which captures its side by value because it runs long after
    // the loop has ended.
    for (std::size_t side : {0u, 1u})
        (side == 0 ? plain_input : encoded_input)
            .on_event(
                [self = self, side](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
                    if (event != gui::TextInputEvent::Changed) return;
                    self.update_if_live(
                        app, [&](Codec& page, runtime::Context<Codec>& cx) { page.on_input_changed(side, cx); });
                });
}

// The way the page itself writes to a pane. The text is recorded so that on_input_changed can
// recognise the change event that follows and ignore it.
void Codec::set_side_text(std::size_t side, const std::string& text) {
    gui::TextInput& pane = side == 0 ? plain_input : encoded_input;
    // Unchanged text returns before anything is recorded. A mark with no change to use it up could
    // later hide a user's edit that happens to arrive at the same text.
    if (pane.text() == text) return;
    // Recorded before the write, so the mark is in place however soon the change is reported.
    last_text[side] = text;
    pane.model().set_text(text);
}

// Takes over a byte result and prepares its preview. If the picture cannot be loaded, held_picture
// stays empty and the card shows just the facts and the hex dump.
void Codec::hold(ByteResult bytes) {
    held_picture.reset();
    // GIFs show their size only: the first frame alone would misstate them.
    if (bytes.size && bytes.media_type != "image/gif") {
        QImage picture;
        // fromRawData wraps the bytes without copying them, so they must stay alive and unmoved
        // while the picture is decoded.
        if (picture.loadFromData(
                QByteArray::fromRawData(bytes.bytes->data(), static_cast<qsizetype>(bytes.bytes->size()))))
            held_picture = picture.copy();
    }
    // Moved last, because the preview above reads from the same object.
    bytes_result = std::move(bytes);
}

// Derives the driven pane from the one named by source. Callers set source, and drop bytes that no
// longer apply, before calling it.
void Codec::recompute(runtime::Context<Codec>& cx) {
    error.reset();
    if (source == 1) {
        // When decoding, whatever was held belongs to an earlier input and must not cover the text
        // pane.
        bytes_result.reset();
        held_picture.reset();
        const std::string encoded = encoded_input.text();
        if (base::is_blank(encoded)) {
            set_side_text(0, "");
        } else if (auto decoded = decode(kind, encoded); !decoded) {
            // The text pane keeps its last contents on a failed decode, so a half-typed input does
            // not wipe it.
            error = decoded.error().with_causes();
        } else if (printable_text(decoded->bytes)) {
            set_side_text(0, decoded->bytes);
        } else {
            // Binary output cannot go into a text pane, so the pane is emptied and the bytes are
            // held. They carry no file name, which is how the rest of the page tells decoded bytes
            // from an opened file.
            set_side_text(0, "");
            hold(byte_result(std::move(decoded->bytes), std::move(decoded->media_type), std::nullopt));
        }
    } else if (bytes_result && bytes_result->file_name) {
        // A file is encoded straight from its bytes and stays held, so a later change of options
        // can encode it again.
        set_side_text(1, codec_encode(kind, options, *bytes_result->bytes));
    } else {
        // Bytes without a file name came from decoding, so they lapse once the plain side is the
        // source.
        bytes_result.reset();
        held_picture.reset();
        set_side_text(1, codec_encode(kind, options, plain_input.text()));
    }
    cx.notify();
}

// Handles change events from both panes, whether the user or set_side_text caused them.
void Codec::on_input_changed(std::size_t side, runtime::Context<Codec>& cx) {
    const std::string& now = (side == 0 ? plain_input : encoded_input).text();
    // The mark is taken and cleared in one step, so it can excuse one event at most.
    const std::optional<std::string> last = std::exchange(last_text[side], std::nullopt);
    // Without this check each conversion would be followed by one in the other direction, which
    // could rewrite what the user is typing.
    if (last && *last == now) return;
    // An edit on the plain side gives up an opened file; otherwise recompute would go on encoding
    // the file instead of the text.
    if (side == 0 && bytes_result && bytes_result->file_name) bytes_result.reset();
    source = side;
    recompute(cx);
}

void Codec::paste_into(std::size_t side, gui::Window& window, runtime::Context<Codec>& cx) {
    const std::optional<std::string> text = window.clipboard().read_text();
    if (!text) return;
    source = side;
    // Must come before recompute, which would otherwise prefer a held file to the text pasted on
    // the plain side.
    bytes_result.reset();
    // A paste of the text already there still converts.
    set_side_text(side, *text);
    // Called directly, because the change event from set_side_text is marked and will be ignored.
    recompute(cx);
}

// Takes a text from outside the panes and lets side_of choose where it goes. With the URL page,
// a%20b lands on the encoded side and is decoded at once.
void Codec::set_text(const std::string& text, runtime::Context<Codec>& cx) {
    const std::size_t side = side_of(kind, text);
    bytes_result.reset();
    source = side;
    set_side_text(side, text);
    recompute(cx);
}

void Codec::clear(gui::Window& window, runtime::Context<Codec>& cx) {
    // The held state goes by hand here, as recompute is not called: both panes are emptied through
    // set_side_text, so their events are ignored as well.
    bytes_result.reset();
    held_picture.reset();
    set_side_text(0, "");
    set_side_text(1, "");
    error.reset();
    // Back to the plain side, which also receives the focus, so nothing on the page counts as a
    // decoded result any more.
    source = 0;
    window.focus(plain_input.focus_handle());
    cx.notify();
}

void Codec::open_file(runtime::Context<Codec>& cx) {
    // The message gives the limit in words, so it has to be changed together with largest_file.
    open_page_file(cx, largest_file, "Files up to 20 MB are encoded here.", &Codec::on_file_loaded, &Codec::loading,
                   QStringLiteral("Encode"));
}

// Takes the file as the plain side. A failure sets the error and leaves both panes and any held
// bytes as they were.
void Codec::on_file_loaded(base::Result<PageFile> file, runtime::Context<Codec>& cx) {
    if (!file) {
        error = file.error().message();
        cx.notify();
        return;
    }
    // The file name passed here marks the bytes as an opened file, which makes recompute encode
    // them and keeps the save button off the card.
    hold(byte_result(std::move(file->bytes), std::nullopt, std::move(file->name)));
    // The pane is emptied through set_side_text so that its event is ignored. An unmarked event
    // would reach on_input_changed and drop the file just held.
    set_side_text(0, "");
    source = 0;
    recompute(cx);
}

void Codec::save_bytes(gui::Window& window, runtime::Context<Codec>& cx) {
    // The bytes can be gone by the time a click is handled, so their presence is checked again
    // here.
    if (!bytes_result) return;
    save_as_file(window, cx.app(), QString::fromStdString(decoded_file_name(bytes_result->media_type)),
                 bytes_result->bytes, "utility-saved");
}

// Options affect encoding but not decoding, so the plain side becomes the source and is encoded
// again under the new settings.
void Codec::set_options(const CodecOptions& changed, runtime::Context<Codec>& cx) {
    options = changed;
    source = 0;
    recompute(cx);
}

namespace {

// The card that stands in for the text side while bytes are held.
gui::Element bytes_card(const Codec& page, gui::Window& window, runtime::App& app) {
    // Requires bytes_result to be set; render checks that before calling.
    const ByteResult& held = *page.bytes_result;
    std::string facts = byte_size_text(held.bytes->size());
    if (held.media_type) facts += " \u00b7 " + *held.media_type;
    if (held.size) facts += fmt::format(" \u00b7 {} \u00d7 {}", held.size->width, held.size->height);
    gui::Element head = gui::div()
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(0.5f))
                            .child(tone_badge(app, held.file_name.value_or("Not text"), Tone::Muted))
                            .flex_wrap()
                            .child(gui::div().grow().whitespace_nowrap().child(field_label(app, std::move(facts))));
    // The URI is put together when the button is pressed, from bytes and type captured by value,
    // so it does not rely on the page still holding them. Without a known type it falls back to
    // application/octet-stream.
    if (page.kind == CodecKind::Base64)
        head.child(kit::CopyButton(window, "utility-copy-data-uri")
                       .label("Copy as data URI")
                       .small()
                       .value([bytes = held.bytes, type = held.media_type](gui::Window&, runtime::App&) {
                           return fmt::format("data:{};base64,{}", type.value_or("application/octet-stream"),
                                              base::base64_encode(*bytes));
                       })
                       .build());
    // Saving is offered for decoded bytes; an opened file already exists on disk.
    if (!held.file_name) {
        kit::Button save = save_button(window, "utility-save-bytes", "Save as file\u2026");
        save.on_click([self = page.self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            self.update_if_live(a, [&](Codec& p, runtime::Context<Codec>& pcx) { p.save_bytes(w, pcx); });
        });
        head.child(save.build());
    }
    gui::Element card = gui::div().flex_col().grow().min_h(gui::px(0)).p(gui::rem(0.5f)).gap(gui::rem(0.5f));
    card.child(std::move(head));
    if (page.held_picture && held.size) {
        const QSizeF shown = picture_preview_size(*held.size);
        card.child(gui::img(*page.held_picture)
                       .id("utility-bytes-picture")
                       .flex_none()
                       .w(gui::rem(static_cast<float>(shown.width() / 16)))
                       .h(gui::rem(static_cast<float>(shown.height() / 16)))
                       .rounded(gui::px(kit::active_theme(app).radius)));
    }
    card.child(gui::div()
                   .id("utility-hex-dump")
                   .grow()
                   .min_h(gui::px(0))
                   .overflow_scroll()
                   .font_family(kit::active_theme(app).mono_font_family)
                   .text_size(gui::rem(0.75f))
                   .text_color(kit::color(app, "muted.foreground"))
                   .whitespace_nowrap()
                   .child(hex_dump(*held.bytes, 256)));
    return bordered_box(app).id("utility-bytes").flex_col().grow().min_h(gui::px(0)).child(std::move(card));
}

// Lists the parts of a URL, with a row for each optional part that is present. Text that does not
// parse gives no box at all, which is the normal state while something is being typed.
std::optional<gui::Element> url_parts_box(const std::string& text, gui::Window& window, runtime::App& app) {
    const base::Result<UrlParts> parsed = parse_url_parts(text);
    if (!parsed) return std::nullopt;
    gui::Element rows = gui::div().flex_col().gap(gui::rem(0.125f));
    rows.child(field_label(app, "Parts (the query decoded)"));
    const auto row = [&](std::string id, std::string label, std::string value) {
        rows.child(Value::make(std::move(id), std::move(label), std::move(value)).render(window, app));
    };
    row("url-scheme", "Scheme", parsed->scheme);
    if (parsed->host) row("url-host", "Host", *parsed->host);
    if (parsed->port) row("url-port", "Port", std::to_string(*parsed->port));
    if (parsed->username) row("url-user", "User", *parsed->username);
    row("url-path", "Path", parsed->path);
    // The position is part of the id because a query may repeat a name: for ?a=1&a=2 the rows are
    // url-query-0 and url-query-1, both labelled ?a.
    for (std::size_t i = 0; i < parsed->query.size(); ++i)
        row(fmt::format("url-query-{}", i), "?" + parsed->query[i].first, parsed->query[i].second);
    if (parsed->fragment) row("url-fragment", "#", *parsed->fragment);
    return gui::div()
        .id("utility-url-parts")
        .flex_none()
        .max_h(gui::rem(12.5f))
        .overflow_y_scroll()
        .child(std::move(rows));
}

}  // namespace

gui::Element Codec::render(gui::Window& window, runtime::Context<Codec>& cx) {
    runtime::App& app = cx.app();
    // Turns a small edit of the options into a control's change handler. It edits a copy and
    // passes it to set_options, so every control goes through the same conversion. The edit is
    // captured by value because the handler outlives this render.
    const auto set = [self = self](auto change) {
        return [self, change](auto value, gui::Window&, runtime::App& a) {
            self.update_if_live(a, [&](Codec& page, runtime::Context<Codec>& pcx) {
                CodecOptions changed = page.options;
                change(changed, value);
                page.set_options(changed, pcx);
            });
        };
    };
    // Builds one switch for a bool option. The pointer to member names the field to write, so the
    // switches share a single handler shape.
    const auto option = [&](std::string id, std::string label, std::optional<std::string> tip, bool on,
                            bool CodecOptions::*flag) {
        gui::Element toggle = kit::switch_(window, std::move(id))
                                  .label(std::move(label))
                                  .small()
                                  .checked(on)
                                  .on_change(set([flag](CodecOptions& o, bool value) { o.*flag = value; }))
                                  .build();
        if (tip) toggle.tooltip(std::move(*tip));
        return toggle;
    };
    gui::Element controls = gui::div().flex_row().items_center().gap(gui::rem(0.75f));
    if (kind == CodecKind::Base64)
        controls.child(option("utility-url-safe", "URL-safe", "- and _ in place of + and /, for URLs and file names",
                              options.url_safe, &CodecOptions::url_safe));
    if (kind == CodecKind::Hex) {
        kit::TabBar separator = modes_bar("utility-hex-separator");
        // The tab index is stored directly as options.separator, so the order of the tabs must
        // agree with the values codec_encode reads from it.
        separator.tabs = {{.id = "hex-separator-none", .label = "ab12"},
                          {.id = "hex-separator-space", .label = "ab 12"},
                          {.id = "hex-separator-colon", .label = "ab:12"}};
        separator.selected = options.separator;
        separator.on_select =
            set([](CodecOptions& o, std::size_t index) { o.separator = static_cast<std::uint8_t>(index); });
        controls.child(separator.render(window, app));
        controls.child(
            option("utility-hex-upper", "Upper case", std::nullopt, options.upper_case, &CodecOptions::upper_case));
    }
    if (kind == CodecKind::Html)
        controls.child(option("utility-html-non-ascii", "Also \u00e9, \u00fc, emoji\u2026",
                              "Every character beyond ASCII as an entity (&#xE9;)", options.encode_non_ascii,
                              &CodecOptions::encode_non_ascii));
    kit::Button clear_button = icon_button(window, "utility-clear", "icons/eraser.svg", "Clear");
    // Held bytes count as content too, since both panes can be empty while an empty file is open.
    clear_button.disabled(plain_input.text().empty() && encoded_input.text().empty() && !bytes_result);
    clear_button.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        self.update_if_live(a, [&](Codec& page, runtime::Context<Codec>& pcx) { page.clear(w, pcx); });
    });
    controls.child(clear_button.build());

    // Builds one half of the page, with 0 for the plain pane and 1 for the encoded one. It
    // captures by reference and is called within this render, while the click handlers inside
    // capture side by value.
    const auto side_column = [&](std::size_t side) {
        const gui::TextInput& input = side == 0 ? plain_input : encoded_input;
        kit::Button paste = icon_button(window, side == 0 ? "utility-paste-text" : "utility-paste-encoded",
                                        "icons/clipboard-paste.svg", "Paste");
        paste.on_click([self = self, side](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            self.update_if_live(a, [&](Codec& page, runtime::Context<Codec>& pcx) { page.paste_into(side, w, pcx); });
        });
        gui::Element header =
            gui::div()
                .flex_row()
                .items_center()
                .gap(gui::rem(0.25f))
                .child(gui::div().grow().child(field_label(app, std::string(side == 0 ? "Text" : encoded_label(kind)))))
                .child(paste.build());
        if (side == 0 && takes_files(kind)) {
            kit::Button open = icon_button(window, "utility-open-file", "icons/folder-open.svg", "Open file\u2026");
            open.on_click([self = self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                self.update_if_live(a, [](Codec& page, runtime::Context<Codec>& pcx) { page.open_file(pcx); });
            });
            header.child(open.build());
        }
        header.child(kit::CopyButton(window, side == 0 ? "utility-copy-text" : "utility-copy-encoded")
                         .label("Copy")
                         .small()
                         .disabled(input.text().empty())
                         .value([self = self, side](gui::Window&, runtime::App& a) {
                             // The text is read when the button is pressed, not when it is drawn.
                             // If the page is gone by then, the copied value is empty.
                             std::string text;
                             if (auto page = self.upgrade()) {
                                 const Codec& c = page.read(a);
                                 text = (side == 0 ? c.plain_input : c.encoded_input).text();
                             }
                             return text;
                         })
                         .build());
        gui::Element column =
            gui::div().flex_col().grow().basis(gui::px(0)).min_w(gui::px(0)).min_h(gui::px(0)).gap(gui::rem(0.25f));
        column.child(std::move(header));
        // The card takes the place of the plain text area whether the bytes came from a file or
        // from decoding; the encoded side keeps its text area.
        if (side == 0 && bytes_result)
            column.child(bytes_card(*this, window, app));
        else
            column.child(gui::div()
                             .flex_col()
                             .grow()
                             .min_h(gui::rem(4.5f))
                             .child(kit::text_area(window, side == 0 ? "codec-plain" : "codec-encoded",
                                                   side == 0 ? plain_input : encoded_input)));
        if (side == 1 && error) column.child(note_box(app, *error).id("codec-error"));
        std::optional<gui::Element> banner;
        // The plain side suggests another tool only when its text is the result of a successful
        // decode, not for what the user typed there. The encoded side suggests one when its text
        // failed to decode.
        if (side == 0 && !error && source == 1) banner = suggestion_banner(window, app, plain_input.text(), context);
        if (side == 1 && error) banner = suggestion_banner(window, app, encoded_input.text(), context);
        if (banner) column.child(std::move(*banner));
        return column;
    };
    // Width is measured in rem, with 16 set aside, so the panes sit side by side from 56 rem. With
    // a rem of 16 pixels, 896 gives 40 and fits, while 880 gives 39 and stacks them.
    const bool side_by_side = dialog_size(window).width() / window.rem_size() - 16 >= 40;
    gui::Element sides = gui::div().grow().min_h(gui::px(0)).w_full().gap(gui::rem(0.75f));
    if (side_by_side)
        sides.flex_row();
    else
        sides.flex_col();
    sides.id("utility-codec-sides").child(side_column(0)).child(side_column(1));

    gui::Element column = gui::div().id("utility-codec").flex_col().w_full().h_full().gap(gui::rem(0.5f));
    column.child(utility_page(app, context.id, std::move(controls)));
    column.child(field_label(app, "Type or paste on either side: the other follows."));
    column.child(std::move(sides));
    // The parts are read from the plain pane, so they also appear for an address that was pasted
    // in encoded form and decoded.
    if (kind == CodecKind::Url)
        if (auto parts = url_parts_box(plain_input.text(), window, app)) column.child(std::move(*parts));
    return column;
}

}  // namespace utils
