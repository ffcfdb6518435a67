#include "remote/drive_looks.h"

#include "remote/drives.h"

namespace remote {

namespace {

// The application's threads, kept as a global so that they end with it.
struct DriveLookGlobal {
    std::shared_ptr<DriveLookThreads> threads;
};

}  // namespace

std::shared_ptr<runtime::ThreadLane> DriveLookThreads::lane(const std::string& drive) {
    std::lock_guard lock(m_mutex);
    auto& held = m_lanes[drive];
    if (!held) held = std::make_shared<runtime::ThreadLane>("drive-look");
    return held;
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
