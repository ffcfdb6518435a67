/*
 * Draws the search panel from a shared model and turns what the user does in it back into calls on
 * that model. Typed text goes from the field's events to the model, the model's notifications
 * reach the view through its observation, and the next `render` reads the model afresh. Rows are
 * therefore built from the model's state alone and hold copies of the paths they open. Handlers
 * reach the model through a weak handle, while the view itself holds it strongly.
 */
#include "search_views/find_in_project_view.h"

#include <algorithm>

#include <fmt/format.h>
#include <QString>

#include "base/text.h"
#include "kit/button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "theme/appearance.h"
#include "ui/file_icons.h"

namespace search_views {

using gui::Element;
using gui::rem;
using runtime::App;
using runtime::Context;
using search::FindInProject;

namespace {

using Weak = runtime::WeakEntity<FindInProjectView>;
using WeakModel = runtime::WeakEntity<FindInProject>;

// Gives the last part first, then the folder without its closing slash: "app/src/main.cpp" becomes
// {"main.cpp", "app/src"}. A path without a slash is all name, with an empty folder.
std::pair<std::string, std::string> split_last(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {path, {}};
    return {path.substr(slash + 1), path.substr(0, slash)};
}

// The handlers reach the model directly: the field's focus event may come
// while the view itself is being updated.
void update_model(const WeakModel& model, App& app,
                  const std::function<void(FindInProject&, Context<FindInProject>&)>& fn) {
    (void)model.update(app, fn);
}

Element section_label(const App& app, std::string text) {
    return gui::div()
        .pt(rem(0.5))
        .px(rem(0.5))
        .text_xs()
        .text_color(kit::color(app, "muted.foreground"))
        .child(std::move(text));
}

// The frame shared by file rows, group headers and hit rows; the caller adds the children. The
// click handler runs after `render` has returned, so it keeps its own copy of the path and the
// callback rather than references into the model. Without a `line`, the host gets the path alone.
Element result_row(const App& app, std::string id, const OpenResult& on_open, std::string path,
                   std::optional<std::uint32_t> line) {
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(rem(0.375))
        .px(rem(0.5))
        .py(rem(0.125))
        .text_xs()
        .rounded(gui::px(kit::active_theme(app).radius))
        .cursor_pointer()
        .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
        .on_click([on_open, path = std::move(path), line](const gui::ClickEvent&, gui::Window& w, App& app) {
            if (on_open) on_open(path, line, w, app);
        });
}

// The name keeps its full width while the folder may shrink and is truncated, so a narrow panel
// cuts the folder first.
Element file_label(const App& app, const std::string& path, bool medium) {
    auto [name, folder] = split_last(path);
    Element label = gui::div().flex_row().items_center().gap(rem(0.375)).min_w(gui::px(0));
    label.child(ui::file_icon(name, 14).flex_none());
    Element title = gui::div().flex_none().child(name);
    if (medium) title.font_medium();
    label.child(std::move(title));
    label.child(gui::div().min_w(gui::px(0)).truncate().text_color(kit::color(app, "muted.foreground")).child(folder));
    return label;
}

// Characters kept before a match that the row would otherwise push out of sight.
constexpr qsizetype excerpt_lead = 10;

// Position of the match in UTF-16 units, or -1 for a blank query or a line that holds no match.
// The query is tried as typed before it is tried trimmed, so its own spaces count wherever the
// line has them: "foo " is found with its space in "foo bar", and as "foo" at the end of "return
// foo".
qsizetype match_in(const QString& line, const QString& query) {
    if (query.trimmed().isEmpty()) return -1;
    // One capital anywhere makes the whole comparison exact: "main" finds "Main", but "Main" does
    // not find "main".
    const bool capital = std::ranges::any_of(query, [](QChar c) { return c.isUpper(); });
    const Qt::CaseSensitivity cs = capital ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype at = line.indexOf(query, 0, cs);
    // The query as typed may end in a space the trimmed line no longer has.
    if (at < 0) at = line.indexOf(query.trimmed(), 0, cs);
    return at;
}

}  // namespace

// Works on a QString because the match position counts UTF-16 units, not the bytes of the UTF-8
// input. For the line "    return compute_total(x);" and the query "total", the match stands at 15
// once the indentation is gone, so the cut falls at 5 and the row shows "n compute_total(x);"
// behind the ellipsis.
std::string hit_excerpt(std::string_view line, std::string_view query) {
    QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    qsizetype indent = 0;
    while (indent < text.size() && text[indent].isSpace()) ++indent;
    text.remove(0, indent);
    const qsizetype at = match_in(text, QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())));
    // Also covers -1: a line in which the query is not found is shown from its start. Past this
    // point `at` is at least 11, so `from` is at least 1 and stepping back by one below stays
    // inside the text.
    if (at <= excerpt_lead) return text.toStdString();
    qsizetype from = at - excerpt_lead;
    // Never half of a character that takes two UTF-16 units.
    if (text[from].isLowSurrogate()) --from;
    return "\u2026" + text.sliced(from).toStdString();
}

