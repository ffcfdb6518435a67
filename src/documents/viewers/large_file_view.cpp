/*
 * Shows a file too large to hold in memory by reading just the lines in view. Opening stores a
 * shared descriptor and length, then starts a count that fills a line index stretch by stretch;
 * drawing asks for a page whenever the top line, the row count or the file's generation differs
 * from the page held. Page reads, searches and copies start from checkpoints of that index. The
 * jobs share the file, the index and the stop flags by pointer, and their results return to the
 * view through weak handles. Scrolling, selection and dragging live in m_state, which mostly
 * answers whether to redraw.
 */
#include "documents/viewers/large_file_view.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "documents/file_view/find_bar.h"
#include "editing/large/search.h"
#include "editing/large/viewer_reads.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "platform/read_file.h"
#include "remote/drive_looks.h"
#include "remote/drive_silence.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "remote/landed_drive.h"
#include "theme/appearance.h"
#include "ui/shortcut_label.h"

namespace documents {

namespace large = editing::large;
using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = LargeFileView::Cx;

namespace {

// Counts decimal digits by dividing: 1000 goes to 100, 10 and 1, which gives 4. Zero counts as one
// digit.
std::size_t digits(std::uint64_t n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The text of a row from its first `column` characters on.
std::string from_column(const std::string& text, std::uint64_t column) {
    // Steps over whole UTF-8 characters: after each lead byte the continuation bytes (10xxxxxx)
    // are passed too, so the cut never leaves half of a valid character. For "aéb" and column 2,
    // `at` goes to 1 and then 3, leaving "b". A column past the end gives an empty text.
    std::size_t at = 0;
    for (std::uint64_t skipped = 0; skipped < column && at < text.size(); ++skipped) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(at);
}

// Multiplies the alpha instead of setting it, so a colour that is already half transparent stays
// fainter than a solid one: 0.5 faded by 0.22 gives 0.11.
QColor faded(QColor color, float by) {
    color.setAlphaF(color.alphaF() * by);
    return color;
}

// "4.9 KB": the form of a size without bytes.
std::string size_without_bytes(std::uint64_t bytes) {
    // Sizes under 1024 are raised to 1024, so 300 is written just as 1024 would be.
    return bytes < 1024 ? large::format_size(1024) : large::format_size(bytes);
}

}  // namespace

// Sets up the two inputs and starts the first open. Enter in the find box searches forwards and
// Enter in the line box jumps; backward search comes from the toolbar. The handlers hold the view
// weakly, since the inputs are its own members and should not keep it alive.
LargeFileView::LargeFileView(Cx& cx, std::filesystem::path path)
    : m_path(std::move(path)),
      m_find_input(one_line_input(fmt::format("Find (Enter, {} for previous)", ui::shortcut_label("shift-enter")))),
      m_line_input(one_line_input("Line")) {
    const WeakEntity<LargeFileView> self = cx.weak_entity();
    m_find_input.on_event([self](gui::TextInputEvent event, const std::string&, gui::Window&, App& app) {
        if (event != gui::TextInputEvent::Submitted) return;
        self.update_if_live(app, [](LargeFileView& v, Cx& cx) { v.find(false, cx); });
    });
    m_line_input.on_event([self](gui::TextInputEvent event, const std::string&, gui::Window&, App& app) {
        if (event != gui::TextInputEvent::Submitted) return;
        self.update_if_live(app, [](LargeFileView& v, Cx& cx) { v.go_to_typed_line(cx); });
    });
    // Background reads stop when the view goes; they own the descriptor.
    cx.on_release([](LargeFileView& v, App&) { v.stop_work(); });
    reopen(cx);
}

// Asks the running count and search to stop. The jobs hold the flags by shared pointer, so they
// can still read them after the view has gone. Both pointers are used unchecked here and must hold
// a flag from construction on.
void LargeFileView::stop_work() {
    m_index_cancel->store(true);
    m_find_cancel->store(true);
}

// Opens the file anew, both at the start and when it may have changed. The old descriptor, index
// and page stay in use until apply_open gets an answer.
void LargeFileView::reopen(Cx& cx) {
    m_opening = true;
    watch_for_silence(cx);
    m_open_task = cx.spawn([path = m_path](WeakEntity<LargeFileView> weak, App& app) -> Task<void> {
        auto job = remote::look_at(app, path, [path]() -> base::Result<Opened> {
            platform::NamedFile opened = QM_TRY(platform::NamedFile::open(path));
            // Read before release(), which takes the descriptor out of the NamedFile.
            const std::uint64_t length = opened.size();
            return Opened{.file = std::make_shared<const platform::UniqueFd>(std::move(opened).release()),
                          .length = length};
        });
        base::Result<Opened> opened = co_await std::move(job);
        weak.update_if_live(app, [&](LargeFileView& v, Cx& cx) { v.apply_open(std::move(opened), cx); });
    });
}

// An open or a page read on a drive that does not answer waits on the
// drive's own thread; by the drive's deadline the view says so, in the
// drive's own words, rather than show an empty file.
void LargeFileView::watch_for_silence(Cx& cx) {
    auto landed = remote::landed_drive(m_path);
    // A path that is not on such a drive needs no watch.
    if (!landed) return;
    m_unanswered_task = cx.spawn(
        [drive = std::move(landed->drive), path = m_path](WeakEntity<LargeFileView> weak, App& app) -> Task<void> {
            auto limit = remote::drive_silence_at(app, path);
            co_await std::move(limit);
            weak.update_if_live(app, [&](LargeFileView& v, Cx& vcx) {
                // The deadline counts only while something is still awaited; an answer that came
                // in time leaves nothing to report.
                if (!v.m_opening && !v.m_page_loading) return;
                v.m_unanswered = remote::unanswered_state(drive).sentence;
                vcx.notify();
            });
        });
}

// A look that came back tells that the drive answers again.
void LargeFileView::drive_answered() {
    // Clears the sentence and also the wait that would set it.
    m_unanswered.reset();
    m_unanswered_task = {};
}

// Takes in the result of an open. On failure only the error is set: the earlier file, index and
// page remain, so the old lines can still be read under the notice. On success the file is
// swapped, the generation moves on and a new count starts from what the index already covers.
void LargeFileView::apply_open(base::Result<Opened> opened, Cx& cx) {
    m_opening = false;
    drive_answered();
    if (!opened) {
        m_error = opened.error().with_causes();
        cx.notify();
        return;
    }
    const std::uint64_t length = opened->length;
    std::shared_ptr<const platform::UniqueFd> file = std::move(opened->file);
    m_error.reset();
    // A file that shrank is counted afresh; one that grew on from where
    // the count stopped.
    if (length < m_index->scanned()) {
        // The new length is held against the bytes counted so far. With 10 MB counted, a length of
        // 4 MB starts a new index, while 12 MB keeps it and only the last 2 MB are counted. The
        // page and the match go with the old index, since their line numbers and offsets belong to
        // the former content.
        m_index = large::LineIndex::create();
        m_page.reset();
        m_has_match = false;
    }
    m_file = std::move(file);
    m_file_len = length;
    // Part of the page key: the same top and row count must be read again once the file has been
    // reopened.
    ++m_generation;
    // The old count is told to stop through its own flag and the new one gets a fresh flag.
    // Setting the old one back to false could let the earlier job run on beside the new one.
    m_index_cancel->store(true);
    m_index_cancel = std::make_shared<std::atomic<bool>>(false);
    m_counting = true;
    m_counting_flag->store(true);
    m_index_task = cx.spawn([path = m_path, file = m_file, index = m_index, stop = m_index_cancel, end = m_file_len,
                             counting = m_counting_flag](WeakEntity<LargeFileView> weak, App& app) -> Task<void> {
        // Stands as the result when the loop has nothing to do, as when a fully counted file is
        // reopened at the same length.
        base::Result<large::IndexOutcome> outcome = large::IndexOutcome::Done;
        // Each stretch is a job of its own, so the drive gets free between them. For a file of two
        // and a half stretches the jobs end at 1, 2 and 2.5 stretches, the last one held back by
        // `end`.
        for (std::uint64_t from = index->scanned(); from < end && !stop->load();) {
            const std::uint64_t until = std::min(end, from + count_stretch);
            auto job = remote::look_at(app, path, [file, index, stop, until] {
                return large::build_index(file->get(), *index, *stop, until);
            });
            outcome = co_await std::move(job);
            // A file cut short since the open ends the count where it ends.
            if (!outcome || *outcome == large::IndexOutcome::Stopped || index->scanned() <= from) break;
            // Taken from the index and not from `until`, so that the next stretch starts where the
            // count really stopped.
            from = index->scanned();
        }
        // Done before the view is looked up, since the progress loop and a running search read
        // this flag whether or not the update below goes through.
        counting->store(false);
        weak.update_if_live(app, [&](LargeFileView& v, Cx& cx) {
            // A count of an index since replaced must not end the counting state, or report an
            // error, for the new one.
            if (v.m_index != index) return;
            v.m_counting = false;
            if (!outcome) v.m_error = "Could not read the file: " + outcome.error().message();
            // While counting, render does not move to the end, so a followed file jumps there
            // here, once the total is known.
            if (v.m_state.follow) v.m_state.scroll_to_end(v.total());
            cx.notify();
        });
    });
    // The count so far shows while it runs: the view is drawn again now and then.
    m_progress_task = cx.spawn([counting = m_counting_flag](WeakEntity<LargeFileView> weak, App& app) -> Task<void> {
        // Looks at the flag before each pause, so at most one more redraw follows after the count
        // has ended.
        while (counting->load()) {
            co_await app.timer(progress_pause);
            // Ends the loop when the view has gone, even if the count never got to clear its flag.
            if (!weak.upgrade()) co_return;
            weak.update_if_live(app, [](LargeFileView&, Cx& cx) { cx.notify(); });
        }
    });
    cx.notify();
}

// Reads the rows now wanted, beginning at the checkpoint the index gives for the top line instead
// of the start of the file. Everything the job needs is captured by value, so scrolling during the
// read does not change what is being read.
void LargeFileView::load_page(Cx& cx) {
    const PageKey key{m_state.top, m_state.rows, m_generation};
    const large::Checkpoint from = m_index->checkpoint_for_line(m_state.top);
    // Keeps render from starting a second read while this one runs; it also tells the silence
    // watch that an answer is due.
    m_page_loading = true;
    watch_for_silence(cx);
    m_page_task = cx.spawn([path = m_path, file = m_file, index = m_index, limit = m_file_len, from, key](
                               WeakEntity<LargeFileView> weak, App& app) -> Task<void> {
        auto job = remote::look_at(app, path, [file, limit, from, key] {
            return large::read_lines(file->get(), limit, from.line, from.offset, key.top, key.rows);
        });
        auto lines = co_await std::move(job);
        weak.update_if_live(app, [&](LargeFileView& v, Cx& cx) {
            // Cleared before the index is compared, or a page that is thrown away would block all
            // later reads.
            v.m_page_loading = false;
            // A reopen still waiting keeps its own watch and sentence; the answer to a page read
            // says nothing about that open.
            if (!v.m_opening) v.drive_answered();
            // A page of an index since replaced tells of a file that is gone.
            if (v.m_index != index) return;
            if (lines) {
                v.m_page = std::move(*lines);
                // The key asked for is stored, not the present one. If the top was 100 at the
                // request and is 140 now, render finds the keys different and reads again for 140.
                v.m_page_key = key;
            } else {
                v.m_page.reset();
                QM_WARN("reading lines of a large file failed: {}", lines.error().with_causes());
            }
            cx.notify();
        });
    });
}

// Searches from the last match, or from the top line if there is none yet. Without an open file or
// a usable query it returns early and leaves the running search and its message alone.
void LargeFileView::find(bool backward, Cx& cx) {
    if (!m_file) return;
    auto query = large::FindQuery::create(m_find_input.text());
    if (!query) return;
    // A new search stops the one before it. As with the count, a fresh flag is made so that the
    // old job stays stopped.
    m_find_cancel->store(true);
    m_find_cancel = std::make_shared<std::atomic<bool>>(false);
    m_message = "Searching…";
    cx.notify();
    large::FindRequest request{.query = std::move(*query),
                               .backward = backward,
                               .current = m_has_match ? std::optional(m_match_offset) : std::nullopt,
                               .top_from = m_index->checkpoint_for_line(m_state.top),
                               .top = m_state.top};
    m_find_task = cx.spawn([path = m_path, file = m_file, len = m_file_len, index = m_index,
                            request = std::move(request), cancel = m_find_cancel,
                            counting = m_counting_flag](WeakEntity<LargeFileView> weak, App& app) -> Task<void> {
        auto job = remote::look_at(
            app, path, [=] { return large::find_match(file->get(), len, *index, request, *cancel, *counting); });
        auto found = co_await std::move(job);
        weak.update_if_live(app, [&](LargeFileView& v, Cx& cx) {
            // The result has two layers: an error, or an optional that is empty when nothing was
            // found. In both of those cases the earlier match keeps its mark and stays the
            // starting point for the next search.
            if (!found) {
                v.m_message = "Search failed: " + found.error().message();
            } else if (!*found) {
                v.m_message = "No matches.";
            } else {
                v.m_has_match = true;
                v.m_match_line = (*found)->line;
                v.m_match_offset = (*found)->offset;
                // show_match moves the view to the line and also gives the text for the message
                // line.
                v.m_message = v.m_state.show_match((*found)->line, v.total());
            }
            cx.notify();
        });
    });
}

// Copies the selected lines by reading them from the file, since the selection may reach far
// beyond the page in memory. The first and the last line each get their own checkpoint.
void LargeFileView::copy_selection(gui::Window& window, Cx& cx) {
    if (!m_state.has_selection || !m_file) return;
    const std::uint64_t first = std::min(m_state.anchor, m_state.head);
    const std::uint64_t last = std::max(m_state.anchor, m_state.head);
    // The window may close during the read, so it is held weakly and looked up again before its
    // clipboard is used.
    std::weak_ptr<gui::Window*> window_handle = window.weak_handle();
    m_copy_task =
        cx.spawn([path = m_path, file = m_file, len = m_file_len, first, last,
                  first_from = m_index->checkpoint_for_line(first), last_from = m_index->checkpoint_for_line(last),
                  window_handle](WeakEntity<LargeFileView> weak, App& app) -> Task<void> {
            auto job = remote::look_at(app, path, [=] {
                return large::copy_lines_text(file->get(), len, first_from, first, last_from, last);
            });
            auto copied = co_await std::move(job);
            weak.update_if_live(app, [&](LargeFileView& v, Cx& cx) {
                // Three outcomes: an error is reported, a text goes to the clipboard with a
                // message that knows whether it was cut, and an empty result changes nothing, not
                // even the message.
                if (!copied) {
                    v.m_message = "Could not copy: " + copied.error().message();
                } else if (*copied) {
                    if (auto w = window_handle.lock(); w && *w)
                        (*w)->clipboard().write({.plain = (*copied)->text, .html = {}});
                    v.m_message = large::copied_message((*copied)->cut, first, last);
                } else {
                    return;
                }
                cx.notify();
            });
        });
}

// Takes a line number counted from 1 and moves to that row, counted from 0.
void LargeFileView::go_to_typed_line(Cx& cx) {
    const std::string& typed = m_line_input.text();
    std::uint64_t line = 0;
    const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), line);
    // The whole text must be a number: an empty box, "12a", " 5", "+5", a value too large for 64
    // bits and 0 are all ignored. Ruling out 0 also keeps line - 1 from wrapping round.
    if (ec != std::errc() || end != typed.data() + typed.size() || line == 0) return;
    // Follow has to go off first, or the next render would scroll straight back to the end.
    m_state.follow = false;
    (void)m_state.scroll_to(line - 1, total());
    // Held to the last line: typing 500 in a file of 200 lines presses row 199. With no lines
    // counted yet it is row 0, as total() - 1 would wrap.
    m_state.press_row(std::min(line - 1, total() == 0 ? 0 : total() - 1), false);
    cx.notify();
}

