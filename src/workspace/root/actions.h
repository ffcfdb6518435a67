/*
 * Declares the window's commands, one QM_ACTION entry each, giving a namespace, a type name and a
 * text. As an action carries no data, a choice such as light or dark is a type per value, and a
 * handler must find for itself what "in front" means when the command arrives. Keymaps and menus
 * refer to commands by name, so a changed meaning goes into the text while the name stays. The
 * first argument repeats the namespace block around the entry, so an entry moved to another block
 * needs both changed.
 */
#pragma once

// The commands of a workspace window. Each is an action type without data:
// key bindings, menus and the command palette name it, and the root view or
// the application handles it. An empty description means the action has no
// text of its own in the palette and the shortcuts sheet.

#include <string_view>

#include "files_views/files_keymap.h"  // the files tool's window-wide commands
#include "gui/keys/action.h"
#include "workspace/app_state.h"  // the three chat-width actions

namespace workspace {

// The line break is part of the text, here and in the longer entries below, so rewording one means
// placing its break anew.
QM_ACTION(workspace, QuickChat,
          "A small chat window over every app (also from anywhere, with its\nshortcut in Settings → Chat).");
QM_ACTION(workspace, ShowNetworkDrives, "Network drives whose work runs on a server over SSH.");
QM_ACTION(workspace, ShowSchedules, "Agent prompts and test runs at set times.");
QM_ACTION(workspace, ShowUtilities, "Offline tools: formats, encodings, hashes, times, regex, SQLite.");
QM_ACTION(workspace, ShowInstructions, "The project's agent instruction files, and syncing them.");
QM_ACTION(workspace, NewSlides,
          "A new deck of slides, in a window of its own beside a chat (it\nis kept with the artifacts).");
QM_ACTION(workspace, NewWhiteboard,
          "A new whiteboard, in a window of its own beside a chat (it is\nkept with the artifacts).");
QM_ACTION(workspace, ShowShortcuts, "The keyboard shortcuts sheet.");
QM_ACTION(workspace, ShowTour,
          "The cards that say what the app has, again (they show by\nthemselves at the first start).");
QM_ACTION(workspace, ShowParallelRuns, "Compare and keep the work of agents run side by side.");
QM_ACTION(workspace, ShowFiles, "");
QM_ACTION(workspace, ShowChanges, "");
QM_ACTION(workspace, ShowTerminal, "");
QM_ACTION(workspace, ShowBrowser, "");
// The two adjacent literals become one string; the space that ends the first keeps "chats" and
// "it" apart.
QM_ACTION(workspace, ToggleSidebar,
          "Fold the chat away or bring it back; in Reviews, its list.\n(Named for the list of workspaces and chats "
          "it showed and hid.)");
QM_ACTION(workspace, ToggleContextPanel, "Show or hide the result pane beside the chat.");
// This is about the room the result pane takes; ZoomIn, ZoomOut and ResetZoom further down are
// about sizes.
QM_ACTION(workspace, ToggleZoom, "Let the result pane have the window, and back.");
QM_ACTION(workspace, ResetLayout, "Put the panes back where a new workspace has them.");
QM_ACTION(workspace, ShowDevices, "");
// Unlike ShowTerminal, a second use leads back, so its handler has to know what was in front
// before the terminal.
QM_ACTION(workspace, ToggleTerminal, "The terminal; with it in front already, what was there before it.");
QM_ACTION(workspace, CaptureToChat, "Send a screenshot of the visible browser or device (with its marks) to chat.");
QM_ACTION(workspace, OpenSettings, "");
// A folder already listed leads to its existing workspace, not a second one. AddFolderToWorkspace
// instead extends the workspace in front, and NewWorkspace starts with no folder.
QM_ACTION(workspace, AddProject, "Pick a folder and open it as a workspace (one already listed is\nreused).");
QM_ACTION(workspace, ShowRuns, "");
QM_ACTION(workspace, ShowPulls, "");
QM_ACTION(workspace, ShowTests, "");
QM_ACTION(workspace, ShowLogcat, "The chosen device's log (a tool of its own, under More).");
// This and OpenStorageSettings name a Settings page through their type, since OpenSettings has no
// data that could say which page.
QM_ACTION(workspace, OpenGitHubSettings, "Settings, at its GitHub page (accounts and tokens).");
QM_ACTION(workspace, OpenStorageSettings, "Settings, at its Storage page (what is on disk, and cleaning up).");
// Differs from FinishTask in what is left on disk: here the folders stay, there the task's
// worktree goes along with its workspace.
QM_ACTION(workspace, RemoveWorkspace, "Remove the workspace in front from Quillmarch (its folders stay).");
QM_ACTION(workspace, NewTask, "A new task: a branch in its own worktree, as a workspace.");
QM_ACTION(workspace, FinishTask, "The task in front is done: its worktree and workspace go.");
// Three commands rather than one toggle, so each can be bound alone and using one twice asks for
// the same appearance again.
QM_ACTION(workspace, UseSystemAppearance, "");
QM_ACTION(workspace, UseLightAppearance, "");
QM_ACTION(workspace, UseDarkAppearance, "");
QM_ACTION(workspace, DesignTheme, "A new chat to design a theme with an agent, shown live as it changes.");
QM_ACTION(workspace, PreviousWorkspace, "Back to the workspace shown before this one.");
QM_ACTION(
    workspace, SwitchWorkspace,
    "The list of workspaces, to go to another (the workspace's name\nin the title bar; *Workspaces* in the column "
    "of icons).");
QM_ACTION(workspace, ShowArtifacts, "Artifacts: the pages agents made, kept and served from this\ncomputer.");
QM_ACTION(workspace, OpenInNewWindow, "Move the workspace in front to a window of its own.");
QM_ACTION(workspace, Quit, "");
QM_ACTION(workspace, ZoomIn, "Everything a little larger.");
// Leads to the Bridge despite its name; the list for going to another workspace is
// SwitchWorkspace.
QM_ACTION(workspace, ShowWorkspacesView,
          "The Bridge: every task of every workspace. (Named\nfor the list of workspaces that was in its "
          "place.)");
QM_ACTION(workspace, ShowChatsView,
          "The workspace for chats that need no folder (\"Chats\"), made\nwhen there is none. Named for what it "
          "showed before that\nwas a workspace: keymaps and menus refer to it by this name.");
QM_ACTION(workspace, ShowGitHubView, "The GitHub view: pull requests across repositories, reviews.");
QM_ACTION(workspace, ZoomOut, "Everything a little smaller.");
QM_ACTION(workspace, ResetZoom, "The default sizes again.");
QM_ACTION(workspace, NewSession, "Start a new chat session in the current project.");
// Unlike NewSession, the new chat starts from what the chat in front holds.
QM_ACTION(workspace, SideChat, "Ask something aside, in a chat that has read the one in front.");
QM_ACTION(workspace, SearchChats, "Search the words of every chat.");
QM_ACTION(workspace, ShowUsage,
          "What the agents used: tokens, the estimate at API prices and\nlimits, by agent, workspace or model.");
QM_ACTION(workspace, NewWorkspace,
          "A workspace without folders, to chat or use the browser and\ndevices; folders can be added later.");
QM_ACTION(workspace, AddFolderToWorkspace, "Pick a folder and add it to the workspace in front.");
QM_ACTION(workspace, RenameWorkspace, "Give the workspace in front another name.");
QM_ACTION(workspace, ToggleCommandPalette, "Open the command palette.");

}  // namespace workspace

namespace quick_chat {

// Closing only hides the window, so a handler must not end the chat with it; the command that
// brings the window up is workspace::QuickChat.
QM_ACTION(quick_chat, CloseQuickChat, "Hide the quick chat window (its chat goes on).");
QM_ACTION(quick_chat, NewQuickChat, "A new chat in the quick chat window.");

}  // namespace quick_chat

namespace browser {

QM_ACTION(browser, OpenChromeExtensionSettings, "Settings, at the page of the browser extension.");

}  // namespace browser

namespace custom {

// The view is told by its registered id, where the Show commands above each stand for one fixed
// place.
QM_ACTION(custom, ShowView, "Bring a view registered by id to the front.");

}  // namespace custom
