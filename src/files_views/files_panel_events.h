#pragma once

// What the files panel asks of the screen that holds it: the commands of its
// menus, file views and tree whose work lies outside the panel (the chat,
// terminals, the browser, other windows, the workspace's folders). The panel
// emits them; the screen carries them out with its own tools.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace workspace {

// A selection of code in a file view, and what the user wants done with it.
struct CodeSelection {
    enum class Kind : std::uint8_t { Explain = 0, FindBugs = 1, WriteTests = 2, Ask = 3 };
    std::string display_path;
    std::string code;
    std::string language;
    // As the editor shows them, from 1.
    std::uint32_t first_line = 1;
    std::uint32_t last_line = 1;
    Kind kind = Kind::Ask;
};

namespace files_event {
struct StateChanged {};
// The files tool to the front and out of the hidden tabs.
struct ShowPanel {};
struct AskAboutSelection {
    CodeSelection selection;
};
struct WhyIsThisHere {
    std::filesystem::path path;
    std::uint32_t line = 0;
};
struct MakeFolderPrimary {
    std::filesystem::path folder;
};
struct RemoveFolder {
    std::filesystem::path folder;
};
struct OpenTerminal {
    std::filesystem::path folder;
};
struct InstallServer {
    std::string name;
    std::string command;
};
struct OpenInWindow {
    std::filesystem::path path;
};
struct AttachToChat {
    std::filesystem::path path;
};
struct ExplainFile {
    std::filesystem::path path;
};
struct NewChatHere {
    std::filesystem::path folder;
};
struct CompareWithLastCommit {
    std::filesystem::path folder;
    // Relative to the repository, "/"-separated.
    std::string file;
};
struct CompareFiles {
    std::filesystem::path a;
    std::filesystem::path b;
};
struct ShowFileHistory {
    std::filesystem::path folder;
    std::string file;
};
struct OpenInBrowser {
    std::filesystem::path path;
};
struct OpenInStudio {
    std::filesystem::path path;
};
struct ShowFilesTool {};
struct AddFolder {};
// The tree found a network drive of its folders no longer mounted, or back.
struct DriveChanged {};
}  // namespace files_event

using FilesPanelEvent =
    std::variant<files_event::StateChanged, files_event::ShowPanel, files_event::AskAboutSelection,
                 files_event::WhyIsThisHere, files_event::MakeFolderPrimary, files_event::RemoveFolder,
                 files_event::OpenTerminal, files_event::InstallServer, files_event::OpenInWindow,
                 files_event::AttachToChat, files_event::ExplainFile, files_event::NewChatHere,
                 files_event::CompareWithLastCommit, files_event::CompareFiles, files_event::ShowFileHistory,
                 files_event::OpenInBrowser, files_event::OpenInStudio, files_event::ShowFilesTool,
                 files_event::AddFolder, files_event::DriveChanged>;

// The text put in front of the composer when a file is to be explained.
inline constexpr std::string_view explain_file_text = "Explain what this file does and how it fits into the project.";

}  // namespace workspace