void LargeFileView::toggle_follow(Cx& cx) {
    m_state.toggle_follow(total());
    cx.notify();
}

// m_state decides what a key means and handles the scrolling itself; only what needs the window,
// the inputs or the clipboard comes back as an action to carry out here. It is told whether the
// view itself has the focus, because keys typed into the two inputs can pass through this handler
// as well.
void LargeFileView::key(gui::KeyDownEvent& event, gui::Window& window, Cx& cx) {
    const gui::Keystroke& k = event.keystroke();
    const bool secondary = k.modifiers.control || k.modifiers.platform;
    const large::KeyOutcome outcome = m_state.key(k.key, secondary, m_focus.is_focused(window), total());
    if (outcome.stop_propagation) event.stop_propagation();
    switch (outcome.action) {
        case large::KeyOutcome::Action::FocusFind:
            m_find_input.focus_handle().focus(window);
            break;
        case large::KeyOutcome::Action::FocusLine:
            m_line_input.focus_handle().focus(window);
            break;
        case large::KeyOutcome::Action::Copy:
            copy_selection(window, cx);
            break;
        case large::KeyOutcome::Action::None:
            break;
    }
    // An action redraws even when the state did not ask for it, since focus or the message may
    // have changed.
    if (outcome.redraw || outcome.action != large::KeyOutcome::Action::None) cx.notify();
}

