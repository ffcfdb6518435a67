// The row under a text document: where the cursor is, who last changed its
// line, and what is special about the document (read-only, a save that did
// not happen, restored or unsaved work).

#include <fmt/format.h>

#include "documents/file_view/file_view.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "lsp/manager.h"
#include "lsp/paths.h"
#include "lsp/server_table.h"
#include "ui/tip.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using Cx = FileView::Cx;

namespace {

// Adds an "s" for any count but 1: 1 gives "1 error", 0 gives "0 errors" and 3 gives "3 errors".
// It suits only nouns with a regular plural.
std::string counted(std::uint64_t count, std::string_view noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

// The order of the table decides: when several rows serve an extension, the first is taken. A path
// without an extension has none. The pointer refers to a row of the table itself, so callers do
// not own it.
const lsp::ServerRow* first_row_serving(const std::filesystem::path& path) {
    const std::string extension = lsp::path_extension(path);
    if (extension.empty()) return nullptr;
    for (const lsp::ServerRow& row : lsp::server_table())
        if (row.serves(extension)) return &row;
    return nullptr;
}

}  // namespace

// Empty in three cases: the document has no manager, the manager is gone, or the manager has no
// status for this path. Callers cannot tell these apart, so language_server_item checks for the
// manager itself first.
std::optional<std::pair<std::string, lsp::ServerStatus>> FileView::server_status(const App& app) const {
    if (!m_language_server) return std::nullopt;
    const runtime::Entity<lsp::LspManager> manager = m_language_server->upgrade();
    if (!manager) return std::nullopt;
    return manager.read(app).server_status(m_path);
}

std::optional<gui::Element> FileView::language_server_item(const App& app, Cx& cx) const {
    if (!m_language_server || !m_language_server->upgrade()) return std::nullopt;
    // The row supplies the install hint, while the name of a server that has a status comes from
    // the manager. A file whose extension no row serves gets no item at all.
    const lsp::ServerRow* row = first_row_serving(m_path);
    if (!row) return std::nullopt;
    const auto status = server_status(app);
    gui::Element item = gui::div().id("language-server").flex_none();
    // A manager without a status for this file: the tip says what a server would add and how to
    // install it, and what works without one.
    if (!status) {
        item.child("No language server")
            .tooltip(ui::wrap_tip_text(
                fmt::format("Errors, hover and completion come from {}. To install it: {}\nGo to definition and "
                            "references work without it, from the code index.",
                            row->name, row->install_hint)));
        // Only when there is something to offer does the label become clickable; the click opens
        // or closes the banner drawn by server_offer_banner.
        if (server_offer(app)) {
            const WeakEntity<FileView> self = cx.weak_entity();
            item.cursor_pointer().on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                self.update_if_live(app, [](FileView& v, Cx& cx) { v.toggle_server_offer(cx); });
            });
        }
        return item;
    }
    const auto& [name, server] = *status;
    // Starting and Running return from inside the switch, and Failed goes on to the code below.
    // With no default case, a compiler that checks enum switches can point out a new state here.
    switch (server.state) {
        case lsp::ServerStatus::State::Starting:
            item.child(name + " starting\u2026");
            return item;
        case lsp::ServerStatus::State::Running:
            item.child(name);
            return item;
        case lsp::ServerStatus::State::Failed:
            break;
    }
    // A failure is the one state that changes colour. The tip puts the server's own text first,
    // then the way to repair it.
    item.text_color(kit::color(app, "warning.background"))
        .child(name + " failed")
        .tooltip(ui::wrap_tip_text(fmt::format("{}\n\nTo install or repair it: {}\nGo to definition and references "
                                               "still work from the code index.",
                                               server.text, row->install_hint)));
    return item;
}

// Under the editor, over the status bar, while the offer is open and the
// file's server has not started or failed meanwhile.
std::optional<gui::Element> FileView::server_offer_banner(gui::Window& window, Cx& cx) const {
    if (!m_server_offer_shown) return std::nullopt;
    // Asked again at each drawing and not kept from when the banner was opened, so the banner goes
    // away as soon as the offer does, even with the flag still set.
    std::optional<ServerOffer> offer = server_offer(cx.app());
    if (!offer) return std::nullopt;
    const App& app = cx.app();
    const WeakEntity<FileView> self = cx.weak_entity();
    // Each button captures its own copy of what it needs, as the local offer ends with this call:
    // Install takes the whole offer, so it installs what the text described, and "Not now" takes
    // just the name. The text may shrink and is cut, which keeps both buttons in view.
    return gui::div()
        .id("server-offer")
        .flex_row()
        .flex_none()
        .items_center()
        .gap(gui::rem(0.5))
        .px(gui::rem(0.75))
        .py(gui::rem(0.25))
        .border_t(1)
        .border_color(kit::color(app, "border"))
        .text_sm()
        .text_color(kit::color(app, "foreground"))
        .child(
            gui::div().id("server-offer-text").flex_1().min_w(gui::px(0)).truncate().child(server_offer_text(*offer)))
        .child(kit::button(window, "server-install")
                   .label("Install")
                   .tooltip(server_install_tip(*offer))
                   .xsmall()
                   .on_click([self, offer = *offer](const gui::ClickEvent&, gui::Window&, App& app) {
                       self.update_if_live(app, [&](FileView& v, Cx& cx) { v.install_server(offer, cx); });
                   }))
        .child(kit::button(window, "server-not-now")
                   .icon("icons/close.svg")
                   .icon_only()
                   .tooltip("Not now")
                   .xsmall()
                   .ghost()
                   .on_click([self, name = offer->name](const gui::ClickEvent&, gui::Window&, App& app) {
                       self.update_if_live(app, [&](FileView& v, Cx& cx) { v.decline_server(name, cx); });
                   }));
}