// The order of the tests decides what wins: a running search hides the last error, and an error
// hides the counts. The hint at the end is reached only with a blank query, no search running and
// no error.
std::optional<std::string> search_status(const FindInProject& f) {
    if (f.searching) return "Searching\u2026";
    if (f.search_error) return *f.search_error;
    if (!base::is_blank(f.search_query)) {
        if (!f.text_hits.empty())
            return f.hits_capped ? fmt::format("First {} matches.", f.text_hits.size())
                                 : fmt::format("{} matches.", f.text_hits.size());
        // File matches without text hits need no sentence, as their rows speak for themselves; "No
        // results." is left for when both lists are empty.
        if (!f.file_matches.empty()) return std::nullopt;
        return "No results.";
    }
    return "File names and text in files.";
}

runtime::Entity<FindInProjectView> FindInProjectView::create(App& app, runtime::Entity<FindInProject> model,
                                                             OpenResult on_open) {
    return app.new_entity<FindInProjectView>([&](Context<FindInProjectView>& cx) {
        FindInProjectView view{.model = model,
                               .input = gui::TextInput({.placeholder = "Search in workspace"}),
                               .on_open = std::move(on_open),
                               .observation = {},
                               .self = cx.weak_entity()};
        // A view made over a model that already has a query starts with that text. The event
        // handler is attached only afterwards, so this first fill does not come back to the model
        // through it.
        view.input.model().set_text(model.read(app).query);
        view.observation = cx.observe(model, [](FindInProjectView&, Context<FindInProjectView>& cx) { cx.notify(); });
        view.input.on_event(
            [weak = model.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
                // Typing only hands the text to `set_query`; Enter and taking the focus call
                // `run`. `set_search_scope` and `open` rely on the focus case, since both end by
                // focusing the field.
                update_model(weak, app, [&](FindInProject& f, Context<FindInProject>& cx) {
                    if (event == gui::TextInputEvent::Changed) f.set_query(cx, text);
                    if (event == gui::TextInputEvent::Submitted || event == gui::TextInputEvent::Focused) f.run(cx);
                });
            });
        return view;
    });
}

void FindInProjectView::set_search_scope(gui::Window& window, Context<FindInProjectView>& cx,
                                         std::optional<std::string> scope) {
    model.update(cx.app(), [&](FindInProject& f, Context<FindInProject>& fcx) {
        // The field's text goes into the model before the scope does, because setting the scope
        // starts a run, which must search for what the field shows now.
        f.query = input.text();
        f.set_search_scope(fcx, std::move(scope));
    });
    // Taking the focus starts a run of its own; the model drops the one above.
    window.focus(input.focus_handle());
    cx.notify();
}

void FindInProjectView::open(gui::Window& window, Context<FindInProjectView>& cx) {
    // Sets the mode by hand and notifies, so that whoever observes the model sees the change. The
    // search itself comes from the focus below, through the field's Focused event.
    model.update(cx.app(), [](FindInProject& f, Context<FindInProject>& fcx) {
        f.search_mode = true;
        fcx.notify();
    });
    window.focus(input.focus_handle());
    cx.notify();
}

