/*
 * Draws the artifacts page and carries out what its cards and menus ask for. Each draw filters the
 * hub's list by the search text and builds tiles, header and cards afresh, so a change in the
 * `Artifacts` entity or the search field only has to request another draw. Clicks come back later
 * through weak handles and carry an artifact's id, which is looked up again in the entity at that
 * moment. Actions that need an address go through `with_address`, which waits for serving before
 * it acts. Rename, restore and delete start jobs on the entity, and their failures are shown to
 * the user.
 */
#include "artifact_views/artifacts_view.h"

#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <QString>
#include <QUrl>

#include "artifact_server/share_status.h"
#include "artifact_views/share_view.h"
#include "artifacts/library.h"
#include "base/shown_text.h"
#include "gui/services.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/looks.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/copy_notice.h"
#include "ui/empty_state.h"
#include "ui/links.h"
#include "ui/menu.h"
#include "ui/time_labels.h"
#include "ui/tip.h"

namespace artifact_views {

using artifacts::Artifact;
using artifacts::Artifacts;
using gui::px;
using gui::rem;

namespace {

// Lower-cases through QString, so letters outside ASCII fold too. The size is passed explicitly
// because a string_view need not end in a null byte.
QString folded(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower(); }

// An artifact that names no kind skips the hub lookup. An empty result means no host kind is
// available to open it, and callers then fall back to the browser and the globe icon.
std::optional<artifacts::HostKind> kind_of(const Artifact& a, const runtime::App& app) {
    if (a.manifest.kind.empty()) return std::nullopt;
    return artifacts::Hub::kind(a.manifest.kind, app);
}

// The grey line under a card's title. With a kind titled "Planner" and the workspace "site" it
// reads "Planner · 2 hours ago · site"; without a kind it starts at the age.
std::string subtitle_of(const Artifact& a, const std::optional<artifacts::HostKind>& kind, const runtime::App& app) {
    std::string age = ui::relative_time_label(app.clock(), std::int64_t(a.manifest.updated));
    std::string text = kind ? kind->title + " · " + age : age;
    // Both tests are needed: the source may be absent, and a present source may have an empty
    // workspace, which would leave a dangling separator.
    if (a.manifest.source && !a.manifest.source->workspace.empty()) text += " · " + a.manifest.source->workspace;
    return text;
}

}  // namespace

// Returns copies, so the result stays valid when the hub's list changes afterwards.
std::vector<Artifact> matches_query(const std::vector<Artifact>& list, std::string_view query) {
    // Only the ends of the query are trimmed. " Chess " finds "Chess club", while two spaces typed
    // inside the query must also stand in the text.
    const QString q = folded(query).trimmed();
    std::vector<Artifact> out;
    for (const Artifact& a : list) {
        if (q.isEmpty() || folded(a.manifest.title).contains(q) || folded(a.manifest.description).contains(q))
            out.push_back(a);
    }
    return out;
}

// The clock comes from the app, so the age is right for the moment the label is built and is not
// refreshed while a menu stays open.
std::string version_label(const runtime::App& app, std::uint32_t number, std::int64_t replaced) {
    const std::string age = replaced < 0 ? std::string() : ui::relative_time_label(app.clock(), replaced);
    return fmt::format("Version {}, replaced {}", number, age);
}

// `m_self` is stored because `artifact_menu` is const and receives the plain App, not a Cx from
// which it could get a handle. It is weak so that the view does not keep itself alive.
ArtifactsView::ArtifactsView(runtime::Entity<Artifacts> artifacts, Cx& cx)
    : m_artifacts(std::move(artifacts)),
      m_search(gui::TextInputOptions{.placeholder = "Search artifacts"}),
      m_self(cx.weak_entity()) {
    // The cards are drawn straight from the entity, so without this observer a new, renamed or
    // deleted artifact would not show until something else caused a draw.
    m_subscriptions.push_back(cx.observe(m_artifacts, [](ArtifactsView&, Cx& vcx) { vcx.notify(); }));
    m_search.on_event(
        [weak = cx.weak_entity()](gui::TextInputEvent e, const std::string&, gui::Window&, runtime::App& app) {
            // Only a changed text alters which cards match; other input events need no redraw. The
            // text itself is not passed on, since `render` reads it from `m_search`.
            if (e == gui::TextInputEvent::Changed)
                weak.update_if_live(app, [](ArtifactsView&, Cx& vcx) { vcx.notify(); });
        });
}

// The view is built inside `new_entity` because its constructor needs the Cx of the entity it will
// live in.
runtime::Entity<ArtifactsView> ArtifactsView::create(runtime::Entity<Artifacts> artifacts, runtime::App& app) {
    return app.new_entity<ArtifactsView>([&](Cx& cx) { return ArtifactsView(std::move(artifacts), cx); });
}

// A tile is one button made of picture and title. The shared group name lets the pointer anywhere
// on the tile, the title included, colour the picture's border.
gui::Element ArtifactsView::render_tile(const artifacts::HostKind& kind, gui::Window& window, runtime::App& app) const {
    // The spoken label and the tip use the folded title, so "Planner" gives "New planner"; the
    // text drawn under the picture keeps its capitals.
    const std::string name = "New " + folded(kind.title).toStdString();
    const std::string group = "artifact-make-" + kind.name;
    gui::Element picture = gui::div()
                               .w_full()
                               .h(rem(6.25f))
                               .rounded(kit::bordered_look(app).radius)
                               .overflow_hidden()
                               .border()
                               .border_color(kit::color(app, "border"))
                               .group_hover(group, gui::PaintStyle{}.border_colored(kit::color(app, "ring")));
    // The picture is optional; a kind without one still gets the bordered box, so the tiles in a
    // row line up.
    if (kind.picture) picture.child(kind.picture(160.0f, window, app));
    return gui::div()
        .id("artifact-new-" + kind.name)
        .group(group)
        .flex_col()
        .w(rem(10))
        .gap(rem(0.375f))
        .cursor_pointer()
        .role(gui::AccessRole::Button)
        .label(name)
        .tooltip(ui::wrap_tip_text(name + ": " + kind.description))
        .on_click([create = kind.create](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            if (create) create(w, a);
        })
        .child(std::move(picture))
        .child(gui::div().text_sm().font_weight(500).truncate().child(kind.title));
}

// Builds the preview, the name with its second line, and the menu, then wraps them all in a
// context menu. Handlers capture the id or a copy of the record, never the `artifact` reference,
// which points into a list that `render` drops when it returns.
gui::Element ArtifactsView::render_card(const Artifact& artifact, gui::Window& window, Cx& cx) const {
    runtime::App& app = cx.app();
    const std::string& id = artifact.manifest.id;
    // A title is whatever the folder's files say, an agent's writing
    // included: what draws as nothing is written out where the user opens
    // or deletes it.
    const std::string title = base::with_hidden_shown(artifact.manifest.title, false);
    // The kind decides three things below: the wording of the action, the fallback icon and the
    // second line.
    const auto kind = kind_of(artifact, app);
    const std::string action = kind ? "Open " + title : "Open " + title + " in the browser";
    const auto weak = cx.weak_entity();
    // Shared by the preview and the name, so both open the artifact the same way. If the view is
    // gone by the time of the click, nothing happens.
    auto open = [weak, id](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        weak.update_if_live(a, [&](ArtifactsView& v, Cx& vcx) { v.open_artifact(id, w, vcx); });
    };

    gui::Element preview =
        gui::div()
            .id("artifact-" + id)
            .w_full()
            .h(rem(8.75f))
            .rounded(kit::bordered_look(app).radius)
            .border()
            .border_color(kit::color(app, "border"))
            .bg(kit::color(app, "muted.background"))
            .flex_row()
            .items_center()
            .justify_center()
            .overflow_hidden()
            .cursor_pointer()
            .role(gui::AccessRole::Button)
            .label(action)
            .group_hover("artifact-card-" + id, gui::PaintStyle{}.border_colored(kit::color(app, "ring")))
            .on_click(open);
    // A stored thumbnail wins over an icon. It is rounded like the box around it so that its
    // corners do not cover the border.
    if (artifact.has_thumbnail) {
        const auto path = artifact.folder / ".thumbnail.png";
        preview.child(
            gui::img(QString::fromStdString(path.string())).size_full().rounded(kit::bordered_look(app).radius));
    } else {
        // The kind's own icon is used when it has one; an artifact without a kind, or a kind with
        // an empty icon, gets the globe.
        const QString icon =
            kind && !kind->icon.empty() ? QString::fromStdString(kind->icon) : QStringLiteral("icons/globe.svg");
        preview.child(gui::svg(icon).size(rem(1.75f)).text_color(kit::color(app, "muted.foreground")).opacity(0.5f));
    }

    gui::Element under;
    // A live share takes the place of the subtitle, so kind, age and workspace are not shown while
    // the artifact is shared.
    if (const auto invitation = artifacts::invitation(m_artifacts.read(app), id)) {
        // Two guests give "Shared · 2 here". With none, the text says only that it is shared,
        // instead of "0 here".
        const std::string text = invitation->guests > 0 ? fmt::format("Shared · {} here", invitation->guests)
                                                        : std::string("Shared on your network");
        under = gui::div()
                    .id("artifact-shared-" + id)
                    .flex_row()
                    .items_center()
                    .gap(rem(0.25f))
                    .text_xs()
                    .text_color(kit::color(app, "success.background"))
                    .child(gui::svg("icons/wifi.svg").size(rem(0.75f)))
                    .child(gui::div().truncate().child(text));
    } else {
        under = gui::div()
                    .text_xs()
                    .truncate()
                    .text_color(kit::color(app, "muted.foreground"))
                    .child(subtitle_of(artifact, kind, app));
    }
    // The zero minimum width lets this column shrink below the width of its text. Without it a
    // long title would push the menu button out of the card instead of being cut.
    gui::Element name = gui::div()
                            .id("artifact-name-" + id)
                            .flex_col()
                            .flex_1()
                            .min_w(px(0))
                            .cursor_pointer()
                            .on_click(open)
                            .child(gui::div().text_sm().font_weight(500).truncate().child(title))
                            .child(std::move(under));

    // The menu is filled after this draw has ended, so it needs its own record. A shared pointer
    // lets the two copies of `fill` below use one copy of the artifact.
    auto record = std::make_shared<const Artifact>(artifact);
    // Fills both the "more" button's menu and the context menu, which keeps their items the same.
    // When the view no longer exists, the menu is handed back as it came.
    auto fill = [weak, record](kit::PopupMenu menu, gui::Window& w, runtime::Context<kit::PopupMenu>& mcx) {
        auto view = weak.upgrade();
        if (!view) return menu;
        return view.read(mcx.app()).artifact_menu(std::move(menu), *record, w, mcx.app());
    };
    // The button and the menu it opens take their ids from the artifact's id, so cards drawn side
    // by side do not share menu state.
    ui::SpacedMenu more{.trigger = kit::icon_button(window, "artifact-more-" + id, "icons/ellipsis.svg")
                                       .ghost()
                                       .small()
                                       .tooltip("More for " + title),
                        .id = "menu:artifact-more-" + id,
                        .builder = fill,
                        .anchor = kit::Anchor::TopRight};

    gui::Element card = gui::div()
                            .group("artifact-card-" + id)
                            .flex_col()
                            .w(rem(14))
                            .gap(rem(0.375f))
                            .child(std::move(preview))
                            .child(gui::div()
                                       .flex_row()
                                       .items_start()
                                       .gap(rem(0.25f))
                                       .child(std::move(name))
                                       .child(more.render(window, app)));
    // The context menu wraps the finished card, so a secondary click on the picture or the name
    // reaches it as well.
    return kit::context_menu("artifact-context-" + id, std::move(card), fill, window, app);
}

// Adds the items that apply to this artifact at the moment the menu is built. Those for the host,
// the chat and earlier versions depend on what is found then; the rest are there for each
// artifact.
kit::PopupMenu ArtifactsView::artifact_menu(kit::PopupMenu menu, const Artifact& artifact, gui::Window& window,
                                            runtime::App& app) const {
    (void)window;
    const std::string id = artifact.manifest.id;
    const auto kind = kind_of(artifact, app);
    const auto weak = *m_self;
    // Turns a function on the view into a menu handler: it binds the id by value and runs the
    // function only if the view still lives at the click. `fn` therefore gets a valid view and Cx
    // without checking.
    auto act = [weak, id](auto fn) {
        return [weak, id, fn](gui::Window& w, runtime::App& a) {
            weak.update_if_live(a, [&](ArtifactsView& v, Cx& vcx) { fn(v, id, w, vcx); });
        };
    };
    // Offered when the artifact has a host kind. Otherwise the browser item that follows is the
    // first one, as there is no second way to open it.
    if (kind)
        menu.item({.label = "Open",
                   .icon = QString::fromStdString(kind->icon),
                   .on_click = act([](ArtifactsView& v, const std::string& i, gui::Window& w, Cx& c) {
                       v.open_artifact(i, w, c);
                   })});
    menu.item({.label = "Open in the browser",
               .icon = QStringLiteral("icons/external-link.svg"),
               .on_click = act(
                   [](ArtifactsView& v, const std::string& i, gui::Window& w, Cx& c) { v.open_in_browser(i, w, c); })});
    // Needs a hub that can look up projects and an artifact that records where it came from. The
    // item is then still left out when the lookup finds no such project, since its label needs the
    // project's name.
    if (const auto host = artifacts::Hub::global(app); host && artifact.manifest.source && host->project) {
        // Copied out as a number so that the handler does not depend on the artifact record.
        const std::int64_t project = artifact.manifest.source->project;
        if (auto found = host->project(project, app))
            menu.item({.label = "Open beside the chat in " + found->first,
                       .icon = QStringLiteral("icons/messages-square.svg"),
                       .on_click = act([project](ArtifactsView& v, const std::string& i, gui::Window& w, Cx& c) {
                           v.open_beside_chat(i, project, w, c);
                       })});
    }
    menu.item({.label = "Copy its address",
               .icon = QStringLiteral("icons/copy.svg"),
               .on_click = act(
                   [](ArtifactsView& v, const std::string& i, gui::Window& w, Cx& c) { v.copy_address(i, w, c); })});
    // Sharing and showing the folder need nothing from this view, so their handlers skip `act` and
    // work even if the view is gone. The dialog's id is not needed here and is dropped.
    menu.item({.label = "Share on your network…",
               .icon = QStringLiteral("icons/wifi.svg"),
               .on_click = [id](gui::Window& w, runtime::App& a) { (void)ShareView::open(id, w, a); }});
    menu.item({.label = "Show in Files",
               .icon = QStringLiteral("icons/folder-open.svg"),
               .on_click = [folder = artifact.folder](gui::Window&, runtime::App& a) { ui::reveal_path(a, folder); }});
    menu.separator();
    menu.item({.label = "Rename…",
               .icon = QStringLiteral("icons/pencil.svg"),
               .on_click =
                   act([](ArtifactsView& v, const std::string& i, gui::Window& w, Cx& c) { v.ask_rename(i, w, c); })});
    // The versions are listed when the menu is built, not on each draw of the card. With none
    // there is no submenu, rather than an empty one.
    const auto versions = artifacts::list_versions(artifact.folder);
    if (!versions.empty()) {
        // The submenu is filled by a callback, so the list is captured by value; `versions` itself
        // is gone once this method returns.
        menu.submenu(
            "Go back to",
            [weak, id, versions](kit::PopupMenu sub, gui::Window&, runtime::Context<kit::PopupMenu>& scx) {
                for (const auto& version : versions) {
                    // Each item captures its own number, so choosing the entry for version 3
                    // restores 3 whatever the loop did afterwards.
                    const std::uint32_t number = version.number;
                    sub.item({.label = version_label(scx.app(), number, version.replaced),
                              .on_click = [weak, id, number](gui::Window& w, runtime::App& a) {
                                  weak.update_if_live(
                                      a, [&](ArtifactsView& v, Cx& vcx) { v.restore_version(id, number, w, vcx); });
                              }});
                }
                return sub;
            },
            QStringLiteral("icons/rotate-ccw-clock.svg"));
    }
    menu.separator();
    menu.item({.label = "Delete…",
               .icon = QStringLiteral("icons/trash.svg"),
               .on_click =
                   act([](ArtifactsView& v, const std::string& i, gui::Window& w, Cx& c) { v.ask_delete(i, w, c); })});
    return menu;
}

// Shared by opening, copying and showing beside a chat. `serve` returns a job, so the address
// arrives later; `then` runs at most once, and only after serving succeeded and the window was
// found alive. Its result becomes the job's result, so an error from `then` reaches the same
// notice as one from serving, under the text in `failure`.
void ArtifactsView::with_address(const std::string& id, std::string failure, gui::Window& window, Cx& cx,
                                 std::function<base::Result<void>(std::string, gui::Window&, runtime::App&)> then) {
    runtime::App& app = cx.app();
    auto served = m_artifacts.update(app, [&](Artifacts& a, Artifacts::Cx& acx) { return a.serve(id, acx); });
    // The window is held weakly while the job waits, because the user may close it in the
    // meantime.
    auto job = app.spawn([served = std::move(served), then = std::move(then), weak = window.weak_handle(),
                          &app]() mutable -> Artifacts::Job<void> {
        auto held = std::move(served);
        base::Result<std::string> address = co_await std::move(held);
        // Checked before the address is used; the error is passed on with its causes intact.
        if (!address) co_return base::fail(std::move(address).error());
        // Must come after the await, as a check made earlier says nothing about the window now.
        // Both an expired handle and one that holds a null window count as closed.
        auto alive = weak.lock();
        if (!alive || !*alive) co_return base::fail("The window that asked is closed.");
        if (app.is_quitting()) co_return base::fail("Quillmarch is quitting.");
        co_return then(std::move(*address), **alive, app);
    });
    artifacts::show_failure_notice(std::move(failure), std::move(job), window, app);
}

// Prefers the host's own way of opening. An unknown id, an artifact without a host kind and a kind
// without an `open` function all fall through to the browser, where serving reports what is wrong.
void ArtifactsView::open_artifact(const std::string& id, gui::Window& window, Cx& cx) {
    if (const Artifact* found = m_artifacts.read(cx.app()).find(id)) {
        // `found` points into the entity's list, and the host's function is free to change that
        // list, so it is given a copy.
        const Artifact copy = *found;
        if (auto kind = kind_of(copy, cx.app()); kind && kind->open) {
            kind->open(copy, window, cx.app());
            return;
        }
    }
    open_in_browser(id, window, cx);
}

// The result of `open_url` is returned, so a desktop that refuses the address is reported like a
// failure to serve.
void ArtifactsView::open_in_browser(const std::string& id, gui::Window& window, Cx& cx) {
    with_address(id, "The artifact could not be opened", window, cx,
                 [](std::string address, gui::Window&, runtime::App& app) -> base::Result<void> {
                     return gui::services(app).desktop->open_url(QUrl(QString::fromStdString(address)));
                 });
}

// The address is known only once the artifact is served, so copying starts the serving too and the
// clipboard is written afterwards.
void ArtifactsView::copy_address(const std::string& id, gui::Window& window, Cx& cx) {
    with_address(id, "The artifact could not be opened", window, cx,
                 [](std::string address, gui::Window&, runtime::App& app) -> base::Result<void> {
                     ui::copy_with_notice(app, std::move(address), "the address");
                     return {};
                 });
}

// The hub is fetched again at the click, since it may differ from the one the menu was built with.
// Without a function to show a page beside the chat, nothing is served.
void ArtifactsView::open_beside_chat(const std::string& id, std::int64_t project, gui::Window& window, Cx& cx) {
    auto host = artifacts::Hub::global(cx.app());
    if (!host || !host->open_in_browser) return;
    const Artifact* found = m_artifacts.read(cx.app()).find(id);
    // Reduced to a flag before serving starts, because the pointer may not survive the update of
    // the entity. An id that is not found counts as having no kind.
    const bool preview = found && !found->manifest.kind.empty();
    // `show` is a copy of the hub's function, so the callback does not reach for the hub after the
    // wait.
    with_address(id, "The artifact could not be opened", window, cx,
                 [show = host->open_in_browser, project, preview](std::string address, gui::Window& w,
                                                                  runtime::App& app) -> base::Result<void> {
                     // With a kind, an address that ends in "/board" is shown as
                     // "/board?preview=1"; without one it is passed unchanged.
                     show(project, preview ? address + "?preview=1" : address, w, app);
                     return {};
                 });
}

// Runs at once, without a question first. The job is handed to the notice, which also keeps the
// view free of any state about a restore under way.
void ArtifactsView::restore_version(const std::string& id, std::uint32_t number, gui::Window& window, Cx& cx) {
    auto job = m_artifacts.update(cx.app(),
                                  [&](Artifacts& a, Artifacts::Cx& acx) { return a.restore_version(id, number, acx); });
    artifacts::show_failure_notice("The earlier version could not be put back", std::move(job), window, cx.app());
}

namespace {

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references to the dialog's strings would dangle across the await.
runtime::Task<kit::PromptAnswer> rename_answered(runtime::Entity<Artifacts> artifacts, std::string id,
                                                 std::string title, runtime::App& app) {
    auto job = artifacts.update(app, [&](Artifacts& a, Artifacts::Cx& acx) { return a.rename(id, title, acx); });
    base::Result<void> done = co_await std::move(job);
    if (!done)
        co_return kit::PromptAnswer{.failure = "The artifact could not be renamed: " + done.error().with_causes()};
    co_return kit::PromptAnswer{};
}

}  // namespace

// An artifact deleted since the menu was built is ignored. The field starts with the title exactly
// as stored, not the form with hidden characters written out, so confirming it unchanged does not
// write those marks into the name.
void ArtifactsView::ask_rename(const std::string& id, gui::Window& window, Cx& cx) {
    const Artifact* found = m_artifacts.read(cx.app()).find(id);
    if (!found) return;
    kit::prompt(window, kit::Prompt{
                            .id = "dialog",
                            .title = "Rename the artifact",
                            .text = found->manifest.title,
                            .confirm_label = "Rename",
                            .width = rem(26.25f),
                            // An empty name keeps the dialog open without a word.
                            .check = [](const std::string& text, runtime::App&) -> std::optional<std::string> {
                                // Blanks alone count as empty: "   " is held back, "Board" passes.
                                if (QString::fromStdString(text).trimmed().isEmpty()) return std::string();
                                return std::nullopt;
                            },
                            // The dialog stays open, with the reason, until the new name is kept.
                            .act =
                                [artifacts = m_artifacts, id](std::string text, gui::Window&, runtime::App& app) {
                                    // Trimmed again here because the check only judges the text
                                    // and does not change it: " Board " is stored as "Board". The
                                    // entity is captured rather than the view, so the rename does
                                    // not depend on the view.
                                    return rename_answered(artifacts, id,
                                                           QString::fromStdString(text).trimmed().toStdString(), app);
                                },
                        });
}

// Renames without a dialog. The title goes to the entity as given: the trimming and the test for
// an empty name belong to `ask_rename`.
void ArtifactsView::rename_artifact(const std::string& id, std::string title, gui::Window& window, Cx& cx) {
    auto job = m_artifacts.update(
        cx.app(), [&](Artifacts& a, Artifacts::Cx& acx) { return a.rename(id, std::move(title), acx); });
    artifacts::show_failure_notice("The artifact could not be renamed", std::move(job), window, cx.app());
}

// Only asks; the deletion itself waits for the confirmation. The title is shown with hidden
// characters written out so that the user can tell which artifact is meant.
void ArtifactsView::ask_delete(const std::string& id, gui::Window& window, Cx& cx) {
    const Artifact* found = m_artifacts.read(cx.app()).find(id);
    if (!found) return;
    kit::confirm(window, kit::Confirmation{
                             .id = "delete-artifact",
                             .title = "Delete “" + base::with_hidden_shown(found->manifest.title, false) + "”?",
                             .message = "The page, its earlier versions and what it stored go to the Trash, where "
                                        "you can restore them. Its address stops working.",
                             .confirm_label = "Move to Trash",
                             .danger = true,
                             .on_confirm =
                                 [weak = cx.weak_entity(), id](gui::Window& w, runtime::App& app) {
                                     // The question may stay open for a while, so the view is
                                     // reached weakly and the id is looked up afresh by the
                                     // entity.
                                     weak.update_if_live(
                                         app, [&](ArtifactsView& v, Cx& vcx) { v.delete_artifact(id, w, vcx); });
                                 },
                         });
}

// Deletes without asking; a caller that wants the user's consent goes through `ask_delete`.
void ArtifactsView::delete_artifact(const std::string& id, gui::Window& window, Cx& cx) {
    auto job =
        m_artifacts.update(cx.app(), [&](Artifacts& a, Artifacts::Cx& acx) { return a.delete_artifact(id, acx); });
    artifacts::show_failure_notice("The artifact could not be deleted", std::move(job), window, cx.app());
}

// Draws one of three states under the tiles: the header with its cards, the explanation for an
// empty library, or nothing while the hub has not finished loading.
gui::Element ArtifactsView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const Artifacts& hub = m_artifacts.read(app);
    // The count is of the whole library, not of the matches, so the header and the choice between
    // the states do not change while the user types.
    const std::size_t count = hub.list().size();
    const auto matches = matches_query(hub.list(), m_search.text());

