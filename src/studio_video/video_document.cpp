/*
 * Drives an open video document: probing the file, making preview frames and strip thumbnails, and
 * exporting the edited result. Slow work runs on background workers, on the export's thread or
 * where the destination folder is looked at, and its results come back through a weak handle, so
 * they are dropped once the document is gone. Opening fills in the probe first and the frame times
 * later; until the probe is there, frame and thumbnail requests do nothing and exports are
 * refused. VideoWork holds the state these paths share, including the running tasks and the one
 * export a document may have at a time.
 */
#include "studio_video/video_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/thread_name.h"
#include "platform/replace_file.h"
#include "remote/drive_looks.h"
#include "studio_picture/encode.h"
#include "studio_video/compose.h"

namespace fs = std::filesystem;

namespace studio {

namespace {

// Times closer than this count as the same frame, since doubles that reach the same moment by
// different sums may not compare equal.
constexpr double same_frame_time = 0.0001;
// Finished thumbnails are gathered for about this long before the document is updated, which saves
// a redraw notice for every picture.
constexpr auto hand_over_every = std::chrono::milliseconds(700);
constexpr auto settle_before_decoding = std::chrono::milliseconds(100);

// Needs `work` to be set, which open_video_document does while it builds the document.
VideoWork& work_of(VideoDocument& doc) { return *doc.work; }

std::string lower(std::string text) {
    // std::tolower is undefined for negative values, so a char outside ASCII has to pass through
    // unsigned char first.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Takes the picture by value because the red and blue channels are swapped in place and the pixels
// are then moved into the image.
media::SurfaceFrame ui_image(Picture picture) {
    swap_red_blue(picture);
    return media::bgra_image(picture.width, picture.height, std::move(picture.pixels));
}

// A key is four times the time it stands for, so key 10 decodes the frame at 2.5. The width
// follows the frame's shape: 1920x1080 gives 16/9 of thumbnail_height.
Outcome<media::SurfaceFrame> thumbnail_of(const fs::path& path, const VideoProbe& probe, std::int64_t key) {
    const Picture frame = QM_TRY(frame_at(path, probe, double(key) / 4));
    // A frame of no height would otherwise divide by zero.
    const double h = frame.height == 0 ? 1 : frame.height;
    double w = std::round(double(frame.width) * thumbnail_height / h);
    // Converting a double beyond the range of uint32 is undefined, so the width is capped at the
    // largest value first.
    w = std::min(w, 4294967295.0);
    // A very narrow frame may round to a width of 0, which is no picture, so the least width is 1.
    const auto width = w < 2 ? 1u : std::uint32_t(w);
    return ui_image(resize_picture(frame, width, thumbnail_height, Filter::Area));
}

// Carries the decoded source frame along with the finished image, so that request_frame can keep
// it for the next edit at the same time.
struct FrameMade {
    media::SurfaceFrame image;
    std::shared_ptr<const Picture> decoded;
    bool decoded_now = false;
};

// Decoding depends on the time alone and composing on the edit too, so a caller that passes
// `decoded` pays only for the composing. That picture must belong to the same `time`.
Outcome<FrameMade> make_frame(const fs::path& path, const VideoProbe& probe, const VideoEdit& edit, double time,
                              std::shared_ptr<const Picture> decoded) {
    // Has to be noted before `decoded` is filled, or a fresh decode would look like a reused one.
    const bool decode = !decoded;
    if (decode) decoded = std::make_shared<const Picture>(QM_TRY(frame_at(path, probe, time)));
    Picture shown = compose_frame(*decoded, probe.width, probe.height, edit, time, shown_frame_side);
    return FrameMade{ui_image(std::move(shown)), std::move(decoded), decode};
}

// Records the outcome of the probe. A failure is kept both in the work state, where later requests
// find no probe, and as the text in `open_error`.
void on_opened(VideoDocument& doc, const Outcome<VideoProbe>& probe) {
    VideoWork& work = work_of(doc);
    if (!probe) {
        work.source = OpenFailed{probe.error().with_causes()};
        doc.open_error = probe.error().with_causes();
        return;
    }
    work.source = *probe;
    doc.open_error.reset();
    // The last value is the frame count, which stays 0 until open_task has listed the frame times.
    doc.facts = VideoFacts{probe->duration, probe->width, probe->height, probe->frame_rate, probe->has_sound, 0};
}

// What an agent asks for: a frame as PNG, the edit drawn or the source's own.
Job<std::string> frame_png(const runtime::WeakEntity<VideoDocument>& weak, double time, bool original,
                           std::uint32_t max_side, runtime::App& app) {
    const auto entity = weak.upgrade();
    const VideoProbe* probe = entity ? entity.read(app).work->probe() : nullptr;
    // Covers a closed document as well as one whose probe is still running or has failed.
    if (!probe) return app.spawn([]() -> Job<std::string> { co_return base::fail("the video is not open yet"); });
    VideoEdit edit = original ? VideoEdit{} : entity.read(app).edit();
    // The job gets its own copies, since it may still run after the document has changed or
    // closed.
    return app.background().spawn([path = entity.read(app).path, probe = *probe, edit = std::move(edit), time,
                                   max_side] { return frame_png_job(path, probe, edit, time, max_side); });
}

// Fits an export to the agents' kind of job. A refusal to start also comes back as a job, one that
// fails at once, so the caller has a single way to learn of errors.
Job<SavedFile> save_copy(const runtime::WeakEntity<VideoDocument>& weak, fs::path target, VideoExport settings,
                         runtime::App& app) {
    const auto entity = weak.upgrade();
    if (!entity) return app.spawn([]() -> Job<SavedFile> { co_return base::fail("the video is closed"); });
    // The agents' export: the path was checked and resolved before.
    auto started = start_export(entity, std::move(target), settings, app, platform::FolderLinks::Refused);
    if (!started)
        return app.spawn([error = std::move(started).error()]() -> Job<SavedFile> { co_return base::fail(error); });
    return app.spawn([run = std::move(*started)]() mutable -> Job<SavedFile> {
        ExportResult result = co_await std::move(run);
        // An ExportResult holds either the text of a failure or the outcome, so the text must be
        // ruled out before std::get below.
        if (auto* text = std::get_if<std::string>(&result)) co_return base::fail(*text);
        const auto& done = std::get<ExportOutcome>(result);
        co_return SavedFile{done.width, done.height, done.bytes, std::nullopt, done.duration};
    });
}

// Works in two steps, so that the document can show frames as soon as the probe is in, while
// listing the frame times goes on.
void open_task(const runtime::Entity<VideoDocument>& entity, runtime::App& app) {
    const fs::path path = entity.read(app).path;
    app.spawn([weak = entity.downgrade(), path](runtime::App& app) -> runtime::Task<void> {
           std::optional<VideoProbe> opened;
           {
               // The jobs are made before they are awaited: g++ 12 destroys a
               // lambda made inside a co_await expression twice.
               auto probing = app.background().spawn([path] { return probe_video(path); });
               Outcome<VideoProbe> probe = co_await std::move(probing);
               // Kept outside the block because the listing below needs the probe after the update
               // is done.
               if (probe) opened = *probe;
               (void)weak.update(app, [&](VideoDocument& doc, runtime::Context<VideoDocument>& cx) {
                   on_opened(doc, probe);
                   cx.notify();
               });
           }
           // A video whose times cannot be listed stays usable without them.
           std::vector<double> times;
           // After a failed probe there is nothing to list, but the update below still runs and
           // leaves the times empty.
           if (opened) {
               auto listing = app.background().spawn([path, probe = *opened] { return frame_times(path, probe); });
               auto listed = co_await std::move(listing);
               if (listed) times = std::move(*listed);
           }
           (void)weak.update(app, [&](VideoDocument& doc, runtime::Context<VideoDocument>& cx) {
               work_of(doc).frame_times = std::move(times);
               // A failed probe leaves no facts to add the count to.
               if (doc.facts) doc.facts->frames = work_of(doc).frame_times.size();
               cx.notify();
           });
       })
        .detach();
}

}  // namespace

// Works from its arguments alone and touches no document, which lets frame_png run it on a
// background worker.
Outcome<std::string> frame_png_job(const fs::path& path, const VideoProbe& probe, const VideoEdit& edit, double time,
                                   std::uint32_t longest) {
    const Picture frame = QM_TRY(frame_at(path, probe, time));
    return encode_rgba_png(compose_frame(frame, probe.width, probe.height, edit, time, longest), PngCompression::Fast);
}

// Judges by the name's last extension, in any letter case, without opening the file:
// "trip.old.MP4" counts as a video.
bool is_video_path(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file rather than an extension, so ".mp4" is refused.
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = lower(name.substr(dot + 1));
    for (const char* known : {"mp4", "m4v", "mov", "webm", "mkv", "avi", "wmv", "mpg", "mpeg", "3gp", "ts", "mts"})
        if (ext == known) return true;
    return false;
}

// Returns before the file has been probed. Callers get a document without facts, and the updates
// from open_task fill them in or set the error.
runtime::Entity<VideoDocument> open_video_document(runtime::App& app, fs::path path,
                                                   std::optional<std::int64_t> workspace_id) {
    auto entity = app.new_entity<VideoDocument>([&] {
        VideoDocument doc(std::move(path), workspace_id, app);
        // Must be in place before any request or task reaches the document, as they use it without
        // a check.
        doc.work = std::make_shared<VideoWork>();
        return doc;
    });
    // The document owns the two functions set below; a strong handle inside them would keep it
    // alive forever.
    const auto weak = entity.downgrade();
    entity.update(app, [&](VideoDocument& doc) {
        doc.frame = [weak](double time, bool original, std::uint32_t max_side, runtime::App& app) {
            return frame_png(weak, time, original, max_side, app);
        };
        doc.save_as = [weak](fs::path target, VideoExport settings, runtime::App& app) {
            return save_copy(weak, std::move(target), settings, app);
        };
    });
    // A document closed during an export stops it at its next frame.
    app.observe_release(entity, [](VideoDocument& doc, runtime::App&) { stop_export(doc); }).detach();
    register_document(app, entity);
    open_task(entity, app);
    return entity;
}

// Ends in one of three ways: the frame is already shown, it is already asked for, or a new task
// replaces the running one.
void request_frame(const runtime::Entity<VideoDocument>& entity, double time, runtime::App& app) {
    entity.update(app, [&](VideoDocument& doc) {
        VideoWork& work = work_of(doc);
        const VideoEdit& edit = doc.edit();
        if (work.frame && std::abs(work.frame->time - time) < same_frame_time && work.frame->edit == edit) {
            // Dropping the task cancels it, so a frame asked for earlier cannot replace the right
            // one that is already shown.
            work.frame_task = {};
            work.pending.reset();
            return;
        }
        // A finished task leaves `pending` set. A frame that could not be made is therefore not
        // tried again on every call, only after something else has been asked for.
        if (work.pending && std::abs(work.pending->time - time) < same_frame_time && work.pending->edit == edit) return;
        const VideoProbe* probe = work.probe();
        if (!probe) return;
        work.pending = FrameRequest{time, edit};
        std::shared_ptr<const Picture> decoded;
        // When only the edit changed, as with a new crop at the same time, the source frame is
        // reused and both the wait and the decoding are skipped.
        if (work.decoded && std::abs(work.decoded->first - time) < same_frame_time) decoded = work.decoded->second;
        // Assigning the new task drops the one before, so at most one frame is in the making for a
        // document. The edit is captured as a copy and stays as it was when asked for.
        work.frame_task = app.spawn([weak = entity.downgrade(), path = doc.path, probe = *probe, edit, time,
                                     decoded](runtime::App& app) mutable -> runtime::Task<void> {
            // Scrubbing cancels this wait, so only where it stops is decoded.
            if (!decoded) co_await app.background().timer(settle_before_decoding);
            auto making = app.background().spawn(
                [path, probe, edit, time, decoded] { return make_frame(path, probe, edit, time, decoded); });
            auto made = co_await std::move(making);
            // A frame that cannot be made leaves the last one shown.
            if (made)
                (void)weak.update(app, [&](VideoDocument& doc, runtime::Context<VideoDocument>& cx) {
                    VideoWork& work = work_of(doc);
                    if (made->decoded_now) ++work.decodes;
                    // Kept with its time, which the next request compares before it reuses the
                    // picture.
                    work.decoded = std::pair(time, made->decoded);
                    // The replaced image is set aside rather than dropped here;
                    // take_retired_images hands it over.
                    if (work.frame) work.retired_images.push_back(std::move(work.frame->image));
                    work.frame = ShownFrame{edit, time, std::move(made->image)};
                    cx.notify();
                });
        });
    });
}

// Takes the times the strip shows now. Pictures already made are kept, and the missing ones are
// decoded one after another in a single task.
void request_thumbnails(const runtime::Entity<VideoDocument>& entity, const std::vector<double>& times,
                        runtime::App& app) {
    entity.update(app, [&](VideoDocument& doc) {
        VideoWork& work = work_of(doc);
        const VideoProbe* probe = work.probe();
        if (!probe) return;
        std::vector<std::int64_t> keys;
        for (double t : times) {
            const std::int64_t k = thumbnail_key(t);
            // Compares neighbours only, so the times should come in order: keys 4, 4, 5 become 4,
            // 5.
            if (keys.empty() || keys.back() != k) keys.push_back(k);
        }
        // The same strip asked for again lets the running task go on instead of starting it over.
        if (keys == work.wanted_thumbnails) return;
        std::vector<std::int64_t> missing;
        for (std::int64_t k : keys)
            if (!work.thumbnails.contains(k)) missing.push_back(k);
        // Set even when nothing is missing, because add_thumbnails reads it to decide which
        // pictures must stay.
        work.wanted_thumbnails = std::move(keys);
        if (missing.empty()) return;
        // Replaces the task for the strip before. Pictures it had not handed over yet are lost,
        // and are decoded again if they are still wanted.
        work.thumbnail_task = app.spawn([weak = entity.downgrade(), path = doc.path, probe = *probe,
                                         missing = std::move(missing)](runtime::App& app) -> runtime::Task<void> {
            std::vector<std::pair<std::int64_t, std::optional<media::SurfaceFrame>>> batch;
            auto handed = app.now();
            bool alive = true;
            for (std::size_t i = 0; alive && i < missing.size(); ++i) {
                const std::int64_t key = missing[i];
                auto decoding = app.background().spawn([path, probe, key] { return thumbnail_of(path, probe, key); });
                auto picture = co_await std::move(decoding);
                // A failed picture is stored as an empty entry, so its key no longer counts as
                // missing and is not decoded at every request.
                batch.emplace_back(key, picture ? std::optional(std::move(*picture)) : std::nullopt);
                const bool last = i + 1 == missing.size();
                // At 200 ms a picture, the first hand-over comes after the fourth, at 800 ms. The
                // last picture is handed over without waiting.
                if (!last && app.now() - handed < hand_over_every) continue;
                handed = app.now();
                // An update without a value means the document is gone, which ends the loop before
                // another frame is decoded.
                alive = weak.update(app,
                                    [&](VideoDocument& doc, runtime::Context<VideoDocument>& cx) {
                                        add_thumbnails(work_of(doc), std::move(batch));
                                        cx.notify();
                                    })
                            .has_value();
                // The batch may have been moved from, and clearing brings it back to a known empty
                // state for the next round.
                batch.clear();
            }
        });
    });
}

// Adds the batch and then trims the store to most_thumbnails. Wanted pictures are spared, so the
// store can stay above that number when the strip itself needs more.
void add_thumbnails(VideoWork& work, std::vector<std::pair<std::int64_t, std::optional<media::SurfaceFrame>>> batch) {
    for (auto& [key, picture] : batch) work.thumbnails.insert_or_assign(key, std::move(picture));
    if (work.thumbnails.size() <= most_thumbnails) return;
    std::vector<std::int64_t> keys;
    // The keys are copied out so that entries can be erased without disturbing a walk over the
    // map.
    for (const auto& [key, _] : work.thumbnails) keys.push_back(key);
    // The order set here is the order in which pictures are given up.
    order_strip_keys(keys, work.wanted_thumbnails);
    std::size_t surplus = work.thumbnails.size() - most_thumbnails;
    for (std::int64_t key : keys) {
        if (surplus == 0) break;
        if (std::find(work.wanted_thumbnails.begin(), work.wanted_thumbnails.end(), key) !=
            work.wanted_thumbnails.end())
            continue;
        work.thumbnails.erase(key);
        --surplus;
    }
}

// Gives the picture for the time or, while that one is not made yet, a close neighbour to stand in
// for it.
std::optional<media::SurfaceFrame> thumbnail_at(const VideoDocument& doc, double time) {
    const VideoWork& work = *doc.work;
    if (work.thumbnails.empty()) return std::nullopt;
    const std::int64_t k = thumbnail_key(time);
    // A key whose picture failed is found here too and answers none, without looking for a
    // neighbour.
    if (const auto it = work.thumbnails.find(k); it != work.thumbnails.end()) return it->second;
    auto nearest = work.thumbnails.begin();
    for (auto it = work.thumbnails.begin(); it != work.thumbnails.end(); ++it)
        if (std::abs(double(it->first) - double(k)) < std::abs(double(nearest->first) - double(k))) nearest = it;
    // Eight keys are 2.0 in time. For key 40 a picture at 47 may stand in, but one at 49 is too
    // far off.
    if (std::abs(double(nearest->first) - double(k)) > 8) return std::nullopt;
    return nearest->second;
}

// Leaves an empty list behind, so an image is handed out once.
std::vector<media::SurfaceFrame> take_retired_images(VideoDocument& doc) {
    return std::exchange(work_of(doc).retired_images, {});
}

namespace {

// The export's steps where each belongs: the check, the temporary file and
// the final move where a look at the destination's folder runs (the drive's
// own thread for a folder on a drive, never the shared workers), the frames
// on the export's own thread. The temporary file is let go where it was
// made too: an export that fails removes it by name in that folder.
runtime::Task<ExportResult> run_export(runtime::App& app, runtime::WeakEntity<VideoDocument> weak,
                                       std::shared_ptr<ExportJob> job) {
    const fs::path folder = job->destination.parent_path();
    auto preparing = remote::look_at(app, folder, [job]() -> Outcome<std::shared_ptr<platform::AtomicFile>> {
        // The file is shared because it passes from here to the export thread and on to the
        // placing.
        return std::make_shared<platform::AtomicFile>(QM_TRY(prepare_export(*job)));
    });
    Outcome<std::shared_ptr<platform::AtomicFile>> prepared = co_await std::move(preparing);
    if (!prepared) co_return ExportResult(prepared.error().with_causes());
    std::shared_ptr<platform::AtomicFile> file = std::move(*prepared);
    auto [to_self, from_thread] = runtime::oneshot_channel<Outcome<VideoPlan>>();
    auto sender = std::make_shared<runtime::OneshotSender<Outcome<VideoPlan>>>(std::move(to_self));
    const bool started =
        weak.update(app,
                    [&](VideoDocument& doc) {
                        // Without an export entry there is nowhere to keep the thread, so it is
                        // not started and the result stays "the export stopped".
                        if (!doc.work || !doc.work->export_run) return false;
                        // The document holds the thread. Destroying a std::jthread joins it, so
                        // the thread cannot outlive its entry.
                        doc.work->export_run->thread =
                            base::spawn_named_thread("studio-export", [job, file, sender](std::stop_token) mutable {
                                auto rendered = render_into(*file, job->source, job->probe, job->edit, job->settings,
                                                            job->destination, *job->progress);
                                // Let go before the outcome: the last hold is the placing's.
                                file.reset();
                                (void)sender->send(std::move(rendered));
                            });
                        return true;
                    })
            .value_or(false);
    // Gives up this side's hold, so the thread's is the last one and the channel does not stay
    // open on account of this task.
    sender.reset();
    std::optional<Outcome<VideoPlan>> rendered;
    if (started) {
        auto got = co_await from_thread.recv();
        if (got) rendered = std::move(*got);
    }
    auto placing =
        remote::look_at(app, folder, [file = std::move(file), job, rendered = std::move(rendered)]() mutable {
            ExportResult result = std::string("the export stopped");
            // Three cases remain: a finished plan is placed, a failed rendering gives its causes,
            // and no answer at all keeps the default text. Only a finished rendering reaches the
            // destination.
            if (rendered && *rendered) {
                auto placed = place_export(*file, job->destination, **rendered, *job->progress);
                result = placed ? ExportResult(std::move(*placed)) : ExportResult(placed.error().with_causes());
            } else if (rendered) {
                result = rendered->error().with_causes();
            }
            file.reset();
            return result;
        });
    ExportResult result = co_await std::move(placing);
    co_return result;
}

// Both forms of start_export end here. A refusal comes back at once as an error, while failures
// after the start arrive through the returned task.
Outcome<runtime::Task<ExportResult>> export_to(const runtime::Entity<VideoDocument>& entity, OutputTarget output,
                                               VideoExport settings, runtime::App& app, platform::FolderLinks links) {
    return entity.update(
        app, [&](VideoDocument& doc, runtime::Context<VideoDocument>& cx) -> Outcome<runtime::Task<ExportResult>> {
            VideoWork& work = work_of(doc);
            const VideoProbe* probe = work.probe();
            if (!probe) return base::fail("the video is not open yet");
            // The entry is set further down in this same update, so two requests cannot both pass
            // this check.
            if (work.export_run) return base::fail("an export is under way");
            auto progress = std::make_shared<ExportProgress>();
            auto [to_caller, from_watcher] = runtime::oneshot_channel<ExportResult>();
            // The job is a snapshot: edits made while it runs do not reach the export. The path is
            // copied here because it is moved into the export entry afterwards.
            auto job = std::make_shared<ExportJob>(ExportJob{doc.path,
                                                             *probe,
                                                             doc.edit(),
                                                             settings,
                                                             output.path,
                                                             progress,
                                                             {},
                                                             links,
                                                             output.open_sources,
                                                             output.replace_agreed});
            // The thread is started once the destination is checked.
            work.export_run.emplace(std::move(output.path), progress, std::jthread());
            // Detached, so the export runs on and its result is recorded even if the caller drops
            // the task it was given.
            app.spawn([weak = entity.downgrade(), edit = doc.edit(), job = std::move(job),
                       to_caller = std::move(to_caller)](runtime::App& app) mutable -> runtime::Task<void> {
                   auto running = run_export(app, weak, std::move(job));
                   ExportResult result = co_await std::move(running);
                   (void)weak.update(app, [&](VideoDocument& doc, runtime::Context<VideoDocument>& cx) {
                       VideoWork& work = work_of(doc);
                       // The thread has sent its outcome: joining it only waits
                       // for its return.
                       work.export_run.reset();
                       // Compares against the edit from the start of the export, so changes made
                       // meanwhile still count as unsaved.
                       if (std::holds_alternative<ExportOutcome>(result)) work.exported_edit = edit;
                       // A copy, as the result itself is moved to the caller below.
                       work.last_export = result;
                       cx.notify();
                   });
                   (void)to_caller.send(std::move(result));
               })
                .detach();
            cx.notify();
            // This task just listens for the result; dropping it does not stop the export, which
            // is what stop_export is for.
            return app.spawn([from_watcher = std::move(from_watcher)]() mutable -> runtime::Task<ExportResult> {
                auto got = co_await from_watcher.recv();
                co_return got ? std::move(*got) : ExportResult(std::string("the export stopped"));
            });
        });
}

}  // namespace

// Looks up the sources of the open documents itself and leaves the rule for folder links to the
// caller.
Outcome<runtime::Task<ExportResult>> start_export(const runtime::Entity<VideoDocument>& entity, fs::path output,
                                                  VideoExport settings, runtime::App& app,
                                                  platform::FolderLinks links) {
    return export_to(entity, OutputTarget{std::move(output), open_document_sources(app)}, settings, app, links);
}

// Uses the target as the caller filled it in, and follows folder links.
Outcome<runtime::Task<ExportResult>> start_export(const runtime::Entity<VideoDocument>& entity, OutputTarget output,
                                                  VideoExport settings, runtime::App& app) {
    return export_to(entity, std::move(output), settings, app, platform::FolderLinks::Followed);
}

// Raises a flag shared with the running job and returns without waiting. The export entry stays
// until the watcher in export_to clears it. Without an export it does nothing.
void stop_export(VideoDocument& doc) {
    if (doc.work && doc.work->export_run) doc.work->export_run->progress->stop = true;
}

// Compares the edits themselves, so undoing back to the exported state counts as no change.
bool has_unsaved_changes(const VideoDocument& doc) { return doc.edit() != doc.work->exported_edit; }

}  // namespace studio
