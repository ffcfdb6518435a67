/*
 * Lists what a workspace can run and which ports are listening, and carries out what the user asks
 * of them. Detected configurations, added ones and listed ports are kept as separate lists on the
 * panel, and render draws from them. Slow work runs on background tasks that hold copies of what
 * they need, then comes back through a weak handle to change the panel and ask for a redraw.
 * Requests to run a command or open a page are not handled here but go out through `emit`. Port
 * polling lasts only while the panel is visible, and its choice of server or local machine is
 * renewed whenever visibility changes.
 */
#include "android_views/runs_panel.h"

#include <fmt/format.h>

#include "base/error_text.h"
#include "base/log.h"
#include "base/shown_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "runs/forward.h"
#include "ui/copy_notice.h"
#include "ui/tip.h"

namespace android_views {

namespace fs = std::filesystem;
using runs::ListeningPort;
using runs::RunConfig;

namespace {

using Cx = RunsPanel::Cx;

// The screen may show or hide this panel while it handles the event, so the
// event reaches it once the panel's own update is over.
void send(const RunsPanel& panel, workspace::RunsEvent event, runtime::App& app) {
    // A panel made without a listener drops its requests silently. The deferred call holds its own
    // copy of `emit`, so it does not reach back into the panel, which may be gone by the time it
    // runs.
    if (!panel.emit) return;
    app.defer([emit = panel.emit, event = std::move(event)](runtime::App& a) { emit(event, a); });
}

// Wraps a panel action as a click handler. The handler holds the panel weakly, so an element still
// on screen does not keep it alive, and a click that comes after the panel is gone does nothing.
// The window comes from the click itself, not from the render that built the button.
template <class F>
gui::ClickHandler on_panel(runtime::WeakEntity<RunsPanel> weak, F fn) {
    return [weak, fn = std::move(fn)](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
        (void)weak.update(app, [&](RunsPanel& panel, Cx& cx) { fn(panel, window, cx); });
    };
}

// The last child is an empty element that grows, so whatever a caller adds to the header
// afterwards is pushed to its far end.
gui::Element section_header(std::string title, runtime::App& app) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.25))
        .child(gui::div()
                   .text_size(gui::rem(0.75))
                   .font_medium()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(std::move(title)))
        .child(gui::div().grow());
}

// The ports poll: lists at once, then 3 s after each listing, until its handle is dropped.
runtime::Task<void> poll_ports(runtime::WeakEntity<RunsPanel> self, std::optional<remote::NetworkDrive> server,
                               std::function<std::vector<ListeningPort>(std::chrono::milliseconds)> local,
                               runtime::App& app) {
    // The drive and the lister are fixed for the life of this task. A change of drive takes effect
    // only when set_visible starts a new poll.
    while (true) {
        // Listing may wait on a server or on system calls, so it runs in the background on copies
        // and touches nothing of the panel. The result is stored only after the await, inside
        // update.
        auto job = app.background().spawn(
            [server, local] { return server ? runs::list_server_ports(*server) : local(std::chrono::seconds(2)); });
        std::vector<ListeningPort> ports = co_await std::move(job);
        // The update gives no value once the panel is gone, and that ends the loop. Without this
        // check the poll would go on listing ports for nobody.
        const bool alive = self.update(app,
                                       [&](RunsPanel& panel, Cx& cx) {
                                           panel.ports = std::move(ports);
                                           cx.notify();
                                       })
                               .has_value();
        if (!alive) co_return;
        // The wait starts after the answer has been stored, so listings never overlap: one that
        // takes 2 s is followed by the next about 5 s after it began.
        co_await app.timer(std::chrono::seconds(3));
    }
}

}  // namespace

