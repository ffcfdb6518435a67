#include "repo_views/changes_panel_view.h"

#include <fmt/format.h>

#include "gui/list_element.h"
#include "gui/measure.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/diff/diff_view.h"
#include "kit/menu.h"
#include "kit/resizable.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "kit/tooltip.h"
#include "repo_views/agent_text_views.h"
#include "repo_views/busy.h"
#include "repo_views/diff_list_item.h"
#include "repo_views/history_page.h"
#include "repo_views/note_dialog.h"
#include "repo_views/stash_page.h"
#include "ui/empty_state.h"
#include "ui/file_icons.h"
#include "ui/pill_tabs.h"
#include "ui/tip.h"

namespace repo_views {

using repo::ChangeRow;
using repo::ChangesPanel;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;
using StateKind = repo::ChangesState::Kind;

bool view_as_tree(const App& app) {
    const auto* layout = app.try_global<ChangesLayout>();
    return layout && layout->as_tree;
}

void set_view_as_tree(App& app, bool as_tree) { app.set_global(ChangesLayout{.as_tree = as_tree}); }

namespace {

constexpr float row_height = 1.75f;

std::string_view kind_colour(git::DiffKind kind) {
    switch (kind) {
        case git::DiffKind::Added:
            return "success.background";
        case git::DiffKind::Deleted:
        case git::DiffKind::Conflicted:
            return "danger.background";
        case git::DiffKind::Renamed:
            return "info.background";
        case git::DiffKind::Modified:
            break;
    }
    return "warning.background";
}

bool busy(const ChangesPanel& model, const App& app) { return model.repo.read(app).busy.has_value(); }

// An icon button of a row; its click stops at it, so the row is not selected.
gui::Element row_action(gui::Window& window, std::string id, QString icon, std::string tip, bool disabled,
                        std::function<void(App&)> act) {
    return kit::button(window, std::move(id))
        .icon(std::move(icon))
        .icon_only()
        .ghost()
        .xsmall()
        .tooltip(std::move(tip))
        .disabled(disabled)
        .on_click([act = std::move(act)](const gui::ClickEvent&, gui::Window& w, App& app) {
            w.stop_propagation();
            act(app);
        })
        .build();
}

kit::MenuItem menu_item(std::string id, std::string label, QString icon, std::function<void(App&)> act) {
    return kit::MenuItem{.label = std::move(label),
                         .id = std::move(id),
                         .icon = std::move(icon),
                         .checked = false,
                         .disabled = false,
                         .action = std::nullopt,
                         .on_click = [act = std::move(act)](gui::Window&, App& app) { act(app); }};
}

// What a right click on a row offers; built anew at each opening.
kit::PopupMenu::Fill file_menu(WeakEntity<ChangesPanel> panel, std::string path) {
    return [panel, path](kit::PopupMenu menu, gui::Window&, Context<kit::PopupMenu>&) {
        return std::move(menu)
            .item(menu_item("menu-show-changes", "Show Changes", "icons/git-compare.svg",
                            [panel, path](App& a) {
                                panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.select_file(cx, path); });
                            }))
            .item(menu_item("menu-open-file", "Open File", "icons/file.svg",
                            [panel, path](App& a) {
                                panel.update_if_live(a,
                                                     [&](ChangesPanel& p, auto& cx) { p.open_file(cx, path, false); });
                            }))
            .separator()
            .item(menu_item("menu-keep", "Keep", "icons/check.svg",
                            [panel, path](App& a) {
                                panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.stage_file(cx, path); });
                            }))
            .item(menu_item("menu-discard", "Discard Changes", "icons/undo-2.svg",
                            [panel, path](App& a) {
                                panel.update_if_live(a,
                                                     [&](ChangesPanel& p, auto& cx) { p.discard_files(cx, {path}); });
                            }))
            .separator()
            .item(menu_item("menu-gitignore", "Add to .gitignore", "icons/eye-off.svg", [panel, path](App& a) {
                panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.add_to_gitignore(cx, path, false, true); });
            }));
    };
}

kit::PopupMenu::Fill new_file_menu(WeakEntity<ChangesPanel> panel, std::string path) {
    return [panel, path](kit::PopupMenu menu, gui::Window&, Context<kit::PopupMenu>&) {
        return std::move(menu)
            .item(menu_item("menu-open-file", "Open File", "icons/file.svg",
                            [panel, path](App& a) {
                                panel.update_if_live(a,
                                                     [&](ChangesPanel& p, auto& cx) { p.open_file(cx, path, true); });
                            }))
            .separator()
            .item(menu_item("menu-keep", "Keep", "icons/check.svg",
                            [panel, path](App& a) {
                                panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.stage_file(cx, path); });
                            }))
            .separator()
            .item(menu_item("menu-gitignore", "Add to .gitignore", "icons/eye-off.svg", [panel, path](App& a) {
                panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.add_to_gitignore(cx, path, false, false); });
            }));
    };
}

kit::PopupMenu::Fill folder_menu(WeakEntity<ChangesPanel> panel, std::string path, std::vector<std::string> files,
                                 bool in_new_files) {
    return [panel, path, files, in_new_files](kit::PopupMenu menu, gui::Window&, Context<kit::PopupMenu>&) {
        menu.item(menu_item("menu-keep-all", "Keep All", "icons/check.svg", [panel, path, files, in_new_files](App& a) {
            panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) {
                // Git stages a whole folder of new files by its path.
                if (in_new_files)
                    p.stage_file(cx, path);
                else
                    p.stage_files(cx, files);
            });
        }));
        if (!in_new_files)
            menu.item(menu_item("menu-discard-all", "Discard All Changes", "icons/undo-2.svg", [panel, files](App& a) {
                panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.discard_files(cx, files); });
            }));
        menu.separator();
        menu.item(
            menu_item("menu-gitignore", "Add to .gitignore", "icons/eye-off.svg", [panel, path, in_new_files](App& a) {
                panel.update_if_live(
                    a, [&](ChangesPanel& p, auto& cx) { p.add_to_gitignore(cx, path, true, !in_new_files); });
            }));
        return menu;
    };
}

gui::Element row_frame(std::string id, std::size_t depth, bool in_tree, const App& app) {
    const float left = in_tree ? (static_cast<float>(depth) * 14.0f + 6.0f) / 16.0f : 0.375f;
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.375))
        .mx(gui::rem(0.5))
        .h(gui::rem(row_height))
        .pl(gui::rem(left))
        .pr(gui::rem(0.375))
        .rounded(gui::rem(0.375))
        .cursor_pointer()
        .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")));
}

gui::Element line_counts_element(const repo::LineCounts& counts, const App& app) {
    return kit::change_counts_label(counts.added, counts.removed, app).text_xs().font_family(mono_family(app));
}

// Its own click marks the file and stops there, so the row is not selected.
gui::Element viewed_checkbox(gui::Window& window, WeakEntity<ChangesPanel> panel, const std::string& path,
                             bool checked) {
    return gui::div()
        .flex_none()
        .tooltip(kit::tooltip(checked ? "Viewed. Changes made after this take the tick off." : "Mark as viewed"))
        .child(kit::checkbox(window, "viewed-" + path)
                   .checked(checked)
                   .small()
                   .on_change([panel, path](bool on, gui::Window& w, App& a) {
                       w.stop_propagation();
                       panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.set_viewed(cx, path, on); });
                   })
                   .build());
}

gui::Element bar_button(gui::Window& window, std::string id, std::string label, std::optional<std::string> tip,
                        std::function<void(App&)> act) {
    kit::Button button = kit::button(window, std::move(id));
    button.label(std::move(label)).xsmall().outline();
    if (tip) button.tooltip(std::move(*tip));
    return button.on_click([act = std::move(act)](const gui::ClickEvent&, gui::Window&, App& a) { act(a); }).build();
}

// Shown only while there are notes: their number, clearing them, and
// handing them to the chat in front.
std::optional<gui::Element> notes_bar(gui::Window& window, App& app, const ChangesPanel& model,
                                      WeakEntity<ChangesPanel> panel) {
    const std::size_t n = model.notes.size();
    if (n == 0) return std::nullopt;
    const bool any_from_review =
        std::ranges::any_of(model.notes, [](const repo::ReviewNote& note) { return note.from_review; });
    return gui::div()
        .id("notes-bar")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .mx(gui::rem(0.5))
        .mb(gui::rem(0.25))
        .px(gui::rem(0.5))
        .py(gui::rem(0.25))
        .rounded(gui::rem(0.375))
        .bg(kit::color(app, "muted.background"))
        .text_xs()
        .child(gui::svg("icons/message-square.svg")
                   .size(gui::rem(0.875))
                   .flex_none()
                   .text_color(kit::color(app, "muted.foreground")))
        .child(gui::div()
                   .id("notes-count")
                   .flex_1()
                   .min_w(gui::px(0))
                   .truncate()
                   .child(fmt::format("{} review note{}", n, n == 1 ? "" : "s")))
        .child(bar_button(
            window, "clear-notes", "Clear", std::nullopt,
            [panel](App& a) { panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.clear_notes(cx); }); }))
        .child(bar_button(window, "send-notes", any_from_review ? "Fix with agent" : "Send to chat",
                          "Give every note to the chat in front, as one message", [panel](App& a) {
                              panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.send_notes(cx); });
                          }));
}

