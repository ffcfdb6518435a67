/*
 * Builds three tool pages: a regular expression tester, a comparison of two texts, and a Markdown
 * preview with its HTML. Change events from a page's inputs call its recompute step, which copies
 * the texts, hands the heavy work to a background task and stores the result through a weak
 * reference if the page is still alive. Short Markdown texts are converted on the spot instead.
 * Each page holds its running task in a member, where the next edit's task replaces it. Rendering
 * reads the stored result together with the editors' current text, and code that fills an input
 * editor itself calls the recompute step afterwards.
 */
#include <algorithm>

#include <QUrl>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "gui/services.h"
#include "gui/view.h"
#include "kit/copy_button.h"
#include "kit/diff/diff_view.h"
#include "kit/diff/patch_sections.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "ui/links.h"
#include "ui/markdown/checked_view.h"
#include "utils/markdown_hash.h"
#include "utils/text.h"
#include "utils_views/page_blocks.h"
#include "utils_views/tool_pages.h"

namespace utils {

namespace {

// Regex and diff runs wait this long before they start. An edit within the wait puts a new task in
// the old one's place, so keys typed at 0, 50 and 100 ms lead to one run, at about 220 ms.
constexpr runtime::Duration typing_pause = std::chrono::milliseconds(120);
// Limits the rows built for each redraw, not the search: with 350 matches the badge says 350 and
// the copy button takes all of them, while 200 rows are listed.
constexpr std::size_t listed_matches = 200;
// From this content width the two texts stand side by side.
constexpr float side_by_side_from = 56 * 16;

// The text between two offsets, or nothing when they no longer fit it.
std::string_view cut(std::string_view text, std::size_t start, std::size_t end) {
    // Offsets count bytes, so both ends must also fall between characters. In "né" (bytes 6E C3
    // A9) the range 1 to 3 gives "é", but 1 to 2 would split it and gives an empty view. The
    // result points into the text passed in and must not outlive it.
    if (start > end || end > text.size() || base::is_utf8_continuation(text, start) ||
        base::is_utf8_continuation(text, end))
        return {};
    return text.substr(start, end - start);
}

// The quotation marks make spaces at the ends of a match visible and give an empty match something
// to show.
std::string quoted(std::string_view text) { return fmt::format("\u201c{}\u201d", text); }

// The label takes all the spare width, so whatever a caller adds to the row afterwards, such as a
// copy button, lands at its right end.
gui::Element label_row(const runtime::App& app, std::string label) {
    return gui::div().flex_row().items_center().gap(gui::rem(0.5f)).child(field_label(app, std::move(label)).flex_1());
}

// Keeps its own width in a row, so a long match beside it cannot squeeze the number or position it
// shows.
gui::Element small_muted(const runtime::App& app, std::string text) {
    return gui::div()
        .flex_none()
        .text_size(gui::rem(0.75f))
        .text_color(kit::color(app, "muted.foreground"))
        .child(std::move(text));
}

// The zero minimum width lets the element become narrower than its text; without it a long match
// could push its neighbours out of the row.
gui::Element mono(const runtime::App& app, std::string text) {
    return gui::div()
        .min_w(gui::px(0))
        .font_family(kit::active_theme(app).mono_font_family)
        .text_size(gui::rem(0.875f))
        .child(std::move(text));
}

}  // namespace

// The height is fixed and may not shrink, so the amount of text in the editor does not move the
// rest of the page.
gui::Element editor_box(std::string id, const EditorInput& editor, gui::Length height) {
    return gui::div().id(std::move(id)).w_full().h(height).flex_none().child(gui::view(editor));
}

// Returns a full copy of the buffer. Tasks rely on this: they keep the copy and never read the
// editor from a background thread. The copy is made anew at each call, including those during
// rendering.
std::string editor_text(const EditorInput& editor, const runtime::App& app) {
    return editor.read(app).text().to_string();
}

// Replaces the whole content. The pages follow a change of an input editor with their own
// recompute call, so a new caller that fills an input should do the same.
void set_editor_text(const EditorInput& editor, std::string_view text, runtime::App& app) {
    editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        e.buffer().set_value(text);
        e.take_changes(cx);
        cx.notify();
    });
}

