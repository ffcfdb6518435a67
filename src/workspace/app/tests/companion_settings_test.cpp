/*
 * Tests how the companion's settings are read, changed and written back as JSON text. The fixture
 * plays the running companion through a global of three callbacks, so a change goes through the
 * store first and then shows in the fixture's record and window flag. The last test needs no app
 * and feeds texts straight to the reader and the writer.
 */
#include "workspace/app/companion_settings.h"

#include <gtest/gtest.h>

#include "test_support/log_capture.h"
#include "workspace/app/tests/app_fixture.h"

namespace workspace {
namespace {

// The running companion as far as its settings page sees it: the record it
// read at its start, and whether its window is open.
class CompanionSettingsTest : public testing::AppFixture {
protected:
    CompanionSettingsTest() { load(); }
    // Call this after the test has written its stored text, because the record is loaded here
    // once. The callbacks hold this fixture by pointer and work on its members.
    void make_companion() {
        record = companion::load_settings(store());
        app.set_global(CompanionHost{
            .current = [this](const runtime::App&) { return record; },
            .edit = [this](const std::function<void(CompanionSettings&)>& change, runtime::App&) { change(record); },
            .follow = [this](runtime::App&) { window_open = record.on; },
        });
    }
    // The write runs on the store's writer lane; its answer comes back.
    std::optional<base::Result<void>> change(const std::function<void(CompanionSettings&)>& edit) {
        // Stays empty if the callback never runs, so a test can tell a missing answer from a
        // failed one. The callback writes to this local by reference, which is why the loop is run
        // until idle before returning.
        std::optional<base::Result<void>> answer;
        companion::change_setting(
            edit, [&](const base::Result<void>& saved, runtime::App&) { answer = saved; }, app);
        app.run_until_idle();
        return answer;
    }

    CompanionSettings record;
    // Starts as true, so a false value can only have come from the follow callback.
    bool window_open = true;
};

TEST_F(CompanionSettingsTest, further_members_survive_every_change_after_the_known_ones) {
    // The unknown members stand before and between the known ones here. The written text puts the
    // known ones first in a fixed order and then the unknown ones in the order they were read.
    write(companion_key, R"({"later":{"x":[1,2]},"size":"large","first":"kept","on":true,"screen":"s-1"})");
    make_companion();
    EXPECT_EQ(record.size, 2);
    // Corner and colour_at_rest were absent from the stored text; a change to one member writes
    // out the defaults of the others too.
    change([](CompanionSettings& s) { s.character = 4; });
    EXPECT_EQ(stored(companion_key),
              R"({"on":true,"character":"knight","size":"large","corner":"bottom_right","colour_at_rest":false,)"
              R"("screen":"s-1","later":{"x":[1,2]},"first":"kept"})");
    change([](CompanionSettings& s) { s.corner = 1; });
    // Switching off also has to reach follow, which copies the record's on value into window_open.
    change([](CompanionSettings& s) { s.on = false; });
    EXPECT_FALSE(window_open);
    EXPECT_EQ(stored(companion_key),
              R"({"on":false,"character":"knight","size":"large","corner":"bottom_left","colour_at_rest":false,)"
              R"("screen":"s-1","later":{"x":[1,2]},"first":"kept"})");
    // What was written reads back as the same record.
    EXPECT_EQ(companion::load_settings(store()), record);
}

TEST_F(CompanionSettingsTest, a_refused_write_changes_nothing_and_its_refusal_reaches_the_row) {
    write(companion_key, R"({"character":"cat"})");
    make_companion();
    qm_test::LogCapture log;
    refuse_writes(true);
    // The stored cat reads as 2, so asking for 3 would show in the record if the edit were applied
    // despite the refusal.
    const auto answer = change([](CompanionSettings& s) { s.character = 3; });
    refuse_writes(false);
    // Two layers are checked: that an answer came at all, and then that the answer is a failure.
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_EQ(record.character, 2) << "the running companion keeps what the store holds";
    const auto warnings = log.messages("WARN", std::string(companion_log_target));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("keeping the companion's settings: ")) << warnings[0];
    // The read cache was left alone: the stored record still reads as before.
    EXPECT_EQ(stored(companion_key), R"({"character":"cat"})");
    EXPECT_EQ(companion::load_settings(store()).character, 2);
}

// One fault discards the whole text: a good size of large next to a wrong type, a null, a repeated
// known member or trailing characters still reads as the defaults. An empty object and surrounding
// spaces are no fault. A size given as an object with the single member large reads as large if
// its value is null, but not if it is 1.
TEST(CompanionSettingsText, a_stored_text_with_any_fault_reads_as_the_defaults) {
    const CompanionSettings defaults;
    CompanionSettings large;
    large.size = 2;
    struct Case {
        const char* text;
        bool defaults;
    } cases[] = {
        {"{}", true},
        {" {\"size\":\"large\"} ", false},
        {R"({"size":"Large"})", true},
        {R"({"size":"large","on":1})", true},
        {R"({"size":"large","screen":null})", true},
        {R"({"size":"large","on":true,"on":false})", true},
        {R"({"size":"large"} x)", true},
        {R"(["size"])", true},
        {R"({"size":{"large":null}})", false},
        {R"({"size":{"large":1}})", true},
    };
    for (const auto& c : cases) {
        const CompanionSettings read = companion::read_settings(c.text);
        if (c.defaults)
            EXPECT_EQ(read, defaults) << c.text;
        else
            EXPECT_EQ(read, large) << c.text;
    }
    // The writer puts out every known member, including those at their default, so the text does
    // not depend on what was changed.
    EXPECT_EQ(companion::settings_text(defaults),
              R"({"on":true,"character":"dog","size":"medium","corner":"bottom_right","colour_at_rest":false,)"
              R"("screen":""})");
    // A repeated unknown member keeps its first place with its last value.
    EXPECT_EQ(companion::settings_text(companion::read_settings(R"({"a":1,"b":2,"a":3})")),
              R"({"on":true,"character":"dog","size":"medium","corner":"bottom_right","colour_at_rest":false,)"
              R"("screen":"","a":3,"b":2})");
}

}  // namespace
}  // namespace workspace
