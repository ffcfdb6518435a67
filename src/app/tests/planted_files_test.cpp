// The files an agent can plant in its workspace under the names the program
// reads, each of every kind that would hold a reader: a FIFO (its open waits
// for a writer for good), a socket, a link to an endless device, and a
// sparse file of 64 GB that starts like the real thing. Every door the
// program reads such a name through answers, on the shared workers, and the
// workers are free for the next job after. A door that waited would hang
// the test; nothing here is timed.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/apk_file.h"
#include "documents/viewers/media_fit.h"
#include "documents/viewers/pdf_document.h"
#include "files/ignore_rules.h"
#include "git/runner.h"
#include "platform/read_file.h"
#include "platform/root.h"
#include "platform/unique_fd.h"
#include "run_program.h"
#include "runs/detect.h"
#include "runtime/test_app.h"
#include "uitest/test_files.h"
#include "workspace/operations/task_worktrees.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

enum class Planted { Fifo, Socket, EndlessDevice, GiantSparseFile };

// Also the name of the workspace folder it is planted in.
std::string planted_name(Planted kind) {
    switch (kind) {
        case Planted::Fifo:
            return "fifo";
        case Planted::Socket:
            return "socket";
        case Planted::EndlessDevice:
            return "zero-link";
        case Planted::GiantSparseFile:
            return "sparse";
    }
    return {};
}

// What it takes to plant one: `magic` starts the giant file.
void plant(const fs::path& at, Planted kind, const std::string& magic) {
    fs::create_directories(at.parent_path());
    switch (kind) {
        case Planted::Fifo:
            ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0) << at;
            return;
        case Planted::Socket: {
            // Bound and left unlistened: the name stays a socket.
            platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
            ASSERT_TRUE(socket.valid());
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(at.native().size(), sizeof address.sun_path) << at;
            at.native().copy(address.sun_path, at.native().size());
            ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << at;
            return;
        }
        case Planted::EndlessDevice:
            fs::create_symlink("/dev/zero", at);
            return;
        case Planted::GiantSparseFile: {
            platform::UniqueFd file(::creat(at.c_str(), 0644));
            ASSERT_TRUE(file.valid()) << at;
            ASSERT_EQ(::write(file.get(), magic.data(), magic.size()), static_cast<ssize_t>(magic.size()));
            ASSERT_EQ(::ftruncate(file.get(), off_t{64} << 30), 0) << at;
            return;
        }
    }
}

struct Door {
    // The name planted, under the workspace.
    std::string name;
    std::string magic;
    // Reads the name as the program does; true when the reader kept nothing
    // of the planted file (a refusal, or an answer without it).
    std::function<bool(const fs::path& workspace)> read;
};

TEST(PlantedFiles, every_door_answers_for_a_pipe_a_socket_a_device_or_a_giant_file_and_the_workers_stay_free) {
    const std::vector<Door> doors = {
        {"package.json",
         R"({"scripts":{"dev":"vite"}})"
         "\n",
         [](const fs::path& ws) {
             for (const auto& config : runs::detect_configs(ws))
                 if (config.name == "dev") return false;
             return true;
         }},
        {"Makefile", "build:\n\tcc a.c\n",
         [](const fs::path& ws) {
             for (const auto& config : runs::detect_configs(ws))
                 if (config.name.find("build") != std::string::npos) return false;
             return true;
         }},
        {"quillmarch.toml", "[worktree]\nsetup = \"make\"\n",
         [](const fs::path& ws) { return !workspace::read_project_config(ws).has_value(); }},
        {"x.apk", "PK\x03\x04",
         [](const fs::path& ws) { return !devices::CheckedApk::take(ws / "x.apk", ws).has_value(); }},
        {".quillmarch/tests/c.test.json", R"({"name":"c","steps":[]})",
         [](const fs::path& ws) { return !uitest::read_test_file(ws / ".quillmarch/tests/c.test.json").has_value(); }},
        {"big.pdf", "%PDF-1.4\n", [](const fs::path& ws) { return !documents::open_pdf(ws / "big.pdf").has_value(); }},
        {"big.mp3", "ID3\x04",
         [](const fs::path& ws) {
             auto file = platform::NamedFile::open(ws / "big.mp3");
             return !file || documents::media_fit(*file, documents::MediaKind::Audio).refusal.has_value();
         }},
        // The program's own ignore rules (the Files tree, the search, the
        // watcher), which read ".ignore" and the ".gitignore" planted below.
        {".ignore", "*.o\n",
         [](const fs::path& ws) {
             auto rules = files::IgnoreRules::for_tree(ws, std::nullopt);
             return !rules->is_ignored("a.o", files::EntryKind::File);
         }},
        // Git opens ".gitignore" itself and waits in the open of a FIFO: the
        // run is killed at its limit (made short here) with a sentence.
        {".gitignore", "*.o\n",
         [](const fs::path& ws) {
             auto status = git::git_output(ws, {"status", "--porcelain"}, std::chrono::seconds(1));
             return status.has_value() || !status.error().message().empty();
         }},
    };
    const Planted kinds[] = {Planted::Fifo, Planted::Socket, Planted::EndlessDevice, Planted::GiantSparseFile};

    git::set_search_path(git::SearchPath::OwnEnvironment);
    TempDir top;
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
    std::atomic<int> answered = 0;
    std::vector<std::string> kept_something;
    std::mutex kept_lock;
    int asked = 0;
    for (Planted kind : kinds) {
        const fs::path ws = top.path() / planted_name(kind);
        fs::create_directories(ws);
        // Held as the workspace model holds it, so that each door meets the
        // planted file rather than a refusal of the workspace itself.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(ws)));
        ASSERT_EQ(git::git_output(ws, {"init", "--quiet"}).has_value(), true);
        for (const Door& door : doors) {
            plant(ws / door.name, kind, door.magic);
            ++asked;
            app.background().post([&, ws, door, kind] {
                if (!door.read(ws)) {
                    std::lock_guard hold(kept_lock);
                    kept_something.push_back(door.name + " as " + planted_name(kind));
                }
                ++answered;
            });
        }
    }
    // Waits for every door; one that blocked would never let it return.
    app.run_until_idle();
    EXPECT_EQ(answered.load(), asked);
    EXPECT_TRUE(kept_something.empty()) << ::testing::PrintToString(kept_something);

    bool ran = false;
    app.background().post([&] { ran = true; });
    app.run_until_idle();
    EXPECT_TRUE(ran) << "the shared workers are free once every door has answered";
}

}  // namespace
}  // namespace app
