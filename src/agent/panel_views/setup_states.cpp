/*
 * Chooses and draws what the panel shows while it has no conversation to show. setup_state picks
 * one of four states from the detection of installed agents and the checks of the chat's agent,
 * and render_setup_states draws the state it is handed: a loader, the welcome list, the setup
 * steps, or a greeting with starter cards. The starters come from two fixed sets or from the owner
 * of a custom empty panel. Clicks on agents and starters reach the panel through its weak handle,
 * so they do nothing once it is gone.
 */
#include "agent/panel_views/setup_states.h"

#include "agent/panel_views/panel_width.h"

#include <variant>

#include <fmt/format.h>

#include "agent/connection/agent_options.h"
#include "agent/setup_views/agent_icon.h"
#include "agent/setup_views/setup_view.h"
#include "base/json.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "platform/path_text.h"
#include "store/settings.h"
#include "theme/preferences.h"
#include "ui/loader.h"
#include "ui/logo.h"

namespace agent {

using gui::px;
using gui::rem;
using runtime::App;

namespace {

// Each row is a title, a subtitle and the prompt a click sends; the card shows only the first two.
// This set is for a workspace that already has something in it.
constexpr Starter project_set[] = {
    {"Explain this project", "How it is structured and where to start",
     "Explain how this project is structured: the main parts, how they fit together, and where a new contributor "
     "should start."},
    {"Find likely bugs", "Review recent changes for problems",
     "Review the uncommitted changes and the most recently changed files for likely bugs. List each issue with the "
     "file, the problem and a fix."},
    {"Plan a feature", "The steps, and what to build first",
     "Help me plan a feature. Ask me what it should do, then write a short plan: the steps in order, the files each "
     "one touches, and how to check each before the next."},
    {"Write tests", "Cover the most important code",
     "Find the most important untested code in this project and write focused tests for it."},
};

// For a workspace with nothing in it: each prompt has the agent ask the user first, since there is
// no project to read.
constexpr Starter general_set[] = {
    {"Think something through", "A plan, a spec or a decision",
     "Help me think something through. Ask me what it is, then help me turn it into a short written plan."},
    {"Check a website", "Look around it in the browser",
     "Open a website I name in the Quillmarch browser and tell me what you find: what works, what looks broken, and "
     "anything slow. Ask me which site first."},
    {"Start something new", "A script or a small project here",
     "Help me start something new in this workspace's scratch folder. Ask me what I want to build, then make it "
     "step by step."},
};

// An id that is not in the table falls back to the first supported agent, so callers need no null
// check. The table must never be empty, as front() has no value then.
const SupportedAgent& agent_row(const ChatThread& thread) {
    if (const SupportedAgent* row = supported_agent(thread.agent_id())) return *row;
    return supported_agents().front();
}

// Only a step in the Needed state counts; an Info step, such as the note on an adapter, does not
// hold the user at the setup card.
bool any_missing(const std::vector<SetupStep>& steps) {
    return std::ranges::any_of(steps, [](const SetupStep& s) { return s.state == StepState::Needed; });
}

// The setting's agent id when it is a JSON string (white space may follow).
std::string saved_default_agent_id(const store::StoreHandle& store) {
    // The setting is JSON, so the stored text carries its quotes: "codex" with them gives codex. A
    // missing setting, text that does not parse and a value of another type all give an empty id.
    const std::optional<std::string> text = store::get_setting(store, default_agent_setting);
    if (!text) return {};
    auto parsed = base::parse_json(*text);
    if (!parsed || !parsed->is_string()) return {};
    return parsed->get<std::string>();
}

// The minimum height of zero lets the box shrink below its content's height, so that a tall
// content scrolls inside it and does not push the layout.
gui::Element centred_scroll(std::string id, gui::Element inner) {
    return gui::div()
        .id(std::move(id))
        .flex_col()
        .items_center()
        .flex_1()
        .min_h(px(0))
        .w_full()
        .overflow_y_scroll()
        .p(rem(1.5))
        .child(std::move(inner));
}

}  // namespace

// Both spans look at constant arrays of this file, so they stay valid for the whole run.
std::span<const Starter> project_starters() { return project_set; }
std::span<const Starter> general_starters() { return general_set; }

// The order matters: detection first, then an empty result, then the agent's own checks. When
// nothing is known and nothing is running, the chat is shown as Empty and not held back.
SetupState setup_state(const App& app, const std::optional<std::vector<SetupStep>>& agent_checks) {
    const std::optional<AgentRows> installed = installed_agents();
    const InstalledDetection* detection = app.try_global<InstalledDetection>();
    // Looking is only for the first search: when a result is already there, a new round keeps the
    // state it gives, so the panel does not fall back to the loader.
    if (detection && detection->running() && !installed) return SetupState::Looking;
    // An empty list means the search found no agent; no list at all means there is no result yet
    // and must not lead to Welcome.
    if (installed && installed->empty()) return SetupState::Welcome;
    if (agent_checks && any_missing(*agent_checks)) return SetupState::Setup;
    return SetupState::Empty;
}

// Returns the heading and the line below it. A custom empty panel replaces both. Otherwise a chat
// in /src/shop/api of the workspace "shop" at /src/shop reads "shop › api" after the agent's name,
// and one in /src/shop itself just "shop".
std::pair<std::string, std::string> greeting(const ChatPanel& panel, const ChatThread& thread) {
    if (const auto& custom = panel.custom_empty()) return {custom->title, custom->subtitle};
    const WorkspaceInfo& ws = panel.workspace();
    const std::filesystem::path& folder = thread.spec().folder;
    std::string place = ws.name;
    // A folder path that is empty or ends in a separator has no file name to show, so the
    // workspace's name stands alone.
    if (folder.has_filename() && folder != ws.path)
        place = fmt::format("{} \u203a {}", ws.name, platform::path_text(folder.filename()));
    return {"What are we building?", fmt::format("{} in {}", agent_row(thread).name, place)};
}

// Speaks up only when the saved agent is a supported one, the default in use is another, and this
// chat runs on that default. With codex saved and claude in use, a claude chat gets the note,
// while a chat on a third agent gets none.
std::optional<std::string> default_agent_note(const ChatPanel& panel, const ChatThread& thread) {
    const SupportedAgent* saved = supported_agent(saved_default_agent_id(panel.store()));
    if (!saved) return std::nullopt;
    const SupportedAgent& fallback = default_agent(panel.store());
    if (fallback.id == saved->id || fallback.id != thread.agent_id()) return std::nullopt;
    return fmt::format("{} was not found, so new chats use {}.", saved->name, fallback.name);
}

gui::Element note_line(const PanelFrame& f, std::string text) {
    return gui::div().text_xs().text_center().text_color(kit::color(f.app, "muted.foreground")).child(std::move(text));
}

// The click handler holds the agent by reference, so the row passed in must outlive the button; a
// row copied into a local variable would not do.
gui::Element agent_button(const PanelFrame& f, const SupportedAgent& agent) {
    return kit::button(f.window, fmt::format("use-{}", agent.id))
        .small()
        .label(fmt::format("Use {}", agent.name))
        .on_click([weak = f.weak, &agent](const gui::ClickEvent&, gui::Window&, App& app) {
            (void)weak.update(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.pick_agent(agent, cx); });
        });
}

