#pragma once

// The GitHub view's chats about pull requests. Such a chat never works in a
// workspace: it belongs to the repository's review project (its review
// clone) and runs in the checkout of the pull request beside the clone,
// which is made before the chat's first prompt. Each repository has one chat
// panel, made when its first chat opens and kept while the view lives; it
// shows the chat of the pull request open in the repository's panel. The
// agent work the view's pull-request panels ask for (reviews, walkthroughs,
// questions about lines, second looks at a finding) ends here too.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "github_view/inbox.h"
#include "pulls/pull_action.h"
#include "pulls/repo_link.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/reviews.h"
#include "store/sessions.h"
#include "workspace/screen/cli_form.h"

namespace gui {
class Window;
}

namespace workspace {

using github_view::RepoKey;

// ----- The texts of a pull request's chat

inline constexpr std::string_view pull_chat_hint =
    "Ask about the change, or start with a template. Chats here only read: nothing is edited or pushed.";
// "#12 Fix login", or "Pull request #12" without a known title.
std::string pull_chat_title(std::uint64_t number, const std::optional<std::string>& title);
std::string pull_chat_placeholder(std::uint64_t number);
// What the first send shows while the checkout is made.
std::string checkout_step(const RepoKey& repo, std::uint64_t number, bool cloned);
// "Getting #7 ready…", or the clone of a repository not on this computer yet.
std::string getting_ready_notice(std::uint64_t number);
std::string clone_notice(const RepoKey& repo, std::uint64_t number, bool cloned);
// The review clone of the repository has its ".git".
bool review_clone_exists(const RepoKey& repo);
// The pull request a chat's folder is the checkout of: its last part "pr-"
// and a decimal number, a "+" before the digits allowed.
std::optional<std::uint64_t> pull_of_folder(const std::filesystem::path& folder);
// A finding's status as a reply to it reads.
std::string_view finding_status_label(std::string_view status);

// The two texts of a claim chat: its title and what the transcript shows.
struct ClaimTexts {
    std::string title;
    std::string shown;
};
ClaimTexts claim_texts(const store::PrFinding& finding, std::uint64_t number);

// Types the prompt, behind the note that the checkout is read-only, into
// the program of the form's chat (reused or started as the form decides).
[[nodiscard]] base::Result<store::Session> send_to_pull_request_cli(CliForm& form, const agent::SupportedAgent& agent,
                                                                    const std::filesystem::path& folder,
                                                                    const std::string& title, std::string_view prompt,
                                                                    runtime::App& app);

// ----- The chats

class PullChats {
public:
    using Cx = runtime::Context<PullChats>;

    PullChats(runtime::Entity<github_view::GithubView> view, store::StoreHandle store)
        : m_view(std::move(view)), m_store(std::move(store)) {}
    // Follows the view's pull-request panels: the pull request opened in one
    // opens its chat, and what a panel asks for comes here.
    static runtime::Entity<PullChats> create(runtime::App& app, runtime::Entity<github_view::GithubView> view,
                                             store::StoreHandle store, std::uint64_t window_id);

    // The repository's review project, its folder made when missing.
    [[nodiscard]] base::Result<store::Project> chat_project(const RepoKey& repo) const;
    // The repository's one panel, made on first use.
    runtime::Entity<agent::ChatPanel> chat_panel_for(const RepoKey& repo, const store::Project& project, Cx& cx);
    // Configures the repository's panel for the pull request and shows its
    // newest chat in the checkout's folder, or a new one.
    void open_pull_chat(const RepoKey& repo, std::uint64_t number, Cx& cx);
    // A stored chat of a review project, shown in its repository's panel.
    void open_chat_session(const store::Project& project, std::int64_t chat_id, Cx& cx);
    // Shows the column, then the stored chat wherever it belongs.
    void open_session(std::int64_t chat_id, Cx& cx);
    // The composer of the selected repository's panel takes the focus;
    // false when the repository has no chat open.
    bool focus_chat(Cx& cx);
    void new_chat(Cx& cx);
    // Flips the chat column and remembers it.
    void toggle_chats(Cx& cx);
    // The window's sidebar choice, which the view's own list follows.
    void set_sidebar_shown(bool shown, Cx& cx);
    // What a pull-request panel asks of the view.
    void on_agent_request(const pulls::RepoLink& link, const pulls::PullAction& action, Cx& cx);
    // The repository's panel shown on the pull request and waiting for a
    // request chat; none when its project could not be had (the window says so).
    std::optional<runtime::Entity<agent::ChatPanel>> pull_chat_panel(const RepoKey& repo, std::uint64_t number, Cx& cx);
    void on_chat_event(const RepoKey& repo, const agent::ChatPanelEvent& event, Cx& cx);
    // Reads the pull request, then runs the template: a review template
    // starts an agent review, a prompt template a turn of the chat.
    void start_with_template(const RepoKey& repo, std::string_view template_id, Cx& cx);
    // Drops the finished ones first.
    void keep_task(runtime::Task<void> task);

    // The panel the column shows: the selected repository's, once one of
    // its chats was opened, while the column is shown.
    std::optional<runtime::Entity<agent::ChatPanel>> shown_panel(const runtime::App& app) const;
    // Whether the shown panel's chat can move into its agent's own program.
    bool shown_panel_has_cli_form(const runtime::App& app) const;
    std::optional<runtime::Entity<agent::ChatPanel>> panel_of(const RepoKey& repo) const;
    // The repository's CLI form when a chat with the agent opens in its
    // program there; none sends the chat to the structured chat.
    std::shared_ptr<CliForm> cli_form_for(const RepoKey& repo, std::string_view agent_id,
                                          const runtime::App& app) const;
    // The form made with each repository's panel, by the repository's key text.
    const std::map<std::string, std::shared_ptr<CliForm>>& cli_forms() const { return m_cli_forms; }
    std::optional<std::uint64_t> chat_pull(const RepoKey& repo) const;
    const std::vector<std::pair<std::int64_t, std::string>>& chat_projects() const { return m_chat_projects; }
    const runtime::Entity<github_view::GithubView>& view() const { return m_view; }
    std::size_t kept_tasks() const { return m_tasks.size(); }

    // The window the chats' notices go to.
    std::uint64_t window_id = 0;

private:
    struct RepoChat {
        runtime::Entity<agent::ChatPanel> panel;
        runtime::Subscription events;
    };
    struct PanelWatch {
        runtime::Subscription changes;
        runtime::Subscription events;
        // The pull request last seen open there.
        std::optional<std::uint64_t> open;
    };

    runtime::Entity<github_view::GithubView> m_view;
    store::StoreHandle m_store;
    std::map<std::string, RepoChat> m_repo_chats;
    std::map<std::string, std::shared_ptr<CliForm>> m_cli_forms;
    std::map<std::string, std::uint64_t> m_chat_repos;
    std::vector<std::pair<std::int64_t, std::string>> m_chat_projects;
    std::map<std::string, PanelWatch> m_panel_watch;
    runtime::Subscription m_view_watch;
    std::vector<runtime::Task<void>> m_tasks;

    void watch_panels(Cx& cx);
    void panel_changed(const std::string& key_text, Cx& cx);
    void show_column(Cx& cx);
    void notify_error(std::string_view text, Cx& cx);
    void ask_claim(const pulls::RepoLink& link, std::uint64_t finding_id, Cx& cx);
    void make_cli_form(const std::string& key_text, const runtime::Entity<agent::ChatPanel>& panel,
                       const store::Project& project, Cx& cx);
};

}  // namespace workspace