namespace {

// A handler that runs `operation` on the view while it lives.
template <typename Operation>
auto on_view(WeakEntity<LargeFileView> self, Operation operation) {
    // The event type is left open, so one wrapper serves both the clicks and the wheel.
    return [self, operation](const auto& event, gui::Window& w, App& app) {
        self.update_if_live(app, [&](LargeFileView& v, Cx& cx) { operation(v, event, w, cx); });
    };
}

gui::Element input_box(float width_rem, const App& app) {
    return gui::div()
        .w(gui::rem(width_rem))
        .px(gui::rem(0.375))
        .rounded(gui::px(4))
        .border(1)
        .border_color(kit::color(app, "input.border"))
        .text_color(kit::color(app, "foreground"));
}

gui::Element notice_line(std::string id, std::string text, QColor color) {
    return gui::div().id(std::move(id)).px(gui::rem(0.75)).text_xs().text_color(color).child(std::move(text));
}

}  // namespace

// Builds the status text, the find and line boxes and their buttons. The counts are handed in by
// render, so the status speaks of the same moment as the rows and the scrollbar. A drive that does
// not answer has its sentence shown in place of the status.
gui::Element LargeFileView::render_toolbar(gui::Window& window, const large::LineIndexState& counts, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<LargeFileView> self = cx.weak_entity();
    return gui::div()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(gui::rem(0.5))
        .px(gui::rem(0.75))
        .py(gui::rem(0.25))
        .border_b(1)
        .border_color(kit::color(app, "border"))
        .text_xs()
        .text_color(kit::color(app, "muted.foreground"))
        .child(gui::div()
                   .id("large-status")
                   .flex_1()
                   .min_w(gui::px(0))
                   .truncate()
                   .child(m_unanswered ? *m_unanswered
                                       : "Read-only · " + large::status_text(m_file_len, counts.line_count(),
                                                                             counts.scanned, m_counting)))
        .child(input_box(11.25, app)
                   // Shift+Enter finds backwards; the input would take it as a new line.
                   .capture_action<gui::Newline>([self](const gui::Newline&, gui::Window& w, App& app) {
                       w.stop_propagation();
                       self.update_if_live(app, [](LargeFileView& v, Cx& cx) { v.find(true, cx); });
                   })
                   .child(gui::text_input(m_find_input).id("large-find").w_full()))
        .child(kit::icon_button(window, "large-find-prev", "icons/chevron-up.svg")
                   .ghost()
                   .xsmall()
                   .tooltip(fmt::format("Previous match ({})", ui::shortcut_label("shift-enter")))
                   .on_click(on_view(
                       self, [](LargeFileView& v, const gui::ClickEvent&, gui::Window&, Cx& cx) { v.find(true, cx); })))
        .child(kit::icon_button(window, "large-find-next", "icons/chevron-down.svg")
                   .ghost()
                   .xsmall()
                   .tooltip("Next match (Enter)")
                   .on_click(on_view(self, [](LargeFileView& v, const gui::ClickEvent&, gui::Window&,
                                              Cx& cx) { v.find(false, cx); })))
        .child(input_box(4.5, app).child(gui::text_input(m_line_input).id("large-line-input").w_full()))
        .child(kit::icon_button(window, "large-follow", "icons/arrow-down.svg")
                   .ghost()
                   .xsmall()
                   .selected(m_state.follow)
                   .tooltip("Follow the end as the file grows")
                   .on_click(on_view(self, [](LargeFileView& v, const gui::ClickEvent&, gui::Window&, Cx& cx) {
                       v.toggle_follow(cx);
                   })));
}

