#pragma once

// The live log of one device: adb's logcat as a child of its own, read on a
// thread "logcat", applied in batches on the UI thread at most ten times a
// second. Dropping the entity, or quitting, kills the child's group.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/adb.h"
#include "devices/logcat_history.h"
#include "platform/process.h"
#include "runtime/app.h"

namespace devices::logcat {

class Logcat {
public:
    // Never fails: when adb cannot start, the log stays empty.
    static runtime::Entity<Logcat> start(runtime::App& app, const std::filesystem::path& adb,
                                         const DeviceSerial& serial);

    // A log that reads no device and is handed its lines through `append`:
    // views are tried with it without adb.
    static runtime::Entity<Logcat> detached(runtime::App& app, const DeviceSerial& serial);
    // Lines as adb printed them, then the pause that ends a batch.
    void append(const std::vector<std::string>& batch, runtime::Context<Logcat>& cx);

    FilteredLines filtered(const LogFilter& filter, const std::vector<std::string>& own_packages) {
        return m_history.filtered(filter, own_packages);
    }
    void clear(runtime::Context<Logcat>& cx);
    void set_process_name(std::uint32_t pid, std::string name) { m_history.set_process_name(pid, std::move(name)); }

    const LogHistory& history() const { return m_history; }
    const DeviceSerial& serial() const { return m_serial; }
    // False once adb's output ended (device gone, server stopped) or was
    // never there; a new Logcat reads again.
    bool reading() const { return m_reading; }
    // The adb child's pid while it runs, for tests that watch it end.
    std::optional<int> child_pid() const;

    Logcat(Logcat&&) noexcept = default;
    Logcat& operator=(Logcat&&) noexcept = default;
    ~Logcat();

private:
    Logcat() = default;
    void ingest(const std::vector<std::string>& batch, runtime::Context<Logcat>& cx);
    // Answers whether a crash still waits for the log to stay quiet.
    bool on_idle(runtime::Context<Logcat>& cx);
    static void stop_child(std::shared_ptr<std::optional<platform::ChildProcess>>& child);

    DeviceSerial m_serial;
    LogHistory m_history;
    // Shared with the quit hook, which takes the child out.
    std::shared_ptr<std::optional<platform::ChildProcess>> m_child;
    runtime::Subscription m_quit_hook;
    runtime::Task<void> m_reader_task;
    runtime::Task<void> m_names_task;
    bool m_reading = false;
};

}  // namespace devices::logcat
