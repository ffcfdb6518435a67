/*
 * Lists, creates, renames, switches and pushes branches, and reads the remotes, by running git and
 * parsing what it prints. Questions answer a failure with an empty value or false, while the calls
 * that change branches or push hand git's error back. Branch names and start points from the
 * caller pass check_name before they reach a command line. list_branches feeds read_branch_list
 * and main_remote feeds parse_remote_url, two parsers that work on text alone. Nothing is kept
 * between calls, so each one asks git afresh.
 */
#include "git/branches.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "git/names.h"
#include "git/output.h"
#include "git/runner.h"

namespace git {

namespace {

// Reads the number that follows `word` in git's tracking text: "[ahead 2, behind 3]" gives 2 for
// "ahead " and 3 for "behind ". A text without the word, such as "[gone]", gives 0.
std::uint64_t count_after(std::string_view track, std::string_view word) {
    std::size_t at = track.find(word);
    if (at == std::string_view::npos) return 0;
    std::string_view rest = track.substr(at + word.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    return parse_u64(rest.substr(0, digits)).value_or(0);
}

// A failed command and blank output both give none, so a caller cannot tell them apart.
std::optional<std::string> single_value(const Folder& folder, const Args& arguments) {
    auto output = git_output(folder, arguments);
    if (!output) return std::nullopt;
    std::string value = trimmed(*output);
    if (value.empty()) return std::nullopt;
    return value;
}

bool succeeds(const Folder& folder, const Args& arguments) { return git_output(folder, arguments).has_value(); }

base::Result<void> run(const Folder& folder, const Args& arguments, std::chrono::seconds limit = local_git_limit) {
    QM_TRY(git_output(folder, arguments, limit));
    return {};
}

// A failure looks the same as a repository without remotes: an empty list.
std::vector<std::string> remote_names(const Folder& folder) {
    std::vector<std::string> names;
    if (auto output = git_output(folder, {"remote"}))
        for (std::string_view line : lines_of(*output))
            if (!line.empty()) names.emplace_back(line);
    return names;
}

}  // namespace

// Expects the fields in the order of list_branches' format: full ref, symbolic target, name, HEAD
// mark, upstream, tracking text, time, subject. They are read by position, so the format and this
// function must change together.
std::vector<BranchInfo> read_branch_list(std::string_view output) {
    std::vector<BranchInfo> rows;
    for (std::string_view line : lines_of(output)) {
        std::vector<std::string_view> fields;
        std::size_t at = 0;
        // Stopping after seven fields leaves the subject, which no NUL ends, as the rest of the
        // line.
        while (fields.size() < 7) {
            std::size_t nul = line.find('\0', at);
            if (nul == std::string_view::npos) break;
            fields.push_back(line.substr(at, nul - at));
            at = nul + 1;
        }
        if (fields.size() < 6) continue;
        std::string_view rest = line.substr(at);
        // With only six ended fields the rest is the time, and the subject stays empty.
        std::string_view time = fields.size() > 6 ? fields[6] : rest;
        std::string_view subject = fields.size() > 6 ? rest.substr(0, rest.find('\0')) : std::string_view();
        if (fields.size() == 6 && rest.empty()) time = {};
        std::string_view full = fields[0];
        // A remote's "HEAD" is a symbolic ref that only names one of its
        // branches; a branch of any name, "release/HEAD" too, is listed.
        if (full.starts_with("refs/remotes/") && !fields[1].empty()) continue;
        BranchInfo info;
        info.name = std::string(fields[2]);
        // Git prints "*" for the branch checked out in this folder and a space for the others.
        info.is_head = fields[3] == "*";
        if (!fields[4].empty()) info.upstream = std::string(fields[4]);
        info.ahead = count_after(fields[5], "ahead ");
        info.behind = count_after(fields[5], "behind ");
        info.committed_at = parse_i64_or_zero(time);
        info.subject = std::string(subject);
        info.is_remote = full.starts_with("refs/remotes/");
        rows.push_back(std::move(info));
    }
    // Local branches go first; the stable sort keeps git's order within each group. A remote r1
    // followed by local b1 and b2 becomes b1, b2, r1.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const BranchInfo& a, const BranchInfo& b) { return !a.is_remote && b.is_remote; });
    return rows;
}

// The minus sign sorts the newest commit first, and the two ref prefixes keep tags out.
base::Result<std::vector<BranchInfo>> list_branches(const Folder& folder) {
    std::string output = QM_TRY(git_output(
        folder, {"for-each-ref", "--sort=-committerdate",
                 "--format=%(refname)%00%(symref)%00%(refname:lstrip=2)%00%(HEAD)%00%(upstream:lstrip=2)%00%(upstream:"
                 "track)%00%(committerdate:unix)%00%(contents:subject)",
                 "refs/heads", "refs/remotes"}));
    return read_branch_list(output);
}

// Git shortens a ref only as far as it stays unambiguous ("heads/alpha"
// beside a tag "alpha"), which no command takes as the branch's name; the
// name is the full ref with its kind's prefix taken off.
namespace {

// "refs/heads/release/1" with the prefix "refs/heads/" gives "release/1". A ref that is not
// symbolic, or that points outside the prefix, gives none.
std::optional<std::string> symbolic_target(const Folder& folder, std::string_view ref, std::string_view prefix) {
    auto full = single_value(folder, {"symbolic-ref", "--quiet", std::string(ref)});
    if (!full || !full->starts_with(prefix) || full->size() == prefix.size()) return std::nullopt;
    return full->substr(prefix.size());
}

}  // namespace

// Names a branch even before its first commit, since symbolic-ref reads where HEAD points without
// needing a commit there. A detached HEAD gives none.
std::optional<std::string> current_branch(const Folder& folder) {
    return symbolic_target(folder, "HEAD", "refs/heads/");
}

std::optional<std::string> head_name(const Folder& folder) {
    if (auto branch = current_branch(folder)) return branch;
    // For a detached HEAD git prints the word "HEAD" itself, so the result is not always a branch.
    return single_value(folder, {"rev-parse", "--abbrev-ref", "HEAD"});
}

// An upstream may be a local branch too, so both prefixes are tried: "refs/remotes/origin/main"
// gives "origin/main" and "refs/heads/main" gives "main".
std::optional<std::string> upstream_name(const Folder& folder) {
    auto full = single_value(folder, {"rev-parse", "--symbolic-full-name", "@{upstream}"});
    if (!full) return std::nullopt;
    for (std::string_view prefix : {"refs/remotes/", "refs/heads/"})
        if (full->starts_with(prefix) && full->size() > prefix.size()) return full->substr(prefix.size());
    return std::nullopt;
}

std::optional<std::string> config_value(const Folder& folder, std::string_view key) {
    // With -z a value is whole up to its NUL, line breaks and all, and a
    // value holding one is no name or address the program can use.
    auto output = git_output(folder, {"config", "-z", "--get", std::string(key)});
    if (!output) return std::nullopt;
    std::string_view value(*output);
    if (value.ends_with('\0')) value.remove_suffix(1);
    if (value.find_first_of("\n\r") != std::string_view::npos) return std::nullopt;
    std::string kept = trimmed(value);
    if (kept.empty()) return std::nullopt;
    return kept;
}

// The result has two shapes: the remote's choice keeps the remote in its name, as in
// "origin/main", while the fallbacks are the bare local names "main" and then "master".
std::optional<std::string> default_branch(const Folder& folder) {
    if (auto alias = symbolic_target(folder, "refs/remotes/origin/HEAD", "refs/remotes/")) return alias;
    for (const char* candidate : {"main", "master"})
        if (succeeds(folder, {"rev-parse", "--verify", "--quiet", fmt::format("refs/heads/{}", candidate)}))
            return std::string(candidate);
    return std::nullopt;
}

base::Result<void> create_branch(const Folder& folder, std::string_view name,
                                 std::optional<std::string_view> start_point) {
    QM_TRY(check_name("branch", name));
    // Git's own rules for branch names are asked first, so a malformed name fails before anything
    // is switched.
    QM_TRY(run(folder, {"check-ref-format", "--branch", std::string(name)}));
    // --no-track keeps a start point such as "origin/main" from becoming the new branch's
    // upstream. Without a start point the branch begins at HEAD.
    Args arguments = {"switch", "--no-track", "-c", std::string(name)};
    if (start_point) {
        QM_TRY(check_name("start point", *start_point));
        arguments.emplace_back(*start_point);
    }
    return run(folder, arguments);
}

base::Result<void> rename_branch(const Folder& folder, std::string_view old_name, std::string_view new_name) {
    QM_TRY(check_name("branch", old_name));
    QM_TRY(check_name("branch", new_name));
    QM_TRY(run(folder, {"check-ref-format", "--branch", std::string(new_name)}));
    // -m, unlike -M, refuses to overwrite another branch that already has the new name.
    return run(folder, {"branch", "-m", "--", std::string(old_name), std::string(new_name)});
}

base::Result<void> switch_branch(const Folder& folder, std::string_view name, bool is_remote) {
    QM_TRY(check_name("branch", name));
    if (!is_remote) return run(folder, {"switch", std::string(name)});
    // The local name is what follows the first slash: "origin/feature/x" gives "feature/x".
    std::size_t slash = name.find('/');
    std::string local(slash == std::string_view::npos ? name : name.substr(slash + 1));
    // A local branch of that name is reused, because switch --track would fail on trying to create
    // it again.
    if (succeeds(folder, {"rev-parse", "--verify", "--quiet", "refs/heads/" + local}))
        return run(folder, {"switch", local});
    return run(folder, {"switch", "--track", std::string(name)});
}

// Compares with HEAD, not with the default branch. False also covers a refused name and a failed
// command, so it means only that the merge was not confirmed. A squashed merge does not count, as
// the branch's own commits are not in HEAD's history.
bool is_merged(const Folder& folder, std::string_view name) {
    if (!check_name("branch", name)) return false;
    return succeeds(folder, {"merge-base", "--is-ancestor", std::string(name), "HEAD"});
}

// Pushes plainly when the upstream can be used as it is; otherwise publishes the current branch
// under its own name and makes that its upstream.
base::Result<void> push_branch(const Folder& folder, bool has_upstream) {
    std::optional<std::string> branch;
    bool publish = !has_upstream;
    if (has_upstream) {
        auto push_default = config_value(folder, "push.default");
        // "simple" is also git's behaviour when nothing is set. It refuses a plain push to an
        // upstream of another name, which is the case looked for here; other settings are left to
        // git.
        if (!push_default || *push_default == "simple") {
            branch = current_branch(folder);
            if (branch) {
                auto fetch_remote = config_value(folder, fmt::format("branch.{}.remote", *branch));
                auto push_remote = config_value(folder, fmt::format("branch.{}.pushRemote", *branch));
                if (!push_remote) push_remote = config_value(folder, "remote.pushDefault");
                // When the push goes to a different remote than the fetch, "simple" pushes to the
                // branch's own name, so the upstream's name does not matter.
                bool separate = push_remote && (!fetch_remote || *fetch_remote != *push_remote);
                if (!separate) {
                    auto merge = config_value(folder, fmt::format("branch.{}.merge", *branch));
                    // A branch "fix" that follows "refs/heads/main" is published as "fix" instead
                    // of being refused.
                    if (merge && *merge != "refs/heads/" + *branch) publish = true;
                }
            }
        }
    }
    if (!publish) return run(folder, {"push", "--quiet"}, long_git_limit);
    // Still unset when there is no upstream or push.default is not "simple".
    if (!branch) branch = current_branch(folder);
    std::vector<std::string> names = remote_names(folder);
    // A setting counts only if it names a listed remote; git also allows an address there, or "."
    // for this repository, and those are passed over.
    auto listed = [&](const std::optional<std::string>& name) {
        return name && std::find(names.begin(), names.end(), *name) != names.end();
    };
    // The choice follows git's own precedence for pushes: the branch's pushRemote, then
    // remote.pushDefault, then the branch's remote.
    std::optional<std::string> remote;
    if (branch) {
        if (auto value = config_value(folder, fmt::format("branch.{}.pushRemote", *branch)); listed(value))
            remote = value;
    }
    if (!remote) {
        if (auto value = config_value(folder, "remote.pushDefault"); listed(value)) remote = value;
    }
    if (!remote && branch) {
        if (auto value = config_value(folder, fmt::format("branch.{}.remote", *branch)); listed(value)) remote = value;
    }
    if (!remote) {
        bool has_origin = std::find(names.begin(), names.end(), "origin") != names.end();
        // With no remotes at all "origin" is still tried, so the caller gets git's error. With
        // remotes but no "origin", the first listed is taken.
        remote = names.empty() || has_origin ? std::string("origin") : names.front();
    }
    // HEAD pushes to the current branch's own name, and -u records it as the upstream for later
    // pushes.
    return run(folder, {"push", "--quiet", "-u", *remote, "HEAD"}, long_git_limit);
}

namespace {

// The remotes' names in the order the configuration gives them. With -z
// each entry is "key\nvalue\0", so a value holding a line break cannot
// pass for another key; such a value is no address and is left out.
std::vector<std::string> url_remote_names(const Folder& folder) {
    std::vector<std::string> names;
    // Git also fails when no key matches, which here simply means no names.
    std::string output = git_output(folder, {"config", "-z", "--get-regexp", "^remote\\..*\\.url$"}).value_or("");
    for (std::string_view entry : split_nul_all(output)) {
        std::size_t newline = entry.find('\n');
        if (newline == std::string_view::npos) continue;
        std::string_view key = entry.substr(0, newline);
        std::string_view value = entry.substr(newline + 1);
        // "remote." takes 7 characters and ".url" 4, hence 11. "remote.my.box.url" has 17, so 6
        // are taken from position 7: "my.box", dots included.
        if (key.size() < 11 || !key.starts_with("remote.") || !key.ends_with(".url")) continue;
        if (value.find_first_of("\n\r") != std::string_view::npos) continue;
        std::string name(key.substr(7, key.size() - 11));
        // A remote with several addresses has an entry for each; its name is kept once, at its
        // first place.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

// The address git itself uses for the remote, with url.<base>.insteadOf
// (and for a push, pushurl and pushInsteadOf) applied; none when git
// names none or one holding a line break.
std::optional<std::string> url_as_git_reads_it(const Folder& folder, const std::string& name, bool push) {
    Args arguments = {"remote", "get-url"};
    if (push) arguments.emplace_back("--push");
    arguments.emplace_back(name);
    auto output = git_output(folder, arguments);
    if (!output) return std::nullopt;
    std::string_view url = *output;
    // Takes off only the line end that git adds; a break left after that refuses the address.
    if (url.ends_with('\n')) url.remove_suffix(1);
    if (url.empty() || url.find_first_of("\n\r") != std::string_view::npos) return std::nullopt;
    return trimmed(url);
}

}  // namespace

std::vector<Remote> list_remotes(const Folder& folder) {
    std::vector<Remote> remotes;
    for (std::string& name : url_remote_names(folder)) {
        auto url = url_as_git_reads_it(folder, name, false);
        if (!url) continue;
        // Without a usable push address the fetch address stands in. Both lookups need the name,
        // so they come before it is moved into the result.
        std::string push = url_as_git_reads_it(folder, name, true).value_or(*url);
        remotes.push_back(Remote{std::move(name), std::move(*url), std::move(push)});
    }
    return remotes;
}

std::optional<MainRemote> main_remote(const Folder& folder) {
    const std::vector<std::string> names = url_remote_names(folder);
    if (names.empty()) return std::nullopt;
    // The loop does not stop at a match, so a later one replaces an earlier: "origin" wins over
    // "upstream", and either wins over the first name in the configuration.
    const std::string* chosen = &names.front();
    for (const char* preferred : {"upstream", "origin"})
        for (const std::string& name : names)
            if (name == preferred) chosen = &name;
    const auto url = url_as_git_reads_it(folder, *chosen, false);
    if (!url) return std::nullopt;
    auto parsed = parse_remote_url(*url);
    if (!parsed) return std::nullopt;
    // Seven characters are enough to tell the two apart: an https address begins with "https:/",
    // which does not match.
    const bool plain_http = base::ascii_lower(url->substr(0, 7)) == "http://";
    return MainRemote{*chosen, parsed->host, parsed->owner, parsed->repo, plain_http};
}

// Takes addresses with a scheme and the short "host:path" form. "box:team/sub/app.git" gives host
// "box", owner "team/sub" and repo "app". Text without a host, an owner or a repo gives none.
std::optional<RemoteRepo> parse_remote_url(std::string_view url) {
    std::string text = trimmed(url);
    std::string host;
    std::string path;
    if (std::size_t scheme = text.find("://"); scheme != std::string::npos) {
        std::string rest = text.substr(scheme + 3);
        std::size_t slash = rest.find('/');
        if (slash == std::string::npos) return std::nullopt;
        std::string authority = rest.substr(0, slash);
        path = rest.substr(slash + 1);
        // The last "@" ends the user part, so a user name or password before it never becomes part
        // of the host.
        std::size_t at = authority.rfind('@');
        host = at == std::string::npos ? authority : authority.substr(at + 1);
        // A web address keeps its port, which its account's host names too;
        // an ssh port says nothing of where the web pages are.
        const std::string scheme_name = base::ascii_lower(text.substr(0, scheme));
        const std::size_t colon = host.find(':');
        if (colon != std::string::npos) {
            const std::string port = host.substr(colon + 1);
            const bool web = scheme_name == "https" || scheme_name == "http";
            // For https, port 443 is dropped and 8443 stays; for ssh, 2222 is dropped as well.
            const bool usual =
                port.empty() || (scheme_name == "https" && port == "443") || (scheme_name == "http" && port == "80");
            if (!web || usual) host.resize(colon);
        }
    } else {
        std::size_t colon = text.find(':');
        // With neither a scheme nor a colon, as in "/srv/app", there is no host to name.
        if (colon == std::string::npos) return std::nullopt;
        std::string left = text.substr(0, colon);
        std::size_t at = left.rfind('@');
        host = at == std::string::npos ? left : left.substr(at + 1);
        path = text.substr(colon + 1);
    }
    while (path.ends_with('/')) path.pop_back();
    while (path.ends_with(".git")) path.resize(path.size() - 4);
    // Splitting at the last slash leaves nested groups in the owner.
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || host.empty()) return std::nullopt;
    RemoteRepo out{host, path.substr(0, slash), path.substr(slash + 1)};
    if (out.owner.empty() || out.repo.empty()) return std::nullopt;
    // Host names do not depend on case, so they are lowered to compare equal; owner and repo keep
    // theirs.
    out.host = base::ascii_lower(out.host);
    return out;
}

}  // namespace git
