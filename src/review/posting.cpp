/*
 * Puts a review on GitHub and records in the store what went where. send_review checks the commit
 * that was read, then calls post_round, or post_review_with_comments directly when no review is
 * stored; post_review_round goes through post_round alone. post_review_with_comments does the
 * GitHub work and reports through a PostOutcome, and post_round copies that outcome onto the
 * stored findings. Partial success is a normal result: what went up is stored even when the call
 * ends in an error, so a later send can continue. The finished, watched and standing settings,
 * keyed by pull_key, carry state between calls.
 */
#include "review/posting.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "github/client.h"
#include "github/writes.h"
#include "review/comment_text.h"
#include "review/conversation.h"
#include "review/learned.h"
#include "review/review_body.h"
#include "store/settings.h"

namespace review {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Reads the start line out of the new-side word of a hunk header: "+12,4" and "+12" both give 12.
// A word without the plus, with no digits after it, with any other character before the comma, or
// with a number too large for 64 bits gives none.
std::optional<std::uint64_t> plus_number(std::string_view word) {
    if (!word.starts_with('+')) return std::nullopt;
    word.remove_prefix(1);
    word = word.substr(0, word.find(','));
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// Builds one sorted list of agent names without repeats from the comma-separated names on each
// finding: findings by "b, a" and "a" give "a, b". Empty names are dropped, so a finding with no
// agents adds nothing.
std::string agents_of(const std::vector<store::PrFinding>& findings) {
    std::vector<std::string> names;
    for (const store::PrFinding& f : findings) {
        std::string_view rest = f.agents;
        while (true) {
            const std::size_t comma = rest.find(", ");
            const std::string_view name = rest.substr(0, comma);
            if (!name.empty()) names.emplace_back(name);
            if (comma == std::string_view::npos) break;
            // Steps over the comma and the space after it, matching the two characters searched
            // for above.
            rest.remove_prefix(comma + 2);
        }
    }
    // Sorting comes first because unique removes only equal names that stand next to each other.
    std::stable_sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

}  // namespace

// Gives "host/owner/repo#7". The result is stored in the finished and watched lists and is part of
// the standing setting's key, so a change of format would cut pull requests off from what is
// already stored about them.
std::string pull_key(const PullRef& pull) {
    return fmt::format("{}/{}/{}#{}", pull.host, pull.owner, pull.repo, pull.number);
}

store::PullKey store_key(const PullRef& pull) {
    return {pull.host, pull.owner, pull.repo, static_cast<std::int64_t>(pull.number)};
}

base::Result<github::RepoClient> repo_client(const store::StoreHandle& store, std::string_view host,
                                             std::string_view owner, std::string_view name) {
    return github::client_for_repo(store, host, owner, name);
}

base::Result<PullClient> client_for_pull(const store::StoreHandle& store, const PullRef& pull) {
    auto found = repo_client(store, pull.host, pull.owner, pull.repo);
    if (!found) return std::unexpected(std::move(found.error()));
    // Built before the login is moved out of the account, because web_base_url reads that same
    // account.
    std::string address = fmt::format("{}/{}/{}", github::web_base_url(found->account), pull.owner, pull.repo);
    return PullClient{std::move(found->client), std::move(found->repo), std::move(found->account.login),
                      std::move(address)};
}

// Walks each patch and collects, for each file, the line numbers of the new version that the diff
// shows, which is where a RIGHT side comment can be placed. A file without a patch gets no entry,
// while one whose patch only removes lines gets an empty set; post_review_with_comments sends
// findings to the text in both cases.
DiffLines diff_lines(const std::vector<github::PullFile>& files) {
    DiffLines out;
    for (const github::PullFile& file : files) {
        if (!file.patch) continue;
        auto& lines = out[file.filename];
        std::uint64_t counter = 0;
        for (std::string_view line : base::split_lines(*file.patch)) {
            if (line.size() >= 2 && line.starts_with("@@")) {
                // A header restarts the count. For "@@ -10,3 +12,4 @@" the first word starting
                // with a plus is "+12,4", so the next context or added line is 12. Stopping at
                // that word keeps a plus in the code quoted after the header from being read as a
                // number.
                counter = 0;
                for (std::string_view word : base::split_unicode_space(line)) {
                    if (!word.starts_with('+')) continue;
                    counter = plus_number(word).value_or(0);
                    break;
                }
                continue;
            }
            if (!line.empty() && (line.front() == '-' || line.front() == '\\')) continue;
            lines.insert(counter++);
        }
    }
    return out;
}

// Sends the comments one at a time and sorts the answers: accepted with its index in accepted_at,
// or refused with its index and error. An unknown outcome or a rate limit ends the loop, so the
// comments after that point appear in neither list and count as not sent. Indices refer to the
// vector passed in, and the caller has to map them back to its own.
SinglePosting post_comments_singly(const github::GitHubClient& client, const github::RepoRef& repo,
                                   std::uint64_t number, std::string_view commit,
                                   const std::vector<NewLineComment>& comments, std::string_view login) {
    SinglePosting out;
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const NewLineComment& comment = comments[i];
        auto made = github::Door::add_review_comment(client, repo, number, commit, comment, login);
        if (made) {
            out.accepted.push_back(std::move(*made));
            out.accepted_at.push_back(i);
            continue;
        }
        QM_INFO("a comment on {}:{} was not posted: {}", comment.path, comment.line, made.error().with_causes());
        // Checked ahead of the refusals: a comment whose fate is unknown must not be listed as
        // refused, since the caller would then say it again in the review's text.
        if (github::outcome_not_known(made.error())) {
            out.unanswered = std::move(made.error());
            break;
        }
        if (made.error().is(github::GitHubErrorKind::Limited)) {
            out.limited = std::move(made.error());
            break;
        }
        out.refused.emplace_back(i, std::move(made.error()));
    }
    return out;
}

// Finds, for each comment about to be sent, an equal one already on the pull request. The result
// has the same size and order as the comments, with none where nothing matched. Path, line and
// body must be equal, and so must the author, ignoring ASCII case, unless the login is empty.
base::Result<std::vector<std::optional<github::ReviewComment>>> standing_comments(
    const github::GitHubClient& client, const github::RepoRef& repo, std::uint64_t number,
    const std::vector<NewLineComment>& comments, std::string_view login) {
    auto listed = github::review_comments(client, repo, number);
    if (!listed) return std::unexpected(std::move(listed.error()));
    // Each listed comment can stand for one asked comment only. Two identical drafts with a single
    // copy on GitHub give one match, and the second still counts as missing.
    std::vector<bool> taken(listed->size(), false);
    std::vector<std::optional<github::ReviewComment>> out(comments.size());
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const NewLineComment& comment = comments[i];
        for (std::size_t j = 0; j < listed->size(); ++j) {
            const github::ReviewComment& there = (*listed)[j];
            // Replies are passed over, because what is sent from here always starts a thread of
            // its own.
            if (taken[j] || there.in_reply_to_id) continue;
            if (!login.empty() && !base::ascii_iequals(there.user.login, login)) continue;
            // GitHub gives no current line once a comment is outdated, so the line it was first
            // made on is used instead. With neither, the comparison below fails and the comment is
            // not a match.
            const auto line = there.line ? there.line : there.original_line;
            if (there.path != comment.path || line != comment.line || there.body != comment.body) continue;
            taken[j] = true;
            out[i] = there;
            break;
        }
    }
    return out;
}

