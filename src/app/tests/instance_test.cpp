#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "app/instance.h"
#include "base/base64.h"
#include "base/json.h"
#include "control/client.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "remote/drives.h"
#include "run_program.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "store/ui_state.h"
#include "studio/edit/image_edit.h"
#include "test_support/held_database.h"
#include "test_support/ssh_server.h"
#include "test_support/x_server.h"
#include "workspace/companion/studio_window.h"
#include "workspace/operations/network_drives.h"
#include "workspace/records.h"
#include "workspace/screen/tools.h"
#include "x_typing.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::TempDir;

// Whether the process has run its last instruction: gone, or a zombie
// waiting for its parent to read how it ended.
bool has_ended(int pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t after_name = text.rfind(')');
    return after_name == std::string::npos || text.substr(after_name + 2, 1) == "Z";
}

// Whether the process `pid` has a descriptor open on a file in `folder`, as
// the kernel names its descriptors.
bool holds_a_file_in(int pid, const fs::path& folder) {
    std::error_code ec;
    const std::string inside = fs::canonical(folder, ec).string() + "/";
    for (const auto& fd : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(fd.path(), link_ec).string().starts_with(inside)) return true;
    }
    return false;
}

// What each thread of `pid` waits on, as the kernel and a debugger see it:
// said when a start does not answer, so that the failure names its wait.
std::string threads_of(int pid) {
    std::string out;
    std::error_code ec;
    const auto read_all = [](const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec))
        out += fmt::format("{} {} waits in {}\n{}", task.path().filename().string(), read_all(task.path() / "comm"),
                           read_all(task.path() / "wchan"), read_all(task.path() / "stack"));
    auto debugger = platform::ChildProcess::spawn(
        platform::ProcessSpec{.program = "/usr/bin/gdb",
                              .arguments = {"-p", std::to_string(pid), "-batch", "-ex", "thread apply all bt"},
                              .environment = platform::current_environment(),
                              .stdout_mode = platform::Stdio::Piped,
                              .stderr_mode = platform::Stdio::Null});
    if (!debugger) return out;
    auto text = debugger->take_stdout()->read_to_end();
    (void)debugger->wait();
    return out + (text ? *text : std::string());
}

// The program running as the application on the offscreen platform, with a
// data folder and a runtime folder of its own.
class RunningInstance : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(m_runtime.path().c_str(), 0700);
        before_start();
        if (IsSkipped() || HasFatalFailure()) return;
        platform::ProcessSpec launch;
        launch.program = testing::program_path();
        launch.arguments = program_args();
        if (std::vector<std::string> through = launched_through(); !through.empty()) {
            std::vector<std::string> arguments(through.begin() + 1, through.end());
            arguments.push_back(launch.program.string());
            arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
            launch.arguments = std::move(arguments);
            launch.program = through.front();
        }
        launch.environment = platform::current_environment();
        for (const auto& [name, value] : env()) launch.environment[name] = value;
        for (const auto& [name, value] : program_env()) launch.environment[name] = value;
        for (const std::string& name : program_env_unset()) launch.environment.erase(name);
        launch.environment["QT_QPA_PLATFORM"] = qt_platform();
        launch.stdout_mode = platform::Stdio::Null;
        launch.stderr_mode = platform::Stdio::Null;
        auto child = platform::ChildProcess::spawn(launch);
        ASSERT_TRUE(child) << child.error().with_causes();
        m_instance.emplace(std::move(*child));
        // Ready once its control socket answers.
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (run_program({"ctl", "app.ping"}, env()).code == 0) return;
            auto ended = m_instance->try_wait();
            ASSERT_TRUE(ended && !*ended) << "the application ended while starting";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "the application never answered";
    }
    std::map<std::string, std::string> env() const {
        return {{"QUILLMARCH_DATA_DIR", data_dir().string()},
                {"XDG_RUNTIME_DIR", m_runtime.path().string()},
                {"QUILLMARCH_LOG", ""}};
    }

    // What is on disk before the program starts.
    virtual void before_start() {}
    // The program's own environment beside `env()`.
    virtual std::map<std::string, std::string> program_env() const { return {}; }
    // What of the test's own environment the program is started without.
    virtual std::vector<std::string> program_env_unset() const { return {}; }
    // What the program is started with.
    virtual std::vector<std::string> program_args() const { return {}; }
    // The windows' platform: none is seen unless a test asks for a display.
    virtual std::string qt_platform() const { return "offscreen"; }
    // The program it is started through ("taskset", its arguments), if any.
    virtual std::vector<std::string> launched_through() const { return {}; }
    // The program run with `args` as `run_program` runs it, not waited for.
    platform::ChildProcess start_program(const std::vector<std::string>& args) const {
        platform::ProcessSpec spec{.program = testing::program_path(),
                                   .arguments = args,
                                   .environment = platform::current_environment(),
                                   .stdout_mode = platform::Stdio::Null,
                                   .stderr_mode = platform::Stdio::Null};
        for (const auto& [name, value] : env()) spec.environment[name] = value;
        auto child = platform::ChildProcess::spawn(spec);
        EXPECT_TRUE(child) << child.error().with_causes();
        return std::move(*child);
    }
    // A new start of the program as the fixture's was started, not waited for.
    base::Result<platform::ChildProcess> start_again() const {
        platform::ProcessSpec again{.program = testing::program_path(),
                                    .arguments = program_args(),
                                    .environment = platform::current_environment(),
                                    .stdout_mode = platform::Stdio::Null,
                                    .stderr_mode = platform::Stdio::Null};
        for (const auto& [name, value] : env()) again.environment[name] = value;
        for (const auto& [name, value] : program_env()) again.environment[name] = value;
        again.environment["QT_QPA_PLATFORM"] = qt_platform();
        return platform::ChildProcess::spawn(again);
    }
    // Not there before the program starts, unless `before_start` makes it.
    fs::path data_dir() const { return m_data.path() / "data"; }
    // The log so far.
    std::string log_text() const {
        std::ifstream log(data_dir() / "logs" / "quillmarch.log");
        return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    }

    // Quits the program on SIGTERM and checks that it ended on its own, in
    // good order: no broken invariant logged on the way out, and its data
    // folder's lock never free for a new start until the process has gone.
    void quit_on_sigterm() {
        const int pid = m_instance->pid();
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        std::optional<std::optional<platform::ExitStatus>> ended;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up) {
            // The program's last step lets the lock go after everything else
            // of its data folder, with its threads stopped for good; a thread
            // inside a drive's call may keep the process a while after it.
            if (auto taken = platform::FileLock::try_lock(data_dir() / "quillmarch.lock")) {
                EXPECT_TRUE(has_ended(pid) || !holds_a_file_in(pid, data_dir()))
                    << "the lock was free while the quitting program still held its data folder";
            }
            auto waited = m_instance->wait_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(waited) << waited.error().with_causes();
            if (*waited) {
                ended.emplace(std::move(*waited));
                break;
            }
        }
        ASSERT_TRUE(ended && *ended) << "the application did not end: " << log_text();
        EXPECT_EQ(**ended, platform::ExitStatus::exited(0)) << (*ended)->describe() << log_text();
        const std::string text = log_text();
        EXPECT_NE(text.find("quitting on SIGTERM"), std::string::npos) << text;
        EXPECT_EQ(text.find("assertion failed"), std::string::npos) << text;
    }

    TempDir m_data;
    TempDir m_runtime;
    // Dropping it kills the application with its group.
    std::optional<platform::ChildProcess> m_instance;
};

TEST_F(RunningInstance, ctl_prints_the_result_as_indented_json) {
    auto ping = run_program({"ctl", "app.ping"}, env());
    EXPECT_EQ(ping.out, "\"pong\"\n");
    EXPECT_EQ(ping.code, 0);

    auto state = run_program({"ctl", "app.state", "null"}, env());
    EXPECT_EQ(state.code, 0);
    // A first start lists the Chats workspace and shows it.
    EXPECT_TRUE(state.out.starts_with("{\n  \"projects\": [\n    {\n      \"id\": 1,\n")) << state.out;
    EXPECT_NE(state.out.find("\n  \"active_project\": 1,\n  \"view\": \"workspaces\",\n"), std::string::npos)
        << state.out;

    auto failed = run_program({"ctl", "util.run", "{\"id\": 5}"}, env());
    EXPECT_EQ(failed.err, "missing `id`\n");
    EXPECT_EQ(failed.code, 1);

    // Answers and failures of background jobs come back the same way.
    auto ports = run_program({"ctl", "runs.ports", "{\"project_id\": 1.5}"}, env());
    EXPECT_EQ(ports.code, 0) << ports.err;
    EXPECT_TRUE(ports.out.starts_with("{\n  \"server\": null,\n  \"ports\": [")) << ports.out;
    auto mode = run_program({"ctl", "util.run", R"({"id": "json", "mode": 7})"}, env());
    EXPECT_EQ(mode.err, "JSON has 5 modes\n");
    EXPECT_EQ(mode.code, 1);
}

