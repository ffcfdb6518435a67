/*
 * Runs start_turn, finish_turn and take_review_result against a host that records instead of
 * acting. Starting a turn stores the chat on first use, builds the prompt and hands the host a
 * launch, which is only kept, so each test plays the agent by adding replies and calling
 * finish_turn itself. The host and the functions under test work on the same TurnThread, whose
 * entries, harvest and state carry over from one call to the next. Store calls and host events are
 * logged as text, which lets the tests compare their order as well as their content. One test
 * swaps in a real database to check the same path end to end.
 */
#include <gtest/gtest.h>

#include "agent/connection/tests/temp_folder.h"
#include "agent/notes/store_turn_store.h"
#include "agent/notes/turn.h"
#include "store/projects.h"

namespace {

using namespace agent;
using namespace std::chrono_literals;

enum class StoreErrorKind { Broken = 1 };
// Kept in the same namespace as the enum, so argument-dependent lookup can find it when an error
// is built from a StoreErrorKind.
constexpr std::string_view error_domain(StoreErrorKind) { return "test-store"; }

// An in-memory store that logs its writes; reads leave no trace in the log. The three flags fail
// at different points: create_session and update_finding fail before logging, while the writes
// that go through later() are logged first and then fail, so their attempts stay visible.
class FakeStore : public TurnStore {
public:
    bool fail_create = false;
    bool fail_later = false;
    bool fail_update = false;
    std::vector<std::string> calls;
    std::map<std::int64_t, store::PrFinding> findings;
    std::map<std::int64_t, store::PrReview> reviews;
    // Incremented before use, so the first chat stored gets id 42, the number the expected texts
    // below contain.
    std::int64_t next_id = 41;

    base::Result<store::Session> create_session(std::int64_t project, std::string_view title,
                                                std::string_view agent) override {
        // The context is put in front of its cause when shown: the notice reads "The chat could
        // not be stored: disk full.", with the context's full stop replaced by a colon.
        if (fail_create) return base::fail(base::Error("disk full").context("The chat could not be stored."));
        calls.push_back(fmt::format("create {} {} {}", project, title, agent));
        return store::Session{
            .id = ++next_id, .project_id = project, .title = std::string(title), .agent_id = std::string(agent)};
    }
    base::Result<void> later(std::string call) {
        calls.push_back(std::move(call));
        if (fail_later) return base::fail(StoreErrorKind::Broken, "The database is locked.");
        return {};
    }
    base::Result<void> set_acp_session_id(std::int64_t id, std::string_view s) override {
        return later(fmt::format("acp {} {}", id, s));
    }
    base::Result<void> set_session_account(std::int64_t id, std::string_view s) override {
        return later(fmt::format("account {} {}", id, s));
    }
    base::Result<void> set_session_options(std::int64_t id, const std::map<std::string, std::string>& o) override {
        std::string text;
        // The map iterates in key order, so the logged text doesn't depend on the order in which
        // the host listed its options. An empty map adds nothing, which leaves just "options 42".
        for (const auto& [k, v] : o) text += fmt::format(" {}={}", k, v);
        return later(fmt::format("options {}{}", id, text));
    }
    base::Result<void> set_session_kind(std::int64_t id, std::string_view kind, std::string_view cwd) override {
        return later(fmt::format("kind {} {} {}", id, kind, cwd));
    }
    base::Result<void> set_review_session(std::int64_t review, std::int64_t session) override {
        return later(fmt::format("review-session {} {}", review, session));
    }
    base::Result<std::optional<store::PrReview>> get_review(std::int64_t id) override {
        if (auto it = reviews.find(id); it != reviews.end()) return it->second;
        // An unknown id is a success without a row, not an error, so callers have two things to
        // check.
        return std::nullopt;
    }
    base::Result<std::optional<store::PrFinding>> get_finding(std::int64_t id) override {
        if (auto it = findings.find(id); it != findings.end()) return it->second;
        return std::nullopt;
    }
    base::Result<void> update_finding(const store::PrFinding& f) override {
        // Fails before the map is touched, so the stored finding keeps its old claim and draft.
        if (fail_update) return base::fail(base::Error("no such table").context("Saving the finding failed."));
        findings[f.id] = f;
        calls.push_back(fmt::format("finding {} {} {}", f.id, f.claim, f.draft_reply));
        return {};
    }
    base::Result<void> finish_walkthrough(std::int64_t id, std::string_view summary, std::string_view data) override {
        calls.push_back(fmt::format("walkthrough {} {} {}", id, summary, data));
        return {};
    }
    base::Result<void> finish_explanation(std::int64_t id, std::string_view title, std::string_view markdown,
                                          std::optional<std::int64_t> session) override {
        // A missing session is logged as -1, which can't be confused with an id from next_id.
        calls.push_back(fmt::format("explanation {} {} {} {}", id, title, markdown, session.value_or(-1)));
        return {};
    }
    base::Result<void> delete_explanation(std::int64_t id) override {
        calls.push_back(fmt::format("delete-explanation {}", id));
        return {};
    }
};

// Reads blocks written as "CLAIM agree|text", "WALK text" and "EXPLAIN text".
class FakeAnswers : public ReviewAnswers {
public:
    // The tag must open the reply; text in front of it counts as no block. The rest is returned as
    // its own string, so it doesn't depend on the reply staying alive.
    static std::optional<std::string> after(std::string_view reply, std::string_view tag) {
        if (!reply.starts_with(tag)) return std::nullopt;
        return std::string(reply.substr(tag.size()));
    }
    std::optional<ClaimAnswer> parse_claim(std::string_view reply) const override {
        auto rest = after(reply, "CLAIM ");
        if (!rest) return std::nullopt;
        auto bar = rest->find('|');
        // For "agree|You are right." the bar is at 5: the first five characters give true and the
        // text after the bar becomes the reply. A word other than "agree" gives false.
        return ClaimAnswer{rest->substr(0, bar) == "agree", rest->substr(bar + 1)};
    }
    std::optional<std::string> walkthrough_text(std::string_view reply) const override { return after(reply, "WALK "); }
    std::string walkthrough_summary(std::string_view w) const override { return "summary of " + std::string(w); }
    std::string walkthrough_data(std::string_view w) const override { return "{" + std::string(w) + "}"; }
    std::optional<std::string> explanation_text(std::string_view reply) const override {
        return after(reply, "EXPLAIN ");
    }
    std::string explanation_title(std::string_view e) const override { return "title of " + std::string(e); }
};

// Records what the turn code asks for and changes nothing but the thread's entries. It keeps a
// reference to the thread, so the thread must be declared before the host and outlive it.
class FakeHost : public TurnHost {
public:
    explicit FakeHost(TurnThread& thread) : m_thread(thread) {}
    FakeStore fake_store;
    FakeAnswers answers;
    // The clock stands still unless a test moves it, so start times can be compared exactly and
    // the age of a tool call is set through its recorded time instead.
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point() + 1h;
    std::vector<std::string> events;
    std::vector<TurnLaunch> launches;
    std::vector<ReviewHarvestJob> review_jobs;
    int saves = 0;

