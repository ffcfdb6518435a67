/*
 * Works out the runs panel's lists and labels from the workspace's folders, the configurations and
 * the listening ports. Configurations are gathered folder by folder and joined after the added
 * ones, ports are divided by where their process works, and the rest is short text. Lists keep the
 * order of their input, and the first folder is the one labels are relative to.
 */
#include "runs/panel_model.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/paths.h"
#include "runs/detect.h"

namespace runs {

namespace fs = std::filesystem;

bool path_within(const fs::path& folder, const fs::path& path) { return platform::lexically_holds(folder, path); }

std::vector<RunConfig> detect_in_folders(const std::vector<RunsFolder>& folders) {
    std::vector<RunConfig> all;
    for (const auto& folder : folders) {
        for (RunConfig config : detect_configs(folder.path)) {
            // With a single folder the name and cwd stay as detection left them; with two, `dev`
            // found in `web` becomes `web: dev`, so equal names stay apart.
            if (folders.size() > 1) {
                config.name = fmt::format("{}: {}", folder.name, config.name);
                config.cwd = folder.path;
            }
            all.push_back(std::move(config));
        }
    }
    return all;
}

std::vector<RunConfig> shown_configs(const std::vector<RunConfig>& added, const std::vector<RunConfig>& found,
                                     bool android_bar) {
    std::vector<RunConfig> shown = added;
    for (const auto& config : found) {
        // The leading space demands a separate last word: `./gradlew installDebug` is left out,
        // `./gradlew app:installDebug` is kept.
        if (android_bar && !config.custom &&
            (config.command.ends_with(" installDebug") || config.command.ends_with(" assembleDebug")))
            continue;
        shown.push_back(config);
    }
    return shown;
}

std::string folder_label(const std::vector<RunsFolder>& folders, const fs::path& cwd) {
    fs::path shown = cwd;
    // An empty relative path means the first folder itself, shown as `.`.
    if (!folders.empty())
        if (std::optional<fs::path> below = platform::lexically_below(folders.front().path, cwd))
            shown = below->empty() ? fs::path(".") : std::move(*below);
    return "in " + base::lossy_utf8(shown.native());
}

PortSplit split_ports(const std::vector<ListeningPort>& ports, const std::vector<RunsFolder>& folders) {
    PortSplit split;
    for (const auto& port : ports) {
        // A port whose folder is unknown counts as other.
        const bool own = port.cwd && std::ranges::any_of(
                                         folders, [&](const RunsFolder& f) { return path_within(f.path, *port.cwd); });
        (own ? split.own : split.other).push_back(port);
    }
    return split;
}

std::string ports_label(const std::vector<std::uint16_t>& ports) {
    std::string label;
    for (std::size_t i = 0; i < ports.size() && i < 2; ++i) label += (i ? " :" : ":") + std::to_string(ports[i]);
    if (ports.size() > 2) label += fmt::format(" +{}", ports.size() - 2);
    return label;
}

}  // namespace runs