// The rows of the page in memory: drawing costs the same for any file.
gui::Element LargeFileView::render_rows(std::uint64_t all, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<LargeFileView> self = cx.weak_entity();
    // The width follows the line count of the file, not the numbers in view, so the text does not
    // shift sideways while scrolling. 12,345 lines need five digits; fewer than 1,000, or none,
    // still get three. The 16 leaves room beside the number.
    const double gutter =
        static_cast<double>(std::max<std::size_t>(3, digits(std::max<std::uint64_t>(all, 1)))) * large::k_column_width +
        16.0;
    const std::uint64_t first = std::min(m_state.anchor, m_state.head);
    const std::uint64_t last = std::max(m_state.anchor, m_state.head);
    gui::Element rows = gui::div().flex_col().w_full();
    if (!m_page) return rows;
    // The page may still be the one read for a taller pane, or hold fewer lines than fit near the
    // end of the file.
    const std::size_t shown = std::min<std::size_t>(m_page->size(), m_state.rows);
    for (std::size_t i = 0; i < shown; ++i) {
        const large::PageLine& line = (*m_page)[i];
        gui::Element row = gui::div()
                               .id(fmt::format("large-line-{}", line.number))
                               .flex_row()
                               .flex_none()
                               .items_center()
                               .w_full()
                               .h(gui::px(large::k_row_height))
                               .whitespace_nowrap();
        if (m_state.has_selection && line.number >= first && line.number <= last)
            row = std::move(row).bg(kit::color(app, "selection.background"));
        // Set after the selection colour, so a selected line that is also the match shows as the
        // match.
        if (m_has_match && line.number == m_match_line)
            row = std::move(row).bg(faded(kit::color(app, "base.yellow"), 0.22f));
        row = std::move(row)
                  .on_mouse_down(
                      [self, number = line.number](const gui::MouseDownEvent& event, gui::Window& w, App& app) {
                          if (event.button != gui::MouseButton::Left) return;
                          self.update_if_live(app, [&](LargeFileView& v, Cx& cx) {
                              v.m_state.press_row(number, event.modifiers.testFlag(Qt::ShiftModifier));
                              // The root tracks this focus handle, so after a click in the rows
                              // the keys go to the view and no longer to an input.
                              v.m_focus.focus(w);
                              cx.notify();
                          });
                      })
                  .child(gui::div()
                             .flex_none()
                             .w(gui::px(static_cast<float>(gutter)))
                             .pr(gui::rem(0.75))
                             .flex_row()
                             .justify_end()
                             .text_color(faded(kit::color(app, "muted.foreground"), 0.7f))
                             .child(std::to_string(line.number + 1)))
                  .child(gui::div()
                             .flex_1()
                             .min_w(gui::px(0))
                             .overflow_hidden()
                             .child(from_column(line.text, m_state.column)));
        // Very long lines carry their full size in bytes at the right edge, outside the clipped
        // text. A line of 5,000 bytes gets the tag, one of exactly 4,096 does not.
        if (line.end - line.start > 4096)
            row = std::move(row).child(gui::div()
                                           .flex_none()
                                           .px(gui::rem(0.5))
                                           .text_color(kit::color(app, "muted.foreground"))
                                           .child("… " + size_without_bytes(line.end - line.start)));
        rows = std::move(rows).child(std::move(row));
    }
    return rows;
}

