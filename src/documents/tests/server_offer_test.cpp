/*
 * Checks which language server is offered for a file and how often the offer returns. The path
 * picks the offer, and OfferedServers then weighs the file that showed it first in this run,
 * whether it was answered, and the time of the last offer kept in a setting. The current time is
 * passed in as milliseconds, so the tests cross thirty days by plain arithmetic. Settings are
 * written while the app runs, so they are read back only after it is idle.
 */
#include "documents/server_offer.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// 24 x 60 x 60 x 1000 milliseconds.
constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t start_ms = 1'735'689'600'000;  // 2025-01-01

TEST(ServerOffer, names_the_first_server_of_the_extension_that_installs_with_a_command) {
    const ServerOffer pyright{"Pyright", "npm install -g pyright"};
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    // Extensions match in any case, as MAIN.RS shows. A file named just .rs has no extension,
    // since a leading dot begins the name, and so gets no offer.
    const Case cases[] = {
        {"/p/app.py", "Pyright"},  // before the Python server that serves the same files
        {"/p/types.pyi", "Pyright"},     {"/p/app.ts", "TypeScript"},    {"/p/app.js", "TypeScript"},
        {"/p/MAIN.RS", "rust-analyzer"}, {"/p/main.go", "gopls"},        {"/p/main.c", std::nullopt},
        {"/p/main.cpp", std::nullopt},   {"/p/Main.kt", std::nullopt},   {"/p/Main.java", std::nullopt},
        {"/p/main.swift", std::nullopt}, {"/p/main.dart", std::nullopt}, {"/p/main.zig", std::nullopt},
        {"/p/init.lua", std::nullopt},   {"/p/notes.txt", std::nullopt}, {"/p/Makefile", std::nullopt},
        {"/p/.rs", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<ServerOffer> offer = offer_for_path(c.path);
        EXPECT_EQ(offer ? std::optional(offer->name) : std::nullopt, c.name);
    }
    // The cases compare names only; this one also compares the install command.
    EXPECT_EQ(offer_for_path("/p/app.py"), pyright);
}

TEST(ServerOffer, the_stored_times_count_only_as_an_object_of_integers) {
    // Negative times are accepted as they stand, and an empty object is a valid answer with no
    // offers.
    EXPECT_EQ(parse_offer_times(R"({"Pyright":5,"TypeScript":-3})"), (OfferTimes{{"Pyright", 5}, {"TypeScript", -3}}));
    EXPECT_EQ(parse_offer_times("{}"), OfferTimes{});
    // One bad value voids the whole object: the good Pyright time is lost with the gopls string.
    // The result is no value at all, which differs from an empty map.
    for (const char* bad : {R"({"Pyright":5,"gopls":"5"})", R"({"Pyright":1.5})", "[1]", "7", "{", ""})
        EXPECT_EQ(parse_offer_times(bad), std::nullopt) << bad;
}

struct OfferRun : ::testing::Test {
    runtime::TestApp app;
    qm_test::TempDir dir;
    // Opened inside dir, so dir has to be declared before it.
    store::StoreHandle store = store::StoreHandle::open(dir.path() / "q.db").value();
    const ServerOffer typescript{"TypeScript", "npm install -g typescript-language-server typescript"};
    const ServerOffer gopls{"gopls", "go install golang.org/x/tools/gopls@latest"};

    // Runs the app first so that a pending write has landed. A missing setting and one that cannot
    // be parsed both give no value.
    std::optional<OfferTimes> stored() {
        app.run_until_idle();
        const auto text = store::get_setting(store, offered_setting);
        return text ? parse_offer_times(*text) : std::nullopt;
    }
};

TEST_F(OfferRun, within_a_run_only_the_first_file_shows_the_offer_until_it_is_answered) {
    OfferedServers run;
    EXPECT_TRUE(run.decide(typescript, "/w/a.ts", start_ms, &store, app));
    // A JavaScript file is served by the same server: one offer covers both.
    EXPECT_FALSE(run.decide(typescript, "/w/b.js", start_ms + 1, &store, app));
    // The file that first showed the offer keeps showing it when asked again, and the stored time
    // below stays at the first offer, not 2 ms later.
    EXPECT_TRUE(run.decide(typescript, "/w/a.ts", start_ms + 2, &store, app));
    EXPECT_TRUE(run.decide(gopls, "/w/main.go", start_ms + 3, &store, app));
    EXPECT_EQ(stored(), (OfferTimes{{"TypeScript", start_ms}, {"gopls", start_ms + 3}}));

    run.note_answered("TypeScript");
    // After an answer even the file that showed the offer is refused.
    EXPECT_FALSE(run.decide(typescript, "/w/a.ts", start_ms + 4, &store, app));
    EXPECT_FALSE(run.decide(typescript, "/w/c.ts", start_ms + 4, &store, app));
    // Answering writes nothing: the month counts from the first offer.
    EXPECT_EQ(stored()->at("TypeScript"), start_ms);
}

TEST_F(OfferRun, a_later_run_offers_again_only_thirty_days_after_the_last_offer) {
    {
        OfferedServers first;
        ASSERT_TRUE(first.decide(typescript, "/w/a.ts", start_ms, &store, app));
    }
    // Lets the first run's time reach the store before the next runs load it.
    app.run_until_idle();
    struct Case {
        std::int64_t now;
        bool offered;
    };
    // The limit is inclusive: one millisecond short of thirty days is refused and exactly thirty
    // days is accepted. The accepted case stands last because it replaces the stored time that the
    // others are measured from.
    const Case cases[] = {
        {start_ms + 29 * day_ms, false},
        {start_ms + 30 * day_ms - 1, false},
        {start_ms - day_ms, false},  // a stored time in the future
        {start_ms + 30 * day_ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now - start_ms);
        OfferedServers next;
        next.load(store);
        // No store is passed here, yet the new time is expected in the setting below: after load
        // the run writes to the store it loaded from.
        EXPECT_EQ(next.decide(typescript, "/w/other.ts", c.now, nullptr, app), c.offered);
        if (c.offered) {
            EXPECT_EQ(stored()->at("TypeScript"), c.now);
        }
    }
}

TEST_F(OfferRun, an_unreadable_setting_counts_as_no_offer_and_is_written_anew) {
    // The string for gopls makes the whole setting unreadable, so the valid TypeScript time is
    // dropped too. That is why an offer only one day later goes through, and why the rewritten
    // setting holds TypeScript alone.
    ASSERT_TRUE(store::set_setting(store, offered_setting, base::Json{{"TypeScript", start_ms}, {"gopls", "soon"}}));
    OfferedServers run;
    run.load(store);
    EXPECT_TRUE(run.offer_times().empty());
    EXPECT_TRUE(run.decide(typescript, "/w/a.ts", start_ms + day_ms, nullptr, app));
    EXPECT_EQ(stored(), (OfferTimes{{"TypeScript", start_ms + day_ms}}));
}

TEST(ServerOfferWithoutStore, is_remembered_for_the_run_only) {
    runtime::TestApp app;
    OfferedServers run;
    const ServerOffer offer{"gopls", "go install golang.org/x/tools/gopls@latest"};
    EXPECT_TRUE(run.decide(offer, "/w/main.go", start_ms, nullptr, app));
    // With neither a store nor a load, the rule of one file per run still holds, from memory.
    EXPECT_FALSE(run.decide(offer, "/w/other.go", start_ms, nullptr, app));
    EXPECT_EQ(run.offer_times(), (OfferTimes{{"gopls", start_ms}}));
}

}  // namespace
}  // namespace documents
