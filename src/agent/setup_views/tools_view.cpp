/*
 * Builds the page on which tool servers are added, switched, removed or copied from an agent's
 * settings, and skills are listed, opened and created. reload reads the server list from the store
 * at once, while found servers and skills arrive later from a background scan. Each change to the
 * servers hands a whole new list to save_servers, which replaces m_servers only after the write
 * has succeeded. Until then m_asked carries the newest list asked for, so that the next change
 * builds on it. render draws from these fields, and the controls call back through weak handles.
 */
#include "agent/setup_views/tools_view.h"

#include <utility>

#include <fmt/format.h>

#include "agent/setup_views/mcp_server_form.h"
#include "base/text.h"
#include "kit/button.h"
#include "kit/looks.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "platform/root.h"
#include "store/writer_lane.h"
#include "ui/tip.h"

namespace agent {

namespace {

gui::TextInput single_line(std::string placeholder) {
    return gui::TextInput({.mode = gui::InputMode::SingleLine, .placeholder = std::move(placeholder)});
}

// The id sits on the outer column, so it covers title and description together. The element is
// returned by value, and render adds a top margin to the later sections.
gui::Element section_header(std::string id, std::string title, std::string description, runtime::App& app) {
    return gui::div()
        .id(std::move(id))
        .flex_col()
        .gap(gui::rem(0.125))
        .child(gui::div().text_sm().font_semibold().child(std::move(title)))
        .child(gui::div().text_xs().text_color(kit::color(app, "muted.foreground")).child(std::move(description)));
}

// The card every row of the page's three lists sits in.
gui::Element row_card(std::string id, runtime::App& app) {
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.625))
        .px(gui::rem(0.75))
        .py(gui::rem(0.5))
        .set(kit::bordered_look(app));
}

// The zero minimum width lets the column shrink below the width of its text, so that long names
// and commands are cut off and the controls beside them keep their place in the row. Only the
// second line takes an id, which lets it be looked up apart from the rest of the row.
gui::Element row_texts(std::string first, std::string second, std::string second_id, runtime::App& app) {
    return gui::div()
        .flex_col()
        .flex_1()
        .min_w(gui::px(0))
        .gap(gui::rem(0.125))
        .child(gui::div().text_sm().truncate().child(std::move(first)))
        .child(gui::div()
                   .id(std::move(second_id))
                   .text_xs()
                   .truncate()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(std::move(second)));
}

// Folds ASCII letters only: "Memory" matches "memory", but "Ärger" does not match "ärger".
bool names_match(std::string_view a, std::string_view b) { return base::ascii_iequals(a, b); }

}  // namespace

// Only sets up the fields and reads nothing. The lists stay empty until reload runs, which create
// sees to. In the environment field Enter starts a new line, because each variable needs a line of
// its own.
ToolsView::ToolsView(Options options)
    : m_options(std::move(options)),
      m_name_input(single_line("Name, e.g. memory")),
      m_command_input(single_line("Command, e.g. npx -y @modelcontextprotocol/server-memory")),
      m_env_input(gui::TextInput({.mode = gui::InputMode::MultiLine,
                                  .placeholder = "Environment, one KEY=value per line (optional)",
                                  .rows = {2, 6},
                                  .enter = gui::EnterKey::NewLine,
                                  .keeping = gui::not_kept("a tool's settings, stored by the form's Save")})),
      m_skill_name_input(single_line("New skill's name")) {}

// The view is still a local here and is moved into the entity on return. The scan that reload
// starts must therefore find the view through its weak entity and not through a this pointer.
runtime::Entity<ToolsView> ToolsView::create(runtime::App& app, Options options) {
    return app.new_entity<ToolsView>([&](runtime::Context<ToolsView>& cx) {
        ToolsView view(std::move(options));
        view.reload(cx);
        return view;
    });
}

