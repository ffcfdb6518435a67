#include <fmt/format.h>

#include "base/text.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "utils/url_parts.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"

namespace utils {

namespace {

struct Placeholders {
    std::string_view plain;
    std::string_view encoded;
};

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
            return base64_decode(text) && text.find(' ') == std::string::npos ? 1 : 0;
        case CodecKind::Url:
            return text.find('%') != std::string::npos && text.find("://") == std::string::npos;
        case CodecKind::Hex:
            return hex_decode(text) ? 1 : 0;
        case CodecKind::Html:
            return text.find('&') != std::string::npos && text.find(';') != std::string::npos;
    }
    return 0;
}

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

}  // namespace

Codec::Codec(UtilityContext context_, runtime::WeakEntity<Codec> self_)
    : context(std::move(context_)),
      kind(codec_kind(context.id)),
      plain_input(new_input(std::string(placeholders(kind).plain))),
      encoded_input(new_input(std::string(placeholders(kind).encoded))),
      self(std::move(self_)) {
    for (std::size_t side : {0u, 1u})
        (side == 0 ? plain_input : encoded_input)
            .on_event(
                [self = self, side](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
                    if (event != gui::TextInputEvent::Changed) return;
                    self.update_if_live(
                        app, [&](Codec& page, runtime::Context<Codec>& cx) { page.on_input_changed(side, cx); });
                });
}

void Codec::set_side_text(std::size_t side, const std::string& text) {
    gui::TextInput& pane = side == 0 ? plain_input : encoded_input;
    if (pane.text() == text) return;
    last_text[side] = text;
    pane.model().set_text(text);
}

void Codec::recompute(runtime::Context<Codec>& cx) {
    error.reset();
    if (source == 1) {
        bytes_result.reset();
        const std::string encoded = encoded_input.text();
        if (base::is_blank(encoded)) {
            set_side_text(0, "");
        } else if (auto decoded = decode(kind, encoded); !decoded) {
            error = decoded.error().with_causes();
        } else if (printable_text(decoded->bytes)) {
            set_side_text(0, decoded->bytes);
        } else {
            set_side_text(0, "");
            bytes_result = byte_result(std::move(decoded->bytes), std::move(decoded->media_type), std::nullopt);
        }
    } else if (bytes_result && bytes_result->file_name) {
        set_side_text(1, codec_encode(kind, options, *bytes_result->bytes));
    } else {
        bytes_result.reset();
        set_side_text(1, codec_encode(kind, options, plain_input.text()));
    }
    cx.notify();
}

void Codec::on_input_changed(std::size_t side, runtime::Context<Codec>& cx) {
    const std::string& now = (side == 0 ? plain_input : encoded_input).text();
    const std::optional<std::string> last = std::exchange(last_text[side], std::nullopt);
    if (last && *last == now) return;
    if (side == 0 && bytes_result && bytes_result->file_name) bytes_result.reset();
    source = side;
    recompute(cx);
}

void Codec::paste_into(std::size_t side, gui::Window& window, runtime::Context<Codec>& cx) {
    const std::optional<std::string> text = window.clipboard().read_text();
    if (!text) return;
    source = side;
    bytes_result.reset();
    // A paste of the text already there still recomputes.
    set_side_text(side, *text);
    recompute(cx);
}

void Codec::set_text(const std::string& text, runtime::Context<Codec>& cx) {
    const std::size_t side = side_of(kind, text);
    bytes_result.reset();
    source = side;
    set_side_text(side, text);
    recompute(cx);
}

void Codec::clear(gui::Window& window, runtime::Context<Codec>& cx) {
    bytes_result.reset();
    set_side_text(0, "");
    set_side_text(1, "");
    error.reset();
    source = 0;
    window.focus(plain_input.focus_handle());
    cx.notify();
}

void Codec::on_file_loaded(base::Result<PageFile> file, runtime::Context<Codec>& cx) {
    if (!file) {
        error = file.error().message();
        cx.notify();
        return;
    }
    bytes_result = byte_result(std::move(file->bytes), std::nullopt, std::move(file->name));
    set_side_text(0, "");
    source = 0;
    recompute(cx);
}

void Codec::set_options(const CodecOptions& changed, runtime::Context<Codec>& cx) {
    options = changed;
    source = 0;
    recompute(cx);
}

