#pragma once

// One picture or video in the studio's editor, in a window of its own, with
// a chat beside it whose agent edits the same file through the studio's
// control methods. The document keeps the edit, the editor draws it and the
// chat panel holds the conversation; the window ties them together, keeps
// one window per file, remembers the chat's width and guards against
// closing with unsaved edits.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "base/error.h"
#include "base/json.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/projects.h"
#include "studio/document.h"
#include "studio_views/image_editor.h"
#include "workspace/app/board_chats.h"
#include "workspace/companion/frame.h"

namespace gui {
class Window;
}

namespace workspace {

class OwnQuitQuestion;

// A video's editor as the studio window shows it.
struct StudioVideoEditor {
    // The editor's view in the window's tree (`gui::view` of its entity).
    std::function<gui::Element(gui::Window&, runtime::App&)> render;
    // Whether its edit differs from the one the document counts as saved.
    std::function<bool(const runtime::App&)> has_unsaved_changes;
    // Its document: what an ending nobody answers keeps of the edit, and
    // where the next start puts it back.
    std::function<runtime::Entity<studio::VideoDocument>(const runtime::App&)> document;
};

// The studio's video editor, installed by the video component; until then
// a video opens nothing and says so.
struct StudioVideoEditors {
    std::function<base::Result<StudioVideoEditor>(const std::filesystem::path& path,
                                                  std::optional<std::int64_t> workspace_id, runtime::App&)>
        open;
};
QM_HOOK(workspace, StudioVideoEditors);

inline constexpr std::string_view videos_not_available = "Videos cannot be edited in this build yet.";

// The last part of the path as text, invalid bytes replaced; the whole path
// when it has no last part.
std::string file_display_name(const std::filesystem::path& path);

}  // namespace workspace

namespace workspace::studio_window {

inline constexpr std::string_view close_question = "Close without saving?";
inline constexpr std::string_view close_detail = "The changes are lost; the file itself was never changed.";

// The path with links followed, or as given when that fails.
std::filesystem::path canonical_or_given(const std::filesystem::path& path);

// What a drag of the studio window's chat edge carries.
struct ChatEdge {};

// The texts and starters given to the chat beside a file.
struct StudioChatTexts {
    std::string title;
    std::string empty_text;
    std::string hint;
    std::string note;
};
StudioChatTexts studio_chat_texts(const std::filesystem::path& path, StudioMedia media);

class StudioWindow;

// The window's memory across its kind, for the run only.
struct StudioWindows {
    struct Entry {
        std::uint64_t window_id = 0;
        runtime::WeakEntity<StudioWindow> view;
    };
    ChatMemory memory;
    // By canonical path, compared part by part.
    std::unordered_map<std::string, Entry> by_path;
    static std::string key(const std::filesystem::path& path);
};

class StudioWindow {
public:
    using Cx = runtime::Context<StudioWindow>;
    struct Image {
        runtime::Entity<studio::ImageEditor> editor;
    };
    using Editor = std::variant<Image, StudioVideoEditor>;

    StudioWindow(std::filesystem::path path, Editor editor, std::optional<store::Project> workspace, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

    const std::filesystem::path& path() const { return m_path; }
    StudioMedia media() const;
    const Editor& editor() const { return m_editor; }
    const std::optional<runtime::Entity<agent::ChatPanel>>& chat() const { return m_chat; }
    const ChatColumn& column() const { return m_column; }
    bool has_unsaved_changes(const runtime::App& app) const;
    bool asking_to_close() const { return m_asking; }
    std::uint64_t window_id() const { return m_window_id; }
    // The window it was opened in: its chat's command-line form is made then.
    void attach(gui::Window& window, Cx& cx);

    // The "Agent" button: shows or hides the chat with a slide.
    void toggle_chat(Cx& cx);
    // The edge's drag: the pointer at `x` in a row from `left`, `width` wide.
    void drag_chat_edge(float x, float left, float width, Cx& cx);
    // Whether the window may close now; asks the user when it has unsaved
    // edits, and brings that question forward while it is open.
    bool should_close(gui::Window& window, Cx& cx);
    // The user let the unexported edit go in a question asked for it
    // elsewhere (with the window's chats): the window closes unasked.
    void close_answered() { m_close_confirmed = true; }
    // The unexported edit as `kept_edits_key` keeps it (its file, kind,
    // workspace and edit); none when nothing is unexported.
    std::optional<std::string> kept_edit_text(const runtime::App& app) const;
    // An edit the last ending kept, made the window's edit as a step of its
    // own, unexported as it was.
    [[nodiscard]] base::Result<void> take_kept_edit(const base::Json& edit, Cx& cx);

private:
    void on_chat_event(const agent::ChatPanelEvent& event, Cx& cx);

    std::filesystem::path m_path;
    Editor m_editor;
    std::optional<runtime::Entity<agent::ChatPanel>> m_chat;
    std::optional<store::Project> m_chat_workspace;
    std::shared_ptr<CliForm> m_cli_form;
    std::vector<runtime::Subscription> m_subscriptions;
    ChatColumn m_column;
    bool m_close_confirmed = false;
    bool m_asking = false;
    // The open question was asked by a quit, which its answer goes on with
    // or ends.
    std::shared_ptr<const OwnQuitQuestion> m_asked_by_quit;
    friend bool may_quit(runtime::App& app);
    std::uint64_t m_window_id = 0;
};

// Shows the file in its studio window, opening one when it has none; with a
// workspace the window has a chat beside the editor.
[[nodiscard]] base::Result<void> open_studio_window(const std::filesystem::path& path,
                                                    std::optional<std::int64_t> workspace_id, runtime::App& app);
// A lone-file window's file view asks for the studio: a slide file goes to
// the decks, any other file to a studio window without a chat.
void open_from_file_view(const std::filesystem::path& path, gui::Window& window, runtime::App& app);
// Asks every studio window whether it may close; true when all may.
bool may_quit(runtime::App& app);

// The file hosts and the quit check that the studio and lone-file windows
// answer, and the keeping of their unexported edits at an ending nobody
// answers.
void install_companion_windows(runtime::App& app);

// Where an ending nobody answers keeps the studio windows' unexported edits,
// one field each (see store/kept_typing.h): stored, or kept beside the
// database when the store refuses, so that no ending loses what the quit's
// question would have asked about.
inline constexpr std::string_view kept_edits_key = "studio.unexported";
// The keeper of `UnansweredKeeps`.
void keep_unexported_edits(runtime::App& app);
// At the start, once the main window is up: each edit the last ending kept
// opens again in its studio window, unexported. An edit whose file is gone,
// or that no longer reads, is named in the main window and let go.
void reopen_kept_edits(runtime::App& app);

}  // namespace workspace::studio_window
