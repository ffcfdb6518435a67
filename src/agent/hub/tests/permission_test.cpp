/*
 * Follows permission requests from the question to the reply the agent gets. A request is an
 * entity with a responder; answering it through choose, cancel or skip sends one result and
 * records a label for the chat. The inbox lists the requests still waiting, together with
 * questions asked by a chat's own thread, and drops those that are answered or released. Sent
 * stands in for the agent and keeps what it was told. The last test covers the text shown under a
 * request's title.
 */
#include "agent/hub/permission.h"

#include <gtest/gtest.h>

#include "agent/thread/questions.h"
#include "runtime/test_app.h"

namespace agent {
namespace {

using base::Json;
using runtime::Context;
using runtime::Entity;

// What an agent received: (request id, result).
struct Sent {
    std::vector<std::pair<Json, Json>> results;
    // The reply writes back through this object, so a Sent must stay in place for as long as a
    // responder made from it can be called.
    RequestReply responder(int id) {
        return RequestReply{Json(id), [this](const Json& request_id, Json result) {
                                       results.emplace_back(request_id, std::move(result));
                                   }};
    }
};

// Every test request offers the same two options, so the tests can tell an option's id ("no") from
// its label ("Deny").
PermissionRequest request(std::string title, AnswerCallback responder) {
    PermissionRequest r;
    r.options = {{"yes", "Allow", true}, {"no", "Deny", false}};
    r.caption = "Work · New chat";
    r.title = std::move(title);
    r.responder = std::move(responder);
    return r;
}

// Changes a request inside an entity update, since its answering methods need the context that the
// update supplies.
template <typename F>
void act(runtime::App& app, const Entity<PermissionRequest>& r, F&& fn) {
    r.update(app, [&](PermissionRequest& value, Context<PermissionRequest>& cx) { fn(value, cx); });
}

TEST(PermissionRequests, the_first_answer_wins_in_the_chat_and_the_inbox) {
    runtime::TestApp app;
    Sent sent;
    auto first = app.new_entity<PermissionRequest>([&] { return request("Run ls", outcome_responder(sent.responder(1))); });
    auto second = app.new_entity<PermissionRequest>([&] { return request("Edit a", outcome_responder(sent.responder(2))); });
    ApprovalInbox::add(app, first);
    ApprovalInbox::add(app, second);
    int redraws = 0;
    // The subscription lasts as long as `watch` does, so it is kept in a variable.
    auto watch = app.observe(ApprovalInbox::global(app), [&] { ++redraws; });
    ASSERT_EQ(ApprovalInbox::pending_count(app), 2u);
    EXPECT_EQ(ApprovalInbox::pending_rows(app)[0].title, "Run ls");

    // Answered in the inbox, then clicked in the chat: one result.
    act(app, first, [](PermissionRequest& r, auto& cx) { r.choose(cx, "no"); });
    // The request is already settled, so neither this click nor the cancel after it may send
    // anything or change the label.
    act(app, first, [](PermissionRequest& r, auto& cx) { r.choose(cx, "yes"); });
    act(app, first, [](PermissionRequest& r, auto& cx) { r.cancel(cx); });
    app.run_until_idle();
    ASSERT_EQ(sent.results.size(), 1u);
    EXPECT_EQ(sent.results[0].first, Json(1));
    EXPECT_EQ(base::to_json_text(sent.results[0].second), R"({"outcome":{"outcome":"selected","optionId":"no"}})");
    // The agent is sent the option's id, while the chat shows its label.
    EXPECT_EQ(first.read(app).chosen, "Deny");
    // Several changes may be told in one notice, so only a lower bound is checked.
    EXPECT_GE(redraws, 1);
    auto rows = ApprovalInbox::pending_rows(app);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "Edit a");

