/*
 * Tests how requests from an agent reach a chat and how their answers go back. Each request passes
 * through route_agent_request, which may answer it directly, let the chat's rules decide, or put a
 * question in the approval inbox and in the chat's entries. The fake connection records what was
 * written back, so a test can check that a request is answered once and in the right form. With
 * the chat's folder on a drive, the verdict comes from that drive's own thread, and those tests
 * wait for it. The last tests cover rate limits and restarting a shared connection.
 */
#include <gtest/gtest.h>

#include <memory>
#include <semaphore>

#include "agent/records/entries.h"
#include "agent/thread/judged_by_drive.h"
#include "agent/thread/rate_limits.h"
#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test_support::FakeConnection;
using test_support::json;

class Requests : public test_support::ThreadFixture {
protected:
    using test_support::ThreadFixture::ThreadFixture;
    // Routes one request as if the agent had sent it and then lets the loop run, so an answer that
    // needs no other thread is recorded when this returns.
    void request(const std::shared_ptr<FakeConnection>& connection, std::string method, base::Json id,
                 std::string_view params) {
        app.update([&](runtime::App& a) { route_agent_request(connection, method, id, json(params), a); });
        app.run_until_idle();
    }
    // A result becomes its JSON and an error its code and message, so both kinds can be compared
    // in one list of texts.
    static std::string answer_text(const ReplyOutcome& outcome) {
        if (outcome) return base::to_json_text(*outcome);
        return fmt::format("error {} {}", outcome.error().code, outcome.error().message);
    }
    // The responses are listed in the order they were written, each with its request id in front,
    // so a comparison checks the order and finds an answer sent twice.
    std::vector<std::string> answers(const FakeConnection& connection) {
        std::vector<std::string> texts;
        for (const auto& [id, outcome] : connection.responses)
            texts.push_back(base::to_json_text(id) + " " + answer_text(outcome));
        return texts;
    }

    // An edit with one option to allow and one to reject. It names no path, so nothing in it shows
    // where the edit would land.
    static constexpr const char* edit_request =
        R"({"sessionId":"s1","toolCall":{"toolCallId":"t1","title":"Edit a.txt","kind":"edit"},)"
        R"("options":[{"optionId":"yes","name":"Allow","kind":"allow_once"},{"optionId":"no","name":"Reject","kind":"reject_once"}]})";
};

// Whether a call may pass unasked depends on where its paths land. With the
// chat's own folder on a drive that is asked on the drive's own thread: the
// checked build stops at a look at it from the window's thread or a shared
// worker. The answers keep the order the agent asked in.
class RequestsOnADrive : public Requests {
protected:
    RequestsOnADrive() : Requests(runtime::TestApp::Options{.background_threads = 2}) {
        // The folders have to exist before they are declared as drives. Each gets a lane of its
        // own, and looks at paths below it are made on that lane's thread.
        std::filesystem::create_directories(own);
        std::filesystem::create_directories(far);
        platform::set_declared_drives({{.root = own.string(), .name = "box:/srv", .lane = "box"},
                                       {.root = far.string(), .name = "far:/srv", .lane = "far"}});
    }
    // The drive list belongs to the whole process and not to the test's app, so it is emptied
    // here; otherwise a later test would still find these drives.
    ~RequestsOnADrive() override { platform::set_declared_drives({}); }
    // The doubled braces are fmt's way to write a single one. The path goes into the JSON as it
    // is, so it must not hold a quote or a backslash.
    std::string edit_of(const std::filesystem::path& path) const {
        return fmt::format(R"({{"sessionId":"s1","toolCall":{{"toolCallId":"t1","title":"Edit","kind":"edit",)"
                           R"("rawInput":{{"path":"{}"}}}},)"
                           R"("options":[{{"optionId":"yes","name":"Allow","kind":"allow_once"}},)"
                           R"({{"optionId":"no","name":"Reject","kind":"reject_once"}}]}})",
                           path.string());
    }
    // canonical needs a path that exists, so it is applied to the test's folder and the new name
    // is added after it. Both members are set before the constructor's body creates the folders.
    const std::filesystem::path own = std::filesystem::canonical(folder()) / "deck";
    const std::filesystem::path far = std::filesystem::canonical(folder()) / "far";
};

