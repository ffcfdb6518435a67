/*
 * Runs the pull-request list of one repository, the pull request opened from it and the form for a
 * new one. A reload resolves the source in the background, and apply_load puts the outcome into
 * `state`, from which link() answers; checks then arrive one pull request at a time. Opening needs
 * that link, so a number asked for earlier waits in pending_open until open_pending finds one.
 * What the opened view emits leaves the panel as a PullsEvent or a notice. Background work gets
 * copies and comes back through a weak handle, and its tasks are held in fields, so replacing a
 * field ends the older work.
 */
#include "pulls/pulls_panel.h"

#include <fmt/format.h>

#include "base/text.h"
#include "git/branches.h"
#include "git/names.h"
#include "git/runner.h"
#include "github/client.h"
#include "github/pulls.h"
#include "github/writes.h"
#include "pulls/accounts_page.h"
#include "repo/agent_text.h"
#include "runtime/channel.h"
#include "store/kept_typing.h"

namespace pulls {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

// Works character by character, so the length stays: "fix/login_page-2" becomes "fix login page
// 2".
std::string proposed_title(std::string_view branch) {
    std::string title(branch);
    for (char& c : title)
        if (c == '_' || c == '-' || c == '/') c = ' ';
    return title;
}

// Drops the remote's name, up to the first slash only: "origin/release/2.0" gives "release/2.0".
// When git names no default branch the answer is "main".
std::string default_base(const std::filesystem::path& folder) {
    auto branch = git::default_branch(folder);
    if (!branch) return "main";
    const std::size_t slash = branch->find('/');
    return slash == std::string::npos ? *branch : branch->substr(slash + 1);
}

// Blocks on git and the network, so it is run in the background. The branch is pushed first when
// it has no upstream or holds unpushed commits, because GitHub can only compare what it has; a
// failed push returns before GitHub is asked for anything.
base::Result<github::PullRequest> create_pull_job(const NewPullJob& job) {
    if (!job.has_upstream || job.ahead != 0) QM_TRY(git::push_branch(job.folder, job.has_upstream));
    return github::Door::create_pull(*job.link.client, job.link.repo(), job.head, job.base, job.title, job.body,
                                     job.draft);
}

bool review_requested(const github::PullRequest& pull, const std::optional<std::string>& login) {
    // Without a login the name compared is empty, which no user with a name matches.
    const std::string_view me = login ? std::string_view(*login) : std::string_view();
    for (const github::User& user : pull.requested_reviewers)
        if (user.login == me) return true;
    return false;
}

// The pointers lead into `pulls` and last only as long as that vector stays as it is; a reload
// that brings a new list ends them. The loaded order is kept.
std::vector<const github::PullRequest*> filtered_pulls(const std::vector<github::PullRequest>& pulls, PullFilter filter,
                                                       const std::optional<std::string>& login) {
    const std::string_view me = login ? std::string_view(*login) : std::string_view();
    std::vector<const github::PullRequest*> shown;
    for (const github::PullRequest& pull : pulls) {
        const bool passes = filter == PullFilter::Open   ? true
                            : filter == PullFilter::Mine ? pull.user.login == me
                                                         : review_requested(pull, login);
        if (passes) shown.push_back(&pull);
    }
    return shown;
}

// The worst state decides: success, pending and failure together give "failure", success and
// pending give "pending". An empty list is "none", so that a pull request without checks does not
// look passed.
std::string checks_word(const std::vector<github::Check>& checks) {
    if (checks.empty()) return "none";
    auto any = [&](std::string_view state) {
        return std::any_of(checks.begin(), checks.end(), [&](const github::Check& c) { return c.state == state; });
    };
    if (any("failure")) return "failure";
    if (any("pending")) return "pending";
    return "success";
}

Entity<PullsPanel> PullsPanel::create(App& app, LoadServices services, PanelSource source,
                                      std::optional<Entity<repo::Repo>> folder) {
    return app.new_entity<PullsPanel>([&](Context<PullsPanel>& cx) {
        PullsPanel panel(std::move(services), std::move(source));
        panel.folder = std::move(folder);
        // The panel owns this watch, so it captures a weak handle; a strong one would make the
        // panel keep itself alive.
        panel.accounts_watch = cx.app().observe_global<AccountsChanged>([weak = cx.weak_entity()](App& app) {
            (void)weak.update(app, [](PullsPanel& p, Context<PullsPanel>& pcx) { p.reload(pcx); });
        });
        // The source, services and folder are all in place by now; the first load copies the
        // source and services.
        panel.reload(cx);
        return panel;
    });
}

Entity<PullsPanel> PullsPanel::for_repo(App& app, LoadServices services, Entity<repo::Repo> repo) {
    // Read in a statement of its own, because `repo` is moved in the call below and the order in
    // which arguments are evaluated is not fixed.
    std::filesystem::path path = repo.read(app).path;
    return create(app, std::move(services), LocalSource{std::move(path)}, std::move(repo));
}

// Null unless the last applied load ended in Ready. The pointer leads into `state`, so anything
// that outlives the current call must copy the link. A running reload leaves `state` alone, so the
// earlier link answers until the new result is applied.
const RepoLink* PullsPanel::link() const {
    const auto* ready = std::get_if<panel_state::Ready>(&state);
    return ready ? &ready->link : nullptr;
}

void PullsPanel::reload(Context<PullsPanel>& cx) {
    loading = true;
    // Ends the reading of checks for the old list, so that late arrivals do not mix with those of
    // the new one.
    checks_task = {};
    ++loads_started;
    cx.notify();
    auto job = cx.background().spawn([source = source, services = services] { return load_pulls(source, services); });
    // Replacing load_task drops a load still under way, so only the newest one is applied.
    load_task = cx.spawn([job = std::move(job)](WeakEntity<PullsPanel> weak, App& app) mutable -> Task<void> {
        LoadResult result = co_await std::move(job);
        (void)weak.update(
            app, [&](PullsPanel& panel, Context<PullsPanel>& pcx) { panel.apply_load(pcx, std::move(result)); });
    });
}

void PullsPanel::apply_load(Context<PullsPanel>& cx, LoadResult result) {
    loading = false;
    // The repository could not be resolved: link() turns null, while the earlier pulls and checks
    // stay in their fields.
    if (auto* problem = std::get_if<RepoError>(&result)) {
        state = panel_state::Problem{std::move(*problem)};
        cx.notify();
        return;
    }
    auto& loaded = std::get<LoadedList>(result);
    login = std::move(loaded.login);
    // Must be set before read_checks below, which dereferences link() without a test.
    state = panel_state::Ready{std::move(loaded.link)};
    checks.clear();
    if (loaded.pulls) {
        pulls = std::move(*loaded.pulls);
        list_error.reset();
        read_checks(cx);
    } else {
        // The repository is known but its list failed: the earlier pulls stay beside the error,
        // though their checks were cleared above.
        list_error = github::error_text(loaded.pulls.error());
    }
    cx.notify();
}

// Needs a Ready state. The reads run in the background and pass each pull request's checks through
// a channel, so that rows fill in as answers come instead of after the last one.
void PullsPanel::read_checks(Context<PullsPanel>& cx) {
    using Arrived = std::pair<std::uint64_t, std::vector<github::Check>>;
    auto [sender, arrivals] = runtime::unbounded_channel<Arrived>();
    // Only the first `checked_pulls` are read, or all of a shorter list. They are copied because a
    // reload may replace `pulls` while the background job still reads.
    std::vector<github::PullRequest> first(pulls.begin(), pulls.begin() + std::min(pulls.size(), checked_pulls));
    auto job = cx.background().spawn([link = *link(), first = std::move(first), sender = std::move(sender)]() mutable {
        // The sender goes with the reads, which ends the arrivals below.
        auto own = std::move(sender);
        pulls::read_checks(link, first, [&own](std::uint64_t number, std::vector<github::Check> read) {
            (void)own.send(Arrived{number, std::move(read)});
        });
    });
    checks_task = cx.spawn([arrivals = std::move(arrivals), job = std::move(job)](WeakEntity<PullsPanel> weak,
                                                                                  App& app) mutable -> Task<void> {
        // Ends when the sender is gone and the channel is empty.
        while (auto arrived = co_await arrivals.recv()) {
            const bool alive = weak.update(app,
                                           [&](PullsPanel& panel, Context<PullsPanel>& pcx) {
                                               panel.checks[arrived->first] = std::move(arrived->second);
                                               pcx.notify();
                                           })
                                   .has_value();
            // The panel no longer exists, so there is nobody left to read for.
            if (!alive) co_return;
        }
        co_await std::move(job);
    });
}

void PullsPanel::set_filter(Context<PullsPanel>& cx, PullFilter value) {
    filter = value;
    cx.notify();
}

void PullsPanel::set_show_issues(Context<PullsPanel>& cx, bool value) {
    show_issues = value;
    // The issues view is made at its first showing and kept from then on. Without a link only the
    // switch is stored, and a later call with `true` tries again.
    if (value && !issues_view)
        if (const RepoLink* ready = link()) {
            issues_view = IssuesView::create(cx.app(), services.store, *ready);
            // The link is captured by value, since `ready` points into `state`, which the next
            // load replaces.
            issues_requests = cx.template subscribe<PullAction>(
                *issues_view, [with = *ready](PullsPanel&, const PullAction& action, Context<PullsPanel>& pcx) {
                    pcx.emit(PullsEvent{pulls_event::Request{action, std::make_shared<const RepoLink>(with)}});
                });
        }
    cx.notify();
}

void PullsPanel::open_settings(Context<PullsPanel>& cx) { cx.emit(PullsEvent{pulls_event::OpenSettings{}}); }

void PullsPanel::open(Context<PullsPanel>& cx, std::uint64_t number) {
    const RepoLink* ready = link();
    if (!ready) {
        // A later request replaces the waiting number, and the wish for the Findings tab goes with
        // the old one.
        pending_open = number;
        show_findings = false;
        return;
    }
    // The view and its subscription both get this copy, so the view's requests carry the link it
    // was opened with even after `state` changes.
    RepoLink copy = *ready;
    pending_open.reset();
    // Opening the same number again keeps the view, with its tab and typed texts.
    if (pull_view && pull_view->read(cx.app()).number == number) return;
    Entity<PullView> view = PullView::create(cx.app(), services.store, copy, number, folder);
    pull_subscription =
        cx.subscribe<PullViewEvent>(view, [copy](PullsPanel& panel, const PullViewEvent& event,
                                                 Context<PullsPanel>& pcx) { panel.on_pull_event(pcx, event, copy); });
    // The view's notices reach the window the panel is drawn in.
    pull_notices = cx.subscribe<repo::Notice>(
        view, [](PullsPanel&, const repo::Notice& notice, Context<PullsPanel>& pcx) { pcx.emit(notice); });
    // Releases the view shown before; its two subscriptions were already replaced above.
    pull_view = std::move(view);
    cx.notify();
}

void PullsPanel::open_pending(Context<PullsPanel>& cx) {
    if (!pending_open || !link()) return;
    // The number is passed by value, so open() may clear pending_open. The Findings wish survives
    // this call, because open() resets it only when there is no link.
    open(cx, *pending_open);
    if (show_findings) {
        show_findings = false;
        if (pull_view)
            pull_view->update(cx.app(),
                              [](PullView& v, Context<PullView>& vcx) { v.select_tab(vcx, PullTab::Findings); });
    }
}

// With a number waiting, the wish belongs to that pull request and not to the one now in front, so
// it is stored for open_pending. With nothing open and nothing waiting it is dropped.
void PullsPanel::show_findings_of_open(Context<PullsPanel>& cx) {
    if (pull_view && !pending_open) {
        pull_view->update(cx.app(), [](PullView& v, Context<PullView>& vcx) { v.select_tab(vcx, PullTab::Findings); });
        return;
    }
    show_findings = pending_open.has_value();
}

// The list is read again because work in the view, such as a merge, may have changed it.
void PullsPanel::close_pull(Context<PullsPanel>& cx) {
    pull_subscription = {};
    pull_notices = {};
    pull_view.reset();
    reload(cx);
}

// Back is handled here and OpenChat is passed on; what remains of the variant is a PullAction,
// sent out together with the link the view was opened with.
void PullsPanel::on_pull_event(Context<PullsPanel>& cx, const PullViewEvent& event, const RepoLink& opened_with) {
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, pull_event::Back>)
                close_pull(cx);
            else if constexpr (std::is_same_v<E, pull_event::OpenChat>)
                cx.emit(PullsEvent{pulls_event::OpenChat{e.chat}});
            else
                cx.emit(PullsEvent{pulls_event::Request{e, std::make_shared<const RepoLink>(opened_with)}});
        },
        event);
}