void ToolsView::reload(runtime::Context<ToolsView>& cx) {
    // Read right here and not in the scan, so the first draw already has the stored servers. The
    // found servers and the skills keep their previous values until the new scan lands.
    m_servers = load_mcp_servers(m_options.store);
    // An empty folder is one the scan leaves out.
    std::filesystem::path home = m_options.home.value_or(std::filesystem::path());
    std::filesystem::path project = m_options.project.value_or(std::filesystem::path());
    // The old scan is dropped first, so that only the newest one lands.
    m_scan_task.reset();
    m_scan_task = cx.spawn([home = std::move(home), project = std::move(project)](
                               runtime::WeakEntity<ToolsView> self, runtime::App& app) -> runtime::Task<void> {
        // The job holds its own copies of the two paths and touches no field of the view, since it
        // runs in the background. Both searches go into one job, so one result carries both lists.
        auto job = app.background().spawn(
            [home, project] { return std::pair(find_agent_mcp_servers(home, project), list_skills(home, project)); });
        auto found = co_await std::move(job);
        (void)self.update(app, [&](ToolsView& view, runtime::Context<ToolsView>& cx) {
            // Both lists are replaced in the same update, so a draw cannot pair the new servers
            // with the old skills.
            view.m_imported = std::move(found.first);
            view.m_skills = std::move(found.second);
            cx.notify();
        });
    });
}

// The check and the new list both start from latest(), so a name whose write is still waiting
// already counts as taken. When the check refuses, after is called with false before this returns;
// otherwise it is called when the write is answered. A caller must cope with both, and after may
// be empty.
void ToolsView::add_server(McpServerConfig config, runtime::Context<ToolsView>& cx, AfterSave after) {
    if (auto refused = check_mcp_server(config, latest())) {
        m_error = std::move(*refused);
        cx.notify();
        if (after) after(*this, false, cx);
        return;
    }
    std::vector<McpServerConfig> list = latest();
    list.push_back(std::move(config));
    save_servers(std::move(list), cx, std::move(after));
}

// Writes the whole list and shows it only once it is stored. Writes may overlap: each carries the
// full list, including the changes asked before it, so the last one is enough by itself. On
// failure m_servers is left alone, and the page goes on showing the last list that was saved.
void ToolsView::save_servers(std::vector<McpServerConfig> list, runtime::Context<ToolsView>& cx, AfterSave after) {
    // Numbers this write so that its answer can tell whether a newer one was asked meanwhile. With
    // two quick changes the numbers are 1 and 2, and m_saves is 2 when the first answer arrives.
    const std::uint64_t ask = ++m_saves;
    m_asked = list;
    // The write runs after this function has returned, so the lambda keeps its own copy of the
    // list. The copy must be taken before the task below moves the list away.
    auto saving = store::write_later(cx.app(), m_options.store,
                                     [list](const store::StoreHandle& s) { return save_mcp_servers(s, list); });
    // Detached and not kept in a field like the scan, because a newer save must not drop the
    // answer to an older one. The weak handle means that a waiting write does not keep the page
    // alive.
    cx.spawn([saving = std::move(saving), list = std::move(list), ask, after = std::move(after)](
                 runtime::WeakEntity<ToolsView> weak, runtime::App& app) mutable -> runtime::Task<void> {
          base::Result<void> saved = co_await std::move(saving);
          (void)weak.update(app, [&](ToolsView& view, runtime::Context<ToolsView>& vcx) {
              // Only the newest write clears m_asked. If answer 1 of 2 cleared it, a change made
              // before answer 2 would start without the second change. It is cleared on failure
              // too, so a refused change does not slip into the next list.
              if (ask == view.m_saves) view.m_asked.reset();
              if (saved) {
                  // A successful save also clears an error left by something else, such as a skill
                  // that could not be created, since the page has one message for all.
                  view.m_error.reset();
                  view.m_servers = std::move(list);
              } else {
                  view.m_error = fmt::format("Could not save: {}", saved.error().with_causes());
              }
              // Called once the list and the error are up to date, so the callback sees the
              // outcome in the view as well as in its flag.
              if (after) after(view, saved.has_value(), vcx);
              vcx.notify();
          });
      }).detach();
}

