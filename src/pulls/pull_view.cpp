/*
 * Holds the state behind one pull request's screen: it reads the pull request, keeps the user's
 * unsent text, and sends comments, reviews and merges. Reads and writes run in the background and
 * come back through a weak handle to a step that changes the fields and notifies. `busy` is the
 * gate for actions that end in a reload, and a send followed through the door can hold it too. The
 * files on screen come from `current_files` and `current_diffs`, which switch together between the
 * full list and a comparison with an earlier commit.
 */
#include "pulls/pull_view.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "base/text.h"
#include "github/client.h"
#include "github/issues.h"
#include "github/writes.h"
#include "pulls/clones.h"
#include "pulls/files_tab.h"
#include "pulls/patch_lines.h"
#include "pulls/pulls_error.h"
#include "pulls/reader_thread.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace pulls {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

namespace {

// The parsed patch of the file at `path` in the files tab's list.
const git::DiffFile* shown_diff(const PullView& view, std::string_view path) {
    // The two lists run side by side: the diff at `i` belongs to the file at `i`. A file without a
    // parsed patch gives null, just as a path that is not listed does.
    const std::vector<github::PullFile>& files = view.current_files();
    const std::vector<std::optional<git::DiffFile>>& diffs = view.current_diffs();
    for (std::size_t i = 0; i < files.size() && i < diffs.size(); ++i)
        if (files[i].filename == path) return diffs[i] ? &*diffs[i] : nullptr;
    return nullptr;
}

}  // namespace

// GitHub sends a file's patch as bare hunks, so the header lines of a git diff are put in front of
// it before parsing. Both sides get the same name, also for a renamed file. None comes back when
// there is no patch, as for a binary file, or when nothing could be parsed.
std::optional<git::DiffFile> file_diff(const github::PullFile& file) {
    if (!file.patch) return std::nullopt;
    const std::string text =
        fmt::format("diff --git a/{0} b/{0}\n--- a/{0}\n+++ b/{0}\n{1}\n", file.filename, *file.patch);
    std::vector<git::DiffFile> parsed = git::parse_unified_diff(text);
    if (parsed.empty()) return std::nullopt;
    return std::move(parsed.front());
}

// Runs five reads on threads of their own while the calling thread reads the pull request and then
// its checks, which need the head's sha from it. Blocks until all have ended, so it belongs off
// the UI thread.
base::Result<LoadedPull> read_pull(const std::shared_ptr<const github::GitHubClient>& client,
                                   const github::RepoRef& repo, std::uint64_t number) {
    ReaderThread files([=] { return github::pull_files(*client, repo, number); });
    ReaderThread commits([=] { return github::pull_commits(*client, repo, number); });
    ReaderThread comments([=] { return github::issue_comments(*client, repo, number); });
    ReaderThread line_comments([=] { return github::review_comments(*client, repo, number); });
    ReaderThread reviews([=] { return github::list_reviews(*client, repo, number); });

    auto pull = github::get_pull(*client, repo, number);
    std::vector<github::Check> checks;
    if (pull) {
        // A failed read of the checks leaves their list empty and does not fail the load.
        if (auto read = github::commit_checks(*client, repo, pull->head.sha)) checks = std::move(*read);
    }

    // Every thread is joined whatever fails; the first failure in this
    // order is the one reported.
    auto got_files = files.join();
    auto got_commits = commits.join();
    auto got_comments = comments.join();
    auto got_line_comments = line_comments.join();
    auto got_reviews = reviews.join();
    if (!pull) return base::fail(pull.error());

    LoadedPull loaded;
    loaded.pull = std::move(*pull);
    loaded.checks = std::move(checks);
    // The lists are all or nothing, unlike the checks: one that could not be read fails the whole
    // load.
    loaded.files = QM_TRY(take(std::move(got_files)));
    loaded.commits = QM_TRY(take(std::move(got_commits)));
    loaded.comments = QM_TRY(take(std::move(got_comments)));
    loaded.line_comments = QM_TRY(take(std::move(got_line_comments)));
    loaded.reviews = QM_TRY(take(std::move(got_reviews)));
    loaded.diffs.reserve(loaded.files.size());
    // One entry per file, empty where there is no patch, so that an index into `files` also fits
    // `diffs`.
    for (const github::PullFile& file : loaded.files) loaded.diffs.push_back(file_diff(file));
    return loaded;
}

// Failing checks come first, passed ones last and the others between; a check whose state is
// "error" counts among the others. The sort is stable, so passed A, running B, failed C, running D
// becomes C, B, D, A. The pointers lead into `checks`, which must outlive the result and stay
// unchanged.
std::vector<const github::Check*> ordered_checks(const std::vector<github::Check>& checks) {
    auto rank = [](const github::Check* check) {
        if (checks::is_failing(check->state) && check->state != "error") return 0;
        return check->state == "success" ? 2 : 1;
    };
    std::vector<const github::Check*> ordered;
    ordered.reserve(checks.size());
    for (const github::Check& check : checks) ordered.push_back(&check);
    std::stable_sort(ordered.begin(), ordered.end(), [&](auto* a, auto* b) { return rank(a) < rank(b); });
    return ordered;
}

std::string check_state_label(std::string_view state) {
    if (state == "success") return "passed";
    if (state == "failure") return "failed";
    if (state == "timed_out") return "timed out";
    if (state == "action_required") return "needs someone";
    if (check_running(state)) return "running";
    // A state without words of its own is shown as GitHub names it, with spaces for underscores:
    // "startup_failure" becomes "startup failure".
    std::string label(state);
    std::replace(label.begin(), label.end(), '_', ' ');
    return label;
}

bool check_running(std::string_view state) { return state == "pending" || state == "queued" || state == "in_progress"; }

std::string checks_heading(const std::vector<github::Check>& checks) {
    if (checks.empty()) return "Checks";
    const auto count = [&](auto&& test) {
        return std::count_if(checks.begin(), checks.end(), [&](const github::Check& c) { return test(c.state); });
    };
    // Failures outrank running checks: with two failing and three running, the heading says "2
    // failing".
    if (const auto failing = count(checks::is_failing); failing > 0)
        return fmt::format("Checks \u00b7 {} failing", failing);
    if (const auto running = count(check_running); running > 0) return fmt::format("Checks \u00b7 {} running", running);
    return "Checks \u00b7 all passed";
}

