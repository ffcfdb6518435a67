/*
 * Looks for typed words in the stored messages and draws the matches as rows in a dialog. A change
 * of the text or a click on the scope button leads to `search`, which puts a new task into
 * `pending`. That task waits, queries the store off the view and returns through `finish_search`,
 * which replaces `hits` and asks for a redraw. `render` numbers the rows by their place in `hits`,
 * and a click hands that number back to `pick`. The tasks and click handlers hold weak handles, so
 * they do not keep a closed search alive.
 */
#include "workspace/chat_search/chat_search.h"

#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/looks.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/time_labels.h"
#include "workspace/app_state.h"
#include "workspace/inbox/inbox_tabs.h"
#include "workspace/operations/dialogs.h"
#include "workspace/operations/view_requests.h"
#include "workspace/screen/input_updates.h"

namespace workspace::chat_search {

namespace {

using Cx = ChatSearch::Cx;

// Query, filter and handles come by value, so the coroutine's frame owns them while it is
// suspended.
runtime::Task<void> run_search(std::string query, std::optional<std::int64_t> filter, store::StoreHandle store,
                               runtime::WeakEntity<ChatSearch> weak, runtime::App& app) {
    // A search replaced during the pause never reaches the store.
    co_await app.timer(search_pause);
    // The closure takes over the query and the store handle, so the background work refers to
    // nothing in this frame or in the view.
    auto searching = app.background().spawn([query = std::move(query), filter, store = std::move(store)] {
        return store::search_messages(store, filter, query, hit_limit);
    });
    // A failed query arrives here as a value and goes on to `finish_search` like a good one. If
    // the view has gone by then, the weak update has nothing to change and the result is dropped.
    base::Result<std::vector<MessageHit>> result = co_await std::move(searching);
    (void)weak.update(app, [&](ChatSearch& s, Cx& cx) { s.finish_search(std::move(result), cx); });
}

// Draws one hit as a header line above at most two lines of snippet. `index` must be the hit's
// place in `search.hits`, because the click passes it to `pick`.
gui::Element hit_row(const ChatSearch& search, std::size_t index, const MessageHit& hit, gui::Window& window,
                     runtime::WeakEntity<ChatSearch> weak, runtime::App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    auto header = gui::div()
                      .flex_row()
                      .items_center()
                      .gap(gui::rem(0.375))
                      .text_xs()
                      .text_color(muted)
                      .child(gui::svg(hit.role == "user" ? QStringLiteral("icons/message-square.svg")
                                                         : QStringLiteral("icons/bot.svg"))
                                 .size(gui::rem(0.75))
                                 .flex_none()
                                 .text_color(muted))
                      .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(hit.title));
    // The workspace's name is left out when it cannot be found; the row still works without it.
    if (auto name = project_name_of(search.workspace, hit.project_id, app))
        header.child(gui::div().flex_none().truncate().max_w(gui::rem(10)).child(*name));
    // The label wants a unit a thousand times coarser than the stored time: 1700000123456 is
    // passed as 1700000123.
    header.child(gui::div().flex_none().child(ui::relative_time_label(app.clock(), hit.created_at / 1000)));

    std::vector<gui::TextRun> runs;
    const QColor highlight_text = kit::color(app, "foreground");
    QColor highlight_back = kit::color(app, "primary.background");
    // Scaling the alpha instead of setting it keeps a theme's own translucency: 1.0 becomes 0.25,
    // and 0.8 becomes 0.2.
    highlight_back.setAlphaF(highlight_back.alphaF() * 0.25f);
    // The loop keeps the returned vector alive until it ends, so each run's text can be moved out
    // of it.
    for (SnippetRun& run : snippet_runs(hit.snippet)) {
        // A run outside the marks keeps the default style and no background, and so differs from
        // the highlighted ones.
        gui::TextRun text{.text = std::move(run.text), .style = {}, .background = std::nullopt};
        if (run.highlighted) {
            text.style.color = highlight_text;
            text.background = highlight_back;
        }
        runs.push_back(std::move(text));
    }
    (void)window;
    return gui::div()
        .id("chat-search-hit-" + std::to_string(index))
        .flex_col()
        .gap(gui::rem(0.125))
        .py(gui::rem(0.375))
        .px(gui::rem(0.5))
        .rounded(kit::bordered_look(app).radius)
        .cursor_pointer()
        .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
        .on_click([weak, index](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            (void)weak.update(a, [&](ChatSearch& s, Cx& cx) { s.pick(index, w, cx); });
        })
        .child(std::move(header))
        .child(gui::styled_text(std::move(runs)).text_sm().line_clamp(2));
}

}  // namespace

// Goes through the bytes once with a flag for being inside a match. "a\x01b\x02c" gives "a" plain,
// "b" highlighted and "c" plain. Bytes of multi-byte UTF-8 characters are 0x80 or above, so they
// cannot be taken for a mark or a line break.
std::vector<SnippetRun> snippet_runs(std::string_view snippet) {
    std::vector<SnippetRun> runs;
    bool open = false;
    auto put = [&](char c) {
        // A run starts when a character arrives, not when a mark does. So no run is empty, and a
        // repeated or stray mark does not split the text.
        if (runs.empty() || runs.back().highlighted != open) runs.push_back(SnippetRun{{}, open});
        runs.back().text.push_back(c);
    };
    for (char c : snippet) {
        if (c == '\x01') {
            open = true;
        } else if (c == '\x02') {
            open = false;
        } else if (c == '\n' || c == '\r') {
            // Each of the two characters gives its own space, so "\r\n" becomes two.
            put(' ');
        } else {
            put(c);
        }
    }
    return runs;
}

