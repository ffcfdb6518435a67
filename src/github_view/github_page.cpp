/*
 * Draws the GitHub page: a sidebar of inbox groups and repositories, and beside it a pull request
 * queue, a repository's panel or a screen asking for an account. Each render reads the GithubView
 * model afresh, and the model's selection decides both which sidebar row is highlighted and what
 * fills the main area. Clicks and text events go the other way: handlers holding weak handles
 * change the model, its notification reaches the page's observation, and that asks for a new draw.
 * What the page holds between draws is mainly its two text inputs and the panel views it has
 * already created, keyed by repository.
 */
#include "github_view/github_page.h"

#include <fmt/format.h>

#include "base/text.h"
#include "editing/large/view_state.h"
#include "github_view/queue_page.h"
#include "github_view/repositories.h"
#include "github_view/sidebar.h"
#include "kit/button.h"
#include "kit/looks.h"
#include "kit/menu.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/empty_state.h"

namespace github_view {

using runtime::App;
using runtime::Context;
using runtime::WeakEntity;

// The key becomes part of the sidebar row's element id ("review" gives "github-inbox-review"), so
// keys must stay distinct between groups. Authored breaks out to the final return, which also
// gives the function a value after a switch with no default.
GroupLook group_look(InboxGroup group) {
    switch (group) {
        case InboxGroup::ReviewRequested:
            return {"review", "Needs my review", "icons/eye.svg"};
        case InboxGroup::Reviewed:
            return {"waiting", "Waiting for author", "icons/clock.svg"};
        case InboxGroup::Authored:
            break;
    }
    return {"mine", "My pull requests", "icons/git-pull-request.svg"};
}

namespace {

// Turns a function over the model into a click handler. The handler holds the model weakly, so an
// element still on screen does not keep the model alive, and a click after the model is gone
// changes nothing. The lambda is not mutable, so fn must be callable as const.
template <class F>
gui::ClickHandler on_model(const WeakEntity<GithubView>& model, F fn) {
    return [model, fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        model.update_if_live(app, [&](GithubView& v, Context<GithubView>& cx) { fn(v, cx); });
    };
}

// The size is passed along because a string_view need not end in a null character.
QString icon_path(std::string_view icon) { return QString::fromUtf8(icon.data(), static_cast<qsizetype>(icon.size())); }

// Shared by the inbox groups and the repositories. The label is used twice: copied as the
// element's label first, then moved into the visible text, so the move has to stay last. With no
// trailing text the element for it is left out altogether.
gui::Element sidebar_row(App& app, std::string id, std::string_view icon, std::string label,
                         std::optional<std::string> trailing, bool selected, gui::ClickHandler click) {
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element row = gui::div()
                           .id(std::move(id))
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5))
                           .w_full()
                           .px(gui::rem(0.5))
                           .py(gui::rem(0.3))
                           .text_sm()
                           .cursor_pointer()
                           .role(gui::AccessRole::ListItem)
                           .label(label)
                           .on_click(std::move(click));
    // Both looks share the radius and the transparent border, so selecting a row changes only its
    // fill. A selected row is given no hover colour.
    if (selected)
        row.set(kit::BoxLook{.radius = gui::rem(0.375),
                             .border = Qt::transparent,
                             .background = kit::color(app, "list.active.background")});
    else {
        QColor hover = kit::color(app, "list.hover.background");
        // Weakens the theme's hover colour to 60% of its own opacity, so that it reads as fainter
        // than the selection: an alpha of 0.5 becomes 0.3.
        hover.setAlphaF(hover.alphaF() * 0.6f);
        row.set(kit::BoxLook{.radius = gui::rem(0.375), .border = Qt::transparent, .hover = hover});
    }
    // The zero minimum width lets the label shrink below the width of its text, which truncation
    // needs; a long name then gives way to the trailing text instead of pushing it out of the row.
    row.child(gui::svg(icon_path(icon)).size(gui::rem(0.875)).flex_none().text_color(muted))
        .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(std::move(label)));
    if (trailing) row.child(gui::div().id("row-trailing").text_xs().text_color(muted).child(std::move(*trailing)));
    return row;
}

