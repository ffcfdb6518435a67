/*
 * Checks the queue's plain rules, with no view or app running: which section a pull request falls
 * in under each inbox tab, the review-first order, the text filter, and how hidden drafts and bots
 * are counted and worded. Small builders make entries in one repository that differ by number, and
 * the tests seed hints and summaries under the matching key. Sections are checked by a table whose
 * rows often set two rules against each other, so the expected id shows which one wins. Ordering
 * and hiding are checked on whole lists, since there the entries affect one another's result.
 */
#include <gtest/gtest.h>

#include "github_view/queue_model.h"
#include "github_view/queue_page.h"

namespace {

using namespace github_view;
using github::ChecksState;
using github::Mergeable;
using github::ReviewDecision;

// Without details the entry still has a complete key, so hints and summaries can be found for it.
// The rules that read checks, decisions or my own review then have nothing to go by.
InboxPull item(std::uint64_t number, std::optional<github::PullDetails> details = std::nullopt, bool draft = false) {
    InboxPull entry{"h", {}};
    entry.pull.owner = "octo";
    entry.pull.name = "cat";
    entry.pull.number = number;
    entry.pull.title = fmt::format("Change {}", number);
    entry.pull.draft = draft;
    entry.pull.details = std::move(details);
    return entry;
}

// The defaults are neutral: no review of mine, no decision, no checks, no conflict. A row that
// changes one argument therefore gets its section from that argument.
github::PullDetails details(std::string head, std::optional<github::MyReview> mine = std::nullopt,
                            ReviewDecision decision = ReviewDecision::NoDecision,
                            ChecksState checks = ChecksState::NoChecks, Mergeable mergeable = Mergeable::Mergeable) {
    github::PullDetails d;
    d.head_sha = std::move(head);
    d.my_review = std::move(mine);
    d.review_decision = decision;
    d.checks = checks;
    d.mergeable = mergeable;
    return d;
}

// Has to name the same host, owner and repository as item(). Otherwise the summary seeded for #1
// would not be found and its row would give "new" instead of "findings".
PullKey key_of(std::uint64_t number) { return {"h", "octo", "cat", number}; }

TEST(QueueSections, each_tab_takes_the_first_rule_that_holds) {
    std::map<PullKey, ReviewHints> hints;
    std::map<PullKey, ReviewSummary> summaries;
    summaries[key_of(1)] = {"major", 7, 2, 1};
    summaries[key_of(2)] = {"", 8, 0, 0};
    // The entry for #3 carries an approval at "b", which is also its head, so its own data would
    // say "approved". The "yours" expected below can come from this hint alone.
    hints[key_of(3)].pushed_since_review = true;
    struct Row {
        const char* name;
        InboxGroup tab;
        InboxPull entry;
        bool at_work;
        std::string_view section;
    };
    // Items 1 to 3 meet the maps seeded above. Number 4 is in neither map, so its section follows
    // from the tab, the draft flag and its own details.
    const std::vector<Row> rows = {
        {"an agent at work outranks open findings", InboxGroup::ReviewRequested, item(1), true, "working"},
        {"open findings", InboxGroup::ReviewRequested, item(1), false, "findings"},
        {"findings all judged", InboxGroup::ReviewRequested, item(2), false, "clean"},
        {"nothing known", InboxGroup::ReviewRequested, item(4), false, "new"},
        {"hints say pushed before the item's own review is read", InboxGroup::Reviewed,
         item(3, details("b", github::MyReview{"APPROVED", "b"})), false, "yours"},
        {"no details", InboxGroup::Reviewed, item(4), false, "authors"},
        {"approved at an empty commit", InboxGroup::Reviewed, item(4, details("b", github::MyReview{"APPROVED", ""})),
         false, "approved"},
        {"my review at another commit", InboxGroup::Reviewed, item(4, details("b", github::MyReview{"COMMENTED", "a"})),
         false, "yours"},
        {"approval is case-sensitive", InboxGroup::Reviewed, item(4, details("b", github::MyReview{"approved", "b"})),
         false, "authors"},
        {"a draft whatever its checks", InboxGroup::Authored,
         item(4, details("b", std::nullopt, ReviewDecision::ChangesRequested), true), false, "drafts"},
        {"without details", InboxGroup::Authored, item(4), false, "waiting"},
        {"changes requested before failing checks", InboxGroup::Authored,
         item(4, details("b", std::nullopt, ReviewDecision::ChangesRequested, ChecksState::Failing)), false, "changes"},
        {"failing checks before conflicts", InboxGroup::Authored,
         item(4, details("b", std::nullopt, ReviewDecision::Approved, ChecksState::Failing, Mergeable::Conflicting)),
         false, "checks"},
        {"conflicts", InboxGroup::Authored,
         item(4, details("b", std::nullopt, ReviewDecision::Approved, ChecksState::Passing, Mergeable::Conflicting)),
         false, "conflicts"},
        {"approved while checks run waits", InboxGroup::Authored,
         item(4, details("b", std::nullopt, ReviewDecision::Approved, ChecksState::Pending)), false, "waiting"},
        {"approved without checks is ready", InboxGroup::Authored,
         item(4, details("b", std::nullopt, ReviewDecision::Approved, ChecksState::NoChecks)), false, "ready"},
    };
    for (const Row& row : rows) {
        // The braces leave out the fourth value, the one for unsent comments, so these rows are
        // judged as if nothing were waiting to be sent.
        const QueueSection section =
            section_of(row.tab, row.entry, pull_key(row.entry), {hints, summaries, row.at_work});
        EXPECT_EQ(section.id, row.section) << row.name;
        // Ties bulk picking to one section: a row that lands anywhere but in "new" must not be
        // pickable.
        EXPECT_EQ(section.pickable, row.section == "new") << row.name;
    }
    // The user's comments not sent yet: their review has begun, unless findings wait first.
    for (const auto& [n, shown] :
         std::vector<std::pair<std::uint64_t, std::string_view>>{{4, "unsent"}, {2, "unsent"}, {1, "findings"}}) {
        // The fourth value is now true. It beats "new" for #4 and "clean" for #2, but the open
        // findings of #1 still come first.
        const QueueSection section =
            section_of(InboxGroup::ReviewRequested, item(n), key_of(n), {hints, summaries, false, true});
        EXPECT_EQ(section.id, shown) << n;
        EXPECT_FALSE(section.pickable) << n;
    }
    InboxPull unknown = item(5);
    // Without an owner the row still needs an id and a section. The id shrinks to host and number,
    // "h/#5", where a complete entry gives "h/octo/cat#5".
    unknown.pull.owner.clear();
    EXPECT_EQ(section_of(InboxGroup::ReviewRequested, unknown, pull_key(unknown), {hints, summaries, false}).id, "new");
    EXPECT_EQ(row_id(unknown, pull_key(unknown)), "h/#5");
    EXPECT_EQ(row_id(item(5), pull_key(item(5))), "h/octo/cat#5");
}

TEST(QueueOrder, review_first_puts_pushed_then_unreviewed_then_failing_last_risky_and_small_first) {
    std::map<PullKey, ReviewHints> hints;
    // The flags are compared in turn, not added up. Number 2 is risky and small yet comes after
    // the large #3, because failing checks push it back first; #6 is large yet comes before the
    // small #4, because risk counts before size.
    auto hint = [&](std::uint64_t n, bool pushed, bool reviewed, ChecksState checks, bool risky, SizeClass size) {
        ReviewHints& h = hints[key_of(n)];
        h.pushed_since_review = pushed;
        h.reviewed = reviewed;
        h.checks = checks;
        if (risky) h.risk_areas = {"auth"};
        h.size = size;
    };
    hint(1, false, true, ChecksState::Passing, false, SizeClass::Small);   // reviewed, nothing new
    hint(2, false, false, ChecksState::Failing, true, SizeClass::Small);   // unreviewed, failing
    hint(3, false, false, ChecksState::Passing, false, SizeClass::Large);  // unreviewed, large
    hint(4, false, false, ChecksState::Passing, false, SizeClass::Small);  // unreviewed, small
    hint(5, true, false, ChecksState::Passing, false, SizeClass::Large);   // pushed since
    hint(6, false, false, ChecksState::Passing, true, SizeClass::Large);   // unreviewed, risky
    hint(8, false, false, ChecksState::Passing, false, SizeClass::Small);  // equal to 4: keeps the search order
    // An entry without a repository name cannot be looked up in the hints. It has to survive the
    // sort and end up at the back.
    InboxPull keyless = item(9);
    keyless.pull.name.clear();
    // Number 7 has no hints and stands first here, yet it ends behind even the reviewed #1.
    // Numbers 4 and 8 tie, so their order in the result shows that the sort is stable.
    std::vector<InboxPull> pulls = {item(7), keyless, item(1), item(2), item(3), item(4), item(5), item(6), item(8)};
    sort_for_review(pulls, hints);
    std::vector<std::uint64_t> order;
    for (const InboxPull& entry : pulls) order.push_back(entry.pull.number);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{5, 6, 4, 8, 3, 2, 1, 7, 9}));

    std::vector<InboxPull> one = {item(1)};
    sort_for_review(one, hints);
    EXPECT_EQ(one.front().pull.number, 1u);
}

