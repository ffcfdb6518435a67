// The rows of a chat's transcript as drawn: every entry kind with its
// element ids and texts, what clicks on them change, and the questions
// and forms that answer the agent exactly once.

#include <fstream>

#include <gtest/gtest.h>

#include "agent/transcript/small_views.h"
#include "agent/transcript/tests/entries_fixture.h"
#include "agent/transcript/transcript_pane.h"
#include "git/checkpoint.h"
#include "gui/testing/fake_services.h"
#include "kit/appearance.h"
#include "theme/appearance.h"

namespace agent::test_support {
namespace {

using namespace std::chrono_literals;

// Joins the element's name, the request's entity id as a plain number and an optional tail. For a
// request whose id were 42, id_of("permission-choice", r, "-1") gives "permission-choice-42-1".
// The entity id is only known once the request exists, so the tests can't spell these ids out by
// hand.
std::string id_of(const char* name, const runtime::Entity<PermissionRequest>& request, std::string_view rest = "") {
    return fmt::format("{}-{}{}", name, static_cast<std::uint64_t>(request.entity_id()), rest);
}

// A form with one optional choice field, "db". picked and texts hold one slot per field, so a test
// that adds a field to this form must also resize both. Each choice has a label that is drawn and
// a value that is sent: picking "Postgres" answers "pg".
AgentForm one_choice_form() {
    AgentForm form;
    form.message = "Which database?";
    form.fields.push_back(FormField{"db", std::nullopt, std::nullopt, std::nullopt,
                                    ChoiceField{{FormChoice{"SQLite", std::nullopt, "sqlite"},
                                                 FormChoice{"Postgres", std::string("Server"), "pg"}}},
                                    false});
    form.picked.resize(1);
    form.texts.resize(1);
    return form;
}

class EntryView : public EntriesFixture {};

TEST_F(EntryView, draws_every_kind_with_its_ids_and_texts) {
    // Detailed mode gives each tool call its own row. In the folding mode the thought and the two
    // calls below would share one run header, and the ids checked further down would not be drawn.
    set_mode(ChatViewMode::Detailed);
    ToolEntry edit = tool("t1", ToolKind::Edit, ToolStatus::Done, "Edit src/main.rs");
    // The counts 12 and 3 are given apart from the hunk lines, which hold just one removed and one
    // added line. The "+12 −3" expected later therefore shows that the row takes its numbers from
    // these fields and does not count the lines.
    edit.diffs = {FileDiff{"src/main.rs", 12, 3, {"@@ -1 +1 @@", "-old", "+new"}, 0}};
    ToolEntry command = tool("t2", ToolKind::Execute, ToolStatus::Failed, "cargo test");
    command.exit_code = 2;
    command.output = "error: 1 test failed\n";
    // The number at the end of most ids below is the entry's position in the thread, so the order
    // of these pushes matters: the message is 0, the thought 1, the edit 2, the command 3, and so
    // on to the question at 9. Inserting an entry here shifts every later id.
    push(UserMessage{"Fix *the* build", {}, std::string("cp1")});
    push(ThoughtEntry{"The test fails because ..."});
    push(ToolCallEntry{edit});
    push(ToolCallEntry{command});
    push(AgentMessageEntry{"Fixed the **build**."});
    push(PlanEntry{{PlanItem{"Read", "completed"}, PlanItem{"Fix", "completed"}, PlanItem{"Test", "in_progress"},
                    PlanItem{"Ship", "pending"}, PlanItem{"Tell", "pending"}}});
    push(NoticeEntry{"The agent stopped.", true});
    push(ErrorEntry{"Not signed in.",
                    std::nullopt,
                    {SignInMethod{"web", "Sign in with the browser", std::nullopt},
                     SignInMethod{"key", "Use an API key", std::nullopt}}});
    push(RestoredEntry{"Restored 1 file to before \u201cFix\u201d.", std::string("cp0")});
    auto asked = question({PermissionChoice{"yes", "Allow", true}, PermissionChoice{"no", "Reject", false}});
    ask(asked);

    auto& w = window();
    EXPECT_EQ(w.text("user-text-0"), "Fix *the* build") << "the user's marks are not read as Markdown";
    EXPECT_TRUE(w.exists("restore-checkpoint-0"));
    EXPECT_FALSE(w.visible("restore-checkpoint-0")) << "shown only under the pointer";
    w.hover("user-message-0");
    EXPECT_TRUE(w.visible("restore-checkpoint-0"));
    EXPECT_TRUE(w.enabled("restore-checkpoint-0"));

    EXPECT_TRUE(w.exists("agent-turn-header-1")) << "the first entry after the user's message names the agent";
    EXPECT_EQ(w.text("agent-turn-header-1"), "Claude Code");
    EXPECT_FALSE(w.exists("agent-turn-header-2"));
    EXPECT_EQ(w.text("thought-1-label"), "Thinking");
    EXPECT_FALSE(w.exists("thought-text-1")) << "a thought starts closed";
    EXPECT_EQ(w.text("tool-2-label"), "Edit src/main.rs");
    EXPECT_EQ(w.text("tool-2-right"), "+12 \u22123");
    EXPECT_EQ(w.text("tool-3-right"), "exit 2");
    EXPECT_EQ(w.text("agent-message-4"), "Fixed the build.") << "agent text is drawn as Markdown";
    // The fake services have to be in place before the copy button is clicked, as the test reads
    // the copied text back from the fake clipboard. Hovering the message first follows what a user
    // does to reach its button.
    gui::testing::FakeServices services;
    services.install(app);
    w.hover("agent-message-4");
    w.click("copy-message-4");
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, "Fixed the **build**.") << "the copy keeps the Markdown source";
    // Two of the plan's five items are completed, hence 2/5; the one in progress does not count.
    // The text of an entry is its elements' texts run together, which is why no space stands
    // between "Plan" and the count.
    EXPECT_NE(w.text("entry-5").find("Plan2/5"), std::string::npos) << w.text("entry-5");
    EXPECT_EQ(w.text("entry-6"), "The agent stopped.");
    EXPECT_NE(w.text("entry-7").find("Sign in to Claude Code"), std::string::npos);
    EXPECT_EQ(w.text("sign-in-56"), "Sign in with the browser");
    EXPECT_EQ(w.text("sign-in-57"), "Use an API key");
    EXPECT_TRUE(w.exists("undo-restore-8"));
    // Choices are numbered by their position in the request, not by their option id: "-0" is the
    // first one offered, "yes", and "-1" the second, "no".
    EXPECT_EQ(w.text(id_of("permission-choice", asked, "-0")), "Allow");
    EXPECT_EQ(w.text(id_of("permission-choice", asked, "-1")), "Reject");

