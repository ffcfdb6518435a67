// The list of changed files: as a list or a folder tree, each row with its
// counts, viewed tick, keep, discard and open controls and its right-click
// menu, and the new files in a section of their own.

#include "repo_views/changes_panel_parts.h"

#include <fmt/format.h>

#include "kit/button.h"
#include "kit/diff/diff_view.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "kit/tooltip.h"
#include "repo_views/busy.h"
#include "ui/file_icons.h"

namespace repo_views::changes {

namespace {

// Measured in rem. row_frame gives this height to folder, changed-file and new-file rows alike, so
// the kinds can be mixed in one list without uneven spacing.
constexpr float row_height = 1.75f;

// Returns the name of a theme colour, not a colour; the caller looks it up with kit::color, so the
// status letter follows the theme in use. Conflicted shares the danger colour with Deleted.
std::string_view kind_colour(git::DiffKind kind) {
    switch (kind) {
        case git::DiffKind::Added:
            return "success.background";
        case git::DiffKind::Deleted:
        case git::DiffKind::Conflicted:
            return "danger.background";
        case git::DiffKind::Renamed:
            return "info.background";
        // Modified leaves the switch for the return below it, which also gives a result for a
        // value outside the enum. With no default label, a compiler that checks enum switches can
        // point here when a kind is added.
        case git::DiffKind::Modified:
            break;
    }
    return "warning.background";
}

}  // namespace

// Builds the small icon buttons at the right of a row. They carry no text, so the tooltip is the
// one place that says what the button does. The callback gets just the App; window handling stays
// in here.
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
            // The button sits inside a row that has its own click handler. Without this call,
            // pressing discard or keep would also select the file. It comes before act, so the
            // click is already stopped whatever act goes on to do.
            w.stop_propagation();
            act(app);
        })
        .build();
}

namespace {

// Wraps a callback that needs just the App into the form the menu expects. The work hangs on
// on_click, while action stays empty. Items made here are plain commands, without a tick and not
// greyed out.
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
    // The closure runs at a later right click, when the row that made it may have been redrawn, so
    // it keeps its own copy of the path and a weak handle to the panel. Each item copies both
    // again, because it outlives this call in turn.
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
                                // discard_files takes a list, as it also serves Discard All on a
                                // folder; one file goes in as a list of one.
                                panel.update_if_live(a,
                                                     [&](ChangesPanel& p, auto& cx) { p.discard_files(cx, {path}); });
                            }))
            .separator()
            .item(menu_item("menu-gitignore", "Add to .gitignore", "icons/eye-off.svg", [panel, path](App& a) {
                // Across the three menus the first flag is true for a folder and false for a file,
                // and the second is true for entries of the changed files and false for new ones.
                // A changed file therefore passes false, true.
                panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.add_to_gitignore(cx, path, false, true); });
            }));
    };
}

