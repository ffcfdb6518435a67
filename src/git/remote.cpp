/*
 * Answers none to each mapping lookup, so callers fall back to the local path or command. The one
 * function with logic turns ssh's error text into a sentence for the user, trying specific causes
 * before a general one.
 */
#include "git/remote.h"

#include "base/text.h"

namespace remote {

std::optional<DriveMatch> map_local_path(const std::filesystem::path&) { return std::nullopt; }

std::optional<std::filesystem::path> map_server_path(const DriveMatch&, std::string_view) { return std::nullopt; }

std::optional<platform::ProcessSpec> server_command(const platform::ProcessSpec&) { return std::nullopt; }

std::optional<std::string> ssh_failure_message(bool on_network_drive, std::uint32_t exit_code,
                                               std::string_view standard_error, std::string_view host) {
    // ssh exits with 255 for its own errors and otherwise passes on the remote command's code.
    if (!on_network_drive || exit_code != 255) return std::nullopt;
    auto has = [&](std::string_view needle) { return standard_error.find(needle) != std::string_view::npos; };
    std::string name(host);
    // Must precede the next test: ssh can print "Host key verification failed" after this banner
    // too, and the changed key would be reported as merely unknown.
    if (has("REMOTE HOST IDENTIFICATION HAS CHANGED"))
        return name +
               "'s key is not the one trusted before. This can mean someone is intercepting the connection: check "
               "with whoever runs the server before trusting it again.";
    if (has("Host key verification failed") || has("host key is known"))
        return name + " is not trusted yet. Check it in Settings → Network drives.";
    if (has("Permission denied"))
        return name + " did not accept your SSH key. Set one up in Settings → Network drives.";
    std::string detail = "no details";
    for (std::string_view line : base::split_lines(standard_error)) {
        std::string_view trimmed = base::trim_unicode_space(line);
        // Skips blank lines and the banner's frame, so the first telling line becomes the detail;
        // if none is left, "no details" stands.
        if (trimmed.empty() || line.starts_with("@@@")) continue;
        detail = std::string(trimmed);
        break;
    }
    return "Cannot reach " + name + " over SSH: " + detail;
}

}  // namespace remote