TEST_F(RequestsOnADrive, an_edit_in_the_chat_s_own_folder_is_judged_on_the_drive_s_thread_and_one_on_another_asks) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    // This marks the drive's folder as the chat's own, and edits inside it may then pass without a
    // question.
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.allow_artifact_work(false, own, cx); });
    submit(thread, "edit it", connection);
    open(connection);
    request(connection, "session/request_permission", 1, edit_of(own / "a.txt"));
    // This path lies outside the own folder, so the user is asked, while the edits before and
    // after it can pass.
    request(connection, "session/request_permission", 2, edit_of(folder() / "elsewhere.txt"));
    request(connection, "session/request_permission", 3, edit_of(own / "b.txt"));
    // A path on another drive is never looked at from the own folder's
    // drive thread, nor the own folder from its: the user decides.
    request(connection, "session/request_permission", 4, edit_of(far / "c.txt"));
    // The verdicts come from real threads, so the test waits for the end state: two answers sent
    // and two questions open.
    ASSERT_TRUE(app.run_until([&] { return connection->responses.size() == 2 && inbox().size() == 2; }));
    // Request 1 is answered before 3 although each look runs on another thread. Questions 2 and 4
    // stay open and do not hold 3 back.
    EXPECT_EQ(answers(*connection),
              (std::vector<std::string>{R"(1 {"outcome":{"outcome":"selected","optionId":"yes"}})",
                                        R"(3 {"outcome":{"outcome":"selected","optionId":"yes"}})"}));
    EXPECT_EQ(read(thread).permission_requests().size(), 2u);
}

// A move between two drives mounted inside the chat's own folder: each
// path's looks are made on its own drive's thread, so the call passes
// unasked as one inside one drive does. With the second drive held, the
// first still answers, and at the second's deadline the user is asked.
TEST_F(RequestsOnADrive, a_call_over_two_drives_is_judged_on_each_drive_s_thread_and_a_held_one_asks_the_user) {
    const std::filesystem::path one = own / "one";
    const std::filesystem::path two = own / "two";
    std::filesystem::create_directories(one);
    std::filesystem::create_directories(two);
    // The new list takes the place of the constructor's: the own folder is no longer a drive, but
    // two folders inside it are.
    platform::set_declared_drives({{.root = one.string(), .name = "one:/srv", .lane = "one"},
                                   {.root = two.string(), .name = "two:/srv", .lane = "two"}});
    // A move names two paths, the source and the destination, and both have to be judged before
    // the call may pass.
    const auto move_of = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        return fmt::format(R"({{"sessionId":"s1","toolCall":{{"toolCallId":"t1","title":"Move","kind":"move",)"
                           R"("rawInput":{{"path":"{}","destination":"{}"}}}},)"
                           R"("options":[{{"optionId":"yes","name":"Allow","kind":"allow_once"}},)"
                           R"({{"optionId":"no","name":"Reject","kind":"reject_once"}}]}})",
                           from.string(), to.string());
    };
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.allow_artifact_work(false, own, cx); });
    submit(thread, "move it", connection);
    open(connection);
    request(connection, "session/request_permission", 1, move_of(one / "a.txt", two / "a.txt"));
    // With both drives free, the looks on lanes one and two come back and the move is allowed
    // without a question.
    ASSERT_TRUE(app.run_until([&] { return connection->responses.size() == 1; }));
    EXPECT_EQ(answers(*connection),
              (std::vector<std::string>{R"(1 {"outcome":{"outcome":"selected","optionId":"yes"}})"}));

    auto held = std::make_shared<std::binary_semaphore>(0);
    // Frees the held thread when the test is left, also by a failed assertion. Otherwise the
    // thread would wait on the semaphore for good and its job could not end.
    const struct Released {
        std::shared_ptr<std::binary_semaphore> held;
        ~Released() { held->release(); }
    } released{held};
    // The job blocks lane two's thread, so a look posted there afterwards cannot begin; this plays
    // a drive that does not respond.
    remote::drive_look_threads(app)->post("two", [held] { held->acquire(); });
    request(connection, "session/request_permission", 2, move_of(one / "b.txt", two / "b.txt"));
    // A look at the first drive still returns, and from its own lane, so holding one drive does
    // not stop the other.
    auto first = remote::look_at(app, one, [] { return platform::own_drive_lane(); });
    EXPECT_EQ(app.block_on(first), "one");
    app.run_until_idle();
    // Half a verdict is not enough: while the second drive may still answer, nobody is asked.
    EXPECT_TRUE(inbox().empty());
    // The app's clock is moved by hand, so the deadline passes without a real wait.
    app.advance_clock(remote::look_deadline);
    ASSERT_TRUE(app.run_until([&] { return inbox().size() == 1; }));
    // The one response is that of the first move. The second is left to the user and gets no
    // answer on its own.
    EXPECT_EQ(connection->responses.size(), 1u);
}

