#pragma once

// The commands of a workspace window. Each is an action type without data:
// key bindings, menus and the command palette name it, and the root view or
// the application handles it. An empty description means the action has no
// text of its own in the palette and the shortcuts sheet.

#include <string_view>

#include "workspace/app_state.h"  // the three chat-width actions

namespace workspace {

struct QuickChat {
    static constexpr std::string_view action_name = "workspace::QuickChat";
    static constexpr std::string_view action_description =
        "A small chat window over every app (also from anywhere, with its\nshortcut in Settings → Chat).";
};
struct ShowNetworkDrives {
    static constexpr std::string_view action_name = "workspace::ShowNetworkDrives";
    static constexpr std::string_view action_description = "Network drives whose work runs on a server over SSH.";
};
struct ShowSchedules {
    static constexpr std::string_view action_name = "workspace::ShowSchedules";
    static constexpr std::string_view action_description = "Agent prompts and test runs at set times.";
};
struct ShowUtilities {
    static constexpr std::string_view action_name = "workspace::ShowUtilities";
    static constexpr std::string_view action_description =
        "Offline tools: formats, encodings, hashes, times, regex, SQLite.";
};
struct ShowInstructions {
    static constexpr std::string_view action_name = "workspace::ShowInstructions";
    static constexpr std::string_view action_description = "The project's agent instruction files, and syncing them.";
};
struct NewSlides {
    static constexpr std::string_view action_name = "workspace::NewSlides";
    static constexpr std::string_view action_description =
        "A new deck of slides, in a window of its own beside a chat (it\nis kept with the artifacts).";
};
struct NewWhiteboard {
    static constexpr std::string_view action_name = "workspace::NewWhiteboard";
    static constexpr std::string_view action_description =
        "A new whiteboard, in a window of its own beside a chat (it is\nkept with the artifacts).";
};
struct ShowShortcuts {
    static constexpr std::string_view action_name = "workspace::ShowShortcuts";
    static constexpr std::string_view action_description = "The keyboard shortcuts sheet.";
};
struct ShowTour {
    static constexpr std::string_view action_name = "workspace::ShowTour";
    static constexpr std::string_view action_description =
        "The cards that say what the app has, again (they show by\nthemselves at the first start).";
};
struct ShowParallelRuns {
    static constexpr std::string_view action_name = "workspace::ShowParallelRuns";
    static constexpr std::string_view action_description = "Compare and keep the work of agents run side by side.";
};
struct ShowFiles {
    static constexpr std::string_view action_name = "workspace::ShowFiles";
    static constexpr std::string_view action_description = "";
};
struct ShowChanges {
    static constexpr std::string_view action_name = "workspace::ShowChanges";
    static constexpr std::string_view action_description = "";
};
struct ShowTerminal {
    static constexpr std::string_view action_name = "workspace::ShowTerminal";
    static constexpr std::string_view action_description = "";
};
struct ShowBrowser {
    static constexpr std::string_view action_name = "workspace::ShowBrowser";
    static constexpr std::string_view action_description = "";
};
struct ToggleSidebar {
    static constexpr std::string_view action_name = "workspace::ToggleSidebar";
    static constexpr std::string_view action_description =
        "Fold the chat away or bring it back; in Reviews, its list.\n(Named for the list of workspaces and chats "
        "it showed and hid.)";
};
struct ToggleContextPanel {
    static constexpr std::string_view action_name = "workspace::ToggleContextPanel";
    static constexpr std::string_view action_description = "Show or hide the result pane beside the chat.";
};
struct ToggleZoom {
    static constexpr std::string_view action_name = "workspace::ToggleZoom";
    static constexpr std::string_view action_description = "Let the result pane have the window, and back.";
};
struct ResetLayout {
    static constexpr std::string_view action_name = "workspace::ResetLayout";
    static constexpr std::string_view action_description = "Put the panes back where a new workspace has them.";
};
struct ShowDevices {
    static constexpr std::string_view action_name = "workspace::ShowDevices";
    static constexpr std::string_view action_description = "";
};
struct ToggleTerminal {
    static constexpr std::string_view action_name = "workspace::ToggleTerminal";
    static constexpr std::string_view action_description =
        "The terminal; with it in front already, what was there before it.";
};
struct CaptureToChat {
    static constexpr std::string_view action_name = "workspace::CaptureToChat";
    static constexpr std::string_view action_description =
        "Send a screenshot of the visible browser or device (with its marks) to chat.";
};
struct OpenSettings {
    static constexpr std::string_view action_name = "workspace::OpenSettings";
    static constexpr std::string_view action_description = "";
};
struct AddProject {
    static constexpr std::string_view action_name = "workspace::AddProject";
    static constexpr std::string_view action_description =
        "Pick a folder and open it as a workspace (one already listed is\nreused).";
};
struct ShowRuns {
    static constexpr std::string_view action_name = "workspace::ShowRuns";
    static constexpr std::string_view action_description = "";
};
struct ShowPulls {
    static constexpr std::string_view action_name = "workspace::ShowPulls";
    static constexpr std::string_view action_description = "";
};
struct ShowTests {
    static constexpr std::string_view action_name = "workspace::ShowTests";
    static constexpr std::string_view action_description = "";
};
struct ShowLogcat {
    static constexpr std::string_view action_name = "workspace::ShowLogcat";
    static constexpr std::string_view action_description = "The chosen device's log (a tool of its own, under More).";
};
struct OpenGitHubSettings {
    static constexpr std::string_view action_name = "workspace::OpenGitHubSettings";
    static constexpr std::string_view action_description = "Settings, at its GitHub page (accounts and tokens).";
};
struct OpenStorageSettings {
    static constexpr std::string_view action_name = "workspace::OpenStorageSettings";
    static constexpr std::string_view action_description =
        "Settings, at its Storage page (what is on disk, and cleaning up).";
};
struct RemoveWorkspace {
    static constexpr std::string_view action_name = "workspace::RemoveWorkspace";
    static constexpr std::string_view action_description =
        "Remove the workspace in front from Quillmarch (its folders stay).";
};
struct NewTask {
    static constexpr std::string_view action_name = "workspace::NewTask";
    static constexpr std::string_view action_description = "A new task: a branch in its own worktree, as a workspace.";
};
struct FinishTask {
    static constexpr std::string_view action_name = "workspace::FinishTask";
    static constexpr std::string_view action_description = "The task in front is done: its worktree and workspace go.";
};
struct UseSystemAppearance {
    static constexpr std::string_view action_name = "workspace::UseSystemAppearance";
    static constexpr std::string_view action_description = "";
};
struct UseLightAppearance {
    static constexpr std::string_view action_name = "workspace::UseLightAppearance";
    static constexpr std::string_view action_description = "";
};
struct UseDarkAppearance {
    static constexpr std::string_view action_name = "workspace::UseDarkAppearance";
    static constexpr std::string_view action_description = "";
};
struct DesignTheme {
    static constexpr std::string_view action_name = "workspace::DesignTheme";
    static constexpr std::string_view action_description =
        "A new chat to design a theme with an agent, shown live as it changes.";
};
struct PreviousWorkspace {
    static constexpr std::string_view action_name = "workspace::PreviousWorkspace";
    static constexpr std::string_view action_description = "Back to the workspace shown before this one.";
};
struct SwitchWorkspace {
    static constexpr std::string_view action_name = "workspace::SwitchWorkspace";
    static constexpr std::string_view action_description =
        "The list of workspaces, to go to another (the workspace's name\nin the title bar; *Workspaces* in the column "
        "of icons).";
};
struct ShowArtifacts {
    static constexpr std::string_view action_name = "workspace::ShowArtifacts";
    static constexpr std::string_view action_description =
        "Artifacts: the pages agents made, kept and served from this\ncomputer.";
};
struct OpenInNewWindow {
    static constexpr std::string_view action_name = "workspace::OpenInNewWindow";
    static constexpr std::string_view action_description = "Move the workspace in front to a window of its own.";
};
struct Quit {
    static constexpr std::string_view action_name = "workspace::Quit";
    static constexpr std::string_view action_description = "";
};
struct ZoomIn {
    static constexpr std::string_view action_name = "workspace::ZoomIn";
    static constexpr std::string_view action_description = "Everything a little larger.";
};
struct ShowWorkspacesView {
    static constexpr std::string_view action_name = "workspace::ShowWorkspacesView";
    static constexpr std::string_view action_description =
        "The Bridge: every task of every workspace. (Named\nfor the list of workspaces that was in its "
        "place.)";
};
struct ShowChatsView {
    static constexpr std::string_view action_name = "workspace::ShowChatsView";
    static constexpr std::string_view action_description =
        "The workspace for chats that need no folder (\"Chats\"), made\nwhen there is none. Named for what it "
        "showed before that\nwas a workspace: keymaps and menus refer to it by this name.";
};
struct ShowGitHubView {
    static constexpr std::string_view action_name = "workspace::ShowGitHubView";
    static constexpr std::string_view action_description =
        "The GitHub view: pull requests across repositories, reviews.";
};
struct ZoomOut {
    static constexpr std::string_view action_name = "workspace::ZoomOut";
    static constexpr std::string_view action_description = "Everything a little smaller.";
};
struct ResetZoom {
    static constexpr std::string_view action_name = "workspace::ResetZoom";
    static constexpr std::string_view action_description = "The default sizes again.";
};
struct NewSession {
    static constexpr std::string_view action_name = "workspace::NewSession";
    static constexpr std::string_view action_description = "Start a new chat session in the current project.";
};
struct SideChat {
    static constexpr std::string_view action_name = "workspace::SideChat";
    static constexpr std::string_view action_description =
        "Ask something aside, in a chat that has read the one in front.";
};
struct SearchChats {
    static constexpr std::string_view action_name = "workspace::SearchChats";
    static constexpr std::string_view action_description = "Search the words of every chat.";
};
struct ShowUsage {
    static constexpr std::string_view action_name = "workspace::ShowUsage";
    static constexpr std::string_view action_description =
        "What the agents used: tokens, the estimate at API prices and\nlimits, by agent, workspace or model.";
};
struct NewWorkspace {
    static constexpr std::string_view action_name = "workspace::NewWorkspace";
    static constexpr std::string_view action_description =
        "A workspace without folders, to chat or use the browser and\ndevices; folders can be added later.";
};
struct AddFolderToWorkspace {
    static constexpr std::string_view action_name = "workspace::AddFolderToWorkspace";
    static constexpr std::string_view action_description = "Pick a folder and add it to the workspace in front.";
};
struct RenameWorkspace {
    static constexpr std::string_view action_name = "workspace::RenameWorkspace";
    static constexpr std::string_view action_description = "Give the workspace in front another name.";
};
struct ToggleCommandPalette {
    static constexpr std::string_view action_name = "workspace::ToggleCommandPalette";
    static constexpr std::string_view action_description = "Open the command palette.";
};

}  // namespace workspace

