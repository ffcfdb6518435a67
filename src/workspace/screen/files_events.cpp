// The files panel's requests that reach beyond it, carried out by the screen.

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "files/file_ops.h"
#include "git/diff.h"
#include "git/file_queries.h"
#include "gui/window.h"
#include "kit/dialog.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "store/paths.h"
#include "workspace/app_state.h"
#include "workspace/operations/comparison.h"
#include "workspace/root/actions.h"
#include "workspace/screen/file_hosts.h"
#include "workspace/screen/selection_requests.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

using Cx = WorkspaceScreen::Cx;

// Each request from the panel arrives as one alternative of a variant, and a single std::visit
// picks the branch that acts on it: through the chat panel, a tool page, the repositories, an
// emitted screen event, or a callback from the app-wide FileHosts. The free functions ahead of it
// turn a selection or path into the text those branches pass on, and they touch no screen state.
// The attachment, prompt and label are all built on the same line reference, so they name the same
// lines. Branches that hand something to the chat unfold it first, so the result is in view.
constexpr std::string_view look_around =
    "Before answering, look up what it calls and what calls it in this codebase, so the answer reflects how it is "
    "really used.";

// The error text is appended directly to the lead, so the lead must bring its own colon and
// trailing space.
void notify_failure(gui::Window& window, std::string lead, const base::Error& error) {
    kit::notify(window, kit::Notification{.id = "files-panel-failed",
                                          .message = lead + error.with_causes(),
                                          .kind = gui::NotificationKind::Error});
}

// filename() is the part after the last separator, so a path written as `src/` gives an empty
// name.
std::string name_of(const fs::path& path) { return base::lossy_utf8(path.filename().native()); }

}  // namespace

std::string selection_reference(const CodeSelection& selection) {
    std::string out = selection.display_path + ":" + std::to_string(selection.first_line);
    if (selection.last_line != selection.first_line) out += "-" + std::to_string(selection.last_line);
    return out;
}

// The newline added after the code keeps the closing fence on its own line even when the selection
// does not end with one. An empty language leaves a plain fence.
std::string code_attachment_text(const CodeSelection& selection) {
    return "`" + selection_reference(selection) + "`:\n```" + selection.language + "\n" + selection.code + "\n```";
}

// The prompt carries just the reference, since the code itself travels in the attachment built by
// code_attachment_text. An empty result means there is no ready question to send along.
std::optional<std::string> selection_prompt(const CodeSelection& selection) {
    const std::string r = "`" + selection_reference(selection) + "`";
    switch (selection.kind) {
        case CodeSelection::Kind::Explain:
            return "Explain the attached code from " + r +
                   ": what it does, why it is there, and how it fits into the codebase. " + std::string(look_around) +
                   " Be brief: a short summary, then the key points.";
        case CodeSelection::Kind::FindBugs:
            return "Look for bugs and edge cases in the attached code from " + r + ". " + std::string(look_around) +
                   " List real problems with the line they are on and a fix for each; say so if it looks right. Do "
                   "not edit files.";
        case CodeSelection::Kind::WriteTests:
            return "Write tests for the attached code from " + r +
                   ", following the project's existing test conventions and framework. " + std::string(look_around) +
                   " Cover normal cases, edges and failures.";
        // Leaves the switch for the nullopt below, as would a new kind added without a case of its
        // own.
        case CodeSelection::Kind::Ask:
            break;
    }
    return std::nullopt;
}

// Pairs with selection_prompt as the short form of the same request, for example `Find bugs
// src/a.cpp:3-7`. A kind given a prompt there needs its word here too, or it is labelled "Ask".
std::string selection_label(const CodeSelection& selection) {
    std::string_view word = "Ask";
    switch (selection.kind) {
        case CodeSelection::Kind::Explain:
            word = "Explain";
            break;
        case CodeSelection::Kind::FindBugs:
            word = "Find bugs";
            break;
        case CodeSelection::Kind::WriteTests:
            word = "Write tests";
            break;
        case CodeSelection::Kind::Ask:
            break;
    }
    return std::string(word) + " " + selection_reference(selection);
}

