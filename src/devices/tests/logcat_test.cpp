// The device log's line parser, filter and history.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "devices/logcat_filter.h"
#include "devices/logcat_history.h"
#include "devices/logcat_line.h"
#include "devices/logcat_listings.h"
#include "devices/logcat_selection.h"

namespace devices::logcat {
namespace {

// Checks the log model without a device: raw text becomes LogLine records through parse_line,
// LogFilter decides which of them are shown, LogHistory keeps a bounded ring with a cached filter
// result, and the selection helpers turn shown rows into text to copy or send. Parser tests
// compare against records assembled by hand. The later tests build their input with parse_line and
// line_of, so a parser fault shows up in them too. Several tests compare a fast path with a plain
// computation of the same answer.
struct ParseCase {
    const char* name;
    std::string raw;
    LogLine want;
};

// A line's parts are found in its text; the message is always its end.
LogLine parsed(std::string time, std::string tag, std::string message, std::string text, std::uint32_t pid,
               std::uint32_t tid, LogLevel level) {
    LogLine line;
    line.text = std::move(text);
    const auto span = [&](std::string_view part, std::size_t at) {
        return TextSpan{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(part.size())};
    };
    // The first place where a part occurs is taken, so a case's time and tag must not appear
    // earlier in the text. In `d t +7 +8 A x: y` the time `t` is found at 2 and the tag `x` at 12.
    line.time_span = span(time, line.text.find(time));
    line.tag_span = span(tag, line.text.find(tag));
    // Counting from the end avoids an earlier occurrence of the same letters and also works for an
    // empty message. In the 16 bytes of `d t +7 +8 A x: y` the message `y` starts at 15.
    line.message_span = span(message, line.text.size() - message.size());
    line.tag_lower = lower(tag);
    line.message_lower = lower(message);
    line.pid = pid;
    line.tid = tid;
    line.level = level;
    return line;
}

// A line that does not fit the form is kept whole as its own message; time, tag, pid, tid and
// level keep their defaults.
LogLine unparsed_line(std::string text) {
    LogLine line;
    line.message_span = {0, static_cast<std::uint32_t>(text.size())};
    line.message_lower = lower(text);
    // The text is moved last, because the two lines above still need its size and its content.
    line.text = std::move(text);
    return line;
}

TEST(LogcatParse, lines_of_the_thread_time_form_and_off_it) {
    // The wanted text is the cleaned one, and spans count from its start, not from the raw bytes.
    // A bare escape takes the character after it along, so `a`, escape, `q`, `b` becomes `ab`. The
    // pid 4294967296 is one more than 32 bits hold; the line has to stay unparsed and not wrap
    // round to pid 0.
    const std::vector<ParseCase> cases = {
        {"a crash line splits at the first colon-space",
         "12-18 10:02:03.456  1234  5678 E AndroidRuntime: FATAL EXCEPTION: main",
         parsed("10:02:03.456", "AndroidRuntime", "FATAL EXCEPTION: main",
                "12-18 10:02:03.456  1234  5678 E AndroidRuntime: FATAL EXCEPTION: main", 1234, 5678, LogLevel::Error)},
        {"padded tag, message keeps its spaces", "d t 1 2 I  Tag   :  spaced  ",
         parsed("t", "Tag", " spaced  ", "d t 1 2 I  Tag   :  spaced  ", 1, 2, LogLevel::Info)},
        {"tag with colons and no message",
         "d t 1 2 W Tag::", parsed("t", "Tag", "", "d t 1 2 W Tag::", 1, 2, LogLevel::Warn)},
        {"one space after the level: empty tag", "d t 1 2 I ", parsed("t", "", "", "d t 1 2 I ", 1, 2, LogLevel::Info)},
        {"A is fatal, + ids", "d t +7 +8 A x: y", parsed("t", "x", "y", "d t +7 +8 A x: y", 7, 8, LogLevel::Fatal)},
        {"tab, colour, CR, BOM and a bare escape are cleaned",
         "\xEF\xBB\xBF"
         "d t 1 2 \x1b[1mV\x1b[0m Tag\t: a\x1bqb\r",
         parsed("t", "Tag", "ab", "d t 1 2 V Tag : ab", 1, 2, LogLevel::Verbose)},
        {"an unended colour sequence eats the rest", "d t 1 2 D Tag: a\x1b[12",
         parsed("t", "Tag", "a", "d t 1 2 D Tag: a", 1, 2, LogLevel::Debug)},
        {"no white space after the level", "d t 1 2 I", unparsed_line("d t 1 2 I")},
        {"lower-case level", "d t 1 2 i Tag: m", unparsed_line("d t 1 2 i Tag: m")},
        {"two-letter level", "d t 1 2 II Tag: m", unparsed_line("d t 1 2 II Tag: m")},
        {"pid with a letter", "d t 1a 2 I Tag: m", unparsed_line("d t 1a 2 I Tag: m")},
        {"negative pid", "d t -5 2 I Tag: m", unparsed_line("d t -5 2 I Tag: m")},
        {"pid beyond 32 bits", "d t 4294967296 2 I Tag: m", unparsed_line("d t 4294967296 2 I Tag: m")},
        {"lone plus", "d t + 2 I Tag: m", unparsed_line("d t + 2 I Tag: m")},
        {"four words", "d t 1 2", unparsed_line("d t 1 2")},
        {"empty", "", unparsed_line("")},
        {"eight hyphens", "--------", unparsed_line("--------")},
        {"Greek keeps its final sigma in lower case", "d t 1 2 I ΟΔΟΣ: ΟΔΟΣ ΟΔΟΣ",
         parsed("t", "ΟΔΟΣ", "ΟΔΟΣ ΟΔΟΣ", "d t 1 2 I ΟΔΟΣ: ΟΔΟΣ ΟΔΟΣ", 1, 2, LogLevel::Info)},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_line(c.raw), c.want) << c.name;
    // A capital sigma becomes ς at the end of a word and σ elsewhere, so lower-casing depends on
    // the neighbouring letters and can't be done one character at a time.
    EXPECT_EQ(lower("ΟΔΟΣ ΟΔΟΣ"), "οδος οδος");
    EXPECT_EQ(lower("ÄB"), "äb");
    // Eight bytes at a time, with the neighbours of the capitals.
    EXPECT_EQ(lower("@AZ[`az{ MIXED Case 0123456789 ÄB"), "@az[`az{ mixed case 0123456789 äb");
}

TEST(LogcatParse, lines_that_need_no_cleaning_parse_as_cleaned_ones_do) {
    // A byte order mark is cleaned away, so with one in front a line takes
    // the cleaning path and must come out the same.
    const std::string far_header = "d t" + std::string(70, ' ') + "1 2 I Tag: m";
    // The time takes 18 bytes and the spaces 40, so the pid stands at 58 to 61 and the tid begins
    // exactly at byte 64. In far_header the pid itself starts at byte 73, so the whole run up to
    // it is longer than 64 bytes.
    const std::string across_64 = "12-18 10:02:03.456" + std::string(40, ' ') + "1234  5678 W Tag: m";
    // Some of these lines parse and some don't; what counts is that both paths agree. The Unicode
    // spaces, the invalid byte and the delete character are there to test where the paths could
    // differ. Literals are split after \xff and \x7f because a hex escape would otherwise take the
    // `b` that follows as another digit.
    const std::vector<std::string> lines = {
        "12-18 10:02:03.456  1234  5678 E AndroidRuntime: FATAL EXCEPTION: main",
        far_header,
        across_64,
        "d t 1 2 I Ta: mm",
        "d t 1 2 I T: mm",
        "d t 1 2 I Tag: mm",
        "d t 1 2 I",
        "d t 1 2 I   ",
        "d t 1 2 I Tag:",
        "d t 1 2 I   Spaced Tag  :  m ",
        "d t 1 2 W MyTag: Hello WORLD from A to Z and @[`{ and more",
        "d t 1 2 I ΟΔΟΣ: ΟΔΟΣ ΟΔΟΣ",
        "d t 1 2 I Tag: Λέξη ΟΔΟΣ in a message longer than sixteen bytes",
        "d t 1Σ 2 I Tag: m",
        "d\u00a0t 1 2 3 I Tag: m",
        "d t 1 2\u2003I Tag: m",
        "d t 1 2\u1680I Tag: m",
        "d t 1 2 I Tag: a\u0085b",
        "d t 1 2 I Tag: \uFFFD",
        "d t 1 2 I Tag: a\xff"
        "b",
        "d t 1 2 I Tag: a\x7f"
        "b and a delete character past sixteen bytes",
    };
    // Whole records are compared, spans included, so the offsets must count from the text after
    // the mark is removed, not from the raw line.
    for (const std::string& line : lines) EXPECT_EQ(parse_line(line), parse_line("\xEF\xBB\xBF" + line)) << line;
}

TEST(LogcatParse, separators_words_and_process_announcements) {
    // Nine hyphens at the start make a buffer marker; eight are still an ordinary line.
    EXPECT_TRUE(is_separator("---------"));
    EXPECT_TRUE(is_separator("--------- beginning of main"));
    EXPECT_FALSE(is_separator("--------"));

    std::string_view text = "  one\u00a0two";
    // next_word shortens the view it is given. The first call skips the plain spaces and stops
    // before the no-break space. The second meets that space at once and has no word to return,
    // yet still removes it, so a caller can see an empty field between two separators.
    EXPECT_EQ(next_word(text), "one");
    EXPECT_EQ(text, "\u00a0two");
    EXPECT_EQ(next_word(text), std::nullopt);
    EXPECT_EQ(text, "two");

    using Named = std::optional<std::pair<std::uint32_t, std::string>>;
    // The name ends at the slash or space after it, and may be empty, as in `Start proc 7:`. A
    // `Process ... (pid n)` message counts only if `has died` follows, with one space or more. A
    // pid with a letter in it names nothing.
    const std::vector<std::pair<const char*, Named>> cases = {
        {"Start proc 4321:com.example.app/u0a55 for activity", Named({4321, "com.example.app"})},
        {"Killing 4321:com.example.app (adj 900)", Named({4321, "com.example.app"})},
        {"Process: com.example.app, PID: 4321", Named({4321, "com.example.app"})},
        {"Process com.example.app (pid 4321) has died", Named({4321, "com.example.app"})},
        {"Process com.example.app (pid 4321)  has died: fg", Named({4321, "com.example.app"})},
        {"Start proc 7:", Named({7, ""})},
        {"Process com.example.app (pid 4321)", std::nullopt},
        {"Start proc :com.example.app", std::nullopt},
        {"Killing x1:app", std::nullopt},
        {"Process: app, PID: 12x", std::nullopt},
        {"Something else", std::nullopt},
    };
    for (const auto& [message, want] : cases) EXPECT_EQ(process_from_message(message), want) << message;
}

TEST(LogcatFilter, each_word_kind_parses_into_its_field) {
    auto f = LogFilter::parse(
        "  Foo -Bar TAG:Act -tag:x package:Com.App app:b pid:+12 pid:-3 pid:4294967296 "
        "level:e level:loud IS:CRASH is:crashy is:stacktrace - package: app: tag: pid:");
    // Terms that can't be read as their kind fall back to ordinary words in lower case: a negative
    // pid, one beyond 32 bits, `pid:` with no number, `is:crashy` and a lone hyphen. `level:loud`
    // is different: it disappears and leaves the level from `level:e` alone.
    EXPECT_EQ(f.words, (std::vector<std::string>{"foo", "pid:-3", "pid:4294967296", "is:crashy", "-", "pid:"}));
    EXPECT_EQ(f.not_words, std::vector<std::string>{"bar"});
    // An empty `tag:` is kept as an empty entry, while an empty `package:` or `app:` is dropped.
    EXPECT_EQ(f.tags, (std::vector<std::string>{"act", ""}));
    EXPECT_EQ(f.not_tags, std::vector<std::string>{"x"});
    // Package names keep their capitals, unlike words and tags, because they are compared exactly.
    EXPECT_EQ(f.packages, (std::vector<std::string>{"Com.App", "b"}));
    EXPECT_EQ(f.pids, std::vector<std::uint32_t>{12});
    EXPECT_TRUE(f.crash);
    EXPECT_TRUE(f.stack_trace);
    EXPECT_EQ(f.level, LogLevel::Error);
    // A capital in the package prefix makes an ordinary word.
    EXPECT_EQ(LogFilter::parse("Package:x").words, std::vector<std::string>{"package:x"});
    // The last level wins, even if it is the lower one.
    EXPECT_EQ(LogFilter::parse("level:w level:debug").level, LogLevel::Debug);

    // Names are read in any case, but only as listed: `warnings` is not cut down to `warning`, and
    // `a` is no name here although a capital A in a log line means fatal.
    const std::vector<std::pair<const char*, std::optional<LogLevel>>> levels = {
        {"v", LogLevel::Verbose},    {"d", LogLevel::Debug},      {"i", LogLevel::Info},      {"w", LogLevel::Warn},
        {"WARN", LogLevel::Warn},    {"warning", LogLevel::Warn}, {"err", LogLevel::Error},   {"f", LogLevel::Fatal},
        {"assert", LogLevel::Fatal}, {"", std::nullopt},          {"warnings", std::nullopt}, {"a", std::nullopt},
    };
    for (const auto& [text, want] : levels) EXPECT_EQ(parse_level_name(text), want) << text;
}

TEST(LogcatFilter, matching_by_each_term_and_together) {
    // The lines differ in what the cases turn on. `at a.b.C.d(C.kt:1)` is a stack frame and `...
    // 12 more` the tail of a trace, while `at nothing` only begins like a frame and must not count
    // as one.
    const LogLine warn = parse_line("d t 100 1 W ActivityManager: Slow Operation in ΟΔΟΣ");
    const LogLine info = parse_line("d t 200 1 I Choreographer: Skipped 30 frames");
    const LogLine anr = parse_line("d t 300 1 I ActivityManager: ANR in com.example.app");
    const LogLine trace = parse_line("d t 400 1 E AndroidRuntime:     at a.b.C.d(C.kt:1)");
    const LogLine more = parse_line("d t 400 1 E AndroidRuntime: ... 12 more");
    const LogLine at_only = parse_line("d t 400 1 W AndroidRuntime: at nothing");
    const std::string app = "com.example.app";
    const std::string sub = "com.example.app:remote";
    const std::string debug_variant = "com.example.app.debug";
    const std::string longer = "com.example.application";
    const std::vector<std::string> mine = {"com.example.app"};
    const std::vector<std::string> none;

    // The line and the own list are references, so the locals above have to outlive the table; the
    // process is a pointer because a pid may have no known name.
    struct Case {
        const char* filter;
        const LogLine& line;
        const std::string* process;
        const std::vector<std::string>& own;
        bool shown;
    };
    // Words must all be found, but each may be in the tag or the message, so `activitymanager
    // slow` matches while `slow frames` does not. Of several pids one is enough. A named package
    // covers its `:remote` process but not `.debug`; `package:mine` covers both for the packages
    // in the own list. A line whose process is unknown fails any package term here.
    const std::vector<Case> cases = {
        {"", info, nullptr, none, true},
        {"level:warn", info, nullptr, none, false},
        {"level:warn", warn, nullptr, none, true},
        {"level:warn tag:ActivityManager", warn, nullptr, none, true},
        {"level:warn tag:ActivityManager", anr, nullptr, none, false},
        {"tag:", info, nullptr, none, true},
        {"-tag:", info, nullptr, none, false},
        {"-tag:choreo", info, nullptr, none, false},
        // Both sides are lower-cased with the final sigma, so capitals match
        // and a medial sigma typed at the word's end does not.
        {"slow ΟΔΟΣ", warn, nullptr, none, true},
        {"οδοσ", warn, nullptr, none, false},
        {"slow frames", warn, nullptr, none, false},
        {"activitymanager slow", warn, nullptr, none, true},
        {"-SKIPPED", info, nullptr, none, false},
        {"package:com.example.app", info, nullptr, none, false},
        {"package:com.example.app", info, &app, none, true},
        {"package:com.example.app", info, &sub, none, true},
        {"package:com.example.app", info, &debug_variant, none, false},
        {"package:com.example.app", info, &longer, none, false},
        {"package:Com.example.app", info, &app, none, false},
        {"package:mine", info, &app, none, false},
        {"package:mine", info, &debug_variant, mine, true},
        {"package:mine", info, &sub, mine, true},
        {"package:mine", info, &longer, mine, false},
        {"pid:200", info, nullptr, none, true},
        {"pid:100 pid:300", info, nullptr, none, false},
        {"is:crash", anr, nullptr, none, true},
        {"is:crash", trace, nullptr, none, true},
        {"is:crash", at_only, nullptr, none, false},
        {"is:stacktrace", trace, nullptr, none, true},
        {"is:stacktrace", more, nullptr, none, true},
        {"is:stacktrace", at_only, nullptr, none, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogFilter::parse(c.filter).matches(c.line, c.process, c.own), c.shown)
            << c.filter << " | " << c.line.text << " | " << (c.process ? *c.process : "-");
}

// The word search takes sixteen positions at a time: every length and
// place around those blocks, against a plain search.
TEST(LogcatFilter, a_word_is_found_wherever_it_stands_in_the_message) {
    const LogFilter filter = LogFilter::parse("xyz");
    // Sizes 0 to 69 with each insertion point give 2485 positions, and three planted strings make
    // 7455 messages, enough to cross several sixteen-byte blocks at each offset.
    for (std::size_t size = 0; size < 70; ++size)
        for (std::size_t at = 0; at <= size; ++at)
            for (const char* planted : {"xyz", "xyw", "xy"}) {
                // Filling with `x`, the word's first letter, gives a false start at nearly each
                // position; `xyw` and `xy` are near misses that must not match. With size 2, place
                // 1 and `xyz` the message is `xxyzx`.
                std::string message(size, 'x');
                message.insert(at, planted);
                const LogLine line = parse_line("d t 1 2 I t: " + message);
                EXPECT_EQ(filter.matches(line, nullptr, {}), message.find("xyz") != std::string::npos) << message;
            }
}

// The pid also serves as the tid, so tests need to give just one number.
std::string line_of(std::uint32_t pid, const char* tag, std::string_view message, char level = 'I') {
    return fmt::format("12-18 10:00:00.000 {} {} {} {}: {}", pid, pid, level, tag, message);
}

TEST(LogcatHistory, the_ring_and_the_filter_cache_drop_exactly_the_evicted_matches) {
    LogHistory history;
    std::vector<std::string> batch;
    // The marker is neither stored nor counted: 20001 lines go in and 20000 are reported.
    batch.push_back("--------- beginning of main");
    // Even numbers belong to pid 10 and odd ones to pid 20, so half of the lines can match a
    // filter on one process. The count fills the ring exactly, and the next line pushes out the
    // oldest.
    for (int i = 0; i < 20000; ++i) batch.push_back(line_of(i % 2 == 0 ? 10 : 20, "T", fmt::format("n{}", i)));
    history.ingest(batch);
    EXPECT_EQ(history.total_lines(), 20000u);
    EXPECT_EQ(history.lines().size(), 20000u);

    const std::vector<std::string> own;
    auto app_filter = LogFilter::parse("app:com.example.app");
    auto first = history.filtered(app_filter, own);
    // Neither pid has a name yet, so a package term matches nothing; this empty result is now
    // cached.
    EXPECT_TRUE(first.lines.empty());

    // pid 10 gets its name: the package filter is rebuilt and sees its lines.
    history.ingest({line_of(1, "ActivityManager", "Start proc 10:com.example.app/u0a1 for activity")});
    EXPECT_EQ(history.names_version(), 1u);
    // The announcement is stored like any other line and took the place of n0.
    EXPECT_EQ(history.lines().front().message(), "n1");
    auto named = history.filtered(app_filter, own);
    EXPECT_NE(named.generation, first.generation);
    // The matches are the even numbers from 2 to 19998, which makes 9999. n0 has left the ring,
    // and the announcement itself comes from pid 1.
    ASSERT_EQ(named.lines.size(), 9999u);
    EXPECT_EQ(named.lines.front().message(), "n2");

    // Two more lines push out n1 (pid 20) and n2 (a match).
    history.ingest({line_of(10, "T", "new"), line_of(30, "T", "other")});
    // The total counts lines that have left the ring as well: 20000, the announcement and these
    // two.
    EXPECT_EQ(history.total_lines(), 20003u);
    auto grown = history.filtered(app_filter, own);
    // An unchanged generation means that the cached list was extended and trimmed, not rebuilt.
    // `evicted` counts only matches that left, so n2 counts and n1 does not. One match out and one
    // in keeps the size at 9999.
    EXPECT_EQ(grown.generation, named.generation);
    EXPECT_EQ(grown.evicted, 1u);
    ASSERT_EQ(grown.lines.size(), 9999u);
    EXPECT_EQ(grown.lines.front().message(), "n4");
    EXPECT_EQ(grown.lines.back().message(), "new");

    // A name for a pid never unnamed, or the same name again, changes nothing.
    history.set_process_name(10, "com.example.app");
    history.set_process_name(999, "x");
    EXPECT_EQ(history.names_version(), 1u);
    EXPECT_EQ(history.filtered(app_filter, own).generation, grown.generation);
    // Without a package term, a newly named pid keeps the cache.
    auto words = history.filtered(LogFilter::parse("other"), own);
    history.set_process_name(30, "svc");
    // Pid 30 came in with the line `other` and had no name, so naming it raises the version. Pid
    // 999 above never appeared in a line, so its name did not.
    EXPECT_EQ(history.names_version(), 2u);
    EXPECT_EQ(history.filtered(LogFilter::parse("other"), own).generation, words.generation);

    history.clear();
    auto cleared = history.filtered(app_filter, own);
    EXPECT_TRUE(cleared.lines.empty());
    // Clearing moves on to a new generation, so a holder of an earlier result can tell that its
    // rows are no longer valid. The total is not reset.
    EXPECT_GT(cleared.generation, words.generation);
    EXPECT_EQ(history.total_lines(), 20003u);
}

TEST(LogcatHistory, a_list_handed_out_reads_the_same_lines_while_the_ring_turns_over) {
    LogHistory history;
    int next = 0;
    const auto more = [&](int count) {
        std::vector<std::string> batch;
        // The end is fixed before the loop starts, because `next` itself moves and has to go on
        // from one batch to the next.
        for (int end = next + count; next < end; ++next)
            batch.push_back(line_of(next % 2 == 0 ? 10 : 20, "T", fmt::format("n{}", next)));
        history.ingest(batch);
    };
    const auto messages = [](const LogLines& lines) {
        std::vector<std::string> out;
        for (const LogLine& line : lines) out.emplace_back(line.message());
        return out;
    };
    more(20000);
    const LogFilter filter = LogFilter::parse("pid:10");
    const FilteredLines held = history.filtered(filter, {});
    // The texts are copied now, so the check at the end compares against something that the ring
    // can't change.
    const std::vector<std::string> held_messages = messages(held.lines);
    ASSERT_EQ(held_messages.size(), 10000u);
    // Eight times half a ring: the cache appends to matches the held list
    // shares, drops the evicted ones, and moves them, first from under the
    // held list and then in place.
    for (int round = 0; round < 8; ++round) {
        more(10000);
        const FilteredLines now = history.filtered(filter, {});
        std::vector<std::string> want;
        // The expected list is read from the ring itself with a plain pid test, independent of the
        // filter cache.
        for (const LogLine& line : history.lines())
            if (line.pid == 10) want.emplace_back(line.message());
        ASSERT_EQ(messages(now.lines), want) << round;
        // Each round adds 10000 lines and pushes out as many, half of them matches. The count adds
        // up over the rounds, from 5000 after the first to 40000 after the eighth.
        EXPECT_EQ(now.evicted, 5000u * static_cast<std::uint64_t>(round + 1)) << round;
    }
    // 80000 lines have passed since the list was handed out, four times the ring, and it still
    // shows the first matches up to n19998.
    EXPECT_EQ(messages(held.lines), held_messages);
    EXPECT_EQ(held.lines.back().message(), "n19998");
}

TEST(LogcatHistory, crashes_after_the_backlog_are_reported_once_complete) {
    LogHistory history;
    // Within the backlog: never reported.
    EXPECT_TRUE(history.ingest({line_of(5, "AndroidRuntime", "FATAL EXCEPTION: main", 'E')}).empty());
    // A new history starts in its replaying state; the first idle call ends it, and the crash read
    // before that is dropped without a report.
    EXPECT_TRUE(history.on_idle().empty());
    EXPECT_FALSE(history.replaying());

    std::vector<std::string> crash = {line_of(7, "AndroidRuntime", "FATAL EXCEPTION: main", 'E')};
    // With its first line and the `Process:` line this crash has 132 lines. The report is cut to
    // crash_line_limit, yet the process name from the very last line must still be found.
    for (int i = 0; i < 130; ++i) crash.push_back(line_of(7, "AndroidRuntime", fmt::format("\tat f{}(F.kt)", i), 'E'));
    crash.push_back(line_of(7, "AndroidRuntime", "Process: com.example.app, PID: 7", 'E'));
    crash.push_back(line_of(8, "Other", "a different process leaves it open"));
    EXPECT_TRUE(history.ingest(crash).empty());
    // A line of the crashing process with another tag closes it.
    auto reported = history.ingest({line_of(7, "Other", "after")});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].pid, 7u);
    EXPECT_EQ(reported[0].lines.size(), crash_line_limit);
    EXPECT_EQ(reported[0].process, "com.example.app");