// Keeps one standing verdict per login by walking the reviews in order, a later one taking the
// place of an earlier one. An approval followed by a request for changes from the same login
// leaves only the request, now at the end of the list; a dismissal removes the verdict and adds
// none. Other states, such as a plain comment, leave an earlier verdict standing. This needs the
// reviews oldest first, as GitHub lists them.
std::vector<ReviewVerdict> review_verdicts(const std::vector<github::Review>& reviews) {
    std::vector<ReviewVerdict> verdicts;
    for (const github::Review& review : reviews) {
        if (review.state != "APPROVED" && review.state != "CHANGES_REQUESTED" && review.state != "DISMISSED") continue;
        std::erase_if(verdicts, [&](const ReviewVerdict& v) { return v.login == review.user.login; });
        if (review.state != "DISMISSED") verdicts.push_back({review.user.login, review.state});
    }
    return verdicts;
}

// The names still to answer, people before teams, with the viewer as "you": "you, octocat, core".
// When nobody is asked the text is empty.
std::string still_asked(const github::PullRequest& pull, std::string_view viewer) {
    std::vector<std::string> names;
    for (const github::User& user : pull.requested_reviewers)
        names.push_back(base::ascii_iequals(user.login, viewer) ? std::string("you") : user.login);
    for (const github::Team& team : pull.requested_teams) names.push_back(team.name);
    return fmt::format("{}", fmt::join(names, ", "));
}

// Builds the view in an order that matters: what the store kept is read back before anything is
// loaded, the child views are made before their events are subscribed to, and the first load
// starts last, on a view that is complete.
Entity<PullView> PullView::create(App& app, store::StoreHandle store, RepoLink link, std::uint64_t number,
                                  std::optional<Entity<repo::Repo>> folder) {
    return app.new_entity<PullView>([&](Context<PullView>& cx) {
        PullView view(std::move(store));
        view.link = std::move(link);
        view.number = number;
        view.folder = std::move(folder);
        if (auto saved = store::get_setting(view.store, files_split_setting)) view.files_split = *saved == "true";
        view.viewed = read_viewed(view.store, viewed_setting_key(view.link, view.number));
        view.drafts = read_drafts(view.store, drafts_setting_key(view.link, view.number));
        // Brings back the texts together with the record of what is stored, so the first
        // `keep_unsent` finds no difference and has nothing to write.
        view.restore_unsent();
        // The view observes itself, so the notify after an edit is also what gets the boxes' text
        // into the store.
        view.unsent_keeping = cx.observe(cx.entity(), [](PullView& self, Context<PullView>&) { self.keep_unsent(); });
        const review::PullRef ref = view.pull_ref();
        view.watching = review::is_watched(view.store, ref);
        view.findings = FindingsView::create(cx.app(), view.store, ref, view.link);
        view.walkthrough =
            WalkthroughView::create(cx.app(), view.store, ref.host, ref.owner, ref.repo, number, view.link.web_url());
        // The findings' and the walkthrough's requests leave as this view's.
        view.findings_requests = cx.template subscribe<FindingsEvent>(
            *view.findings, [](PullView& self, const FindingsEvent& event, Context<PullView>& vcx) {
                // Work for an agent goes up as a `PullAction`; a place in the files is answered
                // here, as the files tab belongs to this view.
                if (const auto* asked = std::get_if<pull_action::Review>(&event)) {
                    vcx.emit(PullViewEvent{PullAction{*asked}});
                } else if (const auto* fix = std::get_if<pull_action::FixFindings>(&event)) {
                    vcx.emit(PullViewEvent{PullAction{*fix}});
                } else if (const auto* place = std::get_if<findings_event::ShowInFiles>(&event)) {
                    self.show_file(vcx, place->path);
                } else if (const auto* chat = std::get_if<findings_event::OpenChat>(&event)) {
                    vcx.emit(PullViewEvent{pull_event::OpenChat{chat->chat}});
                } else if (const auto* claim = std::get_if<findings_event::CheckClaim>(&event)) {
                    vcx.emit(PullViewEvent{
                        PullAction{pull_action::CheckFinding{static_cast<std::uint64_t>(claim->finding)}}});
                }
            });
        view.walkthrough_requests = cx.template subscribe<pull_action::Walkthrough>(
            *view.walkthrough, [](PullView&, const pull_action::Walkthrough& asked, Context<PullView>& vcx) {
                vcx.emit(PullViewEvent{PullAction{asked}});
            });
        view.walkthrough_links = cx.template subscribe<WalkthroughFileOpened>(
            *view.walkthrough, [](PullView& self, const WalkthroughFileOpened& link, Context<PullView>& vcx) {
                self.show_file(vcx, link.path);
            });
        view.door_follow = follow_door(cx, view.door_target(),
                                       [](PullView& self, Context<PullView>& vcx, const github::Door::Change& change) {
                                           self.on_door_change(vcx, change);
                                       });
        // A send to this pull request can already be under way when the view opens. Its label is
        // shown at once, and `busy_from_door` marks that its end will come through
        // `on_door_change`, not through an action of this view.
        view.door_sends = pulls::door_sends(view.door_target());
        if (!view.door_sends.empty()) {
            view.busy = sending_label(view.door_sends.front().kind);
            view.busy_from_door = true;
        }
        view.reload(cx);
        return view;
    });
}

DoorTarget PullView::door_target() const {
    return DoorTarget{
        .api_base = link.client ? link.client->api_base() : std::string(), .repo = link.repo(), .number = number};
}

// Follows the sends to this pull request that go through the door. A start takes the busy label
// only when it is free, and an end counts only while the label came from the door. What GitHub
// took is then removed from the boxes and the drafts, so that the user does not send it twice, and
// the pull request is loaded again.
void PullView::on_door_change(Context<PullView>& cx, const github::Door::Change& change) {
    door_sends = pulls::door_sends(door_target());
    if (change.stage == github::Door::Change::Stage::Started) {
        if (!busy) {
            busy = sending_label(change.key.kind);
            busy_from_door = true;
            cx.notify();
        }
        return;
    }
    // This view's own send ends in its own action.
    if (!busy_from_door) return;
    if (door_sends.empty()) {
        busy.reset();
        busy_from_door = false;
    } else {
        // Another send is still on its way, so the label moves on to it and stays marked as the
        // door's.
        busy = sending_label(door_sends.front().kind);
    }
    if (change.stage == github::Door::Change::Stage::Taken) {
        const github::WriteKey& key = change.key;
        // Comments and replies are sent trimmed, so the box is compared trimmed too. Text the user
        // has changed since differs from the body sent and stays.
        const auto same = [&](std::string_view typed) { return base::trim_unicode_space(typed) == key.body; };
        if (key.kind == github::WriteKind::IssueComment && same(comment_text)) comment_text.clear();
        if (key.kind == github::WriteKind::Reply && replying_to == key.to && same(reply_text)) {
            replying_to.reset();
            reply_text.clear();
        }
        // The drafts GitHub has are not sent again.
        const auto sent = [&](const Draft& draft) {
            if (key.kind == github::WriteKind::LineComment)
                return draft.path == key.path && draft.line == key.line && same(draft.body);
            return key.kind == github::WriteKind::Review &&
                   key.path.find(fmt::format("{}:{}:{}\x1f", draft.path, draft.line, draft.body)) != std::string::npos;
        };
        if (std::erase_if(drafts, sent) > 0) {
            // Erasing shifts the indexes of the drafts behind, so a composer that edits a draft by
            // its index cannot stay open.
            if (composer && composer->draft) composer.reset();
            keep_drafts(cx);
        }
    }
    reload(cx);
    cx.notify();
}

