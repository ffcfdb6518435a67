/*
 * Answers the control methods with which a program looks at, edits, steps back and exports the
 * pictures and videos open in Studio. register_control_methods ties a handler to each name, and
 * the handlers other than the list's first ask pick_document which document the parameters mean.
 * Listing, editing and undo finish within the call. Looking and exporting read what they need from
 * the document during the call and then spawn a task that waits for rendering or writing. Edits go
 * through the entity's update and notify, so the document on screen and the one described in the
 * answers are the same object.
 */
#include "studio/control.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/base64.h"
#include "control/registry.h"
#include "remote/drive_looks.h"
#include "studio/export_path.h"

namespace studio {

namespace {

using base::Json;
using control::ControlRegistry;
using control::MethodKind;
using control::MethodReply;

// Sent at the end of the text of a picture's studio.get answer, so the caller learns the units and
// names along with the picture. It describes the parameters that editing and export take, so a
// change to those needs a change here too.
constexpr std::string_view picture_guide =
    "Positions (crop, marks) are pixels of the original picture as turned (after any transform), whatever the crop, "
    "resize or frame; view \"original\" shows that picture with its scale, so divide what you see by the scale. "
    "Marks: rect, ellipse (x, y, width, height; color, stroke, fill, radius), arrow and line (from, to: [x, y]), pen "
    "(points), text (x, y = top left; text, size, color, background, bold, align: left, center or right), step (a "
    "numbered circle centered on x, y), highlight (see-through marker over an area), blur and pixelate (hide an area: "
    "emails, tokens, faces), spotlight (dims all but an area; dim 0-100). Sizes left out suit the picture. Colors are "
    "#rrggbb or #rrggbbaa. `set` changes: crop {x, y, width, height} or null; adjust {brightness, contrast, "
    "saturation: -100..100, grayscale, invert, blur 0-50, sharpen 0-100}; resize {width and/or height} (one keeps "
    "proportions) or null; frame {padding, background (#color, [#from, #to] gradient, or null for none), radius, "
    "shadow 0-100} or null. `transform`: rotate_left, rotate_right, flip_horizontal, flip_vertical. `export`: format "
    "(png, jpeg, webp, gif, bmp, tiff, ico), quality (JPEG, 1-100), max_kb (a size limit), palette (PNG of 256 "
    "colors).";

// The video counterpart, sent with a video's studio.get answer. Its "up to 6" repeats the limit
// get_video puts on `at`; change the two together.
constexpr std::string_view video_guide =
    "Times are seconds of the source video (`at` in studio_get, marks' start and end, cut/trim/speed ranges), so they "
    "stay on the same moments whatever is cut; the timeline shows where each kept part lands in the result. "
    "Positions are pixels of the source frame (upright), whatever the crop or size. studio_edit for a video: `cut` "
    "[{from, to}] removes parts; `trim` {from, to} keeps only that; `speed` [{from, to, speed}] plays a part faster "
    "(sped-up parts are silent); `split` [t]; `reset_timeline`. Marks are `add`ed with `start`, `end` and optional "
    "`fade` (seconds) plus any picture mark: rect, ellipse, arrow, line, pen, text, step, highlight, blur and "
    "pixelate (hide emails, tokens, faces), spotlight. `update` and `remove` by id. `set`: crop {x, y, width, height} "
    "or null; resize {width and/or height} or null; mute. `export`: format (mp4, hevc, gif, webm), max_mb (a size "
    "limit, e.g. 50 for Confluence), fps, gif_width. Look at frames with studio_get `at`: [seconds] (up to 6) to "
    "find where things happen before cutting or marking.";

// Wraps an answer already known in a task, so that the early refusals of a deferred method have
// the same type as the replies that must wait.
MethodReply finished(Read<Json> value, runtime::App& app) {
    return app.spawn([value = std::move(value)]() mutable -> MethodReply { co_return std::move(value); });
}

Json text_answer(std::string text) {
    Json out = Json::object();
    out["text"] = std::move(text);
    return out;
}

Json size_object(std::uint32_t width, std::uint32_t height) {
    Json out = Json::object();
    out["width"] = width;
    out["height"] = height;
    return out;
}

// Seconds to the millisecond, half away from zero; null when not finite.
Json seconds_json(double seconds) {
    // JSON has no number for infinity or NaN.
    if (!std::isfinite(seconds)) return nullptr;
    // Scaling, rounding and scaling back leaves three decimals: 12.34567 becomes 12345.67, then
    // 12346, then 12.346.
    return std::round(seconds * 1000) / 1000;
}

// Clearing the lowest bit rounds down to an even number, and the result is never under 2: 1081
// gives 1080, 3 gives 2, and 0 gives 2.
std::uint32_t even_side(std::uint32_t side) {
    side &= ~1u;
    return side < 4 ? 2 : side;
}

// The longest side asked for the attached image, or `fallback` as it stands when json_u64 finds no
// number. The clamp works on 64 bits before the value is narrowed, so 4294967297 gives `most`
// instead of wrapping round to 1.
std::uint32_t max_side(const Json& params, std::uint32_t fallback, std::uint32_t least, std::uint32_t most) {
    const auto given = base::json_u64(params, "max_side");
    if (!given) return fallback;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*given, least, most));
}

