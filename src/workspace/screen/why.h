#pragma once

// "Why is this here?" for one line of a file: the commit that wrote it, its
// explanation when one was stored, and the chat whose agent wrote it, read
// from git and the store in the background and shown in a small view over
// the window whose buttons ask the screen for the next step.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/error.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/handle.h"
#include "store/projects.h"
#include "workspace/screen/explain.h"

namespace gui {
class Window;
}

namespace workspace {

struct WhyCommit {
    // Forty characters.
    std::string hash = {};
    std::string title = {};
    std::string author = {};
    std::int64_t author_time = 0;
    friend bool operator==(const WhyCommit&, const WhyCommit&) = default;
};

struct WhyFacts {
    // The file as asked, absolute.
    std::filesystem::path path = {};
    std::uint32_t line = 1;
    std::filesystem::path root = {};
    // Relative to the root, "/"-separated.
    std::string relative = {};
    // The line's text as git knows it.
    std::string text = {};
    // None: the line is not committed yet.
    std::optional<WhyCommit> commit = {};
    // The newest finished explanation of the commit (or of the uncommitted
    // changes) that covers this file.
    std::optional<std::int64_t> explanation_id = {};
    std::optional<std::string> explanation_title = {};
    std::optional<std::string> explanation_markdown = {};
    // The chat whose agent wrote the line, when the chats' records tell it.
    std::optional<std::int64_t> chat_id = {};
};

// Which chat wrote a line of a commit (or of the uncommitted changes);
// installed by the component that searches the chats' records. Runs on the
// background executor.
struct WhySources {
    std::function<std::optional<std::int64_t>(const store::StoreHandle&, const store::Project&,
                                              const std::filesystem::path& root, const std::string& relative,
                                              std::uint32_t line, const std::optional<WhyCommit>&)>
        chat_of_line;
};
QM_HOOK(workspace, WhySources);

// Blocking: runs git and reads the store. The line counts from 1 (0 is read as 1).
[[nodiscard]] base::Result<WhyFacts> why_facts(const store::StoreHandle& store, const store::Project& project,
                                               const std::filesystem::path& path, std::uint32_t line,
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

// The facts of one line over the window, with a button for each next step.
struct WhyView {
    WhyFacts facts;
    // The dialog it is shown in.
    std::uint64_t dialog = 0;

    // Makes the view, shows it over the window and answers its handle.
    static runtime::Entity<WhyView> open(WhyFacts facts, gui::Window& window, runtime::App& app);
    // What the view's buttons emit; the view closes first.
    void ask(WhyViewEvent event, gui::Window& window, runtime::Context<WhyView>& cx);
    gui::Element render(gui::Window& window, runtime::Context<WhyView>& cx);
};

// Whether `a` holds `b` or `b` holds `a`, comparing whole path components.
bool paths_nest(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace workspace
