/*
 * Sets up a thread, a pane and a host view that draws all the transcript's rows in a column, for
 * tests that look at drawn entries. A test changes the thread through `push` or `ask`, or the pane
 * through `set_mode`; the host observes both and is notified. It then calls `window()`, which
 * makes the window on first use and draws it. Answers given to a question made by `question`
 * collect in a vector the test reads with `answers()`.
 */
#pragma once

// A chat thread in a fresh store, drawn entry by entry in a test window that
// is never shown, with the themes, fonts and icons the program draws with.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/records/permission_request.h"
#include "agent/thread/tests/thread_fixture.h"
#include "agent/transcript/entry_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace agent::test_support {

// Every row of a thread's transcript, one after the other, drawn with a
// pane's state and redrawn when the thread or the pane changes.
struct TranscriptHost {
    runtime::Entity<ChatThread> thread;
    runtime::Entity<TranscriptPane> pane;
    // Both subscriptions are members, so they last as long as the host.
    runtime::Subscription watch;
    runtime::Subscription pane_watch;

    // The initialisers rely on the order of the members: `shown` is moved into `thread` first, and
    // the pane and the first watch are then made from `thread`.
    TranscriptHost(runtime::Entity<ChatThread> shown, runtime::Context<TranscriptHost>& cx)
        : thread(std::move(shown)),
          pane(TranscriptPane::create(cx.app(), thread, "chat-transcript")),
          watch(cx.observe(thread, [](TranscriptHost&, runtime::Context<TranscriptHost>& c) { c.notify(); })),
          pane_watch(cx.observe(pane, [](TranscriptHost&, runtime::Context<TranscriptHost>& c) { c.notify(); })) {}

    gui::Element render(gui::Window& window, runtime::Context<TranscriptHost>& cx) {
        gui::Element column = gui::div().id("transcript").flex_col().size_full().overflow_y_scroll();
        // Counts the pane's rows and not the thread's entries, so a folded run is drawn once. All
        // rows are drawn, however far down they are.
        const std::size_t n = pane.read(cx.app()).rows().row_count();
        const auto rows = entry_view::transcript_rows(pane.downgrade());
        for (std::size_t i = 0; i < n; ++i) column.child((*rows)(i, window, cx.app()));
        return column;
    }
};

class EntriesFixture : public ThreadFixture {
protected:
    // Fonts, themes and icons are set up before the host is made, and the window waits until a
    // test asks for it.
    EntriesFixture() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        kit::use_builtin_icons();
        thread = new_thread();
        host = app.new_entity<TranscriptHost>(
            [&](runtime::Context<TranscriptHost>& cx) { return TranscriptHost(thread, cx); });
    }

    void push(ThreadEntry entry) {
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.push_entry(std::move(entry), cx); });
    }
    // Draws on every call, so after a change call it again before looking at elements. The
    // reference stays the same window throughout the test.
    gui::testing::TestWindow& window() {
        if (!m_window) m_window.emplace(app, host, QSizeF{900, 1400});
        m_window->draw();
        return *m_window;
    }
    // A question whose answers the test collects.
    runtime::Entity<PermissionRequest> question(std::vector<PermissionChoice> choices,
                                                std::optional<AgentForm> form = std::nullopt) {
        // The responder holds its own share of the vector, so an answer that comes late still has
        // somewhere to go.
        auto answers = m_answers;
        return app.new_entity<PermissionRequest>([&] {
            PermissionRequest r;
            r.title = "Run the tests";
            r.options = std::move(choices);
            r.form = std::move(form);
            r.responder = [answers](PermissionAnswer answer) { answers->push_back(std::move(answer)); };
            return r;
        });
    }
    // Shows the question in the chat, as the agent's request would.
    void ask(const runtime::Entity<PermissionRequest>& request) {
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.add_permission_request(request, cx); });
    }
    const std::vector<PermissionAnswer>& answers() const { return *m_answers; }
    const ChatThread& read_thread() { return thread.read(app); }
    const TranscriptPane& read_pane() { return host.read(app).pane.read(app); }
    void set_mode(ChatViewMode mode) {
        host.read(app).pane.update(app, [&](TranscriptPane& p, TranscriptPane::Cx& cx) { p.set_view_mode(mode, cx); });
    }

    runtime::Entity<ChatThread> thread;
    runtime::Entity<TranscriptHost> host;

private:
    std::shared_ptr<std::vector<PermissionAnswer>> m_answers = std::make_shared<std::vector<PermissionAnswer>>();
    // Declared last, so it is destroyed first, while the host and thread it draws still exist.
    std::optional<gui::testing::TestWindow> m_window;
};

// An empty title becomes "tool " and the id. That text is built from `t.id`, because `id` has been
// moved from by then.
inline ToolEntry tool(std::string id, ToolKind kind, ToolStatus status = ToolStatus::Done, std::string title = "") {
    ToolEntry t;
    t.id = std::move(id);
    t.kind = kind;
    t.status = status;
    t.title = title.empty() ? std::string("tool ") + t.id : std::move(title);
    return t;
}

}  // namespace agent::test_support