// Runs on a background thread, so it works on its own values and touches no page or editor.
// Compiling, searching and replacing happen in that order, and the first failure is returned in
// place of any partial outcome.
base::Result<RegexOutcome> regex_task(std::string pattern, std::string text, std::optional<std::string> replacement,
                                      RegexFlags flags) {
    auto compiled = compile_regex(pattern, flags);
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    auto found = find_regex_matches(*compiled, text);
    if (!found) return std::unexpected(std::move(found.error()));
    RegexOutcome outcome{.matches = std::move(*found), .replaced = std::nullopt};
    // An absent replacement means that only matches were asked for; an empty one is still a
    // replacement and deletes them. With the pattern \d+ and the text "a12b", an empty replacement
    // gives "ab".
    if (replacement) {
        auto replaced = replace_regex_matches(*compiled, text, *replacement);
        if (!replaced) return std::unexpected(std::move(replaced.error()));
        outcome.replaced = std::move(*replaced);
    }
    return outcome;
}

Regex::Regex(UtilityContext context_, runtime::WeakEntity<Regex> self_, runtime::App& app)
    : context(std::move(context_)),
      pattern(new_line_input("Pattern, e.g. (?<year>\\d{4})-(\\d{2})")),
      replacement(new_line_input("Replace with: $1, ${year}, $0 for the whole match")),
      text(new_editor_input("text", "The text to search", app)),
      output(new_editor_input("text", "", app)),
      self(std::move(self_)) {
    // One handler serves both text fields. It holds the page weakly, so an event that arrives
    // after the page is gone does nothing, and events other than a change of the text are ignored.
    const auto changed = [self = self](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& a) {
        if (event != gui::TextInputEvent::Changed) return;
        self.update_if_live(a, [](Regex& page, runtime::Context<Regex>& cx) { page.recompute(cx); });
    };
    pattern.on_event(changed);
    replacement.on_event(changed);
    text_changes = on_editor_change(text, self, app, &Regex::recompute);
}

// Starts a new run for the present pattern, flags, mode and text. Everything that alters one of
// these has to come through here, since the stored outcome is not derived again while rendering.
void Regex::recompute(runtime::Context<Regex>& cx) {
    runtime::App& app = cx.app();
    std::string typed = pattern.text();
    // An empty pattern means no question has been asked, which is different from a pattern with no
    // matches. The waiting task is dropped and the marks and output are cleared at once, without
    // the typing pause.
    if (typed.empty()) {
        computation = {};
        apply_outcome(std::nullopt, cx);
        return;
    }
    std::optional<std::string> template_text;
    // Left unset in match mode, which makes the task skip the replacing step; this is also why a
    // change of mode needs a new run.
    if (replace_mode) template_text = replacement.text();
    computation = cx.spawn([typed = std::move(typed), searched = editor_text(text, app), template_text, flags = flags](
                               runtime::WeakEntity<Regex> page, runtime::App& a) -> runtime::Task<void> {
        // The inputs were copied before this wait, so the run uses the text as it stood at the
        // edit that started it.
        co_await a.timer(typing_pause);
        auto job = a.background().spawn(
            [typed, searched, template_text, flags] { return regex_task(typed, searched, template_text, flags); });
        base::Result<RegexOutcome> done = co_await std::move(job);
        // The page may have been closed while the job ran; in that case the result is simply
        // discarded.
        page.update_if_live(a, [&](Regex& p, runtime::Context<Regex>& pcx) { p.apply_outcome(std::move(done), pcx); });
    });
}

// Takes the outcome in one of three states: none for an empty pattern, an error, or matches with
// an optional replaced text. The first two leave the marks and the output text empty, so nothing
// from an earlier run stays on screen.
void Regex::apply_outcome(std::optional<base::Result<RegexOutcome>> done, runtime::Context<Regex>& cx) {
    runtime::App& app = cx.app();
    std::vector<editor::Range> marks;
    std::string replaced;
    if (done && *done) {
        // Matches of zero length, such as those of x* in "abc", have no characters to mark. They
        // are left out here but still count and appear in the list of matches.
        for (const RegexMatch& match : (*done)->matches.matches)
            if (match.start < match.end) marks.push_back({match.start, match.end});
        if ((*done)->replaced) replaced = *(*done)->replaced;
    }
    text.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        e.set_search_matches(std::move(marks), ecx);
    });
    set_editor_text(output, replaced, app);
    // Stored last because the marks and the replaced text above are read from it before it is
    // moved.
    outcome = std::move(done);
    cx.notify();
}