// Reads the pull request again off the UI thread. The job works on its own copies of the client
// and the repository, and the weak handle lets the view go away while the read runs. Storing the
// task in `load_task` puts the newest load in the place of the one before.
void PullView::reload(Context<PullView>& cx) {
    auto job = cx.background().spawn(
        [client = link.client, repo = link.repo(), n = number] { return read_pull(client, repo, n); });
    load_task = cx.spawn([job = std::move(job)](WeakEntity<PullView> weak, App& app) mutable -> Task<void> {
        base::Result<LoadedPull> result = co_await std::move(job);
        (void)weak.update(app,
                          [&](PullView& view, Context<PullView>& vcx) { view.apply_load(vcx, std::move(result)); });
    });
}

// A failed load leaves the last good `pull` in place and only sets the error. A good one replaces
// the whole object instead of changing it, so code that still holds the old shared pointer keeps a
// consistent copy.
void PullView::apply_load(Context<PullView>& cx, base::Result<LoadedPull> result) {
    if (!result) {
        load_error = github::error_text(result.error());
    } else {
        pull = std::make_shared<const LoadedPull>(std::move(*result));
        load_error.reset();
        ++loads;
        if (findings)
            findings->update(cx.app(),
                             [&](FindingsView& f, Context<FindingsView>& fcx) { f.take_pull(fcx, pull->pull); });
        if (walkthrough) {
            std::vector<std::string> paths;
            paths.reserve(pull->files.size());
            for (const github::PullFile& file : pull->files) paths.push_back(file.filename);
            walkthrough->update(cx.app(), [&](WalkthroughView& w, Context<WalkthroughView>& wcx) {
                w.take_pull(wcx, pull->pull, std::move(paths));
            });
        }
        // Must follow the new `pull`, since it checks that head against the one the shown
        // comparison was made for.
        refresh_since(cx);
    }
    cx.notify();
}

// ----- Requests

void PullView::back(Context<PullView>& cx) { cx.emit(PullViewEvent{pull_event::Back{}}); }

// Does nothing before the first good load, as the action carries the pull request as it was read.
void PullView::review(Context<PullView>& cx, std::string kind) {
    if (!pull) return;
    cx.emit(PullViewEvent{PullAction{pull_action::Review{pull->pull, std::move(kind)}}});
}

void PullView::address_reviews(Context<PullView>& cx) {
    if (!pull) return;
    cx.emit(PullViewEvent{PullAction{pull_action::AddressReviews{pull->pull}}});
}

void PullView::ask_walkthrough(Context<PullView>& cx) {
    if (!pull) return;
    cx.emit(PullViewEvent{PullAction{pull_action::Walkthrough{pull->pull}}});
}

void PullView::explain_lines(Context<PullView>& cx, std::string path, std::uint64_t first, std::uint64_t last) {
    if (!pull) return;
    cx.emit(PullViewEvent{PullAction{
        pull_action::AskAgent{std::move(path), std::string(explain_lines_question), pull->pull, first, last}}});
}

void PullView::explain_file(Context<PullView>& cx, std::string path) {
    if (!pull) return;
    const git::DiffFile* diff = shown_diff(*this, path);
    if (!diff) return;
    NewSideLineNumbers numbers = new_side_line_numbers(diff->hunks);
    const std::optional<std::uint32_t> first = numbers.next();
    if (!first) return;
    std::uint32_t last = *first;
    while (const std::optional<std::uint32_t> next = numbers.next()) last = *next;
    cx.emit(PullViewEvent{PullAction{
        pull_action::AskAgent{std::move(path), std::string(explain_file_question), pull->pull, *first, last}}});
}

void PullView::ask_composer(Context<PullView>& cx) {
    if (!composer || !pull) return;
    std::string question(base::trim_unicode_space(composer_text));
    // Blank text is no question; the box then stays open as it is.
    if (question.empty()) return;
    cx.emit(PullViewEvent{PullAction{
        pull_action::AskAgent{composer->path, std::move(question), pull->pull, composer->start, composer->end}}});
    // The text stays in the input until another box opens.
    composer.reset();
    cx.notify();
}

// Makes a new dialog over what is known now: the round's findings, the drafts and the loaded
// head's sha. Changes the dialog makes to the drafts come back as `DraftsChanged`, so it needs the
// subscription below to stay in step with this view.
void PullView::open_finish(Context<PullView>& cx) {
    if (!pull || !findings) return;
    const FindingsView& f = findings->read(cx.app());
    // GitHub treats logins as the same whatever their case.
    const bool own = base::ascii_iequals(pull->pull.user.login, link.account.login);
    finish =
        FinishView::create(cx.app(), store, pull_ref(), f.has_round() ? std::optional(f.open_count()) : std::nullopt,
                           f.unsent(), drafts, own, pull->pull.head.sha);
    finish_events = cx.template subscribe<FinishEvent>(
        *finish, [](PullView& v, const FinishEvent& event, Context<PullView>& vcx) { v.on_finish_event(vcx, event); });
    // A rate limit GitHub named for this host holds a dialog opened anew too.
    if (link.client)
        if (auto until = github::limited_until(link.client->api_base()))
            finish->update(cx.app(), [&](FinishView& v, Context<FinishView>& fcx) { v.hold_until(fcx, *until); });
    cx.notify();
}

// The dialog stays open while it only changes drafts; the other two answers close it. After a sent
// review the state here is brought in line: the drafts and the composer are emptied, the watch
// flag is read from the store again, and the findings and the pull request are loaded anew.
void PullView::on_finish_event(Context<PullView>& cx, const FinishEvent& event) {
    if (const auto* changed = std::get_if<finish_event::DraftsChanged>(&event)) {
        drafts = changed->drafts;
        cx.notify();
        return;
    }
    if (std::holds_alternative<finish_event::ReadAgain>(event)) {
        // The review's drafts stay; Files shows the head as it is now.
        finish.reset();
        finish_events = {};
        tab = PullTab::Files;
        reload(cx);
        cx.notify();
        return;
    }
    const auto& sent = std::get<finish_event::Sent>(event);
    cx.emit(repo::Notice{repo::Notice::Kind::Success, std::nullopt, sent.message});
    finish.reset();
    finish_events = {};
    drafts.clear();
    composer.reset();
    composer_text.clear();
    watching = review::is_watched(store, pull_ref());
    if (findings) findings->update(cx.app(), [](FindingsView& v, Context<FindingsView>& fcx) { v.reload(fcx); });
    reload(cx);
    cx.notify();
}