// Builds the panel in two steps: the fields and subscriptions first, then a first detection. The
// added configurations are read from the store right here, so they are there at the first draw,
// while the detected ones arrive later.
runtime::Entity<RunsPanel> RunsPanel::create(runtime::App& app, std::optional<store::StoreHandle> store,
                                             std::int64_t project_id, std::vector<runs::RunsFolder> folders,
                                             std::optional<runtime::Entity<RunBar>> android_bar,
                                             std::function<void(const workspace::RunsEvent&, runtime::App&)> emit) {
    auto panel = app.new_entity<RunsPanel>([&](Cx& cx) {
        RunsPanel p;
        p.store = std::move(store);
        p.project_id = project_id;
        p.folders = std::move(folders);
        if (p.store) p.added = runs::load_configs(*p.store, project_id);
        // A change of the runs revision makes the panel read its added list from the store again,
        // which picks up changes made outside this panel.
        p.revision_subscription =
            cx.observe(runs::revision(app), [](RunsPanel& self, Cx& scx) { self.reload_added(scx); });
        // The bar is observed so that the panel redraws when a run appears or goes, since
        // has_android_run decides both whether the bar is drawn and which configurations are
        // shown. The observation must come before the move, which takes the handle out of the
        // optional.
        if (android_bar) {
            p.android_observation = cx.observe(*android_bar, [](RunsPanel&, Cx& scx) { scx.notify(); });
            p.android_bar = std::move(android_bar);
        }
        p.emit = std::move(emit);
        return p;
    });
    // Detection needs the finished entity, because its task holds a weak handle to it and reports
    // back through that. Inside the maker above, `p` is still a local value.
    panel.update(app, [](RunsPanel& p, Cx& cx) { p.detect(cx); });
    return panel;
}

// A bar alone is not enough. While it is still looking, or when it found no project, it holds no
// run, and the panel treats that as no Android run at all.
bool RunsPanel::has_android_run(const runtime::App& app) const {
    return android_bar && android_bar->read(app).run.has_value();
}

// Starts the port poll when the panel is shown and ends it when hidden. The last listed ports stay
// in place while it is hidden, so they are drawn again until the first new listing answers.
void RunsPanel::set_visible(bool on, Cx& cx) {
    // A repeated call with the same value must stop here, or it would replace the running poll and
    // begin a new listing at once.
    if (on == visible) return;
    visible = on;
    // The first folder alone decides whose ports are listed. If it lies on a mapped network drive,
    // `server` is set and ports are listed, opened and stopped on that server; otherwise they are
    // those of this machine, even if a later folder is on a drive.
    server.reset();
    if (!folders.empty())
        if (auto match = remote::map_local_path(folders.front().path)) server = match->drive;
    if (on)
        ports_task = cx.spawn([server = server, local = local_ports](runtime::WeakEntity<RunsPanel> self,
                                                                     runtime::App& app) -> runtime::Task<void> {
            return poll_ports(std::move(self), server, local, app);
        });
    else
        ports_task = {};
}

// Reads the folders again for configurations and, from the second call on, for the Android project
// too. The counter goes up on every call, with or without a bar, because the increment is
// evaluated before the bar is asked about.
void RunsPanel::detect(Cx& cx) {
    // The first detection of the Android project is the run bar's own.
    const bool android = detections++ > 0 && android_bar.has_value();
    // The task works on copies of the folders and is detached, so it outlives a panel closed
    // meanwhile. Its answer is then dropped by update_if_live.
    cx.spawn([folders = folders, android](runtime::WeakEntity<RunsPanel> self,
                                          runtime::App& app) -> runtime::Task<void> {
          // The detection reads the folders' files: on a network drive, or
          // on one mounted inside them, on that drive's own thread.
          std::vector<fs::path> paths;
          for (const auto& folder : folders) paths.push_back(folder.path);
          // Both searches share one walk, so the configurations and the project come from the same
          // reading. When `android` is false the project is empty because it was not looked for,
          // and for that reason the bar is told nothing below.
          auto job = remote::walk_handing_over(app, paths, [folders, paths, android] {
              auto project = android ? find_android_project(paths) : std::nullopt;
              return std::make_pair(runs::detect_in_folders(folders), std::move(project));
          });
          auto walked = co_await std::move(job);
          self.update_if_live(app, [&](RunsPanel& panel, Cx& pcx) {
              // The old warning is cleared first, so a detection that reads everything removes it.
              // A walk can also bring both results and an unanswered part; then the new list is
              // taken and the warning is shown with it.
              panel.detect_error.reset();
              if (walked.unanswered) panel.detect_error = walked.unanswered->message();
              // Nothing read leaves what the last detection found.
              if (!walked.found) {
                  pcx.notify();
                  return;
              }
              // The new list replaces the old one whole, so a configuration whose source has gone
              // from the folders disappears here.
              panel.detected = std::move(walked.found->first);
              std::optional<android_project::AndroidProject> project = std::move(walked.found->second);
              // A project missing from a part not read is not a project gone.
              if (android && panel.android_bar && (project || !walked.unanswered))
                  panel.android_bar->update(app, [&](RunBar& bar, runtime::Context<RunBar>& bcx) {
                      bar.project_found(std::move(project), bcx);
                  });
              pcx.notify();
          });
      }).detach();
}