// An index past the end removes nothing, but the unchanged list is still written.
void ToolsView::remove_server(std::size_t index, runtime::Context<ToolsView>& cx) {
    std::vector<McpServerConfig> list = latest();
    if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    save_servers(std::move(list), cx);
}

void ToolsView::set_enabled(std::size_t index, bool on, runtime::Context<ToolsView>& cx) {
    std::vector<McpServerConfig> list = latest();
    if (index < list.size()) list[index].enabled = on;
    save_servers(std::move(list), cx);
}

// Goes through the same check as the form, so a name already taken is refused with a message. The
// config is copied whole, with its environment and its enabled state.
void ToolsView::import_server(const McpServerConfig& config, runtime::Context<ToolsView>& cx) {
    add_server(config, cx);
}

// Turns the typed text into a config: the first word of the command line is the program and the
// rest are its arguments. For npx -y "my server" that gives npx with the two arguments -y and my
// server. The remaining rules on names are left to add_server.
void ToolsView::add_from_form(gui::Window&, runtime::Context<ToolsView>& cx) {
    std::vector<std::string> words = split_command_line(m_command_input.text());
    // Has to come before words.front() and words.begin() + 1 below, neither of which is valid on
    // an empty list. The fields are left as typed.
    if (words.empty()) {
        m_error = "A server needs a command.";
        cx.notify();
        return;
    }
    McpServerConfig config;
    config.name = std::string(base::trim_unicode_space(m_name_input.text()));
    config.command = std::move(words.front());
    config.args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
    config.env = parse_env_lines(m_env_input.text());
    config.enabled = true;
    // The form keeps what was typed until the list holding it is stored.
    add_server(std::move(config), cx, [](ToolsView& view, bool saved, runtime::Context<ToolsView>& vcx) {
        // The callback captures nothing and works on the view it is given, because it can run long
        // after add_from_form has returned. On a refusal or a failed write it leaves the fields
        // alone, so the same form can be sent again.
        if (!saved) return;
        for (const gui::TextInput* input : {&view.m_name_input, &view.m_command_input, &view.m_env_input})
            input->model().set_text("");
        vcx.notify();
    });
}

void ToolsView::create_skill(gui::Window& window, runtime::Context<ToolsView>& cx) {
    if (!m_options.project) return;
    // The project is a workspace the model holds: the skill is written from
    // its held root, never from a folder opened again by its path.
    base::Result<platform::Root> project = platform::Root::held_folder(*m_options.project);
    // A root that could not be had is turned into the same kind of result as a failed creation, so
    // one branch below reports both.
    auto created = project ? agent::create_skill(*project, m_skill_name_input.text(), "")
                           : base::Result<std::filesystem::path>(std::unexpected(std::move(project).error()));
    // Returns before the name is cleared, so a refused name stays in its field to be corrected.
    if (!created) {
        m_error = created.error().with_causes();
        cx.notify();
        return;
    }
    m_error.reset();
    m_skill_name_input.model().set_text("");
    // The new skill shows up when this scan lands, not at once. Opening the file does not wait for
    // that, since the path is already known from the result.
    reload(cx);
    if (m_options.on_open) m_options.on_open(*created, window, cx);
    cx.notify();
}

void ToolsView::open_skill(const std::filesystem::path& path, gui::Window& window, runtime::Context<ToolsView>& cx) {
    if (m_options.on_open) m_options.on_open(path, window, cx);
}

