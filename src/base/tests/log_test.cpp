/*
 * Checks the logger from its pure parts up to its output: parsing filters, formatting a line at a
 * fixed time, spans kept per thread, and the choice of colours. The output tests install a
 * configuration for the whole process with init, log, and then install the default one again. That
 * last step matters because the file writers here capture local variables by reference and must
 * not outlive them. Two tests go further, ending a child process while a thread logs, and moving
 * standard error to a pipe and a pseudo-terminal.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"

namespace {

using base::log::Filter;
using base::log::Level;

TEST(LogFilter, LongestPrefixWins) {
    // A bare level is the default for targets that no prefix matches. "qm_store" matches both qm_
    // and qm_store, and the longer one decides, whatever their order in the text.
    auto f = Filter::parse("warn,quillmarch=info,qm_=info,qm_store=trace");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_for("quillmarch"), Level::Info);
    EXPECT_EQ(f->level_for("qm_agent"), Level::Info);
    EXPECT_EQ(f->level_for("qm_store"), Level::Trace);
    EXPECT_EQ(f->level_for("rustls"), Level::Warn);
    EXPECT_TRUE(f->enabled(Level::Warn, "other"));
    EXPECT_FALSE(f->enabled(Level::Info, "other"));
}

TEST(LogFilter, RefusesInvalidFilters) {
    // Refused are an empty text, an unknown level alone or after a prefix, and a level with an
    // empty prefix.
    for (const char* text : {"", "loud", "qm_=noisy", "=info"}) EXPECT_FALSE(Filter::parse(text)) << text;
}

}  // namespace

namespace {

TEST(LogLine, TimeLevelTargetAndMessage) {
    using namespace std::chrono;
    auto at = sys_days{year{2026} / May / 4} + 9h + 30min + 12s + microseconds(123456);
    // Levels are padded on the left to five characters, which is why INFO has two spaces before it
    // and ERROR has one.
    EXPECT_EQ(base::log::format_line(Level::Info, "qm_store::migrations", "applied", at),
              "2026-05-04T09:30:12.123456Z  INFO qm_store::migrations: applied\n");
    EXPECT_EQ(base::log::format_line(Level::Error, "quillmarch", "x", at),
              "2026-05-04T09:30:12.123456Z ERROR quillmarch: x\n");
}

TEST(LogLine, SpansFromTheOutermostAndFieldsAfterTheMessage) {
    using namespace std::chrono;
    using base::log::field;
    using base::log::Field;
    using base::log::SpanRecord;
    auto at = sys_days{year{2026} / May / 4} + 9h + 30min + 12s + microseconds(123456);
    // Numbers are written bare and strings in quotes. A span without fields, like the next one,
    // gets no braces.
    const SpanRecord turn{"turn", {field("session", 42), field("agent", "claude code")}};
    const SpanRecord replay{"replay", {}};
    struct Case {
        std::vector<const SpanRecord*> spans;
        std::vector<Field> fields;
        std::string after_level;
    };
    const std::vector<Case> cases = {
        {{}, {field("pid", 7)}, "qm_agent: started pid=7\n"},
        {{&turn}, {}, "turn{session=42 agent=\"claude code\"}: qm_agent: started\n"},
        {{&turn, &replay},
         {field("ok", true), field("ratio", 0.5)},
         "turn{session=42 agent=\"claude code\"}:replay: qm_agent: started ok=true ratio=0.5\n"},
        {{&replay},
         {field("path", std::string("a \"b\"\n\x01"))},
         "replay: qm_agent: started path=\"a \\\"b\\\"\\n\\x01\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::log::format_line(Level::Info, "qm_agent", "started", at, c.fields, c.spans),
                  "2026-05-04T09:30:12.123456Z  INFO " + c.after_level);
    }
}

TEST(LogLine, EventsLieInTheSpansOfTheirThreadWhileTheyLive) {
    std::vector<std::string> lines;
    base::log::Config config;
    config.filter = "info";
    config.environment_override = false;
    config.to_stderr = false;
    // Cuts the parts that vary or repeat: from the first space, which ends the time, 7 characters
    // cover that space, the five of the level and the space after it. What remains starts with the
    // spans or the target.
    config.file_writer = [&](std::string_view line) { lines.emplace_back(line.substr(line.find(' ') + 7)); };
    ASSERT_TRUE(base::log::init(config));
    {
        // A span lasts as long as its variable, so the nested braces below decide which events lie
        // in it.
        base::log::Span outer("open", {base::log::field("project", 3)});
        QM_EVENT(Level::Info, "reading", base::log::field("file", "a.txt"));
        {
            base::log::Span inner("parse");
            // The macros name no target here; the expected lines show that it is filled in as
            // qm_base_tests.
            QM_INFO("nested");
            // Another thread has spans of its own.
            std::thread([] { QM_INFO("elsewhere"); }).join();
        }
        QM_INFO("after the inner one");
    }
    QM_INFO("outside");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "open{project=3}: qm_base_tests: reading file=\"a.txt\"\n",
                         "open{project=3}:parse: qm_base_tests: nested\n",
                         "qm_base_tests: elsewhere\n",
                         "open{project=3}: qm_base_tests: after the inner one\n",
                         "qm_base_tests: outside\n",
                     }));
    // Replaces the writer before `lines`, which it refers to, goes out of scope.
    ASSERT_TRUE(base::log::init({}));
}

TEST(LogLineDeathTest, AThreadStillLoggingWhileTheProgramExitsIsSafe) {
    // In this style the child runs the test program afresh instead of going on from a bare fork,
    // which matters when threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            base::log::Config quiet;
            quiet.filter = "warn,qm_=info";
            quiet.environment_override = false;
            quiet.to_stderr = false;
            (void)base::log::init(quiet);
            std::atomic<bool> logging = false;
            std::thread([&] {
                // std::exit does not unwind the stack it is called from, so `logging`, captured by
                // reference, stays alive for the detached thread until the process ends.
                for (;;) {
                    QM_INFO("still here");
                    // Set after the first message, so the exit begins only once the thread has
                    // really used the logger.
                    logging = true;
                }
            }).detach();
            while (!logging) std::this_thread::yield();
            // The exit handlers run while the thread goes on logging.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LogLine, FileWriterGetsPlainLinesThatPassTheFilter) {
    std::vector<std::string> lines;
    base::log::Config config;
    config.filter = "warn,qm_=info";
    config.environment_override = false;
    config.to_stderr = false;
    config.file_writer = [&](std::string_view line) { lines.emplace_back(line); };
    ASSERT_TRUE(base::log::init(config));
    QM_LOG(Level::Info, "written");
    // This line arrives although qm_ is limited to info, because write does not consult the
    // filter. Callers of write must ask enabled themselves, as the next statement does; it drops
    // its line because "other" falls back to warn.
    base::log::write(Level::Debug, "qm_x", "not filtered here; the macro filters");
    if (base::log::enabled(Level::Info, "other")) base::log::write(Level::Info, "other", "dropped");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" INFO qm_base_tests: written\n")) << lines[0];
    EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
    ASSERT_TRUE(base::log::init({}));
}

TEST(LogColour, only_a_terminal_without_no_color_gets_colours) {
    struct Case {
        bool terminal;
        // Null stands for an unset variable. An empty value counts the same as unset; it takes
        // some text to turn colours off.
        const char* no_color;
        bool colour;
    };
    const Case cases[] = {
        {true, nullptr, true},   {true, "", true},   {true, "1", false},
        {false, nullptr, false}, {false, "", false}, {false, "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::log::colour_wanted(c.terminal, c.no_color), c.colour)
            << c.terminal << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)");
}

// Standard error moved to `fd` while one warning is logged; what `drain` reads back.
std::string logged_through(int fd, int drain) {
    // Text still buffered must go out through the old descriptor before the new one takes its
    // place.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    base::log::Config config;
    config.environment_override = false;
    // Runs after the descriptor was moved, and init runs again once it is back, so the logger is
    // set up with standard error pointing where it will write.
    EXPECT_TRUE(base::log::init(config));
    base::log::write(Level::Warn, "qm_base_tests", "moved");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_TRUE(base::log::init({}));
    std::string out;
    char buffer[4096];
    pollfd ready{drain, POLLIN, 0};
    // The caller keeps the writing end open, so no end of file would ever stop the loop. It ends
    // when the message is found, or when 5 seconds pass without new bytes.
    while (out.find("moved") == std::string::npos && ::poll(&ready, 1, 5000) == 1) {
        const ssize_t n = ::read(drain, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, std::size_t(n));
    }
    return out;
}

TEST(LogColour, lines_to_a_pipe_are_plain_and_to_a_terminal_coloured_unless_no_color) {
    const char* before = std::getenv("NO_COLOR");
    // Copied because the pointer from getenv may no longer be valid after the environment is
    // changed.
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    ::unsetenv("NO_COLOR");

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Writing and reading on one thread works because a single line fits in the pipe's buffer.
    const std::string piped = logged_through(pipe_ends[1], pipe_ends[0]);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    EXPECT_NE(piped.find(" WARN qm_base_tests: moved"), std::string::npos) << piped;
    EXPECT_EQ(piped.find('\x1b'), std::string::npos) << piped;

    // What is written to the terminal side can be read from the master side. O_NOCTTY keeps the
    // terminal from becoming the controlling one of the test process, and the terminal side must
    // be granted and unlocked before it can be opened.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // Code 33 is yellow and 0 resets it; the padding of the level lies inside the coloured part.
    EXPECT_NE(logged_through(terminal, master).find("\x1b[33m WARN\x1b[0m"), std::string::npos);
    ::setenv("NO_COLOR", "1", 1);
    const std::string refused = logged_through(terminal, master);
    // Makes sure that the line arrived, since an empty read would also contain no escape byte.
    EXPECT_NE(refused.find("moved"), std::string::npos) << refused;
    EXPECT_EQ(refused.find('\x1b'), std::string::npos) << refused;
    ::close(terminal);
    ::close(master);

    // Puts the variable back as it was, unset or with its value, for the tests that run later in
    // this process.
    if (kept)
        ::setenv("NO_COLOR", kept->c_str(), 1);
    else
        ::unsetenv("NO_COLOR");
}

}  // namespace
