#pragma once

// "Why is this here?" for one line of a file: git's blame of it, the chat
// turn that wrote it while it is not committed, and the explanation that
// covers it, gathered in the background and shown in a dialog over the
// window whose buttons and links ask the screen for the next step.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "git/blame.h"
#include "gui/element.h"
#include "review/explain_prompt.h"
#include "review/explanation_files.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/handle.h"
#include "store/projects.h"
#include "workspace/screen/explain.h"

namespace gui {
class Window;
}

namespace workspace {

// What is known of a line beyond git's blame.
namespace line_answer {
// Committed, and its commit was explained.
struct Explained {
    review::ExplanationEntry explanation;
    // A newer one of the files that moved on since.
    std::optional<review::ExplanationEntry> newer = {};
    // Some of its files are not in HEAD as it explained them.
    bool stale = false;
};
// Not committed yet.
struct Uncommitted {
    // The chat turn that wrote it, when the chats' records tell.
    std::optional<review::Asked> turn = {};
    // One that covers the file as it is now.
    std::optional<review::ExplanationEntry> explanation = {};
};
// Committed, and nobody explained its commit.
struct Unexplained {
    // The newest one of the file at all.
    std::optional<review::ExplanationEntry> newest = {};
};
}  // namespace line_answer
using LineAnswer = std::variant<line_answer::Explained, line_answer::Uncommitted, line_answer::Unexplained>;

struct LineFacts {
    LineAnswer answer = line_answer::Unexplained{};
    // The repository's folder as git names it, where git runs and the
    // explanations are read; no default, so that a made fact always names
    // it.
    std::filesystem::path root;
    // On a folder of an SSH server, mapped back to its local mount; false
    // for a local folder.
    bool root_on_network_drive = false;
    // Inside the root, "/"-separated.
    std::string path = {};
    // A line not committed yet has forty "0" as its commit.
    git::LineOrigin blame = {};
    std::uint32_t line = 1;

    bool committed() const;
    // The one "Read all of it" shows.
    const review::ExplanationEntry* explanation() const;
};

// Which chat turn wrote a line not committed yet; installed by the
// component that searches the chats' records. Runs on the background executor.
struct WhySources {
    std::function<std::optional<review::Asked>(const store::StoreHandle&, const store::Project&,
                                               const std::filesystem::path& root, const std::string& path,
                                               const std::string& text)>
        turn_that_wrote;
};
QM_HOOK(workspace, WhySources);

// Blocking: runs git and reads the store and the shared explanations. The
// line counts from 1 (0 is read as 1).
[[nodiscard]] base::Result<LineFacts> why_facts(const store::StoreHandle& store, const store::Project& project,
                                                const std::filesystem::path& file, std::uint32_t line,
                                                const WhySources& sources = {});

// What a why view asks of the screen.
namespace why_event {
struct OpenSession {
    std::int64_t chat_id = 0;
};
// The commit that wrote the line; none for a line not committed yet.
struct Explain {
    explain::ExplainSubject subject;
};
struct OpenFile {
    std::filesystem::path path;
    // From 1.
    std::optional<std::uint32_t> line;
};
}  // namespace why_event
using WhyViewEvent = std::variant<why_event::OpenSession, why_event::Explain, why_event::OpenFile>;

// "author · 3 days ago · 1a2b3c4d".
std::string commit_meta(const runtime::App& app, std::string_view commit, std::string_view author,
                        std::int64_t author_time);

// The facts of one line in a dialog over the window, with the ways on.
struct WhyView {
    LineFacts facts;
    // The dialog it is shown in.
    std::uint64_t dialog = 0;
    // The explanation whole, its files linked, once "Read all of it" has
    // brought it.
    std::optional<std::string> full_text = {};
    runtime::Task<void> lookup_task = {};

    // Makes the view, shows it over the window and answers its handle.
    static runtime::Entity<WhyView> open(LineFacts facts, gui::Window& window, runtime::App& app);
    // What the view's buttons emit; the dialog closes first.
    void ask(WhyViewEvent event, gui::Window& window, runtime::Context<WhyView>& cx);
    void read_all(runtime::Context<WhyView>& cx);
    // A file of the repository opens; a web address goes to the browser.
    void open_link(std::string_view target, gui::Window& window, runtime::Context<WhyView>& cx);
    gui::Element render(gui::Window& window, runtime::Context<WhyView>& cx);
};

// Whether `a` holds `b` or `b` holds `a`, comparing whole path components.
bool paths_nest(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace workspace