// Builds the panel from top to bottom in the order it is seen: header, scope, status, results,
// drive sentence. `f` refers into the model and serves only while this call lasts, so the handlers
// made here capture a weak handle or copies instead.
Element FindInProjectView::render(gui::Window& window, Context<FindInProjectView>& cx) {
    const App& app = cx.app();
    const FindInProject& f = model.read(app);
    const QColor muted = kit::color(app, "muted.foreground");
    // Shared by the back button and the Escape key, so both leave in the same way.
    auto leave = [weak = model.downgrade()](gui::Window&, App& app) {
        update_model(weak, app, [](FindInProject& f, Context<FindInProject>& cx) { f.close(cx); });
    };

    Element root = gui::div().id("files-search").flex_col().size_full().min_h(gui::px(0));
    root.child(gui::div()
                   .id("search-header")
                   .flex_row()
                   .items_center()
                   .gap(rem(0.25))
                   .p(rem(0.5))
                   .child(kit::icon_button(window, "search-back", "icons/arrow-left.svg")
                              .ghost()
                              .small()
                              .tooltip("Back to the files (Esc)")
                              .on_click([leave](const gui::ClickEvent&, gui::Window& w, App& app) { leave(w, app); }))
                   .child(gui::div()
                              .flex_1()
                              .min_w(gui::px(0))
                              .on_key_down([leave](gui::KeyDownEvent& e, gui::Window& w, App& app) {
                                  // Acting in one dispatch phase only keeps a single press from
                                  // closing twice.
                                  if (e.phase() == gui::DispatchPhase::Bubble && e.keystroke().key == "escape")
                                      leave(w, app);
                              })
                              .child(kit::text_field(window, "search-query", input).small())));
    if (f.search_scope) {
        root.child(
            gui::div()
                .id("search-scope")
                .flex_row()
                .items_center()
                .gap(rem(0.25))
                .px(rem(0.75))
                .text_xs()
                .text_color(muted)
                .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(fmt::format("In {}", *f.search_scope)))
                .child(kit::icon_button(window, "search-everywhere", "icons/close.svg")
                           .ghost()
                           .xsmall()
                           .tooltip("Search the whole workspace")
                           .on_click([weak = model.downgrade()](const gui::ClickEvent&, gui::Window&, App& app) {
                               update_model(weak, app, [](FindInProject& f, Context<FindInProject>& fcx) {
                                   f.search_everywhere(fcx);
                               });
                           })));
    }
    if (auto status = search_status(f))
        root.child(
            gui::div().id("search-status").px(rem(0.75)).py(rem(0.25)).text_xs().text_color(muted).child(*status));

    // Takes the height the other parts leave and may shrink below its content, so a long list
    // scrolls here instead of pushing the drive's sentence out of the panel.
    Element results = gui::div()
                          .id("search-results")
                          .flex_col()
                          .flex_1()
                          .min_h(gui::px(0))
                          .overflow_y_scroll()
                          .px(rem(0.25))
                          .pb(rem(0.5));
    if (!f.file_matches.empty()) {
        results.child(section_label(app, "Files"));
        for (std::size_t i = 0; i < f.file_matches.size(); ++i)
            results.child(result_row(app, fmt::format("search-file-{}", i), on_open, f.file_matches[i], std::nullopt)
                              .child(file_label(app, f.file_matches[i], false)));
        // The "Text" heading only separates the two kinds of results; text hits on their own go
        // without it.
        if (!f.text_hits.empty()) results.child(section_label(app, "Text"));
    }
    // The line numbers share one column as wide as the longest of them, in
    // digits of the monospaced width a digit takes at most.
    std::size_t digits = 1;
    for (const search::TextHit& hit : f.text_hits) digits = std::max(digits, std::to_string(hit.line).size());
    // Three digits would need 1.86rem and get the minimum of 2; a longest number of 1234 gives 4
    // digits and 2.48rem.
    const float number_width = std::max(2.0f, 0.62f * static_cast<float>(digits));
    for (std::size_t k = 0; k < f.text_hits.size(); ++k) {
        const search::TextHit& hit = f.text_hits[k];
        // A header is drawn wherever the path differs from that of the hit before, so the hits of
        // one file must stand next to each other in the list; a file whose hits were scattered
        // would get several headers.
        if (k == 0 || hit.path != f.text_hits[k - 1].path) {
            // Counts ahead to the end of the group for the badge. With hits in a, a, b, the header
            // at k = 0 shows 2, k = 1 draws none and k = 2 shows 1.
            std::size_t size = 1;
            while (k + size < f.text_hits.size() && f.text_hits[k + size].path == hit.path) ++size;
            results.child(result_row(app, fmt::format("search-file-hits-{}", k), on_open, hit.path, std::nullopt)
                              .mt(rem(0.25))
                              .child(gui::div().flex_1().min_w(gui::px(0)).child(file_label(app, hit.path, true)))
                              .child(gui::div()
                                         .flex_none()
                                         .px(rem(0.25))
                                         .rounded_full()
                                         .bg(kit::color(app, "muted.background"))
                                         .text_color(muted)
                                         .child(std::to_string(size))));
        }
        auto line = static_cast<std::uint32_t>(hit.line > 0 ? hit.line - 1 : 0);
        // The wider gap replaces the one `result_row` set. The excerpt is cut by `search_query`,
        // which `search_status` reads too, not by the text that stands in the field at this
        // moment.
        results.child(result_row(app, fmt::format("search-hit-{}", k), on_open, hit.path, line)
                          .gap(rem(0.5))
                          .child(gui::div()
                                     .id(fmt::format("search-hit-line-{}", k))
                                     .flex_none()
                                     .min_w(rem(number_width))
                                     .text_color(muted)
                                     .child(std::to_string(hit.line)))
                          .child(gui::div()
                                     .id(fmt::format("search-hit-text-{}", k))
                                     .flex_1()
                                     .min_w(gui::px(0))
                                     .truncate()
                                     .child(hit_excerpt(hit.text, f.search_query))));
    }
    root.child(std::move(results));
    // Under the results, so that no row moves under the pointer when it
    // arrives at the drive's deadline.
    if (f.drive_unanswered && !f.searching)
        root.child(gui::div()
                       .id("search-drive-unanswered")
                       .flex_none()
                       .px(rem(0.75))
                       .py(rem(0.25))
                       .text_xs()
                       .text_color(muted)
                       .child(*f.drive_unanswered));
    return root;
}

}  // namespace search_views
