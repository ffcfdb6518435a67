/*
 * Builds the elements that show how far each agent's set-up has come, from lists of steps the
 * caller passes in. A card draws a header and one row per step, and a row draws its step's action
 * as a link button or a command to copy; the welcome list reuses that same action drawing under
 * each agent's line. Whether a step is Needed decides both the wording and which welcome lines
 * appear. Element ids are made from the agent's id and the step's index, so they stay the same
 * between renders as long as the order of steps does.
 */
#include "agent/setup_views/setup_view.h"

#include <algorithm>

#include <fmt/format.h>
#include <QUrl>

#include "agent/setup_views/agent_icon.h"
#include "base/log.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/looks.h"
#include "kit/theme.h"
#include "ui/copy_button.h"
#include "ui/tip.h"

namespace agent {

namespace {

constexpr const char* log_target = "qm_agent::views";

// Read from the active theme at each call, so a change of theme shows at the next render.
gui::Length radius(const runtime::App& app) { return gui::px(kit::active_theme(app).radius); }

// Takes the colour by value, so the caller's own stays opaque: setup_card uses one `success` for
// the badge's text and its 15 % version for the background behind it.
QColor faint(QColor color) {
    color.setAlphaF(0.15f);
    return color;
}

// Both members point at string literals, which live as long as the program, so a StateLook can be
// copied and returned freely.
struct StateLook {
    const char* icon;
    const char* color_key;
};

StateLook look_of(StepState state) {
    switch (state) {
        case StepState::Done:
            return {"icons/circle-check.svg", "success.background"};
        case StepState::Needed:
            return {"icons/circle-x.svg", "danger.background"};
        case StepState::Info:
            return {"icons/info.svg", "muted.foreground"};
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new state is added without a look of its own.
    return {"icons/info.svg", "muted.foreground"};
}

// Hands the page to the desktop without waiting; a refusal is only logged,
// since nothing on the page depends on it.
void open_page(runtime::App& app, const std::string& url) {
    // The desktop service may be absent, in which case a click on a link does nothing.
    const auto& desktop = gui::services(app).desktop;
    if (!desktop) return;
    if (auto opened = desktop->open_url(QUrl(QString::fromStdString(url))); !opened)
        QM_LOG_TO(log_target, base::log::Level::Warn, "opening {} failed: {}", url, opened.error().with_causes());
}

// A command on one line in the monospace font, cut with "…" when narrow.
gui::Element command_text(std::string command, runtime::App& app) {
    // The zero minimum width lets the text shrink inside a flex row, which the truncation needs.
    // Callers add their own id, padding and colour to the returned element.
    return gui::div()
        .min_w(gui::px(0))
        .truncate()
        .font_family(kit::active_theme(app).mono_font_family)
        .text_xs()
        .child(std::move(command));
}

}  // namespace

// Only Needed blocks: Done and Info both pass, so {Done, Info, Done} is clear and {Done, Needed}
// is not. An empty list is clear too, so a caller that must tell "not looked yet" from "ready" has
// to test for emptiness first, as welcome_status does.
bool steps_all_clear(std::span<const SetupStep> steps) {
    return std::ranges::none_of(steps, [](const SetupStep& s) { return s.state == StepState::Needed; });
}

// Draws a step's action by the alternative the variant holds. The index is the step's place in the
// agent's full list and goes into the ids, so two actions of one agent do not collide: step 3 of
// codex gets "setup-codex-command-3" and "setup-codex-copy-3". The card and the welcome lines both
// call this and get the same ids for the same step.
gui::Element step_action(const SupportedAgent& agent, std::size_t index, const StepAction& action, gui::Window& window,
                         runtime::App& app) {
    if (const auto* link = std::get_if<LinkAction>(&action)) {
        return kit::button(window, fmt::format("setup-{}-link-{}", agent.id, index))
            .small()
            .icon(QStringLiteral("icons/external-link.svg"))
            .label(std::string(link->label))
            .on_click([url = std::string(link->url)](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                // The handler runs long after this function has returned, so it owns a copy of the
                // address rather than a reference into the step.
                open_page(app, url);
            })
            .build();
    }
    // Anything but a link must be a command here: std::get throws if the variant holds another
    // alternative, so a new kind of action needs its own branch above.
    const std::string& command = std::get<CommandAction>(action).command;
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.25))
        .w_full()
        .min_w(gui::px(0))
        .child(command_text(command, app)
                   .id(fmt::format("setup-{}-command-{}", agent.id, index))
                   .flex_1()
                   .px(gui::rem(0.5))
                   .py(gui::rem(0.25))
                   .rounded(radius(app))
                   .bg(kit::color(app, "background"))
                   .border()
                   .border_color(kit::color(app, "border")))
        .child(ui::CopyButton{
            .size = kit::Size::xsmall(),
            .id = fmt::format("setup-{}-copy-{}", agent.id, index),
            .tooltip = "Copy command",
            .value = [command](gui::Window&, runtime::App&) {
                // The capture copies the string although `command` is a reference, so the button
                // can still give the text after the steps it was drawn from are gone.
                return command;
            }}.render(window, app));
}

