#pragma once

// How a workspace screen serves what its views ask for: a clicked link opens
// in the built-in browser, the system's browser or the files tool; captures
// and quotes become attachments of the chat; a parallel run's chats get
// their title; an agent terminal's transcript is found among the sessions
// its program saved. The screen itself (its tools and chat panel) does the
// showing, through the small interfaces here.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/menu.h"

namespace workspace {

// ----- Links

struct WebLink {
    std::string address;
};
struct FileLink {
    std::string path;
    std::optional<std::uint32_t> line;
    // The folder of the view that raised it (a terminal's), possibly empty.
    std::string base_folder;
};

// The host of an address with "://", lower-cased, without user information
// or port; none for a text without "://".
std::optional<std::string> address_host(std::string_view address);
// A server on this machine: localhost, 127.0.0.1, 0.0.0.0 or ::1.
bool is_local_address(std::string_view address);

// The existing file a link names: never through "..", an absolute path as
// it is, a relative one under the base folder first, then under each of the
// workspace's folders.
std::optional<std::filesystem::path> resolve_file_link(const FileLink& link,
                                                       const std::vector<std::filesystem::path>& folders);
// The path as the workspace shows it: relative to the folder that holds it,
// with "/" separators, and the folder's name first when there are several;
// none for a file in none of them.
std::optional<std::string> workspace_display_path(const std::filesystem::path& file,
                                                  const std::vector<std::filesystem::path>& folders);

// Where a screen sends what a link asks for.
struct LinkTargets {
    std::function<void(const std::string& address)> builtin_browser;
    std::function<void(const std::string& address)> system_browser;
    std::function<void(const std::string& display_path, std::optional<std::uint32_t> zero_based_line)> files_tool;
};
void open_web_link(const WebLink& link, const LinkTargets& targets);
void open_file_link(const FileLink& link, const std::vector<std::filesystem::path>& folders,
                    const LinkTargets& targets);

// ----- The chat

struct TextAttachment {
    std::string title;
    std::string body;
    friend bool operator==(const TextAttachment&, const TextAttachment&) = default;
};
struct FileAttachment {
    std::string name;
    std::string path;
    friend bool operator==(const FileAttachment&, const FileAttachment&) = default;
};
using Attachment = std::variant<FileAttachment, TextAttachment>;

// A capture of the live tools: one text, or files with an optional note.
struct Capture {
    std::optional<TextAttachment> text;
    std::vector<FileAttachment> files;
    std::optional<std::string> note;
};
std::vector<Attachment> capture_attachments(const Capture& capture);
// A terminal's quote as a fenced block under its title.
TextAttachment quote_attachment(std::string_view title, std::string_view body);
// The prompt's first line, without a carriage return, cut to 50 characters.
std::string parallel_chat_title(std::string_view prompt);
std::string parallel_run_notice(const std::vector<std::string>& agent_names);

// ----- Agent terminals

// The transcript kind of an agent's program: claude 0, codex 1, gemini 2,
// cline 3; none for any other.
std::optional<std::uint8_t> transcript_kind(std::string_view agent_id);

struct SavedCliSession {
    std::string id;
    std::int64_t changed_at = 0;
    std::optional<std::string> path;
};
// The saved session of the program that started at `started_at`: its own id
// when known (unless a later one changed since the start), else the first
// changed no earlier than five seconds before the start.
std::optional<std::string> pick_transcript_session(const std::vector<SavedCliSession>& sessions,
                                                   const std::optional<std::string>& known_id, std::int64_t started_at);

// ----- Menus

// The tool strip's menu: "Files", "Git", "PRs", "Terminal", "Browser",
// "Devices", "Run", "Tests", "Logcat" for the tools given, in their order.
using ToolPick = std::function<void(std::uint8_t tool, gui::Window&, runtime::App&)>;
kit::PopupMenu fill_tools_menu(kit::PopupMenu menu, const std::vector<std::uint8_t>& tools, ToolPick pick);

// The review queue's filter, as the GitHub view keeps it.
struct QueueFilter {
    bool drafts = false;
    bool bots = false;
    friend bool operator==(const QueueFilter&, const QueueFilter&) = default;
};
using FilterPick = std::function<void(QueueFilter, gui::Window&, runtime::App&)>;
kit::PopupMenu fill_queue_filter_menu(kit::PopupMenu menu, QueueFilter shown, FilterPick pick);
kit::PopupMenu fill_repository_menu(kit::PopupMenu menu, std::function<void(gui::Window&, runtime::App&)> remove);

}  // namespace workspace
