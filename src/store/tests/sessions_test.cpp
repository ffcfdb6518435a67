/*
 * Tests the storage of chats and what hangs on them: messages, search, token usage and parallel
 * runs. Each ChatsTest case opens a new store with two projects, makes chats through the store
 * functions, and checks results by reading back or by direct SQL. Direct SQL also plants values
 * the functions would not write themselves, such as broken JSON or blobs. UsageTest builds on that
 * fixture with one chat, to which usage reports are added in sequence. Parsing facts and building
 * search queries are tested without a store.
 */
#include <gtest/gtest.h>

#include <future>

#include "base/json.h"
#include "store/parallel.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "store/tests/support.h"
#include "store/usage.h"

namespace store {
namespace {

using testing::TempDir;

// Tests rely on a new database, where the first chat and the first message get id 1.
struct ChatsTest : ::testing::Test {
    TempDir dir;
    StoreHandle store = testing::open_store(dir.path());

    void SetUp() override {
        testing::exec(store,
                      "INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (1, 'a', '/a', 0, 0);"
                      "INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (2, 'b', '/b', 0, 0);");
    }
    // The project must be 1 or 2, since a chat of an unknown project is refused by a foreign key.
    // A failure is recorded and an empty Session returned, because ASSERT cannot leave a function
    // that returns a value.
    Session chat(std::int64_t project = 1, const std::string& title = "t") {
        auto s = create_session(store, project, title, "agent");
        EXPECT_TRUE(s) << (s ? "" : s.error().with_causes());
        return s ? *s : Session{};
    }
};

// The highest id given out is kept in the settings, so deleting the newest chat does not free its
// id: after 1, 2 and 3, with 3 deleted, the next is 4.
TEST_F(ChatsTest, chat_ids_are_never_given_twice) {
    chat();
    chat();
    Session third = chat();
    ASSERT_TRUE(delete_session(store, third.id));
    EXPECT_EQ(chat().id, 4);
    EXPECT_EQ(get_setting(store, "sessions.last_id"), "4");
    // The stored number wins when it is ahead of the rows, so the next id is 11 although the
    // newest chat is 4.
    testing::exec(store, "UPDATE settings SET value = '10' WHERE key = 'sessions.last_id'");
    EXPECT_EQ(chat().id, 11);
    // An unreadable counter does not block new chats. The highest existing id, 11, takes its place
    // and gives 12.
    testing::exec(store, "UPDATE settings SET value = 'x' WHERE key = 'sessions.last_id'");
    EXPECT_EQ(chat().id, 12);
    auto orphan = create_session(store, 99, "t", "a");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().message(), "FOREIGN KEY constraint failed");
    // The refused chat used up no id: the counter still holds that of the last chat really made.
    EXPECT_EQ(testing::query_text(store, "SELECT value FROM settings WHERE key = 'sessions.last_id'"), "12");
}

TEST_F(ChatsTest, a_new_chat_reads_back_as_made) {
    Session made = chat(1, "first");
    auto read = get_session(store, made.id);
    // The first test covers the store error, the second the empty optional that an unknown id
    // gives.
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, made);
    EXPECT_EQ(made.kind, "chat");
    EXPECT_EQ(*get_session(store, 999), std::nullopt);
}