// Gets one page off a loopback port, the whole answer.
std::string fetch_page(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0) {
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        (void)!::write(fd, request.data(), request.size());
        char piece[4096];
        for (ssize_t got; (got = ::read(fd, piece, sizeof piece)) > 0;) answer.append(piece, std::size_t(got));
    }
    ::close(fd);
    return answer;
}

TEST_F(RunningInstance, an_artifact_is_published_served_and_listed_through_the_control_socket) {
    auto state = run_program({"ctl", "app.state", "null"}, env());
    ASSERT_EQ(state.code, 0) << state.err;
    const std::size_t at = state.out.find("\"path\": \"");
    ASSERT_NE(at, std::string::npos) << state.out;
    const std::string workspace = state.out.substr(at + 9, state.out.find('"', at + 9) - at - 9);
    fs::create_directories(fs::path(workspace) / "site");
    std::ofstream(fs::path(workspace) / "site/index.html") << "<title>Plan</title><p>plan</p>";

    auto guide = run_program({"ctl", "artifacts.guide", "{}"}, env());
    EXPECT_EQ(guide.code, 0) << guide.err;
    EXPECT_NE(guide.out.find("\"text\": "), std::string::npos);
    auto published = run_program(
        {"ctl", "artifacts.publish", R"({"source": ")" + workspace + R"(/site", "project_id": 1, "title": "Plan"})"},
        env());
    ASSERT_EQ(published.code, 0) << published.err;
    EXPECT_NE(published.out.find("Published \\\"Plan\\\" as a new Quillmarch artifact"), std::string::npos)
        << published.out;
    const std::size_t url = published.out.find("\"url\": \"http://127.0.0.1:");
    ASSERT_NE(url, std::string::npos) << published.out;
    const auto port = std::uint16_t(std::stoi(published.out.substr(url + 25)));
    const std::string page = fetch_page(port);
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 ")) << page;
    EXPECT_NE(page.find("<script src=\"/_artifact/client.js\"></script>"), std::string::npos) << page;

    auto listed = run_program({"ctl", "artifacts.list", "{}"}, env());
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("1 artifact, the one changed last first:\\n- Plan (id "), std::string::npos)
        << listed.out;
}

TEST_F(RunningInstance, a_second_start_hands_its_paths_over_and_exits) {
    TempDir folder;
    auto handed = run_program({folder.path().string()}, env());
    EXPECT_EQ(handed.code, 0) << handed.err;
    EXPECT_EQ(handed.out, "");

    // The running instance answers for the path it cannot open.
    std::string missing = (folder.path() / "missing").string();
    auto refused = run_program({folder.path().string(), missing}, env());
    EXPECT_EQ(refused.err, "Quillmarch is running but could not open that: " + missing + " does not exist\n");
    EXPECT_EQ(refused.code, 1);

    auto bare = run_program({}, env());
    EXPECT_EQ(bare.code, 0) << bare.err;
    // The running instance shows its quick chat.
    auto quick = run_program({"quick-chat"}, env());
    EXPECT_EQ(quick.err, "");
    EXPECT_EQ(quick.code, 0);
    EXPECT_TRUE(m_instance->try_wait() && !*m_instance->try_wait());
}

TEST_F(RunningInstance, a_termination_signal_quits_through_the_application) {
    std::ifstream name_file(data_dir() / "control.pipe");
    std::string socket_path;
    std::getline(name_file, socket_path);
    ASSERT_TRUE(fs::exists(socket_path)) << socket_path;

    quit_on_sigterm();
    // The control server stopped as the application shut down.
    EXPECT_FALSE(fs::exists(socket_path));
}