// Wraps the rows in the area that measures itself and takes the wheel. Its measured height decides
// how many rows m_state asks for, and so what the next page read covers.
gui::Element LargeFileView::render_lines_area(gui::Element rows, Cx& cx) {
    const WeakEntity<LargeFileView> self = cx.weak_entity();
    return gui::div()
        .id("large-lines")
        .flex_1()
        .min_w(gui::px(0))
        .overflow_hidden()
        .font_family(kit::active_theme(cx.app()).mono_font_family)
        .text_size(gui::px(13))
        .line_height(gui::px(large::k_row_height))
        .on_layout([self](const QRectF& bounds, gui::Window& w, App& app) {
            self.update_if_live(app, [&](LargeFileView& v, Cx& cx) {
                // Layout runs again with each frame; without this test every frame would queue
                // another update.
                if (v.m_lines_bounds == bounds) return;
                v.m_lines_bounds = bounds;
                (void)w;
                // Rows follow the measured height in the next frame.
                cx.defer([self = cx.weak_entity(), height = bounds.height()](App& app) {
                    self.update_if_live(app, [&](LargeFileView& v, Cx& cx) {
                        // Redraws only when the number of rows changed, so a resize by less than a
                        // row costs nothing more.
                        if (v.m_state.set_rows_from_height(static_cast<float>(height), v.total())) cx.notify();
                    });
                });
            });
        })
        .on_scroll_wheel(on_view(self,
                                 [](LargeFileView& v, const gui::ScrollWheelEvent& event, gui::Window&, Cx& cx) {
                                     if (v.m_state.wheel(static_cast<float>(event.delta.x()),
                                                         static_cast<float>(event.delta.y()),
                                                         event.modifiers.testFlag(Qt::ShiftModifier), v.total()))
                                         cx.notify();
                                 }))
        .child(std::move(rows));
}

