#include <gtest/gtest.h>

#include <fstream>

#include <QImage>

#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "platform/environment.h"
#include "store/handle.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"
#include "utils_views/dialog.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"
#include "utils_views/tests/dialog_fixture.h"

namespace utils {
namespace {

using gui::testing::TestWindow;
using namespace std::chrono_literals;

class UtilitiesDialog : public testing::DialogFixture {
protected:
    void open(std::optional<std::string> id = std::nullopt) {
        open_utilities_dialog(id, *store, w->window(), app);
        w->draw();
    }
    std::optional<std::string> stored(std::string_view key) const { return store::get_setting(*store, key); }
    void write_raw(std::string_view key, std::string_view text) {
        auto conn = store->lock_conn();
        ASSERT_TRUE(store::write_setting_row(*conn, key, text));
        store::forget_setting(*store, key);
    }
    // What a text input holds: the frame's texts leave inputs out.
    std::string input_text(std::string_view field) const {
        return w->get(fmt::format("{}-input", field)).element->input->model.text();
    }
    bool current(std::string_view id) const { return w->get(fmt::format("utility-{}", id)).element->selected; }
};

TEST_F(UtilitiesDialog, opens_at_the_tool_shown_last_and_remembers_the_one_shown) {
    struct Case {
        std::optional<std::string> stored;
        std::string shown;
    };
    const Case cases[] = {
        {std::nullopt, "json"}, {"\"sqlite\"", "sqlite"}, {"5", "json"}, {"regex", "json"}, {"\"JSON\"", "json"}};
    for (const Case& c : cases) {
        if (c.stored) write_raw(last_utility_key, *c.stored);
        open();
        EXPECT_TRUE(current(c.shown)) << c.stored.value_or("absent");
        EXPECT_EQ(stored(last_utility_key), "\"" + c.shown + "\"");
        // Typing goes to the tool's own input, not to the search.
        w->type("abc");
        EXPECT_EQ(input_text(c.shown == "sqlite" ? "sqlite-path" : "utility-input"), "abc");
        w->press("escape");
        EXPECT_EQ(w->window().dialog_count(), 0u);
    }
    open("ip");
    EXPECT_TRUE(current("ip"));
}

TEST_F(UtilitiesDialog, the_search_lists_matches_under_their_headings_and_enter_shows_the_first) {
    open();
    EXPECT_EQ(w->text("utilities-list").find("Numbers and networks") != std::string::npos, true);
    w->click("utilities-search-field-input");
    w->type("hex");
    for (std::string_view id : {"utility-hex", "utility-color", "utility-numbers", "utilities-group-8",
                                "utilities-group-22", "utilities-group-24"})
        EXPECT_TRUE(w->exists(id)) << id;
    EXPECT_FALSE(w->exists("utility-json"));
    w->press("enter");
    EXPECT_TRUE(current("hex"));
    EXPECT_TRUE(w->exists("utility-json"));
    EXPECT_EQ(stored(last_utility_key), "\"hex\"");
    w->click("utilities-search-field-input");
    w->type("zzz");
    EXPECT_TRUE(w->exists("utilities-none"));
    w->press("enter");
    EXPECT_TRUE(w->exists("utilities-none"));
}

TEST_F(UtilitiesDialog, a_page_keeps_its_text_while_the_dialog_is_open) {
    open();
    w->click("utility-yaml");
    w->type("a+b");
    w->click("utility-json");
    EXPECT_EQ(input_text("utility-input"), "");
    w->click("utility-yaml");
    EXPECT_EQ(input_text("utility-input"), "a+b");
    w->press("escape");
    open();
    EXPECT_TRUE(current("yaml"));
    EXPECT_EQ(input_text("utility-input"), "");
}

TEST_F(UtilitiesDialog, a_pasted_certificate_offers_its_own_tool) {
    open();
    services.clipboard->text = gui::ClipboardText{"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", {}};
    w->press("ctrl-v");
    EXPECT_EQ(w->text("utility-suggestion"), "This looks like a certificate.Open in X.509 certificate");
    w->click("utility-open-suggested");
    EXPECT_TRUE(current("x509"));
    EXPECT_NE(input_text("certificate-input").find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_TRUE(w->exists("certificate-error"));
}

TEST_F(UtilitiesDialog, the_unix_time_page_offers_zones_and_keeps_the_chosen_ones) {
    open("time");
    w->click("time-zone-input-input");
    w->type("new york");
    ASSERT_TRUE(w->exists("time-add-America/New_York"));
    w->click("time-add-America/New_York");
    EXPECT_EQ(stored(time_zones_key), R"(["America/New_York"])");
    EXPECT_TRUE(w->exists("time-zone-America/New_York"));
    EXPECT_FALSE(w->exists("time-add-America/New_York"));
    w->press("escape");
    open();
    EXPECT_TRUE(current("time"));
    EXPECT_TRUE(w->exists("time-zone-America/New_York"));
    w->click("time-zone-input-input");
    w->type("berlin");
    w->press("enter");
    EXPECT_EQ(stored(time_zones_key), R"(["America/New_York","Europe/Berlin"])");
    ASSERT_TRUE(w->exists("time-zone-remove-0"));
    w->click("time-zone-remove-0");
    EXPECT_EQ(stored(time_zones_key), R"(["Europe/Berlin"])");
    services.clipboard->text = gui::ClipboardText{"  1700000000\n", {}};
    w->click("utility-paste");
    EXPECT_EQ(input_text("time-input"), "1700000000");
    EXPECT_NE(w->text("time-iso").find("2023-11-14T22:13:20Z"), std::string::npos);
}

TEST_F(UtilitiesDialog, a_value_row_copies_its_value_and_shows_the_check_for_a_while) {
    auto view = gui::testing::make_view(app, [](gui::Window& window) {
        return gui::div().w_full().child(
            Value::make("url-host", "Host", "example.com").with_note("lower-cased").render(window, window.app()));
    });
    TestWindow rows(app, view, {400, 200});
    EXPECT_EQ(rows.get("url-host-mark").element->source, "icons/copy.svg");
    EXPECT_EQ(rows.tooltip_of("url-host"), "Click to copy");
    rows.click("url-host");
    EXPECT_EQ(services.clipboard->text->plain, "example.com");
    EXPECT_EQ(rows.get("url-host-mark").element->source, "icons/check.svg");
    rows.advance(1399ms);
    EXPECT_EQ(rows.get("url-host-mark").element->source, "icons/check.svg");
    rows.advance(1ms);
    EXPECT_EQ(rows.get("url-host-mark").element->source, "icons/copy.svg");
}

TEST_F(UtilitiesDialog, looks_right_in_both_themes) {
    write_raw(time_zones_key, R"(["Asia/Tokyo"])");
    struct Shot {
        std::string id;
        std::string typed;
        // Handed to the page as a suggestion hands a text, before the typing.
        std::string handed = {};
    };
    const Shot shots[] = {
        {"time", "1700000000"},
        {"hex", "hello, world"},
        {"secrets", ""},
        {"ip", "10.0.0.0/24"},
        {"hash", "abc"},
        {"hmac", "body"},
        {"ids", ""},
        {"regex", "(?<name>\\w+)@(\\w+)", "Write to ann@example.com\nor to bob@test.org"},
        {"diff", "", "one\ntwo\nthree\n"},
        {"text", "parseJSONResponse"},
        {"numbers", "-12"},
        {"cron", "*/15 9-17 * * 1-5"},
        {"color", "tomato"},
        {"jwt", "",
         "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJhbm4iLCJleHAiOjQxMDI0NDQ4MDAsImlhdCI6MTcwMDAwMDAwMH0.x"},
        {"qr", "https://example.com"},
        {"markdown", "", "# Notes\n\n- [x] **done**\n- `code` and [a link](https://example.com)\n"},
    };
    for (bool dark : {true, false}) {
        kit::tests::install_themes(app, dark);
        for (const Shot& shot : shots) {
            const auto view = open_utilities_dialog(shot.id, *store, w->window(), app);
            if (!shot.handed.empty()) open_utility_with_text(view.downgrade(), shot.id, shot.handed, w->window(), app);
            w->draw();
            w->type(shot.typed);
            w->advance(200ms);
            const QImage picture = w->screenshot();
            EXPECT_FALSE(picture.isNull());
            picture.save(QString::fromStdString(
                fmt::format("{}/utilities-{}-{}.png", QM_TEST_BINARY_DIR, shot.id, dark ? "dark" : "light")));
            w->press("escape");
        }
    }
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

TEST_F(UtilitiesDialog, the_secrets_page_makes_five_new_secrets_after_every_change) {
    auto page = app.new_entity<Secrets>([&](runtime::Context<Secrets>& cx) {
        Secrets secrets({.id = "secrets", .store = *store, .open_utility = {}}, cx.weak_entity());
        secrets.regenerate(cx);
        return secrets;
    });
    auto update = [&](auto fn) { page.update(app, [&](Secrets& s, runtime::Context<Secrets>& cx) { fn(s, cx); }); };
    const Secrets& s = page.read(app);
    ASSERT_EQ(s.secrets.size(), 5u);
    for (const std::string& secret : s.secrets) EXPECT_EQ(secret.size(), 24u);
    struct Case {
        std::string text;
        std::size_t length;
    };
    const Case cases[] = {{"20", 24}, {"12", 12},  {"0", 12},   {"64", 64},   {"65", 64},   {"1000", 64}, {"+32", 32},
                          {"-5", 32}, {"3.5", 32}, {"2e3", 32}, {"0x20", 32}, {" 16 ", 16}, {"+", 16}};
    for (const Case& c : cases) {
        update([&](Secrets& v, auto& cx) { v.apply_text(c.text, cx); });
        EXPECT_EQ(Secrets::password_lengths[s.password_length], c.length) << c.text;
        EXPECT_EQ(s.secrets.front().size(), c.length) << c.text;
    }
    update([](Secrets& v, auto& cx) { v.set_kind(1, cx); });
    update([](Secrets& v, auto& cx) { v.apply_text("48", cx); });
    EXPECT_EQ(s.secrets.front().size(), 64u);  // 32 bytes in hex, the key length unchanged
    update([](Secrets& v, auto& cx) { v.set_kind(0, cx); });
    for (bool PasswordKinds::*kind :
         {&PasswordKinds::lower, &PasswordKinds::upper, &PasswordKinds::digits, &PasswordKinds::symbols})
        update([&](Secrets& v, auto& cx) { v.set_option(kind, false, cx); });
    EXPECT_TRUE(s.secrets.empty());
    EXPECT_EQ(s.error, "Choose at least one kind of character.");
    update([](Secrets& v, auto& cx) { v.set_option(&PasswordKinds::digits, true, cx); });
    ASSERT_EQ(s.secrets.size(), 5u);
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(std::ranges::all_of(s.secrets.front(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace
}  // namespace utils