    // Not owned; null selects fake_store. The store set here must stay alive for as long as the
    // turn functions are called.
    TurnStore* real_store = nullptr;
    AgentInfo agent_info;
    std::vector<AgentOptionValue> options;
    bool connected = false;
    WorkspaceContext folders;
    std::int64_t project = 0;
    TurnStore& store() override { return real_store ? *real_store : fake_store; }
    const AgentInfo& agent() const override { return agent_info; }
    std::vector<AgentOptionValue> option_values() const override { return options; }
    bool has_connection() const override { return connected; }
    WorkspaceContext workspace() const override { return folders; }
    std::int64_t project_id() const override { return project; }
    const ReviewAnswers& review_answers() override { return answers; }
    std::chrono::steady_clock::time_point now() override { return clock; }
    // Logs no event, so pushed entries have to be checked in the thread itself; only the later
    // save shows up in events.
    void push_entry(ThreadEntry entry) override { m_thread.entries.push_back(std::move(entry)); }
    void save_entries() override {
        ++saves;
        events.push_back("save");
    }
    void entry_updated(std::size_t i) override { events.push_back(fmt::format("updated {}", i)); }
    void notify() override { events.push_back("notify"); }
    void chat_stored(const store::Session& row) override { events.push_back(fmt::format("stored {}", row.id)); }
    void turn_finished() override { events.push_back("finished"); }
    std::optional<CheckpointJob> start_checkpoint(const std::filesystem::path& folder, std::string message) override {
        events.push_back(fmt::format("checkpoint {} {}", folder.string(), message));
        // Holds a non-null pointer so that the launch has a checkpoint to carry; the tests only
        // look at whether there is one.
        return CheckpointJob{std::make_shared<int>(1)};
    }
    void start_ticker() override { events.push_back("ticker"); }
    // Nothing is sent and nothing reports back, so the turn stays in Starting until the test ends
    // it.
    void start_turn_task(TurnLaunch launch) override { launches.push_back(std::move(launch)); }
    void wait_for_tools(std::size_t b) override { events.push_back(fmt::format("wait {}", b)); }
    void send_next_queued() override { events.push_back("next"); }
    // The job is kept, not run. A test supplies the outcome by calling take_review_result.
    void start_review_harvest(ReviewHarvestJob job) override { review_jobs.push_back(std::move(job)); }
    void add_review_card(std::int64_t id) override {
        m_thread.entries.push_back(ReviewEntry{id, nullptr});
        events.push_back(fmt::format("card {}", id));
    }
    void explanations_changed(std::int64_t id) override { events.push_back(fmt::format("explanations {}", id)); }
    void review_rounds_changed(std::int64_t id) override { events.push_back(fmt::format("rounds {}", id)); }

private:
    TurnThread& m_thread;
};

// A block that isn't text is shown as its type in angle brackets, so an unexpected block appears
// in a failed comparison instead of being dropped.
std::string text_of(const ContentBlock& block) {
    if (const auto* t = std::get_if<acp::TextContent>(&block.payload)) return t->text;
    return "<" + std::string(block.type()) + ">";
}

std::vector<std::string> texts(const std::vector<ContentBlock>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) out.push_back(text_of(b));
    return out;
}

