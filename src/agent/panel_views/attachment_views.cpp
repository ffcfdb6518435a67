/*
 * Shows attachments at three sizes: a chip or picture tile, a hover card, and a dialog. A
 * PreviewLoader, a shared function that returns the preview, ties them together: the chip's click,
 * the card and the card's click all go through the same one, so a preview is produced only when it
 * is wanted. Text, files and pictures each have their own drawing, and a file that can't be read
 * shows its path and the error in both card and dialog.
 */
#include "agent/panel_views/attachment_views.h"

#include <fmt/format.h>

#include "agent/transcript/small_views.h"
#include "base/utf8.h"
#include "kit/dialog.h"
#include "kit/looks.h"
#include "kit/theme.h"
#include "kit/tooltip.h"
#include "ui/file_icons.h"
#include "ui/images_safe/sources.h"

namespace agent {

using runtime::App;

namespace {

constexpr std::string_view click_hint = "Click to open";

gui::Element muted(App& app, std::string text) {
    return gui::div().text_size(gui::rem(0.75)).text_color(kit::color(app, "muted.foreground")).child(std::move(text));
}

// The body of a hover card for text. The path is optional and drawn above the text: a file passes
// its own, pasted text passes null. The hint line tells that a click opens more.
gui::Element text_body(App& app, std::string_view text, const std::filesystem::path* path, bool hint) {
    const PreviewLines lines = preview_lines(text);
    gui::Element column = gui::div().flex_col().w(gui::rem(28.75)).gap(gui::rem(0.375));
    if (path) column.child(muted(app, short_path(*path)));
    std::string joined;
    // Newlines go between the lines only, so the box gets no blank last line, and no lines give an
    // empty string.
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines.lines[i];
    }
    gui::Element box = gui::div()
                           .id("attachment-card-text")
                           .flex_col()
                           .p(gui::rem(0.5))
                           .rounded(gui::px(kit::active_theme(app).radius))
                           .bg(kit::color(app, "secondary.background"))
                           .font_family(kit::active_theme(app).mono_font_family)
                           .text_size(gui::rem(0.75))
                           .overflow_hidden()
                           .child(std::move(joined));
    // Compares the total that preview_lines reports with the limit: a text of exactly
    // card_line_limit lines gets no ellipsis, one line more does.
    if (lines.total > card_line_limit) box.child(muted(app, "\u2026"));
    column.child(std::move(box));
    if (hint) column.child(muted(app, std::string(click_hint)));
    return column;
}

// Shared by card and dialog so that a failed read looks the same in both.
gui::Element unreadable_body(App& app, const std::filesystem::path& path, const std::string& message) {
    return gui::div()
        .id("attachment-unreadable")
        .flex_col()
        .gap(gui::rem(0.25))
        .text_size(gui::rem(0.75))
        .child(short_path(path))
        .child(muted(app, message));
}

}  // namespace

// Wraps a preview that is already known as a loader. The function owns its copy and returns it
// anew on each call, and copying the loader shares that one function.
PreviewLoader fixed_preview(AttachmentPreview preview) {
    return std::make_shared<const std::function<AttachmentPreview()>>([preview] { return preview; });
}

gui::Element attachment_card(gui::Window& window, const std::string& title, const PreviewLoader& loader) {
    App& app = window.app();
    // A null loader counts as nothing to show: the card is still built, but stays without a body.
    const AttachmentPreview preview = loader ? (*loader)() : AttachmentPreview(preview::Nothing{});
    gui::Element card = gui::div()
                            .id("attachment-card")
                            .cursor_pointer()
                            .on_click([title, loader](const gui::ClickEvent&, gui::Window& w, App&) {
                                open_attachment_preview(w, title, loader);
                            });
    // The preview kind is settled at compile time for each branch. Nothing matches no branch and
    // adds no child.
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, preview::Text>) {
                card.child(text_body(app, kind.text, nullptr, true));
            } else if constexpr (std::is_same_v<K, preview::File>) {
                // A file is read each time its card is built, so the card follows changes on disk.
                // Its truncated flag is not used here, as text_body decides on the ellipsis by
                // itself.
                auto loaded = load_text_preview(kind.path);
                if (loaded)
                    card.child(text_body(app, loaded->text, &kind.path, true));
                else
                    card.child(unreadable_body(app, kind.path, loaded.error().message()));
            } else if constexpr (std::is_same_v<K, preview::Image>) {
                // Both limits are maximums, so a small picture is not stretched to fill the card.
                card.child(gui::div()
                               .flex_col()
                               .gap(gui::rem(0.375))
                               .child(ui::file_picture(window, kind.path)
                                          .max_w(gui::rem(30))
                                          .max_h(gui::rem(21.25))
                                          .rounded(gui::px(kit::active_theme(app).radius)))
                               .child(muted(app, std::string(click_hint))));
            }
        },
        preview);
    return card;
}

void open_attachment_preview(gui::Window& window, const std::string& title, const PreviewLoader& loader) {
    // Here a null loader ends the click quietly, as there is nothing to open.
    if (!loader) return;
    open_attachment_dialog(window, title, (*loader)());
}