// Changes ASCII letters only. Every byte of a multi-byte UTF-8 character lies outside a to z, so
// such characters pass through whole.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

gui::Element section_header(App& app, std::string_view title, gui::Element button) {
    // The title takes the free width, which puts the button at the right end of the header.
    return gui::div()
        .flex_row()
        .items_center()
        .px(gui::rem(0.5))
        .pt(gui::rem(0.75))
        .pb(gui::rem(0.25))
        .child(gui::div()
                   .flex_1()
                   .text_xs()
                   .font_semibold()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(upper(title)))
        .child(std::move(button));
}

// What the review copies take on disk, with the way to clean them up.
gui::Element storage_row(gui::Window& window, App& app, std::uint64_t size, const GithubPage::OpenSettings& open) {
    const QColor muted = kit::color(app, "muted.foreground");
    return gui::div()
        .id("github-storage-row")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .px(gui::rem(0.5))
        .py(gui::rem(0.5))
        .text_xs()
        .text_color(muted)
        .child(gui::svg("icons/hard-drive.svg").size(gui::rem(0.875)).flex_none().text_color(muted))
        .child(
            gui::div().flex_1().min_w(gui::px(0)).truncate().child("Clones use " + editing::large::format_size(size)))
        .child(kit::button(window, "github-storage")
                   .label("Manage")
                   .ghost()
                   .xsmall()
                   .on_click([open](const gui::ClickEvent&, gui::Window& w, App& a) {
                       // The callback may be empty, and the click then does nothing.
                       if (open) open(SettingsPage::Storage, w, a);
                   })
                   .build());
}