// Needs at least one entry. If the last one is no notice, std::get throws, which fails the test.
const NoticeEntry& last_notice(const TurnThread& t) { return std::get<NoticeEntry>(t.entries.back()); }

class Turn : public ::testing::Test {
protected:
    TurnThread thread;
    // Must follow thread, because members are initialised in declaration order and the host binds
    // to it here.
    FakeHost host{thread};

    void SetUp() override {
        // The third value is the sign-in hint that an authentication error is expected to end
        // with; the last one is plain_text.
        host.agent_info = {"codex", "Codex", "Run codex login first.", false};
        host.folders.main = {"/w/app", 1};
        host.project = 7;
    }
    // The text goes in twice, once for the transcript entry and once as a content block, so a test
    // can add blocks without changing what the transcript shows.
    TurnRequest request(std::string text) { return {text, {}, "My chat", {text_block(text)}}; }
};

TEST_F(Turn, FirstPromptStoresTheChatAndSendsOnlyTheUsersBlocks) {
    // Only an option with a real value is worth storing: the empty mode and the unset effort are
    // both left out, which leaves "model=gpt".
    host.options = {{"model", "gpt"}, {"mode", ""}, {"effort", std::nullopt}};
    thread.account = "work";
    thread.agent_session_id = "s-1";
    start_turn(thread, host, request("hello"));

    // The row has to be created first, since the later writes need its id. The session id and the
    // account are written because both were set on the thread before the start.
    EXPECT_EQ(host.fake_store.calls, (std::vector<std::string>{"create 7 My chat codex", "acp 42 s-1",
                                                               "account 42 work", "options 42 model=gpt"}));
    ASSERT_TRUE(thread.stored_row);
    EXPECT_EQ(thread.stored_row->acp_session_id, "s-1");
    EXPECT_EQ(thread.stored_row->account, "work");
    EXPECT_EQ(thread.stored_row->kind, "");
    EXPECT_EQ(chat_title(thread), "My chat");
    ASSERT_EQ(host.launches.size(), 1u);
    EXPECT_EQ(texts(host.launches[0].prompt), (std::vector<std::string>{"hello"}));
    EXPECT_EQ(host.launches[0].user_entry, 0u);
    EXPECT_TRUE(host.launches[0].checkpoint);
    // The entry is saved before the checkpoint is asked for, and the views are notified last, when
    // the launch and the ticker are already in place.
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"stored 42", "save", "checkpoint /w/app hello", "ticker", "notify"}));
    EXPECT_EQ(thread.state.phase(), TurnPhase::Starting);
    EXPECT_EQ(thread.state.started_at(), host.clock);
    EXPECT_EQ(std::get<UserMessage>(thread.entries[0]).text, "hello");

    // A second message while the turn runs is not started here.
    start_turn(thread, host, request("again"));
    EXPECT_EQ(host.launches.size(), 1u);
    EXPECT_EQ(thread.entries.size(), 1u);
}