// The part of the review in front: a tab with nothing to show gives way to Changes.
repo::ReviewTab shown_tab(const ChangesPanel& model, const ChangesPanelView& view) {
    if (model.review_tab == repo::ReviewTab::Findings && !model.findings.empty()) return repo::ReviewTab::Findings;
    if (model.review_tab == repo::ReviewTab::Explanation && model.explanation_attached && view.explanation)
        return repo::ReviewTab::Explanation;
    return repo::ReviewTab::Changes;
}

// Changes, the findings while there are any and the explanation while one is
// attached; no row while Changes would be alone.
std::optional<gui::Element> review_tabs(gui::Window& window, App& app, const ChangesPanel& model,
                                        const ChangesPanelView& view) {
    std::vector<std::pair<repo::ReviewTab, std::string>> offered = {{repo::ReviewTab::Changes, "Changes"}};
    if (!model.findings.empty())
        offered.emplace_back(repo::ReviewTab::Findings, fmt::format("Findings {}", model.findings.size()));
    if (model.explanation_attached && view.explanation)
        offered.emplace_back(repo::ReviewTab::Explanation, "Explanation");
    if (offered.size() == 1) return std::nullopt;
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const repo::ReviewTab shown = shown_tab(model, view);
    ui::PillTabs row{.id = "review-tabs", .tabs = {}};
    for (const auto& [tab, label] : offered)
        row.tabs.push_back(ui::PillTab{.icon = std::nullopt,
                                       .key = "review-tab-" + label,
                                       .label = label,
                                       .name = label,
                                       .on_click =
                                           [panel, tab](const gui::ClickEvent&, gui::Window&, App& a) {
                                               panel.update_if_live(
                                                   a, [&](ChangesPanel& p, auto& cx) { p.set_review_tab(cx, tab); });
                                           },
                                       .on_close = std::nullopt,
                                       .selected = tab == shown});
    gui::Element line = gui::div()
                            .id("review-reading")
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(0.5))
                            .mx(gui::rem(0.5))
                            .mb(gui::rem(0.25))
                            .child(gui::div().flex_1().min_w(gui::px(0)).child(row.render(window, app)));
    const std::size_t n = model.findings.size();
    if (n > 0)
        line.child(bar_button(
            window, "fix-findings", n == 1 ? std::string("Fix with agent") : fmt::format("Fix all {} with agent", n),
            "Give every finding to the chat in front, as one message", [panel](App& a) {
                panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.fix_findings(cx, std::nullopt); });
            }));
    return line;
}

// An agent's findings on the changes, each with its own fix and dismiss.
std::optional<gui::Element> findings_list(gui::Window& window, App& app, const ChangesPanel& model,
                                          const ChangesPanelView& view) {
    if (shown_tab(model, view) != repo::ReviewTab::Findings) return std::nullopt;
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element list =
        gui::div().id("git-findings-list").flex_col().gap(gui::rem(0.375)).mx(gui::rem(0.5)).mb(gui::rem(0.25));
    for (const repo::ChangeFinding& finding : model.findings) {
        const std::string key = finding.key;
        std::string place;
        if (!finding.path.empty())
            place = finding.line ? fmt::format("{}:{}", finding.path, *finding.line) : finding.path;
        const bool serious = finding.severity == "critical" || finding.severity == "major";
        gui::Element card =
            gui::div()
                .id("finding-" + key)
                .flex_col()
                .gap(gui::rem(0.25))
                .p(gui::rem(0.5))
                .rounded(gui::rem(0.375))
                .border(1)
                .border_color(kit::color(app, "border"))
                .text_xs()
                .child(gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.375))
                           .child(gui::div()
                                      .flex_none()
                                      .font_bold()
                                      .text_color(kit::color(app, serious ? "danger.background" : "warning.background"))
                                      .child(fmt::format("{} \u00b7 {}", finding.key, finding.severity)))
                           .child(gui::div()
                                      .id("finding-title-" + key)
                                      .flex_1()
                                      .min_w(gui::px(0))
                                      .truncate()
                                      .font_medium()
                                      .child(finding.title)));
        if (!place.empty())
            card.child(
                gui::div()
                    .flex_row()
                    .items_center()
                    .min_w(gui::px(0))
                    .child(kit::button(window, "finding-place-" + key)
                               .label(place)
                               .ghost()
                               .xsmall()
                               .tooltip("Show it in the changes")
                               .on_click([panel, path = finding.path](const gui::ClickEvent&, gui::Window&, App& a) {
                                   panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) {
                                       p.set_review_tab(cx, repo::ReviewTab::Changes);
                                       p.select_file(cx, path);
                                   });
                               })
                               .build()));
        if (!finding.body.empty()) card.child(markdown_view(window, "finding-body-" + key, finding.body));
        if (finding.fix.find_first_not_of(" \t\r\n") != std::string::npos)
            card.child(gui::div()
                           .flex_col()
                           .gap(gui::rem(0.25))
                           .child(gui::div().font_medium().text_color(muted).child("How to fix it"))
                           .child(markdown_view(window, "finding-fix-" + key, finding.fix)));
        card.child(gui::div()
                       .flex_row()
                       .gap(gui::rem(0.375))
                       .child(bar_button(window, "finding-fix-one-" + key, "Fix with agent", std::nullopt,
                                         [panel, key](App& a) {
                                             panel.update_if_live(
                                                 a, [&](ChangesPanel& p, auto& cx) { p.fix_findings(cx, key); });
                                         }))
                       .child(bar_button(window, "finding-dismiss-" + key, "Dismiss",
                                         "Not a problem: take it off the list", [panel, key](App& a) {
                                             panel.update_if_live(
                                                 a, [&](ChangesPanel& p, auto& cx) { p.dismiss_finding(cx, key); });
                                         })));
        list.child(std::move(card));
    }
    return list;
}

gui::Element toolbar(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                     const Entity<ChangesPanelView>& self) {
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const git::WorkingDiff* listing = model.changes();
    const bool held = busy(model, app);
    std::string summary;
    bool anything = false;
    if (listing) {
        repo::LineCounts counts;
        for (const git::DiffFile& file : listing->files) {
            const repo::LineCounts one = repo::line_counts(file);
            counts.added += one.added;
            counts.removed += one.removed;
        }
        const std::size_t changed = listing->files.size() + listing->untracked.size();
        anything = changed > 0;
        summary = fmt::format("{} changed \u00b7 +{} \u2212{}", changed, counts.added, counts.removed);
        if (listing->staged_count > 0) summary += fmt::format(" \u00b7 {} kept", listing->staged_count);
        if (!model.viewed.empty()) summary += fmt::format(" \u00b7 {} viewed", model.viewed.size());
    }
    const bool tree = view_as_tree(app);
    auto control = [&](std::string id, QString icon, std::optional<std::string> label, std::string tip, bool disabled,
                       std::function<void(App&)> act) {
        kit::Button button = kit::button(window, std::move(id));
        button.icon(std::move(icon)).ghost().xsmall().tooltip(std::move(tip)).disabled(disabled);
        if (label)
            button.label(std::move(*label));
        else
            button.icon_only();
        return button.on_click([act = std::move(act)](const gui::ClickEvent&, gui::Window&, App& a) { act(a); })
            .build();
    };
    gui::Element bar =
        gui::div()
            .id("changes-toolbar")
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .px(gui::rem(0.75))
            .py(gui::rem(0.5))
            .text_xs()
            .text_color(kit::color(app, "muted.foreground"))
            .child(gui::div().id("changes-summary").flex_1().min_w(gui::px(0)).truncate().child(summary));
    // A compact toolbar shows icons alone, and their tooltips say what they are.
    const bool compact = view.compact_toolbar;
    const std::string reviewer = model.reviewer_name.empty() ? std::string("An agent") : model.reviewer_name;
    if (anything)
        bar.child(control(
            "review-changes", "icons/sparkles.svg", compact ? std::nullopt : std::optional<std::string>("Review"),
            ui::wrap_tip_text(fmt::format("{}{} reviews these changes before you push; what it "
                                          "finds is listed here and noted on the lines",
                                          compact ? "Review: " : "", reviewer)),
            false,
            [panel](App& a) { panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.request_review(cx); }); }));
    if (anything && model.explanation_attached)
        bar.child(control("explain-changes", "icons/message-square.svg",
                          compact ? std::nullopt : std::optional<std::string>("Explain"),
                          ui::wrap_tip_text(fmt::format("{}{} tells you in plain words what these changes do, "
                                                        "how it worked before and why, before you commit",
                                                        compact ? "Explain: " : "", reviewer)),
                          false, [panel](App& a) {
                              panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.request_explanation(cx); });
                          }));
    if (!model.undo_stack.empty())
        bar.child(control(
            "undo-discard", "icons/undo-2.svg", compact ? std::nullopt : std::optional<std::string>("Undo discard"),
            "Undo discard", held,
            [panel](App& a) { panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.undo_discard(cx); }); }));
    bar.child(control("changes-view-as", tree ? "icons/list.svg" : "icons/list-tree.svg", std::nullopt,
                      tree ? "View as List" : "View as Tree", false, [weak = self.downgrade()](App& a) {
                          (void)weak.update(a, [](ChangesPanelView& v, auto& cx) { v.toggle_view_as_tree(cx); });
                      }));
    bar.child(control("refresh-changes", "icons/refresh-cw.svg", std::nullopt, "Refresh", false, [panel](App& a) {
                  panel.update_if_live(a, [](ChangesPanel& p, auto& cx) {
                      p.own_change = true;
                      p.refresh(cx);
                  });
              }).label("Refresh changes"));
    return bar;
}