// A path whose ".." parts climb back out of names not there yet is walked
// whole on its drive's thread, each look after the one before it: its
// approval takes one round of looks, not one a part.
TEST_F(RequestsOnADrive, a_path_with_many_climbs_is_judged_in_one_round_of_looks) {
    std::string deep = own.string();
    // The path goes down through n0 to n11, which do not exist, and climbs back up twelve times,
    // so it ends as a.txt in the own folder.
    for (int i = 0; i < 12; ++i) deep += "/n" + std::to_string(i);
    for (int i = 0; i < 12; ++i) deep += "/..";
    deep += "/a.txt";
    PermissionCall call{
        .title = "Edit", .kind = ToolKind::Edit, .raw_input = base::Json{{"path", deep}}, .options = {}};
    for (const char* option : {R"({"optionId":"yes","name":"Allow","kind":"allow_once"})",
                               R"({"optionId":"no","name":"Reject","kind":"reject_once"})"})
        call.options.push_back(acp::PermissionOption::from_json(json(option)).value());
    // The marks hold what a chat would supply: the folder it works in, and its own folder, where
    // an edit may pass.
    ApprovalMarks marks;
    marks.working_folder = folder();
    marks.own_folder = own;
    // The counter is shared because judged_by_drive adds to it while the test waits. One round for
    // twelve climbs shows that the walk does not return to the loop for each part.
    auto rounds = std::make_shared<int>(0);
    // The wait is bounded, so the result is tested for being there before its verdict is read.
    const std::optional<PermissionVerdict> verdict = app.block_on(judged_by_drive(app, call, marks, rounds), 30s);
    ASSERT_TRUE(verdict && std::holds_alternative<ApproveWith>(*verdict));
    EXPECT_EQ(std::get<ApproveWith>(*verdict).option_id, "yes");
    EXPECT_EQ(*rounds, 1);
}

TEST_F(Requests, a_permission_question_is_answered_once_even_when_the_turn_ends_first) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "edit it", connection);
    open(connection);

    request(connection, "session/request_permission", 7, edit_request);
    ASSERT_EQ(inbox().size(), 1u);
    auto question = inbox()[0];
    // The caption joins the project's name and the prompt's text, so a question in the inbox can
    // be told from those of other chats.
    EXPECT_EQ(question.read(app).caption, fmt::format("{} · edit it", project().name));
    EXPECT_EQ(question.read(app).title, "Edit a.txt");
    EXPECT_EQ(question.read(app).options,
              (std::vector<PermissionChoice>{{"yes", "Allow", true, true}, {"no", "Reject", false, false}}));
    // The inbox and the chat hold the same question and not two copies, which is why one answer
    // settles both.
    EXPECT_EQ(read(thread).pending_questions(app), std::vector{question});
    EXPECT_TRUE(read(thread).has_pending_question(app));
    const auto& entry = std::get<PermissionEntry>(read(thread).entries().back());
    EXPECT_TRUE(entry.request->pending());
    EXPECT_TRUE(connection->responses.empty());

    // The turn ends while the question waits: the agent hears "cancelled", once.
    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    // The user's choice comes after the turn's end has settled the question. It must neither send
    // a second answer nor change the label.
    answer(question, [](PermissionRequest& r, auto& cx) { r.choose(cx, "yes"); });
    EXPECT_EQ(answers(*connection), (std::vector<std::string>{R"(7 {"outcome":{"outcome":"cancelled"}})"}));
    EXPECT_EQ(question.read(app).chosen, "Cancelled");
    // The chat's entry follows the same outcome, so the transcript and the inbox do not disagree.
    EXPECT_EQ(entry.request->answer_label(), "Cancelled");
    EXPECT_TRUE(read(thread).pending_questions(app).empty());
    EXPECT_FALSE(read(thread).has_pending_question(app));
    EXPECT_TRUE(inbox().empty());
}

