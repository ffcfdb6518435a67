/*
 * Tells the Chrome-family browsers how to start Quillmarch's native host, checks whether they have
 * been told, and takes it back. A context built from the environment and the running program
 * supplies the folders, and the paths are derived from it, so setting up, checking and removing
 * find the same files only when given the same folders. A browser reads its manifest, the manifest
 * names the wrapper script, and the wrapper starts the program. The wrapper's path also marks
 * ownership: a browser's manifest is counted or deleted as ours when it names exactly that path.
 */
#include "chrome_link/chrome_registration.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/json.h"
#include "base/utf8.h"
#include "chrome_link/chrome_host.h"
#include "chrome_link/extension_id.h"
#include "platform/make_folders.h"
#include "platform/path_looks.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "store/paths.h"

namespace browser {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so an empty XDG_CONFIG_HOME still leads to ~/.config. The
// value is copied because a later change of the environment may invalidate what getenv returned.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

base::Error system_error(const std::error_code& code) {
    return base::Error(fmt::format("{} (os error {})", base::errno_text(code.value()), code.value()));
}

// The manifest's "path" is a JSON string, so a path that is not UTF-8 could
// only be written with replacement characters and would name nothing.
base::Result<void> refuse_unnamable(const fs::path& path) {
    if (base::is_valid_utf8(path.native())) return {};
    // The path goes into the message as JSON with replacement characters, because a strict dump
    // throws on the very bytes being reported.
    return base::fail(
        fmt::format("{} is not valid UTF-8 text, so Chrome could not be told where the host is",
                    base::Json(path.native()).dump(-1, ' ', false, base::Json::error_handler_t::replace)));
}

// Makes the parent folders first, since a browser that has no native hosts yet may lack its
// NativeMessagingHosts folder. Both failures name the file being written.
base::Result<void> write_file(const fs::path& path, std::string_view bytes, mode_t mode = 0644) {
    if (auto made = platform::make_folders(path.parent_path()); !made)
        return base::fail(std::move(made).error().context(fmt::format("writing {}", path.string())));
    auto written = platform::replace_file(platform::Unconfined{path}, bytes, mode);
    if (!written) return base::fail(std::move(written).error().context(fmt::format("writing {}", path.string())));
    return {};
}

}  // namespace

base::Result<NativeHostContext> native_host_context() {
    NativeHostContext context;
    auto home = variable("HOME");
    if (!home) home = variable("USERPROFILE");
    if (!home) return base::fail("no home folder");
    context.home = *home;
    // Asked first because the executable of a running AppImage lies in a temporary mount that
    // disappears when the program ends. A wrapper naming that path would stop working.
    if (auto image = variable("APPIMAGE")) {
        context.program = *image;
    } else {
        auto exe = platform::current_exe();
        if (!exe) return base::fail(std::move(exe).error().context("finding Quillmarch's program"));
        context.program = *exe;
    }
    context.data_dir = store::data_dir();
    if (auto chrome = variable("CHROME_CONFIG_HOME"))
        context.config_home = *chrome;
    else if (auto xdg = variable("XDG_CONFIG_HOME"))
        context.config_home = *xdg;
    else
        context.config_home = context.home / ".config";
    return context;
}

const std::vector<ChromeBrowser>& chrome_browsers() {
    // The order here is the order in which names are reported after set-up.
    static const std::vector<ChromeBrowser> table = {
        {"Google Chrome", "google-chrome"},
        {"Chromium", "chromium"},
        {"Microsoft Edge", "microsoft-edge"},
        {"Brave", "BraveSoftware/Brave-Browser"},
    };
    return table;
}

fs::path host_folder(const NativeHostContext& context) { return context.data_dir / "chrome-host"; }
fs::path host_wrapper_path(const NativeHostContext& context) { return host_folder(context) / "quillmarch-chrome-host"; }
fs::path host_manifest_path(const NativeHostContext& context) {
    return host_folder(context) / fmt::format("{}.json", native_host_name);
}
fs::path browser_manifest_path(const NativeHostContext& context, const ChromeBrowser& browser) {
    return context.config_home / browser.folder / "NativeMessagingHosts" / fmt::format("{}.json", native_host_name);
}

// Within single quotes the shell takes everything literally, a dollar sign or a space included, so
// just the quote itself needs care. For a'b the result is 'a'\''b': close, an escaped quote, open
// again. Empty text gives '' and so remains one word.
std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

// Both paths are quoted because they may hold spaces or quotes. With exec the program replaces the
// shell and inherits the input and output that Chrome talks through, and "$@" hands on Chrome's
// arguments. The exported folder makes the host use the data folder it was set up for.
std::string host_wrapper_text(const NativeHostContext& context) {
    return fmt::format(
        "#!/bin/sh\n"
        "# Written by Quillmarch: Chrome runs this to reach the Quillmarch app.\n"
        "QUILLMARCH_DATA_DIR={}; export QUILLMARCH_DATA_DIR; exec {} chrome-host \"$@\"\n",
        shell_quote(context.data_dir.native()), shell_quote(context.program.native()));
}

