/*
 * Shows the outdated agents as a count in the status bar and, in the popover behind it, as rows
 * with an update button. A click goes to run_update, which hands the agent's update command to the
 * terminal in front and then starts a watch on the version. The views keep no state of their own:
 * they ask AgentUpdates whether a check or an update is running each time they are built. The
 * redraws that the record's functions cause are therefore what brings labels and counts up to
 * date.
 */
#include "workspace/agent_updates/updates_popover.h"

#include <fmt/format.h>

#include "agent/setup_views/agent_icon.h"
#include "kit/button.h"
#include "kit/popover.h"
#include "kit/theme.h"
#include "workspace/agent_updates/agent_updates.h"
#include "workspace/app/settings_opening.h"
#include "workspace/chrome/status_bar.h"

namespace workspace::agent_updates {

namespace {

constexpr std::string_view explanation =
    "Each runs the agent's own updater in a terminal of the workspace in front. This updates the CLI; a chat runs on "
    "the adapter this version of Quillmarch was built with.";

}  // namespace

gui::Element update_row(const AgentUpdate& update, gui::Window& window, runtime::App& app) {
    // Refers to the agent itself and not to the list entry, so the click handler below can hold it
    // after the list it was built from is gone. The agent must outlive the element.
    const agent::SupportedAgent& agent = *update.agent;
    // An agent without an updater still gets a row, but its tooltip is empty and run_update
    // returns at once.
    const auto command = update_command(agent.id);
    // Read at each build: the label turns to "Updating" once a watch exists and back when the
    // watch is dropped, be it by success, the time limit or a new check.
    const bool updating = AgentUpdates::is_updating(app, agent.id);
    return gui::div()
        .id("agent-update-row-" + std::string(agent.id))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .child(agent::agent_icon(agent, 1.25f))
        .child(gui::div()
                   .flex_col()
                   .flex_1()
                   .min_w(gui::px(0))
                   .child(gui::div().text_sm().child(gui::text(std::string(agent.name))))
                   .child(gui::div()
                              .text_xs()
                              .text_color(kit::color(app, "muted.foreground"))
                              .child(gui::text(fmt::format("{} \u2192 {}", update.installed, update.latest)))))
        .child(kit::button(window, "agent-update-" + std::string(agent.id))
                   .label(updating ? "Updating\u2026" : "Update")
                   .tooltip(command ? fmt::format("Runs `{}` in a terminal", *command) : std::string())
                   .xsmall()
                   .on_click(
                       [&agent](const gui::ClickEvent&, gui::Window& w, runtime::App& a) { run_update(agent, w, a); }));
}

// Takes the list from the caller and shows it in the given order, but reads the busy flags from
// the app. A list passed in earlier can thus stand beside a check that is running now.
gui::Element updates_popover(const std::vector<AgentUpdate>& updates, gui::Window& window, runtime::App& app) {
    gui::Element rows = gui::div().flex_col().gap(gui::rem(0.5));
    for (const AgentUpdate& update : updates) rows.child(update_row(update, window, app));
    return gui::div()
        .id("agent-updates")
        .flex_col()
        .gap(gui::rem(0.625))
        .w(gui::rem(20))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(gui::div().font_semibold().text_sm().child("Agent updates"))
                   .child(kit::button(window, "agent-updates-check")
                              .icon("icons/rotate-cw.svg")
                              .label("Check again")
                              .tooltip("Check again: asks each CLI its version and looks for newer ones")
                              .ghost()
                              .xsmall()
                              .loading(AgentUpdates::is_checking(app))
                              .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& a) { check_now(a); })))
        .child(std::move(rows))
        .child(gui::div()
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::text(std::string(explanation))));
}

// The command is started first and the watch only after the terminal took it, so a refused run
// leaves no agent marked as updating.
void run_update(const agent::SupportedAgent& agent, gui::Window& window, runtime::App& app) {
    const auto command = update_command(agent.id);
    if (!command) return;
    const auto* dialogs = app.try_global<SettingsDialogs>();
    // Three cases end in the same notice: no dialogs are registered, they have no terminal
    // function, or that function reports that it did not run the command. The order matters, as
    // each test relies on the one before.
    if (!dialogs || !dialogs->run_in_front_terminal ||
        !dialogs->run_in_front_terminal("Update " + std::string(agent.name), std::string(*command), window, app)) {
        gui::Notification notice;
        notice.id = "agent-update-no-workspace";
        notice.text = "Open a workspace first: the update runs in its terminal.";
        window.notify(std::move(notice));
        return;
    }
    // A check may have dropped the agent meanwhile: the updater runs, but
    // there is nothing to watch.
    const std::vector<AgentUpdate> behind = AgentUpdates::behind(app);
    // Without an entry the first reading would end the watch anyway, and the button would show as
    // busy until then for no reason.
    if (std::ranges::none_of(behind, [&](const AgentUpdate& u) { return u.agent->id == agent.id; })) return;
    // The watch runs on long after this click, so it gets strings of its own.
    watch_update(app, std::string(agent.command), std::string(agent.id));
}

std::optional<gui::Element> status_item(gui::Window& window, runtime::App& app) {
    std::vector<AgentUpdate> updates = AgentUpdates::behind(app);
    // No record and nothing outdated look the same here: the list is empty and the status bar gets
    // no item at all.
    if (updates.empty()) return std::nullopt;
    // Built before the popover because it needs the size of the list, which is moved into the
    // content function further down.
    gui::Element trigger = clickable_item("status-agent-updates", app)
                               .tooltip("Newer versions of the agents' CLIs")
                               .child(gui::svg(QStringLiteral("icons/arrow-up.svg"))
                                          .size(gui::rem(0.875))
                                          .flex_none()
                                          .text_color(kit::color(app, "muted.foreground")))
                               .child(std::to_string(updates.size()));
    // The content function owns the list as it was at this render. A later check shows up in the
    // popover only when the status item is rendered again with a new list.
    return kit::Popover{
        .id = "popover:agent-updates",
        .trigger = std::move(trigger),
        .anchor = kit::Anchor::BottomRight,
        .gap = std::nullopt,
        .content = [updates = std::move(updates)](
                       kit::PopoverState&, gui::Window& w,
                       runtime::Context<kit::PopoverState>& cx) { return updates_popover(updates, w, cx.app()); },
        .framed = true}
        .render(window, app);
}

}  // namespace workspace::agent_updates