    // A second FATAL EXCEPTION reports the first; idling twice reports the second.
    history.ingest({line_of(9, "AndroidRuntime", "FATAL EXCEPTION: a", 'E')});
    auto second = history.ingest({line_of(11, "AndroidRuntime", "FATAL EXCEPTION: b", 'E')});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].pid, 9u);
    // No `Process:` line came and pid 9 was never announced, so the report has no name.
    EXPECT_EQ(second[0].process, std::nullopt);
    // One idle call may fall in the middle of a crash, so the first only notes the silence; a
    // second with no line in between takes the crash as complete.
    EXPECT_TRUE(history.on_idle().empty());
    auto quiet = history.on_idle();
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0].pid, 11u);
}

// The ring keeps the filters' texts apart from its lines and reuses the
// memory of lines it dropped: both must stay invisible.
TEST(LogcatHistory, filtering_and_reused_lines_agree_with_the_lines_themselves) {
    // The kinds cover what the stored filter texts have to reproduce: an announcement, Greek
    // letters, a crash with its frame, an unparsed line, a line that needs cleaning and an empty
    // message. `tagnumber` has the searched word in its tag.
    const std::vector<std::string> kinds = {
        line_of(10, "ActivityManager", "Start proc 10:com.example.app/u0a1 for activity"),
        line_of(10, "ΟΔΟΣ", "ΟΔΟΣ σε μια Λέξη number", 'W'),
        line_of(11, "AndroidRuntime", "FATAL EXCEPTION: main", 'E'),
        line_of(11, "AndroidRuntime", "\tat a.b.C.d(C.kt:1)", 'E'),
        "an unparsed line with number in it",
        line_of(12, "Choreographer", "Skipped 30 frames\x1b[0m", 'D'),
        line_of(13, "tagnumber", "", 'I'),
    };
    LogHistory history;
    std::vector<std::string> batch;
    for (int i = 0; i < 300; ++i)
        batch.push_back(kinds[static_cast<std::size_t>(i) % kinds.size()] + fmt::format(" {}", i));
    history.ingest(batch);
    // `held` shares the stored line and `kept` is a separate copy, so any overwriting of the
    // shared one shows as a difference.
    const SharedLine held = history.lines().share(0);
    const LogLine kept = *held;
    // Past the ring's size, so the memory of the first lines is due for reuse.
    batch.clear();
    // Together with the first 300 this makes 20900 lines, 900 more than the ring holds. The whole
    // first batch has left it, the held line included, and later lines can take over the freed
    // memory.
    for (int i = 0; i < 20600; ++i)
        batch.push_back(kinds[static_cast<std::size_t>(i) % kinds.size()] + fmt::format(" {}", i));
    history.ingest(batch);
    EXPECT_EQ(*held, kept) << "a line someone holds is never written over";

    const std::vector<std::string> own = {"com.example.app"};
    for (const char* text : {"", "number", "NUMBER -tag:ΟΔΟΣ", "οδος", "tag:choreo level:debug", "-number", "pid:11 at",
                             "tagnumber", "app:mine", "is:crash", "λέξη number 4"}) {
        const LogFilter filter = LogFilter::parse(text);
        // Pointers are collected, not texts: the filtered list must refer to the very lines in the
        // ring, in the same order, and not to equal copies.
        std::vector<const LogLine*> want;
        for (const LogLine& line : history.lines())
            if (filter.matches(line, history.process_name(line.pid), own)) want.push_back(&line);
        std::vector<const LogLine*> got;
        for (const LogLine& line : history.filtered(filter, own).lines) got.push_back(&line);
        EXPECT_EQ(got, want) << text;
    }
    // Cleaned text parses to itself, so a reused line shows no trace of the
    // line its memory held before.
    for (const LogLine& line : history.lines()) ASSERT_EQ(line, parse_line(line.text)) << line.text;
}