TEST_F(Turn, AChatThatCannotBeStoredSendsNothing) {
    host.fake_store.fail_create = true;
    start_turn(thread, host, request("hello"));
    // The notice is the only entry: the user's message is not added to the transcript, and the
    // machine is idle, so another attempt can start.
    ASSERT_EQ(thread.entries.size(), 1u);
    EXPECT_EQ(last_notice(thread).text, "Could not save the chat: The chat could not be stored: disk full.");
    EXPECT_TRUE(last_notice(thread).is_error);
    EXPECT_TRUE(host.launches.empty());
    EXPECT_EQ(thread.state.phase(), TurnPhase::Idle);
}

TEST_F(Turn, KindOfTheStoredChatAndItsCheckpoint) {
    host.fake_store.fail_later = true;  // later writes fail silently
    thread.review_link = 9;
    thread.parallel = true;
    start_turn(thread, host, request("review it"));
    // Each write is still attempted after the one before it failed, and the row in memory takes
    // the review kind and folder all the same. No session id or account was set, so those two
    // writes are missing from the list.
    EXPECT_EQ(host.fake_store.calls, (std::vector<std::string>{"create 7 My chat codex", "options 42",
                                                               "kind 42 review /w/app", "review-session 9 42"}));
    EXPECT_EQ(thread.stored_row->kind, "review");
    EXPECT_EQ(thread.stored_row->cwd, "/w/app");
    // The thread is marked parallel, and such a turn goes out without a checkpoint.
    EXPECT_FALSE(host.launches.at(0).checkpoint);

    TurnThread copy;
    FakeHost copy_host{copy};
    // With the last field true, a chat without a review link is stored as kind "chat", gets no
    // checkpoint, and has a note placed in front of the user's text.
    copy_host.folders = {{"/copies/r", 1}, {}, false, true};
    start_turn(copy, copy_host, request("look"));
    EXPECT_EQ(copy.stored_row->kind, "chat");
    EXPECT_FALSE(copy_host.launches.at(0).checkpoint);
    ASSERT_EQ(copy_host.launches[0].prompt.size(), 2u);
    EXPECT_TRUE(text_of(copy_host.launches[0].prompt[0]).starts_with("(Note from Quillmarch: this chat is about"));
}

TEST_F(Turn, NotesComeInFrontInTheirOrder) {
    host.folders.further = {{"/w/api", 1}};
    // There is no live session and no stored row yet, so the earlier entries must be retold. Only
    // the assistant's message reaches the recap; the thought is left out.
    thread.entries = {ThoughtEntry{"x"}, AgentMessageEntry{"earlier answer"}};
    thread.pending_note = "PENDING";
    start_turn(thread, host, request("go"));
    auto prompt = texts(host.launches.at(0).prompt);
    // Recap, pending note, workspace note, then the user's text: four blocks, with the user's own
    // words last.
    ASSERT_EQ(prompt.size(), 4u);
    EXPECT_EQ(prompt[0],
              "Context: this continues an earlier conversation in Quillmarch. Here is the recent "
              "history:\n\nAssistant: earlier answer\n\n---\n");
    EXPECT_EQ(prompt[1], "PENDING");
    EXPECT_TRUE(prompt[2].starts_with("(Workspace note from Quillmarch: this workspace has several folders"));
    EXPECT_EQ(prompt[3], "go");
    // A pending note is used up by the prompt that carries it; otherwise it would be repeated in
    // the next turn.
    EXPECT_FALSE(thread.pending_note);
}

