/*
 * Answers the control methods board.guide, board.look, board.create and board.list, through which
 * an agent works with a workspace's whiteboards. Except for the guide, each starts from the
 * project id in its parameters and refuses without one. A project's own board, if it has one,
 * comes before the boards made for it: look and list then keep to that one, and create refuses.
 * Answers are JSON objects with a `text` written for the agent to read; the drawing itself is done
 * by editing board.json, not through these methods.
 */
#include "boards/methods.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "artifacts/hub.h"
#include "artifacts/library.h"
#include "base/shown_text.h"
#include "base/text.h"
#include "boards/document.h"
#include "boards/hub.h"
#include "boards/summary.h"
#include "control/registry.h"
#include "platform/document_folder.h"
#include "remote/look_handing_over.h"

namespace boards {
namespace fs = std::filesystem;
using artifacts::Artifact;

namespace {

constexpr std::string_view product_name = "Quillmarch";
using Reply = base::Result<base::Json>;

// Gives title and id together, so that an agent can tell boards with the same title apart.
std::string board_head(const Artifact& board) {
    return fmt::format("“{}” (board `{}`)", board.manifest.title, board.manifest.id);
}

std::string board_path(const Artifact& board) { return (board.folder / "site" / board_file).string(); }

base::Json text_answer(std::string text) {
    base::Json answer = base::Json::object();
    answer["text"] = std::move(text);
    return answer;
}

// An argument that yields no string comes out empty, so callers test for emptiness alone.
std::string text_argument(const base::Json& params, std::string_view key) {
    return base::json_string(params, key).value_or("");
}

// The workspace's own board, else its boards changed last first.
std::vector<Artifact> boards_for(std::int64_t project, runtime::App& app) {
    if (auto own = own_board(project, app)) return {std::move(*own)};
    return Boards::boards_of_project(project, app);
}

// Picks one board in a fixed order: the project's own, whatever `board` says; then the one changed
// last when no name is given; then the one matching the name. A name that matches nothing is an
// error that lists the boards there are, so the agent can choose again without another call.
base::Result<Artifact> chosen_board(const base::Json& params, std::int64_t project, runtime::App& app) {
    if (auto own = own_board(project, app)) return std::move(*own);
    const std::vector<Artifact> list = Boards::boards_of_project(project, app);
    const base::Json* given = base::json_member(params, "board");
    // A `board` that is not a string counts as not given, and so does one of spaces alone; `
    // Launch plan ` is looked for as `Launch plan`.
    const std::string wanted(
        given && given->is_string() ? base::trim_unicode_space(given->get_ref<const std::string&>()) : "");
    if (wanted.empty()) {
        if (list.empty())
            return base::fail(fmt::format(
                "this workspace has no whiteboard yet. Make one with board_create (a title is enough); board_look "
                "then shows it. (A board made under {} → Artifacts → Whiteboard has a chat of its own.)",
                product_name));
        return list.front();
    }
    if (list.empty()) return base::fail("this workspace has no whiteboard yet: make one with board_create");
    if (std::optional<Artifact> found = artifacts::pick_by_name(list, wanted)) return std::move(*found);
    std::string heads;
    for (const Artifact& a : list) heads += fmt::format("{}{}", heads.empty() ? "" : ", ", board_head(a));
    return base::fail(fmt::format("this workspace has no whiteboard “{}”. Its boards: {}.", wanted, heads));
}

// What the page told of the board, as notes after the summary; taking the
// hand-edit count clears it, so a hand edit is told once.
std::string board_notes(const std::string& board_id, runtime::App& app) {
    auto boards = Boards::global(app);
    if (!boards) return {};
    const std::shared_ptr<BoardKind>& kind = boards->read(app).kind();
    std::string notes;
    // With no selection the note says so. A selection that holds no string ids adds no line at
    // all, as there would be nothing to name.
    if (std::optional<base::Json> selection = kind->selection_of(board_id); !selection) {
        notes += "\nNothing is selected.";
    } else {
        std::string ids;
        const base::Json* listed = base::json_member(*selection, "ids");
        if (listed && listed->is_array())
            for (const base::Json& id : *listed)
                if (id.is_string()) ids += fmt::format("{}{}", ids.empty() ? "" : ", ", id.get<std::string>());
        if (!ids.empty())
            notes += fmt::format("\nSelected by the user: {}. \"This\" in their message means that.", ids);
    }
    if (kind->take_hand_edits(board_id) > 0)
        notes +=
            "\nThe user changed the board by hand since you last looked: read board.json again before you change it.";
    return notes;
}

// The board and its notes are gathered first, while the App is at hand; the closure that reads the
// file gets no App and so carries both with it. The notes are thus taken before the file is read.
control::MethodReply look_method(const base::Json& params, runtime::App& app) {
    const auto refuse = [](std::string message) { return control::MethodReply::ready(Reply(base::fail(message))); };
    const auto project = project_of(params);
    if (!project) return refuse(std::string(missing_project));
    base::Result<Artifact> board = chosen_board(params, *project, app);
    if (!board) return refuse(board.error().message());
    std::string notes = board_notes(board->manifest.id, app);
    // Read where the board's folder's looks belong, and on a drive's own
    // thread when one is mounted inside it.
    const fs::path folder = board->folder;
    // `folder` was copied out beforehand because `board` is moved into the closure in this same
    // call, and the order in which arguments are evaluated is not fixed.
    return remote::look_handing_over(app, {folder}, [board = std::move(*board), notes = std::move(notes)]() -> Reply {
        // A board an agent reads is held for the read, or shares the open one's folder.
        auto held = platform::DocumentFolder::hold(board.folder);
        // A failed hold becomes a failed read, so both take the same way below: the answer still
        // succeeds, with the reason in place of the summary, and the path and notes are not lost.
        auto text = held ? read_board_file(board.folder / "site") : base::Result<std::string>(base::fail(held.error()));
        // A file that does not read is told with the reader's own message.
        const std::string summary = text ? board_summary(*text) : unreadable_summary(text.error().message());
        return text_answer(
            fmt::format("Whiteboard “{}” ({}).\n{}{}", board.manifest.title, board_path(board), summary, notes));
    });
}

// Waits for the board, tells the hub's listeners of it, then words the reply. A failed creation
// passes its error on and emits nothing.
runtime::Task<Reply> create_report(Boards::Job<Artifact> made, std::int64_t project, runtime::App& app) {
    base::Result<Artifact> outcome = co_await std::move(made);
    if (!outcome) co_return base::fail(std::move(outcome.error()));
    const Artifact board = std::move(*outcome);
    if (auto boards = Boards::global(app)) {
        base::Json made_in = base::Json::object();
        made_in["project"] = project;
        base::Json body = base::Json::object();
        // Emitted straight from the hub, not sent through the kind's channel: listeners get the
        // new board's id with a body such as {"made": {"project": 7}}.
        body["made"] = std::move(made_in);
        (void)boards->update(app, [&](Boards&, Boards::Cx& cx) { cx.emit(BoardMessage{board.manifest.id, body}); });
    }
    const std::size_t count = Boards::boards_of_project(project, app).size();
    std::string report = fmt::format(
        "Made the whiteboard {}. It is one file, {}, that lists what is on the board. You change that file without "
        "asking; every change shows to the user at once, beside this chat, and can be undone there. Read board_guide "
        "once before you write it, draw, then call board_look to check what you wrote reads as you meant. The user "
        "opens the board in its own window (Open in Whiteboard) to change it by hand.",
        board_head(board), board_path(board));
    // The count includes the board just made: 2 gives `1 other whiteboard`, 3 gives `2 other
    // whiteboards`, and 1 adds nothing.
    if (count > 1)
        report += fmt::format(
            " This workspace has {} other whiteboard{}: board_look shows the one changed last unless `board` names one "
            "(board_list shows them).",
            count - 1, count - 1 == 1 ? "" : "s");
    base::Json answer = text_answer(std::move(report));
    // The id is given as a field too, so a caller need not pick it out of the text.
    answer["id"] = board.manifest.id;
    co_return answer;
}

// Every check comes before the hub is asked to create, so a refusal leaves nothing behind: the
// project id, the hub, a project that is itself a board, the workspace, then the title.
control::MethodReply create_method(const base::Json& params, runtime::App& app) {
    const auto refuse = [](std::string message) { return control::MethodReply::ready(Reply(base::fail(message))); };
    const auto project = project_of(params);
    if (!project) return refuse(std::string(missing_project));
    auto boards = Boards::global(app);
    if (!boards) return refuse(std::string(no_whiteboards));
    if (auto own = own_board(*project, app))
        return refuse(
            fmt::format("this chat is the whiteboard “{}”'s own: draw on it (board_guide says how). Another board is "
                        "made under {} → Artifacts → Whiteboard, or from a workspace's chat.",
                        own->manifest.title, product_name));
    const auto host = artifacts::Hub::global(app);
    // Both the artifact hub and its project lookup may be absent; either way the call is refused
    // as having no workspace.
    const auto workspace = host && host->project ? host->project(*project, app) : std::nullopt;
    if (!workspace) return refuse("this chat has no workspace to make a whiteboard for");
    const std::string title = artifacts::collapsed_title(text_argument(params, "title"));
    // Tested after collapsing, so that a title with nothing left in it is refused like a missing
    // one.
    if (title.empty()) return refuse("`title` is required: what the board is called (the user can rename it)");
    // Named in the user's lists and tabs as sent: nothing in it may draw
    // otherwise than it reads.
    if (auto problem = base::shown_line_problem(title, {.characters = 120})) return refuse("the title " + *problem);
    // The source ties the board to its project, and boards_of_project finds it by that id. A
    // workspace without folders gives an empty path; otherwise the first one is taken.
    artifacts::Source source{*project, workspace->first,
                             workspace->second.empty() ? fs::path() : workspace->second.front()};
    auto made = boards->update(app, [&](Boards& b, Boards::Cx& cx) { return b.create(title, std::move(source), cx); });
    // The project id is copied into the task because `params` is only a reference and may be gone
    // by the time the board is made.
    return app.spawn([made = std::move(made), project = *project](runtime::App& app) mutable -> control::MethodReply {
        co_return co_await create_report(std::move(made), project, app);
    });
}

// Numbers the boards from 1 in the order of boards_for. Having none is an ordinary answer here,
// while board.look treats it as an error.
Reply list_method(const base::Json& params, runtime::App& app) {
    const auto project = project_of(params);
    if (!project) return base::fail(std::string(missing_project));
    const std::vector<Artifact> list = boards_for(*project, app);
    if (list.empty()) return text_answer("This workspace has no whiteboard yet. board_create makes one.");
    std::string text;
    // Only the first of several is marked as changed last; with a single board there is nothing to
    // choose between.
    for (std::size_t i = 0; i < list.size(); ++i)
        text += fmt::format(
            "{}. {}, in {}{}\n", i + 1, board_head(list[i]), board_path(list[i]),
            i == 0 && list.size() > 1 ? " (changed last: board_look shows this one unless `board` names another)" : "");
    return text_answer(std::string(base::trim_unicode_space_end(text)));
}

}  // namespace

// Empty when there is no usable `project_id`; the methods above turn that into the missing_project
// refusal.
std::optional<std::int64_t> project_of(const base::Json& params) { return base::json_i64(params, "project_id"); }

std::optional<Artifact> own_board(std::int64_t project, runtime::App& app) {
    return artifacts::Hub::in_project_folders("whiteboard", project, app);
}

// The kind and the handler wrapper go in pairs: guide and list return their reply directly and are
// immediate, while look and create return a task that waits on file work and are deferred.
void register_methods(runtime::App& app) {
    using control::ControlRegistry;
    using control::MethodKind;
    ControlRegistry::register_method(app, "board.guide", MethodKind::Immediate,
                                     control::immediate_handler([](const base::Json&, runtime::App&) {
                                         return Reply(text_answer(board_guide_text()));
                                     }));
    ControlRegistry::register_method(app, "board.look", MethodKind::Deferred, control::deferred_handler(look_method));
    ControlRegistry::register_method(app, "board.create", MethodKind::Deferred,
                                     control::deferred_handler(create_method));
    ControlRegistry::register_method(app, "board.list", MethodKind::Immediate, control::immediate_handler(list_method));
}

}  // namespace boards