// Draws from m_servers, the saved list. A switch whose write fails is therefore drawn in its old
// position again.
gui::Element ToolsView::server_row(std::size_t index, gui::Window& window, runtime::Context<ToolsView>& cx) const {
    const McpServerConfig& server = m_servers[index];
    std::string command = command_display(server);
    // Tells how many variables there are without showing their names or values. One gives "1
    // environment variable", two give "2 environment variables", and none adds nothing.
    if (!server.env.empty())
        command += fmt::format(" · {} environment variable{}", server.env.size(), server.env.size() == 1 ? "" : "s");
    auto self = cx.weak_entity();
    return row_card(fmt::format("mcp-server-{}", index), cx)
        .child(gui::svg(QStringLiteral("icons/plug.svg"))
                   .size(gui::rem(0.875))
                   .flex_none()
                   .text_color(kit::color(cx, "link")))
        .child(row_texts(server.name, std::move(command), fmt::format("mcp-command-{}", index), cx))
        .child(kit::switch_(window, fmt::format("mcp-enabled-{}", index))
                   .checked(server.enabled)
                   .on_change([self, index](bool on, gui::Window&, runtime::App& app) {
                       (void)self.update(app, [&](ToolsView& view, runtime::Context<ToolsView>& cx) {
                           view.set_enabled(index, on, cx);
                       });
                   }))
        .child(kit::button(window, fmt::format("mcp-remove-{}", index))
                   .xsmall()
                   .ghost()
                   .label("Remove")
                   .on_click([self, index](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                       (void)self.update(app, [&](ToolsView& view, runtime::Context<ToolsView>& cx) {
                           view.remove_server(index, cx);
                       });
                   }));
}

gui::Element ToolsView::imported_row(std::size_t index, gui::Window& window, runtime::Context<ToolsView>& cx) const {
    const FoundServer& found = m_imported[index];
    // Compares names only, so a server of the same name with another command also counts as added.
    // As m_servers is the saved list, the label changes to "Added" when the write has succeeded,
    // and back again when that server is removed.
    const bool added = std::ranges::any_of(
        m_servers, [&](const McpServerConfig& server) { return names_match(server.name, found.server.name); });
    auto self = cx.weak_entity();
    kit::Button button = kit::button(window, fmt::format("mcp-import-{}", index))
                             .small()
                             .label(added ? "Added" : "Use for every agent")
                             .tooltip(ui::wrap_tip_text("Copies it, with its environment, into Quillmarch's list"))
                             .disabled(added);
    if (!added) {
        // Keeps a copy of the found server and not its index, because a new scan can replace
        // m_imported between the draw and the click.
        button.on_click([self, server = found.server](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
            (void)self.update(
                app, [&](ToolsView& view, runtime::Context<ToolsView>& cx) { view.import_server(server, cx); });
        });
    }
    return row_card(fmt::format("mcp-imported-{}", index), cx)
        .child(row_texts(fmt::format("{} · {}", found.server.name, found.agent), command_display(found.server),
                         fmt::format("mcp-imported-command-{}", index), cx))
        .child(button.build());
}

// The line reads like "review · Claude Code, every project", where the last part tells a skill
// from the home folder from one of this project.
gui::Element ToolsView::skill_row(std::size_t index, gui::Window& window, runtime::Context<ToolsView>& cx) const {
    const Skill& skill = m_skills[index];
    auto self = cx.weak_entity();
    gui::Element row = row_card(fmt::format("skill-{}", index), cx)
                           .child(gui::svg(QStringLiteral("icons/sparkles.svg"))
                                      .size(gui::rem(1))
                                      .flex_none()
                                      .text_color(kit::color(cx, "muted.foreground")))
                           .child(row_texts(fmt::format("{} · {}, {}", skill.name, skill.agent,
                                                        skill.global ? "every project" : "this project"),
                                            skill.description, fmt::format("skill-description-{}", index), cx));
    // Without a host that opens files, a button would promise what nothing does.
    if (m_options.on_open) {
        row.child(kit::button(window, fmt::format("skill-open-{}", index))
                      .small()
                      .ghost()
                      .label("Open")
                      .on_click([self, path = skill.path](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                          (void)self.update(app, [&](ToolsView& view, runtime::Context<ToolsView>& cx) {
                              view.open_skill(path, w, cx);
                          });
                      }));
    }
    return row;
}