// ----- The form

namespace {

// Only a panel on a local folder keeps its form. The folder is part of the key, so /work/app uses
// "pulls.new./work/app" and two folders never share a text.
std::optional<store::TypedKeep> form_keep(const PanelSource& source, const store::StoreHandle& store) {
    const auto* local = std::get_if<LocalSource>(&source);
    if (!local) return std::nullopt;
    return store::TypedKeep{.store = store, .key = "pulls.new." + local->folder.string()};
}

}  // namespace

void PullsPanel::keep_form(const App& app) const {
    const auto keep = form_keep(source, services.store);
    if (!form || !keep) return;
    // The branch it is for: a form opened on another branch starts afresh.
    keep->keep({{"title", form->title},
                {"body", form->body},
                {"base", form->base},
                {"branch", current_branch(app).value_or("")}});
}

// None without a folder model, before its status is there, or when the status names no head.
std::optional<std::string> PullsPanel::current_branch(const App& app) const {
    if (!folder) return std::nullopt;
    const repo::Repo& model = folder->read(app);
    if (!model.status || !model.status->head) return std::nullopt;
    return model.status->head;
}

// Refused while a form is open, and when a pull request in the loaded list already has this branch
// as its head.
bool PullsPanel::can_open_new(const App& app) const {
    if (!is_local() || form) return false;
    const auto branch = current_branch(app);
    if (!branch) return false;
    return std::none_of(pulls.begin(), pulls.end(),
                        [&](const github::PullRequest& p) { return p.head.ref == *branch; });
}

