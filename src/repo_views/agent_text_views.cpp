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
#include "ui/markdown/guard.h"

namespace repo_views {

std::uint64_t open_text_dialog(std::string title, std::string text, gui::Window& window, runtime::App&) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    return kit::open_dialog(
        window,
        kit::Dialog{.id = "text-dialog",
                    .title = std::move(title),
                    .body = [shared](gui::Window& w, runtime::App& app) { return render_text_dialog(*shared, w, app); },
                    .width = gui::rem(47.5)});
}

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

gui::Element markdown_view(gui::Window& window, std::string id, std::string_view text, kit::markdown::Hooks hooks) {
    ui::SafeMarkdown shown = ui::safe_markdown(text);
    // A view a text, made once and kept while it is drawn: another text
    // under the same id is a view of its own, so nothing of the old text
    // carries over.
    const std::string key = fmt::format("{}#{:016x}", id, std::hash<std::string_view>{}(shown.text()));
    auto made = window.use_state<kit::markdown::MarkdownView>(
        key, [&] { return kit::markdown::MarkdownView(std::string(shown.text()), std::move(hooks), {.id = id}); });
    return gui::view(made);
}

void show_changelog(gui::Window& window, runtime::App& app, const base::Result<std::string>& answer) {
    repo::ChangelogAnswer taken = repo::changelog_answer(answer);
    if (taken.notice) show_notice(window, *taken.notice);
    if (taken.dialog_text) open_text_dialog("Changelog", std::move(*taken.dialog_text), window, app);
}

void take_conflict_answer(gui::Window& window, std::vector<std::optional<git::ConflictResolution>>& resolutions,
                          const base::Result<std::string>& answer, std::size_t block, bool crlf_line_breaks) {
    if (auto notice = repo::take_conflict_answer(resolutions, answer, block, crlf_line_breaks))
        show_notice(window, *notice);
}

}  // namespace repo_views
