/*
 * Sends the program's writes to GitHub and keeps one whose answer got lost from being posted
 * twice. Reviews, comments, replies and new issues get a key and go through one template, which
 * refuses them during a rate limit or while the same key is being sent, looks on GitHub for an
 * earlier send without an answer, and then sends. Two static records carry this: the pending
 * writes, saved to a store when there is one, and the sends under way, with their watchers. The
 * other operations pass straight on to the functions beneath. An entry is saved before its request
 * leaves; that order is what survives a crash.
 */
#include "github/writes.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "github/checks.h"
#include "github/repository.h"
#include "store/settings.h"

namespace github {
namespace {

// GitHub's clock and ours may differ: what it stamps a little before the
// time we sent still counts as this send's.
constexpr auto clock_slack = std::chrono::minutes(10);

// A pending write outlives the run only so long: a week on, GitHub's lists
// are the user's to read.
constexpr auto kept_for = std::chrono::hours(24 * 7);

// The writes whose outcome is open, at most one for a key. Without a store the list lives in
// memory and ends with the run.
struct Pending {
    // Guards both the list and the store, so that what is saved is the list as it stands at that
    // moment.
    std::mutex lock;
    std::vector<PendingWrite> writes;
    std::optional<store::StoreHandle> store;
};
// A function static is built at its first use, and the language makes that safe between threads.
Pending& pending() {
    static Pending kept;
    return kept;
}

// The names here must match those the reader asks for. The kind is saved as its number, so
// changing the order of the enumerators would give stored entries another meaning. The time is
// kept in whole milliseconds.
base::Json write_json(const PendingWrite& write) {
    const WriteKey& k = write.key;
    return {{"kind", static_cast<int>(k.kind)},
            {"api_base", k.api_base},
            {"owner", k.repo.owner},
            {"name", k.repo.name},
            {"number", k.number},
            {"to", k.to},
            {"path", k.path},
            {"line", k.line},
            {"title", k.title},
            {"body", k.body},
            {"commit", k.commit},
            {"state", k.state},
            {"login", write.login},
            {"sent_at_ms",
             std::chrono::duration_cast<std::chrono::milliseconds>(write.sent_at.time_since_epoch()).count()}};
}

// Gives none for an entry that lacks a field or has one of the wrong type: the JSON library throws
// there, and the catch turns that into a skipped entry instead of a lost list.
std::optional<PendingWrite> read_write(const base::Json& json) {
    if (!json.is_object()) return std::nullopt;
    try {
        PendingWrite write;
        // The range is checked before the cast, because a stored number may fit no kind. The check
        // relies on Review being the first enumerator and Issue the last.
        const int kind = json.at("kind").get<int>();
        if (kind < static_cast<int>(WriteKind::Review) || kind > static_cast<int>(WriteKind::Issue))
            return std::nullopt;
        write.key.kind = static_cast<WriteKind>(kind);
        write.key.api_base = json.at("api_base").get<std::string>();
        write.key.repo = {json.at("owner").get<std::string>(), json.at("name").get<std::string>()};
        write.key.number = json.at("number").get<std::uint64_t>();
        write.key.to = json.at("to").get<std::uint64_t>();
        write.key.path = json.at("path").get<std::string>();
        write.key.line = json.at("line").get<std::uint64_t>();
        write.key.title = json.at("title").get<std::string>();
        write.key.body = json.at("body").get<std::string>();
        write.key.commit = json.at("commit").get<std::string>();
        write.key.state = json.at("state").get<std::string>();
        write.login = json.at("login").get<std::string>();
        write.sent_at =
            std::chrono::system_clock::time_point(std::chrono::milliseconds(json.at("sent_at_ms").get<std::int64_t>()));
        return write;
    } catch (const base::Json::exception&) {
        return std::nullopt;
    }
}

// Under the lock: what is pending now, in the store when one keeps it.
void save_locked(Pending& kept) {
    // Without a store this is no failure; the list is then held in memory alone.
    if (!kept.store) return;
    base::Json list = base::Json::array();
    for (const PendingWrite& write : kept.writes) list.push_back(write_json(write));
    // A failed save is logged and the write goes on. The entry still protects this run, though not
    // the next one.
    if (auto saved = store::set_setting(*kept.store, pending_writes_key, list); !saved)
        QM_WARN("keeping the writes whose answer never came failed: {}", saved.error().with_causes());
}

// Returns a copy, so that the lock is free during the look on GitHub, which may take long.
std::optional<PendingWrite> pending_of(const WriteKey& key) {
    std::lock_guard guard(pending().lock);
    for (const PendingWrite& write : pending().writes)
        if (write.key == key) return write;
    return std::nullopt;
}

// The first send's time stays: a late answer to it is what is looked for.
void remember(const WriteKey& key, std::string_view login, std::chrono::system_clock::time_point sent_at) {
    std::lock_guard guard(pending().lock);
    for (const PendingWrite& write : pending().writes)
        if (write.key == key) return;
    // Reached when the key is new, so a key has one entry and a resend does not add another.
    pending().writes.push_back({key, std::string(login), sent_at});
    save_locked(pending());
}

void forget(const WriteKey& key) {
    std::lock_guard guard(pending().lock);
    // Saves when something was removed, so forgetting an unknown key costs no write to the store.
    if (std::erase_if(pending().writes, [&](const PendingWrite& write) { return write.key == key; }) > 0)
        save_locked(pending());
}

// A time as GitHub writes it ("2024-01-02T03:04:05Z"), none if not.
std::optional<std::chrono::system_clock::time_point> github_time(std::string_view text) {
    std::tm parts{};
    const std::string copy(text);
    char zone = 0;
    // Seven conversions must succeed, the last being the character after the seconds. A fraction
    // or an offset puts a dot or a sign there instead of Z and gives none.
    if (std::sscanf(copy.c_str(), "%d-%d-%dT%d:%d:%d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
                    &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
        zone != 'Z')
        return std::nullopt;
    // The C structure counts years from 1900 and months from 0: 2024-01 becomes 124 and 0.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // Reads the parts as UTC; the usual mktime would take them as local time and move the result
    // by the zone's offset.
    const std::time_t seconds = timegm(&parts);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

// A record stamped at an unreadable time counts as this send's: taking one
// for posted is better than posting twice.
bool since(std::string_view stamped, std::chrono::system_clock::time_point from) {
    // For a send at 12:00:00 a record stamped 11:50:00 still counts, and one stamped 11:49:59 does
    // not.
    const auto at = github_time(stamped);
    return !at || *at >= from - clock_slack;
}

// GitHub's `since` of a list: what changed from a little before `from`, so
// that a long conversation is not read whole.
std::string since_query(std::chrono::system_clock::time_point from) {
    // The same slack as in the check of the records; a narrower query could leave out a record
    // that the check would accept. A send at 12:05:30 asks from 11:55:30.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(from - clock_slack);
    std::tm parts{};
    // Writes into a structure of our own, unlike gmtime, whose shared result another thread could
    // overwrite.
    gmtime_r(&seconds, &parts);
    return fmt::format("since={:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1,
                       parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// An empty login means that the user is not known, so a record by anybody matches. Logins are
// compared without regard to case, as GitHub treats them.
bool by(const User& user, std::string_view login) { return login.empty() || base::ascii_iequals(user.login, login); }

// A review is sent with an event but listed with a state, under another word. The look compares
// against the listed one, so the key carries that word too.
std::string_view state_of(ReviewEvent event) {
    switch (event) {
        case ReviewEvent::Approve:
            return "APPROVED";
        case ReviewEvent::RequestChanges:
            return "CHANGES_REQUESTED";
        case ReviewEvent::Comment:
            return "COMMENTED";
    }
    return "COMMENTED";
}

// The plural, for the message about a list that could not be read; the three kinds of comment
// share one word.
std::string_view kind_words(WriteKind kind) {
    switch (kind) {
        case WriteKind::Review:
            return "reviews";
        case WriteKind::LineComment:
        case WriteKind::Reply:
        case WriteKind::IssueComment:
            return "comments";
        case WriteKind::Issue:
            return "issues";
    }
    return "records";
}

// The singular, for the message that refuses a second send; here the kinds of comment are told
// apart.
std::string_view kind_noun(WriteKind kind) {
    switch (kind) {
        case WriteKind::Review:
            return "review";
        case WriteKind::LineComment:
            return "line comment";
        case WriteKind::Reply:
            return "reply";
        case WriteKind::IssueComment:
            return "comment";
        case WriteKind::Issue:
            return "new issue";
    }
    return "write";
}

// The sends that have left and wait for their answer, and who follows them.
// Two locks: a watcher may ask what is under way while it is told.
struct Sending {
    // Guards the keys. It is held for a short look or change and not while a watcher runs.
    std::mutex lock;
    std::vector<WriteKey> keys;
    // Guards the watchers and the next number, and is held while the watchers are called.
    std::mutex watchers_lock;
    // Starts at 1, because 0 marks a watch that holds nothing.
    std::uint64_t next_watch = 1;
    std::vector<std::pair<std::uint64_t, Door::Watcher>> watchers;
};
Sending& sending() {
    static Sending kept;
    return kept;
}

// Calls the watchers on the thread that sends, with their lock held. A watcher may therefore ask
// what is under way, but must not add or drop a watch: the mutex is not recursive. A slow watcher
// holds up the send.
void tell(const WriteKey& key, Door::Change::Stage stage) {
    const Door::Change change{key, stage};
    std::lock_guard guard(sending().watchers_lock);
    for (const auto& [id, watcher] : sending().watchers) watcher(change);
}

// One send of a key under way, from its start to its end; a second of the
// same key is not let start while the first is.
class UnderWay {
public:
    explicit UnderWay(const WriteKey& key) : m_key(key) {
        {
            // The search and the entry happen under one lock, so of two threads with the same key
            // just one gets in. The other leaves with the flag still false.
            std::lock_guard guard(sending().lock);
            if (std::ranges::find(sending().keys, key) != sending().keys.end()) return;
            sending().keys.push_back(key);
        }
        m_held = true;
        // Told after the lock on the keys is free, since a watcher may ask for them and would
        // otherwise wait for its own thread.
        tell(m_key, Door::Change::Stage::Started);
    }
    // A copy would take the same key off the list a second time and tell the watchers twice.
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;
    // Covers the ways out that do not end the send themselves, an early return or an exception,
    // and tells them as failed. After an explicit end it does nothing.
    ~UnderWay() { end(false); }

    explicit operator bool() const { return m_held; }
    void end(bool taken) {
        if (!m_held) return;
        // Cleared first, so that a later call, such as the one in the destructor, returns at once.
        m_held = false;
        {
            // The key goes before the watchers are told, so one that asks during its call no
            // longer finds it, and the same write may start again.
            std::lock_guard guard(sending().lock);
            if (auto at = std::ranges::find(sending().keys, m_key); at != sending().keys.end())
                sending().keys.erase(at);
        }
        tell(m_key, taken ? Door::Change::Stage::Taken : Door::Change::Stage::Failed);
    }

private:
    WriteKey m_key;
    bool m_held = false;
};

// One write sent at most once: a second send while the first waits for its
// answer is refused, and a pending one is looked for first, with `find`
// (what stands since a time, if anything), and sent only when it is not
// there.
template <class R, class Find, class Send>
base::Result<R> once(const WriteKey& key, std::string_view login, Find find, Send send) {
    // Comes first, so that inside a hold no look is made, nothing becomes pending and no watcher
    // hears of a start.
    if (auto until = limited_until(key.api_base))
        return base::fail(base::Error(GitHubErrorKind::Limited, held_sentence(*until)));
    // Lives until the function returns, so the key also covers the look and not the send alone.
    UnderWay going(key);
    if (!going)
        return base::fail(base::Error(
            GitHubErrorKind::StillSending,
            fmt::format("This {} is still being sent to GitHub: it is not sent again before its answer comes.",
                        kind_noun(key.kind))));
    // The look starts from the time of the first send, not from now; otherwise a record stored
    // back then would be too old to match.
    if (auto earlier = pending_of(key)) {
        base::Result<std::optional<R>> found = find(earlier->sent_at);
        // Returning here leaves the entry pending for the next try, and the destructor tells the
        // watchers that the send failed.
        if (!found)
            return base::fail(std::move(found.error())
                                  .context(fmt::format("The {} on GitHub could not be read, so what got no answer "
                                                       "before was not sent again: it may stand there already",
                                                       kind_words(key.kind))));
        // The result says whether the list could be read, the optional inside it whether the
        // record was there.
        if (*found) {
            QM_INFO("a write whose answer never came stands on GitHub; it is not sent again");
            forget(key);
            // Told as taken, because the write does stand on GitHub, even though this call sent
            // nothing.
            going.end(true);
            return std::move(**found);
        }
    }
    // Pending before it leaves, so that a quit or a crash before the answer
    // leaves it looked for too.
    const bool first = !pending_of(key);
    // A resend keeps its old entry, and with it the time of the first send.
    if (first) remember(key, login, std::chrono::system_clock::now());
    // A success clears the entry. After a failure it depends: a clear refusal of a first send
    // clears it, an unknown outcome keeps it, and a refused resend keeps it too, because the
    // earlier send may still turn up.
    base::Result<R> made = send();
    // A refusal of a write never sent before leaves nothing to look for.
    if (made || (first && !outcome_not_known(made.error()))) forget(key);
    // The entry is settled before the watchers are told, so one that looks at the pending writes
    // sees the final state.
    going.end(made.has_value());
    return made;
}

WriteKey key_of(WriteKind kind, const GitHubClient& client, const RepoRef& repo, std::uint64_t number,
                std::string_view body) {
    // Fields that do not matter for a kind keep their defaults, and callers add their own
    // afterwards.
    WriteKey key;
    key.kind = kind;
    key.api_base = client.api_base();
    key.repo = repo;
    key.number = number;
    // Trimmed for the key alone, so the same words with other blanks around them count as one
    // write; the request gets the body as the caller gave it.
    key.body = std::string(base::trim_unicode_space(body));
    return key;
}

}  // namespace

// A copy, which may be out of date as soon as the lock is released.
std::vector<WriteKey> Door::under_way() {
    std::lock_guard guard(sending().lock);
    return sending().keys;
}

bool Door::is_under_way(const WriteKey& key) {
    std::lock_guard guard(sending().lock);
    return std::ranges::find(sending().keys, key) != sending().keys.end();
}

// The returned watch owns the registration, so a caller who drops it stops listening at once.
// Taking the lock means waiting for watchers that are being told just now.
Door::Watch Door::watch(Watcher watcher) {
    std::lock_guard guard(sending().watchers_lock);
    const std::uint64_t id = sending().next_watch++;
    sending().watchers.emplace_back(id, std::move(watcher));
    return Watch(id);
}

Door::Watch& Door::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        // Moves the other number in, leaves 0 behind and hands the old number to a temporary,
        // whose destructor removes the old watcher. With 3 here and 7 there, 3 is removed, 7 is
        // held here and the other holds 0.
        Watch gone(std::exchange(m_id, std::exchange(other.m_id, 0)));
    }
    return *this;
}

Door::Watch::~Watch() {
    // A watch that was moved from holds 0 and has nothing to remove.
    if (m_id == 0) return;
    // Waits until a round of telling is over, so the watcher is not called after this destructor
    // returns. For the same reason a watch must not be destroyed from inside a watcher.
    std::lock_guard guard(sending().watchers_lock);
    std::erase_if(sending().watchers, [&](const auto& entry) { return entry.first == m_id; });
}

// One shared object, handed as the first argument to the writing functions beneath the door.
const WritePass& Door::pass() {
    static const WritePass made;
    return made;
}

std::vector<PendingWrite> pending_writes() {
    std::lock_guard guard(pending().lock);
    return pending().writes;
}

// Merges the stored list into the one in memory and saves from then on. A missing setting, or text
// that is not a JSON array, counts as an empty list.
void keep_pending_writes(store::StoreHandle store) {
    std::vector<PendingWrite> read;
    if (auto text = store::get_setting(store, pending_writes_key)) {
        auto json = base::parse_json(*text);
        if (json && json->is_array())
            for (const base::Json& item : *json)
                if (auto write = read_write(item)) read.push_back(std::move(*write));
    }
    // An entry sent eight days ago is skipped here and so leaves the store with the save below.
    const auto oldest = std::chrono::system_clock::now() - kept_for;
    std::lock_guard guard(pending().lock);
    for (PendingWrite& write : read) {
        if (write.sent_at < oldest) continue;
        // For a key that is in both lists, the entry in memory wins, which keeps one entry for a
        // key.
        const bool known =
            std::ranges::any_of(pending().writes, [&](const PendingWrite& w) { return w.key == write.key; });
        if (!known) pending().writes.push_back(std::move(write));
    }
    // Set before the save, which does nothing while there is no store. That save also drops stored
    // entries that were unreadable or too old.
    pending().store = std::move(store);
    save_locked(pending());
}

bool pending_writes_kept() {
    std::lock_guard guard(pending().lock);
    return pending().store.has_value();
}

// Lets go of the store without saving, so the stored list stays as it was and can be taken up
// again later.
void forget_pending_writes() {
    std::lock_guard guard(pending().lock);
    pending().writes.clear();
    pending().store.reset();
}

// Carriage returns are taken out of both sides because line ends can come back in the other form.
// "a\r\nb " and "a\nb" are the same words; a difference in blanks inside the text still counts.
bool same_words(std::string_view there, std::string_view sent) {
    std::string a(there);
    std::erase(a, '\r');
    std::string b(sent);
    std::erase(b, '\r');
    return base::trim_unicode_space(a) == base::trim_unicode_space(b);
}

base::Error unknown_outcome(std::string_view what, std::string_view place, const base::Error& why) {
    // Tells a server that answered with a failure from one that gave no answer. Either way the
    // text promises that the write is kept and looked for, so it fits writes that get a key.
    const std::string head =
        why.is(GitHubErrorKind::ServerFault)
            ? fmt::format("GitHub failed while taking the {} on {}, so whether it was posted is not known", what, place)
            : fmt::format("No answer came from GitHub to the {} on {}, so whether it was posted is not known", what,
                          place);
    base::Error told(
        fmt::format("{} ({}). It is kept, and sending it again first looks on GitHub for it.", head, error_text(why)));
    // The kind is narrowed to these two: a cause other than a server fault becomes Unreachable,
    // whatever it was before.
    return std::move(told).with_kind(why.is(GitHubErrorKind::ServerFault) ? GitHubErrorKind::ServerFault
                                                                          : GitHubErrorKind::Unreachable);
}

base::Result<Review> Door::post_review(const GitHubClient& client, const RepoRef& repo, std::uint64_t number,
                                       std::string_view commit_id, ReviewEvent event, std::string_view body,
                                       const std::vector<NewReviewComment>& comments, std::string_view login) {
    WriteKey key = key_of(WriteKind::Review, client, repo, number, body);
    key.commit = std::string(commit_id);
    key.state = std::string(state_of(event));
    for (const NewReviewComment& comment : comments)
        key.path += fmt::format("{}:{}:{}\x1f", comment.path, comment.line, comment.body);
    const auto find = [&](std::chrono::system_clock::time_point from) -> base::Result<std::optional<Review>> {
        // The reviews are read without a time in the query, so the time is checked on each record
        // below. A failed read leaves the lambda with its error, which stops the resend.
        const std::vector<Review> listed = QM_TRY(list_reviews(client, repo, number));
        for (const Review& there : listed) {
            if (!by(there.user, login) || there.state != key.state) continue;
            // Compared when both sides name a commit; a missing one on either side does not rule
            // the record out.
            if (there.commit_id && !commit_id.empty() && *there.commit_id != commit_id) continue;
            // A review without a body or a time is read as one with empty text: the first matches
            // an empty body, the second counts as recent.
            if (!same_words(there.body.value_or(""), body) || !since(there.submitted_at.value_or(""), from)) continue;
            return std::optional<Review>(there);
        }
        return std::optional<Review>();
    };
    return once<Review>(key, login, find, [&] {
        return github::post_review(pass(), client, repo, number, commit_id, event, body, comments);
    });
}

base::Result<ReviewComment> Door::add_review_comment(const GitHubClient& client, const RepoRef& repo,
                                                     std::uint64_t number, std::string_view commit_id,
                                                     const NewReviewComment& comment, std::string_view login) {
    // The file, line and commit join the text in the key, because the same remark may rightly
    // stand at several places.
    WriteKey key = key_of(WriteKind::LineComment, client, repo, number, comment.body);
    key.commit = std::string(commit_id);
    key.path = comment.path;
    key.line = comment.line;
    const auto find = [&](std::chrono::system_clock::time_point from) -> base::Result<std::optional<ReviewComment>> {
        const std::vector<ReviewComment> listed = QM_TRY(client.get_pages<ReviewComment>(
            repo_path(repo, fmt::format("pulls/{}/comments?{}", number, since_query(from)))));
        for (const ReviewComment& there : listed) {
            // GitHub gives no current line once the code under a comment has changed; the original
            // line then still identifies it.
            const auto line = there.line ? there.line : there.original_line;
            // Replies are in the same list and may repeat the words on the same line, so they are
            // passed over.
            if (there.in_reply_to_id || !by(there.user, login) || there.path != comment.path || line != comment.line)
                continue;
            if (!same_words(there.body, comment.body) || !since(there.created_at, from)) continue;
            return std::optional<ReviewComment>(there);
        }
        return std::optional<ReviewComment>();
    };
    return once<ReviewComment>(
        key, login, find, [&] { return github::add_review_comment(pass(), client, repo, number, commit_id, comment); });
}

base::Result<ReviewComment> Door::reply_to_review_comment(const GitHubClient& client, const RepoRef& repo,
                                                          std::uint64_t number, std::uint64_t comment,
                                                          std::string_view body, std::string_view login) {
    WriteKey key = key_of(WriteKind::Reply, client, repo, number, body);
    // The same answer to two different comments is two writes, so the comment answered is part of
    // the key.
    key.to = comment;
    const auto find = [&](std::chrono::system_clock::time_point from) -> base::Result<std::optional<ReviewComment>> {
        const std::vector<ReviewComment> listed = QM_TRY(client.get_pages<ReviewComment>(
            repo_path(repo, fmt::format("pulls/{}/comments?{}", number, since_query(from)))));
        for (const ReviewComment& there : listed) {
            // A comment that starts a thread has no such id, and an empty optional does not equal
            // a number, so it is skipped as well.
            if (there.in_reply_to_id != comment || !by(there.user, login)) continue;
            if (!same_words(there.body, body) || !since(there.created_at, from)) continue;
            return std::optional<ReviewComment>(there);
        }
        return std::optional<ReviewComment>();
    };
    return once<ReviewComment>(
        key, login, find, [&] { return github::reply_to_review_comment(pass(), client, repo, number, comment, body); });
}

base::Result<IssueComment> Door::add_issue_comment(const GitHubClient& client, const RepoRef& repo,
                                                   std::uint64_t number, std::string_view body,
                                                   std::string_view login) {
    // Issues and the conversation of a pull request share this address and this kind; the number
    // keeps them apart.
    const WriteKey key = key_of(WriteKind::IssueComment, client, repo, number, body);
    const auto find = [&](std::chrono::system_clock::time_point from) -> base::Result<std::optional<IssueComment>> {
        const std::vector<IssueComment> listed = QM_TRY(client.get_pages<IssueComment>(
            repo_path(repo, fmt::format("issues/{}/comments?{}", number, since_query(from)))));
        for (const IssueComment& there : listed)
            if (by(there.user, login) && same_words(there.body, body) && since(there.created_at, from))
                return std::optional<IssueComment>(there);
        return std::optional<IssueComment>();
    };
    return once<IssueComment>(key, login, find,
                              [&] { return github::add_issue_comment(pass(), client, repo, number, body); });
}

base::Result<Issue> Door::create_issue(const GitHubClient& client, const RepoRef& repo, std::string_view title,
                                       std::string_view description, const IssueExtras& extras,
                                       std::string_view login) {
    // The number is 0, as the issue has none before it is made. The title and the description
    // identify it, while the extras stay out of the key: the same words with other assignees are
    // the same write.
    WriteKey key = key_of(WriteKind::Issue, client, repo, 0, description);
    key.title = std::string(base::trim_unicode_space(title));
    const auto find = [&](std::chrono::system_clock::time_point from) -> base::Result<std::optional<Issue>> {
        // Asks for all states, since the issue may have been closed between the first send and the
        // look.
        std::string query = "issues?state=all&sort=created&direction=desc&" + since_query(from);
        // A login is letters, digits and hyphens; nothing else goes into the query.
        std::string creator;
        for (const char c : login)
            if (c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) creator += c;
        // Without a creator the query stays open to all users, and the comparison below decides.
        if (!creator.empty()) query += "&creator=" + creator;
        const std::vector<Issue> listed = QM_TRY(client.get_pages<Issue>(repo_path(repo, query)));
        for (const Issue& there : listed) {
            // GitHub lists pull requests among the issues; one with the same title must not pass
            // for the new issue.
            if (there.pull_request || !by(there.user, login)) continue;
            if (!same_words(there.title, title) || !same_words(there.body.value_or(""), description)) continue;
            if (!since(there.created_at, from)) continue;
            return std::optional<Issue>(there);
        }
        return std::optional<Issue>();
    };
    return once<Issue>(key, login, find,
                       [&] { return github::create_issue(pass(), client, repo, title, description, extras); });
}

// Goes on without a key, so it is neither kept as pending nor told to watchers. Setting the same
// text twice leaves the same comment.
base::Result<IssueComment> Door::edit_issue_comment(const GitHubClient& client, const RepoRef& repo,
                                                    std::uint64_t comment, std::string_view body) {
    return github::edit_issue_comment(pass(), client, repo, comment, body);
}

// The list replaces the one on the issue, so an empty list takes all assignees off.
base::Result<Issue> Door::update_issue(const GitHubClient& client, const RepoRef& repo, std::uint64_t number,
                                       const std::vector<std::string>& assignees) {
    return github::update_issue(pass(), client, repo, number, assignees);
}

// Names its thread by id alone, without a repository. Resolving it a second time leaves it
// resolved.
base::Result<void> Door::resolve_review_thread(const GitHubClient& client, std::string_view thread_id) {
    return github::resolve_review_thread(pass(), client, thread_id);
}

// The head sha goes along so that GitHub refuses the merge if the branch has moved since the
// caller looked at it.
base::Result<base::Json> Door::merge_pull(const GitHubClient& client, const RepoRef& repo, std::uint64_t number,
                                          std::string_view head_sha, MergeMethod method) {
    return github::merge_pull(pass(), client, repo, number, head_sha, method);
}

// Here too the expected head guards against a branch that has moved in the meantime.
base::Result<void> Door::update_branch(const GitHubClient& client, const RepoRef& repo, std::uint64_t number,
                                       std::string_view expected_head_sha) {
    return github::update_branch(pass(), client, repo, number, expected_head_sha);
}

base::Result<PullRequest> Door::create_pull(const GitHubClient& client, const RepoRef& repo, std::string_view head,
                                            std::string_view base, std::string_view title, std::string_view body,
                                            bool draft) {
    // GitHub opens one pull request a branch: a second is refused.
    return github::create_pull(pass(), client, repo, head, base, title, body, draft);
}

// Takes the bare name; the prefix "refs/heads/" is added on the way, so "rules/x" is sent as
// "refs/heads/rules/x". GitHub refuses a name that is taken, so a repeat makes no second branch.
base::Result<void> Door::create_branch(const GitHubClient& client, const RepoRef& repo, std::string_view branch,
                                       std::string_view sha) {
    return github::create_branch(pass(), client, repo, branch, sha);
}

// No old sha means a new file. To change a file, the caller passes the sha of the version it read,
// and GitHub refuses if the file has changed since.
base::Result<void> Door::put_contents(const GitHubClient& client, const RepoRef& repo, std::string_view path,
                                      std::string_view branch, std::string_view message, std::string_view content,
                                      const std::optional<std::string>& old_sha) {
    return github::put_contents(pass(), client, repo, path, branch, message, content, old_sha);
}

// Takes the whole check and not just its id, because where it came from decides which address is
// asked to run it again.
base::Result<void> Door::rerun_check(const GitHubClient& client, const RepoRef& repo, const Check& check) {
    return github::rerun_check(pass(), client, repo, check);
}

}  // namespace github