TEST_F(Turn, RecapOnlyWhenTheAgentLostTheConversation) {
    thread.agent_session_id = "s";
    start_turn(thread, host, request("one"));
    finish_turn(thread, host, StopReason::EndTurn);
    start_turn(thread, host, request("two"));
    // The live session still knows the first exchange, so nothing is put in front although the
    // transcript has entries.
    EXPECT_EQ(texts(host.launches.at(1).prompt), (std::vector<std::string>{"two"}));
    finish_turn(thread, host, StopReason::EndTurn);

    // This flag asks for the recap even though agent_session_id is set. It is cleared once used,
    // which is why the fourth prompt is back to one block.
    thread.history_summary_due = true;  // the agent started a fresh session
    start_turn(thread, host, request("three"));
    EXPECT_EQ(host.launches.at(2).prompt.size(), 2u);
    EXPECT_FALSE(thread.history_summary_due);
    finish_turn(thread, host, StopReason::EndTurn);
    start_turn(thread, host, request("four"));
    EXPECT_EQ(host.launches.at(3).prompt.size(), 1u);
    EXPECT_FALSE(host.launches.at(3).history_note);
    finish_turn(thread, host, StopReason::EndTurn);

    // Without a live session, a chat whose row names one to resume leaves the
    // recap to the prompt request; a row without one gets it in front.
    thread.agent_session_id.reset();
    start_turn(thread, host, request("five"));
    EXPECT_EQ(host.launches.at(4).prompt.size(), 1u);
    ASSERT_TRUE(host.launches.at(4).history_note);
    EXPECT_TRUE(host.launches.at(4).history_note->starts_with("Context: this continues an earlier conversation"));
    finish_turn(thread, host, StopReason::EndTurn);
    // The row has held "s" since the first turn stored it. Clearing it takes away the session to
    // resume, so the recap moves from history_note into the prompt, giving two blocks.
    thread.stored_row->acp_session_id.reset();
    start_turn(thread, host, request("six"));
    EXPECT_EQ(host.launches.at(5).prompt.size(), 2u);
    EXPECT_FALSE(host.launches.at(5).history_note);
}

TEST_F(Turn, QueuedUserEntryIsReusedAndCountsAsTheFirst) {
    host.folders.further = {{"/w/api", 1}};
    thread.entries = {UserMessage{"queued", {}, {}}};
    // A live session keeps the recap out, so the single block expected below also proves that the
    // workspace note is missing.
    thread.agent_session_id = "s";
    TurnRequest queued = request("queued");
    // Names the entry by its index, so start_turn uses the one already in the transcript instead
    // of pushing a second copy.
    queued.existing_entry = 0;
    start_turn(thread, host, std::move(queued));
    EXPECT_EQ(thread.entries.size(), 1u);
    EXPECT_EQ(host.launches.at(0).user_entry, 0u);
    // The transcript already held a user message: no workspace note.
    EXPECT_EQ(texts(host.launches[0].prompt), (std::vector<std::string>{"queued"}));
}

TEST_F(Turn, PlainTextAgentsGetTextBlocksOnly) {
    host.agent_info.plain_text = true;
    thread.pending_note = "NOTE";
    TurnRequest r = request("see picture");
    // The image is replaced by a line of text rather than silently dropped, so the agent can tell
    // that something was attached.
    r.content.push_back(image_block("AAAA", "image/png"));
    start_turn(thread, host, std::move(r));
    EXPECT_EQ(
        texts(host.launches.at(0).prompt),
        (std::vector<std::string>{"NOTE", "see picture", "(An attachment this agent cannot read was left out.)"}));
}

// Starts each test with a turn in Starting, one user entry at index 0 and chat 42 stored. Events
// are cleared afterwards, but saves is not and already stands at 1. The tests call finish_turn
// several times without a new start: a harvest set on the thread is still handled when the machine
// is idle.
class TurnEnd : public Turn {
protected:
    void SetUp() override {
        Turn::SetUp();
        start_turn(thread, host, request("go"));
        host.events.clear();
    }
    void reply(std::string text) { thread.entries.push_back(AgentMessageEntry{std::move(text)}); }
};

TEST_F(TurnEnd, StopReasonsAndErrors) {
    struct Case {
        TurnOutcome outcome;
        std::string notice;
        bool is_error;
        // Whether sending the next queued message is the last thing the turn's end does.
        bool next;
    };
    // An output limit or a refusal lets the queue go on, while a stop, an error or a cut from
    // another chat holds it. Only the error that is about signing in gets the agent's hint after a
    // blank line; "socket closed" is shown as it came.
    const Case cases[] = {
        {StopReason::MaxTokens, "The agent hit its output limit.", true, true},
        {StopReason::Refusal, "The agent declined to continue.", true, true},
        {StopReason::Cancelled, "Stopped.", false, false},
        {std::string("Authentication required"), "Authentication required\n\nRun codex login first.", true, false},
        {std::string("socket closed"), "socket closed", true, false},
        {TurnCutElsewhere{"Codex was stopped from another chat. Send a message to go on."},
         "Codex was stopped from another chat. Send a message to go on.", false, false},
    };
    for (const Case& c : cases) {
        // Refused in the first round, where the turn from SetUp is still open; later rounds need
        // it because the round before ended the turn.
        thread.state.begin_prompt(host.clock);
        host.events.clear();
        finish_turn(thread, host, c.outcome);
        EXPECT_EQ(last_notice(thread).text, c.notice);
        EXPECT_EQ(last_notice(thread).is_error, c.is_error);
        EXPECT_EQ(thread.state.phase(), TurnPhase::Idle);
        EXPECT_EQ(host.events.back() == "next", c.next) << c.notice;
        EXPECT_EQ(host.events.front(), "finished");
    }
    std::size_t count = thread.entries.size();
    finish_turn(thread, host, StopReason::MaxTurnRequests);
    // Reaching the turn request limit adds no notice of its own.
    EXPECT_EQ(thread.entries.size(), count);

    thread.entries.push_back(ErrorEntry{"agent died"});
    count = thread.entries.size();
    thread.state.begin_prompt(host.clock);
    // An error normally holds the queue, but a message the user wanted sent after the stop still
    // goes out. The error is already the last entry, so it isn't repeated as a notice.
    thread.state.send_after_stop_wanted();
    host.events.clear();
    finish_turn(thread, host, std::string("agent died"));
    EXPECT_EQ(thread.entries.size(), count);
    EXPECT_EQ(host.events.back(), "next");
    EXPECT_FALSE(thread.state.send_after_stop());
}

