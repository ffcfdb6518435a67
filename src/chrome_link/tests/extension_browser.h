#pragma once

// Debian's Chromium with the program's extension loaded, driven over its
// DevTools pipe, for the tests that go through the extension for real.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "browser/browser_process.h"
#include "chrome_link/extension_id.h"
#include "platform/process.h"

namespace qm_test {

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

}  // namespace qm_test