// A merge, rebase, cherry-pick or revert under way, or conflicted files.
std::optional<gui::Element> operation_bar(gui::Window& window, App& app, const runtime::Entity<repo::Repo>& repo,
                                          WeakEntity<ChangesPanel> panel) {
    const repo::Repo& state = repo.read(app);
    const std::optional<std::string>& operation = state.in_progress;
    const std::vector<std::string> conflicted = state.status ? state.status->conflicted : std::vector<std::string>{};
    const std::size_t n = conflicted.size();
    if (!operation && n == 0) return std::nullopt;
    const std::string plural = n == 1 ? "" : "s";
    std::string message;
    if (operation && n > 0)
        message = fmt::format("{} conflicted file{} in this {}", n, plural, *operation);
    else if (operation)
        message = fmt::format("A {} is in progress. Commit to finish it.", *operation);
    else
        message = fmt::format("{} conflicted file{}", n, plural);
    const QColor tint = kit::color(app, "warning.background");
    QColor border = tint;
    border.setAlphaF(border.alphaF() * 0.6f);
    QColor fill = tint;
    fill.setAlphaF(fill.alphaF() * 0.08f);
    gui::Element line =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .child(gui::svg("icons/triangle-alert.svg").size(gui::rem(0.875)).flex_none().text_color(tint))
            .child(gui::div().id("operation-message").flex_1().min_w(gui::px(0)).text_sm().child(message));
    if (operation)
        line.child(kit::button(window, "abort-operation")
                       .label("Abort")
                       .xsmall()
                       .disabled(state.busy.has_value())
                       .on_click([weak = repo.downgrade()](const gui::ClickEvent&, gui::Window&, App& a) {
                           (void)weak.update(a, [](repo::Repo& r, auto& cx) { r.abort_operation(cx); });
                       })
                       .build());
    gui::Element box = gui::div()
                           .id("operation-bar")
                           .flex_col()
                           .gap(gui::rem(0.25))
                           .mx(gui::rem(0.5))
                           .my(gui::rem(0.25))
                           .p(gui::rem(0.5))
                           .rounded(gui::rem(0.375))
                           .border(1)
                           .border_color(border)
                           .bg(fill)
                           .child(std::move(line));
    for (std::size_t i = 0; i < n; ++i) {
        const std::string path = conflicted[i];
        box.child(gui::div()
                      .id(fmt::format("conflict-file-{}", i))
                      .flex_row()
                      .items_center()
                      .gap(gui::rem(0.375))
                      .pl(gui::rem(1.375))
                      .rounded(gui::rem(0.25))
                      .cursor_pointer()
                      .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
                      .text_xs()
                      .on_click([panel, path](const gui::ClickEvent&, gui::Window&, App& a) {
                          panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.open_conflict(cx, path); });
                      })
                      .child(ui::file_icon(repo::split_file_path(path).first, 14.0f).flex_none())
                      .child(gui::div()
                                 .id("conflict-file-path")
                                 .flex_1()
                                 .min_w(gui::px(0))
                                 .truncate()
                                 .font_family(mono_family(app))
                                 .child(path))
                      .child(gui::div().flex_none().font_medium().text_color(tint).child("Resolve")));
    }
    return box;
}

// What stands above the list and does not scroll with it: the commit box,
// the operation in progress and the toolbar, then the notes.
gui::Element top_rows(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                      const Entity<ChangesPanelView>& self) {
    gui::Element top = gui::div().id("changes-header").flex_col().flex_none().w_full().pb(gui::rem(0.25));
    top.child(gui::view(view.commit_box).w_full());
    if (const auto& label = model.repo.read(app).busy) top.child(busy_line(window, "changes-busy", label));
    if (auto bar = operation_bar(window, app, model.repo, view.panel.downgrade())) top.child(std::move(*bar));
    top.child(toolbar(window, app, view, model, self));
    if (auto bar = notes_bar(window, app, model, view.panel.downgrade())) top.child(std::move(*bar));
    return top;
}

// The review's tabs and, while its tab is in front, the findings.
gui::Element reading_rows(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model) {
    gui::Element rows = gui::div().id("changes-reading").flex_col().flex_none().w_full();
    if (auto tabs = review_tabs(window, app, model, view)) rows.child(std::move(*tabs));
    if (auto found = findings_list(window, app, model, view)) rows.child(std::move(*found));
    return rows;
}

gui::Element folder_row(gui::Window& window, App& app, const Entity<ChangesPanelView>& self, std::string id,
                        std::string key, const repo::tree_row::Folder& folder, std::optional<repo::LineCounts> counts) {
    const bool collapsed = self.read(app).collapsed.contains(key);
    const QColor muted = kit::color(app, "muted.foreground");
    // A folded chain shows the picture of its last folder.
    const std::string_view last = repo::split_file_path(folder.label).first;
    gui::Element row = row_frame(std::move(id), folder.depth, true, app)
                           .on_click([weak = self.downgrade(), key](const gui::ClickEvent&, gui::Window&, App& a) {
                               (void)weak.update(a, [&](ChangesPanelView& v, auto& cx) { v.toggle_folder(key, cx); });
                           })
                           .child(gui::svg(collapsed ? "icons/chevron-right.svg" : "icons/chevron-down.svg")
                                      .size(gui::rem(0.875))
                                      .flex_none()
                                      .text_color(muted))
                           .child(ui::folder_icon(last, 14.0f).flex_none())
                           .child(gui::div()
                                      .id("change-folder-name")
                                      .flex_1()
                                      .min_w(gui::px(0))
                                      .truncate()
                                      .text_sm()
                                      .child(folder.label));
    if (counts) row.child(line_counts_element(*counts, app)).child(gui::div().flex_none().w(gui::rem(1)));
    const ChangesPanelView& view = self.read(app);
    const git::WorkingDiff* listing = view.panel.read(app).changes();
    std::vector<std::string> files;
    if (listing) {
        const std::vector<std::string>& untracked = listing->untracked;
        for (std::size_t i : folder.entries) {
            if (counts && i < listing->files.size()) files.push_back(listing->files[i].path);
            if (!counts && i < untracked.size()) files.push_back(untracked[i]);
        }
    }
    return kit::context_menu("folder-menu-" + key, std::move(row),
                             folder_menu(view.panel.downgrade(), folder.path, std::move(files), !counts), window, app)
        .flex_col();
}

gui::Element file_row(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                      std::size_t index) {
    const git::WorkingDiff& listing = *model.changes();
    const git::DiffFile& file = listing.files[index];
    std::optional<std::size_t> depth;
    for (const repo::TreeRow& node : view.rows.tree) {
        if (const auto* f = std::get_if<repo::tree_row::File>(&node); f && f->index == index) depth = f->depth;
    }
    const auto [name, folder] = repo::split_file_path(file.path);
    const git::DiffKind kind = git::diff_change_kind(file);
    const bool selected = model.selected_path == file.path;
    const bool held = busy(model, app);
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const std::string path = file.path;
    gui::Element name_part = gui::div()
                                 .flex_row()
                                 .items_center()
                                 .gap(gui::rem(0.375))
                                 .flex_1()
                                 .min_w(gui::px(0))
                                 .text_sm()
                                 .child(ui::file_icon(name, 14.0f).flex_none());
    gui::Element shown_name = gui::div().id("change-name").flex_none().whitespace_nowrap().child(std::string(name));
    if (kind == git::DiffKind::Deleted) shown_name.line_through();
    name_part.child(std::move(shown_name));
    if (!depth && !folder.empty())
        name_part.child(gui::div()
                            .id("change-folder-part")
                            .min_w(gui::px(0))
                            .truncate()
                            .text_xs()
                            .text_color(kit::color(app, "muted.foreground"))
                            .child(std::string(folder)));
    gui::Element row =
        row_frame("change-file-" + path, depth.value_or(0), depth.has_value(), app)
            .group("change-row")
            .on_click([panel, path](const gui::ClickEvent&, gui::Window&, App& a) {
                panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.select_file(cx, path); });
            })
            .child(viewed_checkbox(window, panel, path, model.is_viewed(path)))
            .child(std::move(name_part))
            .child(row_action(
                window, "open-file-" + path, "icons/external-link.svg", "Open the file", false, [panel, path](App& a) {
                    panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.open_file(cx, path, false); });
                }));
    // An unmerged file has no patch to take back out; keeping it marks it resolved.
    if (!file.conflicted)
        row.child(
            row_action(window, "discard-file-" + path, "icons/undo-2.svg",
                       "Discard this file's changes (Undo discard brings them back)", held, [panel, path](App& a) {
                           panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.discard_files(cx, {path}); });
                       }));
    row.child(row_action(window, "keep-file-" + path, "icons/check.svg",
                         file.conflicted ? "Mark the conflict resolved: stage the file as it is now"
                                         : "Stage this file: it is ready to commit and leaves the changes",
                         held,
                         [panel, path](App& a) {
                             panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.stage_file(cx, path); });
                         }))
        .child(line_counts_element(repo::line_counts(file), app))
        .child(gui::div()
                   .id("change-status")
                   .flex_none()
                   .w(gui::rem(1))
                   .text_center()
                   .justify_center()
                   .text_xs()
                   .font_bold()
                   .text_color(kit::color(app, kind_colour(kind)))
                   .child(std::string(git::kind_letter(kind))));
    if (selected) row.bg(kit::color(app, "list.active.background"));
    return kit::context_menu("file-menu-" + path, std::move(row), file_menu(panel, path), window, app).flex_col();
}