// Chooses a body builder by the kind of preview and opens the dialog with it. The builder outlives
// this call, so each one captures what it needs by value.
void open_attachment_dialog(gui::Window& window, const std::string& title, AttachmentPreview preview) {
    gui::OverlayBuilder body;
    if (const auto* text = std::get_if<preview::Text>(&preview)) {
        // The text sits behind a shared pointer, so copying the builder or drawing again does not
        // copy a long text. The false says that this text was not cut short.
        body = [text = std::make_shared<const std::string>(text->text)](gui::Window& w, App& app) {
            return entry_view::attachment_text_view(text, false, w, app);
        };
    } else if (const auto* file = std::get_if<preview::File>(&preview)) {
        // Read once, when the dialog opens; the dialog keeps what it read.
        base::Result<LoadedText> loaded = load_text_preview(file->path);
        if (!loaded) {
            // The message and the path are copied out because the result and the preview are
            // locals of this call.
            body = [message = loaded.error().message(), path = file->path](gui::Window&, App& app) {
                return unreadable_body(app, path, message);
            };
        } else {
            // Only the text member is moved from, so the truncated flag read beside it is still
            // valid. The flag reaches the view, so it knows when the file was not loaded whole.
            body = [text = std::make_shared<const std::string>(std::move(loaded->text)), truncated = loaded->truncated](
                       gui::Window& w, App& app) { return entry_view::attachment_text_view(text, truncated, w, app); };
        }
    } else if (const auto* image = std::get_if<preview::Image>(&preview)) {
        // Only the path is kept, and the picture element is made anew on each draw.
        body = [path = image->path](gui::Window& w, App& app) {
            return gui::div()
                .id("attachment-picture")
                .child(ui::file_picture(w, path)
                           .max_w(gui::full())
                           .max_h(gui::rem(38.75))
                           .rounded(gui::px(kit::active_theme(app).radius)));
        };
    } else {
        // Without a body no dialog is opened at all, so no empty window appears for a preview of
        // nothing.
        return;
    }
    kit::open_dialog(
        window,
        kit::Dialog{.id = "attachment-dialog", .title = title, .body = std::move(body), .width = gui::rem(53.75)});
}

// The chip goes in as the trigger and must not be used by the caller afterwards. The card's id is
// the chip's with "-hover" added, so chip ids have to be unique in the window. The content is a
// function, so the preview is not loaded while the chip is drawn. The close delay leaves time to
// move the pointer onto the card and click it.
gui::Element with_attachment_card(gui::Window& window, gui::Element chip, const std::string& chip_id,
                                  const std::string& title, PreviewLoader loader) {
    return kit::HoverCard{
        .id = chip_id + "-hover",
        .trigger = std::move(chip),
        .content = [title, loader](gui::Window& w, App&) { return attachment_card(w, title, loader); },
        .open_delay = std::chrono::milliseconds(300),
        .close_delay = std::chrono::seconds(2)}
        .render(window, window.app());
}

gui::Element picture_tile(gui::Window& window, const std::string& id, const std::string& title,
                          const std::filesystem::path& path) {
    App& app = window.app();
    // Tile, card and dialog share this loader, which holds only the path.
    PreviewLoader loader = fixed_preview(preview::Image{path});
    gui::Element tile = gui::div()
                            .id(id)
                            .set(kit::bordered_look(app))
                            .hover(gui::PaintStyle{}.border_colored(kit::color(app, "ring")))
                            .overflow_hidden()
                            .cursor_pointer()
                            .on_click([title, loader](const gui::ClickEvent&, gui::Window& w, App&) {
                                open_attachment_preview(w, title, loader);
                            })
                            .child(ui::file_picture(window, path).h(gui::rem(6)).max_w(gui::rem(12)));
    // The click handler above already has its own copy of the loader, so both the click and the
    // hover card work from it.
    return with_attachment_card(window, std::move(tile), id, title, loader);
}

gui::Element sent_attachment_chip(gui::Window& window, std::size_t entry, std::size_t index,
                                  const AttachmentSummary& summary) {
    App& app = window.app();
    // Entry and index together make the id: the first attachment of entry 4 is
    // "sent-attachment-4-0", and its hover card "sent-attachment-4-0-hover".
    const std::string id = fmt::format("sent-attachment-{}-{}", entry, index);
    PreviewLoader loader = fixed_preview(summary_preview(summary));
    gui::Element icon = gui::div().size(gui::rem(1)).flex().items_center().justify_center();
    // The file is asked first, so a summary with both a file and text gets the file's icon. The
    // name goes through lossy_utf8 because a path need not be valid UTF-8. With neither, a plain
    // file icon stands in.
    if (summary.file)
        icon.child(ui::file_icon(base::lossy_utf8(*summary.file), 14));
    else if (summary.text)
        icon.child(gui::svg("icons/scroll-text.svg").size(gui::rem(0.875)));
    else
        icon.child(gui::svg("icons/file.svg").size(gui::rem(0.875)));
    gui::Element chip =
        gui::div()
            .id(id)
            .flex_row()
            .items_center()
            .gap(gui::rem(0.25))
            .px(gui::rem(0.375))
            .py(gui::rem(0.125))
            .set(kit::chip_look(app))
            .cursor_pointer()
            .on_click([title = summary.label, loader](const gui::ClickEvent&, gui::Window& w, App&) {
                open_attachment_preview(w, title, loader);
            })
            .child(std::move(icon))
            .child(gui::div().max_w(gui::rem(12)).min_w(gui::px(0)).truncate().text_xs().child(summary.label));
    // The loader can be moved here, as this is its last use and the click handler holds its own
    // copy.
    return with_attachment_card(window, std::move(chip), id, summary.label, std::move(loader));
}

}  // namespace agent
