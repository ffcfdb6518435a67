// The rows of a transcript over its entries: a folded run of tool calls is
// one row, kept as the entries come and change, and always the rows a fresh
// reading of the same entries would give.

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "agent/transcript/row_map.h"
#include "agent/transcript/tests/entries_fixture.h"

namespace agent::test_support {
namespace {

using Splice = RowChange::Splice;

// "0|1-4|5": each row's entries, a run's as first-last.
std::string rows_of(const TranscriptRowMap& map) {
    std::string out;
    for (std::size_t row = 0; row < map.row_count(); ++row) {
        const auto [first, end] = map.entries_of(row);
        if (!out.empty()) out += "|";
        // entries_of gives a half-open range: {1, 5} prints as "1-4" and {5, 6} as "5".
        out += end - first > 1 ? fmt::format("{}-{}", first, end - 1) : fmt::format("{}", first);
    }
    return out;
}

ThreadEntry call(const char* id) { return ToolCallEntry{tool(id, ToolKind::Read)}; }
// One space, not an empty string: the mixed test finds the replies still blank by comparing with
// exactly this text.
ThreadEntry blank() { return AgentMessageEntry{" "}; }

// Keeps the entries and the map in step. Each method changes the entries first and then tells the
// map, which is handed the list as it stands after the change; the RowChange returned is what a
// drawn list has to apply.
struct Chat {
    std::vector<ThreadEntry> entries;
    TranscriptRowMap map;

