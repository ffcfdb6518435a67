#include "remote/drive_looks.h"

#include "base/thread_name.h"
#include "remote/drives.h"

namespace remote {

namespace {

// The application's threads, kept as a global so that they end with it.
struct DriveLookGlobal {
    std::shared_ptr<DriveLookThreads> threads;
};

}  // namespace

DriveLookThreads::~DriveLookThreads() {
    {
        std::lock_guard lock(m_mutex);
        for (auto& [drive, lane] : m_lanes) {
            lane->jobs.clear();
            lane->thread.request_stop();
        }
    }
    m_work.notify_all();
    // Joined outside the lock: a look still under way finishes first.
    for (auto& [drive, lane] : m_lanes)
        if (lane->thread.joinable()) lane->thread.join();
}

void DriveLookThreads::post(const std::string& drive, std::move_only_function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        auto& lane = m_lanes[drive];
        if (!lane) {
            lane = std::make_unique<Lane>();
            lane->thread = std::jthread([this, at = lane.get()](std::stop_token stop) { work(*at, stop); });
        }
        lane->jobs.push_back(std::move(job));
    }
    m_work.notify_all();
}

void DriveLookThreads::work(Lane& lane, std::stop_token stop) {
    base::set_current_thread_name("drive-look");
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_work.wait(lock, stop, [&] { return !lane.jobs.empty(); })) return;
        auto job = std::move(lane.jobs.front());
        lane.jobs.pop_front();
        lock.unlock();
        job();
        // The job's captures go before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
}

std::shared_ptr<DriveLookThreads> drive_look_threads(runtime::App& app) {
    if (const auto* held = app.try_global<DriveLookGlobal>()) return held->threads;
    auto threads = std::make_shared<DriveLookThreads>();
    app.set_global(DriveLookGlobal{threads});
    return threads;
}

std::optional<std::string> drive_of(const std::filesystem::path& folder) {
    auto match = map_local_path(folder);
    if (!match) return std::nullopt;
    return match->drive.local.empty() ? match->drive.resolved : match->drive.local;
}

}  // namespace remote
