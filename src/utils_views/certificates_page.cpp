#include <array>
#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/services.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "utils/cert_qr.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"

namespace utils {

base::Result<PageFile> read_page_file(const std::filesystem::path& path, std::optional<std::uintmax_t> limit,
                                      std::string_view too_large) {
    std::error_code ec;
    // A size that cannot be read does not keep the file from being read.
    if (const auto size = std::filesystem::file_size(path, ec); limit && !ec && size > *limit)
        return base::fail(std::string(too_large));
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::fail(fmt::format("{} could not be read.", path.string()));
    // At most one byte past the limit: a file that grows while it is read,
    // or one whose size the system cannot tell, is refused all the same.
    std::string bytes;
    std::array<char, 64 * 1024> chunk{};
    while (in) {
        in.read(chunk.data(), chunk.size());
        bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (limit && bytes.size() > *limit) return base::fail(std::string(too_large));
    }
    if (in.bad()) return base::fail(fmt::format("{} could not be read.", path.string()));
    return PageFile{base::lossy_utf8(path.filename().string()), std::move(bytes)};
}

Certificates::Certificates(UtilityContext context_, runtime::WeakEntity<Certificates> self_)
    : context(std::move(context_)),
      input(new_input("Paste a PEM certificate or chain, or open a .pem, .crt or .der file")),
      self(std::move(self_)) {
    input.on_event([self = self](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
        if (event != gui::TextInputEvent::Changed) return;
        self.update_if_live(app, [](Certificates& page, runtime::Context<Certificates>& cx) {
            // What the user types replaces an opened file.
            page.file.reset();
            cx.notify();
        });
    });
}

void Certificates::set_input_text(const std::string& text, runtime::Context<Certificates>& cx) {
    input.model().set_text(text);
    file.reset();
    cx.notify();
}

void Certificates::on_file_loaded(base::Result<File> loaded, runtime::Context<Certificates>& cx) {
    if (!loaded) {
        error = loaded.error().message();
        cx.notify();
        return;
    }
    error.reset();
    if (base::is_valid_utf8(loaded->bytes) && loaded->bytes.find("-----BEGIN") != std::string::npos) {
        set_input_text(loaded->bytes, cx);
        return;
    }
    set_input_text("", cx);
    file = std::move(*loaded);
    cx.notify();
}

void Certificates::paste(gui::Window& window, runtime::Context<Certificates>& cx) {
    const std::optional<std::string> text = window.clipboard().read_text();
    if (!text) return;
    error.reset();
    set_input_text(*text, cx);
}

void Certificates::clear(gui::Window& window, runtime::Context<Certificates>& cx) {
    set_input_text("", cx);
    error.reset();
    window.focus(input.focus_handle());
}

void Certificates::open_file(runtime::Context<Certificates>& cx) {
    open_page_file(cx, largest_file, "That file is too large to be a certificate.", &Certificates::on_file_loaded,
                   &Certificates::loading);
}

gui::Element Certificates::render(gui::Window& window, runtime::Context<Certificates>& cx) {
    runtime::App& app = cx.app();
    kit::Button paste_button = icon_button(window, "utility-paste", "icons/clipboard-paste.svg", "Paste");
    paste_button.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        self.update_if_live(a, [&](Certificates& page, runtime::Context<Certificates>& pcx) { page.paste(w, pcx); });
    });
    kit::Button open_button = icon_button(window, "utility-open-file", "icons/folder-open.svg", "Open file…");
    open_button.on_click([self = self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [](Certificates& page, runtime::Context<Certificates>& pcx) { page.open_file(pcx); });
    });
    kit::Button clear_button = icon_button(window, "utility-clear", "icons/eraser.svg", "Clear");
    clear_button.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        self.update_if_live(a, [&](Certificates& page, runtime::Context<Certificates>& pcx) { page.clear(w, pcx); });
    });
    gui::Element column = gui::div().id("utility-certificates").flex_col().w_full().gap(gui::rem(0.75f));
    column.child(utility_page(app, context.id,
                              gui::div()
                                  .flex_row()
                                  .gap(gui::rem(0.25f))
                                  .child(paste_button.build())
                                  .child(open_button.build())
                                  .child(clear_button.build())));
    column.child(kit::text_area(window, "certificate-input", input));
    if (file)
        column.child(field_label(app, fmt::format("{} ({} bytes), read as DER", file->name, file->bytes.size()))
                         .id("certificate-file"));
    if (error) {
        column.child(note_box(app, *error).id("certificate-error"));
        return column;
    }
    const std::string& source = file ? file->bytes : input.text();
    if (!file && base::is_blank(source)) {
        column.child(empty_hint(app, "Paste a certificate to see who it is for, who signed it and when it expires."));
        return column;
    }
    if (auto banner = suggestion_banner(window, app, file ? std::string() : input.text(), context))
        column.child(std::move(*banner));
    auto read = read_certificates(source);
    if (!read) {
        column.child(note_box(app, read.error().with_causes()).id("certificate-error"));
        return column;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    column.child(field_label(app, "Certificate"));
    column.child(bordered_box(app)
                     .id("certificate-description")
                     .p(gui::rem(0.5f))
                     .selectable()
                     .font_family(kit::active_theme(app).mono_font_family)
                     .text_size(gui::rem(0.8125f))
                     .whitespace_normal()
                     .child(describe_certificates(*read, now.count())));
    return column;
}

}  // namespace utils