base::Error unknown_outcome(std::string_view what, std::uint64_t number, const base::Error& why) {
    return github::unknown_outcome(what, fmt::format("#{}", number), why);
}

// Works in a fixed order: place the findings, build the text, look for comments already standing,
// send the review, fall back to single comments on a refusal, then write the summary comment and
// resolve threads. An error is returned only if the first look at GitHub fails or a review without
// comments is refused; other failures are told in the PostOutcome beside what did go up. The
// caller's findings are not changed, so it must store the outcome itself.
base::Result<PostOutcome> post_review_with_comments(const github::GitHubClient& client, const github::RepoRef& repo,
                                                    std::uint64_t number, std::string_view commit,
                                                    const std::vector<store::PrFinding>& findings,
                                                    const std::vector<github::PullFile>& files,
                                                    const PostOptions& options, const SummaryWriter& summary,
                                                    std::optional<std::int64_t> earlier_summary) {
    // A working copy, because the kinds set on it further down decide what the summary lists and
    // which threads are closed.
    std::vector<store::PrFinding> copies = findings;
    const DiffLines map = diff_lines(files);
    PostOutcome outcome;
    struct Placed {
        std::string label;
        NewLineComment comment;
    };
    // One entry for each finding that gets a comment on the code. The label ties the comment back
    // to its finding after sending.
    std::vector<Placed> placed;
    for (const store::PrFinding& f : copies) {
        // A finding with a comment kind has been placed by an earlier round and is left out, which
        // keeps repeated postings from saying it twice. Empty labels place no finding at all.
        if (f.status != "open" || f.comment_kind || !f.verified || !contains(options.labels, f.label)) continue;
        auto file = map.find(f.path);
        // The test for a negative line has to come before the casts to unsigned below, where it
        // would turn into a huge number.
        if (file == map.end() || !f.line || *f.line < 0) {
            outcome.in_text.push_back(f.label);
            continue;
        }
        const auto first = static_cast<std::uint64_t>(*f.line);
        // An end line that is missing or not after the start makes this a one-line finding, so
        // first is never greater than last and the two bounds below form a proper range.
        const auto last = f.end_line && *f.end_line > *f.line ? static_cast<std::uint64_t>(*f.end_line) : first;
        // Cuts the finding's range down to the lines the diff shows. A finding on 10 to 20 in a
        // diff showing 12 to 15 and 18 gets low 12, high 18 and shown 5. If none of its lines is
        // shown the bounds are equal, and the finding goes to the text.
        auto begin = file->second.lower_bound(first);
        auto end = file->second.upper_bound(last);
        if (begin == end) {
            outcome.in_text.push_back(f.label);
            continue;
        }
        const std::uint64_t low = *begin;
        const std::uint64_t high = *std::prev(end);
        const auto shown = static_cast<std::uint64_t>(std::distance(begin, end));
        // True only if no line of the finding is missing from the diff. For 12 to 14 the ends must
        // match and shown must be 3; with 13 missing the ends still match but shown is 2, so the
        // count is needed too.
        const bool whole = low == first && high == last && shown == last - first + 1;
        NewLineComment comment{.path = f.path,
                               .line = high,
                               .side = "RIGHT",
                               .body = finding_comment(f, whole),
                               .start_line = std::nullopt,
                               .start_side = std::nullopt};
        // The start fields are set for a real range only; a comment on one line goes with its line
        // alone.
        if (low < high) {
            comment.start_line = low;
            comment.start_side = "RIGHT";
        }
        placed.push_back({f.label, std::move(comment)});
    }

    std::string text(base::trim_unicode_space(options.text));
    // Findings without a place on the code go into the review's own text only when no summary
    // comment will be written or edited, as that comment would list them instead. The same
    // condition guards the refused findings further down.
    if (!options.summary_comment && !earlier_summary) {
        for (const store::PrFinding& f : copies) {
            if (!contains(outcome.in_text, f.label)) continue;
            if (!text.empty()) text += "\n\n";
            text += finding_comment(f, false);
        }
    }
    // GitHub does not take a request for changes without a body, so one is made up. With two
    // findings placed and one draft n is 3, and the text points to "the 3 comments on the code".
    if (options.event == github::ReviewEvent::RequestChanges && text.empty()) {
        const std::size_t n = placed.size() + options.drafts.size();
        text = n == 0   ? "Changes needed."
               : n == 1 ? "Changes needed: see the comment on the code."
                        : fmt::format("Changes needed: see the {} comments on the code.", n);
    }
    // Placed findings come first and the user's drafts after them, and the code below relies on
    // this order: an index under placed.size() is a finding, and a higher one is the draft at that
    // index minus placed.size().
    std::vector<NewLineComment> comments;
    for (const Placed& p : placed) comments.push_back(p.comment);
    comments.insert(comments.end(), options.drafts.begin(), options.drafts.end());

    // Comments standing on GitHub already, from a send whose answer never
    // came, are taken as posted; only the rest are sent.
    std::vector<github::ReviewComment> returned;
    // Runs parallel to comments and is true once that comment is known to be on GitHub.
    std::vector<bool> up(comments.size(), false);
    // Takes indices into comments, asks GitHub which of those stand, marks them in up and adds
    // them to returned. It must be given only indices not yet up, or a comment would be collected
    // twice. If the read fails, nothing is marked.
    const auto take_standing = [&](const std::vector<std::size_t>& among) -> base::Result<void> {
        std::vector<NewLineComment> asked;
        for (const std::size_t at : among) asked.push_back(comments[at]);
        auto found = standing_comments(client, repo, number, asked, options.login);
        if (!found) return std::unexpected(std::move(found.error()));
        for (std::size_t i = 0; i < among.size(); ++i) {
            if (!(*found)[i]) continue;
            up[among[i]] = true;
            returned.push_back(std::move(*(*found)[i]));
        }
        return {};
    };
    const auto not_up = [&] {
        std::vector<std::size_t> out;
        for (std::size_t at = 0; at < comments.size(); ++at)
            if (!up[at]) out.push_back(at);
        return out;
    };
    // Translates positions in comments into positions in options.drafts, which is what the caller
    // knows. It runs after sending has ended, when up no longer changes.
    const auto note_drafts = [&] {
        for (std::size_t at = 0; at < options.drafts.size(); ++at)
            if (up[placed.size() + at]) outcome.drafts_posted.push_back(at);
    };
    if (!comments.empty()) {
        std::vector<std::size_t> all(comments.size());
        for (std::size_t at = 0; at < all.size(); ++at) all[at] = at;
        if (auto looked = take_standing(all); !looked)
            return std::unexpected(std::move(looked.error())
                                       .context(fmt::format("The comments on #{} could not be read from GitHub, so "
                                                            "nothing was sent: one that went up before would go "
                                                            "up twice",
                                                            number)));
    }
    // Fixed here as the list of what the review carries. Later looks at GitHub may mark more of
    // them as up, so code after the sending asks not_up again instead of using rest_at.
    const std::vector<std::size_t> rest_at = not_up();
    std::vector<NewLineComment> rest;
    for (const std::size_t at : rest_at) rest.push_back(comments[at]);
    // Every comment standing means the review they went up in stands too.
    const bool arrived = !comments.empty() && rest.empty();
    // There is also nothing to send when a plain comment review has neither comments nor text. An
    // approval without text is still sent, because the verdict is its content.
    const bool nothing = arrived || (comments.empty() && text.empty() && options.event == github::ReviewEvent::Comment);
    outcome.review_posted = arrived;
    if (!nothing) {
        auto posted = github::Door::post_review(client, repo, number, commit, options.event, text, rest, options.login);
        if (posted) {
            outcome.review_posted = true;
            if (!rest.empty()) {
                // The review stands with every comment: a failed read only
                // leaves the findings without their comments' ids.
                auto read = github::comments_of_review(client, repo, number, posted->id);
                if (read) {
                    returned.insert(returned.end(), std::make_move_iterator(read->begin()),
                                    std::make_move_iterator(read->end()));
                } else {
                    // The two records differ: unlinked holds the labels of findings, which are
                    // then marked as on the code without an id, while not_read_back counts drafts
                    // too and is used for the number in the report.
                    outcome.read_back_failed = std::move(read.error());
                    for (const std::size_t at : rest_at)
                        if (at < placed.size()) outcome.unlinked.push_back(placed[at].label);
                    outcome.not_read_back = rest.size();
                }
                // Done whether or not the read worked, since GitHub took the review as a whole.
                // Otherwise drafts that went up would be missing from drafts_posted.
                for (const std::size_t at : rest_at) up[at] = true;
            }
        } else if (github::outcome_not_known(posted.error())) {
            // The review may have gone up, or still may: sending its comments
            // alone now could post them twice.
            if (!rest.empty()) (void)take_standing(rest_at);
            // Without comments there is nothing to recognise the review by, so it stays uncertain.
            // With comments, it counts as posted only when each of them was found. A failed look
            // leaves them unmarked and so ends as uncertain too, which is why its result can be
            // dropped.
            if (rest.empty() || !not_up().empty())
                outcome.uncertain = std::move(posted.error());
            else
                outcome.review_posted = true;
        } else if (posted.error().is(github::GitHubErrorKind::Limited)) {
            // Its comments sent one by one would only go into the same limit:
            // everything waits as long as GitHub said.
            outcome.unfinished = std::move(posted.error());
        } else if (!rest.empty()) {
            // A review GitHub answered with a refusal: what it may have taken
            // anyway is looked for before the comments go alone.
            if (auto looked = take_standing(rest_at); !looked) {
                // If that look fails, no single comment is sent, since some might then stand
                // twice. The refusal itself is kept as the reason.
                outcome.unfinished = std::move(posted.error());
            } else {
                // Indices pass through two levels from here: a position in alone leads through
                // alone_at to a position in comments. If comments 0 and 2 are missing, position 1
                // in alone is comment 2.
                const std::vector<std::size_t> alone_at = not_up();
                std::vector<NewLineComment> alone;
                for (const std::size_t at : alone_at) alone.push_back(comments[at]);
                SinglePosting singly = post_comments_singly(client, repo, number, commit, alone, options.login);
                for (std::size_t i = 0; i < singly.accepted.size(); ++i) {
                    up[alone_at[singly.accepted_at[i]]] = true;
                    returned.push_back(std::move(singly.accepted[i]));
                }
                for (auto& [i, why] : singly.refused) {
                    const std::size_t at = alone_at[i];
                    if (at < placed.size()) {
                        // A finding refused on its line is said in the text.
                        if (!options.summary_comment && !earlier_summary) {
                            auto f = std::find_if(copies.begin(), copies.end(), [&](const store::PrFinding& c) {
                                return c.label == placed[at].label;
                            });
                            if (f != copies.end()) {
                                if (!text.empty()) text += "\n\n";
                                text += finding_comment(*f, false);
                            }
                        }
                        continue;
                    }
                    // With three placed findings, comment 4 is draft 1. The error of the first
                    // refused draft is the one kept, and it speaks for all of them in the message.
                    outcome.drafts_refused.push_back(at - placed.size());
                    if (!outcome.refusal) outcome.refusal = std::move(why);
                    const NewLineComment& draft = comments[at];
                    outcome.refused_places.push_back(
                        draft.start_line && *draft.start_line < draft.line
                            ? fmt::format("{}:{}-{}", draft.path, *draft.start_line, draft.line)
                            : fmt::format("{}:{}", draft.path, draft.line));
                }
                // Both early ends of the single sending come before the review is tried again:
                // after an unknown outcome or a limit, the text and verdict wait for the next
                // send.
                if (singly.unanswered) {
                    outcome.uncertain = std::move(singly.unanswered);
                } else if (singly.limited) {
                    outcome.unfinished = std::move(singly.limited);
                } else if (!(text.empty() && options.event == github::ReviewEvent::Comment)) {
                    // Sends the text and verdict without comments, since those have been dealt
                    // with one by one. The text may have grown by the refused findings just above.
                    auto again =
                        github::Door::post_review(client, repo, number, commit, options.event, text, {}, options.login);
                    if (again) {
                        outcome.review_posted = true;
                    } else if (github::outcome_not_known(again.error())) {
                        outcome.uncertain = std::move(again.error());
                    } else {
                        outcome.unfinished = std::move(again.error());
                    }
                } else if (returned.empty() && placed.empty()) {
                    // None of the user's comments went up, and nothing else
                    // was to.
                    outcome.unfinished = std::move(posted.error());
                }
            }
        } else {
            // Reached only by a review without comments that was refused: there is nothing to send
            // singly and nothing went up, so a plain error is enough.
            return std::unexpected(std::move(posted.error()));
        }
    }
    note_drafts();

    // The marker in a comment's body tells which finding it belongs to. Comments without one, such
    // as the user's drafts, are only counted.
    for (const github::ReviewComment& comment : returned) {
        if (auto label = marker_label(comment.body))
            outcome.posted.emplace_back(std::move(*label), static_cast<std::int64_t>(comment.id));
        else
            ++outcome.unmarked;
    }
    // What was meant for the review's text was not said: a retry places it
    // again, with the comments that did not go up.
    if (outcome.unfinished || outcome.uncertain) {
        // Leaving here also skips the summary comment and the closing of threads. The posted
        // entries stay in the outcome, so the caller can still store the comments that did go up.
        outcome.in_text.clear();
        return outcome;
    }
    auto posted_id = [&outcome](std::string_view label) -> std::optional<std::int64_t> {
        for (const auto& [posted_label, id] : outcome.posted)
            if (posted_label == label) return id;
        return std::nullopt;
    };
    // A finding that was placed but is neither posted nor unlinked was refused on its line, so it
    // joins those told in the text or the summary.
    for (const Placed& p : placed)
        if (!posted_id(p.label) && !contains(outcome.unlinked, p.label)) outcome.in_text.push_back(p.label);

    // Brings the copies up to date before the summary is written, so that it lists this round's
    // findings along with those of earlier rounds. A line kind without an id means the comment
    // stands but could not be read back.
    for (store::PrFinding& f : copies) {
        if (auto id = posted_id(f.label)) {
            f.comment_id = *id;
            f.comment_kind = "line";
        } else if (contains(outcome.unlinked, f.label)) {
            f.comment_kind = "line";
        } else if (contains(outcome.in_text, f.label)) {
            f.comment_kind = "summary";
        }
    }

    if (options.summary_comment || earlier_summary) {
        std::vector<store::PrFinding> listed;
        // Normally the summary lists the findings that have been placed somewhere. If none has, an
        // earlier summary gets the full list, unless finished_or_no_own_summary is set; then it is
        // written from an empty list.
        if (std::any_of(copies.begin(), copies.end(),
                        [](const store::PrFinding& f) { return f.comment_kind.has_value(); })) {
            for (const store::PrFinding& f : copies)
                if (f.comment_kind) listed.push_back(f);
        } else if (earlier_summary && !options.finished_or_no_own_summary) {
            listed = copies;
        }
        const std::string body = summary(listed);
        bool done = false;
        if (earlier_summary) {
            if (auto edited = github::Door::edit_issue_comment(client, repo,
                                                               static_cast<std::uint64_t>(*earlier_summary), body)) {
                outcome.summary_comment_id = static_cast<std::int64_t>(edited->id);
                done = true;
            } else {
                QM_INFO("editing the summary comment of #{} failed: {}", number, edited.error().with_causes());
            }
        }
        // A new comment is added when there was none to edit or the edit failed, for example
        // because the old one was deleted. The outcome then carries the new id.
        if (!done) {
            if (auto added = github::Door::add_issue_comment(client, repo, number, body, options.login)) {
                outcome.summary_comment_id = static_cast<std::int64_t>(added->id);
            } else {
                // The review stands; what only the summary was to say was
                // said nowhere, so a later posting places it again.
                outcome.summary_failed = std::move(added.error());
                for (store::PrFinding& f : copies)
                    if (f.comment_kind == "summary" && contains(outcome.in_text, f.label)) f.comment_kind.reset();
                // The emptied list is what reaches the caller: post_round marks as placed in the
                // summary only the findings named here, so these keep no kind and are picked up
                // next time.
                outcome.in_text.clear();
            }
        }
    }

    // Findings no longer open whose comment stands on the code and whose thread has not been dealt
    // with. The pointers lead into copies, so that vector must not grow or be reordered from here
    // on.
    std::vector<const store::PrFinding*> closing;
    for (const store::PrFinding& f : copies)
        if (f.status != "open" && f.comment_kind == "line" && !f.fixed_notified) closing.push_back(&f);
    if (!closing.empty()) {
        auto threads = github::pull_review_threads(client, repo, number);
        if (!threads) {
            QM_INFO("reading the review threads of #{} failed: {}", number, threads.error().with_causes());
            // Resolving threads is an extra to a review that already stands, so a failed read
            // becomes an empty list. Nothing is then reported as resolved, and the findings
            // qualify again in the next round.
            threads = std::vector<github::ReviewThread>{};
        }
        for (const store::PrFinding* f : closing) {
            if (!f->comment_id) continue;
            auto thread = std::find_if(threads->begin(), threads->end(), [f](const github::ReviewThread& t) {
                return static_cast<std::int64_t>(t.comment_id) == *f->comment_id;
            });
            if (thread == threads->end()) continue;
            // A thread someone has already resolved counts as done, so that the finding is marked
            // and not looked up again.
            if (thread->resolved) {
                outcome.resolved.push_back(f->label);
            } else if (auto done = github::Door::resolve_review_thread(client, thread->id)) {
                outcome.resolved.push_back(f->label);
            } else {
                QM_INFO("resolving the thread of {} failed: {}", f->label, done.error().with_causes());
            }
        }
    }
    return outcome;
}

