/*
 * Reads a commit's check runs and its commit statuses on two threads and brings both into one list
 * of the same shape. An entry of that list then leads to its annotations and log excerpt, or to a
 * request to run it again; its id and its from_actions flag decide which of these are possible and
 * which route is used. State words are sorted into failing and passing by two exact comparisons.
 */
#include "github/checks.h"

#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/text.h"

namespace github {
namespace {

// The id is placed straight into request paths, so commit_checks uses this to keep out characters
// such as '/' and '?'. The length is not tested.
bool is_hex_id(std::string_view sha) {
    return std::all_of(sha.begin(), sha.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

base::Result<CombinedStatus> combined_status(const GitHubClient& client, const RepoRef& repo, std::string_view sha) {
    HttpReply reply = QM_TRY(client.get(repo_path(repo, fmt::format("commits/{}/status", sha)), accept_github));
    reply = QM_TRY(reply_error(std::move(reply)));
    return read_reply<CombinedStatus>(reply);
}

}  // namespace

// Asks for one page of up to 100 runs and requests no further page.
base::Result<std::vector<CheckRun>> check_runs(const GitHubClient& client, const RepoRef& repo, std::string_view sha) {
    HttpReply reply =
        QM_TRY(client.get(repo_path(repo, fmt::format("commits/{}/check-runs?per_page=100", sha)), accept_github));
    reply = QM_TRY(reply_error(std::move(reply)));
    CheckRuns runs = QM_TRY(read_reply<CheckRuns>(reply));
    return std::move(runs.check_runs);
}

Check check_of_run(const CheckRun& run) {
    Check check;
    // An id of 0 stands for a reply without one. Leaving it absent makes check_details and
    // rerun_check refuse the entry.
    if (run.id != 0) check.id = run.id;
    check.name = run.name;
    // A conclusion counts only once the run is completed; a completed run without a conclusion is
    // still "pending".
    check.state = run.status == "completed" && run.conclusion ? *run.conclusion : "pending";
    check.url = run.html_url;
    std::vector<std::string_view> parts;
    // Blank parts are dropped before joining, so a run with only a summary does not start with an
    // empty paragraph.
    for (const std::optional<std::string>* part : {&run.output.title, &run.output.summary}) {
        if (!*part) continue;
        const std::string_view trimmed = base::trim_unicode_space(**part);
        if (!trimmed.empty()) parts.push_back(trimmed);
    }
    check.detail = fmt::format("{}", fmt::join(parts, "\n\n"));
    check.from_actions = run.app.slug == "github-actions";
    return check;
}

Check check_of_status(const CommitStatus& status) {
    Check check;
    check.name = status.context;
    // Statuses have a separate word for a broken check; it is folded into "failure", the word that
    // runs use.
    check.state = status.state == "error" ? "failure" : status.state;
    check.url = status.target_url.value_or("");
    return check;
}

base::Result<std::vector<Check>> commit_checks(const GitHubClient& client, const RepoRef& repo, std::string_view sha) {
    if (!is_hex_id(sha)) return base::fail(fmt::format("not a commit id: {}", sha));
    // Empty means that the read ended in an exception, while a filled one holds either the runs or
    // an ordinary error.
    std::optional<base::Result<std::vector<CheckRun>>> runs;
    std::optional<base::Result<CombinedStatus>> statuses;
    const auto read_runs = [&] {
        // An exception that left the thread's function would end the whole program, so it is
        // caught here and shows as an empty `runs`.
        try {
            runs = check_runs(client, repo, sha);
        } catch (const std::exception&) {
            runs.reset();
        }
    };
    try {
        // The second thread borrows the arguments and is joined before they go.
        std::jthread reader(read_runs);
        // Each thread writes only its own variable, and the join at the end of this block comes
        // before either is looked at, so no lock is needed.
        statuses = combined_status(client, repo, sha);
    } catch (const std::system_error&) {
        // No thread to be had: the two lists one after the other.
        read_runs();
        statuses = combined_status(client, repo, sha);
    }
    // Either list failing fails the whole call, since half a list could pass for a complete one.
    // If both fail, the error of the runs is the one reported.
    if (!runs) return base::fail("reading the checks stopped");
    if (!*runs) return base::fail(std::move(*runs).error());
    if (!*statuses) return base::fail(std::move(*statuses).error());
    std::vector<Check> merged;
    merged.reserve((*runs)->size() + (*statuses)->statuses.size());
    for (const auto& run : **runs) merged.push_back(check_of_run(run));
    for (const auto& status : (*statuses)->statuses) merged.push_back(check_of_status(status));
    return merged;
}

base::Result<CheckDetails> check_details(const GitHubClient& client, const RepoRef& repo, const Check& check) {
    if (!check.id) return base::fail(check.name + " reports only a link");
    CheckDetails details;
    // Neither part is reported when it fails: the details show what could be read.
    auto annotations = [&]() -> base::Result<std::vector<Annotation>> {
        // Inside the lambda a failing QM_TRY leaves only the lambda, so the log is still fetched
        // afterwards.
        HttpReply reply = QM_TRY(client.get(
            repo_path(repo, fmt::format("check-runs/{}/annotations?per_page=50", *check.id)), accept_github));
        reply = QM_TRY(reply_error(std::move(reply)));
        return read_reply<std::vector<Annotation>>(reply);
    }();
    if (annotations)
        for (auto& a : *annotations)
            if (a.annotation_level != "notice") details.annotations.push_back(std::move(a));
    // Only a run from GitHub Actions has a job log, and its check id serves as the job id in the
    // path.
    if (check.from_actions) {
        auto log =
            client.download_text(repo_path(repo, fmt::format("actions/jobs/{}/logs", *check.id)), log_body_limit);
        if (log) details.log_excerpt = log_excerpt(*log);
    }
    return details;
}

base::Result<void> rerun_check(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                               const Check& check) {
    if (!check.id) return base::fail(check.name + " cannot be run again from here");
    // Actions jobs are run again by their job route; other apps are asked through the check run
    // itself.
    const std::string rest = check.from_actions ? fmt::format("actions/jobs/{}/rerun", *check.id)
                                                : fmt::format("check-runs/{}/rerequest", *check.id);
    return client.send_empty(pass, "POST", repo_path(repo, rest));
}

std::string log_excerpt(std::string_view log) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A log that ends in a line break gets no extra empty line, because the next start equals the
    // size.
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        const bool last = end == std::string_view::npos;
        std::string_view line = log.substr(start, last ? std::string_view::npos : end - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (last) break;
        start = end + 1;
    }
    for (auto& line : lines) {
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        const std::string_view stamp = line.substr(0, blank);
        // The first word is dropped only when it has the form of a UTC time stamp, so ordinary
        // text with a space in it is kept.
        if (stamp.size() >= 20 && stamp.ends_with('Z') && stamp.find('T') != std::string_view::npos)
            line.remove_prefix(blank + 1);
    }
    std::size_t from = lines.size() > 60 ? lines.size() - 60 : 0;
    std::size_t to = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the first error sets the window: up to 48 lines before it, the line itself and up
        // to 11 after it, cut off at the ends of the log.
        if (lines[i].find("##[error]") != std::string_view::npos) {
            from = i >= 48 ? i - 48 : 0;
            to = std::min(lines.size(), i + 12);
            break;
        }
    }
    std::string out;
    // A flag is needed because `out` may still be empty after a first line that is blank, which
    // must keep its line break.
    bool first = true;
    for (std::size_t i = from; i < to; ++i) {
        const std::string_view line = lines[i];
        // Group markers are skipped after the window was chosen, so the excerpt can be shorter
        // than the window.
        if (line.starts_with("##[group]") || line.starts_with("##[endgroup]")) continue;
        if (!first) out += '\n';
        first = false;
        std::size_t at = 0;
        // Replaces each marker in the line, since there may be several; 9 is the length of
        // "##[error]".
        while (true) {
            const auto marker = line.find("##[error]", at);
            out.append(line.substr(at, marker == std::string_view::npos ? std::string_view::npos : marker - at));
            if (marker == std::string_view::npos) break;
            out += "error: ";
            at = marker + 9;
        }
    }
    return out;
}

}  // namespace github

namespace checks {

bool is_failing(std::string_view state) {
    return state == "failure" || state == "timed_out" || state == "cancelled" || state == "action_required" ||
           state == "startup_failure" || state == "error";
}

// A word in neither list, such as "pending", is neither passing nor failing, so the negation of
// one function is not the other.
bool is_passing(std::string_view state) { return state == "success" || state == "neutral" || state == "skipped"; }

}  // namespace checks
