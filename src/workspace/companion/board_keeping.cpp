// A board change its file refused (a full disk, a folder that cannot be
// written), or one still waiting for its save, lives only in the page; an
// ending nobody answers would take it with the page. The board kind holds
// each board's last change its file has not taken (the page hands each over
// as it is made); the keeper stores those with the forms' typed text
// (beside the database when the store refuses too), and the next start
// writes each back against the mark it was made on.

#include <fmt/format.h>

#include "artifacts/library.h"
#include "base/base64.h"
#include "base/log.h"
#include "boards/document.h"
#include "boards/hub.h"
#include "kit/notification.h"
#include "store/kept_typing.h"
#include "workspace/app_state.h"
#include "workspace/companion/board_window.h"
#include "workspace/root/windows.h"

namespace workspace::board_window {

namespace {

namespace fs = std::filesystem;

const store::StoreHandle* board_kept_store(const runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    return state ? &state->store() : nullptr;
}

std::string board_kept_text(const boards::UnsavedChange& save) {
    base::Json kept = base::Json::object();
    kept["folder"] = base::base64_encode(std::string_view(save.folder.native()));
    kept["text"] = save.text;
    kept["base"] = save.base;
    return base::to_json_text(kept);
}

base::Result<boards::UnsavedChange> read_board_kept(const std::string& board_id, std::string_view text) {
    const base::Json json = QM_TRY(base::parse_json(text));
    const auto member = [&](std::string_view key) {
        return json.is_object() ? base::json_string(json, key) : std::nullopt;
    };
    const std::optional<std::string> folder = member("folder");
    std::optional<std::string> board = member("text");
    std::optional<std::string> base_mark = member("base");
    if (!folder || !board || !base_mark) return base::fail("the kept board change names no folder, text or mark");
    std::string bytes = QM_TRY(base::base64_decode(*folder));
    return boards::UnsavedChange{
        .board_id = board_id, .folder = fs::path(std::move(bytes)), .text = std::move(*board), .base = *base_mark};
}

// What became of one kept change, told in the main window.
struct PutBackOutcome {
    std::string words;
    gui::NotificationKind kind = gui::NotificationKind::Info;
    // Not written for a reason that may pass (a disk still full): kept for
    // the next start.
    bool try_again = false;
};

// Blocking: on a background thread. A board changed since gets a board of
// its own for the kept change.
runtime::Task<PutBackOutcome> put_back_kept_change(std::shared_ptr<boards::BoardKind> kind, boards::UnsavedChange save,
                                                   runtime::App& app) {
    // Each job is named before it is awaited: a temporary with a destructor
    // inside a co_await's full expression is destroyed twice by this compiler.
    auto reading = app.background().spawn([folder = save.folder] { return artifacts::read_artifact(folder); });
    const auto artifact = co_await std::move(reading);
    const std::string title = artifact ? artifact->manifest.title : std::string("a board");
    auto putting = app.background().spawn([kind, save] { return kind->put_back(save); });
    auto written = co_await std::move(putting);
    if (!written)
        co_return PutBackOutcome{
            fmt::format("The last change to the board “{}” that its file refused when Quillmarch ended "
                        "could not be saved now either: {}",
                        title, written.error().with_causes()),
            gui::NotificationKind::Error, true};
    if (*written == boards::PutBack::BoardGone)
        co_return PutBackOutcome{
            fmt::format("A change to a board, refused by its file when Quillmarch ended, was let go: "
                        "the board {} was deleted since.",
                        save.board_id),
            gui::NotificationKind::Warning};
    if (*written == boards::PutBack::Written)
        co_return PutBackOutcome{
            fmt::format("The last change to the board “{}”, which its file refused when Quillmarch "
                        "ended, is saved now.",
                        title)};
    if (*written == boards::PutBack::AlreadyThere) co_return PutBackOutcome{};
    // The board moved on since: its own change stays, and the kept one is
    // a new board beside it.
    auto hub = boards::Boards::global(app);
    if (!hub)
        co_return PutBackOutcome{
            fmt::format("The board “{}” changed since its last change was refused, and no new board can be made for "
                        "that change in this build.",
                        title),
            gui::NotificationKind::Error};
    const std::string copy_title = title + " (kept change)";
    auto creating = hub->update(app, [&](boards::Boards& b, boards::Boards::Cx& cx) {
        return b.create(copy_title, artifact ? artifact->manifest.source : std::nullopt, cx);
    });
    auto made = co_await std::move(creating);
    if (!made)
        co_return PutBackOutcome{fmt::format("The board “{}” changed since its last change was refused, and the board "
                                             "for that change could not be made: {}",
                                             title, made.error().with_causes()),
                                 gui::NotificationKind::Error};
    boards::UnsavedChange copy{.board_id = made->manifest.id,
                               .folder = made->folder,
                               .text = std::move(save.text),
                               .base = boards::file_mark(boards::new_board_text(copy_title))};
    auto copying = app.background().spawn([kind, copy] { return kind->put_back(copy); });
    auto copied = co_await std::move(copying);
    if (!copied || *copied != boards::PutBack::Written)
        co_return PutBackOutcome{
            fmt::format("The board “{}” changed since its last change was refused, and that change "
                        "could not be written to a board of its own: {}",
                        title, copied ? std::string("the new board changed meanwhile") : copied.error().with_causes()),
            gui::NotificationKind::Error};
    co_return PutBackOutcome{
        fmt::format("The board “{}” changed since its last change was refused when Quillmarch "
                    "ended; that change is the board “{}” now.",
                    title, copy_title)};
}

void tell_board_kept(runtime::App& app, const PutBackOutcome& outcome) {
    if (outcome.words.empty()) return;
    if (outcome.kind != gui::NotificationKind::Info)
        QM_WARN("{}", outcome.words);
    else
        QM_INFO("{}", outcome.words);
    if (auto main = main_window(app))
        (void)kit::notify(*main->window, kit::Notification{.id = {},
                                                           .title = std::nullopt,
                                                           .message = outcome.words,
                                                           .kind = outcome.kind,
                                                           .auto_hide = std::nullopt});
}

}  // namespace

void keep_unsaved_board_changes(runtime::App& app) {
    const store::StoreHandle* store = board_kept_store(app);
    auto hub = boards::Boards::global(app);
    if (!store || !hub) return;
    store::TypedFields fields;
    for (const boards::UnsavedChange& save : hub->read(app).kind()->unsaved_changes()) {
        QM_INFO("keeping the change its file refused of the board {}", save.board_id);
        fields.emplace(save.board_id, board_kept_text(save));
    }
    if (!fields.empty()) store::keep_typed(*store, std::string(kept_board_changes_key), std::move(fields));
}

void put_back_kept_board_changes(runtime::App& app) {
    const store::StoreHandle* store = board_kept_store(app);
    auto hub = boards::Boards::global(app);
    if (!store || !hub) return;
    store::TypedFields kept = store::kept_typed(*store, kept_board_changes_key);
    if (kept.empty()) return;
    app.spawn([kind = hub->read(app).kind(), store = *store,
               kept = std::move(kept)](runtime::App& a) mutable -> runtime::Task<void> {
           store::TypedFields left;
           for (auto& [board_id, text] : kept) {
               auto save = read_board_kept(board_id, text);
               if (!save) {
                   tell_board_kept(
                       a, PutBackOutcome{fmt::format("A board change kept when Quillmarch last ended does not read: {}",
                                                     save.error().with_causes()),
                                         gui::NotificationKind::Error});
                   continue;
               }
               auto putting = put_back_kept_change(kind, std::move(*save), a);
               PutBackOutcome outcome = co_await std::move(putting);
               // A change that could not be written now is kept for the next start.
               if (outcome.try_again) left.emplace(board_id, text);
               tell_board_kept(a, outcome);
           }
           store::keep_typed(store, std::string(kept_board_changes_key), std::move(left));
       })
        .detach();
}

}  // namespace workspace::board_window