std::set<std::string> finished_pulls(const store::StoreHandle& store) {
    const auto items = read_string_list(store, finished_key);
    return {items.begin(), items.end()};
}

// Replaces the whole stored list with the given items, so a caller adding one entry has to read
// the present list first, as set_watched and send_review do.
base::Result<void> write_string_list(const store::StoreHandle& store, std::string_view key,
                                     const std::vector<std::string>& items) {
    base::Json array = base::Json::array();
    for (const std::string& item : items) array.push_back(item);
    return store::set_setting(store, key, array);
}

bool is_watched(const store::StoreHandle& store, const PullRef& pull) {
    const auto items = read_string_list(store, watched_key);
    return contains(items, pull_key(pull));
}

base::Result<void> set_watched(const store::StoreHandle& store, const PullRef& pull, bool on) {
    auto items = read_string_list(store, watched_key);
    const std::string key = pull_key(pull);
    // Removing the key before adding it keeps it in the list once at most. Switching on a pull
    // request that is already watched moves it to the end.
    std::erase(items, key);
    if (on) items.push_back(key);
    return write_string_list(store, watched_key, items);
}

// Turns an incomplete outcome into the message for the user. An uncertain outcome is told first,
// then an unfinished one; with neither, the review went through as posting_message describes and
// the refused drafts are added after it.
base::Error unfinished_error(const PullRef& pull, const PostOutcome& outcome) {
    // Counts the comments known one by one, with or without a finding's marker. Those that could
    // not be read back are not in it, unlike in posting_message.
    const std::size_t on_code = outcome.posted.size() + outcome.unmarked;
    std::string out;
    if (outcome.uncertain) {
        out = fmt::format(
            "{} the review of #{}, so whether it went up is not known ({}). Its comments are kept, and sending it "
            "again first looks on GitHub for those that arrived.",
            outcome.uncertain->is(github::GitHubErrorKind::ServerFault) ? "GitHub failed while taking"
                                                                        : "No answer came from GitHub to",
            pull.number, github::error_text(*outcome.uncertain));
    } else if (outcome.unfinished) {
        out =
            fmt::format("The review of #{} was not posted ({}).", pull.number, github::error_text(*outcome.unfinished));
        if (on_code > 0)
            out += on_code == 1 ? std::string(
                                      " One comment on the code was posted alone and is kept, so sending it "
                                      "again posts only the rest.")
                                : fmt::format(
                                      " {} comments on the code were posted one by one and are kept, so "
                                      "sending it again posts only the rest.",
                                      on_code);
    } else {
        out = posting_message(pull, outcome) + ".";
    }
    if (!outcome.refused_places.empty()) {
        const std::string why =
            outcome.refusal ? github::error_text(*outcome.refusal) : std::string("GitHub refused them on their lines");
        const std::size_t n = outcome.refused_places.size();
        std::string places;
        for (std::size_t i = 0; i < n; ++i) {
            // Joins the places as in a sentence: three of them read "a.cpp:4, b.cpp:7-9 and
            // c.cpp:2".
            if (i > 0) places += i + 1 == n ? " and " : ", ";
            places += outcome.refused_places[i];
        }
        out += n == 1 ? fmt::format(" The comment on {} was not posted ({}) and is kept.", places, why)
                      : fmt::format(" The comments on {} were not posted ({}) and are kept.", places, why);
    }
    return base::Error(std::move(out));
}