void Regex::paste_text(const std::string& pasted, runtime::Context<Regex>& cx) {
    set_editor_text(text, pasted, cx.app());
    recompute(cx);
}

// Lays out the mode tabs, pattern row, flags and search text, then either the replaced text or the
// list of matches. Handlers reach the page through the weak reference, because they are called
// after this method has returned.
gui::Element Regex::render(gui::Window& window, runtime::Context<Regex>& cx) {
    runtime::App& app = cx.app();
    const QColor muted = kit::color(app, "muted.foreground");
    kit::TabBar modes = modes_bar("utility-modes");
    modes.tabs = {{.id = "regex-mode-matches", .label = "Matches"}, {.id = "regex-mode-replace", .label = "Replace"}};
    modes.selected = replace_mode ? 1 : 0;
    modes.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](Regex& page, runtime::Context<Regex>& pcx) {
            // The new mode must be set before the recompute, which reads it to decide whether to
            // pass a replacement on.
            page.replace_mode = index == 1;
            page.recompute(pcx);
        });
    };
    gui::Element column = gui::div().id("regex-page").flex_col().w_full().gap(gui::rem(0.5f));
    column.child(utility_input_page(window, app, context.id, modes));

    // Ties a button to one boolean of the flags through a pointer to member, so a single loop can
    // both show and toggle all four. A further flag needs one more entry in the table and support
    // in the regex compiler.
    struct Flag {
        std::string_view id;
        std::string_view letter;
        std::string_view description;
        bool RegexFlags::*field;
    };
    constexpr Flag flag_buttons[] = {
        {"regex-flag-i", "i", "Ignore case", &RegexFlags::ignore_case},
        {"regex-flag-m", "m", "^ and $ at every line", &RegexFlags::multiline},
        {"regex-flag-s", "s", ". takes line breaks too", &RegexFlags::dot_all},
        {"regex-flag-x", "x", "Spaces and # comments in the pattern are ignored", &RegexFlags::extended},
    };
    const std::string& mono_font = kit::active_theme(app).mono_font_family;
    gui::Element pattern_row = gui::div().flex_row().items_center().gap(gui::rem(0.25f)).font_family(mono_font);
    pattern_row.child(gui::div().flex_none().text_color(muted).child("/"));
    pattern_row.child(gui::div().flex_1().min_w(gui::px(0)).child(kit::text_field(window, "regex-pattern", pattern)));
    pattern_row.child(gui::div().flex_none().text_color(muted).child("/"));
    for (const Flag& flag : flag_buttons) {
        kit::Button button(window, std::string(flag.id));
        button.label(std::string(flag.letter)).tooltip(std::string(flag.description)).xsmall();
        if (flags.*flag.field)
            button.primary();
        else
            button.ghost();
        button.selected(flags.*flag.field);
        // Captures the member pointer by value, since the table is local to this call and gone by
        // the time of a click. The flag is flipped on the live page rather than on the value
        // drawn, and the recompute then searches with it.
        button.on_click([self = self, field = flag.field](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
            self.update_if_live(a, [&](Regex& page, runtime::Context<Regex>& pcx) {
                page.flags.*field = !(page.flags.*field);
                page.recompute(pcx);
            });
        });
        pattern_row.child(std::move(button).build());
    }
    column.child(std::move(pattern_row));
    if (replace_mode) column.child(kit::text_field(window, "regex-replacement", replacement));

    kit::Button paste_button = icon_button(window, "utility-paste", "icons/clipboard-paste.svg", "Paste");
    paste_button.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        // A clipboard without text leaves the page as it is; text that is present replaces the
        // whole search text.
        const std::optional<std::string> pasted = w.clipboard().read_text();
        if (!pasted) return;
        self.update_if_live(a, [&](Regex& page, runtime::Context<Regex>& pcx) { page.paste_text(*pasted, pcx); });
    });
    column.child(label_row(app, "Text (matches are marked)").child(paste_button.build()));
    column.child(editor_box("regex-text", text, gui::rem(replace_mode ? 9 : 11)));

    // This is the text as it stands now, while the stored matches belong to the last finished run.
    // During the typing pause and the search the two can differ, so offsets are checked or clamped
    // below before they are used.
    const std::string current = editor_text(text, app);
    // Replace mode ends with the output editor and its copy button; the list of matches is built
    // in match mode only.
    if (replace_mode) {
        const std::string after = editor_text(output, app);
        column.child(label_row(app, "After replacing")
                         .child(kit::copy_button(window, "regex-copy-replaced")
                                    .label("Copy")
                                    .xsmall()
                                    .disabled(after.empty())
                                    .value([after](gui::Window&, runtime::App&) { return after; })));
        column.child(editor_box("regex-output", output, gui::rem(9)));
        return column;
    }

    gui::Element results = gui::div().id("regex-matches").flex_col().w_full().gap(gui::rem(0.25f)).overflow_y_scroll();
    // Tells apart the outcome's three states: nothing asked yet, a failure to show with its
    // causes, and a finished search, which may still have found nothing.
    if (!outcome) {
        results.child(
            empty_hint(app, "Type a pattern. Look-around and back-references work, as in JavaScript and PCRE."));
    } else if (!*outcome) {
        results.child(note_box(app, outcome->error().with_causes()).id("regex-error"));
    } else {
        const RegexMatches& found = (*outcome)->matches;
        const std::size_t count = found.matches.size();
        // The order of the cases matters: a truncated search is tested before the singular and
        // plain counts, so that its number reads as "The first 500 matches" and not as a total.
        std::string badge = count == 0        ? "No matches"
                            : found.truncated ? fmt::format("The first {} matches", count)
                            : count == 1      ? "1 match"
                                              : fmt::format("{} matches", count);
        gui::Element head = gui::div().flex_row().items_center().gap(gui::rem(0.5f));
        head.child(tone_badge(app, std::move(badge), count == 0 ? Tone::Muted : Tone::Success).id("regex-count"));
        if (count > 0) {
            std::string all;
            // Joins the full set of matches, including those past the listed rows, with a line
            // break between them. Ranges that no longer fit the edited text add no characters.
            for (const RegexMatch& match : found.matches) {
                if (!all.empty()) all += '\n';
                all += cut(current, match.start, match.end);
            }
            head.child(gui::div().flex_1());
            head.child(kit::copy_button(window, "regex-copy-matches")
                           .label("Copy matches")
                           .xsmall()
                           .value([all = std::move(all)](gui::Window&, runtime::App&) { return all; }));
        }
        results.child(std::move(head));
        std::size_t line = 1;
        std::size_t counted = 0;
        for (std::size_t k = 0; k < std::min(count, listed_matches); ++k) {
            const RegexMatch& match = found.matches[k];
            // Clamped because the text may have become shorter since the search; counting up to
            // the old offset would run past its end.
            const std::size_t upto = std::min(match.start, current.size());
            // Counting goes forward only. A start before the counted part keeps the present line
            // number instead of forming a reversed range.
            if (upto >= counted) {
                line += static_cast<std::size_t>(std::count(current.begin() + static_cast<std::ptrdiff_t>(counted),
                                                            current.begin() + static_cast<std::ptrdiff_t>(upto), '\n'));
                counted = upto;
            }
            gui::Element row = gui::div().id(fmt::format("regex-match-{}", k)).flex_col().gap(gui::rem(0.125f));
            // The row number and the line number start at 1, while the position after "at" is a
            // byte offset that starts at 0.
            row.child(gui::div()
                          .flex_row()
                          .items_center()
                          .gap(gui::rem(0.5f))
                          .child(small_muted(app, std::to_string(k + 1)))
                          .child(mono(app, quoted(cut(current, match.start, match.end))).flex_1())
                          .child(small_muted(app, fmt::format("line {}, at {}", line, match.start))));
            // A group outside the path taken is told apart from one that matched nothing. For
            // (a)|(b) on "b", group 1 took no part and group 2 is “b”; a group that matched an
            // empty string shows an empty pair of quotes.
            for (const RegexGroup& group : match.groups) {
                row.child(gui::div()
                              .flex_row()
                              .items_center()
                              .gap(gui::rem(0.5f))
                              .pl(gui::rem(1.25f))
                              .child(small_muted(app, fmt::format("{}:", group.label)))
                              .child(group.took_part ? mono(app, quoted(cut(current, group.start, group.end)))
                                                     : small_muted(app, "(took no part)")));
            }
            results.child(std::move(row));
        }
    }
    column.child(std::move(results));
    return column;
}