gui::Element Codec::render(gui::Window& window, runtime::Context<Codec>& cx) {
    runtime::App& app = cx.app();
    const auto option = [&](std::string id, std::string label, bool CodecOptions::*flag) {
        return option_checkbox(window, std::move(id), std::move(label), options.*flag,
                               [self = self, flag](bool on, gui::Window&, runtime::App& a) {
                                   self.update_if_live(a, [&](Codec& page, runtime::Context<Codec>& pcx) {
                                       CodecOptions changed = page.options;
                                       changed.*flag = on;
                                       page.set_options(changed, pcx);
                                   });
                               });
    };
    gui::Element controls = gui::div().flex_row().items_center().gap(gui::rem(0.75f));
    if (kind == CodecKind::Base64) controls.child(option("codec-url-safe", "URL-safe", &CodecOptions::url_safe));
    if (kind == CodecKind::Html)
        controls.child(option("codec-non-ascii", "Encode non-ASCII", &CodecOptions::encode_non_ascii));
    if (kind == CodecKind::Hex) {
        controls.child(option("codec-upper-case", "Upper case", &CodecOptions::upper_case));
        kit::TabBar separator = modes_bar("utility-hex-separator");
        separator.tabs = {{.id = "hex-separator-none", .label = "None"},
                          {.id = "hex-separator-space", .label = "Space"},
                          {.id = "hex-separator-colon", .label = "Colon"}};
        separator.selected = options.separator;
        separator.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
            self.update_if_live(a, [&](Codec& page, runtime::Context<Codec>& pcx) {
                CodecOptions changed = page.options;
                changed.separator = static_cast<std::uint8_t>(index);
                page.set_options(changed, pcx);
            });
        };
        controls.child(separator.render(window, app));
    }
    kit::Button clear_button = icon_button(window, "utility-clear", "icons/eraser.svg", "Clear");
    clear_button.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        self.update_if_live(a, [&](Codec& page, runtime::Context<Codec>& pcx) { page.clear(w, pcx); });
    });
    kit::Button open_button = icon_button(window, "utility-open-file", "icons/folder-open.svg", "Open file…");
    open_button.on_click([self = self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [](Codec&, runtime::Context<Codec>& pcx) {
            open_page_file(pcx, std::nullopt, {}, &Codec::on_file_loaded, &Codec::loading);
        });
    });
    controls.child(open_button.build());
    controls.child(clear_button.build());

    const auto pane = [&](std::size_t side) {
        kit::Button paste = icon_button(window, side == 0 ? "utility-paste-text" : "utility-paste-encoded",
                                        "icons/clipboard-paste.svg", "Paste");
        paste.on_click([self = self, side](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            self.update_if_live(a, [&](Codec& page, runtime::Context<Codec>& pcx) { page.paste_into(side, w, pcx); });
        });
        return gui::div()
            .flex_col()
            .grow()
            .basis(gui::px(0))
            .min_w(gui::px(0))
            .gap(gui::rem(0.25f))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .child(gui::div().grow().child(field_label(app, side == 0 ? "Text" : "Encoded")))
                       .child(paste.build()))
            .child(kit::text_area(window, side == 0 ? "codec-plain" : "codec-encoded",
                                  side == 0 ? plain_input : encoded_input));
    };
    gui::Element column = gui::div().id("utility-codec").flex_col().w_full().gap(gui::rem(0.75f));
    column.child(utility_page(app, context.id, std::move(controls)));
    column.child(gui::div().flex_row().w_full().gap(gui::rem(0.75f)).child(pane(0)).child(pane(1)));
    const std::string& main_text = source == 0 ? plain_input.text() : encoded_input.text();
    if (auto banner = suggestion_banner(window, app, main_text, context)) column.child(std::move(*banner));
    if (error) column.child(note_box(app, *error).id("codec-error"));
    if (bytes_result && bytes_result->file_name)
        column.child(field_label(app, fmt::format("{} ({} bytes), encoded as a whole", *bytes_result->file_name,
                                                  bytes_result->bytes->size()))
                         .id("codec-file"));
    if (bytes_result && !bytes_result->file_name) {
        column.child(field_label(app, fmt::format("Bytes ({}{})", bytes_result->bytes->size(),
                                                  bytes_result->media_type ? ", " + *bytes_result->media_type : "")));
        column.child(bordered_box(app)
                         .id("codec-bytes")
                         .p(gui::rem(0.5f))
                         .font_family(kit::active_theme(app).mono_font_family)
                         .text_size(gui::rem(0.75f))
                         .whitespace_normal()
                         .child(hex_dump(*bytes_result->bytes, 256)));
    }
    return column;
}

}  // namespace utils
