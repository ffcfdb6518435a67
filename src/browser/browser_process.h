#pragma once

// A browser program running headless with its debugging pipe: the child, the
// threads "cdp-writer" and "cdp-reader" and the DevTools connection over them.
// There is never a debugging port, which any local user could reach.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "browser/cdp_connection.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace browser {

struct LaunchSpec {
    std::filesystem::path program;
    // The browser's own profile: its sign-ins are kept there, per workspace.
    std::filesystem::path profile_dir;
    platform::EnvironmentMap environment;
    // Added after the fixed ones (the tests' --no-sandbox when run as root).
    std::vector<std::string> extra_arguments;
};

// The command line after the program's name.
std::vector<std::string> launch_arguments(const LaunchSpec& spec);

class BrowserProcess {
public:
    // Starts the program; blocking, so for the background.
    [[nodiscard]] static base::Result<std::shared_ptr<BrowserProcess>> launch(const LaunchSpec& spec);
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;
    // Kills the group at once; the threads end with the pipes.
    ~BrowserProcess();

    const CdpConnection& connection() const { return m_connection; }
    int pid() const;

    // Asks the browser to close, so that it flushes its cookies; no wait.
    void ask_to_close();
    // Waits until `deadline` for the browser to end, then kills its group.
    // Blocking, so for the background (or for the quit).
    void end_by(std::chrono::steady_clock::time_point deadline);
    // Both, with a grace of two seconds.
    void close();

    struct Parts;

private:
    BrowserProcess(std::unique_ptr<Parts> parts, CdpConnection connection);
    std::unique_ptr<Parts> m_parts;
    CdpConnection m_connection;
};

inline constexpr std::chrono::seconds close_grace{2};

}  // namespace browser
