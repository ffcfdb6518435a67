#pragma once

// A tab of the files tool that shows what changed in a file since the last
// commit: the text comes from a source it is given (git, for the program),
// is read and parsed in the background and drawn with the kit's diff rows,
// unified or side by side. It never watches the disk: it shows what the
// last read gave until it is refreshed or given another source.
//
//   auto tab = app.new_entity<documents::DiffTab>([&](auto& cx) {
//       return documents::DiffTab(cx, "main.rs since the last commit", documents::head_diff_source(root,
//       "src/main.rs"));
//   });

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "git/diff.h"
#include "gui/element.h"
#include "gui/window.h"
#include "kit/diff/patch_sections.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

// Called on a background thread; a unified or git diff, possibly blank.
using DiffSource = std::function<base::Result<std::string>()>;

// The working file (or folder; empty: all of `folder`) against HEAD in `folder`.
std::shared_ptr<const DiffSource> head_diff_source(std::filesystem::path folder, std::string relative_path);

// The diff text as files; a non-blank text without a file, or a hunk that
// ends before the line counts its header declares, is an error. Blank text
// is no files.
[[nodiscard]] base::Result<std::vector<git::DiffFile>> parse_diff_text(std::string_view text);

// Everything before the first line feed, without a carriage return before it.
std::string_view first_line(std::string_view text);

// One file of the diff as drawn.
struct DiffTabFile {
    kit::PatchFileSummary summary;
    std::vector<kit::HunkView> hunks;
};

class DiffTab {
public:
    using Cx = runtime::Context<DiffTab>;

    // Starts the first read.
    DiffTab(Cx& cx, std::string title, std::shared_ptr<const DiffSource> source);

    // Another file or folder: read again, keeping the layout chosen.
    void set_source(std::string title, std::shared_ptr<const DiffSource> source, Cx& cx);
    // Reads again; a read still running is dropped.
    void reload(Cx& cx);
    void set_unified(bool unified, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

    const std::string& title() const { return m_title; }
    const std::optional<std::string>& error() const { return m_error; }
    std::uint64_t file_count() const { return m_files.size(); }
    bool loading() const { return m_loading; }
    bool unified() const { return m_unified; }

private:
    gui::Element body(gui::Window& window, Cx& cx) const;

    std::string m_title;
    std::shared_ptr<const DiffSource> m_source;
    std::optional<std::string> m_error;
    std::vector<DiffTabFile> m_files;
    bool m_unified = true;
    bool m_loading = false;
    runtime::Task<void> m_task;
};

}  // namespace documents