    // The turn is over: its last entry carries the footer with its changes.
    EXPECT_EQ(w.text("turn-footer-9").substr(0, std::string_view("Changed 1 file+12\u22123").size()),
              "Changed 1 file+12\u22123");
    EXPECT_TRUE(w.exists("turn-review-9"));
    // The undo button depends on the user's message that began the turn having a checkpoint, here
    // "cp1". In the summary mode test the message has none, and the same footer comes without this
    // button.
    EXPECT_TRUE(w.exists("turn-undo-9"));

    push(UserMessage{"one\n\ttwo  three\n  four", {}, std::nullopt});
    EXPECT_EQ(window().text("user-text-10"), "one\n\u00a0\u00a0\u00a0\u00a0two  three\n\u00a0\u00a0four")
        << "leading indentation keeps its width, four spaces to a tab; inside a line nothing changes";

    // A card that gave way to a newer one draws nothing, not even its turn's header.
    EXPECT_NE(w.text("entry-7").find("Not signed in."), std::string::npos);
    ErrorEntry given_way{.text = "Not signed in.", .given_way = true};
    // The entry still takes position 11 in the thread although nothing is drawn for it, so the
    // positions of later entries go on counting from 12.
    push(std::move(given_way));
    EXPECT_FALSE(window().exists("entry-11"));
    EXPECT_FALSE(window().exists("agent-turn-header-11"));

#ifdef QM_SHOTS_DIR
    // Pictures for people to look at: this block runs only in a build that defines the folder and
    // with the variable set, and it expects nothing. It works on the entries pushed above, so it
    // has to stay at the end of the test.
    if (std::getenv("QM_TRANSCRIPT_SHOTS")) {
        std::filesystem::create_directories(QM_SHOTS_DIR);
        w.click("thought-1");
        w.click("tool-2");
        w.click("tool-3");
        // The rest of the kinds, in a second turn.
        push(UserMessage{"Now tidy up\n\twith tabs", {}, std::nullopt});
        push(ToolCallEntry{tool("r1", ToolKind::Read, ToolStatus::Done, "Read a.rs")});
        push(ToolCallEntry{tool("r2", ToolKind::Search, ToolStatus::Failed, "mcp__code__find_symbol")});
        push(ToolCallEntry{tool("r3", ToolKind::Execute, ToolStatus::Running, "cargo fmt")});
        AgentForm form = one_choice_form();
        form.fields.push_back(FormField{"why", std::nullopt, std::string("Why?"), std::nullopt, TextField{}, true});
        // The added field needs its own slot in both lists, so they grow from one to two along
        // with the fields.
        form.picked.resize(2);
        form.texts.resize(2);
        ask(question({}, form));
        store::PrReview review;
        review.id = 3;
        review.kind = "self";
        review.round = 1;
        review.verdict = "changes";
        store::PrFinding finding;
        finding.label = "P1";
        finding.severity = "high";
        finding.title = "The loop never ends";
        finding.path = "src/main.rs";
        finding.line = 12;
        finding.status = "open";
        push(ReviewEntry{3, std::make_shared<ReviewCard>(3, ReviewCardData{review, {finding}, {}})});
        w.resize({900, 2100});
        for (bool dark : {true, false}) {
            kit::WindowTheme look(w.window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            // The draw comes after this pass's theme is set up, so that the picture shows that
            // appearance and not the one of the frame before.
            w.draw();
            w.screenshot().save(QString::fromStdString(
                (std::filesystem::path(QM_SHOTS_DIR) / (dark ? "entries-dark.png" : "entries-light.png")).string()));
        }
        // The second turn's calls folded into their run, and a subagent with its steps.
        set_mode(ChatViewMode::Normal);
        ToolEntry agent = tool("s1", ToolKind::Think, ToolStatus::Done, "Task");
        agent.children = {tool("c1", ToolKind::Read, ToolStatus::Done, "Read b.rs"),
                          tool("c2", ToolKind::Search, ToolStatus::Done, "Search loops")};
        agent.agent_text = "The loop waits on a channel nobody closes.";
        push(UserMessage{"Why does it hang?", {}, std::nullopt});
        push(ToolCallEntry{agent});
        w.resize({900, 2400});
        w.click("tool-18");
        for (bool dark : {true, false}) {
            kit::WindowTheme look(w.window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            w.draw();
            w.screenshot().save(QString::fromStdString(
                (std::filesystem::path(QM_SHOTS_DIR) / (dark ? "entries-normal-dark.png" : "entries-normal-light.png"))
                    .string()));
        }
    }
#endif
}

// A tool's output or a pasted message far longer than any text shown whole
// is drawn as rows, only those in view laid out, each read from the entry;
// the frame never holds the whole text.
TEST_F(EntryView, a_long_tool_output_and_a_long_pasted_message_show_as_rows_laid_out_only_in_view) {
    // Both texts grow until they pass four times the limit for text shown whole, whatever that
    // limit is set to. Numbering each line makes it possible to tell later which part of the text
    // was laid out.
    std::string log;
    for (int i = 0; log.size() <= 4 * LongTextBox::plain_bytes; ++i) log += fmt::format("build step {} done\n", i);
    ToolEntry command = tool("x", ToolKind::Execute, ToolStatus::Done, "make");
    command.output = log;
    std::string pasted;
    for (int i = 0; pasted.size() <= 4 * LongTextBox::plain_bytes; ++i) pasted += fmt::format("\tpasted line {}\n", i);
    push(UserMessage{pasted, {}, std::nullopt});
    push(AgentMessageEntry{"Running it."});
    push(ToolCallEntry{command});
    auto& w = window();
    w.click("tool-2");
    w.draw();
    // The rows drawn in the box, by the box they are under.
    const auto rows_under = [&](std::string_view box) {
        // The frame is a flat list in which each node holds its parent's index, so a row's box is
        // found by climbing from parent to parent. A negative index means the climb passed the
        // root without meeting the box, and the row belongs to some other text.
        const std::vector<gui::FrameNode>& nodes = w.frame().nodes;
        std::vector<std::string> texts;
        for (const gui::FrameNode& node : nodes) {
            if (!node.element->id.starts_with("long-row-")) continue;
            int at = node.parent;
            while (at >= 0 && nodes[std::size_t(at)].element->id != box) at = nodes[std::size_t(at)].parent;
            if (at < 0) continue;
            std::string text;
            // A row's text sits in its direct children, so their texts are joined. The row's own
            // index comes from its address within the list, which works only because the loops
            // hold references to the nodes; with a copy the subtraction would be meaningless.
            for (const gui::FrameNode& leaf : nodes)
                if (leaf.parent == int(&node - nodes.data())) text += leaf.element->text;
            texts.push_back(std::move(text));
        }
        return texts;
    };
    // Looks at every element of the frame and not just at the rows, so a full copy of the text
    // held anywhere else would be found too.
    std::size_t longest = 0;
    for (const gui::FrameNode& node : w.frame().nodes) longest = std::max(longest, node.element->text.size());
    EXPECT_LT(longest, LongTextBox::plain_bytes) << "no element holds a whole long text";

    const std::vector<std::string> message = rows_under("user-text-rows-0");
    // Stops the test when no row was found, because front() on an empty vector is undefined.
    ASSERT_FALSE(message.empty());
    EXPECT_LT(message.size(), 300u);
    EXPECT_EQ(message.front(), "\u00a0\u00a0\u00a0\u00a0pasted line 0") << "rows show as the typed text does";

    // An opened command's output starts at its end.
    const std::vector<std::string> output = rows_under("tool-output-2");
    ASSERT_FALSE(output.empty());
    EXPECT_LT(output.size(), 300u);
    // Lines are numbered from 0 and each ends in a newline, so the last number is one less than
    // the count of newlines: a log of three lines ends with "build step 2 done".
    const std::string last = fmt::format("build step {} done", std::count(log.begin(), log.end(), '\n') - 1);
    EXPECT_NE(std::find(output.begin(), output.end(), last), output.end());
    // The other half of the check: with the view at the end of the log its first line must not
    // have been laid out. Finding it would mean that the rows out of view are built as well.
    EXPECT_EQ(std::find(output.begin(), output.end(), "build step 0 done"), output.end());
}

TEST_F(EntryView, opens_thoughts_and_tool_calls_through_the_thread) {
    ToolEntry read = tool("r", ToolKind::Read, ToolStatus::Done, "Read a.rs");
    read.output = "fn main() {}\n";
    ToolEntry blank = tool("b", ToolKind::Read, ToolStatus::Done, "Read b.rs");
    blank.output = "  \n";
    push(UserMessage{"go", {}, std::nullopt});
    push(ThoughtEntry{"line one\nline two\nline three"});
    // The messages with words in them keep the thought and the calls apart, so each is drawn as
    // its own row. Without them neighbours would fold under one run header, and ids such as
    // "tool-3" would be missing until the run is opened.
    push(AgentMessageEntry{"Looking."});
    push(ToolCallEntry{read});
    push(AgentMessageEntry{"And."});
    push(ToolCallEntry{blank});
    auto& w = window();
    EXPECT_FALSE(w.visible("tool-3-chevron")) << "a closed line shows its chevron only under the pointer";
    w.hover("tool-3");
    EXPECT_TRUE(w.visible("tool-3-chevron"));
    w.click("thought-1");
    EXPECT_TRUE(w.visible("thought-1-chevron")) << "an open line always shows it";
    EXPECT_EQ(w.text("thought-text-1"), "line one\nline two\nline three");
    // The open state is kept in the thread's entry and not just in the drawn row, so the test
    // reads it back from there after the click.
    EXPECT_TRUE(std::get<ThoughtEntry>(read_thread().entries()[1]).expanded);
    w.click("tool-3");
    EXPECT_EQ(w.text("tool-output-3"), "fn main() {}\n");
    EXPECT_FALSE(w.exists("tool-5-chevron")) << "a call with nothing to show has no chevron";
    w.click("tool-5");
    // Output made up of blanks alone, here two spaces and a newline, counts as nothing to show.
    // The click then has to leave the entry closed, or the row would be open with an empty body.
    EXPECT_FALSE(std::get<ToolCallEntry>(read_thread().entries()[5]).tool.expanded);
    w.click("thought-1");
    EXPECT_FALSE(w.exists("thought-text-1"));
    EXPECT_FALSE(read_pane().tool_output_scroll("r")) << "only a command keeps its output's scroll";

    ToolEntry command = tool("x", ToolKind::Execute, ToolStatus::Done, "make");
    // Two hundred lines are far more than the box can show, so there is something to scroll and
    // the greatest offset is above zero.
    for (int i = 0; i < 200; ++i) command.output += fmt::format("line {}\n", i);
    push(AgentMessageEntry{"Then."});
    push(ToolCallEntry{command});
    // The pushed call has no row to click until a frame has been drawn with it. The draw after the
    // click is needed likewise, since the box's height and its scroll range come from the layout
    // of the opened call.
    w.draw();
    w.click("tool-7");
    w.draw();
    const auto scroll = read_pane().tool_output_scroll("x");
    ASSERT_TRUE(scroll);
    // 22.5 × 16 is 360, the greatest height of the box; the extra 1 leaves room for rounding.
    EXPECT_LE(w.bounds("tool-output-7").height(), 22.5f * 16 + 1) << "a long output scrolls inside its box";
    EXPECT_GT(scroll->max_offset().y(), 0);
    EXPECT_EQ(scroll->offset().y(), scroll->max_offset().y()) << "an opened command starts at its end";
    w.click("tool-7");
    // Closing the call drops its scroll state, so a closed command leaves none behind in the pane.
    EXPECT_FALSE(read_pane().tool_output_scroll("x"));

    // Four hundred letters make a label far wider than the line. The checks below then see that
    // the label is the side that shrinks, while the counts on the right keep some width and stay
    // inside the row.
    ToolEntry edit = tool("e", ToolKind::Edit, ToolStatus::Done, "Edit " + std::string(400, 'a') + ".rs");
    edit.diffs = {FileDiff{"a.rs", 12, 3, {"@@ -1 +1 @@", "-old", "+new"}, 0}};
    push(AgentMessageEntry{"Last."});
    push(ToolCallEntry{edit});
    w.draw();
    const QRectF line = w.bounds("tool-9");
    const QRectF right = w.bounds("tool-9-right");
    EXPECT_LE(w.bounds("tool-9-label").right(), right.left()) << "a long label gives way to the right-hand one";
    EXPECT_LE(right.right(), line.right() + 0.5);
    EXPECT_GT(right.width(), 0);
}

TEST_F(EntryView, folds_a_run_of_tool_calls_into_one_line_that_stays_open_as_it_grows) {
    push(UserMessage{"go", {}, std::nullopt});
    push(ThoughtEntry{"first"});
    push(ToolCallEntry{tool("a", ToolKind::Read)});
    // A blank agent message between two calls does not split the run. Both reads and the edit are
    // thus counted under the one header, which takes its number from the thought at position 1,
    // where the run begins.
    push(AgentMessageEntry{" "});
    push(ToolCallEntry{tool("b", ToolKind::Read)});
    push(ToolCallEntry{tool("c", ToolKind::Edit, ToolStatus::Failed)});
    auto& w = window();
    EXPECT_EQ(w.text("run-1-label"), "Read 2 files, edited 1 file") << "the run's header sits on the thought's row";
    // The failed edit is counted twice over: among the edited files in the label and as a failure
    // on the right.
    EXPECT_EQ(w.text("run-1-right"), "1 failed");
    EXPECT_FALSE(w.exists("tool-2"));
    EXPECT_FALSE(w.exists("thought-1"));
    w.click("run-1");
    EXPECT_TRUE(w.exists("thought-1")) << "opening shows the thought under the header";
    EXPECT_TRUE(w.exists("tool-2"));
    EXPECT_TRUE(w.exists("tool-5"));

    // Adds to the run while it is open. While a call is running, the header names that call in
    // place of the counts, but the failure from before is still told on the right.
    push(ToolCallEntry{tool("d", ToolKind::Search, ToolStatus::Running, "Search for main")});
    w.draw();
    EXPECT_TRUE(w.exists("tool-6")) << "the run keeps its open state by its first tool call";
    EXPECT_EQ(w.text("run-1-label"), "Running Search for main");
    EXPECT_EQ(w.text("run-1-right"), "1 failed");

    // Detailed mode has no run headers: the header goes away and the calls that were under it
    // stand by themselves.
    set_mode(ChatViewMode::Detailed);
    w.draw();
    EXPECT_FALSE(w.exists("run-1"));
    EXPECT_TRUE(w.exists("tool-2"));
}

TEST_F(EntryView, summary_mode_hides_tool_calls_but_keeps_the_footer_of_the_turn) {
    ToolEntry edit = tool("e", ToolKind::Edit);
    edit.diffs = {FileDiff{"a.rs", 0, 2, {"-a", "-b"}, 0}};
    push(UserMessage{"go", {}, std::nullopt});
    push(ToolCallEntry{edit});
    set_mode(ChatViewMode::Summary);
    auto& w = window();
    EXPECT_FALSE(w.exists("tool-1"));
    EXPECT_TRUE(w.exists("agent-turn-header-1")) << "the hidden entry still starts the agent's turn";
    EXPECT_EQ(w.text("turn-footer-1").substr(0, std::string_view("Changed 1 file+0\u22122").size()),
              "Changed 1 file+0\u22122");
    // The footer itself does not need a checkpoint: the counts and the review button come from the
    // diffs, and only the undo is left out.
    EXPECT_FALSE(w.exists("turn-undo-1")) << "the message took no checkpoint";

    // The changes are opened from the footer although the edit's own row is hidden in this mode,
    // so the turn's diffs must be gathered from the entries and not from what is drawn.
    w.click("turn-review-1");
    EXPECT_TRUE(w.exists("turn-changes"));
    EXPECT_TRUE(w.exists("chat-diff-turn-a.rs"));
    EXPECT_TRUE(w.exists("turn-changes-scrollbar")) << "a long list of files shows that it scrolls";
}

TEST_F(EntryView, a_permission_choice_answers_the_agent_once) {
    // The refusal is offered first here, so clicking "-1" tells a position from an option id: the
    // second choice must send "yes".
    auto asked = question({PermissionChoice{"no", "Reject", false}, PermissionChoice{"yes", "Allow", true}});
    ask(asked);
    auto& w = window();
    EXPECT_TRUE(w.exists(id_of("asked-question", asked)));
    w.click(id_of("permission-choice", asked, "-1"));
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(std::get<permission_answer::Chosen>(answers()[0]).option_id, "yes");
    w.draw();
    EXPECT_FALSE(w.exists(id_of("permission-choice", asked, "-1"))) << "answered, the card is one line";
    EXPECT_NE(w.text("entry-0").find("Allow"), std::string::npos);
    // The approval inbox may still show a copy of the row.
    asked.update(app, [](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) { r.choose(cx, "no"); });
    // The second choose, made on the request itself and not through the card, must be dropped. The
    // request therefore has to guard against a second answer on its own, whichever view it comes
    // from.
    EXPECT_EQ(answers().size(), 1u);
}

// What the user allows reads as what runs: an agent's bidi override or
// zero-width space is written out, in the question and in its command.
TEST_F(EntryView, a_permission_question_shows_the_hidden_characters_it_holds) {
    auto asked = question({PermissionChoice{"yes", "Allow", true}});
    asked.update(app, [](PermissionRequest& r, runtime::Context<PermissionRequest>&) {
        r.title = "Run echo ok \u202e; touch HIDDEN";
        r.detail = "ec\u200bho ok\nls";
    });
    ask(asked);
    auto& w = window();
    // The override character becomes its code point in visible brackets and the rest of the title
    // stays as it was. In the detail below, the zero-width space is treated the same way while the
    // ordinary line break is kept.
    EXPECT_EQ(w.text(id_of("asked-title", asked)), "Run echo ok \u27e8U+202E\u27e9; touch HIDDEN");
    EXPECT_EQ(w.text(id_of("asked-input", asked)), "ec\u27e8U+200B\u27e9ho ok\nls");
}

TEST_F(EntryView, a_question_that_stopped_waiting_keeps_its_choices_and_answers_nothing) {
    auto asked = question({PermissionChoice{"yes", "Allow", true}, PermissionChoice{"no", "Reject", false}});
    ask(asked);
    auto& w = window();
    // The agent went away: the question is closed without an answer.
    asked.update(app, [](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) {
        // Without a responder there is nobody left to answer, though nothing has been chosen
        // either. The request must notify by hand, as a bare change of the field would not tell
        // the views to draw again.
        r.responder = nullptr;
        cx.notify();
    });
    w.draw();
    ASSERT_TRUE(w.exists(id_of("permission-choice", asked, "-0"))) << "it still shows what was offered";
    w.click(id_of("permission-choice", asked, "-0"));
    w.draw();
    EXPECT_TRUE(answers().empty());
    // The choice must not be recorded either: with chosen set, the card would shrink to one line
    // and claim an answer that the agent never got.
    EXPECT_FALSE(asked.read(app).chosen) << "a closed question takes no answer";
    EXPECT_TRUE(w.exists(id_of("permission-choice", asked, "-1")));
}

TEST_F(EntryView, the_plan_of_a_mode_switch_reads_as_markdown) {
    auto asked = question({PermissionChoice{"yes", "Start", true}});
    asked.update(app, [](PermissionRequest& r, runtime::Context<PermissionRequest>&) {
        r.plan = "1. Read **the** tests\n2. Fix them";
    });
    ask(asked);
    const std::string shown = window().text("entry-0");
    // The text is looked for without its marks, and the next check makes sure that no "**" is left
    // over. Together they show that the plan was rendered as Markdown and not merely printed.
    EXPECT_NE(shown.find("Read the tests"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("**"), std::string::npos) << shown;
}

TEST_F(EntryView, a_one_question_form_is_answered_by_the_pick) {
    auto asked = question({}, one_choice_form());
    ask(asked);
    auto& w = window();
    EXPECT_FALSE(w.exists(id_of("form-submit", asked)));
    EXPECT_TRUE(w.exists(id_of("form-skip", asked)));
    // "-0-1" is field 0, choice 1, which is Postgres. As the form has this one choice field, the
    // pick is the whole answer: it is sent at once, under the field's name and with the choice's
    // value, so no submit button is drawn.
    w.click(id_of("form-choice", asked, "-0-1"));
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(std::get<permission_answer::Form>(answers()[0]).content, test_support::json(R"({"db":"pg"})"));
    w.draw();
    EXPECT_NE(w.text("entry-0").find("Which database?"), std::string::npos);
    EXPECT_FALSE(w.exists(id_of("form-skip", asked)));
}

TEST_F(EntryView, a_required_text_field_waits_for_a_typed_answer) {
    AgentForm form;
    form.message = "Tell me";
    // The first field is required and the second is optional, as the last value of each says.
    // Typed answers can't be sent by a single pick, so this form has a submit button, which stays
    // disabled while the required text is empty.
    form.fields.push_back(
        FormField{"name", std::string("Name"), std::string("Your name"), std::nullopt, TextField{}, true});
    form.fields.push_back(FormField{"note", std::nullopt, std::nullopt, std::nullopt, TextField{}, false});
    form.picked.resize(2);
    form.texts.resize(2);
    auto asked = question({}, form);
    ask(asked);
    auto& w = window();
    EXPECT_FALSE(w.enabled(id_of("form-submit", asked)));
    EXPECT_EQ(w.text(id_of("form-text", asked, "-0")), "Type an answer");
    // The text is typed in a dialog and reaches the form only when that is confirmed. Blanks
    // around it are trimmed, so "  Ada  " is stored as "Ada", and the button then offers to edit
    // it.
    w.click(id_of("form-text", asked, "-0"));
    w.type("  Ada  ");
    w.click("dialog-ok");
    w.draw();
    EXPECT_EQ(asked.read(app).form->texts[0], "Ada");
    EXPECT_EQ(w.text(id_of("form-text", asked, "-0")), "Edit");
    EXPECT_TRUE(w.enabled(id_of("form-submit", asked))) << "the optional field may stay empty";
    // Confirming the dialog only fills in the form; the agent hears nothing until the submit
    // button is clicked.
    EXPECT_TRUE(answers().empty());
    w.click(id_of("form-submit", asked));
    ASSERT_EQ(answers().size(), 1u);
    // The optional "note" was left empty, so its key is missing from the answer and is not sent as
    // an empty string.
    EXPECT_EQ(std::get<permission_answer::Form>(answers()[0]).content, test_support::json(R"({"name":"Ada"})"));
}

TEST_F(EntryView, skip_answers_with_nothing) {
    auto asked = question({}, one_choice_form());
    ask(asked);
    auto& w = window();
    w.click(id_of("form-skip", asked));
    ASSERT_EQ(answers().size(), 1u);
    // Skipping is an answer of its own kind and not a form with empty content, so the agent can
    // tell the two apart.
    EXPECT_TRUE(std::holds_alternative<permission_answer::Skipped>(answers()[0]));
    EXPECT_EQ(asked.read(app).chosen, "Skipped");
}

TEST_F(EntryView, restores_the_files_of_a_message_and_undoes_it_in_a_real_repository) {
    make_repository();
    const std::filesystem::path file = spec().folder / "notes.txt";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the checkpoint is taken. A named stream could still hold it in its buffer.
    std::ofstream(file) << "before\n";
    auto checkpoint = git::create_checkpoint(spec().folder, "Fix it");
    // Two things can go wrong: the call fails with an error, or it succeeds with no checkpoint.
    // Both layers are checked here because **checkpoint below unwraps both.
    ASSERT_TRUE(checkpoint && *checkpoint) << (checkpoint ? "no repository" : checkpoint.error().with_causes());
    // Changes the file after the checkpoint, so that restoring has one file to put back and its
    // result can be told from the state before.
    std::ofstream(file) << "after\n";
    push(UserMessage{"Fix it", {}, **checkpoint});
    auto& w = window();

    w.hover("user-message-0");
    w.click("restore-checkpoint-0");
    ASSERT_TRUE(w.exists("restore-files-confirm"));
    w.click("restore-files-cancel");
    // Lets any work started by the clicks finish first; otherwise the check could pass merely
    // because a restore had not run yet.
    app.run_until_idle();
    EXPECT_EQ(read_thread().entries().size(), 1u) << "cancelling changes nothing";

    w.hover("user-message-0");
    w.click("restore-checkpoint-0");
    w.click("restore-files-confirm");
    app.run_until_idle();
    // Opens the file anew on each call, so it returns what is on disk at that moment.
    auto slurp = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(slurp(), "before\n");
    ASSERT_EQ(read_thread().entries().size(), 2u);
    EXPECT_EQ(std::get<RestoredEntry>(read_thread().entries()[1]).text,
              "Restored 1 file to before \u201cFix it\u201d.");

    w.draw();
    w.click("undo-restore-1");
    app.run_until_idle();
    // "after" was in no checkpoint made by the test, so getting it back shows that the restore
    // saved the files as they were before it overwrote them.
    EXPECT_EQ(slurp(), "after\n");
    ASSERT_EQ(read_thread().entries().size(), 3u);
    EXPECT_EQ(std::get<RestoredEntry>(read_thread().entries()[2]).text, "Undid the restore (1 file changed back).");
    EXPECT_TRUE(std::get<RestoredEntry>(read_thread().entries()[2]).undo_checkpoint) << "an undo can be undone too";
}

TEST_F(EntryView, the_working_line_tells_who_works_for_how_long_and_on_what) {
    auto connection = std::make_shared<FakeConnection>();
    submit(thread, "Fix the bug", connection);
    open(connection);
    auto& w = window();
    EXPECT_EQ(w.text("agent-working"), "Claude Code is working \u00b7 0s");
    EXPECT_TRUE(w.get("agent-working").element->shimmer) << "the line shimmers while the agent works";
    EXPECT_FALSE(w.exists("turn-footer-0")) << "no footer while the turn runs";

    with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
        ToolEntry running = tool("t1", ToolKind::Execute, ToolStatus::Running, "cargo test");
        t.push_entry(ToolCallEntry{running}, cx);
    });
    // Moves the test's clock and waits for nothing. 61 seconds read as one minute and one second,
    // with the seconds padded to two digits: "1m 01s".
    app.advance_clock(61s);
    w.draw();
    EXPECT_EQ(w.text("agent-working"), "Claude Code is working \u00b7 1m 01s \u00b7 cargo test");

    auto asked = question({PermissionChoice{"yes", "Allow", true}});
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.add_permission_request(asked, cx); });
    w.draw();
    // A waiting question comes before a running call: "cargo test" is still running, yet the line
    // no longer names it. The time goes on from the start of the turn and does not begin again
    // with the question.
    EXPECT_EQ(w.text("agent-working"), "Claude Code is waiting for your answer \u00b7 1m 01s");
}

