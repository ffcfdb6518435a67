/*
 * Turns one blame run into a scrolling list of rows. The list builder works out the range of
 * commit times once and shares it with its row callback, which derives each row's bar strength and
 * label from the line's index alone. Rows are counted by the file's lines, while entries are
 * looked up by index and may be missing, so the helpers accept an index without an entry. The
 * status bar's text is made apart from this, straight from the blame run.
 */
#include "documents/blame_view.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/text.h"
#include "gui/list_element.h"
#include "kit/theme.h"
#include "theme/appearance.h"
#include "ui/time_labels.h"

namespace documents {

namespace {

// Null when git reported fewer entries than the file has lines. The pointer is into the shared
// blame, so it is good only while the rows hold that.
const git::BlameLine* entry_at(const BlameRows& rows, std::size_t index) {
    return index < rows.blame->entries.size() ? &rows.blame->entries[index] : nullptr;
}

// Git's blame marks a line that is not committed with an id made of zeros only. The test for empty
// is needed because a search for another character finds nothing in an empty id either.
bool uncommitted(std::string_view commit) {
    return !commit.empty() && commit.find_first_not_of('0') == std::string_view::npos;
}

// "Ann Lee" gives "Ann"; an author that is empty or only spaces comes back unchanged. The result
// is a view into the argument.
std::string_view first_word(std::string_view author) {
    std::vector<std::string_view> words = base::split_unicode_space(author);
    return words.empty() ? author : words.front();
}

}  // namespace

BlameRows blame_rows_of(std::shared_ptr<const FileBlame> blame, QColor bar_colour) {
    BlameRows rows{.blame = std::move(blame), .bar_colour = bar_colour};
    std::optional<std::int64_t> oldest;
    bool any = false;
    for (const git::BlameLine& entry : rows.blame->entries) {
        // The first entry sets the value instead of competing with the initial 0, which would
        // otherwise win over times before 1970.
        rows.newest = any ? std::max(rows.newest, entry.author_time) : entry.author_time;
        any = true;
        // Entries without a time are left out: a single 0 would stretch the range back to 1970 and
        // make all real commits look almost equally new. Times 0, 100 and 300 give oldest 100 and
        // newest 300.
        if (entry.author_time > 0) oldest = oldest ? std::min(*oldest, entry.author_time) : entry.author_time;
    }
    rows.oldest = oldest.value_or(rows.newest);
    return rows;
}

float blame_bar_alpha(const BlameRows& rows, std::size_t index) {
    const git::BlameLine* entry = entry_at(rows, index);
    const auto full = static_cast<float>(rows.bar_colour.alphaF());
    if (!entry) return 0.0f;
    if (entry->author_time <= 0) return full;
    // At least 1, so that entries sharing one time do not divide by zero; their age is then 0 and
    // their bars get the 0.15 share.
    const auto span = static_cast<float>(std::max<std::int64_t>(rows.newest - rows.oldest, 1));
    // The subtraction is done on integers first, since a float cannot tell apart present-day times
    // that are a few seconds from each other. With oldest 100 and newest 300, a time of 200 has
    // age 0.5 and gets 0.15 + 0.375 = 0.525 of the colour's alpha.
    const float age = static_cast<float>(entry->author_time - rows.oldest) / span;
    return full * std::clamp(0.15f + 0.75f * age, 0.0f, 1.0f);
}

std::optional<std::string> blame_label(const BlameRows& rows, std::size_t index, const runtime::Clock& clock) {
    const git::BlameLine* entry = entry_at(rows, index);
    if (index > 0) {
        const git::BlameLine* previous = entry_at(rows, index - 1);
        // If either entry is missing the pointers are compared, and they are equal only when both
        // are null. With 10 entries for 12 lines, index 10 starts a run with an empty label and
        // index 11 continues it with none.
        const bool same = previous && entry ? previous->commit == entry->commit : previous == entry;
        if (same) return std::nullopt;
    }
    if (!entry) return std::string();
    if (uncommitted(entry->commit)) return std::string("Not committed yet");
    return fmt::format("{}, {}", first_word(entry->author), ui::relative_time_label(clock, entry->author_time));
}

std::optional<std::string> blame_status_text(const FileBlame* blame, std::size_t index, bool unsaved) {
    if (!blame || unsaved || index >= blame->entries.size()) return std::nullopt;
    const git::BlameLine& entry = blame->entries[index];
    if (uncommitted(entry.commit)) return std::string("Not committed yet");
    // Days by floor division, so that times before 1970 fall on the day before.
    const std::int64_t days =
        entry.author_time >= 0 ? entry.author_time / 86400 : -((-entry.author_time + 86399) / 86400);
    // A time of -1 gives day -1, which is 1969-12-31, and 86399 still gives day 0; plain division
    // would put both on 1970-01-01.
    const std::chrono::year_month_day day{std::chrono::sys_days{std::chrono::days{days}}};
    return fmt::format("{}, {:04}-{:02}-{:02}: {}", entry.author, static_cast<int>(day.year()),
                       static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), entry.summary);
}

gui::Element blame_row(const BlameRows& rows, std::size_t index, const runtime::App& app) {
    QColor bar = rows.bar_colour;
    // Set and not multiplied, because the computed alpha already includes that of the bar colour.
    bar.setAlphaF(blame_bar_alpha(rows, index));
    const QColor muted = kit::color(app, "muted.foreground");
    // The cell is there at its fixed width even when the line has no label, so that numbers and
    // text stay aligned along a run of one commit.
    gui::Element label = gui::div().flex_none().w(gui::rem(9.375)).px(gui::rem(0.5)).text_color(muted).truncate();
    if (std::optional<std::string> text = blame_label(rows, index, app.clock()))
        label = std::move(label).child(std::move(*text));
    const std::string_view line =
        index < rows.blame->lines.size() ? std::string_view(rows.blame->lines[index]) : std::string_view();
    return gui::div()
        .id(fmt::format("blame-line-{}", index))
        .flex_row()
        .items_center()
        .w_full()
        .h(gui::rem(1.25))
        .child(gui::div().flex_none().w(gui::px(3)).h_full().bg(bar))
        .child(std::move(label))
        .child(gui::div()
                   .flex_none()
                   .w(gui::rem(2.75))
                   .pr(gui::rem(0.5))
                   .flex_row()
                   .justify_end()
                   .text_color(muted)
                   .child(std::to_string(index + 1)))
        .child(gui::div()
                   .flex_1()
                   .min_w(gui::px(0))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .text_color(kit::color(app, "foreground"))
                   .child(std::string(line)));
}

gui::Element blame_list(std::shared_ptr<const FileBlame> blame, gui::UniformListState scroll, const runtime::App& app) {
    // Read before the next statement moves the pointer away.
    const std::size_t count = blame->lines.size();
    // Shared with the row callback, which can run after this function has returned.
    auto rows = std::make_shared<const BlameRows>(blame_rows_of(std::move(blame), kit::color(app, "link")));
    return gui::uniform_list(
               std::move(scroll), count,
               [rows](std::size_t index, gui::Window&, runtime::App& app) { return blame_row(*rows, index, app); })
        .id("blame-lines")
        .flex_1()
        .size_full()
        .font_family(kit::active_theme(app).mono_font_family)
        .text_size(gui::rem(0.75))
        .line_height(gui::rem(1.25));
}

}  // namespace documents
