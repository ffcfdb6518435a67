/*
 * These tests run the helpers that tie an artifact to its chat and its workspace over a real store
 * held by the root fixture. The first group calls the helpers directly and then reads settings and
 * project rows back, sometimes altering the tables by hand to reach states the store's own
 * functions would not produce. The second group starts the artifact hub, creates artifacts through
 * it and feeds events to the handler, watching which ids are opened and which chat number is
 * written. Work is queued on the app, so results are read after it has run idle. The two groups
 * meet in one setting per artifact, whose key joins the kind, the word chat and the artifact's id.
 */
#include "workspace/companion/artifacts.h"

#include <gtest/gtest.h>

#include "agent/hub/workspace_chats.h"
#include "agent/panel/tests/fake_connection.h"
#include "artifacts/hub.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

class ArtifactChats : public testing::RootTest {
protected:
    // The kind is written in a second step, and left alone when empty, so the default gives an
    // ordinary chat. A store failure is recorded as a test failure and an empty session comes
    // back, because a function that returns a value cannot use the ASSERT forms.
    store::Session chat_in(std::int64_t project, std::string kind = "") {
        auto made = store::create_session(store(), project, "A chat", "claude");
        EXPECT_TRUE(made) << made.error().with_causes();
        if (made && !kind.empty()) {
            EXPECT_TRUE(store::set_session_kind(store(), made->id, kind, std::nullopt));
        }
        return made ? *made : store::Session{};
    }
};

TEST_F(ArtifactChats, a_number_is_written_as_its_decimal_text_and_a_failed_write_keeps_the_cache) {
    ASSERT_TRUE(save_setting_number(store(), "whiteboard.chat.b1", 42));
    EXPECT_EQ(stored("whiteboard.chat.b1"), "42");
    ASSERT_TRUE(save_setting_number(store(), "whiteboard.chat.b1", -7));
    EXPECT_EQ(stored("whiteboard.chat.b1"), "-7");
    {
        // The connection's lock lives in a block of its own, so it is released before the next
        // save goes through the same store.
        auto conn = store().lock_conn();
        // Without its table the write of 9 has to fail inside the database. The read that follows
        // can then be answered from memory alone, which still holds -7 from the last write that
        // succeeded.
        ASSERT_TRUE(conn->execute("DROP TABLE settings"));
    }
    EXPECT_FALSE(save_setting_number(store(), "whiteboard.chat.b1", 9));
    EXPECT_EQ(stored("whiteboard.chat.b1"), "-7") << "the cache still answers the last value written";
}

// A note is just a number, so reading it back has to check the session behind it: that it exists,
// that it belongs to the workspace asked about, and that it is not a terminal chat.
TEST_F(ArtifactChats, a_noted_chat_is_offered_only_in_its_own_workspace_and_never_a_terminal_chat) {
    const store::Project shop = folder_workspace("shop");
    const store::Project other = folder_workspace("other");
    const store::Session ordinary = chat_in(shop.id);
    const store::Session terminal = chat_in(shop.id, "terminal");
    const store::Session elsewhere = chat_in(other.id);
    struct Case {
        std::optional<std::int64_t> noted;
        std::optional<std::int64_t> offered;
    };
    // Each refused row fails for one reason: the terminal chat is in the right workspace but of
    // the wrong kind, the one from elsewhere is ordinary but in another workspace, 999999 belongs
    // to no session, and the last row notes nothing.
    const Case cases[] = {
        {ordinary.id, ordinary.id}, {terminal.id, std::nullopt},  {elsewhere.id, std::nullopt},
        {999999, std::nullopt},     {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both the remembered value and the table row are removed, so a case starts with no note
        // and cannot be answered by the one before it.
        store::forget_setting(store(), "whiteboard.chat.b1");
        {
            auto conn = store().lock_conn();
            ASSERT_TRUE(conn->execute("DELETE FROM settings WHERE key = 'whiteboard.chat.b1'"));
        }
        note_artifact_chat("whiteboard", "b1", c.noted, app);
        std::optional<store::Session> found = noted_artifact_chat("whiteboard", "b1", shop.id, app);
        // Ids are compared instead of whole sessions, with an absent session mapped to an absent
        // id. In the failure message -1 stands for a case that noted nothing.
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.offered) << (c.noted ? *c.noted : -1);
    }
}

