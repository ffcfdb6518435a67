// A table of an agent's session updates applied to a chat, one after the
// other: the entries they leave and the rows the transcript measures again.

#include <gtest/gtest.h>

#include "agent/records/tests/scroll_probe.h"
#include "agent/thread/tests/thread_fixture.h"

namespace agent::test_support {
namespace {

using Rows = RowRanges;

// Turns an entry into one string, so a table can compare whole entries and a failure prints
// readably. A tool call with id t2, title Task, running, with one step c1 and some words becomes
// `tool:t2:Task:1[c1]{found it}`. The status is its enum number: in the table below pending gives
// 0, in_progress 1 and completed 2. Entry types without a branch all read "other", so a test can't
// tell them apart.
std::string describe(const ThreadEntry& entry) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, UserMessage>)
                return "user:" + e.text;
            else if constexpr (std::is_same_v<E, AgentMessageEntry>)
                return "agent:" + e.text.str();
            else if constexpr (std::is_same_v<E, ThoughtEntry>)
                return "thought:" + e.text;
            else if constexpr (std::is_same_v<E, ToolCallEntry>) {
                std::string text =
                    fmt::format("tool:{}:{}:{}", e.tool.id, e.tool.title, static_cast<int>(e.tool.status));
                // Steps show by id alone and one level deep; a change of a step's title or status
                // leaves the string as it was.
                for (const ToolEntry& child : e.tool.children) text += "[" + child.id + "]";
                if (!e.tool.agent_text.empty()) text += "{" + e.tool.agent_text + "}";
                return text;
            } else if constexpr (std::is_same_v<E, PlanEntry>) {
                std::string text = "plan";
                for (const PlanItem& item : e.items) text += ":" + item.content + "=" + item.status;
                return text;
            } else if constexpr (std::is_same_v<E, NoticeEntry>)
                return "notice:" + e.text;
            else
                return "other";
        },
        entry);
}

// Holds one thread and a scroll model following it. Tests send JSON through `apply`, then compare
// `shown` for the entries and `rows` for the work left to the list.
class ApplyUpdates : public ThreadFixture {
protected:
    runtime::Entity<ChatThread> thread = new_thread();
    // Declared after `thread`, since members are initialised in that order and this one is made
    // from it.
    runtime::Entity<TranscriptScroll> followed = rows_of(thread);

    // Parses the update as the protocol would and applies it under session s1. `parent` is the id
    // of the tool call whose sub-agent sent it; without one the update belongs to the chat itself.
    // A failed ASSERT leaves just this helper, so the test goes on and its later checks fail too.
    void apply(std::string_view text, std::optional<std::string> parent = std::nullopt) {
        auto update = acp::SessionUpdate::from_json(json(text));
        ASSERT_TRUE(update) << update.error().with_causes() << " in " << text;
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.apply_session_update(*update, "s1", parent, cx); });
    }
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (const ThreadEntry& entry : read(thread).entries()) out.push_back(describe(entry));
        return out;
    }
    // The rows there are and those waiting to be measured (again) since the last look.
    std::pair<std::size_t, Rows> rows() {
        // Reading takes the waiting rows away, so a second call without an update in between finds
        // none. The count is read first, from the same list.
        const gui::ListState& list = followed.read(app).list();
        return {list.item_count(), take_unmeasured(list)};
    }
};