namespace {

// The box of a starter card, the panel's own or its owner's.
gui::Element starter_box(const PanelFrame& f, std::string id, std::string_view title, std::string_view subtitle) {
    // Equal flex with a minimum width of zero lets the cards of a row share its width evenly,
    // however long their texts are. The box has no click of its own: each caller adds one.
    return gui::div()
        .id(std::move(id))
        .flex_col()
        .flex_1()
        .min_w(px(0))
        .gap(rem(0.125))
        .py(rem(0.625))
        .px(rem(0.75))
        .rounded(px(kit::active_theme(f.app).radius_lg))
        .border(1)
        .border_color(kit::color(f.app, "border"))
        .cursor_pointer()
        .hover(hover_fill(kit::color(f.app, "muted.background"), kit::color(f.app, "input.border")))
        .child(gui::div().text_sm().font_medium().child(std::string(title)))
        .child(gui::div().text_xs().text_color(kit::color(f.app, "muted.foreground")).child(std::string(subtitle)));
}

}  // namespace

// The handler keeps its own copy of the starter and turns the texts into strings on the click,
// when they are handed to the panel to send.
gui::Element suggestion_card(const PanelFrame& f, std::size_t index, const Starter& starter) {
    return starter_box(f, fmt::format("suggestion-{}", index), starter.title, starter.subtitle)
        .on_click([weak = f.weak, starter](const gui::ClickEvent&, gui::Window&, App& app) {
            (void)weak.update(app, [&](ChatPanel& p, ChatPanel::Cx& cx) {
                p.send_handed({.text = std::string(starter.prompt), .title = std::string(starter.title)}, cx);
            });
        });
}

// The prompt is copied into the handler because the starters live in a list local to starter_grid,
// which is gone by the time of a click.
gui::Element starter_card(const PanelFrame& f, std::size_t index, const CustomStarter& starter) {
    // The owner decides what the prompt becomes; the panel only says which was chosen.
    return starter_box(f, fmt::format("starter-{}", index), starter.title, starter.subtitle)
        .on_click([weak = f.weak, prompt = starter.prompt](const gui::ClickEvent&, gui::Window&, App& app) {
            (void)weak.update(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.starter(prompt, cx); });
        });
}