TEST_F(TurnEnd, ClaudeWaitsForToolCallsStillAtWork) {
    host.agent_info.id = "claude";
    host.connected = true;
    ToolEntry running;
    // The parent alone looks finished; the open child has to be found by looking into children.
    running.status = ToolStatus::Done;
    running.children.push_back(ToolEntry{});  // pending child
    thread.entries.push_back(ToolCallEntry{running});
    finish_turn(thread, host, StopReason::EndTurn);
    // There is no "finished" event: the turn's end is put off and the host is asked to wait. Entry
    // 1 is the tool call, after the user message at 0.
    EXPECT_EQ(host.events, (std::vector<std::string>{"updated 1", "notify", "wait 0"}));
    EXPECT_EQ(host.saves, 1);  // only the user entry's save of the send step

    // Replaces the last entry with a finished tool call recorded the given time ago and tells
    // whether the turn then really ended. Overwriting back() relies on a put-off end adding no
    // entry of its own.
    const auto ends_after = [&](std::chrono::seconds ago) {
        ToolEntry done;
        done.status = ToolStatus::Done;
        done.recorded_at = host.clock - ago;
        thread.entries.back() = ToolCallEntry{done};
        host.events.clear();
        finish_turn(thread, host, StopReason::EndTurn);
        return host.events.front() == "finished";
    };
    EXPECT_FALSE(ends_after(5s));
    // A time 5 seconds ahead of the clock counts as recent too, so the turn waits. At 11 seconds
    // the call is old enough to let the turn end.
    EXPECT_FALSE(ends_after(-5s));
    EXPECT_TRUE(ends_after(11s));

    host.agent_info.id = "codex";
    // The same 5 seconds that held Claude back don't delay another agent.
    EXPECT_TRUE(ends_after(5s));
}

TEST_F(TurnEnd, OpenQuestionsAreCancelled) {
    struct Open : PermissionQuestion {
        bool waiting = true;
        std::string title() const override { return "t"; }
        std::optional<std::string> answer_label() const override { return std::nullopt; }
        bool pending() const override { return waiting; }
        void cancel() override { waiting = false; }
    };
    auto a = std::make_shared<Open>();
    // The test keeps its own shared pointer, so it can still see the cancelled question after the
    // thread's list has been emptied.
    thread.open_requests = {a};
    finish_turn(thread, host, StopReason::EndTurn);
    EXPECT_FALSE(a->waiting);
    EXPECT_TRUE(thread.open_requests.empty());
}

