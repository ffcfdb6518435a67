#pragma once

// Debian's Chromium with the program's extension loaded, driven over its
// DevTools pipe, for the tests that go through the extension for real.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "browser/browser_process.h"
#include "chrome_link/chrome_extension.h"
#include "chrome_link/chrome_registration.h"
#include "chrome_link/extension_id.h"
#include "platform/process.h"
#include "runtime/task.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace qm_test {

// The extension's files in `data`, and the native host that runs the tests'
// host driver registered under `root` and for the profile `root/profile`.
inline bool prepare_extension_profile(TempDir& root, const std::filesystem::path& data) {
    if (!browser::write_chrome_extension(data / "chrome-extension")) return false;
    browser::NativeHostContext context{
        .home = root.path(), .data_dir = data, .program = QM_CHROME_HOST_DRIVER, .config_home = root.path() / "config"};
    if (!browser::install_native_host(context)) return false;
    root.write("profile/NativeMessagingHosts/com.tamberline.quillmarch.json", browser::host_manifest_text(context));
    return true;
}

inline base::Result<std::shared_ptr<browser::BrowserProcess>> launch_with_extension(
    const std::filesystem::path& program, const std::filesystem::path& profile, const std::filesystem::path& extension,
    std::vector<std::string> more = {}) {
    std::vector<std::string> extra = {"--load-extension=" + extension.string(),
                                      fmt::format("--allowlisted-extension-id={}", browser::chrome_extension_id),
                                      "--disable-gpu"};
    extra.insert(extra.end(), more.begin(), more.end());
    return browser::BrowserProcess::launch({.program = program,
                                            .profile_dir = profile,
                                            .environment = platform::current_environment(),
                                            .extra_arguments = std::move(extra)});
}

// Runs `task` to its end or for `limit` of wall time. The program's waits
// run on the application's clock, which stands still in tests: it is moved
// along with the wall clock while the browsers work, or a wait for the next
// look at a page would never end.
template <class T>
std::optional<T> drive_with_clock(runtime::TestApp& app, runtime::Task<T> task, std::chrono::seconds limit) {
    using namespace std::chrono_literals;
    if (task.core() && !task.core()->started) task = app.spawn(std::move(task));
    for (auto deadline = std::chrono::steady_clock::now() + limit;
         task.is_pending() && std::chrono::steady_clock::now() < deadline;) {
        app.run_until([&] { return !task.is_pending(); }, 5ms);
        if (task.is_pending()) app.advance_clock(5ms);
    }
    return task.take();
}

}  // namespace qm_test