void PullView::toggle_watch(Context<PullView>& cx) {
    // On the store's writer lane; a refused write keeps the flag as it was,
    // the menu shows the old state, and a notice says why.
    const bool on = !watching;
    // `on` is fixed when the switch is used, so the write, the flag and the notice speak of the
    // same change even if `watching` changes before the answer.
    auto writing = store::write_later(cx.app(), store, [pull = pull_ref(), on](const store::StoreHandle& s) {
        return review::set_watched(s, pull, on);
    });
    cx.spawn([writing = std::move(writing), on](WeakEntity<PullView> self, App& app) mutable -> Task<void> {
          const base::Result<void> written = co_await std::move(writing);
          (void)self.update(app, [&](PullView& v, Context<PullView>& vcx) {
              if (!written) {
                  vcx.emit(repo::Notice{repo::Notice::Kind::Error, "GitHub",
                                        fmt::format("Could not {} the pull request: {}", on ? "watch" : "stop watching",
                                                    written.error().with_causes())});
                  return;
              }
              v.watching = on;
              vcx.notify();
          });
      }).detach();
}

// The id tells runs of one name apart. Checks that come without an id fall back on the name, so
// two such checks with the same name open and close together.
std::string check_key(const github::Check& check) { return check.id ? std::to_string(*check.id) : check.name; }

void PullView::fix_check(Context<PullView>& cx, const github::Check& check) {
    if (!pull) return;
    // Without details read, the check's own text goes along.
    std::vector<std::pair<std::string, std::string>> annotations;
    std::string output = check.detail;
    if (check.id)
        if (auto found = check_details.find(*check.id);
            found != check_details.end() && found->second.stage == CheckDetailsState::Stage::Loaded) {
            for (const github::Annotation& a : found->second.details.annotations)
                annotations.emplace_back(fmt::format("{}:{}", a.path, a.start_line), a.message);
            if (!found->second.details.log_excerpt.empty()) {
                if (!output.empty()) output += "\n\n";
                output += found->second.details.log_excerpt;
            }
        }
    cx.emit(PullViewEvent{
        PullAction{pull_action::FixCheck{check.name, std::move(annotations), std::move(output), pull->pull}}});
}

// Opens or closes one check's row, and reads its details from GitHub when it opens with none asked
// for yet. A check without an id has no entry to keep details under and just opens.
void PullView::toggle_check(Context<PullView>& cx, const github::Check& check) {
    const std::string key = check_key(check);
    if (expanded_checks.erase(key) > 0) {
        cx.notify();
        return;
    }
    expanded_checks.insert(key);
    if (!check.id || check_details.contains(*check.id)) {
        cx.notify();
        return;
    }
    const std::uint64_t id = *check.id;
    // The entry is made before the read starts, so closing and opening the row again finds it and
    // starts no second read. A failed read leaves its entry too, with the reason to show.
    check_details[id] = CheckDetailsState{};
    auto job = cx.background().spawn(
        [client = link.client, repo = link.repo(), check] { return github::check_details(*client, repo, check); });
    detail_tasks.push_back(
        cx.spawn([job = std::move(job), id](WeakEntity<PullView> weak, App& app) mutable -> Task<void> {
            base::Result<github::CheckDetails> read = co_await std::move(job);
            (void)weak.update(app, [&](PullView& view, Context<PullView>& vcx) {
                // Looked up again by id, as a reference taken before the wait might no longer be
                // valid.
                CheckDetailsState& state = view.check_details[id];
                if (read) {
                    state.stage = CheckDetailsState::Stage::Loaded;
                    state.details = std::move(*read);
                } else {
                    state.stage = CheckDetailsState::Stage::Failed;
                    state.failure = github::error_text(read.error());
                }
                vcx.notify();
            });
        }));
    cx.notify();
}

// ----- Actions

void PullView::run_action(Context<PullView>& cx, std::string progress, std::string done, Succeeded succeeded, Work work,
                          Failed failed) {
    // One action at a time: a second is dropped without a word, so callers with other work to do
    // first check `busy` themselves. `work` runs off the UI thread on a copy of the link, and must
    // own what it uses; `succeeded` and `failed` run afterwards with the view.
    if (busy) return;
    busy = std::move(progress);
    cx.notify();
    auto job = cx.background().spawn([link = link, work = std::move(work)] { return work(link); });
    action_task = cx.spawn([job = std::move(job), done = std::move(done), succeeded = std::move(succeeded),
                            failed = std::move(failed)](WeakEntity<PullView> weak, App& app) mutable -> Task<void> {
        base::Result<void> outcome = co_await std::move(job);
        (void)weak.update(app, [&](PullView& view, Context<PullView>& vcx) {
            view.finish_action(vcx, std::move(outcome), std::move(done), std::move(succeeded), std::move(failed));
        });
    });
}

// Ends an action whichever way it went. The pull request is loaded again even after a failure,
// since its state on GitHub may be the very reason for it, or may have changed although no answer
// came.
void PullView::finish_action(Context<PullView>& cx, base::Result<void> outcome, std::string done, Succeeded succeeded,
                             Failed failed) {
    busy.reset();
    busy_from_door = false;
    if (!outcome) {
        if (failed) failed(*this, outcome.error());
        cx.emit(repo::Notice{repo::Notice::Kind::Error, "GitHub", github::error_text(outcome.error())});
    } else {
        cx.emit(repo::Notice{repo::Notice::Kind::Success, std::nullopt, std::move(done)});
        if (succeeded) succeeded(*this);
    }
    reload(cx);
    cx.notify();
}

namespace {

// Leaves out a value nobody needs and keeps the error, so that the call's result fits an action's
// `work`.
template <class T>
base::Result<void> dropped(base::Result<T> result) {
    if (!result) return base::fail(result.error());
    return {};
}

// A post without an answer may still stand on GitHub: it is told as not
// known, never as not sent; the door looks for it before it is sent again.
template <class T>
base::Result<void> sent_once(std::string_view what, std::uint64_t number, base::Result<T> result) {
    if (result) return {};
    if (github::outcome_not_known(result.error()))
        return base::fail(review::unknown_outcome(what, number, result.error()));
    // The outcome is known here, so the error itself is told.
    return base::fail(std::move(result.error()));
}

}  // namespace

