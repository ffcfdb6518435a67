#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/remove_beneath.h"
#include "platform/replace_file.h"
#include "platform/root.h"
#include "store/kept_beside.h"
#include "store/kept_typing.h"
#include "store/settings.h"
#include "store/tests/support.h"
#include "test_support/refused_settings.h"

namespace store {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

struct KeptTypingTest : ::testing::Test {
    TempDir dir;
    StoreHandle store = testing::open_store(dir.path());

    // The next start: a handle of its own on the same file, with no cache.
    TypedFields after_restart(std::string_view key) {
        EXPECT_TRUE(finish_keeping_typed(10s));
        return kept_typed(testing::open_store(dir.path()), key);
    }
};

TEST_F(KeptTypingTest, what_was_typed_is_there_at_the_next_start_without_its_blank_fields) {
    keep_typed(store, "form.a", {{"title", "Crash on open"}, {"body", "  \n "}});
    keep_typed(store, "form.a", {{"title", "Crash on open"}, {"body", "When a file\nis open"}});
    keep_typed(store, "form.b", {{"name", " "}});
    EXPECT_EQ(after_restart("form.a"), (TypedFields{{"title", "Crash on open"}, {"body", "When a file\nis open"}}));
    EXPECT_TRUE(after_restart("form.b").empty());
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM settings WHERE key = 'form.b'"), 0);

    forget_typed(store, "form.a");
    EXPECT_TRUE(after_restart("form.a").empty());
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM settings WHERE key = 'form.a'"), 0);
}

TEST_F(KeptTypingTest, a_keep_never_waits_for_the_database_and_reads_back_while_it_waits) {
    {
        // A writer holding the connection: a keep written on the caller's
        // thread would block here for good.
        auto held = store.lock_conn();
        keep_typed(store, "form.c", {{"prompt", "Every morning, look at the logs"}});
        EXPECT_EQ(kept_typed(store, "form.c"), (TypedFields{{"prompt", "Every morning, look at the logs"}}));
        EXPECT_FALSE(finish_keeping_typed(20ms));
    }
    EXPECT_EQ(after_restart("form.c"), (TypedFields{{"prompt", "Every morning, look at the logs"}}));
}

TEST_F(KeptTypingTest, a_keep_the_store_refused_is_still_read_back_and_written_at_the_quit) {
    qm_test::refuse_settings(store, true);
    keep_typed(store, "form.f", {{"title", "Typed on a held database"}});
    EXPECT_FALSE(finish_keeping_typed(10s)) << "refused, and told so";
    EXPECT_EQ(kept_typed(store, "form.f"), (TypedFields{{"title", "Typed on a held database"}}));
    qm_test::refuse_settings(store, false);
    EXPECT_EQ(after_restart("form.f"), (TypedFields{{"title", "Typed on a held database"}}));
}

// The keeper writes on its own thread while a start lists the keys (the
// texts a quit kept beside the database, adopted and being stored): a key
// that moves from the keeper into the store meanwhile is listed all the
// same, and a forget on its way hides the stored key.
TEST_F(KeptTypingTest, a_key_being_stored_while_the_keys_are_listed_is_listed) {
    for (int i = 0; i < 300; ++i) {
        const std::string key = fmt::format("listed.{}", i);
        keep_typed(store, key, {{"text", "typed"}});
        const std::vector<std::string> keys = kept_typed_keys(store, "listed.");
        ASSERT_TRUE(std::ranges::find(keys, key) != keys.end()) << key << " of " << keys.size();
    }
    ASSERT_TRUE(finish_keeping_typed(10s));
    forget_typed(store, "listed.7");
    const std::vector<std::string> keys = kept_typed_keys(store, "listed.");
    EXPECT_EQ(keys.size(), 299u);
    EXPECT_TRUE(std::ranges::find(keys, "listed.7") == keys.end());
}

// What the store still refuses at the quit waits beside the database; the
// next start reads it back at once and stores it, then lets the file go.
// Where no file can be written, the quit is told what is lost.
TEST_F(KeptTypingTest, what_the_store_refuses_at_the_quit_is_kept_beside_it_for_the_next_start) {
    const std::filesystem::path folder = *kept_beside_folder(store);
    const auto kept_files = [&] {
        std::vector<std::string> names;
        if (std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        return names;
    };
    qm_test::refuse_settings(store, true);
    keep_typed(store, "form.g", {{"name", "Weekly digest"}, {"time", "07:30"}});
    EXPECT_FALSE(finish_keeping_typed(10s));
    EXPECT_EQ(unwritten_typed().forms, 1u);
    ASSERT_TRUE(keep_unwritten_typed_beside());
    EXPECT_EQ(unwritten_typed().forms, 0u) << "kept, so nothing is left to keep";
    ASSERT_EQ(kept_files().size(), 1u);
    qm_test::refuse_settings(store, false);

    // A file not of ours beside it is left alone.
    ASSERT_TRUE(platform::write_file_atomically(*platform::open_own_folder(folder), "typed-0-0-0.json", "{}"));
    const StoreHandle next = testing::open_store(dir.path());
    adopt_kept_elsewhere(next);
    adopt_typed_kept_beside(next);
    EXPECT_FALSE(std::filesystem::exists(*kept_elsewhere_folder(next))) << "nothing was kept there";
    EXPECT_EQ(kept_typed(next, "form.g"), (TypedFields{{"name", "Weekly digest"}, {"time", "07:30"}}));
    EXPECT_TRUE(finish_keeping_typed(10s));
    EXPECT_EQ(kept_typed(testing::open_store(dir.path()), "form.g"),
              (TypedFields{{"name", "Weekly digest"}, {"time", "07:30"}}));
    EXPECT_EQ(kept_files(), std::vector<std::string>{"typed-0-0-0.json"});
    ASSERT_TRUE(platform::remove_beneath(*platform::open_own_folder(folder), "typed-0-0-0.json"));

    // No folder can be made there (as on a full disk): the runtime folder
    // takes the file, and the next start moves it back beside the database
    // once that takes it, then stores it.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(platform::write_file_atomically(*platform::open_own_folder(dir.path()), "unsaved-chats", "x"));
    const std::filesystem::path elsewhere = *kept_elsewhere_folder(store);
    EXPECT_TRUE(try_keeping_beside(store, 1024));
    qm_test::refuse_settings(store, true);
    keep_typed(store, "form.k", {{"note", "Typed on a full disk"}});
    EXPECT_FALSE(finish_keeping_typed(10s));
    ASSERT_TRUE(keep_unwritten_typed_beside());
    qm_test::refuse_settings(store, false);
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), {}), 1);
    // A file there not of ours stays where it is.
    ASSERT_TRUE(platform::write_file_atomically(*platform::open_own_folder(elsewhere), "typed-1-1-1.json", "{}"));
    {
        // The folder beside still refuses: the keeper reads the file where it is.
        const StoreHandle refused = testing::open_store(dir.path());
        adopt_kept_elsewhere(refused);
        adopt_typed_kept_beside(refused);
        EXPECT_EQ(kept_typed(refused, "form.k"), (TypedFields{{"note", "Typed on a full disk"}}));
        EXPECT_TRUE(finish_keeping_typed(10s));
    }
    forget_typed(store, "form.k");
    EXPECT_TRUE(finish_keeping_typed(10s));
    std::filesystem::remove(dir.path() / "unsaved-chats");
    qm_test::refuse_settings(store, true);
    keep_typed(store, "form.m", {{"note", "Moved back"}});
    EXPECT_FALSE(finish_keeping_typed(10s));
    std::ofstream(dir.path() / "unsaved-chats") << "x";
    ASSERT_TRUE(keep_unwritten_typed_beside());
    qm_test::refuse_settings(store, false);
    std::filesystem::remove(dir.path() / "unsaved-chats");
    const StoreHandle moved = testing::open_store(dir.path());
    adopt_kept_elsewhere(moved);
    EXPECT_EQ(kept_files().size(), 1u) << "moved beside the database";
    adopt_typed_kept_beside(moved);
    EXPECT_EQ(kept_typed(moved, "form.m"), (TypedFields{{"note", "Moved back"}}));
    EXPECT_TRUE(finish_keeping_typed(10s));
    EXPECT_TRUE(kept_files().empty()) << "stored, so let go";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"typed-1-1-1.json"});
    // Emptied, it goes at the next start; another database's empty one stays.
    const std::filesystem::path other = elsewhere.parent_path() / fmt::format("unsaved-{:016x}", ::getpid());
    ASSERT_TRUE(platform::open_own_folder(other));
    ASSERT_TRUE(platform::remove_beneath(*platform::open_own_folder(elsewhere), "typed-1-1-1.json"));
    adopt_kept_elsewhere(testing::open_store(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    EXPECT_TRUE(std::filesystem::is_directory(other));
    std::filesystem::remove(other);

    // Neither folder takes a file: the loss is named.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(platform::write_file_atomically(*platform::open_own_folder(dir.path()), "unsaved-chats", "x"));
    std::filesystem::remove_all(elsewhere);
    std::ofstream(elsewhere) << "x";
    EXPECT_FALSE(try_keeping_beside(store, 1024));
    qm_test::refuse_settings(store, true);
    keep_typed(store, "form.h", {{"note", "Check the null case"}});
    EXPECT_FALSE(finish_keeping_typed(10s));
    const base::Result<void> lost = keep_unwritten_typed_beside();
    std::filesystem::remove(elsewhere);
    ASSERT_FALSE(lost);
    EXPECT_NE(lost.error().with_causes().find("form.h"), std::string::npos) << lost.error().with_causes();
    qm_test::refuse_settings(store, false);
    EXPECT_TRUE(finish_keeping_typed(10s));
}

// A field handed in shared (a long draft as its input shows it) reads back
// while it waits, is stored, and is kept beside the database at the quit
// as the same field copied would be; a blank one is not kept.
TEST_F(KeptTypingTest, a_shared_field_is_kept_as_the_same_field_copied) {
    struct Shared final : SharedTyping {
        explicit Shared(std::string text) : held(std::move(text)) {}
        std::string text() const override { return held; }
        std::size_t size() const override { return held.size(); }
        bool blank() const override { return base::trim_unicode_space(held).empty(); }
        std::string held;
    };
    const auto shared = [](std::string text) {
        return SharedFields{{"text", std::make_shared<const Shared>(std::move(text))}};
    };
    const std::string draft = "A long draft, \"quoted\" é\n" + std::string(100'000, 'x');
    const TypedFields copied{{"text", draft}, {"attachments", "[]"}};
    keep_typed(store, "form.copied", copied);
    {
        auto held = store.lock_conn();
        keep_typed(store, "form.shared", {{"text", "an older copy"}, {"attachments", "[]"}}, shared(draft));
        EXPECT_EQ(kept_typed(store, "form.shared"), copied);
        EXPECT_GE(unwritten_typed().bytes, draft.size());
    }
    EXPECT_EQ(after_restart("form.shared"), copied);
    const StoreHandle next = testing::open_store(dir.path());
    EXPECT_EQ(get_setting(next, "form.shared"), get_setting(next, "form.copied"));

    keep_typed(store, "form.shared", {}, shared(" \n "));
    EXPECT_TRUE(after_restart("form.shared").empty());
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM settings WHERE key = 'form.shared'"), 0);

    qm_test::refuse_settings(store, true);
    keep_typed(store, "form.beside", {}, shared(draft));
    EXPECT_FALSE(finish_keeping_typed(10s));
    ASSERT_TRUE(keep_unwritten_typed_beside());
    qm_test::refuse_settings(store, false);
    const StoreHandle later = testing::open_store(dir.path());
    adopt_typed_kept_beside(later);
    EXPECT_EQ(kept_typed(later, "form.beside"), (TypedFields{{"text", draft}}));
    EXPECT_TRUE(finish_keeping_typed(10s));
}

TEST_F(KeptTypingTest, a_stored_field_that_is_not_a_text_is_left_out) {
    ASSERT_TRUE(set_setting(store, "form.d", base::parse_json(R"({"a":"x","b":3,"c":null})").value()));
    EXPECT_EQ(after_restart("form.d"), (TypedFields{{"a", "x"}}));
    ASSERT_TRUE(set_setting(store, "form.e", base::parse_json(R"(["x"])").value()));
    EXPECT_TRUE(after_restart("form.e").empty());
}

}  // namespace
}  // namespace store