// Makes two diffs of the same pair, because they serve different ends: the patch to copy has three
// lines of context around a change, while the viewer's version asks for the whole text as context.
// It runs on a background thread and uses only its arguments.
DiffOutcome diff_task(const std::string& before, const std::string& after, bool ignore_spaces) {
    DiffOutcome outcome{.patch = unified_diff(before, after, 3, ignore_spaces), .files = {}};
    const std::string whole = unified_diff(before, after, whole_text_context, ignore_spaces);
    // The parser reads Git output, so the bare diff gets a file header with a placeholder name. An
    // empty diff is not parsed and leaves the file list empty, which the page then shows as two
    // equal texts.
    if (!whole.empty()) outcome.files = git::parse_unified_diff("diff --git a/text b/text\n" + whole);
    return outcome;
}

Diff::Diff(UtilityContext context_, runtime::WeakEntity<Diff> self_, runtime::App& app)
    : context(std::move(context_)),
      before(new_editor_input("text", "Before", app)),
      after(new_editor_input("text", "After", app)),
      self(std::move(self_)) {
    // Both editors lead to the same recompute, which reads the two of them again, so it does not
    // matter which one changed.
    changes.push_back(on_editor_change(before, self, app, &Diff::recompute));
    changes.push_back(on_editor_change(after, self, app, &Diff::recompute));
}