TEST_F(ArtifactChats, the_source_workspace_is_an_ordinary_workspace_that_still_exists) {
    const store::Project folder = folder_workspace("shop");
    auto empty = store::create_empty_project(store(), "Notes", data.path() / "empties");
    ASSERT_TRUE(empty);
    std::filesystem::create_directories(data.path() / "own-board");
    auto own = store::open_presentation_project(store(), "Board", data.path() / "own-board");
    ASSERT_TRUE(own);
    const store::Project odd = folder_workspace("odd");
    {
        auto conn = store().lock_conn();
        // The kind is written straight into the table because the test needs a text the program
        // does not know. The row must still count as a folder and be returned.
        ASSERT_TRUE(conn->execute("UPDATE projects SET kind = 'someday' WHERE id = ?1", odd.id));
    }
    const store::Project gone = folder_workspace("gone");
    {
        auto conn = store().lock_conn();
        // The row goes while the local copy keeps its id, which gives a source that points at a
        // workspace no longer there.
        ASSERT_TRUE(conn->execute("DELETE FROM projects WHERE id = ?1", gone.id));
    }
    // Name and path stay empty, so a match can come from the id alone.
    auto source = [](std::int64_t id) { return std::optional(artifacts::Source{id, {}, {}}); };
    auto given = [&](std::optional<artifacts::Source> s) {
        auto row = source_workspace(s, app);
        return row ? std::optional(row->id) : std::nullopt;
    };
    EXPECT_EQ(given(std::nullopt), std::nullopt);
    EXPECT_EQ(given(source(folder.id)), folder.id);
    EXPECT_EQ(given(source(empty->id)), empty->id);
    EXPECT_EQ(given(source(own->id)), std::nullopt) << "a board's own workspace is never its source";
    EXPECT_EQ(given(source(odd.id)), odd.id) << "an unknown kind reads as a folder";
    EXPECT_EQ(given(source(gone.id)), std::nullopt);
}

// Two paths can differ as text and still name one folder. In that case the project row must keep
// its path, while the kind's callback is told of the event anyway.
TEST_F(ArtifactChats, a_folder_that_moved_only_in_its_spelling_leaves_the_store_untouched) {
    const std::filesystem::path folder = data.path() / "library" / "plan";
    std::filesystem::create_directories(folder);
    auto own = store::open_presentation_project(store(), "Plan", folder);
    ASSERT_TRUE(own);
    ArtifactWindowKind kind;
    kind.kind = "whiteboard";
    int moved = 0;
    // The callback captures the counter by reference, so the count shows how many notices got
    // through to the registered kind.
    kind.folder_moved = [&](const artifacts::Artifact&, runtime::App&) { ++moved; };
    register_artifact_window_kind(kind, app);
    artifacts::Artifact board;
    board.folder = folder;
    board.manifest.kind = "whiteboard";
    board.manifest.id = "b1";
    // A trailing slash, a trailing dot segment and the identical text all lead to the same folder.
    // Three calls therefore give three notices and no change to the row.
    for (const std::string& former : {folder.string() + "/", folder.string() + "/./", folder.string()})
        artifact_folder_moved(board, former, app);
    auto row = store::get_project(store(), own->id);
    // Two layers are checked here: that the query succeeded, and that it found a row.
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->path, own->path);
    EXPECT_EQ(moved, 3) << "the board's hub and window hear of it all the same";

    // A real move takes the own workspace along; another kind's artifact does nothing.
    const std::filesystem::path renamed = data.path() / "library" / "plan 2";
    // The folder is renamed on disk before the notice, so the new path exists when the handler
    // runs.
    std::filesystem::rename(folder, renamed);
    board.folder = renamed;
    artifact_folder_moved(board, folder.string(), app);
    app.run_until_idle();
    auto after = store::find_presentation_project(store(), renamed);
    ASSERT_TRUE(after && *after);
    // The same id under the new path shows that the existing row was moved and that no second
    // workspace was made for the folder.
    EXPECT_EQ((*after)->id, own->id);
    board.manifest.kind = "page";
    artifact_folder_moved(board, renamed.string(), app);
    // Three spellings and one real move make four. The call with the kind changed to page adds
    // nothing, as the callback belongs to whiteboard.
    EXPECT_EQ(moved, 4);
}

class ArtifactEvents : public testing::RootTest {
protected:
    // The hub must be up and idle before a test creates an artifact through it. The kind built
    // here is handed to the event handler directly, and its open callback only records the id, so
    // no window is needed.
    ArtifactEvents() {
        artifacts::Hub::init(data.path() / "library", app);
        app.run_until_idle();
        kind.kind = "whiteboard";
        kind.open = [this](const artifacts::Artifact& a, runtime::App&) -> base::Result<void> {
            opened.push_back(a.manifest.id);
            return {};
        };
    }
    // Creation is a job: the entity starts it, block_on waits for its result, and the idle run
    // lets follow-up work finish before the id is used. On failure the id is empty and the test is
    // marked failed.
    std::string made(std::string kind_name, std::string title) {
        auto entity = *artifacts::Hub::artifacts_entity(app);
        auto job = entity.update(app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& cx) {
            return a.create_artifact(kind_name, title, cx);
        });
        auto artifact = app.block_on(std::move(job));
        EXPECT_TRUE(artifact && *artifact);
        app.run_until_idle();
        return artifact && *artifact ? (*artifact)->manifest.id : std::string();
    }
    ArtifactWindowKind kind;
    std::vector<std::string> opened;
};

