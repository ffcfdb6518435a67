/*
 * Checks the short texts shown for times, key bindings and paths. The time tests ask for labels at
 * fixed distances from a fake clock, so their results do not depend on when they run; the date
 * tests also pin the time zone, which decides the weekday and the day. Relative labels take
 * seconds, short dates take milliseconds. The keystroke tests check the rewritten text and also
 * whose memory it lives in.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "gui/keys/keystroke.h"
#include "runtime/clock.h"
#include "ui/home_path.h"
#include "ui/keystrokes.h"
#include "ui/time_labels.h"

namespace {

using namespace std::chrono_literals;

std::int64_t now_seconds(const runtime::Clock& clock) {
    return std::chrono::floor<std::chrono::seconds>(clock.system_now().time_since_epoch()).count();
}

TEST(TimeLabels, relative_phrases_on_the_fake_clock) {
    runtime::FakeClock clock;
    std::int64_t now = now_seconds(clock);
    // Units are cut down, not rounded: 119 seconds are still 1 minute. A month counts as 30 days
    // and a year as 365, so 364 days give 364 / 30 = 12 months and one day more gives 1 year. A
    // moment in the future (-1) reads as just now.
    struct Case {
        std::int64_t ago;
        const char* words;
    } cases[] = {
        {-1, "just now"},
        {59, "just now"},
        {60, "1 minute ago"},
        {119, "1 minute ago"},
        {3599, "59 minutes ago"},
        {3600, "1 hour ago"},
        {7200, "2 hours ago"},
        {86400, "1 day ago"},
        {2 * 86400, "2 days ago"},
        {11 * 86400, "11 days ago"},
        {29 * 86400, "29 days ago"},
        {30 * 86400, "1 month ago"},
        {45 * 86400, "1 month ago"},
        {364 * 86400, "12 months ago"},
        {365 * 86400, "1 year ago"},
        {400 * 86400, "1 year ago"},
        {730 * 86400, "2 years ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::relative_time_label(clock, now - c.ago), c.words) << c.ago;
    // The label follows the clock as it moves.
    std::int64_t then = now;
    clock.advance(std::chrono::minutes(5));
    EXPECT_EQ(ui::relative_time_label(clock, then), "5 minutes ago");
}

// Runs each date test in UTC. TZ belongs to the whole process, so the old value has to come back
// afterwards, or later tests would run in UTC too.
class ShortDateLabels : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* tz = std::getenv("TZ")) saved_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_tz)
            setenv("TZ", saved_tz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Holds nothing when TZ was not set at all, which TearDown restores by unsetting it; a TZ set
    // to an empty text is a different state and is put back as such.
    std::optional<std::string> saved_tz;
};

TEST_F(ShortDateLabels, stamps_on_the_fake_clock) {
    // The fake clock starts at 2025-01-01 00:00:00 UTC, a Wednesday.
    runtime::FakeClock clock;
    std::int64_t now_ms = now_seconds(clock) * 1000;
    auto ago = [&](std::int64_t seconds) { return ui::short_date_label(clock, now_ms - seconds * 1000); };
    EXPECT_EQ(ago(-1), "now");
    EXPECT_EQ(ago(59), "now");
    EXPECT_EQ(ago(60), "1m");
    EXPECT_EQ(ago(5 * 60), "5m");
    EXPECT_EQ(ago(3600), "1h");
    EXPECT_EQ(ago(3 * 3600 + 59), "3h");
    // From one day up to just under seven the label is a weekday. At exactly seven days the date
    // takes over.
    EXPECT_EQ(ago(86400), "Tue");
    EXPECT_EQ(ago(6 * 86400 + 23 * 3600), "Wed");  // 2024-12-25 01:00
    EXPECT_EQ(ago(7 * 86400), "Dec 25");
    // 58 days back: 31 lead to 1 December and 27 more to 4 November.
    EXPECT_EQ(ago(31 * 86400 + 27 * 86400), "Nov 4");  // never "Nov 04"
}

TEST_F(ShortDateLabels, instants_outside_the_library_range_give_nothing) {
    runtime::FakeClock clock;
    // Both ends are inclusive: the outermost millisecond still gives a label, and one further
    // gives an empty text.
    EXPECT_EQ(ui::short_date_label(clock, 253'402'207'200'001), "");
    EXPECT_EQ(ui::short_date_label(clock, -377'705'023'201'001), "");
    EXPECT_NE(ui::short_date_label(clock, 253'402'207'200'000), "");
    EXPECT_NE(ui::short_date_label(clock, -377'705'023'201'000), "");
}

TEST(KeystrokeLabels, secondary_becomes_ctrl_part_by_part) {
    // A part is what stands between hyphens and spaces, and it must be exactly `secondary`: a
    // longer word or a capital letter is left alone. In `secondary--` the last hyphen is kept, and
    // so are leading, doubled and trailing spaces.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"secondary-p", "ctrl-p"},
        {"secondary-k secondary-s", "ctrl-k ctrl-s"},
        {"shift-secondary-enter", "shift-ctrl-enter"},
        {"secondary", "ctrl"},
        {"secondary-secondary", "ctrl-ctrl"},
        {"secondary--", "ctrl--"},
        {"secondaryx-a", "secondaryx-a"},
        {"Secondary-p", "Secondary-p"},
        {"alt-f4", "alt-f4"},
        {"", ""},
        {" secondary-a  b ", " ctrl-a  b "},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::platform_keystroke(c.in), c.out) << c.in;
}

TEST(KeystrokeLabels, texts_are_made_once_and_shared) {
    static constexpr char text[] = "secondary-shift-f";
    auto first = ui::platform_keystroke(text);
    auto second = ui::platform_keystroke(std::string_view(text));
    // Equal addresses, not just equal characters: the second call got the text made by the first.
    EXPECT_EQ(first.data(), second.data());
    // Different inputs that make one result are stored under each.
    EXPECT_EQ(ui::platform_keystroke("ctrl-shift-f"), "ctrl-shift-f");
    // A text without the word is handed back itself.
    static constexpr char plain[] = "alt-enter";
    // The result points into the caller's own array, so it must not be used after that array is
    // gone.
    EXPECT_EQ(ui::platform_keystroke(plain).data(), plain);
}

TEST(KeystrokeLabels, the_made_binding_reads_the_linux_way) {
    EXPECT_EQ(gui::keystroke_label(ui::platform_keystroke("secondary-k")), "Ctrl+K");
    EXPECT_EQ(gui::keystroke_label(ui::platform_keystroke("secondary-shift-s")), "Ctrl+Shift+S");
}

TEST(HomePathLabels, paths_inside_the_home_folder_start_with_a_tilde) {
    std::filesystem::path home = "/home/ann";
    // The home folder has to match whole path components, so `/home/anna` stays as it is. Slashes
    // right after the home folder merge into one, while doubled slashes further in are kept.
    struct Case {
        const char* path;
        const char* label;
    } cases[] = {
        {"/home/ann/src/app", "~/src/app"},
        {"/home/ann", "~"},
        {"/home/ann/", "~"},
        {"/home/ann//src//app", "~/src//app"},
        {"/home/anna/notes", "/home/anna/notes"},
        {"/work", "/work"},
        {"/home", "/home"},
        {"home/ann/x", "home/ann/x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::home_path_label(c.path, home), c.label) << c.path;
    EXPECT_EQ(ui::home_path_label("/home/ann/x", std::nullopt), "/home/ann/x");
    // With `/` as home nothing is shortened; otherwise any absolute path would start with a tilde.
    EXPECT_EQ(ui::home_path_label("/etc", std::filesystem::path("/")), "/etc");
    // The byte 0xFF cannot occur in UTF-8, so the label shows U+FFFD for it, whose bytes are EF BF
    // BD.
    EXPECT_EQ(ui::home_path_label(std::string("/home/ann/\xff"), home), "~/\xEF\xBF\xBD");
}

}  // namespace