// Compares copies of both texts after the typing pause. Until the new result arrives, the page
// goes on showing the previous one.
void Diff::recompute(runtime::Context<Diff>& cx) {
    runtime::App& app = cx.app();
    std::string old_text = editor_text(before, app);
    std::string new_text = editor_text(after, app);
    // Only when both sides are empty is there nothing to compare. With one side filled the diff
    // still runs and shows its lines as added or removed.
    if (old_text.empty() && new_text.empty()) {
        has_result = false;
        patch.clear();
        pending = {};
        files.clear();
        cx.notify();
        return;
    }
    pending = cx.spawn([old_text = std::move(old_text), new_text = std::move(new_text), spaces = ignore_spaces](
                           runtime::WeakEntity<Diff> page, runtime::App& a) -> runtime::Task<void> {
        co_await a.timer(typing_pause);
        auto job = a.background().spawn([old_text, new_text, spaces] { return diff_task(old_text, new_text, spaces); });
        DiffOutcome done = co_await std::move(job);
        page.update_if_live(a, [&](Diff& p, runtime::Context<Diff>& pcx) {
            // Marks that a comparison has finished. Counts of zero alone could not tell equal
            // texts from a page that has compared nothing yet.
            p.has_result = true;
            p.added = 0;
            p.removed = 0;
            // One header was put before the diff, so the first file holds all the hunks. The first
            // character of a line gives its kind: " same", "-old", "+new" count as one removed and
            // one added, and context lines count as neither. This has to happen before the files
            // are moved into the page.
            if (!done.files.empty()) {
                for (const git::DiffHunk& hunk : done.files.front().hunks)
                    for (const std::string& line : hunk.lines) {
                        if (line.starts_with('+')) ++p.added;
                        if (line.starts_with('-')) ++p.removed;
                    }
            }
            p.patch = std::move(done.patch);
            p.files = std::move(done.files);
            pcx.notify();
        });
    });
}

// Pasted text goes to the first editor; the second keeps its content.
void Diff::paste_text(const std::string& text, runtime::Context<Diff>& cx) {
    set_editor_text(before, text, cx.app());
    recompute(cx);
}

void Diff::swap(runtime::Context<Diff>& cx) {
    runtime::App& app = cx.app();
    // The first text is copied before its editor is overwritten; otherwise both sides would end up
    // with the second text. The recompute comes after both writes and so sees the finished swap.
    const std::string old_text = editor_text(before, app);
    set_editor_text(before, editor_text(after, app), app);
    set_editor_text(after, old_text, app);
    recompute(cx);
}

