/*
 * Holds back the close of a page's window, or a quit, until the page has said whether its last
 * change was saved, and asks the user when it was not or when no answer came. A `PageClose` goes
 * from Open to Waiting when its page is asked, then to Closing, or to Asking while the question is
 * up. A wait that a quit takes part in returns to Open instead, because the quit puts one question
 * for its pages together. `PageCloses` lists them by weak pointer, and the page's answers come in
 * through `take_page_message`.
 */
#include "workspace/companion/page_close.h"

#include <algorithm>

#include <QEvent>
#include <QObject>
#include <QWidget>

#include "base/log.h"
#include "kit/dialog.h"
#include "workspace/app/app_actions.h"
#include "workspace/companion/frame.h"
#include "workspace/root/listed.h"
#include "workspace/root/window_close.h"

namespace workspace {

namespace {

// One per window: the window's own rules, in the order they ask.
class CloseGuard final : public QObject {
public:
    // The widget is the parent, so Qt deletes the guard together with the window it filters.
    explicit CloseGuard(QWidget* top) : QObject(top) { top->installEventFilter(this); }

    // Finds the guard among the widget's children, so that rules added at different times share
    // one ordered list instead of separate filters.
    static CloseGuard& of(QWidget* top) {
        for (QObject* child : top->children())
            if (auto* guard = dynamic_cast<CloseGuard*>(child)) return *guard;
        return *new CloseGuard(top);
    }

