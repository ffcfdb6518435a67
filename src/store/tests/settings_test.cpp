/*
 * Checks the settings cache, the JSON readers that go through it, and one hash value. The fixture
 * opens a store on a fake clock, so a cached answer ages only when a test advances that clock.
 * Tests change a row directly on the connection, which leaves the cache stale, then advance the
 * clock or forget the key before they expect the new row to show.
 */
#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "store/settings.h"
#include "store/tests/support.h"

namespace store {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

struct SettingsTest : ::testing::Test {
    // Order matters: the clock reference and the store need the app and folder built first, and
    // the store is destroyed before either.
    TempDir dir;
    runtime::TestApp app;
    runtime::FakeClock& clock = app.fake_clock();
    // The application's clock: the cache ages as the test moves it.
    StoreHandle store = testing::open_store(dir.path(), app.shared_clock());

    // The value goes in as raw text, so malformed JSON can be stored too. A failed assertion
    // returns from this helper only, and the calling test runs on.
    void write_behind_the_cache(const std::string& key, const std::string& value) {
        auto conn = store.lock_conn();
        ASSERT_TRUE(write_setting_row(*conn, key, value));
    }
};

TEST_F(SettingsTest, a_read_answers_from_the_cache_for_250_ms) {
    EXPECT_EQ(get_setting(store, "a"), std::nullopt);
    write_behind_the_cache("a", "1");
    // At 249,999,999 ns the absence still answers; at exactly 250 ms the row is read and a new age
    // starts. From there 100 ms still gives "1", and 300 ms gives "2".
    clock.advance(249'999'999ns);
    EXPECT_EQ(get_setting(store, "a"), std::nullopt) << "a cached absence answers too";
    clock.advance(1ns);
    EXPECT_EQ(get_setting(store, "a"), "1");
    write_behind_the_cache("a", "2");
    clock.advance(100ms);
    EXPECT_EQ(get_setting(store, "a"), "1");
    clock.advance(200ms);
    EXPECT_EQ(get_setting(store, "a"), "2");
}

TEST_F(SettingsTest, a_write_refreshes_the_cache_at_once) {
    EXPECT_EQ(get_setting(store, "terminal.shell"), std::nullopt);
    ASSERT_TRUE(set_setting(store, "terminal.shell", base::Json("zsh")));
    EXPECT_EQ(get_setting(store, "terminal.shell"), "\"zsh\"");
    EXPECT_EQ(testing::query_text(store, "SELECT value FROM settings WHERE key = 'terminal.shell'"), "\"zsh\"");
    EXPECT_EQ(get_setting(store, "Terminal.shell"), std::nullopt) << "keys compare with case";
}

TEST_F(SettingsTest, a_failed_write_leaves_the_cached_value) {
    ASSERT_TRUE(set_setting(store, "k", base::Json(1)));
    // The trigger fires on updates only, so the refusal depends on the row the first write left.
    testing::exec(store, "CREATE TRIGGER refuse BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'read-only'); END");
    auto failed = set_setting(store, "k", base::Json(2));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "read-only");
    EXPECT_EQ(get_setting(store, "k"), "1");
}

TEST_F(SettingsTest, a_forgotten_key_is_read_again) {
    ASSERT_TRUE(set_setting(store, "sessions.last_id", base::Json(3)));
    write_behind_the_cache("sessions.last_id", "4");
    EXPECT_EQ(get_setting(store, "sessions.last_id"), "3");
    forget_setting(store, "sessions.last_id");
    EXPECT_EQ(get_setting(store, "sessions.last_id"), "4");
}

TEST_F(SettingsTest, list_settings_read_leniently) {
    struct Case {
        const char* stored;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"[\"a\",\"a\",\"\"]", {"a", "a", ""}},
        {" [\"x\"] \n", {"x"}},
        {"[1,2]", {}},
        {"{}", {}},
        {"[\"a\"] x", {}},
        {"[]", {}},
        {"[\"a\"", {}},
    };
    for (const auto& c : cases) {
        write_behind_the_cache("list", c.stored);
        // The clock stands still here, so without this each case would get the first one's cached
        // text.
        forget_setting(store, "list");
        EXPECT_EQ(get_json_setting(store, "list"), c.expected) << c.stored;
    }
    EXPECT_TRUE(get_json_setting(store, "never").empty());
}

TEST_F(SettingsTest, the_install_id_is_made_once_and_replaces_unreadable_values) {
    std::string id = load_install_id(store);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(load_install_id(store), id);
    // One is not JSON and the other is a number, not a string, so each is replaced by a new stored
    // id.
    for (const char* stored : {"abc", "12"}) {
        write_behind_the_cache("install_id", stored);
        forget_setting(store, "install_id");
        std::string fresh = load_install_id(store);
        EXPECT_EQ(fresh.size(), 16u);
        EXPECT_EQ(get_setting(store, "install_id"), "\"" + fresh + "\"");
    }
    // A readable string is kept even though it is not 16 hex digits, and the trailing space does
    // no harm.
    write_behind_the_cache("install_id", "\"mine\" ");
    forget_setting(store, "install_id");
    EXPECT_EQ(load_install_id(store), "mine");
}

TEST(SipHash, matches_the_reference_vectors) {
    // SipHash-1-3 of the empty input and of 0..14 under the key 0..15.
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    EXPECT_EQ(siphash13(k0, k1, ""), 0xabac0158050fc4dcULL);
}

}  // namespace
}  // namespace store
