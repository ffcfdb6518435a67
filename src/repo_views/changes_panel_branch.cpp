// The branch comparison: what the current branch changes against the
// default branch, file by file.

#include "repo_views/changes_panel_parts.h"

#include <fmt/format.h>

#include "gui/list_element.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "repo_views/diff_list_item.h"

namespace repo_views::changes {

// Builds the header first and then one body under it, chosen by the state of the comparison. The
// header is drawn in every state, so comparing again is possible after a failure too.
gui::Element branch_view(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                         const Entity<ChangesPanelView>& self) {
    // The refresh handler holds the panel weakly, so a click that arrives after the panel is gone
    // does nothing.
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    using Kind = repo::BranchCompare::Kind;
    const repo::BranchCompare& compare = model.branch_compare;
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element page = gui::div().id("branch-comparison").flex_col().flex_1().min_h(gui::px(0));
    // The word stays "files" for one file too, so the header keeps its shape.
    gui::Element header = gui::div()
                              .flex_row()
                              .items_center()
                              .gap(gui::rem(0.5))
                              .px(gui::rem(0.75))
                              .py(gui::rem(0.5))
                              .text_xs()
                              .text_color(muted);
    // Stays empty until a comparison is loaded; the element is still added, and its flexible width
    // keeps the refresh button at the right edge.
    std::string summary;
    if (compare.kind == Kind::Loaded)
        summary = fmt::format("{} files against {} (since {})", compare.changes->file_count, compare.changes->base,
                              compare.changes->merge_base);
    header.child(gui::div().id("branch-summary").flex_1().min_w(gui::px(0)).truncate().child(summary));
    // The changes are read only after the kind is known to be Loaded, here and below. A zero is
    // left out, so 12 added and none removed show just "+12".
    if (compare.kind == Kind::Loaded && compare.changes->added > 0)
        header.child(gui::div()
                         .id("branch-added")
                         .flex_none()
                         .text_color(kit::color(app, "success.background"))
                         .child(fmt::format("+{}", compare.changes->added)));
    if (compare.kind == Kind::Loaded && compare.changes->removed > 0)
        header.child(gui::div()
                         .id("branch-removed")
                         .flex_none()
                         .text_color(kit::color(app, "danger.background"))
                         .child(fmt::format("\u2212{}", compare.changes->removed)));
    page.child(header.child(kit::button(window, "refresh-branch")
                                .icon("icons/refresh-cw.svg")
                                .label("Compare again")
                                .ghost()
                                .xsmall()
                                .tooltip("Compare again")
                                .on_click([panel](const gui::ClickEvent&, gui::Window&, App& a) {
                                    panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.compare_branch(cx); });
                                })
                                .build()));
    switch (compare.kind) {
        // A comparison that has not begun looks the same as one under way; drawing does not start
        // it.
        case Kind::NotLoaded:
        case Kind::Loading:
            return page.child(state_message(window, app, "branch-loading", "Comparing\u2026", std::nullopt));
        case Kind::NothingToCompare:
            return page.child(state_message(window, app, "branch-nothing", "Nothing to compare",
                                            "This is the default branch, or the repository has none to compare "
                                            "with.",
                                            QStringLiteral("icons/git-branch.svg")));
        case Kind::Failed:
            return page.child(state_message(window, app, "branch-failed", "Could not compare the branch", compare.error,
                                            QStringLiteral("icons/circle-alert.svg")));
        // Only a loaded comparison gets past the switch, so the code below can read its changes.
        case Kind::Loaded:
            break;
    }
    // Loaded but without files is told apart from NothingToCompare: there is a base, and the
    // branch changes nothing against it.
    if (compare.changes->files.empty())
        return page.child(gui::div()
                              .id("branch-empty")
                              .px(gui::rem(0.75))
                              .text_sm()
                              .text_color(muted)
                              .child("No commits beyond the base yet."));
    // The sections are kept in the view, apart from the model, and can be absent or belong to an
    // earlier comparison. Until they match the loaded one, the waiting notice stays, under the
    // same id as before; otherwise the list would show files of the old comparison under the new
    // summary.
    if (!view.branch_sections || view.sections_of != compare.changes)
        return page.child(state_message(window, app, "branch-loading", "Comparing\u2026", std::nullopt));
    // Only the sections on screen are drawn.
    return page.child(gui::list(view.branch_list, [self](std::size_t item, gui::Window& w,
                                                         App& a) { return render_branch_section(w, a, self, item); })
                          .id("branch-files")
                          .flex_1()
                          .min_h(gui::px(0)));
}

}  // namespace repo_views::changes

namespace repo_views {

using namespace changes;

// Called by the list for one item at a time, with the index into the view's sections. It reads the
// view anew instead of holding a reference from branch_view, since the list calls it later.
gui::Element render_branch_section(gui::Window& window, App& app, const Entity<ChangesPanelView>& view,
                                   std::size_t item) {
    const ChangesPanelView& state = view.read(app);
    // The sections may be gone by the time the list asks, so an empty element stands in for the
    // item.
    if (!state.branch_sections) return gui::div();
    // Only the first item has space above it: item 0 gets 0.5 rem and item 3 gets none, which sets
    // the list off from the header.
    return gui::div()
        .flex_col()
        .w_full()
        .px(gui::rem(0.5))
        .pt(gui::rem(item == 0 ? 0.5f : 0.0f))
        .child(render_diff_list_item(*state.branch_sections, "branch", item, window, app));
}

}  // namespace repo_views