// Each setter is given a value different from the one the chat was made with, so a setter that
// wrote the wrong column would show up in the read below.
TEST_F(ChatsTest, setters_write_their_columns) {
    Session s = chat();
    ASSERT_TRUE(set_session_title(store, s.id, "new title"));
    ASSERT_TRUE(set_session_agent(store, s.id, "other"));
    ASSERT_TRUE(set_acp_session_id(store, s.id, "abc"));
    ASSERT_TRUE(set_session_kind(store, s.id, "terminal", "/work"));
    ASSERT_TRUE(set_session_account(store, s.id, "me"));
    // The quotes in the value check that options are escaped on the way into their JSON column and
    // restored on the way out.
    ASSERT_TRUE(set_session_options(store, s.id, {{"model", "big"}, {"mode", "plan \"x\""}}));
    ASSERT_TRUE(set_last_line(store, s.id, "last"));
    SessionFacts facts{.files = 2,
                       .added = 10,
                       .removed = 1,
                       .tests_ok = true,
                       .tests_passed = 5,
                       .tests_failed = std::nullopt,
                       .commands = 3,
                       .screenshots = 0};
    ASSERT_TRUE(set_session_facts(store, s.id, facts));
    auto read = **get_session(store, s.id);
    EXPECT_EQ(read.title, "new title");
    EXPECT_EQ(read.agent_id, "other");
    EXPECT_EQ(read.acp_session_id, "abc");
    EXPECT_EQ(read.kind, "terminal");
    EXPECT_EQ(read.cwd, "/work");
    EXPECT_EQ(read.account, "me");
    EXPECT_EQ(read.options, (std::map<std::string, std::string>{{"model", "big"}, {"mode", "plan \"x\""}}));
    EXPECT_EQ(read.last_line, "last");
    EXPECT_EQ(read.facts, facts);
    EXPECT_EQ(read.updated_at, s.updated_at) << "setters leave the time alone";
    ASSERT_TRUE(set_last_line(store, s.id, std::nullopt));
    // No options are stored as an empty object, not as null or empty text. The query needs no
    // condition because this store has one chat.
    ASSERT_TRUE(set_session_options(store, s.id, {}));
    EXPECT_EQ(testing::query_text(store, "SELECT options FROM sessions"), "{}");
    EXPECT_EQ((**get_session(store, s.id)).last_line, std::nullopt);
    // Setting a title on an unknown chat counts as success; callers cannot use the result to learn
    // whether the chat exists.
    EXPECT_TRUE(set_session_title(store, 999, "x"));
}

// Options must be an object with text values. Anything else in that column, or facts that do not
// parse, reads as empty, so a chat stays usable with damaged extras.
TEST_F(ChatsTest, unreadable_options_and_facts_read_as_empty) {
    Session s = chat();
    for (const char* options : {"", "[]", "{\"a\":1}", "nope"}) {
        testing::exec(store, fmt::format("UPDATE sessions SET options = '{}', facts = 'not json'", options));
        auto read = get_session(store, s.id);
        ASSERT_TRUE(read) << options;
        EXPECT_TRUE((*read)->options.empty());
        EXPECT_EQ((*read)->facts, std::nullopt);
    }
    // This is a blob and not text, so the column has the wrong type. That is an error of the row,
    // unlike text with bad content.
    testing::exec(store, "UPDATE sessions SET facts = x'35'");
    EXPECT_FALSE(get_session(store, s.id)) << "a facts value that is not text fails the row";
}

TEST_F(ChatsTest, chats_list_newest_first) {
    // Chat c has the latest time of the three but belongs to project 2, so it must not appear. The
    // other two get equal times, and then the higher id comes first.
    Session a = chat(), b = chat(), c = chat(2);
    ASSERT_TRUE(touch_session(store, a.id, 100));
    ASSERT_TRUE(touch_session(store, b.id, 100));
    ASSERT_TRUE(touch_session(store, c.id, 500));
    auto list = sessions_of_project(store, 1);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, b.id);
    EXPECT_EQ((*list)[1].id, a.id);
}