TEST_F(Requests, the_first_answer_wins_and_later_ones_send_nothing) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "edit it", connection);
    open(connection);
    // The id is a string this time. It has to go back as the agent sent it, so the expected answer
    // has "p-1" in quotes where a number has none.
    request(connection, "session/request_permission", "p-1", edit_request);
    auto question = inbox().at(0);
    int inbox_redraws = 0;
    int chat_redraws = 0;
    // The watches are kept in variables for the length of the test; the counts rest on them still
    // being there when the answer is given.
    auto inbox_watch = app.observe(ApprovalInbox::global(app), [&] { ++inbox_redraws; });
    auto chat_watch = app.observe(thread, [&] { ++chat_redraws; });

    // Answered in the inbox, then clicked in the chat, then cancelled by the turn's end.
    answer(question, [](PermissionRequest& r, auto& cx) { r.choose(cx, "yes"); });
    // The inbox redraws once for the answer. The chat may redraw more often, so its count has only
    // a lower bound.
    EXPECT_EQ(inbox_redraws, 1);
    EXPECT_GE(chat_redraws, 1);
    EXPECT_TRUE(read(thread).permission_requests().empty());
    answer(question, [](PermissionRequest& r, auto& cx) { r.choose(cx, "no"); });
    // The turn's end cancels questions still open. This one is settled, so no second answer may go
    // out.
    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    EXPECT_EQ(answers(*connection),
              (std::vector<std::string>{R"("p-1" {"outcome":{"outcome":"selected","optionId":"yes"}})"}));
    EXPECT_EQ(question.read(app).chosen, "Allow");
    EXPECT_EQ(std::get<PermissionEntry>(read(thread).entries().back()).request->answer_label(), "Allow");
    // The turn's end stores the question with its answer, not as it was first saved.
    auto rows = store::messages_of_session(store(), read(thread).session()->id);
    ASSERT_TRUE(rows && !rows->empty());
    // The question was first saved while it was open, so the stored row has to be replaced at the
    // turn's end; without that, a reloaded chat would show it unanswered.
    EXPECT_EQ(rows->back().body, stored_row(read(thread).entries().back())->body);
    EXPECT_NE(rows->back().body.find("Allow"), std::string::npos) << rows->back().body;
}

TEST_F(Requests, a_question_dropped_unanswered_still_answers_the_agent) {
    auto connection = std::make_shared<FakeConnection>();
    {
        // The chat lives only in this block. Leaving it drops the test's hold on the chat while
        // both questions are open.
        auto thread = new_thread();
        submit(thread, "edit it", connection);
        open(connection);
        request(connection, "session/request_permission", 3, edit_request);
        request(connection, "elicitation/create", 4,
                R"({"mode":"form","sessionId":"s1","message":"Pick",)"
                R"("requestedSchema":{"type":"object","properties":{"name":{"type":"string"}}}})");
        ASSERT_EQ(inbox().size(), 2u);
        EXPECT_TRUE(connection->responses.empty());
    }
    app.run_until_idle();
    // The agent waits for a reply to each request, so dropping a question has to send one. The two
    // kinds word it differently: a permission nests an outcome, a form names an action.
    EXPECT_EQ(answers(*connection),
              (std::vector<std::string>{R"(3 {"outcome":{"outcome":"cancelled"}})", R"(4 {"action":"cancel"})"}));
    EXPECT_TRUE(inbox().empty());
}