// Builds all cards first, then deals them into rows, so the layout is the same for the owner's
// starters and the panel's own. With no cards the grid has no rows.
gui::Element starter_grid(const PanelFrame& f) {
    std::vector<gui::Element> cards;
    if (const auto& custom = f.panel.custom_empty()) {
        // An owner may leave the callback unset, which gives no cards. It is asked on every
        // drawing, so its list may change from one to the next.
        const std::vector<CustomStarter> own = custom->starters ? custom->starters() : std::vector<CustomStarter>{};
        for (std::size_t i = 0; i < own.size(); ++i) cards.push_back(starter_card(f, i, own[i]));
    } else {
        const WorkspaceInfo& ws = f.panel.workspace();
        // Both must hold for the general set: the workspace is marked empty and has no folders.
        // One folder is enough for the project set.
        const std::span<const Starter> set = ws.empty && ws.folders.empty() ? general_starters() : project_starters();
        for (std::size_t i = 0; i < set.size(); ++i) cards.push_back(suggestion_card(f, i, set[i]));
    }
    // Before the first measurement the width is unknown and counts as wide. At exactly 440 there
    // are still two columns.
    const bool narrow = f.measured_width && *f.measured_width < narrow_panel_below;
    const std::size_t columns = narrow ? 1 : 2;
    gui::Element grid = gui::div().id("starters").flex_col().w_full().gap(rem(0.5));
    grid.max_w(theme::preferences(f.app).chat_width == theme::ChatWidth::Comfortable ? rem(47.5) : rem(62.5));
    // Each round takes one row: five cards in two columns give 0 and 1, then 2 and 3, then 4 with
    // a filler.
    for (std::size_t i = 0; i < cards.size(); i += columns) {
        gui::Element row = gui::div().flex_row().gap(rem(0.5));
        // The last row may run past the cards; an empty box takes the free place so that a lone
        // card keeps half the width and does not stretch over the whole row.
        for (std::size_t j = i; j < i + columns; ++j) {
            if (j < cards.size())
                row.child(std::move(cards[j]));
            else
                row.child(gui::div().flex_1());
        }
        grid.child(std::move(row));
    }
    return grid;
}

// Turns the setup answers into the rows of the welcome list and puts the texts and a button for a
// new check around them. The button's handler keeps a copy of `recheck`, as it runs long after
// this call has returned.
gui::Element welcome_card(const PanelFrame& f, const std::vector<AgentSetupSteps>& entries, RecheckAgents recheck) {
    std::vector<WelcomeEntry> rows;
    for (const AgentSetupSteps& e : entries) rows.push_back({e.agent, e.steps});
    gui::Element box = gui::div()
                           .id("welcome-agents")
                           .flex_col()
                           .w_full()
                           .border(1)
                           .border_color(kit::color(f.app, "border"))
                           .rounded(px(kit::active_theme(f.app).radius_lg))
                           .bg(kit::color(f.app, "secondary.background"))
                           .children(welcome_agent_rows(rows, f.window, f.app));
    return gui::div()
        .id("welcome-card")
        .flex_col()
        .w_full()
        .gap(rem(1.0))
        .child(gui::div()
                   .flex_col()
                   .items_center()
                   .gap(rem(0.5))
                   .child(ui::logo(2.25f))
                   .child(gui::div().text_size(rem(1.25)).font_medium().child("Welcome to Quillmarch"))
                   .child(gui::div()
                              .max_w(rem(28.75))
                              .text_sm()
                              .text_center()
                              .text_color(kit::color(f.app, "muted.foreground"))
                              .child("Quillmarch works with the coding agents you install yourself, with your own "
                                     "sign-ins. Install one of these to start: it shows up here on its own.")))
        .child(std::move(box))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .gap(rem(0.75))
                   .child(kit::button(f.window, "welcome-recheck")
                              .small()
                              .icon("icons/redo.svg")
                              .label("Check again")
                              .on_click([recheck](const gui::ClickEvent&, gui::Window& w, App& app) {
                                  // The callback may be empty; the button is drawn all the same
                                  // and a click then does nothing.
                                  if (recheck) recheck(w, app);
                              }))
                   .child(gui::div()
                              .text_xs()
                              .text_color(kit::color(f.app, "muted.foreground"))
                              .child("Quillmarch also looks every few seconds.")));
}