// Puts the state's icon beside a column with the title, the detail and, if the step has one, its
// action. The icon keeps its fixed size while the column takes the remaining width and may shrink.
// No border is drawn here; setup_card adds it to the returned element.
gui::Element setup_step_row(const SupportedAgent& agent, const SetupStep& step, std::size_t index, gui::Window& window,
                            runtime::App& app) {
    // Icon and colour come from the same lookup, so a state cannot show the icon of one state in
    // the colour of another.
    const StateLook look = look_of(step.state);
    gui::Element texts =
        gui::div()
            .flex_col()
            .flex_1()
            .min_w(gui::px(0))
            .gap(gui::rem(0.125))
            .child(gui::div().id(fmt::format("setup-{}-step-{}", agent.id, index)).text_sm().child(step.title))
            .child(gui::div().text_xs().text_color(kit::color(app, "muted.foreground")).child(step.detail));
    // In a row of its own, so that a link button keeps its own width.
    if (step.action)
        texts.child(
            gui::div().flex_row().mt(gui::rem(0.25)).child(step_action(agent, index, *step.action, window, app)));
    // Items are aligned to the top, so the icon stays beside the title when the detail or the
    // action makes the row taller; its small top margin lowers it a little towards the title's
    // line.
    return gui::div()
        .flex_row()
        .items_start()
        .gap(gui::rem(0.5))
        .px(gui::rem(0.75))
        .py(gui::rem(0.5))
        .child(gui::svg(look.icon)
                   .id(fmt::format("setup-{}-state-{}", agent.id, index))
                   .size(gui::rem(1))
                   .flex_none()
                   .mt(gui::rem(0.0625))
                   .text_color(kit::color(app, look.color_key)))
        .child(std::move(texts));
}

// Builds the header first and then appends the step rows to the card. The steps are read only
// during the call, and the recheck routine is copied into its button, so the caller need keep
// neither alive for the element's sake. With an empty list the result is the header alone, marked
// "Ready".
gui::Element setup_card(const SupportedAgent& agent, std::span<const SetupStep> steps,
                        const std::optional<RecheckAgents>& recheck, gui::Window& window, runtime::App& app) {
    // Computed once for both the title and the badge, so they always agree: a clear agent shows
    // its bare name with "Ready", any other shows "Set up" before the name and no badge.
    const bool clear = steps_all_clear(steps);
    const QColor success = kit::color(app, "success.background");
    gui::Element header = gui::div()
                              .flex_row()
                              .items_center()
                              .gap(gui::rem(0.5))
                              .px(gui::rem(0.75))
                              .py(gui::rem(0.5))
                              .child(agent_icon(agent, 1))
                              .child(gui::div()
                                         .id(fmt::format("setup-{}-title", agent.id))
                                         .flex_1()
                                         .min_w(gui::px(0))
                                         .truncate()
                                         .text_sm()
                                         .font_semibold()
                                         .child(clear ? std::string(agent.name) : fmt::format("Set up {}", agent.name)))
                              .when(clear,
                                    [&](gui::Element& e) {
                                        // Added only when nothing is Needed. The badge does not
                                        // shrink, so in a narrow card it is the title before it
                                        // that is cut.
                                        e.child(gui::div()
                                                    .id(fmt::format("setup-{}-ready", agent.id))
                                                    .flex_none()
                                                    .px(gui::rem(0.5))
                                                    .py(gui::rem(0.0625))
                                                    .rounded_full()
                                                    .text_xs()
                                                    .text_color(success)
                                                    .bg(faint(success))
                                                    .child("Ready"));
                                    })
                              .when(recheck.has_value(), [&](gui::Element& e) {
                                  // Without a recheck routine there is no button at all. The
                                  // routine is copied out of the optional into the handler,
                                  // because the click comes after this call, when the caller's
                                  // optional may be gone.
                                  e.child(kit::button(window, fmt::format("recheck-{}", agent.id))
                                              .small()
                                              .ghost()
                                              .icon(QStringLiteral("icons/redo.svg"))
                                              .label("Check again")
                                              .on_click([recheck = *recheck](const gui::ClickEvent&, gui::Window& w,
                                                                             runtime::App& app) { recheck(w, app); }));
                              });
    // The header is moved in first because children are drawn in the order they are added; the
    // step rows must follow it.
    gui::Element card = gui::div()
                            .id(fmt::format("setup-card-{}", agent.id))
                            .flex_col()
                            .w_full()
                            .set(kit::bordered_look(app))
                            .child(std::move(header));
    // Each row, the first included, gets a top border, which also separates the header from the
    // steps. The index passed on is the one that ends up in the ids of the row and its action.
    for (std::size_t i = 0; i < steps.size(); ++i)
        card.child(setup_step_row(agent, steps[i], i, window, app).border_t().border_color(kit::color(app, "border")));
    return card;
}