// The menu for a file in the New files section. It has neither Show Changes nor Discard Changes,
// and otherwise calls the same panel methods as file_menu, with other flags.
kit::PopupMenu::Fill new_file_menu(WeakEntity<ChangesPanel> panel, std::string path) {
    return [panel, path](kit::PopupMenu menu, gui::Window&, Context<kit::PopupMenu>&) {
        return std::move(menu)
            .item(menu_item("menu-open-file", "Open File", "icons/file.svg",
                            [panel, path](App& a) {
                                // The last argument is true for new files and false in file_menu.
                                // The open button of each row passes the same value as its menu,
                                // so the two must be changed together.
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

// Serves folders in both sections. path is the folder itself and files are the paths found under
// it; in_new_files decides which of the two Keep All works from and whether discarding is offered.
kit::PopupMenu::Fill folder_menu(WeakEntity<ChangesPanel> panel, std::string path, std::vector<std::string> files,
                                 bool in_new_files) {
    return [panel, path, files, in_new_files](kit::PopupMenu menu, gui::Window&, Context<kit::PopupMenu>&) {
        // For changed files the paths are passed one by one. For new files the list would fall
        // short, because that tree is built from a limited number of paths; the folder path also
        // reaches the files beyond that limit.
        menu.item(menu_item("menu-keep-all", "Keep All", "icons/check.svg", [panel, path, files, in_new_files](App& a) {
            panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) {
                // Git stages a whole folder of new files by its path.
                if (in_new_files)
                    p.stage_file(cx, path);
                else
                    p.stage_files(cx, files);
            });
        }));
        // This item is added in a separate statement, not in one chain, because it depends on the
        // section: a folder of new files gets no discard.
        if (!in_new_files)
            menu.item(menu_item("menu-discard-all", "Discard All Changes", "icons/undo-2.svg", [panel, files](App& a) {
                panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.discard_files(cx, files); });
            }));
        menu.separator();
        menu.item(
            menu_item("menu-gitignore", "Add to .gitignore", "icons/eye-off.svg", [panel, path, in_new_files](App& a) {
                // The path is a folder here, hence true. The last flag is the reverse of
                // in_new_files, which matches what the two file menus pass: true for changed
                // files, false for new ones.
                panel.update_if_live(
                    a, [&](ChangesPanel& p, auto& cx) { p.add_to_gitignore(cx, path, true, !in_new_files); });
            }));
        return menu;
    };
}

// The common base of every row: size, margins, rounding and hover colour. Callers add the click
// handler, the contents and the selected background. The id must differ between rows of the panel,
// so callers build it from a path or a row number.
gui::Element row_frame(std::string id, std::size_t depth, bool in_tree, const App& app) {
    // In a tree the indent is 6 px plus 14 px for each level, turned into rem at 16 px to the rem.
    // Depth 2 gives (28 + 6) / 16 = 2.125 rem. Depth 0 gives 6 / 16 = 0.375 rem, the same as the
    // fixed indent of the plain list, so top-level rows do not shift when the view is switched.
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

}  // namespace

// File rows and folder rows both take their counts from here, so they share one size and font. The
// monospaced family gives digits equal width, which keeps the numbers steady from row to row.
gui::Element line_counts_element(const repo::LineCounts& counts, const App& app) {
    return kit::change_counts_label(counts.added, counts.removed, app).text_xs().font_family(mono_family(app));
}

namespace {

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
                       // Passes on the state the checkbox reports instead of flipping the stored
                       // one, so the model ends up with what the user sees even if the row was
                       // drawn a while ago.
                       panel.update_if_live(a, [&](ChangesPanel& p, auto& cx) { p.set_viewed(cx, path, on); });
                   })
                   .build());
}

// Draws a folder for either section, and counts doubles as the sign of which one: a value, even
// zero, means changed files, and nullopt means new files. key names the folder in the view's
// collapsed set; for new files it carries a prefix, so a folder present in both sections folds
// separately in each.
gui::Element folder_row(gui::Window& window, App& app, const Entity<ChangesPanelView>& self, std::string id,
                        std::string key, const repo::tree_row::Folder& folder, std::optional<repo::LineCounts> counts) {
    const bool collapsed = self.read(app).collapsed.contains(key);
    const QColor muted = kit::color(app, "muted.foreground");
    // A folded chain shows the picture of its last folder.
    const std::string_view last = repo::split_file_path(folder.label).first;
    // Folding is a matter of display, so the click goes to the view, while the file actions go to
    // the panel model. The handler holds the view weakly, because the row is itself part of what
    // that view draws.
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
    // The empty box of 1 rem stands where a file row has its status letter. Without it the
    // folder's counts would sit further right than the counts of the files below.
    if (counts) row.child(line_counts_element(*counts, app)).child(gui::div().flex_none().w(gui::rem(1)));
    const ChangesPanelView& view = self.read(app);
    // May be null when there is no listing; the row is then still drawn, with an empty list of
    // files for its menu.
    const git::WorkingDiff* listing = view.panel.read(app).changes();
    std::vector<std::string> files;
    if (listing) {
        const std::vector<std::string>& untracked = listing->untracked;
        // The entries are positions in listing->files or in listing->untracked, depending on the
        // section, so the same number means different files in each. A position past the end is
        // skipped, which covers rows made from a longer listing. With entries 1 and 4 and three
        // files, only the file at 1 is taken.
        for (std::size_t i : folder.entries) {
            if (counts && i < listing->files.size()) files.push_back(listing->files[i].path);
            if (!counts && i < untracked.size()) files.push_back(untracked[i]);
        }
    }
    // The menu id is built from key and not from the plain path, so the two sections do not share
    // an id for the same folder. Passing !counts hands the section on to folder_menu as
    // in_new_files.
    return kit::context_menu("folder-menu-" + key, std::move(row),
                             folder_menu(view.panel.downgrade(), folder.path, std::move(files), !counts), window, app)
        .flex_col();
}