// An absent `view`, or one with another value, means the result with its edits.
bool original_view(const Json& params) { return base::json_string(params, "view") == "original"; }

std::string path_text(const std::filesystem::path& path) { return path.string(); }

// The file name's extension, when the name has one after a dot that does
// not begin it.
std::optional<std::string> extension_of(const std::string& path) {
    // Looking in the file name alone keeps a dot in a folder's name out of it: "v1.2/clip" has no
    // extension. The name ".." needs its own test, since its last dot is not at the start. "clip."
    // gives an empty extension, which is not the same as none.
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Takes the extension without its dot. The old one is cut off by length and its dot stays:
// "a/clip.mov" loses 3 characters and becomes "a/clip." plus the new one. A name without an
// extension gets a dot first, while "clip." already has its own.
std::string with_extension(const std::string& path, std::string_view extension) {
    if (auto old = extension_of(path)) return path.substr(0, path.size() - old->size()) + std::string(extension);
    return path + "." + std::string(extension);
}

// Calls `fn` with whichever entity the handle holds. std::visit needs the same return type for
// both kinds, so a generic `fn` must give one type for pictures and videos alike.
template <typename F>
auto on_document(const DocumentHandle& document, F&& fn) {
    return std::visit([&](const auto& entity) { return fn(entity); }, document);
}

// ----- studio.list

Read<Json> handle_list(const Json& params, runtime::App& app) {
    const auto project = params.is_object() ? base::json_i64(params, "project_id") : std::nullopt;
    if (!project) return base::fail("missing project_id");
    Json open = Json::array();
    for (const DocumentHandle& document : workspace_documents(app, *project)) {
        const DocumentSummary summary = document_summary(document, app);
        Json entry = Json::object();
        entry["file"] = path_text(summary.path);
        entry["kind"] = summary.picture ? "picture" : "video";
        entry["edit"] = summary.edited;
        // Present just for a document that could not be opened, so the key's presence is itself
        // the sign of failure.
        if (summary.open_error) entry["failed"] = *summary.open_error;
        open.push_back(std::move(entry));
    }
    Json out = Json::object();
    // The text is made from the list before the list is moved into `open`; the other order would
    // print an emptied value.
    out["text"] =
        open.empty() ? std::string("Nothing is open in Studio for this workspace.") : base::to_json_text_pretty(open);
    out["open"] = std::move(open);
    return out;
}

// ----- studio.get

Json image_json(std::string png) {
    Json image = Json::object();
    // The PNG is raw bytes, which a JSON string cannot carry, hence base64.
    image["data"] = base::base64_encode(png);
    image["mimeType"] = "image/png";
    return image;
}

// Starts one render during the call and spawns a task that waits for it. The description is made
// before the spawn, so it tells of the same edit the render was given, even if the user changes
// the picture while it runs.
MethodReply get_picture(const runtime::Entity<ImageDocument>& entity, const Json& params, runtime::App& app) {
    const ImageDocument& doc = entity.read(app);
    const bool original = original_view(params);
    const std::uint32_t side = max_side(params, 1280, 256, 2048);
    // Asked before the "not open yet" test, so that a picture that failed to open reports its own
    // error and the caller does not keep trying.
    if (auto failed = failed_opening(doc)) return finished(base::fail(std::move(*failed)), app);
    std::string head = base::to_json_text_pretty(describe_picture(doc));
    if (!doc.decoded || !doc.render) return finished(base::fail("the picture is not open yet"), app);
    ImageEdit edit = doc.edit();
    // The original view drops every edit but the orientation, because crop and mark positions are
    // counted in pixels of the picture as turned. Without the orientation, positions read off this
    // image would be wrong for a rotated picture.
    if (original) {
        const Orientation orientation = edit.orientation;
        edit = ImageEdit{};
        edit.orientation = orientation;
    }
    auto render = doc.render(std::move(edit), side, app);
    return app.spawn([entity, original, head = std::move(head), render = std::move(render)]() mutable -> MethodReply {
        auto rendered = co_await std::move(render);
        if (!rendered) co_return base::fail(std::move(rendered).error());
        // The scale is given both ways: at 0.5 the text says 0.5000 and 2.0000, so pixel 300 of
        // the image is pixel 600 of the picture. The lower bound of 0.0001 keeps a zero scale from
        // dividing by zero.
        Json out = Json::object();
        out["text"] =
            fmt::format("{}\n\nThe image attached is {} at scale {:.4f} (its pixels × {:.4f} are the picture's).\n\n{}",
                        head, original ? "the original as turned" : "the result", rendered->scale,
                        1 / std::max(rendered->scale, 0.0001), picture_guide);
        out["images"] = Json::array({image_json(std::move(rendered->png))});
        co_return out;
    });
}

// Asks for a few frames during the call and answers once they are all there. Like get_picture, it
// makes the description before the task starts, so the text matches the moment the frames were
// asked for.
MethodReply get_video(const runtime::Entity<VideoDocument>& entity, const Json& params, runtime::App& app) {
    const VideoDocument& doc = entity.read(app);
    if (auto failed = failed_opening(doc)) return finished(base::fail(std::move(*failed)), app);
    if (!doc.facts) return finished(base::fail("the video is still opening; try again"), app);
    const bool original = original_view(params);
    const std::uint32_t side = max_side(params, 768, 256, 1600);
    std::vector<double> times;
    // Entries that are not numbers are skipped and do not count toward the six; numbers past the
    // sixth are ignored without an error.
    if (const Json* at = base::json_array(params, "at")) {
        for (const Json& t : *at)
            if (t.is_number() && times.size() < 6) times.push_back(t.get<double>());
    } else {
        const double length = doc.facts->seconds;
        const double result = doc.edit().result_length(length);
        // With no `at`, the frames come from the middles of four equal parts of the result, so cut
        // parts are not sampled. A result of 8 s gives 1, 3, 5 and 7 s, each then turned into a
        // source time, since the labels and the edits both count in source seconds.
        for (int k = 0; k < 4; ++k) times.push_back(doc.edit().source_time(length, (k + 0.5) * result / 4).second);
    }
    std::string head = base::to_json_text_pretty(describe_video(doc));
    if (!times.empty() && !doc.frame) return finished(base::fail("the video is still opening; try again"), app);
    std::vector<Job<std::string>> frames;
    // Every frame is asked for here, before the first is waited for, so all of them are requested
    // from the document in its present state.
    for (double t : times) frames.push_back(doc.frame(t, original, side, app));
    return app.spawn(
        [entity, original, times, head = std::move(head), frames = std::move(frames)]() mutable -> MethodReply {
            Json images = Json::array();
            // Waited for in the order asked, which is what lets the labels pair each image with
            // its time. One frame that fails makes the whole answer a failure, with no partial
            // set.
            for (auto& frame : frames) {
                auto png = co_await std::move(frame);
                if (!png) co_return base::fail(std::move(png).error());
                images.push_back(image_json(std::move(*png)));
            }
            std::string labels;
            for (double t : times) labels += fmt::format("{}{:.3f}s", labels.empty() ? "" : ", ", t);
            Json out = Json::object();
            out["text"] = fmt::format("{}\n\nThe images are {} at source times {}, in order.\n\n{}", head,
                                      original ? "the source" : "the result", labels, video_guide);
            out["images"] = std::move(images);
            co_return out;
        });
}

// `params` is read only until the reply's task is made, and neither task keeps a reference to it.
// Keep it so: the object ends with this call, while the task runs on.
MethodReply handle_get(Json params, runtime::App& app) {
    auto picked = pick_document(app, params);
    if (!picked) return finished(base::fail(std::move(picked).error()), app);
    if (auto* picture = std::get_if<runtime::Entity<ImageDocument>>(&*picked))
        return get_picture(*picture, params, app);
    return get_video(std::get<runtime::Entity<VideoDocument>>(*picked), params, app);
}

// ----- studio.edit and studio.undo

Json description(const DocumentHandle& document, const runtime::App& app) {
    if (const auto* picture = std::get_if<runtime::Entity<ImageDocument>>(&document))
        return describe_picture(picture->read(app));
    return describe_video(std::get<runtime::Entity<VideoDocument>>(document).read(app));
}

// Changes the document inside the entity's update and answers with its description, read after the
// update so that it shows the new state. An edit that is refused comes back as the method's error.
Read<Json> handle_edit(const Json& params, runtime::App& app) {
    const DocumentHandle document = QM_TRY(pick_document(app, params));
    const std::string summary = QM_TRY(on_document(document, [&](const auto& entity) {
        return entity.update(app, [&](auto& doc, auto& cx) {
            // Chosen at compile time because the two edit functions take different document types.
            // The video one is also told whether the ffmpeg tools were found.
            Read<std::string> done;
            if constexpr (std::is_same_v<std::decay_t<decltype(doc)>, ImageDocument>)
                done = edit_image(doc, params, app.now());
            else
                done = edit_video(doc, params, app.now(), find_ffmpeg_tools().has_value());
            // Runs whether the edit was accepted or refused.
            cx.notify();
            return done;
        });
    }));
    return text_answer(fmt::format("Done: {}. The user sees it now.\n{}", summary,
                                   base::to_json_text_pretty(description(document, app))));
}

Read<Json> handle_undo(const Json& params, runtime::App& app) {
    // Undo is the default: a missing `redo` steps back, as does a `params` that is not an object.
    const bool redo = params.is_object() && base::json_bool(params, "redo").value_or(false);
    const DocumentHandle document = QM_TRY(pick_document(app, params));
    const bool stepped = on_document(document, [&](const auto& entity) {
        return entity.update(app, [&](auto& doc, auto& cx) {
            const bool moved = redo ? doc.history.redo() : doc.history.undo();
            // edit_changed and the redraw follow only a real step. An empty history is not an
            // error; the caller gets a plain "Nothing to undo." or "Nothing to redo."
            if (moved) {
                doc.edit_changed(app.now());
                cx.notify();
            }
            return moved;
        });
    });
    if (redo) return text_answer(stepped ? "Redone." : "Nothing to redo.");
    return text_answer(stepped ? "Undone." : "Nothing to undo.");
}

// ----- studio.export

MethodReply export_answer(ExportTarget job, DocumentHandle document,
                          std::function<Job<SavedFile>(std::filesystem::path, runtime::App&)> save, bool picture,
                          runtime::App& app) {
    // The check looks where the file will be: on that drive's own thread when it lands on one.
    const std::filesystem::path folder = export_folder(job);
    // The folder is worked out in its own statement above because `job` is moved into the check
    // here. The check gets nothing but the job, so whatever it needs from the app must already be
    // in it.
    auto check = remote::look_at(app, folder, [job = std::move(job)] { return check_export_path(job); });
    return app.spawn([check = std::move(check), document = std::move(document), save = std::move(save),
                      picture](runtime::App& app) mutable -> MethodReply {
        auto target = co_await std::move(check);
        if (!target) co_return base::fail(std::move(target).error());
        // The save starts only once the check has passed, and writes to the path the check gave
        // back, which is also the path the answer names.
        auto saving = save(*target, app);
        auto saved = co_await std::move(saving);
        if (!saved) co_return base::fail(std::move(saved).error());
        if (picture) {
            std::string text = fmt::format("Saved {} ({} × {}, {}).", target->string(), saved->width, saved->height,
                                           size_text(saved->bytes));
            // The note tells what was done to the picture to meet a size limit, so the caller can
            // pass it on to the user.
            if (saved->note) text += " To fit: " + *saved->note + ".";
            co_return text_answer(std::move(text));
        }
        co_return text_answer(fmt::format("Saved {} ({} × {}, {:.1f} s, {}).", target->string(), saved->width,
                                          saved->height, saved->seconds, size_text(saved->bytes)));
    });
}

// Gathers, during the call, all that the path check will need: the document's source and folder,
// the overwrite wish, the workspace's folders and the sources of open documents. `source_message`
// is worded by the caller because the advice differs between pictures and videos.
ExportTarget export_job(const std::filesystem::path& source, std::string path, const Json& params,
                        std::optional<std::int64_t> workspace, const FoldersOfWorkspace& folders,
                        std::string source_message, const runtime::App& app) {
    ExportTarget job;
    job.path = std::move(path);
    job.source = source;
    // A source that is a bare file name leaves the folder unset.
    if (source.has_parent_path()) job.folder = source.parent_path();
    job.overwrite = base::json_bool(params, "overwrite").value_or(false);
    job.source_message = std::move(source_message);
    // Needs both a workspace and a `folders` function that is not empty, since calling an empty
    // std::function throws. Otherwise the job's workspace folders stay at their default.
    if (workspace && folders) {
        const std::optional<std::string> agent_folder = base::json_string(params, "agent_folder");
        job.workspace_folders =
            folders(*workspace, agent_folder ? std::optional(std::filesystem::path(*agent_folder)) : std::nullopt);
    }
    job.open_sources = open_document_sources(app);
    return job;
}

// The path's extension picks the format where it names a known one; otherwise the document's
// format picks the extension. The chosen format is set on the document itself, so it stays chosen
// after this export, unlike a picture's.
MethodReply export_video(const runtime::Entity<VideoDocument>& entity, const Json& params,
                         const FoldersOfWorkspace& folders, runtime::App& app) {
    if (base::json_bool(params, "replace_original").value_or(false))
        return finished(base::fail("a video is never written over; give `path` for a new file"), app);
    auto path = base::json_string(params, "path");
    if (!path) return finished(base::fail("give `path`: a new file, relative to the video's folder"), app);
    const auto extension = extension_of(*path);
    const auto named = extension ? video_format_for_extension(*extension) : std::nullopt;
    if (named) {
        entity.update(app, [&](VideoDocument& doc, runtime::Context<VideoDocument>& cx) {
            const VideoFormat current = doc.export_settings.format;
            // HEVC video also goes into .mp4 files, so "clip.mp4" leaves a document set to HEVC as
            // it is. The same name with the format at GIF switches it to MP4.
            const bool fits = *named == current || (*named == VideoFormat::Mp4 && current == VideoFormat::Hevc);
            if (!fits) set_video_export_format(doc, *named, cx);
        });
    } else {
        // The enum's value is the index into the table, so the table must keep the enum's order.
        // An unknown extension is replaced, not added to: "clip.xyz" becomes "clip." and the
        // format's own.
        const auto format = static_cast<std::size_t>(entity.read(app).export_settings.format);
        *path = with_extension(*path, video_format_extensions[format]);
    }
    // Read after the update above, so that the settings copied for the save include a format just
    // chosen.
    const VideoDocument& doc = entity.read(app);
    if (auto failed = failed_opening(doc)) return finished(base::fail(std::move(*failed)), app);
    if (!doc.save_as) return finished(base::fail("the video is still opening; try again"), app);
    ExportTarget job = export_job(doc.path, *path, params, doc.workspace_id, folders,
                                  "that is the source; a video is never written over", app);
    // The settings are copied now, so changing them in Studio during the path check does not alter
    // this export. The document is read again when the save starts.
    auto save = [entity, settings = doc.export_settings](std::filesystem::path target, runtime::App& app) {
        return entity.read(app).save_as(std::move(target), settings, app);
    };
    return export_answer(std::move(job), entity, std::move(save), false, app);
}

MethodReply export_picture(const runtime::Entity<ImageDocument>& entity, const Json& params,
                           const FoldersOfWorkspace& folders, runtime::App& app) {
    const ImageDocument& doc = entity.read(app);
    if (auto failed = failed_opening(doc)) return finished(base::fail(std::move(*failed)), app);
    // Takes precedence over `path`, which is then not looked at, and skips export_answer with its
    // path check, since the target is the document's own file.
    if (base::json_bool(params, "replace_original").value_or(false)) {
        if (!doc.replace_original) return finished(base::fail("the picture is not open yet"), app);
        auto writing = doc.replace_original(app);
        return app.spawn([entity, writing = std::move(writing)]() mutable -> MethodReply {
            auto replaced = co_await std::move(writing);
            if (!replaced) co_return base::fail(std::move(replaced).error());
            std::string text = fmt::format("Replaced the original ({}).", size_text(replaced->bytes));
            // The user can go on editing while the file is written. In that case the answer must
            // say that the file lacks the later changes, or the caller would report them as saved.
            text += replaced->changed_meanwhile
                        ? " The picture was changed while the file was written: those changes are not in the file. "
                          "They are still in Studio, not saved; replace again to write them."
                        : " Studio starts again from it.";
            co_return text_answer(std::move(text));
        });
    }
    auto path = base::json_string(params, "path");
    if (!path)
        return finished(
            base::fail("give `path` (a new file; relative to the picture's folder) or replace_original: true"), app);
    // A copy, so an extension such as ".png" sets the format for this one file and leaves the
    // document's export settings alone.
    ExportSettings settings = doc.export_settings;
    const auto extension = extension_of(*path);
    if (auto named = extension ? picture_format_for_extension(*extension) : std::nullopt)
        settings.format = *named;
    else
        *path = with_extension(*path, format_extensions[static_cast<std::size_t>(settings.format)]);
    if (!doc.save_as) return finished(base::fail("the picture is not open yet"), app);
    ExportTarget job =
        export_job(doc.path, *path, params, doc.workspace_id, folders,
                   "that is the original; use replace_original: true if the user asked to overwrite it", app);
    auto save = [entity, settings](std::filesystem::path target, runtime::App& app) {
        return entity.read(app).save_as(std::move(target), settings, app);
    };
    return export_answer(std::move(job), entity, std::move(save), true, app);
}

// As in handle_get, `params` and `folders` are used only before the reply's task exists, so
// passing them on by reference is enough.
MethodReply handle_export(Json params, const FoldersOfWorkspace& folders, runtime::App& app) {
    auto picked = pick_document(app, params);
    if (!picked) return finished(base::fail(std::move(picked).error()), app);
    if (auto* picture = std::get_if<runtime::Entity<ImageDocument>>(&*picked))
        return export_picture(*picture, params, folders, app);
    return export_video(std::get<runtime::Entity<VideoDocument>>(*picked), params, folders, app);
}

}  // namespace