void PullView::rerun_check(Context<PullView>& cx, github::Check check) {
    run_action(cx, "Asking for another run", "GitHub runs it again", {}, [check = std::move(check)](const RepoLink& l) {
        return github::Door::rerun_check(*l.client, l.repo(), check);
    });
}

// Needs two presses: the first arms the merge, the second disarms it and merges. Because the
// second disarms before the checks below, a press while another action runs is used up and the
// user has to confirm anew.
void PullView::merge(Context<PullView>& cx) {
    if (!merge_armed) {
        merge_armed = true;
        cx.notify();
        return;
    }
    merge_armed = false;
    cx.notify();
    if (!pull || busy) return;
    // The sha is that of the head as loaded, so the request names the commit the user has in view
    // and not whatever was pushed since.
    run_action(cx, "Merging", "Merged", {},
               [n = number, sha = pull->pull.head.sha, method = merge_method](const RepoLink& l) {
                   return dropped(github::Door::merge_pull(*l.client, l.repo(), n, sha, method));
               });
}

// Arming belongs to the method chosen at that moment, so another choice has to be confirmed
// afresh.
void PullView::pick_merge_method(Context<PullView>& cx, MergeMethod method) {
    merge_method = method;
    merge_armed = false;
    cx.notify();
}

void PullView::update_branch(Context<PullView>& cx) {
    if (!pull) return;
    run_action(cx, "Updating the branch", "The base was merged into the branch", {},
               [n = number, sha = pull->pull.head.sha](const RepoLink& l) {
                   return github::Door::update_branch(*l.client, l.repo(), n, sha);
               });
}

// The box is emptied only after GitHub has the comment, and only if it still holds the text that
// was sent: what the user typed in the meantime is kept, and a failure leaves the text to be sent
// again.
void PullView::send_comment(Context<PullView>& cx) {
    std::string text(base::trim_unicode_space(comment_text));
    if (text.empty() || busy) return;
    auto sent = [text](PullView& view) {
        if (base::trim_unicode_space(view.comment_text) == text) view.comment_text.clear();
    };
    run_action(cx, "Commenting", "Comment posted", std::move(sent), [n = number, text](const RepoLink& l) {
        return sent_once("comment", n, github::Door::add_issue_comment(*l.client, l.repo(), n, text, l.account.login));
    });
}

void PullView::start_reply(Context<PullView>& cx, std::uint64_t comment) {
    replying_to = comment;
    cx.notify();
}

// The typed text stays in `reply_text`, but with no comment to answer `keep_unsent` leaves it out
// of what it stores.
void PullView::cancel_reply(Context<PullView>& cx) {
    replying_to.reset();
    cx.notify();
}

void PullView::send_reply(Context<PullView>& cx) {
    if (!replying_to) return;
    std::string text(base::trim_unicode_space(reply_text));
    if (text.empty() || busy) return;
    const std::uint64_t comment = *replying_to;
    // The reply box stays open, as typed, until GitHub has the reply.
    auto sent = [comment, text](PullView& view) {
        // The user may have turned to another comment or typed on while the reply was under way;
        // then the box is left alone.
        if (view.replying_to != comment || base::trim_unicode_space(view.reply_text) != text) return;
        view.replying_to.reset();
        view.reply_text.clear();
    };
    run_action(cx, "Replying", "Reply posted", std::move(sent), [n = number, comment, text](const RepoLink& l) {
        return sent_once("reply", n,
                         github::Door::reply_to_review_comment(*l.client, l.repo(), n, comment, text, l.account.login));
    });
}

// Needs a local folder. The work goes through the repository's own `run_operation`, so it neither
// waits for `busy` nor sets it.
void PullView::check_out(Context<PullView>& cx) {
    if (!folder) return;
    folder->update(cx.app(), [&](repo::Repo& model, Context<repo::Repo>& rcx) {
        model.run_operation(rcx, fmt::format("Checking out #{}", number),
                            [path = model.path, l = link, n = number] { return checkout_pull_job(path, l, n); });
    });
}

// ----- Switches

void PullView::select_tab(Context<PullView>& cx, PullTab value) {
    tab = value;
    cx.notify();
}

void PullView::toggle_commits(Context<PullView>& cx) {
    show_commits = !show_commits;
    cx.notify();
}

void PullView::toggle_split(Context<PullView>& cx) {
    files_split = !files_split;
    // The switch never waits on the store: the write is on its lane, and a
    // refused one keeps the new value for this view.
    store::write_in_background(cx.app(), store, "keeping the split view choice",
                               [on = files_split](const store::StoreHandle& s) {
                                   return store::set_setting(s, files_split_setting, base::Json(on));
                               });
    cx.notify();
}

void PullView::show_diff(Context<PullView>& cx, std::uint64_t row) {
    if (shown_diffs.insert(row).second) cx.notify();
}

// `index` counts in the list on screen, which may be a comparison, while the marks are saved with
// the pull request's full list of files. Asking for the state a file already has writes nothing.
void PullView::set_viewed(Context<PullView>& cx, std::size_t index, bool read) {
    if (!pull || index >= current_files().size()) return;
    const std::string mark = viewed_key(current_files()[index]);
    if (read == viewed.contains(mark)) return;
    if (read) {
        viewed.insert(mark);
    } else {
        viewed.erase(mark);
    }
    // A refused write keeps the mark for this run; nothing waits on the store.
    store::write_in_background(cx.app(), store, "keeping the read files",
                               [key = viewed_setting_key(link, number), marks = viewed, files = pull->files](
                                   const store::StoreHandle& s) { return save_viewed(s, key, marks, files); });
    cx.notify();
}

// The first line of the message: "Fix build\r\n\r\nDetails" gives "Fix build". A carriage return
// is removed only where a newline followed it; a message of one line comes back whole.
std::string commit_title(std::string_view message) {
    std::string_view line = message.substr(0, message.find('\n'));
    if (line.size() < message.size() && line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

// Seconds since 1970 of a time such as "1970-01-02T00:00:01Z", which gives 86401. Another zone
// letter, a missing part or a date like February 30 gives none.
std::optional<std::int64_t> github_time_seconds(std::string_view text) {
    // GitHub writes its times in UTC with a "Z".
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%d-%u-%uT%u:%u:%u%c", &year, &month, &day, &hour, &minute, &second, &zone) != 7 ||
        zone != 'Z')
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    // Second 60 is let through for a leap second and counts as the first second of the next
    // minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const auto since = std::chrono::sys_days(date).time_since_epoch() + std::chrono::hours(hour) +
                       std::chrono::minutes(minute) + std::chrono::seconds(second);
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

void PullView::show_file(Context<PullView>& cx, const std::string& path) {
    // The pull request's own list holds every file a finding can name.
    if (since.stage != SinceState::Stage::Off) {
        // `long_files_shown` holds indexes into the list on screen, which mean other files once
        // the comparison gives way to the full list. While a comparison is still loading the full
        // list is on screen already, so the indexes hold.
        if (since.stage == SinceState::Stage::Shown) long_files_shown.clear();
        since = {};
        since_task = {};
        ++since_revision;
    }
    tab = PullTab::Files;
    const std::vector<github::PullFile>& files = current_files();
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].filename == path) {
            // Asked for by name, the file is read whole, however long.
            long_files_shown.insert(i);
            jump_to_file(cx, i);
            return;
        }
    // A path the pull request does not list still brings up the files tab.
    cx.notify();
}

