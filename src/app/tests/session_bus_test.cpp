#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/session_bus.h"
#include "app/tests/run_program.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "test_support/temp_dir.h"
#include "test_support/x_server.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// A bus of the test's own on a socket in `folder`: it takes every
// connection and, unless told to answer, never says a word, as a hung
// session bus does.
class FakeBus {
public:
    FakeBus(const std::filesystem::path& folder, bool answers) : m_path(folder / "bus"), m_answers(answers) {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::strncpy(at.sun_path, m_path.c_str(), sizeof at.sun_path - 1);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(m_listener, 16) != 0)
            ADD_FAILURE() << "the fake bus could not listen at " << m_path;
        m_acceptor = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                if (m_answers) (void)::send(fd, "REJECTED EXTERNAL\r\n", 19, MSG_NOSIGNAL);
                m_taken.push_back(fd);
            }
        });
    }
    ~FakeBus() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        ::close(m_listener);
        for (const int fd : m_taken) ::close(fd);
    }
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    std::string address() const { return "unix:path=" + m_path.string(); }

private:
    std::filesystem::path m_path;
    bool m_answers;
    int m_listener = -1;
    // Held open, unanswered, until the bus ends; only the acceptor adds.
    std::vector<int> m_taken;
    std::thread m_acceptor;
};

TEST(SessionBus, a_bus_that_takes_the_connection_and_says_nothing_reads_as_silent) {
    qm_test::TempDir dir;
    const FakeBus silent(dir.mkdir("silent"), false);
    const FakeBus answering(dir.mkdir("answering"), true);
    struct Row {
        std::string name;
        std::optional<std::string> address;
        std::optional<std::string> runtime_dir;
        BusAnswer answer;
    };
    const std::vector<Row> rows = {
        {"silent", silent.address(), std::nullopt, BusAnswer::Silent},
        {"answering", answering.address(), std::nullopt, BusAnswer::Answered},
        {"the first that connects is the one asked", "unix:path=/nonexistent/bus;" + answering.address(), std::nullopt,
         BusAnswer::Answered},
        {"silent behind one that does not read", "garbage;" + silent.address(), std::nullopt, BusAnswer::Silent},
        {"nothing listens", "unix:path=/nonexistent/bus", std::nullopt, BusAnswer::NotAsked},
        {"malformed", "garbage", std::nullopt, BusAnswer::NotAsked},
        {"escaped", "unix:path=" + (dir.path() / "sil%65nt" / "bus").string(), std::nullopt, BusAnswer::Silent},
        {"unset, the runtime folder's bus", std::nullopt, (dir.path() / "silent").string(), BusAnswer::Silent},
        {"unset, no bus in the runtime folder", std::nullopt, dir.path().string(), BusAnswer::NotAsked},
        {"a kind not asked", "launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", std::nullopt, BusAnswer::NotAsked},
    };
    for (const Row& row : rows) EXPECT_EQ(ask_session_bus(row.address, row.runtime_dir, 300ms), row.answer) << row.name;
}

// The start puts its question first and reads the answer later, so the bus
// answers while the start goes on. A question that waited for its answer
// when put would sit out its minute here and read as silent.
TEST(SessionBus, the_question_goes_out_when_put_and_its_answer_is_read_later) {
    qm_test::TempDir dir;
    const std::filesystem::path path = dir.path() / "bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, path.c_str(), sizeof at.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    SessionBusQuestion question("unix:path=" + path.string(), std::nullopt, 60s);
    // Bounded so that a question never put fails instead of hanging.
    const auto ready = [](int fd) {
        pollfd watched{fd, POLLIN, 0};
        return ::poll(&watched, 1, 20'000) == 1;
    };
    ASSERT_TRUE(ready(listener)) << "the question did not connect when put";
    const int taken = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(taken, 0);
    ASSERT_TRUE(ready(taken)) << "the question did not start the authentication when put";
    char hello[64] = {};
    const auto got = ::recv(taken, hello, sizeof hello, 0);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(hello, static_cast<std::size_t>(got)).substr(0, 15), std::string("\0AUTH EXTERNAL ", 15));
    ASSERT_EQ(::send(taken, "REJECTED EXTERNAL\r\n", 19, MSG_NOSIGNAL), 19);
    EXPECT_EQ(question.answer(), BusAnswer::Answered);
    EXPECT_EQ(question.answer(), BusAnswer::Answered);
    // Answered, the question lets go of the bus though it lives on.
    ASSERT_TRUE(ready(taken));
    // Closed with the answer unread, a unix socket resets its peer.
    const auto after = ::recv(taken, hello, sizeof hello, 0);
    EXPECT_TRUE(after == 0 || (after < 0 && errno == ECONNRESET)) << "the question still holds its connection";
    ::close(taken);
    ::close(listener);
}

// The program itself, started on its own X server with Qt's accessibility
// bridge forced on and the session bus silent: its window comes, and it
// says which services are off. The failure is a start that never ends, so
// the wait is long and is no measure of the start's speed.
// A bus that takes the connection and never answers, and no bus named at
// all with a bus launcher that never answers either (the bus libraries would
// launch one and wait for its word): the window comes all the same.
TEST(SessionBus, a_silent_or_unset_bus_at_start_does_not_keep_the_window_away) {
    const qm_test::OwnXServer x;
    if (x.name().empty()) GTEST_SKIP() << "no Xvfb to start the program's window on";
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "a silent bus named" : "no bus named, a launcher that never answers");
        qm_test::TempDir dir;
        const FakeBus silent(dir.mkdir("bus"), false);
        const std::filesystem::path data = dir.mkdir("data");
        const std::filesystem::path runtime = dir.mkdir("run");
        ::chmod(runtime.c_str(), 0700);
        const std::filesystem::path tools = dir.mkdir("tools");
        (void)dir.write("tools/dbus-launch", "#!/bin/sh\nexec sleep 1000\n", 0755);
        platform::ProcessSpec launch;
        launch.program = testing::program_path();
        launch.environment = platform::current_environment();
        for (const char* name : {"WAYLAND_DISPLAY", "QUILLMARCH_LOG", "DBUS_SESSION_BUS_ADDRESS"})
            launch.environment.erase(name);
        std::map<std::string, std::string> set = {
            {"DISPLAY", x.name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
            {"QUILLMARCH_DATA_DIR", data.string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"HOME", dir.mkdir("home").string()},
            {"QUILLMARCH_NO_TOUR", "1"},
            {"PATH", tools.string() + ":" + launch.environment["PATH"]},
        };
        if (named) set["DBUS_SESSION_BUS_ADDRESS"] = silent.address();
        for (const auto& [name, value] : set) launch.environment[name] = value;
        launch.stdout_mode = platform::Stdio::Null;
        launch.stderr_mode = platform::Stdio::Null;
        auto child = platform::ChildProcess::spawn(launch);
        ASSERT_TRUE(child) << child.error().with_causes();
        // The control pipe is served once the main window is up.
        const std::filesystem::path served = data / "control.pipe";
        const auto until = std::chrono::steady_clock::now() + 120s;
        bool up = false;
        while (!up && std::chrono::steady_clock::now() < until) {
            if (auto ended = child->try_wait(); ended && *ended) break;
            std::error_code missing;
            up = std::filesystem::exists(served, missing);
            if (!up) std::this_thread::sleep_for(50ms);
        }
        child->signal_group(SIGTERM);
        if (auto ended = child->wait_for(20s); !ended || !*ended) (void)child->kill_group();
        EXPECT_TRUE(up) << "the window never came";
    }
}

}  // namespace
}  // namespace app