void PullsPanel::open_form(Context<PullsPanel>& cx) {
    const auto* local = std::get_if<LocalSource>(&source);
    if (!local) return;
    NewPullForm fresh;
    fresh.title = proposed_title(current_branch(cx.app()).value_or(""));
    // Counts on from a form it replaces, so the new form never repeats the old one's revision.
    fresh.revision = form ? form->revision + 1 : 1;
    if (const auto keep = form_keep(source, services.store)) {
        const store::TypedFields kept = keep->kept();
        const auto branch = kept.find("branch");
        // Texts typed for another branch are left out; their title and base would not fit this
        // one.
        if (branch != kept.end() && branch->second == current_branch(cx.app()).value_or("")) {
            // A field that was not kept leaves what is there, so the proposed title stands.
            const auto back = [&](const char* name, std::string& field) {
                if (auto found = kept.find(name); found != kept.end()) field = found->second;
            };
            back("title", fresh.title);
            back("body", fresh.body);
            back("base", fresh.base);
        }
    }
    // Asks git in the background. The answer fills only an empty base, so one put back from the
    // kept texts wins.
    auto job = cx.background().spawn([path = local->folder] { return default_base(path); });
    fresh.base_task = cx.spawn([job = std::move(job)](WeakEntity<PullsPanel> weak, App& app) mutable -> Task<void> {
        std::string base = co_await std::move(job);
        (void)weak.update(
            app, [&](PullsPanel& panel, Context<PullsPanel>& pcx) { panel.apply_default_base(pcx, std::move(base)); });
    });
    form = std::move(fresh);
    cx.notify();
}

