/*
 * Measures what the program keeps on disk and builds the settings page that lists it, with buttons
 * to reveal, clear or remove an item and to choose where copies go. Measuring and removing run as
 * asynchronous jobs whose results come back to the view through weak handles, so a page closed in
 * the meantime is simply not updated. A removal marks its path as busy, runs the job, hands the
 * outcome to apply_removal and can then ask for a new measurement. Rendering reads only the view's
 * state: the last groups measured, whether a measurement is running, and the paths being removed.
 */
#include "workspace/app/storage_page.h"

#include <algorithm>

#include <fmt/format.h>

#include "browser/hub.h"
#include "editing/large/view_state.h"
#include "gui/prompt_start.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/theme.h"
#include "platform/paths.h"
#include "remote/drive_looks.h"
#include "store/paths.h"
#include "workspace/app/settings_opening.h"
#include "workspace/app_state.h"
#include "workspace/operations/confirmations.h"
#include "workspace/operations/operation_notices.h"
#include "workspace/operations/storage_removal.h"
#include "workspace/root/windows.h"

namespace workspace::storage {

namespace fs = std::filesystem;

namespace {

using Cx = StorageView::Cx;

// Wraps a function on the view as a click handler. Only a weak handle is captured, so the elements
// that hold handlers don't keep the view alive, and a click that arrives after it has gone does
// nothing.
template <class F>
gui::ClickHandler on_view(runtime::WeakEntity<StorageView> weak, F fn) {
    return [weak, fn = std::move(fn)](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
        (void)weak.update(app, [&](StorageView& view, Cx& cx) { fn(view, window, cx); });
    };
}

std::string size_text(std::uint64_t bytes) { return editing::large::format_size(bytes); }

// Sums the measured bytes; an empty list gives 0. Items of 300 and 200 bytes give 500. Used both
// for a group's heading and, added over the groups, for the page's total, so the two agree.
std::uint64_t total_of(const std::vector<StorageItem>& items) {
    std::uint64_t total = 0;
    for (const StorageItem& item : items) total += item.size;
    return total;
}

// Shortens a path below the home folder for display. With HOME set to /home/u, /home/u/data
// becomes "~/data" and /home/u itself becomes "~". With HOME unset or empty, or for a path
// elsewhere, the full path is returned. The result is for reading only, not for opening files.
std::string tilde(const fs::path& path) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return path.string();
    const fs::path h(home);
    if (std::optional<fs::path> below = platform::lexically_below(h, path))
        return below->empty() ? "~" : "~/" + below->string();
    return path.string();
}

// The button text for an item, or none when the item must stay, in which case the row gets no
// button. Whatever is neither Clear nor Keep falls through to "Remove", so a new kind of action
// would get that button unless it is handled here.
std::optional<std::string> action_label(const ItemAction& action) {
    if (std::holds_alternative<Clear>(action)) return "Clear";
    if (std::holds_alternative<Keep>(action)) return std::nullopt;
    return "Remove";
}

gui::Element small_muted(runtime::App& app, std::string text) {
    return gui::div().text_size(gui::rem(0.75)).text_color(kit::color(app, "muted.foreground")).child(std::move(text));
}

}  // namespace

// The first measurement is started in a separate update because it needs the entity to exist:
// refresh takes a weak handle to it from its context.
runtime::Entity<StorageView> StorageView::create(runtime::App& app) {
    auto view = app.new_entity<StorageView>([] { return StorageView{}; });
    view.update(app, [](StorageView& v, Cx& cx) { v.refresh(cx); });
    return view;
}

// Starts a measurement and returns at once. The groups of the previous one are left in place, so
// the list stays on screen with the button shown as loading until set_groups replaces it.
void StorageView::refresh(Cx& cx) {
    runtime::App& app = cx;
    measuring = true;
    // On a data folder's network drive, the measure waits on that drive's
    // own thread; other drives' folders it leaves unmeasured.
    auto job =
        remote::look_at(app, store::data_dir(), [store = AppState::global(app).store()] { return measure(store); });
    // The handle is kept in the view, which has room for one measurement; a further refresh puts
    // its own in place of it.
    measure_task = measuring_task(app, std::move(job), cx.weak_entity());
    cx.notify();
}

// Ends what refresh began: the flag is cleared together with storing the groups, so one redraw
// shows the new list and stops the loading mark.
void StorageView::set_groups(std::vector<StorageGroup> measured, Cx& cx) {
    groups = std::move(measured);
    measuring = false;
    cx.notify();
}

