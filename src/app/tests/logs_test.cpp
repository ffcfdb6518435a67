/*
 * Tests the log file's rotation, the process-wide logging set-up and the crash reports, mostly by
 * reading back what lands on disk in a temporary data folder. The log tests drive LogFile
 * directly, apart from one that goes through the whole logging facility. The crash tests let a
 * child process die inside EXPECT_EXIT, then the parent inspects the reports the child left.
 * Parent and child share the folder through environment variables, which the fixture sets before
 * the child starts.
 */
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include "app/logs.h"
#include "app/panic_report.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "run_program.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A missing file gives an empty string, just as an empty one does. Checks that some text is absent
// therefore pass on a missing file and mean something only beside a check that other text is
// present.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LogFile, each_start_moves_the_older_logs_aside_keeping_three) {
    TempDir dir;
    fs::path log = dir.path() / "quillmarch.log";
    for (int run = 1; run <= 5; ++run) {
        // The result lives for one pass, so each run's file is gone before the next open. Five
        // opens leave run 5 in the log and runs 4, 3 and 2 in .1, .2 and .3; run 1 drops off the
        // end.
        auto file = LogFile::open(log);
        ASSERT_TRUE(file) << file.error().with_causes();
        ASSERT_TRUE(file->write(fmt::format("run {}\n", run)));
    }
    EXPECT_EQ(read_file(log), "run 5\n");
    EXPECT_EQ(read_file(dir.path() / "quillmarch.log.1"), "run 4\n");
    EXPECT_EQ(read_file(dir.path() / "quillmarch.log.2"), "run 3\n");
    EXPECT_EQ(read_file(dir.path() / "quillmarch.log.3"), "run 2\n");
    EXPECT_FALSE(fs::exists(dir.path() / "quillmarch.log.4"));
}

TEST(LogFile, a_log_past_its_limit_goes_on_in_a_new_file_after_the_crossing_line) {
    TempDir dir;
    fs::path log = dir.path() / "quillmarch.log";
    auto file = LogFile::open(log, /*limit=*/10);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("0123456789\n"));  // 11 bytes: past the limit
    // Crossing the limit does not move the file at once. The 11 bytes stay in place until the next
    // write, so a line is never split between two files.
    EXPECT_FALSE(fs::exists(dir.path() / "quillmarch.log.1"));
    ASSERT_TRUE(file->write("next\n"));
    EXPECT_EQ(read_file(dir.path() / "quillmarch.log.1"), "0123456789\n");
    EXPECT_EQ(read_file(log), "next\n");
}

// Settings → Storage → Logs → Clear deletes the files, the open one too.
TEST(LogFile, a_log_deleted_while_open_goes_on_in_a_new_file_where_it_was) {
    TempDir dir;
    fs::path log = dir.path() / "logs" / "quillmarch.log";
    fs::create_directories(log.parent_path());
    auto file = LogFile::open(log);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("before\n"));
    // The folder goes along with the file, so the next write has to bring back both. Writing on
    // through the old descriptor would succeed on Linux, but the text would go to a file that no
    // longer has a name.
    fs::remove_all(log.parent_path());
    ASSERT_TRUE(file->write("after\n"));
    EXPECT_EQ(read_file(log), "after\n");
}

TEST(LogFile, the_default_limit_is_twenty_mebibytes) {
    TempDir dir;
    fs::path log = dir.path() / "quillmarch.log";
    auto file = LogFile::open(log);
    ASSERT_TRUE(file);
    std::string line(1024 * 1024 - 1, 'x');
    line += '\n';
    // Twenty lines of 1 MiB each, newline included, fill the file to exactly 20 MiB. Being at the
    // limit is not past it, so the 21-byte line still goes in the same file, and only the write
    // after that starts a new one.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(file->write(line));
    ASSERT_TRUE(file->write("exactly at the limit\n"));
    EXPECT_FALSE(fs::exists(dir.path() / "quillmarch.log.1"));
    ASSERT_TRUE(file->write("after\n"));
    EXPECT_EQ(fs::file_size(dir.path() / "quillmarch.log.1"), 20u * 1024 * 1024 + 21);
    EXPECT_EQ(read_file(log), "after\n");
}