TEST(QueueFilter, titles_repositories_logins_and_numbers_match_without_case) {
    InboxPull entry = item(120);
    entry.pull.title = "Teach the Cat";
    entry.pull.author.login = "Ann";
    struct Row {
        std::string_view text;
        bool matches;
    };
    // The query loses its outer blanks and its case. A number matches from its beginning, so "#12"
    // finds #120, while "#1200" asks for more digits than there are.
    for (const Row& row : std::vector<Row>{{"  TEACH ", true},
                                           {"octo/", true},
                                           {"ann", true},
                                           {"#12", true},
                                           {"#120", true},
                                           {"#1200", false},
                                           {"dog", false}}) {
        EXPECT_EQ(matches_filter(filter_query(row.text), entry), row.matches) << row.text;
    }
}

TEST(QueueHidden, drafts_and_bots_are_counted_once_and_worded) {
    std::vector<InboxPull> pulls;
    // Three drafts, the first of them also by a bot. It must count among the drafts and not again
    // among the bots, which makes 3 and 2 rather than 3 and 3.
    for (int i = 0; i < 3; ++i) pulls.push_back(item(static_cast<std::uint64_t>(i), std::nullopt, true));
    pulls[0].pull.author.login = "renovate[bot]";
    for (int i = 0; i < 2; ++i) {
        InboxPull bot = item(static_cast<std::uint64_t>(10 + i));
        // Either sign is enough to be a bot: the first entry has the account type, the second is a
        // "User" whose login ends in "[bot]".
        bot.pull.author.type = i == 0 ? "Bot" : "User";
        if (i == 1) bot.pull.author.login = "[bot]";
        pulls.push_back(std::move(bot));
    }
    pulls.push_back(item(20));
    const std::size_t drafts = count_hidden(pulls, false, false, HiddenKind::Drafts);
    const std::size_t bots = count_hidden(pulls, false, false, HiddenKind::NotDrafts);
    EXPECT_EQ(drafts, 3u);
    EXPECT_EQ(bots, 2u);
    EXPECT_EQ(hidden_note(drafts, bots, true), "3 drafts and 2 from bots not shown here.");
    // The two flags switch on drafts and bots. With drafts shown, two of the three appear and the
    // one by the bot stays hidden until the second flag is set as well.
    EXPECT_EQ(count_hidden(pulls, true, false, HiddenKind::Drafts), 1u) << "a draft by a bot still hides";
    EXPECT_EQ(count_hidden(pulls, true, true, HiddenKind::Drafts), 0u);
    EXPECT_EQ(hidden_note(1, 0, false), "1 draft not shown.");
    EXPECT_EQ(hidden_note(0, 1, true), "1 from bots not shown here.");
    // The brackets matter: a person may have the plain login "bot".
    InboxPull login_bot = item(30);
    login_bot.pull.author.login = "bot";
    EXPECT_FALSE(is_bot(login_bot.pull));
}

}  // namespace