// Waits for a measurement and gives its result to the page. It takes the measurement as a task, so
// it doesn't depend on how or on which thread the folders were measured.
runtime::Task<void> measuring_task(runtime::App& app, runtime::Task<std::vector<StorageGroup>> measurement,
                                   runtime::WeakEntity<StorageView> page) {
    return app.spawn(
        [measurement = std::move(measurement), page = std::move(page)](runtime::App& a) mutable -> runtime::Task<void> {
            // Awaiting consumes the task, which is why the lambda is mutable and the capture is
            // moved from; it can be awaited only once.
            std::vector<StorageGroup> measured = co_await std::move(measurement);
            (void)page.update(a, [&](StorageView& v, StorageView::Cx& vcx) { v.set_groups(std::move(measured), vcx); });
        });
}

// Asks before anything that deletes a folder, then calls remove. An item marked Keep isn't
// expected here, as its row has no button; it would get the general question.
void StorageView::ask_remove(const StorageItem& item, gui::Window& window, Cx& cx) {
    // Clearing needs no question and starts at once.
    if (std::holds_alternative<Clear>(item.action)) {
        remove(item, cx);
        return;
    }
    const std::string message =
        std::holds_alternative<RemoveTask>(item.action)
            ? fmt::format(
                  "Remove the task \u201c{}\u201d? Its folder is deleted with any changes not committed and "
                  "pushed, and its workspace leaves Quillmarch. Its branch stays in the repository.",
                  item.label)
            : fmt::format(
                  "Remove {}? Its folder is deleted, with any changes not pushed. A review or task needing it "
                  "again makes a new one.",
                  item.label);
    // The item is captured by value: the groups may be measured again while the dialog is open,
    // and the answer must still apply to the item the question named.
    kit::confirm(window, {.id = "dialog",
                          .title = "Remove",
                          .message = message,
                          .confirm_label = "Remove",
                          .danger = true,
                          .on_confirm = [item, weak = cx.weak_entity()](gui::Window&, runtime::App& app) {
                              (void)weak.update(app, [&](StorageView& v, Cx& vcx) { v.remove(item, vcx); });
                          }});
}

// Removes one item without asking; ask_remove is the way in for the user. The preparation happens
// here, the deletion in the job, and the outcome is handled in the spawned task, back on the view.
void StorageView::remove(const StorageItem& item, Cx& cx) {
    // One removal per path at a time. A second click, or a confirmation given while the first job
    // still runs, ends here.
    if (std::ranges::any_of(removing, [&](const fs::path& p) { return store::same_path(p, item.path); })) return;
    // Marked before the job is started, so the redraw already shows the row's button as loading.
    removing.push_back(item.path);
    cx.notify();
    runtime::App& app = cx;
    // The browsers' data goes only once they have ended: a running browser
    // keeps its cookies in memory and would write them back.
    std::vector<std::shared_ptr<browser::BrowserProcess>> ending;
    // Extra text for the outcome notice; it stays empty for items that need no explanation.
    std::string note;
    if (store::same_path(item.path, browser::profiles_root())) {
        ending = browser::BrowserHub::stop_all(app);
        if (!ending.empty()) note = "The browsers were stopped first.";
    }
    // The program's own log is open while it is cleared: its next line goes
    // into a new file in the same place.
    if (store::same_path(item.path, store::data_dir() / "logs")) note = "The log goes on in a new file.";
    // A task's folder on a network drive is removed on that drive's own
    // thread, so that a drive that stops answering holds no shared worker.
    auto job =
        remote::look_at(app, item.path, [store = AppState::global(app).store(), item, ending = std::move(ending)] {
            // One deadline is shared by all the browsers, rather than a full grace period for
            // each: time spent waiting on the first is no longer available to the next.
            const auto deadline = std::chrono::steady_clock::now() + browser::close_grace;
            for (const auto& process : ending) process->end_by(deadline);
            return removal_job(store, item.action, item.path);
        });
    // Detached, as the view keeps no handle to it; removals of different paths may therefore run
    // side by side. The item is captured by value, because the list it came from can be replaced
    // before the job ends.
    app.spawn([job = std::move(job), item, note = std::move(note),
               weak = cx.weak_entity()](runtime::App& app) mutable -> runtime::Task<void> {
           base::Result<void> done = co_await std::move(job);
           (void)weak.update(app, [&](StorageView& v, Cx& vcx) {
               // Only a task has a workspace to take away with its folder; for the other actions
               // the result carries none. The freed size is the one last measured, not counted
               // again after the deletion.
               const auto* task = std::get_if<RemoveTask>(&item.action);
               const RemovalResult result{
                   .label = item.label,
                   .path = item.path,
                   .freed = item.size,
                   .workspace = task ? std::optional<std::int64_t>(task->workspace) : std::nullopt,
                   .error = done ? std::nullopt : std::optional<base::Error>(done.error()),
                   .note = note};
               // The result goes in with the list of busy paths and three callbacks, so
               // apply_removal decides what follows while the access to windows and view stays
               // here.
               apply_removal(v.removing, result,
                             {.notify =
                                  [&app](gui::Notification notification) {
                                      // Outcomes are shown in the main window, which is looked up
                                      // only now since it may have closed during the job; without
                                      // one the notice is dropped.
                                      if (auto main = main_window(app)) main->window->notify(std::move(notification));
                                  },
                              .remove_workspace_in_main_window =
                                  [&app](std::int64_t id) {
                                      auto main = main_window(app);
                                      // False tells the caller that no workspace was removed, as
                                      // there was no window to remove it in.
                                      if (!main) return false;
                                      return update_in_window(
                                          app, main->window->id(),
                                          [&](Workspace& root, gui::Window& w, runtime::Context<Workspace>& rcx) {
                                              remove_workspace(root, id, w, rcx);
                                          });
                                  },
                              .rescan = [&v, &vcx] { v.refresh(vcx); }});
           });
       })
        .detach();
}

