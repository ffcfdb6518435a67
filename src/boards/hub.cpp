/*
 * Runs the whiteboards hub: it makes boards, lists those of a project, and acts on the messages
 * the board kind sends through a channel. init_boards creates that channel, gives the sender to
 * the kind and the receiver to Boards::start, whose pump feeds each message to handle_message. A
 * change touches the artifact, a picture is taken from the kind and stored, and other messages go
 * out as the hub's events. File work goes through look_handing_over, and its outcome comes back in
 * a task that has the App at hand, where toasts and the artifact list can be reached.
 */
#include "boards/hub.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "artifact_server/server.h"
#include "artifacts/library.h"
#include "artifacts/manifest.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "boards/document.h"
#include "boards/error.h"
#include "files/project_watcher.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/document_folder.h"
#include "platform/fd_io.h"
#include "platform/root.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "theme/appearance.h"
#include "ui/links.h"

namespace boards {
namespace fs = std::filesystem;
using artifacts::Artifact;
using artifacts::Artifacts;

namespace {

// Bounds the search for a free export name, so a folder full of pictures with the same title ends
// in an error and not in an endless loop.
constexpr int most_export_names = 10000;

// An already finished task that holds an error, so a method returning a Job can refuse early
// without being a coroutine itself.
template <class T>
runtime::Task<base::Result<T>> failed(std::string_view message) {
    return runtime::Task<base::Result<T>>::ready(base::Result<T>(base::fail(std::string(message))));
}

base::Error system_error(int code) { return base::Error(base::errno_text(code)); }

// Written whole, or the file it made is removed again.
base::Result<void> write_new_file(int fd, std::string_view bytes) {
    // write may take fewer bytes than offered, so the loop goes on from `have`: with 10 bytes of
    // which 6 are taken, the next call offers the last 4. Empty input writes nothing and succeeds.
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n =
            platform::retry_on_eintr([&] { return ::write(fd, bytes.data() + have, bytes.size() - have); });
        // A return of 0 sets no errno, so it is reported as a full disk; without this the loop
        // would never end on it.
        if (n <= 0)
            return base::fail(base::Error(BoardsError::Write, "the picture could not be written")
                                  .with_cause(system_error(n < 0 ? errno : ENOSPC)));
        have += static_cast<std::size_t>(n);
    }
    return {};
}

// Looks the hub up anew through the global, as an export may finish long after it was asked for;
// with no hub the message is dropped.
void toast(const std::string& board_id, base::Json command, runtime::App& app) {
    auto boards = Boards::global(app);
    if (!boards) return;
    boards->read(app).kind()->broadcast(board_id, "command", command);
}

}  // namespace

runtime::Entity<Boards> Boards::start(runtime::App& app, std::shared_ptr<BoardKind> kind,
                                      runtime::Receiver<BoardMessage> messages) {
    auto entity = app.new_entity<Boards>([&](Cx& cx) {
        Boards boards;
        boards.m_kind = std::move(kind);
        // The pump gets only a weak handle, so it does not keep the hub alive. It ends when the
        // channel has no more to give, or when an update fails because the hub is gone.
        boards.m_pump = cx.spawn([messages = std::move(messages)](runtime::WeakEntity<Boards> self,
                                                                  runtime::App& app) mutable -> runtime::Task<void> {
            while (auto message = co_await messages.recv())
                if (!self.update(app, [&](Boards& b, Cx& bcx) { b.handle_message(std::move(*message), bcx); }))
                    co_return;
        });
        runtime::WeakEntity<Boards> weak = cx.weak_entity();
        boards.m_theme = std::make_shared<runtime::Subscription>(app.observe_global<theme::AppliedTheme>(
            [weak](runtime::App& app) { (void)weak.update(app, [](Boards& b, Cx& bcx) { b.announce_theme(bcx); }); }));
        return boards;
    });
    app.set_global(BoardsGlobal{entity});
    return entity;
}

// Empty both before start has set the global and when the global holds no hub, so callers have one
// case to handle.
std::optional<runtime::Entity<Boards>> Boards::global(const runtime::App& app) {
    const auto* held = app.try_global<BoardsGlobal>();
    if (!held || !held->boards) return std::nullopt;
    return held->boards;
}