// Gives one line such as "Posted the review of #7, 3 on the code, 1 threads resolved", leaving out
// parts that are zero. It has no closing full stop, so unfinished_error adds one before going on.
std::string posting_message(const PullRef& pull, const PostOutcome& outcome) {
    std::string out = fmt::format("Posted the review of #{}", pull.number);
    if (const std::size_t on_code = outcome.posted.size() + outcome.unmarked + outcome.not_read_back; on_code > 0)
        out += fmt::format(", {} on the code", on_code);
    if (!outcome.resolved.empty()) out += fmt::format(", {} threads resolved", outcome.resolved.size());
    if (!outcome.in_text.empty())
        out += fmt::format(" ({} not on changed lines: said in the text)", outcome.in_text.size());
    if (outcome.read_back_failed)
        out += fmt::format(
            ". Its comments could not be read back ({}), so its findings on the code are not linked "
            "to them",
            github::error_text(*outcome.read_back_failed));
    if (outcome.summary_failed)
        out += fmt::format(". Its summary comment was not posted ({})", github::error_text(*outcome.summary_failed));
    return out;
}

namespace {

// One round posted and what went where stored; whether it is complete is
// the caller's to tell.
base::Result<PostOutcome> post_round(const store::StoreHandle& store, const PullRef& pull, const SendOptions& options) {
    // Answers on GitHub first, so that a finding closed there has its thread
    // resolved by this same posting.
    if (auto synced = sync_conversation(store, pull); !synced) return std::unexpected(std::move(synced.error()));
    auto review = store::previous_review(store, store_key(pull), std::nullopt);
    if (!review) return std::unexpected(std::move(review.error()));
    if (!*review) return base::fail("Nothing to post: review the pull request first.");
    // Must come after the sync above, as the status of each finding decides whether it is placed
    // or has its thread resolved.
    auto findings = store::findings_of_review(store, (*review)->id);
    if (!findings) return std::unexpected(std::move(findings.error()));
    auto client = client_for_pull(store, pull);
    if (!client) return std::unexpected(std::move(client.error()));
    auto files = github::pull_files(client->client, client->repo, pull.number);
    if (!files) return std::unexpected(std::move(files.error()));

    const BodyContext context{.review = **review,
                              .number = pull.number,
                              .address = client->address,
                              .agents = agents_of(*findings),
                              .login = client->login};
    auto earlier = store::last_summary_comment_id(store, store_key(pull));
    if (!earlier) return std::unexpected(std::move(earlier.error()));
    const PostOptions post{
        .text = options.text,
        .labels = options.labels,
        .drafts = options.drafts,
        .event = options.event,
        .summary_comment = options.summary_comment,
        .finished_or_no_own_summary = finished_pulls(store).contains(pull_key(pull)) || !(*review)->summary_comment_id,
        .login = client->login};
    // The comments are placed against the head commit of the stored review. The summary writer
    // refers to context, which outlives the call.
    auto outcome = post_review_with_comments(
        client->client, client->repo, pull.number, (*review)->head_sha, *findings, *files, post,
        [&context](const std::vector<store::PrFinding>& listed) { return review_body(context, listed); }, *earlier);
    if (!outcome) return std::unexpected(std::move(outcome.error()));

    if (outcome->summary_comment_id) {
        if (auto saved = store::set_summary_comment_id(store, (*review)->id, *outcome->summary_comment_id); !saved)
            return std::unexpected(std::move(saved.error()));
    }
    // Applies the outcome to the stored findings by label, with the same kinds that
    // post_review_with_comments gave its copies. This runs for unfinished and uncertain outcomes
    // too: comments that did go up get their ids stored, which keeps the next round from placing
    // them again.
    for (store::PrFinding finding : *findings) {
        bool touched = false;
        auto posted = std::find_if(outcome->posted.begin(), outcome->posted.end(),
                                   [&](const auto& entry) { return entry.first == finding.label; });
        if (posted != outcome->posted.end()) {
            finding.comment_id = posted->second;
            finding.comment_kind = "line";
            touched = true;
        } else if (contains(outcome->unlinked, finding.label)) {
            // On the code without its comment's id: never placed again.
            finding.comment_kind = "line";
            touched = true;
        } else if (contains(outcome->in_text, finding.label)) {
            finding.comment_kind = "summary";
            touched = true;
        }
        if (contains(outcome->resolved, finding.label)) {
            // Takes the finding out of the threads to be closed in later rounds.
            finding.fixed_notified = true;
            touched = true;
        }
        if (!touched) continue;
        if (auto saved = store::update_finding(store, finding); !saved)
            return std::unexpected(std::move(saved.error()));
    }
    return std::move(*outcome);
}

}  // namespace

