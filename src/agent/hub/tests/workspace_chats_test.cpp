#include "agent/hub/workspace_chats.h"

#include <gtest/gtest.h>

#include "agent/hub/tests/hub_fixture.h"
#include "runtime/test_app.h"
#include "store/settings.h"

namespace agent {
namespace {

TEST(WorkspaceChats, a_stored_chat_is_restored_with_what_can_be_read) {
    test_support::StoreFixture f;
    runtime::TestApp app;
    auto session = f.new_session("Old chat", "no-such-agent");
    const auto gone = f.folder() / "deleted";
    ASSERT_TRUE(store::set_session_kind(f.store(), session.id, "chat", gone.string()));
    ASSERT_TRUE(store::add_messages(f.store(), session.id,
                                    {{"user", R"({"entry":"user","text":"Hi","attachments":[]})"},
                                     {"agent", "{broken"},
                                     {"agent", R"({"entry":"agent","text":"Hello"})"}}));
    auto stored = store::get_session(f.store(), session.id);
    ASSERT_TRUE(stored && *stored);

    auto chats = ChatHub::workspace_chats_for(app, f.store(), f.project());
    auto thread = chats.update(app, [&](WorkspaceChats& c, WorkspaceChats::Cx& cx) { return c.open_stored(cx, **stored); });
    app.run_until_idle();
    const ChatThread& t = thread.read(app);
    EXPECT_EQ(t.agent_id(), "claude");
    EXPECT_EQ(t.spec.folder, f.project().path);
    ASSERT_EQ(t.entries().size(), 2u);
    EXPECT_EQ(t.saved.saved_count, 2u);
    EXPECT_EQ(t.title(), "Old chat");

    auto status = chats.read(app).chat_status(app, session.id);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, ChatState::Idle);
    EXPECT_EQ(status->text, "Hello");

    // A working folder that exists is where the chat works.
    auto second = f.new_session("Elsewhere", "codex");
    const auto there = f.folder() / "there";
    std::filesystem::create_directories(there);
    ASSERT_TRUE(store::set_session_kind(f.store(), second.id, "chat", there.string()));
    auto restored = restore_chat_thread(app, f.store(), WorkspaceInfo::from_workspace(f.project()),
                                        **store::get_session(f.store(), second.id));
    EXPECT_EQ(restored.read(app).spec.folder, there);
    EXPECT_EQ(restored.read(app).agent_id(), "codex");
    EXPECT_TRUE(restored.read(app).entries().empty());
}

}  // namespace
}  // namespace agent