// Without a store the list in memory is the only copy, so it is left alone and only a redraw is
// asked for.
void RunsPanel::reload_added(Cx& cx) {
    if (store) added = runs::load_configs(*store, project_id);
    cx.notify();
}

// The one way in which the added list is edited. `change` edits a list it is handed and `then`
// hears how it went. With a store both run after this call has returned, so they must capture by
// value and reach the panel only through the reference passed to `then`.
void RunsPanel::change_added(std::function<void(std::vector<RunConfig>&)> change,
                             std::function<void(RunsPanel&, const base::Result<void>&, Cx&)> then, Cx& cx) {
    // With no store the edit is made in memory and cannot fail, so `then` is told of success
    // before this call returns.
    if (!store) {
        change(added);
        then(*this, {}, cx);
        cx.notify();
        return;
    }
    // The edit is given to the store's list for this project, not to `added`, which may be behind
    // it. The panel takes over the saved list when it comes back.
    auto saving = runs::change_configs_later(cx.app(), *store, project_id, std::move(change));
    cx.spawn([saving = std::move(saving), then = std::move(then)](runtime::WeakEntity<RunsPanel> self,
                                                                  runtime::App& app) mutable -> runtime::Task<void> {
          base::Result<std::vector<RunConfig>> saved = co_await std::move(saving);
          (void)self.update(app, [&](RunsPanel& panel, Cx& pcx) {
              // An empty result stands for success. On failure `added` keeps its former content,
              // so the rows go on showing the list as it was before the edit.
              base::Result<void> told{};
              if (saved)
                  panel.added = std::move(*saved);
              else
                  told =
                      base::fail(fmt::format("Could not save the run configurations: {}", saved.error().with_causes()));
              then(panel, told, pcx);
              pcx.notify();
          });
      }).detach();
}

// Closing the form here, or by cancel_form, leaves the typed text in the inputs, so opening it
// again brings the text back. Only a successful save clears them.
void RunsPanel::toggle_form(gui::Window& window, Cx& cx) {
    adding = !adding;
    form_error.reset();
    if (adding) window.focus(name_input.focus_handle());
    cx.notify();
}

void RunsPanel::cancel_form(Cx& cx) {
    adding = false;
    form_error.reset();
    cx.notify();
}

// Checks the form in two steps and closes it only when the list has been saved. Either failed
// check returns before anything is sent to the store.
void RunsPanel::save_form(Cx& cx) {
    // Outer spaces are not part of a configuration: a name typed as " dev " is checked, stored and
    // compared as "dev", and one made only of spaces counts as empty.
    const std::string name(base::trim_unicode_space(name_input.text()));
    const std::string command(base::trim_unicode_space(command_input.text()));
    if (name.empty() || command.empty()) {
        form_error = "Give the configuration a name and a command.";
        cx.notify();
        return;
    }
    // This is the same check that run_config makes before running, so a configuration refused
    // there is not accepted here.
    if (auto checked = runs::check_config(name, command); !checked) {
        form_error = base::as_sentence(checked.error().message());
        cx.notify();
        return;
    }
    // The form stays as typed, with the reason, until the list is saved.
    change_added(
        [name, command](std::vector<RunConfig>& list) {
            // Names are unique among added configurations. Saving "dev" while a "dev" exists
            // replaces its command and moves it to the end of the list, and the erase comes first
            // so that the new entry is not removed with the old.
            std::erase_if(list, [&](const RunConfig& c) { return c.name == name; });
            list.push_back({.name = name, .command = command, .custom = true, .cwd = std::nullopt});
        },
        [name, command](RunsPanel& panel, const base::Result<void>& saved, Cx&) {
            // After a failure the form keeps its text, and the reason appears inside it, so the
            // user can press Save again without retyping.
            if (!saved) {
                panel.form_error = saved.error().message();
                return;
            }
            // A form the user has closed or typed on since stays theirs.
            if (!panel.adding || base::trim_unicode_space(panel.name_input.text()) != name ||
                base::trim_unicode_space(panel.command_input.text()) != command)
                return;
            // Reached only if the form is still open and still holds what was saved. Clearing the
            // inputs now leaves it empty for the next configuration.
            panel.adding = false;
            panel.form_error.reset();
            panel.name_input.model().set_text("");
            panel.command_input.model().set_text("");
        },
        cx);
}