gui::Element FileView::status_bar(gui::Window& window, Cx& cx) const {
    const App& app = cx.app();
    const editor::CodeEditor& e = m_editor.read(app);
    // The head is the end of the selection that moves, so the position follows the cursor while
    // text is being selected. Line and column count from 0 and are shown from 1: the start of the
    // file reads "Ln 1, Col 1".
    const editor::Point cursor = e.text().point_of(e.buffer().selections().primary().head);
    gui::Element bar = gui::div()
                           .id("status-bar")
                           .flex_row()
                           .flex_none()
                           .items_center()
                           .gap(gui::rem(0.75))
                           .h(gui::rem(1.75))
                           .px(gui::rem(0.75))
                           .border_t(1)
                           .border_color(kit::color(app, "border"))
                           .text_xs()
                           .text_color(kit::color(app, "muted.foreground"))
                           .child(gui::div()
                                      .id("status-position")
                                      .flex_none()
                                      .child(fmt::format("Ln {}, Col {}", cursor.line + 1, cursor.column + 1)));
    // Always there, so that what follows sits at the right end.
    gui::Element blame = gui::div().id("status-blame").flex_1().min_w(gui::px(0)).truncate();
    // Uses the line counted from 0, not the number shown. Without a text the element stays empty
    // but still takes up the free width.
    if (std::optional<std::string> text = blame_status_text(m_blame.get(), cursor.line, m_unsaved))
        blame = std::move(blame).child(std::move(*text));
    bar = std::move(bar).child(std::move(blame));
    // Moves the bar out, adds to it and puts it back, so the order of the calls is the order on
    // screen.
    auto item = [&](std::string id, std::string_view colour, std::string text) {
        bar = std::move(bar).child(
            gui::div().id(std::move(id)).flex_none().text_color(kit::color(app, colour)).child(std::move(text)));
    };
    // Counts of zero are left out, so a file without errors or warnings shows neither item.
    if (m_diagnostic_counts.errors != 0)
        item("status-errors", "danger.background", counted(m_diagnostic_counts.errors, "error"));
    if (m_diagnostic_counts.warnings != 0)
        item("status-warnings", "warning.background", counted(m_diagnostic_counts.warnings, "warning"));
    if (std::optional<gui::Element> server = language_server_item(app, cx))
        bar = std::move(bar).child(std::move(*server));
    if (m_read_only) item("read-only-notice", "warning.background", "Not UTF-8: read-only");
    if (m_save_notice) {
        // A reason too long for the bar is cut at its end and shown whole
        // beside it, with what it leaves out.
        gui::Element notice = gui::div()
                                  .id("save-notice")
                                  .shrink()
                                  .min_w(gui::px(0))
                                  .truncate()
                                  .text_color(kit::color(app, "danger.background"))
                                  .child(*m_save_notice);
        // The tip repeats the notice because the bar may have cut it; details, when there are any,
        // follow on a line of their own. This item may shrink, unlike the fixed ones around it.
        notice.tooltip(m_save_details ? *m_save_notice + "\n" + *m_save_details : *m_save_notice);
        bar = std::move(bar).child(std::move(notice));
    }
    // At most one of the three notices below is shown, and restored work comes first: a document
    // that is both restored and unsaved shows the restored label with its Discard button and not
    // "Unsaved".
    if (m_restored) {
        item("restored-notice", "warning.background", m_restored_label);
        const WeakEntity<FileView> self = cx.weak_entity();
        bar =
            std::move(bar).child(kit::button(window, "discard-restored")
                                     .label("Discard")
                                     .tooltip("Back to the file as saved")
                                     .xsmall()
                                     .ghost()
                                     .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                                         self.update_if_live(app, [](FileView& v, Cx& cx) { v.discard_restored(cx); });
                                     }));
    } else if (m_unsaved && m_unkept) {
        // The kept reason goes in the middle of the tip, between two fixed sentences, so it should
        // read as the end of the first. It counts only while there are unsaved changes; once they
        // are saved the notice goes, whatever the reason holds.
        bar = std::move(bar).child(
            gui::div()
                .id("unkept-notice")
                .flex_none()
                .text_color(kit::color(app, "danger.background"))
                .tooltip("The copy that brings these changes back after a crash or a quit could not be written: " +
                         *m_unkept + " Save them before quitting.")
                .child("Unsaved, no copy kept"));
    } else if (m_unsaved) {
        // The plain case, in the bar's own muted colour: there are changes, and no failure to keep
        // a copy of them is known.
        item("status-unsaved", "muted.foreground", "Unsaved");
    }
    return bar;
}

}  // namespace documents