gui::Element new_file_row(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                          const std::string& path, std::size_t depth, bool in_tree) {
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const std::string_view name = in_tree ? repo::split_file_path(path).first : std::string_view(path);
    gui::Element row =
        row_frame("new-file-" + path, depth, in_tree, app)
            .on_click([panel, path](const gui::ClickEvent&, gui::Window&, App& a) {
                panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.select_file(cx, path); });
            })
            .child(viewed_checkbox(window, panel, path, model.is_viewed(path)))
            .child(ui::file_icon(repo::split_file_path(path).first, 14.0f).flex_none())
            .child(
                gui::div().id("new-file-name").flex_1().min_w(gui::px(0)).truncate().text_sm().child(std::string(name)))
            .child(row_action(window, "open-new-" + path, "icons/external-link.svg", "Open the file", false,
                              [panel, path](App& a) {
                                  panel.update_if_live(a,
                                                       [&](ChangesPanel& p, auto& cx) { p.open_file(cx, path, true); });
                              }))
            .child(row_action(window, "keep-new-" + path, "icons/plus.svg",
                              "Stage this file: it is ready to commit and leaves the changes", busy(model, app),
                              [panel, path](App& a) {
                                  panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.stage_file(cx, path); });
                              }))
            .child(gui::div()
                       .flex_none()
                       .w(gui::rem(1))
                       .text_center()
                       .justify_center()
                       .text_xs()
                       .font_bold()
                       .text_color(kit::color(app, "success.background"))
                       .child("A"));
    if (model.selected_path == path) row.bg(kit::color(app, "list.active.background"));
    return kit::context_menu("new-file-menu-" + path, std::move(row), new_file_menu(panel, path), window, app)
        .flex_col();
}

gui::Element new_files_section(gui::Window& window, App& app, const Entity<ChangesPanelView>& self,
                               const ChangesPanel& model) {
    const std::vector<std::string>& untracked = model.changes()->untracked;
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element section = gui::div().id("new-files").flex_col().w_full().pb(gui::rem(0.75));
    section.child(gui::div()
                      .id("new-files-heading")
                      .mt(gui::rem(0.75))
                      .mb(gui::rem(0.25))
                      .mx(gui::rem(0.875))
                      .text_xs()
                      .font_medium()
                      .text_color(muted)
                      .child("New files"));
    const std::size_t shown = std::min(untracked.size(), repo::new_files_shown);
    if (view_as_tree(app)) {
        repo::CollapsedFolders collapsed;
        for (const std::string& key : self.read(app).collapsed)
            if (key.starts_with(repo::new_folder_prefix)) collapsed.insert(key.substr(repo::new_folder_prefix.size()));
        std::vector<std::string_view> paths(untracked.begin(), untracked.begin() + static_cast<std::ptrdiff_t>(shown));
        std::size_t number = 0;
        for (const repo::TreeRow& node : repo::build_path_tree(paths, collapsed)) {
            if (const auto* file = std::get_if<repo::tree_row::File>(&node)) {
                section.child(
                    new_file_row(window, app, self.read(app), model, untracked[file->index], file->depth, true));
            } else {
                const auto& folder = std::get<repo::tree_row::Folder>(node);
                section.child(folder_row(window, app, self, fmt::format("new-folder-{}", number),
                                         std::string(repo::new_folder_prefix) + folder.path, folder, std::nullopt));
            }
            ++number;
        }
    } else {
        for (std::size_t i = 0; i < shown; ++i)
            section.child(new_file_row(window, app, self.read(app), model, untracked[i], 0, false));
    }
    if (untracked.size() > shown)
        section.child(gui::div()
                          .id("new-files-more")
                          .mt(gui::rem(0.25))
                          .mx(gui::rem(0.875))
                          .text_xs()
                          .text_color(muted)
                          .child(fmt::format("{} more new files not shown (a folder to add to .gitignore?).",
                                             untracked.size() - shown)));
    return section;
}

// A note under its line, with the control that takes it off.
gui::Element note_box(gui::Window& window, const App& app, WeakEntity<ChangesPanel> panel, std::size_t index,
                      const std::string& text) {
    return gui::div()
        .id(fmt::format("review-note-{}", index))
        .flex_row()
        .items_start()
        .gap(gui::rem(0.5))
        .flex_none()
        .mx(gui::rem(1.25))
        .my(gui::rem(0.25))
        .px(gui::rem(0.5))
        .py(gui::rem(0.375))
        .rounded(gui::rem(0.375))
        .border(1)
        .border_color(kit::color(app, "border"))
        .bg(kit::color(app, "background"))
        .whitespace_normal()
        .child(gui::svg("icons/message-square.svg")
                   .size(gui::rem(0.875))
                   .flex_none()
                   .text_color(kit::color(app, "muted.foreground")))
        .child(gui::div().id("review-note-text").flex_1().min_w(gui::px(0)).text_sm().child(text))
        .child(row_action(window, fmt::format("remove-note-{}", index), "icons/close.svg", "Remove the note", false,
                          [panel, index](App& a) {
                              panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.remove_note(cx, index); });
                          }));
}

// A text button of the review's own controls, all of one style.
gui::Element review_button(gui::Window& window, std::string id, std::string label, std::optional<QString> icon,
                           std::string tip, bool disabled, std::function<void(App&)> act) {
    kit::Button button = kit::button(window, std::move(id));
    button.label(std::move(label)).ghost().xsmall().tooltip(ui::wrap_tip_text(tip)).disabled(disabled);
    if (icon) button.icon(std::move(*icon));
    return button
        .on_click([act = std::move(act)](const gui::ClickEvent&, gui::Window& w, App& a) {
            w.stop_propagation();
            act(a);
        })
        .build();
}

// The last row of a hunk that is not the no-newline marker; none for a hunk of markers only.
std::optional<std::size_t> hunk_end_row(const kit::HunkView& hunk) {
    for (std::size_t r = hunk.rows.size(); r > 0; --r)
        if (hunk.rows[r - 1].kind != kit::RowKind::Note) return r - 1;
    return std::nullopt;
}