// Takes the form's tasks with it but not its kept texts, so opening it again on the same branch
// brings them back.
void PullsPanel::close_form(Context<PullsPanel>& cx) {
    form.reset();
    cx.notify();
}

void PullsPanel::set_draft(Context<PullsPanel>& cx, bool draft) {
    if (!form) return;
    form->draft = draft;
    cx.notify();
}

void PullsPanel::apply_default_base(Context<PullsPanel>& cx, std::string base) {
    // A base the user typed before the answer came is kept.
    if (!form || !form->base.empty()) return;
    form->base = std::move(base);
    // The revision rises when the panel itself changes the form's text, as here and in
    // write_description.
    ++form->revision;
    cx.notify();
}

void PullsPanel::create_pull(Context<PullsPanel>& cx) {
    const auto* local = std::get_if<LocalSource>(&source);
    const RepoLink* ready = link();
    if (!local || !ready || !form) return;
    std::string base(base::trim_unicode_space(form->base));
    if (base.empty()) {
        cx.emit(repo::Notice{repo::Notice::Kind::Warning, std::nullopt, "Say which branch it goes into first."});
        return;
    }
    // A branch in hand means that the folder model and its status exist, which the unchecked reads
    // below rely on.
    const auto branch = current_branch(cx.app());
    if (!branch) {
        cx.emit(repo::Notice{repo::Notice::Kind::Warning, std::nullopt, "Switch to a branch first."});
        return;
    }
    const repo::Repo& model = folder->read(cx.app());
    // A snapshot for the background thread; edits made after this point do not reach the request.
    NewPullJob job{.folder = local->folder,
                   .link = *ready,
                   .head = *branch,
                   .base = std::move(base),
                   .title = std::string(base::trim_unicode_space(form->title)),
                   .body = form->body,
                   .has_upstream = model.status->upstream.has_value(),
                   .ahead = model.status->ahead,
                   .draft = form->draft};
    form->busy = "Opening\u2026";
    cx.notify();
    auto work = cx.background().spawn([job = std::move(job)] { return create_pull_job(job); });
    form->busy_task = cx.spawn([work = std::move(work)](WeakEntity<PullsPanel> weak, App& app) mutable -> Task<void> {
        base::Result<github::PullRequest> created = co_await std::move(work);
        (void)weak.update(app, [&](PullsPanel& panel, Context<PullsPanel>& pcx) {
            if (!created) {
                // The form keeps its texts, so the user can try again.
                if (panel.form) panel.form->busy.reset();
                pcx.emit(repo::Notice{repo::Notice::Kind::Error, "GitHub", github::error_text(created.error())});
                pcx.notify();
                return;
            }
            // Forgotten only now that the pull request exists; otherwise the next form on this
            // branch would bring back texts already sent.
            if (const auto keep = form_keep(panel.source, panel.services.store)) keep->forget();
            // Dropping the form ends this task, so nothing of it is used after.
            const std::uint64_t number = created->number;
            pcx.emit(repo::Notice{repo::Notice::Kind::Success, std::nullopt, fmt::format("Opened #{}", number)});
            panel.reload(pcx);
            // The reload just started has not touched `state`, so the link is still there and the
            // view opens at once.
            panel.open(pcx, number);
            // The form owns the task that is running this very code, so it is closed on a later
            // turn.
            pcx.defer([weak](App& a) { (void)weak.update(a, [](PullsPanel& p, auto& c) { p.close_form(c); }); });
        });
    });
}