gui::Element Diff::render(gui::Window& window, runtime::Context<Diff>& cx) {
    runtime::App& app = cx.app();
    gui::Element controls = gui::div().flex_row().items_center().gap(gui::rem(0.5f));
    controls.child(kit::checkbox(window, "diff-ignore-space")
                       .label("Ignore spaces")
                       .checked(ignore_spaces)
                       .on_change([self = self](bool on, gui::Window&, runtime::App& a) {
                           self.update_if_live(a, [&](Diff& page, runtime::Context<Diff>& pcx) {
                               page.ignore_spaces = on;
                               // Ignoring spaces changes the diff itself, so it needs a new run,
                               // unlike the layout tabs below, which only draw the stored hunks in
                               // another way.
                               page.recompute(pcx);
                           });
                       }));
    kit::Button swap_button(window, "diff-swap");
    swap_button.label("Swap").ghost().xsmall().icon("icons/arrow-left-right.svg");
    swap_button.on_click([self = self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [](Diff& page, runtime::Context<Diff>& pcx) { page.swap(pcx); });
    });
    controls.child(std::move(swap_button).build());
    kit::TabBar layout = modes_bar("utility-modes");
    layout.tabs = {{.id = "diff-layout-split", .label = "Side by side"},
                   {.id = "diff-layout-unified", .label = "One column"}};
    layout.selected = one_column ? 1 : 0;
    layout.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](Diff& page, runtime::Context<Diff>& pcx) {
            page.one_column = index != 0;
            pcx.notify();
        });
    };
    controls.child(layout.render(window, app));

    gui::Element column = gui::div().id("diff-page").flex_col().w_full().gap(gui::rem(0.5f));
    column.child(utility_page(app, context.id, std::move(controls)));
    // The limit is 896: at 900 the editors share a row and are 12 rem high, at 800 they are
    // stacked and 8 rem high each, which limits the height the pair takes up.
    const bool wide = dialog_size(window).width() >= side_by_side_from;
    gui::Element editors = gui::div().flex_row().w_full().gap(gui::rem(0.75f));
    if (!wide) editors.flex_col();
    // The tuples hold pointers to the editors, so the loop can treat both alike without copying
    // them.
    for (const auto& [label, editor, id] :
         {std::tuple{"Before", &before, "diff-before"}, std::tuple{"After", &after, "diff-after"}}) {
        editors.child(gui::div()
                          .flex_col()
                          .flex_1()
                          .min_w(gui::px(0))
                          .gap(gui::rem(0.25f))
                          .child(field_label(app, label))
                          .child(editor_box(id, *editor, gui::rem(wide ? 12 : 8))));
    }
    column.child(std::move(editors));

    gui::Element changes_row = gui::div().id("diff-changes").flex_row().items_center().gap(gui::rem(0.5f));
    changes_row.child(field_label(app, "Changes"));
    if (has_result && (added > 0 || removed > 0)) {
        changes_row.child(tone_badge(app, fmt::format("+{}", added), Tone::Success).id("diff-added"));
        changes_row.child(tone_badge(app, fmt::format("\u2212{}", removed), Tone::Danger).id("diff-removed"));
    }
    changes_row.child(gui::div().flex_1());
    // Copies the version with three lines of context, not the full text shown in the viewer. The
    // handler keeps its own copy, so a later run cannot change what a button already drawn will
    // give.
    changes_row.child(kit::copy_button(window, "diff-copy-patch")
                          .label("Copy as patch")
                          .xsmall()
                          .disabled(patch.empty())
                          .value([text = patch](gui::Window&, runtime::App&) { return text; }));
    column.child(std::move(changes_row));

    if (!has_result) {
        column.child(bordered_box(app)
                         .id("diff-result")
                         .child(empty_hint(app, "Paste two texts to see what changed between them.")));
        return column;
    }
    // Reached only after a finished comparison, so zero counts mean that the texts are equal under
    // the present spaces setting, and the message says which kind of equality was tested.
    if (added == 0 && removed == 0) {
        column.child(
            bordered_box(app)
                .id("diff-result")
                .child(empty_hint(app, ignore_spaces ? "They are the same, spaces aside." : "They are the same.")));
        return column;
    }
    gui::Element viewer = gui::div().id("diff-viewer").flex_col().w_full().overflow_x_hidden();
    // Both layouts start from the same sections and differ only in how a hunk becomes rows. One
    // column takes ready-made elements for the whole section; side by side builds the header, the
    // paired rows and a note on hidden lines for each hunk in turn.
    for (const kit::PatchSection& section : kit::patch_sections(files)) {
        if (one_column) {
            for (gui::Element& element : kit::hunk_elements(section.hunks, section.first_hunk, app))
                viewer.child(std::move(element));
            continue;
        }
        for (const kit::HunkView& hunk : section.hunks) {
            viewer.child(kit::hunk_header_element(hunk.header, app));
            for (const kit::SplitRow& row : kit::split_rows(hunk.rows))
                viewer.child(kit::split_row_element(row, hunk.number_width, app));
            if (hunk.hidden_lines != 0) viewer.child(kit::more_lines_element(hunk.hidden_lines, app));
        }
    }
    column.child(std::move(viewer));
    return column;
}

