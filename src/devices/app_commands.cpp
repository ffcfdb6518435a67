/*
 * Carries out single actions on an app on a device through adb: running a given command for it,
 * granting permissions, opening its settings page and opening a link in it. Each function that
 * runs adb checks the package name first, directly or through adb_app_command, and sends its
 * command with adb_text. A non-zero exit already fails there; where that is not enough, the
 * printed output is searched as well.
 */
#include "devices/app_commands.h"

#include <fmt/format.h>

#include "base/text.h"
#include "devices/commands.h"

namespace devices {

namespace {

// The functions below put the package unquoted into lines that the device's shell interprets, so
// this check has to come before any such line is sent.
base::Result<void> check_package(std::string_view package) {
    if (!is_package_name(package)) return base::fail(fmt::format("`{}` is not a package name", package));
    return {};
}

}  // namespace

base::Result<void> adb_app_command(const std::filesystem::path& adb, const DeviceSerial& serial,
                                   std::string_view package, const std::vector<std::string>& arguments,
                                   std::string_view word) {
    QM_TRY(check_package(package));
    std::string output = QM_TRY(adb_text(adb, serial, arguments));
    // With an empty word, adb's exit code alone decides.
    if (!word.empty() && output.find(word) == std::string::npos)
        return base::fail(std::string(base::trim_unicode_space(output)));
    return {};
}

base::Result<std::uint32_t> grant_all_permissions(const std::filesystem::path& adb, const DeviceSerial& serial,
                                                  std::string_view package) {
    QM_TRY(check_package(package));
    const std::string script = fmt::format(
        "for p in $(dumpsys package {0} | sed -n '/requested permissions:/,/install permissions:/p' | grep -o "
        "'[A-Za-z0-9_.]*permission[A-Za-z0-9_.]*'); do pm grant {0} $p 2>/dev/null && echo granted; done",
        package);
    std::string output = QM_TRY(adb_text(adb, serial, {"shell", script}));
    std::uint32_t granted = 0;
    // The script prints one "granted" for each grant that succeeds, so three such lines count as 3
    // and empty output as 0.
    for (std::string_view line : base::split_lines(output))
        if (base::trim_unicode_space(line) == "granted") ++granted;
    return granted;
}

base::Result<void> open_app_settings(const std::filesystem::path& adb, const DeviceSerial& serial,
                                     std::string_view package) {
    return adb_app_command(adb, serial, package,
                           {"shell", "am", "start", "-a", "android.settings.APPLICATION_DETAILS_SETTINGS", "-d",
                            fmt::format("package:{}", package)},
                           "");
}

std::string open_link_command(std::string_view link, std::string_view package) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'. Characters such as & and ; then
    // stay part of the link. The package is added unquoted, so the caller must have checked it.
    for (char c : link) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return fmt::format("am start -a android.intent.action.VIEW -d {} {}", quoted, package);
}

base::Result<void> open_link_in_app(const std::filesystem::path& adb, const DeviceSerial& serial, std::string_view link,
                                    std::string_view package) {
    QM_TRY(check_package(package));
    std::string output = QM_TRY(adb_text(adb, serial, {"shell", open_link_command(link, package)}));
    // A refusal can also arrive as a printed line while adb exits with 0, so each line is looked
    // at; the first that begins with "Error" becomes the reason given.
    for (std::string_view line : base::split_lines(output))
        if (line.starts_with("Error"))
            return base::fail(
                fmt::format("Nothing on the device opens that link ({})", base::trim_unicode_space(line)));
    return {};
}

}  // namespace devices