TEST(LogcatListings, processes_by_the_pid_column_and_packages_by_their_prefix) {
    // The header tells which column is the pid, so the order of columns may differ between
    // devices. Rows that are too short or have no number there are skipped, and a carriage return
    // at the end of the header does no harm.
    EXPECT_EQ(parse_process_list("USER PID PPID VSZ RSS WCHAN ADDR S NAME\r\n"
                                 "root 1 0 100 10 0 0 S init\n"
                                 "u0_a55 4321 500 100 10 0 0 S com.example.app\n"
                                 "short\n"
                                 "root abc 0 1 1 0 0 S bad\n"),
              (ProcessList{{1, "init"}, {4321, "com.example.app"}}));
    EXPECT_EQ(parse_process_list("  PID NAME\n  7 zygote\n"), (ProcessList{{7, "zygote"}}));
    // Without a PID column no row can be read, so the list is empty and `init` is not guessed at.
    EXPECT_TRUE(parse_process_list("USER NAME\nroot init\n").empty());
    EXPECT_TRUE(parse_process_list("").empty());
    // Spaces around a line are trimmed and lines without the prefix dropped, but a bare `package:`
    // stays as an empty name.
    EXPECT_EQ(parse_package_lines("  package:com.example.app  \npackage:\nnoise\n"),
              (std::vector<std::string>{"com.example.app", ""}));
}