// `jumps` grows even when the file is already the current one, so a second jump to it can be told
// from no jump at all.
void PullView::jump_to_file(Context<PullView>& cx, std::size_t index) {
    if (!pull || index >= current_files().size()) return;
    current_file = index;
    ++jumps;
    jump_scroll = JumpScroll::IntoView;
    cx.notify();
}

// Moves one file on or back and stops at the ends. The current index is clamped first, because the
// list may have become shorter: with 3 files and an old index of 7 it counts from 2, so a step
// back gives 1 and a step on stays at 2. Without a current file it counts from the first.
void PullView::step_file(Context<PullView>& cx, bool forward) {
    const std::size_t count = pull ? current_files().size() : 0;
    if (count == 0) return;
    const std::size_t at = std::min(current_file.value_or(0), count - 1);
    current_file = forward ? std::min(at + 1, count - 1) : (at == 0 ? 0 : at - 1);
    ++jumps;
    jump_scroll = JumpScroll::ToTop;
    cx.notify();
}

void PullView::toggle_viewed_and_next(Context<PullView>& cx) {
    if (!pull) return;
    const std::size_t at = current_file.value_or(0);
    if (at >= current_files().size()) return;
    // Read before `set_viewed` changes it. Only marking a file as read moves on; taking the mark
    // off stays on the file.
    const bool was_viewed = is_viewed(current_files()[at]);
    set_viewed(cx, at, !was_viewed);
    if (!was_viewed) step_file(cx, true);
}

void PullView::show_long_diff(Context<PullView>& cx, std::size_t index) {
    if (long_files_shown.insert(index).second) cx.notify();
}

void PullView::open_composer(Context<PullView>& cx, std::string path, std::uint64_t start, std::uint64_t end) {
    // A range picked upwards arrives reversed; after the swap the anchor is its smaller line
    // number.
    if (start > end) std::swap(start, end);
    composer =
        LineComposer{.draft = std::nullopt, .path = std::move(path), .start = start, .end = end, .anchor = start};
    composer_text.clear();
    cx.notify();
}

// A plain pick, or one in another file, opens a new box on that line; an extending pick stretches
// the open box from its anchor. With the anchor at 20, extending to 12 gives 12 to 20, and then
// extending to 25 gives 20 to 25, so the line first picked stays inside the range.
void PullView::pick_line(Context<PullView>& cx, std::string path, std::uint64_t line, bool extend) {
    selecting = true;
    if (!extend || !composer || composer->path != path) {
        open_composer(cx, std::move(path), line, line);
        return;
    }
    // The typed text stays while the range grows or shrinks from its anchor,
    // also that of an unsent comment being edited.
    composer->start = std::min(composer->anchor, line);
    composer->end = std::max(composer->anchor, line);
    cx.notify();
}

void PullView::drag_over_line(Context<PullView>& cx, const std::string& path, std::uint64_t line) {
    // An edited comment keeps its range against a stray drag; shift moves it.
    if (!composer || composer->draft || composer->path != path) return;
    const std::uint64_t start = std::min(composer->anchor, line);
    const std::uint64_t end = std::max(composer->anchor, line);
    // A drag can report the same line many times; without this check each report would notify, and
    // so redraw and run `keep_unsent`, for nothing.
    if (start == composer->start && end == composer->end) return;
    composer->start = start;
    composer->end = end;
    cx.notify();
}

// True only when a selection was under way, so the caller can tell its end from an ordinary
// release. A second call gives false.
bool PullView::end_line_drag(Context<PullView>& cx) {
    if (!std::exchange(selecting, false)) return false;
    cx.notify();
    return true;
}

// Opens a draft again in the composer, the reverse of `save_composer`: a draft on one line has no
// `start`, so its line serves as both ends. The index is kept, so that saving replaces this draft
// instead of adding another.
void PullView::edit_draft(Context<PullView>& cx, std::size_t index) {
    if (index >= drafts.size()) return;
    const Draft& draft = drafts[index];
    composer = LineComposer{.draft = index,
                            .path = draft.path,
                            .start = draft.start.value_or(draft.line),
                            .end = draft.line,
                            .anchor = draft.start.value_or(draft.line)};
    composer_text = draft.body;
    cx.notify();
}

void PullView::drop_draft(Context<PullView>& cx, std::size_t index) {
    if (index >= drafts.size()) return;
    // With the draft at index 3 being edited, dropping index 1 moves it to 2 and the composer has
    // to follow; dropping index 3 itself closes the composer, and dropping a later one changes
    // nothing for it.
    drafts.erase(drafts.begin() + static_cast<std::ptrdiff_t>(index));
    // The composer's draft index follows the list.
    if (composer && composer->draft) {
        if (*composer->draft == index) {
            composer.reset();
        } else if (*composer->draft > index) {
            --*composer->draft;
        }
    }
    keep_drafts(cx);
    cx.notify();
}

void PullView::close_composer(Context<PullView>& cx) {
    composer.reset();
    composer_text.clear();
    cx.notify();
}

// Puts the picked lines, as they stand on the new side, into a suggestion block that GitHub can
// apply as a change. The block goes behind text already typed, with a blank line between. A range
// without new-side lines in the shown patch has nothing to suggest and leaves the text alone.
void PullView::suggest_lines(Context<PullView>& cx) {
    if (!composer) return;
    const std::vector<std::string> lines = lines_of_range(composer->path, composer->start, composer->end);
    if (lines.empty()) return;
    const std::string block = fmt::format("```suggestion\n{}\n```\n", fmt::join(lines, "\n"));
    const std::string_view typed = base::trim_unicode_space_end(composer_text);
    composer_text = typed.empty() ? block : fmt::format("{}\n\n{}", typed, block);
    cx.notify();
}

void PullView::save_composer(Context<PullView>& cx) {
    if (!composer) return;
    std::string body(base::trim_unicode_space(composer_text));
    if (body.empty()) return;
    Draft draft{.path = composer->path,
                .line = composer->end,
                .start = composer->start < composer->end ? std::optional(composer->start) : std::nullopt,
                .body = std::move(body),
                .commit = pull ? pull->pull.head.sha : std::string()};
    // An index past the end has no draft to replace, so the text is added as a new one rather than
    // lost.
    if (composer->draft && *composer->draft < drafts.size()) {
        drafts[*composer->draft] = std::move(draft);
    } else {
        drafts.push_back(std::move(draft));
    }
    composer.reset();
    composer_text.clear();
    keep_drafts(cx);
    cx.notify();
}