// Runs one growing chat through the table, so every step depends on those before it and a step put
// in the middle shifts the indices of the later ones.
TEST_F(ApplyUpdates, builds_the_entries_and_measures_only_the_rows_that_changed) {
    // Each update, the entries it leaves from `from` on, and the rows then
    // waiting to be measured (new ones with the row that stopped being the
    // last, and changed ones with their run's first row, which draws the
    // run's header; a run its second call forms is measured whole).
    struct Step {
        const char* update;
        std::optional<std::string> parent;
        // The check wants exactly `from` + `tail.size()` entries, so the earlier ones aren't
        // compared again but one added or lost among them still fails.
        std::size_t from;
        std::vector<std::string> tail;
        // Half-open row ranges; an empty list means the update must cause no measuring at all.
        Rows measured;
    };
    // Rows and entries share their indices here, as the run is not folded. After t2 arrives the
    // chat is 0 message, 1 thought, 2 t1, 3 t2, and the run is [1, 4). Completing t1 then measures
    // {1, 3}: header row 1 and t1's own row 2. A step added to t2 measures {1, 2} and {3, 4},
    // skipping t1 between them. The plan at row 4 is outside the run, so its update measures {4,
    // 5} alone. Updates the chat ignores, such as one for an unknown call, expect no rows.
    const std::vector<Step> steps = {
        {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Let me "}})",
         {},
         0,
         {"agent:Let me "},
         {{0, 1}}},
        {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"look."}})",
         {},
         0,
         {"agent:Let me look."},
         {{0, 1}}},
        {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"image","data":"AA==","mimeType":"image/png"}})",
         {},
         0,
         {"agent:Let me look."},
         {}},
        {R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"hm"}})",
         {},
         1,
         {"thought:hm"},
         {{0, 2}}},
        {R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"Read a.rs","kind":"read","status":"pending"})",
         {},
         2,
         {"tool:t1:Read a.rs:0"},
         {{1, 3}}},
        // The second call makes a run of the thought and both calls.
        {R"({"sessionUpdate":"tool_call","toolCallId":"t2","title":"Task","kind":"think","status":"in_progress"})",
         {},
         2,
         {"tool:t1:Read a.rs:0", "tool:t2:Task:1"},
         {{1, 4}}},
        {R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"})",
         {},
         2,
         {"tool:t1:Read a.rs:2", "tool:t2:Task:1"},
         {{1, 3}}},
        {R"({"sessionUpdate":"tool_call","toolCallId":"c1","title":"Grep","kind":"search","status":"in_progress"})",
         "t2",
         3,
         {"tool:t2:Task:1[c1]"},
         {{1, 2}, {3, 4}}},
        {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"found it"}})",
         "t2",
         3,
         {"tool:t2:Task:1[c1]{found it}"},
         {{1, 2}, {3, 4}}},
        {R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"private"}})",
         "t2",
         3,
         {"tool:t2:Task:1[c1]{found it}"},
         {}},
        {R"({"sessionUpdate":"tool_call_update","toolCallId":"nobody","status":"completed"})",
         {},
         3,
         {"tool:t2:Task:1[c1]{found it}"},
         {}},
        {R"({"sessionUpdate":"plan","entries":[{"content":"Fix","priority":"high","status":"in_progress"}]})",
         {},
         4,
         {"plan:Fix=in_progress"},
         {{3, 5}}},
        {R"({"sessionUpdate":"plan","entries":[{"content":"Fix","priority":"high","status":"completed"}]})",
         {},
         4,
         {"plan:Fix=completed"},
         {{4, 5}}},
        // A call sent again starts over, losing its steps and words.
        {R"({"sessionUpdate":"tool_call","toolCallId":"t2","title":"Task again","kind":"other","status":"completed"})",
         {},
         3,
         {"tool:t2:Task again:2", "plan:Fix=completed"},
         {{1, 2}, {3, 4}}},
        {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"resource_link","name":"a.rs","uri":"file:///a.rs"}})",
         {},
         5,
         {"agent:[a.rs](file:///a.rs)"},
         {{4, 6}}},
        {R"({"sessionUpdate":"user_message_chunk","content":{"type":"text","text":"echo"}})",
         {},
         5,
         {"agent:[a.rs](file:///a.rs)"},
         {}},
        {R"({"sessionUpdate":"usage_update","used":1200,"size":200000})", {}, 5, {"agent:[a.rs](file:///a.rs)"}, {}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        apply(step.update, step.parent);
        const std::vector<std::string> all = shown();
        EXPECT_EQ(all.size(), step.from + step.tail.size()) << "step " << i << ": " << step.update;
        // EXPECT_EQ above doesn't stop the test, so this keeps `begin() + from` from going past
        // the end when entries are absent.
        if (all.size() >= step.from) {
            EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(step.from), all.end()),
                      step.tail)
                << "step " << i << ": " << step.update;
        }
        // Taken on every step, also those expecting nothing; otherwise rows left waiting would be
        // counted against the next step.
        const auto [count, measured] = rows();
        EXPECT_EQ(count, all.size()) << "step " << i;
        EXPECT_EQ(measured, step.measured) << "step " << i << ": " << step.update;
    }
    // ASSERT, because the next lines dereference the optional. The last update of the table set
    // these numbers without adding an entry.
    ASSERT_TRUE(read(thread).usage());
    EXPECT_EQ(read(thread).usage()->context_used, 1200u);
    EXPECT_EQ(read(thread).usage()->context_size, 200000u);
}