// The name identifies the entry, which is enough because save_form keeps names unique. The outcome
// is shown in the panel's message line, as no form need be open.
void RunsPanel::remove_added(const std::string& name, Cx& cx) {
    change_added(
        [name](std::vector<RunConfig>& list) {
            // Removing a name that is no longer in the list, say because it was removed elsewhere
            // in the meantime, changes nothing and is not an error.
            std::erase_if(list, [&](const RunConfig& c) { return c.name == name; });
        },
        [](RunsPanel& panel, const base::Result<void>& saved, Cx&) {
            if (saved)
                panel.message.reset();
            else
                panel.message = saved.error().message();
        },
        cx);
}

void RunsPanel::run_config(const RunConfig& config, Cx& cx) {
    // A configuration stored before the check held may still carry a
    // control character, which the terminal would take as a key.
    if (auto checked = runs::check_config(config.name, config.command); !checked) {
        // The refusal is shown in the panel and no event is sent, so nothing reaches a terminal.
        message = fmt::format("{} does not run: {}", config.name, base::as_sentence(checked.error().message()));
        cx.notify();
        return;
    }
    send(*this, workspace::RunsEvent{workspace::runs_event::Run{config.name, config.command, config.cwd}}, cx.app());
}

// Opens a port's address or copies it, as `copy` says. A local port has its address at once. A
// port on a server must first be forwarded to this machine, so its address is known only when the
// task below answers.
void RunsPanel::open_port(const ListeningPort& port, bool copy, Cx& cx) {
    if (!server) {
        const std::string address = fmt::format("http://localhost:{}", port.port);
        if (copy)
            ui::copy_with_notice(cx.app(), address, "the address");
        else
            send(*this, workspace::RunsEvent{workspace::runs_event::OpenUrl{address}}, cx.app());
        return;
    }
    // This stands until the forwarding answers, when either the local port or the error takes its
    // place.
    message = fmt::format("Connecting to port {} on {}\u2026", port.port, server->host);
    cx.notify();
    // The drive is copied because set_visible may reset or change `server` while the connection is
    // being made.
    cx.spawn([drive = *server, number = port.port, address = port.address, copy](
                 runtime::WeakEntity<RunsPanel> self, runtime::App& app) -> runtime::Task<void> {
          auto job =
              app.background().spawn([drive, number, address] { return runs::forward_port(drive, number, address); });
          base::Result<std::uint16_t> local = co_await std::move(job);
          self.update_if_live(app, [&](RunsPanel& panel, Cx& pcx) {
              if (!local) {
                  panel.message = local.error().with_causes();
              } else {
                  // The local port may differ from the remote one: if port 3000 is forwarded to
                  // 41000 here, the address must carry 41000. The message names both, so the user
                  // can tell which is which.
                  panel.message = fmt::format("Port {} on {} is at 127.0.0.1:{} here.", number, drive.host, *local);
                  const std::string url = fmt::format("http://127.0.0.1:{}", *local);
                  if (copy)
                      ui::copy_with_notice(app, url, "the address");
                  else
                      send(panel, workspace::RunsEvent{workspace::runs_event::OpenUrl{url}}, app);
              }
              pcx.notify();
          });
      }).detach();
}