// Skips the installed agents and null pointers and draws a bordered row for each of the others, so
// the result may be shorter than the input or empty. A row has one of three forms: a plain
// sentence when the agent has no command, the command with a copy button, or the same with an
// "Install" button when the host passed a routine.
std::vector<gui::Element> install_rows(std::span<const std::pair<const SupportedAgent*, bool>> agents,
                                       const std::optional<InstallAgent>& install, gui::Window& window,
                                       runtime::App& app) {
    std::vector<gui::Element> rows;
    for (const auto& [agent, installed] : agents) {
        if (installed || !agent) continue;
        // An owned copy, since the text element and the copy button's handler both outlive this
        // pass of the loop.
        const std::string command(agent->install_unix);
        const QColor muted = kit::color(app, "muted.foreground");
        gui::Element texts = gui::div()
                                 .flex_col()
                                 .flex_1()
                                 .min_w(gui::px(0))
                                 .gap(gui::rem(0.125))
                                 .child(gui::div().text_sm().child(std::string(agent->name)));
        gui::Element row = gui::div()
                               .id(fmt::format("agent-install-row-{}", agent->id))
                               .flex_row()
                               .items_center()
                               .gap(gui::rem(0.5))
                               .px(gui::rem(0.75))
                               .py(gui::rem(0.5))
                               .set(kit::bordered_look(app))
                               .child(agent_icon(*agent, 1));
        // An agent whose maker gives no command line to copy says so rather
        // than offering a button that would copy nothing.
        if (command.empty()) {
            // This branch must finish the row itself: `texts` is moved from here, and the code
            // below would use it again. It also leaves out the "Install" button, as there is no
            // command to run.
            row.child(std::move(texts).child(
                gui::div().text_xs().text_color(muted).child("Install it as its maker describes.")));
            rows.push_back(std::move(row));
            continue;
        }
        row.child(std::move(texts).child(command_text(command, app)
                                             .id(fmt::format("agent-install-command-{}", agent->id))
                                             .w_full()
                                             .text_color(muted)));
        // The label is set on the rendered element and names the agent, so the copy buttons of
        // several rows can be told apart by it; the tooltip is the same for all of them.
        row.child(ui::CopyButton{.size = kit::Size::small(),
                                 .id = fmt::format("agent-install-copy-{}", agent->id),
                                 .tooltip = "Copy the command",
                                 .value = [command](gui::Window&, runtime::App&) { return command; }}
                      .render(window, app)
                      .label(fmt::format("Copy the command that installs {}", agent->name)));
        if (install) {
            // The handler copies the routine but keeps only the pointer to the agent, so the
            // SupportedAgent must outlive the row. Entries of a lasting table are fine, a
            // temporary is not.
            row.child(kit::button(window, fmt::format("agent-install-{}", agent->id))
                          .small()
                          .label("Install")
                          .tooltip("Runs the command in a terminal, where you see it")
                          .on_click([install = *install, agent](const gui::ClickEvent&, gui::Window& w,
                                                                runtime::App& app) { install(*agent, w, app); }));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The ids are compared exactly, and each of the four packages is appended to the common registry
// prefix. Any other id, an unknown or empty one included, gets the page of the last line, so a new
// agent with a package needs a branch of its own.
std::string agent_web_page(std::string_view agent_id) {
    constexpr std::string_view registry = "https://www.npmjs.com/package/";
    if (agent_id == "claude") return fmt::format("{}@anthropic-ai/claude-code", registry);
    if (agent_id == "codex") return fmt::format("{}@openai/codex", registry);
    if (agent_id == "gemini") return fmt::format("{}@google/gemini-cli", registry);
    if (agent_id == "cline") return fmt::format("{}cline", registry);
    return "https://antigravity.google/";
}

WelcomeStatus welcome_status(std::span<const SetupStep> steps) {
    // Must come before the other tests: steps_all_clear is true for an empty list, which would
    // show "Installed" before anything was looked at, and front() may not be called on an empty
    // span.
    if (steps.empty()) return {"Looking…", "muted.foreground"};
    if (steps_all_clear(steps)) return {"Installed", "success.background"};
    if (steps.front().state != StepState::Done) return {"Not installed", "muted.foreground"};
    // The program is there but a later step is open, as in {Done, Needed}; a list of {Needed}
    // alone has already returned "Not installed" above.
    return {"Needs setup", "warning.background"};
}

// Draws a line only for a step that is Needed and has an action; the remaining ones are left out,
// so an agent that is ready gets an empty result and its row stays one line high.
std::vector<gui::Element> welcome_step_lines(const SupportedAgent& agent, std::span<const SetupStep> steps,
                                             gui::Window& window, runtime::App& app) {
    std::vector<gui::Element> lines;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const SetupStep& step = steps[i];
        if (step.state != StepState::Needed || !step.action) continue;
        const bool link = std::holds_alternative<LinkAction>(*step.action);
        // The id uses the step's own index and not the number of lines drawn, so it stays the same
        // when an earlier step is completed and its line goes. The left padding of 1.625 is the
        // 1.125 passed for the agent's icon in welcome_agent_rows plus the 0.5 gap after it, which
        // lines the text up with the agent's name.
        lines.push_back(gui::div()
                            .id(fmt::format("welcome-{}-line-{}", agent.id, i))
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(0.5))
                            .pl(gui::rem(1.625))
                            // A link's detail wraps beside its button; a command takes the
                            // room and is cut.
                            .child(gui::div()
                                       .when(link, [](gui::Element& e) { e.flex_1().min_w(gui::px(0)); })
                                       .when(!link, [](gui::Element& e) { e.flex_none(); })
                                       .text_xs()
                                       .text_color(kit::color(app, "muted.foreground"))
                                       .child(link ? step.detail : std::string("Install")))
                            .child(gui::div()
                                       .when(link, [](gui::Element& e) { e.flex_none(); })
                                       .when(!link, [](gui::Element& e) { e.flex_1().min_w(gui::px(0)); })
                                       .child(step_action(agent, i, *step.action, window, app))));
    }
    return lines;
}

// Composes one row from the pieces above: the status from welcome_status, the page from
// agent_web_page and the lines from welcome_step_lines. An entry without an agent is skipped, so
// there can be fewer rows than entries. The entries are only read during the call.
std::vector<gui::Element> welcome_agent_rows(std::span<const WelcomeEntry> entries, gui::Window& window,
                                             runtime::App& app) {
    std::vector<gui::Element> rows;
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const WelcomeEntry& entry = entries[position];
        if (!entry.agent) continue;
        const SupportedAgent& agent = *entry.agent;
        const WelcomeStatus status = welcome_status(entry.steps);
        // Worked out at render time and copied into the click handler, which then needs neither
        // the entry nor the agent.
        const std::string page = agent_web_page(agent.id);
        // The empty growing element in the middle takes up the spare width, which pushes the
        // status and the page button to the right edge. The button shows only an icon, so the
        // agent's name is put into its tooltip and its label.
        gui::Element first = gui::div()
                                 .flex_row()
                                 .items_center()
                                 .gap(gui::rem(0.5))
                                 .child(agent_icon(agent, 1.125f))
                                 .child(gui::div()
                                            .flex_col()
                                            .min_w(gui::px(0))
                                            .child(gui::div().text_sm().font_semibold().child(std::string(agent.name)))
                                            .child(gui::div()
                                                       .text_xs()
                                                       .text_color(kit::color(app, "muted.foreground"))
                                                       .child(std::string(agent.maker))))
                                 .child(gui::div().flex_1())
                                 .child(gui::div()
                                            .id(fmt::format("welcome-status-{}", agent.id))
                                            .flex_none()
                                            .text_xs()
                                            .text_color(kit::color(app, status.color_key))
                                            .child(std::string(status.text)))
                                 .child(kit::icon_button(window, fmt::format("welcome-page-{}", agent.id),
                                                         QStringLiteral("icons/external-link.svg"))
                                            .xsmall()
                                            .tooltip(ui::wrap_tip_text(fmt::format("{}'s page", agent.name)))
                                            .on_click([page](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                                // A null or refusing desktop is handled inside
                                                // open_page, so the click needs no error path here.
                                                open_page(app, page);
                                            })
                                            .build()
                                            .label(fmt::format("Open {}'s page", agent.name)));
        // The step lines go in after the main line, and an empty list of them adds nothing.
        gui::Element row = gui::div()
                               .id(fmt::format("welcome-agent-{}", agent.id))
                               .flex_col()
                               .gap(gui::rem(0.375))
                               .py(gui::rem(0.625))
                               .child(std::move(first))
                               .children(welcome_step_lines(agent, entry.steps, window, app));
        if (position > 0) row.border_t().border_color(kit::color(app, "border"));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace agent