gui::Element LargeFileView::render_scrollbar(std::uint64_t all, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<LargeFileView> self = cx.weak_entity();
    gui::Element scrollbar =
        gui::div()
            .id("large-scrollbar")
            .relative()
            .flex_none()
            .w(gui::px(10))
            .h_full()
            .on_layout([self](const QRectF& bounds, gui::Window&, App& app) {
                self.update_if_live(app, [&](LargeFileView& v, Cx&) {
                    // The track is kept for presses and drags, which have to turn a pointer
                    // position into a line. It is stored without asking for a redraw.
                    v.m_track = large::Track{static_cast<float>(bounds.top()), static_cast<float>(bounds.height())};
                });
            })
            .on_mouse_down([self](const gui::MouseDownEvent& event, gui::Window&, App& app) {
                if (event.button != gui::MouseButton::Left) return;
                self.update_if_live(app, [&](LargeFileView& v, Cx& cx) {
                    if (v.m_state.press_scrollbar(static_cast<float>(event.position.y()), v.m_track, v.total()))
                        cx.notify();
                });
            });
    // Before the first layout there is no measured track, so 400 stands in for its height.
    const float track_height = m_track ? m_track->height : 400.0f;
    // No thumb is drawn when scrollbar_thumb gives none; the bare track still takes its place in
    // the row.
    if (auto thumb = large::scrollbar_thumb(m_state.top, m_state.rows, all, track_height))
        scrollbar = std::move(scrollbar).child(
            gui::div()
                .id("large-scrollbar-thumb")
                .absolute()
                .left(gui::px(2))
                .top(gui::px(thumb->top))
                .w(gui::px(6))
                .h(gui::px(thumb->height))
                .rounded(gui::px(3))
                .bg(faded(kit::color(app, "muted.foreground"), m_state.dragging_scrollbar ? 0.6f : 0.35f)));
    return scrollbar;
}

