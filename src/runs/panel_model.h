#pragma once

// What the runs panel works out from its state each time it draws, and the
// detection over all of a workspace's folders; pure, so that the panel's
// rules are tested without a window.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runs/configs.h"
#include "runs/ports.h"

namespace runs {

struct RunsFolder {
    std::string name;
    std::filesystem::path path;
};

// Whether `path` is `folder` or lies below it, by whole components.
bool path_within(const std::filesystem::path& folder, const std::filesystem::path& path);

// The found configurations of every folder in order; with several folders
// each is named "{folder}: {name}" and runs in its folder.
std::vector<RunConfig> detect_in_folders(const std::vector<RunsFolder>& folders);

// The added configurations, then the found ones; while an Android run bar
// shows, the found install and APK builds are left to it.
std::vector<RunConfig> shown_configs(const std::vector<RunConfig>& added, const std::vector<RunConfig>& found,
                                     bool android_bar);
// "in web" for an added configuration's folder below the first folder,
// else "in" and the whole folder.
std::string folder_label(const std::vector<RunsFolder>& folders, const std::filesystem::path& cwd);

struct PortSplit {
    std::vector<ListeningPort> own;
    std::vector<ListeningPort> other;
};
// This project's ports (their process works inside one of the folders) and the rest.
PortSplit split_ports(const std::vector<ListeningPort>& ports, const std::vector<RunsFolder>& folders);
// ":3000 :5173 +1".
std::string ports_label(const std::vector<std::uint16_t>& ports);

}  // namespace runs