TEST_F(EntryView, a_review_cards_clicks_become_the_chats_events) {
    store::PrReview review;
    review.id = 7;
    review.kind = "self";
    review.round = 1;
    review.verdict = "changes";
    store::PrFinding finding;
    finding.key = "k1";
    finding.label = "P1";
    finding.title = "The loop never ends";
    finding.path = "src/main.rs";
    finding.line = 12;
    finding.status = "open";
    auto card = std::make_shared<ReviewCard>(7, ReviewCardData{review, {finding}, {}});
    push(ReviewEntry{7, card});
    std::vector<ReviewCardEvent> passed;
    auto watch = app.subscribe<ChatThreadEvent>(thread, [&](const ChatThreadEvent& event) {
        if (const auto* card_event = std::get_if<thread_event::ReviewCardPassed>(&event))
            passed.push_back(card_event->event);
    });
    auto& w = window();
    w.click("card-notes");
    w.click("card-again");
    // Asks finding_rows for the row's id, so the test clicks the row the card draws without
    // repeating how such ids are made.
    const auto row = finding_rows({&card->data()->findings[0]}, *card->data()).at(0).element_id;
    w.click(row);
    app.run_until_idle();
    // Compares the whole list, so the order of the events and the absence of extra ones are
    // checked too. Each carries what its receiver needs: the review's id 7, or the finding's path
    // and line.
    EXPECT_EQ(passed, (std::vector<ReviewCardEvent>{review_card_event::Findings{7}, review_card_event::Again{7},
                                                    review_card_event::OpenLocation{"src/main.rs", 12}}));
}

