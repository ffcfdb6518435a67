/*
 * Decides what links, captures, prompts and saved sessions amount to, and leaves the acting to
 * callbacks. A web link is sorted by its host; a file link is resolved to a path, turned into a
 * workspace display path and handed on with a zero-based line. An empty callback in LinkTargets
 * means that kind of link is dropped. The remaining functions build attachments, texts and menus
 * purely from the values they are given.
 */
#include "workspace/app/screen_requests.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/keys/keystroke.h"
#include "platform/paths.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

// Matched against what address_host returns, so entries must be lower-case and an IPv6 address
// must stand without brackets.
constexpr std::array<std::string_view, 4> local_hosts = {"localhost", "127.0.0.1", "0.0.0.0", "::1"};
// A tool's number is its index here (3 is "Terminal"), so reordering the names relabels the menu
// entries.
constexpr std::array<std::string_view, 9> tool_names = {"Files",   "Git", "PRs",   "Terminal", "Browser",
                                                        "Devices", "Run", "Tests", "Logcat"};

// `inner` lies in `folder` (or is it); the rest of its path when it does.
std::optional<fs::path> relative_inside(const fs::path& inner, const fs::path& folder) {
    // The folder goes first in this call, the reverse of the function's own parameters.
    return platform::lexically_below(folder, inner);
}

std::string folder_name(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    // "/work/app/" still ends in a separator once normalized and so has an empty last name; its
    // parent "/work/app" gives "app".
    if (normal.filename().empty()) normal = normal.parent_path();
    return normal.filename().string();
}

}  // namespace

std::optional<std::string> address_host(std::string_view address) {
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view rest = address.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host;
    if (rest.starts_with('[')) {
        rest.remove_prefix(1);
        host = rest.substr(0, rest.find(']'));
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    return base::ascii_lower(host);
}

// The host must match exactly. "localhost:3000" has no "://", hence no host, and does not count as
// local.
bool is_local_address(std::string_view address) {
    auto host = address_host(address);
    return host && std::find(local_hosts.begin(), local_hosts.end(), *host) != local_hosts.end();
}

std::optional<fs::path> resolve_file_link(const FileLink& link, const std::vector<fs::path>& folders) {
    const fs::path path(link.path);
    // Refuses every path with a ".." part, even one like "src/../a.cpp" that would stay inside its
    // folder.
    for (const auto& part : path)
        if (part == "..") return std::nullopt;
    // An absolute path is not checked against the folders here; open_file_link drops it later when
    // it lies in none of them.
    if (path.is_absolute()) return remote::may_be_file(path) ? std::optional<fs::path>(path) : std::nullopt;
    // An empty base folder leaves the path as it is: under the program's own folder.
    if (fs::path first = fs::path(link.base_folder) / path; remote::may_be_file(first)) return first;
    // The first folder with a match wins, so the order of the folders decides between files of the
    // same name.
    for (const auto& folder : folders)
        if (fs::path joined = folder / path; remote::may_be_file(joined)) return joined;
    return std::nullopt;
}

std::optional<std::string> workspace_display_path(const fs::path& file, const std::vector<fs::path>& folders) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    for (const auto& folder : folders) {
        auto rest = relative_inside(ec ? file : absolute, folder);
        // An empty rest would leave no name to show, so the search moves on.
        if (!rest || rest->empty()) continue;
        std::string shown = rest->generic_string();
        // With folders /w/api and /w/web, /w/web/src/a.ts shows as "web/src/a.ts"; with /w/web
        // alone it is "src/a.ts".
        if (folders.size() > 1) shown = folder_name(folder) + "/" + shown;
        return shown;
    }
    return std::nullopt;
}

void open_web_link(const WebLink& link, const LinkTargets& targets) {
    if (is_local_address(link.address)) {
        if (targets.builtin_browser) targets.builtin_browser(link.address);
        // Returns even when there is no built-in browser: a local address does not fall back to
        // the system's.
        return;
    }
    if (targets.system_browser) targets.system_browser(link.address);
}

void open_file_link(const FileLink& link, const std::vector<fs::path>& folders, const LinkTargets& targets) {
    auto file = resolve_file_link(link, folders);
    if (!file) return;
    auto shown = workspace_display_path(*file, folders);
    if (!shown || !targets.files_tool) return;
    std::optional<std::uint32_t> line;
    if (link.line) line = *link.line == 0 ? 0 : *link.line - 1;
    targets.files_tool(*shown, line);
}