review::PullRef PullView::pull_ref() const {
    return review::PullRef{.host = link.host(), .owner = link.owner, .repo = link.name, .number = number};
}

// Sends the drafts together with a verdict. A plain comment without drafts would say nothing and
// is not sent, whereas an approval or a request for changes may go alone. If
// `drafts_written_before` objects, its text is shown as a notice and nothing is sent.
void PullView::send_drafts(Context<PullView>& cx, github::ReviewEvent event) {
    if (busy) return;
    if (drafts.empty() && event == github::ReviewEvent::Comment) return;
    const std::string read_commit = pull ? pull->pull.head.sha : std::string();
    if (auto before = drafts_written_before(drafts, read_commit)) {
        cx.emit(repo::Notice{repo::Notice::Kind::Error, "GitHub", std::move(*before)});
        return;
    }
    busy = "Sending the review";
    cx.notify();
    // Built in the order of `drafts`, since `finish_send` uses the indexes in `went` to find the
    // drafts again.
    std::vector<review::NewLineComment> comments;
    for (const Draft& draft : drafts) {
        review::NewLineComment comment;
        comment.path = draft.path;
        comment.line = draft.line;
        comment.body = draft.body;
        if (draft.start) {
            comment.start_line = draft.start;
            // GitHub wants the start of a range with its side, and calls the new side RIGHT.
            comment.start_side = "RIGHT";
        }
        comments.push_back(std::move(comment));
    }
    auto job = cx.background().spawn([handle = store, pull = pull_ref(),
                                      options = review::SendOptions{.text = {},
                                                                    .labels = {},
                                                                    .drafts = std::move(comments),
                                                                    .event = event,
                                                                    .summary_comment = false,
                                                                    .read_commit = read_commit,
                                                                    .moved_on_ok = false}] {
        std::vector<std::size_t> went;
        base::Result<std::string> sent = review::send_review(handle, pull, options, &went);
        // Both are handed back, because some drafts may have reached GitHub although the review as
        // a whole failed.
        return std::pair(std::move(sent), std::move(went));
    });
    // The list as sent travels with the task: `drafts` may change before the answer comes, and the
    // indexes in `went` fit only this copy.
    action_task =
        cx.spawn([job = std::move(job), sent = drafts](WeakEntity<PullView> weak, App& app) mutable -> Task<void> {
            auto [outcome, went] = co_await std::move(job);
            (void)weak.update(app, [&](PullView& view, Context<PullView>& vcx) {
                view.finish_send(vcx, std::move(outcome), std::move(sent), went);
            });
        });
}

void PullView::finish_send(Context<PullView>& cx, base::Result<std::string> outcome, std::vector<Draft> sent,
                           const std::vector<std::size_t>& went) {
    busy.reset();
    busy_from_door = false;
    // Only drafts GitHub has are forgotten, whatever else failed: those it
    // refused, or whose answer never came, stay to be sent again. Drafts
    // written while the review was on its way stay too.
    bool dropped = false;
    // Matched by value, not by position: a draft edited while the review was out no longer equals
    // its sent copy and stays, and of two equal drafts one goes per index.
    for (const std::size_t at : went)
        if (at < sent.size())
            if (auto found = std::find(drafts.begin(), drafts.end(), sent[at]); found != drafts.end()) {
                drafts.erase(found);
                dropped = true;
            }
    if (dropped) {
        if (composer && composer->draft) composer.reset();
        keep_drafts(cx);
    }
    if (!outcome)
        cx.emit(repo::Notice{repo::Notice::Kind::Error, "GitHub", github::error_text(outcome.error())});
    else
        cx.emit(repo::Notice{repo::Notice::Kind::Success, std::nullopt, std::move(*outcome)});
    if (findings) findings->update(cx.app(), [](FindingsView& v, Context<FindingsView>& fcx) { v.reload(fcx); });
    reload(cx);
    cx.notify();
}

