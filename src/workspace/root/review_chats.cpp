/*
 * Hosts the review queue's chats in one workspace window. A review first opens its workspace and
 * gets a number for it; that number is then spent by one of three calls: the start of a structured
 * chat, the start of the agent's CLI, or an error shown in the panel. Showing a pending notice or
 * asking for the CLI window leaves the number valid. Once a chat has an id, a second map from chat
 * to workspace takes over, and a later request to show the chat is answered from it. The host sits
 * in the app's globals, put there by the install function at the end.
 */
#include "workspace/root/review_chats.h"

#include <map>
#include <memory>

#include <fmt/format.h>

#include "agent/connection/profiles.h"
#include "agent/connection/supported_agents.h"
#include "agent/hub/workspace_chats.h"
#include "agent/panel/chat_panel.h"
#include "kit/notification.h"
#include "pull_views/github_notices.h"
#include "workspace/app/terminal_cli_form.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

using github_view::ChatState;

// Keeps the window's id, not a pointer, and looks the window up on every use. A window closed in
// the meantime therefore makes a call fail or do nothing.
class WindowReviewChats final : public github_view::ReviewChatHost {
public:
    explicit WindowReviewChats(std::uint64_t window_id) : m_window(window_id) {}

    // Lists the workspace, switches to it and hands out a number for the later calls. Both the
    // list and the screens belong to the window, so all of this runs inside one update of it.
    base::Result<std::uint64_t> open_review_chat(runtime::App& app, const store::Project& project) override {
        bool opened = false;
        const bool alive =
            update_in_window(app, m_window, [&](Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
                // A workspace already listed keeps its place, so a second review of the same
                // repository adds no second row.
                if (!w.is_listed(project.id)) w.workspaces.insert(w.workspaces.begin(), project);
                switch_to_workspace(w, project.id, window, cx);
                // The switch gives no result here. Whether it worked is read from the map of
                // screens, which must hold this workspace afterwards.
                opened = w.screens.contains(project.id);
            });
        // A closed window and a workspace that got no screen end in the same error, and neither
        // uses up a number.
        if (!alive || !opened)
            return base::fail(fmt::format("The review workspace of {} could not be opened.", project.name));
        // Counting up before the insert makes the first number 1 and the next 2. A spent number is
        // not given out again by this host, and two numbers may stand for the same workspace.
        m_panels.emplace(++m_next, project.id);
        return m_next;
    }