    // Each rule added with `first` goes ahead of those already there: adding A, then B first, then
    // C first gives the order C, B, A.
    void add(std::function<bool()> may_close, bool first) {
        if (first)
            m_rules.insert(m_rules.begin(), std::move(may_close));
        else
            m_rules.push_back(std::move(may_close));
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        // A rule may ask, and a rule after it is asked only once it lets go.
        for (const auto& may_close : m_rules)
            if (!may_close()) {
                event->ignore();
                return true;
            }
        return false;
    }

private:
    std::vector<std::function<bool()>> m_rules;
};

// Every page close of the run, for quitting to ask; one question at a time.
struct PageCloses {
    // Weak, so that the list keeps no page close alive; expired entries are dropped at the next
    // quit check.
    std::vector<std::weak_ptr<PageClose>> all;
    // True while the quit question is on screen, so that a second quit attempt raises a window
    // instead of stacking another question.
    bool asking = false;
    // The pages a quit waits for before it asks or goes on.
    std::vector<std::weak_ptr<PageClose>> settling;
    // Set while the quit goes on after its pages have settled, so that it
    // does not ask them again.
    bool settled = false;
};

// A page gone meanwhile (its window closed another way) holds the quit no
// longer.
bool still_settling(const PageCloses& closes) {
    return std::ranges::any_of(closes.settling, [](const std::weak_ptr<PageClose>& weak) {
        auto close = weak.lock();
        return close && close->stage() == PageClose::Stage::Waiting;
    });
}

// Called for a page whose wait has ended. While another page still waits it does nothing, so with
// three pages the quit resumes after the last of them. `settled` is set just around the resumed
// attempt; a later quit asks the pages afresh.
void page_settled_for_quit(runtime::App& app) {
    if (still_settling(app.global<PageCloses>())) return;
    app.update_global<PageCloses>([](PageCloses& closes) {
        closes.settling.clear();
        closes.settled = true;
    });
    quit_when_allowed(app);
    app.update_global<PageCloses>([](PageCloses& closes) { closes.settled = false; });
}

// Returns false both when the user has to be asked and when pages still have to answer. In the
// second case the quit is tried again from `page_settled_for_quit`, so the caller need not retry.
bool may_quit_losing_page_work(runtime::App& app) {
    if (!app.has_global<PageCloses>()) return true;
    std::vector<std::shared_ptr<PageClose>> open;
    app.update_global<PageCloses>([&](PageCloses& closes) {
        std::erase_if(closes.all, [](const std::weak_ptr<PageClose>& weak) { return weak.expired(); });
        for (const auto& weak : closes.all)
            if (auto close = weak.lock(); close && find_companion_window(close->window_id()))
                open.push_back(std::move(close));
    });
    if (still_settling(app.global<PageCloses>())) return false;
    // A page inside its typing pause holds words its file has not taken:
    // each ready page settles first, as at its window's close.
    if (!app.global<PageCloses>().settled) {
        std::vector<std::weak_ptr<PageClose>> waiting;
        // The loop asks the pages without stopping at the first that has to wait, so their waits
        // run side by side and not one after another.
        for (const auto& close : open)
            if (!close->settle_for_quit(app, page_settled_for_quit)) waiting.push_back(close);
        if (!waiting.empty()) {
            app.update_global<PageCloses>([&](PageCloses& closes) { closes.settling = std::move(waiting); });
            return false;
        }
    }
    // By now the pages asked have answered or run out of time, and a page that kept silent counts
    // as unsaved.
    std::vector<std::shared_ptr<PageClose>> unsaved;
    for (const auto& close : open)
        if (close->unsaved()) unsaved.push_back(close);
    if (unsaved.empty()) return true;
    gui::Window* window = find_companion_window(unsaved.front()->window_id());
    if (!window) return true;
    // A question is already up; its answer decides, so this attempt only brings a window forward.
    if (app.global<PageCloses>().asking) {
        window->activate();
        return false;
    }
    std::vector<std::string> names;
    for (const auto& close : unsaved) names.push_back(close->name());
    app.update_global<PageCloses>([](PageCloses& closes) { closes.asking = true; });
    const auto answered = [](runtime::App& a) {
        a.update_global<PageCloses>([](PageCloses& closes) { closes.asking = false; });
    };
    confirm_quit(
        app, *window,
        QuitQuestion{.id = "quit-page-unsaved",
                     .title = "Quit without saving?",
                     .message = "The last change to " + listed(names) + " could not be saved; quitting loses it.",
                     .on_quit =
                         [answered](runtime::App& a) {
                             // The flag is cleared before quitting, so it does not stay set if the
                             // program keeps running after all.
                             answered(a);
                             quit_unasked(a);
                         },
                     .on_stay = answered});
    return false;
}

}  // namespace

void install_page_quit_question(runtime::App& app) {
    std::function<bool(runtime::App&)> before;
    // The check already installed is copied out before the global is replaced. It is asked first,
    // and a refusal from it ends the quit before any page is asked.
    if (const auto* check = app.try_global<QuitCheck>()) before = check->may_quit;
    app.set_global(QuitCheck{.may_quit = [before](runtime::App& a) {
        if (before && !before(a)) return false;
        return may_quit_losing_page_work(a);
    }});
}

// For a quit with nobody to ask: unsaved changes are logged rather than put to the user. `then`
// runs once, either when no page waits any longer or when the overall timer ends; it runs before
// this function returns if no page has to be waited for.
void settle_pages_then(runtime::App& app, std::chrono::milliseconds limit, std::function<void(runtime::App&)> then) {
    struct Settle {
        std::vector<std::weak_ptr<PageClose>> waiting;
        std::function<void(runtime::App&)> then;
        bool done = false;
    };
    auto settle = std::make_shared<Settle>(Settle{.waiting = {}, .then = std::move(then)});
    const auto finish = [settle](runtime::App& a) {
        // Several page answers and the timer can each get here; the first one wins and the rest
        // return.
        if (std::exchange(settle->done, true)) return;
        for (const auto& weak : settle->waiting)
            if (auto close = weak.lock(); close && close->unsaved())
                QM_WARN("quitting with the last change to {} not saved: nobody was there to ask", close->name());
        if (auto next = std::exchange(settle->then, {})) next(a);
    };
    std::vector<std::shared_ptr<PageClose>> open;
    if (app.has_global<PageCloses>())
        for (const auto& weak : app.global<PageCloses>().all)
            if (auto close = weak.lock(); close && find_companion_window(close->window_id()))
                open.push_back(std::move(close));
    std::size_t asked = 0;
    for (const auto& close : open) {
        settle->waiting.push_back(close);
        const bool at_once = close->settle_for_quit(
            app,
            [settle, finish](runtime::App& a) {
                // Looks at the stage of the pages instead of counting answers, so a page that has
                // been destroyed cannot hold up the finish.
                const bool any_waiting = std::ranges::any_of(settle->waiting, [](const std::weak_ptr<PageClose>& w) {
                    auto c = w.lock();
                    return c && c->stage() == PageClose::Stage::Waiting;
                });
                if (!any_waiting) finish(a);
            },
            limit);
        if (!at_once) ++asked;
    }
    if (asked == 0) return finish(app);
    // Each page's own wait ends by `limit`; this one covers a page whose
    // window went before it answered.
    app.spawn([finish, limit](runtime::App& a) -> runtime::Task<void> {
           // With a limit of 2000 ms this fires at 2100 ms, which leaves pages that time out at
           // 2000 ms room to report first.
           co_await a.timer(limit + std::chrono::milliseconds(100));
           finish(a);
       })
        .detach();
}

// Without a widget there is no event to filter, and the rule is dropped.
void guard_close(gui::Window& window, std::function<bool()> may_close) {
    if (QWidget* widget = window.widget()) CloseGuard::of(widget->window()).add(std::move(may_close), false);
}

void guard_close_first(gui::Window& window, std::function<bool()> may_close) {
    if (QWidget* widget = window.widget()) CloseGuard::of(widget->window()).add(std::move(may_close), true);
}

// The caller owns the result. The close rule, the global list and the window's own-work callbacks
// hold weak pointers, so once the caller lets go of it, the window closes without asking a page.
std::shared_ptr<PageClose> PageClose::install(gui::Window& window, std::function<bool(runtime::App&)> ask_page,
                                              runtime::App& app, std::function<void(runtime::App&)> discard) {
    auto close = std::make_shared<PageClose>();
    close->m_self = close;
    close->m_discard = std::move(discard);
    close->m_window_id = window.id();
    close->m_ask_page = std::move(ask_page);
    // The title the window has at this moment becomes the name used in the questions and the log.
    close->m_name = window.title().toStdString();
    if (!app.has_global<PageCloses>()) app.set_global(PageCloses{});
    app.update_global<PageCloses>([&](PageCloses& closes) { closes.all.push_back(close); });
    guard_close(window, [weak = std::weak_ptr<PageClose>(close), &app] {
        auto self = weak.lock();
        return !self || self->may_close(app);
    });
    const std::weak_ptr<PageClose> weak = close;
    note_window_own_work(app, window.id(),
                         OwnWork{.lost = [weak](const runtime::App&) -> std::optional<std::string> {
                                     auto self = weak.lock();
                                     return self ? self->unsaved_work() : std::nullopt;
                                 },
                                 .let_go =
                                     [weak](runtime::App& a) {
                                         if (auto self = weak.lock()) self->let_go(a);
                                     },
                                 .learn =
                                     [weak](runtime::App& a, std::function<void(runtime::App&)> answered) {
                                         auto self = weak.lock();
                                         // True means there is nothing to wait for and `answered`
                                         // will not be called.
                                         return !self || self->settle_for_quit(a, std::move(answered));
                                     }});
    return close;
}

// Silence is checked first because a quit's wait that times out sets both flags, and "may not be
// saved" is the accurate wording there.
std::optional<std::string> PageClose::unsaved_work() const {
    if (m_unanswered) return "The last change to " + m_name + " may not be saved: its page did not answer.";
    if (m_unsaved) return "The last change to " + m_name + " could not be saved.";
    return std::nullopt;
}

// Returning false refuses this one close event. If the page then reports its change saved,
// `close_now` starts a new close, which passes here because the stage is Closing.
bool PageClose::may_close(runtime::App& app) {
    // A quit was let through by its own questions; nothing is asked twice.
    if (m_stage == Stage::Closing || app.is_quitting()) return true;
    // While Waiting or Asking, another close request starts no second round; it just brings the
    // window forward.
    if (m_stage != Stage::Open) {
        if (gui::Window* window = find_companion_window(m_window_id)) window->activate();
        return false;
    }
    // A page that is not ready, or that has nothing to settle, cannot hold the window open.
    if (!m_ready || !m_ask_page || !m_ask_page(app)) return true;
    m_stage = Stage::Waiting;
    // Tells a timer of an earlier wait from the current one. If round 1 ends in "Keep open" and
    // the next close starts round 2, a timer of round 1 sees that the numbers differ and stops.
    const std::uint64_t round = ++m_round;
    // The task captures a weak pointer because `m_wait` belongs to this object; a strong one would
    // let the two keep each other alive.
    m_wait = app.spawn([weak = m_self, round](runtime::App& a) -> runtime::Task<void> {
        co_await a.timer(page_settle_limit);
        auto self = weak.lock();
        if (!self || self->m_stage != Stage::Waiting || self->m_round != round) co_return;
        // A quit joined this wait: its question is the one asked.
        if (self->m_quit_settled) {
            self->m_unsaved = true;
            self->m_unanswered = true;
            self->end_quit_settle(a);
            co_return;
        }
        self->ask_user(self->m_unsaved ? "The last change could not be saved, and the page did not say it is now."
                                       : "The page did not say whether the last change was saved.");
    });
    return false;
}

// Returns whether the message was one of these three kinds. A known key with a malformed value is
// still consumed, so the caller does not pass it on.
bool PageClose::take_page_message(const base::Json& message, runtime::App& app) {
    if (!message.is_object()) return false;
    if (const base::Json* settle = base::json_member(message, "settle")) {
        if (settle->is_string() && settle->get<std::string>() == "ready") page_ready();
        return true;
    }
    if (const base::Json* settled = base::json_member(message, "settled")) {
        // A `settled` message without a readable `saved` counts as not saved, so the user is asked
        // rather than the change being lost silently.
        const std::optional<bool> saved = settled->is_object() ? base::json_bool(*settled, "saved") : std::nullopt;
        page_settled(saved.value_or(false), app);
        return true;
    }
    if (const base::Json* unsaved = base::json_member(message, "unsaved")) {
        if (unsaved->is_boolean()) page_unsaved(unsaved->get<bool>());
        return true;
    }
    return false;
}

// Returns true when there is nothing to wait for, and `settled` is then never called; otherwise it
// returns false and calls `settled` once the page answers or the time is up. `limit` applies to a
// wait started here; a wait joined midway keeps the timer it began with.
bool PageClose::settle_for_quit(runtime::App& app, std::function<void(runtime::App&)> settled,
                                std::chrono::milliseconds limit) {
    // Asked already by a quit that waits for an answer (a signal came
    // meanwhile): the page's answer, or its silence, ends both waits.
    if (m_stage == Stage::Waiting && m_quit_settled) {
        m_quit_settled = [first = std::move(m_quit_settled), settled = std::move(settled)](runtime::App& a) {
            first(a);
            settled(a);
        };
        return false;
    }
    // A close of the window waits for the page already: the quit takes that
    // same answer (or silence) in its place, so that only the quit's
    // question is asked after it, never the close's beside it.
    if (m_stage == Stage::Waiting) {
        m_quit_settled = std::move(settled);
        return false;
    }
    // A window whose own question is already up also returns true here; the quit then goes by the
    // unsaved flag as it stands.
    if (m_stage != Stage::Open || !m_ready || !m_ask_page || !m_ask_page(app)) return true;
    m_stage = Stage::Waiting;
    m_quit_settled = std::move(settled);
    const std::uint64_t round = ++m_round;
    m_wait = app.spawn([weak = m_self, round, limit](runtime::App& a) -> runtime::Task<void> {
        co_await a.timer(limit);
        auto self = weak.lock();
        if (!self || self->m_stage != Stage::Waiting || self->m_round != round) co_return;
        // No word: the quit asks as for a change that was not saved.
        self->m_unsaved = true;
        self->m_unanswered = true;
        self->end_quit_settle(a);
    });
    return false;
}

// The stage returns to Open before the callback is deferred, so the callback no longer counts this
// page as waiting. The callback is also taken out of the member; left there, the next ordinary
// close would be mistaken for part of a quit.
void PageClose::end_quit_settle(runtime::App& app) {
    m_stage = Stage::Open;
    if (auto settled = std::exchange(m_quit_settled, {})) app.defer(std::move(settled));
}

// The flags are updated at any stage, so an answer that comes after the time limit still corrects
// them. Only during a wait does it also decide what follows: a quit that joined takes precedence
// over closing the window or asking about it.
void PageClose::page_settled(bool saved, runtime::App& app) {
    m_unsaved = !saved;
    m_unanswered = false;
    if (m_stage != Stage::Waiting) return;
    if (m_quit_settled) return end_quit_settle(app);
    if (saved) return close_now(app);
    ask_user("The last change could not be saved; closing loses it.");
}

void PageClose::ask_user(std::string why) {
    gui::Window* window = find_companion_window(m_window_id);
    if (!window) return;
    // Set before the dialog opens, so that further close requests raise the window instead of
    // asking again.
    m_stage = Stage::Asking;
    // Builds both handlers from one place. They hold a weak pointer, since the page close may be
    // gone by the time the user answers.
    const auto answered = [weak = m_self](bool close) {
        return [weak, close](gui::Window&, runtime::App& a) {
            auto self = weak.lock();
            if (!self) return;
            if (!close) {
                self->m_stage = Stage::Open;
                return;
            }
            // The discard hook runs while the window is still open, ahead of the close.
            if (self->m_discard) self->m_discard(a);
            self->close_now(a);
        };
    };
    kit::confirm(*window, kit::Confirmation{.id = "page-close",
                                            .title = std::string(page_close_question),
                                            .message = std::move(why),
                                            .confirm_label = "Close",
                                            .cancel_label = "Keep open",
                                            .danger = true,
                                            .on_confirm = answered(true),
                                            .on_cancel = answered(false),
                                            .default_button = kit::Confirmation::Default::Cancel});
}

// The stage must be Closing before the close is requested, or `may_close` would hold that close
// back too. The result is ignored because a window that is already gone needs no closing.
void PageClose::close_now(runtime::App& app) {
    m_stage = Stage::Closing;
    m_wait = {};
    (void)close_companion_window(m_window_id, app);
}

}  // namespace workspace
