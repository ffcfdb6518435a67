#pragma once

// The read-only view of a file too large for the editor. It never loads the
// file: a background pass counts its lines into a sparse index while the
// view reads only the page of lines that fits, one positioned read at a
// time, and finds and copies through background reads of the same shared
// descriptor. Every open and read runs where a look at the file belongs
// (`remote::look_at`): a file on a network drive on that drive's own thread,
// so a drive that stops answering holds neither the window nor the shared
// workers. Position, selection and modes are `editing::large::ViewState`.
//
//   auto view = app.new_entity<documents::LargeFileView>(
//       [&](auto& cx) { return documents::LargeFileView(cx, path); });

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QRectF>

#include "base/error.h"
#include "editing/large/file_reads.h"
#include "editing/large/line_index.h"
#include "editing/large/view_state.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/keys/dispatch.h"
#include "gui/window.h"
#include "platform/unique_fd.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

class LargeFileView {
public:
    using Cx = runtime::Context<LargeFileView>;
    // How often the status shows the count's progress while it runs.
    static constexpr runtime::Duration progress_pause = std::chrono::milliseconds(250);
    // The count reads this much at a time, so that a page read on a drive's
    // one thread waits for a stretch rather than for the whole count.
    static constexpr std::uint64_t count_stretch = std::uint64_t{16} << 20;

    LargeFileView(Cx& cx, std::filesystem::path path);

    gui::Element render(gui::Window& window, Cx& cx);

    // Opens the file again and counts what it holds now: on from where the
    // count stopped when it grew, from the start when it shrank.
    void reopen(Cx& cx);

    const editing::large::ViewState& state() const { return m_state; }
    const std::optional<std::vector<editing::large::PageLine>>& page() const { return m_page; }
    const std::optional<std::string>& message() const { return m_message; }
    const std::optional<std::string>& error() const { return m_error; }
    // The drive's own sentence once a look at it is not back by its deadline.
    const std::optional<std::string>& unanswered() const { return m_unanswered; }
    bool counting() const { return m_counting; }
    std::uint64_t file_length() const { return m_file_len; }
    std::uint64_t total() const { return m_index->line_count(); }
    const gui::FocusHandle& focus_handle() const { return m_focus; }

    void find(bool backward, Cx& cx);
    void copy_selection(gui::Window& window, Cx& cx);
    void go_to_typed_line(Cx& cx);
    void toggle_follow(Cx& cx);
    void key(gui::KeyDownEvent& event, gui::Window& window, Cx& cx);

private:
    struct Opened {
        std::shared_ptr<const platform::UniqueFd> file;
        std::uint64_t length = 0;
    };
    void apply_open(base::Result<Opened> opened, Cx& cx);
    // The parts of `render`.
    gui::Element render_toolbar(gui::Window& window, const editing::large::LineIndexState& counts, Cx& cx);
    gui::Element render_rows(std::uint64_t all, Cx& cx);
    gui::Element render_lines_area(gui::Element rows, Cx& cx);
    gui::Element render_scrollbar(std::uint64_t all, Cx& cx);
    void load_page(Cx& cx);
    void watch_for_silence(Cx& cx);
    void drive_answered();
    void stop_work();

    std::filesystem::path m_path;
    std::shared_ptr<const platform::UniqueFd> m_file;
    std::uint64_t m_file_len = 0;
    std::uint64_t m_generation = 0;
    runtime::Task<void> m_open_task;
    bool m_opening = false;

    std::shared_ptr<editing::large::LineIndex> m_index = editing::large::LineIndex::create();
    std::shared_ptr<std::atomic<bool>> m_index_cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_counting_flag = std::make_shared<std::atomic<bool>>(false);
    bool m_counting = false;
    runtime::Task<void> m_index_task;
    runtime::Task<void> m_progress_task;

    editing::large::ViewState m_state;
    std::optional<std::vector<editing::large::PageLine>> m_page;
    struct PageKey {
        std::uint64_t top = 0;
        std::uint64_t rows = 0;
        std::uint64_t generation = 0;
        friend bool operator==(const PageKey&, const PageKey&) = default;
    };
    PageKey m_page_key;
    bool m_page_loading = false;
    runtime::Task<void> m_page_task;

    bool m_has_match = false;
    std::uint64_t m_match_line = 0;
    std::uint64_t m_match_offset = 0;
    std::shared_ptr<std::atomic<bool>> m_find_cancel = std::make_shared<std::atomic<bool>>(false);
    runtime::Task<void> m_find_task;
    runtime::Task<void> m_copy_task;

    std::optional<std::string> m_message;
    std::optional<std::string> m_error;
    std::optional<std::string> m_unanswered;
    runtime::Task<void> m_unanswered_task;

    gui::TextInput m_find_input;
    gui::TextInput m_line_input;
    gui::FocusHandle m_focus;
    std::optional<QRectF> m_lines_bounds;
    std::optional<editing::large::Track> m_track;
};

}  // namespace documents
