#include "workspace/screen/terminal_page.h"

#include "terminal/terminal_hub.h"
#include "terminal_panel/terminal_panel.h"

namespace workspace {

namespace {

using terminal::TerminalPanel;

class PanelPage final : public TerminalPage {
public:
    explicit PanelPage(runtime::Entity<TerminalPanel> panel) : m_panel(std::move(panel)) {}

    void listen(const PageContext& context, gui::Window& window, runtime::App& app) {
        m_events = app.subscribe<terminal::TerminalPanelEvent>(
            m_panel, [sink = context.event, target = window.weak_handle()](const terminal::TerminalPanelEvent& event,
                                                                           runtime::App& a) {
                auto alive = target.lock();
                if (!alive || !*alive || !sink) return;
                if (const auto* ask = std::get_if<terminal::panel_event::Ask>(&event)) {
                    sink(ToolEvent{TestsEvent{tests_event::AskAgent{.label = ask->label, .text = ask->text}}}, **alive,
                         a);
                } else if (const auto* open = std::get_if<terminal::panel_event::OpenPath>(&event)) {
                    const std::filesystem::path given(open->path);
                    const std::filesystem::path full = given.is_absolute() ? given : open->folder / given;
                    sink(ToolEvent{TestsEvent{tests_event::OpenFile{.path = full.string(), .line = open->line}}},
                         **alive, a);
                }
            });
    }

    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return gui::AnyView(m_panel); }
    std::size_t terminal_count(const runtime::App& app) const override {
        return m_panel.read(app).terminals().read(app).terminals.size();
    }
    void new_terminal(gui::Window& window, runtime::App& app) override {
        m_panel.update(app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) { p.open_terminal(window, cx); });
    }
    void open_terminal_in(const std::filesystem::path& folder, gui::Window& window, runtime::App& app) override {
        m_panel.update(app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) { p.open_terminal_in(folder, window, cx); });
    }
    void run_command(const std::string& title, const std::string& command,
                     const std::optional<std::filesystem::path>& folder, gui::Window& window,
                     runtime::App& app) override {
        m_panel.update(app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) {
            (void)p.run_in_named_terminal(title, command, folder, window, cx);
        });
    }

private:
    runtime::Entity<TerminalPanel> m_panel;
    runtime::Subscription m_events;
};

}  // namespace

std::shared_ptr<TerminalPage> make_terminal_page(const PageContext& context, gui::Window& window, runtime::App& app) {
    auto list = terminal::TerminalHub::terminals_for(app, context.project.id, context.folder);
    std::vector<terminal::TerminalFolder> folders;
    for (const auto& path :
         context.project.path.empty() ? std::vector<std::filesystem::path>{} : std::vector{context.project.path})
        folders.push_back({.label = path.filename().string(), .path = path});
    for (const auto& path : context.project.folders)
        folders.push_back({.label = path.filename().string(), .path = path});
    list.update(app, [&](terminal::WorkspaceTerminals& l, runtime::Context<terminal::WorkspaceTerminals>& cx) {
        l.set_folder(context.folder, std::move(folders), cx);
    });
    auto panel = app.new_entity<TerminalPanel>([&](TerminalPanel::Cx& cx) { return TerminalPanel::make(list, cx); });
    auto page = std::make_shared<PanelPage>(panel);
    page->listen(context, window, app);
    return page;
}

bool workspace_terminals_kept(std::int64_t workspace_id, const runtime::App& app) {
    return terminal::TerminalHub::workspace_terminals(app, workspace_id).has_value();
}

}  // namespace workspace
