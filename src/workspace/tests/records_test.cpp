/*
 * Pins down the exact text of the workspace's saved records and what is accepted when they are
 * read back: preferences, the appearance choice, plain string and id settings, and the device
 * mirroring map. Parsing and formatting are tested on bare strings, while saving and loading go
 * through an in-memory store. That store keeps a read cache, so several tests read a key before
 * saving it, or drop the cached value, to tell a cached answer from a stored one.
 */
#include "workspace/records.h"

#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "store/settings.h"
#include "store/waits.h"

namespace workspace {
namespace {

using theme::Preferences;

// The database exists only in memory and goes away with the handle, so nothing carries over
// between tests. The app is declared first because the store shares its clock.
class Store : public ::testing::Test {
protected:
    Store() {
        auto opened = store::StoreHandle::open(":memory:", {.clock = app.shared_clock(), .migrations = {}});
        if (!opened) ADD_FAILURE() << opened.error().with_causes();
        handle.emplace(std::move(*opened));
    }
    const store::StoreHandle& store() const { return *handle; }
    std::optional<std::string> stored(std::string_view key) const { return store::get_setting(store(), key); }

    runtime::TestApp app;
    std::optional<store::StoreHandle> handle;
};

TEST(PreferencesRecord, is_written_compact_in_its_fixed_order) {
    Preferences p;
    p.code_font_size = 13.5f;
    // As a double this float is about 13.30000019; the text must still say 13.3. A whole size such
    // as 16 keeps its decimal and is written as 16.0.
    p.terminal_font_size = 13.3f;
    // Unknown members are written after the known ones, and the numbers keep their kind: 1 stays
    // an integer and 2.5 a fraction.
    p.extra["later"] = base::Json::array({1, 2.5});
    EXPECT_EQ(preferences_text(p),
              R"({"ui_font":"","ui_font_size":16.0,"code_font":"","code_font_size":13.5,"terminal_font_size":13.3,)"
              R"("corners":"rounded","editor":{"tab_size":4,"soft_wrap":false,"line_numbers":true,)"
              R"("indent_guides":true,"folding":true,"auto_save":"off"},"dark_theme":"classic",)"
              R"("chat_width":"comfortable","rail_names":true,"accent":"theme","density":"comfortable",)"
              R"("sizes_version":2,"later":[1,2.5]})");
}

TEST(PreferencesRecord, reads_with_defaults_and_keeps_what_it_does_not_know) {
    auto empty = parse_preferences(" \t\r\n{} \n");
    ASSERT_TRUE(empty) << empty.error().message();
    Preferences defaults;
    // A record without a version reads as version 0, not as the current one. That is how an old
    // record can be recognised when its sizes are upgraded.
    defaults.sizes_version = 0;
    EXPECT_EQ(*empty, defaults);

    // Mixes values that are tolerated. Unknown words for chat_width and auto_save fall back to the
    // defaults, and "Accent" counts as an unknown key because names are case-sensitive. The tab
    // size and version are the largest unsigned 64-bit and 32-bit numbers, which must not overflow
    // or lose digits.
    auto read = parse_preferences(
        R"({"Accent":"x","chat_width":"narrow","future":{"b":1,"a":2},"editor":{"auto_save":"sometimes",)"
        R"("tab_size":18446744073709551615,"mystery":1},"ui_font_size":-3,"code_font_size":100,)"
        R"("terminal_font_size":0,"future":[3],"sizes_version":4294967295,"accent":"teal"})");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->chat_width, theme::ChatWidth::Comfortable);
    EXPECT_EQ(read->editor.auto_save, theme::AutoSave::Off);
    EXPECT_EQ(read->editor.tab_size, 18446744073709551615ull);
    EXPECT_EQ(read->accent, theme::Accent::Teal);
    std::string text = preferences_text(*read);
    // Sizes come back unbounded; the kept keys after the known ones, the
    // repeated one with its later value in its first place; the unknown
    // editor key is dropped.
    EXPECT_NE(text.find(R"("ui_font_size":-3.0,"code_font":"","code_font_size":100.0,"terminal_font_size":0.0)"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(R"("sizes_version":4294967295,"Accent":"x","future":[3]})")) << text;
    EXPECT_EQ(text.find("mystery"), std::string::npos);
    EXPECT_NE(text.find(R"("chat_width":"comfortable")"), std::string::npos);
    auto again = parse_preferences(text);
    ASSERT_TRUE(again);
    // Writing what was just written and read gives the same text, so repeated saves do not reorder
    // or lose the kept members.
    EXPECT_EQ(preferences_text(*again), text);
}

// The limits of that tolerance: an unknown accent, a wrong type, a null or a repeated known key
// rejects everything. auto_save shows the line between the two, since an unknown string falls back
// but true is an error. 4294967296 is one more than the version field can hold.
TEST(PreferencesRecord, one_bad_member_makes_the_whole_record_unreadable) {
    const char* bad[] = {
        "",
        "[]",
        R"("x")",
        R"({} x)",
        R"({"accent":"purple"})",
        R"({"corners":null})",
        R"({"ui_font_size":"16"})",
        R"({"editor":{"tab_size":-1}})",
        R"({"editor":{"tab_size":4.5}})",
        R"({"density":"compact","density":"compact"})",
        R"({"editor":{"folding":true,"folding":true}})",
        R"({"rail_names":1})",
        R"({"sizes_version":4294967296})",
        R"({"editor":{"auto_save":true}})",
        R"({"editor":[]})",
        R"({"ui_font":null})",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_preferences(text)) << text;
}

TEST_F(Store, preferences_are_saved_under_their_key_and_read_back_at_once) {
    // A read caches the missing record first.
    EXPECT_EQ(stored(preferences_key), std::nullopt);
    Preferences p;
    p.density = theme::Density::Spacious;
    ASSERT_TRUE(save_preferences(store(), p));
    // Had the save not refreshed the cache, this would still answer that there is no record.
    EXPECT_EQ(stored(preferences_key), preferences_text(p));
}

// Besides the plain strings, a form without a value may be written as an object holding null, as
// in {"dark":null}. A theme needs a string, the object may hold one key only, and letter case
// counts.
TEST(AppearanceRecord, reads_the_four_forms_and_nothing_else) {
    using A = Appearance;
    struct Case {
        const char* text;
        std::optional<A> read;
    } cases[] = {
        {R"("system")", A::system()},
        {"\n \"dark\"\t\r\n", A::dark()},
        {R"("light")", A::light()},
        {R"({"theme":"Warm Dark"})", A::named("Warm Dark")},
        {R"({"dark":null})", A::dark()},
        {R"({"system":null})", A::system()},
        {"", std::nullopt},
        {R"("theme")", std::nullopt},
        {R"("Dark")", std::nullopt},
        {R"({"theme":null})", std::nullopt},
        {R"({"theme":3})", std::nullopt},
        {R"({"theme":"A","x":1})", std::nullopt},
        {R"({"dark":true})", std::nullopt},
        {R"("light" x)", std::nullopt},
        {R"({})", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_appearance(c.text), c.read) << c.text;
}

TEST_F(Store, the_theme_choice_round_trips_and_defaults_to_system) {
    EXPECT_EQ(load_appearance(store()), Appearance::system());
    ASSERT_TRUE(save_appearance(store(), Appearance::light()));
    EXPECT_EQ(stored(appearance_key), R"("light")");
    EXPECT_EQ(load_appearance(store()), Appearance::light());
    // The cache answered light a moment ago; the save refreshed it.
    Appearance odd = Appearance::named("My \"Quoted\" \\ Theme");
    ASSERT_TRUE(save_appearance(store(), odd));
    EXPECT_EQ(stored(appearance_key), R"({"theme":"My \"Quoted\" \\ Theme"})");
    EXPECT_EQ(load_appearance(store()), odd);
    // A theme that no longer exists still reads back.
    ASSERT_TRUE(store::set_setting(store(), appearance_key, base::Json("Dark")));
    // "Dark" with a capital is none of the accepted forms, so loading falls back to the system
    // appearance instead of reporting an error.
    EXPECT_EQ(load_appearance(store()), Appearance::system());
}

TEST_F(Store, a_kept_setting_reads_back_at_once_and_the_store_keeps_the_last_value) {
    {
        // Through the writer lane: a write made here stops the checked build.
        const store::UiThreadWritesStop stop;
        keep_setting_string(app, store(), shell_key, "zsh");
        keep_setting_id(app, store(), "quick_chat.session", 42);
        keep_setting_string(app, store(), shell_key, "fish");
        // The lane has not run yet, so these answers come from the cache, which already holds the
        // newest value. The id is kept as a bare number, not as a string.
        EXPECT_EQ(stored(shell_key), R"("fish")");
        EXPECT_EQ(stored("quick_chat.session"), "42");
    }
    app.run_until_idle();
    // Dropping the cached values makes the next reads come from the rows. "fish" there shows that
    // the queued writes ended with the later one.
    for (std::string_view key : {shell_key, std::string_view("quick_chat.session")})
        store::forget_setting(store(), key);
    EXPECT_EQ(stored(shell_key), R"("fish")");
    EXPECT_EQ(stored("quick_chat.session"), "42");
    keep_setting_id(app, store(), "quick_chat.session", std::nullopt);
    app.run_until_idle();
    store::forget_setting(store(), "quick_chat.session");
    // Clearing an id stores a JSON null; the row is not removed.
    EXPECT_EQ(stored("quick_chat.session"), "null");
}

TEST_F(Store, text_settings_are_json_strings) {
    ASSERT_TRUE(save_setting_string(store(), quick_chat_shortcut_key, ""));
    EXPECT_EQ(stored(quick_chat_shortcut_key), R"("")");
    ASSERT_TRUE(save_setting_string(store(), shell_key, "/bin/\"odd\\sh\"\n"));
    EXPECT_EQ(stored(shell_key), R"("/bin/\"odd\\sh\"\n")");
    // Parsing the stored text gives the original back, so quotes, backslashes and the newline
    // survive the escaping.
    EXPECT_EQ(*base::parse_json(*stored(shell_key)), "/bin/\"odd\\sh\"\n");
}

// One value that is not a boolean empties the whole map: {"a":true,"b":1} loses "a" as well. A
// repeated key is no error, and its later value counts.
TEST_F(Store, the_mirror_record_reads_whole_or_not_at_all) {
    EXPECT_TRUE(load_mirror_map(store()).empty());
    struct Case {
        const char* text;
        MirrorMap map;
    } cases[] = {
        {R"( {"pixel":true, "tab" : false} )", {{"pixel", true}, {"tab", false}}},
        {R"({"a":true,"a":false})", {{"a", false}}},
        {R"({"a":true,"b":1})", {}},
        {R"({"a":null})", {}},
        {R"([true])", {}},
        {R"({"a":true} x)", {}},
    };
    for (const auto& c : cases) {
        {
            auto conn = store().lock_conn();
            // Writes the row directly, since the typed saver could not produce these malformed
            // texts.
            ASSERT_TRUE(store::write_setting_row(*conn, mirror_key, c.text));
        }
        store::forget_setting(store(), mirror_key);
        EXPECT_EQ(load_mirror_map(store()), c.map) << c.text;
    }
    ASSERT_TRUE(save_mirror_map(store(), {{"pixel", true}}));
    EXPECT_EQ(stored(mirror_key), R"({"pixel":true})");
}

TEST(TextReply, is_an_object_with_the_sentence) {
    EXPECT_EQ(base::to_json_text(text_reply("Using \"Warm Dark\".")), R"({"text":"Using \"Warm Dark\"."})");
}

}  // namespace
}  // namespace workspace