Json describe_picture(const ImageDocument& doc) {
    const ImageEdit& edit = doc.edit();
    Json out = object_with_room(6);
    out["file"] = path_text(doc.path);
    // Nothing is known of the picture's size until it is decoded.
    const auto [w, h] = doc.decoded ? edit.oriented_size(doc.width, doc.height) : std::pair{0.0f, 0.0f};
    // The casts drop any fraction; an undecoded picture is reported as 0 × 0.
    out["original"] = size_object(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    const Size result = edit.result_size(doc.width, doc.height);
    out["result"] = size_object(result.width, result.height);
    out["edit"] = edit.to_json();
    out["export"] = doc.export_settings.to_json();
    out["can_undo"] = doc.history.can_undo();
    return out;
}

// The state of a video as the caller sees it, used by both studio.get and studio.edit. Until the
// facts are known it holds just the file and a state, with the error if opening failed, because
// every later figure depends on the source's length and size.
Json describe_video(const VideoDocument& doc) {
    Json out = object_with_room(11);
    out["file"] = path_text(doc.path);
    if (!doc.facts) {
        out["state"] = doc.open_error ? "failed" : "opening";
        if (doc.open_error) out["error"] = *doc.open_error;
        return out;
    }
    const VideoFacts& facts = *doc.facts;
    const VideoEdit& edit = doc.edit();
    Json source = Json::object();
    source["seconds"] = seconds_json(facts.seconds);
    source["width"] = facts.width;
    source["height"] = facts.height;
    // Borrowed for its rounding to three decimals: a rate of 29.97003 is shown as 29.97.
    source["fps"] = seconds_json(facts.fps);
    source["sound"] = facts.sound;
    source["frames"] = facts.frames;
    out["source"] = std::move(source);
    Size size{facts.width, facts.height};
    // A resize settles the size whatever the crop; without one the crop's size counts, and without
    // either the full frame.
    if (edit.resize) {
        size = *edit.resize;
    } else if (edit.crop) {
        const Rect frame = edit.cropped_frame(facts.width, facts.height);
        size = {round_u32(frame.width), round_u32(frame.height)};
    }
    Json result = Json::object();
    result["seconds"] = seconds_json(edit.result_length(facts.seconds));
    // Reported with even sides, so a resize to 641 × 361 reads 640 × 360 here, while `resize`
    // below still shows the numbers asked for.
    result["width"] = even_side(size.width);
    result["height"] = even_side(size.height);
    out["result"] = std::move(result);
    Json kept = Json::array();
    // Where the next kept part begins in the result. Parts of 0 to 4 s at speed 1 and 6 to 10 s at
    // speed 2 land at 0 to 4 and 4 to 6: the second lasts 4 / 2 = 2 s. The sum itself is not
    // rounded, so rounding errors do not add up along the timeline.
    double running = 0;
    for (const Segment& part : edit.kept_parts(facts.seconds)) {
        Json entry = Json::object();
        entry["from"] = seconds_json(part.start);
        entry["to"] = seconds_json(part.end);
        entry["speed"] = float_json(part.speed);
        entry["result_from"] = seconds_json(running);
        running += (part.end - part.start) / part.speed;
        entry["result_to"] = seconds_json(running);
        kept.push_back(std::move(entry));
    }
    out["kept"] = std::move(kept);
    // Null when there is no crop, the same value `set` takes to remove one.
    out["crop"] = edit.crop ? rect_json(*edit.crop) : Json(nullptr);
    out["resize"] = edit.resize ? size_json(*edit.resize) : Json(nullptr);
    out["mute"] = edit.mute;
    Json marks = Json::array();
    for (const Overlay& overlay : edit.overlays) marks.push_back(overlay.to_json());
    out["marks"] = std::move(marks);
    out["export"] = doc.export_settings.to_json();
    out["can_undo"] = doc.history.can_undo();
    return out;
}

void register_control_methods(runtime::App& app, FoldersOfWorkspace folders) {
    // Set only when missing, so that registering does not replace documents already held there.
    if (!app.has_global<StudioDocs>()) app.set_global(StudioDocs{});
    ControlRegistry::register_method(app, "studio.list", MethodKind::Immediate,
                                     control::immediate_handler(handle_list));
    // Deferred, as its answer waits for rendering; the methods registered as Immediate return
    // their result from the handler itself.
    ControlRegistry::register_method(app, "studio.get", MethodKind::Deferred, control::deferred_handler(handle_get));
    ControlRegistry::register_method(app, "studio.edit", MethodKind::Immediate,
                                     control::immediate_handler(handle_edit));
    ControlRegistry::register_method(app, "studio.undo", MethodKind::Immediate,
                                     control::immediate_handler(handle_undo));
    // The handler owns `folders` from here on and lends it to each call, so it must be callable
    // for as long as the method stays registered.
    ControlRegistry::register_method(
        app, "studio.export", MethodKind::Deferred,
        control::deferred_handler([folders = std::move(folders)](Json params, runtime::App& app) {
            return handle_export(std::move(params), folders, app);
        }));
}

}  // namespace studio
