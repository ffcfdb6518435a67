#pragma once

// What the review queue reads of a listed pull request and how it orders
// them: the hints made after each search, the summary of the latest
// finished agent review, the section each pull request falls into and the
// "review first" order. Pure functions over the view's lists; nothing here
// is kept between draws.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "github/search.h"
#include "github_view/inbox_search.h"
#include "store/handle.h"

namespace github_view {

// "host/owner/name#number".
std::string pull_key_text(const PullKey& key);
// The id a row's elements carry: the key's text, or "host/#number" for a
// pull request whose repository is unknown.
std::string row_id(const InboxPull& entry, const std::optional<PullKey>& key);

enum class SizeClass : std::uint8_t { Small, Medium, Large };

struct ReviewHints {
    std::string updated_at;
    // Area names in table order, each once.
    std::vector<std::string> risk_areas;
    std::string head;
    std::uint64_t lines = 0;
    bool pushed_since_review = false;
    bool reviewed = false;
    SizeClass size = SizeClass::Small;
    github::ChecksState checks = github::ChecksState::NoChecks;
};

std::string_view size_word(SizeClass size);
// The hints of every listed pull request with a key and details, from the
// review's triage of each. Blocking: it reads each one's latest finished
// review.
std::map<PullKey, ReviewHints> hints_of(const store::StoreHandle& store,
                                        const std::map<InboxGroup, InboxGroupResult>& groups);

struct ReviewSummary {
    // The most severe open finding's severity; empty when none is open.
    std::string worst_severity;
    std::int64_t review_id = 0;
    std::uint64_t open_findings = 0;
    std::uint64_t worst_count = 0;
};

// The latest finished agent review of each key that has one. Blocking;
// keys whose reads fail are left out.
std::map<PullKey, ReviewSummary> read_summaries(const store::StoreHandle& store, const std::vector<PullKey>& keys);
// The keys whose pull request holds line comments of the user's not sent
// yet. Blocking.
std::set<PullKey> read_unsent(const store::StoreHandle& store, const std::vector<PullKey>& keys);

// What a row says about the agent of its pull request.
struct AgentStatus {
    enum class Kind : std::uint8_t { Pending, Chatting };
    Kind kind = Kind::Pending;
    std::int64_t chat = 0;
    std::string text;
    bool asks = false;
};

struct QueueSection {
    std::size_t index = 0;
    std::string_view title;
    std::string_view id;
    bool pickable = false;
};

// What section_of needs besides the item.
struct SectionFacts {
    const std::map<PullKey, ReviewHints>& hints;
    const std::map<PullKey, ReviewSummary>& summaries;
    bool agent_at_work = false;
    // The item's pull request holds comments of the user's not sent yet.
    bool unsent = false;
};
QueueSection section_of(InboxGroup tab, const InboxPull& entry, const std::optional<PullKey>& key,
                        const SectionFacts& facts);

// Smaller sorts first: hints known, stage, failing checks, no risk, size.
using ReviewFirstKey = std::tuple<std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>;
ReviewFirstKey review_first_key(const std::map<PullKey, ReviewHints>& hints, const InboxPull& entry);
// Stable: equal keys keep the search order.
void sort_for_review(std::vector<InboxPull>& pulls, const std::map<PullKey, ReviewHints>& hints);
void sort_for_review(std::vector<const InboxPull*>& pulls, const std::map<PullKey, ReviewHints>& hints);

// The filter field's text trimmed and lower-cased.
std::string filter_query(std::string_view text);
// `query` is trimmed and lower-cased already and never empty.
bool matches_filter(std::string_view query, const InboxPull& entry);

// Written by a bot: the author's kind reads "bot" in any case, or the
// login ends with "[bot]".
bool is_bot(const github::FoundPull& pull);

// Which of the first tab's left-out pull requests to count: the drafts, or
// the rest (bots that are no drafts), so that each counts once.
enum class HiddenKind : std::uint8_t { Drafts, NotDrafts };
std::size_t count_hidden(const std::vector<InboxPull>& pulls, bool show_drafts, bool show_bots, HiddenKind kind);

}  // namespace github_view