    // Spends the number and starts the review as a job chat in the workspace's panel. It returns
    // before the chat has an id; `stored` is called with the id once the chat is stored.
    void start_review_chat(runtime::App& app, std::uint64_t panel, const github_view::ReviewStart& start,
                           std::string_view agent_id,
                           std::function<void(std::int64_t chat, runtime::App&)> stored) override {
        auto found = m_panels.find(panel);
        if (found == m_panels.end()) return;
        const std::int64_t project = found->second;
        // The number goes before the window is tried, so it is spent even if the screen has gone,
        // and a second start with it returns at the lookup above.
        m_panels.erase(found);
        (void)update_in_window(app, m_window, [&](Workspace& w, gui::Window&, runtime::Context<Workspace>&) {
            auto screen = w.screens.find(project);
            if (screen == w.screens.end()) return;
            const runtime::Entity<agent::ChatPanel> chat_panel = screen->second.read(app).chat_panel;
            if (!chat_panel) return;
            chat_panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
                p.start_job_chat(agent::JobLink{agent::ReviewRoundJob{start.review_id}},
                                 agent::supported_agent(agent_id), start.folder, start.title, start.note, start.prompt,
                                 pcx);
                // Asked only after start_job_chat, so that thread() names the thread the panel has
                // then. The callback holds a share of the map instead of `this`, because it may
                // run after this host was replaced.
                p.when_stored(
                    p.thread(),
                    [projects = m_projects, project, stored = std::move(stored)](std::int64_t chat, runtime::App& a) {
                        (*projects)[chat] = project;
                        // The workspace is noted first, so `stored` can already ask for the chat
                        // to be shown.
                        if (stored) stored(chat, a);
                    },
                    pcx);
            });
        });
    }

    // Only asks: the number stays valid for the start that follows, by either way.
    std::optional<std::uint64_t> review_cli_window(runtime::App& app, std::uint64_t panel,
                                                   std::string_view agent_id) override {
        auto found = m_panels.find(panel);
        if (found == m_panels.end()) return std::nullopt;
        // The namespace is needed, since the bare name would find this method and not the free
        // function below.
        return workspace::review_cli_window(app, m_window, found->second, agent_id);
    }

    // Starts the review in the agent's own program in three steps: collect the form and the panel
    // inside the window's update, send outside it, then report the outcome to the panel. Unlike
    // start_review_chat it has the chat's id when it returns.
    base::Result<std::int64_t> send_review_to_cli(runtime::App& app, std::uint64_t window, std::uint64_t panel,
                                                  const github_view::ReviewStart& start,
                                                  std::string_view agent_id) override {
        auto found = m_panels.find(panel);
        if (found == m_panels.end()) return base::fail("The review's chat is no longer open.");
        const std::int64_t project = found->second;
        m_panels.erase(found);
        // Declared outside the update because both are used after it has ended.
        std::shared_ptr<CliForm> form;
        runtime::Entity<agent::ChatPanel> chat_panel;
        (void)update_in_window(app, window, [&](Workspace& w, gui::Window&, runtime::Context<Workspace>&) {
            auto screen = w.screens.find(project);
            if (screen == w.screens.end()) return;
            form = screen->second.read(app).cli_form;
            chat_panel = screen->second.read(app).chat_panel;
        });
        const agent::SupportedAgent* agent = agent::supported_agent(agent_id);
        // Covers a closed window, a missing screen, an empty form or panel and an unknown agent
        // alike. The number is already spent by then.
        if (!form || !chat_panel || !agent) return base::fail("The review's chat is no longer open.");
        // Outside the window's update: the form tells the screen of the chat it makes.
        base::Result<store::Session> sent = form->send_to_cli(
            *agent, start.folder, start.title, github_view::read_only_checkout_prompt(start.folder, start.prompt), app);
        // The panel's report takes only success or the error. The error is copied here, as the
        // return below still needs it.
        const base::Result<void> started = sent ? base::Result<void>{} : std::unexpected(sent.error());
        chat_panel.update(app,
                          [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { report_cli_start(p, started, pcx); });
        if (!sent) return std::unexpected(std::move(sent).error());
        (*m_projects)[sent->id] = project;
        return sent->id;
    }

    // True only if the text reached a panel. An unknown number, a closed window, a missing screen
    // or an empty panel each give false, and any known number is spent.
    bool show_error(runtime::App& app, std::uint64_t panel, std::string_view text) override {
        auto found = m_panels.find(panel);
        if (found == m_panels.end()) return false;
        const std::int64_t project = found->second;
        m_panels.erase(found);
        bool shown = false;
        (void)update_in_window(app, m_window, [&](Workspace& w, gui::Window&, runtime::Context<Workspace>&) {
            auto screen = w.screens.find(project);
            if (screen == w.screens.end()) return;
            const runtime::Entity<agent::ChatPanel> chat_panel = screen->second.read(app).chat_panel;
            if (!chat_panel) return;
            chat_panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
                p.show_error(std::string(text), pcx);
                shown = true;
            });
        });
        return shown;
    }

    // Does not erase the number, because the start or the error that follows the notice still has
    // to find the panel by it.
    void show_pending(runtime::App& app, std::uint64_t panel, std::string_view title,
                      std::string_view notice) override {
        auto found = m_panels.find(panel);
        if (found == m_panels.end()) return;
        const std::int64_t project = found->second;
        (void)update_in_window(app, m_window, [&](Workspace& w, gui::Window&, runtime::Context<Workspace>&) {
            auto screen = w.screens.find(project);
            if (screen == w.screens.end()) return;
            const runtime::Entity<agent::ChatPanel> chat_panel = screen->second.read(app).chat_panel;
            if (!chat_panel) return;
            chat_panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
                p.show_pending(std::string(title), std::string(notice), pcx);
            });
        });
    }

    // Turns the hub's five states into the queue's four kinds. None means that the workspace has
    // no chats in the hub or that the hub has no status for this chat, which differs from
    // Finished.
    std::optional<ChatState> chat_state(const runtime::App& app, std::int64_t project,
                                        std::int64_t chat) const override {
        auto chats = agent::ChatHub::find_chat(app, project);
        if (!chats) return std::nullopt;
        auto status = chats.read(app).chat_status(app, chat);
        if (!status) return std::nullopt;
        switch (status->state) {
            case agent::ChatState::Asking:
                return ChatState{ChatState::Kind::Asking, status->text.value_or("")};
            case agent::ChatState::Working:
                return ChatState{ChatState::Kind::Working, status->text.value_or("")};
            case agent::ChatState::Failed:
                return ChatState{ChatState::Kind::Stopped, status->text.value_or("")};
            // Whether the user has seen the result makes no difference to the queue, so both count
            // as finished, and no text is passed on.
            case agent::ChatState::Unseen:
            case agent::ChatState::Idle:
                break;
        }
        return ChatState{ChatState::Kind::Finished, {}};
    }

    // Watches all the workspace's chats at once. The callback is not told which chat changed, so
    // the caller has to ask chat_state again.
    std::optional<runtime::Subscription> observe_chats(runtime::App& app, std::int64_t project,
                                                       std::function<void(runtime::App&)> changed) override {
        auto chats = agent::ChatHub::find_chat(app, project);
        if (!chats) return std::nullopt;
        return app.observe(chats, [changed = std::move(changed)](runtime::App& a) { changed(a); });
    }

    // Knows only chats that this host started and that have an id; others are ignored.
    void show_chat(runtime::App& app, std::int64_t chat) override {
        auto found = m_projects->find(chat);
        if (found == m_projects->end()) return;
        const std::int64_t project = found->second;
        // Put off so that the window is not updated in the middle of the caller's work. Only plain
        // ids are captured, so the host need not exist when it runs.
        app.defer([window = m_window, project, chat](runtime::App& a) {
            (void)update_in_window(a, window, [&](Workspace& w, gui::Window& win, runtime::Context<Workspace>& cx) {
                w.open_chat_of_workspace(project, chat, win, cx);
            });
        });
    }

    void notify(runtime::App& app, github_view::NoticeKind kind, std::string_view title,
                std::string_view text) override {
        gui::Window* window = find_window(app, m_window);
        if (!window) return;
        // A failure replaces the one before, as on the GitHub screens.
        const bool failed = kind == github_view::NoticeKind::Error;
        kit::notify(*window, kit::Notification{
                                 .id = failed ? std::string(pull_views::github_failure_notice) : std::string(),
                                 .title = title.empty() ? std::nullopt : std::optional(std::string(title)),
                                 .message = std::string(text),
                                 .kind = kind == github_view::NoticeKind::Error     ? gui::NotificationKind::Error
                                         : kind == github_view::NoticeKind::Warning ? gui::NotificationKind::Warning
                                                                                    : gui::NotificationKind::Info});
    }

    std::uint64_t window() const { return m_window; }

