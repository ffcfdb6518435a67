/*
 * Turns one judgement into a pull request against the repository's default branch. The rules file
 * is read from there, with_rule appends the rule in memory, and the result goes to a fresh branch.
 * The GitHub calls depend on their order: the branch has to exist before the file is written to
 * it, and the commit has to be on it before the pull request opens.
 */
#include "review/propose.h"

#include <fmt/format.h>

#include "base/text.h"
#include "github/pulls.h"
#include "github/repository.h"
#include "github/writes.h"
#include "review/posting.h"

namespace review {

namespace {

constexpr std::string_view new_file_header = "# Review rules\n\nRead by Quillmarch's reviews.\n";
constexpr std::string_view section = "## Not problems here";
constexpr std::string_view title = "Review rules: a finding that is not a problem here";

}  // namespace

// Adds the heading only when the text lacks it, then puts the rule at the very end.
std::string with_rule(std::string_view current, std::string_view rule) {
    std::string text(current);
    if (text.find(section) == std::string::npos) text += fmt::format("\n\n{}\n", section);
    text += fmt::format("\n- {}\n", base::trim_unicode_space(rule));
    return text;
}

base::Result<std::string> propose_repo_rule(const store::StoreHandle& store, std::string_view host,
                                            std::string_view owner, std::string_view name, std::string_view rule) {
    const github::RepoClient found = QM_TRY(repo_client(store, host, owner, name));
    const github::Repository repository = QM_TRY(github::get_repository(found.client, found.repo));
    const std::string& base = repository.default_branch;
    const std::optional<github::Contents> current =
        QM_TRY(github::get_contents(found.client, found.repo, rules_path, base));
    const std::string text = with_rule(current ? std::string_view(current->text) : new_file_header, rule);
    // Milliseconds become whole seconds: 1700000000123 gives the suffix 1700000000.
    const std::string branch = fmt::format("{}{}", rule_branch_prefix, store.now_ms() / 1000);
    const std::string head = QM_TRY(github::branch_head(found.client, found.repo, base));
    QM_TRY(github::Door::create_branch(found.client, found.repo, branch, head));
    // To replace a file GitHub wants the sha of its current blob; without a rules file there is
    // none to pass.
    QM_TRY(github::Door::put_contents(found.client, found.repo, rules_path, branch, title, text,
                                      current ? std::optional(current->sha) : std::nullopt));
    const std::string body = fmt::format("Adds to `{}`, which Quillmarch's reviews read:\n\n> {}\n", rules_path,
                                         base::trim_unicode_space(rule));
    const github::PullRequest opened =
        QM_TRY(github::Door::create_pull(found.client, found.repo, branch, base, title, body, false));
    return opened.html_url;
}

}  // namespace review