// The pane renders apart from the rows it draws: what a streamed piece
// leaves out of its render is drawn all the same, as a window opened
// afresh on the thread draws it.
TEST_F(EntryView, the_transcript_pane_draws_what_a_fresh_pane_draws_while_a_reply_streams) {
    auto pane = TranscriptPane::create(app, thread, "chat-transcript");
    gui::testing::TestWindow streamed(app, pane, {900, 1400});
    // Applies one change to the thread, draws the pane that has lived through all the steps
    // before, then opens a second pane that has drawn nothing yet. Any difference in text means
    // the older pane kept something stale; the name tells which step did it.
    auto step = [&](const char* name, auto change) {
        with(thread, change);
        streamed.draw();
        auto fresh = TranscriptPane::create(app, thread, "chat-transcript");
        gui::testing::TestWindow opened(app, fresh, {900, 1400});
        EXPECT_EQ(streamed.text("chat-transcript-list"), opened.text("chat-transcript-list")) << name;
    };
    using Cx = ChatThread::Cx;
    step("a prompt", [](ChatThread& t, Cx& cx) { t.push_entry(UserMessage{"go", {}, std::nullopt}, cx); });
    // The blank reply lands at position 1, right after the prompt, and the later steps add their
    // text to it by that number.
    step("a blank reply", [](ChatThread& t, Cx& cx) { t.push_agent_message(" ", cx); });
    step("its first words", [](ChatThread& t, Cx& cx) { t.append_agent_text(1, "Here **it** is", cx); });
    step("more words", [](ChatThread& t, Cx& cx) { t.append_agent_text(1, " and\n\n- a list", cx); });
    step("a thought after it", [](ChatThread& t, Cx& cx) { t.push_entry(ThoughtEntry{"hm"}, cx); });
    // The text now grows above another entry, so a pane that refreshed only its last row would
    // miss this piece.
    step("the reply, no longer last", [](ChatThread& t, Cx& cx) { t.append_agent_text(1, " item", cx); });
    // The comparison alone would also hold if both panes left the last piece out, so the joined "a
    // list" and " item" are looked for by themselves.
    EXPECT_NE(streamed.text("chat-transcript-list").find("a list item"), std::string::npos);
}

}  // namespace
}  // namespace agent::test_support