// One file of the review: its header with the viewed tick and the file's
// own keep and undo, then its hunks with a note control on every line, the
// notes under their lines and, in a file of two hunks or more, each hunk's
// keep and discard after its last line.
gui::Element review_file(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                         const git::DiffFile& file, std::size_t file_index, bool new_file) {
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const bool behind = model.review_behind;
    const bool held = busy(model, app);
    const std::string path = file.path;
    std::vector<kit::HunkView> hunks;
    hunks.reserve(file.hunks.size());
    for (const git::DiffHunk& hunk : file.hunks) hunks.push_back(kit::hunk_view(hunk.header, hunk.lines));
    const bool hunk_actions = !behind && !new_file && !file.conflicted && hunks.size() >= 2;

    gui::Element header =
        gui::div()
            .id("review-file-" + path)
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .px(gui::rem(0.5))
            .py(gui::rem(0.25))
            .bg(kit::color(app, "muted.background"))
            .child(
                gui::div()
                    .flex_none()
                    .tooltip(kit::tooltip(model.is_viewed(path) ? "Viewed. Changes made after this take the tick off."
                                                                : "Mark as viewed"))
                    .child(kit::checkbox(window, "review-viewed-" + path)
                               .checked(model.is_viewed(path))
                               .small()
                               .on_change([panel, path](bool on, gui::Window&, App& a) {
                                   panel.update_if_live(a,
                                                        [&](ChangesPanel& p, auto& cx) { p.set_viewed(cx, path, on); });
                               })
                               .build()))
            .child(gui::div()
                       .id("review-file-path")
                       .flex_1()
                       .min_w(gui::px(0))
                       .truncate()
                       .text_sm()
                       .font_family(mono_family(app))
                       .child(path))
            .child(line_counts_element(repo::line_counts(file), app));
    // A stale review offers neither control.
    if (!behind) {
        if (!new_file && !file.conflicted)
            header.child(review_button(
                window, "review-undo-" + path, "Undo", std::nullopt,
                "Discard this file's changes (Undo discard brings them back)", held, [panel, path](App& a) {
                    panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.discard_files(cx, {path}); });
                }));
        header.child(
            review_button(window, "review-keep-" + path, "Keep", std::nullopt,
                          "Stage this file: it is ready to commit and leaves the changes", held, [panel, path](App& a) {
                              panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.stage_file(cx, path); });
                          }));
    }
    gui::Element card = gui::div()
                            .flex_col()
                            .mx(gui::rem(0.5))
                            .rounded(gui::rem(0.375))
                            .border(1)
                            .border_color(kit::color(app, "border"))
                            .overflow_hidden()
                            .child(std::move(header));
    if (file.binary)
        card.child(gui::div()
                       .id("change-diff-binary")
                       .p(gui::rem(0.5))
                       .text_color(kit::color(app, "muted.foreground"))
                       .child("A binary file: its changes are not shown."));

    auto hunk_block = [&, file_index](std::size_t h) {
        const std::size_t key = file_index * 10000 + h;
        QColor fill = kit::color(app, "muted.background");
        fill.setAlphaF(fill.alphaF() * 0.5f);
        return gui::div()
            .id(fmt::format("review-hunk-{}", key))
            .flex_row()
            .flex_none()
            .gap(gui::rem(0.5))
            .px(gui::rem(1.25))
            .py(gui::rem(0.25))
            .bg(fill)
            .child(review_button(window, fmt::format("keep-hunk-{}", key), "Keep these lines", "icons/check.svg",
                                 "Stage this part: it is ready to commit and leaves the changes", held,
                                 [panel, file_index, h](App& a) {
                                     panel.update_if_live(
                                         a, [&](ChangesPanel& p, auto& cx) { p.stage_hunk(cx, file_index, h); });
                                 }))
            .child(review_button(window, fmt::format("discard-hunk-{}", key), "Discard these lines", "icons/undo-2.svg",
                                 "Take this part back out of the file (Undo discard brings it back)", held,
                                 [panel, file_index, h](App& a) {
                                     panel.update_if_live(
                                         a, [&](ChangesPanel& p, auto& cx) { p.discard_hunk(cx, file_index, h); });
                                 }));
    };

    // The "+" that opens the note dialog on a line, shown while the pointer
    // is over that line; hover groups go by name in the whole window, so
    // each line has its own.
    auto with_note_control = [&](const std::string& key, const kit::DiffRow& shown, gui::Element row) {
        const bool removed = shown.kind == kit::RowKind::Removed;
        const std::optional<std::uint32_t> line = removed ? shown.old_line : shown.new_line;
        gui::Element add = gui::div().flex_none().w(gui::rem(1.25)).flex_row().items_center().justify_center();
        const std::string group = "diff-line-" + key;
        if (shown.kind != kit::RowKind::Note && line) {
            add.child(
                kit::button(window, "add-note-" + key)
                    .icon("icons/plus.svg")
                    .icon_only()
                    .ghost()
                    .xsmall()
                    .tooltip("Add a note on this line")
                    .on_click([panel, path, line = *line, removed](const gui::ClickEvent&, gui::Window& w, App& a) {
                        open_note_dialog(w, a, panel,
                                         {.path = path,
                                          .start_line = line,
                                          .end_line = line,
                                          .start_on_new_side = !removed,
                                          .end_on_new_side = !removed});
                    })
                    .build()
                    .invisible()
                    .group_hover(group, gui::paint().visible()));
        }
        return gui::div().flex_row().flex_none().group(group).child(std::move(add)).child(std::move(row).grow());
    };
    // The notes that belong under a drawn line, in the order they were made.
    auto notes_under = [&](const kit::DiffRow& shown, std::vector<gui::Element>& out) {
        for (std::size_t i = 0; i < model.notes.size(); ++i) {
            const repo::ReviewNote& note = model.notes[i];
            if (note.path != path) continue;
            const std::uint32_t line = std::max<std::uint32_t>(note.line, 1);
            const bool here = note.removed ? shown.kind == kit::RowKind::Removed && shown.old_line == line
                                           : shown.kind != kit::RowKind::Removed && shown.kind != kit::RowKind::Note &&
                                                 shown.new_line == line;
            if (here) out.push_back(note_box(window, app, panel, i, note.text));
        }
    };
    auto header_id = [file_index](std::size_t h) { return fmt::format("review-hunk-head-{}", file_index * 10000 + h); };

    gui::Element rows = gui::div().flex_col().min_w(gui::full()).overflow_x_scroll();
    if (view.review_split) {
        // Side by side: each side's line takes a note, the notes of either
        // side show under the pair, and each hunk closes with its actions.
        for (std::size_t h = 0; h < hunks.size(); ++h) {
            std::size_t digits = 1;
            for (const kit::DiffRow& row : hunks[h].rows)
                digits = std::max(digits,
                                  std::to_string(std::max(row.old_line.value_or(0), row.new_line.value_or(0))).size());
            rows.child(kit::hunk_header_element(hunks[h].header, app).id(header_id(h)));
            const std::vector<kit::SplitRow> pairs = kit::split_rows(hunks[h].rows);
            const std::optional<std::size_t> end = hunk_end_row(hunks[h]);
            const kit::DiffRow* last_row = end ? &hunks[h].rows[*end] : nullptr;
            for (std::size_t r = 0; r < pairs.size(); ++r) {
                const kit::SplitRow& pair = pairs[r];
                auto wrap = [&](const kit::DiffRow& side, bool old_side, gui::Element line) {
                    return with_note_control(fmt::format("{}-s{}{}", file_index * 10000 + h, r, old_side ? "l" : "r"),
                                             side, std::move(line));
                };
                rows.child(kit::split_row_element(pair, digits, app, wrap));
                std::vector<gui::Element> under;
                if (pair.left) notes_under(*pair.left, under);
                if (pair.right && !(pair.left && pair.left->kind == kit::RowKind::Context))
                    notes_under(*pair.right, under);
                for (gui::Element& e : under) rows.child(std::move(e));
                const auto holds_end = [&](const std::optional<kit::DiffRow>& side) {
                    return last_row && side && side->kind == last_row->kind && side->old_line == last_row->old_line &&
                           side->new_line == last_row->new_line;
                };
                if (hunk_actions && (holds_end(pair.left) || holds_end(pair.right))) rows.child(hunk_block(h));
            }
            if (hunks[h].hidden_lines > 0) rows.child(kit::more_lines_element(hunks[h].hidden_lines, app));
        }
        return card.child(std::move(rows));
    }
    kit::HunkOptions options;
    options.header_id = header_id;
    options.row_wrap = [&](std::size_t h, std::size_t r, const kit::DiffRow& shown, gui::Element row) {
        return with_note_control(fmt::format("{}-{}", file_index * 10000 + h, r), shown, std::move(row));
    };
    options.blocks = [&](std::size_t h, std::size_t r, const kit::DiffRow& shown, std::vector<gui::Element>& out) {
        notes_under(shown, out);
        if (hunk_actions && h < hunks.size() && hunk_end_row(hunks[h]) == r) out.push_back(hunk_block(h));
    };
    for (gui::Element& e : kit::hunk_elements(hunks, 0, app, options)) rows.child(std::move(e));
    return card.child(std::move(rows));
}

// The files the review shows, in order: every changed file, then the new file chosen in the list.
struct ReviewFiles {
    std::vector<std::pair<const git::DiffFile*, bool>> files;
};
ReviewFiles review_files(const ChangesPanel& model) {
    ReviewFiles shown;
    // Drawn from the listing the user last saw; controls act on the latest one.
    const git::WorkingDiff* listing = model.review_drawn ? model.review_drawn.get() : model.changes();
    if (!listing) return shown;
    for (const git::DiffFile& file : listing->files) shown.files.emplace_back(&file, false);
    if (model.review_untracked && model.selected_path && model.review_untracked->path == *model.selected_path)
        shown.files.emplace_back(&*model.review_untracked, true);
    return shown;
}