// Stops the process behind a port and lists the ports again in the same job. The drive is copied
// at the click, so the stop goes to the machine the row was listed from, even if `server` changes
// while it runs.
void RunsPanel::stop_port(const ListeningPort& port, Cx& cx) {
    cx.spawn([drive = server, process = port.process, pid = port.pid, number = port.port, local = local_ports](
                 runtime::WeakEntity<RunsPanel> self, runtime::App& app) -> runtime::Task<void> {
          // The order matters: listing comes after the stop, so a port that closed is already
          // missing from the new list.
          auto job = app.background().spawn([drive, pid, number, local] {
              base::Result<void> stopped =
                  drive ? runs::stop_server_process(*drive, pid) : runs::stop_local_process(pid, number);
              auto listed = drive ? runs::list_server_ports(*drive) : local(std::chrono::milliseconds(0));
              return std::make_pair(std::move(stopped), std::move(listed));
          });
          auto [stopped, listed] = co_await std::move(job);
          self.update_if_live(app, [&](RunsPanel& panel, Cx& pcx) {
              // The new list is taken even when the stop failed, so the rows show the ports as
              // they are next to the reason for the failure.
              panel.message = stopped ? fmt::format("Stopped {} ({})", process, pid) : stopped.error().with_causes();
              panel.ports = std::move(listed);
              pcx.notify();
          });
      }).detach();
}

void RunsPanel::toggle_other_ports(Cx& cx) {
    show_other_ports = !show_other_ports;
    cx.notify();
}

