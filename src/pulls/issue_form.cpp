/*
 * Backs the form for a new issue: it orders and filters the people who can be assigned, loads them
 * in the background, and carries a submit to whoever opened the form. `create` starts the read and
 * `apply_people` stores its result. `submit` raises `sending` and emits the trimmed fields; the
 * opener must then answer with `submit_succeeded` or `submit_failed`, as further submits are
 * ignored until one of them lowers the flag. `keep_typing` and `set_text` tie the title and body
 * to a kept copy in the store.
 */
#include "pulls/issue_form.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "base/text.h"
#include "github/client.h"
#include "github/issues.h"
#include "github/repository.h"

namespace pulls {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

AssigneePicks pick_assignees(const std::vector<std::string>& logins, const std::set<std::string>& chosen,
                             std::string_view me, std::string_view query) {
    AssigneePicks out;
    out.search = logins.size() >= assignee_search_from;
    const std::string wanted = base::ascii_lower(base::trim_unicode_space(query));
    struct Ranked {
        bool other;
        bool not_me;
        std::string lower;
        const std::string* login;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(logins.size());
    for (const std::string& login : logins)
        ranked.push_back({!chosen.contains(login), !base::ascii_iequals(login, me), base::ascii_lower(login), &login});
    // Stable, so equal keys keep GitHub's order.
    std::ranges::stable_sort(ranked, {}, [](const Ranked& r) { return std::tie(r.other, r.not_me, r.lower); });
    // A query lifts the cap, so `hidden` stays 0. Chosen people pass even when they don't match
    // and can still be unticked: with "bo", a chosen "amy" and an unchosen "Bob" are both shown.
    if (!wanted.empty()) {
        for (const Ranked& r : ranked)
            if (!r.other || r.lower.find(wanted) != std::string::npos) out.shown.push_back(*r.login);
        return out;
    }
    // The chosen sort first, so a cap no smaller than their number cuts none of them. Of 20
    // logins, 3 chosen give 8 shown and 12 hidden; 10 chosen give 10 shown and 10 hidden.
    const std::size_t keep = std::min(ranked.size(), std::max(assignees_shown, chosen.size()));
    for (std::size_t i = 0; i < keep; ++i) out.shown.push_back(*ranked[i].login);
    out.hidden = ranked.size() - keep;
    return out;
}

std::string advisory_address(std::string_view repository) {
    return fmt::format("{}/security/advisories/new", repository);
}

PeopleRead read_people(const github::GitHubClient& client, const github::RepoRef& repo, bool ask_visibility) {
    PeopleRead read{.people = github::assignable_users(client, repo), .is_public = false};
    if (ask_visibility) {
        auto found = github::get_repository(client, repo);
        read.is_public = !found || !found->is_private;
    }
    return read;
}

Entity<IssueForm> IssueForm::create(App& app, RepoLink link, std::string title, std::string body,
                                    std::optional<std::string> advisory) {
    return app.new_entity<IssueForm>([&](Context<IssueForm>& cx) {
        IssueForm form(std::move(link));
        form.me = form.link.account.login;
        form.title = std::move(title);
        form.body = std::move(body);
        // `ask` must be read here, before `advisory` is moved into the task below. The job has its
        // own copies of the client handle and repository, so it does not reach into the form.
        auto job = cx.background().spawn([client = form.link.client, repo = form.link.repo(),
                                          ask = advisory.has_value()] { return read_people(*client, repo, ask); });
        // The form owns the task, so a form dropped before the read ends never sees its result.
        form.people_task = cx.spawn([job = std::move(job), advisory = std::move(advisory)](
                                        WeakEntity<IssueForm> weak, App& a) mutable -> Task<void> {
            PeopleRead read = co_await std::move(job);
            (void)weak.update(a, [&](IssueForm& f, Context<IssueForm>& fcx) {
                f.apply_people(fcx, std::move(read), std::move(advisory));
            });
        });
        return form;
    });
}

void IssueForm::apply_people(Context<IssueForm>& cx, PeopleRead read, std::optional<std::string> given) {
    if (read.people) {
        assignable.stage = AssignableState::Stage::Read;
        for (github::User& user : *read.people) assignable.logins.push_back(std::move(user.login));
    } else {
        assignable.stage = AssignableState::Stage::Failed;
        assignable.failure = github::error_text(read.people.error());
    }
    // Does not depend on the list above: when the people can't be read, the warning still appears.
    if (given && read.is_public) advisory = std::move(given);
    cx.notify();
}

void IssueForm::keep_typing(Context<IssueForm>& cx, store::TypedKeep keep) {
    keeping = std::move(keep);
    store::TypedFields kept = keeping->kept();
    // Text the form was made with wins, field by field: a given title with an empty body takes
    // only the kept body.
    if (title.empty()) title = std::move(kept["title"]);
    if (body.empty()) body = std::move(kept["body"]);
    cx.notify();
}

void IssueForm::set_text(Context<IssueForm>& cx, std::string IssueForm::*field, std::string text) {
    if (this->*field == text) return;
    this->*field = std::move(text);
    // Both fields are handed over whichever one changed; the picker's search text is not kept.
    if (keeping && field != &IssueForm::filter) keeping->keep({{"title", title}, {"body", body}});
    cx.notify();
}

bool IssueForm::can_submit() const { return !base::trim_unicode_space(title).empty(); }

AssigneePicks IssueForm::picks() const { return pick_assignees(assignable.logins, chosen, me, filter); }

void IssueForm::toggle_assignee(Context<IssueForm>& cx, const std::string& login) {
    if (!chosen.erase(login)) chosen.insert(login);
    cx.notify();
}

void IssueForm::submit(Context<IssueForm>& cx) {
    if (!can_submit() || sending) return;
    // Raised before the event goes out, so a second submit while the opener is still working emits
    // nothing.
    sending = true;
    failure.reset();
    cx.notify();
    cx.emit(IssueFormEvent{.title = std::string(base::trim_unicode_space(title)),
                           .body = std::string(base::trim_unicode_space(body)),
                           .assignees = {chosen.begin(), chosen.end()}});
}

void IssueForm::submit_succeeded(Context<IssueForm>& cx) {
    // The kept copy goes only once the issue exists; `submit_failed` leaves it in place along with
    // the boxes.
    if (keeping) keeping->forget();
    sending = false;
    failure.reset();
    cx.notify();
    cx.emit(IssueFormDone{});
}

void IssueForm::submit_failed(Context<IssueForm>& cx, std::string why) {
    sending = false;
    failure = std::move(why);
    cx.notify();
}

}  // namespace pulls
