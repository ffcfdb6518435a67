/*
 * Keeps, for each repository in the GitHub view, one chat panel, the pull request whose chat it
 * shows and, where one can be made, a form for the agent's own program. These maps share the
 * repository's key text. The view's changes lead to `watch_panels`, and a repository panel's
 * changes to `panel_changed`, which opens the chat of the pull request now in front.
 * `open_pull_chat` resumes a stored chat or prepares a new one, whose checkout waits for the first
 * send. The column's visibility lives in the view and is stored as a setting.
 */
#include "workspace/github/pull_chats.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <QUrl>

#include "agent/hub/chats.h"
#include "base/log.h"
#include "base/text.h"
#include "gui/services.h"
#include "kit/notification.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "pull_views/github_notices.h"
#include "pulls/clones.h"
#include "pulls/copies.h"
#include "review/templates.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "workspace/app/settings_opening.h"
#include "workspace/github/github_screen.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"

namespace workspace {

namespace {

using Cx = PullChats::Cx;
using github_view::GithubView;
using github_view::PullKey;

// The key of this object's maps. It has to match the keys of the view's `repo_panels`, because
// `m_panel_watch` is filled with those and looked up with this text.
std::string text_of(const RepoKey& repo) { return github_view::repo_key_text(repo); }

// Hands an address to the desktop. Without a desktop service nothing happens, and a refusal is
// only logged.
void open_outside(const std::string& address, runtime::App& app) {
    const auto& desktop = gui::services(app).desktop;
    if (!desktop) return;
    if (auto opened = desktop->open_url(QUrl(QString::fromStdString(address))); !opened)
        QM_LOG_TO("qm_workspace::github_view", ::base::log::Level::Warn, "opening {} failed: {}", address,
                  opened.error().with_causes());
}

// Turns the either-or outcome of the account lookup into a plain result, so that callers can pass
// a failure on with `QM_TRY`.
base::Result<pulls::RepoLink> link_of(const store::StoreHandle& store, const RepoKey& repo,
                                      std::shared_ptr<github::HttpAgent> http) {
    auto outcome = pulls::account_repo(store, repo.host, repo.owner, repo.name, std::move(http));
    if (auto* failed = std::get_if<pulls::RepoError>(&outcome)) return base::fail(failed->text());
    return std::get<pulls::RepoLink>(std::move(outcome));
}

// What the first send of a pull request's chat waits for: the checkout
// beside the review clone, made off the UI thread.
struct CheckoutInput {
    // Held by value throughout, because the input outlives the call that made it and is read on a
    // background thread.
    store::StoreHandle store;
    RepoKey repo;
    std::uint64_t number = 0;
    std::shared_ptr<github::HttpAgent> http;
};

// The input is taken by value and moved into the job, so nothing in the coroutine refers to the
// caller's memory while it waits.
runtime::Task<base::Result<void>> checkout_pull(runtime::App& app, CheckoutInput input) {
    auto job = app.background().spawn([input = std::move(input)]() -> base::Result<void> {
        const pulls::RepoLink link = QM_TRY(link_of(input.store, input.repo, input.http));
        // Only success or failure matters here. The copy's path is not needed, since
        // `open_pull_chat` has already given the chat its folder from `pull_copy_dir`.
        QM_TRY(pulls::prepare_review_copy(link, input.number));
        return {};
    });
    co_return co_await std::move(job);
}

// The repository of a review clone's folder, which is
// "<copies>/github/<host>/<owner>/<name>/repo".
std::optional<RepoKey> repo_of_clone_dir(const std::filesystem::path& folder) {
    // Rejects most folders by name alone, before anything on the disk is resolved.
    if (folder.filename() != "repo") return std::nullopt;
    const std::filesystem::path name = folder.parent_path();
    const std::filesystem::path owner = name.parent_path();
    const std::filesystem::path host = owner.parent_path();
    // Walks up from "repo": ".../github/github.com/acme/tool/repo" gives host "github.com", owner
    // "acme" and name "tool". A path too short for all three, such as "/repo", leaves a part empty
    // and is turned away below.
    RepoKey key{host.filename().string(), owner.filename().string(), name.filename().string()};
    if (key.host.empty() || key.owner.empty() || key.name.empty()) return std::nullopt;
    // A review clone is one of the program's own folders, never on a drive;
    // a folder that is (a workspace there named "repo") is not looked at,
    // since this is asked from the window's thread.
    if (platform::drive_at(folder)) return std::nullopt;
    // The store keeps the folder with its links resolved.
    const base::Result<std::filesystem::path> expected = platform::weakly_canonical_path(pulls::repo_clone_dir(key));
    // The names alone prove nothing, as any folder may end this way. The folder counts only if it
    // resolves to the very place where this repository's clone belongs; a path that cannot be
    // resolved does not match.
    if (!expected || platform::weakly_canonical_path(folder) != *expected) return std::nullopt;
    return key;
}

}  // namespace

// Number 12 with the title "Fix crash" gives "#12 Fix crash". A title that is not known yet, or is
// blank, gives "Pull request #12".
std::string pull_chat_title(std::uint64_t number, const std::optional<std::string>& title) {
    if (!title || base::is_blank(*title)) return fmt::format("Pull request #{}", number);
    return fmt::format("#{} {}", number, *title);
}

std::string pull_chat_placeholder(std::uint64_t number) { return fmt::format("Ask about #{}\u2026", number); }

// The step shown while the first send waits. `cloned` says whether the review clone already
// exists, since otherwise the longer clone comes before the checkout.
std::string checkout_step(const RepoKey& repo, std::uint64_t number, bool cloned) {
    if (cloned) return fmt::format("Checking out #{}\u2026", number);
    return fmt::format("Cloning {}/{} and checking out #{}\u2026", repo.owner, repo.name, number);
}

std::string getting_ready_notice(std::uint64_t number) { return fmt::format("Getting #{} ready\u2026", number); }

// Differs from `checkout_step` only when the clone exists: then it says "Getting #12 ready…",
// because more than the checkout is being prepared.
std::string clone_notice(const RepoKey& repo, std::uint64_t number, bool cloned) {
    if (cloned) return getting_ready_notice(number);
    return fmt::format("Cloning {}/{} and checking out #{}\u2026", repo.owner, repo.name, number);
}

// Looks for ".git" and not just for the folder, so an empty or leftover directory does not count
// as a clone.
bool review_clone_exists(const RepoKey& repo) { return platform::names_anything(pulls::repo_clone_dir(repo) / ".git"); }

// Reads the pull request's number back from a checkout folder's name: "pr-12" gives 12. Any other
// shape gives nothing, which callers take as a chat that belongs to no pull request.
std::optional<std::uint64_t> pull_of_folder(const std::filesystem::path& folder) {
    std::string last = folder.filename().string();
    // A path that ends in a separator has an empty last part, so ".../pr-12/" is read through its
    // parent.
    if (last.empty()) last = folder.parent_path().filename().string();
    if (!last.starts_with("pr-")) return std::nullopt;
    std::string_view digits = std::string_view(last).substr(3);
    // `std::from_chars` does not accept a leading plus, so one is skipped here and "pr-+12" also
    // gives 12.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The digits must reach the end of the name: "pr-12a" stops early and is refused. A number too
    // large for 64 bits is reported as an error and refused too.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

// Every status outside the three answers, including an empty or unknown one, reads as "Open".
std::string_view finding_status_label(std::string_view status) {
    if (status == "fixed") return "Fixed";
    if (status == "wont_fix") return "Won't fix";
    if (status == "not_problem") return "Not a problem";
    return "Open";
}

// The title and shown text of a claim check. A finding "F2" titled "Leak" on pull request 12,
// marked fixed by "sam" with the reason "closed it", gives "F2 on #12" and "Is sam right about F2
// (“Leak”)? They said: Fixed: closed it". Without a name the author is "The author".
ClaimTexts claim_texts(const store::PrFinding& finding, std::uint64_t number) {
    const std::string author = finding.status_by.empty() ? std::string("The author") : finding.status_by;
    const std::string reply = fmt::format("{}: {}", finding_status_label(finding.status), finding.reason);
    return {fmt::format("{} on #{}", finding.label, number),
            fmt::format("Is {} right about {} (\u201c{}\u201d)? They said: {}", author, finding.label, finding.title,
                        reply)};
}

// The window's id is kept instead of a window pointer, so each use looks the window up and can
// find it closed. The observer on the view is stored in the object, which ties it to the object's
// life.
runtime::Entity<PullChats> PullChats::create(runtime::App& app, runtime::Entity<GithubView> view,
                                             store::StoreHandle store, std::uint64_t window_id) {
    return app.new_entity<PullChats>([&](Cx& cx) {
        PullChats chats(view, std::move(store));
        chats.window_id = window_id;
        chats.m_view_watch = cx.observe(view, [](PullChats& c, Cx& ccx) {
            c.watch_panels(ccx);
            // The selection or the column may have changed.
            ccx.notify();
        });
        return chats;
    });
}

// Finds or makes the project that holds the repository's chats. It writes on the calling thread,
// so an error has to be handled by the caller, who shows it.
base::Result<store::Project> PullChats::chat_project(const RepoKey& repo) const {
    // The chat opens in it at once, so it is made at once when missing; a
    // database held elsewhere is the caller's to tell.
    return store::write_at_once(m_store,
                                [&](const store::StoreHandle& s) { return github_view::review_workspace(s, repo); });
}

// Runs on each change of the view and adds watches only for panels it has not met yet, so it can
// be called any number of times.
void PullChats::watch_panels(Cx& cx) {
    for (const auto& [text, panel] : m_view.read(cx.app()).repo_panels) {
        // Without this check every change of the view would subscribe again, and one request would
        // then start several chats.
        if (m_panel_watch.contains(text)) continue;
        PanelWatch& watch = m_panel_watch[text];
        watch.changes = cx.observe(panel, [text](PullChats& c, Cx& ccx) { c.panel_changed(text, ccx); });
        watch.events =
            cx.subscribe<pulls::PullsEvent>(panel, [](PullChats& c, const pulls::PullsEvent& event, Cx& ccx) {
                if (const auto* request = std::get_if<pulls::pulls_event::Request>(&event)) {
                    // A request that carries no repository link cannot be served and is dropped.
                    if (request->link) c.on_agent_request(*request->link, request->action, ccx);
                } else if (const auto* open = std::get_if<pulls::pulls_event::OpenChat>(&event)) {
                    c.open_session(open->chat, ccx);
                } else if (gui::Window* window = find_window(ccx.app(), c.window_id)) {
                    open_settings(SettingsStart::GitHub, std::nullopt, *window, ccx.app());
                }
            });
    }
}

// Runs on any change of a repository's panel and acts only when the open pull request is a
// different one than before. It then opens that pull request's chat, or takes the chat out of the
// column when the panel is back at its list.
void PullChats::panel_changed(const std::string& key_text, Cx& cx) {
    const auto& panels = m_view.read(cx.app()).repo_panels;
    auto panel = panels.find(key_text);
    auto watch = m_panel_watch.find(key_text);
    if (panel == panels.end() || watch == m_panel_watch.end()) return;
    const auto& pull_view = panel->second.read(cx.app()).pull_view;
    const std::optional<std::uint64_t> open =
        pull_view ? std::optional(pull_view->read(cx.app()).number) : std::nullopt;
    // A panel also changes for other reasons, such as newly loaded data. Without this return, each
    // of those would reopen the chat and replace the thread the user is in.
    if (open == watch->second.open) return;
    // Has to be worked out before the next line overwrites the remembered number.
    const bool left = watch->second.open && !open;
    watch->second.open = open;
    if (!open) {
        // The column shows the chat of the pull request in front; back at the
        // list, none is. The panel and its chats stay for the next one.
        if (left && m_chat_repos.erase(key_text) > 0) cx.notify();
        return;
    }
    if (auto repo = github_view::parse_repo_key(key_text)) open_pull_chat(*repo, *open, cx);
}

// Returns the repository's one chat panel, made on first use and reused for all its pull requests.
// What is particular to a pull request, such as title, folder and starters, is set on it later by
// `open_pull_chat`.
runtime::Entity<agent::ChatPanel> PullChats::chat_panel_for(const RepoKey& repo, const store::Project& project,
                                                            Cx& cx) {
    const std::string text = text_of(repo);
    if (auto found = m_repo_chats.find(text); found != m_repo_chats.end()) return found->second.panel;
    runtime::App& app = cx.app();
    // Reached only when a panel is made, so a repository's project is not added again on later
    // calls.
    m_chat_projects.emplace_back(project.id, fmt::format("{}/{}", repo.owner, repo.name));
    agent::PanelWorkspace<agent::ChatThread> chats =
        agent::prepare_panel_workspace<agent::ChatThread>(app, m_store, project);
    auto panel = agent::ChatPanel::create(app, agent::PanelSetup{.store = m_store,
                                                                 .chats = chats.chats,
                                                                 .workspace = chats.workspace,
                                                                 .folder = std::nullopt,
                                                                 .sources = std::nullopt,
                                                                 .artifact = std::nullopt,
                                                                 .pull_requests = {},
                                                                 .row_mark = {},
                                                                 .done_source = {},
                                                                 .offers_agent_menu = true});
    // The subscription is kept beside its panel, so both last equally long. It captures the
    // repository because the panel's events do not name one.
    RepoChat held{panel,
                  cx.subscribe<agent::ChatPanelEvent>(panel, [repo](PullChats& c, const agent::ChatPanelEvent& event,
                                                                    Cx& ccx) { c.on_chat_event(repo, event, ccx); })};
    m_repo_chats.emplace(text, std::move(held));
    make_cli_form(text, panel, project, cx);
    cx.notify();
    return panel;
}

// Makes the form that runs the agent's own program for this repository, if the app has a maker and
// the window is still open. Otherwise none is stored, and chats take the structured road.
void PullChats::make_cli_form(const std::string& key_text, const runtime::Entity<agent::ChatPanel>& panel,
                              const store::Project& project, Cx& cx) {
    runtime::App& app = cx.app();
    const auto* maker = app.try_global<CliFormMaker>();
    gui::Window* window = find_window(app, window_id);
    if (!maker || !maker->make || !window) return;
    // The form tells of its changes from inside other updates, this one's
    // among them: the view is drawn again after them.
    auto event = [weak = cx.weak_entity()](const CliFormEvent& event, gui::Window&, runtime::App& a) {
        if (const auto* address = std::get_if<cli_form_event::OpenAddress>(&event)) {
            open_outside(address->address, a);
        } else if (std::holds_alternative<cli_form_event::ChatNamed>(event) ||
                   std::holds_alternative<cli_form_event::TerminalsChanged>(event)) {
            a.defer([weak](runtime::App& later) { weak.update_if_live(later, [](PullChats&, Cx& c) { c.notify(); }); });
        }
    };
    std::shared_ptr<CliForm> form = maker->make(CliFormContext{.panel = panel,
                                                               .workspace_id = project.id,
                                                               .workspace_name = project.name,
                                                               .folder = project.path,
                                                               .event = std::move(event)},
                                                *window, app);
    // A null form is not stored, so an entry in the map can be used without a check, as
    // `cli_form_for` does.
    if (form) m_cli_forms.insert_or_assign(key_text, std::move(form));
}

// Null means that the structured chat is to be used, either because there is no form or because
// the form does not want this agent's program. The answer can change between calls, so it is asked
// anew for each start.
std::shared_ptr<CliForm> PullChats::cli_form_for(const RepoKey& repo, std::string_view agent_id,
                                                 const runtime::App& app) const {
    auto found = m_cli_forms.find(text_of(repo));
    if (found == m_cli_forms.end() || !found->second->wants_cli(agent_id, app)) return nullptr;
    return found->second;
}

// Wraps the prompt with the read-only checkout's instructions before sending it, as the agent's
// own program gets nothing but this text. Callers pass the bare prompt; wrapping it themselves
// would do it twice.
base::Result<store::Session> send_to_pull_request_cli(CliForm& form, const agent::SupportedAgent& agent,
                                                      const std::filesystem::path& folder, const std::string& title,
                                                      std::string_view prompt, runtime::App& app) {
    return form.send_to_cli(agent, folder, title, github_view::read_only_checkout_prompt(folder, prompt), app);
}

// Makes the pull request's chat the one its repository shows: the newest choice is recorded, the
// panel set up for it, and a stored chat of its checkout resumed or a fresh one begun. Nothing is
// cloned here; that waits in the pending start until a message is sent.
void PullChats::open_pull_chat(const RepoKey& repo, std::uint64_t number, Cx& cx) {
    runtime::App& app = cx.app();
    auto project = chat_project(repo);
    if (!project) {
        notify_error(project.error().with_causes(), cx);
        return;
    }
    const std::string text = text_of(repo);
    // Recorded before the panel is touched, because `shown_panel` and `focus_chat` show or focus
    // nothing for a repository without an entry here.
    m_chat_repos.insert_or_assign(text, number);
    // Also tells the watch that this number is handled. When the panel then reports the same pull
    // request, `panel_changed` sees no difference and does not open the chat a second time.
    if (auto watch = m_panel_watch.find(text); watch != m_panel_watch.end()) watch->second.open = number;
    runtime::Entity<agent::ChatPanel> panel = chat_panel_for(repo, *project, cx);

    // Worked out from the names alone, so it is known before the checkout exists.
    const std::filesystem::path folder = pulls::pull_copy_dir(repo, number);
    const std::string title =
        pull_chat_title(number, github_view::queue::pull_title(m_view.read(app), app, repo, number));
    std::optional<store::Session> resumed;
    if (auto rows = store::sessions_of_project(m_store, project->id)) {
        const std::string wanted = folder.string();
        // A chat belongs to a pull request by its working folder, compared as exact text. The
        // first matching row wins, so the order in which the store returns the rows decides which
        // of several chats is resumed.
        auto found = std::ranges::find_if(*rows, [&](const store::Session& row) { return row.cwd == wanted; });
        if (found != rows->end()) resumed = *found;
    }
    // The templates are loaded whenever the panel asks for starters, so it sees edited ones. Each
    // starter's prompt is the template's id and not its text; `start_with_template` receives that
    // id and looks the template up.
    agent::CustomEmpty empty{
        .title = title, .subtitle = std::string(pull_chat_hint), .starters = [store = m_store] {
            std::vector<agent::CustomStarter> starters;
            for (const review::Template& chosen : review::load_templates(store))
                starters.push_back({.title = chosen.name, .subtitle = chosen.description, .prompt = chosen.id});
            return starters;
        }};
    // What a new chat needs at its first send. `run` passes on a copy of its input and keeps its
    // own, so a preparation can be started again after a failure.
    agent::PendingStart pending{.text = title,
                                .folder = folder,
                                .starter = agent::StartPreparation{
                                    .step = checkout_step(repo, number, review_clone_exists(repo)),
                                    .run = [input = CheckoutInput{m_store, repo, number, m_view.read(app).agent}](
                                               runtime::App& a) { return checkout_pull(a, input); }}};
    // The pending start is set in both cases. A resumed chat has its own title, so the pending one
    // is cleared; a fresh thread gets the pull request's title.
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
        p.set_custom_empty(std::move(empty), pcx);
        p.set_placeholder(pull_chat_placeholder(number), pcx);
        p.set_pending_start(std::move(pending), pcx);
        if (resumed) {
            p.set_pending_title(std::nullopt, pcx);
            p.open_stored(std::move(*resumed), pcx);
        } else {
            p.set_pending_title(title, pcx);
            p.fresh_thread(pcx);
        }
    });
    cx.notify();
}