// The view is read for this one draw, so the click handlers never capture it; they hold the weak
// model handle and copies of what they need.
gui::Element sidebar(gui::Window& window, App& app, const GithubView& view, const WeakEntity<GithubView>& model,
                     const gui::TextInput& add_repo_input, const GithubPage::OpenSettings& open_settings) {
    gui::Element column = gui::div()
                              .id("github-sidebar")
                              .flex_col()
                              .flex_none()
                              .relative()
                              .w(gui::px(sidebar_width(app)))
                              .h_full()
                              .px(gui::rem(0.375))
                              .gap(gui::rem(0.125))
                              .border_r(1)
                              .border_color(kit::color(app, "border"));
    // Disabled while the model is loading, so this button cannot ask for a second read during the
    // first.
    column.child(section_header(app, "Inbox",
                                kit::icon_button(window, "github-refresh", "icons/refresh-cw.svg")
                                    .ghost()
                                    .xsmall()
                                    .tooltip("Read again")
                                    .disabled(view.loading)
                                    .on_click(on_model(model, [](GithubView& v, auto& cx) { v.refresh(cx); }))
                                    .build()
                                    .label("Refresh")));
    for (InboxGroup group : inbox_groups) {
        const GroupLook look = group_look(group);
        // A group with nothing in it shows no number rather than a 0.
        const std::size_t count = view.group_count(group);
        // Null while a repository is selected, so no inbox row is highlighted then.
        const auto* chosen = std::get_if<InboxSelection>(&view.selection);
        column.child(sidebar_row(
            app, fmt::format("github-inbox-{}", look.key), look.icon, std::string(look.label),
            count > 0 ? std::optional(std::to_string(count)) : std::nullopt, chosen && chosen->group == group,
            on_model(model, [group](GithubView& v, auto& cx) { v.select(InboxSelection{group}, cx); })));
    }
    column.child(
        section_header(app, "Repositories",
                       kit::icon_button(window, "github-add-repo", "icons/plus.svg")
                           .ghost()
                           .xsmall()
                           .tooltip("Add a repository")
                           .on_click([model, input = add_repo_input](const gui::ClickEvent&, gui::Window& w, App& a) {
                               // Text left from an earlier entry is cleared before the field
                               // opens. Focus is asked for after open_add_repo, since the field is
                               // drawn only while adding_repo is set.
                               input.model().set_text("");
                               model.update_if_live(a, [](GithubView& v, auto& cx) { v.open_add_repo(cx); });
                               w.focus(input.focus_handle());
                           })
                           .build()
                           .label("Add a repository")));
    if (view.adding_repo)
        column.child(gui::div()
                         .px(gui::rem(0.25))
                         .child(kit::text_field(window, "github-add-repo-input", add_repo_input).small()));
    const std::vector<RepoRow> repos = repository_rows(view.store, view.workspace_repos);
    // The hint gives way to the input field while a repository is being added.
    if (repos.empty() && !view.adding_repo)
        column.child(gui::div()
                         .id("github-repos-hint")
                         .px(gui::rem(0.5))
                         .text_xs()
                         .text_color(kit::color(app, "muted.foreground"))
                         .child("Your workspaces' repositories show here; add others with +."));
    for (const RepoRow& repo : repos) {
        // This refers into the local list, which ends with this call, so the handlers below
        // capture the key by value.
        const RepoKey& key = repo.key;
        // Workspaces that share a name are listed once, in the order first met: "a", "b", "a" ends
        // the tooltip with ", in a, b".
        std::vector<std::string> names;
        for (const std::string& name : repo.workspaces)
            if (std::ranges::find(names, name) == names.end()) names.push_back(name);
        std::string tip = fmt::format("{}/{} on {}", key.owner, key.name, key.host);
        if (!names.empty()) tip += fmt::format(", in {}", fmt::join(names, ", "));
        const auto* chosen = std::get_if<RepoSelection>(&view.selection);
        const std::string id = "github-repo-" + repo_key_text(key);
        gui::Element row =
            sidebar_row(app, id, "icons/git-pull-request.svg", key.name, key.owner, chosen && chosen->key == key,
                        on_model(model, [key](GithubView& v, auto& cx) { v.choose_repo(key, cx); }))
                .tooltip(std::move(tip));
        // Only a repository marked as added gets the menu with its removal entry; the others have
        // no menu.
        if (repo.added) {
            const std::string menu_id = "github-repo-menu-" + repo_key_text(key);
            row.child(kit::dropdown_menu(
                menu_id,
                kit::icon_button(window, menu_id, "icons/ellipsis.svg")
                    .ghost()
                    .xsmall()
                    .tooltip("Repository menu")
                    .build(),
                [model, key](kit::PopupMenu menu, gui::Window&, Context<kit::PopupMenu>&) {
                    return std::move(menu).item({.label = "Remove from the list",
                                                 .id = "github-repo-remove",
                                                 .on_click = [model, key](gui::Window&, App& a) {
                                                     model.update_if_live(
                                                         a, [&](GithubView& v, auto& cx) { v.remove_repo(key, cx); });
                                                 }});
                },
                window, app));
        }
        column.child(std::move(row));
    }
    // An unknown size and a size of 0 both leave the row out, so the dereference happens only when
    // there is a value.
    if (view.clones_size.value_or(0) > 0) column.child(storage_row(window, app, *view.clones_size, open_settings));
    // An optional extra element, drawn last and only when the global exists and has a render
    // function.
    if (const auto* edge = app.try_global<SidebarEdgeView>(); edge && edge->render)
        column.child(edge->render(window, app));
    return column;
}

// Grows to fill the space beside the sidebar, with its content centred vertically.
gui::Element connect_screen(gui::Window& window, App& app, const GithubPage::OpenSettings& open) {
    return gui::div()
        .id("github-connect")
        .flex_1()
        .flex_col()
        .justify_center()
        .child(ui::EmptyState{
            .icon = "icons/git-pull-request.svg",
            .title = "Connect GitHub",
            .description = "Add a token for github.com or your GitHub Enterprise server to see the pull requests "
                           "waiting for you and review them with an agent.",
            .action = kit::button(window, "github-open-settings")
                          .label("Open Settings")
                          .primary()
                          .small()
                          .on_click([open](const gui::ClickEvent&, gui::Window& w, App& a) {
                              if (open) open(SettingsPage::GitHub, w, a);
                          })
                          .build()}
                   .render(window, app));
}

}  // namespace