// Every changed file as one reviewable diff, with how many are viewed, the
// steps from file to file and the unified or split layout.
gui::Element review_diff(gui::Window& window, App& app, const Entity<ChangesPanelView>& self,
                         const ChangesPanelView& view, const ChangesPanel& model) {
    const ReviewFiles shown = review_files(model);
    const git::WorkingDiff* listing = model.changes();
    const std::size_t total = listing ? listing->files.size() + listing->untracked.size() : 0;
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    const WeakEntity<ChangesPanelView> weak = self.downgrade();
    const std::size_t count = shown.files.size();
    auto step = [&](std::string id, QString icon, std::string tip, int by) {
        return kit::button(window, std::move(id))
            .icon(std::move(icon))
            .icon_only()
            .ghost()
            .xsmall()
            .tooltip(std::move(tip))
            .disabled(count == 0)
            .on_click([weak, by](const gui::ClickEvent&, gui::Window& w, App& a) {
                (void)weak.update(
                    a, [&](ChangesPanelView& v, Context<ChangesPanelView>& cx) { v.step_change(cx, by, w); });
            })
            .build();
    };
    ui::PillTabs mode{.id = "review-mode", .tabs = {}};
    for (const bool split : {false, true})
        mode.tabs.push_back(ui::PillTab{.icon = std::nullopt,
                                        .key = split ? "review-mode-split" : "review-mode-unified",
                                        .label = split ? "Split" : "Unified",
                                        .name = split ? "Split" : "Unified",
                                        .on_click =
                                            [weak, split](const gui::ClickEvent&, gui::Window&, App& a) {
                                                (void)weak.update(a, [&](ChangesPanelView& v, auto& cx) {
                                                    v.review_split = split;
                                                    if (v.review_list.item_count() > 0)
                                                        v.review_list.remeasure({0, v.review_list.item_count()});
                                                    cx.notify();
                                                });
                                            },
                                        .on_close = std::nullopt,
                                        .selected = view.review_split == split});
    gui::Element column = gui::div()
                              .id("git-review")
                              .flex_col()
                              .flex_1()
                              .min_h(gui::px(0))
                              .border_t(1)
                              .border_color(kit::color(app, "border"))
                              .child(gui::div()
                                         .flex_row()
                                         .items_center()
                                         .gap(gui::rem(0.5))
                                         .px(gui::rem(0.5))
                                         .py(gui::rem(0.25))
                                         .text_xs()
                                         .text_color(kit::color(app, "muted.foreground"))
                                         .child(gui::div()
                                                    .id("review-viewed-count")
                                                    .flex_1()
                                                    .min_w(gui::px(0))
                                                    .truncate()
                                                    .child(fmt::format("{} of {} viewed", model.viewed.size(), total)))
                                         .child(step("review-previous", "icons/chevron-up.svg", "Previous change", -1))
                                         .child(step("review-next", "icons/chevron-down.svg", "Next change", 1))
                                         .child(gui::div().flex_none().child(mode.render(window, app))));
    if (model.review_behind)
        column.child(gui::div()
                         .id("review-behind")
                         .flex_row()
                         .items_center()
                         .gap(gui::rem(0.5))
                         .px(gui::rem(0.5))
                         .py(gui::rem(0.25))
                         .text_xs()
                         .bg(kit::color(app, "muted.background"))
                         .child(gui::div().flex_1().child("The files changed since this was drawn."))
                         .child(bar_button(window, "review-catch-up", "Show them", std::nullopt, [panel](App& a) {
                             panel.update_if_live(a, [](ChangesPanel& p, auto& cx) { p.redraw_review(cx); });
                         })));
    // Only the files on screen are drawn.
    return column.child(gui::list(view.review_list, [self](std::size_t item, gui::Window& w,
                                                           App& a) { return render_review_item(w, a, self, item); })
                            .id("change-diff-rows")
                            .flex_1()
                            .min_h(gui::px(0))
                            .pt(gui::rem(0.25))
                            .text_xs());
}

// The attached explanation in place of the open file's diff.
gui::Element explanation_part(const App& app, const Entity<ExplanationView>& view) {
    return gui::div()
        .id("git-explanation")
        .flex_col()
        .flex_1()
        .min_h(gui::px(0))
        .border_t(1)
        .border_color(kit::color(app, "border"))
        .child(
            gui::div().id("git-explanation-text").flex_1().min_h(gui::px(0)).overflow_scroll().child(gui::view(view)));
}

gui::Element state_message(gui::Window& window, App& app, std::string id, std::string title,
                           std::optional<std::string> description,
                           QString icon = QStringLiteral("icons/git-compare.svg")) {
    const ui::EmptyState empty{.icon = std::move(icon),
                               .title = std::move(title),
                               .description = std::move(description),
                               .action = std::nullopt};
    return gui::div()
        .id(std::move(id))
        .flex_1()
        .flex_col()
        .items_center()
        .justify_center()
        .p(gui::rem(1))
        .child(empty.render(window, app));
}

// The row of tabs that chooses among the changes, the branch, the history and the stashes.
gui::Element view_tabs(gui::Window& window, App& app, const ChangesPanel& model, WeakEntity<ChangesPanel> panel) {
    const git::WorkingDiff* listing = model.changes();
    const std::size_t count = listing ? listing->files.size() + listing->untracked.size() : 0;
    struct Tab {
        repo::ChangesView view;
        std::string name;
        QString icon;
    };
    const Tab tabs[] = {{repo::ChangesView::Changes, "Changes", "icons/git-compare.svg"},
                        {repo::ChangesView::Branch, "Branch", "icons/git-branch.svg"},
                        {repo::ChangesView::History, "History", "icons/clock.svg"},
                        {repo::ChangesView::Stashes, "Stashes", "icons/layers.svg"}};
    ui::PillTabs row{.id = "git-views", .tabs = {}};
    for (const Tab& tab : tabs) {
        const std::string label =
            tab.view == repo::ChangesView::Changes && count > 0 ? fmt::format("Changes {}", count) : tab.name;
        row.tabs.push_back(ui::PillTab{.icon = tab.icon,
                                       .key = "git-view-" + label,
                                       .label = label,
                                       .name = tab.name,
                                       .on_click =
                                           [panel, view = tab.view](const gui::ClickEvent&, gui::Window&, App& a) {
                                               panel.update_if_live(
                                                   a, [&](ChangesPanel& p, auto& cx) { p.show_view(cx, view); });
                                           },
                                       .on_close = std::nullopt,
                                       .selected = model.view == tab.view});
    }
    return gui::div().flex_none().px(gui::rem(0.5)).pt(gui::rem(0.5)).child(row.render(window, app));
}

// What the current branch changes against the default branch, file by file.
gui::Element branch_view(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                         const Entity<ChangesPanelView>& self) {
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
    std::string summary;
    if (compare.kind == Kind::Loaded)
        summary = fmt::format("{} files against {} (since {})", compare.changes->file_count, compare.changes->base,
                              compare.changes->merge_base);
    header.child(gui::div().id("branch-summary").flex_1().min_w(gui::px(0)).truncate().child(summary));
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
        case Kind::Loaded:
            break;
    }
    if (compare.changes->files.empty())
        return page.child(gui::div()
                              .id("branch-empty")
                              .px(gui::rem(0.75))
                              .text_sm()
                              .text_color(muted)
                              .child("No commits beyond the base yet."));
    if (!view.branch_sections || view.sections_of != compare.changes)
        return page.child(state_message(window, app, "branch-loading", "Comparing\u2026", std::nullopt));
    // Only the sections on screen are drawn.
    return page.child(gui::list(view.branch_list, [self](std::size_t item, gui::Window& w,
                                                         App& a) { return render_branch_section(w, a, self, item); })
                          .id("branch-files")
                          .flex_1()
                          .min_h(gui::px(0)));
}

}  // namespace

Entity<ChangesPanelView> ChangesPanelView::create(App& app, Entity<ChangesPanel> panel) {
    return app.new_entity<ChangesPanelView>([&](Context<ChangesPanelView>& cx) {
        const ChangesPanel& model = panel.read(app);
        // The commit box writes its message with the panel's agent.
        auto box = repo::CommitBox::create(app, model.repo);
        box.update(app, [runner = model.agent_runner](repo::CommitBox& b, Context<repo::CommitBox>&) {
            b.set_writer(runner);
        });
        ChangesPanelView view{.panel = panel,
                              .commit_box = CommitBoxView::create(app, box),
                              .list = gui::ListState(0, {.alignment = gui::ListAlignment::Top,
                                                         .follow = gui::ListFollow::None,
                                                         .overdraw = 800,
                                                         .estimated_item_height = 28,
                                                         .overdraw_after_first_frame = false}),
                              .rows = {},
                              .rows_of = {},
                              .rows_as_tree = false,
                              .compact_toolbar = false,
                              .collapsed = {},
                              .drawn = {},
                              .history_page = std::nullopt,
                              .stash_page = std::nullopt,
                              .conflict_page = std::nullopt,
                              .explanation = std::nullopt,
                              .commit_explanation = std::nullopt,
                              .review_list = gui::ListState(0, {.alignment = gui::ListAlignment::Top,
                                                                .follow = gui::ListFollow::None,
                                                                .overdraw = 800,
                                                                .estimated_item_height = 240,
                                                                .overdraw_after_first_frame = false}),
                              .review_sizes = app.new_entity<kit::ResizableState>(),
                              .review_stack_sizes = app.new_entity<kit::ResizableState>(),
                              .review_split = false,
                              .review_at = 0,
                              .review_hunk = 0,
                              .pending_change = std::nullopt,
                              .pending_frames = 0,
                              .review_scrolled_to = std::nullopt,
                              .sections_of = {},
                              .branch_sections = {},
                              .branch_list = gui::ListState(0, {.alignment = gui::ListAlignment::Top,
                                                                .follow = gui::ListFollow::None,
                                                                .overdraw = 800,
                                                                .estimated_item_height = 240,
                                                                .overdraw_after_first_frame = false}),
                              .sections_task = {},
                              .panel_observation = {},
                              .notices = {}};
        view.panel_observation = cx.observe(panel, [](ChangesPanelView& self, Context<ChangesPanelView>& cx) {
            self.rebuild_rows(cx.app());
            // An agent handed over after the view was made reaches the box at the next change.
            const auto& runner = self.panel.read(cx.app()).agent_runner;
            runtime::Entity<repo::CommitBox> box = self.commit_box.read(cx.app()).box;
            if (box.read(cx.app()).writer != runner)
                box.update(cx.app(), [&](repo::CommitBox& b, Context<repo::CommitBox>& bcx) {
                    b.set_writer(runner);
                    bcx.notify();
                });
            // The header holds the commit box and the toolbar, which follow the model.
            if (self.list.item_count() > 0) self.list.remeasure({0, 1});
            // A file's notes, ticks and hunks follow it too.
            self.sync_review(cx.app());
            if (self.review_list.item_count() > 0) self.review_list.remeasure({0, self.review_list.item_count()});
            cx.notify();
        });
        view.notices = cx.template subscribe<repo::Notice>(
            panel, [](ChangesPanelView& self, const repo::Notice& notice, Context<ChangesPanelView>&) {
                if (gui::Window* window = self.drawn.window()) show_notice(*window, notice);
            });
        view.rebuild_rows(app);
        return view;
    });
}