std::vector<Attachment> capture_attachments(const Capture& capture) {
    // A text capture stands alone: its files and note, if it has such, are not attached.
    if (capture.text) return {*capture.text};
    std::vector<Attachment> out(capture.files.begin(), capture.files.end());
    if (capture.note) {
        // The note comes after the files and is named for the first of them, for example "About
        // the shot.png" after a line break.
        std::string about = capture.files.empty() ? "capture" : capture.files.front().name;
        out.emplace_back(TextAttachment{"\nAbout the " + about, *capture.note});
    }
    return out;
}

TextAttachment quote_attachment(std::string_view title, std::string_view body) {
    return {std::string(title), fmt::format("{}:\n```\n{}\n```", title, body)};
}

std::string parallel_chat_title(std::string_view prompt) {
    std::string_view first = prompt.substr(0, prompt.find('\n'));
    // A prompt with Windows line ends would otherwise leave a carriage return in the title.
    if (first.ends_with('\r')) first.remove_suffix(1);
    return std::string(base::first_chars(first, 50));
}

std::string parallel_run_notice(const std::vector<std::string>& agent_names) {
    return fmt::format("{} are working side by side. Compare and keep one in Parallel runs ({}).",
                       fmt::join(agent_names, " and "), gui::keystroke_label("secondary-k"));
}

std::optional<std::uint8_t> transcript_kind(std::string_view agent_id) {
    if (agent_id == "claude") return 0;
    if (agent_id == "codex") return 1;
    if (agent_id == "gemini") return 2;
    if (agent_id == "cline") return 3;
    return std::nullopt;
}

std::optional<std::string> pick_transcript_session(const std::vector<SavedCliSession>& sessions,
                                                   const std::optional<std::string>& known_id,
                                                   std::int64_t started_at) {
    if (known_id) {
        for (const auto& session : sessions) {
            if (session.id != *known_id) continue;
            const bool newer_since_start = std::any_of(sessions.begin(), sessions.end(), [&](const auto& other) {
                // Another session displaces the known one only if it changed both since the start
                // and later than the known one. With a start at 10000 and the known session at
                // 12000, one at 15000 does so, one at 11000 does not.
                return &other != &session && other.changed_at >= started_at && other.changed_at > session.changed_at;
            });
            if (!newer_since_start) return session.path;
            break;
        }
    }
    // Takes the first session in the given order, not the latest, so the caller's order matters.
    // The margin lets in slightly earlier changes: a start at 10000 accepts 5000 and above.
    for (const auto& session : sessions)
        if (session.changed_at >= started_at - 5000) return session.path;
    return std::nullopt;
}

kit::PopupMenu fill_tools_menu(kit::PopupMenu menu, const std::vector<std::uint8_t>& tools, ToolPick pick) {
    for (std::uint8_t tool : tools) {
        // A number beyond the names is skipped, which also keeps the lookup below in range.
        if (tool >= tool_names.size()) continue;
        menu.item(kit::MenuItem{
            .label = std::string(tool_names[tool]),
            .on_click = [pick, tool](gui::Window& window, runtime::App& app) { pick(tool, window, app); }});
    }
    return menu;
}

kit::PopupMenu fill_queue_filter_menu(kit::PopupMenu menu, QueueFilter shown, FilterPick pick) {
    menu.item(kit::MenuItem{.label = "Show drafts",
                            .checked = shown.drafts,
                            .on_click = [pick, shown](gui::Window& window, runtime::App& app) {
                                // Flips its own flag and passes the other as it was when the menu
                                // was built: with drafts on and bots off, this picks both off. A
                                // menu kept after a change would work from old values.
                                pick({!shown.drafts, shown.bots}, window, app);
                            }});
    menu.item(kit::MenuItem{.label = "Show pull requests from bots",
                            .checked = shown.bots,
                            .on_click = [pick, shown](gui::Window& window, runtime::App& app) {
                                pick({shown.drafts, !shown.bots}, window, app);
                            }});
    return menu;
}

kit::PopupMenu fill_repository_menu(kit::PopupMenu menu, std::function<void(gui::Window&, runtime::App&)> remove) {
    // The callback runs straight from the click; nothing here asks for confirmation.
    menu.item(kit::MenuItem{.label = "Remove from the list", .on_click = std::move(remove)});
    return menu;
}

}  // namespace workspace