namespace {

// Keeps the prompt bounded: a long output loses its end, at a character
// boundary, and says how much went.
std::string cut_output(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where that
    // character starts. With a limit of 4000 inside a two-byte character it lands on 3999, and a
    // text of 4100 bytes reports 101 more.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    const std::size_t dropped = text.size() - cut;
    text.resize(cut);
    return fmt::format("{}\n\u2026 (cut: {} more bytes)", text, dropped);
}

}  // namespace

base::Result<std::string> description_prompt(const std::filesystem::path& folder, std::string_view base) {
    const std::string branch = "origin/" + std::string(base);
    const std::string range = branch + "..HEAD";
    // The base is typed by the user, so the name is checked before git gets it as an argument.
    QM_TRY(git::check_name("range", range));
    // Two dots list the commits HEAD has beyond the base; three dots compare HEAD with their merge
    // base, so newer work on the base does not show up as removed. Both end at HEAD, which leaves
    // uncommitted changes out.
    const std::string three_dots = branch + "...HEAD";
    std::string commits =
        QM_TRY(git::git_output(folder, {"log", "--no-color", "--no-merges", "--format=- %s (%h, %an)", range}));
    std::string files =
        QM_TRY(git::git_output(folder, {"diff", "--stat", "--no-ext-diff", "--no-textconv", three_dots}));
    // The two last options keep git from running configured diff programs and text converters, so
    // the prompt holds git's own patch.
    std::string diff =
        QM_TRY(git::git_output(folder, {"diff", "--no-color", "--no-ext-diff", "--no-textconv", three_dots}));
    return fmt::format(
        "Write a pull request description in Markdown for these changes: a short summary, then a bullet list of what "
        "changed and why, then how to test it. Reply with the description only and do not use tools.\n\nCommits:\n{}"
        "\nFiles:\n{}\n\nDiff:\n```diff\n{}\n```",
        cut_output(std::move(commits), 4000), cut_output(std::move(files), 4000), cut_output(std::move(diff), 14000));
}