TEST_F(Requests, requests_no_chat_can_take_are_answered_at_once) {
    // No chat is made in this test, so no request here can find one by its session.
    auto connection = std::make_shared<FakeConnection>();
    request(connection, "session/request_permission", 1, edit_request);
    request(connection, "session/request_permission", 2, R"({"sessionId":"s1","toolCall":{"toolCallId":"t1"}})");
    request(connection, "fs/read_text_file", 3, R"({"path":"/etc/passwd"})");
    request(connection, "elicitation/create", 4, R"({"mode":"url","message":"Open this"})");
    request(
        connection, "elicitation/create", 5,
        R"({"mode":"form","message":"Pick","requestedSchema":{"type":"object","properties":{"name":{"type":"string"}}}})");
    // A valid question without a chat is cancelled. A permission request without options gets
    // -32602, the JSON-RPC code for invalid parameters, and a method that is not supported gets
    // -32601. A request to open a link is declined and a form is cancelled.
    EXPECT_EQ(answers(*connection), (std::vector<std::string>{
                                        R"(1 {"outcome":{"outcome":"cancelled"}})",
                                        "2 error -32602 missing field `options`",
                                        "3 error -32601 Quillmarch does not support `fs/read_text_file`",
                                        R"(4 {"action":"decline"})",
                                        R"(5 {"action":"cancel"})",
                                    }));

    // Without a running program nothing is written at all.
    connection->shut_down("gone");
    request(connection, "session/request_permission", 6, edit_request);
    request(connection, "terminal/create", 7, "{}");
    // The count is still the five from above: requests 6 and 7 left no response once the
    // connection was shut down.
    EXPECT_EQ(connection->responses.size(), 5u);
}

TEST_F(Requests, a_form_finds_its_chat_by_tool_call_and_carries_the_answer_back) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "ask me", connection);
    open(connection);
    // This update makes call-9 known as a tool call of this chat, which the form below relies on.
    update(connection, "s1", R"({"sessionUpdate":"tool_call","toolCallId":"call-9","title":"Ask","kind":"other"})");
    // No chat has the session "unknown", so the tool call's id is what leads to the chat. Without
    // that step the form would be cancelled as in the test before.
    request(connection, "elicitation/create", 11,
            R"({"mode":"form","sessionId":"unknown","toolCallId":"call-9","message":"Which one?",)"
            R"("requestedSchema":{"type":"object","properties":{"name":{"type":"string"}}}})");
    ASSERT_EQ(inbox().size(), 1u);
    auto question = inbox()[0];
    EXPECT_EQ(question.read(app).title, "Which one?");
    ASSERT_TRUE(question.read(app).form);
    // A form brings its own fields in place of choices, so the question has a form and no options.
    EXPECT_TRUE(question.read(app).options.empty());
    // Field 0 is the schema's single property, "name". The text is set first, because submitting
    // sends what the form holds at that moment.
    answer(question, [](PermissionRequest& r, auto& cx) {
        r.set_form_text(cx, 0, "b", false);
        r.submit_form(cx);
    });
    // The content is keyed by the property's name from the schema and not by the field's position.
    EXPECT_EQ(answers(*connection), (std::vector<std::string>{R"(11 {"action":"accept","content":{"name":"b"}})"}));
    EXPECT_EQ(question.read(app).chosen, "\u201cb\u201d");
}