// Opens the folder prompt, starting at the current location. It does nothing where the platform
// offers no path prompts. The window's id is captured instead of a pointer, because the window can
// close while the prompt is open.
void StorageView::choose_copies_location(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    const auto& paths = gui::services(app).paths;
    if (!paths) return;
    paths->prompt({.files = false,
                   .folders = true,
                   .multiple = false,
                   .confirm_label = "Use for copies",
                   .start_folder = gui::prompt_start_folder({store::copies_location()})},
                  [weak = cx.weak_entity(), window_id = window.id(), &app](std::optional<std::vector<QString>> picked) {
                      // A cancelled prompt and an empty selection both leave the location as it
                      // was.
                      if (!picked || picked->empty()) return;
                      // The page's window, if it is still open, tells the outcome.
                      gui::Window* shown = find_window(app, window_id);
                      (void)weak.update(app, [&](StorageView& v, Cx& vcx) {
                          v.set_copies_location(fs::path(picked->front().toStdString()), shown, vcx);
                      });
                  });
}

// No folder stands for the default, the data folder.
void StorageView::reset_copies_location(gui::Window& window, Cx& cx) { set_copies_location(std::nullopt, &window, cx); }

// Stores the location and reports the outcome. The window may be null: the choice is then still
// stored and the page measured again, but no notice appears.
void StorageView::set_copies_location(const std::optional<fs::path>& folder, gui::Window* window, Cx& cx) {
    auto set = store::set_copies_location(folder);
    refresh(cx);
    if (!window) return;
    if (!set)
        window->notify(notice("copies-location", fmt::format("Could not use that folder: {}", set.error().message()),
                              gui::NotificationKind::Error));
    else
        window->notify(notice("copies-location",
                              "New clones and copies go there. Those made before stay where they are until removed."));
}