void ChangesPanelView::rebuild_rows(const App& app) {
    const ChangesPanel& model = panel.read(app);
    const git::WorkingDiff* listing = model.changes();
    const bool as_tree = view_as_tree(app);
    repo::ChangeRows next;
    if (listing) next = repo::build_change_rows(listing->files, !listing->untracked.empty(), as_tree, collapsed);
    rows_of = listing ? model.state.changes : nullptr;
    rows_as_tree = as_tree;
    if (next.rows == rows.rows) {
        rows.tree = std::move(next.tree);
        if (list.item_count() > 0) list.remeasure({0, list.item_count()});
        return;
    }
    const gui::ListOffset top = list.scroll_anchor();
    const std::size_t count = next.rows.size();
    rows = std::move(next);
    list.reset(count);
    if (count == 0) return;
    if (top.item < count)
        list.scroll_to(top);
    else
        list.scroll_to({.item = count - 1, .offset_in_item = 0});
}

void ChangesPanelView::toggle_folder(std::string key, Context<ChangesPanelView>& cx) {
    if (!collapsed.erase(key)) collapsed.insert(std::move(key));
    rebuild_rows(cx.app());
    if (list.item_count() > 0) list.remeasure({0, list.item_count()});
    cx.notify();
}

void ChangesPanelView::toggle_view_as_tree(Context<ChangesPanelView>& cx) {
    set_view_as_tree(cx.app(), !view_as_tree(cx.app()));
    rebuild_rows(cx.app());
    cx.notify();
}

namespace {

// Where a review item's ids start: new files take keys past every changed file's.
std::size_t review_key(const ChangesPanel& model, std::size_t item, bool new_file) {
    const git::WorkingDiff* listing = model.review_drawn ? model.review_drawn.get() : model.changes();
    const std::size_t changed = listing ? listing->files.size() : 0;
    return new_file ? std::max(changed, item) : item;
}

}  // namespace

bool ChangesPanelView::scroll_to_change(const App& app, const gui::Window& window, std::size_t item, std::size_t hunk) {
    if (hunk == 0) {
        review_list.scroll_to({.item = item, .offset_in_item = 0});
        return true;
    }
    const ReviewFiles shown = review_files(panel.read(app));
    if (item >= shown.files.size()) return true;
    const std::size_t key = review_key(panel.read(app), item, shown.files[item].second) * 10000 + hunk;
    const gui::FrameNode* file = window.frame().find(fmt::format("review-item-{}", item));
    const gui::FrameNode* head = window.frame().find(fmt::format("review-hunk-head-{}", key));
    if (!file || !head) return false;
    review_list.scroll_to(
        {.item = item, .offset_in_item = static_cast<float>(head->bounds.top() - file->bounds.top())});
    return true;
}

void ChangesPanelView::step_change(Context<ChangesPanelView>& cx, int by, const gui::Window& window) {
    const ReviewFiles shown = review_files(panel.read(cx.app()));
    std::vector<std::pair<std::size_t, std::size_t>> changes;
    for (std::size_t i = 0; i < shown.files.size(); ++i) {
        const std::size_t hunks = std::max<std::size_t>(shown.files[i].first->hunks.size(), 1);
        for (std::size_t h = 0; h < hunks; ++h) changes.emplace_back(i, h);
    }
    if (changes.empty()) return;
    const auto here = std::ranges::lower_bound(changes, std::pair{review_at, review_hunk});
    auto at = static_cast<std::ptrdiff_t>(here - changes.begin());
    // Past the last change (its file went away) counts as the last one.
    if (here == changes.end() || *here != std::pair{review_at, review_hunk})
        at = std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(changes.size()) - 1);
    else
        at += by;
    at = std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(changes.size()) - 1);
    std::tie(review_at, review_hunk) = changes[static_cast<std::size_t>(at)];
    pending_change.reset();
    if (!scroll_to_change(cx.app(), window, review_at, review_hunk)) {
        // Its file first; the hunk once the file has been laid out.
        review_list.scroll_to({.item = review_at, .offset_in_item = 0});
        pending_change = std::pair{review_at, review_hunk};
        pending_frames = 3;
    }
    cx.notify();
}

void ChangesPanelView::cut_branch_sections(Context<ChangesPanelView>& cx) {
    const repo::BranchCompare& compare = panel.read(cx.app()).branch_compare;
    if (compare.kind != repo::BranchCompare::Kind::Loaded || compare.changes == sections_of) return;
    sections_of = compare.changes;
    branch_sections.reset();
    sections_task =
        cx.spawn([changes = compare.changes](WeakEntity<ChangesPanelView> weak, App& a) -> runtime::Task<void> {
            // Named first: g++ 12 destroys a capturing lambda made inside a
            // co_await expression twice.
            auto cutting = a.background().spawn([changes] {
                return std::make_shared<const std::vector<kit::PatchSection>>(kit::patch_sections(changes->files));
            });
            std::shared_ptr<const std::vector<kit::PatchSection>> cut = co_await std::move(cutting);
            (void)weak.update(a, [&](ChangesPanelView& v, Context<ChangesPanelView>& vcx) {
                if (v.sections_of != changes) return;
                v.branch_list.reset(cut->size());
                v.branch_sections = std::move(cut);
                vcx.notify();
            });
        });
}

void ChangesPanelView::sync_review(const App& app) {
    const std::size_t count = review_files(panel.read(app)).files.size();
    if (count != review_list.item_count()) review_list.reset(count);
}

void ChangesPanelView::set_explanation(Context<ChangesPanelView>& cx, std::optional<Entity<ExplanationView>> view) {
    explanation = std::move(view);
    const bool attached = explanation.has_value();
    panel.update(cx.app(),
                 [&](ChangesPanel& p, Context<ChangesPanel>& pcx) { p.set_explanation_attached(pcx, attached); });
    if (!attached) commit_explanation.reset();
    if (history_page)
        history_page->update(cx.app(),
                             [&](HistoryPage& h, Context<HistoryPage>&) { h.reading_view = commit_explanation; });
    cx.notify();
}

void ChangesPanelView::show_commit_explanation(Context<ChangesPanelView>& cx, Entity<ExplanationView> view, bool show) {
    const auto& history = panel.read(cx.app()).history;
    const ExplanationSubject& subject = view.read(cx.app()).subject;
    if (!history || !subject) return;
    commit_explanation = view;
    history->update(cx.app(), [&](repo::HistoryView& h, Context<repo::HistoryView>& hcx) {
        h.set_reading(hcx, subject->hash, show);
    });
    if (history_page)
        history_page->update(cx.app(),
                             [&](HistoryPage& h, Context<HistoryPage>&) { h.reading_view = commit_explanation; });
    cx.notify();
}