// Works in three steps that each need the one before: the artifact is made, its board.json is
// written, then the source is set if one was given. The first failure ends the task with its
// error, and without a source the artifact from the first step is the result.
Boards::Job<Artifact> Boards::create(std::string title, std::optional<artifacts::Source> source, Cx& cx) {
    runtime::App& app = cx.app();
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return failed<Artifact>(no_artifacts);
    auto made = entity->update(
        app, [&](Artifacts& a, Artifacts::Cx& acx) { return a.create_artifact("whiteboard", title, acx); });
    return app.spawn([made = std::move(made), artifacts = *entity, title = std::move(title),
                      source = std::move(source)](runtime::App& app) mutable -> Job<Artifact> {
        auto creating = std::move(made);
        base::Result<Artifact> artifact = co_await std::move(creating);
        if (!artifact) co_return base::fail(std::move(artifact.error()));
        const std::string id = artifact->manifest.id;
        // The new board's folder is first held where its looks belong; a
        // write that meets a drive mounted inside it is that drive's.
        auto writing = remote::look_handing_over(
            app, {artifact->folder},
            [folder = artifact->folder, title]() -> base::Result<void> {
                // Its making is where a new board's folder is first held.
                const platform::DocumentFolder held = QM_TRY(platform::DocumentFolder::hold(folder));
                return artifacts::write_file_beneath(held.root(), folder / "site" / board_file, new_board_text(title));
            },
            remote::Handover::Once);
        base::Result<void> written = co_await std::move(writing);
        if (!written)
            co_return base::fail(base::Error(BoardsError::Create, "the new board could not be written")
                                     .with_cause(std::move(written.error())));
        if (!source) co_return std::move(*artifact);
        auto storing =
            artifacts.update(app, [&](Artifacts& a, Artifacts::Cx& acx) { return a.set_source(id, *source, acx); });
        base::Result<void> stored = co_await std::move(storing);
        if (!stored) co_return base::fail(std::move(stored.error()));
        // The copy from the first step has no source, so the listed entry is returned in its
        // place. Its id is compared as well, so that an entry found some other way is never handed
        // back as the new board.
        const Artifact* listed = artifacts.read(app).find(id);
        if (!listed || listed->manifest.id != id) co_return base::fail("the new board is not listed");
        co_return *listed;
    });
}

// Boards without a source belong to no project and are left out. Without the artifact hub the list
// is empty, the same as for a project with no boards.
std::vector<Artifact> Boards::boards_of_project(std::int64_t project, const runtime::App& app) {
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return {};
    std::vector<Artifact> boards;
    for (const Artifact& a : entity->read(app).list())
        if (a.manifest.kind == "whiteboard" && a.manifest.source && a.manifest.source->project == project)
            boards.push_back(a);
    // Newest first is relied on: methods.cpp takes the front as the default board. The stable sort
    // keeps the artifact list's order among boards with equal times.
    std::ranges::stable_sort(
        boards, [](const Artifact& a, const Artifact& b) { return a.manifest.updated > b.manifest.updated; });
    return boards;
}

// A message may hold both `changed` and `picture`, and each is looked at in turn. One with
// `picture` ends here, whether it was stored or dropped; one with only `changed` is touched and
// then still emitted, so listeners hear of changes that fall inside the interval too.
void Boards::handle_message(BoardMessage message, Cx& cx) {
    auto& [board_id, body] = message;
    runtime::App& app = cx.app();
    if (body.is_object() && body.contains("changed")) {
        const auto now = m_now();
        auto touched = m_touched.find(board_id);
        // Changes at 0, 5 and 21 seconds touch the artifact at 0 and 21: the one at 5 is too close
        // and does not move the stored time. A stored time later than now counts as spaced, so a
        // clock set back through use_clock cannot block touches.
        const bool spaced =
            touched == m_touched.end() || touched->second > now || now - touched->second >= touch_interval;
        if (spaced)
            if (auto entity = artifacts::Hub::artifacts_entity(app)) {
                // Noted only once there is an artifact hub to tell; otherwise a change that
                // reached nobody would hold back the next.
                m_touched[board_id] = now;
                entity->update(app, [&](Artifacts& a, Artifacts::Cx& acx) { a.touch(board_id, acx); });
            }
    }
    if (body.is_object() && body.contains("picture")) {
        const base::Json& purpose = body["picture"];
        if (!purpose.is_string()) return;
        const std::string& what = purpose.get_ref<const std::string&>();
        if (what != "thumbnail" && what != "export") return;
        // The message names only the purpose; the bytes wait in the kind under board id and
        // purpose, and nothing is done when there are none.
        std::optional<std::string> bytes = m_kind->take_picture(board_id, what);
        if (!bytes) return;
        auto entity = artifacts::Hub::artifacts_entity(app);
        if (!entity) return;
        if (what == "thumbnail") {
            entity
                ->update(app,
                         [&](Artifacts& a, Artifacts::Cx& acx) {
                             return a.save_thumbnail(board_id, std::move(*bytes), acx, artifacts::ThumbnailCut::Whole);
                         })
                .detach();
            return;
        }
        const Artifact* found = entity->read(app).find(board_id);
        if (!found || found->manifest.id != board_id) return;
        // The closure holds its own copies of folder and title, because `found` points into the
        // artifact list, which may change before the work runs.
        auto saving = remote::look_handing_over(
            app, {found->folder},
            [folder = found->folder, title = found->manifest.title, bytes = std::move(*bytes)] {
                return save_export_picture(folder, title, bytes);
            },
            remote::Handover::Once);
        app.spawn([saving = std::move(saving), board_id](runtime::App& app) mutable -> runtime::Task<void> {
               auto held = std::move(saving);
               base::Result<fs::path> saved = co_await std::move(held);
               report_export(board_id, saved, app);
           })
            .detach();
        return;
    }
    cx.emit(std::move(message));
}

