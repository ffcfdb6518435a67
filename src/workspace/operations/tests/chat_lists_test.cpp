/*
 * Checks how the sidebar's chat lists are read from the store, laid over lists already held, and
 * changed through the settings for pinned and done chats. Two projects in temporary folders are
 * the workspaces; tests seed chats and settings, then compare ids, titles or the raw setting text.
 * Loading and applying are separate steps: a load is a snapshot, and applying it answers whether
 * something shown has changed. The last test also has the store refuse writes, to see that the
 * answer and the log both tell of it.
 */
#include "workspace/operations/chat_lists.h"

#include "store/projects.h"
#include "test_support/log_capture.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/tests/store_fixture.h"

namespace workspace {
namespace {

class ChatLists : public testing::StoreTest {
protected:
    ChatLists() {
        a = store::open_project(store(), folders.mkdir("a"))->id;
        b = store::open_project(store(), folders.mkdir("b"))->id;
    }
    std::int64_t chat(std::int64_t project, const std::string& title) {
        auto made = store::create_session(store(), project, title, "claude");
        EXPECT_TRUE(made);
        return made->id;
    }
    static std::vector<std::int64_t> ids(const std::vector<store::Session>& chats) {
        std::vector<std::int64_t> out;
        for (const auto& c : chats) out.push_back(c.id);
        return out;
    }

    qm_test::TempDir folders;
    std::int64_t a = 0;
    std::int64_t b = 0;
};

TEST_F(ChatLists, the_load_reads_pinned_chats_in_pin_order_and_each_workspace_newest_first) {
    auto one = chat(a, "one");
    auto two = chat(a, "two");
    auto three = chat(b, "three");
    // The late time puts one ahead of two, so the order {one, two} expected below comes from the
    // last use and not from the order of creation.
    ASSERT_TRUE(store::touch_session(store(), one, 9'000'000'000'000));
    // No chat has the id 999, so the load must pass over it. Three stays before one because pins
    // keep their saved order, across workspaces.
    ASSERT_TRUE(save_setting_ids(store(), sidebar_pinned_key, {three, 999, one}));
    // The lists come back in the order asked for, and 77, which is no project here, still gets an
    // entry with an empty list.
    auto loaded = load_sidebar_chats(store(), {b, a, 77});
    EXPECT_EQ(ids(loaded.pinned), (std::vector<std::int64_t>{three, one}));
    ASSERT_EQ(loaded.lists.size(), 3u);
    EXPECT_EQ(loaded.lists[0].first, b);
    EXPECT_EQ(ids(loaded.lists[1].second), (std::vector<std::int64_t>{one, two}));
    EXPECT_TRUE(loaded.lists[2].second.empty());
    // The deleted chat's id stays in the setting.
    EXPECT_EQ(load_setting_ids(store(), sidebar_pinned_key), (std::vector<std::int64_t>{three, 999, one}));

    // A string among the numbers makes the setting unreadable as ids; the load then answers with
    // no pins instead of failing.
    write_raw(sidebar_pinned_key, "[1,\"2\"]");
    auto only_pinned = load_sidebar_chats(store(), {});
    EXPECT_TRUE(only_pinned.pinned.empty());
    EXPECT_TRUE(only_pinned.lists.empty());
}

TEST_F(ChatLists, applying_a_load_changes_only_what_differs) {
    auto one = chat(a, "one");
    chat(b, "two");
    std::vector<store::Session> pinned;
    ChatListMap lists;
    EXPECT_TRUE(apply_sidebar_chats(pinned, lists, load_sidebar_chats(store(), {a, b}), {a, b}));
    const ChatList held = lists.at(a);
    // The same lists again: nothing changed, and the shared list stays the one held.
    EXPECT_FALSE(apply_sidebar_chats(pinned, lists, load_sidebar_chats(store(), {a, b}), {a, b}));
    EXPECT_EQ(lists.at(a), held);
    // A's screen opened: its entry goes without counting as a change.
    EXPECT_FALSE(apply_sidebar_chats(pinned, lists, load_sidebar_chats(store(), {b}), {b}));
    EXPECT_FALSE(lists.contains(a));
    // A pinned chat is a change; a renamed one too.
    ASSERT_TRUE(save_setting_ids(store(), sidebar_pinned_key, {one}));
    // Only b is loaded here, so the pin of a chat from a is the one difference that can count.
    EXPECT_TRUE(apply_sidebar_chats(pinned, lists, load_sidebar_chats(store(), {b}), {b}));
    ASSERT_TRUE(store::set_session_title(store(), one, "renamed"));
    // The pinned ids are the same as before; the new title alone has to count as a change.
    EXPECT_TRUE(apply_sidebar_chats(pinned, lists, load_sidebar_chats(store(), {b}), {b}));
    EXPECT_EQ(pinned.at(0).title, "renamed");
}

TEST_F(ChatLists, pins_toggle_in_order_and_done_marks_are_saved_ascending) {
    // No chat exists yet in this test: toggling works on the id alone and appends a new one at the
    // end.
    for (auto id : {5, 9, 2}) EXPECT_TRUE(toggle_pinned_chat(store(), id));
    EXPECT_EQ(stored(sidebar_pinned_key), "[5,9,2]");
    EXPECT_TRUE(toggle_pinned_chat(store(), 9));
    EXPECT_EQ(stored(sidebar_pinned_key), "[5,2]");
    // A toggle takes out one occurrence, so a doubled id is still pinned afterwards.
    write_raw(sidebar_pinned_key, "[5,5]");
    EXPECT_TRUE(toggle_pinned_chat(store(), 5));
    EXPECT_EQ(stored(sidebar_pinned_key), "[5]");

    // The second argument is added and the third taken away; the answer is the whole set after the
    // change.
    EXPECT_EQ(change_settled_chats(store(), {30, 4, 17}, {}), (std::set<std::int64_t>{4, 17, 30}));
    // Each change builds on what the store holds, not on what the caller saw.
    EXPECT_EQ(change_settled_chats(store(), {9}, {17}), (std::set<std::int64_t>{4, 9, 30}));
    EXPECT_EQ(stored(sidebar_settled_key), "[4,9,30]");
    auto kept = chat(a, "kept");
    // No chat has the id kept + 100, so reading the marks leaves it out.
    ASSERT_TRUE(save_setting_ids(store(), sidebar_settled_key, {kept, kept + 100}));
    EXPECT_EQ(read_settled_chats(store()), std::set<std::int64_t>{kept});

    qm_test::LogCapture log;
    refuse_writes(true);
    EXPECT_FALSE(toggle_pinned_chat(store(), 8)) << "the refusal is the answer";
    // A refused change answers without a value, which a caller can tell from an empty set of
    // marks.
    EXPECT_FALSE(change_settled_chats(store(), {1}, {}));
    refuse_writes(false);
    EXPECT_TRUE(log.text().find("saving the pinned chats failed: ") != std::string::npos);
    EXPECT_TRUE(log.text().find("saving the chats marked done failed: ") != std::string::npos);
}

}  // namespace
}  // namespace workspace