// Builds a filter result without a history. Rows are numbered from the start of the filter's
// matches, so the first line given here is row number `evicted`.
FilteredLines shown_of(const std::vector<std::string>& raw, std::uint64_t evicted = 0) {
    std::vector<LogLine> lines;
    for (const auto& r : raw) lines.push_back(parse_line(r));
    return FilteredLines{.lines = LogLines(lines), .generation = 0, .evicted = evicted};
}

TEST(LogcatSelection, row_text_words_and_copying) {
    auto row = row_text(parse_line("12-18 10:00:00.000  1  2 W Tag: start com.example/.Main a=b"));
    // A row leaves out the date, pid and tid. The time takes 12 bytes, which puts the level at 13,
    // the tag at 15 to 18 and, after the colon and space, the message at 20.
    EXPECT_EQ(row.text, "10:00:00.000 W Tag: start com.example/.Main a=b");
    EXPECT_EQ(row.level_range, (ByteRange{13, 14}));
    EXPECT_EQ(row.tag_range, (ByteRange{15, 18}));
    EXPECT_EQ(row.message_range, (ByteRange{20, row.text.size()}));
    EXPECT_EQ(row_text(parse_line("odd")).text, "odd");

    struct WordCase {
        std::string_view text;
        std::uint64_t column;
        std::uint64_t start, end;
    };
    // Columns are byte offsets. Dots, slashes and colons belong to a word, so a component name is
    // taken whole, from 3 to 22, while `=` separates. A column right behind a word still selects
    // it; one between two spaces selects nothing. Each Greek letter takes two bytes, so column 1
    // lies inside a letter and gives an empty range, while column 2 gives all eight bytes.
    const std::vector<WordCase> words = {
        {"go com.example/.Main:x now", 8, 3, 22},
        {"a=bcd", 3, 2, 5},
        {"a  b", 2, 2, 2},
        {"word next", 4, 0, 4},
        {"ΟΔΟΣ x", 1, 1, 1},
        {"ΟΔΟΣ x", 2, 0, 8},
    };
    for (const auto& w : words)
        EXPECT_EQ(word_at(7, w.text, w.column), (LogSelection{{7, w.start}, {7, w.end}})) << w.text << " " << w.column;

    // Rows 10 and 11 are shown after ten matches left: a cut across them
    // takes the row texts, whole rows the lines as the device wrote them.
    auto shown = shown_of({"12-18 10:00:00.000  1  2 I A: first", "12-18 10:00:01.000  1  2 E B: second"}, 10);
    // Column 15 of row 10 is where its tag starts, and column 12 of row 11 is the end of its time,
    // so the date and the ids are in neither part.
    EXPECT_EQ(copy_text(shown, {{10, 15}, {11, 12}}), "A: first\n10:00:01.000");
    // The ends may come in either order and lie outside what is shown: row 5 is moved to the first
    // row left, and column 99 to the end of its row. Both rows are then covered whole.
    EXPECT_EQ(copy_text(shown, {{11, 99}, {5, 0}}),
              "12-18 10:00:00.000  1  2 I A: first\n"
              "12-18 10:00:01.000  1  2 E B: second");
    // Both ends lie before row 10, the first one left, so there is nothing to copy; the same goes
    // for a selection without length.
    EXPECT_EQ(copy_text(shown, {{3, 0}, {4, 5}}), std::nullopt);
    EXPECT_EQ(copy_text(shown, {{10, 3}, {10, 3}}), std::nullopt);
}