runtime::Entity<GithubPage> GithubPage::create(App& app, runtime::Entity<GithubView> model,
                                               OpenSettings open_settings) {
    return app.new_entity<GithubPage>([&](Context<GithubPage>& cx) {
        // The values are matched to the page's members by position, so this list must follow their
        // order of declaration.
        GithubPage page{model,
                        std::move(open_settings),
                        {},
                        {},
                        gui::TextInput({.placeholder = "Find"}),
                        gui::TextInput({.placeholder = "owner/name or its URL"})};
        // The observation is stored in the page so that it lasts as long as the page does; each
        // notification of the model then becomes one of the page.
        page.model_observation = cx.observe(model, [](GithubPage&, Context<GithubPage>& pcx) { pcx.notify(); });
        // Starts the field with the filter the model already applies, so a newly created page does
        // not show an empty field over a filtered queue.
        page.filter.model().set_text(model.read(app).filter);
        // Submitting hands the text to the model as typed. Losing focus closes the field only if
        // the text is blank: "  " closes it, while a half-typed "octo/" keeps it open and is not
        // lost.
        page.add_repo_input.on_event(
            [model = model.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                model.update_if_live(a, [&](GithubView& v, Context<GithubView>& vcx) {
                    if (event == gui::TextInputEvent::Submitted) v.add_repo(text, vcx);
                    if (event == gui::TextInputEvent::Blurred && base::trim_unicode_space(text).empty())
                        v.close_add_repo(vcx);
                });
            });
        page.filter.on_event(
            [model = model.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                if (event != gui::TextInputEvent::Changed) return;
                model.update_if_live(a, [&](GithubView& v, Context<GithubView>& vcx) {
                    // A plain assignment tells nobody, so the notify after it is what gets the
                    // queue drawn again with the new filter.
                    v.filter = text;
                    vcx.notify();
                });
            });
        return page;
    });
}

gui::Element GithubPage::render(gui::Window& window, Context<GithubPage>& cx) {
    App& app = cx.app();
    const GithubView& view = model.read(app);
    const WeakEntity<GithubView> handle = model.downgrade();
    gui::Element root = gui::div()
                            .id("github-view")
                            .flex_row()
                            .size_full()
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));
    if (view.sidebar_shown) root.child(sidebar(window, app, view, handle, add_repo_input, open_settings));
    // Checked before the selection, so without an account the connect screen shows whatever is
    // selected, with the sidebar still beside it if it is shown.
    if (view.accounts.empty()) return root.child(connect_screen(window, app, open_settings));
    if (const auto* inbox = std::get_if<InboxSelection>(&view.selection))
        return root.child(render_queue(window, app, view, handle, inbox->group, filter));
    // std::get throws if the variant holds another alternative; the inbox case has already
    // returned above.
    const RepoKey& key = std::get<RepoSelection>(view.selection).key;
    const auto* panel = view.panel_of(key);
    // With no panel for this repository, an empty element still takes up the main area.
    if (!panel) return root.child(gui::div().flex_1());
    const std::string text = repo_key_text(key);
    // A panel view is created the first time its repository is shown and reused afterwards, so
    // what the view holds survives redraws and switching to another repository and back.
    auto drawn = panels.find(text);
    if (drawn == panels.end()) drawn = panels.emplace(text, pull_views::PullsPanelView::create(app, *panel)).first;
    return root.child(gui::div().flex_1().min_w(gui::px(0)).h_full().child(gui::view(drawn->second)));
}

}  // namespace github_view