// Names the wrapper and not the program, because a host manifest has no place for arguments or
// environment variables. Chrome lets just the origins listed here start the host.
std::string host_manifest_text(const NativeHostContext& context) {
    base::Json manifest = {
        {"name", native_host_name},
        {"description", "Quillmarch: lets its Chrome extension reach the app"},
        {"path", host_wrapper_path(context).native()},
        {"type", "stdio"},
        {"allowed_origins", base::Json::array({allowed_origin()})},
    };
    return base::to_json_text_pretty(manifest);
}

base::Result<std::vector<std::string>> install_native_host(const NativeHostContext& context) {
    // Both paths are tested before anything is written, so a refusal leaves the disk as it was.
    QM_TRY(refuse_unnamable(context.data_dir));
    QM_TRY(refuse_unnamable(context.program));
    if (auto made = platform::make_folders(host_folder(context)); !made) return base::fail(std::move(made).error());
    // The wrapper comes before the manifests, so that no browser is pointed at a script that does
    // not exist yet. It needs the executable mode; the manifests keep the default.
    QM_TRY(write_file(host_wrapper_path(context), host_wrapper_text(context), 0755));
    std::string manifest = host_manifest_text(context);
    QM_TRY(write_file(host_manifest_path(context), manifest));
    std::vector<std::string> names;
    // Writes for every browser in the table, whether or not it is installed. A failure ends the
    // loop and leaves the copies already written in place; a repeated set-up replaces them.
    for (const auto& browser : chrome_browsers()) {
        QM_TRY(write_file(browser_manifest_path(context, browser), manifest));
        names.emplace_back(browser.name);
    }
    return names;
}

// A missing, unreadable or malformed manifest, or one with another host's name, gives nothing. A
// manifest with our name but no "path" does too.
std::optional<std::string> registered_host_path(const NativeHostContext& context, const ChromeBrowser& browser) {
    auto text = platform::read_regular_file(browser_manifest_path(context, browser), 1 << 20);
    if (!text) return std::nullopt;
    auto manifest = base::parse_json(*text);
    if (!manifest || !manifest->is_object()) return std::nullopt;
    if (base::json_string(*manifest, "name") != native_host_name) return std::nullopt;
    return base::json_string(*manifest, "path");
}

NativeHostStatus check_native_host(const NativeHostContext& context) {
    NativeHostStatus status;
    // Without the wrapper no manifest that names it could start anything, so the status stays
    // empty.
    if (platform::path_kind(host_wrapper_path(context), platform::Links::Followed) != platform::PathKind::File)
        return status;
    const std::string ours = host_wrapper_path(context).native();
    for (const auto& browser : chrome_browsers()) {
        auto path = registered_host_path(context, browser);
        // An empty `path` is unequal to any string, so an absent manifest falls to the second
        // test, fails that as well and leaves the status alone.
        if (path == ours) {
            status.browsers.emplace_back(browser.name);
        } else if (platform::path_kind(browser_manifest_path(context, browser), platform::Links::Followed) ==
                   platform::PathKind::File) {
            status.other_data_folder = true;
        }
    }
    return status;
}

NativeHostStatus native_host_status() {
    // A missing context is shown as nothing set up, not as an error.
    auto context = native_host_context();
    if (!context) return {};
    return check_native_host(*context);
}

base::Result<void> remove_file_if_present(const fs::path& path) {
    std::error_code code;
    fs::remove(path, code);
    // A file that is already gone counts as removed, so a removal that stopped halfway can be run
    // again.
    if (code && code != std::errc::no_such_file_or_directory)
        return base::fail(system_error(code).context(fmt::format("removing {}", path.string())));
    return {};
}

// Goes in the reverse order of set-up: the browsers' copies first and the wrapper last. If a step
// fails, the script that a remaining copy names is still there.
base::Result<void> remove_native_host(const NativeHostContext& context) {
    const fs::path ours = host_wrapper_path(context);
    for (const auto& browser : chrome_browsers()) {
        auto path = registered_host_path(context, browser);
        // A copy that names another wrapper, or cannot be read, is left in place.
        if (path && fs::path(*path) == ours) QM_TRY(remove_file_if_present(browser_manifest_path(context, browser)));
    }
    QM_TRY(remove_file_if_present(host_manifest_path(context)));
    return remove_file_if_present(ours);
}

NativeHostNotice set_up_notice(const base::Result<std::vector<std::string>>& outcome) {
    // A failure shows the error with its causes, which include the context added on the way, such
    // as the file being written.
    if (!outcome) return {false, outcome.error().with_causes()};
    return {true, fmt::format("Set up for {}. Load the extension (below) if you have not, then restart Chrome once.",
                              fmt::join(*outcome, ", "))};
}

NativeHostNotice removal_notice(const base::Result<void>& outcome) {
    if (!outcome) return {false, outcome.error().with_causes()};
    return {true, "Removed. Remove the extension in chrome://extensions too, if you like."};
}

}  // namespace browser