    // The turn ends while the other waits: cancelled, shown as such.
    PermissionQuestionHandle handle(app, second);
    EXPECT_TRUE(handle.pending());
    handle.cancel();
    EXPECT_FALSE(handle.pending());
    EXPECT_EQ(handle.answer_label(), "Cancelled");
    EXPECT_EQ(base::to_json_text(sent.results.back().second), R"({"outcome":{"outcome":"cancelled"}})");
    EXPECT_EQ(ApprovalInbox::pending_count(app), 0u);
}

TEST(PermissionRequests, unknown_options_and_released_requests) {
    runtime::TestApp app;
    Sent sent;
    {
        auto gone = app.new_entity<PermissionRequest>([&] { return request("Gone", outcome_responder(sent.responder(3))); });
        ApprovalInbox::add(app, gone);
    }
    app.run_until_idle();
    EXPECT_EQ(ApprovalInbox::pending_count(app), 0u);
    EXPECT_TRUE(sent.results.empty());

    auto odd = app.new_entity<PermissionRequest>([&] { return request("Odd", outcome_responder(sent.responder(4))); });
    ApprovalInbox::add(app, odd);
    // Reads the raw list and not the pending count: the entry of the released request has really
    // been taken out.
    EXPECT_EQ(ApprovalInbox::global(app).read(app).requests.size(), 1u);
    // An id that is not among the options is still passed on to the agent as selected. There is no
    // label for it, so chosen stays empty.
    act(app, odd, [](PermissionRequest& r, auto& cx) { r.choose(cx, "maybe"); });
    EXPECT_EQ(odd.read(app).chosen, "");
    EXPECT_EQ(base::to_json_text(sent.results.back().second), R"({"outcome":{"outcome":"selected","optionId":"maybe"}})");

    // Skipping a permission request tells the agent it was cancelled.
    auto skipped = app.new_entity<PermissionRequest>([&] { return request("Skip", outcome_responder(sent.responder(5))); });
    // Skip and cancel differ only in the label shown. This request was not put in the inbox, so
    // settling one does not depend on being listed.
    act(app, skipped, [](PermissionRequest& r, auto& cx) { r.skip(cx); });
    EXPECT_EQ(skipped.read(app).chosen, "Skipped");
    EXPECT_EQ(base::to_json_text(sent.results.back().second), R"({"outcome":{"outcome":"cancelled"}})");
}

TEST(PermissionRequests, a_chat_threads_own_questions_wait_in_the_inbox_too) {
    runtime::TestApp app;
    Sent sent;
    auto entity = app.new_entity<PermissionRequest>([&] { return request("First", outcome_responder(sent.responder(1))); });
    ApprovalInbox::add(app, entity);
    int answers = 0;
    // The first two fields are the caption and the title, in that order, as the row checks below
    // show.
    auto question = std::make_shared<ChatQuestion>(
        ChatQuestion::Fields{"Work · Fix", "Second", {{"ok", "Allow", true}}, std::nullopt, std::nullopt, std::nullopt},
        [&](const QuestionAnswer&) { ++answers; });
    ApprovalInbox::add_question(app, question);
    auto rows = ApprovalInbox::pending_rows(app);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].title, "Second");
    EXPECT_EQ(rows[1].caption, "Work · Fix");
    EXPECT_EQ(rows[1].options, (std::vector<PermissionChoice>{{"ok", "Allow", true}}));
    // The row carries the question itself, so the inbox can answer the same object that the thread
    // asked.
    EXPECT_EQ(rows[1].question, question);
    question->choose("ok");
    EXPECT_EQ(answers, 1);
    // An answered question leaves the inbox although it is still held here.
    EXPECT_EQ(ApprovalInbox::pending_count(app), 1u);
    question.reset();
    EXPECT_EQ(ApprovalInbox::pending_rows(app).size(), 1u);
}

TEST(PermissionRequests, detail_text_shows_the_command_or_the_input) {
    struct Row {
        const char* name;
        const char* title;
        ToolKind kind;
        const char* input;
        std::vector<std::string> locations;
        std::optional<std::string> detail;
    };
    // Longer than the 600 characters a value may take, so the edit row below must end in an
    // ellipsis. The empty string and the null are left out of the detail.
    const std::string long_value(700, 'x');
    const std::string long_input = R"({"text":")" + long_value + R"(","empty":"","none":null,"n":3})";
    // For a command, a shell wrapper is taken off (bash -lc "ls -la" becomes ls -la), other
    // argument lists are joined with spaces and a list of commands with line ends, leaving out
    // entries that are not strings. No detail is given when the title already holds the command.
    // An edit shows its input only when it has no locations, a fetch shows it even with them, and
    // a read shows none.
    const Row rows[] = {
        {"shell with a command", "Run", ToolKind::Execute, R"({"command":["bash","-lc","ls -la"]})", {}, "ls -la"},
        {"argument list", "Run", ToolKind::Execute, R"({"command":["git","status"]})", {}, "git status"},
        {"command list", "Run", ToolKind::Execute, R"({"commands":["a",1,"b"]})", {}, "a\nb"},
        {"skips a key of another type", "Run", ToolKind::Execute, R"({"command":5,"cmd":"make"})", {}, "make"},
        {"title holds the command", "Run make test", ToolKind::Execute, R"({"command":"make test"})", {}, std::nullopt},
        {"not an object", "Run", ToolKind::Execute, R"("ls")", {}, std::nullopt},
        {"edit with locations", "Edit", ToolKind::Edit, R"({"path":"a"})", {"a"}, std::nullopt},
        {"edit without locations", "Edit", ToolKind::Edit, long_input.c_str(), {},
         "text: " + std::string(600, 'x') + "\u2026\nn: 3"},
        {"fetch", "Fetch", ToolKind::Fetch, R"({"url":"https://x"})", {"l"}, "url: https://x"},
        {"unknown kind", "Mode", unknown_tool_kind, R"({"mode":"plan"})", {}, "mode: plan"},
        {"read", "Read", ToolKind::Read, R"({"path":"a"})", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto input = base::parse_json(row.input);
        // The row's input is read through this result, so a text that does not parse must end the
        // test here.
        ASSERT_TRUE(input);
        auto detail = permission::detail_text(row.title, row.kind, *input, row.locations);
        EXPECT_EQ(detail.detail, row.detail);
        EXPECT_EQ(detail.locations, row.locations);
    }
    EXPECT_FALSE(permission::detail_text("Run", ToolKind::Execute, std::nullopt, {}).detail);
    // The limit counts characters, not bytes: the first three here take 2, 3 and 4 bytes and are
    // kept whole. A text of exactly the limit gets no ellipsis.
    EXPECT_EQ(permission::cut_text("é✓😀ab", 3), "é✓😀…");
    EXPECT_EQ(permission::cut_text("abc", 3), "abc");
}

}  // namespace
}  // namespace agent