TEST(LogcatSelection, sending_to_a_chat_and_the_error_excerpt) {
    std::vector<std::string> raw;
    for (int i = 0; i < 1000; ++i) raw.push_back(fmt::format("12-18 10:00:00.000 1 1 E T: n{}", i));
    auto shown = shown_of(raw);
    // Of the 1000 selected rows only the last 500 are sent, from n500 on. The selection ends at
    // column 1 of the last row, but a chat gets whole lines, so n999 is complete.
    auto selected = chat_text(shown, LogSelection{{0, 0}, {999, 1}}, "Pixel");
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->starts_with("Logcat from Pixel:\n```\n12-18 10:00:00.000 1 1 E T: n500\n"));
    EXPECT_TRUE(selected->ends_with("T: n999\n```"));
    // A selection whose rows left falls back to the last 80 shown.
    auto recent = chat_text(shown_of(raw, 2000), LogSelection{{0, 0}, {5, 1}}, "Pixel");
    ASSERT_TRUE(recent);
    // Rows 0 to 5 lie before the first row left, 2000. The last 80 of 1000 lines start at n920.
    EXPECT_TRUE(recent->starts_with("Logcat from Pixel:\n```\n12-18 10:00:00.000 1 1 E T: n920\n"));
    EXPECT_EQ(chat_text(FilteredLines{}, std::nullopt, "Pixel"), std::nullopt);

    LogHistory history;
    EXPECT_EQ(error_context(history, {}), std::nullopt);
    std::vector<std::string> batch = {line_of(1, "ActivityManager", "Start proc 9:com.example.app/u0a1 for activity")};
    // Errors alternate between pid 9, which has a name, and pid 8, which has none, so that the
    // package list below selects 25 of the 50.
    for (int i = 0; i < 50; ++i) batch.push_back(line_of(i % 2 == 0 ? 9 : 8, "T", fmt::format("e{}", i), 'E'));
    batch.push_back(line_of(9, "T", "warned", 'W'));
    history.ingest(batch);
    auto all = error_context(history, {});
    ASSERT_TRUE(all);
    // The excerpt takes the last 40 of the 50 errors, e10 to e49. The warning after them is not an
    // error and uses up no place.
    EXPECT_TRUE(all->starts_with("Logcat errors:\n```\n12-18 10:00:00.000 9 9 E T: e10\n"));
    EXPECT_TRUE(all->ends_with("T: e49\n```"));
    auto mine = error_context(history, {"com.example.app"});
    ASSERT_TRUE(mine);
    // The line break keeps `e1` from matching e10 to e19. Only the 25 errors of pid 9 are left,
    // fewer than the limit, so e0 is now included and e1 of pid 8 is not.
    EXPECT_EQ(mine->find("e1\n"), std::string::npos);
    EXPECT_NE(mine->find("e0\n"), std::string::npos);
}

TEST(LogcatSelection, filter_text_edits_of_the_menus) {
    const std::vector<std::string_view> apps = {"package:", "app:"};
    // Prefixes are compared with their case, as the filter parser does for packages, so
    // `PACKAGE:c` is an ordinary word and stays. The remaining terms are joined with single spaces
    // and the new one goes to the end.
    EXPECT_EQ(replace_filter_terms("  x   package:a pid:3  app:b PACKAGE:c ", apps, "package:d"),
              "x pid:3 PACKAGE:c package:d");
    // Without a new term, the old ones are just removed.
    EXPECT_EQ(replace_filter_terms("level:warn y", {"level:"}, std::nullopt), "y");
    EXPECT_EQ(exclude_term(" a", "-tag:T"), "a -tag:T");
    // A term already present is not added again, so choosing the same menu entry twice leaves the
    // filter as it was.
    EXPECT_EQ(exclude_term("a -tag:T", "-tag:T"), "a -tag:T");
    EXPECT_EQ(exclude_term("", "-tag:T"), "-tag:T");
}

}  // namespace
}  // namespace devices::logcat