TEST_F(TurnEnd, ClaimAnswerIsStoredInItsFinding) {
    host.fake_store.findings[5] = store::PrFinding{.id = 5, .label = "F2"};
    // The number is the id of the row the answer belongs to, here finding 5; its label F2 is what
    // the notice shows.
    thread.harvest = Harvest{HarvestKind::ClaimAnswer, 5};
    reply("CLAIM agree|You are right.");
    finish_turn(thread, host, StopReason::EndTurn);
    EXPECT_EQ(host.fake_store.calls.back(), "finding 5 agree You are right.");
    EXPECT_EQ(last_notice(thread).text,
              "F2 holds up for the author: a reply is drafted under the finding, to post or change.");
    // A harvest is taken once. Left in place, it would make the next turn's reply count as an
    // answer too.
    EXPECT_FALSE(thread.harvest);

    thread.harvest = Harvest{HarvestKind::ClaimAnswer, 5};
    reply("CLAIM disagree|No.");
    // The reply parses and the finding is found, so only the save can fail; its cause follows the
    // context in the notice.
    host.fake_store.fail_update = true;
    finish_turn(thread, host, StopReason::EndTurn);
    EXPECT_EQ(last_notice(thread).text, "Could not save the answer: Saving the finding failed: no such table.");

    // Finding 6 isn't in the store, so the lookup succeeds without a row and the notice is the one
    // for a missing answer block.
    thread.harvest = Harvest{HarvestKind::ClaimAnswer, 6};
    reply("CLAIM agree|x");
    finish_turn(thread, host, StopReason::EndTurn);
    EXPECT_EQ(last_notice(thread).text, "No answer block in that reply (quillmarch-claim).");
}

TEST_F(TurnEnd, WalkthroughAndExplanation) {
    thread.harvest = Harvest{HarvestKind::Walkthrough, 3};
    reply("no markers here");
    finish_turn(thread, host, StopReason::EndTurn);
    EXPECT_EQ(last_notice(thread).text,
              "No walkthrough in that reply (between <!-- quillmarch-walkthrough --> and "
              "<!-- /quillmarch-walkthrough -->).");
    thread.harvest = Harvest{HarvestKind::Walkthrough, 3};
    reply("WALK tour");
    finish_turn(thread, host, StopReason::EndTurn);
    // Traced: "WALK tour" loses its tag, "tour" becomes the summary "summary of tour" and the data
    // "{tour}", both written to review 3.
    EXPECT_EQ(host.fake_store.calls.back(), "walkthrough 3 summary of tour {tour}");
    EXPECT_EQ(last_notice(thread).text, "The walkthrough is ready in the pull request's Walkthrough tab.");

    thread.harvest = Harvest{HarvestKind::Explanation, 8};
    reply("EXPLAIN why");
    finish_turn(thread, host, StopReason::EndTurn);
    // The last number is the id of the stored chat, which ties the explanation to the conversation
    // it came from.
    EXPECT_EQ(host.fake_store.calls.back(), "explanation 8 title of why why 42");
    EXPECT_EQ(last_notice(thread).text, "The explanation is ready in the Git tab.");

    // The reply after the last user message is the one read.
    thread.harvest = Harvest{HarvestKind::Explanation, 8};
    // This hides the earlier "EXPLAIN why" from the search, so the turn has no answer. The row
    // waiting for the explanation is then deleted rather than left without text.
    thread.entries.push_back(UserMessage{"next", {}, {}});
    finish_turn(thread, host, StopReason::EndTurn);
    EXPECT_EQ(host.fake_store.calls.back(), "delete-explanation 8");
    EXPECT_TRUE(
        last_notice(thread).text.starts_with("No explanation in that reply (between <!-- quillmarch-explanation"));
}

TEST_F(TurnEnd, AStoppedExplanationTurnDeletesItsRow) {
    thread.harvest = Harvest{HarvestKind::Explanation, 8};
    // The reply would parse, but a stopped turn may have left it incomplete, so it must not be
    // stored as the explanation.
    reply("EXPLAIN half");
    finish_turn(thread, host, StopReason::Cancelled);
    EXPECT_EQ(host.fake_store.calls.back(), "delete-explanation 8");
    EXPECT_EQ(last_notice(thread).text, "Stopped.");
    EXPECT_FALSE(thread.harvest);
    // The views must hear that the row is gone. Only the presence of the event matters here, not
    // its place among the others.
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), "explanations 8"), host.events.end());
}