// Posts a round for a pull request that has a stored review, without the checks of the read commit
// and without touching the finished, watched or standing settings, which send_review handles. It
// fails when the outcome is incomplete, even though parts of it may be on GitHub.
base::Result<std::string> post_review_round(const store::StoreHandle& store, const PullRef& pull,
                                            const SendOptions& options, std::vector<std::size_t>* drafts_posted) {
    auto outcome = post_round(store, pull, options);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // Filled before the check for completeness, so the caller learns which drafts are up even when
    // an error follows.
    if (drafts_posted) *drafts_posted = outcome->drafts_posted;
    if (!outcome->complete()) return base::fail(unfinished_error(pull, *outcome));
    return posting_message(pull, *outcome);
}

std::string standing_key(const PullRef& pull) { return "review.standing." + pull_key(pull); }

// Gives the commit of a review whose verdict is on GitHub while some of its parts are not. A
// missing setting, unreadable JSON, the null written when it is forgotten and an object without a
// text commit all count as no standing review.
std::optional<std::string> standing_review(const store::StoreHandle& store, const PullRef& pull) {
    auto text = store::get_setting(store, standing_key(pull));
    if (!text) return std::nullopt;
    auto json = base::parse_json(*text);
    if (!json || !json->is_object()) return std::nullopt;
    auto commit = json->find("commit");
    if (commit == json->end() || !commit->is_string()) return std::nullopt;
    return commit->get<std::string>();
}