// Builds the whole page from the current state on each call; it starts no measurement itself.
gui::Element StorageView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    const auto weak = cx.weak_entity();
    // Stays 0 until the first measurement has arrived.
    std::uint64_t total = 0;
    if (groups)
        for (const StorageGroup& group : *groups) total += total_of(group.items);

    auto page = gui::div().id("storage-page").flex_col().gap(gui::rem(0.75)).p(gui::rem(1));
    page.child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5))
                   .child(gui::div()
                              .id("storage-total")
                              .flex_1()
                              .font_medium()
                              .child(fmt::format("Quillmarch uses {} on disk", size_text(total))))
                   .child(kit::button(window, "storage-refresh")
                              .icon("icons/rotate-cw.svg")
                              .label("Measure again")
                              .ghost()
                              .small()
                              .loading(measuring)
                              .on_click(on_view(weak, [](StorageView& v, gui::Window&, Cx& vcx) { v.refresh(vcx); }))));
    page.child(small_muted(app, "Data: " + tilde(store::data_dir())).id("storage-data"));

    const fs::path copies = store::copies_location();
    auto copies_row = gui::div()
                          .flex_row()
                          .items_center()
                          .gap(gui::rem(0.5))
                          .child(gui::svg("icons/folder-input.svg").size(gui::rem(1)).flex_none())
                          .child(gui::div().flex_1().child("Folder for copies"));
    // The way back to the default is offered only when the copies go somewhere other than the data
    // folder.
    if (!store::same_path(copies, store::data_dir()))
        copies_row.child(kit::button(window, "copies-default")
                             .label("Use the data folder")
                             .ghost()
                             .xsmall()
                             .on_click(on_view(weak, [](StorageView& v, gui::Window& w, Cx& vcx) {
                                 v.reset_copies_location(w, vcx);
                             })));
    copies_row.child(kit::button(window, "copies-choose")
                         .label("Change")
                         .ghost()
                         .xsmall()
                         .on_click(on_view(
                             weak, [](StorageView& v, gui::Window& w, Cx& vcx) { v.choose_copies_location(w, vcx); })));
    page.child(std::move(copies_row));
    page.child(small_muted(app, fmt::format("GitHub clones, pull request copies, tasks and review copies go to {}. "
                                            "Choose a folder on a bigger disk to keep them off this one.",
                                            tilde(copies)))
                   .id("copies-text"));
    // Shown only before the first result; later measurements keep the old list and show just the
    // loading button.
    if (!groups) page.child(small_muted(app, "Measuring\u2026").id("storage-measuring"));

    // Numbers the rows across all groups, so that element ids stay unique: two items in the first
    // group and one in the second get 0, 1 and 2.
    std::size_t row = 0;
    // The conditional yields a vector by value, so the loop walks a temporary copy. Handlers that
    // outlive this call must capture the item or its path by value, never by reference.
    for (const StorageGroup& group : groups ? *groups : std::vector<StorageGroup>{}) {
        // A group without items gets no heading and uses up no row number.
        if (group.items.empty()) continue;
        auto section = gui::div().flex_col().gap(gui::rem(0.25));
        section.child(gui::div()
                          .flex_row()
                          .gap(gui::rem(0.5))
                          .child(gui::div().font_medium().child(group.title))
                          .child(small_muted(app, size_text(total_of(group.items)))));
        section.child(small_muted(app, group.description));
        for (const StorageItem& item : group.items) {
            const std::size_t n = row++;
            auto label = gui::div()
                             .flex_col()
                             .flex_1()
                             .min_w(gui::px(0))
                             .child(gui::div().id(fmt::format("storage-label-{}", n)).truncate().child(item.label));
            if (!item.detail.empty()) label.child(small_muted(app, item.detail).truncate());
            auto line =
                gui::div()
                    .flex_row()
                    .items_center()
                    .gap(gui::rem(0.5))
                    .child(std::move(label))
                    .child(small_muted(app, size_text(item.size)))
                    .child(kit::button(window, fmt::format("storage-open-{}", n))
                               .icon("icons/folder-open.svg")
                               .icon_only()
                               .ghost()
                               .xsmall()
                               .tooltip("Show in Explorer")
                               .on_click([path = item.path](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                   gui::services(app).desktop->reveal_path(QString::fromStdString(path.string()));
                               }));
            if (auto text = action_label(item.action)) {
                // Looked up by path, not by row number, since a new measurement can move an item
                // to another row while its removal runs.
                const bool busy =
                    std::ranges::any_of(removing, [&](const fs::path& p) { return store::same_path(p, item.path); });
                line.child(kit::button(window, fmt::format("storage-remove-{}", n))
                               .label(*text)
                               .outline()
                               .xsmall()
                               .loading(busy)
                               .on_click(on_view(weak, [item](StorageView& v, gui::Window& w, Cx& vcx) {
                                   v.ask_remove(item, w, vcx);
                               })));
            }
            section.child(std::move(line));
        }
        page.child(std::move(section));
    }
    return gui::div().size_full().overflow_y_scroll().child(std::move(page));
}

// Registers the page with the settings dialogs; each request creates a new view, which starts its
// own measurement.
void install_storage_page(runtime::App& app) {
    SettingsDialogs dialogs;
    // Starts from the dialogs already installed, because set_global stores the whole struct:
    // without this copy, the entries set by others would be lost.
    if (const auto* installed = app.try_global<SettingsDialogs>()) dialogs = *installed;
    dialogs.storage_view = [](gui::Window&, runtime::App& app) { return gui::AnyView(StorageView::create(app)); };
    app.set_global(std::move(dialogs));
}

}  // namespace workspace::storage