// Feeds a sub-agent's text up to the limit and then one byte over it.
TEST_F(ApplyUpdates, a_sub_agents_words_keep_their_last_4000_bytes_on_a_character_boundary) {
    apply(R"({"sessionUpdate":"tool_call","toolCallId":"p","title":"Task","kind":"think","status":"in_progress"})");
    // The first character takes two bytes in UTF-8, so 2 + 3998 makes exactly 4000.
    const std::string start = "\u00e9" + std::string(3998, 'a');
    apply(fmt::format(R"({{"sessionUpdate":"agent_message_chunk","content":{{"type":"text","text":"{}"}}}})", start),
          "p");
    EXPECT_EQ(std::get<ToolCallEntry>(read(thread).entries()[0]).tool.agent_text, start) << "4000 bytes stay whole";
    // One more byte makes 4001. Dropping a single byte would leave the second half of the two-byte
    // character at the front, so both its bytes go and 3999 remain.
    apply(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"b"}})", "p");
    const std::string& text = std::get<ToolCallEntry>(read(thread).entries()[0]).tool.agent_text;
    EXPECT_EQ(text, std::string(3998, 'a') + "b") << "the cut moves past the rest of the first character";
}

// Sends more items than the protocol limits allow and checks that the first ones stay and the rest
// is counted.
TEST_F(ApplyUpdates, a_plan_or_a_calls_content_past_its_limit_is_cut_with_a_note_of_what_was_left_out) {
    std::string entries;
    for (int i = 0; i < 50'000; ++i)
        entries += fmt::format(R"({}{{"content":"step {}","priority":"low","status":"pending"}})", i ? "," : "", i);
    // The doubled braces are fmt's escape for single ones in the JSON. The limit must stay below
    // 50,000 for this plan to be cut at all.
    apply(fmt::format(R"({{"sessionUpdate":"plan","entries":[{}]}})", entries));
    const auto& plan = std::get<PlanEntry>(read(thread).entries().at(0));
    EXPECT_EQ(plan.items.size(), acp::max_plan_entries);
    // Steps are numbered from 0, so a last kept step of limit - 1 shows that the cut falls at the
    // end of the list.
    EXPECT_EQ(plan.items.back().content, fmt::format("step {}", acp::max_plan_entries - 1));
    EXPECT_EQ(left_out_note(plan.left_out, "step", "steps"),
              fmt::format("{} more steps were left out.", 50'000 - acp::max_plan_entries));

    // Built from the limit plus 3, so the expected note says 3 whatever the limit is.
    std::string content;
    for (std::size_t i = 0; i < acp::max_tool_call_contents + 3; ++i)
        content +=
            fmt::format(R"({}{{"type":"content","content":{{"type":"text","text":"part {}"}}}})", i ? "," : "", i);
    apply(fmt::format(
        R"({{"sessionUpdate":"tool_call","toolCallId":"t","title":"Read","kind":"read","status":"completed","content":[{}]}})",
        content));
    // The plan is entry 0 and the call comes after it, so the call is the last entry. The note
    // must be the final line of its output.
    const std::string& output = std::get<ToolCallEntry>(read(thread).entries().back()).tool.output;
    EXPECT_TRUE(output.ends_with("\n3 more items were left out.")) << output;
}

TEST_F(ApplyUpdates, a_mode_change_sets_the_mode_option) {
    // Gives the thread an option of category mode, currently "ask", for the update to act on.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
        t.apply_config_options(json(R"([{"id":"mode","name":"Mode","category":"mode","type":"select",
            "currentValue":"ask","options":[{"value":"ask","name":"Ask"},{"value":"code","name":"Code"}]}])"),
                               cx);
    });
    apply(R"({"sessionUpdate":"current_mode_update","currentModeId":"code"})");
    ASSERT_FALSE(read(thread).options().empty());
    EXPECT_EQ(read(thread).options()[0].current, "code");
    // The change shows in the option's current value and leaves no trace in the chat.
    EXPECT_TRUE(read(thread).entries().empty());
}

}  // namespace
}  // namespace agent::test_support