// Built anew on each render, but the inputs are fields of the view, so what was typed outlives a
// redraw. The button passes no text along: add_from_form reads the fields at the time of the
// click.
gui::Element ToolsView::server_form(gui::Window& window, runtime::Context<ToolsView>& cx) const {
    auto self = cx.weak_entity();
    return gui::div()
        .id("mcp-form")
        .flex_col()
        .gap(gui::rem(0.5))
        .p(gui::rem(0.75))
        .set(kit::bordered_look(cx))
        .bg(kit::color(cx, "muted.background"))
        .child(kit::text_field(window, "mcp-name", m_name_input).small())
        .child(kit::text_field(window, "mcp-command", m_command_input).small())
        .child(kit::text_area(window, "mcp-env", m_env_input).small())
        .child(gui::div().flex_row().justify_end().child(
            kit::button(window, "mcp-add")
                .small()
                .primary()
                .icon(QStringLiteral("icons/plus.svg"))
                .label("Add server")
                .on_click([self](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                    (void)self.update(
                        app, [&](ToolsView& view, runtime::Context<ToolsView>& cx) { view.add_from_form(w, cx); });
                })));
}

// Puts the page together from the current fields, with no reading of the store or the disk. The
// element ids end in the row's index, so they move with the rows when a list changes.
gui::Element ToolsView::render(gui::Window& window, runtime::Context<ToolsView>& cx) {
    gui::Element page = gui::div().id("tools-page").flex_col().gap(gui::rem(0.5)).w_full();
    page.child(section_header("mcp-servers-header", "MCP servers for every agent",
                              "Quillmarch starts these for each chat, along with its own (browser, devices, tests). "
                              "Local servers only.",
                              cx));
    for (std::size_t i = 0; i < m_servers.size(); ++i) page.child(server_row(i, window, cx));
    page.child(server_form(window, cx));
    // Shown under the form whatever the cause, whether a refused server, a failed write or a skill
    // that could not be created. The message stays until a later success clears it or another
    // error replaces it.
    if (m_error)
        page.child(gui::div()
                       .id("tools-error")
                       .text_xs()
                       .truncate()
                       .text_color(kit::color(cx, "danger.background"))
                       .child(*m_error));
    // Left out altogether when nothing was found, which is also the case until the first scan
    // lands. The skills section keeps its header and says that there are none.
    if (!m_imported.empty()) {
        page.child(section_header("mcp-imported-header", "In your agents' own settings",
                                  "Each agent starts these itself. Copy one here to give it to every agent.", cx)
                       .mt(gui::rem(0.75)));
        for (std::size_t i = 0; i < m_imported.size(); ++i) page.child(imported_row(i, window, cx));
    }
    page.child(section_header("skills-header", "Skills",
                              "Instructions agents load when a task needs them (SKILL.md files for Claude Code and "
                              "Codex).",
                              cx)
                   .mt(gui::rem(0.75)));
    for (std::size_t i = 0; i < m_skills.size(); ++i) page.child(skill_row(i, window, cx));
    if (m_skills.empty())
        page.child(gui::div()
                       .id("skills-empty")
                       .text_sm()
                       .text_color(kit::color(cx, "muted.foreground"))
                       .child("No skills yet."));
    // A new skill is written into the project, so without one the name field and the button are
    // not drawn. create_skill checks for the project again by itself.
    if (m_options.project) {
        auto self = cx.weak_entity();
        page.child(gui::div()
                       .id("skill-create-row")
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .child(gui::div()
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .child(kit::text_field(window, "skill-name", m_skill_name_input).small()))
                       .child(kit::button(window, "skill-create")
                                  .small()
                                  .label("New project skill")
                                  .on_click([self](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                                      (void)self.update(app, [&](ToolsView& view, runtime::Context<ToolsView>& cx) {
                                          view.create_skill(w, cx);
                                      });
                                  })));
    }
    return page;
}

}  // namespace agent
