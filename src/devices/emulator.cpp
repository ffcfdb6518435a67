#include "devices/emulator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "devices/commands.h"
#include "devices/sdk.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"

namespace devices {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_log_sequence{0};

}  // namespace

std::string no_such_avd_message(std::string_view name, const std::vector<std::string>& avds) {
    std::string available;
    for (const std::string& avd : avds) available += (available.empty() ? "" : ", ") + avd;
    return fmt::format("There is no emulator named `{}`. Available: {}", name, available);
}

base::Result<fs::path> start_log_folder() {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec) / fmt::format("quillmarch-emulator-{}", ::getuid());
    if (auto made = platform::make_private_folder(folder); !made)
        return base::fail(
            base::Error(fmt::format("The emulator's start log folder {} could not be made.", folder.string()))
                .with_cause(made.error()));
    return folder;
}

base::Result<fs::path> make_start_log() {
    fs::path folder = QM_TRY(start_log_folder());
    fs::path path = folder / fmt::format("emulator-start-{}-{}.log", ::getpid(), g_log_sequence.fetch_add(1));
    std::error_code ec;
    fs::remove(path, ec);
    if (!platform::open_named_for_writing(path, platform::Creating::OnlyNew, 0600))
        return base::fail(fmt::format("The start log {} could not be made.", path.string()));
    return path;
}

std::vector<std::string> start_log_tail(std::string_view log) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= log.size()) {
        std::size_t end = log.find('\n', at);
        std::string_view line =
            base::trim_unicode_space(log.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (!line.empty()) {
            // Cut by characters, never inside one.
            std::size_t bytes = 0, chars = 0;
            while (bytes < line.size() && chars < 300) {
                unsigned char c = static_cast<unsigned char>(line[bytes]);
                bytes += c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
                ++chars;
            }
            lines.emplace_back(line.substr(0, std::min(bytes, line.size())));
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    if (lines.size() > 6) lines.erase(lines.begin(), lines.end() - 6);
    return lines;
}

base::Result<DeviceSerial> wait_for_boot(const fs::path& adb, const std::string& name, platform::ChildProcess* process,
                                         const std::optional<fs::path>& log, const BootWait& wait) {
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        if (std::chrono::steady_clock::now() - start >= wait.limit)
            return base::fail(fmt::format("{} did not finish booting within {} seconds", name, wait.limit.count()));
        if (auto devices = list_devices(adb)) {
            for (const Device& device : *devices) {
                if (!device.emulator || device.name != name || !device.online()) continue;
                auto booted = adb_shell(adb, device.serial, "getprop sys.boot_completed");
                if (booted && base::trim_unicode_space(*booted) == "1") return device.serial;
                break;
            }
        }
        if (process) {
            auto ended = process->try_wait();
            if (ended && *ended && !(*ended)->success()) {
                if (wait.settle) wait.settle();
                std::vector<std::string> tail;
                if (log)
                    if (auto text = platform::read_regular_file(*log, 16 << 20))
                        tail = start_log_tail(base::lossy_utf8(*text));
                if (tail.empty())
                    return base::fail(fmt::format(
                        "The emulator stopped before {} started. Run `emulator -avd {}` in a terminal to see why.",
                        name, name));
                std::string quoted;
                for (const std::string& line : tail) quoted += (quoted.empty() ? "" : "\n") + line;
                return base::fail(fmt::format("The emulator stopped before {} started:\n{}", name, quoted));
            }
        }
        std::this_thread::sleep_for(wait.poll);
    }
}

base::Result<DeviceSerial> launch_emulator(const LaunchRequest& request) {
    if (request.already_starting) return wait_for_boot(request.adb, request.name, nullptr, std::nullopt);
    if (request.avds_were_empty) {
        auto fresh = list_avds(request.emulator);
        if (!fresh.empty() && std::ranges::find(fresh, request.name) == fresh.end())
            return base::fail(no_such_avd_message(request.name, fresh));
    }
    std::optional<fs::path> log;
    if (auto made = make_start_log())
        log = *made;
    else
        QM_LOG_TO("qm_devices::emulator", base::log::Level::Debug, "no start log: {}", made.error().with_causes());

    platform::ProcessSpec spec;
    spec.program = request.emulator;
    spec.arguments = {"-avd", request.name, "-no-window", "-no-audio", "-no-boot-anim"};
    spec.environment = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Null;
    // The start log takes standard error through the shell-free way the
    // platform offers: a pipe read into the file by the waiting thread.
    spec.stderr_mode = log ? platform::Stdio::Piped : platform::Stdio::Null;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) {
        std::error_code ec;
        if (log) fs::remove(*log, ec);
        return std::unexpected(base::Error("starting the emulator").with_cause(child.error()));
    }
    // Copies the emulator's complaints into the log while it runs.
    struct Copied {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto copied = std::make_shared<Copied>();
    std::optional<std::jthread> copier;
    if (log) {
        if (auto err = child->take_stderr()) {
            copier.emplace([pipe = std::move(*err), path = *log, copied]() mutable {
                // The log made just now, alone in a folder of ours.
                auto opened = platform::open_named_for_writing(path, platform::Creating::IfMissing, 0600);
                const int fd = opened ? opened->get() : -1;
                std::array<char, 8192> buffer;
                while (true) {
                    auto read = pipe.read_some(buffer);
                    if (!read || *read == 0) break;
                    if (fd >= 0) (void)!::write(fd, buffer.data(), *read);
                }
                std::lock_guard lock(copied->mutex);
                copied->done = true;
                copied->changed.notify_all();
            });
        }
    }
    BootWait wait;
    // A child the emulator left behind may hold its standard error: a
    // second is all the log waits for.
    wait.settle = [copied] {
        std::unique_lock lock(copied->mutex);
        copied->changed.wait_for(lock, std::chrono::seconds(1), [&] { return copied->done; });
    };
    auto result = wait_for_boot(request.adb, request.name, &*child, log, wait);
    // The emulator outlives the wait; this thread reaps it when it ends.
    auto process = std::make_shared<platform::ChildProcess>(std::move(*child));
    std::thread([process, copier = std::move(copier)]() mutable {
        base::set_current_thread_name("emulator-wait");
        (void)process->wait();
        if (copier && copier->joinable()) copier->join();
    }).detach();
    if (log) {
        std::error_code ec;
        fs::remove(*log, ec);
    }
    return result;
}

}  // namespace devices