namespace agent::entry_view {
namespace {

// A view that exists only for this test: it places the two headings and the attachment's text in
// one window, with ids around the headings so that each one's text can be read apart.
struct SmallViews {
    std::shared_ptr<const std::string> text;
    bool cut = false;
    gui::Element render(gui::Window& window, runtime::Context<SmallViews>& cx) {
        return gui::div()
            .flex_col()
            .child(gui::div().id("installed").child(count_heading("Installed", 1234567, window, cx.app())))
            .child(gui::div().id("empty").child(count_heading("", 0, window, cx.app())))
            .child(attachment_text_view(text, cut, window, cx.app()));
    }
};

TEST(SmallViews, count_headings_and_an_attachments_text_with_its_note) {
    runtime::TestApp app;
    // The fonts and themes must be set up before the window opens, since the views are drawn and
    // measured with them.
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
    theme::Themes::init(app);
    kit::use_builtin_icons();
    auto view = app.new_entity<SmallViews>([] {
        // One line of 3000 letters and a short last line: more than the box can show, so the
        // height check below has something to hold back. The flag says the text was cut and calls
        // for the note.
        return SmallViews{std::make_shared<const std::string>(std::string(3000, 'x') + "\nend"), true};
    });
    gui::testing::TestWindow w(app, view, {600, 800});
    // The count is written without separators between its digits, and a count of zero is still
    // shown even when there is no title.
    EXPECT_EQ(w.text("installed"), "Installed1234567");
    EXPECT_EQ(w.text("empty"), "0");
    EXPECT_EQ(w.text("attachment-note"), "Showing the first 256 KB.");
    // 35 × 16 is 560, plus 1 for rounding. The window is 800 high, so it is the box's own limit
    // that is met here and not the window's edge.
    EXPECT_LE(w.bounds("attachment-text").height(), 35 * 16 + 1) << "a long text scrolls inside its box";
    EXPECT_TRUE(w.exists("copy-attachment"));
    view.update(app, [](SmallViews& v, runtime::Context<SmallViews>& cx) {
        v.cut = false;
        // Without the notify the view would not know that its flag changed, and the note could
        // still stand in the next frame.
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("attachment-note"), "");
    EXPECT_TRUE(w.exists("copy-attachment")) << "the copy button stays at the right end";
}

}  // namespace
}  // namespace agent::entry_view