// An event may carry both made and open. A usable project number under made takes the event, so
// nothing opens; an unusable one is passed over and open is followed.
TEST_F(ArtifactEvents, made_names_a_workspace_only_with_a_whole_number_and_open_opens_only_its_own_kind) {
    const std::string board = made("whiteboard", "Board");
    const std::string deck = made("slides", "Deck");
    const store::Project shop = folder_workspace("shop");
    struct Case {
        const char* name;
        std::string id;
        base::Json details;
        bool opens;
    };
    // The third number is 2^64 - 1, which fits an unsigned 64-bit integer but not the signed type
    // of a project id, so it counts as no project, just as the text and 1.5 do. With shop's real
    // id the same open flag has no effect.
    const Case cases[] = {
        {"a project as text", board, {{"made", {{"project", "1"}}}, {"open", true}}, true},
        {"a fraction", board, {{"made", {{"project", 1.5}}}, {"open", true}}, true},
        {"past the signed range", board, {{"made", {{"project", 18446744073709551615ull}}}, {"open", true}}, true},
        {"a whole number", board, {{"made", {{"project", shop.id}}}, {"open", true}}, false},
        {"open of the other kind", deck, {{"open", true}}, false},
        {"no object", board, base::Json("open"), false},
        {"neither", board, {{"changed", "page"}}, false},
    };
    for (const Case& c : cases) {
        opened.clear();
        on_artifact_event(kind, c.id, c.details, app);
        app.run_until_idle();
        EXPECT_EQ(!opened.empty(), c.opens) << c.name;
    }
    // No chat of the workspace was at work, so none was noted.
    EXPECT_FALSE(stored(artifact_chat_key("whiteboard", board)));
}

TEST_F(ArtifactEvents, made_notes_the_chat_at_work_the_active_one_first_and_leaves_an_earlier_note_when_none_works) {
    const std::string board = made("whiteboard", "Board");
    const store::Project shop = folder_workspace("shop");
    // The agent starts and never answers: a chat sent to stays at work.
    auto link = std::make_shared<agent::panel_test::SilentConnection>();
    // Every chat started here gets the same silent connection. The lambda holds a shared pointer
    // to it, so it lives as long as the starter does.
    app.set_global(agent::ConnectionStarter{
        [link](runtime::App&, const store::StoreHandle&, const agent::WorkspaceInfo&, std::string_view,
               std::string_view) { return std::static_pointer_cast<agent::ChatConnection>(link); }});
    auto chats = agent::ChatHub::workspace_chats_for(app, store(), shop);
    const std::string key = artifact_chat_key("whiteboard", board);
    const base::Json made_in_shop = {{"made", {{"project", shop.id}}}};
    auto made_event = [&] {
        on_artifact_event(kind, board, made_in_shop, app);
        app.run_until_idle();
    };

    // None at work: the chat noted before stays.
    ASSERT_TRUE(save_setting_number(store(), key, 5));
    made_event();
    EXPECT_EQ(stored(key), "5");

    std::vector<std::int64_t> at_work;
    for (const char* title : {"First", "Second"}) {
        auto id = chats.update(app, [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) {
            return c.start_background_chat(cx, title, "Draw the plan");
        });
        ASSERT_TRUE(id);
        at_work.push_back(*id);
    }
    app.run_until_idle();
    // The order the statuses list them in, which is the map's.
    std::vector<std::int64_t> listed;
    // Expected values are taken from this listing and not from the order of starting, since the
    // handler falls back to the first working chat in the listing's order.
    for (const agent::ChatStatus& status : chats.read(app).chat_statuses(app))
        if (status.state == agent::ChatState::Working) listed.push_back(status.chat_id);
    ASSERT_EQ(listed.size(), 2u);
    // This chat exists as a stored row and was never sent anything, so it can be made active
    // without being at work.
    const store::Session idle = *store::create_session(store(), shop.id, "Idle", "claude");

    struct Case {
        const char* name;
        std::optional<std::int64_t> active;
        std::int64_t noted;
    };
    // The active chat wins only if it is working. With the idle chat active, or none, listed[0] is
    // noted; making listed[1] active moves the note there, which a rule of always taking the first
    // would miss.
    const Case cases[] = {
        {"two at work, the active chat not among them", idle.id, listed[0]},
        {"two at work, no active chat", std::nullopt, listed[0]},
        {"two at work, the active chat the later one", listed[1], listed[1]},
    };
    for (const Case& c : cases) {
        chats.update(app, [&](agent::WorkspaceChats& w, agent::WorkspaceChats::Cx& cx) { w.set_active(cx, c.active); });
        made_event();
        EXPECT_EQ(stored(key), std::to_string(c.noted)) << c.name;
    }
    // The chats are still at work here, so the workspace is taken out of the hub and the local
    // handle dropped before the last idle run, leaving no running chat for the fixture to tear
    // down.
    agent::ChatHub::remove_workspace(app, shop.id);
    chats = {};
    app.run_until_idle();
}

}  // namespace
}  // namespace workspace
