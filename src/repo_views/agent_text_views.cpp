/*
 * Shows texts written by an agent, either in a dialog with a copy button or as Markdown inside
 * another view, and hands an agent's answers on to the repo functions that interpret them.
 * Markdown first passes through `cut_for_showing`; what remains is checked and kept as a view
 * under a key made from id and text. Copy buttons work from the full text and not from the part on
 * screen. For answers, the repo functions decide what is to be shown, and the code here only opens
 * the notice or dialog.
 */
#include "repo_views/agent_text_views.h"

#include <fmt/format.h>

#include <functional>
#include <memory>

#include "gui/view.h"
#include "kit/dialog.h"
#include "kit/markdown/view.h"
#include "kit/theme.h"
#include "repo/conflict_answers.h"
#include "repo_views/notices.h"
#include "ui/copy_button.h"
#include "ui/markdown/checked_view.h"

namespace repo_views {

std::uint64_t open_text_dialog(std::string title, std::string text, gui::Window& window, runtime::App&) {
    // The dialog calls its body again at each frame, long after this function has returned, so the
    // closure shares ownership of the text.
    auto shared = std::make_shared<const std::string>(std::move(text));
    return kit::open_dialog(
        window,
        kit::Dialog{.id = "text-dialog",
                    .title = std::move(title),
                    .body = [shared](gui::Window& w, runtime::App& app) { return render_text_dialog(*shared, w, app); },
                    .width = gui::rem(47.5)});
}

// The copy button gets its own copy of the text at each drawing, so a later click does not depend
// on `text` still being alive.
gui::Element render_text_dialog(const std::string& text, gui::Window& window, runtime::App& app) {
    const theme::AppliedTheme& theme = kit::active_theme(app);
    // The copy takes the whole text, whatever the box shows of it.
    auto copy = [whole = std::make_shared<const std::string>(text)](gui::Window&, runtime::App&) {
        return std::string(*whole);
    };
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.5))
        .child(gui::div()
                   .id("generated-text")
                   .flex_col()
                   .flex_none()
                   .max_h(gui::rem(32.5))
                   .overflow_y_scroll()
                   .p(gui::rem(0.75))
                   .rounded(gui::px(theme.radius))
                   .bg(kit::color(app, "muted.background"))
                   .text_color(kit::color(app, "foreground"))
                   .text_size(gui::rem(0.875))
                   .selectable()
                   .child(text))
        .child(gui::div().flex_row().flex_none().child(
            ui::CopyButton{.id = "copy-generated", .label = "Copy", .value = std::move(copy)}.render(window, app)));
}

std::optional<std::string> cut_for_showing(std::string_view text) {
    // A text over the byte limit is cut in any case, so only a shorter one is searched for a line
    // that is too long.
    if (text.size() <= shown_text_bytes) {
        bool long_line = false;
        for (std::size_t at = 0; at < text.size() && !long_line;) {
            // For a last line without a line break `find` gives npos, which `min` turns into the
            // end of the text; `at` then moves past the end and the loop stops.
            const std::size_t end = std::min(text.find('\n', at), text.size());
            long_line = end - at > shown_line_bytes;
            at = end + 1;
        }
        if (!long_line) return std::nullopt;
    }
    // Each line to its limit, whole characters only, and the text to its own.
    const auto whole_chars = [](std::string_view part, std::size_t limit) {
        // Steps back while the byte at the cut continues a UTF-8 character. For "aé", bytes 61 C3
        // A9, a limit of 2 would split the é, so n falls to 1. When the whole part fits, n equals
        // its size and no byte is read past the end.
        std::size_t n = std::min(limit, part.size());
        while (n > 0 && n < part.size() && (static_cast<unsigned char>(part[n]) & 0xC0) == 0x80) --n;
        return n;
    };
    std::string out;
    // The condition also keeps the subtraction below from wrapping around. The ellipsis and line
    // break are added after the limit was applied, so the result may pass it by up to 4 bytes.
    for (std::size_t at = 0; at < text.size() && out.size() < shown_text_bytes;) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        // The tighter limit wins: with 65,530 bytes already out, the next line keeps at most 6.
        const std::size_t kept = whole_chars(line, std::min(shown_line_bytes, shown_text_bytes - out.size()));
        out.append(line.substr(0, kept));
        // The mark stands for a cut within a line; a text that stops between two lines gets none.
        if (kept < line.size()) out += "\u2026";
        if (end < text.size()) out += '\n';
        at = end + 1;
    }
    return out;
}

namespace {

gui::Element whole_markdown_view(gui::Window& window, std::string id, std::string_view text,
                                 kit::markdown::Hooks hooks) {
    // A view a text, made once and kept while it is drawn: another text
    // under the same id is a view of its own, so nothing of the old text
    // carries over, and a frame that draws it again checks nothing.
    const std::string key = fmt::format("{}#{:016x}", id, std::hash<std::string_view>{}(text));
    // The hooks go into the view when it is made. A later call with the same id and text finds
    // that view, and its own hooks are not used.
    auto made = window.use_state<kit::markdown::MarkdownView>(key, [&] {
        ui::CheckedMarkdown shown = ui::checked_markdown(text);
        return kit::markdown::MarkdownView(std::move(shown.text), std::move(hooks), {.id = id}, std::move(shown.check));
    });
    return gui::view(made);
}

}  // namespace

gui::Element markdown_view(gui::Window& window, std::string id, std::string_view text, kit::markdown::Hooks hooks) {
    // A text too long to lay out at once would stop the window while it is
    // laid out: a part is shown, and the whole can be copied.
    if (std::optional<std::string> cut = cut_for_showing(text)) {
        // `text` is only a view of someone else's string, while the click comes later, so the
        // button needs a copy that it owns.
        auto whole = std::make_shared<const std::string>(text);
        // Rounds up: 65,537 bytes show as 65 KiB, not 64.
        const std::size_t kib = (text.size() + 1023) / 1024;
        gui::Element shown_part = whole_markdown_view(window, id, *cut, std::move(hooks));
        return gui::div()
            .flex_col()
            .gap(gui::rem(0.25))
            .child(std::move(shown_part))
            .child(gui::div()
                       .id(id + "-cut")
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .text_xs()
                       .child(gui::div()
                                  .text_color(kit::color(window.app(), "muted.foreground"))
                                  .child(fmt::format("Only a part of this text is shown; it is {} KiB in all.", kib)))
                       .child(ui::CopyButton{
                           .id = id + "-copy-whole",
                           .label = "Copy the whole text",
                           .value = [whole](gui::Window&, runtime::App&) {
                               return *whole;
                           }}.render(window, window.app())));
    }
    return whole_markdown_view(window, std::move(id), text, std::move(hooks));
}

void show_changelog(gui::Window& window, runtime::App& app, const base::Result<std::string>& answer) {
    repo::ChangelogAnswer taken = repo::changelog_answer(answer);
    // Notice and dialog are tested separately, so whatever the answer carries is shown.
    if (taken.notice) show_notice(window, *taken.notice);
    if (taken.dialog_text) open_text_dialog("Changelog", std::move(*taken.dialog_text), window, app);
}

void take_conflict_answer(gui::Window& window, std::vector<std::optional<git::ConflictResolution>>& resolutions,
                          const base::Result<std::string>& answer, std::size_t block, bool crlf_line_breaks) {
    // The qualified name reaches the repo function of the same name, which edits `resolutions` in
    // place; here only its notice, if there is one, is shown.
    if (auto notice = repo::take_conflict_answer(resolutions, answer, block, crlf_line_breaks))
        show_notice(window, *notice);
}

}  // namespace repo_views