// Splits on forward slashes alone: `src/ui/a.cpp` becomes "a.cpp since the last commit", and a
// path without a slash is used whole.
std::string last_commit_diff_title(std::string_view file_path) {
    const auto slash = file_path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? file_path : file_path.substr(slash + 1);
    return std::string(name) + " since the last commit";
}

std::string file_url(const fs::path& path) {
    std::string text = base::lossy_utf8(path.native());
    std::ranges::replace(text, '\\', '/');
    // Characters that would end the path part of the address are escaped.
    std::string escaped;
    // The byte must be unsigned: a negative char would be undefined for isalnum and would index
    // outside the hex table below.
    for (unsigned char c : text) {
        // '/' and ':' stay as they are so that folders and drive letters survive. '%', '?' and '#'
        // are not in the list, so a literal percent sign becomes `%25` and cannot be read as an
        // escape.
        const bool plain = std::isalnum(c) ||
                           std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            escaped += '%';
            // High half first, then the low half: a space is 0x20, so it gives '2' and '0', making
            // `%20`.
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return (escaped.starts_with('/') ? "file://" : "file:///") + escaped;
}

void WorkspaceScreen::on_files_panel_event(const FilesPanelEvent& event, gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    // May be null, and each callback in it may be unset, so the branches that use it test both and
    // quietly do nothing otherwise.
    const auto* hosts = app.try_global<FileHosts>();
    // Does nothing when there is no chat panel. The functions passed in capture locals by
    // reference, so they have to run before update returns and must not be kept.
    const auto with_chat = [&](auto&& fn) {
        if (!chat_panel) return;
        chat_panel.update(app, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { fn(panel, pcx); });
    };
    const auto unfold_chat = [&] {
        chat_folded = false;
        layout_changed(cx);
    };
    const auto file_attachment = [](const fs::path& path) {
        return agent::ComposerAttachment{
            .attachment = agent::FileAttachment{.display_name = name_of(path), .path = path}, .image = false};
    };
    std::visit(
        [&]<class E>(const E& e) {
            // Branches not chosen for a type are discarded at compile time, so each can use fields
            // that its own event alone has. A `return` inside one leaves the visitor, not a loop
            // or a later step.
            if constexpr (std::is_same_v<E, files_event::StateChanged>) {
                save_ui_state(cx);
            } else if constexpr (std::is_same_v<E, files_event::ShowPanel>) {
                ensure_tool_page(ContextTab::Files, window, cx);
                context_tab = ContextTab::Files;
                context_panel_open = true;
                // The tab may have been hidden earlier; erasing is harmless when it is not in the
                // list.
                std::erase(hidden_tabs, ResultTab::Files);
                layout_changed(cx);
            } else if constexpr (std::is_same_v<E, files_event::AskAboutSelection>) {
                unfold_chat();
                const CodeSelection& selection = e.selection;
                agent::ComposerAttachment code{
                    .attachment = agent::SnippetAttachment{.label = selection_reference(selection),
                                                           .content = code_attachment_text(selection)},
                    .image = false};
                // Label first, then prompt. It stays empty for a plain "Ask", so the code is
                // attached without a prepared question.
                std::optional<std::pair<std::string, std::string>> prepared;
                if (auto prompt = selection_prompt(selection))
                    prepared.emplace(selection_label(selection), std::move(*prompt));
                with_chat([&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
                    panel.attach(std::move(code), std::move(prepared), pcx);
                });
                cx.notify();
            } else if constexpr (std::is_same_v<E, files_event::WhyIsThisHere>) {
                why_is_this_here(e.path, e.line, window, cx);
            } else if constexpr (std::is_same_v<E, files_event::MakeFolderPrimary>) {
                cx.emit(ScreenEvent{screen_event::MakeFolderPrimary{e.folder}});
            } else if constexpr (std::is_same_v<E, files_event::RemoveFolder>) {
                cx.emit(ScreenEvent{screen_event::RemoveFolder{e.folder}});
            } else if constexpr (std::is_same_v<E, files_event::OpenTerminal>) {
                if (auto terminal = terminal_page(window, cx)) terminal->open_terminal_in(e.folder, window, app);
            } else if constexpr (std::is_same_v<E, files_event::InstallServer>) {
                // The page is fetched just to make sure there is a terminal before the command is
                // run; without one the request is dropped.
                if (terminal_page(window, cx)) run_in_terminal("Install " + e.name, e.command, window, cx);
            } else if constexpr (std::is_same_v<E, files_event::OpenInWindow>) {
                if (!hosts || !hosts->open_file_window) return;
                if (auto opened = hosts->open_file_window(e.path, app); !opened)
                    notify_failure(window, "Could not open the file: ", opened.error());
            } else if constexpr (std::is_same_v<E, files_event::AttachToChat>) {
                unfold_chat();
                with_chat([&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
                    panel.add_attachment(file_attachment(e.path), pcx);
                });
            } else if constexpr (std::is_same_v<E, files_event::ExplainFile>) {
                unfold_chat();
                with_chat([&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
                    panel.attach_with_note(file_attachment(e.path), explain_file_text, pcx);
                });
            } else if constexpr (std::is_same_v<E, files_event::NewChatHere>) {
                start_new_chat(cx);
                unfold_chat();
                with_chat(
                    [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { panel.new_chat_in(e.folder, pcx); });
            } else if constexpr (std::is_same_v<E, files_event::CompareWithLastCommit>) {
                auto page = files_page(window, cx);
                if (!page) return;
                // The folder and file are captured by value, so the query can run after this event
                // is gone.
                page->add_diff_tab(
                    last_commit_diff_title(e.file),
                    [folder = e.folder, file = e.file] { return git::file_diff(folder, file, true); }, window, app);
            } else if constexpr (std::is_same_v<E, files_event::CompareFiles>) {
                compare_files_in_window(window, app, e.a, e.b);
            } else if constexpr (std::is_same_v<E, files_event::ShowFileHistory>) {
                if (!hosts || !hosts->file_history) return;
                hosts->file_history(e.folder, e.file, window, app);
            } else if constexpr (std::is_same_v<E, files_event::OpenInBrowser>) {
                // A disabled browser tool is switched on before it is shown, provided the app
                // state exists to record it.
                if (!tool_enabled(ContextTab::Browser, app) && app.try_global<AppState>())
                    AppState::turn_feature_on(app, static_cast<std::uint8_t>(ContextTab::Browser));
                show_tool(ContextTab::Browser, window, cx);
                if (auto browser = browser_page(window, cx)) browser->open_url(file_url(e.path), window, app);
            } else if constexpr (std::is_same_v<E, files_event::OpenInStudio>) {
                // Slide sources go to the deck importer and stop here, even if no importer is set,
                // so they never reach open_studio.
                if (files::is_slides_source(e.path)) {
                    if (!hosts || !hosts->import_deck) return;
                    hosts->import_deck(e.path, app);
                    return;
                }
                if (!hosts || !hosts->open_studio) return;
                if (auto opened = hosts->open_studio(e.path, project.id, app); !opened)
                    notify_failure(window, "Could not open Studio: ", opened.error());
            } else if constexpr (std::is_same_v<E, files_event::ShowFilesTool>) {
                show_tool(ContextTab::Files, window, cx);
            } else if constexpr (std::is_same_v<E, files_event::DriveChanged>) {
                // The event does not narrow down which repository is affected, so every one
                // present is asked to refresh; empty entries are skipped.
                for (const auto& [index, repo] : repos)
                    if (repo)
                        repo.update(app,
                                    [](repo::Repo& r, runtime::Context<repo::Repo>& rcx) { r.request_refresh(rcx); });
            } else {
                // Makes the final branch valid for AddFolder alone: a new event type does not
                // compile until it gets its own branch.
                static_assert(std::is_same_v<E, files_event::AddFolder>);
                (void)window.dispatch_action(AddFolderToWorkspace{});
            }
        },
        event);
}

}  // namespace workspace
