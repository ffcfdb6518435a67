/*
 * Drives the utilities dialog and its pages as a user would, by clicks, keys, clipboard and file
 * prompts, and checks what is then shown, stored or copied. Some tests open the whole dialog
 * through the fixture, others build one page as an entity so that they can read its state as well.
 * Time moves by explicit steps, so a pause of 120 ms is tested by 119 ms without a result and 1 ms
 * more with one. Text read from an element joins its parts without spaces, which explains expected
 * strings such as "Hostexample.org". The screenshots are saved for the eye and are not compared
 * with earlier ones.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <QBuffer>
#include <QImage>

#include "base/base64.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "platform/environment.h"
#include "store/handle.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"
#include "utils_views/data_pages.h"
#include "utils_views/dialog.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"
#include "utils_views/tests/dialog_fixture.h"

namespace utils {
namespace {

using gui::testing::TestWindow;
using namespace std::chrono_literals;

// Adds the dialog's own gestures to the shared fixture. Each test gets a new fixture with a store
// of its own, so no remembered tool or zone leaks from one test to the next.
class UtilitiesDialog : public testing::DialogFixture {
protected:
    // Without an id the dialog chooses its tool from the stored setting. The draw puts the
    // elements in place for the lookups that follow.
    void open(std::optional<std::string> id = std::nullopt) {
        open_utilities_dialog(id, *store, w->window(), app);
        w->draw();
    }
    // The page's memories are written on the store's writer lane.
    std::optional<std::string> stored(std::string_view key) {
        // Lets the pending write finish first; a read straight after a click could still see the
        // old value.
        app.run_until_idle();
        return store::get_setting(*store, key);
    }
    // Writes the row's text exactly as given, so a test can plant values that are no valid
    // setting, such as a bare word. The remembered copy is then dropped, so that the next read
    // goes to the row.
    void write_raw(std::string_view key, std::string_view text) {
        auto conn = store->lock_conn();
        ASSERT_TRUE(store::write_setting_row(*conn, key, text));
        store::forget_setting(*store, key);
    }
    // What a text input holds: the frame's texts leave inputs out.
    std::string input_text(std::string_view field) const {
        // The input's element carries the field's id with "-input" added, so a field named
        // "time-input" is found as "time-input-input".
        return w->get(fmt::format("{}-input", field)).element->input->model.text();
    }
    bool current(std::string_view id) const { return w->get(fmt::format("utility-{}", id)).element->selected; }
};

TEST_F(UtilitiesDialog, opens_at_the_tool_shown_last_and_remembers_the_one_shown) {
    struct Case {
        std::optional<std::string> stored;
        std::string shown;
    };
    // The stored text is JSON, so a tool's name has to be a quoted string. A number, a bare word
    // and a name in the wrong case all fall back to the JSON tool. The absent case has to come
    // first, because each opening stores the tool it shows.
    const Case cases[] = {
        {std::nullopt, "json"}, {"\"sqlite\"", "sqlite"}, {"5", "json"}, {"regex", "json"}, {"\"JSON\"", "json"}};
    for (const Case& c : cases) {
        if (c.stored) write_raw(last_utility_key, *c.stored);
        open();
        EXPECT_TRUE(current(c.shown)) << c.stored.value_or("absent");
        // The tool shown is written back, which also replaces an unusable value by a good one.
        EXPECT_EQ(stored(last_utility_key), "\"" + c.shown + "\"");
        // Typing goes to the tool's own input, not to the search.
        w->type("abc");
        EXPECT_EQ(input_text("utilities-search-field"), "");
        // The SQLite page's text lands in its path field. The other cases show the JSON page,
        // where "abc" is no JSON and gives an error after the pause of 120 ms.
        if (c.shown == "sqlite") {
            EXPECT_EQ(input_text("sqlite-path"), "abc");
        } else {
            w->advance(120ms);
            EXPECT_TRUE(w->exists("utility-error")) << c.shown;
        }
        // The dialog has to be gone before the next case, which opens its own.
        w->press("escape");
        EXPECT_EQ(w->window().dialog_count(), 0u);
    }
    // An id given by the caller wins over the remembered tool, which is the JSON tool by now.
    open("ip");
    EXPECT_TRUE(current("ip"));
}

// A search keeps the headings of the groups in which something matches. The word "hex" finds the
// tool of that name and also the color and number tools.
TEST_F(UtilitiesDialog, the_search_lists_matches_under_their_headings_and_enter_shows_the_first) {
    open();
    EXPECT_EQ(w->text("utilities-list").find("Numbers and networks") != std::string::npos, true);
    w->click("utilities-search-field-input");
    w->type("hex");
    for (std::string_view id : {"utility-hex", "utility-color", "utility-numbers", "utilities-group-8",
                                "utilities-group-22", "utilities-group-24"})
        EXPECT_TRUE(w->exists(id)) << id;
    // The whole list was there before the search, so this shows that tools without a match are
    // taken out.
    EXPECT_FALSE(w->exists("utility-json"));
    // Enter opens the first match and ends the search: the JSON tool is listed again.
    w->press("enter");
    EXPECT_TRUE(current("hex"));
    EXPECT_TRUE(w->exists("utility-json"));
    EXPECT_EQ(stored(last_utility_key), "\"hex\"");
    w->click("utilities-search-field-input");
    w->type("zzz");
    EXPECT_TRUE(w->exists("utilities-none"));
    // With no match Enter has nothing to open, and the search stays as it is.
    w->press("enter");
    EXPECT_TRUE(w->exists("utilities-none"));
}

// Texts live as long as the dialog. Switching tools and back keeps them, while closing the dialog
// loses them and keeps only the name of the last tool.
TEST_F(UtilitiesDialog, a_page_keeps_its_text_while_the_dialog_is_open) {
    open();
    w->click("utility-yaml");
    w->type("a+b");
    w->advance(120ms);
    // The text "a+b" is a plain YAML string, so it passes here; as JSON it would fail.
    EXPECT_EQ(w->text("utility-verdict"), "Valid YAML");
    w->click("utility-json");
    // The JSON page has a text of its own and does not take over the one typed for YAML.
    EXPECT_TRUE(w->exists("utility-empty"));
    w->click("utility-yaml");
    EXPECT_EQ(w->text("utility-verdict"), "Valid YAML");
    w->press("escape");
    open();
    EXPECT_TRUE(current("yaml"));
    EXPECT_TRUE(w->exists("utility-empty"));
}

TEST_F(UtilitiesDialog, a_pasted_certificate_offers_its_own_tool) {
    open();
    // The markers are enough for the text to be recognised. The body is far too short for a real
    // certificate, which is why the last check expects the certificate page to report an error.
    services.clipboard->text = gui::ClipboardText{"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", {}};
    w->click("utility-paste");
    // The JSON page offers it once its own reading has failed.
    w->advance(120ms);
    // The message and its button are read as one string.
    EXPECT_EQ(w->text("utility-suggestion"), "This looks like a certificate.Open in X.509 certificate");
    w->click("utility-open-suggested");
    EXPECT_TRUE(current("x509"));
    // The suggestion carries the text along to the tool it opens, so the user does not paste
    // twice.
    EXPECT_NE(input_text("certificate-input").find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_TRUE(w->exists("certificate-error"));
}

TEST_F(UtilitiesDialog, the_unix_time_page_offers_zones_and_keeps_the_chosen_ones) {
    open("time");
    w->click("time-zone-input-input");
    w->type("new york");
    // Asserted rather than expected, since the next click needs this element.
    ASSERT_TRUE(w->exists("time-add-America/New_York"));
    w->click("time-add-America/New_York");
    EXPECT_EQ(stored(time_zones_key), R"(["America/New_York"])");
    EXPECT_TRUE(w->exists("time-zone-America/New_York"));
    // A zone already chosen is not offered a second time.
    EXPECT_FALSE(w->exists("time-add-America/New_York"));
    // Closing and opening again shows that the zones come from the store and not from the page's
    // memory.
    w->press("escape");
    open();
    EXPECT_TRUE(current("time"));
    EXPECT_TRUE(w->exists("time-zone-America/New_York"));
    w->click("time-zone-input-input");
    w->type("berlin");
    // Enter takes a zone from the offer without a click, and the new zone goes to the end of the
    // list.
    w->press("enter");
    EXPECT_EQ(stored(time_zones_key), R"(["America/New_York","Europe/Berlin"])");
    ASSERT_TRUE(w->exists("time-zone-remove-0"));
    // Zones are removed by position: 0 is New York, so Berlin remains and moves up.
    w->click("time-zone-remove-0");
    EXPECT_EQ(stored(time_zones_key), R"(["Europe/Berlin"])");
    services.clipboard->text = gui::ClipboardText{"  1700000000\n", {}};
    w->click("utility-paste");
    // Pasting strips the spaces and the line break around the number, which then reads as 22:13:20
    // UTC on 14 November 2023.
    EXPECT_EQ(input_text("time-input"), "1700000000");
    EXPECT_NE(w->text("time-iso").find("2023-11-14T22:13:20Z"), std::string::npos);
}

// The mark turns into a check for 1400 ms after a click: it still stands at 1399 ms and is gone 1
// ms later.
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

// Makes a picture of each listed tool in both themes, named by tool and theme. What is asserted is
// just that a picture came out; whether it looks right is for a person to judge.
TEST_F(UtilitiesDialog, looks_right_in_both_themes) {
    write_raw(time_zones_key, R"(["Asia/Tokyo"])");
    // A small picture encoded as PNG gives the Base64 page bytes that are not text, so that its
    // card for them gets into the picture too.
    QImage tile(120, 80, QImage::Format_RGB32);
    tile.fill(QColor("#3b82f6"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    struct Shot {
        std::string id;
        std::string typed;
        // Handed to the page as a suggestion hands a text, before the typing.
        std::string handed = {};
    };
    // Tools that take one short line are typed into. Longer or multi-line texts are handed over,
    // and the regex page gets both: its sample text handed in and its pattern typed.
    const Shot shots[] = {
        {"time", "1700000000"},
        {"hex", "hello, world"},
        {"base64", "", base::base64_encode(std::string_view(png.constData(), static_cast<std::size_t>(png.size())))},
        {"url", "https://ann@example.org:8080/a/b?x=1&y=%20z#top"},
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
        {"json", "", R"({\"name\": \"Ann\", \"tags\": [\"a\", \"b\"], \"age\": 36})"},
        {"yaml", "", "name: Ann\n---\ntags: [a, b]\n"},
        {"toml", "", "[package]\nname = \"x\"\nversion = \"1.0\"\n"},
        {"xml", "", "<a>\n  <b></c>\n</a>"},
    };
    for (bool dark : {true, false}) {
        kit::tests::install_themes(app, dark);
        for (const Shot& shot : shots) {
            const auto view = open_utilities_dialog(shot.id, *store, w->window(), app);
            // Handing over comes before typing, so a shot with both has its text in place when the
            // typed part arrives in the focused input.
            if (!shot.handed.empty()) open_utility_with_text(view.downgrade(), shot.id, shot.handed, w->window(), app);
            w->draw();
            w->type(shot.typed);
            // Longer than the pages' pause of 120 ms, so the picture shows a result and not the
            // state before it.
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
    // Built without the dialog, so the test can call the page's methods directly. The first
    // secrets are asked for here by regenerate, before the entity is handed back.
    auto page = app.new_entity<Secrets>([&](runtime::Context<Secrets>& cx) {
        Secrets secrets({.id = "secrets", .store = *store, .open_utility = {}}, cx.weak_entity());
        secrets.regenerate(cx);
        return secrets;
    });
    auto update = [&](auto fn) { page.update(app, [&](Secrets& s, runtime::Context<Secrets>& cx) { fn(s, cx); }); };
    // The reference stays bound to the entity, so every later check through s sees the state after
    // the latest update.
    const Secrets& s = page.read(app);
    ASSERT_EQ(s.secrets.size(), 5u);
    for (const std::string& secret : s.secrets) EXPECT_EQ(secret.size(), 24u);
    struct Case {
        std::string text;
        std::size_t length;
    };
    // The rows build on each other, as refused text leaves the length alone: "-5", "3.5", "2e3"
    // and "0x20" all keep the 32 set by "+32". Numbers are brought to a length on offer, so 20
    // becomes 24, 0 becomes 12 and 1000 becomes 64. Spaces around a number are ignored, and a lone
    // "+" is no number.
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
    // Pointers to members let one loop switch off the four kinds in turn. Once the last is off
    // there are no characters to draw from: the list is emptied and an error stands in its place.
    for (bool PasswordKinds::*kind :
         {&PasswordKinds::lower, &PasswordKinds::upper, &PasswordKinds::digits, &PasswordKinds::symbols})
        update([&](Secrets& v, auto& cx) { v.set_option(kind, false, cx); });
    EXPECT_TRUE(s.secrets.empty());
    EXPECT_EQ(s.error, "Choose at least one kind of character.");
    update([](Secrets& v, auto& cx) { v.set_option(&PasswordKinds::digits, true, cx); });
    ASSERT_EQ(s.secrets.size(), 5u);
    EXPECT_EQ(s.error, std::nullopt);
    // With digits as the only kind left on, a secret may hold nothing else.
    EXPECT_TRUE(std::ranges::all_of(s.secrets.front(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

TEST_F(UtilitiesDialog, the_line_order_and_cron_bars_map_their_items) {
    LineOrder order = LineOrder::Keep;
    bool utc = false;
    // The view captures the two variables by reference and builds the bars from them at each draw,
    // while the handlers write to them. A click therefore changes both what is checked here and
    // what the bar shows next.
    auto view = gui::testing::make_view(app, [&](gui::Window& window) {
        return gui::div()
            .flex_col()
            .child(line_order_bar(order, [&](LineOrder o, gui::Window&, runtime::App&) { order = o; })
                       .render(window, window.app()))
            .child(
                cron_zone_bar(utc, [&](bool u, gui::Window&, runtime::App&) { utc = u; }).render(window, window.app()));
    });
    TestWindow bars(app, view, {500, 200});
    // Item ids are the bar's id and the item's own name, so these clicks also pin which name
    // belongs to which value.
    bars.click("text-sort-length");
    EXPECT_EQ(order, LineOrder::ByLength);
    bars.click("text-sort-a-z");
    EXPECT_EQ(order, LineOrder::AToZ);
    bars.click("cron-zone-utc");
    EXPECT_TRUE(utc);
    bars.click("cron-zone-local");
    EXPECT_FALSE(utc);
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

class CodecPage : public UtilitiesDialog {
protected:
    // A page on its own, without a dialog around it. The id decides which encoding it works in,
    // and open_utility stays empty as no test here goes on to another tool.
    runtime::Entity<Codec> make(std::string_view id) {
        return app.new_entity<Codec>([&](runtime::Context<Codec>& cx) {
            return Codec({.id = id, .store = *store, .open_utility = {}}, cx.weak_entity());
        });
    }
    // The user writes in a pane: its text changes and the page hears it.
    void write(runtime::Entity<Codec>& page, std::size_t side, const std::string& text) {
        page.update(app, [&](Codec& c, runtime::Context<Codec>& cx) {
            (side == 0 ? c.plain_input : c.encoded_input).model().set_text(text);
            // Side 0 is the plain pane and side 1 the encoded one. The page recomputes the pane
            // that was not written, so the two have to agree on the side.
            c.on_input_changed(side, cx);
        });
    }
    template <class F>
    void act(runtime::Entity<Codec>& page, F fn) {
        page.update(app, [&](Codec& c, runtime::Context<Codec>& cx) { fn(c, cx); });
    }
};

TEST_F(CodecPage, each_pane_is_recomputed_from_the_other) {
    auto page = make("base64");
    const Codec& c = page.read(app);
    write(page, 0, "héllo");
    // The é takes two bytes in UTF-8, so the word has six bytes and gives eight Base64 characters
    // without padding.
    EXPECT_EQ(c.encoded_input.text(), "aMOpbGxv");
    write(page, 1, "aMOpbGxv");
    EXPECT_EQ(c.plain_input.text(), "héllo");
    // This decodes to the bytes 00 7F 00, which the page does not show as text. The plain pane is
    // left empty and the bytes are held aside.
    write(page, 1, "AH8A");
    EXPECT_EQ(c.plain_input.text(), "");
    ASSERT_TRUE(c.bytes_result);
    // The length is given because a string made from the bare literal would stop at its first zero
    // byte.
    EXPECT_EQ(*c.bytes_result->bytes, std::string("\0\x7f\0", 3));
    // An option re-encodes the plain side, which is empty now.
    act(page, [](Codec& p, auto& cx) { p.set_options({.url_safe = true}, cx); });
    EXPECT_EQ(c.encoded_input.text(), "");
    EXPECT_FALSE(c.bytes_result);
    // Text that cannot be decoded is an error, but blank text a little further on is not: it
    // clears the error and leaves the plain pane empty.
    write(page, 1, "not base64!");
    EXPECT_TRUE(c.error);
    write(page, 1, " \n ");
    EXPECT_FALSE(c.error);
    EXPECT_EQ(c.plain_input.text(), "");
    // A file is encoded from its bytes; "hi" is two bytes and needs one padding character.
    act(page, [&](Codec& p, auto& cx) { p.on_file_loaded(PageFile{"a.bin", "hi"}, cx); });
    EXPECT_EQ(c.encoded_input.text(), "aGk=");
    // Typing in the plain pane takes over from the file, so the held bytes go and the encoding
    // follows the typed text.
    write(page, 0, "x");
    EXPECT_FALSE(c.bytes_result);
    EXPECT_EQ(c.encoded_input.text(), "eA==");
    act(page, [&](Codec& p, auto& cx) { p.clear(w->window(), cx); });
    EXPECT_EQ(c.plain_input.text(), "");
    EXPECT_EQ(c.encoded_input.text(), "");
    // Clearing also makes the plain pane the source again, as on a new page.
    EXPECT_EQ(c.source, 0u);
}

TEST_F(CodecPage, a_handed_in_text_finds_its_pane) {
    struct Case {
        std::string_view id;
        std::string text;
        std::string plain;
        std::string encoded;
    };
    // A text that reads as encoded goes to the encoded pane and is kept there as written: "68:69"
    // keeps its colon. A full URL counts as plain although it contains %20, so its percent sign is
    // encoded in turn and gives %2520. "a & b" has no HTML reference and "hi" is no hex, so both
    // are plain.
    const Case cases[] = {
        {"url", "a%20b", "a b", "a%20b"},
        {"url", "https://x.org/a%20b", "https://x.org/a%20b", "https%3A%2F%2Fx.org%2Fa%2520b"},
        {"html", "a & b", "a & b", "a &amp; b"},
        {"html", "&lt;b&gt; &#65;&#x42; &copy;", "<b> AB ©", "&lt;b&gt; &#65;&#x42; &copy;"},
        {"hex", "68:69", "hi", "68:69"},
        {"hex", "hi", "hi", "6869"},
    };
    for (const Case& c : cases) {
        auto page = make(c.id);
        act(page, [&](Codec& p, auto& cx) { p.set_text(c.text, cx); });
        EXPECT_EQ(page.read(app).plain_input.text(), c.plain) << c.id << " " << c.text;
        EXPECT_EQ(page.read(app).encoded_input.text(), c.encoded) << c.id << " " << c.text;
    }
    auto hex = make("hex");
    // Separator 2 is the colon. The bytes 01 and 7A come out in pairs of upper-case digits with
    // the colon between them.
    act(hex, [](Codec& p, auto& cx) { p.set_options({.upper_case = true, .separator = 2}, cx); });
    write(hex, 0, "\x01z");
    EXPECT_EQ(hex.read(app).encoded_input.text(), "01:7A");
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

TEST(CertificatePage, the_card_tells_the_role_and_how_long_is_left) {
    // A fixed present makes the day counts exact; the test does not depend on the clock.
    const std::int64_t now = 1'800'000'000;
    const std::int64_t day = 86400;
    struct Case {
        std::int64_t from, to;
        std::string status;
        Tone tone;
        double elapsed;
    };
    // Days are whole and rounded down: half a day left reads as 0 days. The warning starts below
    // 30 days, so 30 days and an hour is still plainly valid while 29 days and two hours is not.
    // The elapsed share is 0 before the start, 1 after the end and 0.5 halfway; -1 marks a row
    // where it is not checked.
    const Case cases[] = {
        {now - day, now + 30 * day + 3600, "Valid \u00b7 30 days left", Tone::Success, -1},
        {now - day, now + 29 * day + 7200, "Expires in 29 days", Tone::Warning, -1},
        {now - day, now + day / 2, "Expires in 0 days", Tone::Warning, -1},
        {now + 7 * day, now + 90 * day, "Not valid until in 7 days", Tone::Warning, 0},
        {now - 90 * day, now - 2 * day, "Expired 2 days ago", Tone::Danger, 1},
        {now - day, now + day, "Expires in 1 days", Tone::Warning, 0.5},
    };
    for (const Case& c : cases) {
        CertInfo cert;
        cert.not_before = c.from;
        cert.not_after = c.to;
        const CertificateLook look = certificate_look(cert, 0, 1, now);
        EXPECT_EQ(look.status, c.status);
        EXPECT_EQ(look.tone, c.tone) << c.status;
        if (c.elapsed >= 0) {
            EXPECT_DOUBLE_EQ(look.elapsed, c.elapsed) << c.status;
        }
    }
    struct Role {
        bool self_issued, ca;
        std::size_t index, count;
        std::string role;
    };
    // The role follows from the certificate and its place together. Self-issued gives Root with
    // the CA mark and Self-signed without it. Otherwise a CA, or a place past the first, gives
    // Intermediate; the first of several is the Leaf, and a single one is just a Certificate.
    const Role roles[] = {{true, true, 0, 3, "Root"},           {true, false, 0, 1, "Self-signed"},
                          {false, false, 1, 3, "Intermediate"}, {false, true, 0, 2, "Intermediate"},
                          {false, false, 0, 2, "Leaf"},         {false, false, 0, 1, "Certificate"}};
    for (const Role& r : roles) {
        CertInfo cert;
        cert.self_issued = r.self_issued;
        cert.ca = r.ca;
        EXPECT_EQ(certificate_look(cert, r.index, r.count, now).role, r.role);
    }
}

TEST_F(UtilitiesDialog, a_chain_shows_a_card_a_certificate_and_whether_it_holds) {
    qm_test::TempDir dir;
    // Runs openssl inside the temporary folder, so the short file names in the commands all mean
    // files there. Its output is dropped and the exit status alone tells whether it worked.
    const auto run = [&](const std::string& args) {
        return std::system(("cd '" + dir.path().string() + "' && openssl " + args + " >/dev/null 2>&1").c_str()) == 0;
    };
    const std::string ca = "-addext basicConstraints=critical,CA:TRUE";
    // Each step needs the files of the ones before it: the root signs itself, the root signs the
    // middle, the middle signs the leaf. The first failure ends the condition, and the test is
    // skipped where openssl is missing or lacks an option.
    if (!run("req -x509 -newkey rsa:2048 -nodes -days 90 -subj /CN=Root -keyout root.key -out root.pem " + ca) ||
        !run("req -new -newkey rsa:2048 -nodes -subj /CN=Middle -keyout mid.key -out mid.csr") ||
        !run("x509 -req -in mid.csr -CA root.pem -CAkey root.key -days 60 -out mid.pem -extfile " +
             dir.write("ca.ext", "basicConstraints=CA:TRUE\n").string()) ||
        !run("req -new -newkey rsa:2048 -nodes -subj /CN=leaf.example -keyout leaf.key -out leaf.csr") ||
        !run("x509 -req -in leaf.csr -CA mid.pem -CAkey mid.key -days 40 -out leaf.pem"))
        GTEST_SKIP() << "openssl could not make a chain here";
    const auto pem = [&](std::string_view name) {
        std::ifstream in(dir.path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    open("x509");
    EXPECT_EQ(w->text("cert-body"),
              "Paste a certificate to see who it is for, who signed it, and how long it has left.");
    EXPECT_FALSE(w->enabled("utility-clear"));
    services.clipboard->text = gui::ClipboardText{pem("leaf.pem"), {}};
    w->click("utility-paste");
    // One certificate is no chain, so the line about the chain is left out and the card's role is
    // the neutral "Certificate".
    EXPECT_FALSE(w->exists("cert-chain"));
    EXPECT_EQ(w->text("cert-0-subject"), "SubjectCN=leaf.example");
    EXPECT_NE(w->text("cert-0").find("Certificateleaf.example"), std::string::npos) << w->text("cert-0");
    services.clipboard->text = gui::ClipboardText{pem("leaf.pem") + pem("mid.pem") + pem("root.pem"), {}};
    // Pasting replaces the text. If it added to it, the leaf from before would make this a chain
    // of four.
    w->click("utility-paste");
    EXPECT_EQ(w->text("cert-chain"), "A chain of 3: each signed by the next");
    EXPECT_TRUE(w->text("cert-0").starts_with("Leaf")) << w->text("cert-0");
    EXPECT_TRUE(w->text("cert-1").starts_with("Intermediate"));
    EXPECT_TRUE(w->text("cert-2").starts_with("Root"));
    EXPECT_EQ(w->text("cert-2-ca"), "Can sign othersYes (a CA)");
    w->screenshot().save(QString::fromStdString(fmt::format("{}/utilities-x509-chain.png", QM_TEST_BINARY_DIR)));
    EXPECT_TRUE(w->text("cert-0-from").starts_with("Valid from")) << w->text("cert-0-from");
    EXPECT_EQ(w->text("cert-0-ca"), "Can sign othersNo");
    // The root now stands before the leaf, so the first link is already broken and the message
    // names that pair.
    services.clipboard->text = gui::ClipboardText{pem("root.pem") + pem("leaf.pem") + pem("mid.pem"), {}};
    w->click("utility-paste");
    EXPECT_EQ(w->text("cert-chain"), "Certificate 1 was not signed by certificate 2: out of order, or one is missing");
    // The leaf is second of three here and is called Intermediate, since a place past the first
    // decides the role of a certificate that is not self-issued.
    EXPECT_TRUE(w->text("cert-1").starts_with("Intermediate"));
    // A token is no PEM text at all, so the page answers with what it takes rather than with a
    // parse error.
    services.clipboard->text = gui::ClipboardText{"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.x", {}};
    w->click("utility-paste");
    EXPECT_EQ(w->text("certificate-error"),
              "Paste a certificate in PEM form (-----BEGIN CERTIFICATE-----), or open a .pem, .crt or .cer file.");
}

TEST_F(UtilitiesDialog, the_certificate_page_takes_pem_text_into_its_input_and_keeps_other_files_as_bytes) {
    auto page = app.new_entity<Certificates>([&](runtime::Context<Certificates>& cx) {
        return Certificates({.id = "x509", .store = *store, .open_utility = {}}, cx.weak_entity());
    });
    // Stands in for the end of a file's loading, so that successes and failures can be given to
    // the page without a prompt.
    auto load = [&](base::Result<Certificates::File> file) {
        page.update(
            app, [&](Certificates& c, runtime::Context<Certificates>& cx) { c.on_file_loaded(std::move(file), cx); });
    };
    const Certificates& c = page.read(app);
    // The PEM marker makes this a text, even with a comment before it. It goes into the input,
    // where it can be edited, and no file is held.
    load(Certificates::File{"notes.pem", "a comment\n-----BEGIN CERTIFICATE-----\nMIIB\n"});
    EXPECT_EQ(c.input.text(), "a comment\n-----BEGIN CERTIFICATE-----\nMIIB\n");
    EXPECT_FALSE(c.file);
    // Bytes without the marker are kept as a file, and the input is emptied so that there is one
    // source at a time. The length is given because the last byte is a zero.
    load(Certificates::File{"cert.der", std::string("\x30\x82\xff\x00", 4)});
    EXPECT_EQ(c.input.text(), "");
    ASSERT_TRUE(c.file);
    EXPECT_EQ(c.file->name, "cert.der");
    load(base::fail("That file is too large to be a certificate."));
    EXPECT_EQ(c.message, "That file is too large to be a certificate.");
    EXPECT_TRUE(c.file);  // a failed loading leaves what was there
    services.clipboard->text = gui::ClipboardText{"pasted", {}};
    // A paste is the newer source and lets go of the held file.
    page.update(app, [&](Certificates& p, runtime::Context<Certificates>& cx) { p.paste(w->window(), cx); });
    EXPECT_EQ(c.input.text(), "pasted");
    EXPECT_FALSE(c.file);

    qm_test::TempDir dir;
    // One byte over the limit is the smallest file that has to be refused.
    const auto big = dir.write("big.pem", std::string(Certificates::largest_file + 1, 'a'));
    EXPECT_EQ(read_page_file(big, Certificates::largest_file, "That file is too large to be a certificate.")
                  .error()
                  .message(),
              "That file is too large to be a certificate.");
    EXPECT_EQ(read_page_file(dir.write("ok.pem", "x"), Certificates::largest_file).value().name, "ok.pem");
    // The same file is read in full when no limit is given, so the refusal above comes from the
    // limit that was passed. The name checked just before is the file's own, without its folder.
    EXPECT_EQ(read_page_file(big).value().bytes.size(), Certificates::largest_file + 1);
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

TEST_F(UtilitiesDialog, hidden_characters_are_rows_by_line_and_position) {
    // Two characters are hidden here, one at the start of the first line and one at the end of the
    // second.
    const std::vector<HiddenChar> found = hidden_characters("\u200Bab\nc\u00A0");
    auto view = gui::testing::make_view(app, [&](gui::Window& window) {
        // The last argument caps the rows at 1, so the second hidden character gets none.
        return gui::div().w_full().children(hidden_char_rows(window, window.app(), found, 1));
    });
    TestWindow rows(app, view, {400, 200});
    EXPECT_EQ(rows.text("text-odd-0"), "Line 1, char 1zero-width spaceU+200B");
    EXPECT_FALSE(rows.exists("text-odd-1"));
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

TEST_F(UtilitiesDialog, an_opened_file_is_encoded_as_a_whole_and_a_large_one_is_refused) {
    qm_test::TempDir dir;
    // The length is given for the raw bytes 01 and FE. The second cannot occur in UTF-8, so the
    // file is not text.
    const auto file = dir.write("two.bin", std::string("\x01\xfe", 2));
    open("hex");
    w->click("utility-open-file");
    EXPECT_EQ(services.paths->requests.front().options.confirm_label, "Encode");
    services.paths->answer(std::vector<QString>{QString::fromStdString(file.string())});
    // The reading happens in the background, so the test steps on until the result shows. It gives
    // up after 100 steps, and the check below then fails instead of hanging.
    for (int i = 0; i < 100 && input_text("codec-encoded").empty(); ++i) w->advance(10ms);
    EXPECT_EQ(input_text("codec-encoded"), "01fe");
    EXPECT_NE(w->text("utility-bytes").find("two.bin2 bytes"), std::string::npos) << w->text("utility-bytes");
    EXPECT_FALSE(w->exists("utility-save-bytes"));  // an opened file is on disk already
    EXPECT_FALSE(w->exists("utility-copy-data-uri"));
    // The new separator is applied to the bytes of the opened file, which the page still holds.
    w->click("hex-separator-colon");
    EXPECT_EQ(input_text("codec-encoded"), "01:fe");

    // Refused by the size the system tells, before a byte is read.
    const auto big = dir.path() / "big.bin";
    // One byte creates the file, and resizing then takes it one byte past the limit without 20 MB
    // having to be written.
    std::ofstream(big, std::ios::binary).put('x');
    std::filesystem::resize_file(big, Codec::largest_file + 1);
    w->click("utility-open-file");
    services.paths->answer(std::vector<QString>{QString::fromStdString(big.string())});
    for (int i = 0; i < 100 && !w->exists("codec-error"); ++i) w->advance(10ms);
    EXPECT_EQ(w->text("codec-error"), "Files up to 20 MB are encoded here.");
    // A refusal leaves the earlier result standing, and so does the dismissed prompt below.
    EXPECT_EQ(input_text("codec-encoded"), "01:fe");
    w->click("utility-open-file");
    services.paths->answer(std::nullopt);
    w->draw();
    EXPECT_EQ(input_text("codec-encoded"), "01:fe");
}

TEST_F(UtilitiesDialog, decoded_bytes_that_are_no_text_show_as_a_card_and_save_under_their_kind) {
    open("base64");
    EXPECT_FALSE(w->enabled("utility-clear"));
    EXPECT_FALSE(w->enabled("utility-copy-text"));
    // Wide enough: the two sides stand side by side.
    EXPECT_EQ(w->bounds("codec-plain").top(), w->bounds("codec-encoded").top());

    // Twice as wide as the preview allows, so the card has to show it at half size, 220 by 50.
    QImage picture(440, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const std::string bytes(png.constData(), static_cast<std::size_t>(png.size()));
    services.clipboard->text = gui::ClipboardText{base::base64_encode(bytes), {}};
    w->click("utility-paste-encoded");
    EXPECT_EQ(input_text("codec-encoded"), base::base64_encode(bytes));
    ASSERT_TRUE(w->exists("utility-bytes"));
    // The card takes the place of the plain pane, as there is no text to show in it.
    EXPECT_FALSE(w->exists("codec-plain"));
    const std::string card = w->text("utility-bytes");
    EXPECT_NE(card.find("Not text" + byte_size_text(bytes.size()) + " \u00b7 image/png \u00b7 440 \u00d7 100"),
              std::string::npos)
        << card;
    EXPECT_EQ(w->bounds("utility-bytes-picture").size(), QSizeF(220, 50));
    EXPECT_TRUE(w->exists("utility-hex-dump"));
    EXPECT_TRUE(w->enabled("utility-clear"));
    // Clear has something to clear now, while copying as text stays off because the bytes are no
    // text.
    EXPECT_FALSE(w->enabled("utility-copy-text"));
    w->click("utility-copy-data-uri");
    EXPECT_EQ(services.clipboard->text->plain, "data:image/png;base64," + base::base64_encode(bytes));

    w->click("utility-save-bytes");
    ASSERT_EQ(services.paths->requests.size(), 1u);
    // The suggested name takes its ending from the kind found in the bytes.
    EXPECT_EQ(services.paths->requests.front().options.save_name, "decoded.png");
    const auto target = data.path() / "out.png";
    services.paths->answer(std::vector<QString>{QString::fromStdString(target.string())});
    // Saving also happens in the background; the file's appearance is the sign to go on.
    for (int i = 0; i < 100 && !std::filesystem::exists(target); ++i) w->advance(10ms);
    std::ifstream saved(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), bytes);

    // A switch re-encodes the text side, which the card left empty.
    w->click("utility-url-safe");
    EXPECT_EQ(input_text("codec-encoded"), "");
    EXPECT_FALSE(w->exists("utility-bytes"));
    w->click("utility-clear");
    EXPECT_FALSE(w->enabled("utility-clear"));
}

TEST_F(UtilitiesDialog, a_full_url_on_the_url_page_lists_its_parts) {
    open("url");
    // The URL page works on text, so it offers no file to open.
    EXPECT_EQ(w->text("utility-codec").find("Open file"), std::string::npos);
    w->click("codec-plain-input");
    w->type("https://ann@example.org:8080/a/b?x=1&y=%20z#top");
    EXPECT_EQ(w->text("url-scheme"), "Schemehttps");
    EXPECT_EQ(w->text("url-host"), "Hostexample.org");
    EXPECT_EQ(w->text("url-port"), "Port8080");
    EXPECT_EQ(w->text("url-user"), "Userann");
    EXPECT_EQ(w->text("url-path"), "Path/a/b");
    // A query row is a question mark with the name, then the value. The second value is shown
    // decoded: %20z reads as a space and a z.
    EXPECT_EQ(w->text("url-query-0"), "?x1");
    EXPECT_EQ(w->text("url-query-1"), "?y z");
    EXPECT_EQ(w->text("url-fragment"), "#top");
    // Selecting everything makes the typing replace the URL. What remains is no URL, and the list
    // of parts goes away.
    w->press("ctrl-a");
    w->type("not a url");
    EXPECT_FALSE(w->exists("utility-url-parts"));
}

TEST(EncodingsPage, sizes_names_and_previews_of_held_bytes) {
    // Units go by thousands, not by 1024: 999 is still in bytes, 1000 is 1.0 KB and 2048 rounds to
    // 2.0 KB.
    const std::pair<std::uintmax_t, std::string_view> sizes[] = {
        {999, "999 bytes"}, {1000, "1.0 KB"}, {2048, "2.0 KB"}, {1500000, "1.5 MB"}};
    for (const auto& [count, text] : sizes) EXPECT_EQ(byte_size_text(count), text);
    // The type has to match exactly, case included. An unknown type, none at all and plain text
    // all end in .bin.
    const std::pair<std::optional<std::string>, std::string_view> names[] = {{"image/jpeg", "decoded.jpg"},
                                                                             {"application/gzip", "decoded.gz"},
                                                                             {"text/plain", "decoded.bin"},
                                                                             {std::nullopt, "decoded.bin"},
                                                                             {"Image/PNG", "decoded.bin"}};
    for (const auto& [type, name] : names) EXPECT_EQ(decoded_file_name(type), name);
    // Pictures are shrunk to fit 220 by 160 with their shape kept, and small ones are not
    // enlarged. 440 by 100 is halved for its width; 100 by 800 is scaled by 160/800 for its height
    // and becomes 20 by 160.
    EXPECT_EQ(picture_preview_size({440, 100}), QSizeF(220, 50));
    EXPECT_EQ(picture_preview_size({100, 100}), QSizeF(100, 100));
    EXPECT_EQ(picture_preview_size({100, 800}), QSizeF(20, 160));
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

TEST_F(UtilitiesDialog, an_editor_input_highlights_its_language_and_numbers_its_lines) {
    auto input = new_editor_input("json", "Paste JSON", app);
    const editor::CodeEditor& editor = input.read(app);
    EXPECT_TRUE(editor.settings().line_numbers);
    EXPECT_EQ(editor.settings().placeholder, "Paste JSON");
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {}  // namespace
}  // namespace utils

namespace utils {
namespace {

TEST_F(UtilitiesDialog, the_hash_page_shows_five_digests_and_names_the_pasted_one) {
    open("hash");
    // An empty box is hashed as empty text, so the digests are there before anything is typed.
    // This is the well-known SHA-256 of no bytes.
    EXPECT_NE(w->text("hash-SHA-256").find("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
              std::string::npos);
    EXPECT_NE(w->text("hash-MD5").find("not for security"), std::string::npos);
    EXPECT_NE(w->text("hash-sri").find("sha384-OLBgp1GsljhM2TJ+sbHjaiH9txEUvgdDTAzHv2P24donTt6/529l+9Ua0vFImLlb"),
              std::string::npos);
    EXPECT_FALSE(w->enabled("utility-clear"));
    w->click("hash-text-input");
    w->type("abc");
    EXPECT_TRUE(w->enabled("utility-clear"));
    w->click("hash-compare-input");
    // The digest of "abc" in upper case with the algorithm's name in front: neither the case nor
    // the prefix stands in the way of a match.
    w->type("SHA256:BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_NE(w->text("hash-page").find("Matches SHA-256"), std::string::npos);
    EXPECT_NE(w->text("hash-SHA-256").find("matches"), std::string::npos);
    EXPECT_NE(w->text("hash-SHA-1").find("not for security"), std::string::npos);
    // Clear empties the text but keeps the pasted digest. The digest is now held against the
    // hashes of empty text, and none of them matches.
    w->click("utility-clear");
    w->draw();
    EXPECT_FALSE(w->enabled("utility-clear"));
    EXPECT_NE(w->text("hash-page").find("No hash matches"), std::string::npos);
    // The focus is back in the text box: typing goes there.
    w->type("x");
    EXPECT_EQ(input_text("hash-text"), "x");

    qm_test::TempDir dir;
    const auto file = dir.write("thousand.bin", std::string(1000, 'a'));
    w->click("utility-open-file");
    ASSERT_EQ(services.paths->requests.size(), 1u);
    EXPECT_EQ(services.paths->requests[0].options.confirm_label, "Hash");
    services.paths->answer(std::vector<QString>{QString::fromStdString(file.string())});
    w->draw();
    // The hashing text stands while the file is read; the loop steps on until it is gone, with a
    // bound so that it ends.
    for (int i = 0; i < 100 && w->text("hash-page").find("Hashing…") != std::string::npos; ++i) w->advance(10ms);
    EXPECT_NE(w->text("hash-file").find("thousand.bin · 1.0 KB"), std::string::npos);
    EXPECT_NE(w->text("hash-SHA-256").find("41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"),
              std::string::npos);
    w->click("hash-back-to-text");
    w->draw();
    EXPECT_FALSE(w->exists("hash-file"));
    EXPECT_EQ(file_size_text(999), "999 bytes");
    // The unit is chosen by the count before rounding. 999,999 is below a million and stays in KB,
    // where 999.999 rounds up to 1000.0.
    EXPECT_EQ(file_size_text(999'999), "1000.0 KB");
    EXPECT_EQ(file_size_text(1'000'000), "1.0 MB");
}

TEST_F(UtilitiesDialog, the_hmac_page_signs_with_any_key_and_checks_a_signature) {
    open("hmac");
    EXPECT_NE(w->text("hmac-body").find("Type the key to sign the message."), std::string::npos);
    // A signature alone gives no verdict: without a key there is nothing to compare it with.
    w->click("hmac-signature-input");
    w->type("sha256=00");
    EXPECT_FALSE(w->exists("hmac-verdict"));
    w->click("hmac-message-input");
    w->type("body");
    w->click("hmac-key-input");
    // A single space is a key like any other. Trimming it away would leave the page asking for a
    // key.
    w->type(" ");
    // The expected value comes from the same hmac function that the tools offer, so this test is
    // about the page passing on the key and message unchanged, not about the algorithm.
    const std::string hex = lower_hex(hmac(HmacAlgorithm::Sha256, " ", "body"));
    EXPECT_NE(w->text("hmac-hex").find(hex), std::string::npos);
    EXPECT_NE(w->text("hmac-header").find("sha256=" + hex), std::string::npos);
    EXPECT_NE(w->text("hmac-verdict").find("does not match"), std::string::npos);
    w->click("hmac-signature-input");
    w->press("ctrl-a");
    // The signature is accepted with its "sha256=" prefix, in the form in which the header row
    // shows it.
    w->type("sha256=" + hex);
    EXPECT_EQ(w->text("hmac-verdict"), "The signature matches");
    // Switching to SHA-1 recomputes the signature. The one typed for SHA-256 stays in its field
    // and therefore stops matching.
    w->click("hmac-mode-1");
    w->draw();
    EXPECT_NE(w->text("hmac-header").find("sha1=" + lower_hex(hmac(HmacAlgorithm::Sha1, " ", "body"))),
              std::string::npos);
    EXPECT_NE(w->text("hmac-header").find("GitHub's X-Hub-Signature-256"), std::string::npos);
    EXPECT_NE(w->text("hmac-verdict").find("does not match"), std::string::npos);
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

TEST_F(UtilitiesDialog, the_ids_page_writes_ids_as_asked_and_reads_a_pasted_one) {
    open("ids");
    // Rows count from 0, so id-4 without id-5 means five ids.
    ASSERT_TRUE(w->exists("id-4"));
    EXPECT_FALSE(w->exists("id-5"));
    const std::string first = w->text("id-0");
    EXPECT_NE(first.find('-'), std::string::npos);
    EXPECT_TRUE(w->exists("ids-copy-all"));
    w->click("ids-no-dashes");
    w->click("ids-upper");
    w->draw();
    // The options rewrite the ids that are there instead of making new ones. The expected text is
    // the first id with its dashes dropped and its letters raised; substr(1) leaves out the row's
    // number, which is one digit here.
    EXPECT_NE(w->text("id-0").find([&] {
        std::string out;
        for (char c : first.substr(1))
            if (c != '-') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    }()),
              std::string::npos);
    // ULIDs have no case or dash options; back on UUIDs the boxes hold their states.
    w->click("ids-kind-2");
    w->draw();
    EXPECT_FALSE(w->exists("ids-upper"));
    // One character for the row's number and 26 for a ULID. The UUID further down has 32 because
    // the switch against dashes is still on.
    EXPECT_EQ(w->text("id-0").size(), 1 + 26u);
    w->click("ids-kind-0");
    w->draw();
    EXPECT_TRUE(w->exists("ids-upper"));
    EXPECT_EQ(w->text("id-0").size(), 1 + 32u);
    w->click("ids-count-1");
    w->draw();
    // With a single id there is nothing for a copy of all to add.
    EXPECT_FALSE(w->exists("ids-copy-all"));

    w->click("ids-read-input");
    // Braces, upper case and missing dashes are all accepted. The thirteenth hex digit is the
    // version, 7 here.
    w->type("{0190A1B2C3D47E5F8A6B7C8D9E0F1A2B}");
    EXPECT_NE(w->text("id-kind").find("UUID v7"), std::string::npos);
    // A version 7 id starts with 48 bits of milliseconds. 0190A1B2C3D4 is 1720699765716, about
    // noon UTC on 11 July 2024. The day's last digit is left out of the check, so the local time
    // zone cannot make it fail.
    EXPECT_NE(w->text("id-made").find("2024-07-1"), std::string::npos);
    EXPECT_NE(w->text("id-note").find("time, then random"), std::string::npos);
    w->press("ctrl-a");
    // This id is recognised as a special value, so no time or note is read out of it.
    w->type("ffffffff-ffff-ffff-ffff-ffffffffffff");
    EXPECT_NE(w->text("id-kind").find("The max UUID"), std::string::npos);
    EXPECT_FALSE(w->exists("id-made"));
    EXPECT_FALSE(w->exists("id-note"));
    w->press("ctrl-a");
    w->type("nope");
    EXPECT_EQ(w->text("ids-read-error"), "Not a UUID or a ULID.");
    w->press("ctrl-a");
    // Blank input is no failed reading; it takes the error away.
    w->type("  ");
    EXPECT_FALSE(w->exists("ids-read-error"));
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

TEST_F(UtilitiesDialog, the_secrets_page_rates_the_strength_of_its_choices) {
    open("secrets");
    // The default is 24 characters. Strength grows in step with length, so the 12 chosen below
    // have about half the bits.
    EXPECT_EQ(w->text("secret-strength"), "Very strong · 151 bits");
    ASSERT_TRUE(w->exists("secret-4"));
    const std::string before = w->text("secret-0");
    w->click("secret-characters-12");
    w->draw();
    EXPECT_EQ(w->text("secret-strength"), "Fair · 75 bits");
    // Leaving out characters that look alike makes the choice for each place smaller, which costs
    // about one bit over 12 characters.
    w->click("secret-unambiguous");
    w->draw();
    EXPECT_EQ(w->text("secret-strength"), "Fair · 74 bits");
    w->click("secret-kind-1");
    w->draw();
    // For a key the strength is its size: 32 bytes are 256 bits and 16 bytes are 128.
    EXPECT_EQ(w->text("secret-strength"), "Very strong · 256 bits");
    w->click("secret-bytes-16");
    w->draw();
    EXPECT_EQ(w->text("secret-strength"), "Very strong · 128 bits");
    EXPECT_EQ(w->text("secret-bytes-16"), "16 (128 bits)");
    const std::string key = w->text("secret-0");
    // The choices are the same, so a different secret can come only from a new draw.
    w->click("secrets-again");
    w->draw();
    EXPECT_NE(w->text("secret-0"), key);
    EXPECT_NE(before, key);
}

}  // namespace
}  // namespace utils

#include "ui/markdown/checked_view.h"
#include "utils_views/tool_pages.h"

namespace utils {
namespace {

// A tool's page drawn alone, so the test reads its state too.
template <class V, class Make>
std::pair<runtime::Entity<V>, std::unique_ptr<TestWindow>> page_alone(runtime::TestApp& app, Make make) {
    // The view keeps its own handle to the page, and the page is also returned, so the test and
    // the window work on the same one. Callers take the pair apart into a page and a window.
    auto page = app.new_entity<V>(make);
    auto view =
        gui::testing::make_view(app, [page](gui::Window&) { return gui::div().size_full().child(gui::view(page)); });
    return {page, std::make_unique<TestWindow>(app, view, QSizeF{1100, 900})};
}

TEST_F(UtilitiesDialog, the_regex_page_marks_and_lists_the_matches_after_the_pause) {
    auto [page, win] = page_alone<Regex>(app, [&](runtime::Context<Regex>& cx) {
        return Regex({.id = "regex", .store = *store, .open_utility = {}}, cx.weak_entity(), cx.app());
    });
    const Regex& r = page.read(app);
    EXPECT_EQ(win->text("regex-matches"),
              "Type a pattern. Look-around and back-references work, as in JavaScript and PCRE.");
    services.clipboard->text = gui::ClipboardText{"2024-05 and 1999-12\nx 2001-01", {}};
    // The sample text goes to the page's text box, and the pattern is then typed into its own
    // field.
    win->click("utility-paste");
    win->click("regex-pattern-input");
    win->type(R"((?<year>\d{4})-(\d{2}))");
    win->advance(119ms);
    EXPECT_FALSE(win->exists("regex-count"));
    win->advance(1ms);
    EXPECT_EQ(win->text("regex-count"), "3 matches");
    // Offsets count from the start of the text, with the end left out. The first date is 0 to 7, "
    // and " takes 7 to 12, the second date ends at 19, and the line break, the x and a space put
    // the third at 22.
    EXPECT_EQ(r.text.read(app).decorations().search_matches, (std::vector<editor::Range>{{0, 7}, {12, 19}, {22, 29}}));
    // The row joins its number, the match, its place and the groups. A named group is listed by
    // its name and the other by its number, 2.
    EXPECT_EQ(win->text("regex-match-1"), "2\u201c1999-12\u201dline 1, at 12year:\u201c1999\u201d2:\u201c12\u201d");
    EXPECT_NE(win->text("regex-match-2").find("line 2, at 22"), std::string::npos);
    // A pattern that matches only empty strings lists its matches and marks nothing.
    win->press("ctrl-a");
    // The group is optional and the look-ahead takes no characters, so the single match is the
    // empty spot before the x. Its group took no part, which is shown differently from a group
    // that matched nothing.
    win->type("(q)?(?=x)");
    win->advance(120ms);
    EXPECT_EQ(win->text("regex-count"), "1 match");
    EXPECT_NE(win->text("regex-match-0").find("1:(took no part)"), std::string::npos);
    EXPECT_TRUE(r.text.read(app).decorations().search_matches.empty());
    // Clearing the pattern clears everything at once.
    win->press("ctrl-a");
    win->press("backspace");
    // Checked without moving time on: an emptied pattern does not wait for the pause.
    EXPECT_FALSE(win->exists("regex-count"));
    // The switches and the mode Replace.
    win->type("X");
    // The capital X finds the small x only with this switch on, and $0 puts the found text back
    // with its own case.
    win->click("regex-flag-i");
    win->click("regex-mode-replace");
    win->click("regex-replacement-input");
    win->type("[$0]");
    win->advance(120ms);
    EXPECT_FALSE(win->exists("regex-matches"));
    EXPECT_EQ(editor_text(r.output, app), "2024-05 and 1999-12\n[x] 2001-01");
    EXPECT_TRUE(win->enabled("regex-copy-replaced"));
    win->click("regex-pattern-input");
    // Added to what the field holds, the open bracket makes the pattern invalid. The output is
    // emptied, so that text replaced by an older pattern cannot be copied.
    win->type("(");
    win->advance(120ms);
    EXPECT_EQ(editor_text(r.output, app), "");
    EXPECT_FALSE(win->enabled("regex-copy-replaced"));
}

TEST_F(UtilitiesDialog, the_diff_page_counts_the_changes_and_copies_a_patch) {
    open("diff");
    EXPECT_EQ(w->text("diff-result"), "Paste two texts to see what changed between them.");
    EXPECT_FALSE(w->enabled("diff-copy-patch"));
    // The focus starts in the box for the text before. A line there with nothing after it counts
    // as one removed.
    w->type("a");
    w->advance(120ms);
    EXPECT_EQ(w->text("diff-added"), "+0");
    // The count is written with a true minus sign, not a hyphen, so the test spells it by its
    // code.
    EXPECT_EQ(w->text("diff-removed"), "\u22121");
    EXPECT_TRUE(w->exists("diff-viewer"));
    w->click("diff-copy-patch");
    // The patch is in the unified form. The text has no line break at its end, which this form has
    // to say in a line of its own.
    EXPECT_EQ(services.clipboard->text->plain,
              "--- before\n+++ after\n@@ -1 +0,0 @@\n-a\n\\ No newline at end of file\n");
    // Swapped sides turn the removal into an addition, once the pause has passed again.
    w->click("diff-swap");
    w->advance(120ms);
    EXPECT_EQ(w->text("diff-added"), "+1");
    EXPECT_EQ(w->text("diff-removed"), "\u22120");
    w->click("diff-layout-unified");
    EXPECT_TRUE(w->exists("diff-viewer"));
    // With the same letter on both sides there is no change left, so the counts go and the patch
    // cannot be copied.
    w->click("diff-before");
    w->type("a");
    w->advance(120ms);
    EXPECT_EQ(w->text("diff-result"), "They are the same.");
    EXPECT_FALSE(w->exists("diff-added"));
    EXPECT_FALSE(w->enabled("diff-copy-patch"));
}

TEST_F(UtilitiesDialog, the_cron_page_fills_a_preset_and_lists_ten_runs) {
    open("cron");
    EXPECT_EQ(w->text("cron-body"), "Type a cron line, or start from one above.");
    EXPECT_TRUE(w->exists("cron-utc-hint"));
    w->click("cron-preset-Weekdays at 9");
    EXPECT_EQ(input_text("cron-input"), "0 9 * * 1-5");
    EXPECT_EQ(w->text("cron-words"), "At 09:00, on Monday through Friday");
    EXPECT_EQ(w->text("cron-fields"), "0Minute9Hour*Day*Month1-5Weekday");
    // Ten runs go past at least one weekend whatever today is, so a Saturday or Sunday let through
    // by mistake would show.
    for (int i = 0; i < 10; ++i) {
        const std::string run = w->text(fmt::format("cron-run-{}", i));
        EXPECT_EQ(run.substr(0, 3) != "Sat" && run.substr(0, 3) != "Sun", true) << run;
        EXPECT_NE(run.find(" 09:00"), std::string::npos) << run;
    }
    EXPECT_FALSE(w->exists("cron-run-10"));
    w->click("cron-zone-utc");
    // The hint belongs to local time and goes once UTC is chosen.
    EXPECT_FALSE(w->exists("cron-utc-hint"));
    EXPECT_NE(w->text("cron-body").find("Next runs, in UTC"), std::string::npos);
    w->click("cron-input-input");
    w->press("ctrl-a");
    // The line is well formed, but February has no 30th day. The page searches five years ahead
    // and then reports that, instead of describing a line that never runs.
    w->type("0 0 30 2 *");
    EXPECT_EQ(w->text("cron-error"), "It never fires in the next five years.");
    EXPECT_FALSE(w->exists("cron-words"));
}

TEST_F(UtilitiesDialog, the_color_page_shows_forms_shades_and_contrast_and_follows_the_picker) {
    auto [page, win] = page_alone<ColorView>(app, [&](runtime::Context<ColorView>& cx) {
        return ColorView({.id = "color", .store = *store, .open_utility = {}}, cx.weak_entity());
    });
    EXPECT_EQ(win->text("color-body"), "Type a color, or pick one with the swatch.");
    win->click("color-input-input");
    win->type("#3b82f6");
    struct Row {
        std::string_view id;
        std::string_view value;
    };
    // One color in seven notations. The hex pairs 3b, 82 and f6 are 59, 130 and 246; divided by
    // 255 they are the 0.231, 0.51 and 0.965 of the SwiftUI form.
    const Row rows[] = {{"color-HEX", "#3b82f6"},
                        {"color-RGB", "rgb(59 130 246)"},
                        {"color-HSL", "hsl(217 91% 60%)"},
                        {"color-OKLCH", "oklch(62.3% 0.188 259.8)"},
                        {"color-Android", "0xFF3B82F6"},
                        {"color-Flutter", "Color(0xFF3B82F6)"},
                        {"color-SwiftUI", "Color(red: 0.231, green: 0.51, blue: 0.965)"}};
    for (const Row& row : rows) EXPECT_NE(win->text(row.id).find(row.value), std::string::npos) << row.id;
    EXPECT_FALSE(win->exists("color-Name"));
    // The typed color is itself one of the shades, at place 4.
    EXPECT_EQ(win->tooltip_of("color-shade-4"), "#3b82f6");
    // A contrast of 3.68 passes AA for large text only, which needs 3. The 5.71 on black is over
    // the 4.5 that AA asks of ordinary text.
    EXPECT_EQ(win->text("color-on-white"), "Aa3.68 : 1White textAA large");
    EXPECT_EQ(win->text("color-on-black"), "Aa5.71 : 1Black textAA");
    EXPECT_FALSE(win->exists("color-on-given"));
    win->click("color-text-input");
    win->type("rgba(0 0 0 / 50%)");
    // Half opacity becomes 80 in hex, and the card appears once a text color is given.
    EXPECT_NE(win->text("color-on-given").find("#00000080 text"), std::string::npos);
    // A click on a shade writes it into the input and so makes it the current color.
    win->click("color-shade-0");
    EXPECT_EQ(page.read(app).input.text(), "#e7effe");
    // Typing a name moves the picker; the picker's own colour keeps the name.
    win->click("color-input-input");
    win->press("ctrl-a");
    win->type("tomato");
    EXPECT_TRUE(win->exists("color-Name"));
    // The value is copied, because the updates that follow may change the page's picker.
    const theme::Hsla tomato = *page.read(app).picker;
    page.update(app, [&](ColorView& v, runtime::Context<ColorView>& cx) { v.on_pick(tomato, cx); });
    EXPECT_EQ(page.read(app).input.text(), "tomato");
    page.update(app, [&](ColorView& v, runtime::Context<ColorView>& cx) {
        // The same color at half opacity is no longer what the name says, so the input changes to
        // hex with 80 for the opacity.
        v.on_pick({tomato.h, tomato.s, tomato.l, 0.5f}, cx);
    });
    EXPECT_EQ(page.read(app).input.text(), "#ff634780");
    win->press("ctrl-a");
    win->type("#12");
    EXPECT_EQ(win->text("color-error"), "A hex color has 3, 4, 6 or 8 digits.");
}

TEST_F(UtilitiesDialog, the_text_numbers_and_ip_pages_read_their_input_as_typed) {
    open("text");
    EXPECT_EQ(w->text("text-body"), "Type or paste some text.");
    // The second character is a no-break space, which looks like an ordinary one and is what the
    // counting mode has to point out.
    w->type("a\u00a0");
    EXPECT_EQ(w->text("case-camelCase").substr(0, 9), "camelCase");
    w->click("text-mode-count");
    EXPECT_EQ(w->text("text-hidden"), "1 character you may not see");
    EXPECT_EQ(w->text("text-odd-0"), "Line 1, char 2no-break spaceU+00A0");
    w->click("text-copy-clean");
    // The cleaned copy has an ordinary space in its place, so the words stay apart.
    EXPECT_EQ(services.clipboard->text->plain, "a ");
    w->click("text-mode-lines");
    services.clipboard->text = gui::ClipboardText{"b\na\nb", {}};
    w->click("utility-paste");
    w->click("text-sort-a-z");
    w->click("text-unique");
    // Sorting and dropping repeats work together: b, a, b becomes a, b, and the counts tell 3
    // lines before and 2 after.
    EXPECT_EQ(w->text("text-lines"), "a\nb");
    EXPECT_EQ(w->text("text-line-counts"), "3 lines \u2192 2");
    w->press("escape");

    open("numbers");
    w->type("0xff");
    EXPECT_EQ(w->text("number-Decimal"), "Decimal255");
    // The same eight bits read as a signed byte: 255 - 256 is -1.
    EXPECT_EQ(w->text("number-As i8"), "As i8-1");
    w->press("ctrl-a");
    w->type("10.0.0.1");
    EXPECT_EQ(w->text("numbers-error"), "`10.0.0.1` is not a number in base 10: invalid digit found in string");
    // The text is no number, but it is something another tool can read, so the page offers that
    // tool beside its error.
    EXPECT_TRUE(w->exists("utility-suggestion"));
    w->press("escape");

    open("ip");
    const std::string example = fmt::format("{}.{}.1.0 {}.{}.{}.0", 192, 168, 255, 255, 255);
    EXPECT_EQ(w->get("ip-network-input").element->label,
              "A network: 10.0.0.0/24, " + example + ", fd00::/8, or one address");
    EXPECT_EQ(w->text("ip-body"), "Type a network to see its range, mask and size.");
    w->type("10.0.0.0/8");
    // A /8 leaves 24 bits, 16,777,216 addresses. The first and the last are not for hosts, which
    // leaves 16,777,214.
    EXPECT_EQ(w->text("ip-Hosts"), "Hosts10.0.0.1 to 10.255.255.254 (16,777,214 usable)");
    w->click("ip-address-input");
    w->type("10.200.0.1");
    EXPECT_EQ(w->text("ip-verdict"), "It is in this network");
    w->press("ctrl-a");
    // A port makes it more than an address, and the verdict says so instead of ignoring the port.
    w->type("10.0.0.1:80");
    EXPECT_EQ(w->text("ip-verdict"), "That is not an IP address");
}

TEST_F(UtilitiesDialog,
       the_markdown_page_converts_a_short_text_at_once_a_long_one_on_a_worker_and_opens_only_web_links) {
    auto [page, win] = page_alone<Markdown>(app, [&](runtime::Context<Markdown>& cx) {
        return Markdown({.id = "markdown", .store = *store, .open_utility = {}}, cx.weak_entity(), cx.app());
    });
    EXPECT_EQ(win->text("markdown-empty"), "It shows here as it reads.");
    EXPECT_FALSE(win->enabled("markdown-copy-html"));
    page.update(
        app, [](Markdown& v, runtime::Context<Markdown>& cx) { v.set_input("# Hi <b>x</b>\n\n- [x] ~done~\n", cx); });
    win->draw();
    EXPECT_EQ(editor_text(page.read(app).html_output, app),
              "<h1>Hi &lt;b&gt;x&lt;/b&gt;</h1>\n<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> "
              "<del>done</del></li>\n</ul>\n");
    EXPECT_TRUE(win->exists("markdown-preview-text"));
    // A long text is checked by the preview as it parses it, a step a frame,
    // not whole at each edit.
    std::string paragraph;
    while (paragraph.size() < 2 * ui::whole_check_bytes) paragraph += "a *word* ";
    page.update(app, [&](Markdown& v, runtime::Context<Markdown>& cx) {
        // The 33 quote marks nest deeper than the preview will format. They stand at the end, so
        // they come to light only after the parse has worked through the long paragraph.
        v.set_input(paragraph + "\n\n" + std::string(33, '>') + " deep\n", cx);
    });
    // Gives the preview enough frames to reach the end of the text, one step in each.
    for (int frame = 0; frame < 20; ++frame) win->advance(gui::Window::frame_interval);
    EXPECT_TRUE(win->text("markdown-preview-text").starts_with("This text nests too deeply to be shown formatted."));
    page.update(app, [&](Markdown& v, runtime::Context<Markdown>& cx) { v.set_input(paragraph, cx); });
    for (int frame = 0; frame < 20; ++frame) win->advance(gui::Window::frame_interval);
    EXPECT_TRUE(win->text("markdown-preview-text").starts_with("a word a word")) << "the next text checked anew";
    // A long text's HTML is made on a worker, and an edit made before it is
    // back takes its place: the older text's HTML never lands over it.
    page.update(app, [&](Markdown& v, runtime::Context<Markdown>& cx) {
        v.set_input(paragraph + "\n\n# first\n", cx);
        v.set_input(paragraph + "\n\n# second\n", cx);
    });
    // Runs the work of the main thread alone, so the test can see the moment when the worker's
    // HTML is still awaited.
    app.run_foreground_until_idle();
    EXPECT_TRUE(page.read(app).html_pending);
    EXPECT_TRUE(editor_text(page.read(app).markdown_input, app).ends_with("# second\n"));
    win->draw();
    EXPECT_FALSE(page.read(app).html_pending);
    EXPECT_TRUE(editor_text(page.read(app).html_output, app).ends_with("</p>\n<h1>second</h1>\n"));
    EXPECT_TRUE(win->enabled("markdown-copy-html"));
    win->click("markdown-mode-html");
    EXPECT_TRUE(win->exists("markdown-html"));
    // Script, file, in-page and relative links must all be ignored. Their count is checked before
    // the next loop, so the two openings counted at the end belong to the web and mail links
    // alone.
    for (std::string_view link : {"javascript:alert(1)", "file:///etc/passwd", "#top", "notes.md"})
        open_preview_link(link, win->window(), app);
    EXPECT_TRUE(services.desktop->opened.empty());
    // The scheme is compared without regard to case.
    for (std::string_view link : {"https://example.com", "MAILTO:a@b.c"}) open_preview_link(link, win->window(), app);
    EXPECT_EQ(services.desktop->opened.size(), 2u);
}

}  // namespace
}  // namespace utils

#include "base/base64.h"
#include "utils/hash.h"

namespace utils {
namespace {

// A JWT part is URL-safe Base64 without its padding: "hi" is encoded as "aGk=" and used as "aGk".
std::string token_part(std::string_view json) {
    std::string encoded = base::base64_encode(json, base::Base64Alphabet::UrlSafe);
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    return encoded;
}

TEST_F(UtilitiesDialog, the_jwt_page_reads_the_claims_and_checks_the_signature) {
    open("jwt");
    EXPECT_EQ(w->text("jwt-body"),
              "Paste a token to see its claims, when it expires, and whether its signature holds.");
    EXPECT_FALSE(w->enabled("utility-clear"));
    // The token is made here rather than pasted in, so its signature is known to belong to this
    // text and key. The end date is the start of the year 2100, which keeps it valid for a long
    // time.
    const std::string input = token_part(R"({"alg":"HS256","typ":"JWT"})") + "." +
                              token_part(R"({"sub":"ann","aud":["a","b"],"exp":4102444800,"iat":1700000000})");
    // What is signed is the encoded header and claims with the dot between them, not the JSON. The
    // key is a single space, to show below that the secret is not trimmed.
    const std::string token = input + "." + token_part(hmac(HmacAlgorithm::Sha256, " ", input));
    services.clipboard->text = gui::ClipboardText{"Bearer " + token, {}};
    w->click("utility-paste");
    EXPECT_EQ(w->text("jwt-alg"), "HS256");
    EXPECT_TRUE(w->text("jwt-validity").starts_with("Valid, expires in "));
    EXPECT_EQ(w->text("jwt-issued").substr(0, 7), "Issued ");
    EXPECT_EQ(w->text("jwt-claim-sub"), "Subject (sub)ann");
    // A list of audiences is shown as one line with commas.
    EXPECT_EQ(w->text("jwt-claim-aud"), "Audience (aud)a, b");
    EXPECT_NE(w->text("jwt-claim-exp").find("4102444800 \u00b7 in "), std::string::npos);
    EXPECT_EQ(w->text("jwt-header-typ"), "typJWT");
    // "Bearer " stays out of the coloured parts.
    EXPECT_EQ(w->text("jwt-token-parts"), token);
    // Until a secret is given there is no verdict, and its place tells that the check stays local.
    EXPECT_EQ(w->text("jwt-verdict"), "Nothing is sent anywhere: the signature is checked here.");
    w->click("jwt-secret-input");
    w->type(" ");
    EXPECT_EQ(w->text("jwt-verdict"), "The signature is valid for this secret");
    // The letter is added to the space, so the secret is now a different one.
    w->type("x");
    EXPECT_EQ(w->text("jwt-verdict"), "The signature does not match this secret");
    w->click("jwt-secret-base64");
    w->press("ctrl-a");
    // With the Base64 switch on the secret is decoded first. The percent sign is not in that
    // alphabet, so the problem is the secret and not the signature.
    w->type("%%");
    EXPECT_EQ(w->text("jwt-verdict"), "The secret is not Base64.");
    w->click("utility-clear");
    EXPECT_FALSE(w->exists("jwt-token-parts"));
    // Four parts are refused for their number before their content matters.
    w->type("a.b.c.d");
    EXPECT_EQ(w->text("jwt-error"), "A JWT has three parts separated by dots.");
}

TEST_F(UtilitiesDialog, the_qr_page_shows_the_code_with_its_facts_and_copies_its_picture) {
    open("qr");
    EXPECT_EQ(w->text("qr-body"), "Type text or a link to make its code.");
    EXPECT_TRUE(w->get("qr-level-1").element->selected);
    EXPECT_FALSE(w->enabled("utility-clear"));
    w->type(std::string(19, 'a'));
    // A code of version v has 17 + 4v squares a side, so version 2 has 25.
    EXPECT_EQ(w->text("qr-facts"), "Version 2 \u00b7 25 \u00d7 25 squares \u00b7 19 bytes");
    w->click("qr-copy");
    ASSERT_TRUE(services.clipboard->image.has_value());
    // The copied picture is 396 pixels wide and the saved one 528, so the two are made separately
    // and at different sizes.
    EXPECT_EQ(services.clipboard->image->width(), 396);
    w->click("qr-save");
    ASSERT_EQ(services.paths->requests.size(), 1u);
    EXPECT_EQ(services.paths->requests.front().options.save_name, "qr-code.png");
    const auto target = data.path() / "qr-code.png";
    services.paths->answer(std::vector<QString>{QString::fromStdString(target.string())});
    for (int i = 0; i < 100 && !std::filesystem::exists(target); ++i) w->advance(10ms);
    QImage saved(QString::fromStdString(target.string()));
    EXPECT_EQ(saved.width(), 528);
    w->click("qr-text-input");
    w->press("ctrl-a");
    // 2953 bytes is the most a QR code can hold, and it fits at the lowest level of error
    // correction only. The same text therefore fails at level 3 and works at level 0.
    w->type(std::string(2953, 'a'));
    w->click("qr-level-3");
    EXPECT_EQ(w->text("qr-error"), "Cannot make a QR code of this (data too long): it may be too long.");
    w->click("qr-level-0");
    EXPECT_TRUE(w->exists("qr-preview"));
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

// A device that never ends is no file to read, and a file past the limit
// is refused with the page's own words.
TEST_F(UtilitiesDialog, a_page_file_is_read_no_further_than_its_limit) {
    // The size of a device says nothing about its content, so it is refused by its kind and not by
    // the limit.
    auto endless = read_page_file("/dev/zero", 1000, "Too large.");
    ASSERT_FALSE(endless);
    EXPECT_NE(endless.error().with_causes().find("is a character device"), std::string::npos)
        << endless.error().with_causes();
    const auto small = data.path() / "small.bin";
    std::ofstream(small, std::ios::binary) << std::string(1000, 'x');
    // Exactly 1000 bytes is within the limit; the byte added further down makes 1001 and is
    // refused.
    auto read = read_page_file(small, 1000, "Too large.");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bytes.size(), 1000u);
    std::ofstream(small, std::ios::binary | std::ios::app) << 'x';
    auto larger = read_page_file(small, 1000, "Too large.");
    ASSERT_FALSE(larger);
    EXPECT_EQ(larger.error().message(), "Too large.");
}

}  // namespace
}  // namespace utils

namespace utils {
namespace {

std::string editor_of(const runtime::Entity<Formats>& page, runtime::App& app) {
    return editor_text(page.read(app).result_editor, app);
}

TEST_F(UtilitiesDialog, the_four_data_formats_share_one_page_with_their_own_editors) {
    // Four ids build the same type of page. What differs between them, such as the placeholder, is
    // set from the id.
    for (std::string_view id : {"json", "toml", "yaml", "xml"}) {
        const ToolPage page = build_tool_page({.id = id, .store = *store, .open_utility = {}}, w->window(), app);
        EXPECT_EQ(page.type_name, "utils::Formats") << id;
    }
    auto page = app.new_entity<Formats>([&](runtime::Context<Formats>& cx) {
        return Formats({.id = "toml", .store = *store, .open_utility = {}}, cx.weak_entity(), cx.app());
    });
    EXPECT_EQ(page.read(app).format, DataFormat::Toml);
    EXPECT_EQ(page.read(app).input_editor.read(app).settings().placeholder,
              "Paste TOML: Cargo.toml, pyproject.toml, a config");
    EXPECT_EQ(page.read(app).result_editor.read(app).settings().placeholder, "");
}

TEST_F(UtilitiesDialog, the_formats_page_shows_the_verdict_counts_and_size_after_the_pause) {
    auto [page, win] = page_alone<Formats>(app, [&](runtime::Context<Formats>& cx) {
        return Formats({.id = "json", .store = *store, .open_utility = {}}, cx.weak_entity(), cx.app());
    });
    // Sets a text and draws without moving time on, so the caller decides how much of the pause
    // has passed. The page and window are names from a structured binding and are therefore
    // captured by name.
    const auto put = [&, &page = page, &win = win](const std::string& text) {
        page.update(app, [&](Formats& v, runtime::Context<Formats>& cx) { v.set_text(text, cx); });
        win->draw();
    };
    EXPECT_EQ(win->text("utility-empty"), "The result shows here as you type or paste.");
    EXPECT_FALSE(win->enabled("utility-copy"));
    EXPECT_FALSE(win->enabled("utility-clear"));
    struct Case {
        std::string text;
        std::string status;
    };
    // Containers count as values: the object, its list and the two numbers make 4. The size is
    // that of the result, not the input, so {"a":[1,2]} takes 29 bytes once it is indented by two
    // spaces. A bare number has no levels, and the status leaves them out.
    const Case cases[] = {
        {"42", "1 values \u00b7 2 bytes"},
        {R"({"a":[1,2]})", "4 values \u00b7 2 levels deep \u00b7 29 bytes"},
        {"[]", "1 values \u00b7 1 level deep \u00b7 2 bytes"},
    };
    for (const Case& c : cases) {
        put(c.text);
        win->advance(119ms);
        // Tested for the first case alone, as later on the verdict of the case before still stands
        // during the pause.
        if (&c == cases) {
            EXPECT_FALSE(win->exists("utility-verdict"));
        }
        win->advance(1ms);
        EXPECT_EQ(win->text("utility-verdict"), "Valid JSON") << c.text;
        EXPECT_EQ(win->text("utility-status"), c.status) << c.text;
        EXPECT_TRUE(win->enabled("utility-copy"));
    }
    // Blank text shows the empty state at once; Clear still clears it.
    put(" \n ");
    EXPECT_TRUE(win->exists("utility-empty"));
    EXPECT_FALSE(win->enabled("utility-copy"));
    EXPECT_TRUE(win->enabled("utility-clear"));
    // The indentation bar only for indented JSON, the sort box always.
    EXPECT_TRUE(win->exists("utility-indent"));
    win->click("utility-indent-tab");
    put(R"({"b":[1],"a":2})");
    win->click("utility-sort-keys");
    win->advance(120ms);
    // Shows the two options at work together, tabs for the indentation and a before b. Both
    // settings outlast the change of text.
    EXPECT_EQ(editor_of(page, app), "{\n\t\"a\": 2,\n\t\"b\": [\n\t\t1\n\t]\n}");
    // Modes 1 and 4 have no indentation to choose; the last step back to mode 0 shows that the bar
    // returns.
    for (const auto& [mode, indent_shown] :
         {std::pair{"utility-mode-1", false}, std::pair{"utility-mode-4", false}, std::pair{"utility-mode-0", true}}) {
        win->click(mode);
        EXPECT_EQ(win->exists("utility-indent"), indent_shown) << mode << " " << page.read(app).mode;
        EXPECT_TRUE(win->exists("utility-sort-keys")) << mode;
    }
    win->click("utility-mode-4");
    win->advance(120ms);
    // The text is an object and not a list, so it is sound JSON that this mode cannot turn into
    // rows. No line is to blame, so no place is shown, and the earlier result is cleared.
    EXPECT_EQ(win->text("utility-error-message"), "CSV needs a list of objects ([{…}, {…}]).");
    EXPECT_FALSE(win->exists("utility-error-place"));
    EXPECT_EQ(editor_of(page, app), "");
    EXPECT_FALSE(win->enabled("utility-copy"));
}

TEST_F(UtilitiesDialog, the_formats_page_runs_only_the_latest_text_and_mode) {
    auto [page, win] = page_alone<Formats>(app, [&](runtime::Context<Formats>& cx) {
        return Formats({.id = "json", .store = *store, .open_utility = {}}, cx.weak_entity(), cx.app());
    });
    // The quotes carry backslashes inside a raw string, so the page really receives escaped JSON.
    // It undoes the escapes and adds a note that it did.
    services.clipboard->text = gui::ClipboardText{R"({\"a\": [1, 2], \"b\": \"x\"})", {}};
    win->click("utility-paste");
    win->advance(60ms);
    // A mode chosen while a run waits replaces it, and the wait starts again.
    win->click("utility-mode-1");
    win->advance(60ms);
    // 120 ms have passed since the paste, but only 60 since the change of mode, so nothing may
    // have run yet.
    EXPECT_FALSE(win->exists("utility-verdict"));
    win->advance(60ms);
    EXPECT_EQ(editor_of(page, app), R"({"a":[1,2],"b":"x"})");
    EXPECT_EQ(win->text("utility-note"), "This was escaped JSON (\\\"); this is what it holds.");
    win->click("utility-clear");
    EXPECT_TRUE(win->exists("utility-empty"));
    EXPECT_EQ(editor_text(page.read(app).input_editor, app), "");
}

TEST_F(UtilitiesDialog, the_formats_page_places_an_error_with_its_line_and_caret) {
    // The line has 60 characters with the fault at column 30. The excerpt keeps 48 of them,
    // columns 6 to 53, and marks the cut at the front. The caret sits after the dots and 24
    // characters, which is 25.
    EXPECT_EQ(error_excerpt("[1,\n" + std::string(27, ' ') + "2 x" + std::string(30, 'y'), 2, 30)->line,
              "\u2026" + std::string(22, ' ') + "2 x" + std::string(23, 'y'));
    EXPECT_EQ(error_excerpt("[1,\n" + std::string(27, ' ') + "2 x" + std::string(30, 'y'), 2, 30)->caret, 25u);
    // Columns count characters and not bytes: the é is one column although it has two bytes, so
    // column 10 has its caret at 9. The Windows line end belongs to the line before and leaves no
    // trace.
    EXPECT_EQ(error_excerpt("ab\r\nécdefghijk x", 2, 10)->line, "écdefghijk x");
    EXPECT_EQ(error_excerpt("ab\r\nécdefghijk x", 2, 10)->caret, 9u);
    // The text has no second line, so there is no excerpt.
    EXPECT_FALSE(error_excerpt("one line", 2, 1));
    for (bool dark : {true, false}) {
        kit::tests::install_themes(app, dark);
        auto [page, win] = page_alone<Formats>(app, [&](runtime::Context<Formats>& cx) {
            return Formats({.id = "toml", .store = *store, .open_utility = {}}, cx.weak_entity(), cx.app());
        });
        page.update(app, [](Formats& v, runtime::Context<Formats>& cx) { v.set_text("a = 1\nb = = 2\n", cx); });
        win->advance(120ms);
        EXPECT_EQ(win->text("utility-verdict"), "Not valid TOML");
        // The second equals sign is the fifth character of its line, and the caret line has four
        // spaces before its mark.
        EXPECT_EQ(win->text("utility-error-place"), "Line 2, column 5");
        EXPECT_EQ(win->text("utility-error-caret"), "    ^");
        EXPECT_EQ(win->get("utility-error-message").text.color, kit::color(app, "danger.background"));
        win->screenshot().save(QString::fromStdString(
            fmt::format("{}/utilities-toml-error-{}.png", QM_TEST_BINARY_DIR, dark ? "dark" : "light")));
    }
}

TEST_F(UtilitiesDialog, the_xml_and_yaml_pages_keep_to_their_own_modes) {
    auto [xml, xml_win] = page_alone<Formats>(app, [&](runtime::Context<Formats>& cx) {
        return Formats({.id = "xml", .store = *store, .open_utility = {}}, cx.weak_entity(), cx.app());
    });
    EXPECT_FALSE(xml_win->exists("utility-options"));
    EXPECT_EQ(xml_win->text("utility-modes"), "FormatMinify");
    xml.update(app, [](Formats& v, runtime::Context<Formats>& cx) { v.set_text("<a> <b/> </a>", cx); });
    xml_win->advance(120ms);
    EXPECT_EQ(xml_win->text("utility-verdict"), "Valid XML");
    // The result puts the inner element on a line of its own with two spaces: 3, 6 and 4
    // characters and two line breaks make 15 bytes.
    EXPECT_EQ(xml_win->text("utility-status"), "15 bytes");
    auto [yaml, yaml_win] = page_alone<Formats>(app, [&](runtime::Context<Formats>& cx) {
        return Formats({.id = "yaml", .store = *store, .open_utility = {}}, cx.weak_entity(), cx.app());
    });
    EXPECT_FALSE(yaml_win->exists("utility-indent"));
    yaml.update(app, [](Formats& v, runtime::Context<Formats>& cx) { v.set_text("b: 1\na: 2\n---\nc: 3\n", cx); });
    yaml_win->advance(120ms);
    // Formatting YAML keeps the keys in their order and the documents apart; the final line break
    // is dropped.
    EXPECT_EQ(editor_of(yaml, app), "b: 1\na: 2\n---\nc: 3");
    EXPECT_EQ(yaml_win->text("utility-note"), "Several documents (---).");
    yaml_win->click("utility-sort-keys");
    yaml_win->advance(120ms);
    // Sorting leaves YAML output as it was; the switch takes effect once the mode turns the text
    // into JSON.
    EXPECT_EQ(editor_of(yaml, app), "b: 1\na: 2\n---\nc: 3");
    yaml_win->click("utility-mode-1");
    EXPECT_TRUE(yaml_win->exists("utility-indent"));
    yaml_win->advance(120ms);
    // The keys are sorted on this road.
    EXPECT_EQ(editor_of(yaml, app), "[\n  {\n    \"a\": 2,\n    \"b\": 1\n  },\n  {\n    \"c\": 3\n  }\n]");
}

TEST_F(UtilitiesDialog, a_plain_page_runs_its_tool_with_both_inputs_once_the_typing_has_paused) {
    auto [page, win] = page_alone<Plain>(app, [&](runtime::Context<Plain>& cx) {
        return Plain({.id = "hmac", .store = *store, .open_utility = {}}, cx.weak_entity());
    });
    EXPECT_EQ(win->text("utility-output"), "");
    EXPECT_FALSE(win->enabled("utility-copy"));
    EXPECT_TRUE(win->exists("utility-modes"));
    win->click("utility-input-input");
    win->type("body");
    win->click("utility-second-input");
    win->type("key");
    win->advance(119ms);
    EXPECT_EQ(win->text("utility-output"), "");
    win->advance(1ms);
    // The page has to show just what the tool itself returns for these inputs, so the expected
    // text is asked of the tool and not written out.
    const auto expected = run_utility("hmac", {.text = "body", .second = "key", .mode = 0});
    ASSERT_TRUE(expected);
    EXPECT_EQ(win->text("utility-output"), *expected);
    EXPECT_TRUE(win->enabled("utility-copy"));
    // A change of mode waits out the same pause before the tool runs again.
    win->click("utility-mode-1");
    win->advance(120ms);
    EXPECT_EQ(win->text("utility-output"), *run_utility("hmac", {.text = "body", .second = "key", .mode = 1}));

    for (bool dark : {true, false}) {
        kit::tests::install_themes(app, dark);
        auto [one, one_win] = page_alone<Plain>(app, [&](runtime::Context<Plain>& cx) {
            return Plain({.id = "color", .store = *store, .open_utility = {}}, cx.weak_entity());
        });
        // This tool takes a single input and has one way to run, so the page leaves out the second
        // field and the mode bar.
        EXPECT_FALSE(one_win->exists("utility-second"));
        EXPECT_FALSE(one_win->exists("utility-modes"));
        one_win->click("utility-input-input");
        one_win->type("not a colour");
        one_win->advance(120ms);
        EXPECT_EQ(one_win->text("utility-error"),
                  run_utility("color", {.text = "not a colour", .second = {}, .mode = 0}).error().with_causes());
        // The color is checked under each theme, as the same tone gives a different color in each.
        EXPECT_EQ(one_win->get("utility-error").text.color, tone_color(app, Tone::Danger));
        EXPECT_FALSE(one_win->enabled("utility-copy"));
        one_win->screenshot().save(QString::fromStdString(
            fmt::format("{}/utilities-plain-{}.png", QM_TEST_BINARY_DIR, dark ? "dark" : "light")));
    }
}

}  // namespace
}  // namespace utils
namespace utils {
namespace {

// A digest is one long word: it breaks inside its row rather than past it.
TEST_F(UtilitiesDialog, a_long_value_breaks_inside_its_row) {
    open("hash");
    w->type("abc");
    // SHA-512 has 128 hex digits against 32 for MD5. A row more than one and a half times as high
    // must have gone on to another line.
    EXPECT_GT(w->bounds("hash-SHA-512").height(), 1.5 * w->bounds("hash-MD5").height());
    EXPECT_LE(w->bounds("hash-SHA-512").right(), w->bounds("hash-body").right());
}

}  // namespace
}  // namespace utils