namespace {

// What every part of the panel reads.
struct PanelParts {
    // These references hold for one render only. Click handlers must not keep them; they copy
    // `weak` and use the window and app handed to them with the click.
    gui::Window& window;
    runtime::App& app;
    runtime::WeakEntity<RunsPanel> weak;
    QColor muted;
};

// The fields work on the panel's own inputs, so what is typed outlasts the redraws and is what
// save_form reads.
gui::Element run_form(const PanelParts& parts, RunsPanel& panel) {
    gui::Window& window = parts.window;
    runtime::App& app = parts.app;
    const auto& weak = parts.weak;
    return gui::div()
        .id("run-form")
        .flex_col()
        .gap(gui::rem(0.5))
        .p(gui::rem(0.5))
        .border()
        .border_color(kit::color(app, "border"))
        .rounded(gui::px(kit::active_theme(app).radius))
        .bg(kit::color(app, "muted.background"))
        .child(kit::text_field(window, "run-name", panel.name_input).small())
        .child(kit::text_field(window, "run-command", panel.command_input).small())
        .when(panel.form_error.has_value(),
              [&](gui::Element& e) {
                  e.child(gui::div()
                              .id("run-form-error")
                              .text_size(gui::rem(0.75))
                              .text_color(kit::color(app, "danger.background"))
                              .child(panel.form_error.value_or("")));
              })
        .child(
            gui::div()
                .flex_row()
                .justify_end()
                .gap(gui::rem(0.25))
                .child(kit::button(window, "cancel-run")
                           .label("Cancel")
                           .ghost()
                           .xsmall()
                           .on_click(on_panel(weak, [](RunsPanel& p, gui::Window&, Cx& pcx) { p.cancel_form(pcx); })))
                .child(kit::button(window, "save-run")
                           .label("Save")
                           .primary()
                           .xsmall()
                           .on_click(on_panel(weak, [](RunsPanel& p, gui::Window&, Cx& pcx) { p.save_form(pcx); }))));
}

// The whole command, wrapped wherever it must be and scrolled, with its
// hidden characters written out: a command longer than its row is read here
// before it runs.
void open_command_view(const RunConfig& config, runtime::WeakEntity<RunsPanel> weak, gui::Window& window) {
    // Only the displayed text has its hidden characters written out. The Run button keeps the
    // configuration as it is stored, so run_config checks and sends the real command and not its
    // displayed form.
    const std::string name = base::with_hidden_shown(config.name, false);
    const std::string command = base::with_hidden_shown(config.command, false);
    kit::open_dialog(
        window,
        {.id = "run-command-view",
         .title = name,
         .body = [command](gui::Window&, runtime::App& app) -> gui::Element {
             // A column: the text takes the dialog's width and breaks
             // anywhere, not at its longest word's.
             return gui::div()
                 .id("run-command-whole")
                 .flex_col()
                 .min_w(gui::px(0))
                 .font_family(kit::active_theme(app).mono_font_family)
                 .text_size(gui::rem(0.75))
                 .text_color(kit::color(app, "foreground"))
                 .selectable()
                 .child(command);
         },
         .width = gui::rem(36),
         .buttons = {
             kit::DialogButton{.id = "run-command-close", .label = "Close", .variant = kit::ButtonVariant::Ghost},
             kit::DialogButton{.id = "run-command-run",
                               .label = "Run",
                               .variant = kit::ButtonVariant::Primary,
                               .on_click = [weak, config](gui::Window&, runtime::App& app) {
                                   (void)weak.update(app, [&](RunsPanel& p, Cx& cx) { p.run_config(config, cx); });
                               }}}});
}

// Draws one configuration. The handlers copy `config`, because the list it comes from is local to
// render and is gone before a click. The element ids are built from the position `i`, which is
// unique within one drawing.
gui::Element config_row(const PanelParts& parts, const RunConfig& config, std::size_t i,
                        const std::vector<runs::RunsFolder>& folders) {
    gui::Window& window = parts.window;
    runtime::App& app = parts.app;
    const auto& weak = parts.weak;
    auto name_line = gui::div().flex_row().items_center().gap(gui::rem(0.375)).min_w(gui::px(0));
    // A stored or found configuration is drawn with what it hides written
    // out; it does not run while it holds any (RunsPanel::run_config).
    const std::string command = base::with_hidden_shown(config.command, false);
    name_line.child(gui::div()
                        .text_size(gui::rem(0.875))
                        .min_w(gui::px(0))
                        .truncate()
                        .child(base::with_hidden_shown(config.name, false)));
    // The folder is named only for an added configuration that carries one. Those made in the form
    // have no folder, so they get no label.
    if (config.custom && config.cwd)
        name_line.child(gui::div()
                            .id(fmt::format("run-folder-{}", i))
                            .flex_none()
                            .text_size(gui::rem(0.75))
                            .text_color(parts.muted)
                            .child(runs::folder_label(folders, *config.cwd)));
    auto row =
        gui::div()
            .id(fmt::format("run-config-{}", i))
            .group("run-config")
            .flex_row()
            .items_center()
            .gap(gui::rem(0.375))
            .p(gui::rem(0.25))
            .rounded(gui::px(kit::active_theme(app).radius))
            .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
            .child(kit::icon_button(window, fmt::format("run-{}", i), "icons/play.svg")
                       .label(fmt::format("Run {}", config.name))
                       .tooltip("Run in a terminal")
                       .ghost()
                       .xsmall()
                       .on_click(on_panel(
                           weak, [config](RunsPanel& p, gui::Window&, Cx& pcx) { p.run_config(config, pcx); })))
            .child(gui::div()
                       .flex_col()
                       .flex_1()
                       .min_w(gui::px(0))
                       .child(std::move(name_line))
                       // Cut to the row's width, the command is read
                       // in its tooltip, and whole in its own view,
                       // opened by a click, before it runs.
                       .child(gui::div()
                                  .id(fmt::format("run-command-{}", i))
                                  .text_size(gui::rem(0.75))
                                  .font_family(kit::active_theme(app).mono_font_family)
                                  .text_color(parts.muted)
                                  .truncate()
                                  .cursor_pointer()
                                  .tooltip(ui::read_all_tooltip(command))
                                  .on_click([config, weak](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                                      open_command_view(config, weak, w);
                                  })
                                  .child(command)))
            .child(gui::div()
                       .invisible()
                       .group_hover("run-config", gui::paint().visible())
                       .child(kit::icon_button(window, fmt::format("read-run-{}", i), "icons/scroll-text.svg")
                                  .label("Read the whole command")
                                  .tooltip("Read the whole command")
                                  .ghost()
                                  .xsmall()
                                  .on_click([config, weak](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                                      open_command_view(config, weak, w);
                                  })));
    // Only added configurations can be removed. A detected one is not in the stored list, so
    // remove_added would find nothing to erase.
    if (config.custom)
        row.child(gui::div()
                      .invisible()
                      .group_hover("run-config", gui::paint().visible())
                      .child(kit::icon_button(window, fmt::format("remove-run-{}", i), "icons/delete.svg")
                                 .label("Remove configuration")
                                 .tooltip("Remove")
                                 .ghost()
                                 .xsmall()
                                 .on_click(on_panel(weak, [name = config.name](RunsPanel& p, gui::Window&, Cx& pcx) {
                                     p.remove_added(name, pcx);
                                 }))));
    return row;
}

// Draws one port with its process and actions. `own` decides only the badge; the actions are the
// same for a port of another project.
gui::Element port_row(const PanelParts& parts, const ListeningPort& port, std::size_t i, bool own) {
    gui::Window& window = parts.window;
    const auto& weak = parts.weak;
    auto row = gui::div()
                   .id(fmt::format("port-{}", i))
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.375))
                   .child(gui::div().text_size(gui::rem(0.875)).font_medium().child(fmt::format(":{}", port.port)))
                   .child(gui::div()
                              .flex_1()
                              .min_w(gui::px(0))
                              .truncate()
                              .text_size(gui::rem(0.75))
                              .text_color(parts.muted)
                              .child(fmt::format("{} \u00b7 {}", port.process, port.pid)));
    if (own) {
        const QColor badge = kit::color(parts.app, "success.background");
        // The badge's text and fill share one colour, with the fill at 14% opacity, so that the
        // text stays readable on it and both follow the theme.
        QColor fill = badge;
        fill.setAlphaF(0.14f);
        row.child(gui::div()
                      .id(fmt::format("port-badge-{}", i))
                      .px(gui::rem(0.375))
                      .rounded_full()
                      .bg(fill)
                      .text_size(gui::rem(0.75))
                      .text_color(badge)
                      .child("this project"));
    }
    row.child(
        kit::icon_button(window, fmt::format("open-port-{}", i), "icons/globe.svg")
            .label(fmt::format("Open port {}", port.port))
            .tooltip("Open in the browser pane")
            .ghost()
            .xsmall()
            .on_click(on_panel(weak, [port](RunsPanel& p, gui::Window&, Cx& pcx) { p.open_port(port, false, pcx); })));
    row.child(
        kit::icon_button(window, fmt::format("copy-port-{}", i), "icons/copy.svg")
            .label("Copy the address")
            .tooltip("Copy the address")
            .ghost()
            .xsmall()
            .on_click(on_panel(weak, [port](RunsPanel& p, gui::Window&, Cx& pcx) { p.open_port(port, true, pcx); })));
    // stop_port finds the process by its pid, so a port listed with pid 0 gets no stop button. It
    // can still be opened and its address copied.
    if (port.pid != 0)
        row.child(
            kit::icon_button(window, fmt::format("stop-port-{}", i), "icons/square-stop.svg")
                .label("Stop the process")
                .tooltip(ui::wrap_tip_text(fmt::format("Stop {} (pid {})", port.process, port.pid)))
                .ghost()
                .xsmall()
                .on_click(on_panel(weak, [port](RunsPanel& p, gui::Window&, Cx& pcx) { p.stop_port(port, pcx); })));
    return row;
}

