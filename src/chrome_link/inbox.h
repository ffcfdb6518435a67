#pragma once

// What the extension asks on the user's behalf: things sent from a tab into
// a chat ("send"), read and saved off the UI thread and then placed by the
// workspace's hook, and a recorded workflow to keep ("saveWorkflow").

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "chrome_link/agent_chrome.h"

namespace browser {

inline constexpr std::size_t max_send_items = 20;
inline constexpr std::size_t max_send_label_chars = 120;
inline constexpr std::size_t max_send_title_chars = 200;
inline constexpr std::size_t max_send_source_chars = 2000;
inline constexpr std::size_t max_send_text_bytes = 1'048'576;
// The base64 length of 40 MiB.
inline constexpr std::size_t max_send_data_chars = 55'924'056;

enum class SendDestination : std::uint8_t { Current, New, Quick };

struct SendText {
    std::string label;
    std::string text;
    bool operator==(const SendText&) const = default;
};
struct SendFile {
    std::string label;
    std::filesystem::path path;
    bool operator==(const SendFile&) const = default;
};
// Files with what the user wrote about them; the extension's own pictures
// come one to an item, without a note.
struct SendPictures {
    std::vector<SendFile> files;
    std::optional<std::string> note = std::nullopt;
    bool operator==(const SendPictures&) const = default;
};
using SendItem = std::variant<SendText, SendPictures>;

struct SendRequest {
    std::string title;
    std::string source_url;
    std::vector<SendItem> items;
    bool bring_forward = true;
    SendDestination destination = SendDestination::Current;
};

// Where the pictures and the recordings go.
struct SendFolders {
    std::filesystem::path captures;
    std::filesystem::path recordings;
};
SendFolders send_folders(const std::filesystem::path& data_dir);

// Decodes and writes each picture and recording, so it belongs off the UI thread.
[[nodiscard]] base::Result<SendRequest> read_send_request(const base::Json& params, const SendFolders& folders);
// Writes one item's decoded data as "chrome-<ms>-<seq>-<index>.<extension>".
[[nodiscard]] base::Result<std::filesystem::path> save_item_data(const std::optional<std::string_view>& data,
                                                                 std::string_view extension, std::size_t index,
                                                                 const std::filesystem::path& folder);

// Answers one "Quillmarch.ask": at once, or for "send" when its task ends.
void route_ask(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const base::Json& params, runtime::App& app);

}  // namespace browser