// A batch shares one creation time, and the chat's updated_at is set to that same time. An empty
// batch succeeds and changes nothing, so the 5 set beforehand remains.
TEST_F(ChatsTest, messages_are_added_together) {
    Session s = chat();
    ASSERT_TRUE(touch_session(store, s.id, 5));
    auto none = add_messages(store, s.id, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ((**get_session(store, s.id)).updated_at, 5);
    auto ids = add_messages(store, s.id, {{"user", "{\"text\":\"a\"}"}, {"agent", "{}"}, {"agent", "{}"}});
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 3u);
    EXPECT_LT((*ids)[0], (*ids)[1]);
    EXPECT_LT((*ids)[1], (*ids)[2]);
    EXPECT_EQ(testing::query_int(store, "SELECT count(DISTINCT created_at) FROM messages"), 1);
    EXPECT_EQ((**get_session(store, s.id)).updated_at,
              testing::query_int(store, "SELECT created_at FROM messages LIMIT 1"));
    auto rows = messages_of_session(store, s.id);
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0].role, "user");
    // Counts messages with a smaller id, not including the given one: 0 for the first message. The
    // id need not exist, so 9999 counts all three.
    EXPECT_EQ(*count_messages_before(store, s.id, (*ids)[0]), 0);
    EXPECT_EQ(*count_messages_before(store, s.id, 9999), 3);
    ASSERT_TRUE(update_message_body(store, (*ids)[1], "{\"text\":\"b\"}"));
    EXPECT_EQ((*messages_of_session(store, s.id))[1].body, "{\"text\":\"b\"}");
    auto failed = add_messages(store, 999, {{"user", "x"}});
    EXPECT_FALSE(failed);
    // The failed batch for an unknown chat left no row, so the three from before are still the
    // total.
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM messages"), 3);
}

// Replacing is not treated as new activity: updated_at stays at 7, even when the new list is empty
// and the chat loses its messages.
TEST_F(ChatsTest, replacing_messages_keeps_the_time) {
    Session s = chat();
    ASSERT_TRUE(add_messages(store, s.id, {{"user", "1"}, {"user", "2"}}));
    ASSERT_TRUE(touch_session(store, s.id, 7));
    ASSERT_TRUE(replace_messages(store, s.id, {{"agent", "3"}}));
    auto rows = *messages_of_session(store, s.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].body, "3");
    ASSERT_TRUE(replace_messages(store, s.id, {}));
    EXPECT_TRUE(messages_of_session(store, s.id)->empty());
    EXPECT_EQ((**get_session(store, s.id)).updated_at, 7);
}