TEST_F(Requests, a_github_view_chat_reads_freely_and_refuses_changes) {
    auto connection = std::make_shared<FakeConnection>();
    ChatSpec github = spec();
    // The flag is set on the spec before the chat is created, and it decides both requests below
    // without a question.
    github.github_view = true;
    auto thread = ChatThread::create(app, services(), std::move(github), claude());
    watch(thread);
    submit(thread, "look", connection);
    open(connection);
    request(
        connection, "session/request_permission", 1,
        R"({"sessionId":"s1","toolCall":{"toolCallId":"r1","title":"Run git status","kind":"execute","rawInput":{"command":"git status"}},)"
        R"("options":[{"optionId":"ok","name":"Allow","kind":"allow_once"},{"optionId":"no","name":"Reject","kind":"reject_once"}]})");
    request(connection, "session/request_permission", 2, edit_request);
    // Reading with git status selects the allowing option. The edit selects the agent's own reject
    // option, so it is told of a refusal and not of a cancelled question.
    EXPECT_EQ(answers(*connection), (std::vector<std::string>{
                                        R"(1 {"outcome":{"outcome":"selected","optionId":"ok"}})",
                                        R"(2 {"outcome":{"outcome":"selected","optionId":"no"}})",
                                    }));
    EXPECT_TRUE(inbox().empty());
    // The user was not asked about the edit, so a notice in the chat tells what was refused and
    // why.
    const auto& refused = std::get<NoticeEntry>(read(thread).entries().back());
    EXPECT_EQ(refused.text,
              "Refused \u201c"
              "Edit a.txt"
              "\u201d: chats in the GitHub view only read. Make changes from a workspace.");
}

TEST_F(Requests, a_question_without_a_title_takes_the_title_of_its_tool_call) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "issues", connection);
    open(connection);
    // The title arrives with the tool call. The permission request that follows carries just the
    // id m1 and has to find it there.
    update(connection, "s1",
           R"({"sessionUpdate":"tool_call","toolCallId":"m1","title":"mcp__github__list_issues","kind":"fetch"})");
    request(
        connection, "session/request_permission", 1,
        R"({"sessionId":"s1","toolCall":{"toolCallId":"m1"},"options":[{"optionId":"a","name":"Allow","kind":"allow_always"}]})");
    request(connection, "session/request_permission", 2,
            R"({"sessionId":"s1","toolCall":{"toolCallId":"none"},"options":[]})");
    ASSERT_EQ(inbox().size(), 2u);
    // The tool's name is split at its double underscores: "mcp" is dropped, "github" is the
    // server, and "list_issues" is shown with a space.
    EXPECT_EQ(inbox()[0].read(app).title, "github · list issues");
    // No tool call has the id "none", so there is no title to borrow and a general one is used.
    EXPECT_EQ(inbox()[1].read(app).title, "Use a tool");
}

TEST_F(Requests, a_question_shows_the_places_and_the_command_of_its_call) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "work", connection);
    open(connection);
    // One place lies inside the project and the other outside, to show both ways of writing them.
    const std::string inside = (std::filesystem::path(project().path) / "src" / "a.txt").string();
    request(
        connection, "session/request_permission", 1,
        fmt::format(
            R"({{"sessionId":"s1","toolCall":{{"toolCallId":"e1","title":"Edit","kind":"edit",)"
            R"("locations":[{{"path":"{}"}},{{"path":"/elsewhere/b.txt"}}],"rawInput":{{"path":"x"}}}},"options":[]}})",
            inside));
    request(connection, "session/request_permission", 2,
            R"({"sessionId":"s1","toolCall":{"toolCallId":"x1","title":"Run","kind":"execute",)"
            R"("rawInput":{"command":["bash","-lc","ls -la"]}},"options":[]})");
    request(
        connection, "session/request_permission", 3,
        R"({"sessionId":"s1","toolCall":{"toolCallId":"m1","title":"Plan mode","kind":"switch_mode",)"
        R"("content":[{"type":"content","content":{"type":"text","text":"1. Look"}}],"rawInput":{"plan":"x"}},"options":[]})");
    const auto asked = inbox();
    ASSERT_EQ(asked.size(), 3u);
    const PermissionRequest& edit = asked[0].read(app);
    // A place below the project's folder is shown relative to it. Any other keeps its full path,
    // so the user sees that the call reaches outside.
    EXPECT_EQ(edit.locations,
              (std::vector<std::string>{(std::filesystem::path("src") / "a.txt").string(), "/elsewhere/b.txt"}));
    // The edit's raw input holds a path and no command, so there is no detail to show.
    EXPECT_EQ(edit.detail, std::nullopt);
    // The shell wrapper "bash -lc" is left out, so the user judges the command that will run.
    EXPECT_EQ(asked[1].read(app).detail, "ls -la");
    // The plan is the text of the call's content, not the "x" in its raw input, and it does not
    // appear a second time as detail.
    EXPECT_EQ(asked[2].read(app).plan, "1. Look");
    EXPECT_EQ(asked[2].read(app).detail, std::nullopt);
}