    // The zero minimum height lets the list be smaller than its content, which is what makes it
    // scroll instead of growing past the window.
    gui::Element list = gui::div().id("artifacts-list").flex_col().flex_1().min_h(px(0)).overflow_y_scroll();
    // The tiles do not depend on the count, so a user with no artifacts can still make the first
    // one here.
    if (const auto host = artifacts::Hub::global(app); host && !host->kinds.empty()) {
        gui::Element tiles = gui::div().flex_row().flex_wrap().gap(rem(1)).pt(rem(1)).px(rem(1)).pb(rem(0.5f));
        for (const auto& kind : host->kinds) tiles.child(render_tile(kind, window, app));
        list.child(std::move(tiles));
    }
    if (count > 0) {
        // The plural follows the number: "1 artifact", "2 artifacts".
        gui::Element header = gui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(rem(0.5f))
                                  .pt(rem(0.75f))
                                  .px(rem(1))
                                  .pb(rem(0.25f))
                                  .child(gui::div()
                                             .id("artifacts-count")
                                             .text_sm()
                                             .text_color(kit::color(app, "muted.foreground"))
                                             .child(fmt::format("{} artifact{}", count, count == 1 ? "" : "s")));
        // The field is drawn from nine artifacts on; with eight or fewer the header holds just the
        // count and the folder button.
        if (count >= 9)
            header.child(
                gui::div()
                    .w(rem(16.25f))
                    .child(
                        kit::text_field(window, "artifacts-search", m_search).small().prefix_icon("icons/search.svg")));
        // An empty, growing element takes up the free width and so pushes the folder button to the
        // right edge.
        header.child(gui::div().flex_1());
        gui::Element folder_button =
            kit::icon_button(window, "artifacts-folder", "icons/folder-open.svg")
                .ghost()
                .small()
                .tooltip("Show the folder they are kept in")
                .on_click([folder = hub.library_folder()](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                    ui::reveal_path(a, folder);
                });
        header.child(std::move(folder_button).label("Show the artifacts' folder"));
        list.child(std::move(header));
        // The library is not empty here, so no cards means that the query matched nothing, which
        // gets its own sentence instead of the empty state.
        if (!matches.empty()) {
            gui::Element grid = gui::div().flex_row().flex_wrap().gap(rem(1)).pt(rem(0.5f)).px(rem(1)).pb(rem(1));
            for (const Artifact& a : matches) grid.child(render_card(a, window, cx));
            list.child(std::move(grid));
        } else {
            list.child(gui::div()
                           .p(rem(1))
                           .text_sm()
                           .text_color(kit::color(app, "muted.foreground"))
                           .child("No artifact has that in its name."));
        }
    } else if (hub.loaded()) {
        // Reached only once the hub has loaded, so "No artifacts yet" does not flash up while the
        // library is still being read.
        const ui::EmptyState empty{
            .icon = QStringLiteral("icons/layout-grid.svg"),
            .title = "No artifacts yet",
            .description =
                "An artifact is a page an agent made that Quillmarch keeps and serves from this computer: a planner, "
                "a dashboard, a small game. In any chat, ask for “a Quillmarch artifact”, or say “publish this as a "
                "Quillmarch artifact” about a page you built.",
            .action = std::nullopt,
        };
        list.child(gui::div().flex_1().child(empty.render(window, app)));
    }
    return gui::div().id("artifacts").flex_col().size_full().child(std::move(list));
}

// The returned function is called for each draw, yet the view must persist or the search text
// would be lost. The view is therefore kept behind a shared pointer, which copies of the function
// also share.
std::function<gui::Element(gui::Window&, runtime::App&)> front_view_maker() {
    auto kept = std::make_shared<std::optional<runtime::Entity<ArtifactsView>>>();
    return [kept](gui::Window&, runtime::App& app) -> gui::Element {
        if (!*kept) {
            auto entity = artifacts::Hub::artifacts_entity(app);
            // Nothing is stored in this case, so the next call tries again; the placeholder has
            // the same id and fills the same space as the real view.
            if (!entity) return gui::div().id("artifacts").size_full();
            *kept = ArtifactsView::create(*entity, app);
        }
        return gui::view(**kept);
    };
}

}  // namespace artifact_views