TEST_F(ChatsTest, changes_of_rows_land_together_and_only_in_their_chat) {
    Session s = chat();
    Session other = chat();
    auto ids = *add_messages(store, s.id, {{"user", "u"}, {"agent", "a1"}, {"agent", "a2"}});
    auto theirs = *add_messages(store, other.id, {{"agent", "x"}});
    ASSERT_TRUE(touch_session(store, s.id, 3));
    auto none = change_messages(store, s.id, {});
    ASSERT_TRUE(none);
    EXPECT_EQ((**get_session(store, s.id)).updated_at, 3);

    MessageChanges changes;
    // The second id belongs to the other chat, here and in the body changes below. Such ids are
    // passed over without an error, and the rest of the change still goes through.
    changes.removed = {ids[2], theirs[0]};
    changes.bodies = {{ids[1], "a1 longer"}, {theirs[0], "not mine"}};
    changes.added = {{"agent", "a3"}, {"agent", "a4"}};
    auto added = change_messages(store, s.id, changes);
    ASSERT_TRUE(added) << added.error().with_causes();
    ASSERT_EQ(added->size(), 2u);
    // New messages are numbered above those of every chat, not just this one.
    EXPECT_GT((*added)[0], theirs[0]);
    EXPECT_LT((*added)[0], (*added)[1]);
    std::vector<std::string> bodies;
    const auto rows = messages_of_session(store, s.id);
    ASSERT_TRUE(rows);
    for (const auto& row : *rows) bodies.push_back(row.body);
    // Removed, changed and added rows together: a2 is gone, a1 has its new body in its old place,
    // and the additions follow at the end in the order given.
    EXPECT_EQ(bodies, (std::vector<std::string>{"u", "a1 longer", "a3", "a4"}));
    EXPECT_EQ((*messages_of_session(store, other.id))[0].body, "x");
    // A change with content moves the time on, unlike the empty one above, which left it at 3.
    EXPECT_NE((**get_session(store, s.id)).updated_at, 3);

    // A failure anywhere writes none of it.
    MessageChanges broken;
    broken.bodies = {{ids[0], "changed"}};
    broken.added = {{"agent", "b"}};
    {
        // A temporary trigger exists only on the connection that made it, so it has to be created
        // on the store's own. The block ends the lock before change_messages is called.
        auto conn = store.lock_conn();
        ASSERT_TRUE(conn->execute_batch(
            "CREATE TEMP TRIGGER no_rows BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    EXPECT_FALSE(change_messages(store, s.id, broken));
    // The body change was valid by itself. It must be undone because the insert in the same call
    // was refused.
    EXPECT_EQ((*messages_of_session(store, s.id))[0].body, "u");
}

// One entry whose body is a blob makes the call fail instead of returning the readable rest, so a
// caller never takes a shortened history for a complete one.
TEST_F(ChatsTest, a_bad_entry_fails_the_whole_listing) {
    Session s = chat();
    ASSERT_TRUE(add_messages(store, s.id, {{"user", "1"}, {"user", "2"}}));
    testing::exec(store, "UPDATE messages SET body = x'31' WHERE id = 2");
    EXPECT_FALSE(messages_of_session(store, s.id));
}

TEST_F(ChatsTest, deleting_a_chat_takes_its_rows_and_frees_its_lanes) {
    Session s = chat();
    ASSERT_TRUE(add_messages(store, s.id, {{"user", "{\"text\":\"gone\"}"}}));
    // Five input tokens produce a row for the chat and one for the day. Without them the zero
    // counts below would prove nothing about those two tables.
    ASSERT_TRUE(record_usage(store, s.id,
                             {.input_tokens = 5,
                              .output_tokens = {},
                              .cached_tokens = {},
                              .context = {},
                              .source = "",
                              .model = {},
                              .cost = {},
                              .increments = true}));
    auto run = add_parallel_run(store, 1, "p", "base");
    auto lane = add_parallel_lane(store, *run, "agent", "/wt");
    ASSERT_TRUE(set_lane_session(store, *lane, s.id));
    ASSERT_TRUE(delete_session(store, s.id));
    // The search index and both usage tables must be emptied along with the messages.
    for (const char* table : {"messages", "message_search", "session_usage", "usage_days"})
        EXPECT_EQ(testing::query_int(store, fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
    auto runs = parallel_runs_of_project(store, 1);
    ASSERT_EQ(runs->at(0).lanes.size(), 1u);
    // The lane itself outlives the chat and merely loses its link to it.
    EXPECT_EQ(runs->at(0).lanes[0].session_id, std::nullopt);
}

// Unlike a chat row, where bad facts read as empty, the parser itself shows the difference: no
// value for text it refuses, default facts for an empty object or array.
TEST(SessionFacts, parse_and_write) {
    struct Case {
        const char* text;
        std::optional<SessionFacts> expected;
    };
    const Case cases[] = {
        {"{}", SessionFacts{}},
        {"{\"tests_ok\":false,\"commands\":3}", SessionFacts{.tests_ok = false, .commands = 3}},
        {"{\"files\":1,\"files\":2}", std::nullopt},
        {"{\"added\":-1}", std::nullopt},
        {"{\"commands\":2.0}", std::nullopt},
        {"{\"files\":null}", std::nullopt},
        {"{\"other\":[{\"a\":1}],\"files\":4}", SessionFacts{.files = 4}},
        {"{\"other\":{\"a\":1,\"a\":[2]},\"files\":4}", SessionFacts{.files = 4}},
        {"{\"files\":1,\"\\u0066iles\":2}", std::nullopt},
        {"[1,2,3,true,4,5,6,7]", SessionFacts{1, 2, 3, true, 4, 5, 6, 7}},
        {"[1,2,3,true,4,5,6,7,8]", std::nullopt},
        {"[]", SessionFacts{}},
        {"{\"tests_passed\":null}", SessionFacts{}},
        {"{\"files\":18446744073709551615}", SessionFacts{.files = 18446744073709551615ull}},
        {"{} x", std::nullopt},
        {"3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_session_facts(c.text), c.expected) << c.text;
    SessionFacts f{.tests_passed = 5};
    // The writer puts out each field, with null for unset ones, whereas the parser accepts any of
    // them missing.
    EXPECT_EQ(session_facts_to_json(f),
              "{\"files\":0,\"added\":0,\"removed\":0,\"tests_ok\":null,\"tests_passed\":5,\"tests_failed\":null,"
              "\"commands\":0,\"screenshots\":0}");
    EXPECT_EQ(parse_session_facts(session_facts_to_json(f)), f);
}

// Quoting turns each typed word into a plain search term, so OR is looked up as a word and not
// used as an operator. The star after the last term matches longer words, which lets results
// appear while the user is still typing.
TEST(MessageSearchQuery, quotes_every_word_and_lets_the_last_one_grow) {
    struct Case {
        const char* typed;
        std::optional<std::string> query;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"  \n\t ", std::nullopt},
        {"\u00a0\u3000", std::nullopt},
        {"fix", "\"fix\"*"},
        {"fix   the\tbug", "\"fix\" \"the\" \"bug\"*"},
        {"say \"hi\"", "\"say\" \"\"\"hi\"\"\"*"},
        {"cats OR dogs", "\"cats\" \"OR\" \"dogs\"*"},
        {"a\u2003b", "\"a\" \"b\"*"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_search_query(c.typed), c.query) << c.typed;
}

TEST_F(ChatsTest, search_ranks_filters_and_limits) {
    Session a = chat(1, "Alpha chat"), b = chat(2, "Beta chat");
    // Only the text and title values are searchable. The third message has its word under another
    // key and the fourth is not JSON, so neither is found, though both contain fixed.
    ASSERT_TRUE(add_messages(store, a.id,
                             {{"user", "{\"text\":\"we fixed the parser\"}"},
                              {"agent", "{\"title\":\"fixes for the parser and the lexer\"}"},
                              {"agent", "{\"other\":\"fixed\"}"},
                              {"agent", "fixed but not json"}}));
    ASSERT_TRUE(add_messages(store, b.id, {{"user", "{\"text\":\"fix the parser \\\"now\\\"\"}"}}));

    // As the last word, fix matches as a prefix: fixed and fixes in the first chat, fix in the
    // second, three in total.
    auto all = search_messages(store, std::nullopt, "fix", 50);
    ASSERT_TRUE(all) << all.error().with_causes();
    EXPECT_EQ(all->size(), 3u);
    auto only_a = search_messages(store, 1, "fix", 50);
    ASSERT_TRUE(only_a);
    EXPECT_EQ(only_a->size(), 2u);
    for (const auto& hit : *only_a) EXPECT_EQ(hit.project_id, 1);
    auto two_words = search_messages(store, std::nullopt, "the pars", 50);
    EXPECT_EQ(two_words->size(), 3u);
    // Here fix is no longer last and must match whole. That rules out fixed and fixes in the first
    // chat, while pars still grows to parser.
    auto must_have_first = search_messages(store, std::nullopt, "fix pars", 50);
    ASSERT_EQ(must_have_first->size(), 1u) << "the first word matches only whole";
    EXPECT_EQ(must_have_first->at(0).session_id, b.id);
    EXPECT_EQ(must_have_first->at(0).title, "Beta chat");
    // Matches in a snippet are enclosed in the characters 1 and 2. The literal is split because a
    // hex escape takes as many digits as follow, and the f of fix would be read as one.
    EXPECT_NE(must_have_first->at(0).snippet.find("\x01"
                                                  "fix\x02"),
              std::string::npos);
    EXPECT_EQ(search_messages(store, std::nullopt, "\"now\"", 50)->size(), 1u);
    EXPECT_EQ(search_messages(store, std::nullopt, "fix", 1)->size(), 1u);
    // As a term of its own OR is neither an error nor an operator; no message has a word starting
    // with it.
    EXPECT_TRUE(search_messages(store, std::nullopt, "OR", 50)->empty());
}

TEST_F(ChatsTest, a_search_runs_while_a_writer_holds_the_connection) {
    Session a = chat();
    ASSERT_TRUE(add_messages(store, a.id, {{"user", "{\"text\":\"committed words\"}"}}));
    // Held until the end of the test, with a transaction left open on it, so a search that needed
    // this connection could not finish.
    auto writer = store.lock_conn();
    ASSERT_TRUE(
        writer->execute_batch("BEGIN; INSERT INTO messages (session_id, role, body, created_at) VALUES (1, 'user', "
                              "'{\"text\":\"committed later\"}', 0);"));
    // Runs on another thread because this one holds the lock. The time limit turns a blocked
    // search into a failed expectation.
    auto search = std::async(std::launch::async, [&] { return search_messages(store, std::nullopt, "committed", 50); });
    ASSERT_EQ(search.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the search waited for the writer";
    auto hits = search.get();
    ASSERT_TRUE(hits) << hits.error().with_causes();
    // The inserted message matches as well but is not committed yet, so the search sees just the
    // earlier one.
    EXPECT_EQ(hits->size(), 1u);
    ASSERT_TRUE(writer->execute_batch("COMMIT"));
}

// The connection for reading is opened when first needed. With no words there is nothing to ask,
// so the search answers with an empty list before that point.
TEST(MessageSearch, a_text_without_words_opens_no_connection) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    auto hits = search_messages(store, std::nullopt, "   ", 50);
    ASSERT_TRUE(hits);
    EXPECT_TRUE(hits->empty());
    EXPECT_FALSE(store.reader_open());
}

// A row whose role is read and whose body then fails: the role, long enough
// to live on the heap, is freed (the sanitizer build reports it otherwise).
TEST_F(ChatsTest, a_message_body_that_is_no_utf8_fails_the_search_and_frees_what_was_read) {
    const Session s = chat();
    // The cast keeps the bytes but makes the value text, so the column type passes and the failure
    // comes from the bytes, which are not valid UTF-8. A plain blob would fail earlier, on its
    // type.
    testing::exec(store, fmt::format("INSERT INTO messages (session_id, role, body, created_at) VALUES ({}, "
                                     "'a role long enough to live on the heap', CAST(x'ff6e6565646c65' AS TEXT), 1)",
                                     s.id));
    auto found = messages_holding(store, {"needle"}, 100);
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().is(StoreErrorKind::Utf8)) << found.error().with_causes();
}

TEST_F(ChatsTest, equal_ranks_come_newer_first) {
    Session a = chat();
    ASSERT_TRUE(
        add_messages(store, a.id, {{"user", "{\"text\":\"same words\"}"}, {"user", "{\"text\":\"same words\"}"}}));
    // Messages of one batch share a creation time. Spreading the times by id gives the two equally
    // ranked hits an order to check.
    testing::exec(store, "UPDATE messages SET created_at = id * 1000");
    auto hits = search_messages(store, std::nullopt, "same", 50);
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_GT(hits->at(0).created_at, hits->at(1).created_at);
}

// The base SetUp has to run first, because the chat needs its project row.
struct UsageTest : ChatsTest {
    Session s;
    void SetUp() override {
        ChatsTest::SetUp();
        s = chat();
    }
    SessionUsage report(UsageReport r) {
        auto u = record_usage(store, s.id, r);
        EXPECT_TRUE(u) << (u ? "" : u.error().with_causes());
        return u ? *u : SessionUsage{};
    }
    // The sum over no rows is NULL in SQL, so coalesce turns it into 0. The column name is put
    // into the statement as it is and must be a real column.
    std::int64_t day_sum(const char* column) {
        return testing::query_int(store, fmt::format("SELECT coalesce(sum({}), 0) FROM usage_days", column));
    }
};

// A source reports its total so far, and the base remembers the last one, so 100 followed by 150
// adds 50 and the day holds 150, not 250.
TEST_F(UsageTest, running_totals_count_only_what_is_new) {
    report({.input_tokens = 100, .source = "k"});
    auto u = report({.input_tokens = 150, .source = "k"});
    EXPECT_EQ(u.input_tokens, 150u);
    EXPECT_EQ(u.base_input, 150u);
    EXPECT_EQ(day_sum("input_tokens"), 150);
    // A total below the base means that the source began again, so the whole 30 is new: 150 plus
    // 30 is 180, and the base drops to 30.
    u = report({.input_tokens = 30, .source = "k"});
    EXPECT_EQ(u.input_tokens, 180u) << "a fallen total starts again";
    EXPECT_EQ(u.base_input, 30u);
    // Another source has a count of its own. All 40 are added to give 220; measured against the
    // old base of 30, only 10 would have been.
    u = report({.input_tokens = 40, .source = "other"});
    EXPECT_EQ(u.input_tokens, 220u);
    EXPECT_EQ(u.base_session, "other");
    EXPECT_EQ(*session_usage(store, s.id), u);
}

// An increment is added whole, and equal reports are not taken for repeats. The base stays at 0
// because it belongs to running totals.
TEST_F(UsageTest, increments_add_and_leave_the_base) {
    report({.input_tokens = 100, .source = "", .increments = true});
    auto u = report({.input_tokens = 100, .source = "", .increments = true});
    EXPECT_EQ(u.input_tokens, 200u);
    EXPECT_EQ(u.base_input, 0u);
}

TEST_F(UsageTest, costs_are_running_totals) {
    report({.source = "k", .cost = UsageCost{0.5, "USD"}});
    // The second cost replaces the first as the total, so the chat has cost 0.75 and not 1.25.
    auto u = report({.source = "k", .cost = UsageCost{0.75, "USD"}});
    EXPECT_DOUBLE_EQ(u.cost, 0.75);
    EXPECT_EQ(u.currency, "USD");
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM usage_days"), 1) << "a cost alone writes a day";
    EXPECT_EQ(testing::query_text(store, "SELECT currency FROM usage_days"), "USD");
}

// How full the context is describes the present moment and is no consumption, so it is kept with
// the chat and adds nothing to a day.
TEST_F(UsageTest, a_context_alone_writes_no_day) {
    auto u = report({.context = ContextUse{10, 100}, .source = "k"});
    EXPECT_EQ(u.context, (ContextUse{10, 100}));
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM usage_days"), 0);
    EXPECT_EQ(testing::query_int(store, "SELECT context_used FROM session_usage"), 10);
}

// Each model has a separate row for the same chat and day. A report without a model is filed under
// an empty name, and the two m1 reports are added up in one row.
TEST_F(UsageTest, models_get_rows_of_their_own) {
    report({.output_tokens = 5, .source = "", .increments = true});
    report({.output_tokens = 5, .source = "", .model = "m1", .increments = true});
    report({.output_tokens = 5, .source = "", .model = "m1", .increments = true});
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM usage_days"), 2);
    EXPECT_EQ(testing::query_int(store, "SELECT output_tokens FROM usage_days WHERE model = 'm1'"), 10);
    EXPECT_EQ(testing::query_int(store, "SELECT output_tokens FROM usage_days WHERE model = ''"), 5);
}

TEST_F(UsageTest, days_are_listed_from_a_first_day) {
    Session other = chat(2);
    // The rows are planted out of date order and with a negative count, an integer cost and no
    // currency. The first lies before the requested day and is left out; the others come back by
    // date, each with the project of its chat.
    testing::exec(store, fmt::format("INSERT INTO usage_days (session_id, day, input_tokens, cost) VALUES "
                                     "({0}, '2024-01-01', 1, 0), ({0}, '2024-01-03', -5, 2), ({1}, '2024-01-02', 3, 1)",
                                     s.id, other.id));
    auto days = usage_since(store, "2024-01-02");
    ASSERT_TRUE(days) << days.error().with_causes();
    ASSERT_EQ(days->size(), 2u);
    EXPECT_EQ(days->at(0).day, "2024-01-02");
    EXPECT_EQ(days->at(0).project_id, 2);
    EXPECT_EQ(days->at(1).input_tokens, 0u) << "a negative count reads as 0";
    EXPECT_DOUBLE_EQ(days->at(1).cost, 2.0) << "an integer cost reads as a number";
    EXPECT_EQ(days->at(1).currency, std::nullopt);
}

// A run without lanes is still listed. The newer run comes first, but its lanes keep the order in
// which they were added; a new lane is open and has no chat.
TEST_F(ChatsTest, parallel_runs_list_newest_first_with_lanes_in_order) {
    EXPECT_TRUE(parallel_runs_of_project(store, 1)->empty());
    auto first = add_parallel_run(store, 1, "p1", "b1");
    auto second = add_parallel_run(store, 1, "p2", "b2");
    auto l1 = add_parallel_lane(store, *second, "a1", "/w1");
    auto l2 = add_parallel_lane(store, *second, "a2", "/w2");
    ASSERT_TRUE(set_lane_state(store, *l2, "applied"));
    auto runs = parallel_runs_of_project(store, 1);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ(runs->at(0).id, *second);
    EXPECT_TRUE(runs->at(1).lanes.empty());
    ASSERT_EQ(runs->at(0).lanes.size(), 2u);
    EXPECT_EQ(runs->at(0).lanes[0].id, *l1);
    EXPECT_EQ(runs->at(0).lanes[0].state, "open");
    EXPECT_EQ(runs->at(0).lanes[0].session_id, std::nullopt);
    EXPECT_EQ(runs->at(0).lanes[1].state, "applied");
    (void)first;
}

TEST_F(ChatsTest, typed_search_syntax_finds_its_words_and_the_best_fifty_come_newer_first) {
    Session a = chat();
    std::vector<NewMessage> many;
    for (int i = 0; i < 300; ++i)
        many.push_back({"user", "{\"text\":\"filler message number " + std::to_string(i) + "\"}"});
    // Sixty equal matches are more than the limit of 50 used below, so the search has to choose
    // among them.
    for (int i = 0; i < 60; ++i) many.push_back({"agent", "{\"text\":\"the same common words\"}"});
    const std::vector<std::string> odd = {"caf\u00e9-build broke", "C++ is fine", "AND so on", "foo\" bar",
                                          "NEAR(x stays"};
    // Built with the JSON library because one text contains a quote, which would break a body put
    // together by hand, and a body that is not JSON is not searchable.
    for (const auto& text : odd) many.push_back({"user", base::Json({{"text", text}}).dump()});
    ASSERT_TRUE(add_messages(store, a.id, many));
    // Gives each message a different time, which the strict comparison at the end needs.
    testing::exec(store, "UPDATE messages SET created_at = id * 1000");

    // Each is followed by a word of its message, so that it is matched whole
    // rather than as a prefix.
    for (const char* typed : {"caf\u00e9-build broke", "C++ is", "AND so", "foo\" bar", "NEAR(x stays"}) {
        auto hits = search_messages(store, std::nullopt, typed, 50);
        ASSERT_TRUE(hits) << typed << ": " << hits.error().with_causes();
        EXPECT_EQ(hits->size(), 1u) << typed;
    }
    EXPECT_EQ(search_messages(store, std::nullopt, "cafe", 50)->size(), 1u) << "diacritics are folded";

    auto common = search_messages(store, std::nullopt, "common words", 50);
    ASSERT_TRUE(common);
    ASSERT_EQ(common->size(), 50u);
    // Starts at 1 because each hit is compared with the one before it; equal times would fail as
    // well.
    for (std::size_t i = 1; i < common->size(); ++i) EXPECT_GT(common->at(i - 1).created_at, common->at(i).created_at);
}

}  // namespace
}  // namespace store