TEST_F(Requests, rate_limits_are_recorded_also_for_sessions_no_chat_owns) {
    auto connection = std::make_shared<FakeConnection>();
    // The update itself is an ordinary message piece; the limit travels beside it as an argument
    // of its own.
    auto update = acp::SessionUpdate::from_json(
        json(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"x"}})"));
    ASSERT_TRUE(update);
    const base::Json limit = json(R"({"rateLimitType":"five_hour","status":"allowed","utilization":0.5})");
    // No chat owns the session "nobody". The limit belongs to the agent's account and not to a
    // chat, so it is recorded all the same.
    app.update([&](runtime::App& a) { route_session_update(*connection, "nobody", *update, std::nullopt, limit, a); });
    app.update([&](runtime::App& a) {
        route_session_update(*connection, "nobody", *update, std::nullopt,
                             json(R"({"rateLimitType":"five_hour","status":"rejected"})"), a);
        route_session_update(*connection, "nobody", *update, std::nullopt, json(R"({"rateLimitType":"seven_day"})"), a);
    });
    const auto& table = app.global<RateLimits>().agents.at("Claude Code");
    // Three reports leave two rows, since the second five-hour report takes the place of the
    // first. "allowed" at half use thereby becomes exhausted, while the seven-day limit has its
    // own row, "week".
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("5h").level, RateLevel::Exhausted);
    EXPECT_TRUE(table.contains("week"));
}

TEST_F(Requests, restarting_waits_for_other_chats_and_stopping_tells_them) {
    auto connection = std::make_shared<FakeConnection>();
    auto a = new_thread();
    auto b = new_thread();
    submit(a, "a", connection);
    // Both chats share one connection with a session each, so stopping it for one of them ends the
    // other's session too.
    open(connection, "sa");
    submit(b, "b", connection);
    open(connection, "sb");
    // This ends the turn of chat a, which was submitted first; the prompt of chat b stays open and
    // keeps the connection busy.
    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    // The chat is expected to be idle after the clock has moved on, not right after the prompt's
    // answer.
    app.advance_clock(11s);
    ASSERT_EQ(read(a).phase(), TurnPhase::Idle);

    // The id names the chat that asks. Chat b still has a turn running, so the call returns false
    // and the program is not stopped.
    EXPECT_FALSE(app.update([&](runtime::App& x) { return restart_unless_busy(*connection, a.entity_id(), x); }));
    EXPECT_EQ(connection->stops, 0);
    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    app.advance_clock(11s);
    // Chat b has finished as well, so the same call now goes ahead and stops the program once.
    EXPECT_TRUE(app.update([&](runtime::App& x) { return restart_unless_busy(*connection, a.entity_id(), x); }));
    app.run_until_idle();
    EXPECT_EQ(connection->stops, 1);
    EXPECT_TRUE(connection->sessions().empty());
    EXPECT_EQ(connection->exit_message(), "Claude Code restarted.");
    // Chat b did not ask for the restart, but its session ended with the program. It has to let go
    // of both the session and the connection, or its next prompt would go to a program that is no
    // longer there.
    EXPECT_FALSE(read(b).acp_session_id());
    EXPECT_FALSE(read(b).connection());
}

}  // namespace
}  // namespace agent