// Handles a click on a link in the preview. Links that are not web links are ignored without a
// message, and a failure to open one is written to the log, with nothing shown on the page.
void open_preview_link(std::string_view url, gui::Window&, runtime::App& app) {
    if (!ui::is_web_link(url)) return;
    if (auto opened =
            gui::services(app).desktop->open_url(QUrl(QString::fromUtf8(url.data(), static_cast<int>(url.size()))));
        !opened)
        QM_WARN("opening a link of the Markdown preview failed: {}", opened.error().with_causes());
}

Markdown::Markdown(UtilityContext context_, runtime::WeakEntity<Markdown> self_, runtime::App& app)
    : context(std::move(context_)),
      markdown_input(new_editor_input("markdown", "Markdown: a README, a pull request's description, notes", app)),
      html_output(new_editor_input("html", "", app)),
      preview_view(app.new_entity<kit::markdown::MarkdownView>([](runtime::Context<kit::markdown::MarkdownView>&) {
          kit::markdown::Hooks hooks;
          hooks.link = open_preview_link;
          // Returns text in place of a picture, so this hook loads nothing. A picture with the
          // alternative text "Logo" shows that word followed by the message in brackets; without
          // one the message stands alone.
          hooks.picture = [](const kit::markdown::Picture& picture, gui::Window&,
                             runtime::App& a) -> std::optional<gui::Element> {
              return gui::div()
                  .text_size(gui::rem(0.75f))
                  .text_color(kit::color(a, "muted.foreground"))
                  .child(picture.alt.empty() ? std::string(no_pictures_message)
                                             : fmt::format("{} ({})", picture.alt, no_pictures_message));
          };
          return kit::markdown::MarkdownView({}, std::move(hooks), {.id = "markdown-preview-text"});
      })),
      self(std::move(self_)) {
    subscription = on_editor_change(markdown_input, self, app, &Markdown::refresh_html);
}

namespace {

// The output editor shows either the HTML or, when the conversion failed, the error with its
// causes, so an older result does not remain there after a failure.
void show_html(const EditorInput& output, const base::Result<std::string>& html, runtime::App& app) {
    set_editor_text(output, html ? *html : html.error().with_causes(), app);
}

}  // namespace

