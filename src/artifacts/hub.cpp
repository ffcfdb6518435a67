/*
 * Keeps the app's list of artifacts in one entity and runs the changes to it as jobs. A method
 * looks the artifact up, copies what it needs and gives run_job a piece of work; run_job does the
 * work away from the entity, reads the list again, stores it and notifies, so a caller that waits
 * for the job can look at the new list. Local servers and page kinds are reached through shared
 * handles that travel with the work. Hub holds the entity and the host's callbacks as an app
 * global, and must be set up before the host is. The end of the code turns the active theme into
 * CSS variables for pages.
 */
#include "artifacts/hub.h"

#include <cmath>
#include <thread>

#include <sys/stat.h>

#include "artifacts/names.h"
#include "base/log.h"
#include "base/text.h"
#include "gui/images.h"
#include "gui/window.h"
#include "kit/theme.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "remote/look_handing_over.h"

namespace artifacts {

namespace fs = std::filesystem;

namespace {

constexpr const char* hub_target = "qm_artifacts::hub";
constexpr std::string_view not_there = "the artifact is not there any more";

// Wraps a value known at once in a job, so that early returns have the same type as real work.
template <class T>
Artifacts::Job<T> finished(base::Result<T> value, runtime::App& app) {
    return app.spawn([value = std::move(value)]() mutable -> Artifacts::Job<T> { co_return std::move(value); });
}

Artifacts::Job<void> succeeded(runtime::App& app) { return finished<void>({}, app); }

base::Result<void> failed_with(std::string_view message) { return base::fail(std::string(message)); }

// The page kind that watches the artifact's site follows the new folder.
void tell_site_replaced(const ServeHandles& handles, const Artifact& artifact) {
    // An artifact without a kind has no one to tell, and neither has one whose kind is not
    // registered.
    if (!handles.kinds || artifact.manifest.kind.empty()) return;
    if (auto kind = handles.kinds->find(artifact.manifest.kind))
        kind->site_replaced(artifact.manifest.id, artifact.folder);
}

// Nobody waits for these: a failure is a warning in the log.
void log_failure(const char* what, Artifacts::Job<void> job, runtime::App& app) {
    // `what` is kept as a pointer, not copied, so it must outlive the job; the callers pass
    // literals.
    app.spawn([what, job = std::move(job)]() mutable -> runtime::Task<void> {
           // Moving the job out of the capture keeps it in the coroutine's own frame while it is
           // waited for. The other coroutines here do the same.
           auto held = std::move(job);
           base::Result<void> done = co_await std::move(held);
           if (!done) QM_LOG_TO(hub_target, ::base::log::Level::Warn, "{}{}", what, done.error().with_causes());
       })
        .detach();
}

void warn_lan_failure(const base::Error& error) {
    QM_LOG_TO(hub_target, ::base::log::Level::Warn, "could not read the network addresses: {}", error.with_causes());
}

bool same_ascii_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, byte by byte: \"Plan\" equals \"PLAN\", but an accented capital
        // in UTF-8 still differs from its small letter.
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// What a job brings back. The result of the work stands apart from the list, because the list is
// read and stored even when the work failed.
struct JobOutcome {
    base::Result<void> result;
    std::vector<Artifact> list;
    std::uint64_t reading = 0;
};

}  // namespace

runtime::Entity<Artifacts> Artifacts::create(fs::path library, runtime::App& app,
                                             std::shared_ptr<ServerRegistry> servers) {
    // Room for one signal is enough: a signal says only that something changed, so one that is
    // waiting already stands for later ones.
    auto [changed, heard] = runtime::bounded_channel<ChangeSignal>(1);
    auto entity = app.new_entity<Artifacts>([&](Cx& cx) {
        Artifacts a;
        a.m_library = std::move(library);
        a.m_handles = ServeHandles{std::move(servers), std::make_shared<KindRegistry>(), changed};
        // The servers get the kinds and the change channel before the first job below can ask them
        // to serve anything.
        a.m_handles.servers->attach(a.m_handles.kinds, a.m_handles.changed);
        // Turns change signals from the servers into notifications. The loop holds the entity
        // weakly, so it does not keep it alive, and ends when the channel closes or the entity is
        // gone.
        a.m_change_loop = cx.spawn([heard = std::move(heard)](runtime::WeakEntity<Artifacts> self,
                                                              runtime::App& app) mutable -> runtime::Task<void> {
            for (;;) {
                std::optional<ChangeSignal> signal = co_await heard.recv();
                if (!signal) co_return;
                if (!self.update(app, [](Artifacts&, Cx& cx) { cx.notify(); })) co_return;
            }
        });
        return a;
    });
    // Lets go of this function's own sender. The copies handed out above now decide how long the
    // channel stays open.
    changed.reset();
    entity.update(app, [](Artifacts& a, Cx& cx) {
        // The artifacts that were shared are shared again with their keys.
        Job<void> first = a.run_job(
            [](const fs::path& library, const ServeHandles& handles) -> base::Result<ServeRequest> {
                std::vector<Artifact> listed = list_artifacts(library);
                std::vector<std::string> shared;
                for (const Artifact& artifact : listed)
                    if (artifact.manifest.shared && !artifact.manifest.share_key.empty())
                        shared.push_back(artifact.manifest.id);
                if (!shared.empty()) {
                    // Served on this machine first: sharing takes the list that comes back from
                    // here. That list also holds artifacts that were not shared, hence the check
                    // in the loop.
                    listed = handles.servers->serve_listed(library, shared, 0);
                    for (const Artifact& artifact : listed) {
                        if (std::ranges::find(shared, artifact.manifest.id) == shared.end()) continue;
                        // The last argument says whether guests may change things, the reverse of
                        // what the record keeps.
                        auto again = handles.servers->share_on_network(listed, artifact, artifact.manifest.share_key,
                                                                       !artifact.manifest.share_look_only);
                        // A share that fails is logged and the loop goes on, so one artifact
                        // cannot keep the others from being shared.
                        if (!again)
                            QM_LOG_TO(hub_target, ::base::log::Level::Warn, "could not share {} again: {}",
                                      artifact.manifest.title, again.error().with_causes());
                    }
                }
                // run_job passes these ids and the count on to the servers once more when it reads
                // the list that the entity will keep.
                return ServeRequest{std::move(shared), served_at_start};
            },
            cx);
        log_failure("could not read the artifacts: ", a.refresh_lan_address_after(std::move(first), cx), cx.app());
    });
    return entity;
}

// Finds by exact id first, then by title without regard to ASCII case, so an id wins over another
// artifact's equal title, and among equal titles the first in the list wins. Spaces around the key
// do not count. The pointer leads into the list and is good until a job replaces it, so callers
// copy what they need before they wait.
const Artifact* Artifacts::find(std::string_view key) const {
    const std::string_view wanted = base::trim_unicode_space(key);
    for (const Artifact& a : m_list)
        if (a.manifest.id == wanted) return &a;
    for (const Artifact& a : m_list)
        if (same_ascii_folded(a.manifest.title, wanted)) return &a;
    return nullptr;
}

// The path that changes to the artifacts take. The job works on copies of the library path and the
// handles, never on the entity itself; `looked` names the paths the work will look at outside the
// library. A null work just reads the list again.
Artifacts::Job<void> Artifacts::run_job(Work work, Cx& cx, std::vector<fs::path> looked) {
    runtime::App& app = cx.app();
    auto job = [library = m_library, handles = m_handles, readings = m_readings,
                work = std::move(work)]() -> base::Result<JobOutcome> {
        base::Result<ServeRequest> done = work ? work(library, handles) : base::Result<ServeRequest>{};
        // A drive met below the published folder's workspace: the door runs
        // the work again on the drive's own thread, and the list is read then.
        if (!done && done.error().is(platform::PlatformErrorKind::OnDrive)) return base::fail(done.error());
        // Failed work asks for nothing special to be served, but the list is still read, since the
        // work may have changed something before it failed.
        const ServeRequest request = done ? *done : ServeRequest{};
        // Numbered before it reads: every change made before then is in it.
        const std::uint64_t reading = readings->fetch_add(1) + 1;
        std::vector<Artifact> fresh = handles.servers->serve_listed(library, request.ids, request.count);
        // The failure of the work travels inside the outcome. The outer result fails just when no
        // list was read, as in the drive case above.
        return JobOutcome{done ? base::Result<void>{} : base::Result<void>(base::fail(done.error())), std::move(fresh),
                          reading};
    };
    auto background = remote::look_handing_over(app, std::move(looked), std::move(job));
    return app.spawn(
        [self = cx.weak_entity(), background = std::move(background)](runtime::App& app) mutable -> Job<void> {
            auto held = std::move(background);
            base::Result<JobOutcome> looked = co_await std::move(held);
            // Without an outcome there is no list to store: the entity keeps the one it has and is
            // not marked as loaded.
            if (!looked) co_return base::fail(std::move(looked).error());
            JobOutcome outcome = std::move(*looked);
            auto stored = self.update(app, [&](Artifacts& a, Cx& cx) {
                // Jobs may end in another order than they read. If reading 5 is stored first and
                // reading 4 arrives later, 4 is dropped; 5 was numbered after the work of 4 was
                // done, so it already shows that change.
                if (outcome.reading > a.m_list_reading) {
                    a.m_list = std::move(outcome.list);
                    a.m_list_reading = outcome.reading;
                }
                a.m_loaded = true;
                cx.notify();
            });
            if (!stored) co_return failed_with(entity_released);
            // Returned after the list is stored, which lets create, publish and rename look up
            // their artifact as soon as the job is done.
            co_return std::move(outcome.result);
        });
}

Artifacts::Job<void> Artifacts::set_source(std::string_view key, std::optional<Source> source, Cx& cx) {
    const Artifact* found = find(key);
    // An unknown key is an error here, while most of the other changes treat it as nothing to do.
    if (!found) return finished<void>(failed_with(not_there), cx.app());
    return run_job(
        [folder = found->folder, source = std::move(source)](const fs::path&,
                                                             const ServeHandles&) -> base::Result<ServeRequest> {
            QM_TRY(set_artifact_source(folder, source));
            return ServeRequest{};
        },
        cx);
}

Artifacts::Job<void> Artifacts::save_thumbnail(std::string_view key, std::string picture, Cx& cx, ThumbnailCut cut) {
    const Artifact* found = find(key);
    if (!found) return succeeded(cx.app());
    Job<void> job = run_job(
        [folder = found->folder, picture = std::move(picture), cut](const fs::path&,
                                                                    const ServeHandles&) -> base::Result<ServeRequest> {
            QM_TRY(write_thumbnail(folder, picture, cut));
            return ServeRequest{};
        },
        cx);
    // Worked out now, not in the coroutine: by the time that runs on, the list `found` points into
    // may have been replaced.
    const QString path = QString::fromStdString((found->folder / thumbnail_file).string());
    return cx.app().spawn([job = std::move(job), path](runtime::App&) mutable -> Job<void> {
        auto held = std::move(job);
        base::Result<void> done = co_await std::move(held);
        // The new picture has the old one's name: windows that drew the old
        // one would keep it.
        if (done) gui::ImageCache::forget_everywhere(path);
        co_return done;
    });
}

void Artifacts::touch(std::string_view key, Cx& cx) {
    const Artifact* found = find(key);
    if (!found) return;
    // The caller does not wait, so a failure to write the time ends up in the log and nowhere
    // else.
    log_failure("could not note an artifact's change: ",
                run_job(
                    [folder = found->folder](const fs::path&, const ServeHandles&) -> base::Result<ServeRequest> {
                        QM_TRY(touch_artifact(folder));
                        return ServeRequest{};
                    },
                    cx),
                cx.app());
}

Artifacts::Job<Artifact> Artifacts::create_artifact(std::string kind, std::string title, Cx& cx) {
    // A job says just whether the work succeeded, so the new id comes back through a channel of
    // its own. The sender sits behind a shared pointer so that copies of the work use the same
    // one.
    auto [sent, received] = runtime::oneshot_channel<std::string>();
    auto shared_sender = std::make_shared<runtime::OneshotSender<std::string>>(std::move(sent));
    Job<void> job = run_job(
        [kind = std::move(kind), title = std::move(title), shared_sender](
            const fs::path& library, const ServeHandles&) -> base::Result<ServeRequest> {
            Artifact made = QM_TRY(create_empty_artifact(library, title, kind));
            (void)shared_sender->send(made.manifest.id);
            // Naming the new id in the request has it served in the same reading that puts it on
            // the list.
            return ServeRequest{{made.manifest.id}, 0};
        },
        cx);
    return cx.app().spawn([self = cx.weak_entity(), job = std::move(job),
                           received = std::move(received)](runtime::App& app) mutable -> Job<Artifact> {
        auto held = std::move(job);
        base::Result<void> done = co_await std::move(held);
        if (!done) co_return base::fail(done.error());
        // The id was sent before the work returned, so after a successful job it is already
        // waiting here.
        std::optional<std::string> id = co_await received.recv();
        if (!id) co_return base::fail("the new artifact was lost");
        // Two layers of answer: the outer one is missing when the entity is gone, the inner one
        // when the entity lives but does not list the id.
        auto listed = self.read_with(app, [&](const Artifacts& a) -> std::optional<Artifact> {
            const Artifact* found = a.find(*id);
            return found ? std::optional<Artifact>(*found) : std::nullopt;
        });
        if (!listed) co_return base::fail(std::string(entity_released));
        if (!*listed) co_return base::fail("the new artifact is not listed");
        co_return std::move(**listed);
    });
}

Artifacts::Job<PublishOutcome> Artifacts::publish(PublishRequest request, Cx& cx) {
    // The paths are copied out before the request moves into the work. They go to run_job because
    // a published folder may lie on a drive, where the work has to run on another thread.
    std::vector<fs::path> looked{request.path};
    if (request.within) looked.push_back(request.within->path());
    auto [sent, received] = runtime::oneshot_channel<PublishOutcome>();
    auto shared_sender = std::make_shared<runtime::OneshotSender<PublishOutcome>>(std::move(sent));
    Job<void> job = run_job(
        [request = std::move(request), shared_sender](const fs::path& library,
                                                      const ServeHandles& handles) -> base::Result<ServeRequest> {
            // Qualified because the member function of the same name hides the free one. The
            // request is passed without being moved, so it is still whole if the work is run a
            // second time.
            PublishOutcome outcome = QM_TRY(artifacts::create_artifact(library, request));
            // The id is copied before the outcome moves into the channel; the request below still
            // needs it.
            std::string id = outcome.artifact.manifest.id;
            tell_site_replaced(handles, outcome.artifact);
            (void)shared_sender->send(std::move(outcome));
            return ServeRequest{{std::move(id)}, 0};
        },
        cx, std::move(looked));
    return cx.app().spawn([self = cx.weak_entity(), job = std::move(job),
                           received = std::move(received)](runtime::App& app) mutable -> Job<PublishOutcome> {
        auto held = std::move(job);
        base::Result<void> done = co_await std::move(held);
        if (!done) co_return base::fail(done.error());
        std::optional<PublishOutcome> outcome = co_await received.recv();
        if (!outcome) co_return base::fail("the publish was lost");
        auto listed = self.read_with(app, [&](const Artifacts& a) -> std::optional<Artifact> {
            const Artifact* found = a.find(outcome->artifact.manifest.id);
            return found ? std::optional<Artifact>(*found) : std::nullopt;
        });
        if (!listed) co_return base::fail(std::string(entity_released));
        // The listed artifact is preferred because it comes from the latest reading. If it is not
        // listed, the publish still counts and the caller gets the artifact as the work made it.
        if (*listed) outcome->artifact = std::move(**listed);
        co_return std::move(*outcome);
    });
}

// Takes an artifact down in order: the host hears of it, its server stops, the kinds forget it,
// and then the folder goes to the trash. Without a host that offers a trash, nothing is done and
// the job succeeds.
Artifacts::Job<void> Artifacts::delete_artifact(std::string_view key, Cx& cx) {
    const Artifact* found = find(key);
    std::optional<HubHost> host = Hub::global(cx.app());
    if (!found || !host || !host->trash) return succeeded(cx.app());
    // A copy, since the host callback and the background work both need the artifact beyond the
    // life of the pointer.
    const Artifact copy = *found;
    if (host->artifact_removed) host->artifact_removed(copy, cx.app());
    m_handles.servers->stop_serving(copy.manifest.id);
    return run_job(
        [copy, trash = host->trash](const fs::path& library,
                                    const ServeHandles& handles) -> base::Result<ServeRequest> {
            handles.kinds->forget_everywhere(copy.manifest.id);
            for (int attempt = 1;; ++attempt) {
                auto moved = trash(library, {copy.folder});
                if (moved) return ServeRequest{};
                // Another program may hold the folder for a moment.
                if (attempt == trash_attempts || !platform::path_facts(copy.folder)) return base::fail(moved.error());
                std::this_thread::sleep_for(trash_pause);
            }
        },
        cx);
}

Artifacts::Job<void> Artifacts::rename(std::string_view key, std::string title, Cx& cx) {
    const Artifact* found = find(key);
    if (!found) return succeeded(cx.app());
    const Artifact copy = *found;
    Job<void> job = run_job(
        [copy, title = std::move(title)](const fs::path&, const ServeHandles& handles) -> base::Result<ServeRequest> {
            // The kinds let go of the artifact before its folder gets another name.
            handles.kinds->forget_everywhere(copy.manifest.id);
            QM_TRY(rename_artifact(copy, title));
            return ServeRequest{};
        },
        cx);
    // The old folder is kept as text because the list will hold the new path by the time the host
    // is told.
    return cx.app().spawn([self = cx.weak_entity(), job = std::move(job), id = copy.manifest.id,
                           former = copy.folder.string()](runtime::App& app) mutable -> Job<void> {
        auto held = std::move(job);
        base::Result<void> done = co_await std::move(held);
        if (!done) co_return done;
        auto listed = self.read_with(app, [&](const Artifacts& a) -> std::optional<Artifact> {
            const Artifact* found = a.find(id);
            return found ? std::optional<Artifact>(*found) : std::nullopt;
        });
        if (!listed) co_return failed_with(entity_released);
        if (*listed) {
            // The host is told after each successful rename of a listed artifact, even if the
            // title changed and the folder did not; then `former` equals the present folder.
            if (auto host = Hub::global(app); host && host->folder_moved) host->folder_moved(**listed, former, app);
        }
        co_return base::Result<void>{};
    });
}

Artifacts::Job<void> Artifacts::retitle(std::string_view key, std::string title, Cx& cx) {
    const Artifact* found = find(key);
    if (!found) return succeeded(cx.app());
    // The folder keeps its name, so unlike rename neither the kinds nor the host need to hear of
    // it.
    return run_job(
        [folder = found->folder, title = std::move(title)](const fs::path&,
                                                           const ServeHandles&) -> base::Result<ServeRequest> {
            QM_TRY(retitle_artifact(folder, title));
            return ServeRequest{};
        },
        cx);
}

Artifacts::Job<void> Artifacts::restore_version(std::string_view key, std::uint32_t number, Cx& cx) {
    const Artifact* found = find(key);
    if (!found) return succeeded(cx.app());
    return run_job(
        [copy = *found, number](const fs::path&, const ServeHandles& handles) -> base::Result<ServeRequest> {
            // Qualified for the same reason as in publish. The kinds are told after the files are
            // back, so a failed restore tells them nothing.
            QM_TRY(artifacts::restore_version(copy, number));
            tell_site_replaced(handles, copy);
            return ServeRequest{};
        },
        cx);
}

Artifacts::Job<std::string> Artifacts::serve(const std::string& id, Cx& cx) {
    auto address = [](std::uint16_t port) { return fmt::format("http://127.0.0.1:{}/", port); };
    // An artifact that is already served gets its address straight away, without a job or a new
    // reading of the list.
    if (auto port = m_handles.servers->served_port(id)) return finished<std::string>(address(*port), cx.app());
    Job<void> job = run_job(
        [id](const fs::path&, const ServeHandles&) -> base::Result<ServeRequest> {
            return ServeRequest{{id}, 0};
        },
        cx);
    return cx.app().spawn(
        [job = std::move(job), servers = m_handles.servers, id, address]() mutable -> Job<std::string> {
            auto held = std::move(job);
            base::Result<void> done = co_await std::move(held);
            if (!done) co_return base::fail(done.error());
            // A job that succeeds does not prove that this id got a port, so the servers are asked
            // again. They are held by shared pointer, so the entity need not be alive for it.
            auto port = servers->served_port(id);
            if (!port) co_return base::fail("the artifact could not be served");
            co_return address(*port);
        });
}

Artifacts::Job<void> Artifacts::share(const std::string& id, bool may_change, bool new_key, Cx& cx) {
    Job<void> job = run_job(
        [id, may_change, new_key](const fs::path& library, const ServeHandles& handles) -> base::Result<ServeRequest> {
            // Sharing needs the artifact served and a current list, so both are fetched here and
            // not taken from the entity.
            const std::vector<Artifact> listed = handles.servers->serve_listed(library, {id}, 0);
            const auto found = std::ranges::find_if(listed, [&](const Artifact& a) { return a.manifest.id == id; });
            if (found == listed.end()) return base::fail(std::string(not_there));
            // The old key is kept unless a new one is asked for or none was ever made, so changing
            // what guests may do leaves the link as it is.
            const std::string key =
                new_key || found->manifest.share_key.empty() ? QM_TRY(new_share_key()) : found->manifest.share_key;
            const std::uint16_t port = QM_TRY(handles.servers->share_on_network(listed, *found, key, may_change));
            // Kept in the record, so the next start shares again on the same
            // link and the guests' cookies still admit them.
            Artifact shared = *found;
            Manifest& m = shared.manifest;
            // The record is written just when one of the four facts differs; sharing again with
            // the same settings leaves the file alone.
            if (!m.shared || m.share_key != key || m.share_port != port || m.share_look_only != !may_change) {
                m.shared = true;
                m.share_key = key;
                m.share_port = port;
                m.share_look_only = !may_change;
                QM_TRY(write_manifest(shared));
            }
            return ServeRequest{{id}, 0};
        },
        cx);
    return refresh_lan_address_after(std::move(job), cx);
}

void Artifacts::unshare(std::string_view key, Cx& cx) {
    // Sharing stops here at once, ahead of the job that records it. The signal goes out if there
    // was a share to stop.
    if (m_handles.servers->stop_share(std::string(key))) (void)m_handles.changed.try_send(ChangeSignal{});
    const Artifact* found = find(key);
    if (!found) {
        cx.notify();
        return;
    }
    Artifact copy = *found;
    // The key stays in the record: the start code skips the artifact because `shared` is false,
    // yet a later share can use the same key again.
    copy.manifest.shared = false;
    log_failure("could not note that an artifact is shared no more: ",
                run_job(
                    [copy](const fs::path&, const ServeHandles&) -> base::Result<ServeRequest> {
                        QM_TRY(write_manifest(copy));
                        return ServeRequest{};
                    },
                    cx),
                cx.app());
    cx.notify();
}

// A null work changes nothing and makes run_job read the list afresh; nobody waits for the result.
void Artifacts::reload(Cx& cx) { run_job(nullptr, cx).detach(); }

void Artifacts::refresh_lan_address(Cx& cx) {
    runtime::App& app = cx.app();
    // Reading the network interfaces may take time, so it runs in the background with a copy of
    // the lookup function.
    auto lookup = app.background().spawn([read = m_lan_lookup] { return read(); });
    app.spawn([self = cx.weak_entity(), lookup = std::move(lookup)](runtime::App& app) mutable -> runtime::Task<void> {
           auto held = std::move(lookup);
           base::Result<LanAddress> found = co_await std::move(held);
           if (!found) {
               warn_lan_failure(found.error());
               co_return;
           }
           self.update_if_live(app, [&](Artifacts& a, Cx& cx) {
               // Equal facts end here, so windows are not notified for nothing.
               if (a.m_lan == *found) return;
               a.m_lan = *found;
               cx.notify();
           });
       })
        .detach();
}

// Runs the lookup after the job has succeeded and gives back one job for both. A failed job
// returns its error and skips the lookup; a failed lookup is merely logged, since the job itself
// went well.
Artifacts::Job<void> Artifacts::refresh_lan_address_after(Job<void> job, Cx& cx) {
    return cx.app().spawn(
        [self = cx.weak_entity(), job = std::move(job), read = m_lan_lookup](runtime::App& app) mutable -> Job<void> {
            auto held = std::move(job);
            base::Result<void> done = co_await std::move(held);
            if (!done) co_return done;
            auto lookup = app.background().spawn([read = std::move(read)] { return read(); });
            base::Result<LanAddress> found = co_await std::move(lookup);
            if (!found) warn_lan_failure(found.error());
            auto stored = self.update(app, [&](Artifacts& a, Cx& cx) {
                // The facts known before stay when the interfaces cannot be read.
                if (found) a.m_lan = *found;
                cx.notify();
            });
            if (!stored) co_return failed_with(entity_released);
            co_return base::Result<void>{};
        });
}

void Hub::init(fs::path library, runtime::App& app, std::shared_ptr<ServerRegistry> servers) {
    // Starts without a host. Until one is set, global() gives nothing and the callers do without
    // its callbacks.
    app.set_global(Hub{std::nullopt, Artifacts::create(std::move(library), app, std::move(servers))});
}

void Hub::set_host(HubHost host, runtime::App& app) {
    const Hub* hub = app.try_global<Hub>();
    if (!hub) return;
    // The global is replaced as a whole, but the entity is carried over, so the list, the servers
    // and running jobs are untouched. Before init this does nothing.
    Hub next{std::move(host), hub->artifacts};
    app.set_global(std::move(next));
}

std::optional<HubHost> Hub::global(const runtime::App& app) {
    const Hub* hub = app.try_global<Hub>();
    if (!hub || !hub->host) return std::nullopt;
    return hub->host;
}

base::Result<runtime::Entity<Artifacts>> Hub::artifacts_entity(const runtime::App& app) {
    const Hub* hub = app.try_global<Hub>();
    if (!hub || !hub->artifacts) return base::fail("this build has no artifacts");
    return hub->artifacts;
}

// No host, no project callback and an unknown project all give an empty list, which callers cannot
// tell apart.
std::vector<fs::path> Hub::project_folders(std::int64_t project, runtime::App& app) {
    std::optional<HubHost> host = global(app);
    if (!host || !host->project) return {};
    auto found = host->project(project, app);
    if (!found) return {};
    return std::move(found->second);
}

base::Result<std::vector<fs::path>> Hub::call_folders(std::int64_t project, const base::Json& params,
                                                      runtime::App& app) {
    const std::optional<std::string> agent_folder =
        params.is_object() ? base::json_string(params, "agent_folder") : std::nullopt;
    std::optional<HubHost> host = global(app);
    // An agent's folder can stand for a copy of the project, and then that copy is the one folder
    // returned. A failed lookup is passed on; just an empty answer falls back to the project's own
    // folders.
    if (agent_folder && host && host->lane_copy) {
        std::optional<fs::path> copy = QM_TRY(host->lane_copy(project, fs::path(*agent_folder), app));
        if (copy) return std::vector<fs::path>{std::move(*copy)};
    }
    return project_folders(project, app);
}

std::optional<Artifact> Hub::in_project_folders(std::string_view kind, std::int64_t project, runtime::App& app) {
    const std::vector<fs::path> folders = project_folders(project, app);
    auto entity = artifacts_entity(app);
    if (folders.empty() || !entity) return std::nullopt;
    // Makes spellings of one path equal without touching the disk: \"/work/./site/\" normalizes to
    // \"/work/site/\", which has no filename, so its parent path \"/work/site\" is taken.
    const auto plain = [](const fs::path& p) {
        fs::path normal = p.lexically_normal();
        return normal.has_filename() ? normal : normal.parent_path();
    };
    const auto same = [&](const fs::path& a, const fs::path& b) {
        // The comparison as text comes first and costs no disk access; links are followed only if
        // it fails. A path that cannot be resolved counts as different.
        if (plain(a) == plain(b)) return true;
        // Asked on the window's thread: a folder on a drive is compared as
        // written from its mount on, never looked at.
        const base::Result<fs::path> real_a = platform::canonical_until_drive(a);
        if (!real_a) return false;
        const base::Result<fs::path> real_b = platform::canonical_until_drive(b);
        return real_b && *real_a == *real_b;
    };
    // The order of the list decides, not that of the folders: the first artifact of this kind that
    // lies in any of them is returned.
    for (const Artifact& a : entity->read(app).list()) {
        if (a.manifest.kind != kind) continue;
        for (const fs::path& folder : folders)
            if (same(a.folder, folder)) return a;
    }
    return std::nullopt;
}

std::optional<HostKind> Hub::kind(std::string_view name, const runtime::App& app) {
    if (name.empty()) return std::nullopt;
    std::optional<HubHost> host = global(app);
    if (!host) return std::nullopt;
    for (const HostKind& k : host->kinds)
        if (k.name == name) return k;
    return std::nullopt;
}

void show_failure_notice(std::string title, Artifacts::Job<void> task, gui::Window& window, runtime::App& app) {
    // The window is held weakly, so a waiting task does not keep it open. If it has closed or the
    // app is quitting by the time of a failure, no notice is shown.
    app.spawn([title = std::move(title), task = std::move(task),
               weak = window.weak_handle()](runtime::App& app) mutable -> runtime::Task<void> {
           auto held = std::move(task);
           base::Result<void> done = co_await std::move(held);
           if (done) co_return;
           auto alive = weak.lock();
           if (!alive || !*alive) co_return;
           if (app.is_quitting()) co_return;
           gui::Notification notice;
           notice.id = "artifact-failure";
           notice.text = title + ": " + done.error().with_causes();
           notice.kind = gui::NotificationKind::Error;
           (*alive)->notify(std::move(notice));
       })
        .detach();
}

namespace {

// Turns hue, saturation and lightness into a CSS colour, with the hue given as a fraction of a
// full turn. For h 0.5, s 1, l 0.5: C is 1, H is 3, X is 1 and m is 0, so case 3 gives 0, 1, 1 and
// the text starts with rgba(0,255,255.
std::string rgba(const theme::Hsla& c) {
    const float C = (1.0f - std::fabs(2.0f * c.l - 1.0f)) * c.s;
    const float H = c.h * 6.0f;
    const float X = C * (1.0f - std::fabs(std::fmod(H, 2.0f) - 1.0f));
    const float m = c.l - C / 2.0f;
    float r = 0, g = 0, b = 0;
    switch (int(H)) {
        case 0:
        // A hue of exactly 1 makes H 6, a full turn, and must give the same red as 0.
        case 6:
            r = C, g = X, b = 0;
            break;
        case 1:
            r = X, g = C, b = 0;
            break;
        case 2:
            r = 0, g = C, b = X;
            break;
        case 3:
            r = 0, g = X, b = C;
            break;
        case 4:
            r = X, g = 0, b = C;
            break;
        default:
            r = C, g = 0, b = X;
            break;
    }
    // Held to 0 to 255 and rounded to the nearest: 0.5 is 127.5 and becomes 128. Rounding in the
    // conversion can push a channel slightly past either end.
    auto channel = [](float v) {
        if (v > 1.0f) return 255;
        return std::clamp(int(std::lround(std::max(v, 0.0f) * 255.0f)), 0, 255);
    };
    const float a = c.a > 1.0f ? 1.0f : (c.a < 0.0f ? 0.0f : c.a);
    return fmt::format("rgba({},{},{},{:.3f})", channel(r + m), channel(g + m), channel(b + m), a);
}

std::string family(const std::string& name) {
    // A name that starts with a dot is not passed to the page; the system font stands in. Other
    // names are quoted, so that one with spaces stays a single family, and get the system font as
    // fallback.
    if (!name.empty() && name.starts_with('.')) return "system-ui";
    return "\"" + name + "\", system-ui";
}

}  // namespace

// Writes bare declarations with no selector around them, so whoever uses the text has to put it
// inside a rule.
std::string page_theme_css(const runtime::App& app) {
    const theme::AppliedTheme& t = kit::active_theme(app);
    // Each pair is the end of the CSS variable's name and the theme colour it takes: \"bg\"
    // becomes --ui-bg with the colour of \"background\".
    static constexpr std::pair<std::string_view, std::string_view> colours[] = {
        {"bg", "background"},
        {"fg", "foreground"},
        {"muted", "muted.foreground"},
        {"border", "border"},
        {"surface", "popover.background"},
        {"hover", "secondary.hover.background"},
        {"accent", "primary.background"},
        {"accent-fg", "primary.foreground"},
        {"danger", "danger.background"},
        {"success", "success.background"},
        {"warning", "warning.background"},
        {"stage", "muted.background"},
    };
    std::string css;
    for (const auto& [name, key] : colours) css += fmt::format("--ui-{}:{};", name, rgba(t.color(key)));
    css += fmt::format("--ui-radius:{}px;", t.radius);
    css += fmt::format("--ui-size:{}px;", t.font_size);
    css += "--ui-font:" + family(t.font_family) + ", sans-serif;";
    std::string mono = family(t.mono_font_family);
    // Cuts \" NL\" from the end of the quoted name, so \"Some Mono NL\" becomes \"Some Mono\". The
    // closing quote is part of the match, which leaves the letters alone elsewhere in the name;
    // each round shortens the text by three, so the loop ends.
    for (std::size_t at; (at = mono.find(" NL\"")) != std::string::npos;) mono.replace(at, 4, "\"");
    css += "--ui-mono:" + mono + ", monospace;";
    css += std::string("--ui-scheme:") + (t.mode == theme::Mode::Dark ? "dark" : "light") + ";";
    return css;
}

}  // namespace artifacts
