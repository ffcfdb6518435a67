#pragma once

// The actions that change every window at once or end the program: zoom,
// chat width and quit are the application's, whichever window has the
// focus. (The light, dark and system appearance and the settings openers
// are routed by each workspace window to AppState and settings_opening.h.)

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/window.h"
#include "kit/dialog.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace workspace {

// Whether every studio window may close now, asked within its own window.
// The studio windows install it; without them nothing holds the quit back.
struct QuitCheck {
    std::function<bool(runtime::App&)> may_quit;
};
QM_HOOK(workspace, QuitCheck);

// The unsaved work that only a question would otherwise hold back (an
// unexported studio edit, a board change its file refused): at an ending
// nobody can answer, each keeper hands what it holds to the typed-text
// keeper, which stores it or, when the store refuses, keeps it beside the
// database for the next start. Each kind installs its keeper with
// `keep_when_nobody_answers`, and finds its work again at the next start.
struct UnansweredKeeps {
    std::vector<std::function<void(runtime::App&)>> keepers;
};
QM_HOOK(workspace, UnansweredKeeps);
void keep_when_nobody_answers(runtime::App& app, std::function<void(runtime::App&)> keep);
// What a question handed over while the user could still go on (a file's
// unsaved text kept instead of asked about) is handed over again as the
// keeping starts, at every ending, once no window takes more typing: what
// was typed until then is what is kept.
struct KeptAsTheKeepingStarts {
    std::vector<std::function<void(runtime::App&)>> keepers;
};
QM_HOOK(workspace, KeptAsTheKeepingStarts);
void keep_as_the_keeping_starts(runtime::App& app, std::function<void(runtime::App&)> keep);

// The ways the program ends. Each is only the argument of `end_program`:
// every one settles, keeps and ends alike, and those with someone there to
// answer ask first.
enum class Ending : std::uint8_t {
    // Quit: the menu, its key, the palette.
    Asked,
    // The window manager closed the last workspace window (the main one, or
    // the one it fell back to), whatever other windows of the program are
    // open. One of several closes alone, once what only it holds is asked
    // about (`may_close_one_of_several`).
    MainWindowClosed,
    // The program's last window went.
    LastWindowClosed,
    // SIGTERM, SIGHUP or SIGINT: a log-out, a shutdown, `kill`, Ctrl+C.
    Signal,
    // The connection to the display is lost: no loop turns again, so the
    // pages are not asked and everything is kept before `end_program`
    // returns.
    DisplayGone,
};
// Whether someone is there to answer the quit questions.
constexpr bool can_ask(Ending ending) {
    return ending == Ending::Asked || ending == Ending::MainWindowClosed || ending == Ending::LastWindowClosed;
}