// Draws the state it is given and does not check it against the answers, so both should come from
// the same moment. Each state but Empty returns from inside the switch.
gui::Element render_setup_states(const PanelFrame& f, SetupState state, const SetupAnswers& answers,
                                 RecheckAgents recheck) {
    const SupportedAgent& agent = agent_row(f.thread);
    // Null when there are no answers for this agent: Setup then draws its card without steps, and
    // Empty leaves out the adapter note.
    const std::vector<SetupStep>* agent_checks = answers.steps(agent.id);
    switch (state) {
        case SetupState::Looking:
            return gui::div()
                .id("chat-looking")
                .flex_col()
                .flex_1()
                .min_h(px(0))
                .w_full()
                .items_center()
                .justify_center()
                .gap(rem(0.75))
                .child(ui::logo(2.0f))
                .child(gui::div()
                           .flex_row()
                           .items_center()
                           .gap(rem(0.5))
                           .text_sm()
                           .text_color(kit::color(f.app, "muted.foreground"))
                           .child(ui::Loader{.id = "looking-loader"}.render(f.window, f.app))
                           .child("Looking for your coding agents\u2026"));
        case SetupState::Welcome: {
            std::vector<AgentSetupSteps> entries;
            // Without a full set of answers every supported agent is listed with no steps, so the
            // welcome list is not blank in the meantime.
            if (auto all = answers.all()) {
                entries = std::move(*all);
            } else {
                for (const SupportedAgent& row : supported_agents()) entries.push_back({&row, {}});
            }
            // The automatic margins above and below centre the column when there is room to spare;
            // a column taller than the panel starts at the top and scrolls.
            return gui::div()
                .id("welcome")
                .flex_col()
                .items_center()
                .flex_1()
                .min_h(px(0))
                .w_full()
                .overflow_y_scroll()
                .py(rem(2.0))
                .px(rem(1.5))
                .child(gui::div()
                           .w_full()
                           .max_w(rem(37.5))
                           .my(gui::auto_length())
                           .child(welcome_card(f, entries, std::move(recheck))));
        }
        case SetupState::Setup: {
            const std::vector<SetupStep> steps = agent_checks ? *agent_checks : std::vector<SetupStep>{};
            gui::Element column = gui::div().flex_col().w_full().items_center().gap(rem(1.0));
            column.child(gui::div().w_full().max_w(rem(35)).child(
                setup_card(agent, steps, std::optional<RecheckAgents>(recheck), f.window, f.app)));
            std::vector<const SupportedAgent*> others;
            // No detection result counts as no agents. The chat's own agent is left out, since its
            // steps are already on the card above.
            for (const SupportedAgent* row : installed_agents().value_or(AgentRows{}))
                if (row && row->id != agent.id) others.push_back(row);
            // Without another agent the heading would introduce an empty row, so both are left
            // out.
            if (!others.empty()) {
                gui::Element buttons = gui::div().flex_row().flex_wrap().items_center().justify_center().gap(rem(0.5));
                for (const SupportedAgent* row : others) buttons.child(agent_button(f, *row));
                column.child(gui::div()
                                 .flex_col()
                                 .items_center()
                                 .gap(rem(0.5))
                                 .child(gui::div()
                                            .text_xs()
                                            .text_color(kit::color(f.app, "muted.foreground"))
                                            .child("Or use an agent that is installed:"))
                                 .child(std::move(buttons)));
            }
            return centred_scroll("chat-setup", std::move(column));
        }
        case SetupState::Empty:
            break;
    }
    // The Empty state goes on from here: icon, heading and subheading first, then up to two notes,
    // then the starters.
    auto [heading, subheading] = greeting(f.panel, f.thread);
    gui::Element hello = gui::div()
                             .id("chat-greeting")
                             .flex_col()
                             .items_center()
                             .gap(rem(0.5))
                             .child(gui::div().mb(rem(0.25)).child(agent_icon(agent, 2.0f)))
                             .child(gui::div()
                                        .id("chat-heading")
                                        .text_size(rem(1.25))
                                        .font_medium()
                                        .text_center()
                                        .child(std::move(heading)))
                             .child(gui::div()
                                        .id("chat-subheading")
                                        .text_sm()
                                        .text_center()
                                        .text_color(kit::color(f.app, "muted.foreground"))
                                        .child(std::move(subheading)));
    // The download is news only until the adapter has answered here once,
    // wherever npm kept it.
    const auto* npx = std::get_if<NpxLaunch>(&agent.launch);
    // The note is held back only for an agent launched through npx whose package has answered
    // before. For any other launch there is no such record, and the checks alone decide. The step
    // is found by the start of its title, so a new wording of that title must keep "Adapter" in
    // front or the note disappears. Only the first match is shown.
    if (agent_checks && !(npx && adapter_answered(f.panel.store(), agent.id, std::string(npx->package))))
        for (const SetupStep& step : *agent_checks)
            if (step.state == StepState::Info && step.title.starts_with("Adapter")) {
                hello.child(note_line(f, step.detail));
                break;
            }
    // Comes after the adapter note, so the two keep the same order whenever both are shown.
    if (auto note = default_agent_note(f.panel, f.thread)) hello.child(note_line(f, std::move(*note)));
    return centred_scroll(
        "chat-empty",
        gui::div().flex_col().w_full().items_center().gap(rem(1.5)).child(std::move(hello)).child(starter_grid(f)));
}

}  // namespace agent