// Sends the user's review with its verdict, drafts and chosen findings. The checks of the commit
// come before anything is sent; after sending, drafts_posted and review_posted are filled even if
// the function then returns an error. If it stops before or during the sending, both are left as
// they were.
base::Result<std::string> send_review(const store::StoreHandle& store, const PullRef& pull, const SendOptions& asked,
                                      std::vector<std::size_t>* drafts_posted, bool* review_posted) {
    SendOptions options = asked;
    const std::optional<std::string> standing = standing_review(store, pull);
    // Holds only for the same commit. A review of another commit is a new one and goes out with
    // its own verdict and text.
    if (standing && *standing == options.read_commit) {
        // The verdict went up before: only what did not go with it is sent.
        options.event = github::ReviewEvent::Comment;
        options.text.clear();
        options.labels.clear();
        options.summary_comment = false;
    }
    auto client = client_for_pull(store, pull);
    if (!client) return std::unexpected(std::move(client.error()));
    auto review = store::previous_review(store, store_key(pull), std::nullopt);
    if (!review) return std::unexpected(std::move(review.error()));
    std::optional<github::PullRequest> request;
    // The pull request is fetched when there is a read commit to check or no stored review. The
    // second case guarantees that request is set where its head is used below.
    if (!*review || !options.read_commit.empty()) {
        auto read = github::get_pull(client->client, client->repo, pull.number);
        if (!read) return std::unexpected(std::move(read.error()));
        request = std::move(*read);
        if (!options.read_commit.empty() && request->head.sha != options.read_commit && !options.moved_on_ok)
            return base::fail(
                PostingErrorKind::HeadMoved,
                fmt::format("#{} changed since you read it: its head is now {}, and you read {}. Nothing "
                            "was sent.",
                            pull.number, request->head.sha.substr(0, 8), options.read_commit.substr(0, 8)));
        // Reached with a different head only if the caller allowed that through moved_on_ok. The
        // commit read must then still be among the pull request's commits.
        if (!options.read_commit.empty() && request->head.sha != options.read_commit) {
            // A force-push may have taken the commit read out of the pull
            // request, where GitHub refuses a review of it with a bare 422.
            const std::vector<github::Commit> commits =
                QM_TRY(github::pull_commits(client->client, client->repo, pull.number));
            const bool there =
                std::ranges::any_of(commits, [&](const github::Commit& c) { return c.sha == options.read_commit; });
            if (!there)
                return base::fail(
                    PostingErrorKind::ReadCommitGone,
                    fmt::format("{}, the commit you read, is no longer part of #{} on GitHub: its branch was "
                                "rewritten since. Nothing was sent; read Files again to review what it "
                                "holds now.",
                                options.read_commit.substr(0, 8), pull.number));
        }
    }
    // A placeholder that both branches below replace.
    base::Result<PostOutcome> outcome = std::unexpected(base::Error());
    if (*review) {
        outcome = post_round(store, pull, options);
    } else {
        // Without a stored review there are no findings to place, so only the user's text, drafts
        // and verdict are sent. No summary comment is asked for and none exists from before, so
        // the empty summary writer is not called.
        const PostOptions post{.text = options.text,
                               .labels = {},
                               .drafts = options.drafts,
                               .event = options.event,
                               .summary_comment = false,
                               .finished_or_no_own_summary = false,
                               .login = client->login};
        const std::string& commit = options.read_commit.empty() ? request->head.sha : options.read_commit;
        outcome = post_review_with_comments(
            client->client, client->repo, pull.number, commit, {}, {}, post,
            [](const std::vector<store::PrFinding>&) { return std::string(); }, std::nullopt);
    }
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (drafts_posted) *drafts_posted = outcome->drafts_posted;
    // True if the verdict went up now or in an earlier send for this commit. review_posted
    // therefore tells that the review is on GitHub, not that this call put it there.
    const bool stands = outcome->review_posted || (standing && *standing == options.read_commit);
    if (review_posted) *review_posted = stands;
    // A complete send clears the standing mark; one that left something behind while the verdict
    // stands records the commit, so that the next send for it brings only the rest. A failure to
    // store either is only logged, because the review itself is already on GitHub.
    if (outcome->complete()) {
        if (standing)
            if (auto forgot = store::set_setting(store, standing_key(pull), base::Json(nullptr)); !forgot)
                QM_WARN("forgetting that the review of #{} stands failed: {}", pull.number,
                        forgot.error().with_causes());
    } else if (stands) {
        const base::Json kept_value = {{"commit", options.read_commit}};
        if (auto kept = store::set_setting(store, standing_key(pull), kept_value); !kept)
            QM_WARN("keeping that the review of #{} stands failed: {}", pull.number, kept.error().with_causes());
    }

    // A review that stands finishes the pull request's review, even when
    // some of the user's comments did not go up with it.
    if (outcome->review_posted || outcome->complete()) {
        auto finished = finished_pulls(store);
        // The list is written only when the key is new. Failing to save it is an error, while
        // failing to watch the pull request is merely logged.
        if (finished.insert(pull_key(pull)).second) {
            if (auto saved = write_string_list(store, finished_key, {finished.begin(), finished.end()}); !saved)
                return std::unexpected(std::move(saved.error()));
        }
        if (auto watched = set_watched(store, pull, true); !watched)
            QM_INFO("watching #{} after its review: {}", pull.number, watched.error().with_causes());
    }
    if (!outcome->complete()) return base::fail(unfinished_error(pull, *outcome));
    std::string report = posting_message(pull, *outcome);
    // Looks at the event actually sent. When an earlier verdict stood, the event was changed to a
    // plain comment, so sending the rest is not announced as a second approval.
    if (options.event == github::ReviewEvent::Approve) report = "Approved. " + report;
    if (options.event == github::ReviewEvent::RequestChanges) report = "Changes requested. " + report;
    return report;
}

}  // namespace review