TEST_F(TurnEnd, ReviewFindingsAreReadFromTheFirstReplyWithTheBlock) {
    thread.review_link = 4;
    host.fake_store.reviews[4] = store::PrReview{.id = 4, .round = 1};
    thread.harvest = Harvest{HarvestKind::Review, 4};
    // Both rounds go through finish_turn, which queues a job with the latest reply, and
    // take_review_result, which reports that no block was found. The harvest has to survive each
    // miss so that the next reply can be tried.
    for (int i = 0; i < 2; ++i) {
        reply("not yet");
        finish_turn(thread, host, StopReason::EndTurn);
        ASSERT_EQ(host.review_jobs.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(host.review_jobs.back().reply, "not yet");
        EXPECT_EQ(host.review_jobs.back().agent_name, "Codex");
        take_review_result(thread, host, ReviewNoBlock{});
        ASSERT_TRUE(thread.harvest);
    }
    int notices = 0;
    for (const auto& e : thread.entries)
        if (std::holds_alternative<NoticeEntry>(e)) ++notices;
    // Two misses, one notice: review_notice_given keeps the user from being told again for every
    // reply without the block.
    EXPECT_EQ(notices, 1);
    reply("done");
    finish_turn(thread, host, StopReason::EndTurn);
    host.events.clear();
    take_review_result(thread, host, ReviewSaved{});
    // Success resets the flag, so a later harvest on this thread can give its notice again.
    EXPECT_FALSE(thread.review_notice_given);
    // The card is added before the save, so it is part of the entries written out.
    EXPECT_EQ(host.events, (std::vector<std::string>{"card 4", "rounds 4", "save", "finished"}));

    take_review_result(thread, host, ReviewFailed{base::Error("bad block")});
    EXPECT_EQ(last_notice(thread).text, "Could not save the review: bad block");
    EXPECT_TRUE(last_notice(thread).is_error);
}

// Runs the turn code on StoreTurnStore and reads the rows back with the store's own functions,
// which checks what the fake can't: that the separate writes together leave a complete row.
TEST(StoreTurnStore, AReviewChatAndItsHarvestInTheDatabase) {
    // Declared first so that it is destroyed last, after the database inside it.
    test_support::TempFolder folder;
    auto db = store::StoreHandle::open(folder.path() / "q.db");
    ASSERT_TRUE(db) << db.error().with_causes();
    auto project = store::open_project(*db, folder.path());
    ASSERT_TRUE(project) << project.error().with_causes();
    // The review must exist before the turn starts, since its id becomes the thread's review_link
    // and the row to bind the chat to.
    auto review = store::insert_review(*db, project->id, store::PullKey{}, "Round", "abc", "self", "codex");
    ASSERT_TRUE(review) << review.error().with_causes();

    TurnThread thread;
    thread.review_link = review->id;
    FakeHost host{thread};
    host.agent_info = {"codex", "Codex", "", false};
    host.folders.main = {folder.path(), 1};
    host.project = project->id;
    host.options = {{"model", "m1"}};
    StoreTurnStore real{*db};
    host.real_store = &real;
    start_turn(thread, host, {"check", {}, "Review chat", {text_block("check")}});
    ASSERT_TRUE(thread.stored_row);

    auto row = store::get_session(*db, thread.stored_row->id);
    // Two checks in one: the query worked, and it found a row.
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->title, "Review chat");
    EXPECT_EQ((*row)->kind, "review");
    EXPECT_EQ((*row)->cwd, folder.path().string());
    EXPECT_EQ((*row)->options, (std::map<std::string, std::string>{{"model", "m1"}}));
    // The row kept in memory must equal the stored one in full, including the options, kind and
    // folder that are written after the row is created.
    EXPECT_EQ(*row, *thread.stored_row);
    auto bound = store::get_review(*db, review->id);
    ASSERT_TRUE(bound && *bound);
    // start_turn also writes the other direction of the link, from the review to its chat.
    EXPECT_EQ((*bound)->session_id, thread.stored_row->id);

    thread.harvest = Harvest{HarvestKind::Walkthrough, review->id};
    thread.entries.push_back(AgentMessageEntry{"WALK the tour"});
    finish_turn(thread, host, StopReason::EndTurn);
    // Read again because the earlier result is a snapshot from before the harvest. "WALK the tour"
    // leaves "the tour", from which the fake answers build the summary and the data.
    bound = store::get_review(*db, review->id);
    EXPECT_TRUE((*bound)->finished);
    EXPECT_EQ((*bound)->summary, "summary of the tour");
    EXPECT_EQ((*bound)->data, "{the tour}");
}

// The samples mix upper and lower case and place the words anywhere in the text; an ordinary
// failure such as a rate limit must not count as a sign-in problem.
TEST(SignIn, LooksForSignInWordsInAnyCase) {
    EXPECT_TRUE(is_sign_in_error("Please LOG IN again"));
    EXPECT_TRUE(is_sign_in_error("missing API key"));
    EXPECT_TRUE(is_sign_in_error("OAuth token expired"));
    EXPECT_FALSE(is_sign_in_error("rate limited"));
}

}  // namespace
