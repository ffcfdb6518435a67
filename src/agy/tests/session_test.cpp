/*
 * Runs the idle watchdog and the model listing against the scripted agy, which each test starts
 * from its own temporary folder. The watchdog test opens a real session and passes made-up times
 * to the check, so no test has to wait for minutes. The listing tests set a scenario first, then
 * load, and read the captured log to see why the list came back empty.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <mutex>

#include "agy/adapter.h"
#include "agy/options.h"
#include "agy/session.h"
#include "base/log.h"
#include "fake_agy.h"

namespace agy {
namespace {

using base::Json;
using test_support::FakeAgy;
using namespace std::chrono_literals;

// Collects what is logged while it lives.
class LogCapture {
public:
    // Logging is global to the process, so the captures of two tests must not overlap. The writer
    // holds `this`, which is why the destructor sets logging up anew.
    LogCapture() {
        base::log::Config config;
        config.to_stderr = false;
        config.environment_override = false;
        config.file_writer = [this](std::string_view line) {
            // Lines may be written from another thread while a test reads the text.
            std::lock_guard lock(m_mutex);
            m_text += line;
        };
        EXPECT_TRUE(base::log::init(config));
    }
    ~LogCapture() { (void)base::log::init({}); }
    std::string text() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

class NullOutput {
public:
    NullOutput() : m_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~NullOutput() { ::close(m_fd); }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

std::size_t models_runs(const FakeAgy& fake) {
    std::size_t runs = 0;
    // Compares the whole argument list, so a stream start does not count; a record without argv
    // compares as an empty array. Each match adds one.
    for (const auto& record : fake.log()) runs += record.value("argv", Json::array()) == Json::array({"models"});
    return runs;
}

TEST(AgySessions, the_watchdog_stops_an_idle_agy_but_never_one_a_turn_holds) {
    FakeAgy fake;
    NullOutput output;
    AdapterState state(fake.program(), output.fd(), {});
    auto session = start_session(state, Json{{"cwd", fake.work().string()}}, std::nullopt);
    ASSERT_TRUE(session) << session.error().with_causes();
    // Keeps the session alive for the checks below, whatever happens to the map in the state.
    std::shared_ptr<AgySession> opened = *session;
    ASSERT_TRUE(opened->process);
    auto started = opened->last_activity;

    // The limit lies between 299 and 301 seconds after the last activity.
    check_idle_sessions(state, started + 299s);
    EXPECT_TRUE(opened->process) << "not idle for long enough";
    {
        std::lock_guard turn(opened->process_mutex);
        // This thread holds process_mutex, so the check runs on another one and meets the lock as
        // it would during a real turn. Since 400 seconds are past the limit, only the lock keeps
        // the process. The wait would not end if the watchdog blocked on the mutex.
        std::async(std::launch::async, [&] { check_idle_sessions(state, started + 400s); }).wait();
        EXPECT_TRUE(opened->process) << "a running turn keeps its agy";
    }
    check_idle_sessions(state, started + 301s);
    EXPECT_FALSE(opened->process);
    EXPECT_EQ(state.sessions.count("conv-1"), 1u) << "the session itself stays open";
    // The clock going back tells nothing.
    check_idle_sessions(state, started - 1s);
}

TEST(AgySessions, a_failing_agy_models_gives_an_empty_list_once_for_the_whole_process) {
    FakeAgy fake;
    // The output holds a valid model, but the exit code is 2, so the listing must be thrown away.
    fake.scenario(
        base::parse_json(R"({"models":{"stdout":"alpha\tAlpha\n","stderr":"  not signed in \n","code":2}})").value());
    LogCapture log;
    ModelList models(fake.program());
    EXPECT_EQ(models.if_loaded(), nullptr);
    EXPECT_TRUE(models.loading_first().empty());
    ASSERT_NE(models.if_loaded(), nullptr);
    EXPECT_TRUE(models.loading_first().empty());
    // The failure is remembered like a success: the second call to loading_first() did not start
    // agy again.
    EXPECT_EQ(models_runs(fake), 1u);
    EXPECT_NE(log.text().find("WARN qm_agy::agy: agy models failed: not signed in\n"), std::string::npos) << log.text();

    auto missing = load_models(fake.folder() / "no-such-agy");
    EXPECT_TRUE(missing.empty());
    EXPECT_NE(log.text().find("agy models failed: The program"), std::string::npos) << log.text();
}

TEST(AgySessions, an_agy_models_that_does_not_finish_is_given_up) {
    FakeAgy fake;
    fake.scenario(base::parse_json(R"({"models":{"stdout":"alpha\tAlpha\n","delay":30}})").value());
    LogCapture log;
    // The scenario's listing is valid; it is the 200 ms limit passed here that makes the list
    // empty.
    EXPECT_TRUE(load_models(fake.program(), 200ms).empty());
    EXPECT_NE(log.text().find("agy models failed: it did not finish in time"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace agy