// A long background job does not hold the quit up: the utility's caller is
// gone with the quit, and the diff stops when asked.
TEST_F(RunningInstance, a_termination_signal_quits_during_a_long_utility) {
    std::string before;
    std::string after;
    for (int i = 0; i < 200'000; ++i) {
        before += "before " + std::to_string(i) + "\n";
        after += "after " + std::to_string(i) + "\n";
    }
    auto client = control::open_client(data_dir() / "control.pipe");
    ASSERT_TRUE(client) << client.error().with_causes();
    ASSERT_TRUE(control::control_request(*client, "util.run", {{"id", "diff"}, {"text", before}, {"second", after}}));
    // Busy: one background worker's processor time grows by half a second
    // while no answer has come (the program's own time would count its
    // start-up and the reading of the request too).
    const auto worker_ticks = [&] {
        std::map<std::string, long> ticks;
        const fs::path tasks = "/proc/" + std::to_string(m_instance->pid()) + "/task";
        std::error_code gone;
        for (const auto& task : fs::directory_iterator(tasks, gone)) {
            std::ifstream stat(task.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const std::size_t open = text.find('(');
            const std::size_t close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            if (!text.substr(open + 1, close - open - 1).starts_with("bg-worker")) continue;
            std::istringstream fields(text.substr(close + 2));
            std::string field;
            long& own = ticks[task.path().filename().string()];
            for (int i = 3; i <= 15 && fields >> field; ++i)
                if (i >= 14) own += std::stol(field);
        }
        return ticks;
    };
    const auto idle = worker_ticks();
    const auto diffing = [&] {
        for (const auto& [thread, ticks] : worker_ticks()) {
            const auto before = idle.find(thread);
            if (ticks - (before == idle.end() ? 0 : before->second) >= 50) return true;
        }
        return false;
    };
    for (int attempt = 0; !diffing(); ++attempt) {
        ASSERT_LT(attempt, 12'000) << "no background worker took up the comparison";
        auto ended = m_instance->try_wait();
        ASSERT_TRUE(ended && !*ended) << "the application ended before the quit";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    quit_on_sigterm();
}

// The program after some use: the Bridge in front of a workspace window
// whose folder is watched, a picture in a window of its own, a board and a
// deck in theirs with their pages in the web engine and a chat beside each,
// and the quick chat. At quit every window lets go of its views while the services they
// reach are still there, so the shutdown finds nothing held that it would
// have to force out, and nothing updates what is already gone.
class RunningInstanceInUse : public RunningInstance {
protected:
    void before_start() override {
        ASSERT_EQ(::mkdir(data_dir().c_str(), 0700), 0);
        auto store = store::StoreHandle::open(data_dir() / "quillmarch.db");
        ASSERT_TRUE(store) << store.error().with_causes();
        ASSERT_TRUE(workspace::save_setting_string(*store, workspace::front_view_key, "bridge"));
    }
    std::map<std::string, std::string> program_env() const override {
        // The shutdown names each entity it has to force out at debug level.
        std::map<std::string, std::string> own = {{"QUILLMARCH_LOG", "warn,quillmarch=info,qm_=info,qm_runtime=debug"}};
        // The web engine's own code frees with a size its allocation did not
        // have; under the sanitizers that would stop the program as a page
        // closes.
        const char* asan = std::getenv("ASAN_OPTIONS");
        own["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":new_delete_type_mismatch=0";
        return own;
    }
};

TEST_F(RunningInstanceInUse, quits_on_sigterm_without_forcing_out_what_its_windows_showed) {
    TempDir folder;
    fs::create_directories(folder.path() / "src");
    std::ofstream(folder.path() / "src/main.rs") << "fn main() {}\n";
    // One red pixel as a PNG.
    const std::string png(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
        "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53"
        "\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00"
        "\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e"
        "\x44\xae\x42\x60\x82",
        69);
    TempDir pictures;
    std::ofstream(pictures.path() / "shot.png", std::ios::binary) << png;

    const auto call = [&](const std::string& method, const std::string& params) {
        auto answer = run_program({"ctl", method, params}, env());
        EXPECT_EQ(answer.code, 0) << method << ": " << answer.err;
        return answer.out;
    };
    const std::string state = call("app.state", "null");
    ASSERT_NE(state.find("\"view\": \"bridge\""), std::string::npos) << state;
    call("app.open", R"({"paths": [")" + folder.path().string() + R"("]})");
    call("app.open", R"({"paths": [")" + (pictures.path() / "shot.png").string() + R"("]})");
    call("board.create", R"({"project_id": 1, "title": "Plan"})");
    call("deck.create", R"({"project_id": 1, "title": "Talk"})");
    call("deck.list", R"({"project_id": 1})");
    call("test.list", R"({"project_id": 1})");
    call("app.quick_chat", "{}");

    quit_on_sigterm();
    const std::string text = log_text();
    EXPECT_EQ(text.find("was still held at shutdown"), std::string::npos) << text;
}

// The program on an X server of the test's own, with a studio edit the
// last ending kept open again unexported and its database held by another
// program: the server killed under it, the program ends by itself within
// its deadline, keeps the edit beside the database, and leaves neither a
// sanitizer report nor a crash report.
class RunningOnADisplayThatDies : public RunningInstance {
protected:
    void before_start() override {
        if (m_server.name().empty()) GTEST_SKIP() << "no /usr/bin/Xvfb to run an X server of the test's own";
        std::ofstream(m_pictures.path() / "shot.png", std::ios::binary) << one_red_pixel();
        ASSERT_EQ(::mkdir(data_dir().c_str(), 0700), 0);
        auto store = store::StoreHandle::open(data_dir() / "quillmarch.db");
        ASSERT_TRUE(store) << store.error().with_causes();
        ASSERT_TRUE(store::set_setting(*store, workspace::studio_window::kept_edits_key,
                                       base::Json{{"1", base::to_json_text(kept_edit())}}));
    }
    std::map<std::string, std::string> program_env() const override {
        const std::string reports = (m_reports.path() / "sanitizer").string();
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {{"DISPLAY", m_server.name()},
                {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":log_path=" + reports},
                {"UBSAN_OPTIONS", "print_stacktrace=1:log_path=" + reports}};
    }
    std::string qt_platform() const override { return "xcb"; }

    fs::path picture() const { return m_pictures.path() / "shot.png"; }
    base::Json kept_edit() const {
        studio::ImageEdit edit;
        edit.resize = studio::Size{.width = 3, .height = 2};
        const fs::path path = picture();
        return base::Json{{"path", base::base64_encode(std::string_view(path.native()))},
                          {"picture", true},
                          {"workspace", nullptr},
                          {"edit", edit.to_json()}};
    }
    static std::string one_red_pixel() {
        return std::string(
            "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
            "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53"
            "\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00"
            "\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e"
            "\x44\xae\x42\x60\x82",
            69);
    }

    // The program ended by itself on the display's loss, within its
    // deadline, leaving neither a crash report nor a sanitizer report.
    void expect_ended_by_itself() {
        auto ended = m_instance->wait_for(std::chrono::seconds(30));
        ASSERT_TRUE(ended && *ended) << "the program outlived its display: " << log_text();
        EXPECT_EQ(**ended, platform::ExitStatus::exited(1)) << (*ended)->describe() << log_text();
        const std::string log = log_text();
        EXPECT_NE(log.find("the connection to the display is lost"), std::string::npos) << log;
        // What the ending kept is said, whole: a window's place the held
        // database did not take may be named as lost, the typed text never.
        EXPECT_NE(log.find(": ending now"), std::string::npos) << log;
        EXPECT_EQ(log.find("the rest is lost"), std::string::npos) << log;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data_dir() / "logs", ec))
            EXPECT_FALSE(entry.path().filename().string().starts_with("crash-")) << entry.path() << log;
        std::vector<std::string> reports;
        for (const auto& entry : fs::directory_iterator(m_reports.path(), ec)) reports.push_back(entry.path().string());
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
    // The typed text the ending kept beside the database, for the next start.
    std::string kept_beside() const {
        std::string kept;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data_dir() / "unsaved-chats", ec)) {
            if (!entry.path().filename().string().starts_with("typed-")) continue;
            std::ifstream in(entry.path());
            kept += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return kept;
    }

    qm_test::OwnXServer m_server;
    TempDir m_pictures;
    TempDir m_reports;
};

// A desktop with no session bus (a bare X session, a remote display): the
// program on a real display ends in good order and leaves no sanitizer
// report, as it does beside a bus.
class RunningOnADisplayWithoutABus : public RunningOnADisplayThatDies {
protected:
    std::vector<std::string> program_env_unset() const override { return {"DBUS_SESSION_BUS_ADDRESS"}; }
};

TEST_F(RunningOnADisplayWithoutABus, quits_on_sigterm_leaving_no_sanitizer_report) {
    quit_on_sigterm();
    std::error_code ec;
    std::vector<std::string> reports;
    // The leak checker also writes which suppressions it used: a report is
    // one that found something.
    for (const auto& entry : fs::directory_iterator(m_reports.path(), ec)) {
        std::ifstream in(entry.path());
        const std::string text(std::istreambuf_iterator<char>(in), {});
        if (text.find("ERROR:") != std::string::npos || text.find("runtime error") != std::string::npos)
            reports.push_back(entry.path().string() + ":\n" + text);
    }
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(RunningOnADisplayThatDies, keeps_what_it_holds_beside_the_database_and_ends_by_itself) {
    // The control socket answers once the start is over, the kept edit open
    // again in its studio window among it.
    auto held = store::StoreHandle::open(data_dir() / "quillmarch.db");
    ASSERT_TRUE(held) << held.error().with_causes();
    ASSERT_TRUE(held->lock_conn()->execute_batch("BEGIN EXCLUSIVE"));

    m_server.kill_now();
    expect_ended_by_itself();
    ASSERT_TRUE(held->lock_conn()->execute_batch("ROLLBACK"));

    // The edit is beside the database, for the next start.
    const std::string kept = kept_beside();
    EXPECT_NE(kept.find(std::string(workspace::studio_window::kept_edits_key)), std::string::npos) << kept;
    EXPECT_NE(kept.find(kept_edit().at("path").get<std::string>()), std::string::npos) << kept;
}

// A draft typed into the quick chat's composer at the keyboard, its last
// words while another program holds the database: the server killed, the
// whole draft is beside the database.
TEST_F(RunningOnADisplayThatDies, keeps_a_draft_typed_while_the_database_is_held) {
    ASSERT_EQ(run_program({"ctl", "app.quick_chat"}, env()).code, 0);
    auto keyboard = testing::XTyping::open(m_server.name());
    ASSERT_TRUE(keyboard) << "the test's own connection to " << m_server.name();
    ASSERT_TRUE(keyboard->focus_window_named("Quick chat", std::chrono::seconds(30))) << log_text();
    keyboard->type("look at the flaky test");

    auto held = store::StoreHandle::open(data_dir() / "quillmarch.db");
    ASSERT_TRUE(held) << held.error().with_causes();
    const auto drafts = [&] {
        auto rows = held->lock_conn()->query_list("SELECT value FROM settings WHERE key LIKE 'chat.unsent.%'",
                                                  [](const store::Row& row) { return row.text_at(0); });
        return rows ? fmt::format("{}", fmt::join(*rows, "\n")) : std::string();
    };
    // What the composer keeps as it is typed is the sign the keys arrived.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (drafts().find("look at the flaky test") == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(drafts().find("look at the flaky test"), std::string::npos) << drafts() << log_text();

    ASSERT_TRUE(held->lock_conn()->execute_batch("BEGIN EXCLUSIVE"));
    keyboard->type(" and the docs");
    // The keep of the words typed under the lock is refused, and said.
    while (log_text().find("keeping what was typed in chat.unsent.") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(log_text().find("keeping what was typed in chat.unsent."), std::string::npos) << log_text();

    // Xlib ends a process whose connection breaks: the test's goes first.
    keyboard.reset();
    m_server.kill_now();
    expect_ended_by_itself();
    ASSERT_TRUE(held->lock_conn()->execute_batch("ROLLBACK"));
    const std::string kept = kept_beside();
    EXPECT_NE(kept.find("look at the flaky test and the docs"), std::string::npos) << kept << log_text();
}

// The same with an agent's reply streaming: a scripted agent, speaking the
// agent protocol on its standard streams, found where the program looks
// for agents, on the login shell's PATH (a home of the test's own whose
// profile puts the agent's folder first; the system's profile sets PATH
// anew before it). Its reply goes on until the server is killed under it.
// Two roads to an agent: a program of its own on PATH that speaks the
// protocol (Gemini CLI's `gemini --acp`), and a program whose adapter npx
// runs (Claude Code's: `claude` on PATH, the protocol from `npx -y
// <adapter>`), where npx stands between the program and the agent.
enum class AgentRoad : std::uint8_t { OwnProgram, NpxAdapter };

class RunningOnADisplayThatDiesMidReply : public RunningOnADisplayThatDies,
                                          public ::testing::WithParamInterface<AgentRoad> {
protected:
    void before_start() override {
        RunningOnADisplayThatDies::before_start();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path bin = m_home.path() / "bin";
        fs::create_directories(bin);
        std::ofstream(m_home.path() / ".profile") << "PATH=\"" << bin.string() << ":$PATH\"\nexport PATH\n";
        const bool npx = GetParam() == AgentRoad::NpxAdapter;
        // Through npx the script is the adapter (`npx -y <adapter>`); the
        // agent's own program only answers one-offs (a title).
        const fs::path agent = bin / (npx ? "npx" : "gemini");
        std::ofstream(agent) << fmt::format(R"py(#!/usr/bin/python3
import json, sys, threading, time
if "--acp" not in sys.argv and "-y" not in sys.argv:
    sys.stdin.read()
    print("A title")
    sys.exit(0)
with open("{1}", "w") as f:
    f.write(sys.argv[0])
out = threading.Lock()
def send(message):
    with out:
        sys.stdout.write(json.dumps(message) + "\n")
        sys.stdout.flush()
def stream(session):
    for n in range(1200):
        send({{"jsonrpc": "2.0", "method": "session/update", "params": {{"sessionId": session,
              "update": {{"sessionUpdate": "agent_message_chunk", "content": {{"type": "text", "text": "word %d " % n}}}}}}}})
        with open("{0}", "w") as f:
            f.write(str(n + 1))
        time.sleep(0.05)
for line in sys.stdin:
    try:
        message = json.loads(line)
    except ValueError:
        continue
    if "id" not in message or "method" not in message:
        continue
    method = message["method"]
    if method == "initialize":
        result = {{"protocolVersion": 1, "agentCapabilities": {{}}, "authMethods": []}}
    elif method == "session/new":
        result = {{"sessionId": "fake-1"}}
    elif method == "session/prompt":
        threading.Thread(target=stream, args=(message["params"]["sessionId"],), daemon=True).start()
        continue
    else:
        result = {{}}
    send({{"jsonrpc": "2.0", "id": message["id"], "result": result}})
)py",
                                            m_streamed.string(), m_speaker.string());
        ::chmod(agent.c_str(), 0755);
        if (npx) {
            fs::copy_file(agent, bin / "claude");
            ::chmod((bin / "claude").c_str(), 0755);
        }
        auto store = store::StoreHandle::open(data_dir() / "quillmarch.db");
        ASSERT_TRUE(store) << store.error().with_causes();
        ASSERT_TRUE(store::set_setting(*store, "agent.default", npx ? "\"claude\"" : "\"gemini\""));
    }
    std::map<std::string, std::string> program_env() const override {
        auto env = RunningOnADisplayThatDies::program_env();
        env["HOME"] = m_home.path().string();
        env["SHELL"] = "/bin/sh";
        return env;
    }
    // How many pieces of the reply the agent has sent.
    int streamed() const {
        int pieces = 0;
        std::ifstream(m_streamed) >> pieces;
        return pieces;
    }

    TempDir m_home;
    fs::path m_streamed = m_home.path() / "streamed";
    // The program that spoke the protocol.
    fs::path m_speaker = m_home.path() / "speaker";
};

TEST_P(RunningOnADisplayThatDiesMidReply, ends_by_itself_and_keeps_the_sent_turn) {
    ASSERT_EQ(run_program({"ctl", "app.quick_chat"}, env()).code, 0);
    auto keyboard = testing::XTyping::open(m_server.name());
    ASSERT_TRUE(keyboard) << "the test's own connection to " << m_server.name();
    ASSERT_TRUE(keyboard->focus_window_named("Quick chat", std::chrono::seconds(30))) << log_text();
    keyboard->type("tell me a long story\n");
    // Some pieces of the reply have come, and more are on their way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (streamed() < 20 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(streamed(), 20) << log_text();
    std::string speaker;
    std::ifstream(m_speaker) >> speaker;
    EXPECT_EQ(fs::path(speaker).filename(), GetParam() == AgentRoad::NpxAdapter ? "npx" : "gemini");

    keyboard.reset();
    m_server.kill_now();
    expect_ended_by_itself();
    auto store = store::StoreHandle::open(data_dir() / "quillmarch.db");
    ASSERT_TRUE(store) << store.error().with_causes();
    auto bodies = store->lock_conn()->query_list("SELECT body FROM messages",
                                                 [](const store::Row& row) { return row.text_at(0); });
    ASSERT_TRUE(bodies) << bodies.error().with_causes();
    const std::string stored = fmt::format("{}", fmt::join(*bodies, "\n")) + kept_beside();
    EXPECT_NE(stored.find("tell me a long story"), std::string::npos) << stored << log_text();
}

INSTANTIATE_TEST_SUITE_P(, RunningOnADisplayThatDiesMidReply,
                         ::testing::Values(AgentRoad::OwnProgram, AgentRoad::NpxAdapter),
                         [](const ::testing::TestParamInfo<AgentRoad>& info) {
                             return info.param == AgentRoad::OwnProgram ? "own_program" : "npx_adapter";
                         });

// Every way the program ends that nobody answers, with another program
// holding the database or the data folder's disk full: the main window
// closed by the window manager while the quick chat's window stays open, the
// last window closed alone, SIGTERM, SIGHUP and the X server gone. A file's
// unsaved changes in the editor, a draft typed into the quick chat's
// composer, its last words after the refusal, a tab opened after it (the
// workspace's layout), and a to-do an agent adds after it (and, on the full
// disk, the file's changes after it, which no copy beside the data holds):
// the program ends by itself, and the next start, with the store taking
// writes again, has the file's changes, the whole draft and the layout, and
// the to-do exactly when its call was answered as added.
enum class Closing : std::uint8_t { MainBesideAnother, LastWindow, Terminated, HungUp, DisplayLost };
enum class Refusing : std::uint8_t { HeldDatabase, FullDisk };

class ClosingWhileTheStoreRefuses : public RunningInstance,
                                    public ::testing::WithParamInterface<std::tuple<Closing, Refusing>> {
protected:
    void before_start() override {
        if (m_server.name().empty()) GTEST_SKIP() << "no /usr/bin/Xvfb to run an X server of the test's own";
        std::ofstream(m_folder.path() / "notes.txt") << "hello\nworld\n";
        std::ofstream(m_folder.path() / "todo.txt") << "milk\n";
        ASSERT_EQ(::mkdir(data_dir().c_str(), 0700), 0);
        if (std::get<1>(GetParam()) == Refusing::FullDisk) {
            if (!small_disk_at(data_dir()))
                GTEST_SKIP() << "no mount table of its own can be had here to make a small disk";
            // The log is kept on another disk, where the test can still read it.
            fs::create_directories(data_dir() / "logs");
            ASSERT_EQ(::mount(m_logs.path().c_str(), (data_dir() / "logs").c_str(), nullptr, MS_BIND, nullptr), 0);
        }
        auto store = store::StoreHandle::open(data_dir() / "quillmarch.db");
        ASSERT_TRUE(store) << store.error().with_causes();
        auto project = store::open_project(*store, m_folder.path());
        ASSERT_TRUE(project) << project.error().with_causes();
        m_project = project->id;
    }
    std::map<std::string, std::string> program_env() const override {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {{"DISPLAY", m_next_server ? m_next_server->name() : m_server.name()},
                {"QUILLMARCH_NO_TOUR", "1"},
                {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":new_delete_type_mismatch=0"}};
    }
    std::string qt_platform() const override { return "xcb"; }
    std::vector<std::string> program_args() const override { return {m_folder.path().string()}; }

    // A tmpfs of a few megabytes at `folder`, in a mount table that this
    // thread and the programs it starts have alone.
    static bool small_disk_at(const fs::path& folder) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (uid != 0) {
            const auto put = [](const char* file, const std::string& line) { std::ofstream(file) << line; };
            put("/proc/self/setgroups", "deny");
            put("/proc/self/uid_map", fmt::format("0 {} 1", uid));
            put("/proc/self/gid_map", fmt::format("0 {} 1", gid));
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        return ::mount("qm-small", folder.c_str(), "tmpfs", 0, "size=32m,mode=0700") == 0;
    }
    // Writes a file until the disk takes no more.
    void fill_the_disk() const {
        const int fd = ::open((data_dir() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        for (const std::size_t size : {std::size_t(1) << 16, std::size_t(4096), std::size_t(1)}) {
            const std::string block(size, 'x');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
        }
        ::close(fd);
    }
    // What the settings hold of the chats' unsent drafts.
    std::string drafts() const {
        auto store = store::StoreHandle::open(data_dir() / "quillmarch.db");
        if (!store) return {};
        auto rows = store->lock_conn()->query_list("SELECT value FROM settings WHERE key LIKE 'chat.unsent.%'",
                                                   [](const store::Row& row) { return row.text_at(0); });
        return rows ? fmt::format("{}", fmt::join(*rows, "\n")) : std::string();
    }
    // The copies the editor keeps of files' unsaved changes.
    std::string kept_copies() const {
        std::string kept;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data_dir() / "unsaved", ec)) {
            std::ifstream in(entry.path());
            kept += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return kept;
    }
    // Waits, at most a minute, for `done`.
    static bool eventually(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    }

    qm_test::OwnXServer m_server{"1600x1000x24"};
    // The next start's, once the first is gone with the program's display.
    std::optional<qm_test::OwnXServer> m_next_server;
    TempDir m_folder;
    TempDir m_logs;
    std::int64_t m_project = 0;
};

TEST_P(ClosingWhileTheStoreRefuses, ends_by_itself_and_the_next_start_has_what_was_made) {
    const auto [closing, refusing] = GetParam();
    auto keyboard = testing::XTyping::open(m_server.name());
    ASSERT_TRUE(keyboard) << "the test's own connection to " << m_server.name();
    const std::string main_title = m_folder.path().filename().string() + " \u2014 Quillmarch";
    const std::string notes = (m_folder.path() / "notes.txt").string();
    ASSERT_EQ(run_program({"ctl", "app.open", R"({"paths": [")" + notes + R"("]})"}, env()).code, 0);
    // A click below the editor's lines puts the caret at the text's end.
    ASSERT_TRUE(keyboard->click_in_window_named(main_title, 0.8, 0.6, std::chrono::seconds(30))) << log_text();
    keyboard->type(" more");
    ASSERT_TRUE(eventually([&] { return kept_copies().find("more") != std::string::npos; }))
        << kept_copies() << log_text();

    ASSERT_EQ(run_program({"ctl", "app.quick_chat"}, env()).code, 0);
    ASSERT_TRUE(keyboard->focus_window_named("Quick chat", std::chrono::seconds(30))) << log_text();
    keyboard->type("look at the flaky test");
    ASSERT_TRUE(eventually([&] { return drafts().find("look at the flaky test") != std::string::npos; }))
        << drafts() << log_text();

    std::optional<qm_test::HeldDatabase> held;
    if (refusing == Refusing::HeldDatabase)
        held.emplace(data_dir() / "quillmarch.db");
    else
        fill_the_disk();
    keyboard->type(" and the docs");
    // The keep of the words typed after the refusal is refused, and said.
    ASSERT_TRUE(eventually([&] {
        return log_text().find("keeping what was typed in chat.unsent.") != std::string::npos;
    })) << log_text();
    if (refusing == Refusing::FullDisk) {
        // The editor's words after the disk filled have no kept copy: the
        // close hands them to the keeper, whose file goes to the runtime
        // folder, instead of asking whether to lose them.
        ASSERT_TRUE(keyboard->focus_window_named(main_title, std::chrono::seconds(30))) << log_text();
        keyboard->type(" after");
        ASSERT_TRUE(eventually([&] { return log_text().find("keeping unsaved changes failed") != std::string::npos; }))
            << log_text();
        // Back as it was: the quick chat's toggle hides it only when it is the active window.
        ASSERT_TRUE(keyboard->focus_window_named("Quick chat", std::chrono::seconds(30))) << log_text();
    }
    // A tab opened after the refusal changes the workspace's layout, which
    // the store does not take.
    const std::string todo = (m_folder.path() / "todo.txt").string();
    const auto layout_refusals = [&] {
        const std::string log = log_text();
        std::size_t count = 0;
        for (std::size_t at = 0; (at = log.find("saving the layout of workspace", at)) != std::string::npos; ++at)
            ++count;
        return count;
    };
    const std::size_t refused_before = layout_refusals();
    ASSERT_EQ(run_program({"ctl", "app.open", R"({"paths": [")" + todo + R"("]})"}, env()).code, 0);
    if (refusing == Refusing::HeldDatabase) {
        // Typed into, it has loaded.
        ASSERT_TRUE(keyboard->click_in_window_named(main_title, 0.8, 0.6, std::chrono::seconds(30))) << log_text();
        keyboard->type(" eggs");
        ASSERT_TRUE(eventually([&] { return kept_copies().find("eggs") != std::string::npos; }))
            << kept_copies() << log_text();
    } else {
        ASSERT_TRUE(eventually([&] { return layout_refusals() > refused_before; })) << log_text();
    }
    ASSERT_TRUE(keyboard->focus_window_named("Quick chat", std::chrono::seconds(30))) << log_text();
    const auto added = run_program(
        {"ctl", "todo.add", fmt::format(R"({{"project_id": {}, "text": "after the refusal"}})", m_project)}, env());
    const bool told_added = added.code == 0;
    if (!told_added) {
        EXPECT_NE(added.err.find("nothing was"), std::string::npos) << added.err;
    }

    if (closing == Closing::LastWindow) {
        // The quick chat goes first: the main window is the last one.
        ASSERT_EQ(run_program({"ctl", "app.quick_chat"}, env()).code, 0);
        ASSERT_TRUE(eventually([&] { return !keyboard->shown("Quick chat"); })) << log_text();
    }
    // Ready before the ending: a call made while the quit waits out the hold.
    auto caller = control::open_client(data_dir() / "control.pipe");
    ASSERT_TRUE(caller) << caller.error().with_causes();
    switch (closing) {
        case Closing::MainBesideAnother:
        case Closing::LastWindow:
            ASSERT_TRUE(keyboard->close_window_named(main_title));
            break;
        case Closing::Terminated:
            ASSERT_EQ(::kill(m_instance->pid(), SIGTERM), 0);
            break;
        case Closing::HungUp:
            ASSERT_EQ(::kill(m_instance->pid(), SIGHUP), 0);
            break;
        case Closing::DisplayLost:
            // Xlib ends a process whose connection breaks: the test's goes first.
            keyboard.reset();
            m_server.kill_now();
            break;
    }
    if (refusing == Refusing::HeldDatabase && closing != Closing::DisplayLost) {
        // The windows go as the keeping starts, which holds the window's
        // thread for seconds: the call is answered at once all the same.
        ASSERT_TRUE(eventually([&] { return !keyboard->shown(main_title); })) << log_text();
        auto quitting = control::control_call(*caller, "todo.add",
                                              base::Json{{"project_id", m_project}, {"text", "asked while quitting"}});
        ASSERT_FALSE(quitting) << base::to_json_text(*quitting);
        EXPECT_EQ(quitting.error().with_causes(),
                  "Quillmarch is quitting, so the call was not run and nothing was changed.");
    }
    auto ended = m_instance->wait_for(std::chrono::seconds(60));
    ASSERT_TRUE(ended && *ended) << "the program did not end: " << log_text();
    EXPECT_EQ(**ended, platform::ExitStatus::exited(closing == Closing::DisplayLost ? 1 : 0))
        << (*ended)->describe() << log_text();
    m_instance.reset();
    // Nothing typed was lost on the way out.
    EXPECT_EQ(log_text().find("quitting loses typed text"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("the rest is lost"), std::string::npos) << log_text();
    if (closing == Closing::DisplayLost) m_next_server.emplace("1600x1000x24");
    // The next start writes a log of its own: what this run did on the way
    // out is told with a failure of what the next start finds.
    const std::string ended_log = log_text();

    // The store takes writes again; the next start.
    held.reset();
    fs::remove(data_dir() / "filler");
    auto started = start_again();
    ASSERT_TRUE(started) << started.error().with_causes();
    m_instance.emplace(std::move(*started));
    ASSERT_TRUE(eventually([&] {
        return run_program({"ctl", "app.ping"}, env()).code == 0;
    })) << log_text()
        << "\nthe start " << [&] {
               auto ended = m_instance->try_wait();
               return ended && *ended ? "ended: " + (*ended)->describe() : "runs:\n" + threads_of(m_instance->pid());
           }();
    EXPECT_NE(drafts().find("look at the flaky test and the docs"), std::string::npos) << drafts() << log_text();
    EXPECT_NE(kept_copies().find(refusing == Refusing::FullDisk ? "more after" : "more"), std::string::npos)
        << kept_copies() << "\nthe run that ended:\n"
        << ended_log << "\nthe next start:\n"
        << log_text();
    const auto listed = run_program({"ctl", "todo.list", fmt::format(R"({{"project_id": {}}})", m_project)}, env());
    EXPECT_EQ(listed.out.find("after the refusal") != std::string::npos, told_added)
        << "told " << (told_added ? "added" : added.err) << "; listed " << listed.out;
    EXPECT_EQ(listed.out.find("asked while quitting"), std::string::npos) << listed.out;
    {
        // The layout the store did not take is the workspace's again.
        auto store = store::StoreHandle::open(data_dir() / "quillmarch.db");
        ASSERT_TRUE(store) << store.error().with_causes();
        auto layout = store::load_ui_state(*store, m_project);
        ASSERT_TRUE(layout) << layout.error().with_causes();
        EXPECT_TRUE(
            std::ranges::any_of(layout->open_files, [](const std::string& file) { return file.ends_with("todo.txt"); }))
            << store::ui_state_to_json(*layout) << log_text();
    }
    quit_on_sigterm();
}

std::string closing_name(Closing closing) {
    switch (closing) {
        case Closing::MainBesideAnother:
            return "main_window_beside_another";
        case Closing::LastWindow:
            return "last_window";
        case Closing::Terminated:
            return "sigterm";
        case Closing::HungUp:
            return "sighup";
        case Closing::DisplayLost:
            return "display_lost";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(, ClosingWhileTheStoreRefuses,
                         ::testing::Combine(::testing::Values(Closing::MainBesideAnother, Closing::LastWindow,
                                                              Closing::Terminated, Closing::HungUp,
                                                              Closing::DisplayLost),
                                            ::testing::Values(Refusing::HeldDatabase, Refusing::FullDisk)),
                         [](const auto& info) {
                             return closing_name(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Refusing::HeldDatabase ? "_database_held"
                                                                                       : "_disk_full");
                         });

// A network drive whose mount stopped answering before the start: the
// start's look at the drive's copies waits on the mount on the drive's own
// thread. A quit ends the program at once, in good order, as that thread
// is left to its look rather than waited for.
class RunningBesideAHeldDrive : public RunningInstance {
protected:
    void before_start() override {
        if (auto why = m_server.start()) GTEST_SKIP() << *why;
        const fs::path mounted = m_folders.path() / "drive";
        if (auto why = m_server.mount(m_there.path(), mounted)) GTEST_SKIP() << *why;
        ASSERT_EQ(::mkdir(data_dir().c_str(), 0700), 0);
        auto store = store::StoreHandle::open(data_dir() / "quillmarch.db");
        ASSERT_TRUE(store) << store.error().with_causes();
        const remote::NetworkDrive drive{.local = mounted.string(),
                                         .resolved = {},
                                         .host = m_server.host(),
                                         .port = m_server.port(),
                                         .remote = m_there.path().string()};
        if (declared()) {
            ASSERT_TRUE(store::set_setting(*store, workspace::network_drives_key, remote::drives_json({drive})));
        }
        fs::create_directories(mounted / "src");
        auto project = store::open_project(*store, mounted);
        ASSERT_TRUE(project) << project.error().with_causes();
        m_project = project->id;
        m_mounted = mounted;
        before_holding(*store);
        hold();
    }
    // Holds the mount: its helper stopped, unless a fixture holds it otherwise.
    virtual void hold() {
        m_helper.emplace(m_mounted);
        ASSERT_TRUE(m_helper->held());
    }
    std::map<std::string, std::string> program_env() const override {
        // The leak checker stops every thread at the exit to read its
        // memory, and would wait as long as the mount on the one thread
        // left in its look.
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    }
    // Whether the mount is one of the user's drives, or only in the mount table.
    virtual bool declared() const { return true; }
    // What else is stored or made while the drive still answers.
    virtual void before_holding(const store::StoreHandle&) {}
    void TearDown() override {
        // The program has ended; the mount is let go before it is taken off.
        if (m_helper) m_helper->release();
    }

    // The mount is taken off, with the server, before its folders go.
    TempDir m_folders;
    TempDir m_there;
    qm_test::SshServer m_server;
    std::optional<qm_test::HeldHelper> m_helper;
    std::int64_t m_project = 0;
    fs::path m_mounted;
};

// An agent's first call, and a path handed over, name a folder on the held
// drive: both are answered without a look at it.
TEST_F(RunningBesideAHeldDrive, answers_for_its_paths_and_quits_at_once_leaving_the_drives_thread_to_its_look) {
    const std::string inside = (m_mounted / "src").string();
    auto resolved = run_program({"ctl", "project.resolve", R"({"path": ")" + inside + R"("})"}, env());
    EXPECT_EQ(resolved.code, 0) << resolved.err;
    EXPECT_NE(resolved.out.find("\"id\": " + std::to_string(m_project)), std::string::npos) << resolved.out;
    auto opened = run_program({"ctl", "app.open", R"({"paths": [")" + inside + R"("]})"}, env());
    EXPECT_EQ(opened.code, 0) << opened.err;
    EXPECT_EQ(run_program({"ctl", "app.ping"}, env()).code, 0);
    quit_on_sigterm();
}

// A home mounted from a server (as over NFS): the data folder in it is a
// network mount's folder, yet the program's own, so the program starts,
// reads and writes it on the threads that never wait on a drive, answers,
// and quits in good order.
class RunningOnAMountedHome : public RunningInstance {
protected:
    void before_start() override {
        if (auto why = m_server.start()) GTEST_SKIP() << *why;
        if (auto why = m_server.mount(m_there.path(), m_data.path())) GTEST_SKIP() << *why;
    }

    TempDir m_there;
    qm_test::SshServer m_server;
};

TEST_F(RunningOnAMountedHome, keeps_its_data_folder_working) {
    EXPECT_TRUE(fs::exists(m_there.path() / "data" / "quillmarch.db"));
    TempDir folder;
    EXPECT_EQ(run_program({"ctl", "app.open", R"({"paths": [")" + folder.path().string() + R"("]})"}, env()).code, 0);
    EXPECT_EQ(run_program({"ctl", "app.state", "null"}, env()).code, 0);
    quit_on_sigterm();
    EXPECT_EQ(log_text().find("bug:"), std::string::npos) << log_text();
}

// A workspace on a mount that no drive names, held before the start, and
// the program started with a file there (a file manager's "open with"):
// the start pins the folder and takes the file on the mount's own thread,
// and leaves the mount unwatched, so the program answers while the mount
// is held, nothing looks at the mount from a thread that must not wait, and
// a quit is not held up by a shared worker stuck in a look.
class StartedBesideAnUndeclaredHeldMount : public RunningBesideAHeldDrive {
protected:
    bool declared() const override { return false; }
    void before_start() override {
        std::ofstream(m_there.path() / "a.txt") << "text\n";
        RunningBesideAHeldDrive::before_start();
    }
    std::vector<std::string> program_args() const override { return {(m_folders.path() / "drive" / "a.txt").string()}; }
};

TEST_F(StartedBesideAnUndeclaredHeldMount, answers_and_quits_at_once) {
    EXPECT_EQ(run_program({"ctl", "app.state", "null"}, env()).code, 0);
    EXPECT_EQ(run_program({"ctl", "app.ping"}, env()).code, 0);
    quit_on_sigterm();
    EXPECT_EQ(log_text().find("bug:"), std::string::npos) << log_text();
}

// A workspace stored while its folder was here, its folder since become a
// link into the held drive (the project moved to a server, a link left in
// its place): the start holds the folder where the kernel lands it, on the
// drive's own thread, so the window and the control socket answer at once.
class StartedWithAWorkspaceLinkedIntoAHeldDrive : public RunningBesideAHeldDrive {
protected:
    bool declared() const override { return false; }
    void before_holding(const store::StoreHandle& store) override {
        const fs::path moved = m_folders.path() / "moved";
        ASSERT_TRUE(fs::create_directory(moved));
        auto project = store::open_project(store, moved);
        ASSERT_TRUE(project) << project.error().with_causes();
        m_linked = project->id;
        fs::remove(moved);
        fs::create_directory_symlink(m_mounted / "src", moved);
    }
    std::int64_t m_linked = 0;
};

TEST_F(StartedWithAWorkspaceLinkedIntoAHeldDrive, answers_and_quits_at_once) {
    EXPECT_EQ(run_program({"ctl", "app.ping"}, env()).code, 0);
    const std::string linked = (m_folders.path() / "moved").string();
    auto resolved = run_program({"ctl", "project.resolve", R"({"path": ")" + linked + R"("})"}, env());
    EXPECT_EQ(resolved.code, 0) << resolved.err;
    EXPECT_EQ(run_program({"ctl", "app.state", "null"}, env()).code, 0);
    quit_on_sigterm();
    EXPECT_EQ(log_text().find("bug:"), std::string::npos) << log_text();
}

// A terminal's shell inside a call to a held drive when the program quits
// (a shell that went there and read a file), the call already handed to a
// server that does not answer, so that not even a kill ends the shell: the
// program ends all the same while the drive is still held, in good order
// and within its deadline (a deadline that ran out ends it with 1), its
// lock taken until it has gone.
class QuittingWithAShellStuckInAHeldDrive : public RunningInstance {
protected:
    void before_start() override {
        if (auto why = m_server.start()) GTEST_SKIP() << *why;
        const fs::path mounted = m_folders.path() / "drive";
        if (auto why = m_server.mount(m_there.path(), mounted)) GTEST_SKIP() << *why;
        std::ofstream(m_there.path() / "a.txt") << "text\n";
        ASSERT_EQ(::mkdir(data_dir().c_str(), 0700), 0);
        auto store = store::StoreHandle::open(data_dir() / "quillmarch.db");
        ASSERT_TRUE(store) << store.error().with_causes();
        auto project = store::open_project(*store, m_local.path());
        ASSERT_TRUE(project) << project.error().with_causes();
        store::ProjectUiState shown;
        shown.context_tab = std::string(workspace::tool_name(workspace::ContextTab::Terminal));
        shown.context_panel_open = true;
        ASSERT_TRUE(store::save_ui_state(*store, project->id, shown));
        // The login shell's environment is read with a command; the terminal's shell reads the drive.
        m_local.write("shell",
                      "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -c ] && exec /bin/sh \"$@\"; done\nexec cat '" +
                          (mounted / "a.txt").string() + "'\n",
                      0755);
        m_held.emplace(m_server, std::chrono::minutes(2));
        if (!m_held->held()) GTEST_SKIP() << "no ssh carries the mount to hold";
    }
    std::map<std::string, std::string> program_env() const override {
        return {{"SHELL", (m_local.path() / "shell").string()}};
    }
    std::vector<std::string> program_args() const override { return {m_local.path().string()}; }
    // The program's child that waits on the drive, or 0.
    int stuck_child() const {
        std::ifstream children(fmt::format("/proc/{0}/task/{0}/children", m_instance->pid()));
        for (int child = 0; children >> child;)
            if (qm_test::waits_on_fuse(child)) return child;
        return 0;
    }

    TempDir m_folders;
    TempDir m_there;
    TempDir m_local;
    qm_test::SshServer m_server;
    std::optional<qm_test::HeldTransport> m_held;
};

TEST_F(QuittingWithAShellStuckInAHeldDrive, ends_in_good_order_while_the_shell_still_waits) {
    int shell = 0;
    for (int i = 0; i < 1000 && !shell; ++i) {
        shell = stuck_child();
        if (!shell) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(shell, 0) << "the terminal's shell never waited on the drive: " << log_text();
    EXPECT_EQ(run_program({"ctl", "app.ping"}, env()).code, 0);
    quit_on_sigterm();
    EXPECT_FALSE(m_held->timed_out()) << "the quit waited for the drive";
    EXPECT_TRUE(qm_test::waits_on_fuse(shell)) << "the shell ended before the drive answered";
    EXPECT_EQ(log_text().find("bug:"), std::string::npos) << log_text();
}

// A thread of the program's own inside a call to the held drive when it
// quits (the start's look at a declared drive, the call already handed to a
// server that does not answer): no signal ends that thread, so the process
// lingers after its end until the drive answers. What lingers holds nothing
// of the data folder and nothing listens for it: a new start opens the same
// data folder at once, alone, and finds what was written before the quit.
class QuittingWithADriveThreadStuck : public RunningBesideAHeldDrive {
protected:
    void before_holding(const store::StoreHandle& store) override {
        auto local = store::open_project(store, m_local.path());
        ASSERT_TRUE(local) << local.error().with_causes();
        m_local_project = local->id;
    }
    void hold() override {
        m_held.emplace(m_server, std::chrono::minutes(2));
        if (!m_held->held()) GTEST_SKIP() << "no ssh carries the mount to hold";
    }
    void TearDown() override {
        // Everything that lingers goes once the drive answers.
        if (m_held) m_held->release();
        RunningBesideAHeldDrive::TearDown();
    }
    // The threads of `pid` inside a call to the drive.
    static std::vector<std::string> stuck_threads(int pid) {
        std::vector<std::string> stuck;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec))
            if (qm_test::waits_on_fuse(std::stoi(task.path().filename().string())))
                stuck.push_back(task.path().filename().string());
        return stuck;
    }
    static void wait_until_ended(int pid) {
        for (int i = 0; i < 600 && !has_ended(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(has_ended(pid)) << "the program did not end";
    }

    TempDir m_local;
    std::optional<qm_test::HeldTransport> m_held;
    std::int64_t m_local_project = 0;
};

TEST_F(QuittingWithADriveThreadStuck, a_new_start_opens_the_data_folder_at_once_and_finds_what_was_written) {
    const int first = m_instance->pid();
    for (int i = 0; i < 1000 && stuck_threads(first).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(stuck_threads(first).empty()) << "no thread of the program waited on the drive: " << log_text();
    const std::string todo = R"({"project_id": )" + std::to_string(m_local_project) + R"(, "text": "before the quit"})";
    auto added = run_program({"ctl", "todo.add", todo}, env());
    ASSERT_EQ(added.code, 0) << added.err;

    ASSERT_EQ(::kill(first, SIGTERM), 0);
    wait_until_ended(first);
    const std::vector<std::string> lingering = stuck_threads(first);
    ASSERT_FALSE(lingering.empty()) << "the drive answered before the test could look";
    // The descriptors the lingering thread keeps, as the kernel names them.
    const std::string data = fs::canonical(data_dir()).string() + "/";
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(fmt::format("/proc/{}/task/{}/fd", first, lingering.front()), ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        EXPECT_FALSE(target.starts_with(data)) << "what lingers still holds " << target;
    }

    auto started = start_again();
    ASSERT_TRUE(started) << started.error().with_causes();
    platform::ChildProcess second = std::move(*started);
    bool answered = false;
    for (int i = 0; i < 1200 && !answered; ++i) {
        answered = run_program({"ctl", "app.ping"}, env()).code == 0;
        auto ended = second.try_wait();
        ASSERT_TRUE(ended && !*ended) << "the new start ended: " << log_text();
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(answered) << "the new start never answered: " << log_text();
    auto listed =
        run_program({"ctl", "todo.list", R"({"project_id": )" + std::to_string(m_local_project) + "}"}, env());
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("before the quit"), std::string::npos) << listed.out;
    EXPECT_FALSE(m_held->timed_out()) << "something waited for the drive";

    ASSERT_EQ(::kill(second.pid(), SIGTERM), 0);
    wait_until_ended(second.pid());
}

// The same on two processors, so that the program has two shared workers,
// with a file of each kind a preview reads on the drive. Every control call
// that names a path or a workspace on the held drive, and a path handed to
// the running program, is asked at once and left waiting: each waits on the
// drive's own thread alone, so the window still answers, two calls that
// need a shared worker are answered beside them, and once the drive answers
// every call ends. A look on a thread that must not wait would have stopped
// the program (the sanitizer build) or been refused with the drive's name.
class RunningOnTwoCoresBesideAHeldDrive : public RunningBesideAHeldDrive {
protected:
    void before_start() override {
        for (const char* name : {"a.zip", "a.png", "a.pdf", "a.ttf", "a.bin"})
            std::ofstream(m_there.path() / name, std::ios::binary) << "not what the name says";
        std::ofstream(m_there.path() / "a.txt") << "text\n";
        ASSERT_TRUE(store::StoreHandle::open(m_there.path() / "a.sqlite"));
        RunningBesideAHeldDrive::before_start();
    }
    std::map<std::string, std::string> program_env() const override {
        std::map<std::string, std::string> own = RunningBesideAHeldDrive::program_env();
        // A deck's page runs in the web engine, whose own code frees with a
        // size its allocation did not have.
        own["ASAN_OPTIONS"] += ":new_delete_type_mismatch=0";
        return own;
    }
    std::vector<std::string> launched_through() const override {
        cpu_set_t mine;
        CPU_ZERO(&mine);
        std::vector<int> cpus;
        if (::sched_getaffinity(0, sizeof(mine), &mine) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
                if (CPU_ISSET(cpu, &mine)) cpus.push_back(cpu);
        if (cpus.size() < 2 || !fs::exists("/usr/bin/taskset")) return {};
        return {"/usr/bin/taskset", "-c", fmt::format("{},{}", cpus[0], cpus[1])};
    }
};

TEST_F(RunningOnTwoCoresBesideAHeldDrive, every_call_naming_the_drive_waits_on_its_thread_alone) {
    ASSERT_TRUE(m_helper && m_helper->held());
    qm_test::HeldMountWatchdog watchdog(*m_helper);
    TempDir local;
    fs::create_directory_symlink(m_mounted, local.path() / "to-drive");
    const std::string project = std::to_string(m_project);
    const std::string drive = m_mounted.string();
    const std::string database = R"({"id": "sqlite", "project_id": )" + project + R"(, "text": ")" + drive +
                                 R"(/a.sqlite", "second": "select 1"})";
    const std::string through_link = R"({"path": ")" + (local.path() / "to-drive/src").string() + R"("})";
    const std::string database_through_link = R"({"id": "sqlite", "project_id": )" + project + R"(, "text": ")" +
                                              (local.path() / "to-drive").string() +
                                              R"(/a.sqlite", "second": "select 1"})";
    const std::string of_project = R"({"project_id": )" + project + "}";
    const auto with = [&](const std::string& more) { return R"({"project_id": )" + project + ", " + more + "}"; };
    std::string files = R"({"paths": [)";
    for (const char* name : {"a.zip", "a.png", "a.pdf", "a.sqlite", "a.ttf", "a.bin", "a.txt", "src"})
        files += std::string(files.ends_with('[') ? "" : ", ") + "\"" + drive + "/" + name + "\"";
    files += "]}";
    const std::vector<std::vector<std::string>> calls = {
        {"ctl", "util.run", database},
        {"ctl", "util.run", database},
        {"ctl", "project.resolve", through_link},
        {"ctl", "project.resolve", through_link},
        {"ctl", "util.run", database_through_link},
        {"ctl", "app.open", files},
        {"ctl", "app.open", R"({"paths": [")" + (local.path() / "to-drive/a.png").string() + R"("]})"},
        {"ctl", "deck.list", of_project},
        {"ctl", "test.list", of_project},
        {"ctl", "board.list", of_project},
        {"ctl", "studio.list", of_project},
        {"ctl", "studio.get", with("\"name\": \"a\"")},
        {"ctl", "board.create", with("\"title\": \"Plan\"")},
        {"ctl", "board.look", with("\"name\": \"Plan\"")},
        {"ctl", "deck.create", with("\"title\": \"Talk\"")},
        {"ctl", "deck.look", with("\"name\": \"Talk\"")},
        {"ctl", "deck.comments", with("\"name\": \"Talk\"")},
        {"ctl", "deck.export", with("\"name\": \"Talk\", \"format\": \"pdf\"")},
        {"ctl", "deck.import", with("\"path\": \"" + drive + "/a.pdf\"")},
        {"ctl", "test.record", with("\"checks\": \"the title\", \"url\": \"localhost\"")},
        {"ctl", "test.run", with("\"name\": \"the title\"")},
        {"ctl", "runs.configs", of_project},
        {"ctl", "runs.add", with("\"name\": \"serve\", \"command\": \"true\"")},
        {"ctl", "runs.remove", with("\"name\": \"serve\"")},
        {"ctl", "device.install", with("\"path\": \"" + drive + "/a.bin\"")},
        {"ctl", "todo.add", with("\"title\": \"Later\"")},
        {"ctl", "todo.list", of_project},
        {drive + "/a.txt"},
        {(local.path() / "to-drive/a.txt").string()},
    };
    std::vector<platform::ChildProcess> waiting;
    for (const auto& call : calls) waiting.push_back(start_program(call));

    EXPECT_EQ(run_program({"ctl", "app.ping"}, env()).code, 0);
    // Two calls of a local folder at once, each on a shared worker.
    const std::string beside = R"({"path": ")" + local.path().string() + R"("})";
    std::vector<platform::ChildProcess> local_calls;
    for (int i = 0; i < 2; ++i) local_calls.push_back(start_program({"ctl", "project.resolve", beside}));
    for (auto& call : local_calls) {
        auto ended = call.wait_for(std::chrono::minutes(3));
        EXPECT_TRUE(ended && *ended) << "a call of a local folder was not answered";
    }
    EXPECT_EQ(run_program({"ctl", "app.ping"}, env()).code, 0);
    EXPECT_FALSE(watchdog.stop()) << "something waited on the held drive: " << log_text();

    m_helper->release();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        auto ended = waiting[i].wait_for(std::chrono::minutes(1));
        EXPECT_TRUE(ended && *ended) << calls[i].back() << " did not end once the drive answered";
    }
    EXPECT_EQ(run_program({"ctl", "app.ping"}, env()).code, 0);
    quit_on_sigterm();
    EXPECT_EQ(log_text().find("bug:"), std::string::npos) << log_text();
}

// The data folder holds every chat: the program makes it for its user
// alone, and the files it makes there too.
TEST_F(RunningInstance, the_data_folder_and_its_files_are_the_users_alone) {
    const auto mode = [](const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode(data_dir()), 0700);
    for (const char* name : {"quillmarch.db", "quillmarch.db-wal", "quillmarch.db-shm", "quillmarch.lock",
                             "logs/quillmarch.log", "control.pipe"})
        EXPECT_EQ(mode(data_dir() / name), 0600) << name;
    EXPECT_EQ(log_text().find("open to other users"), std::string::npos);
}

// A data folder that was there is left as it was, but the log says when
// other users may look into it.
class RunningOverAnOpenDataFolder : public RunningInstance {
protected:
    void before_start() override { ASSERT_EQ(::mkdir(data_dir().c_str(), 0755), 0); }
};

TEST_F(RunningOverAnOpenDataFolder, the_log_says_that_others_may_look_in) {
    struct stat st {};
    ASSERT_EQ(::stat(data_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_NE(log_text().find("WARN quillmarch: the data folder " + data_dir().string() +
                              " is open to other users (mode 0755); it holds every chat: `chmod 700` it"),
              std::string::npos)
        << log_text();
}

TEST(HandOff, a_lock_held_by_an_instance_that_never_answers_gives_up) {
    TempDir data;
    ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
    ::testing::internal::CaptureStderr();
    const HandOff handed = hand_off_when_locked(
        {}, false, {.give_up_after = std::chrono::milliseconds(0), .retry_every = std::chrono::milliseconds(1)});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lock_path(), data.path() / "quillmarch.lock");
    ::unsetenv("QUILLMARCH_DATA_DIR");
    EXPECT_EQ(handed.code, 1);
    const std::string why =
        "Quillmarch is starting with this data folder but does not answer yet; try again in a moment";
    EXPECT_EQ(err, why + "\n");
    EXPECT_EQ(handed.untaken, why);
}

// The data folder held by a program that has ended but cannot go: a thread
// of it is inside a read of a drive whose server stopped answering, a call
// no signal breaks off, so its descriptors and the lock stay open. A start
// says so at once instead of waiting for an answer that cannot come and
// then telling the user to try again in a moment.
TEST(HandOff, a_lock_held_by_an_ended_program_stuck_on_a_drive_is_told_at_once) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    TempDir data;
    TempDir there;
    TempDir folders;
    std::ofstream(there.path() / "a.txt") << "text\n";
    const fs::path mounted = folders.path() / "drive";
    if (auto why = server.mount(there.path(), mounted)) GTEST_SKIP() << *why;
    qm_test::HeldTransport held(server, std::chrono::minutes(2));
    if (!held.held()) GTEST_SKIP() << "no ssh carries the mount to hold";
    // Takes the lock, reads the drive on a thread, and ends when told to:
    // only once sshfs has taken the read from the kernel, since a read still
    // queued there is dropped when its caller ends, and the holder would go
    // whole with its lock.
    const std::string holder = R"py(
import fcntl, os, sys, threading, time
lock = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o600)
fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
reader = threading.Thread(target=lambda: open(sys.argv[2]).read(), daemon=True)
reader.start()
while not os.path.exists(sys.argv[3]):
    time.sleep(0.01)
os._exit(0)
)py";
    const fs::path go = data.path() / "go";
    const std::uint64_t taken_before = qm_test::calls_taken_by_sshfs(mounted);
    ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
    auto child = platform::ChildProcess::spawn(
        {.program = "/usr/bin/python3",
         .arguments = {"-c", holder, lock_path().string(), (mounted / "a.txt").string(), go.string()},
         .environment = platform::current_environment(),
         .stdout_mode = platform::Stdio::Null,
         .stderr_mode = platform::Stdio::Inherit});
    ASSERT_TRUE(child) << child.error().with_causes();
    for (int i = 0; i < 2000 && qm_test::calls_taken_by_sshfs(mounted) == taken_before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(qm_test::calls_taken_by_sshfs(mounted), taken_before) << "sshfs never took the holder's read";
    std::ofstream(go) << "";
    const auto state = [&] {
        std::ifstream in(fmt::format("/proc/{}/stat", child->pid()));
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::size_t closing = text.rfind(')');
        return closing != std::string::npos && closing + 2 < text.size() ? text[closing + 2] : '?';
    };
    for (int i = 0; i < 2000 && state() != 'Z'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(state(), 'Z') << "the holder never ended";
    const auto tasks = [&] {
        std::error_code ec;
        std::size_t count = 0;
        for (fs::directory_iterator it(fmt::format("/proc/{}/task", child->pid()), ec), end; !ec && it != end;
             it.increment(ec))
            ++count;
        return count;
    };
    ASSERT_GT(tasks(), 1u) << "the holder went whole: its reader was not inside the drive";

    ::testing::internal::CaptureStderr();
    const HandOff handed = hand_off_when_locked(
        {}, false, {.give_up_after = std::chrono::seconds(20), .retry_every = std::chrono::milliseconds(100)});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::unsetenv("QUILLMARCH_DATA_DIR");
    EXPECT_EQ(handed.code, 1);
    EXPECT_EQ(err, std::string(ended_holder_message) + "\n");
    EXPECT_EQ(handed.untaken, ended_holder_message);
    EXPECT_FALSE(held.timed_out());
    // Let go, the read returns and the holder goes with its lock.
    held.release();
}

// A listening socket standing in for the application; whether the hook
// connected is seen after it has exited, so nothing waits on time.
class HookListener {
public:
    HookListener() {
        fs::path socket_path = m_dir.path() / "quillmarch-test";
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
        std::ofstream(name_file()) << socket_path.string();
    }
    ~HookListener() { ::close(m_fd); }
    fs::path name_file() const { return m_dir.path() / "control.pipe"; }

    // What the first client sent, or nothing when none connected.
    std::optional<std::string> received() {
        int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return std::nullopt;
        std::string data;
        char buffer[4096];
        for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<size_t>(n));
        ::close(client);
        return data;
    }

private:
    TempDir m_dir;
    int m_fd = -1;
};

TEST(AgentHookCommand, sends_one_event_without_waiting_for_an_answer) {
    HookListener listener;
    auto result = run_program({"agent-hook", "--socket", listener.name_file().string(), "--pane", "pane-7"}, {},
                              "{\"hook_event_name\":\"Stop\"}\n");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out + result.err, "");
    auto sent = listener.received();
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, R"({"id":1,"method":"agent.event","params":{"pane":"pane-7","event":{"hook_event_name":"Stop"}}})"
                     "\n");
}

TEST(AgentHookCommand, sends_nothing_for_input_that_is_not_one_json_value) {
    for (std::string input : {std::string("{} {}"), std::string("not json"),
                              // Cut off at the limit, the value is incomplete.
                              "[\"" + std::string(64u << 20, 'x') + "\"]"}) {
        HookListener listener;
        auto result = run_program({"agent-hook", "--socket", listener.name_file().string(), "--pane", "p"}, {}, input);
        EXPECT_EQ(result.code, 0);
        EXPECT_FALSE(listener.received()) << input.substr(0, 20);
    }
}

}  // namespace
}  // namespace app