// Draws the view and starts the page read it needs. The order matters: following may move the top,
// the page key is built from that top, and only then can the held page be compared with it.
gui::Element LargeFileView::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    // Left out while counting, when the total is still growing; the end of the count does the
    // scroll instead.
    if (m_state.follow && !m_counting) m_state.scroll_to_end(total());
    const PageKey key{m_state.top, m_state.rows, m_generation};
    // A page that no longer fits is still drawn until its successor arrives, so scrolling does not
    // flash empty rows.
    if (m_file && !m_page_loading && (!m_page || m_page_key != key)) load_page(cx);
    // Taken once, so that the toolbar, the gutter and the scrollbar agree even if the count moves
    // on in the background meanwhile.
    const large::LineIndexState counts = m_index->snapshot();
    const std::uint64_t all = counts.line_count();
    const WeakEntity<LargeFileView> self = cx.weak_entity();

    gui::Element root =
        gui::div()
            .id("large-file")
            .key_context("LargeFileView")
            .track_focus(m_focus)
            .flex_col()
            .size_full()
            .min_h(gui::px(0))
            .bg(kit::color(app, "background"))
            .text_color(kit::color(app, "foreground"))
            .on_key_down([self](gui::KeyDownEvent& event, gui::Window& w, App& app) {
                self.update_if_live(app, [&](LargeFileView& v, Cx& cx) { v.key(event, w, cx); });
            })
            .on_mouse_move([self](const gui::MouseMoveEvent& event, gui::Window&, App& app) {
                // Handled on the root and not on the scrollbar, so a drag goes on when the pointer
                // slips off the strip of 10 pixels. The state also learns whether the left button
                // is still down.
                self.update_if_live(app, [&](LargeFileView& v, Cx& cx) {
                    if (v.m_state.move_pointer(static_cast<float>(event.position.y()),
                                               event.pressed == gui::MouseButton::Left, v.m_track, v.total()))
                        cx.notify();
                });
            })
            .on_mouse_up([self](const gui::MouseUpEvent& event, gui::Window&, App& app) {
                if (event.button != gui::MouseButton::Left) return;
                self.update_if_live(app, [&](LargeFileView& v, Cx& cx) {
                    if (v.m_state.release_pointer()) cx.notify();
                });
            })
            .child(render_toolbar(window, counts, cx));
    // The error is a line above the rows, not in their place, so lines already read stay visible.
    if (m_error)
        root = std::move(root).child(
            notice_line("large-error", *m_error, kit::color(app, "danger.background")).py(gui::rem(0.25)));
    root = std::move(root).child(gui::div()
                                     .flex_row()
                                     .flex_1()
                                     .min_h(gui::px(0))
                                     .child(render_lines_area(render_rows(all, cx), cx))
                                     .child(render_scrollbar(all, cx)));
    // Results of searching and copying stand below the rows and stay until another message
    // replaces them.
    if (m_message)
        root = std::move(root).child(notice_line("large-message", *m_message, kit::color(app, "muted.foreground"))
                                         .border_t(1)
                                         .border_color(kit::color(app, "border"))
                                         .py(gui::rem(0.125)));
    return root;
}

}  // namespace documents