// Opens one particular stored chat in the GitHub view. The project's folder gives the repository
// and the chat's folder the pull request. A project that is no review clone, or a chat that is
// gone, changes nothing.
void PullChats::open_chat_session(const store::Project& project, std::int64_t chat_id, Cx& cx) {
    runtime::App& app = cx.app();
    const std::optional<RepoKey> repo = repo_of_clone_dir(project.path);
    if (!repo) return;
    auto row = store::get_session(m_store, chat_id);
    if (!row || !*row) return;
    // Empty when the chat has no folder or ran outside a pull request's checkout. The repository
    // is then shown without a pull request.
    const std::optional<std::uint64_t> number = (*row)->cwd ? pull_of_folder(*(*row)->cwd) : std::nullopt;
    m_view.update(app, [&](GithubView& v, runtime::Context<GithubView>& vcx) {
        if (number)
            v.open_pull_of(PullKey{repo->host, repo->owner, repo->name, *number}, false, vcx);
        else
            v.show_repo(*repo, vcx);
    });
    // This may resume a different chat of the same pull request, so the requested chat is opened
    // after it and ends up in front.
    if (number) open_pull_chat(*repo, *number, cx);
    runtime::Entity<agent::ChatPanel> panel = chat_panel_for(*repo, project, cx);
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { p.open_stored(std::move(**row), pcx); });
}