// The application process's file output, end to end through the logging
// facility. Only one test may open the process-wide log file.
TEST(LogFile, the_application_log_holds_events_without_colour) {
    TempDir data;
    ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
    install_logging();
    open_log_file();
    // The filter is asked before the message is handed on, so level and target decide what gets
    // through: at Info, the qm_agent target is expected in the file and hyper is not.
    auto log_as = [](base::log::Level level, std::string_view target, std::string_view message) {
        if (base::log::enabled(level, target)) base::log::write(level, target, message);
    };
    QM_WARN("a warning for the file");
    log_as(base::log::Level::Info, "qm_agent::thread", "an event of a component");
    log_as(base::log::Level::Info, "hyper", "an event of a package");
    qWarning("a warning of the UI framework");
    QLoggingCategory plugin("qt.qpa.example");
    qCWarning(plugin, "a warning of a framework category");
    // The same category got through as a warning just above, so it is the level that must keep
    // this event out.
    qCInfo(plugin, "an information event of a framework category");
    ::unsetenv("QUILLMARCH_DATA_DIR");
    std::string text = read_file(data.path() / "logs" / "quillmarch.log");
    EXPECT_NE(text.find("a warning for the file"), std::string::npos) << text;
    EXPECT_NE(text.find("an event of a component"), std::string::npos) << text;
    EXPECT_EQ(text.find("an event of a package"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("Z  WARN qm_app_tests: a warning for the file\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Z  WARN qt: a warning of the UI framework\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Z  WARN qt.qpa.example: a warning of a framework category\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("an information event of a framework category"), std::string::npos) << text;
}

// The error code overload turns a missing folder into an empty result instead of an exception.
// Directory order is unspecified, so the paths are sorted; names with equally many digits then run
// from the lowest number to the highest.
std::vector<fs::path> reports_in(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().starts_with("crash-")) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// The crashing child re-runs this binary for one test and inherits the
// data folder that the parent made.
class CrashReport : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Only the child finds the variable set. It takes over the parent's path and leaves m_data
        // empty, which also tells TearDown that the variables are not its own to clear.
        if (const char* inherited = std::getenv("QM_TEST_CRASH_DATA")) {
            m_data_path = inherited;
            return;
        }
        m_data.emplace();
        m_data_path = m_data->path();
        ::setenv("QM_TEST_CRASH_DATA", m_data_path.c_str(), 1);
        ::setenv("QUILLMARCH_DATA_DIR", m_data_path.c_str(), 1);
    }
    void TearDown() override {
        if (!m_data) return;
        ::unsetenv("QM_TEST_CRASH_DATA");
        ::unsetenv("QUILLMARCH_DATA_DIR");
    }
    fs::path logs() const { return m_data_path / "logs"; }

    std::optional<TempDir> m_data;
    fs::path m_data_path;
};

// Killed by the signal, or, under the address sanitizer (whose handler runs
// after ours), ended with a failure code.
bool died_of_a_crash(int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); }

// Takes the fault on a named worker thread after the handlers are installed. The lambda may
// capture the parameters by reference because join keeps this frame alive until the worker ends.
[[noreturn]] void crash_in_thread(std::string name, void (*how)()) {
    install_panic_report();
    std::thread worker([&] {
        base::set_current_thread_name(name);
        how();
    });
    worker.join();
    // Reached only if the worker returns without crashing. Status 0 fails died_of_a_crash, so a
    // crash that did not happen shows up as a failed test.
    std::exit(0);
}

