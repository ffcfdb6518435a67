#include "workspace/root/chat_quit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "base/error_text.h"
#include "documents/file_view/file_view.h"
#include "kit/dialog.h"
#include "store/kept_beside.h"
#include "store/kept_typing.h"
#include "workspace/app/app_actions.h"
#include "workspace/app_state.h"
#include "workspace/root/listed.h"
#include "workspace/root/typed_form_names.h"
#include "workspace/root/unkept_quit.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

// Each question tries the kept file afresh (below).
void forget_kept_file_try(runtime::App& app);

// One question at a time; a quit asked for again while it is open waits
// for its answer.
struct ChatQuitQuestion {
    bool asking = false;
};

// Marks a question open; false, with the window brought up, while one is.
bool begin_question(gui::Window& window, runtime::App& app) {
    if (!app.has_global<ChatQuitQuestion>()) app.set_global(ChatQuitQuestion{});
    if (app.global<ChatQuitQuestion>().asking) {
        window.activate();
        return false;
    }
    app.update_global<ChatQuitQuestion>([](ChatQuitQuestion& q) { q.asking = true; });
    return true;
}

void answered(runtime::App& app) {
    app.update_global<ChatQuitQuestion>([](ChatQuitQuestion& q) { q.asking = false; });
}

}  // namespace

namespace {

// Asks in the main window whether to quit anyway; a "Quit" goes on with the
// questions after this one, then ends through the quit road. False while
// the question is open (or another one is): the quit waits for its answer.
bool ask_before_quitting(runtime::App& app, std::string id, std::string title, std::string message,
                         std::function<bool(runtime::App&)> then) {
    // With no window to ask in there is nobody to answer: the quit goes on.
    const std::optional<OpenWindow> main = main_window(app);
    if (!main || !main->window) return true;
    if (!begin_question(*main->window, app)) return false;
    std::string question = id;
    confirm_quit(app, *main->window,
                 QuitQuestion{.id = std::move(id),
                              .title = std::move(title),
                              .message = std::move(message),
                              .on_quit =
                                  [then = std::move(then), question = std::move(question)](runtime::App& a) {
                                      answered(a);
                                      // A later question answered Quit walks the road again.
                                      mark_quit_answered(a, question);
                                      // The questions after this one are still asked.
                                      if (!then || then(a)) quit_unasked(a);
                                  },
                              .on_stay =
                                  [](runtime::App& a) {
                                      answered(a);
                                      forget_kept_file_try(a);
                                  }});
    return false;
}

}  // namespace

bool may_quit_losing_chat_input(runtime::App& app, std::function<bool(runtime::App&)> then) {
    const std::vector<std::string> chats = agent::chats_losing_input_at_quit(app);
    if (chats.empty() || was_answered(app, "quit-chats")) return true;
    const std::string whose =
        chats.size() == 1 ? "The chat " + chats.front() + " holds" : "The chats " + listed(chats) + " hold";
    return ask_before_quitting(app, "quit-chats", "Quit without sending?",
                               whose +
                                   " messages not sent yet: waiting for the agent's turn to end, or still in the "
                                   "composer while the agent works. Quitting sends none of them; they are back in "
                                   "each chat's composer at the next start.",
                               std::move(then));
}

namespace {

// Whether the folder beside the database takes a file now, tried once a
// question about unsaved work: a full disk refuses it, and the question
// then says what is lost instead of promising a keep.
struct KeptFileTry {
    bool trying = false;
    std::optional<base::Result<void>> tried;
};

// Room for a long turn's words; the typed text comes on top.
constexpr std::size_t kept_chats_room = 64 * 1024;

// The try's answer; none while it runs, `again` running once it answered.
std::optional<base::Result<void>> kept_file_tried(runtime::App& app, std::size_t bytes,
                                                  std::function<void(runtime::App&)> again) {
    if (!app.has_global<KeptFileTry>()) app.set_global(KeptFileTry{});
    if (const KeptFileTry& held = app.global<KeptFileTry>(); held.tried) return held.tried;
    if (app.global<KeptFileTry>().trying) return std::nullopt;
    const auto* state = app.try_global<AppState>();
    if (!state) return base::Result<void>{};
    app.update_global<KeptFileTry>([](KeptFileTry& t) { t.trying = true; });
    app.spawn([store = state->store(), bytes, again = std::move(again)](runtime::App& a) -> runtime::Task<void> {
           auto trying = a.background().spawn([store, bytes] { return store::try_keeping_beside(store, bytes); });
           base::Result<void> tried = co_await std::move(trying);
           a.update_global<KeptFileTry>([&](KeptFileTry& t) {
               t.trying = false;
               t.tried = std::move(tried);
           });
           again(a);
       })
        .detach();
    return std::nullopt;
}

void forget_kept_file_try(runtime::App& app) {
    if (app.has_global<KeptFileTry>()) app.update_global<KeptFileTry>([](KeptFileTry& t) { t.tried.reset(); });
}

// The question's reasons, each said once: on a full disk the store, the
// file beside it and the files' copies all fail for the one cause.
std::string reasons_once(const std::vector<std::string>& reasons) {
    std::vector<std::string> said;
    for (const std::string& reason : reasons) {
        std::string sentence = base::as_sentence(reason);
        if (!sentence.empty() && std::ranges::find(said, sentence) == said.end()) said.push_back(std::move(sentence));
    }
    std::string out;
    for (const std::string& sentence : said) out += (out.empty() ? "" : " ") + sentence;
    return out;
}

}  // namespace