// Leaves the current update first, since the opening goes through the window's `Workspace`. Only
// the ids are captured, so a window closed by then is simply not found.
void PullChats::open_session(std::int64_t chat_id, Cx& cx) {
    show_column(cx);
    cx.defer([window = window_id, chat_id](runtime::App& app) {
        (void)update_in_window(app, window, [&](Workspace& w, gui::Window& win, runtime::Context<Workspace>& wcx) {
            // The namespace is needed: inside this class the bare name finds the member
            // `open_chat_session`, which hides the free function meant here.
            workspace::open_chat_session(w, chat_id, win, wcx);
        });
    });
}

// Only looks up; a repository whose chat was not opened yet gives nothing, and no panel is made
// for it.
std::optional<runtime::Entity<agent::ChatPanel>> PullChats::panel_of(const RepoKey& repo) const {
    auto found = m_repo_chats.find(text_of(repo));
    if (found == m_repo_chats.end()) return std::nullopt;
    return found->second.panel;
}

// The pull request whose chat the repository shows. The entry goes when its panel returns to the
// list, even though the chat panel itself is kept.
std::optional<std::uint64_t> PullChats::chat_pull(const RepoKey& repo) const {
    auto found = m_chat_repos.find(text_of(repo));
    if (found == m_chat_repos.end()) return std::nullopt;
    return found->second;
}

