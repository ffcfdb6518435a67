/*
 * Turns the pull requests mentioned in a prompt into text attachments. The prompt is split at
 * Unicode white space, and each word that reads as a mention is looked up by number among the
 * chat's pull requests. The first mention of each known one adds an attachment with its
 * description and the commands that show its changes; other words and unknown numbers are skipped.
 */
#include "agent/notes/pull_request_notes.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "base/text.h"

namespace agent {

namespace {

std::optional<std::uint64_t> mentioned_number(std::string_view word) {
    // Closing punctuation goes first, so "@pr:12)." reads as 12. Nothing is taken off the front,
    // so "(@pr:12" is no mention.
    while (!word.empty() && std::string_view(",.!):;?").find(word.back()) != std::string_view::npos)
        word.remove_suffix(1);
    if (!word.starts_with("@pr:") && !word.starts_with("@pr#")) return std::nullopt;
    std::string_view digits = word.substr(4);
    // The parser below takes no plus sign, so one is dropped here: "@pr:+7" gives 7, while
    // "@pr:++7" fails the digit check.
    if (digits.starts_with("+")) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits too large for 64 bits end here and count as no mention.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<SnippetAttachment> pull_request_notes(std::string_view prompt,
                                                  const std::vector<ChatPullRequest>& pull_requests) {
    std::vector<SnippetAttachment> out;
    for (std::string_view word : base::split_unicode_space(prompt)) {
        auto number = mentioned_number(word);
        if (!number) continue;
        const ChatPullRequest* pr = nullptr;
        for (const ChatPullRequest& candidate : pull_requests)
            if (candidate.number == *number) {
                pr = &candidate;
                break;
            }
        if (!pr) continue;
        std::string label = fmt::format("PR #{}", *number);
        bool known = false;
        // The label holds the number, so "@pr:7 @pr#7" adds only one "PR #7".
        for (const SnippetAttachment& a : out)
            if (a.label == label) known = true;
        if (known) continue;
        std::string_view description = base::trim_unicode_space(pr->description);
        constexpr std::string_view arrow = " \xE2\x86\x92 ";
        std::string_view base = pr->branches;
        // The base is what follows the last arrow: "fix → main" gives "main". Without an arrow the
        // whole text stands.
        if (std::size_t at = base.rfind(arrow); at != std::string_view::npos) base = base.substr(at + arrow.size());
        out.push_back(SnippetAttachment{
            std::move(label),
            fmt::format("Pull request #{} \xE2\x80\x9C{}\xE2\x80\x9D by {} ({}), {}\n\n{}\n\nIts changes: `git fetch "
                        "origin pull/{}/head` then `git diff {}...FETCH_HEAD` (or `gh pr diff {}`).",
                        *number, pr->title, pr->author, pr->branches, pr->detail,
                        description.empty() ? std::string_view("(no description)") : description, *number, base,
                        *number)});
    }
    return out;
}

}  // namespace agent
