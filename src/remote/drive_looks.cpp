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
    std::map<std::string, std::shared_ptr<Lane>> lanes;
    {
        std::lock_guard lock(m_mutex);
        lanes.swap(m_lanes);
    }
    for (auto& [drive, lane] : lanes) {
        std::deque<std::move_only_function<void()>> dropped;
        bool busy = false;
        {
            std::lock_guard lock(lane->mutex);
            lane->ending = true;
            dropped.swap(lane->jobs);
            busy = lane->busy;
        }
        lane->work.notify_all();
        // A look under way may wait on its mount for as long as the mount is
        // held: its thread goes on alone and ends after it. An idle one ends
        // at once, so it is joined.
        if (busy) {
            lane->thread.detach();
        } else if (lane->thread.joinable()) {
            lane->thread.join();
        }
    }
}

void DriveLookThreads::post(const std::string& drive, std::move_only_function<void()> job) {
    std::shared_ptr<Lane> lane;
    {
        std::lock_guard lock(m_mutex);
        auto& held = m_lanes[drive];
        if (!held) {
            held = std::make_shared<Lane>();
            held->thread = std::jthread([at = held] { work(at); });
        }
        lane = held;
    }
    {
        std::lock_guard lock(lane->mutex);
        if (lane->ending) return;
        lane->jobs.push_back(std::move(job));
    }
    lane->work.notify_all();
}

void DriveLookThreads::work(const std::shared_ptr<Lane>& lane) {
    base::set_current_thread_name("drive-look");
    std::unique_lock lock(lane->mutex);
    for (;;) {
        lane->work.wait(lock, [&] { return lane->ending || !lane->jobs.empty(); });
        if (lane->ending) return;
        auto job = std::move(lane->jobs.front());
        lane->jobs.pop_front();
        lane->busy = true;
        lock.unlock();
        job();
        // The job's captures go before the lock is taken again.
        job = nullptr;
        lock.lock();
        lane->busy = false;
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