namespace {

// "pulls.unsent.{host}/{owner}/{name}#{number}": the boxes' texts by box.
std::string unsent_key(const RepoLink& link, std::uint64_t number) {
    return "pulls.unsent." + pull_key_text(link, number);
}

// The whole field must be a number: "12" gives 12, while "12a", an empty text or a number too
// large for 64 bits gives none.
std::optional<std::uint64_t> number_in(const store::TypedFields& fields, std::string_view name) {
    auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    std::uint64_t value = 0;
    const std::string& text = found->second;
    auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Stores the boxes' texts when they differ from what was last kept. It runs on the view's
// notifies, many of which change no text, and the comparison with `unsent_kept` stops those from
// writing. Texts are kept as typed; trimming only decides whether a box counts as empty.
void PullView::keep_unsent() const {
    store::TypedFields fields{{"comment", comment_text}};
    // A box is kept with what it answers or comments on, and only while it
    // holds text, so that an empty box leaves nothing to open again.
    if (replying_to && !base::trim_unicode_space(reply_text).empty()) {
        fields["reply"] = reply_text;
        fields["reply_to"] = std::to_string(*replying_to);
    }
    // A draft being edited is kept as a draft already.
    if (composer && !composer->draft && !base::trim_unicode_space(composer_text).empty()) {
        fields["line_comment"] = composer_text;
        fields["line_path"] = composer->path;
        fields["line_start"] = std::to_string(composer->start);
        fields["line_end"] = std::to_string(composer->end);
    }
    if (base::trim_unicode_space(comment_text).empty()) fields.erase("comment");
    if (fields == unsent_kept) return;
    unsent_kept = fields;
    store::keep_typed(store, unsent_key(link, number), std::move(fields));
}

// The reverse of `keep_unsent`. A box comes back only with what it belongs to: a reply whose
// comment number is absent or unreadable, or a line comment without its path and both line
// numbers, is not opened. The line box opens as a new comment anchored at its first line.
void PullView::restore_unsent() {
    unsent_kept = store::kept_typed(store, unsent_key(link, number));
    const store::TypedFields& kept = unsent_kept;
    if (auto comment = kept.find("comment"); comment != kept.end()) comment_text = comment->second;
    if (auto reply = kept.find("reply"); reply != kept.end())
        if (auto to = number_in(kept, "reply_to")) {
            replying_to = *to;
            reply_text = reply->second;
        }
    if (auto line = kept.find("line_comment"), path = kept.find("line_path"); line != kept.end() && path != kept.end())
        if (auto start = number_in(kept, "line_start"), end = number_in(kept, "line_end"); start && end) {
            composer = LineComposer{
                .draft = std::nullopt, .path = path->second, .start = *start, .end = *end, .anchor = *start};
            composer_text = line->second;
        }
}

void PullView::keep_drafts(Context<PullView>& cx) {
    // On the store's writer lane, tried again while the database is locked:
    // a comment written stays until it is sent.
    store::write_in_background(cx.app(), store, "keeping the comments not sent yet",
                               [key = drafts_setting_key(link, number), kept = drafts](const store::StoreHandle& s) {
                                   return save_drafts(s, key, kept);
                               });
}

bool PullView::is_viewed(const github::PullFile& file) const { return viewed.contains(viewed_key(file)); }

// Indexes of the drafts that have no place in the files shown: the file is not listed, the line is
// not among its shown lines, or the draft was written on a commit other than the present head,
// even if such a line exists. A draft without a commit is judged by its line alone. Before the
// first load the answer is empty.
std::vector<std::size_t> PullView::unplaced_drafts() const {
    std::vector<std::size_t> out;
    if (!pull) return out;
    const review::DiffLines shown = review::diff_lines(current_files());
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        const Draft& draft = drafts[i];
        const auto file = shown.find(draft.path);
        const bool on_a_line = file != shown.end() && file->second.contains(draft.line);
        if (!on_a_line || (!draft.commit.empty() && draft.commit != pull->pull.head.sha)) out.push_back(i);
    }
    return out;
}

// A reference into whichever list is on screen: the comparison's once it is shown, otherwise the
// pull request's. It may end with the next load or switch, so a caller must not keep it. The
// condition has to stay the same as in `current_diffs`, or an index would pair a file with another
// file's patch.
const std::vector<github::PullFile>& PullView::current_files() const {
    // A shared empty list, so that a reference can be returned before the first load.
    static const std::vector<github::PullFile> none;
    if (since.stage == SinceState::Stage::Shown && since.shown) return since.shown->files;
    return pull ? pull->files : none;
}

const std::vector<std::optional<git::DiffFile>>& PullView::current_diffs() const {
    static const std::vector<std::optional<git::DiffFile>> none;
    if (since.stage == SinceState::Stage::Shown && since.shown) return since.shown->diffs;
    return pull ? pull->diffs : none;
}

std::vector<std::string> PullView::lines_of_range(std::string_view path, std::uint64_t first,
                                                  std::uint64_t last) const {
    std::vector<std::string> lines;
    const git::DiffFile* diff = shown_diff(*this, path);
    if (!diff) return lines;
    NewSideLines texts = new_side_lines(diff->hunks, first, last);
    while (const std::optional<std::string_view> text = texts.next()) lines.emplace_back(*text);
    return lines;
}

// The commit to compare from: the head of the findings' review if there is one, otherwise the
// commit of the signed-in user's own review. None when there is no such commit or it is the
// present head, as there would be nothing to compare.
std::optional<std::string> PullView::since_base(const App& app) const {
    if (!pull) return std::nullopt;
    std::optional<std::string> base;
    if (findings && findings->read(app).review) {
        base = findings->read(app).review->head_sha;
    } else {
        // There is no early exit: a later review overwrites an earlier one, so the last in the
        // list counts.
        for (const github::Review& r : pull->reviews)
            if (r.commit_id && base::ascii_iequals(r.user.login, link.account.login)) base = r.commit_id;
    }
    if (!base || base->empty() || *base == pull->pull.head.sha) return std::nullopt;
    return base;
}

// Reads the files changed between two commits and parses their patches at matching indexes, as
// `read_pull` does for the full list. It touches no view, so it can run in the background.
base::Result<SinceFiles> compare_since(const github::GitHubClient& client, const github::RepoRef& repo,
                                       const std::string& base, const std::string& head) {
    std::vector<github::PullFile> files = QM_TRY(github::compare(client, repo, base, head));
    SinceFiles since{.base = base, .head = head, .files = std::move(files), .diffs = {}};
    since.diffs.reserve(since.files.size());
    for (const github::PullFile& file : since.files) since.diffs.push_back(file_diff(file));
    return since;
}

// Given a base, starts a comparison when none is there or the last one failed, and goes back to
// the full list when one is loading or shown. `since_revision` grows with the way back, as it does
// when a read arrives.
void PullView::toggle_since(Context<PullView>& cx, std::optional<std::string> base) {
    // Turning a shown comparison off must work even when the caller no longer has a base, so its
    // own base stands in.
    if (since.stage == SinceState::Stage::Shown && since.shown) base = since.shown->base;
    if (!base || !pull) return;
    if (since.stage == SinceState::Stage::Loading || since.stage == SinceState::Stage::Shown) {
        if (since.stage == SinceState::Stage::Shown) long_files_shown.clear();
        since = {};
        since_task = {};
        ++since_revision;
        cx.notify();
        return;
    }
    since = SinceState{.stage = SinceState::Stage::Loading, .shown = nullptr, .failure = {}};
    cx.notify();
    read_since(cx, *base);
}

// Expects a loaded `pull`, which both callers check. The head is copied into the job, so the
// result records the commit it was really made for even if a reload brings a newer one meanwhile.
void PullView::read_since(Context<PullView>& cx, const std::string& base) {
    auto job = cx.background().spawn([client = link.client, repo = link.repo(), base, head = pull->pull.head.sha] {
        return compare_since(*client, repo, base, head);
    });
    since_task = cx.spawn([job = std::move(job)](WeakEntity<PullView> weak, App& app) mutable -> Task<void> {
        base::Result<SinceFiles> compared = co_await std::move(job);
        (void)weak.update(app, [&](PullView& view, Context<PullView>& vcx) {
            if (!compared) {
                view.since = SinceState{.stage = SinceState::Stage::Failed,
                                        .shown = nullptr,
                                        .failure = github::error_text(compared.error())};
            } else {
                // The indexes of long files opened so far belong to the list that is now replaced.
                view.long_files_shown.clear();
                view.since = SinceState{.stage = SinceState::Stage::Shown,
                                        .shown = std::make_shared<const SinceFiles>(std::move(*compared)),
                                        .failure = {}};
            }
            ++view.since_revision;
            vcx.notify();
        });
    });
}

// Called after a good load. A comparison on screen is made again, from the same base, only when
// the head has moved; one still loading is left alone.
void PullView::refresh_since(Context<PullView>& cx) {
    if (since.stage != SinceState::Stage::Shown || !since.shown || !pull) return;
    if (since.shown->head == pull->pull.head.sha) return;
    // The old comparison stays listed until the new one replaces it.
    read_since(cx, since.shown->base);
}

}  // namespace pulls