// The ports section: its header, and the ports of this project, with the
// others when they are asked for.
void add_ports(gui::Element& panel, const PanelParts& parts, const RunsPanel& runs_panel) {
    // The split is made anew at each drawing from the last listing, so a new listing or the toggle
    // needs nothing more than a redraw.
    const runs::PortSplit split = runs::split_ports(runs_panel.ports, runs_panel.folders);
    auto header = section_header(runs_panel.server ? "Ports on the server" : "Ports", parts.app);
    // The button appears only if there are other ports to show. With 2 ports of the project and 5
    // others it reads "Show 5 more", and once they are shown it offers the way back.
    if (!split.other.empty())
        header.child(kit::button(parts.window, "other-ports")
                         .label(runs_panel.show_other_ports ? std::string("Only this project")
                                                            : fmt::format("Show {} more", split.other.size()))
                         .ghost()
                         .xsmall()
                         .on_click(on_panel(parts.weak,
                                            [](RunsPanel& p, gui::Window&, Cx& pcx) { p.toggle_other_ports(pcx); })));
    panel.child(std::move(header));
    // A copy, because `split.own` must stay as it is for the badge test below. The project's ports
    // come first: with 2 own and 5 others, rows 0 and 1 are the project's and rows 2 to 6 are the
    // others.
    std::vector<ListeningPort> listed = split.own;
    if (runs_panel.show_other_ports) listed.insert(listed.end(), split.other.begin(), split.other.end());
    // This depends on the rows to be drawn, not on the project alone: if the others are shown,
    // their rows stand here even when the project has no port listening.
    if (listed.empty())
        panel.child(gui::div()
                        .id("ports-empty")
                        .flex_row()
                        .items_center()
                        .gap(gui::rem(0.375))
                        .text_size(gui::rem(0.875))
                        .text_color(parts.muted)
                        .child(gui::svg("icons/network.svg").size(gui::rem(0.875)).flex_none())
                        .child("No server from this project is listening."));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const ListeningPort& port = listed[i];
        const bool own = std::ranges::any_of(split.own, [&](const ListeningPort& mine) { return mine == port; });
        panel.child(port_row(parts, port, i, own));
    }
}

}  // namespace