    RowChange push(ThreadEntry entry) {
        entries.push_back(std::move(entry));
        return map.appended(entries, entries.size(), entries.size() - 1);
    }
    RowChange say(std::size_t index, const char* text) {
        std::get<AgentMessageEntry>(entries[index]).text.append(text);
        return map.changed(entries, index, index + 1);
    }
    RowChange replace_from(std::size_t start, std::vector<ThreadEntry> added) {
        // Taken before the erase, since the map is told where the old tail ended. Replacing from 8
        // in ten entries with one reply passes start 8, old end 10 and count 1, and leaves nine
        // entries.
        const std::size_t old_end = entries.size();
        const std::size_t count = added.size();
        entries.erase(entries.begin() + std::ptrdiff_t(start), entries.end());
        for (ThreadEntry& entry : added) entries.push_back(std::move(entry));
        return map.replaced(entries, start, old_end, count);
    }
    // The rows read afresh from the entries, with the same runs open.
    std::string fresh() const {
        // The copy carries the open runs and the folding mode along, so reset rereads under the
        // same settings, and the kept map stays as its own changes left it.
        TranscriptRowMap again = map;
        again.reset(entries);
        return rows_of(again);
    }
};

TEST(RowMap, keeps_the_rows_a_fresh_reading_of_the_entries_gives_through_every_change) {
    Chat chat;
    struct Step {
        const char* what;
        // Called in the loop below, not while the table is built, so each change finds the chat as
        // the steps before it left it. Literal indexes such as the 8 given to toggle_run count on
        // that order.
        std::function<RowChange()> change;
        std::string rows;
        RowChange expected;
    };
    // In the expected changes, Splice{1, 4, 1} takes out the old rows 1 to 3 and puts in one. The
    // two numbers after it are a half-open range of rows to measure again, counted after the
    // splice; 0, 0 means none. So a call that folds "0|1|2|3" into "0|1-4" gives one splice and
    // nothing more to measure.
    const std::vector<Step> steps = {
        {"a user message",
         [&] {
             return chat.push(UserMessage{"go", {}, std::nullopt});
         },
         "0",
         {Splice{0, 0, 1}, 0, 0}},
        {"a thought remeasures the row before",
         [&] { return chat.push(ThoughtEntry{"hm"}); },
         "0|1",
         {Splice{1, 1, 1}, 0, 1}},
        {"one call is no run", [&] { return chat.push(call("a")); }, "0|1|2", {Splice{2, 2, 1}, 1, 2}},
        {"a blank reply joins the stretch", [&] { return chat.push(blank()); }, "0|1|2|3", {Splice{3, 3, 1}, 2, 3}},
        {"the second call folds the stretch into one row",
         [&] { return chat.push(call("b")); },
         "0|1-4",
         {Splice{1, 4, 1}, 0, 0}},
        {"a call added remeasures the run's row alone",
         [&] { return chat.push(call("c")); },
         "0|1-5",
         {std::nullopt, 1, 2}},
        {"a call changed remeasures it too",
         [&] { return chat.map.changed(chat.entries, 5, 6); },
         "0|1-5",
         {std::nullopt, 1, 2}},
        {"a blank reply at the end joins the run", [&] { return chat.push(blank()); }, "0|1-6", {std::nullopt, 1, 2}},
        {"that reply getting text splits it off",
         [&] { return chat.say(6, "Found it."); },
         "0|1-5|6",
         {Splice{1, 2, 2}, 2, 3}},
        {"a call after the text starts afresh",
         [&] { return chat.push(call("d")); },
         "0|1-5|6|7",
         {Splice{3, 3, 1}, 2, 3}},
        {"and folds with the next", [&] { return chat.push(call("e")); }, "0|1-5|6|7-8", {Splice{3, 4, 1}, 0, 0}},
        {"opening a run gives each entry its row",
         [&] { return chat.map.toggle_run(8).value_or(RowChange{}); },
         "0|1-5|6|7|8",
         {Splice{3, 4, 2}, 0, 0}},
        {"an open run grows by rows", [&] { return chat.push(call("f")); }, "0|1-5|6|7|8|9", {Splice{5, 5, 1}, 4, 5}},
        {"the detailed mode folds nothing",
         [&] { return chat.map.set_folding(false); },
         "0|1|2|3|4|5|6|7|8|9",
         {Splice{0, 6, 10}, 0, 0}},
        {"the normal mode folds the closed runs again",
         [&] { return chat.map.set_folding(true); },
         "0|1-5|6|7|8|9",
         {Splice{0, 10, 6}, 0, 0}},
        {"a tail replaced is read again from its stretch",
         [&] { return chat.replace_from(8, {AgentMessageEntry{"Done."}}); },
         "0|1-5|6|7|8",
         {Splice{3, 6, 2}, 0, 0}},
        {"a call after it", [&] { return chat.push(call("g")); }, "0|1-5|6|7|8|9", {Splice{5, 5, 1}, 4, 5}},
        {"a blank reply after one call",
         [&] { return chat.push(blank()); },
         "0|1-5|6|7|8|9|10",
         {Splice{6, 6, 1}, 5, 6}},
        {"that reply's text ends the stretch",
         [&] { return chat.say(10, "No."); },
         "0|1-5|6|7|8|9|10",
         {Splice{5, 7, 2}, 6, 7}},
        {"so the next call makes no run across it",
         [&] { return chat.push(call("h")); },
         "0|1-5|6|7|8|9|10|11",
         {Splice{7, 7, 1}, 6, 7}},
    };
    for (const Step& step : steps) {
        const RowChange change = step.change();
        EXPECT_EQ(rows_of(chat.map), step.rows) << step.what;
        // The kept rows and the fresh ones are each held to the written rows, so the two going
        // wrong in the same way still fails.
        EXPECT_EQ(chat.fresh(), step.rows) << step.what;
        EXPECT_EQ(change, step.expected) << step.what;
    }
    // The run was opened through entry 8, call e, yet is kept under d, the call at entry 7. The
    // later replacement from entry 8 left d alone there, and its id stays open.
    EXPECT_EQ(chat.map.open_runs(), (std::set<std::string>{"d"})) << "a run is opened by its first call's id";
    EXPECT_EQ(chat.map.row_of(3), 1u) << "an entry folded into its run maps to the run's row";
    // Past the end, row_of gives the last row and entries_of an empty range at the end: the chat
    // now has 12 entries in 8 rows.
    EXPECT_EQ(chat.map.row_of(99), 7u);
    EXPECT_EQ(chat.map.entries_of(99), (std::pair<std::size_t, std::size_t>{12, 12}));
    EXPECT_FALSE(chat.map.toggle_run(6)) << "a reply with text is in no run";
}

// Changes in every order the table above does not try, from a fixed seed:
// the rows kept must still be those read afresh, and the list's rows must
// follow the splices the map hands out.
TEST(RowMap, any_mix_of_changes_keeps_the_rows_a_fresh_reading_gives) {
    Chat chat;
    // Plays the part of the drawn list: it changes by splices alone, so a splice that miscounts
    // shows as a difference from the map's row count.
    std::size_t list_rows = 0;
    std::mt19937 random(179);
    // n must not be 0, as n - 1 would wrap round; hence the checks for an empty chat in the cases
    // below.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int step = 0; step < 1200; ++step) {
        RowChange change;
        const std::size_t n = chat.entries.size();
        switch (pick(10)) {
            case 0:
                change = chat.push(UserMessage{"go", {}, std::nullopt});
                break;
            case 1:
                change = chat.push(ThoughtEntry{"hm"});
                break;
            case 2:
            case 3:
            case 4:
                change = chat.push(call(fmt::format("c{}", step).c_str()));
                break;
            case 5:
                change = chat.push(blank());
                break;
            case 6: {
                // A blank reply near the end gets its first words.
                for (std::size_t i = n; i > 0 && i + 8 > n; --i) {
                    const auto* reply = std::get_if<AgentMessageEntry>(&chat.entries[i - 1]);
                    if (reply && reply->text == " ") {
                        change = chat.say(i - 1, "words");
                        break;
                    }
                }
                break;
            }
            case 7:
                // pick gives at most min(n, 6) - 1, so the start stays within the entries: with n
                // = 3 it is 0, 1 or 2. Up to six entries give way to two.
                if (n > 0) change = chat.replace_from(n - 1 - pick(std::min<std::size_t>(n, 6)), {call("r"), blank()});
                break;
            case 8:
                if (n > 0) change = chat.map.toggle_run(pick(n)).value_or(RowChange{});
                break;
            default:
                change = chat.map.set_folding(pick(4) != 0);
                break;
        }
        if (change.splice) {
            // old_end counts rows of the list before the change, so it is checked before list_rows
            // moves. Splice{1, 4, 1} on 4 rows leaves 4 - 3 + 1 = 2.
            ASSERT_LE(change.splice->old_end, list_rows) << "step " << step;
            list_rows = list_rows - (change.splice->old_end - change.splice->start) + change.splice->count;
        }
        ASSERT_EQ(list_rows, chat.map.row_count()) << "step " << step;
        ASSERT_LE(change.remeasure_end, list_rows) << "step " << step;
        ASSERT_EQ(rows_of(chat.map), chat.fresh()) << "step " << step;
    }
}

TEST(RowMap, a_call_added_to_a_long_run_or_changed_in_it_changes_only_the_runs_row) {
    Chat chat;
    chat.push(UserMessage{"go", {}, std::nullopt});
    chat.push(call("first"));
    chat.push(call("second"));
    for (int i = 0; i < 5000; ++i) {
        const std::string id = fmt::format("c{}", i);
        const RowChange added = chat.push(call(id.c_str()));
        const std::size_t index = chat.entries.size() - 1;
        // Reports a change at the call just added, though the entry is left as it is; the answer
        // must again be row 1 alone.
        const RowChange updated = chat.map.changed(chat.entries, index, index + 1);
        if (added != RowChange{std::nullopt, 1, 2} || updated != RowChange{std::nullopt, 1, 2}) {
            ADD_FAILURE() << "call " << i << " touched other rows";
            break;
        }
    }
    // One question, two calls and 5000 more make entries 0 to 5002.
    EXPECT_EQ(rows_of(chat.map), "0|1-5002");
    chat.push(AgentMessageEntry{"Read them all."});
    EXPECT_EQ(rows_of(chat.map), "0|1-5002|5003");
}

}  // namespace
}  // namespace agent::test_support