// The panel to draw in the column, if any. The column must be switched on, a repository selected
// and a pull request's chat open in it; a panel kept from an earlier pull request is not enough.
std::optional<runtime::Entity<agent::ChatPanel>> PullChats::shown_panel(const runtime::App& app) const {
    const GithubView& view = m_view.read(app);
    if (!view.chat_shown) return std::nullopt;
    const auto* chosen = std::get_if<github_view::RepoSelection>(&view.selection);
    if (!chosen || !chat_pull(chosen->key)) return std::nullopt;
    return panel_of(chosen->key);
}

// Says that a form exists for the selected repository, not that it would be used: `cli_form_for`
// also asks whether it wants the agent.
bool PullChats::shown_panel_has_cli_form(const runtime::App& app) const {
    const auto* chosen = std::get_if<github_view::RepoSelection>(&m_view.read(app).selection);
    return chosen && m_cli_forms.contains(text_of(chosen->key));
}

// Tells the caller whether there was a chat to focus. It does not look at whether the column is
// shown and does not show it.
bool PullChats::focus_chat(Cx& cx) {
    const auto* chosen = std::get_if<github_view::RepoSelection>(&m_view.read(cx.app()).selection);
    if (!chosen || !chat_pull(chosen->key)) return false;
    auto panel = panel_of(chosen->key);
    if (!panel) return false;
    panel->update(cx.app(), [](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { p.focus_composer(pcx); });
    return true;
}

// Starts a fresh thread in the open pull request's panel. The title, folder and checkout step set
// by `open_pull_chat` are not set again here.
void PullChats::new_chat(Cx& cx) {
    const auto* chosen = std::get_if<github_view::RepoSelection>(&m_view.read(cx.app()).selection);
    if (!chosen || !chat_pull(chosen->key)) return;
    auto panel = panel_of(chosen->key);
    if (!panel) return;
    panel->update(cx.app(), [](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
        p.fresh_thread(pcx);
        p.focus_composer(pcx);
    });
}

void PullChats::toggle_chats(Cx& cx) {
    m_view.update(cx.app(), [](GithubView& v, runtime::Context<GithubView>& vcx) {
        const bool was_shown = v.chat_shown;
        // The setting stores "hidden" while the view keeps "shown", so the old value of one is the
        // new value of the other: a shown column becomes `chat_shown` false, and true is written.
        v.chat_shown = !was_shown;
        // A refused write leaves the column as the user set it for this run.
        store::write_in_background(vcx.app(), v.store, "keeping whether the chats column is shown",
                                   [hidden = was_shown](const store::StoreHandle& s) {
                                       return store::set_setting(s, github_view::chat_hidden_setting,
                                                                 base::Json(hidden));
                                   });
        vcx.notify();
    });
}

void PullChats::set_sidebar_shown(bool shown, Cx& cx) {
    m_view.update(cx.app(), [shown](GithubView& v, runtime::Context<GithubView>& vcx) {
        v.sidebar_shown = shown;
        vcx.notify();
    });
    // The panels keep their past-chats controls either way; they are drawn
    // again at the width the page now leaves them.
    for (auto& [key, chat] : m_repo_chats)
        chat.panel.update(cx.app(), [](agent::ChatPanel&, agent::ChatPanel::Cx& pcx) { pcx.notify(); });
    cx.notify();
}

// Makes the column visible before something is put in it. When it is visible already, neither the
// setting is written nor the view redrawn, so requests can call this freely.
void PullChats::show_column(Cx& cx) {
    m_view.update(cx.app(), [](GithubView& v, runtime::Context<GithubView>& vcx) {
        if (v.chat_shown) return;
        v.chat_shown = true;
        store::write_in_background(
            vcx.app(), v.store, "keeping whether the chats column is shown", [](const store::StoreHandle& s) {
                return store::set_setting(s, github_view::chat_hidden_setting, base::Json(false));
            });
        vcx.notify();
    });
}

// Holds a task so that it can finish after the call that started it. Finished ones are dropped at
// each addition, which keeps the list from growing with every template started.
void PullChats::keep_task(runtime::Task<void> task) {
    std::erase_if(m_tasks, [](const runtime::Task<void>& held) { return !held.is_pending(); });
    m_tasks.push_back(std::move(task));
}

// Shows the failure in the window, or logs it when the window is closed, so it is not lost in
// either case.
void PullChats::notify_error(std::string_view text, Cx& cx) {
    gui::Window* window = find_window(cx.app(), window_id);
    if (!window) {
        QM_LOG_TO("qm_workspace::github_view", ::base::log::Level::Warn, "a pull-request chat could not be opened: {}",
                  text);
        return;
    }
    kit::notify(*window, kit::Notification{.id = std::string(pull_views::github_failure_notice),
                                           .message = std::string(text),
                                           .kind = gui::NotificationKind::Error});
}

}  // namespace workspace
