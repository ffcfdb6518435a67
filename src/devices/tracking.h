#pragma once

// Follows the adb server's device reports on a thread of its own,
// "adb-track-devices", and signals each one. The thread belongs to its
// tracker: stopping shuts the connection and wakes the pause, and joins.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace devices {

struct TrackerOptions {
    std::filesystem::path adb;
    std::uint16_t port = 5037;
    // Called on the tracking thread for each report, and once the server
    // accepted the request; false means nobody listens any more.
    std::function<bool()> signal;
    // How the pause between attempts waits: by default on the clock, woken
    // by a stop. Tests count the pauses instead.
    std::function<void(std::chrono::seconds)> on_pause;
};

// The back-off after an attempt: twice the smaller of the last pause and 150 s.
std::chrono::seconds next_pause(std::chrono::seconds last);
// A length field of the server's messages: four hexadecimal digits.
std::optional<std::size_t> read_hex_length(std::string_view field);

class DeviceTracker {
public:
    explicit DeviceTracker(TrackerOptions options);
    ~DeviceTracker();
    DeviceTracker(const DeviceTracker&) = delete;
    DeviceTracker& operator=(const DeviceTracker&) = delete;

    void stop();

private:
    void run();
    bool pause(std::chrono::seconds duration);

    TrackerOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
    int m_socket = -1;
    std::jthread m_thread;
};

}  // namespace devices
