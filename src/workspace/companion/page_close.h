#pragma once

// The close of a companion window: the guard that lets a window's own rule
// refuse a close however it comes (the title bar's button, the window
// manager's close, `close_companion_window`), and the rule of a window
// whose page keeps the user's work (a deck, a board). Before such a window
// closes, its page is asked to send what its file has not taken yet; it
// answers {"settled": {"saved": bool}} through its kind's "tell". The close
// goes on once the page says all is saved. A page that says otherwise, or
// says nothing within `page_settle_limit`, has the user asked "Close
// without saving?": a page that does not answer may have lost nothing or
// the last change, and only the user can tell which matters. When a chat
// only the window holds goes with it too, that chats' question waits for
// the page's answer and names both (`root/window_close.h`).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace workspace {

// Calls `may_close` on every close of the window's top level; false keeps
// the window open. Owned by the window's widget.
void guard_close(gui::Window& window, std::function<bool()> may_close);
// The same, asked before every rule added by `guard_close`: a question that
// any window of its kind asks, whatever the window's own rules ask after.
void guard_close_first(gui::Window& window, std::function<bool()> may_close);

inline constexpr auto page_settle_limit = std::chrono::seconds(4);
// What the window runs in its page to ask it.
inline constexpr std::string_view settle_script = "window.quillmarchSettle && window.quillmarchSettle()";
inline constexpr std::string_view page_close_question = "Close without saving?";

// Quitting asks first when a deck's or a board's page last showed "Not
// saved": the words it holds would go with it. Run by the workspace's start.
void install_page_quit_question(runtime::App& app);
// An ending nobody answers: every ready page of every window is asked to
// send what its file has not taken yet, and `then` runs once each answered
// or once `limit` passed, whichever comes first. What a page then still
// holds unsaved is logged, as nobody can be asked.
void settle_pages_then(runtime::App& app, std::chrono::milliseconds limit, std::function<void(runtime::App&)> then);

class PageClose {
public:
    enum class Stage : std::uint8_t { Open, Waiting, Asking, Closing };

    // `ask_page` runs `settle_script` in the window's page; false when
    // there is no page to ask (none was made), which has nothing waiting.
    // `discard` runs once the user answered Close on a question naming the
    // page's work (its own, or the chats' one): what the program holds of
    // that work for a later ending goes, as the user chose to lose it.
    static std::shared_ptr<PageClose> install(gui::Window& window, std::function<bool(runtime::App&)> ask_page,
                                              runtime::App& app, std::function<void(runtime::App&)> discard = {});

    // The page says it answers `settle_script`; a page that has not said so
    // (still loading, or failed to) holds nothing the user made, and its
    // window closes at once.
    void page_ready() { m_ready = true; }
    // The page's answer; none is waited for outside a close.
    void page_settled(bool saved, runtime::App& app);
    // What a page's message means for its window's close, when it is one of
    // {"settle": "ready"}, {"settled": {"saved": bool}} or {"unsaved": bool}.
    bool take_page_message(const base::Json& message, runtime::App& app);
    // What the page last showed: "Not saved" after a refused change, until a
    // change is taken again. Such a page is asked all the same.
    void page_unsaved(bool unsaved) {
        m_unsaved = unsaved;
        m_unanswered = false;
    }
    Stage stage() const { return m_stage; }
    // At a quit, as at a close (and before the chats' question of a close):
    // a ready page is asked to send what its file has not taken yet (a
    // change still inside its typing pause). False
    // while it is asked; `settled` runs once it answered, or once
    // `page_settle_limit` passed without a word, which counts as not saved.
    bool settle_for_quit(runtime::App& app, std::function<void(runtime::App&)> settled,
                         std::chrono::milliseconds limit = page_settle_limit);

    bool unsaved() const { return m_unsaved; }
    // What a question about the window's close says of the page's work:
    // its last change refused, or a settle it did not answer (which may
    // have lost that change); none while the page says all is saved.
    std::optional<std::string> unsaved_work() const;
    // The user let the page's work go in a question asked with the
    // window's chats: the window closes unasked.
    void let_go(runtime::App& app) {
        m_stage = Stage::Closing;
        m_wait = {};
        if (m_discard) m_discard(app);
    }
    std::uint64_t window_id() const { return m_window_id; }
    // The window's title as the questions name it.
    const std::string& name() const { return m_name; }

private:
    bool may_close(runtime::App& app);
    void ask_user(std::string why);
    void close_now(runtime::App& app);
    void end_quit_settle(runtime::App& app);

    std::weak_ptr<PageClose> m_self;
    std::uint64_t m_window_id = 0;
    std::string m_name;
    std::function<bool(runtime::App&)> m_ask_page;
    Stage m_stage = Stage::Open;
    bool m_unsaved = false;
    // The last settle ran out of time without a word.
    bool m_unanswered = false;
    bool m_ready = false;
    // Which ask the running wait belongs to.
    std::uint64_t m_round = 0;
    runtime::Task<void> m_wait;
    // Set while a quit waits for this page.
    std::function<void(runtime::App&)> m_quit_settled;
    std::function<void(runtime::App&)> m_discard;
};

}  // namespace workspace