private:
    std::uint64_t m_window;
    // The last number given out; 0 is never one.
    std::uint64_t m_next = 0;
    // The panels opened for starts not finished yet, by their number.
    std::map<std::uint64_t, std::int64_t> m_panels;
    // The workspace of each chat started here; shared with the starts whose
    // chat is stored after they return.
    std::shared_ptr<std::map<std::int64_t, std::int64_t>> m_projects =
        std::make_shared<std::map<std::int64_t, std::int64_t>>();
};

}  // namespace

// The agent is checked first, as that needs no window. After that the workspace's screen must
// exist with both a form and a panel, since the panel's store holds the profiles that say how the
// agent opens.
std::optional<std::uint64_t> review_cli_window(runtime::App& app, std::uint64_t window_id, std::int64_t project_id,
                                               std::string_view agent_id) {
    if (!agent::supported_agent(agent_id)) return std::nullopt;
    bool wanted = false;
    (void)update_in_window(app, window_id, [&](Workspace& w, gui::Window&, runtime::Context<Workspace>&) {
        auto screen = w.screens.find(project_id);
        if (screen == w.screens.end()) return;
        const WorkspaceScreen& shown = screen->second.read(app);
        if (!shown.cli_form || !shown.chat_panel) return;
        wanted = agent::opens_in_cli(agent::agent_profiles(shown.chat_panel.read(app).store()), agent_id);
    });
    if (!wanted) return std::nullopt;
    return window_id;
}

// The first window stays host while it is open. With window 3 as host, a call for window 5 changes
// nothing; once 3 has closed, the next call makes its own window the host.
void install_review_chats(runtime::App& app, std::uint64_t window_id) {
    if (const auto* installed = app.try_global<github_view::ReviewChats>()) {
        // A host of another class gives null here and is replaced.
        const auto* host = dynamic_cast<const WindowReviewChats*>(installed->host.get());
        if (host && find_window(app, host->window())) return;
    }
    // The maps belong to the host, so a new one starts without the panel numbers and chats of the
    // one before.
    app.set_global(github_view::ReviewChats{std::make_shared<WindowReviewChats>(window_id)});
}

}  // namespace workspace