// The one road out of the program. It (1) asks every window's pages to
// send what their files have not taken yet, (2) where someone can answer,
// asks the quit questions, which name what cannot be kept (the program
// stays when one is cancelled), (3) keeps everything: the store's writes,
// the typed text and the chats, beside the database what the store refuses,
// and, when nobody was asked, what a question would have named
// (`UnansweredKeeps`), and (4) ends. A new kind of unsaved work joins through `QuitCheck` (its
// question) and the application's quit callbacks (its keeping). Called
// again while an ending is under way, it waits for that one; an ending
// nobody can answer overtakes one that waits for an answer.
void end_program(runtime::App& app, Ending ending);
// A quit question answered with Quit holds for the rest of this quit: the
// road is walked again from its start, and the question lets it by, so
// that the questions and the settling after it still come. A question
// cancelled forgets every answer: the next quit asks again.
void quit_answered(runtime::App& app, std::string_view question);
// The same, for a question that goes on with the ones after it itself.
void mark_quit_answered(runtime::App& app, std::string_view question);
bool was_answered(const runtime::App& app, std::string_view question);
void quit_cancelled(runtime::App& app);
// What a question handed over before a later one was cancelled takes it
// back here: the program stays, and its work goes on.
struct QuitCancelled {
    std::vector<std::function<void(runtime::App&)>> undo;
};
QM_HOOK(workspace, QuitCancelled);
void when_quit_cancelled(runtime::App& app, std::function<void(runtime::App&)> undo);
// A question of the quit: what it would lose, with "Quit" and "Cancel"
// (the default), asked by `confirm_quit`, the only maker of a quit's dialog
// (a source check refuses one whose answers go on with the quit built
// anywhere else).
struct QuitQuestion {
    std::string id;
    std::string title;
    std::string message;
    // Quit: goes on with the questions after this one, then the keeping.
    std::function<void(runtime::App&)> on_quit;
    // Cancel: what the question itself undoes, before the quit stops
    // (`quit_cancelled`), which `confirm_quit` does after it.
    std::function<void(runtime::App&)> on_stay = {};
};
// Every question of the quit is asked through here, in the window given:
// the windows of ours that stay above the others (the quick chat, the
// companions) step down until the quit is cancelled, so that none covers
// the question, and its window comes in front.
std::uint64_t confirm_quit(runtime::App& app, gui::Window& asking, QuitQuestion question);
// How a question that asks in its own way (a window's own close question,
// which the quit asks too) goes on with the quit or stops it: made only by
// `bring_quit_question_forward`, so that no such question answers the quit
// without having come forward.
class OwnQuitQuestion {
public:
    // The questions after this one, then the keeping.
    void quit(runtime::App& app) const { quit_answered(app, m_id); }
    void stay(runtime::App& app) const { quit_cancelled(app); }

private:
    explicit OwnQuitQuestion(std::string id) : m_id(std::move(id)) {}
    friend OwnQuitQuestion bring_quit_question_forward(runtime::App&, gui::Window&, std::string_view);
    std::string m_id;
};
// Brings such a question forward as `confirm_quit` does its own.
[[nodiscard]] OwnQuitQuestion bring_quit_question_forward(runtime::App& app, gui::Window& asking,
                                                          std::string_view question);
inline void quit_when_allowed(runtime::App& app) { end_program(app, Ending::Asked); }
// Steps 3 and 4 alone: after the user answered the quit questions with
// Quit. The one caller of runtime::App::quit. It waits, at most
// `kept_typing_limit` each, for the forms' typed texts and the writes asked
// of the store's writer lane; then the store waits out no lock any more
// (the writes under way give up at once, within `refused_at_once_limit`),
// and what it refused is kept beside the database.
void quit_unasked(runtime::App& app);
// What the last `quit_unasked` kept and what it could not, as a log line
// says it: an ending nobody answers has no other word of it.
std::string what_the_quit_kept(const runtime::App& app);
// What every control call is answered with from the keeping on.
inline constexpr std::string_view quitting_refusal =
    "Quillmarch is quitting, so the call was not run and nothing was changed.";
inline constexpr std::chrono::milliseconds kept_typing_limit{2000};
inline constexpr std::chrono::milliseconds refused_at_once_limit{500};
// How long an ending nobody answers waits for the pages to settle.
inline constexpr std::chrono::milliseconds unasked_settle_limit{2000};
// From the start of an ending nobody answers to the process's end, when
// it has not ended by itself: room for the settle, the keeping's waits,
// the quit callbacks' second and the shutdown after them.
inline constexpr std::chrono::milliseconds unasked_quit_deadline{12000};
static_assert(unasked_quit_deadline >= unasked_settle_limit + 2 * kept_typing_limit + 2 * refused_at_once_limit +
                                           runtime::App::quit_timeout + std::chrono::seconds(4),
              "the deadline leaves room for the keeping");
// A workspace window's close by the window manager: the last one ends the
// program by `end_program`, and stays until the questions are answered; one
// of several asks first about what goes with it alone. Every workspace
// window is guarded as it opens.
void guard_workspace_window_close(gui::Window& window, runtime::App& app);

// Once, at the workspace component's start: zoom in, out and back, the
// three chat widths, the quick chat and quit, as app-wide listeners.
void register_app_actions(runtime::App& app);

}  // namespace workspace