// The caller must have checked that model.changes() is not null and that index lies within its
// files, as render_change_row does; both are used here without a test.
gui::Element file_row(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                      std::size_t index) {
    const git::WorkingDiff& listing = *model.changes();
    const git::DiffFile& file = listing.files[index];
    std::optional<std::size_t> depth;
    // Looks for the file among the tree rows. Whether depth gets a value decides the form of the
    // whole row: if found, it is indented and shows the bare name; if not, it takes the list
    // indent and names its folder beside the file.
    for (const repo::TreeRow& node : view.rows.tree) {
        if (const auto* f = std::get_if<repo::tree_row::File>(&node); f && f->index == index) depth = f->depth;
    }
    const auto [name, folder] = repo::split_file_path(file.path);
    const git::DiffKind kind = git::diff_change_kind(file);
    // Selection is compared by path and not by index, so it stays on the same file when a refresh
    // changes the order of the list.
    const bool selected = model.selected_path == file.path;
    // Discard and keep are greyed out while the panel is busy. Opening the file and ticking it as
    // viewed are not tied to this.
    const bool held = busy(model, app);
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    // The handlers below run after this function has returned, when the listing that file refers
    // to may have been replaced. They therefore capture this copy and not the reference.
    const std::string path = file.path;
    gui::Element name_part = gui::div()
                                 .flex_row()
                                 .items_center()
                                 .gap(gui::rem(0.375))
                                 .flex_1()
                                 .min_w(gui::px(0))
                                 .text_sm()
                                 .child(ui::file_icon(name, 14.0f).flex_none());
    // The name does not shrink or wrap, while the folder part next to it may be cut short, so in a
    // narrow panel the folder gives way first.
    gui::Element shown_name = gui::div().id("change-name").flex_none().whitespace_nowrap().child(std::string(name));
    if (kind == git::DiffKind::Deleted) shown_name.line_through();
    name_part.child(std::move(shown_name));
    // In a tree the rows above already show the folder, so it is left out there. A file at the top
    // of the repository has an empty folder and gets no second part either.
    if (!depth && !folder.empty())
        name_part.child(gui::div()
                            .id("change-folder-part")
                            .min_w(gui::px(0))
                            .truncate()
                            .text_xs()
                            .text_color(kit::color(app, "muted.foreground"))
                            .child(std::string(folder)));
    // The missing depth of a list row becomes 0, but row_frame ignores depth in that case, since
    // in_tree is false as well.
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
    // Keep is added for conflicted files too, and both cases call stage_file; just the tooltip
    // differs. It is appended after the optional discard button, so it stays next to the counts
    // whether or not discard is there.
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

// Takes the path itself, because a new file is just a name in the untracked list, with no DiffFile
// behind it. That is why the row shows no line counts and its letter is a fixed A in the colour of
// added files.
gui::Element new_file_row(gui::Window& window, App& app, const ChangesPanelView& view, const ChangesPanel& model,
                          const std::string& path, std::size_t depth, bool in_tree) {
    const WeakEntity<ChangesPanel> panel = view.panel.downgrade();
    // In a tree the folder rows carry the rest of the path, so the last part is enough. The plain
    // list shows the full path, in place of the separate folder text that changed files have. The
    // icon is chosen from the last part in both forms.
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

// Returns the heading and the new files as one element, because the outer list holds the section
// as a single row. The caller must have made sure that model.changes() is not null.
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
    // The section is built in one go and not row by row, so the number of files is limited here.
    // Without the limit, an unignored folder with thousands of files would create a row for each
    // of them on every draw.
    const std::size_t shown = std::min(untracked.size(), repo::new_files_shown);
    if (view_as_tree(app)) {
        // The view keeps the folded folders of both sections in one set. Here the keys with the
        // new-folder prefix are picked out and stripped of it, because build_path_tree compares
        // them with bare folder paths.
        repo::CollapsedFolders collapsed;
        for (const std::string& key : self.read(app).collapsed)
            if (key.starts_with(repo::new_folder_prefix)) collapsed.insert(key.substr(repo::new_folder_prefix.size()));
        // These are views into the untracked strings, not copies, so the listing must stay
        // unchanged while the tree is built. They are its first entries in the same order, so an
        // index in the tree is also valid in untracked.
        std::vector<std::string_view> paths(untracked.begin(), untracked.begin() + static_cast<std::ptrdiff_t>(shown));
        // Counts file rows as well as folder rows, and is used for the folder ids. Two folders can
        // thus not get the same id, though a folder's number changes when rows above it fold or
        // unfold.
        std::size_t number = 0;
        for (const repo::TreeRow& node : repo::build_path_tree(paths, collapsed)) {
            if (const auto* file = std::get_if<repo::tree_row::File>(&node)) {
                section.child(
                    new_file_row(window, app, self.read(app), model, untracked[file->index], file->depth, true));
            } else {
                // The prefix removed above is put back for the key, so that a click toggles the
                // entry the set really holds. The nullopt tells folder_row that this folder
                // belongs to the new files.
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
    // The message gives the number left out: three files over the limit read as 3 more new files
    // not shown.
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

}  // namespace

}  // namespace repo_views::changes

namespace repo_views {

using namespace changes;

gui::Element render_change_row(gui::Window& window, App& app, const Entity<ChangesPanelView>& view, std::size_t row) {
    const ChangesPanelView& state = view.read(app);
    const ChangesPanel& model = state.panel.read(app);
    const git::WorkingDiff* listing = model.changes();
    // The rows and the listing are kept in different objects, so both are checked on each call.
    // Past this point the listing is known to exist, which file_row and new_files_section rely on.
    if (!listing || row >= state.rows.rows.size()) return gui::div();
    const ChangeRow shown = state.rows.rows[row];
    switch (shown.kind) {
        case ChangeRow::Kind::Header:
            // What heads the list stands above it, so that it does not scroll away.
            return gui::div().id("changes-list-top");
        case ChangeRow::Kind::Folder: {
            if (shown.index >= state.rows.tree.size()) break;
            // A tree row can be a folder or a file. get_if gives null for the wrong kind, and the
            // row is then drawn empty, where std::get would throw.
            const auto* folder = std::get_if<repo::tree_row::Folder>(&state.rows.tree[shown.index]);
            if (!folder) break;
            // A folder's counts are the sums over its entries: files with +3 −1 and +2 −0 give +5
            // −1. They are worked out at each draw, so there is no stored total to keep up to
            // date.
            repo::LineCounts counts;
            for (std::size_t file : folder->entries) {
                if (file >= listing->files.size()) continue;
                const repo::LineCounts one = repo::line_counts(listing->files[file]);
                counts.added += one.added;
                counts.removed += one.removed;
            }
            // Passing counts, even when both are zero, is what marks this as a folder of changed
            // files. The key is the bare folder path, without the prefix used for new files.
            return folder_row(window, app, view, fmt::format("change-folder-{}", shown.index), folder->path, *folder,
                              counts);
        }
        case ChangeRow::Kind::File:
            if (shown.index >= listing->files.size()) break;
            return file_row(window, app, state, model, shown.index);
        case ChangeRow::Kind::NewFiles:
            return new_files_section(window, app, view, model);
    }
    // Reached by the cases that break out because their index no longer fits.
    return gui::div();
}

}  // namespace repo_views
