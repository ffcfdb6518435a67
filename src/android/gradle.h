#pragma once
// One build of an Android project: the project's own wrapper run with one
// task, its output read line by line into the build log, and the wrapper's
// process group ended when the build is stopped.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "android/project.h"
#include "base/error.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace android_run {

// ":app" and "freeStagingDebug" give ":app:assembleFreeStagingDebug".
std::string gradle_task(const android_project::AndroidModule& module, const android_project::BuildVariant& variant);

// The running wrapper, shared by one build and whoever may stop it. A slot
// serves one build: a stop is kept, so a wrapper that was spawned but not
// yet put when the stop came is ended as it arrives instead of running on.
class BuildProcessSlot {
public:
    // False when the build was stopped already; the child is then ended.
    [[nodiscard]] bool put(platform::ChildProcess child);
    // Ends the wrapper's group (SIGTERM, SIGKILL after stop_grace) off the
    // calling thread, now or once the wrapper is put.
    void stop();
    // The wrapper, for the build to wait for; empty once it was stopped.
    std::optional<platform::ChildProcess> take();
    // Whether the child in the slot has ended; also true for an empty slot.
    bool ended();

private:
    std::mutex m_mutex;
    std::optional<platform::ChildProcess> m_child;
    bool m_stopped = false;
};

// Where the wrapper's lines go. Both output readers call it, each from its
// own thread.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void line(std::string_view text) = 0;
    // Whole lines at once, each ended by a line feed and none holding a
    // carriage return; by default given one by one.
    virtual void lines(std::string_view block);
    // The lines of one read have all been given.
    virtual void flush() {}
};

// The build log: a file of ours that a terminal follows while it grows. It
// lives in a folder only this user may enter, so a link planted in the
// shared temporary folder cannot make a build empty someone else's file.
class BuildLog final : public LineSink {
public:
    // The log of one run: "quillmarch-build-<pid>-<run>.log" in our folder.
    static std::filesystem::path path_for(std::uint64_t run_id);
    // The folder that holds our logs, made 0700 when missing; refused when it
    // is a link, not ours, or open to others.
    [[nodiscard]] static base::Result<std::filesystem::path> own_folder(const std::filesystem::path& temp_root);

    explicit BuildLog(std::filesystem::path path) : m_path(std::move(path)) {}
    ~BuildLog() override;
    BuildLog(const BuildLog&) = delete;
    BuildLog& operator=(const BuildLog&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Creates or empties the file for a new build; a log that cannot open
    // takes no lines until the next build.
    [[nodiscard]] base::Result<void> open();
    void line(std::string_view text) override;
    void lines(std::string_view block) override;
    void flush() override;
    void close();
    // Closes the log and deletes its file.
    void remove();
    // The count of lines and the last line written since the build began,
    // for the run bar.
    std::size_t line_count();
    std::string last_line();

private:
    void flush_locked();

    std::filesystem::path m_path;
    std::mutex m_mutex;
    int m_fd = -1;
    std::string m_buffer;
    std::size_t m_lines = 0;
    std::string m_last;
};

struct BuildRequest {
    std::filesystem::path project_folder;
    std::string task;
    // Empty for a build without a device; ANDROID_SERIAL is then empty too.
    std::string device_serial;
    std::string abi_list;
    // The environment before ANDROID_SERIAL and JAVA_HOME are set.
    platform::EnvironmentMap environment;
    // Android Studio's JDK, when one was found.
    std::optional<std::filesystem::path> jdk;
};

// The program's own environment with the login shell's variables over it.
platform::EnvironmentMap wrapper_base_environment();
// Android Studio's bundled JDKs under `home` and the usual install folders,
// newest layout first.
std::vector<std::filesystem::path> studio_jdk_candidates(const std::filesystem::path& home);
// The first candidate whose bin/java is a file.
std::optional<std::filesystem::path> find_studio_jdk(const std::vector<std::filesystem::path>& candidates);

// The wrapper's program and arguments: the script itself when it may be
// executed, else through /bin/sh.
platform::ProcessSpec wrapper_spec(const BuildRequest& request);

// After the wrapper has ended, its output is read for at most this long: a
// child it left behind may hold the pipe open indefinitely.
inline constexpr std::chrono::milliseconds output_drain_limit{2000};
// Stopping asks the group to end and kills it after this long.
inline constexpr std::chrono::milliseconds stop_grace{2000};

// Runs the build to its end on the calling (background) thread. The failure
// texts are whole sentences for the run bar.
[[nodiscard]] base::Result<void> run_gradle(const BuildRequest& request, BuildProcessSlot& slot, LineSink& sink);
// The shell command that prints the log and follows it as it grows.
std::string follow_log_command(const std::filesystem::path& log_path);

}  // namespace android_run