namespace quick_chat {

struct CloseQuickChat {
    static constexpr std::string_view action_name = "quick_chat::CloseQuickChat";
    static constexpr std::string_view action_description = "Hide the quick chat window (its chat goes on).";
};
struct NewQuickChat {
    static constexpr std::string_view action_name = "quick_chat::NewQuickChat";
    static constexpr std::string_view action_description = "A new chat in the quick chat window.";
};

}  // namespace quick_chat

// Actions of components that come later, named here for the window's keys
// and routing; their components take them over with the same names.
namespace files {

struct QuickOpen {
    static constexpr std::string_view action_name = "files::QuickOpen";
    static constexpr std::string_view action_description = "Open a file of the workspace by its name.";
};
struct GoToSymbol {
    static constexpr std::string_view action_name = "files::GoToSymbol";
    static constexpr std::string_view action_description = "Go to a symbol of the workspace.";
};
struct FindInProject {
    static constexpr std::string_view action_name = "files::FindInProject";
    static constexpr std::string_view action_description = "Find text in the workspace's files.";
};
struct CloseFile {
    static constexpr std::string_view action_name = "files::CloseFile";
    static constexpr std::string_view action_description = "Close the file in front.";
};

}  // namespace files

namespace browser {

struct OpenChromeExtensionSettings {
    static constexpr std::string_view action_name = "browser::OpenChromeExtensionSettings";
    static constexpr std::string_view action_description = "Settings, at the page of the browser extension.";
};

}  // namespace browser

namespace custom {

struct ShowView {
    static constexpr std::string_view action_name = "custom::ShowView";
    static constexpr std::string_view action_description = "Bring a view registered by id to the front.";
};

}  // namespace custom