bool may_quit_losing_unsaved_chats(runtime::App& app, std::function<bool(runtime::App&)> then) {
    const agent::UnsavedChats unsaved = agent::chats_not_saved_at_quit(app);
    const store::UnwrittenTyped typed = store::unwritten_typed();
    if ((unsaved.titles.empty() && typed.forms == 0) || was_answered(app, "quit-unsaved-chats")) return true;
    const std::optional<base::Result<void>> tried =
        kept_file_tried(app, kept_chats_room + typed.bytes, [then](runtime::App& a) {
            if (may_quit_losing_unsaved_chats(a, then) && (!then || then(a))) quit_unasked(a);
        });
    if (!tried) return false;
    // What the store refuses at the quit is kept beside it: only a refused
    // file is worth a question.
    const bool kept_beside = tried->has_value();
    if (kept_beside && unsaved.titles.empty()) {
        forget_kept_file_try(app);
        return true;
    }
    const std::string why = unsaved.reason.empty() ? std::string("the store has not taken it yet") : unsaved.reason;
    // Where nothing can be kept, the files with no kept copy are named here
    // too, so that the quit asks once: their own question would only ask
    // again. Where the file beside is written, their own turn hands their
    // text over to it instead, and asks nothing.
    std::vector<std::string> files;
    std::vector<std::string> file_reasons;
    if (!kept_beside)
        for (const auto& view : documents::unkept_documents(app)) {
            const documents::FileView& v = view.read(app);
            files.push_back(v.identifying_path());
            if (v.unkept_reason()) file_reasons.push_back(*v.unkept_reason());
        }
    std::string message;
    if (kept_beside) {
        const std::string whose =
            unsaved.titles.size() == 1 ? "The chat " + unsaved.titles.front() : "The chats " + listed(unsaved.titles);
        message = whose + " could not be saved (" + why +
                  "). It is tried again every few seconds; quitting now keeps what was said since in a file beside "
                  "the database, which the next start stores.";
    } else {
        std::vector<std::string> lost;
        std::vector<std::string> reasons;
        if (!unsaved.titles.empty()) {
            lost.push_back("what was said since in " + (unsaved.titles.size() == 1
                                                            ? "the chat " + unsaved.titles.front()
                                                            : "the chats " + listed(unsaved.titles)));
            reasons.push_back(why);
        }
        for (std::string& form : typed_form_names(typed.keys)) lost.push_back(std::move(form));
        reasons.push_back(base::innermost_cause_sentence(tried->error()));
        if (!files.empty()) lost.push_back("the unsaved changes to " + listed(files));
        reasons.insert(reasons.end(), file_reasons.begin(), file_reasons.end());
        message = "Quitting now loses " + listed(lost) + ": none of it can be kept for the next start. " +
                  reasons_once(reasons);
    }
    return ask_before_quitting(app, "quit-unsaved-chats", "Quit without saving?", std::move(message),
                               [then, files_named = !files.empty()](runtime::App& a) {
                                   forget_kept_file_try(a);
                                   if (files_named) mark_quit_answered(a, unkept_quit_question);
                                   return !then || then(a);
                               });
}

void install_chat_quit_question(runtime::App& app) {
    std::function<bool(runtime::App&)> after;
    if (const auto* check = app.try_global<QuitCheck>()) after = check->may_quit;
    // Unsaved chats are asked about after the unsent words, then the rest.
    std::function<bool(runtime::App&)> unsaved_then = [after](runtime::App& a) {
        if (!may_quit_losing_unsaved_chats(a, after)) return false;
        return !after || after(a);
    };
    app.set_global(QuitCheck{.may_quit = [unsaved_then](runtime::App& a) {
        if (!may_quit_losing_chat_input(a, unsaved_then)) return false;
        return unsaved_then(a);
    }});
}

}  // namespace workspace
