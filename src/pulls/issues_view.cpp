/*
 * Runs the issues page of one repository: it loads the list and the open issue, keeps unsent
 * comments per issue, and sends changes to GitHub. Each request is a background job whose result
 * is applied by a task the view holds. Changes to the open issue go through `run`, which admits
 * one at a time through `busy` and reads the issue again afterwards. Comment text lives in
 * `comment_text` for the open issue and in `unsent_comments` for the others; `store_unsent` saves
 * both. New issues come from an `IssueForm`, whose submit event reaches `create_issue`.
 */
#include "pulls/issues_view.h"

#include <fmt/format.h>

#include <charconv>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "github/client.h"
#include "github/pulls.h"
#include "github/writes.h"
#include "repo/notice.h"
#include "store/kept_typing.h"

namespace pulls {

using github::IssueFilter;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

namespace {

// Letters outside ASCII keep their case: the search is a narrowing aid.
std::string lower(std::string_view text) { return base::ascii_lower(text); }

// "issues.unsent.{host}/{owner}/{name}": an object of texts by issue number.
std::string unsent_setting_key(const pulls::RepoLink& link) {
    return fmt::format("issues.unsent.{}/{}/{}", link.host(), link.owner, link.name);
}

// What was kept, strictly: a field whose name is not a number is left out.
std::map<std::uint64_t, std::string> read_unsent(const store::StoreHandle& store, std::string_view key) {
    std::map<std::uint64_t, std::string> kept;
    for (auto& [name, text] : store::kept_typed(store, key)) {
        std::uint64_t number = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
        // The whole name must parse: "12a" stops early and is skipped, as are "" and "-1".
        // `emplace` then keeps the first of two names that read as the same number, such as "7"
        // and "07".
        if (error != std::errc() || end != name.data() + name.size()) continue;
        kept.emplace(number, std::move(text));
    }
    return kept;
}

// "issues.new.{host}/{owner}/{name}": the title and description of the
// new-issue form not opened yet.
std::string new_issue_key(const pulls::RepoLink& link) {
    return fmt::format("issues.new.{}/{}/{}", link.host(), link.owner, link.name);
}

}  // namespace

std::vector<const github::Issue*> matching_issues(const std::vector<github::Issue>& issues, std::string_view query) {
    const std::string wanted = lower(base::trim_unicode_space(query));
    std::vector<const github::Issue*> out;
    for (const github::Issue& issue : issues) {
        // The number is matched as text: "12" finds #12 and #112, while "#12" finds #12 and #120
        // but not #112. A blank query matches every issue.
        bool match = wanted.empty() || lower(issue.title).find(wanted) != std::string::npos ||
                     fmt::format("#{}", issue.number).find(wanted) != std::string::npos;
        for (const github::Label& label : issue.labels)
            match = match || lower(label.name).find(wanted) != std::string::npos;
        if (match) out.push_back(&issue);
    }
    return out;
}

std::string empty_issues_text(IssueFilter filter) {
    switch (filter) {
        case IssueFilter::Open:
            return "No open issues here.";
        case IssueFilter::AssignedToMe:
            return "No open issue is assigned to you.";
        case IssueFilter::Closed:
            break;
    }
    return "No closed issues here.";
}

bool assigned_to(const github::Issue& issue, std::string_view login) {
    for (const github::User& user : issue.assignees)
        if (base::ascii_iequals(user.login, login)) return true;
    return false;
}

Entity<IssuesView> IssuesView::create(App& app, store::StoreHandle store, RepoLink link) {
    return app.new_entity<IssuesView>([&](Context<IssuesView>& cx) {
        IssuesView view(std::move(store), std::move(link));
        // Read before the page is shown, so a comment left unsent earlier is there when its issue
        // is opened.
        view.unsent_comments = read_unsent(view.store, unsent_setting_key(view.link));
        view.reload(cx);
        return view;
    });
}

void IssuesView::reload(Context<IssuesView>& cx) {
    loading = true;
    cx.notify();
    auto job = cx.background().spawn(
        [l = link, f = filter] { return github::list_issues(*l.client, l.repo(), f, l.account.login); });
    // A newer load drops this task, and with it the older result.
    load_task = cx.spawn([job = std::move(job)](WeakEntity<IssuesView> weak, App& app) mutable -> Task<void> {
        base::Result<std::vector<github::Issue>> result = co_await std::move(job);
        (void)weak.update(app, [&](IssuesView& view, Context<IssuesView>& vcx) {
            view.loading = false;
            view.loaded = true;
            if (result) {
                view.issues = std::move(*result);
                view.error.reset();
            } else {
                // The issues already listed stay beside the error; only a successful read replaces
                // them.
                view.error = github::error_text(result.error());
            }
            vcx.notify();
        });
    });
}

void IssuesView::set_filter(Context<IssuesView>& cx, IssueFilter value) {
    if (filter == value) return;
    filter = value;
    // Emptied at once, so that issues of the old filter don't stand under the new one while the
    // load runs or after it fails.
    issues.clear();
    reload(cx);
}

void IssuesView::keep_comment() {
    // A blank box adds no entry, and no older one can linger for this issue, since `open_issue`
    // took it out of the map on opening.
    if (open && !base::trim_unicode_space(comment_text).empty())
        unsent_comments[open->issue.number] = std::move(comment_text);
    comment_text.clear();
}

void IssuesView::store_unsent() const {
    store::TypedFields kept;
    for (const auto& [number, text] : unsent_comments) kept[std::to_string(number)] = text;
    // The open issue's text is not in `unsent_comments`, so without this line the save would leave
    // it out.
    if (open) kept[std::to_string(open->issue.number)] = comment_text;
    store::keep_typed(store, unsent_setting_key(link), std::move(kept));
}

void IssuesView::set_comment_text(Context<IssuesView>& cx, std::string text) {
    if (text == comment_text) return;
    comment_text = std::move(text);
    store_unsent();
    cx.notify();
}

void IssuesView::open_issue(Context<IssuesView>& cx, github::Issue issue) {
    // Must run before `open` changes, as it files the box's text under the issue being left. It
    // must also precede the lookup: opening the same issue again puts the text into the map and
    // takes it straight back.
    keep_comment();
    if (auto kept = unsent_comments.find(issue.number); kept != unsent_comments.end()) {
        comment_text = std::move(kept->second);
        unsent_comments.erase(kept);
    }
    open = OpenIssue{.issue = std::move(issue), .comments = {}, .comments_loaded = false};
    reload_issue(cx);
}

void IssuesView::close_issue(Context<IssuesView>& cx) {
    keep_comment();
    open.reset();
    issue_task = {};
    cx.notify();
}

void IssuesView::reload_issue(Context<IssuesView>& cx) {
    if (!open) return;
    cx.notify();
    const std::uint64_t number = open->issue.number;
    struct Read {
        base::Result<github::Issue> issue;
        base::Result<std::vector<github::IssueComment>> comments;
    };
    auto job = cx.background().spawn([l = link, number] {
        return Read{github::get_issue(*l.client, l.repo(), number),
                    github::issue_comments(*l.client, l.repo(), number)};
    });
    issue_task = cx.spawn([job = std::move(job), number](WeakEntity<IssuesView> weak, App& app) mutable -> Task<void> {
        Read read = co_await std::move(job);
        (void)weak.update(app, [&](IssuesView& view, Context<IssuesView>& vcx) {
            // By now the user may have closed the issue or opened another, and the answer belongs
            // only to the number it was asked for.
            if (!view.open || view.open->issue.number != number) return;
            // The two results are applied separately: if only the comments fail, the issue is
            // still refreshed and the comments shown before stay. When both fail, one notice goes
            // out, with the issue's error.
            if (read.issue) view.open->issue = std::move(*read.issue);
            if (read.comments) {
                view.open->comments = std::move(*read.comments);
                view.open->comments_loaded = true;
            }
            if (!read.issue || !read.comments)
                vcx.emit(repo::Notice{repo::Notice::Kind::Error, "GitHub",
                                      (!read.issue ? read.issue.error() : read.comments.error()).with_causes()});
            vcx.notify();
        });
    });
}

// `work` runs in the background on a copy of the link, so it must not touch the view; the text it
// returns becomes the success notice. `succeeded` gets the view itself, and runs only when `work`
// did not fail.
void IssuesView::run(Context<IssuesView>& cx, std::string label,
                     std::function<base::Result<std::string>(const RepoLink&)> work, bool reload_list,
                     std::function<void(IssuesView&)> succeeded) {
    // Without this a second action would replace `action_task`, and the first one's outcome would
    // never be told.
    if (busy) return;
    busy = std::move(label);
    cx.notify();
    auto job = cx.background().spawn([l = link, work = std::move(work)] { return work(l); });
    action_task = cx.spawn([job = std::move(job), reload_list, succeeded = std::move(succeeded)](
                               WeakEntity<IssuesView> weak, App& app) mutable -> Task<void> {
        base::Result<std::string> outcome = co_await std::move(job);
        (void)weak.update(app, [&](IssuesView& view, Context<IssuesView>& vcx) {
            view.busy.reset();
            if (!outcome) {
                vcx.emit(repo::Notice{repo::Notice::Kind::Error, "GitHub", github::error_text(outcome.error())});
            } else {
                if (succeeded) succeeded(view);
                vcx.emit(repo::Notice{repo::Notice::Kind::Success, std::nullopt, std::move(*outcome)});
            }
            // Done after a failure too, since a call that returned an error may still have changed
            // the issue.
            view.reload_issue(vcx);
            if (reload_list) view.reload(vcx);
            vcx.notify();
        });
    });
}

void IssuesView::assign_to_me(Context<IssuesView>& cx) {
    if (!open || busy) return;
    const bool mine = assigned_to(open->issue, link.account.login);
    // `next` is the full list of assignees wanted, not the difference, so the others are carried
    // over. With amy and the user assigned it becomes amy alone; with only amy it becomes amy and
    // the user.
    std::vector<std::string> next;
    for (const github::User& user : open->issue.assignees)
        if (!base::ascii_iequals(user.login, link.account.login)) next.push_back(user.login);
    if (!mine) next.push_back(link.account.login);
    run(
        cx, "Assigning",
        [n = open->issue.number, next = std::move(next), mine](const RepoLink& l) -> base::Result<std::string> {
            (void)QM_TRY(github::Door::update_issue(*l.client, l.repo(), n, next));
            return std::string(mine ? "No longer assigned to you" : "Assigned to you");
        },
        true);
}

void IssuesView::send_comment(Context<IssuesView>& cx) {
    if (!open || busy) return;
    // A trimmed copy is sent and the box is left alone, so a failed send loses nothing and the
    // callback below can compare the two.
    std::string text(base::trim_unicode_space(comment_text));
    if (text.empty()) return;
    // The box empties once GitHub has the comment, unless it was edited
    // since; its issue may have been left meanwhile.
    run(
        cx, "Commenting",
        [n = open->issue.number, text](const RepoLink& l) -> base::Result<std::string> {
            auto made = github::Door::add_issue_comment(*l.client, l.repo(), n, text, l.account.login);
            // An error that leaves open whether GitHub took the comment gets its own message
            // naming the issue, as sending again could post it twice.
            if (!made && github::outcome_not_known(made.error()))
                return base::fail(github::unknown_outcome("comment", fmt::format("#{}", n), made.error()));
            if (!made) return base::fail(std::move(made.error()));
            return std::string("Comment posted");
        },
        false,
        [n = open->issue.number, text](IssuesView& view) {
            // If the issue is still open, its text is in the box; if it was left, the text is in
            // `unsent_comments`. Either is removed only while it still equals what was sent:
            // "Done" edited to "Done, see below" in the meantime stays whole.
            if (view.open && view.open->issue.number == n) {
                if (base::trim_unicode_space(view.comment_text) == text) view.comment_text.clear();
            } else if (auto kept = view.unsent_comments.find(n);
                       kept != view.unsent_comments.end() && base::trim_unicode_space(kept->second) == text) {
                view.unsent_comments.erase(kept);
            }
            // Without this save the posted text would still be in the store and come back as
            // unsent in the next view.
            view.store_unsent();
        });
}

void IssuesView::fix_in_task(Context<IssuesView>& cx) {
    if (!open) return;
    cx.emit(PullAction{pull_action::FixIssue{github::issue_markdown(open->issue, open->comments), open->issue}});
}

Entity<IssueForm> IssuesView::open_issue_form(Context<IssuesView>& cx) {
    // A form GitHub did not take comes back as it was left, with its reason.
    if (form && (form->read(cx.app()).failure || form->read(cx.app()).sending)) return *form;
    // A form that is neither sending nor failed is replaced, not reused; what was typed into it
    // comes back through the copy kept under `new_issue_key`.
    Entity<IssueForm> made = IssueForm::create(cx.app(), link, {}, {});
    made.update(cx.app(), [&](IssueForm& f, Context<IssueForm>& fcx) {
        f.keep_typing(fcx, store::TypedKeep{.store = store, .key = new_issue_key(link)});
    });
    form_events = cx.template subscribe<IssueFormEvent>(
        made,
        [](IssuesView& self, const IssueFormEvent& event, Context<IssuesView>& vcx) { self.create_issue(vcx, event); });
    form = made;
    cx.notify();
    return made;
}

void IssuesView::create_issue(Context<IssuesView>& cx, const IssueFormEvent& event) {
    if (!form) return;
    // The form stays the opener's until GitHub has the issue: a failure
    // leaves it, filled, in its dialog with the reason.
    const Entity<IssueForm> sent = *form;
    github::IssueExtras extras;
    extras.assignees = event.assignees;
    auto job = cx.background().spawn([l = link, title = event.title, body = event.body, extras = std::move(extras)] {
        auto made = github::Door::create_issue(*l.client, l.repo(), title, body, extras, l.account.login);
        if (!made && github::outcome_not_known(made.error()))
            return base::Result<github::Issue>(base::fail(github::unknown_outcome(
                "new issue", fmt::format("{}/{}", l.repo().owner, l.repo().name), made.error())));
        return made;
    });
    // Until this task answers, the form stays `sending`: it ignores further submits, and
    // `open_issue_form` hands out the same form. So no second creation replaces `create_task`
    // midway.
    create_task = cx.spawn([job = std::move(job), sent](WeakEntity<IssuesView> weak, App& app) mutable -> Task<void> {
        base::Result<github::Issue> made = co_await std::move(job);
        (void)weak.update(app, [&](IssuesView& view, Context<IssuesView>& vcx) {
            // The form tells why, in its dialog or, closed meanwhile, when
            // + New brings it back.
            if (!made) {
                const std::string why = github::error_text(made.error());
                sent.update(app, [&](IssueForm& f, Context<IssueForm>& fcx) { f.submit_failed(fcx, why); });
                vcx.notify();
                return;
            }
            // Lets go of the form only if it is still the one that was sent, so the next call to
            // `open_issue_form` makes a new one.
            if (view.form && view.form->entity_id() == sent.entity_id()) {
                view.form.reset();
                view.form_events = {};
            }
            // Comes after GitHub's answer because the form drops its kept title and body here; a
            // form made next then starts empty.
            sent.update(app, [&](IssueForm& f, Context<IssueForm>& fcx) { f.submit_succeeded(fcx); });
            // Has to stay ahead of `open_issue` below, which moves the issue out of `made`, while
            // the notice needs its number.
            vcx.emit(
                repo::Notice{repo::Notice::Kind::Success, std::nullopt, fmt::format("Opened issue #{}", made->number)});
            view.reload(vcx);
            // Keys typed on another issue meanwhile must land there: the new
            // one is told and listed, and opens only over the list.
            if (!view.open) view.open_issue(vcx, std::move(*made));
            vcx.notify();
        });
    });
    cx.notify();
}

}  // namespace pulls