gui::Element ChangesPanelView::render(gui::Window& window, Context<ChangesPanelView>& cx) {
    drawn.drawn_in(window);
    App& app = cx.app();
    const ChangesPanel& model = panel.read(app);
    Entity<ChangesPanelView> self = cx.entity();
    gui::Element root = gui::div()
                            .id("changes-panel")
                            .flex_col()
                            .size_full()
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));
    // The toolbar is compact when the panel is wide (720 px and more at a
    // 16-pixel rem) or narrow (below 400 px), and not before it is measured.
    auto [width, probe] =
        gui::measure_width(fmt::format("changes-panel-width-{}", static_cast<std::uint64_t>(self.entity_id())), window);
    root.relative().child(std::move(probe));
    const std::optional<float> at_16 = width ? std::optional<float>(*width / window.rem_size() * 16.0f) : std::nullopt;
    const bool compact = at_16 && (*at_16 >= 720.0f || *at_16 < 400.0f);
    if (compact != compact_toolbar) {
        compact_toolbar = compact;
        if (list.item_count() > 0) list.remeasure({0, 1});
    }
    if (model.state.kind == StateKind::NotARepository)
        return root.child(state_message(window, app, "changes-not-repository", "Not a git repository",
                                        "Reviewing changes needs git. Run `git init` in the project folder to "
                                        "start."));
    root.child(view_tabs(window, app, model, panel.downgrade()));
    switch (model.view) {
        case repo::ChangesView::History:
            if (model.history) {
                if (!history_page) {
                    history_page = HistoryPage::create(app, *model.history);
                    history_page->update(
                        app, [&](HistoryPage& h, Context<HistoryPage>&) { h.reading_view = commit_explanation; });
                }
                return root.child(gui::view(*history_page).flex_1().min_h(gui::px(0)));
            }
            break;
        case repo::ChangesView::Stashes:
            if (model.stashes) {
                if (!stash_page) stash_page = StashPage::create(app, *model.stashes);
                return root.child(gui::view(*stash_page).flex_1().min_h(gui::px(0)));
            }
            break;
        case repo::ChangesView::Branch:
            cut_branch_sections(cx);
            return root.child(branch_view(window, app, *this, model, self));
        case repo::ChangesView::Changes:
            break;
    }
    if (model.conflict) {
        if (!conflict_page || conflict_page->read(app).conflict != *model.conflict)
            conflict_page = ConflictPage::create(app, *model.conflict);
        return root.child(gui::view(*conflict_page).flex_1().min_h(gui::px(0)));
    }
    conflict_page.reset();
    switch (model.state.kind) {
        case StateKind::Loading:
            return root.child(state_message(window, app, "changes-loading", "Reading changes\u2026", std::nullopt));
        case StateKind::Failed:
            return root.child(state_message(window, app, "changes-failed", "Could not read changes", model.state.error,
                                            QStringLiteral("icons/circle-alert.svg")));
        case StateKind::NotARepository:
        case StateKind::Loaded:
            break;
    }
    const git::WorkingDiff& listing = *model.changes();
    if (rows_of != model.state.changes || rows_as_tree != view_as_tree(app) || rows.rows.empty()) rebuild_rows(app);
    if (listing.files.empty() && listing.untracked.empty()) {
        // The commit box stays, so that what is kept can be committed.
        root.child(top_rows(window, app, *this, model, self));
        root.child(reading_rows(window, app, *this, model));
        if (shown_tab(model, *this) == repo::ReviewTab::Explanation)
            return root.child(explanation_part(app, *explanation));
        return root.child(state_message(window, app, "changes-empty", "No changes",
                                        listing.staged_count > 0
                                            ? "Everything is kept (staged). Commit when ready."
                                            : "Edits made by you or an agent appear here for review."));
    }
    root.child(top_rows(window, app, *this, model, self));
    gui::Element changes_list = gui::list(list, [self](std::size_t row, gui::Window& w, App& a) {
                                    return render_change_row(w, a, self, row);
                                }).id("changes-list");
    // The list keeps a height of its own beside or above the review, which
    // takes the rest; a long list scrolls instead of shrinking to a few rows.
    // Until the panel's width is known the list stands alone.
    const auto with_review = [&](gui::Element review) -> gui::Element {
        if (!at_16) {
            changes_list.flex_1().min_h(gui::px(0));
            return std::move(changes_list);
        }
        changes_list.size_full();
        const bool wide = *at_16 >= 720.0f;
        gui::Element group =
            kit::ResizablePanelGroup{
                .id = wide ? "git-review-split" : "git-review-stack",
                .axis = wide ? kit::Axis::Horizontal : kit::Axis::Vertical,
                .panels = {{.id = "git-review-list",
                            .content = std::move(changes_list),
                            .initial = wide ? gui::rem(21.25) : gui::rem(18.75),
                            .min = wide ? gui::rem(16.25) : gui::rem(8.75),
                            .max = wide ? std::optional<gui::Length>(gui::rem(32.5)) : std::nullopt},
                           {.id = "git-review-pane",
                            .content = std::move(review),
                            .initial = std::nullopt,
                            .min = gui::px(0),
                            .max = std::nullopt}},
                .state = wide ? review_sizes : review_stack_sizes,
            }
                .render(window, app);
        group.flex_1().min_h(gui::px(0));
        return group;
    };
    // The review's tabs head its pane; the findings and the explanation take the diff's place.
    const auto pane = [&](std::optional<gui::Element> part) {
        gui::Element column = gui::div().id("git-review-reading").flex_col().size_full().min_h(gui::px(0));
        if (auto tabs = review_tabs(window, app, model, *this)) column.child(std::move(*tabs));
        if (auto found = findings_list(window, app, model, *this))
            column.child(gui::div()
                             .id("git-findings")
                             .flex_col()
                             .flex_1()
                             .min_h(gui::px(0))
                             .overflow_y_scroll()
                             .border_t(1)
                             .border_color(kit::color(app, "border"))
                             .pt(gui::rem(0.5))
                             .child(std::move(*found)));
        else if (part)
            column.child(std::move(*part));
        return column;
    };
    switch (shown_tab(model, *this)) {
        case repo::ReviewTab::Explanation:
            root.child(with_review(pane(explanation_part(app, *explanation))));
            return root;
        case repo::ReviewTab::Findings:
            root.child(with_review(pane(std::nullopt)));
            return root;
        case repo::ReviewTab::Changes:
            break;
    }
    // A file chosen in the list is brought into view once it is drawn (a new
    // file's diff is read after the choice).
    if (model.selected_path != review_scrolled_to) {
        if (!model.selected_path) review_scrolled_to.reset();
        const ReviewFiles shown = review_files(model);
        for (std::size_t i = 0; model.selected_path && i < shown.files.size(); ++i)
            if (shown.files[i].first->path == *model.selected_path) {
                review_scrolled_to = model.selected_path;
                review_at = i;
                review_hunk = 0;
                sync_review(app);
                review_list.scroll_to({.item = i, .offset_in_item = 0});
            }
    }
    sync_review(app);
    if (pending_change) {
        if (scroll_to_change(app, window, pending_change->first, pending_change->second) || --pending_frames <= 0)
            pending_change.reset();
        else
            window.request_frame();
    }
    root.child(with_review(pane(review_diff(window, app, self, *this, model))));
    return root;
}

gui::Element render_branch_section(gui::Window& window, App& app, const Entity<ChangesPanelView>& view,
                                   std::size_t item) {
    const ChangesPanelView& state = view.read(app);
    if (!state.branch_sections) return gui::div();
    return gui::div()
        .flex_col()
        .w_full()
        .px(gui::rem(0.5))
        .pt(gui::rem(item == 0 ? 0.5f : 0.0f))
        .child(render_diff_list_item(*state.branch_sections, "branch", item, window, app));
}

gui::Element render_review_item(gui::Window& window, App& app, const Entity<ChangesPanelView>& view, std::size_t item) {
    const ChangesPanelView& state = view.read(app);
    const ChangesPanel& model = state.panel.read(app);
    const ReviewFiles shown = review_files(model);
    if (item >= shown.files.size()) return gui::div();
    const auto [file, new_file] = shown.files[item];
    const git::WorkingDiff* listing = model.review_drawn ? model.review_drawn.get() : model.changes();
    const std::size_t changed = listing ? listing->files.size() : 0;
    // New files take keys past every changed file's.
    return gui::div()
        .id(fmt::format("review-item-{}", item))
        .flex_col()
        .w_full()
        .pb(gui::rem(0.5))
        .child(review_file(window, app, state, model, *file, new_file ? std::max(changed, item) : item, new_file));
}

gui::Element render_change_row(gui::Window& window, App& app, const Entity<ChangesPanelView>& view, std::size_t row) {
    const ChangesPanelView& state = view.read(app);
    const ChangesPanel& model = state.panel.read(app);
    const git::WorkingDiff* listing = model.changes();
    if (!listing || row >= state.rows.rows.size()) return gui::div();
    const ChangeRow shown = state.rows.rows[row];
    switch (shown.kind) {
        case ChangeRow::Kind::Header:
            // What heads the list stands above it, so that it does not scroll away.
            return gui::div().id("changes-list-top");
        case ChangeRow::Kind::Folder: {
            if (shown.index >= state.rows.tree.size()) break;
            const auto* folder = std::get_if<repo::tree_row::Folder>(&state.rows.tree[shown.index]);
            if (!folder) break;
            repo::LineCounts counts;
            for (std::size_t file : folder->entries) {
                if (file >= listing->files.size()) continue;
                const repo::LineCounts one = repo::line_counts(listing->files[file]);
                counts.added += one.added;
                counts.removed += one.removed;
            }
            return folder_row(window, app, view, fmt::format("change-folder-{}", shown.index), folder->path, *folder,
                              counts);
        }
        case ChangeRow::Kind::File:
            if (shown.index >= listing->files.size()) break;
            return file_row(window, app, state, model, shown.index);
        case ChangeRow::Kind::NewFiles:
            return new_files_section(window, app, view, model);
    }
    return gui::div();
}

}  // namespace repo_views