// Brings the preview and the HTML up to date with the input, whichever of them is on view. That is
// why the mode tabs only need a redraw.
void Markdown::refresh_html(runtime::Context<Markdown>& cx) {
    runtime::App& app = cx.app();
    // Shared and constant, so the waiting task and its background job can both hold a long text
    // without copying it again, and later typing cannot change it.
    auto text = std::make_shared<const std::string>(editor_text(markdown_input, app));
    ui::CheckedMarkdown shown = ui::checked_markdown(*text);
    // The text and its check come from the same call and are handed over together, so the view
    // does not pair a check with another version of the text.
    preview_view.update(app,
                        [&](kit::markdown::MarkdownView& view, runtime::Context<kit::markdown::MarkdownView>& vcx) {
                            view.set_text(std::move(shown.text), vcx, std::move(shown.check));
                        });
    // A text of exactly the limit still counts as short. It is converted here on the window's
    // thread, so its HTML is ready before the next redraw.
    if (text->size() <= ui::whole_check_bytes) {
        // Drops a conversion still under way for an earlier, longer text, whose late result would
        // otherwise replace the HTML made just below.
        converting = {};
        html_pending = false;
        show_html(html_output, markdown_to_html(*text), app);
    } else {
        // A long text's conversion would cost each key a parse of all of it
        // on the window's thread; the last HTML stays until this one is made,
        // and a later edit's conversion takes the place of this one.
        html_pending = true;
        converting = cx.spawn([text](runtime::WeakEntity<Markdown> page, runtime::App& a) -> runtime::Task<void> {
            auto job = a.background().spawn([text] { return markdown_to_html(*text); });
            base::Result<std::string> html = co_await std::move(job);
            page.update_if_live(a, [&](Markdown& p, runtime::Context<Markdown>& pcx) {
                // Cleared whether the conversion succeeded or failed, since both put new text in
                // the output editor.
                p.html_pending = false;
                show_html(p.html_output, html, pcx.app());
                pcx.notify();
            });
        });
    }
    cx.notify();
}

void Markdown::set_input(const std::string& text, runtime::Context<Markdown>& cx) {
    set_editor_text(markdown_input, text, cx.app());
    refresh_html(cx);
}

gui::Element Markdown::render(gui::Window& window, runtime::Context<Markdown>& cx) {
    runtime::App& app = cx.app();
    const bool wide = dialog_size(window).width() >= side_by_side_from;
    const std::string markdown = editor_text(markdown_input, app);
    const std::string html = editor_text(html_output, app);
    kit::TabBar modes = modes_bar("utility-modes");
    modes.tabs = {{.id = "markdown-mode-preview", .label = "Preview"}, {.id = "markdown-mode-html", .label = "HTML"}};
    modes.selected = preview ? 0 : 1;
    modes.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](Markdown& page, runtime::Context<Markdown>& pcx) {
            page.preview = index == 0;
            pcx.notify();
        });
    };
    gui::Element column = gui::div().id("markdown-page").flex_col().w_full().gap(gui::rem(0.5f));
    column.child(utility_input_page(window, app, context.id, modes));
    const gui::Length height = gui::rem(wide ? 22 : 12);
    gui::Element input_column = gui::div().flex_col().flex_1().min_w(gui::px(0)).gap(gui::rem(0.25f));
    input_column.child(field_label(app, "Markdown"));
    input_column.child(editor_box("markdown-input", markdown_input, height));
    gui::Element output_column = gui::div().flex_col().flex_1().min_w(gui::px(0)).gap(gui::rem(0.25f));
    // Copying is off while a conversion runs, because the HTML editor then still holds the result
    // of an earlier text.
    output_column.child(label_row(app, preview ? "As it reads" : "HTML")
                            .child(kit::copy_button(window, "markdown-copy-html")
                                       .label("Copy HTML")
                                       .xsmall()
                                       .disabled(html.empty() || html_pending)
                                       .value([html](gui::Window&, runtime::App&) { return html; })));
    // Tested before the mode, so input that is empty or only white space shows the hint under both
    // tabs. The hint box has the same height as the views it stands in for, which keeps the layout
    // still when typing begins.
    if (base::is_blank(markdown)) {
        output_column.child(
            bordered_box(app).id("markdown-empty").h(height).child(empty_hint(app, "It shows here as it reads.")));
    } else if (preview) {
        output_column.child(gui::div()
                                .id("markdown-preview")
                                .h(height)
                                .p(gui::rem(0.5f))
                                .overflow_y_scroll()
                                .rounded(gui::px(kit::active_theme(app).radius))
                                .border(1)
                                .border_color(kit::color(app, "border"))
                                .child(gui::view(preview_view)));
    } else {
        output_column.child(editor_box("markdown-html", html_output, height));
    }
    gui::Element sides = gui::div().flex_row().w_full().gap(gui::rem(0.75f));
    if (!wide) sides.flex_col();
    sides.child(std::move(input_column)).child(std::move(output_column));
    column.child(std::move(sides));
    return column;
}

}  // namespace utils