// Inside the initialisers `scope` and `workspace` mean the parameters, not the members. Without a
// scope the search starts widened.
ChatSearch::ChatSearch(std::optional<std::int64_t> scope, runtime::WeakEntity<Workspace> workspace)
    : scope(scope),
      input(gui::TextInputOptions{.placeholder = "Words from any message…"}),
      everywhere(!scope),
      workspace(std::move(workspace)) {}

runtime::Entity<ChatSearch> ChatSearch::open(gui::Window& window, std::optional<std::int64_t> scope,
                                             runtime::WeakEntity<Workspace> workspace, runtime::App& app) {
    // The entity has to exist before the dialog, whose content callback captures it and so keeps
    // it alive.
    auto view = app.new_entity<ChatSearch>([&] { return ChatSearch(scope, std::move(workspace)); });
    const std::uint64_t dialog = open_view_dialog(window, ViewDialog::SearchChats,
                                                  [view](gui::Window&, runtime::App&) { return gui::view(view); });
    // The dialog's id is known only once it has been opened, so the fields that `pick` needs are
    // filled in afterwards.
    view.update(app, [&](ChatSearch& s, Cx& cx) {
        s.window_id = window.id();
        s.dialog = dialog;
        // The input keeps only a weak handle, so closing the dialog lets the
        // search go with its pending task.
        s.input.on_event(
            [weak = cx.weak_entity()](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& a) {
                if (event != gui::TextInputEvent::Changed) return;
                (void)weak.update(a, [](ChatSearch& cs, Cx& ccx) { cs.on_input_changed(ccx); });
            });
    });
    input_updates::focus(view.read(app).input, window);
    return view;
}

void ChatSearch::on_input_changed(Cx& cx) { search(cx); }

void ChatSearch::search(Cx& cx) {
    runtime::App& app = cx;
    const std::optional<std::int64_t> filter = everywhere ? std::nullopt : scope;
    // Without the global there is no store to ask; the listed hits and a task already waiting stay
    // as they are.
    const auto* state = app.try_global<AppState>();
    if (!state) return;
    // The text and filter are captured at this moment, so the task searches for what was current
    // when it was started.
    pending = cx.spawn([query = input.text(), filter, store = state->store()](runtime::WeakEntity<ChatSearch> weak,
                                                                              runtime::App& a) -> runtime::Task<void> {
        return run_search(std::move(query), filter, std::move(store), std::move(weak), a);
    });
}

void ChatSearch::toggle_everywhere(Cx& cx) {
    // The flag must flip before `search`, which reads it to choose the filter. The old hits stay
    // listed until the new result arrives.
    everywhere = !everywhere;
    search(cx);
    cx.notify();
}

void ChatSearch::finish_search(base::Result<std::vector<MessageHit>> result, Cx& cx) {
    searched = true;
    if (!result) {
        QM_WARN("chat search failed: {}", result.error().with_causes());
        // Clearing keeps the hits of an earlier query from standing as the answer to this one.
        hits.clear();
    } else {
        hits = std::move(*result);
    }
    cx.notify();
}

void ChatSearch::pick(std::size_t index, gui::Window& window, Cx& cx) {
    // The index dates from the draw that made the row, and a newer result may have shortened the
    // list since.
    if (index >= hits.size()) return;
    const MessageHit& hit = hits[index];
    window.close_dialog(dialog);
    // What a hit calls project and session are the workspace and the chat to the code that opens
    // it.
    open_hit_in_window(
        ChatSearchHit{.workspace_id = hit.project_id, .chat_id = hit.session_id, .message_id = hit.message_id},
        window_id, cx.app());
}

gui::Element ChatSearch::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    auto weak = cx.weak_entity();
    const bool blank = base::is_blank(input.text());

    auto top = gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5))
                   .child(gui::div()
                              .flex_1()
                              .min_w(gui::px(0))
                              .child(kit::text_field(window, "chat-search-query", input)
                                         .prefix_icon(QStringLiteral("icons/search.svg"))));
    // A search without a scope already covers everything, so it gets no button to widen it.
    if (scope)
        top.child(kit::button(window, "chat-search-everywhere")
                      .label("All workspaces")
                      .small()
                      .selected(everywhere)
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                          (void)weak.update(a, [](ChatSearch& s, Cx& scx) { s.toggle_everywhere(scx); });
                      }));

    auto results = gui::div().id("chat-search-results").flex_col().max_h(gui::rem(26.25)).overflow_y_scroll();
    // The note needs a finished search and a query that is not blank. Before the first result, or
    // over blank text, an empty list says nothing about matches.
    if (searched && hits.empty() && !blank) {
        results.child(gui::div()
                          .id("chat-search-none")
                          .py(gui::rem(1.5))
                          .text_sm()
                          .text_color(kit::color(app, "muted.foreground"))
                          .child("No messages match."));
    }
    for (std::size_t i = 0; i < hits.size(); ++i) results.child(hit_row(*this, i, hits[i], window, weak, app));

    return gui::div()
        .id("chat-search")
        .flex_col()
        .gap(gui::rem(0.5))
        .track_focus(focus_handle)
        .child(std::move(top))
        .child(std::move(results));
}

}  // namespace workspace::chat_search
