#pragma once

// Registering the native host with the user's Chrome-family browsers: a
// wrapper script and a host manifest in the data folder, and a copy of the
// manifest in each browser's own NativeMessagingHosts folder. Nothing here
// runs unless the user asks for it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace browser {

struct NativeHostContext {
    std::filesystem::path home;
    std::filesystem::path data_dir;
    // What the wrapper starts: the running executable, or the AppImage that
    // holds it.
    std::filesystem::path program;
    // Where the browsers keep their configuration: CHROME_CONFIG_HOME, else
    // XDG_CONFIG_HOME, else ~/.config.
    std::filesystem::path config_home;
};

struct ChromeBrowser {
    std::string_view name;
    // The browser's folder under the configuration folder.
    std::string_view folder;
};

struct NativeHostStatus {
    // The browsers whose copy of the manifest starts this data folder's host.
    std::vector<std::string> browsers;
    // Some browser's copy starts another data folder's host.
    bool other_data_folder = false;

    bool operator==(const NativeHostStatus&) const = default;
};

// The outcome of the last set-up or removal, as the settings page shows it.
struct NativeHostNotice {
    bool ok = false;
    std::string message;
};

[[nodiscard]] base::Result<NativeHostContext> native_host_context();
const std::vector<ChromeBrowser>& chrome_browsers();

std::filesystem::path host_folder(const NativeHostContext& context);
std::filesystem::path host_wrapper_path(const NativeHostContext& context);
std::filesystem::path host_manifest_path(const NativeHostContext& context);
// The manifest's copy that `browser` reads.
std::filesystem::path browser_manifest_path(const NativeHostContext& context, const ChromeBrowser& browser);

// `text` in single quotes for the shell, each ' written as '\''.
std::string shell_quote(std::string_view text);
std::string host_wrapper_text(const NativeHostContext& context);
std::string host_manifest_text(const NativeHostContext& context);

// Writes the wrapper, the manifest and every browser's copy; gives the
// browsers' names, in table order.
[[nodiscard]] base::Result<std::vector<std::string>> install_native_host(const NativeHostContext& context);
// Deletes the copies that start this data folder's host, then the manifest
// and the wrapper. Another data folder's copies stay.
[[nodiscard]] base::Result<void> remove_native_host(const NativeHostContext& context);
NativeHostStatus check_native_host(const NativeHostContext& context);
// The status for the running program; empty when it has no context.
NativeHostStatus native_host_status();
// The "path" of the copy that `browser` reads, when it names our host.
std::optional<std::string> registered_host_path(const NativeHostContext& context, const ChromeBrowser& browser);
[[nodiscard]] base::Result<void> remove_file_if_present(const std::filesystem::path& path);

// The notices the settings page shows after set-up and removal.
NativeHostNotice set_up_notice(const base::Result<std::vector<std::string>>& outcome);
NativeHostNotice removal_notice(const base::Result<void>& outcome);

}  // namespace browser