// init_boards sets the first chrome itself; from then on the theme observer made in start calls
// this to renew it.
void Boards::announce_theme(Cx& cx) { m_kind->set_chrome(artifacts::page_theme_css(cx.app())); }

base::Result<fs::path> save_export_picture(const fs::path& artifact_folder, std::string_view title,
                                           std::string_view bytes) {
    const fs::path exports = artifact_folder / "exports";
    // Reached from the artifact's folder: an exports folder that is a link
    // leading out of it is refused, and each name is made where no entry is.
    // The open board's folder, or the board's held for the export alone.
    const base::Result<platform::DocumentFolder> held = platform::DocumentFolder::hold(artifact_folder);
    // A failed hold and a failed open both end up in `folder`, so one check below reports either
    // with its cause.
    base::Result<platform::UniqueFd> folder =
        held ? platform::open_folder_beneath(held->root(), exports, true) : std::unexpected(held.error());
    if (!folder)
        return base::fail(
            base::Error(BoardsError::Write, "the exports folder could not be made").with_cause(folder.error()));
    const std::string stem = artifacts::folder_name_for(title);
    // Becomes the cause in the last error: EEXIST when all the names were taken, else whatever
    // stopped the search.
    int last_error = EEXIST;
    for (int n = 1; n <= most_export_names; ++n) {
        // For the stem `Plan` the names tried are `Plan.png`, `Plan 2.png`, `Plan 3.png` and so
        // on; there is no `Plan 1.png`.
        const std::string name = n == 1 ? stem + ".png" : fmt::format("{} {}.png", stem, n);
        const fs::path path = exports / name;
        auto made = platform::make_file_at(folder->get(), name.c_str(), 0644);
        if (!made) {
            last_error = made.error();
            // Only a taken name is worth another try; a full disk or a missing right would meet
            // the next name as well.
            if (last_error == EEXIST) continue;
            break;
        }
        // Released from its owner so that the result of close can be seen, since a failed write
        // may show only there. From here on this function must close it, which it does before
        // looking at the outcome.
        const int fd = made->release();
        base::Result<void> written = write_new_file(fd, bytes);
        const bool closed = ::close(fd) == 0;
        // A close error counts only after a good write, so the first failure is the one told.
        if (written && !closed)
            written = base::fail(
                base::Error(BoardsError::Write, "the picture could not be written").with_cause(system_error(errno)));
        if (!written) {
            // No cut-short picture stays among the exports.
            ::unlinkat(folder->get(), name.c_str(), 0);
            return base::fail(std::move(written.error()));
        }
        return path;
    }
    return base::fail(
        base::Error(BoardsError::Write, "no free name for the picture").with_cause(system_error(last_error)));
}

// A failure is told with all its causes and marked as an error, and nothing is revealed. A success
// names only the file in the toast, then shows it by its full path.
void report_export(const std::string& board_id, const base::Result<fs::path>& outcome, runtime::App& app) {
    base::Json command = base::Json::object();
    if (!outcome) {
        command["toast"] = "The picture could not be saved: " + outcome.error().with_causes();
        command["error"] = true;
        toast(board_id, std::move(command), app);
        return;
    }
    command["toast"] = fmt::format("Saved {} in the board's exports folder", outcome->filename().string());
    toast(board_id, std::move(command), app);
    ui::reveal_path(app, *outcome);
}

void init_boards(runtime::App& app) {
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return;
    const artifacts::ServeHandles& handles = entity->read(app).handles();
    if (!handles.kinds) return;
    auto [sender, receiver] = runtime::unbounded_channel<BoardMessage>();
    BoardKindOptions options;
    options.disk = files::ProjectWatcher::disk(app);
    std::weak_ptr<artifacts::ServerRegistry> weak = handles.servers;
    // Gives null when the registry is gone, is not a Servers, or has no server for the id. The
    // returned pointer is to the room but shares ownership of its server, so the server lives as
    // long as the room is in use.
    options.rooms = [weak](const std::string& id) -> std::shared_ptr<artifacts::Room> {
        auto held = std::dynamic_pointer_cast<artifacts::Servers>(weak.lock());
        auto server = held ? held->find_room(id) : nullptr;
        return server ? std::shared_ptr<artifacts::Room>(server, &server->room) : nullptr;
    };
    options.messages = std::move(sender);
    // The chrome is set before the kind is registered, so the kind has the theme's colours from
    // its first page on.
    auto kind = std::make_shared<BoardKind>(std::move(options));
    kind->set_chrome(artifacts::page_theme_css(app));
    artifacts::register_kind(*handles.kinds, "whiteboard", kind);
    (void)Boards::start(app, std::move(kind), std::move(receiver));
}

}  // namespace boards