// A real fault, not one that the undefined-behaviour checks stop first.
__attribute__((no_sanitize("undefined"))) void null_write() {
    // The target is volatile so that the compiler keeps the store; an ordinary store through a
    // null pointer could be optimised away.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// Leaving the thread's function with an exception calls std::terminate. The function's own name is
// searched for in the backtrace, so renaming it means changing that test too.
void throw_uncaught() { throw std::runtime_error("the index is gone"); }

void quiet_null_write() {
    set_quiet_panics(true);
    null_write();
}

TEST_F(CrashReport, a_fault_in_a_background_thread_writes_a_report) {
    EXPECT_EXIT(crash_in_thread("indexer", null_write), died_of_a_crash, "crashed; report in ");
    auto reports = reports_in(logs());
    ASSERT_EQ(reports.size(), 1u);
    std::string text = read_file(reports[0]);
    // The head of the report is compared literally, version number included, so a change to either
    // needs an edit here.
    EXPECT_TRUE(
        text.starts_with("Quillmarch 0.8.2 panicked on thread indexer (on the UI thread it closes; "
                         "elsewhere it may have been caught).\n\nfatal signal SIGSEGV"))
        << text;
    EXPECT_NE(text.find("\n\nBacktrace:\n"), std::string::npos) << text;
}

TEST_F(CrashReport, an_uncaught_exception_names_its_message) {
    EXPECT_EXIT(crash_in_thread("parser", throw_uncaught), died_of_a_crash, "the index is gone");
    auto reports = reports_in(logs());
    ASSERT_EQ(reports.size(), 1u);
    std::string text = read_file(reports[0]);
    EXPECT_NE(text.find("panicked on thread parser "), std::string::npos) << text;
    EXPECT_NE(text.find("uncaught exception of type std::runtime_error: the index is gone"), std::string::npos) << text;
    // The backtrace names the program's own functions, which it does not
    // export, even one of a file's own.
    EXPECT_NE(text.find("throw_uncaught"), std::string::npos) << text;
}

TEST_F(CrashReport, the_quiet_flag_leaves_no_report_and_prints_nothing) {
    // Stricter than died_of_a_crash: the child must die of SIGSEGV itself, as a failing exit
    // status is not accepted, and its error output must be empty.
    EXPECT_EXIT(crash_in_thread("images", quiet_null_write), ::testing::KilledBySignal(SIGSEGV), "^$");
    EXPECT_TRUE(reports_in(logs()).empty());
}

TEST_F(CrashReport, only_the_ten_newest_reports_stay) {
    fs::create_directories(logs());
    // The child runs the test body again up to EXPECT_EXIT, so it writes these same files once
    // more before it crashes. The 11 old reports and the new one make 12; keeping ten removes
    // those ending in 00 and 01, which leaves 02 at the front.
    for (int i = 0; i < 11; ++i) std::ofstream(logs() / fmt::format("crash-10000000000{:02}.log", i)) << "old";
    std::ofstream(logs() / "notes.txt") << "keep";
    EXPECT_EXIT(crash_in_thread("worker", null_write), died_of_a_crash, "");
    auto reports = reports_in(logs());
    ASSERT_EQ(reports.size(), 10u);
    EXPECT_EQ(reports.front().filename(), "crash-1000000000002.log");
    EXPECT_NE(read_file(reports.back()).find("panicked on thread worker"), std::string::npos);
    EXPECT_TRUE(fs::exists(logs() / "notes.txt"));
}

// The address sanitizer gives each thread it starts an alternate stack of
// four times the C library's SIGSTKSZ, which grows with the signal frame
// from 8 KiB: where the frame is small, the report must fit in 32 KiB, in
// any build.
[[noreturn]] void crash_on_a_small_alternate_stack() {
    install_panic_report();
    std::thread worker([] {
        base::set_current_thread_name("small-stack");
        // Leaves at least 16 KiB beyond the smallest stack the kernel asks for. With a minimum of
        // 2 KiB the size is 32 KiB; with 20 KiB it is 36 KiB. getauxval gives 0 for an absent
        // entry, which also ends at 32 KiB.
        const std::size_t size = std::max<std::size_t>(32 * 1024, getauxval(AT_MINSIGSTKSZ) + 16 * 1024);
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed assertion only returns from the lambda. The child then exits with 0, and the
        // parent's test fails.
        ASSERT_NE(memory, MAP_FAILED);
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = size;
        // An alternate signal stack belongs to the thread that sets it, so this has to run in the
        // worker, before the fault. It takes the place of one the thread already had.
        ASSERT_EQ(::sigaltstack(&stack, nullptr), 0);
        null_write();
    });
    worker.join();
    std::exit(0);
}

TEST_F(CrashReport, a_fault_on_a_small_alternate_stack_writes_a_report) {
    EXPECT_EXIT(crash_on_a_small_alternate_stack(), died_of_a_crash, "crashed; report in ");
    auto reports = reports_in(logs());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(read_file(reports[0]).find("panicked on thread small-stack "), std::string::npos);
}

TEST_F(CrashReport, a_thread_without_a_name_is_called_unnamed) {
    // Starts the thread directly, without set_current_thread_name. On Linux a new thread inherits
    // its creator's system name, yet the report must still say (unnamed).
    auto crash = [] {
        install_panic_report();
        std::thread worker(null_write);
        worker.join();
        std::exit(0);
    };
    EXPECT_EXIT(crash(), died_of_a_crash, "");
    auto reports = reports_in(logs());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(read_file(reports[0]).find("panicked on thread (unnamed) (on the UI"), std::string::npos);
}

}  // namespace
}  // namespace app
