/*
 * Gives each network drive its own job lane and its own record of the last answer, both made on
 * first request under one mutex. The first drive_look_threads call makes the application's set,
 * stores it as a global and leaves a weak pointer to it. post_on_drive_lane works through that
 * pointer, so it refuses jobs before that call and after the set has ended.
 */
#include "remote/drive_looks.h"

#include <algorithm>

#include "platform/drive_map.h"

namespace remote {

namespace {

// The application's threads, kept as a global so that they end with it.
struct DriveLookGlobal {
    std::shared_ptr<DriveLookThreads> threads;
};

// The application's threads for a caller that has no application at hand;
// they end with it.
std::mutex g_current_lock;
// Weak, since a strong pointer here would keep the threads until static destruction.
std::weak_ptr<DriveLookThreads> g_current;

}  // namespace

DriveAnswers::DriveAnswers(std::shared_ptr<const runtime::Clock> clock)
    : m_clock(std::move(clock)), m_last(m_clock->now().time_since_epoch().count()) {}

void DriveAnswers::answered() {
    const runtime::Duration::rep now = m_clock->now().time_since_epoch().count();
    // Answers of two threads (a look and its hand-over) never move it back.
    runtime::Duration::rep seen = m_last.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this time or a later one is stored:
    // with 50 stored, an answer at 40 writes nothing.
    while (seen < now && !m_last.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

runtime::Instant DriveAnswers::last() const {
    return runtime::Instant(runtime::Duration(m_last.load(std::memory_order_relaxed)));
}

std::shared_ptr<DriveAnswers> DriveLookThreads::answers(const std::string& drive) {
    std::lock_guard lock(m_mutex);
    return answers_locked(drive);
}

// Needs m_mutex held. lane() calls this under its own lock, where answers() would lock the same
// mutex twice.
std::shared_ptr<DriveAnswers> DriveLookThreads::answers_locked(const std::string& drive) {
    auto& held = m_answers[drive];
    if (!held) held = std::make_shared<DriveAnswers>(m_clock);
    return held;
}

std::shared_ptr<runtime::ThreadLane> DriveLookThreads::lane(const std::string& drive) {
    std::lock_guard lock(m_mutex);
    auto& held = m_lanes[drive];
    // The wrapper owns a copy of the name and a share of the answers, so a job that outlives this
    // object still has both.
    if (!held)
        held = std::make_shared<runtime::ThreadLane>(
            "drive-look", [drive, answers = answers_locked(drive)](std::move_only_function<void()>& job) {
                const AsDriveJob as_drive(drive, *answers);
                job();
            });
    return held;
}

std::shared_ptr<DriveLookThreads> drive_look_threads(runtime::App& app) {
    if (const auto* held = app.try_global<DriveLookGlobal>()) return held->threads;
    auto threads = std::make_shared<DriveLookThreads>(app.shared_clock());
    app.set_global(DriveLookGlobal{threads});
    std::lock_guard lock(g_current_lock);
    g_current = threads;
    return threads;
}

bool post_on_drive_lane(const std::filesystem::path& folder, std::move_only_function<void()> job) {
    std::optional<std::string> drive = drive_of(folder);
    if (!drive) return false;
    std::shared_ptr<DriveLookThreads> threads;
    {
        // Held just long enough to take a strong pointer, which keeps the threads alive through
        // the post.
        std::lock_guard lock(g_current_lock);
        threads = g_current.lock();
    }
    if (!threads) return false;
    threads->post(*drive, std::move(job));
    return true;
}

std::optional<std::string> drive_of(const std::filesystem::path& folder) {
    std::optional<platform::Drive> drive = platform::drive_at(folder);
    if (!drive) return std::nullopt;
    return drive->lane;
}

std::filesystem::path lane_folder(const std::vector<std::filesystem::path>& folders) {
    const auto on_drive =
        std::ranges::find_if(folders, [](const auto& folder) { return drive_of(folder).has_value(); });
    if (on_drive != folders.end()) return *on_drive;
    return folders.empty() ? std::filesystem::path() : folders.front();
}

}  // namespace remote
