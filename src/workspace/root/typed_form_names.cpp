/*
 * Turns settings keys into phrases a sentence can list, one for each kind of form. A key's prefix
 * picks a row from a fixed table, with a general row for keys that fit none; keys of one row are
 * counted together, and the count chooses between the singular and plural wording.
 */
#include "workspace/root/typed_form_names.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace workspace {

namespace {

struct FormKind {
    std::string_view prefix;
    std::string_view one;
    // With the count.
    std::string_view many;
};

// Longer prefixes first: the first that fits names the key.
constexpr std::array<FormKind, 15> kinds = {{
    {"chat.unsent.new.", "the draft of a new chat", "the drafts of {} new chats"},
    {"chat.unsent.", "the draft of a chat", "the drafts of {} chats"},
    {"issues.new.", "a new issue's form", "{} new issues' forms"},
    {"issues.unsent.", "a comment on an issue", "{} comments on issues"},
    {"pulls.new.", "a new pull request's form", "{} new pull requests' forms"},
    {"pulls.unsent.", "a comment on a pull request", "{} comments on pull requests"},
    {"review.findings.unsent.", "a question about a review's findings", "{} questions about reviews' findings"},
    {"review.templates.unsent.", "a review template's form", "{} review templates' forms"},
    {"review.finish.unsent.", "a review's closing message", "{} reviews' closing messages"},
    {"schedules.", "the schedule form", "{} schedule forms"},
    {"changes.notes.", "the review notes on a folder's changes", "the review notes on {} folders' changes"},
    {"tests.new.", "a new test's form", "{} new tests' forms"},
    {"parallel.prompt.", "the prompt for parallel runs", "{} prompts for parallel runs"},
    {"documents.unkept", "unsaved changes to files kept from the last run",
     "unsaved changes to files kept from the last run"},
    {"ui_state.unstored.", "a workspace's layout", "the layouts of {} workspaces"},
}};

constexpr FormKind other_form = {"", "the text typed into a form", "the text typed into {} forms"};

// The first fit wins: "chat.unsent.new.7" also starts with "chat.unsent.", so the longer row has
// to stand earlier. The array's size must equal its number of rows, since a spare element would
// have an empty prefix and match every key. The reference returned points to static storage, so
// callers may keep its address.
const FormKind& kind_of(std::string_view key) {
    for (const FormKind& kind : kinds)
        if (key.starts_with(kind.prefix)) return kind;
    return other_form;
}

}  // namespace

std::vector<std::string> typed_form_names(const std::vector<std::string>& keys) {
    // In the order each kind first comes, each kind once.
    std::vector<std::pair<const FormKind*, std::size_t>> counted;
    for (const std::string& key : keys) {
        // The row's address serves as the identity of the kind, so keys that fit no row are also
        // counted together.
        const FormKind* kind = &kind_of(key);
        auto found = std::ranges::find(counted, kind, &std::pair<const FormKind*, std::size_t>::first);
        if (found == counted.end())
            counted.emplace_back(kind, 1);
        else
            ++found->second;
    }
    std::vector<std::string> names;
    // The plural is chosen at run time, hence fmt::runtime; a plural without "{}" is fine, as fmt
    // ignores the unused count.
    for (const auto& [kind, count] : counted)
        names.push_back(count == 1 ? std::string(kind->one) : fmt::format(fmt::runtime(kind->many), count));
    return names;
}

}  // namespace workspace