// Builds the whole panel from its current state, so a method that changes something shown here
// must call notify for it to appear. The order is the Android run, the configurations with the
// form above them, the ports, then the warning and the message.
gui::Element RunsPanel::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const PanelParts parts{
        .window = window, .app = app, .weak = cx.weak_entity(), .muted = kit::color(app, "muted.foreground")};
    const auto& weak = parts.weak;
    auto panel =
        gui::div().id("runs-panel").flex_col().gap(gui::rem(0.75)).p(gui::rem(0.5)).size_full().overflow_y_scroll();

    // Read once and used twice, so that the bar and the list below agree within one drawing. When
    // it is true, `android_bar` is known to hold a value and can be dereferenced.
    const bool android = has_android_run(app);
    if (android) panel.child(gui::view(*android_bar));

    panel.child(section_header("Run configurations", app)
                    .child(kit::icon_button(window, "rescan-runs", "icons/rotate-cw.svg")
                               .label("Detect again")
                               .tooltip("Detect again")
                               .ghost()
                               .xsmall()
                               .on_click(on_panel(weak, [](RunsPanel& p, gui::Window&, Cx& pcx) { p.detect(pcx); })))
                    .child(kit::button(window, "add-run")
                               .icon("icons/plus.svg")
                               .label("Add")
                               .ghost()
                               .xsmall()
                               .on_click(on_panel(
                                   weak, [](RunsPanel& p, gui::Window& w, Cx& pcx) { p.toggle_form(w, pcx); }))));
    if (adding) panel.child(run_form(parts, *this));

    // The added and detected lists are merged only for drawing and stay separate on the panel, so
    // a detection never overwrites what the user added.
    const std::vector<RunConfig> shown = runs::shown_configs(added, detected, android);
    if (shown.empty())
        panel.child(gui::div()
                        .id("runs-empty")
                        .text_size(gui::rem(0.875))
                        .text_color(parts.muted)
                        .child("Nothing detected. Add the commands you run often."));
    auto rows = gui::div().id("run-configs").flex_col().gap(gui::rem(0.125));
    for (std::size_t i = 0; i < shown.size(); ++i) rows.child(config_row(parts, shown[i], i, folders));
    panel.child(std::move(rows));

    add_ports(panel, parts, *this);
    // At the end, so that no row moves under the pointer when it comes.
    if (detect_error)
        panel.child(gui::div()
                        .id("runs-detect-error")
                        .flex_row()
                        .gap(gui::rem(0.375))
                        .text_size(gui::rem(0.75))
                        .text_color(parts.muted)
                        .child(gui::svg("icons/triangle-alert.svg")
                                   .size(gui::rem(0.875))
                                   .flex_none()
                                   .text_color(kit::color(app, "warning.background")))
                        .child(gui::div().grow().min_w(gui::px(0)).whitespace_normal().child(*detect_error)));
    // One message line serves running, removing and ports, so the latest outcome replaces the one
    // before. It stays until another takes its place or a removal succeeds.
    if (message)
        panel.child(gui::div().id("runs-message").text_size(gui::rem(0.75)).text_color(parts.muted).child(*message));
    return panel;
}

}  // namespace android_views