void PullsPanel::write_description(Context<PullsPanel>& cx) {
    const auto* local = std::get_if<LocalSource>(&source);
    // Shares `busy` with create_pull, so no description is begun while the form is being sent.
    if (!describe || !form || !local || form->busy) return;
    std::string base(base::trim_unicode_space(form->base));
    if (base.empty()) {
        cx.emit(repo::Notice{repo::Notice::Kind::Warning, std::nullopt, "Say which branch it goes into first."});
        return;
    }
    form->busy = "Writing\u2026";
    cx.notify();
    form->busy_task = cx.spawn([writer = describe, folder = local->folder, base = std::move(base)](
                                   WeakEntity<PullsPanel> weak, App& app) mutable -> Task<void> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto reading = app.background().spawn([folder, base] { return description_prompt(folder, base); });
        // The prompt, then the writer's answer to it; a git failure stands for both.
        base::Result<std::string> answer = co_await std::move(reading);
        // `answer` holds the prompt up to here and the writer's text afterwards; a failed prompt
        // skips the writer and is reported below.
        if (answer) {
            auto writing = (*writer)(std::move(*answer), folder, app);
            answer = co_await std::move(writing);
        }
        (void)weak.update(app, [&](PullsPanel& panel, Context<PullsPanel>& pcx) {
            if (!panel.form) return;
            panel.form->busy.reset();
            if (!answer) {
                pcx.emit(repo::Notice{repo::Notice::Kind::Error, "Description", answer.error().with_causes()});
            } else {
                // Replaces whatever the body held; a failure leaves it as it was.
                panel.form->body = repo::tidy_agent_text(*answer);
                ++panel.form->revision;
                // No typing caused this change, so the panel keeps the new text itself.
                panel.keep_form(pcx.app());
            }
            pcx.notify();
        });
    });
}

}  // namespace pulls
